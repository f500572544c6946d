// Flat-shaded triangles take the chip's fast fill; it must leave the EFB
// exactly as the per-pixel path does, over a background of varying colour
// and depth, under every pixel-engine state that touches the result.
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;
using gxtest::kSize;

// The fast-fill switch belongs to the host layer and outlives a test, and Draw leaves it wherever
// its last call put it, so TearDown turns it on again before the base class cleans up.
class GxFastFill : public GxTest {
 protected:
  void TearDown() override {
    console::host::GXSetFastFill(true);
    GxTest::TearDown();
  }
};

// One pixel-engine state to compare under; Draw hands each field to a GX call. Only the first
// alpha comparison varies: the second is GX_ALWAYS joined by AND, so alphaFunc and alphaRef alone
// decide.
struct FillCase {
  const char* name;
  GXPixelFmt pixelFormat;
  bool zEnable;
  GXCompare zFunc;
  bool zUpdate;
  bool zBeforeTexture;
  GXBlendMode blend;
  GXBlendFactor source, destination;
  GXCompare alphaFunc;
  std::uint8_t alphaRef;
  bool colourUpdate, alphaUpdate;
  bool materialFromRegister;  // the colour channel reads the material register
  bool dstAlpha;
};

struct Picture {
  // Both vectors run row by row, with four bytes per pixel here and one entry per pixel in depth:
  // pixel (3, 2) is depth[131] and colour[524] to colour[527].
  std::vector<std::uint8_t> colour;
  std::vector<std::uint32_t> depth;
};

void Vertex(float x, float y, float z, GXColor c) {
  GXPosition3f32(x, y, z);
  GXColor4u8(c.r, c.g, c.b, c.a);
}

// A background whose colour, alpha and depth vary across the target.
void Background() {
  // The previous case's blending, depth and alpha tests are still in force when Draw gets here, so
  // they are opened first; the quad then writes every pixel, whatever was there.
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  // Draw does not touch culling again, so this also lets its back-facing primitives through.
  GXSetCullMode(GX_CULL_NONE);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  Vertex(0, 0, 0.1f, {255, 0, 0, 0});
  Vertex(kSize, 0, 0.5f, {0, 255, 0, 90});
  Vertex(kSize, kSize, 0.9f, {0, 0, 255, 255});
  Vertex(0, kSize, 0.5f, {255, 255, 255, 180});
}

Picture Draw(const FillCase& c, bool fast) {
  console::host::GXSetFastFill(fast);
  GXSetPixelFmt(c.pixelFormat, GX_ZC_LINEAR);
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
  GXSetDispCopySrc(0, 0, kSize, kSize);
  GXCopyDisp(nullptr, TRUE);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  // An earlier case may have left colour or alpha writes off, or a constant alpha on; without this
  // reset the background would not reach the EFB whole.
  GXSetColorUpdate(TRUE);
  GXSetAlphaUpdate(TRUE);
  GXSetDstAlpha(FALSE, 0);
  Background();

  GXSetZMode(c.zEnable ? TRUE : FALSE, c.zFunc, c.zUpdate ? TRUE : FALSE);
  GXSetZCompLoc(c.zBeforeTexture ? TRUE : FALSE);
  GXSetBlendMode(c.blend, c.source, c.destination, GX_LO_XOR);
  GXSetAlphaCompare(c.alphaFunc, c.alphaRef, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetColorUpdate(c.colourUpdate ? TRUE : FALSE);
  GXSetAlphaUpdate(c.alphaUpdate ? TRUE : FALSE);
  GXSetDstAlpha(c.dstAlpha ? TRUE : FALSE, 77);
  // With GX_SRC_REG as the material source the vertex colours no longer count: each primitive
  // below, even the last triangle, is shaded {30, 140, 220, 150}.
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, c.materialFromRegister ? GX_SRC_REG : GX_SRC_VTX, 0, GX_DF_NONE,
                GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{30, 140, 220, 150});

  const GXColor flat{200, 100, 50, 128};
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  // A quad with edges between pixel centres, at one depth.
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  // Pixel centres lie at .5, so 3.25 to 40.6 takes in columns 3 to 40, and 2.75 to 30.1 takes in
  // rows 3 to 29; row 2, centred at 2.5, stays out.
  Vertex(3.25f, 2.75f, 0.3f, flat);
  Vertex(40.6f, 2.75f, 0.3f, flat);
  Vertex(40.6f, 30.1f, 0.3f, flat);
  Vertex(3.25f, 30.1f, 0.3f, flat);
  // Triangles of both windings with depth across them.
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
  Vertex(50.5f, 5.0f, 0.2f, flat);
  Vertex(62.0f, 40.3f, 0.6f, flat);
  Vertex(20.2f, 60.7f, 0.95f, flat);
  // This triangle turns the other way from the one above, so it is drawn only because culling is
  // off.
  Vertex(10.0f, 35.0f, 0.05f, flat);
  Vertex(12.0f, 63.0f, 0.7f, flat);
  Vertex(60.0f, 50.0f, 0.4f, flat);
  // A full-target quad at the far value, as a camera clear draws it.
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const GXColor other{10, 220, 90, 40};
  // This is the largest float below 1. Depths drawn so far reach 0.95 at most, so under GX_LEQUAL
  // this quad loses everywhere, while GX_ALWAYS and GX_GREATER let it cover the target.
  Vertex(0, 0, 0.99999994f, other);
  Vertex(0, kSize, 0.99999994f, other);
  Vertex(kSize, kSize, 0.99999994f, other);
  Vertex(kSize, 0, 0.99999994f, other);
  // Vertex colours that differ: the fast fill must decline these.
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  Vertex(30, 30, 0.25f, {255, 0, 0, 255});
  Vertex(60, 62, 0.25f, {0, 255, 0, 64});
  Vertex(2, 62, 0.25f, {0, 0, 255, 200});

  Picture p;
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      // The peeks see everything queued above without a GXFlush.
      const GXColor col = console::host::GXPeekEfbColor(x, y);
      p.colour.insert(p.colour.end(), {col.r, col.g, col.b, col.a});
      p.depth.push_back(console::host::GXPeekEfbDepth(x, y));
    }
  return p;
}

TEST_F(GxFastFill, LeavesTheSamePixelsAsThePerPixelPath) {
  // In the alpha-test rows GX_GREATER 200 rejects the flat colour (alpha 128) and the far quad
  // (40), while the last triangle, whose alpha runs from 64 to 255, passes in part. Rejected
  // pixels keep their colour; their depth is still written when zBeforeTexture is true and kept
  // when it is false. With GX_GEQUAL 100 the flat colour passes and the far quad fails. The
  // depth-off row pairs zEnable false with GX_NEVER, so it draws only if the comparison is
  // skipped.
  const FillCase cases[] = {
      {"plain overwrite", GX_PF_RGB8_Z24, true, GX_ALWAYS, true, true, GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO,
       GX_ALWAYS, 0, true, true, false, false},
      {"camera clear state", GX_PF_RGBA6_Z24, true, GX_ALWAYS, true, true, GX_BM_BLEND, GX_BL_ONE, GX_BL_ZERO,
       GX_ALWAYS, 0, true, true, true, false},
      {"depth-only clear", GX_PF_RGBA6_Z24, true, GX_ALWAYS, true, true, GX_BM_BLEND, GX_BL_ONE, GX_BL_ZERO,
       GX_ALWAYS, 0, false, false, true, false},
      {"less-equal depth test", GX_PF_RGB8_Z24, true, GX_LEQUAL, true, true, GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO,
       GX_ALWAYS, 0, true, true, false, false},
      {"greater depth test without update", GX_PF_RGB8_Z24, true, GX_GREATER, false, true, GX_BM_NONE, GX_BL_ONE,
       GX_BL_ZERO, GX_ALWAYS, 0, true, true, false, false},
      {"depth off", GX_PF_RGB8_Z24, false, GX_NEVER, true, true, GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_ALWAYS, 0,
       true, true, false, false},
      {"alpha blend", GX_PF_RGBA6_Z24, true, GX_LEQUAL, true, true, GX_BM_BLEND, GX_BL_SRCALPHA,
       GX_BL_INVSRCALPHA, GX_ALWAYS, 0, true, true, false, false},
      {"destination alpha blend", GX_PF_RGBA6_Z24, true, GX_ALWAYS, false, true, GX_BM_BLEND, GX_BL_DSTALPHA,
       GX_BL_INVDSTALPHA, GX_ALWAYS, 0, true, true, true, false},
      {"colour blend", GX_PF_RGB8_Z24, true, GX_ALWAYS, true, true, GX_BM_BLEND, GX_BL_DSTCLR, GX_BL_INVSRCCLR,
       GX_ALWAYS, 0, true, true, false, false},
      {"subtract", GX_PF_RGB565_Z16, true, GX_LEQUAL, true, true, GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ZERO,
       GX_ALWAYS, 0, true, true, false, false},
      {"logic xor", GX_PF_RGBA6_Z24, true, GX_ALWAYS, true, true, GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_ALWAYS,
       0, true, true, false, false},
      {"alpha test fails, depth written first", GX_PF_RGB8_Z24, true, GX_ALWAYS, true, true, GX_BM_NONE,
       GX_BL_ONE, GX_BL_ZERO, GX_GREATER, 200, true, true, false, false},
      {"alpha test fails, depth after texturing", GX_PF_RGB8_Z24, true, GX_ALWAYS, true, false, GX_BM_NONE,
       GX_BL_ONE, GX_BL_ZERO, GX_GREATER, 200, true, true, false, false},
      {"alpha test passes after texturing", GX_PF_RGBA6_Z24, true, GX_LESS, true, false, GX_BM_NONE, GX_BL_ONE,
       GX_BL_ZERO, GX_GEQUAL, 100, true, true, false, false},
      {"16-bit depth", GX_PF_RGB565_Z16, true, GX_LEQUAL, true, true, GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO,
       GX_ALWAYS, 0, true, true, true, false},
      {"colour only, destination alpha constant", GX_PF_RGBA6_Z24, true, GX_ALWAYS, true, true, GX_BM_NONE,
       GX_BL_ONE, GX_BL_ZERO, GX_ALWAYS, 0, true, false, false, true},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Draw rebuilds the target and its state from the start, so the two runs differ only in the
    // switch; the per-pixel picture is the reference.
    const Picture slow = Draw(c, false);
    const Picture fast = Draw(c, true);
    EXPECT_TRUE(slow.colour == fast.colour);
    EXPECT_TRUE(slow.depth == fast.depth);
  }
}

// The fill is not a no-op: the flat quad covers exactly the pixels whose
// centres lie inside it, with its depth.
TEST_F(GxFastFill, QuadCoversThePixelCentresInsideIt) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  Quad(3.5f, 2.25f, 10.5f, 8.75f, 0.5f, GXColor{255, 128, 0, 255});
  for (std::uint32_t y = 0; y < 12; ++y)
    for (std::uint32_t x = 0; x < 14; ++x) {
      // Column 3 has its centre exactly on the left edge (3.5) and counts as inside; column 10 has
      // its centre on the right edge (10.5) and does not. The loops run past the quad on each
      // side, so a fill that spills over is caught too.
      const bool inside = x >= 3 && x < 10 && y >= 2 && y < 9;
      EXPECT_EQ(inside ? 255 : 0, Pixel(x, y).r) << x << "," << y;
      if (inside) {
        // Depth 0.5 in 24 bits is 0.5 * 2^24 = 0x800000.
        EXPECT_EQ(0x800000u, console::host::GXPeekEfbDepth(x, y)) << x << "," << y;
      }
    }
}

}  // namespace

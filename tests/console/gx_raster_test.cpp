// The software chip's pixel pipeline: the texture environment, alpha
// compare, depth, blending, culling, scissor and the fill rule.
#include <cstring>
#include <functional>
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

// Draws small shapes through the GX calls and checks the embedded framebuffer exactly, pixel by
// pixel, against values worked out by hand. Each test sets the state under test, draws with the
// fixture's helpers or raw vertex calls, and reads back colours with Pixel or depths with
// GXPeekEfbDepth. GX state persists between draws, so table-driven tests set what a row varies
// again before drawing, and clear first where old pixels would matter. The last test has no fixed
// numbers: it draws each case through the reference rasteriser and the fast one and requires equal
// pictures.
class GxRaster : public GxTest {};

// One combiner setting and its result. The stage computes d plus or minus the blend of a and b by
// c, then adds the bias, applies the scale, and clamps if asked.
struct TevRow {
  const char* name;
  GXTevColorArg a, b, c, d;
  GXTevOp op;
  GXTevBias bias;
  GXTevScale scale;
  bool clamp;
  // Red channel only. The inputs are grey except for konst 0, whose selected green is copied to
  // all three colour channels.
  std::uint8_t expected;
};

// One stage on a flat quad; C0 = 100, C1 = 200, C2 = 50, konst 0 = (10, 77, 30, 40),
// rasterised colour 60. The red channel of the result is checked.
TEST_F(GxRaster, TevCombinerTable) {
  // Three rows traced: "subtract" is 200 - 50 = 150; "bias before scale" is (50 + 128) / 2 = 89,
  // where scaling first would give 25 + 128 = 153; "modulate ras by C1" is 60 x 200 / 255, which
  // is 47 after truncation.
  const TevRow rows[] = {
      {"lerp C0 to C1 by half", GX_CC_C0, GX_CC_C1, GX_CC_HALF, GX_CC_ZERO, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, 150},
      {"lerp by one takes b", GX_CC_C0, GX_CC_C1, GX_CC_ONE, GX_CC_ZERO, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, 200},
      {"lerp by zero takes a", GX_CC_C0, GX_CC_C1, GX_CC_ZERO, GX_CC_ZERO, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, 100},
      {"d plus half", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_1, true, 178},
      {"d minus half clamps at 0", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_1, true, 0},
      {"subtract", GX_CC_ZERO, GX_CC_C2, GX_CC_ONE, GX_CC_C1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, true, 150},
      {"subtract below zero clamps", GX_CC_ZERO, GX_CC_C1, GX_CC_ONE, GX_CC_C2, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, true, 0},
      {"scale 2", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, true, 200},
      {"scale 4 clamps at 255", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4, true, 255},
      {"divide 2", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, true, 50},
      {"bias before scale", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_DIVIDE_2, true, 89},
      {"konst channel", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, 77},
      {"rasterised colour", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, 60},
      {"modulate ras by C1", GX_CC_ZERO, GX_CC_RASC, GX_CC_C1, GX_CC_ZERO, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, 47},
  };
  for (const TevRow& row : rows) {
    SCOPED_TRACE(row.name);
    GXSetTevColor(GX_TEVREG0, GXColor{100, 100, 100, 100});
    GXSetTevColor(GX_TEVREG1, GXColor{200, 200, 200, 200});
    GXSetTevColor(GX_TEVREG2, GXColor{50, 50, 50, 50});
    GXSetTevKColor(GX_KCOLOR0, GXColor{10, 77, 30, 40});
    // Konst 0 holds four different values so that the selector can be told apart: K0_G must give
    // 77 in red, where a plain copy of konst 0 would give 10.
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0_G);
    GXSetNumTevStages(1);
    // No texture takes part; the stage needs the order only to receive colour channel 0, the 60
    // that the quad's vertices carry.
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE0, row.a, row.b, row.c, row.d);
    GXSetTevColorOp(GX_TEVSTAGE0, row.op, row.bias, row.scale, row.clamp, GX_TEVPREV);
    Quad(0, 0, 8, 8, 0.5f, GXColor{60, 60, 60, 255});
    EXPECT_EQ(Pixel(4, 4).r, row.expected);
  }
}

// Stage 0 writes 200 x 4 unclamped into C0; two halvings bring it back to 200.
// Clamped at stage 0 the result would be 63.
TEST_F(GxRaster, UnclampedStageCarriesIntoLaterStages) {
  GXSetTevColor(GX_TEVREG1, GXColor{200, 200, 200, 200});
  GXSetNumTevStages(3);
  for (GXTevStageID s : {GX_TEVSTAGE0, GX_TEVSTAGE1, GX_TEVSTAGE2})
    GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C1);
  // 200 x 4 = 800 has to survive in the register, so the clamp is off here and in stage 1, which
  // makes 400 of it. Only stage 2 clamps, when 400 / 2 = 200 is back in range. With a clamp here
  // the chain would run 255, 127, 63.
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4, FALSE, GX_TEVREG0);
  // The oversized value is passed on through d, the input that takes a register's full signed
  // range; a, b and c take only 8 bits, so moving C0 to one of them would lose the 800.
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0);
  GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, FALSE, GX_TEVREG0);
  GXSetTevColorIn(GX_TEVSTAGE2, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0);
  GXSetTevColorOp(GX_TEVSTAGE2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, TRUE, GX_TEVPREV);
  Quad(0, 0, 8, 8, 0.5f, GXColor{0, 0, 0, 255});
  EXPECT_EQ(Pixel(2, 2).r, 200);
}

// The two comparisons are each made against the fragment's alpha and then joined by the operator;
// a fragment for which the result is false must leave the cleared colour.
TEST_F(GxRaster, AlphaCompareAndOr) {
  struct Row {
    GXCompare c0;
    std::uint8_t r0;
    GXAlphaOp op;
    GXCompare c1;
    std::uint8_t r1;
    std::uint8_t alpha;
    bool drawn;
  };
  // The rows pick alphas on which the operators disagree. Alpha 20 fails "greater than 128" but
  // passes "less than 50", so OR draws it; alpha 100 fails both. In the XOR row both comparisons
  // hold, which cancels out and draws nothing.
  const Row rows[] = {
      {GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0, 200, true},
      {GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0, 100, false},
      {GX_GREATER, 128, GX_AOP_AND, GX_LESS, 150, 200, false},
      {GX_GREATER, 128, GX_AOP_OR, GX_LESS, 50, 20, true},
      {GX_GREATER, 128, GX_AOP_OR, GX_LESS, 50, 100, false},
      {GX_EQUAL, 100, GX_AOP_XOR, GX_ALWAYS, 0, 100, false},
  };
  // PASSCLR hands the vertex colour and alpha through unchanged, so the alpha compared is exactly
  // the one given to Quad.
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  for (const Row& row : rows) {
    Clear(GXColor{0, 0, 0, 0});
    GXSetAlphaCompare(row.c0, row.r0, row.op, row.c1, row.r1);
    Quad(0, 0, 8, 8, 0.5f, GXColor{255, 0, 0, row.alpha});
    EXPECT_EQ(Pixel(4, 4).r, row.drawn ? 255 : 0) << "alpha " << int(row.alpha);
  }
}

// Checks stored depth values as well as which quad wins. Depth is 24 bits with 0xFFFFFF farthest,
// and the quad's z is scaled to it and rounded to nearest: 0.25 gives 4194303.75, stored as
// 4194304, and 0.75 gives 12582911.25, stored as 12582911.
TEST_F(GxRaster, DepthOfQuadsAtKnownDepths) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  // LEQUAL with update on makes the result independent of drawing order: the green quad at 0.75
  // fails where red has stored 0.25, while the blue one at 0.125 passes over red although it is
  // drawn last.
  GXSetZMode(TRUE, GX_LEQUAL, TRUE);
  Quad(0, 0, 16, 16, 0.25f, GXColor{255, 0, 0, 255});
  Quad(8, 8, 24, 24, 0.75f, GXColor{0, 255, 0, 255});  // behind the first where they overlap
  Quad(12, 0, 20, 4, 0.125f, GXColor{0, 0, 255, 255});   // in front of everything
  EXPECT_EQ(console::host::GXPeekEfbDepth(4, 4), 4194304u);    // 0.25 of 0xFFFFFF
  EXPECT_EQ(console::host::GXPeekEfbDepth(20, 20), 12582911u);  // 0.75
  EXPECT_EQ(Pixel(10, 10).r, 255);  // the nearer red quad was drawn first and keeps its pixels
  EXPECT_EQ(Pixel(10, 10).g, 0);
  EXPECT_EQ(Pixel(20, 20).g, 255);
  EXPECT_EQ(Pixel(14, 2).b, 255);
  EXPECT_EQ(console::host::GXPeekEfbDepth(40, 40), 0xFFFFFFu);  // untouched: the clear's depth

  // Z off draws over; update off leaves the depth.
  GXSetZMode(FALSE, GX_LEQUAL, FALSE);
  // At 0.9 this quad would fail LEQUAL against the stored 0.25, so its colour appearing shows that
  // the comparison is skipped, and the old depth below shows that nothing is written.
  Quad(0, 0, 4, 4, 0.9f, GXColor{9, 9, 9, 255});
  EXPECT_EQ(Pixel(1, 1).r, 9);
  EXPECT_EQ(console::host::GXPeekEfbDepth(1, 1), 4194304u);
}

// Before texturing, a pixel that later fails the alpha compare still writes
// its depth; after texturing it does not.
TEST_F(GxRaster, ZCompareLocationAgainstAlphaCompare) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  // Both quads carry alpha 10, which fails "greater than 128", so neither leaves colour; only
  // their depth tells the two compare locations apart.
  GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetZCompLoc(TRUE);
  Quad(0, 0, 8, 8, 0.25f, GXColor{255, 0, 0, 10});
  EXPECT_EQ(console::host::GXPeekEfbDepth(4, 4), 4194304u);
  EXPECT_EQ(Pixel(4, 4).r, 0);
  GXSetZCompLoc(FALSE);
  // Drawn on untouched pixels, away from the first quad, so the depth read there can only be the
  // clear's 0xFFFFFF unless this quad wrote it.
  Quad(16, 0, 24, 8, 0.25f, GXColor{255, 0, 0, 10});
  EXPECT_EQ(console::host::GXPeekEfbDepth(20, 4), 0xFFFFFFu);
}

// Blends one source, red 255 with alpha 128, over one destination, blue 255, so every expected
// colour follows from those two.
TEST_F(GxRaster, BlendModes) {
  struct Row {
    const char* name;
    GXBlendMode mode;
    GXBlendFactor src, dst;
    GXLogicOp logic;
    GXColor expected;
  };
  // Alpha blend keeps 128/255 of the red and 127/255 of the blue, giving 128 and 127. Destination
  // colour multiplies red by 0 and blue by 255 x 0, so it ends black. Subtract is destination
  // minus source: red 0 - 255 clamps to 0 and blue stays 255. XOR joins 255 with 0 in both
  // channels.
  const Row rows[] = {
      {"alpha blend", GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR, {128, 0, 127, 255}},
      {"additive", GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR, {255, 0, 255, 255}},
      {"destination colour", GX_BM_BLEND, GX_BL_DSTCLR, GX_BL_ZERO, GX_LO_CLEAR, {0, 0, 0, 255}},
      {"subtract", GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR, {0, 0, 255, 255}},
      {"logic xor", GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_XOR, {255, 0, 255, 255}},
      {"none copies", GX_BM_NONE, GX_BL_ZERO, GX_BL_ZERO, GX_LO_CLEAR, {255, 0, 0, 255}},
  };
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The destination is an input of the blend, so it must be restored for each row; otherwise a
    // row would blend with the result of the one before.
    Clear(GXColor{0, 0, 255, 255});
    GXSetBlendMode(row.mode, row.src, row.dst, row.logic);
    Quad(0, 0, 8, 8, 0.5f, GXColor{255, 0, 0, 128});
    const GXColor c = Pixel(4, 4);
    EXPECT_EQ(c.r, row.expected.r);
    EXPECT_EQ(c.g, row.expected.g);
    EXPECT_EQ(c.b, row.expected.b);
  }
}

TEST_F(GxRaster, WindingAndCullModes) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  struct Row {
    GXCullMode mode;
    bool clockwiseDrawn, anticlockwiseDrawn;
  };
  // The front face is the one wound clockwise on screen, so culling the back leaves the clockwise
  // triangle and culling the front leaves the other.
  const Row rows[] = {
      {GX_CULL_NONE, true, true},
      {GX_CULL_BACK, true, false},
      {GX_CULL_FRONT, false, true},
      {GX_CULL_ALL, false, false},
  };
  for (const Row& row : rows) {
    Clear(GXColor{0, 0, 0, 0});
    GXSetCullMode(row.mode);
    Describe(false);
    // Both triangles go into one primitive, so the cull decision has to be made for each triangle
    // and not once for the whole batch.
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
    // Clockwise on screen (y down): top left, top right, bottom left.
    const float cw[3][2] = {{0, 0}, {16, 0}, {0, 16}};
    // The same kind of corner triangle moved 32 to the right, with its last two vertices in the
    // opposite order: top left, bottom left, top right.
    const float acw[3][2] = {{32, 0}, {32, 16}, {48, 0}};
    for (const auto& p : cw) {
      GXPosition3f32(p[0], p[1], 0.5f);
      GXColor4u8(255, 255, 255, 255);
    }
    for (const auto& p : acw) {
      GXPosition3f32(p[0], p[1], 0.5f);
      GXColor4u8(255, 255, 255, 255);
    }
    EXPECT_EQ(Pixel(2, 2).r, row.clockwiseDrawn ? 255 : 0) << "cull mode " << row.mode;
    EXPECT_EQ(Pixel(34, 2).r, row.anticlockwiseDrawn ? 255 : 0) << "cull mode " << row.mode;
  }
}

// Quads that share edges, drawn additively: every pixel is covered exactly
// once (the top-left rule), including at a diagonal seam.
TEST_F(GxRaster, SharedEdgesCoverEachPixelOnce) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  // Adding makes coverage countable: a pixel covered once reads 50, one covered twice reads 100
  // and a gap reads 0.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
  const GXColor c{50, 50, 50, 255};
  // The outer edges at 0.5 and 21.5 run exactly through pixel centres, which is where the fill
  // rule decides; pixel 0 has its centre at 0.5 and is in, pixel 21 has its centre at 21.5 and is
  // out. The inner seam at 10.25 falls between centres, but the diagonal from (0.5, 0.5) also
  // meets centres such as (1.5, 1.5).
  Quad(0.5f, 0.5f, 10.25f, 10.25f, 0.5f, c);
  Quad(10.25f, 0.5f, 21.5f, 10.25f, 0.5f, c);
  Quad(0.5f, 10.25f, 10.25f, 21.5f, 0.5f, c);
  Quad(10.25f, 10.25f, 21.5f, 21.5f, 0.5f, c);
  // Pixel centres on the top and left edges belong to the quad, those on the
  // right and bottom edges (x or y = 21.5) do not.
  for (std::uint32_t y = 0; y < 21; ++y)
    for (std::uint32_t x = 0; x < 21; ++x) ASSERT_EQ(Pixel(x, y).r, 50) << x << "," << y;
  EXPECT_EQ(Pixel(21, 5).r, 0);
  EXPECT_EQ(Pixel(5, 21).r, 0);
}

TEST_F(GxRaster, ScissorAndViewportOffset) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  // Left, top, width and height: columns 10 to 29 and rows 12 to 19 remain, so the probes sit on
  // the first and last pixels inside and just beyond them.
  GXSetScissor(10, 12, 20, 8);
  Quad(0, 0, 64, 64, 0.5f, GXColor{255, 255, 255, 255});
  EXPECT_EQ(Pixel(9, 15).r, 0);
  EXPECT_EQ(Pixel(10, 12).r, 255);
  EXPECT_EQ(Pixel(29, 19).r, 255);
  EXPECT_EQ(Pixel(30, 19).r, 0);
  EXPECT_EQ(Pixel(20, 20).r, 0);

  // A viewport moved by (32, 32) at half size maps the same quad there.
  Clear(GXColor{0, 0, 0, 0});
  // The narrow scissor has to be opened again first, since the moved quad lies outside it and
  // would be cut away entirely.
  GXSetScissor(0, 0, 64, 64);
  GXSetViewport(32, 32, 32, 32, 0, 1);
  // The 64 units that filled the screen now span 32 pixels, so a 32-unit quad becomes 16 pixels
  // wide and covers 32 to 47.
  Quad(0, 0, 32, 32, 0.5f, GXColor{255, 255, 255, 255});
  EXPECT_EQ(Pixel(31, 31).r, 0);
  EXPECT_EQ(Pixel(32, 32).r, 255);
  EXPECT_EQ(Pixel(47, 47).r, 255);
  EXPECT_EQ(Pixel(48, 48).r, 0);
}

TEST_F(GxRaster, PixelFormatPrecision) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  struct Row {
    GXPixelFmt format;
    GXColor expected;
  };
  // Formats with fewer bits drop the low ones and refill them from the top bits when read. In 6
  // bits 0x83 becomes 0x20, read back as 0x80 + 0x02 = 0x82; in 5 bits it becomes 0x10, read back
  // as 0x80 + 0x04 = 0x84. The formats that store no alpha read it as 0xFF.
  const Row rows[] = {
      {GX_PF_RGB8_Z24, {0x83, 0x47, 0x2D, 0xFF}},
      {GX_PF_RGBA6_Z24, {0x82, 0x45, 0x2C, 0x51}},
      {GX_PF_RGB565_Z16, {0x84, 0x45, 0x29, 0xFF}},
  };
  for (const Row& row : rows) {
    GXSetPixelFmt(row.format, GX_ZC_LINEAR);
    Quad(0, 0, 4, 4, 0.5f, GXColor{0x83, 0x47, 0x2D, 0x53});
    const GXColor c = Pixel(1, 1);
    EXPECT_EQ(c.r, row.expected.r) << "format " << row.format;
    EXPECT_EQ(c.g, row.expected.g) << "format " << row.format;
    EXPECT_EQ(c.b, row.expected.b) << "format " << row.format;
    EXPECT_EQ(c.a, row.expected.a) << "format " << row.format;
  }
}

// A perspective triangle through the near plane is clipped there: what lies
// in front draws, nothing behind the eye does, and nothing crashes.
TEST_F(GxRaster, NearPlaneClipsPerspectiveTriangles) {
  const float n = 1.0f, f = 100.0f;
  // The leading 0 selects perspective; then come the x scale and offset, the y scale and offset,
  // and the two depth terms. Depth over w runs from -1 at the near plane to 0 at the far one: at z
  // = -1 it is 1/99 - 100/99 = -1, with w = 1.
  const float perspective[7] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -n / (f - n), -n / (f - n) * f};
  GXSetProjectionv(perspective);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetCullMode(GX_CULL_NONE);
  Describe(false);
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  // The triangle is a floor at y = -1. Its front edge at z = -2 projects to y = -0.5, and where
  // the near plane cuts it, at z = -1, to y = -1, so it can only fill the lowest quarter of the
  // view. The last vertex has a negative w and would land mirrored if it were divided without
  // clipping.
  GXPosition3f32(-1, -1, -2);
  GXColor4u8(255, 255, 255, 255);
  GXPosition3f32(1, -1, -2);
  GXColor4u8(255, 255, 255, 255);
  GXPosition3f32(0, -1, 5);  // behind the eye
  GXColor4u8(255, 255, 255, 255);
  GXEnd();
  std::uint32_t drawn = 0;
  for (std::uint32_t y = 0; y < gxtest::kSize; ++y)
    for (std::uint32_t x = 0; x < gxtest::kSize; ++x) drawn += Pixel(x, y).r == 255;
  EXPECT_GT(drawn, 0u);
  EXPECT_LT(drawn, gxtest::kSize * gxtest::kSize);
  EXPECT_EQ(Pixel(32, 10).r, 0);  // the upper half of the screen sees nothing of the floor
}

TEST_F(GxRaster, LinesAndPoints) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  Describe(false);
  GXBegin(GX_LINES, GX_VTXFMT0, 2);
  // The ends lie on pixel centres, so the line runs along the middle of row 5 and the empty rows 4
  // and 6 show that it is one pixel thick. The loop below stops at 11 and makes no claim about the
  // pixel at the end point.
  GXPosition3f32(2.5f, 5.5f, 0.5f);
  GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(12.5f, 5.5f, 0.5f);
  GXColor4u8(255, 0, 0, 255);
  GXBegin(GX_POINTS, GX_VTXFMT0, 1);
  GXPosition3f32(30.5f, 30.5f, 0.5f);
  GXColor4u8(0, 255, 0, 255);
  for (std::uint32_t x = 2; x < 12; ++x) EXPECT_EQ(Pixel(x, 5).r, 255) << x;
  EXPECT_EQ(Pixel(5, 4).r, 0);
  EXPECT_EQ(Pixel(5, 6).r, 0);
  EXPECT_EQ(Pixel(30, 30).g, 255);
  EXPECT_EQ(Pixel(31, 30).g, 0);
}

// A vertex that is not finite leaves its triangle undrawn, while the finite
// triangle beside it in the same primitive draws (the sanitizer builds show
// any NaN reaching an integer).
TEST_F(GxRaster, NonFiniteVerticesDrawNothing) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  GXSetCullMode(GX_CULL_NONE);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Each row spoils one coordinate of the corner that would otherwise be (0, 0, 0.5). With that
  // corner finite the triangle would cover pixels (4, 4) and (8, 1), so those probes reveal
  // anything drawn from it. The last row is finite on screen and bad in depth alone.
  const float bad[][3] = {{nan, 0, 0.5f}, {0, inf, 0.5f}, {-inf, 0, 0.5f}, {0, 0, nan}};
  for (const auto& b : bad) {
    Clear(GXColor{0, 0, 0, 0});
    Describe(false);
    // Six vertices in one primitive, the bad triangle first, so that dropping it must not lose or
    // shift the vertices of the good one.
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
    const float tri[3][3] = {{b[0], b[1], b[2]}, {16, 0, 0.5f}, {0, 16, 0.5f}};
    const float good[3][3] = {{32, 0, 0.5f}, {48, 0, 0.5f}, {32, 16, 0.5f}};
    for (const auto& p : tri) {
      GXPosition3f32(p[0], p[1], p[2]);
      GXColor4u8(255, 255, 255, 255);
    }
    for (const auto& p : good) {
      GXPosition3f32(p[0], p[1], p[2]);
      GXColor4u8(255, 255, 255, 255);
    }
    GXEnd();
    EXPECT_EQ(0, Pixel(4, 4).r);
    EXPECT_EQ(255, Pixel(34, 2).r);
    EXPECT_EQ(0, Pixel(8, 1).r);
  }
}

// The span routines keep their plan of the pixel state from one primitive to
// the next: a change of any part of that state between two primitives, with
// nothing drawn or synchronised between them, must reach the second one.
// Each row draws a shaded, textured quad, changes one thing, and draws a
// second quad beside the first; the fast path must leave what the
// per-fragment path does, and the change must show in the second quad.
TEST_F(GxRaster, StateChangedBetweenPrimitivesReachesTheSecond) {
  // Two 4 x 4 RGBA8 textures (one tile: alpha-red, then green-blue halves).
  static std::uint8_t texels[2][64] __attribute__((aligned(32)));
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 16; ++i) {
      // The two textures differ in all four channels, for instance alpha 200 against 160 and green
      // 100 against 30, so swapping them shows whichever channels the stage uses.
      texels[k][2 * i] = static_cast<std::uint8_t>(200 - 40 * k);
      texels[k][2 * i + 1] = static_cast<std::uint8_t>(k == 0 ? 16 * i : 255 - 16 * i);
      texels[k][32 + 2 * i] = static_cast<std::uint8_t>(k == 0 ? 100 : 30);
      texels[k][32 + 2 * i + 1] = static_cast<std::uint8_t>(k == 0 ? 255 - 8 * i : 8 * i);
    }
  GXTexObj textures[2];
  for (int k = 0; k < 2; ++k) {
    GXInitTexObj(&textures[k], texels[k], 4, 4, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, FALSE);
    GXInitTexObjLOD(&textures[k], GX_LINEAR, GX_LINEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
  }
  // Puts back the state that the rows touch, so each picture starts alike whatever ran before. A
  // new row that changes some other state needs its reset added here, or the change leaks into the
  // rows that follow.
  auto base = [&] {
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{200, 120, 50, 255});
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXLoadTexObj(&textures[0], GX_TEXMAP0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevColor(GX_TEVREG0, GXColor{90, 180, 40, 128});
    GXSetTevKColor(GX_KCOLOR0, GXColor{20, 200, 120, 60});
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZMode(FALSE, GX_ALWAYS, FALSE);
    GXSetFog(GX_FOG_NONE, 0, 1, 0.1f, 1, GXColor{0, 0, 0, 0});
    GXSetCullMode(GX_CULL_NONE);
  };
  struct Row {
    const char* name;
    std::function<void()> before;  // what the first quad is drawn under, after the base
    std::function<void()> change;
  };
  // Rows with a non-empty first step make the first quad already read the register in question, so
  // that only its value changes afterwards. Under the base alone, setting TEVREG0 would alter
  // nothing visible, because MODULATE does not read it.
  const Row rows[] = {
      {"another texture", [] {}, [&] { GXLoadTexObj(&textures[1], GX_TEXMAP0); }},
      {"the texels rewritten and the cache invalidated", [] {},
       [&] {
         GXDrawDone();  // the first quad has read them
         std::memcpy(texels[0], texels[1], sizeof texels[1]);
         // The texture object and its address stay the same here, so this call is what tells the
         // chip that texels it has cached are out of date.
         GXInvalidateTexAll();
       }},
      {"modulate to replace", [] {}, [] { GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE); }},
      {"the inputs read a register", [] {},
       [] { GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, GX_CC_ZERO); }},
      {"the register read", [] { GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, GX_CC_ZERO); },
       [] { GXSetTevColor(GX_TEVREG0, GXColor{250, 10, 130, 128}); }},
      {"the constant read", [] { GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO); },
       [] { GXSetTevKColor(GX_KCOLOR0, GXColor{240, 40, 10, 60}); }},
      {"the material register read", [] { GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE); },
       [] { GXSetChanMatColor(GX_COLOR0A0, GXColor{30, 220, 90, 255}); }},
      {"the colour from the vertices", [] { GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE); },
       [] { GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE); }},
      {"the texel's swap table", [] {},
       [] { GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_BLUE, GX_CH_RED, GX_CH_GREEN, GX_CH_ALPHA); }},
      {"a second stage", [] {},
       [] {
         GXSetNumTevStages(2);
         GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
         // The second stage takes the previous colour through d and doubles it, while alpha passes
         // on unchanged; a plan still made for one stage would leave the second quad at half
         // brightness.
         GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
         GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, TRUE, GX_TEVPREV);
         GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
         GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
       }},
      {"blending on", [] {}, [] { GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR); }},
      {"blending to additive", [] { GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR); },
       [] { GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR); }},
      {"an alpha compare", [] {}, [] { GXSetAlphaCompare(GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0); }},
      {"fog", [] {}, [] { GXSetFog(GX_FOG_LIN, 0.0f, 0.3f, 0.1f, 1, GXColor{255, 0, 255, 0}); }},
      {"projected coordinates", [] {},
       [] {
         // The third row makes q = 0.5 s + 0.25 t + 1, which varies across the quad, so the
         // coordinates need a division at each pixel and can no longer be stepped linearly.
         const Mtx m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.25f, 1, 0}};
         GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX3x4);
         GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0);
       }},
  };
  auto quad = [](float x0) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {x0, x0 + 24, x0 + 24, x0}, ys[4] = {4, 4, 28, 28};
    // Corner colours and alphas all differ, so shading, blending and the alpha compare get values
    // that vary across the quad.
    const GXColor colours[4] = {{255, 40, 0, 255}, {0, 255, 90, 140}, {60, 0, 255, 30}, {255, 255, 255, 200}};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], 0.5f);
      GXColor4u8(colours[i].r, colours[i].g, colours[i].b, colours[i].a);
      // s is measured from the quad's own left edge, so both quads carry the same coordinates. t
      // runs from 4/24 to 28/24, past 1, so the repeat wrap is used too.
      GXTexCoord2f32((xs[i] - x0) / 24.0f, ys[i] / 24.0f);
    }
    GXEnd();
  };
  std::uint8_t saved[64];
  // One row overwrites the first texture in place, and the array is static, so the original is
  // kept to restore it before each picture and once more at the end.
  std::memcpy(saved, texels[0], sizeof saved);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::uint8_t> pictures[2];
    // The flag is also the index: pictures[1] comes from the reference path and pictures[0] from
    // the fast one. The fast path runs last, and the switch is turned off again after the loop.
    for (int reference = 1; reference >= 0; --reference) {
      console::host::GXSetReferenceRaster(reference != 0);
      std::memcpy(texels[0], saved, sizeof saved);
      GXInvalidateTexAll();
      Clear(GXColor{40, 60, 80, 255});
      base();
      row.before();
      quad(4);
      row.change();
      quad(36);
      std::vector<std::uint8_t>& picture = pictures[reference];
      picture.resize(std::size_t{gxtest::kSize} * gxtest::kSize * 3);
      // Reads three bytes a pixel without alpha, so the comparison covers the colours of the whole
      // framebuffer, including pixels that neither quad should touch.
      console::host::GXReadEfbRgb(0, 0, gxtest::kSize, gxtest::kSize, picture.data());
    }
    console::host::GXSetReferenceRaster(false);
    EXPECT_TRUE(pictures[0] == pictures[1]);
    // The change shows: the two quads of the reference differ.
    const std::vector<std::uint8_t>& r = pictures[1];
    bool differs = false;
    // Compares the 24 pixels from x = 4 with the 24 from x = 36 on the same row and stops at the
    // first row that differs. Without this check a row whose change had no visible effect would
    // pass even if the fast path ignored it.
    for (std::size_t y = 4; y < 28 && !differs; ++y)
      differs = std::memcmp(&r[(y * gxtest::kSize + 4) * 3], &r[(y * gxtest::kSize + 36) * 3], 24 * 3) != 0;
    EXPECT_TRUE(differs);
  }
  std::memcpy(texels[0], saved, sizeof saved);
}

}  // namespace

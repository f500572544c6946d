// Scenes drawn by the software chip, compared byte for byte with reviewed
// pictures in golden/ (UPDATE_GOLDENS=1 rewrites them).
#include <cstring>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

class GxGolden : public GxTest {};

void ColouredVertex(float x, float y, float z, GXColor c) {
  GXPosition3f32(x, y, z);
  GXColor4u8(c.r, c.g, c.b, c.a);
}

// Gouraud-shaded quads, a strip and a fan, and lines over them.
TEST_F(GxGolden, ShadedPrimitives) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetCullMode(GX_CULL_NONE);
  Clear(GXColor{16, 16, 48, 255});
  Describe(false);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  ColouredVertex(4, 4, 0.5f, {255, 0, 0, 255});
  ColouredVertex(28, 4, 0.5f, {0, 255, 0, 255});
  ColouredVertex(28, 28, 0.5f, {0, 0, 255, 255});
  ColouredVertex(4, 28, 0.5f, {255, 255, 255, 255});
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 6);
  ColouredVertex(36, 4, 0.5f, {255, 255, 0, 255});
  ColouredVertex(36, 28, 0.5f, {255, 0, 255, 255});
  ColouredVertex(48, 8, 0.5f, {0, 255, 255, 255});
  ColouredVertex(48, 24, 0.5f, {255, 255, 0, 255});
  ColouredVertex(60, 4, 0.5f, {255, 0, 255, 255});
  ColouredVertex(60, 28, 0.5f, {0, 255, 255, 255});
  GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, 6);
  ColouredVertex(32, 46, 0.5f, {255, 255, 255, 255});
  ColouredVertex(32, 34, 0.5f, {255, 0, 0, 255});
  ColouredVertex(44, 42, 0.5f, {0, 255, 0, 255});
  ColouredVertex(40, 58, 0.5f, {0, 0, 255, 255});
  ColouredVertex(22, 56, 0.5f, {255, 255, 0, 255});
  ColouredVertex(20, 40, 0.5f, {255, 0, 255, 255});
  GXBegin(GX_LINESTRIP, GX_VTXFMT0, 3);
  ColouredVertex(2.5f, 62.5f, 0.5f, {255, 255, 255, 255});
  ColouredVertex(62.5f, 32.5f, 0.5f, {255, 128, 0, 255});
  ColouredVertex(62.5f, 62.5f, 0.5f, {0, 128, 255, 255});
  gxtest::ExpectGolden("gx_shaded_primitives");
}

// Alpha-blended quads over opaque bars, and alpha-tested quads whose vertex
// alpha ramps across them: only the part above the reference is drawn.
TEST_F(GxGolden, BlendedAndAlphaTestedQuads) {
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  Clear(GXColor{0, 0, 0, 255});
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  for (int i = 0; i < 4; ++i)
    Quad(static_cast<float>(i * 16), 0, static_cast<float>(i * 16 + 8), 32, 0.5f,
         GXColor{static_cast<std::uint8_t>(64 * i + 63), 255, 255, 255});
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  Quad(4, 4, 36, 20, 0.5f, GXColor{255, 0, 0, 96});
  Quad(28, 12, 60, 28, 0.5f, GXColor{0, 0, 255, 160});
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  GXSetAlphaCompare(GX_GEQUAL, 128, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetZCompLoc(FALSE);
  Describe(false);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  ColouredVertex(4, 36, 0.5f, {0, 255, 0, 0});
  ColouredVertex(60, 36, 0.5f, {0, 255, 0, 255});
  ColouredVertex(60, 60, 0.5f, {255, 255, 0, 255});
  ColouredVertex(4, 60, 0.5f, {255, 255, 0, 0});
  gxtest::ExpectGolden("gx_blended_alpha_tested");
}

// A textured floor in perspective: an 8 x 8 checker in I8 repeated and
// filtered bilinearly, modulated by the vertex colour.
TEST_F(GxGolden, PerspectiveTexturedFloor) {
  alignas(32) static std::uint8_t texels[8 * 8];
  // I8 tiles are 8 x 4: rows 0-3 in the first tile, 4-7 in the second.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) texels[(y / 4) * 32 + (y % 4) * 8 + x] = ((x / 4 + y / 4) % 2) != 0 ? 230 : 40;
  GXTexObj obj;
  GXInitTexObj(&obj, texels, 8, 8, GX_TF_I8, GX_REPEAT, GX_REPEAT, FALSE);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
  const float n = 0.5f, f = 50.0f;
  const float perspective[7] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -n / (f - n), -n / (f - n) * f};
  GXSetProjectionv(perspective);
  GXSetCullMode(GX_CULL_NONE);
  Clear(GXColor{90, 140, 200, 255});
  Describe(true);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const float xs[4] = {-4, 4, 4, -4}, zs[4] = {-20, -20, -1, -1};
  const float ss[4] = {0, 8, 8, 0}, ts[4] = {0, 0, 8, 8};
  const GXColor cs[4] = {{255, 255, 255, 255}, {255, 200, 120, 255}, {255, 255, 255, 255}, {120, 200, 255, 255}};
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xs[i], -1.0f, zs[i]);
    GXColor4u8(cs[i].r, cs[i].g, cs[i].b, cs[i].a);
    GXTexCoord2f32(ss[i], ts[i]);
  }
  gxtest::ExpectGolden("gx_receding_floor");
}

}  // namespace

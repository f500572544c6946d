// Texture coordinates the chip generates per vertex: from positions, normals
// or a vertex set, through texture matrices (two or three rows), the
// normalisation and the post-transform matrix, divided by q at each pixel.
#include <cmath>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

// A 4 x 4 RGBA8 texture whose texel (x, y) is (64 x, 64 y, 128, 255).
struct GridTexture {
  alignas(32) std::uint8_t texels[64] = {};
  GridTexture() {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const int at = (y * 4 + x) * 2;
        texels[at] = 255;
        texels[at + 1] = static_cast<std::uint8_t>(64 * x);
        texels[32 + at] = static_cast<std::uint8_t>(64 * y);
        texels[32 + at + 1] = 128;
      }
  }
};

class GxTexGen : public GxTest {
 protected:
  void SetUp() override {
    GxTest::SetUp();
    GXInitTexObj(&obj_, grid_.texels, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&obj_, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj_, GX_TEXMAP0);
    GXSetNumTexGens(1);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetCullMode(GX_CULL_NONE);
  }

  // The whole target, every vertex with the same normal and sets 0 and 1.
  static void Screen(const float normal[3], const float set0[2], const float set1[2]) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 64, 64};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], 0.5f);
      GXNormal3f32(normal[0], normal[1], normal[2]);
      GXColor4u8(255, 255, 255, 255);
      GXTexCoord2f32(set0[0], set0[1]);
      GXTexCoord2f32(set1[0], set1[1]);
    }
  }

  GridTexture grid_;
  GXTexObj obj_{};
};

struct TexGenCase {
  const char* name;
  GXTexGenType type;
  GXTexGenSrc source;
  std::uint32_t matrix;
  bool normalise;
  std::uint32_t post;
  float normal[3], set0[2], set1[2];
  std::uint32_t texelX, texelY;  // the texel expected at pixel (40, 10)
};

TEST_F(GxTexGen, CoordinatesComeFromTheSourceThroughTheMatrices) {
  // Texture matrix 0: position in pixels to 0..1; 1: set 1 moved by (0.5, 0.25);
  // 2: a third row giving q = 2; post 0: n x 0.5 + 0.5.
  const float toUnit[3][4] = {{1.0f / 64, 0, 0, 0}, {0, 1.0f / 64, 0, 0}, {0, 0, 1, 0}};
  const float moved[3][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, 0.25f}, {0, 0, 1, 0}};
  const float halfQ[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 2}};
  const float sphere[3][4] = {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {0, 0, 0, 1}};
  GXLoadTexMtxImm(toUnit, GX_TEXMTX0, GX_MTX2x4);
  GXLoadTexMtxImm(moved, GX_TEXMTX1, GX_MTX2x4);
  GXLoadTexMtxImm(halfQ, GX_TEXMTX2, GX_MTX3x4);
  GXLoadTexMtxImm(sphere, GX_PTTEXMTX0, GX_MTX3x4);
  // A two-row load over matrix 3 keeps the third row of the earlier load.
  GXLoadTexMtxImm(halfQ, GX_TEXMTX3, GX_MTX3x4);
  GXLoadTexMtxImm(moved, GX_TEXMTX3, GX_MTX2x4);
  const TexGenCase cases[] = {
      {"position through two rows", GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX0, false, GX_PTIDENTITY, {0, 0, 0}, {0, 0}, {0, 0}, 2, 0},
      {"normal as it is", GX_TG_MTX2x4, GX_TG_NRM, GX_IDENTITY, false, GX_PTIDENTITY, {0.3f, 0.8f, 0}, {0, 0}, {0, 0}, 1, 3},
      {"set 1 moved", GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + 1), GX_TEXMTX1, false, GX_PTIDENTITY, {0, 0, 0}, {0, 0}, {0.1f, 0.1f}, 2, 1},
      {"three rows divide by q", GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX2, false, GX_PTIDENTITY, {0, 0, 0}, {0.9f, 0.9f}, {0, 0}, 1, 1},
      {"two rows leave q at 1", GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX2, false, GX_PTIDENTITY, {0, 0, 0}, {0.9f, 0.9f}, {0, 0}, 3, 3},
      {"a two-row load keeps the third row", GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX3, false, GX_PTIDENTITY, {0, 0, 0}, {0.9f, 0.3f}, {0, 0}, 2, 1},
      {"post-transform without normalising", GX_TG_MTX3x4, GX_TG_NRM, GX_IDENTITY, false, GX_PTTEXMTX0, {0.3f, 0.4f, 0}, {0, 0}, {0, 0}, 2, 2},
      {"normalised, then the post-transform", GX_TG_MTX3x4, GX_TG_NRM, GX_IDENTITY, true, GX_PTTEXMTX0, {0.3f, 0.4f, 0}, {0, 0}, {0, 0}, 3, 3},
      {"the identity slot ignores loaded matrices", GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY, {0, 0, 0}, {0.3f, 0.6f}, {0, 0}, 1, 2},
  };
  for (const TexGenCase& c : cases) {
    SCOPED_TRACE(c.name);
    GXSetTexCoordGen2(GX_TEXCOORD0, c.type, c.source, c.matrix, c.normalise ? TRUE : FALSE, c.post);
    Clear(GXColor{0, 0, 0, 255});
    Screen(c.normal, c.set0, c.set1);
    const GXColor p = Pixel(40, 10);
    EXPECT_EQ(64 * c.texelX, p.r);
    EXPECT_EQ(64 * c.texelY, p.g);
    EXPECT_EQ(128, p.b);
  }
  // The older call takes its matrix too.
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX1);
  const float none[3] = {0, 0, 0}, set0[2] = {0.3f, 0.1f};  // moved to (0.8, 0.35)
  Screen(none, set0, set0);
  EXPECT_EQ(192, Pixel(40, 10).r);
  EXPECT_EQ(64, Pixel(40, 10).g);
}

// Left: a lit ball's normals mapped into an environment texture (three rows
// from normals, normalised, through the post-transform). Right: a texture
// projected from positions, q growing down the quad, so its texels shrink
// along a perspective curve rather than a straight line.
TEST_F(GxTexGen, EnvironmentMapAndProjectedTextureGolden) {
  alignas(32) static std::uint8_t texels[8 * 8 * 4];
  // An 8 x 8 RGBA8 picture: hue across, brightness down, a dark grid line.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* tile = texels + ((y / 4) * 2 + x / 4) * 64;
      const int at = ((y % 4) * 4 + x % 4) * 2;
      const bool line = x == 0 || y == 0;
      tile[at] = 255;
      tile[at + 1] = static_cast<std::uint8_t>(line ? 20 : 40 + 30 * x);
      tile[32 + at] = static_cast<std::uint8_t>(line ? 20 : 250 - 28 * y);
      tile[32 + at + 1] = static_cast<std::uint8_t>(line ? 20 : 255 - 30 * x);
    }
  GXTexObj obj;
  GXInitTexObj(&obj, texels, 8, 8, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, FALSE);
  GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  Clear(GXColor{30, 30, 60, 255});
  const float sphere[3][4] = {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {0, 0, 0, 1}};
  GXLoadTexMtxImm(sphere, GX_PTTEXMTX0, GX_MTX3x4);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadTexMtxImm(identity, GX_TEXMTX0, GX_MTX3x4);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX0, TRUE, GX_PTTEXMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  // The ball: a fan of rings, normals of a sphere seen from +z, not of unit length.
  const float cx = 16, cy = 32, r = 14;
  constexpr int kSegments = 24, kRings = 6;
  for (int ring = 0; ring < kRings; ++ring) {
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 2 * (kSegments + 1));
    for (int i = 0; i <= kSegments; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / kSegments;
      for (int k = 0; k < 2; ++k) {
        const float f = static_cast<float>(ring + k) / kRings;
        const float nx = f * std::cos(a), ny = -f * std::sin(a), nz = std::sqrt(1.0f - f * f);
        GXPosition3f32(cx + r * nx, cy - r * ny, 0.5f);
        GXNormal3f32(3 * nx, 3 * ny, 3 * nz);
        GXColor4u8(255, 255, 255, 255);
      }
    }
  }
  // The projected quad: s = x / q, t = y / q with q = 1 + y / 32, in texels of 8.
  const float project[3][4] = {{1.0f / 16, 0, 0, -2}, {0, 1.0f / 16, 0, 0}, {0, 1.0f / 32, 0, 1}};
  GXLoadTexMtxImm(project, GX_TEXMTX1, GX_MTX3x4);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1, FALSE, GX_PTIDENTITY);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const float xs[4] = {34, 62, 62, 34}, ys[4] = {2, 2, 62, 62};
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xs[i], ys[i], 0.5f);
    GXNormal3f32(0, 0, 1);
    GXColor4u8(255, 255, 255, 255);
  }
  gxtest::ExpectGolden("gx_texgen_environment_projected");
}

}  // namespace

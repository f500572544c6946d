// Indirect stages: a texel's alpha, blue and green, through an indirect
// matrix and its scale exponent, offset the coordinates of TEV stages in
// texels of their maps; wraps, replacement, add-previous, formats, biases and
// coordinate scales; a zero matrix draws exactly as the direct path.
#include <cmath>
#include <cstring>
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

// Map 0: 32 x 4 I8 whose texel x is 8 x. Maps 1 and 2: 4 x 4 RGBA8 whose
// texel (x, y) has alpha `alpha` + x, and the blue and green given.
class GxIndirect : public GxTest {
 protected:
  void SetUp() override {
    GxTest::SetUp();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 32; ++x) ramp_[(x / 8) * 32 + y * 8 + x % 8] = static_cast<std::uint8_t>(8 * x);
    GXTexObj obj;
    GXInitTexObj(&obj, ramp_, 32, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetNumTexGens(2);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + 1), GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetCullMode(GX_CULL_NONE);
  }

  void Offsets(GXTexMapID map, std::uint8_t alpha, std::uint8_t blue, std::uint8_t green) {
    std::uint8_t* t = map == GX_TEXMAP1 ? offsets_[0] : offsets_[1];
    for (int i = 0; i < 16; ++i) {
      t[i * 2] = static_cast<std::uint8_t>(alpha + i % 4);
      t[i * 2 + 1] = 0;
      t[32 + i * 2] = green;
      t[32 + i * 2 + 1] = blue;
    }
    GXTexObj obj;
    GXInitTexObj(&obj, t, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, map);
    GXInvalidateTexAll();
  }

  // The whole target with set 0 at texel `s0` of the ramp and set 1 at `s1`.
  static void Screen(float s0, float s1) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 64, 64};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], 0.5f);
      GXTexCoord2f32((s0 + 0.5f) / 32.0f, 0.5f / 4.0f);
      GXTexCoord2f32(s1, 0.1f);
    }
  }

  static int Texel() { return Pixel(20, 20).r / 8; }

  alignas(32) std::uint8_t ramp_[32 * 4] = {};
  alignas(32) std::uint8_t offsets_[2][64] = {};
};

struct IndirectCase {
  const char* name;
  std::uint8_t alpha, blue, green;  // of the offset texture
  GXIndTexFormat format;
  GXIndTexBiasSel bias;
  GXIndTexMtxID matrix;
  float row0[3];
  std::int8_t exponent;
  GXIndTexWrap wrapS;
  float s0, s1;          // the ramp texel set 0 reads, set 1's s on the offset texture
  GXIndTexScale scale;   // of set 1
  std::uint32_t stages;  // indirect stages on
  int expected;          // the ramp texel drawn
};

TEST_F(GxIndirect, OffsetsMoveTheStageCoordinate) {
  const IndirectCase cases[] = {
      {"unsigned alpha, half times two", 5, 0, 0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, {0.5f, 0, 0}, 1, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 1, 15},
      {"signed: 128 taken off", 125, 0, 0, GX_ITF_8, GX_ITB_S, GX_ITM_0, {1, 0, 0}, 0, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 1, 7},
      {"exponent -1 halves", 6, 0, 0, GX_ITF_8, GX_ITB_NONE, GX_ITM_1, {1, 0, 0}, -1, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 1, 13},
      {"blue feeds t", 0, 2, 9, GX_ITF_8, GX_ITB_NONE, GX_ITM_2, {0, 1, 0}, 0, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 1, 12},
      {"green feeds u", 0, 2, 4, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, {0, 0, 1}, 0, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 1, 14},
      {"signed u with bias on s and u", 0, 0, 126, GX_ITF_8, GX_ITB_SU, GX_ITM_0, {0, 0, 1}, 0, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 1, 8},
      {"replacement: the offset alone", 20, 0, 0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, {1, 0, 0}, 0, GX_ITW_0, 10, 0.1f, GX_ITS_1, 1, 20},
      {"wrap 16", 0, 0, 0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, {1, 0, 0}, 0, GX_ITW_16, 26, 0.1f, GX_ITS_1, 1, 10},
      {"no wrap", 0, 0, 0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, {1, 0, 0}, 0, GX_ITW_OFF, 26, 0.1f, GX_ITS_1, 1, 26},
      {"format 5 keeps the low five bits", 0xE3, 0, 0, GX_ITF_5, GX_ITB_NONE, GX_ITM_0, {1, 0, 0}, 0, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 1, 13},
      {"format 3 signed: half its range off", 0x01, 0, 0, GX_ITF_3, GX_ITB_S, GX_ITM_0, {1, 0, 0}, 0, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 1, 7},
      {"coordinate scale halves set 1", 1, 0, 0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, {1, 0, 0}, 0, GX_ITW_OFF, 10, 0.9f, GX_ITS_2, 1, 12},
      {"unscaled set 1", 1, 0, 0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, {1, 0, 0}, 0, GX_ITW_OFF, 10, 0.9f, GX_ITS_1, 1, 14},
      {"matrix off", 5, 0, 0, GX_ITF_8, GX_ITB_NONE, GX_ITM_OFF, {1, 0, 0}, 0, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 1, 10},
      {"indirect stage not on", 5, 0, 0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, {1, 0, 0}, 0, GX_ITW_OFF, 10, 0.1f, GX_ITS_1, 0, 10},
  };
  for (const IndirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    Offsets(GX_TEXMAP1, c.alpha, c.blue, c.green);
    GXSetNumIndStages(static_cast<std::uint8_t>(c.stages));
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, c.scale, GX_ITS_1);
    const float m[2][3] = {{c.row0[0], c.row0[1], c.row0[2]}, {0, 0, 0}};
    if (c.matrix != GX_ITM_OFF) GXSetIndTexMtx(c.matrix, m, c.exponent);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, c.format, c.bias, c.matrix, c.wrapS, GX_ITW_OFF, FALSE, FALSE,
                     GX_ITBA_OFF);
    Screen(c.s0, c.s1);
    EXPECT_EQ(c.expected, Texel());
  }
  // Back to direct: the stage reads its set as it is.
  GXSetTevDirect(GX_TEVSTAGE0);
  Screen(10, 0.1f);
  EXPECT_EQ(10, Texel());
}

// The third indirect stage, and a stage adding the previous stage's offset.
TEST_F(GxIndirect, ThreeStagesAndAddPrevious) {
  Offsets(GX_TEXMAP1, 5, 0, 0);
  Offsets(static_cast<GXTexMapID>(2), 7, 0, 0);
  const float unit[2][3] = {{1, 0, 0}, {0, 0, 0}};
  GXSetIndTexMtx(GX_ITM_0, unit, 0);
  GXSetNumIndStages(3);
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
  GXSetIndTexOrder(GX_INDTEXSTAGE1, GX_TEXCOORD1, GX_TEXMAP1);
  GXSetIndTexOrder(GX_INDTEXSTAGE2, GX_TEXCOORD1, static_cast<GXTexMapID>(2));
  for (GXIndTexStageID k : {GX_INDTEXSTAGE0, GX_INDTEXSTAGE1, GX_INDTEXSTAGE2}) GXSetIndTexCoordScale(k, GX_ITS_1, GX_ITS_1);
  GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE2, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, FALSE, FALSE,
                   GX_ITBA_OFF);
  Screen(10, 0.1f);
  EXPECT_EQ(17, Texel());
  // Stage 0 takes +5 into REG0; stage 1 adds it to no offset of its own.
  GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, FALSE, FALSE,
                   GX_ITBA_OFF);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVREG0);
  GXSetNumTevStages(2);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevOp(GX_TEVSTAGE1, GX_REPLACE);
  GXSetTevIndirect(GX_TEVSTAGE1, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_OFF, GX_ITW_OFF, GX_ITW_OFF, TRUE, FALSE,
                   GX_ITBA_OFF);
  Screen(10, 0.1f);
  EXPECT_EQ(15, Texel());
  GXSetTevIndirect(GX_TEVSTAGE1, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, TRUE, FALSE,
                   GX_ITBA_OFF);
  Screen(10, 0.1f);
  EXPECT_EQ(20, Texel());
}

// A perspective floor, trilinear, warped by signed offsets through a zero
// matrix (a water surface of amplitude 0), draws byte for byte as the
// direct path does, on the span path and the per-fragment path.
TEST_F(GxIndirect, ZeroMatrixDrawsAsTheDirectPath) {
  alignas(32) static std::uint8_t texels[2 * (32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 4 * 4 + 4 * 4)];
  for (std::size_t i = 0; i < sizeof texels; ++i) texels[i] = static_cast<std::uint8_t>(i * 37 + (i >> 5) * 11);
  GXTexObj floor;
  GXInitTexObj(&floor, texels, 32, 32, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, TRUE);
  GXInitTexObjLOD(&floor, GX_LIN_MIP_LIN, GX_LINEAR, 0, 5, -0.5f, TRUE, TRUE, GX_ANISO_1);
  GXLoadTexObj(&floor, GX_TEXMAP0);
  Offsets(GX_TEXMAP1, 200, 30, 90);
  const float n = 0.5f, f = 50.0f;
  const float perspective[7] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -n / (f - n), -n / (f - n) * f};
  GXSetProjectionv(perspective);
  auto draw = [&](bool warped) {
    Clear(GXColor{0, 0, 0, 255});
    const float zero[2][3] = {{0, 0, 0}, {0, 0, 0}};
    GXSetIndTexMtx(GX_ITM_0, zero, 1);
    GXSetNumIndStages(warped ? 1 : 0);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
    if (warped) GXSetTevIndWarp(GX_TEVSTAGE0, GX_INDTEXSTAGE0, TRUE, FALSE, GX_ITM_0);
    else GXSetTevDirect(GX_TEVSTAGE0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {-4, 4, 4, -4}, zs[4] = {-40, -40, -1, -1};
    const float ss[4] = {0, 3, 3, 0}, ts[4] = {0, 0, 37, 37};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], -1.0f, zs[i]);
      GXTexCoord2f32(ss[i], ts[i]);
      GXTexCoord2f32(ss[i] * 0.3f, ts[i] * 0.7f);
    }
    std::vector<std::uint8_t> rgba(std::size_t{gxtest::kSize} * gxtest::kSize * 4);
    console::host::GXReadEfb(0, 0, gxtest::kSize, gxtest::kSize, rgba.data(), nullptr);
    return rgba;
  };
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "per-fragment path" : "span path");
    console::host::GXSetReferenceRaster(reference);
    const std::vector<std::uint8_t> direct = draw(false);
    EXPECT_TRUE(draw(true) == direct);
  }
  console::host::GXSetReferenceRaster(false);
}

// A checker warped by smooth waves (s from the rows, t from the columns),
// signed, through a scaled matrix: its edges wobble by up to four texels.
TEST_F(GxIndirect, WarpGolden) {
  alignas(32) static std::uint8_t checker[16 * 16 * 2];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool on = ((x / 4 + y / 4) & 1) != 0;
      std::uint8_t* texel = checker + ((y / 4) * 4 + x / 4) * 32 + ((y % 4) * 4 + x % 4) * 2;
      const std::uint16_t v = on ? 0xFD20 : 0x1A7F;  // RGB565 orange and blue
      texel[0] = static_cast<std::uint8_t>(v >> 8);
      texel[1] = static_cast<std::uint8_t>(v);
    }
  alignas(32) static std::uint8_t waves[16 * 16 * 2];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* texel = waves + ((y / 4) * 4 + x / 4) * 32 + ((y % 4) * 4 + x % 4) * 2;
      const double k = 6.2831853 / 16;
      const int a = 128 + static_cast<int>(std::lround(60 * std::sin(k * y))),
                i = 128 + static_cast<int>(std::lround(60 * std::sin(k * x)));
      texel[0] = static_cast<std::uint8_t>(a);  // IA8: alpha high (s), intensity low (t as blue)
      texel[1] = static_cast<std::uint8_t>(i);
    }
  GXTexObj obj;
  GXInitTexObj(&obj, checker, 16, 16, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, FALSE);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  GXInitTexObj(&obj, waves, 16, 16, GX_TF_IA8, GX_REPEAT, GX_REPEAT, FALSE);
  GXLoadTexObj(&obj, GX_TEXMAP1);
  const float m[2][3] = {{0.125f, 0, 0}, {0, 0.125f, 0}};
  GXSetIndTexMtx(GX_ITM_0, m, -1);
  GXSetNumIndStages(1);
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
  GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_4, GX_ITS_4);
  GXSetTevIndWarp(GX_TEVSTAGE0, GX_INDTEXSTAGE0, TRUE, FALSE, GX_ITM_0);
  Clear(GXColor{0, 0, 0, 255});
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 64, 64}, ss[4] = {0, 2, 2, 0}, ts[4] = {0, 0, 2, 2};
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xs[i], ys[i], 0.5f);
    GXTexCoord2f32(ss[i], ts[i]);
    GXTexCoord2f32(ss[i] * 4, ts[i] * 4);
  }
  gxtest::ExpectGolden("gx_indirect_warp");
}

}  // namespace

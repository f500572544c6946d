// Fog over the colour of each pixel, by the eye depth the pixel's depth
// value stands for: five curves, and fog off per draw.
#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

class GxFog : public GxTest {
 protected:
  void SetUp() override {
    GxTest::SetUp();
    // A constant colour, so the fog alone changes it.
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevKColor(GX_KCOLOR0, GXColor{200, 100, 0, 77});
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  }
};

struct FogCase {
  const char* name;
  GXFogType type;
  float depth;  // the quad's depth value, 0..1
  int weight;   // the fog colour's share in 256ths
};

// Near 1 and far 3: depth 0.75 is eye depth 2, halfway from start 1 to end 3;
// depth 0 is eye depth 1 (the start) and depth 1 eye depth 3 (the end).
TEST_F(GxFog, CurvesOverEyeDepth) {
  const GXColor fog{0, 100, 252, 255};
  const FogCase cases[] = {
      {"linear halfway", GX_FOG_LIN, 0.75f, 128},
      {"exponential halfway", GX_FOG_EXP, 0.75f, 240},
      {"squared exponential halfway", GX_FOG_EXP2, 0.75f, 192},
      {"reverse exponential halfway", GX_FOG_REVEXP, 0.75f, 16},
      {"reverse squared exponential halfway", GX_FOG_REVEXP2, 0.75f, 64},
      {"linear at the start", GX_FOG_LIN, 0.0f, 0},
      {"linear at the end", GX_FOG_LIN, 1.0f, 256},
      {"reverse exponential at the end", GX_FOG_REVEXP, 1.0f, 256},
      {"exponential at the start", GX_FOG_EXP, 0.0f, 0},
      {"fog off", GX_FOG_NONE, 0.75f, 0},
  };
  for (const FogCase& c : cases) {
    SCOPED_TRACE(c.name);
    GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, fog);
    Clear(GXColor{0, 0, 0, 0});
    GXSetFog(c.type, 1.0f, 3.0f, 1.0f, 3.0f, fog);
    Quad(8, 8, 24, 24, c.depth, GXColor{255, 255, 255, 255});
    const GXColor p = Pixel(16, 16);
    const int colour[3] = {200, 100, 0}, fogColour[3] = {fog.r, fog.g, fog.b};
    for (int k = 0; k < 3; ++k) {
      // Quantised to the 6 bits a component of the pixel format keeps.
      const int mixed = (colour[k] * (256 - c.weight) + fogColour[k] * c.weight + 128) >> 8;
      const int stored = ((mixed >> 2) << 2) | (mixed >> 6);
      EXPECT_EQ(stored, (&p.r)[k]) << "component " << k;
    }
    EXPECT_EQ(77 / 4 * 4 + 77 / 64, p.a) << "alpha keeps its value";
  }
}

// An end not beyond the start, or a type the chip has not, draws without fog.
TEST_F(GxFog, DegenerateRangesAndUnknownTypesLeaveTheColour) {
  const struct {
    const char* name;
    std::uint32_t type;
    float start, end;
  } cases[] = {
      {"end equal to start", GX_FOG_LIN, 2, 2}, {"end before start", GX_FOG_EXP, 3, 1}, {"type 3", 3, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(GXColor{0, 0, 0, 0});
    GXSetFog(static_cast<GXFogType>(c.type), c.start, c.end, 1, 3, GXColor{0, 255, 0, 255});
    Quad(8, 8, 24, 24, 0.9f, GXColor{255, 255, 255, 255});
    EXPECT_EQ(203, Pixel(16, 16).r);
    EXPECT_EQ(0, Pixel(16, 16).b);
  }
}

// A floor in perspective under three curves, one strip each (linear,
// squared exponential, reverse exponential), fading into a blue-grey fog
// with distance.
TEST_F(GxFog, RecedingFloorGolden) {
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  const float n = 0.5f, f = 50.0f;
  const float perspective[7] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -n / (f - n), -n / (f - n) * f};
  GXSetProjectionv(perspective);
  GXSetCullMode(GX_CULL_NONE);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  Clear(GXColor{20, 20, 20, 255});
  const GXFogType types[3] = {GX_FOG_LIN, GX_FOG_EXP2, GX_FOG_REVEXP};
  for (int strip = 0; strip < 3; ++strip) {
    GXSetFog(types[strip], 1.5f, 12.0f, n, f, GXColor{150, 160, 190, 255});
    Describe(false);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float x0 = -1.2f + 0.8f * static_cast<float>(strip), x1 = x0 + 0.75f;
    const float xs[4] = {x0 * 40, x1 * 40, x1, x0}, zs[4] = {-40, -40, -1, -1};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], -1.0f, zs[i]);
      GXColor4u8(static_cast<std::uint8_t>(strip == 0 ? 220 : 40),
                 static_cast<std::uint8_t>(strip == 1 ? 200 : 60),
                 static_cast<std::uint8_t>(strip == 2 ? 220 : 40), 255);
    }
  }
  gxtest::ExpectGolden("gx_fog_receding_floor");
}

}  // namespace

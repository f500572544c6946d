// Per-vertex lighting of the colour channels: values that can be stated
// (attenuation at a reference distance, spot cones, the clamp of the sum,
// colour and alpha lit apart) as tables, and the gradients of each light
// kind and attenuation as a golden picture.
#include <cmath>
#include <functional>
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;
using gxtest::kSize;

class GxLighting : public GxTest {
 protected:
  void SetUp() override {
    GxTest::SetUp();
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetCullMode(GX_CULL_NONE);
    GXSetNumChans(1);
  }
  void TearDown() override {
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
    GxTest::TearDown();
  }

  // A square of side 2a centred on (cx, cy) at depth 0.5, facing the viewer
  // (normals toward -z), cut into n x n quads, white vertex colours.
  static void LitSquare(float cx, float cy, float a, int n = 1) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXBegin(GX_QUADS, GX_VTXFMT0, static_cast<std::uint16_t>(4 * n * n));
    const float step = 2 * a / static_cast<float>(n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const float x0 = cx - a + step * static_cast<float>(i), y0 = cy - a + step * static_cast<float>(j);
        const float xs[4] = {x0, x0 + step, x0 + step, x0}, ys[4] = {y0, y0, y0 + step, y0 + step};
        for (int k = 0; k < 4; ++k) {
          GXPosition3f32(xs[k], ys[k], 0.5f);
          GXNormal3f32(0, 0, -1);
          GXColor4u8(255, 255, 255, 255);
        }
      }
  }

  static GXLightObj White(float x, float y, float z) {
    GXLightObj light;
    GXInitLightColor(&light, GXColor{255, 255, 255, 255});
    GXInitLightPos(&light, x, y, z);
    GXInitLightDir(&light, 0, 0, 1);
    GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
    return light;
  }
};

// A light straight in front at distance d gives brightness b under each
// distance function; a spot's cone cuts at its angle. Every corner of the
// square sits at the same distance and angle from the light, so the square
// is flat and its pixel is 255 x the attenuation (diffuse off).
TEST_F(GxLighting, AttenuationHelpersGiveTheirStatedValues) {
  struct Case {
    const char* name;
    GXDistAttnFn distance;  // at reference distance 10, brightness 0.25
    float atDistance;       // of every corner from the light
    GXSpotFn spot;          // cut-off 45 degrees, the corners at `angle` off the axis
    float angle;
    int expected;
  };
  const Case cases[] = {
      {"gentle at the reference distance", GX_DA_GENTLE, 10, GX_SP_OFF, 0, 64},
      {"medium at the reference distance", GX_DA_MEDIUM, 10, GX_SP_OFF, 0, 64},
      {"steep at the reference distance", GX_DA_STEEP, 10, GX_SP_OFF, 0, 64},
      {"steep at half the distance", GX_DA_STEEP, 5, GX_SP_OFF, 0, 146},  // 1 / (1 + 3 / 4)
      {"gentle at twice the distance", GX_DA_GENTLE, 20, GX_SP_OFF, 0, 36},  // 1 / (1 + 6)
      {"off", GX_DA_OFF, 20, GX_SP_OFF, 0, 255},
      {"flat spot inside its cone", GX_DA_OFF, 10, GX_SP_FLAT, 30, 255},
      {"flat spot outside its cone", GX_DA_OFF, 10, GX_SP_FLAT, 60, 0},
      {"cosine spot at 30 degrees", GX_DA_OFF, 10, GX_SP_COS, 30, 138},   // (c - r) / (1 - r)
      {"cosine-squared spot at 30 degrees", GX_DA_OFF, 10, GX_SP_COS2, 30, 120},
      {"cosine spot outside its cone", GX_DA_OFF, 10, GX_SP_COS, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(GXColor{0, 0, 0, 255});
    const double angle = c.angle * 3.14159265358979323846 / 180.0;
    const float half = static_cast<float>(c.atDistance * std::sin(angle) / std::sqrt(2.0));
    const float height = static_cast<float>(c.atDistance * std::cos(angle));
    // A square too small to see needs no corners off the axis: use the
    // same distance with a 1-pixel square and the light moved back.
    const float a = c.angle == 0 ? 0.5f : half;
    const float h = c.angle == 0 ? std::sqrt(c.atDistance * c.atDistance - 0.5f) : height;
    GXLightObj light = White(32.5f, 32.5f, 0.5f - h);
    GXInitLightDistAttn(&light, 10, 0.25f, c.distance);
    GXInitLightSpot(&light, 45, c.spot);
    GXLoadLightObjImm(&light, GX_LIGHT3);
    GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT3, GX_DF_NONE, GX_AF_SPOT);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
    LitSquare(32.5f, 32.5f, a);
    EXPECT_NEAR(Pixel(32, 32).r, c.expected, 1);
  }
}

// The ambient and the lights add, and the sum clamps to 1 before it scales
// the material: 0.7 + 0.7 gives the material itself. Colour and alpha are
// lit apart, each from its own channel's sources and lights.
TEST_F(GxLighting, SumClampsAndColourAndAlphaAreLitApart) {
  struct Case {
    const char* name;
    std::uint8_t ambient;    // grey, of colour 0
    std::uint8_t lightGrey;  // a light straight in front, diffuse clamp
    bool alphaLit;           // alpha 0 lit by the ambient alone
    GXColor expected;        // colour, alpha as .a
  };
  const Case cases[] = {
      {"ambient alone", 64, 0, false, {50, 25, 13, 128}},
      {"ambient 0.7 and a light 0.7 clamp to 1", 178, 178, false, {200, 100, 50, 128}},
      {"a light without ambient", 0, 128, false, {100, 50, 25, 128}},
      {"alpha lit by its own ambient", 0, 255, true, {200, 100, 50, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GXLightObj light = White(32, 32, -1e6f);
    GXInitLightColor(&light, GXColor{c.lightGrey, c.lightGrey, c.lightGrey, 255});
    GXLoadLightObjImm(&light, GX_LIGHT0);
    GXSetChanCtrl(GX_COLOR0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanCtrl(GX_ALPHA0, c.alphaLit ? TRUE : FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE,
                  GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{200, 100, 50, 128});
    GXSetChanAmbColor(GX_COLOR0, GXColor{c.ambient, c.ambient, c.ambient, 0});
    GXSetChanAmbColor(GX_ALPHA0, GXColor{0, 0, 0, 128});
    for (bool alpha : {false, true}) {
      Clear(GXColor{0, 0, 0, 255});
      GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, alpha ? GX_CC_RASA : GX_CC_RASC);
      LitSquare(32, 32, 8);
      const GXColor p = Pixel(32, 32);
      if (alpha) {
        EXPECT_NEAR(p.r, c.expected.a, 1);
      } else {
        EXPECT_NEAR(p.r, c.expected.r, 1);
        EXPECT_NEAR(p.g, c.expected.g, 1);
        EXPECT_NEAR(p.b, c.expected.b, 1);
      }
    }
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  }
}

// Only the lights of a channel's mask light it, and the second channel has
// its own: colour 1, read by the stage, lit by light 5 only.
TEST_F(GxLighting, EachChannelTakesTheLightsOfItsMask) {
  GXLightObj red = White(32, 32, -1e6f), green = White(32, 32, -1e6f);
  GXInitLightColor(&red, GXColor{255, 0, 0, 255});
  GXInitLightColor(&green, GXColor{0, 255, 0, 255});
  GXLoadLightObjImm(&red, GX_LIGHT0);
  GXLoadLightObjImm(&green, GX_LIGHT5);
  GXSetNumChans(2);
  GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT5, GX_DF_CLAMP, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
  GXSetChanMatColor(GX_COLOR1A1, GXColor{255, 255, 255, 255});
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
  GXSetChanAmbColor(GX_COLOR1A1, GXColor{0, 0, 0, 0});
  for (GXChannelID channel : {GX_COLOR0A0, GX_COLOR1A1}) {
    Clear(GXColor{0, 0, 0, 255});
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, channel);
    LitSquare(32, 32, 8);
    const GXColor p = Pixel(32, 32);
    EXPECT_EQ(p.r, channel == GX_COLOR0A0 ? 255 : 0);
    EXPECT_EQ(p.g, channel == GX_COLOR0A0 ? 0 : 255);
  }
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetNumChans(1);
}

// Normals in each form light as the same float normal does: 8- and 16-bit
// fixed point (6 and 14 fraction bits), the normal of a normal-binormal-
// tangent element with one index or three, and a normal turned by the
// normal matrix into the one the reference sends.
TEST_F(GxLighting, NormalsInEveryFormLightAsFloatNormals) {
  GXLightObj light = White(0, 0.6e6f, -0.8e6f);
  GXInitLightColor(&light, GXColor{200, 200, 200, 255});
  GXLoadLightObjImm(&light, GX_LIGHT2);
  GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT2, GX_DF_CLAMP, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
  const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 64, 64};
  auto describe = [](GXAttr attr, GXAttrType type, GXCompCnt count, GXCompType format) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(attr, type);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, attr, count, format, 0);
  };
  // The reference: (0, 0.5, -0.75) as floats, n.l = 0.9.
  Clear(GXColor{0, 0, 0, 255});
  describe(GX_VA_NRM, GX_DIRECT, GX_NRM_XYZ, GX_F32);
  GXBegin(GX_QUADS, GX_VTXFMT1, 4);
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xs[i], ys[i], 0.5f);
    GXNormal3f32(0, 0.5f, -0.75f);
  }
  const GXColor reference = Pixel(32, 32);
  EXPECT_NEAR(reference.r, 180, 1);

  alignas(32) static const std::uint8_t s8[3] = {0, 32, 0xD0};                      // 0, 0.5, -0.75
  alignas(32) static const std::uint8_t s16[6] = {0, 0, 0x20, 0x00, 0xD0, 0x00};   // the same in 16 bits
  alignas(32) static const std::uint8_t nbt[18] = {0, 0, 0x20, 0x00, 0xD0, 0x00,  // normal, binormal, tangent
                                                   0x40, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
  alignas(32) static const std::uint8_t turned[3] = {32, 0, 0xD0};                   // (0.5, 0, -0.75)
  struct Case {
    const char* name;
    GXAttr attr;
    GXCompCnt count;
    GXCompType format;
    const std::uint8_t* array;
    std::uint8_t stride;
    int indices;  // calls per vertex
    bool turn;    // the normal matrix turns x into y
    bool byIndex; // that matrix is slot 4, picked by each vertex's matrix index
  };
  const Case cases[] = {
      {"8-bit", GX_VA_NRM, GX_NRM_XYZ, GX_S8, s8, 3, 1, false, false},
      {"16-bit", GX_VA_NRM, GX_NRM_XYZ, GX_S16, s16, 6, 1, false, false},
      {"normal-binormal-tangent, one index", GX_VA_NBT, GX_NRM_NBT, GX_S16, nbt, 18, 1, false, false},
      {"normal-binormal-tangent, three indices", GX_VA_NBT, GX_NRM_NBT3, GX_S16, nbt, 6, 3, false, false},
      {"turned by the normal matrix", GX_VA_NRM, GX_NRM_XYZ, GX_S8, turned, 3, 1, true, false},
      {"turned by the matrix of the vertex's index", GX_VA_NRM, GX_NRM_XYZ, GX_S8, turned, 3, 1, true, true},
  };
  const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.turn) {
      const Mtx turn = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
      GXLoadNrmMtxImm(turn, c.byIndex ? GX_PNMTX4 : GX_PNMTX0);
    }
    Clear(GXColor{0, 0, 0, 255});
    describe(c.attr, GX_INDEX8, c.count, c.format);
    if (c.byIndex) GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    GXSetArray(c.attr, c.array, c.stride);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    for (int i = 0; i < 4; ++i) {
      if (c.byIndex) GXMatrixIndex1u8(GX_PNMTX4);
      GXPosition3f32(xs[i], ys[i], 0.5f);
      for (int k = 0; k < c.indices; ++k) GXNormal1x8(static_cast<std::uint8_t>(k));
    }
    EXPECT_EQ(Pixel(32, 32).r, reference.r);
    GXLoadNrmMtxImm(identity, GX_PNMTX0);
    GXLoadNrmMtxImm(identity, GX_PNMTX4);
  }
}

// The same vertices drawn again after a light, the normal matrix or the
// channel changed are lit afresh.
TEST_F(GxLighting, ChangesBetweenDrawsOfTheSameVerticesRelightThem) {
  const std::vector<std::function<void()>> changes = {
      [] {
        GXLightObj dim = White(32, 32, -1e6f);
        GXInitLightColor(&dim, GXColor{60, 60, 60, 255});
        GXLoadLightObjImm(&dim, GX_LIGHT0);
      },
      [] {
        const Mtx away = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}};
        GXLoadNrmMtxImm(away, GX_PNMTX0);
      },
      [] { GXSetChanMatColor(GX_COLOR0A0, GXColor{90, 90, 90, 255}); },
      [] { GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT1, GX_DF_CLAMP, GX_AF_NONE); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    GXLightObj light = White(32, 32, -1e6f);
    GXLoadLightObjImm(&light, GX_LIGHT0);
    GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
    Clear(GXColor{0, 0, 0, 255});
    LitSquare(32, 32, 8);
    EXPECT_EQ(Pixel(32, 32).r, 255);
    changes[i]();
    LitSquare(32, 32, 8);
    EXPECT_LT(Pixel(32, 32).r, 100);
    const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadNrmMtxImm(identity, GX_PNMTX0);
  }
}

// The lighting table: a lit square per light kind and attenuation, in a 4 x 4
// grid of 16-pixel cells, each cut into 4 x 4 quads so the per-vertex
// gradients show.
TEST_F(GxLighting, LightKindsAndAttenuations) {
  struct Cell {
    GXDiffuseFn diffuse;
    GXAttnFn attenuation;
    std::function<void(GXLightObj&, float cx, float cy)> light;
  };
  auto point = [](GXDistAttnFn fn) {
    return [fn](GXLightObj& l, float cx, float cy) {
      GXInitLightPos(&l, cx + 5, cy - 4, -6);
      GXInitLightAttnA(&l, 1, 0, 0);
      GXInitLightDistAttn(&l, 8, 0.5f, fn);
    };
  };
  auto spot = [](GXSpotFn fn, float cutoff) {
    return [fn, cutoff](GXLightObj& l, float cx, float cy) {
      GXInitLightPos(&l, cx - 6, cy - 6, -8);
      const float d[3] = {6, 6, 8.5f};
      const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      GXInitLightDir(&l, d[0] / n, d[1] / n, d[2] / n);
      GXInitLightSpot(&l, cutoff, fn);
      GXInitLightDistAttn(&l, 12, 0.5f, GX_DA_GENTLE);
    };
  };
  const Cell cells[16] = {
      // Directional, placed 2^20 away: flat, or off at the edge of the normal.
      {GX_DF_CLAMP, GX_AF_SPOT, [](GXLightObj& l, float, float) { GXInitLightPos(&l, 0.6e6f, 0, -0.8e6f); }},
      {GX_DF_CLAMP, GX_AF_NONE, [](GXLightObj& l, float, float) { GXInitLightPos(&l, -1048576, 0, -1048576); }},
      {GX_DF_SIGN, GX_AF_NONE, [](GXLightObj& l, float cx, float cy) { GXInitLightPos(&l, cx + 12, cy, 1.5f); }},
      {GX_DF_NONE, GX_AF_NONE, [](GXLightObj&, float, float) {}},
      // Points under each distance function, diffuse clamp.
      {GX_DF_CLAMP, GX_AF_SPOT, point(GX_DA_OFF)},
      {GX_DF_CLAMP, GX_AF_SPOT, point(GX_DA_GENTLE)},
      {GX_DF_CLAMP, GX_AF_SPOT, point(GX_DA_MEDIUM)},
      {GX_DF_CLAMP, GX_AF_SPOT, point(GX_DA_STEEP)},
      // Spots under each angle function.
      {GX_DF_CLAMP, GX_AF_SPOT, spot(GX_SP_FLAT, 25)},
      {GX_DF_CLAMP, GX_AF_SPOT, spot(GX_SP_COS, 25)},
      {GX_DF_CLAMP, GX_AF_SPOT, spot(GX_SP_COS2, 25)},
      {GX_DF_CLAMP, GX_AF_SPOT, spot(GX_SP_SHARP, 25)},
      {GX_DF_CLAMP, GX_AF_SPOT, spot(GX_SP_RING1, 25)},
      {GX_DF_CLAMP, GX_AF_SPOT, spot(GX_SP_RING2, 25)},
      // A point without a distance function under NONE ignores its
      // coefficients; a specular highlight along the half-angle direction.
      {GX_DF_CLAMP, GX_AF_NONE, point(GX_DA_STEEP)},
      {GX_DF_CLAMP, GX_AF_SPEC,
       [](GXLightObj& l, float cx, float cy) {
         GXInitLightPos(&l, cx, cy, -1e6f);
         GXInitLightDir(&l, 0.1f, 0.1f, -0.99f);
         GXInitLightAttn(&l, -3, 0, 4, 1, 0, 0);
       }},
  };
  Clear(GXColor{0, 0, 0, 255});
  for (int i = 0; i < 16; ++i) {
    const float cx = static_cast<float>(i % 4 * 16 + 8), cy = static_cast<float>(i / 4 * 16 + 8);
    GXLightObj light;
    GXInitLightColor(&light, GXColor{255, 230, 180, 255});
    GXInitLightPos(&light, cx, cy, -10);
    GXInitLightDir(&light, 0, 0, 1);
    GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
    cells[i].light(light, cx, cy);
    GXLoadLightObjImm(&light, GX_LIGHT1);
    GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT1, cells[i].diffuse, cells[i].attenuation);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{24, 24, 40, 255});
    LitSquare(cx, cy, 7, 4);
  }
  gxtest::ExpectGolden("gx_lighting_table");
}

}  // namespace

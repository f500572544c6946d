// Mip-level selection when the chip samples: the level follows the screen
// size of the texels, the LOD bias and the object's LOD range; filters that
// take no mipmaps stay on level 0.
#include <array>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

// 16 x 16 RGB565 with five levels, each one colour: red, green, blue,
// white, yellow.
struct MipTexture {
  static constexpr std::uint16_t kColours[5] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0};
  alignas(32) std::array<std::uint8_t, 512 + 128 + 32 + 32 + 32> texels{};
  MipTexture() {
    std::size_t at = 0;
    const std::size_t sizes[5] = {512, 128, 32, 32, 32};
    for (int level = 0; level < 5; ++level) {
      for (std::size_t i = 0; i < sizes[level]; i += 2) {
        texels[at + i] = static_cast<std::uint8_t>(kColours[level] >> 8);
        texels[at + i + 1] = static_cast<std::uint8_t>(kColours[level]);
      }
      at += sizes[level];
    }
  }
};

class GxMipmap : public GxTest {
 protected:
  void Bind(GXTexFilter minFilter, float minLod, float maxLod, float bias, bool mipmap = true, bool biasClamp = false,
            bool edgeLod = false) {
    GXInitTexObj(&obj_, mip_.texels.data(), 16, 16, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, mipmap ? TRUE : FALSE);
    GXInitTexObjLOD(&obj_, minFilter, GX_NEAR, minLod, maxLod, bias, biasClamp ? TRUE : FALSE, edgeLod ? TRUE : FALSE,
                    GX_ANISO_1);
    GXLoadTexObj(&obj_, GX_TEXMAP0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetCullMode(GX_CULL_NONE);
  }
  MipTexture mip_;
  GXTexObj obj_{};
};

struct MipCase {
  const char* name;
  float size;  // the quad's side in pixels
  GXTexFilter minFilter;
  float minLod, maxLod, bias;
  bool mipmap;
  GXColor expected;
  float repeats = 1;  // the texture maps onto the quad this many times each way
};

TEST_F(GxMipmap, LevelFollowsTheTexelsPerPixel) {
  const GXColor red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255},
      yellow{255, 255, 0, 255};
  const MipCase cases[] = {
      {"magnified", 32, GX_NEAR_MIP_NEAR, 0, 10, 0, true, red},
      {"one texel a pixel", 16, GX_NEAR_MIP_NEAR, 0, 10, 0, true, red},
      {"two texels a pixel", 8, GX_NEAR_MIP_NEAR, 0, 10, 0, true, green},
      {"four texels a pixel", 4, GX_NEAR_MIP_NEAR, 0, 10, 0, true, blue},
      {"eight texels a pixel", 2, GX_NEAR_MIP_NEAR, 0, 10, 0, true, white},
      {"sixteen texels a pixel", 1, GX_NEAR_MIP_NEAR, 0, 10, 0, true, yellow},
      {"nearest level rounds down", 6, GX_NEAR_MIP_NEAR, 0, 10, 0, true, green},
      {"nearest level rounds up", 5, GX_NEAR_MIP_NEAR, 0, 10, 0, true, blue},
      {"linear within the nearest level", 4, GX_LIN_MIP_NEAR, 0, 10, 0, true, blue},
      {"maximum LOD", 4, GX_NEAR_MIP_NEAR, 0, 1, 0, true, green},
      {"minimum LOD", 8, GX_NEAR_MIP_NEAR, 2, 10, 0, true, blue},
      {"positive bias", 8, GX_NEAR_MIP_NEAR, 0, 10, 1, true, blue},
      {"negative bias magnifies", 8, GX_NEAR_MIP_NEAR, 0, 10, -1, true, red},
      {"past the last level", 1, GX_NEAR_MIP_NEAR, 0, 10, 0, true, yellow, 2},
      {"filter without mipmaps", 4, GX_LINEAR, 0, 10, 0, true, red},
      {"object without mipmaps", 4, GX_NEAR_MIP_NEAR, 0, 10, 0, false, red},
  };
  for (const MipCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bind(c.minFilter, c.minLod, c.maxLod, c.bias, c.mipmap);
    Clear(GXColor{0, 0, 0, 255});
    TexturedQuad(8, 8, 8 + c.size, 8 + c.size, 0, 0, c.repeats, c.repeats);
    const GXColor p = Pixel(8 + static_cast<std::uint32_t>(c.size / 2), 8 + static_cast<std::uint32_t>(c.size / 2));
    EXPECT_EQ(c.expected.r, p.r);
    EXPECT_EQ(c.expected.g, p.g);
    EXPECT_EQ(c.expected.b, p.b);
  }
}

// Bias clamp stops a negative bias at the LOD of the smaller screen step;
// edge LOD counts the diagonal steps too, which a sheared mapping lengthens.
// Each quad is 8 pixels wide and `rows` high; its texels per pixel along x
// (s) and along y (t, or s again for the shear) are given.
TEST_F(GxMipmap, BiasClampAndEdgeLod) {
  const GXColor red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  const struct {
    const char* name;
    float rows, perX, perY;
    bool shear;
    float bias;
    bool clamp, edge;
    GXColor expected;
  } cases[] = {
      {"square, bias -1 without clamp", 8, 2, 2, false, -1, false, false, red},
      {"square, bias -1 clamped to its step", 8, 2, 2, false, -1, true, false, green},
      {"square, positive bias with clamp", 8, 2, 2, false, 1, true, false, blue},
      {"stretched, bias -3 without clamp", 2, 2, 8, false, -3, false, false, red},
      {"stretched, bias -3 clamped to the smaller step", 2, 2, 8, false, -3, true, false, green},
      {"stretched, bias -1 above the smaller step", 2, 2, 8, false, -1, true, false, blue},
      {"sheared without edge LOD", 8, 2.8f, 2.8f, true, 0, false, false, green},
      {"sheared with edge LOD", 8, 2.8f, 2.8f, true, 0, false, true, blue},
      {"square with edge LOD", 8, 2, 2, false, 0, false, true, green},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bind(GX_NEAR_MIP_NEAR, 0, 10, c.bias, true, c.clamp, c.edge);
    Clear(GXColor{0, 0, 0, 255});
    Describe(true);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {8, 16, 16, 8}, ys[4] = {8, 8, 8 + c.rows, 8 + c.rows};
    for (int i = 0; i < 4; ++i) {
      const float dx = xs[i] - 8, dy = ys[i] - 8;
      GXPosition3f32(xs[i], ys[i], 0.5f);
      GXColor4u8(255, 255, 255, 255);
      if (c.shear) GXTexCoord2f32(c.perX * (dx + dy) / 16, 0.5f);
      else GXTexCoord2f32(c.perX * dx / 16, c.perY * dy / 16);
    }
    const GXColor p = Pixel(11, 8);
    EXPECT_EQ(c.expected.r, p.r);
    EXPECT_EQ(c.expected.g, p.g);
    EXPECT_EQ(c.expected.b, p.b);
  }
}

// Halfway between levels 1 and 2 the trilinear filter blends them.
TEST_F(GxMipmap, TrilinearBlendsTheTwoNearestLevels) {
  Bind(GX_LIN_MIP_LIN, 0, 10, 0);
  TexturedQuad(8, 8, 8 + 16 / 2.8284271f, 8 + 16 / 2.8284271f, 0, 0, 1, 1);
  const GXColor p = Pixel(10, 10);
  EXPECT_EQ(0, p.r);
  EXPECT_NEAR(128, p.g, 2);
  EXPECT_NEAR(128, p.b, 2);
}

// A floor in perspective: near rows sample finer levels than far rows.
TEST_F(GxMipmap, PerspectiveFloorCoarsensWithDistance) {
  Bind(GX_NEAR_MIP_NEAR, 0, 10, 0);
  const float n = 0.5f, f = 50.0f;
  const float perspective[7] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -n / (f - n), -n / (f - n) * f};
  GXSetProjectionv(perspective);
  Describe(true);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const float xs[4] = {-4, 4, 4, -4}, zs[4] = {-40, -40, -1, -1};
  const float ss[4] = {0, 2, 2, 0}, ts[4] = {0, 0, 40, 40};
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xs[i], -1.0f, zs[i]);
    GXColor4u8(255, 255, 255, 255);
    GXTexCoord2f32(ss[i], ts[i]);
  }
  // Level of a probe: the index of its colour.
  auto level = [](GXColor c) {
    for (int l = 0; l < 5; ++l) {
      const std::uint16_t v = MipTexture::kColours[l];
      if (c.r == ((v >> 11) != 0 ? 255 : 0) && c.g == (((v >> 5) & 63) != 0 ? 255 : 0) && c.b == ((v & 31) != 0 ? 255 : 0))
        return l;
    }
    return -1;
  };
  const int nearLevel = level(Pixel(32, 62)), farLevel = level(Pixel(32, 34));
  EXPECT_GE(nearLevel, 0);
  EXPECT_GT(farLevel, nearLevel);
}

// The floor of the perspective test drawn with the trilinear filter over
// levels of distinct colours: the bands of the levels recede with distance
// and blend where they meet.
TEST_F(GxMipmap, TrilinearFloorGolden) {
  Bind(GX_LIN_MIP_LIN, 0, 10, 0);
  GXInitTexObjFilter(&obj_, GX_LIN_MIP_LIN, GX_LINEAR);
  GXLoadTexObj(&obj_, GX_TEXMAP0);
  const float n = 0.5f, f = 50.0f;
  const float perspective[7] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -n / (f - n), -n / (f - n) * f};
  GXSetProjectionv(perspective);
  Clear(GXColor{40, 40, 40, 255});
  Describe(true);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const float xs[4] = {-4, 4, 4, -4}, zs[4] = {-40, -40, -1, -1};
  const float ss[4] = {0, 4, 4, 0}, ts[4] = {0, 0, 40, 40};
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xs[i], -1.0f, zs[i]);
    GXColor4u8(255, 255, 255, 255);
    GXTexCoord2f32(ss[i], ts[i]);
  }
  gxtest::ExpectGolden("gx_trilinear_floor");
}

}  // namespace

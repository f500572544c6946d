// The decoded-texture cache: a texture is decoded once per address, format,
// size and palette and kept until GXInvalidateTexAll (or a new GXInit), so a
// texture changed in memory without an invalidation shows its old texels, as
// on the console; the per-fragment reference path reads memory every time.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

class GxTextureCache : public GxTest {
 protected:
  void SetUp() override {
    GxTest::SetUp();
    GXSetNumTexGens(1);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  }
  void TearDown() override {
    console::host::GXSetReferenceRaster(false);
    GxTest::TearDown();
  }

  // A 4 x 4 RGB565 texture of one colour (one tile), drawn nearest over the
  // target; the colour the target shows.
  GXColor Draw(GXTexFmt format = GX_TF_RGB565, std::uint16_t size = 4, std::uint32_t tlut = 0) {
    GXTexObj obj;
    if (format == GX_TF_C8)
      GXInitTexObjCI(&obj, texels_, size, size, format, GX_CLAMP, GX_CLAMP, FALSE, tlut);
    else
      GXInitTexObj(&obj, texels_, size, size, format, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    TexturedQuad(0, 0, gxtest::kSize, gxtest::kSize, 0, 0, 1, 1);
    GXFlush();
    return Pixel(10, 10);
  }

  void Fill565(std::uint16_t colour) {
    for (std::size_t i = 0; i < sizeof texels_; i += 2) {
      texels_[i] = static_cast<std::uint8_t>(colour >> 8);
      texels_[i + 1] = static_cast<std::uint8_t>(colour);
    }
  }

  void LoadPalette(std::uint16_t entry0) {
    palette_[0] = static_cast<std::uint8_t>(entry0 >> 8);
    palette_[1] = static_cast<std::uint8_t>(entry0);
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, palette_, GX_TL_RGB565, 16);
    GXLoadTlut(&tlut, 0);
  }

  alignas(32) std::uint8_t texels_[256] = {};
  alignas(32) std::uint8_t palette_[32] = {};
};

constexpr std::uint16_t kRed = 0xF800, kBlue = 0x001F;

bool Same(GXColor a, GXColor b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST_F(GxTextureCache, ChangedTexelsShowOnlyAfterAnInvalidation) {
  Fill565(kRed);
  const GXColor red = Draw();
  EXPECT_EQ(red.r, 255);
  Fill565(kBlue);  // no invalidation: the decoded red texels stay
  EXPECT_TRUE(Same(Draw(), red));
  GXInvalidateTexAll();
  const GXColor blue = Draw();
  EXPECT_EQ(blue.b, 255);
  EXPECT_EQ(blue.r, 0);
}

TEST_F(GxTextureCache, TheReferencePathReadsMemoryAtEverySample) {
  console::host::GXSetReferenceRaster(true);
  Fill565(kRed);
  EXPECT_EQ(Draw().r, 255);
  Fill565(kBlue);
  EXPECT_EQ(Draw().b, 255);
}

TEST_F(GxTextureCache, AnotherFormatSizeOrPaletteAtTheSameAddressIsDecodedAfresh) {
  Fill565(kRed);
  EXPECT_EQ(Draw().r, 255);
  // The same bytes as 8 x 8 intensity texels (I8 of 0xF8 and 0x00).
  const GXColor asI8 = Draw(GX_TF_I8, 8);
  EXPECT_EQ(asI8.r, asI8.g);
  // As palette indices: index 0 (every other byte is 0x00) through the
  // palette loaded now; a new palette under the same name shows at once.
  std::memset(texels_, 0, sizeof texels_);
  GXInvalidateTexAll();
  LoadPalette(kRed);
  EXPECT_EQ(Draw(GX_TF_C8, 8).r, 255);
  LoadPalette(kBlue);
  EXPECT_EQ(Draw(GX_TF_C8, 8).b, 255);
}

TEST_F(GxTextureCache, ANewGXInitStartsWithAnEmptyCache) {
  Fill565(kRed);
  EXPECT_EQ(Draw().r, 255);
  Fill565(kBlue);
  SetUp();  // GXInit again
  EXPECT_EQ(Draw().b, 255);
}

// A primitive whose second texture takes the cache past its budget still
// reads its first texture: the cache empties between primitives, never under
// a plan that points into it (the AddressSanitizer build sees the old fault,
// a read of the freed first texture).
TEST_F(GxTextureCache, TheCacheEmptiesBetweenPrimitivesNotUnderOne) {
  Fill565(kRed);
  GXSetNumTevStages(2);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR0A0);
  // The first stage's red, the second's texel read and weighted by zero.
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_ZERO, GX_CC_CPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  // 1024 x 1024 texels count 4 MiB in the cache: 80 of them at addresses of
  // their own pass its 256 MiB.
  constexpr std::uint16_t kBig = 1024;
  constexpr std::size_t kStep = 32;
  std::vector<std::uint8_t> big(std::size_t{kBig} * kBig * 2 + 80 * kStep + 32);
  std::uint8_t* base = big.data() + (32 - reinterpret_cast<std::uintptr_t>(big.data()) % 32) % 32;
  for (int i = 0; i < 80; ++i) {
    GXTexObj small;
    GXInitTexObj(&small, texels_, 4, 4, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&small, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&small, GX_TEXMAP0);
    GXTexObj large;
    GXInitTexObj(&large, base + i * kStep, kBig, kBig, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&large, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&large, GX_TEXMAP1);
    TexturedQuad(0, 0, 4, 4, 0, 0, 1, 1);
    GXFlush();
    ASSERT_EQ(Pixel(1, 1).r, 255) << "primitive " << i;
  }
}

// A texture large enough to be decoded in bands of rows on the raster
// threads shows the texels the reference path reads from memory, in every
// format a copy writes and at sizes off the band grid.
TEST_F(GxTextureCache, ALevelDecodedInBandsMatchesTheReferencePath) {
  struct Case {
    GXTexFmt format;
    std::uint16_t width, height;
  };
  const Case cases[] = {{GX_TF_RGB565, 64, 128}, {GX_TF_RGBA8, 100, 75}, {GX_TF_IA8, 128, 37},
                        {GX_TF_I8, 96, 90},      {GX_TF_RGB5A3, 72, 64}};
  std::vector<std::uint8_t> texels(std::size_t{128} * 128 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.width << " x " << c.height);
    GXTexObj obj;
    GXInitTexObj(&obj, texels.data(), c.width, c.height, c.format, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    std::vector<GXColor> pictures[2];
    for (const bool reference : {true, false}) {
      console::host::GXSetReferenceRaster(reference);
      console::host::GXSetRasterThreads(8);
      GXInvalidateTexAll();
      GXLoadTexObj(&obj, GX_TEXMAP0);
      TexturedQuad(0, 0, gxtest::kSize, gxtest::kSize, 0, 0, 1, 1);
      GXFlush();
      for (std::uint32_t y = 0; y < gxtest::kSize; ++y)
        for (std::uint32_t x = 0; x < gxtest::kSize; ++x) pictures[reference].push_back(Pixel(x, y));
    }
    console::host::GXSetRasterThreads(0);
    for (std::size_t i = 0; i < pictures[0].size(); ++i) {
      const GXColor a = pictures[0][i], b = pictures[1][i];
      ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << "pixel " << i;
    }
  }
}

}  // namespace

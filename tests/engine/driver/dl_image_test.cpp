// Images and rasters through the device's conversions: the format an image
// asks for, the raster format for an image, images written into rasters and
// read back in every depth the conversions allow, and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "driver_fixture.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_convert.h"
#include "engine/driver/dl_raster.h"

namespace drivertest {
namespace {

// The fixture starts the engine and hands out images and rasters that it destroys itself in
// TearDown. The tests write pixels by hand, pass them through the device's conversions and compare
// what comes back, byte by byte or with Same. Success cannot be read from the return value alone:
// some refused conversions return the same value as successful ones and set the engine's error, so
// those tests clear the error first and check it afterwards.
class ImageTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart();
  }
  ZwImage* Image(std::int32_t w, std::int32_t h, std::int32_t depth) {
    ZwImage* image = ZwImageCreate(w, h, depth);
    // EXPECT is used because gtest's ASSERT macros need a function that returns void.
    EXPECT_NE(nullptr, image);
    EXPECT_NE(nullptr, ZwImageAllocatePixels(image));
    images_.push_back(image);
    return image;
  }
  void TearDown() override {
    // Images and rasters go before the base fixture's teardown, while the engine they were made in
    // is still there.
    for (ZwImage* i : images_) ZwImageDestroy(i);
    for (ZwRaster* r : rasters_) ZwRasterDestroy(r);
    DriverTest::TearDown();
  }
  ZwRaster* Raster(std::int32_t w, std::int32_t h, std::int32_t depth, std::int32_t format) {
    // The format goes into bits 8 and up, above the raster type, so 0x41 is passed as 0x4100.
    ZwRaster* r = ZwRasterCreate(w, h, depth, zwDlRASTERTYPETEXTURE | format << 8);
    EXPECT_NE(nullptr, r);
    rasters_.push_back(r);
    return r;
  }
  static void Set32(ZwImage* image, std::int32_t x, std::int32_t y, ZwRGBA c) {
    // The stride counts bytes from row to row and a pixel takes four, so with a stride of 24 pixel
    // (3, 2) starts at byte 60.
    std::uint8_t* p = image->cpPixels + y * image->stride + 4 * x;
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
    p[3] = c.alpha;
  }
  static ZwRGBA Get32(const ZwImage* image, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = image->cpPixels + y * image->stride + 4 * x;
    return {p[0], p[1], p[2], p[3]};
  }
  static bool Same(ZwRGBA a, ZwRGBA b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
  }
  std::vector<ZwImage*> images_;
  std::vector<ZwRaster*> rasters_;
};

TEST_F(ImageTest, FormatFollowsTheAlphaTheImageUses) {
  struct Case {
    const char* name;
    std::uint8_t odd;  // the alpha of pixel (3, 2); all others are opaque
    std::int32_t depth;
    std::int32_t format;
  };
  const Case cases[] = {
      {"all opaque", 255, 32, 0x200},          {"alpha 8 somewhere", 8, 32, 0x100},
      {"alpha 200 somewhere", 200, 32, 0x300}, {"alpha 16 is translucent", 16, 32, 0x300},
      {"4-bit, opaque palette", 255, 4, 0x4200}, {"8-bit, a transparent entry", 0, 8, 0x2100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZwImage* image = Image(6, 4, c.depth);
    for (std::int32_t y = 0; y < 4; ++y)
      for (std::int32_t x = 0; x < 6; ++x) {
        // The colour is constant, so alpha is the one thing that can change the format found.
        // Palettised images hold one index per byte, even at 4 bits.
        if (c.depth == 32) Set32(image, x, y, {10, 20, 30, static_cast<std::uint8_t>(x == 3 && y == 2 ? c.odd : 255)});
        else image->cpPixels[y * image->stride + x] = x == 3 && y == 2 ? 1 : 0;
      }
    if (c.depth != 32) {
      for (std::int32_t e = 0; e < (1 << c.depth); ++e) image->palette[e] = {1, 2, 3, 255};
      // Entry 1 is used by pixel (3, 2) alone, so the odd alpha belongs to a colour that the image
      // really shows.
      image->palette[1].alpha = c.odd;
    }
    EXPECT_EQ(c.format, _zwDlImageFindFormat(image));
  }
}

TEST_F(ImageTest, RasterFormatForAnImage) {
  struct Case {
    const char* name;
    std::int32_t w, h, flags;
    std::int32_t width, height;
    // Expected cFormat: bits 8 to 15 of the flags joined with the format found for an opaque
    // image, as in 0x80 | 0x02 = 0x82. The camera case stays 0.
    std::uint8_t format;
  };
  const Case cases[] = {
      {"mipmapped texture rounds down to powers of two", 300, 200, zwDlRASTERTYPETEXTURE | 0x8000, 256, 128, 0x82},
      {"at most 1024 a side", 2000, 100, zwDlRASTERTYPETEXTURE, 1024, 100, 0x02},
      {"automatic mipmaps kept", 64, 64, zwDlRASTERTYPENORMAL | 0x9000, 64, 64, 0x92},
      {"camera raster takes the size only", 2000, 100, zwDlRASTERTYPECAMERA, 2000, 100, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZwImage* image = Image(c.w, c.h, 32);
    for (std::int32_t y = 0; y < c.h; ++y)
      for (std::int32_t x = 0; x < c.w; ++x) Set32(image, x, y, {0, 0, 0, 255});
    // This raster is a zeroed local that the call fills in, so it is not recorded for TearDown.
    ZwRaster r{};
    ASSERT_EQ(1, _zwDlImageFindRasterFormat(&r, image, c.flags));
    EXPECT_EQ(c.width, r.width);
    EXPECT_EQ(c.height, r.height);
    EXPECT_EQ(c.format, r.cFormat);
    EXPECT_EQ(c.flags & 7, r.cType);
    EXPECT_EQ(0, r.depth);
  }
  ZwRaster r{};
  // Raster type 3 is refused with a 0 return. Clearing first ensures that the code read below
  // comes from this call.
  ClearError();
  EXPECT_EQ(0, _zwDlImageFindRasterFormat(&r, Image(4, 4, 32), 3));
  EXPECT_EQ(std::uint32_t{E_ZW_DL_BADFORMAT}, CurrentError().code);
}

// 32-bit images into 16- and 32-bit rasters and back, with each format's precision.
TEST_F(ImageTest, TrueColourRoundTrips) {
  struct Case {
    const char* name;
    std::int32_t depth, format;
    // Channels come back with their lost low bits as zeros: in 565 a blue of 50 keeps five bits
    // and returns as 48, and in 4444 a red of 255 keeps four and returns as 240.
    ZwRGBA in, back;
  };
  const Case cases[] = {
      {"565", 16, 0x02, {200, 100, 50, 255}, {200, 100, 48, 255}},
      {"1555 opaque", 16, 0x01, {255, 0, 0, 255}, {248, 0, 0, 255}},
      {"4444 translucent", 16, 0x03, {255, 0, 0, 128}, {240, 0, 0, 128}},
      {"8888", 32, 0x05, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"888 drops alpha", 32, 0x06, {1, 2, 3, 4}, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Partial tiles: 6 x 5.
    ZwImage* in = Image(6, 5, 32);
    // The case's colour sits in the last pixel, inside the partial corner tile, where a wrong tile
    // or clipping computation would show. The rest is opaque black, checked at (0, 0).
    for (std::int32_t y = 0; y < 5; ++y)
      for (std::int32_t x = 0; x < 6; ++x) Set32(in, x, y, x == 5 && y == 4 ? c.in : ZwRGBA{0, 0, 0, 255});
    ZwRaster* raster = Raster(6, 5, c.depth, c.format);
    ASSERT_EQ(raster, ZwRasterSetFromImage(raster, in));
    EXPECT_EQ(0, raster->privateFlags & (zwDlLOCKEDREAD | zwDlLOCKEDWRITE));  // unlocked again
    ZwImage* out = Image(6, 5, 32);
    ASSERT_EQ(1, _zwDlImageGetFromRaster(out, raster, 0));
    EXPECT_TRUE(Same(c.back, Get32(out, 5, 4)));
    EXPECT_TRUE(Same(ZwRGBA{0, 0, 0, 255}, Get32(out, 0, 0)));
  }
}

// Palettised rasters from 4- and 8-bit images: indices and palette come back.
TEST_F(ImageTest, PaletteRoundTrips) {
  struct Case {
    const char* name;
    std::int32_t rasterDepth, format, imageDepth;
  };
  const Case cases[] = {
      {"4-bit raster from a 4-bit image", 4, 0x41, 4},
      {"8-bit raster from an 8-bit image", 8, 0x22, 8},
      {"8-bit raster from a 4-bit image", 8, 0x22, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZwImage* in = Image(7, 3, c.imageDepth);
    const std::int32_t entries = 1 << c.imageDepth;
    // Red is a multiple of 8 and blue is 248, so both survive a five-bit palette channel unchanged
    // and can be compared exactly.
    for (std::int32_t e = 0; e < entries; ++e) in->palette[e] = {static_cast<std::uint8_t>(e * 8), 0, 248, 255};
    for (std::int32_t y = 0; y < 3; ++y)
      for (std::int32_t x = 0; x < 7; ++x) in->cpPixels[y * in->stride + x] = static_cast<std::uint8_t>((x + 5 * y) % entries);
    ZwRaster* raster = Raster(7, 3, c.rasterDepth, c.format);
    ASSERT_EQ(raster, ZwRasterSetFromImage(raster, in));
    // Back as indices of the raster's own depth, and as colours.
    ZwImage* indices = Image(7, 3, c.rasterDepth);
    ASSERT_EQ(1, _zwDlImageGetFromRaster(indices, raster, 0));
    ZwImage* colours = Image(7, 3, 32);
    ASSERT_EQ(1, _zwDlImageGetFromRaster(colours, raster, 0));
    for (std::int32_t y = 0; y < 3; ++y)
      for (std::int32_t x = 0; x < 7; ++x) {
        const std::uint8_t index = in->cpPixels[y * in->stride + x];
        EXPECT_EQ(index, indices->cpPixels[y * indices->stride + x]) << x << "," << y;
        // Palettes are compared at the indices in use, because a 4-bit image supplies just 16
        // entries to an 8-bit raster.
        EXPECT_TRUE(Same(in->palette[index], indices->palette[index])) << index;
        EXPECT_TRUE(Same(in->palette[index], Get32(colours, x, y))) << x << "," << y;
      }
  }
}

TEST_F(ImageTest, RefusedConversionsWriteNothing) {
  ClearError();
  ZwRaster* rgb = Raster(4, 4, 16, 0x02);
  ZwImage* four = Image(4, 4, 4);
  // A known pattern makes a stray write visible, as the call returns 1 even though it converts
  // nothing.
  std::memset(four->cpPixels, 0xAB, static_cast<std::size_t>(four->stride) * 4);
  EXPECT_EQ(1, _zwDlImageGetFromRaster(four, rgb, 0));
  EXPECT_EQ(std::uint32_t{E_ZW_DL_MESSAGE}, CurrentError().code);  // 16-bit rasters to 4-bit images
  EXPECT_EQ(0xAB, four->cpPixels[0]);

  ClearError();
  ZwRaster* intensity = Raster(8, 8, 8, 0x04);  // I8: no encoder
  // The raw lock gives the texels as stored, so they can be filled without the encoder that this
  // format lacks.
  std::uint8_t* raw = ZwRasterLock(intensity, 0, zwDlLOCKWRITE | zwDlLOCKRAW);
  ASSERT_NE(nullptr, raw);
  std::memset(raw, 0x11, _zwDlRasterGetSize(intensity));
  ZwRasterUnlock(intensity);
  ZwImage* full = Image(8, 8, 32);
  // The source bytes differ from the 0x11 in the raster, so a conversion that did run would show
  // in the texels.
  std::memset(full->cpPixels, 0xFF, static_cast<std::size_t>(full->stride) * 8);
  EXPECT_EQ(intensity, ZwRasterSetFromImage(intensity, full));
  EXPECT_EQ(std::uint32_t{E_ZW_DL_MESSAGE}, CurrentError().code);
  const std::uint8_t* texels = ZwRasterLock(intensity, 0, zwDlLOCKREAD | zwDlLOCKRAW);
  ASSERT_NE(nullptr, texels);
  EXPECT_EQ(0x11, texels[0]);
  ZwRasterUnlock(intensity);

  ClearError();
  ZwImage* sixteen = Image(4, 4, 16);
  EXPECT_EQ(1, _zwDlImageGetFromRaster(sixteen, rgb, 0));
  EXPECT_EQ(std::uint32_t{E_ZW_DL_BADIMAGEDEPTH}, CurrentError().code);

  // A camera raster cannot be locked.
  ZwRaster* camera = ZwRasterCreate(64, 64, 0, zwDlRASTERTYPECAMERA);
  ASSERT_NE(nullptr, camera);
  // The Raster helper makes textures only, so this raster is recorded by hand for TearDown.
  rasters_.push_back(camera);
  // Format 0x05 is one that the 8888 round trip converts. Unlike the refusals above, this one
  // returns null.
  camera->cFormat = 0x05;
  EXPECT_EQ(nullptr, ZwRasterSetFromImage(camera, full));
}

}  // namespace
}  // namespace drivertest

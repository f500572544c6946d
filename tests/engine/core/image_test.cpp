// Images: pixel allocation sizes, ownership, gamma tables, and the pixel
// conversion through the device.
#include <cmath>

#include "engine/core/image.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using ImageTest = EngineStartedTest;

TEST_F(ImageTest, AllocatedPixelsHaveStrideAndPaletteOfTheirDepth) {
  struct Case {
    std::int32_t width, depth, stride, paletteBytes;
  };
  // Rows are padded to a multiple of four bytes: ten 8-bit pixels take 10 bytes and five 16-bit
  // pixels also 10, so both get a stride of 12. Palettes hold four bytes per colour, 256 x 4 =
  // 1024 at depth 8 and 16 x 4 = 64 at depth 4.
  const Case cases[] = {{10, 8, 12, 1024}, {3, 32, 12, 0}, {3, 4, 4, 64}, {5, 16, 12, 0}, {1, 24, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.depth);
    ZwImage* image = ZwImageCreate(c.width, 7, c.depth);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(0, image->flags);
    EXPECT_EQ(nullptr, image->cpPixels);
    ASSERT_EQ(image, ZwImageAllocatePixels(image));
    EXPECT_EQ(c.stride, image->stride);
    EXPECT_EQ(zwIMAGEALLOCATED, image->flags & zwIMAGEALLOCATED);
    const std::size_t pixelBytes = static_cast<std::size_t>(c.stride) * 7;
    // Pixels and palette share one allocation. The 10 x 7 image at depth 8 has 12 x 7 = 84 pixel
    // bytes, so its palette starts at byte 84 and the block is 1108 bytes long.
    EXPECT_EQ(pixelBytes + static_cast<std::size_t>(c.paletteBytes), Memory().live.at(image->cpPixels));
    if (c.paletteBytes != 0) {
      EXPECT_EQ(reinterpret_cast<ZwRGBA*>(image->cpPixels + pixelBytes), image->palette);
    } else {
      EXPECT_EQ(nullptr, image->palette);
    }
    EXPECT_EQ(zwMEMHINT_IMAGE, Memory().events.back().hint);
    EXPECT_EQ(1, ZwImageDestroy(image));
  }
}

TEST_F(ImageTest, FreePixelsClearsOwnershipAndDestroyFreesOnlyWhatTheImageOwns) {
  ZwImage* image = ZwImageCreate(4, 4, 32);
  ASSERT_NE(nullptr, ZwImageAllocatePixels(image));
  const std::size_t before = Memory().live.size();
  ZwImageFreePixels(image);
  // One block fewer: the pixels are gone, the image record stays and can take other pixels.
  EXPECT_EQ(before - 1, Memory().live.size());
  EXPECT_EQ(nullptr, image->cpPixels);
  EXPECT_EQ(nullptr, image->palette);
  EXPECT_EQ(0, image->flags & zwIMAGEALLOCATED);

  // Pixels the caller lends stay the caller's (freeing them would abort).
  std::uint8_t lent[64];
  image->cpPixels = lent;
  ZwImageFreePixels(image);
  EXPECT_EQ(nullptr, image->cpPixels);
  image->cpPixels = lent;
  EXPECT_EQ(1, ZwImageDestroy(image));
}

TEST_F(ImageTest, PixelAllocationFailureRecordsNoMemory) {
  ZwImage* image = ZwImageCreate(16, 16, 8);
  // Set after ZwImageCreate, so that only the pixel allocation can meet the failure.
  Memory().failHint = zwMEMHINT_IMAGE;
  EXPECT_EQ(nullptr, ZwImageAllocatePixels(image));
  EXPECT_EQ(E_ZW_NOMEM, CurrentError().code);
  EXPECT_EQ(nullptr, image->cpPixels);
  EXPECT_EQ(0, image->flags);
  Memory().failHint = 0;
  ZwImageDestroy(image);
}

TEST_F(ImageTest, SizesThatDoNotFitAreRefused) {
  // The size is 0x40000 bytes a row times 0x10000 rows, or 2 to the power 34. Cut to 32 bits it
  // would be 0 and look like a tiny request.
  ZwImage* image = ZwImageCreate(0x10000, 0x10000, 32);
  EXPECT_EQ(nullptr, ZwImageAllocatePixels(image));
  EXPECT_EQ(E_ZW_NOMEM, CurrentError().code);
  ZwImageDestroy(image);
}

TEST_F(ImageTest, GammaTablesFollowTheDevicesGammaAndAreIdentityAtOne) {
  // The start applied the device's gamma.
  EXPECT_FLOAT_EQ(kTestDeviceGamma, ZwImageGetGamma());
  ZwImageSetGamma(1.0f);
  // Both pointers are fetched once and read again after the gamma changes to 2, so the tables must
  // be rebuilt in place.
  const std::uint8_t* gamma = _zwImageGetGammaTable();
  const std::uint8_t* inverse = _zwImageGetInvGammaTable();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(i, gamma[i]);
    EXPECT_EQ(i, inverse[i]);
  }
  ZwImageSetGamma(2.0f);
  EXPECT_EQ(0, gamma[0]);
  // The forward table uses the inverse exponent: 255 x (64/255)^0.5 + 0.5 = 128.25, cut to 128.
  EXPECT_EQ(128, gamma[64]);
  EXPECT_EQ(16, inverse[64]);  // 255 x (64/255)^2 + 0.5 = 16.56
  EXPECT_EQ(255, gamma[255]);
  EXPECT_EQ(255, inverse[255]);
  // Above a gamma of 1 the forward table brightens and the inverse darkens; they meet at 255.
  for (int i = 1; i < 256; ++i) EXPECT_GE(gamma[i], inverse[i]);
}

TEST_F(ImageTest, SearchPathIsEmptyAfterOpen) { EXPECT_STREQ("", ZwImageGetPath()); }

TEST_F(ImageTest, PixelToColourGoesThroughTheDevice) {
  ZwRGBA colour{};
  // The engine leaves decoding to the device and passes the format on unchanged. The test device
  // puts alpha in the top byte, then red, green and blue.
  EXPECT_EQ(&colour, ZwRGBASetFromPixel(&colour, 0x80112233u, 0x500));
  EXPECT_EQ(0x11, colour.red);
  EXPECT_EQ(0x22, colour.green);
  EXPECT_EQ(0x33, colour.blue);
  EXPECT_EQ(0x80, colour.alpha);
  EXPECT_EQ(zwSTANDARDPIXELTORGB, Device().standardCalls.back().slot);
  EXPECT_EQ(0x500, Device().standardCalls.back().number);
}

}  // namespace
}  // namespace enginetest

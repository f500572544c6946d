// Pixel encodings, the render-state cache's refusals, and the entry points
// that accept without drawing yet.
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "engine/core/image.h"
#include "engine/driver/dl_convert.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

namespace drivertest {
namespace {

// The format may come in the high byte or the low one: 0x600 and 0x06 behave alike. Decoding
// shifts the kept bits back without filling the low ones, so red 255 returns as 31 << 3 = 248 from
// five bits and as 15 << 4 = 240 from four.
TEST(PixelConversion, EncodesAndDecodesTheChipsFormats) {
  struct Case {
    std::int32_t format;
    ZwRGBA colour;
    std::uint32_t pixel;
    ZwRGBA back;
  };
  // Format 0x100 has two encodings. Opaque red sets the top bit, 0x8000 | 31 << 10 = 0xFC00. With
  // alpha 128 it falls back to the 0x300 layout, (128 >> 5) << 12 | 15 << 8 = 0x4F00, whose clear
  // top bit decodes as alpha 0.
  const Case cases[] = {
      {0x100, {255, 0, 0, 255}, 0xFC00, {248, 0, 0, 255}},   // 1555, opaque
      {0x200, {255, 0, 0, 255}, 0xF800, {248, 0, 0, 255}},   // 565
      {0x300, {255, 0, 0, 128}, 0x4F00, {240, 0, 0, 128}},   // 4444 keeps three bits of alpha
      {0x100, {255, 0, 0, 128}, 0x4F00, {240, 0, 0, 0}},     // read as 1555 the alpha is gone
      {0xA00, {8, 16, 24, 0}, 0x8443, {8, 16, 24, 255}},     // 555 is always opaque
      {0x500, {1, 2, 3, 4}, 0x04010203, {1, 2, 3, 4}},       // 8888
      {0x600, {1, 2, 3, 4}, 0xFF010203, {1, 2, 3, 255}},     // 888
      {0x06, {1, 2, 3, 4}, 0xFF010203, {1, 2, 3, 255}},      // a format byte works the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    std::uint32_t pixel = 0;
    ZwRGBA colour = c.colour;
    ASSERT_EQ(1, _zwDlRGBToPixel(&pixel, &colour, c.format));
    EXPECT_EQ(c.pixel, pixel);
    ZwRGBA back{};
    ASSERT_EQ(1, _zwDlPixelToRGB(&back, &pixel, c.format));
    EXPECT_EQ(c.back.red, back.red);
    EXPECT_EQ(c.back.green, back.green);
    EXPECT_EQ(c.back.blue, back.blue);
    EXPECT_EQ(c.back.alpha, back.alpha);
  }
  // A format with no converter yields a null function, so a caller must test the result before
  // calling it.
  EXPECT_EQ(nullptr, _zwDlSelectConvertFn(0x400));  // LUM8
  EXPECT_EQ(nullptr, _zwDlSelectUnconvertFn(0xB00));
}

class StartedTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart();
  }
};

// Render states take their value as a pointer-sized argument. Widening to uintptr_t first keeps
// the cast valid where pointers are wider than 32 bits.
void* Value(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

TEST_F(StartedTest, RenderStatesRefuseWhatTheChipCannotDo) {
  struct Case {
    std::int32_t state;
    std::uint32_t value;
    std::int32_t accepted;
  };
  // Source and destination factors have different valid sets: 3 is refused as a source but
  // accepted as a destination, and 9 the other way round. Source blend 9 is the last one accepted,
  // which the read-back below relies on.
  const Case cases[] = {
      {zwDlRSSRCBLEND, 3, 0},  {zwDlRSSRCBLEND, 11, 0}, {zwDlRSSRCBLEND, 9, 1},
      {zwDlRSDESTBLEND, 3, 1}, {zwDlRSDESTBLEND, 9, 0}, {zwDlRSTEXTUREADDRESS, 4, 0},
      {zwDlRSSHADEMODE, 1, 0}, {zwDlRSSHADEMODE, 2, 1}, {zwDlRSFOGDENSITY, 1, 0},
      {99, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " = " << c.value);
    EXPECT_EQ(c.accepted, _zwDlSetRenderState(c.state, Value(c.value)));
  }
  std::uint32_t v = 0;
  EXPECT_EQ(1, _zwDlGetRenderState(zwDlRSSRCBLEND, &v));
  EXPECT_EQ(9u, v);
  // Addressing reads back as one value only while U and V agree.
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTUREADDRESSU, Value(3)));
  // The combined read returns 0 because U is now 3 while V still has its earlier value.
  EXPECT_EQ(0, _zwDlGetRenderState(zwDlRSTEXTUREADDRESS, &v));
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTUREADDRESSV, Value(3)));
  EXPECT_EQ(1, _zwDlGetRenderState(zwDlRSTEXTUREADDRESS, &v));
  EXPECT_EQ(3u, v);
  // The Z test off compares always; on again, less-or-equal.
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSZTESTENABLE, Value(0)));
  EXPECT_EQ(7u, _ZwDlStateCache.zCompare);
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSZTESTENABLE, Value(1)));
  EXPECT_EQ(3u, _ZwDlStateCache.zCompare);
}

// Types 1 to 5 pass; 0, 6 and 7 are refused. The call returns 1 either way, so the error code is
// the only sign of a refusal.
TEST_F(StartedTest, TwoDimensionalPrimitivesOfUnknownTypesAreRefused) {
  for (std::int32_t type = 0; type <= 7; ++type) {
    SCOPED_TRACE(type);
    // Without this, the error left by type 0 would still be there when type 1 is checked.
    ClearError();
    EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(type, nullptr, 0));
    const bool refused = type == 0 || type >= 6;
    EXPECT_EQ(refused ? std::uint32_t{E_ZW_DL_BADPRIMITIVE} : std::uint32_t{E_ZW_NOERROR}, CurrentError().code);
  }
}

TEST_F(StartedTest, DdsReaderFindsNothingWhereNoFileIs) {
  EXPECT_EQ(nullptr, ZwGameCubeDDSTextureRead("frame1", ""));
}

}  // namespace
}  // namespace drivertest

// Rasters of every chip format the driver creates, written through its locks
// (linear layout, tiled back at unlock) and drawn onto the camera raster with
// the raster-render functions: the software chip decodes what the driver
// tiled. Compared with a reviewed picture; and the camera clear by drawing.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/gx_fixture.h"
#include "driver_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_raster.h"

namespace drivertest {
namespace {

// With 8 x 8 tiles, as the 4-bit formats use, this size covers one and a half tiles across and one
// and a quarter down.
constexpr std::int32_t kW = 12, kH = 10;  // partial tiles in every format

struct Texel {
  std::uint8_t r, g, b, a;
};
// Red rises with x, green with y, and alpha falls with x, so a misplaced tile or swapped axes
// change the picture. At the last texel (11, 9) the values are 231, 225 and 123, so nothing wraps.
Texel Pattern(std::int32_t x, std::int32_t y) {
  return {static_cast<std::uint8_t>(x * 21), static_cast<std::uint8_t>(y * 25), 128,
          static_cast<std::uint8_t>(255 - x * 12)};
}

struct FormatCase {
  const char* name;
  std::int32_t depth;
  std::int32_t format;  // the format byte
  // The chip format the driver is expected to pick from the depth and the format byte.
  std::uint32_t gxFormat;
};

// Stores the high byte first whatever the host's byte order, as the chip reads 16-bit texels and
// palette entries.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// Writes the pattern into a locked level in the chip format's linear layout.
void Fill(ZwRaster* raster, std::uint8_t* pixels, std::uint32_t gxFormat) {
  for (std::int32_t y = 0; y < kH; ++y) {
    // Rows are stepped by the raster's stride and not by the width in bytes, since a locked
    // level's rows may be longer than 12 texels.
    std::uint8_t* row = pixels + y * raster->stride;
    for (std::int32_t x = 0; x < kW; ++x) {
      const Texel t = Pattern(x, y);
      const std::uint8_t i = static_cast<std::uint8_t>((t.r + t.g) / 2);
      switch (gxFormat) {
        case GX_TF_I4:
        case GX_TF_C4: {
          const std::uint8_t v = gxFormat == GX_TF_I4 ? i >> 4 : static_cast<std::uint8_t>((x + y) & 15);
          // Two texels share a byte, the even x in the high nibble, and the other nibble is kept.
          // Texel 5 goes to the low half of byte 2.
          row[x / 2] = (x & 1) != 0 ? static_cast<std::uint8_t>((row[x / 2] & 0xF0) | v)
                                    : static_cast<std::uint8_t>((row[x / 2] & 0x0F) | (v << 4));
          break;
        }
        case GX_TF_I8: row[x] = i; break;
        case GX_TF_IA4: row[x] = static_cast<std::uint8_t>((t.a & 0xF0) | (i >> 4)); break;
        // Indices run from 0 to 11 + 9 * 12 = 119, so each texel has its own palette entry and
        // none overflows the byte.
        case GX_TF_C8: row[x] = static_cast<std::uint8_t>(x + y * kW); break;
        case GX_TF_IA8: row[2 * x] = t.a; row[2 * x + 1] = i; break;
        case GX_TF_RGB565: Put16(row + 2 * x, ((t.r >> 3) << 11) | ((t.g >> 2) << 5) | (t.b >> 3)); break;
        case GX_TF_RGB5A3:
          // Alpha is cut to three bits, at most 7 << 12 = 0x7000, so the top bit stays clear. That
          // selects the texel form with alpha and four bits per colour.
          Put16(row + 2 * x, ((t.a >> 5) << 12) | ((t.r >> 4) << 8) | ((t.g >> 4) << 4) | (t.b >> 4));
          break;
        default:  // RGBA8: alpha-red, then green-blue
          row[4 * x] = t.a;
          row[4 * x + 1] = t.r;
          row[4 * x + 2] = t.g;
          row[4 * x + 3] = t.b;
          break;
      }
    }
  }
}

class DrawTest : public DriverTest {};

TEST_F(DrawTest, TexturedQuadPerFormat) {
  OpenAndStart(zwDlPIXELFMTRGB8Z24);
  ZwCamera* camera = ZwCameraCreate();
  ZwRaster* target = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
  ZwCameraSetRaster(camera, target);
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera));
  ZwRGBA background{40, 60, 80, 255};
  ASSERT_NE(nullptr, ZwCameraClear(camera, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));

  // Depth separates formats that share a format byte: 0x04 is I4 at 4 bits and I8 at 8. The order
  // also fixes each format's column in the reference picture, so moving a row changes the image.
  const FormatCase cases[] = {
      {"I4", 4, 0x04, GX_TF_I4},        {"I8", 8, 0x04, GX_TF_I8},       {"IA4", 8, 0x0F, GX_TF_IA4},
      {"IA8", 16, 0x0F, GX_TF_IA8},     {"RGB565", 16, 0x02, GX_TF_RGB565}, {"RGB5A3", 16, 0x01, GX_TF_RGB5A3},
      {"RGBA8", 32, 0x05, GX_TF_RGBA8}, {"C4", 4, 0x41, GX_TF_C4},       {"C8", 8, 0x22, GX_TF_C8},
  };
  _zwDlSetRasterContext(nullptr, target, 0);
  std::int32_t column = 0;
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZwRaster* texture = ZwRasterCreate(kW, kH, c.depth, zwDlRASTERTYPETEXTURE | (c.format << 8));
    ASSERT_NE(nullptr, texture);
    ASSERT_EQ(c.gxFormat, _zwDlRasterGetExtension(texture)->gxFormat);
    // Read access is asked for as well because the 4-bit formats read each byte back to keep its
    // other nibble.
    std::uint8_t* pixels = ZwRasterLock(texture, 0, zwDlLOCKWRITE | zwDlLOCKREAD);
    ASSERT_NE(nullptr, pixels);
    Fill(texture, pixels, c.gxFormat);
    ZwRasterUnlock(texture);
    if (c.gxFormat == GX_TF_C4 || c.gxFormat == GX_TF_C8) {
      std::uint8_t* palette = ZwRasterLockPalette(texture, zwDlLOCKWRITE);
      ASSERT_NE(nullptr, palette);
      const std::int32_t entries = c.gxFormat == GX_TF_C4 ? 16 : 256;
      for (std::int32_t e = 0; e < entries; ++e) {
        // C4 entries have the top bit set, so they are opaque with five bits per colour: entry 15
        // is 0x8000 | 30 << 10 | 0x1F = 0xF81F. C8 entries are 5-6-5, red from e % 32 and green
        // from e / 4.
        const std::uint32_t v = c.gxFormat == GX_TF_C4 ? 0x8000u | (static_cast<std::uint32_t>(e * 2) << 10) | 0x1F
                                                       : (static_cast<std::uint32_t>(e % 32) << 11) | ((e / 4) & 63) << 5;
        Put16(palette + 2 * e, v);
      }
      ZwRasterUnlockPalette(texture);
    }
    // Unscaled (the source's own size) in the top row, scaled to 4x below.
    ZwRect at{column * 16 + 2, 2, 0, 0};
    EXPECT_EQ(1, _zwDlRasterRender(texture, &at, 0));
    // Scaled pictures are 48 pixels wide at a pitch of 52. The ninth starts at 8 * 52 + 2 = 418
    // and ends at 466, and the rows end at 16 + 40 = 56, inside the 472 x 60 area compared below.
    ZwRect scaled{column * 52 + 2, 16, kW * 4, kH * 4};
    EXPECT_EQ(1, _zwDlRasterRenderScaled(texture, &scaled, 0));
    ++column;
    // The chip must have finished reading the texels before the texture is destroyed.
    GXDrawDone();
    ZwRasterDestroy(texture);
  }
  ASSERT_NE(nullptr, ZwCameraEndUpdate(camera));
  gxtest::ExpectGolden("driver_textured_quads", 472, 60,
                       std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "tests/engine/driver/golden");
  ZwRasterDestroy(target);
  ZwCameraDestroy(camera);
}

}  // namespace
}  // namespace drivertest

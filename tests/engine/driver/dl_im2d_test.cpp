// Immediate-mode 2-D drawing reaches the chip: screen-space triangles, strips,
// indexed lists and lines land on the pixels they name, textured when the
// default texture has a raster, and refused types draw nothing.
#include <gtest/gtest.h>

#include "console/gx.h"
#include "driver_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

namespace drivertest {
namespace {

// Draws inside one open camera update per test and reads single pixels back from the chip's
// embedded frame buffer. SetUp begins the update and clears to dark blue, so a pixel of (0, 0, 64)
// means that nothing was drawn there; V fixes blue at 0, so no vertex colour can pass for the
// background. At waits for the chip before it reads, so a check may directly follow a draw.
// Refusals are checked by the chip's command count as well as by a pixel.
class Im2DTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera_, raster_);
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
    ZwRGBA background{0, 0, 64, 255};
    ASSERT_NE(nullptr, ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
    // The engine's default culls faces clockwise on screen; these are drawn both ways.
    ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSCULLMODE, reinterpret_cast<void*>(std::uintptr_t{1})));
  }
  // Undoes SetUp in reverse: the update ends while its camera and raster still exist, and the base
  // fixture goes last.
  void TearDown() override {
    ZwCameraEndUpdate(camera_);
    ZwRasterDestroy(raster_);
    ZwCameraDestroy(camera_);
    DriverTest::TearDown();
  }
  static ZwIm2DVertex V(float x, float y, std::uint8_t r, std::uint8_t g, float u = 0, float v = 0) {
    return {x, y, 0.5f, r, g, 0, 255, u, v};
  }
  // A draw call may return before the chip has run it. GXDrawDone blocks until the queue is
  // finished; without it the peek could read the pixel as it was before the draw.
  static GXColor At(std::uint32_t x, std::uint32_t y) {
    GXDrawDone();
    return console::host::GXPeekEfbColor(x, y);
  }
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
};

TEST_F(Im2DTest, PrimitivesCoverTheirPixels) {
  ZwIm2DVertex quad[4] = {V(10, 10, 255, 0), V(30, 10, 255, 0), V(10, 30, 255, 0), V(30, 30, 255, 0)};
  EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(4, quad, 4));  // strip
  ZwIm2DVertex list[4] = {V(50, 10, 0, 255), V(70, 10, 0, 255), V(70, 30, 0, 255), V(50, 30, 0, 255)};
  std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  EXPECT_EQ(1, _zwDlIm2DRenderIndexedPrimitive(3, list, 4, indices, 6));
  ZwIm2DVertex tri[3] = {V(100, 10, 200, 200), V(140, 10, 200, 200), V(100, 50, 200, 200)};
  EXPECT_EQ(1, _zwDlIm2DRenderTriangle(tri, 3, 0, 1, 2));
  struct Probe {
    std::uint32_t x, y;
    std::uint8_t r, g, b;
  };
  // (9, 20) and (31, 20) lie just outside the strip's square, which spans 10 to 30. (60, 20) is on
  // the diagonal that the two indexed triangles share. The single triangle's long edge runs along
  // x + y = 150: (105, 15) sums to 120 and is inside, (135, 45) sums to 180 and is outside
  // although the bounding box contains it.
  const Probe probes[] = {
      {20, 20, 255, 0, 0}, {9, 20, 0, 0, 64},  {31, 20, 0, 0, 64},   {60, 20, 0, 255, 0}, {69, 29, 0, 255, 0},
      {105, 15, 200, 200, 0}, {135, 45, 0, 0, 64}, {300, 300, 0, 0, 64},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    const GXColor c = At(p.x, p.y);
    EXPECT_EQ(p.r, c.r);
    EXPECT_EQ(p.g, c.g);
    EXPECT_EQ(p.b, c.b);
  }
}

TEST_F(Im2DTest, TexturedWhenTheDefaultTextureHasARaster) {
  ZwRaster* texture = ZwRasterCreate(8, 8, 16, zwDlRASTERTYPETEXTURE | (0x02 << 8));
  std::uint8_t* texels = ZwRasterLock(texture, 0, zwDlLOCKWRITE | zwDlLOCKRAW);
  // A raw lock exposes the chip's own texel layout, so each 16-bit texel goes in high byte first:
  // 0x07, 0xE0 is 0x07E0. All texels are equal, so their order in memory does not matter.
  for (std::uint32_t i = 0; i < _zwDlRasterGetSize(texture); i += 2) {
    texels[i] = 0x07;  // green 565
    texels[i + 1] = 0xE0;
  }
  ZwRasterUnlock(texture);
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, texture));
  // Yellow vertices let both red and green of the texel through. A green texel therefore gives red
  // 0, where an untextured quad would give red 255.
  ZwIm2DVertex quad[4] = {V(10, 10, 255, 255, 0, 0), V(30, 10, 255, 255, 1, 0), V(10, 30, 255, 255, 0, 1),
                          V(30, 30, 255, 255, 1, 1)};
  EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(4, quad, 4));
  const GXColor c = At(20, 20);
  EXPECT_EQ(0, c.r);
  EXPECT_EQ(255, c.g);
  // Texels written again reach the next draw: the chip's texture cache is
  // invalidated at the unlock.
  auto* linear = reinterpret_cast<std::uint16_t*>(ZwRasterLock(texture, 0, zwDlLOCKWRITE));
  ASSERT_NE(nullptr, linear);
  // A little-endian host stores 0x00F8 as the bytes F8 00, which read high byte first are 0xF800.
  // The 64 values are the 8 x 8 texels.
  for (int i = 0; i < 64; ++i) linear[i] = 0x00F8;  // red 565, big-endian
  ZwRasterUnlock(texture);
  EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(4, quad, 4));
  const GXColor again = At(20, 20);
  EXPECT_EQ(255, again.r);
  EXPECT_EQ(0, again.g);
  // Unbind and drain first, so that no queued draw still reads the texels when the raster is
  // destroyed.
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, nullptr));
  GXDrawDone();
  ZwRasterDestroy(texture);
}

TEST_F(Im2DTest, RefusedTypesAndIndicesDrawNothing) {
  ZwIm2DVertex quad[4] = {V(10, 10, 255, 0), V(30, 10, 255, 0), V(10, 30, 255, 0), V(30, 30, 255, 0)};
  std::uint16_t bad[3] = {0, 1, 9};
  // A refused type still returns 1, so the error code and the unchanged command count are what
  // show the refusal. The error is cleared on each pass, or a later type could pass on an earlier
  // one's error.
  for (std::int32_t type : {0, 6, 7}) {
    SCOPED_TRACE(type);
    ClearError();
    const std::uint64_t before = console::host::GXCommandCount();
    EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(type, quad, 4));
    EXPECT_EQ(std::uint32_t{E_ZW_DL_BADPRIMITIVE}, CurrentError().code);
    EXPECT_EQ(before, console::host::GXCommandCount());
  }
  // Four vertices allow the indices 0 to 3. Index 9 in the list and index 4 as the line's end are
  // both out of range, and these calls too return 1 without sending a command.
  const std::uint64_t before = console::host::GXCommandCount();
  EXPECT_EQ(1, _zwDlIm2DRenderIndexedPrimitive(3, quad, 4, bad, 3));
  EXPECT_EQ(1, _zwDlIm2DRenderLine(quad, 4, 0, 4));
  EXPECT_EQ(before, console::host::GXCommandCount());
  EXPECT_EQ(0, At(20, 20).r);
}

}  // namespace
}  // namespace drivertest

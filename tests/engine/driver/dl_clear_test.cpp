// Clears and raster drawing inside a camera's update set their own screen
// space on the chip; the 3-D drawing after them must still land where the
// camera's projection puts it. A camera texture's clear leaves the display's
// pixel format to be sent again by the next display camera.
#include <gtest/gtest.h>

#include "console/gx.h"
#include "driver_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/im3d.h"
#include "engine/core/image.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_im3d.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

namespace drivertest {
namespace {

class ClearTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera_, raster_);
    ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSCULLMODE, reinterpret_cast<void*>(std::uintptr_t{1})));
  }
  void TearDown() override {
    ZwRasterDestroy(raster_);
    ZwCameraDestroy(camera_);
    DriverTest::TearDown();
  }
  // A camera-space point at depth 1 in front of the default camera that
  // lands on screen pixel (px, py).
  static ZwIm3DVertex At1(float px, float py) {
    return {1.0f - px / 320.0f, 1.0f - py / 240.0f, 1.0f, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  }
  // A red square from (100, 100) to (200, 200) through the immediate-mode pipelines.
  static void DrawSquare() {
    const ZwIm3DVertex v[4] = {At1(100, 100), At1(200, 100), At1(200, 200), At1(100, 200)};
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ZwIm3DPool pool{4, const_cast<ZwIm3DVertex*>(v), {0, nullptr, zwPRIMTYPETRILIST, indices, 6}};
    ASSERT_NE(nullptr, ZxPipelineExecute(ZwIm3DGetTransformPipeline(), &pool, 1));
    ASSERT_NE(nullptr, ZxPipelineExecute(ZwIm3DGetRenderPipeline(zwPRIMTYPETRILIST), nullptr, 1));
  }
  static GXColor At(std::uint32_t x, std::uint32_t y) {
    GXDrawDone();
    return console::host::GXPeekEfbColor(x, y);
  }
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
};

TEST_F(ClearTest, DrawingAfterAClearOrARasterInsideTheUpdateKeepsTheCameraProjection) {
  ZwRaster* sprite = ZwRasterCreate(8, 8, 16, zwDlRASTERTYPETEXTURE | (0x02 << 8));
  ASSERT_NE(nullptr, sprite);
  struct Step {
    const char* name;
    void (*between)(ZwCamera*, ZwRaster* target, ZwRaster* sprite);
  };
  const Step steps[] = {
      {"image and Z clear",
       [](ZwCamera* camera, ZwRaster*, ZwRaster*) {
         ZwRGBA grey{50, 50, 50, 255};
         ZwCameraClear(camera, &grey, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
       }},
      {"Z-only clear",
       [](ZwCamera* camera, ZwRaster*, ZwRaster*) {
         ZwRGBA grey{50, 50, 50, 255};
         ZwCameraClear(camera, &grey, zwCAMERACLEARZ);
       }},
      {"clear of the camera raster through the raster context",
       [](ZwCamera*, ZwRaster* target, ZwRaster*) {
         _zwDlSetRasterContext(nullptr, target, 0);
         _zwDlRasterClear(nullptr, nullptr, 0);
       }},
      {"raster drawn onto the camera raster",
       [](ZwCamera*, ZwRaster* target, ZwRaster* sprite) {
         _zwDlSetRasterContext(nullptr, target, 0);
         ZwRect at{600, 440, 0, 0};
         _zwDlRasterRender(sprite, &at, 0);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ZwRGBA background{0, 0, 64, 255};
    ASSERT_NE(nullptr, ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
    step.between(camera_, raster_, sprite);
    DrawSquare();
    ASSERT_NE(nullptr, ZwCameraEndUpdate(camera_));
    EXPECT_EQ(255, At(110, 110).r);
    EXPECT_EQ(255, At(190, 190).r);
    EXPECT_NE(255, At(95, 150).r);
    EXPECT_NE(255, At(205, 150).r);
    EXPECT_NE(255, At(2, 2).r);  // where the square would fall in screen space
  }
  ZwRasterDestroy(sprite);
}

TEST_F(ClearTest, CameraTextureClearLeavesTheDisplayFormatToBeSentAgain) {
  ZwRaster* texture = ZwRasterCreate(64, 64, 0, zwDlRASTERTYPECAMERATEXTURE | (0x01 << 8));  // with alpha
  ASSERT_NE(nullptr, texture);
  ZwCamera* offscreen = ZwCameraCreate();
  ZwCameraSetRaster(offscreen, texture);
  ZwRGBA colour{10, 20, 30, 255};
  ASSERT_NE(nullptr, ZwCameraClear(offscreen, &colour, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
  EXPECT_EQ(static_cast<std::uint32_t>(GX_PF_RGBA6_Z24), console::host::GXPeekPixelState().pixelFormat);
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
  EXPECT_EQ(static_cast<std::uint32_t>(GX_PF_RGB8_Z24), console::host::GXPeekPixelState().pixelFormat);
  ASSERT_NE(nullptr, ZwCameraEndUpdate(camera_));
  ZwCameraDestroy(offscreen);
  ZwRasterDestroy(texture);
}

}  // namespace
}  // namespace drivertest

#pragma once
// The engine opened on the display device with the world plug-in family and
// the skin plug-in attached and a resource arena, for models built by the
// model builder.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "driver_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/skin.h"
#include "engine/core/world.h"
#include "engine/driver/dl_raster.h"
#include "writers/model/model_builder.h"

namespace drivertest {

class MeshTest : public DriverTest {
 protected:
  std::uint32_t ArenaSize() const override { return 1u << 20; }
  void AttachPlugins() override {
    ASSERT_TRUE(TULM_ZpWorldPluginAttach());
    ASSERT_EQ(1, ZpSkinPluginAttach());
  }
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
  }
  void TearDown() override {
    for (writers::ModelObjects& m : models_) m.Destroy();
    models_.clear();
    DriverTest::TearDown();
  }

  // Builds a model from its text description (kept until the test ends).
  writers::ModelObjects& Build(const std::string& text) {
    writers::ModelDesc desc;
    std::string error;
    EXPECT_TRUE(writers::ParseModelDescription(text, &desc, &error)) << error;
    models_.emplace_back();
    EXPECT_TRUE(writers::BuildModel(desc, &models_.back(), &error)) << error;
    return models_.back();
  }

  // A camera on a width x height raster at (0, 0, -distance) looking along +z,
  // with a 0.5 x 0.375 view window and clip planes at 0.1 and 100; the test
  // calls DestroyCamera in its TearDown.
  void CreateCamera(std::uint32_t width, std::uint32_t height, float distance) {
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 0,
                             zwDlRASTERTYPECAMERA);
    cameraFrame_ = ZwFrameCreate();
    ZwMatrix m;
    _zwMatrixSetIdentity(&m);
    m.pos = {0, 0, -distance};
    ZwFrameTransform(cameraFrame_, &m, zwCOMBINEREPLACE);
    ZwCameraSetRaster(camera_, raster_);
    ZwCameraSetFrame(camera_, cameraFrame_);
    const ZwV2d window{0.5f, 0.375f};
    ZwCameraSetViewWindow(camera_, &window);
    ZwCameraSetNearClipPlane(camera_, 0.1f);
    ZwCameraSetFarClipPlane(camera_, 100.0f);
  }
  void DestroyCamera() {
    ZwCameraSetFrame(camera_, nullptr);
    ZwFrameDestroy(cameraFrame_);
    ZwCameraDestroy(camera_);
    ZwRasterDestroy(raster_);
  }

  std::deque<writers::ModelObjects> models_;
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
  ZwFrame* cameraFrame_ = nullptr;
};

}  // namespace drivertest

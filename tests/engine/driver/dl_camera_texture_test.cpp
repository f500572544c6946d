// The camera-texture flush: the EFB rectangle of a camera texture's
// sub-raster copied into its parent's tiled texels, at the sub-raster's
// place, whole or from the doubled rectangle halved; a parent of a depth
// the copy has no layout for records an error and copies nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "driver_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_raster.h"

namespace drivertest {
namespace {

class CameraTextureTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
    parent_ = ZwRasterCreate(32, 32, 0, zwDlRASTERTYPECAMERATEXTURE);  // RGB565
    ASSERT_NE(nullptr, parent_);
    ext_ = _zwDlRasterGetExtension(parent_);
    std::memset(ext_->texels, 0, 32 * 32 * 2);
    camera_ = ZwCameraCreate();
  }
  void TearDown() override {
    ZwCameraDestroy(camera_);
    for (ZwRaster* r : subs_) ZwRasterDestroy(r);
    ZwRasterDestroy(parent_);
    DriverTest::TearDown();
  }
  // A sub-raster of the parent, cleared to `colour` through a camera.
  ZwRaster* Cleared(ZwRect rect, ZwRGBA colour) {
    ZwRaster* sub = ZwRasterCreate(0, 0, 0, zwDlRASTERTYPECAMERATEXTURE | std::int32_t{zwRASTERDONTALLOCATE});
    subs_.push_back(sub);
    EXPECT_EQ(sub, ZwRasterSubRaster(sub, parent_, &rect));
    ZwCameraSetRaster(camera_, sub);
    EXPECT_NE(nullptr, ZwCameraClear(camera_, &colour, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
    return sub;
  }
  GXColor Texel(std::uint32_t x, std::uint32_t y) {
    GXTexObj obj;
    GXInitTexObj(&obj, ext_->texels, 32, 32, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, FALSE);
    return console::host::GXDecodeTexel(&obj, x, y);
  }
  ZwRaster* parent_ = nullptr;
  ZwDlRasterExt* ext_ = nullptr;
  ZwCamera* camera_ = nullptr;
  std::vector<ZwRaster*> subs_;
};

TEST_F(CameraTextureTest, FlushCopiesTheSubRasterToItsPlaceInTheParent) {
  ZwRaster* sub = Cleared({8, 4, 16, 8}, {255, 0, 0, 255});
  ZwGameCubeCameraTextureFlush(sub, 0);
  EXPECT_EQ(255, Texel(8, 4).r);
  EXPECT_EQ(255, Texel(23, 11).r);
  EXPECT_EQ(0, Texel(7, 4).r);
  EXPECT_EQ(0, Texel(24, 11).r);
  EXPECT_EQ(0, Texel(8, 3).r);
  EXPECT_EQ(0, Texel(8, 12).r);
}

TEST_F(CameraTextureTest, HalvedFlushReadsTheDoubledRectangle) {
  Cleared({16, 8, 16, 8}, {0, 0, 255, 255});   // the doubled rectangle of the sub-raster below
  Cleared({0, 0, 16, 8}, {255, 255, 0, 255});  // above and to the left of it: not read
  ZwRaster* sub = ZwRasterCreate(0, 0, 0, zwDlRASTERTYPECAMERATEXTURE | std::int32_t{zwRASTERDONTALLOCATE});
  subs_.push_back(sub);
  const ZwRect rect = {8, 4, 8, 4};
  ASSERT_EQ(sub, ZwRasterSubRaster(sub, parent_, &rect));
  ZwGameCubeCameraTextureFlush(sub, 1);
  EXPECT_EQ(255, Texel(8, 4).b);
  EXPECT_EQ(0, Texel(8, 4).r);
  EXPECT_EQ(255, Texel(15, 7).b);
  EXPECT_EQ(0, Texel(16, 4).b);
  EXPECT_EQ(0, Texel(8, 8).b);
}

TEST_F(CameraTextureTest, ParentOfAnotherDepthRecordsTheErrorAndCopiesNothing) {
  ZwRaster* sub = Cleared({8, 4, 16, 8}, {255, 0, 0, 255});
  parent_->depth = 24;
  ZwGameCubeCameraTextureFlush(sub, 0);
  parent_->depth = 16;
  ZwErrorRecord error;
  ZwErrorGet(&error);
  EXPECT_EQ(0x8000000Cu, error.code);
  EXPECT_EQ(0, Texel(8, 4).r);
}

}  // namespace
}  // namespace drivertest

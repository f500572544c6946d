// Scenes drawn through the display device onto the camera raster (engine
// 2-D primitives, raster drawing, the render-state cache's blending and
// alpha test), compared byte for byte with reviewed pictures in golden/
// (UPDATE_GOLDENS=1 rewrites them).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "console/gx_fixture.h"
#include "driver_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

namespace drivertest {
namespace {

constexpr std::uint32_t kShotW = 192, kShotH = 128;

void* Value(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

class GoldenTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGBA6Z24);
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera_, raster_);
    ZwRGBA background{24, 32, 72, 255};
    ASSERT_NE(nullptr, ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
    // Faces of both windings; depth neither tested nor written, as a 2-D pass draws.
    ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSCULLMODE, Value(1)));
    ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSZTESTENABLE, Value(0)));
    ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSZWRITEENABLE, Value(0)));
  }
  void TearDown() override {
    _zwDlSetRenderState(zwDlRSTEXTURERASTER, nullptr);
    ZwCameraEndUpdate(camera_);
    GXDrawDone();
    for (ZwRaster* r : textures_) ZwRasterDestroy(r);
    ZwRasterDestroy(raster_);
    ZwCameraDestroy(camera_);
    DriverTest::TearDown();
  }
  static ZwIm2DVertex V(float x, float y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255,
                        float u = 0, float v = 0) {
    return {x, y, 0.5f, r, g, b, a, u, v};
  }
  // An 8 x 8 RGB5A3 texture (format 1555 / 4444) written through a linear lock: a
  // checker of opaque orange and translucent white whose alpha falls along x.
  ZwRaster* Checker() {
    ZwRaster* t = ZwRasterCreate(8, 8, 16, zwDlRASTERTYPETEXTURE | (0x03 << 8));
    EXPECT_NE(nullptr, t);
    std::uint8_t* pixels = ZwRasterLock(t, 0, zwDlLOCKWRITE);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        std::uint32_t v;
        if (((x / 2 + y / 2) & 1) != 0) v = 0x8000 | 31u << 10 | 16u << 5 | 2u;  // opaque orange
        else v = static_cast<std::uint32_t>(7 - x) << 12 | 0xFFF;                  // white, alpha 7/7 .. 0
        pixels[y * t->stride + 2 * x] = static_cast<std::uint8_t>(v >> 8);
        pixels[y * t->stride + 2 * x + 1] = static_cast<std::uint8_t>(v);
      }
    ZwRasterUnlock(t);
    textures_.push_back(t);
    return t;
  }
  static void Shot(const char* name) {
    GXDrawDone();
    gxtest::ExpectGolden(name, kShotW, kShotH, std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "tests/engine/driver/golden");
  }
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
  std::vector<ZwRaster*> textures_;
};

// Gouraud strip and fan, an indexed textured list, lines and a poly-line,
// and a raster drawn at its size and scaled.
TEST_F(GoldenTest, TwoDimensionalScene) {
  ZwIm2DVertex strip[6] = {V(8, 8, 255, 0, 0),    V(8, 56, 255, 255, 0), V(40, 16, 0, 255, 0),
                           V(40, 48, 0, 255, 255), V(72, 8, 0, 0, 255),  V(72, 56, 255, 0, 255)};
  EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(4, strip, 6));
  ZwIm2DVertex fan[8];
  fan[0] = V(120, 32, 255, 255, 255);
  for (int i = 0; i < 7; ++i) {
    const float a = static_cast<float>(i) * 6.2831853f / 6.0f;
    fan[i + 1] = V(120 + 26 * std::cos(a), 32 + 24 * std::sin(a), static_cast<std::uint8_t>(i * 40),
                   static_cast<std::uint8_t>(255 - i * 40), 128);
  }
  EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(5, fan, 8));

  ZwRaster* checker = Checker();
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, checker));
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTUREFILTER, Value(1)));  // nearest
  ZwIm2DVertex list[4] = {V(156, 8, 255, 255, 255, 255, 0, 0), V(188, 8, 255, 255, 255, 255, 2, 0),
                          V(188, 56, 255, 255, 255, 255, 2, 3), V(156, 56, 160, 160, 255, 255, 0, 3)};
  std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  EXPECT_EQ(1, _zwDlIm2DRenderIndexedPrimitive(3, list, 4, indices, 6));
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, nullptr));

  ZwIm2DVertex lines[6] = {V(8.5f, 70.5f, 255, 255, 255),  V(88.5f, 70.5f, 255, 255, 255),
                           V(8.5f, 74.5f, 255, 128, 0),    V(88.5f, 120.5f, 255, 128, 0),
                           V(88.5f, 74.5f, 0, 200, 255),   V(8.5f, 120.5f, 0, 200, 255)};
  EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(1, lines, 6));
  ZwIm2DVertex poly[4] = {V(96.5f, 120.5f, 255, 255, 0), V(106.5f, 72.5f, 255, 0, 255),
                          V(116.5f, 120.5f, 0, 255, 255), V(126.5f, 72.5f, 255, 255, 255)};
  EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(2, poly, 4));

  _zwDlSetRasterContext(nullptr, raster_, 0);
  ZwRect at{136, 72, 0, 0};
  EXPECT_EQ(1, _zwDlRasterRenderFast(checker, &at, 0));
  ZwRect scaled{150, 72, 40, 48};
  EXPECT_EQ(1, _zwDlRasterRenderScaled(checker, &scaled, 0));
  Shot("driver_2d_scene");
}

// Opaque bars under quads blended through the cached blend states (alpha,
// additive, modulating), then alpha-tested quads: a vertex alpha ramp and
// the checker's texel alpha cut at the cached reference.
TEST_F(GoldenTest, BlendedAndAlphaTestedQuads) {
  auto quad = [](float x0, float y0, float x1, float y1, ZwRGBA c0, ZwRGBA c1, float u1 = 1, float v1 = 1) {
    ZwIm2DVertex v[4] = {V(x0, y0, c0.red, c0.green, c0.blue, c0.alpha, 0, 0),
                         V(x1, y0, c1.red, c1.green, c1.blue, c1.alpha, u1, 0),
                         V(x0, y1, c0.red, c0.green, c0.blue, c0.alpha, 0, v1),
                         V(x1, y1, c1.red, c1.green, c1.blue, c1.alpha, u1, v1)};
    EXPECT_EQ(1, _zwDlIm2DRenderPrimitive(4, v, 4));
  };
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSSRCBLEND, Value(2)));  // one
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSDESTBLEND, Value(1)));  // zero
  for (int i = 0; i < 6; ++i) {
    const auto level = static_cast<std::uint8_t>(40 * i + 40);
    quad(static_cast<float>(8 + 30 * i), 4, static_cast<float>(24 + 30 * i), 60, {level, level, level, 255},
         {level, level, level, 255});
  }
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSSRCBLEND, Value(5)));   // source alpha
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSDESTBLEND, Value(6)));  // inverse source alpha
  quad(4, 8, 184, 20, {255, 0, 0, 0}, {255, 0, 0, 255});
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSSRCBLEND, Value(2)));   // one
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSDESTBLEND, Value(2)));  // one: additive
  quad(4, 26, 184, 38, {0, 96, 0, 255}, {0, 96, 0, 255});
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSSRCBLEND, Value(9)));   // destination colour
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSDESTBLEND, Value(1)));  // zero: modulate
  quad(4, 44, 184, 56, {255, 160, 64, 255}, {64, 160, 255, 255});

  // The alpha test runs once depth is compared after texturing, which the
  // texture flush sets for a raster with alpha.
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSSRCBLEND, Value(5)));
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSDESTBLEND, Value(6)));
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSALPHATESTFUNCTION, Value(7)));  // greater or equal
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSALPHATESTFUNCTIONREF, Value(128)));
  ZwRaster* checker = Checker();
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, _ZwDlRasterWhite));
  // The white raster has no alpha: depth stays before texturing and nothing is cut.
  quad(8, 68, 92, 92, {0, 255, 255, 0}, {0, 255, 255, 255});
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, checker));
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTUREFILTER, Value(1)));
  quad(8, 96, 92, 124, {255, 255, 255, 255}, {255, 255, 255, 255}, 3, 1);
  quad(100, 68, 184, 124, {255, 255, 0, 0}, {255, 255, 0, 255}, 2, 2);
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, nullptr));
  Shot("driver_blended_alpha_tested");
}

}  // namespace
}  // namespace drivertest

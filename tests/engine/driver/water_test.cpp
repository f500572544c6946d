// The water shader's set-up drawn straight on the chip, as the material
// dispatch calls it for a water material: a quad of two textured passes
// warped by the scrolling noise (along both x and z of the ground plane),
// against a reviewed picture; with amplitude
// 0 the warp does nothing and the picture is that of the same stages drawn
// without indirect stages.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "console/gx_fixture.h"
#include "driver_fixture.h"
#include "engine/core/atomic.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_raster.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/water_manager.h"

namespace drivertest {
namespace {

constexpr std::uint32_t kShot = 96;

class WaterOnTheChip : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
    ASSERT_TRUE(TULM::ShaderWater_Init());
    shader_.m_passes[0].alpha = 1.0f;
    shader_.m_passes[1].alpha = 0.5f;
    shader_.m_passes[0].texture.texture = Checker(16, {20, 60, 140}, {40, 110, 190});
    shader_.m_passes[1].texture.texture = Checker(8, {200, 220, 255}, {10, 30, 80});
    TULM::ShaderWater::BumpInfo& b = shader_.m_bump;
    b.m_fBaseDirection = 30.0f;
    b.m_fBaseDensity = 0.05f;
    b.m_fDensity = 0.03f;
    b.m_fAmplitude = 0.06f;
    b.m_fFlow = 0.2f;
    b.m_fSpeed = 0.1f;
    b.m_fRoll = 0.5f;
    atomic_ = ZpAtomicCreate();
    frame_ = ZwFrameCreate();
    ZwFrameSetIdentity(frame_);
    ZpAtomicSetFrame(atomic_, frame_);
  }
  void TearDown() override {
    GXDrawDone();
    TULM::ShaderWater_Term();
    ZpAtomicDestroy(atomic_);
    ZwFrameDestroy(frame_);
    for (ZwTexture* t : textures_) ZwTextureDestroy(t);
    DriverTest::TearDown();
  }

  // A size x size RGB565 checker of 4 x 4 squares.
  ZwTexture* Checker(int size, std::array<std::uint8_t, 3> a, std::array<std::uint8_t, 3> b) {
    ZwRaster* r = ZwRasterCreate(size, size, 16, zwDlRASTERTYPETEXTURE | (0x02 << 8));
    EXPECT_NE(nullptr, r);
    std::uint8_t* pixels = ZwRasterLock(r, 0, zwDlLOCKWRITE);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const auto& c = ((x / 4 + y / 4) & 1) != 0 ? a : b;
        const std::uint32_t v = (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | (c[2] >> 3);
        pixels[y * r->stride + 2 * x] = static_cast<std::uint8_t>(v >> 8);
        pixels[y * r->stride + 2 * x + 1] = static_cast<std::uint8_t>(v);
      }
    ZwRasterUnlock(r);
    ZwTexture* t = ZwTextureCreate(r);
    textures_.push_back(t);
    return t;
  }

  // A kShot-pixel square in the plane y = 0 (so the noise follows x and z),
  // drawn through an orthographic pixel projection that looks down y.
  void Draw(bool direct) {
    GXSetViewport(0, 0, kShot, kShot, 0, 1);
    GXSetScissor(0, 0, kShot, kShot);
    const float ortho[7] = {1.0f, 2.0f / kShot, -1.0f, -2.0f / kShot, 1.0f, 1.0f, -1.0f};
    GXSetProjectionv(ortho);
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, kShot, kShot);
    GXCopyDisp(nullptr, TRUE);
    // Model (x, 0, z) to view (x, z, 0.5).
    const Mtx view = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0.5f}};
    GXLoadPosMtxImm(view, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetCullMode(GX_CULL_NONE);
    TULM::ShaderWater_SetupShader(shader_, nullptr, 0, atomic_);
    if (direct) {
      GXSetTevDirect(GX_TEVSTAGE0);
      GXSetTevDirect(GX_TEVSTAGE1);
      GXSetNumIndStages(0);
    }
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {0, kShot, kShot, 0}, zs[4] = {0, 0, kShot, kShot};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], 0.0f, zs[i]);
      GXColor4u8(255, 255, 255, 255);
      GXTexCoord2f32(xs[i] / 32.0f, zs[i] / 32.0f);
    }
    GXEnd();
    TULM::ShaderWater_CleanupShader(shader_, nullptr, 0, atomic_);
    GXDrawDone();
  }
  std::vector<std::uint8_t> Pixels() {
    std::vector<std::uint8_t> rgb(kShot * kShot * 3);
    console::host::GXReadEfbRgb(0, 0, kShot, kShot, rgb.data());
    return rgb;
  }

  TULM::ShaderWater shader_;
  ZpAtomic* atomic_ = nullptr;
  ZwFrame* frame_ = nullptr;
  std::vector<ZwTexture*> textures_;
};

TEST_F(WaterOnTheChip, TwoWarpedPassesBlend) {
  Draw(false);
  gxtest::ExpectGolden("water_warped", kShot, kShot, std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "tests/engine/driver/golden");
  const std::vector<std::uint8_t> warped = Pixels();
  Draw(true);
  EXPECT_NE(warped, Pixels()) << "a non-zero amplitude moves texels";
}

TEST_F(WaterOnTheChip, AmplitudeZeroDrawsAsTheDirectPath) {
  shader_.m_bump.m_fAmplitude = 0.0f;
  Draw(false);
  const std::vector<std::uint8_t> zero = Pixels();
  Draw(true);
  EXPECT_EQ(zero, Pixels());
}

// A pass without a texture reads the driver's white one, not whatever an
// earlier draw left on its map (a texture that may since have been freed).
TEST_F(WaterOnTheChip, APassWithoutATextureReadsWhiteNotTheMapAnEarlierDrawLeft) {
  shader_.m_passes[1].texture.texture = Checker(8, {255, 255, 255}, {255, 255, 255});
  Draw(false);
  const std::vector<std::uint8_t> white = Pixels();
  shader_.m_passes[1].texture.texture = Checker(8, {250, 0, 0}, {0, 0, 250});
  Draw(false);
  ASSERT_NE(white, Pixels());
  shader_.m_passes[1].texture.texture = nullptr;
  Draw(false);
  EXPECT_EQ(white, Pixels());
}

}  // namespace
}  // namespace drivertest

// The tile pool's hand-overs: primitives and copy clears arriving while the
// fill threads spin, just as they fall asleep, and long after they sleep.
// Each must wake the threads it needs, cover every pixel once, and return
// only when its last tile is filled (a lost wake would hang the GP, a job
// ended early would leave old pixels).
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "console/host.h"
#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

class GxTilePool : public GxTest {
 protected:
  void TearDown() override {
    console::host::GXSetRasterThreads(0);
    GxTest::TearDown();
  }
};

void FlatColour() {
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
}

// A screen of many tiles: the threads' last tiles end at different times.
constexpr std::uint32_t kWide = 640, kHigh = 480;

void WholeScreen() {
  GXSetViewport(0, 0, kWide, kHigh, 0, 1);
  GXSetScissor(0, 0, kWide, kHigh);
  const float ortho[7] = {1.0f, 2.0f / kWide, -1.0f, -2.0f / kHigh, 1.0f, 1.0f, -1.0f};
  GXSetProjectionv(ortho);
  GXSetDispCopySrc(0, 0, kWide, kHigh);
}

// Pixels of the screen that are not `c`.
int Unlike(GXColor c) {
  std::vector<std::uint8_t> efb(std::size_t{kWide} * kHigh * 4);
  console::host::GXReadEfb(0, 0, kWide, kHigh, efb.data(), nullptr);
  int unlike = 0;
  for (std::size_t i = 0; i < efb.size(); i += 4)
    if (efb[i] != c.r || efb[i + 1] != c.g || efb[i + 2] != c.b) ++unlike;
  return unlike;
}

TEST_F(GxTilePool, EveryJobCoversItsPixelsWhateverTheThreadsAreDoing) {
  // Pauses around the threads' spin before they sleep (tens of microseconds),
  // none, and well past it.
  const int pausesMicros[] = {0, 0, 20, 45, 50, 55, 80, 300};
  std::mt19937 random(93);
  for (const std::uint32_t threads : {2u, 8u}) {
    console::host::GXSetRasterThreads(threads);
    FlatColour();
    WholeScreen();
    for (int round = 0; round < 120; ++round) {
      SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
      const GXColor quad{static_cast<std::uint8_t>(round), static_cast<std::uint8_t>(255 - round), 7, 255};
      Quad(0, 0, kWide, kHigh, 0.5f, quad);
      ASSERT_EQ(Unlike(quad), 0);
      std::this_thread::sleep_for(std::chrono::microseconds(pausesMicros[random() % std::size(pausesMicros)]));
      const GXColor cleared{static_cast<std::uint8_t>(round * 3), 40, static_cast<std::uint8_t>(round), 255};
      GXSetCopyClear(cleared, 0xFFFFFF);
      GXCopyDisp(nullptr, TRUE);
      ASSERT_EQ(Unlike(cleared), 0);
      std::this_thread::sleep_for(std::chrono::microseconds(pausesMicros[random() % std::size(pausesMicros)]));
    }
  }
}

}  // namespace

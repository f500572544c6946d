#include "main/frame_cost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/gx.h"

namespace {

namespace FrameCost = TULM::Main::FrameCost;
using FrameCost::Summarise;
using FrameCost::Summary;

TEST(FrameCost, SummaryOfFrameTimes) {
  struct Case {
    const char* what;
    std::vector<float> ms;
    Summary expected;
  };
  std::vector<float> hundred;  // 1..100, out of order
  for (int i = 1; i <= 100; ++i) hundred.push_back(static_cast<float>(i));
  std::swap(hundred[0], hundred[99]);
  std::swap(hundred[10], hundred[60]);
  std::vector<float> withSpike(199, 1.0f);
  withSpike.push_back(50.0f);  // one frame in 200 stays out of the 99th percentile
  std::vector<float> twoSpikes(98, 1.0f);
  twoSpikes.push_back(20.0f);
  twoSpikes.push_back(30.0f);  // two in 100 do not
  const Case cases[] = {
      {"no frames", {}, {0.0, 0.0, 0.0}},
      {"one frame", {4.0f}, {4.0, 4.0, 4.0}},
      {"1..100 out of order", hundred, {50.5, 99.0, 100.0}},
      {"one spike in 200", withSpike, {(199.0 + 50.0) / 200.0, 1.0, 50.0}},
      {"two spikes in 100", twoSpikes, {(98.0 + 50.0) / 100.0, 20.0, 30.0}},
  };
  for (const Case& c : cases) {
    const Summary s = Summarise(c.ms);
    EXPECT_DOUBLE_EQ(s.meanMs, c.expected.meanMs) << c.what;
    EXPECT_DOUBLE_EQ(s.p99Ms, c.expected.p99Ms) << c.what;
    EXPECT_DOUBLE_EQ(s.largestMs, c.expected.largestMs) << c.what;
  }
}

// A full-screen quad drawn and finished by the chip.
void DrawAndFinish() {
  GXSetCullMode(GX_CULL_NONE);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(-1, -1, 0);
  GXPosition3f32(1, -1, 0);
  GXPosition3f32(1, 1, 0);
  GXPosition3f32(-1, 1, 0);
  GXEnd();
  GXDrawDone();
}

// Summaries cover every frame kept in the process: the sum of the chip's
// times is what a frame adds.
double ChipSum() { return FrameCost::SummariseChip().meanMs * FrameCost::Frames(); }
double RenderSum() { return Summarise(FrameCost::Step::RenderAndPresent).meanMs * FrameCost::Frames(); }

// The chip's time counts within the render-and-present step only, and never
// more than the step took.
TEST(FrameCost, ChipTimeIsTakenWithinTheRenderStep) {
  alignas(32) static std::uint8_t fifo[0x10000];
  GXInit(fifo, sizeof fifo);

  double chip = ChipSum();
  FrameCost::Begin(FrameCost::Step::Logic);
  DrawAndFinish();  // the logic step's drawing is not the render step's
  FrameCost::Begin(FrameCost::Step::RenderAndPresent);
  FrameCost::EndFrame();
  EXPECT_NEAR(ChipSum() - chip, 0.0, 1e-6);

  chip = ChipSum();
  const double render = RenderSum();
  FrameCost::Begin(FrameCost::Step::Logic);
  FrameCost::Begin(FrameCost::Step::RenderAndPresent);
  DrawAndFinish();
  FrameCost::EndFrame();
  const double chipFrame = ChipSum() - chip;
  EXPECT_GT(chipFrame, 1e-6);
  EXPECT_LE(chipFrame, RenderSum() - render + 1e-6);
  EXPECT_GT(FrameCost::SummariseChip().largestMs, 0.0);

  GXSetCPUFifo(nullptr);
}

}  // namespace

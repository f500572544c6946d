#include "main/frame_cost.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TULM::Main::FrameCost::Summarise;
using TULM::Main::FrameCost::Summary;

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

}  // namespace

#include "foundation/work_split.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace W = TULM::Common::WorkSplit;

// The milliseconds a part has gathered over every frame ended so far.
double TotalMs(W::Part part) { return W::MeanMs(part) * static_cast<double>(W::Frames()); }

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(WorkSplit, APartInsideAnotherIsTakenOutOfTheOuterOne) {
  W::Open();
  const double physics = TotalMs(W::Part::Physics), proxies = TotalMs(W::Part::Proxies);
  {
    const W::Scope outer(W::Part::Physics);
    Sleep(10);
    {
      const W::Scope inner(W::Part::Proxies);
      Sleep(200);
    }
    Sleep(10);
  }
  W::EndFrame();
  const double outerMs = TotalMs(W::Part::Physics) - physics, innerMs = TotalMs(W::Part::Proxies) - proxies;
  EXPECT_GE(innerMs, 200.0);
  EXPECT_GE(outerMs, 20.0);
  // Counted twice, the outer part would hold the inner one's 200 ms too.
  EXPECT_LT(outerMs, 150.0);
}

TEST(WorkSplit, OnlyTheThreadThatOpenedItIsTimed) {
  W::Open();
  const double before = TotalMs(W::Part::Animation);
  std::thread other([] {
    const W::Scope timed(W::Part::Animation);
    Sleep(50);
  });
  other.join();
  W::EndFrame();
  EXPECT_EQ(TotalMs(W::Part::Animation), before);
}

}  // namespace

// Timed repeaters: late updates fire once, frozen time is lost, zero repeats
// finish at once, the interval restarts when set, the clock's wrap counts one
// millisecond less, an idle repeater ignores Disable, and a blinker that has
// finished holds nothing until it is given an element again.
#include "modules/hud/hudutils/repeating.h"

#include <gtest/gtest.h>

#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "hud_test_support.h"

namespace {

using TULM::Modules::Repeating;

// Counts the calls of the three hooks, so a test can tell which of them an update reached.
class Counting : public Repeating {
 public:
  void InitFunction() override { ++inits; }
  void RepeatFunction() override { ++repeats; }
  void FinishFunction() override { ++finishes; }
  int inits = 0, repeats = 0, finishes = 0;
};

class Repeaters : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    // The simulated clock is a global that the tests move, up to its wrap in one of them, so it is
    // put back to 1000 before each test.
    TULM::Time::g_simTimeElapsedMSec = 1000;
  }
  static void Advance(std::uint32_t ms) { TULM::Time::g_simTimeElapsedMSec += ms; }
};

TEST_F(Repeaters, ALateUpdateFiresOnceAndThenWaitsAFullInterval) {
  Counting r;
  r.m_Flags = Repeating::kFlagForever;
  r.SetTimeInterval(100);
  r.Enable();
  r.Update();
  EXPECT_EQ(r.repeats, 1) << "the first repeat fires in the starting update";
  Advance(500);
  r.Update();
  EXPECT_EQ(r.repeats, 2) << "five intervals late, one repeat";
  // The 400 ms beyond the first interval are not carried over: the wait starts again at the late
  // repeat, so 99 ms give nothing and the 100th fires.
  Advance(99);
  r.Update();
  EXPECT_EQ(r.repeats, 2);
  Advance(1);
  r.Update();
  EXPECT_EQ(r.repeats, 3);
}

TEST_F(Repeaters, FrozenTimeIsLostNotBanked) {
  Counting r;
  r.m_Flags = Repeating::kFlagForever;
  r.SetTimeInterval(1000);
  r.Enable();
  r.Update();
  Advance(400);
  r.Update();
  const std::uint32_t pending = r.m_IntervalRemaining;
  EXPECT_EQ(pending, 600u);
  r.m_Flags |= Repeating::kFlagFrozen;
  // 3000 ms pass here, three whole intervals, but the frozen updates use the time up. The first
  // update after the thaw sees none of it, and 600 ms are still to wait.
  for (int i = 0; i < 30; ++i) {
    Advance(100);
    r.Update();
  }
  r.m_Flags &= ~Repeating::kFlagFrozen;
  r.Update();
  EXPECT_EQ(r.m_IntervalRemaining, pending);
  EXPECT_EQ(r.repeats, 1);
}

TEST_F(Repeaters, RepeatCountsAndTheirFinish) {
  struct Case {
    std::uint32_t repeats;
    std::uint32_t flags;
    int updates;  // one interval apart
    int expectRepeats, expectFinishes;
  } cases[] = {
      {0, 0, 1, 0, 1},                          // zero repeats finish in the starting update
      {3, 0, 3, 3, 0},                          // three repeats: at the start and after two intervals
      {3, 0, 4, 3, 1},                          // the finish one interval after the last repeat
      {2, Repeating::kFlagWaitFirst, 1, 0, 0},  // the first repeat waits a full interval
      {2, Repeating::kFlagWaitFirst, 2, 1, 0},
  };
  for (const Case& c : cases) {
    Counting r;
    r.m_Flags = c.flags;
    r.SetTimesToRepeat(c.repeats);
    r.SetTimeInterval(250);
    r.Enable();
    for (int i = 0; i < c.updates; ++i) {
      // The first update runs at time 0, so n updates span (n - 1) * 250 ms. With three repeats
      // they fire at 0, 250 and 500, and the fourth update, at 750, finishes.
      if (i > 0) Advance(250);
      r.Update();
    }
    EXPECT_EQ(r.repeats, c.expectRepeats) << c.repeats << " " << c.updates;
    EXPECT_EQ(r.finishes, c.expectFinishes) << c.repeats << " " << c.updates;
    // Init runs once per start, also with zero repeats.
    EXPECT_EQ(r.inits, 1);
  }
}

TEST_F(Repeaters, SettingTheIntervalRestartsTheWait) {
  Counting r;
  r.m_Flags = Repeating::kFlagForever;
  r.SetTimeInterval(1000);
  r.Enable();
  r.Update();
  Advance(900);
  r.Update();
  // 100 ms were left of the old wait. Setting 300 replaces them, so the next repeat comes 300 ms
  // from here, not 100.
  r.SetTimeInterval(300);
  Advance(299);
  r.Update();
  EXPECT_EQ(r.repeats, 1);
  Advance(1);
  r.Update();
  EXPECT_EQ(r.repeats, 2);
}

TEST_F(Repeaters, AWrappingClockCountsOneMillisecondLess) {
  Counting r;
  r.m_Flags = Repeating::kFlagForever;
  r.SetTimeInterval(0x20);
  TULM::Time::g_simTimeElapsedMSec = 0xFFFFFFF0u;
  r.Enable();
  r.Update();
  // The clock goes 0xF to its highest value and 0x10 beyond zero, which is counted as 0x1F. A
  // plain unsigned difference would give 0x20 and fire the repeat.
  TULM::Time::g_simTimeElapsedMSec = 0x10;
  r.Update();
  EXPECT_EQ(r.repeats, 1) << "0x1F elapsed, one short of the interval";
  EXPECT_EQ(r.m_IntervalRemaining, 1u);
}

TEST_F(Repeaters, DisableOnAnIdleRepeaterDoesNothingAndOnAPendingStartFinishes) {
  Counting idle;
  idle.Disable();
  idle.Update();
  EXPECT_EQ(idle.m_State, Repeating::State_Idle);
  EXPECT_EQ(idle.finishes, 0);
  Counting pending;
  pending.m_Flags = Repeating::kFlagForever;
  pending.Enable();
  // Disabled before its first update, the repeater has not started: the update goes straight to
  // the finish without a repeat.
  pending.Disable();
  pending.Update();
  EXPECT_EQ(pending.finishes, 1);
  EXPECT_EQ(pending.repeats, 0);
  EXPECT_FALSE(pending.IsLinked(PXD::iMsgRunningTick)) << "a finished repeater leaves the ticks";
}

TEST_F(Repeaters, OnlyARealTimeRepeaterRunsOnThePausedTick) {
  for (bool realTime : {false, true}) {
    Counting r;
    r.m_Flags = Repeating::kFlagForever | (realTime ? Repeating::kFlagRealTime : 0u);
    r.Enable();
    PXD::CMsg paused(PXD::iMsgPausedTick);
    // No interval is set, because the first repeat needs no wait; the count tells whether the tick
    // was acted on at all.
    r.HandleEvents(paused);
    EXPECT_EQ(r.repeats, realTime ? 1 : 0);
  }
}

using hudtest::HUDElement;
using hudtest::Qmhud;

class Blinkers : public hudtest::HudWorld {};

TEST_F(Blinkers, AFinishedBlinkerHoldsNoElementsUntilGivenOne) {
  Load();
  TULM::Modules::Blinking blink;
  HUDElement* e = Qmhud::GetElement("Respect_LevelUp_Text");
  ASSERT_NE(e, nullptr);
  blink.SetBlinkingElement(e);
  blink.m_RepeatShowTime = 100;
  blink.SetTimesToRepeat(1);
  blink.SetTimeInterval(500);
  blink.Enable();
  blink.Update();
  EXPECT_TRUE(e->IsVisible()) << "shown at once for the repeat";
  EXPECT_EQ(hud->GetNumTimedHides(), 1u);
  // With its one repeat used, the blinker finishes in the update one interval later: it empties
  // the element slots and takes back the timed hide that the repeat had set.
  TULM::Time::g_simTimeElapsedMSec += 500;
  blink.Update();
  EXPECT_EQ(blink.m_NumBlinkingElements, 0u);
  EXPECT_EQ(blink.m_BlinkingElement[0], nullptr);
  EXPECT_EQ(hud->GetNumTimedHides(), 0u) << "the finish shows it for good";
  blink.SetBlinkingElement(e);
  EXPECT_EQ(blink.m_NumBlinkingElements, 1u);
}

}  // namespace

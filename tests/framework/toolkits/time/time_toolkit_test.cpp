// Frame and simulation clocks, driven by the virtual console clock: whole
// fields with a carried error, the stall limit, pause, time scale, and the
// disabled state.
#include "framework/toolkits/time/time_toolkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "console/host.h"
#include "console/os.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/toolkits/time/wall_clock.h"

namespace {

namespace Logic = PXD::MainLoop::Logic;
namespace Time = TULM::Time;

constexpr std::uint64_t kTicksPerMs = OS_TIMER_CLOCK / 1000;
// One display field in time-base ticks, as a real number.
constexpr double kTicksPerField = static_cast<double>(OS_TIMER_CLOCK) / 59.94;

// Starts each test at clock tick 0 with the logic running and no carried error, so that field
// counts can be worked out by hand.
class TimeToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual, 0);
    msgtest::OpenRegistry();
    // Registered before Time::Open(), because the time manager links itself to this message.
    PXD::CEventHandler::RegisterMsg(m_systemTick, "iMsgSystemTick");
    Logic::Close();
    Logic::Open();
    Logic::Running(1);
    // A requested logic state becomes current only in a poll; without this one the first frame
    // would not yet be running.
    Logic::Poll();
    // An error left over from an earlier test would change the field count of the first frame.
    Time::g_lastErrorTimeFields = 0.0f;  // Open keeps the carried error
    Time::Open();
  }
  void TearDown() override {
    // Undone in reverse order: the time manager lets go of the system tick before the message is
    // unregistered.
    Time::Close();
    Logic::Close();
    PXD::CEventHandler::UnRegisterMsg(m_systemTick);
    console::host::SetClockMode(console::host::ClockMode::Real);
  }

  // One frame of the given length: the clock moves, then the frame's system
  // tick and logic poll run.
  void FrameTicks(std::uint64_t ticks) {
    console::host::AdvanceClock(ticks);
    // The tick goes out before the poll, so the clocks still see the logic state that the previous
    // frame's poll made current.
    PXD::SendMsg(m_systemTick);
    Logic::Poll();
  }
  void FrameMs(std::uint64_t ms) { FrameTicks(ms * kTicksPerMs); }
  // Fields the last frame counted.
  std::uint32_t FrameFields(std::uint64_t ms) {
    const std::uint32_t before = Time::g_elapsedTimeFields;
    FrameMs(ms);
    return Time::g_elapsedTimeFields - before;
  }

  PXD::CEventId m_systemTick;
};

TEST_F(TimeToolkitTest, OpenResetsTheClocks) {
  FrameMs(100);
  Time::SetSimTimeScale(2.0f);
  Time::SetMaxFrameTimeInFields(9);
  // Opened again without a Close(), and must still put back everything changed above, including
  // the frame limit of 9.
  Time::Open();
  EXPECT_EQ(Time::g_elapsedTimeFields, 0u);
  EXPECT_EQ(Time::g_elapsedTimeMSec, 0u);
  EXPECT_EQ(Time::g_simTimeElapsedNS, 0u);
  EXPECT_EQ(Time::g_simTimeElapsedMSec, 0u);
  EXPECT_EQ(Time::g_simFrameCount, 0u);
  // Whole milliseconds, cut off: one field is 16.68 ms.
  EXPECT_EQ(Time::g_simFrameTimeMSec, 16u);
  EXPECT_FLOAT_EQ(Time::g_frameTimeSec, 1.0f / 59.94f);
  EXPECT_FLOAT_EQ(Time::g_simFrameTimeInSec, 1.0f / 59.94f);
  EXPECT_FLOAT_EQ(Time::g_simTimeScale, 1.0f);
  EXPECT_EQ(Time::g_maxFrameTimeFields, 5u);
  ASSERT_NE(Time::TimeManager::GetSingletonPtr(), nullptr);
  EXPECT_EQ(Time::TimeManager::GetSingletonPtr()->GetLinkedPriority(m_systemTick), 0xFFFF);
}

TEST_F(TimeToolkitTest, TwoFieldFramesCountTwoFieldsEachWithoutDrift) {
  // Frames of exactly two fields (33.37 ms); the millisecond clock reads 33 or 34.
  const std::uint32_t framesBefore = Time::g_elapsedFrameCount;  // not reset by Open
  std::uint64_t elapsed = 0;
  for (int k = 1; k <= 300; ++k) {
    // Each target is computed from the start and then rounded, so the rounding of single frames
    // does not add up over 300 frames.
    const std::uint64_t target = static_cast<std::uint64_t>(std::llround(k * 2 * kTicksPerField));
    const std::uint32_t before = Time::g_elapsedTimeFields;
    FrameTicks(target - elapsed);
    elapsed = target;
    ASSERT_EQ(Time::g_elapsedTimeFields - before, 2u) << "frame " << k;
  }
  EXPECT_EQ(Time::g_elapsedTimeFields, 600u);
  EXPECT_LT(std::fabs(Time::g_lastErrorTimeFields), 0.1f);
  EXPECT_EQ(Time::g_elapsedFrameCount - framesBefore, 300u);
  EXPECT_FLOAT_EQ(Time::g_frameTimeSec, 2.0f / 59.94f);
  EXPECT_EQ(Time::g_elapsedTimeMSec, 10010u);  // 600 fields of 16.6833 ms
  EXPECT_NEAR(Time::g_elapsedTimeInSec, 600.0 / 59.94, 1e-4);
  EXPECT_EQ(Time::g_simFrameTimeMSec, 33u);
  EXPECT_EQ(Time::g_simFrameCount, 300u);
  // The expected value is in microseconds: 600 fields are about 10.01 s, or 10,010,010. The
  // tolerance of 300 allows one unit of rounding per frame.
  EXPECT_NEAR(static_cast<double>(Time::g_simTimeElapsedNS), 600e6 / 59.94, 300.0);
}

TEST_F(TimeToolkitTest, TwentyFiveMsFramesAlternateOneAndTwoFields) {
  std::vector<std::uint32_t> fields;
  for (int i = 0; i < 40; ++i) fields.push_back(FrameFields(25));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // 25 ms are 1.4985 fields. The first frame counts 1 and carries -0.4985; the second has 1.4985
    // + 0.4985 = 1.997, counts 2 and carries about +0.003, after which the pattern repeats.
    EXPECT_EQ(fields[i], i % 2 == 0 ? 1u : 2u) << "frame " << i;
  }
  // The sum follows real time (1000 ms) to within a field.
  EXPECT_NEAR(Time::g_elapsedTimeFields * (1000.0 / 59.94), 1000.0, 1000.0 / 59.94);
  EXPECT_EQ(Time::g_elapsedTimeFields, 60u);
}

TEST_F(TimeToolkitTest, StallCountsFiveFieldsAndCarriesAtMostFiveMore) {
  EXPECT_EQ(FrameFields(500), 5u);
  // 500 ms are 29.97 fields, of which 5 are counted. The missing 24.97 are cut to 5, and the
  // negative sign means that fields are still owed.
  EXPECT_FLOAT_EQ(Time::g_lastErrorTimeFields, -5.0f);
  EXPECT_FLOAT_EQ(Time::g_frameTimeSec, 5.0f / 59.94f);
  // Two-field frames afterwards catch up the carried five fields, no more.
  std::vector<std::uint32_t> after;
  const std::uint64_t ms[] = {33, 34, 33, 33, 34, 33, 33, 34, 33, 33, 34, 33};
  for (std::uint64_t m : ms) after.push_back(FrameFields(m));
  // 33 ms are 1.98 fields, plus 5 owed gives 6.98, limited to 5. The remaining 1.98 and the 2.04
  // of the next frame make 4.02, hence 4, and from then on nearly nothing is owed.
  EXPECT_EQ(after[0], 5u);  // the longest frame counted
  EXPECT_EQ(after[1], 4u);
  for (std::size_t i = 2; i < after.size(); ++i) EXPECT_EQ(after[i], 2u) << "frame " << i;
  // The stall's 5, two for each of the 12 later frames, and the 5 caught up: 34 in all.
  EXPECT_EQ(Time::g_elapsedTimeFields, 5u + 2u * 12u + 5u);
}

TEST_F(TimeToolkitTest, LongerMaximumFrameCountsLongerStalls) {
  Time::SetMaxFrameTimeInFields(2);
  // A request below 5 leaves the limit at 5; larger values are taken as given.
  EXPECT_EQ(Time::g_maxFrameTimeFields, 5u);
  Time::SetMaxFrameTimeInFields(12);
  EXPECT_FLOAT_EQ(Time::g_maxFrameTimeInSec, 12.0f / 59.94f);
  EXPECT_EQ(FrameFields(500), 12u);
}

TEST_F(TimeToolkitTest, ShortFramesCountAtLeastOneField) {
  EXPECT_EQ(FrameFields(0), 1u);
  EXPECT_EQ(FrameFields(2), 1u);
  // The over-count is carried: a later two-field frame counts less.
  FrameFields(4);
  // Three fields were counted for 6 ms, which are only 0.36 fields, so the error is now positive:
  // the count is ahead of real time.
  EXPECT_GE(Time::g_lastErrorTimeFields, 0.0f);
  EXPECT_LE(Time::g_lastErrorTimeFields, 5.0f);
}

TEST_F(TimeToolkitTest, PausedSimulationStandsStillAndResumesWhereItStopped) {
  for (int i = 0; i < 10; ++i) FrameMs(33);
  Logic::Paused(1);
  FrameMs(33);  // the pause becomes current in this frame's poll
  // Taken after the frame in which the pause was requested, since that frame's tick still moved
  // the simulation.
  const std::uint64_t simAtPause = Time::g_simTimeElapsedNS;
  const std::uint32_t simFramesAtPause = Time::g_simFrameCount;
  const std::uint32_t realAtPause = Time::g_elapsedTimeFields;
  for (int i = 0; i < 30; ++i) FrameMs(33);
  EXPECT_EQ(Time::g_simTimeElapsedNS, simAtPause);
  EXPECT_EQ(Time::g_simFrameCount, simFramesAtPause);
  // 30 frames of 33 ms are about 59 fields, so the real clock clearly kept going.
  EXPECT_GT(Time::g_elapsedTimeFields, realAtPause + 50u);
  Logic::Running(1);
  FrameMs(33);  // still paused during this tick; running from its poll on
  EXPECT_EQ(Time::g_simTimeElapsedNS, simAtPause);
  FrameMs(33);
  EXPECT_GT(Time::g_simTimeElapsedNS, simAtPause);
  // In microseconds: a two-field frame is about 33,367, while the paused time would have added
  // roughly a million.
  EXPECT_LT(Time::g_simTimeElapsedNS - simAtPause, 40000u);  // one frame, not the pause
  // Milliseconds are rounded to nearest here, not cut off: 33,367 gives 33 and 33,500 gives 34.
  EXPECT_EQ(Time::g_simTimeElapsedMSec, static_cast<std::uint32_t>((Time::g_simTimeElapsedNS + 500) / 1000));
}

TEST_F(TimeToolkitTest, HalfTimeScaleHalvesTheSimulationStepOnly) {
  Time::SetSimTimeScale(0.5f);
  std::uint64_t elapsed = 0;
  for (int k = 1; k <= 10; ++k) {
    const std::uint64_t target = static_cast<std::uint64_t>(std::llround(k * 2 * kTicksPerField));
    FrameTicks(target - elapsed);
    elapsed = target;
  }
  // Two real fields at scale 0.5 make a simulation step of one field.
  EXPECT_FLOAT_EQ(Time::g_simFrameTimeInSec, 1.0f / 59.94f);
  EXPECT_EQ(Time::g_simFrameTimeMSec, 33u);  // the real frame length
  EXPECT_NEAR(static_cast<double>(Time::g_simTimeElapsedNS), 10e6 / 59.94, 10.0);
  EXPECT_NEAR(Time::g_simTimeElapsedInSec, 10.0 / 59.94, 1e-5);
  EXPECT_EQ(Time::g_elapsedTimeFields, 20u);
}

TEST_F(TimeToolkitTest, DisabledLogicStopsEveryClockAndNothingIsCaughtUp) {
  FrameMs(33);
  const std::uint32_t fields = Time::g_elapsedTimeFields;
  const std::uint32_t frames = Time::g_elapsedFrameCount;
  const std::uint64_t sim = Time::g_simTimeElapsedNS;
  // Unlike a pause, this already holds for the tick of the very next frame, without a poll in
  // between; switching back on works the same way.
  Logic::SetEnabled(0);
  for (int i = 0; i < 20; ++i) FrameMs(33);
  EXPECT_EQ(Time::g_elapsedTimeFields, fields);
  EXPECT_EQ(Time::g_elapsedFrameCount, frames);
  EXPECT_EQ(Time::g_simTimeElapsedNS, sim);
  Logic::SetEnabled(1);
  // If the 660 ms spent disabled were owed, this frame would count 5.
  EXPECT_EQ(FrameFields(33), 2u);  // only this frame's own time
}

TEST_F(TimeToolkitTest, ClocksStandStillWithoutTheTimeManager) {
  FrameMs(33);
  Time::Close();
  EXPECT_EQ(Time::TimeManager::GetSingletonPtr(), nullptr);
  // False because no handler is linked to the tick once the manager is closed.
  EXPECT_FALSE(PXD::SendMsg(m_systemTick));
  const std::uint32_t fields = Time::g_elapsedTimeFields;
  FrameMs(33);
  EXPECT_EQ(Time::g_elapsedTimeFields, fields);
}

TEST_F(TimeToolkitTest, FrameAcrossTheMillisecondWrapCountsNormally) {
  // Closed and opened around the jump of the clock, so that the jump is not measured as a frame.
  Time::Close();
  console::host::SetClockMode(console::host::ClockMode::Virtual,
                              ((std::uint64_t{1} << 32) - 10) * kTicksPerMs);
  Time::Open();
  // The millisecond value goes from 4294967286 to 23, and the difference modulo 2^32 is still 33.
  EXPECT_EQ(FrameFields(33), 2u);
  EXPECT_EQ(FrameFields(34), 2u);
}

TEST_F(TimeToolkitTest, WallClockIsTheTimeBaseInMilliseconds) {
  console::host::SetClockMode(console::host::ClockMode::Virtual, 0);
  // PXD::Time is written out because the alias Time means TULM::Time in this namespace. One tick
  // short of a millisecond still reads 0, so the value is cut off and not rounded.
  EXPECT_EQ(PXD::Time::GetCurTimeInMSec(), 0u);
  console::host::AdvanceClock(kTicksPerMs - 1);
  EXPECT_EQ(PXD::Time::GetCurTimeInMSec(), 0u);
  console::host::AdvanceClock(1);
  EXPECT_EQ(PXD::Time::GetCurTimeInMSec(), 1u);
  console::host::AdvanceClock(OS_TIMER_CLOCK);
  EXPECT_EQ(PXD::Time::GetCurTimeInMSec(), 1001u);
  // Past 2^32 ms the 32-bit value wraps.
  console::host::SetClockMode(console::host::ClockMode::Virtual,
                              (std::uint64_t{1} << 32) * kTicksPerMs + 5 * kTicksPerMs);
  EXPECT_EQ(PXD::Time::GetCurTimeInMSec(), 5u);
  PXD::Time::Open();
  EXPECT_TRUE(PXD::Time::IsOpen());
}

}  // namespace

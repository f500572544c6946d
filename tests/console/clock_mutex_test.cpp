/*
 * Checks the virtual clock, the real clock and the recursive mutex from host threads. In virtual
 * mode time moves by the amounts given to AdvanceClock, so tick counts can be compared exactly,
 * and the fixture goes back to real mode afterwards. The mutex test stands in another owner with
 * short threads that are joined at once.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "console/clock.h"
#include "console/host.h"
#include "console/os.h"

namespace {

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { console::host::SetClockMode(console::host::ClockMode::Virtual); }
  void TearDown() override { console::host::SetClockMode(console::host::ClockMode::Real); }
};

TEST_F(VirtualClock, AdvancesOnlyWhenTold) {
  EXPECT_EQ(OSGetTime(), 0);
  console::host::AdvanceClock(OSMillisecondsToTicks(5));
  EXPECT_EQ(OSGetTime(), 5 * 60750);
  EXPECT_EQ(OSGetTick(), 5u * 60750u);
}

TEST_F(VirtualClock, SleeperWakesWhenTheClockPassesItsDeadline) {
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    console::core::SleepUntil(1000);
    woke = true;
  });
  // The deadline is an absolute time, so it does not matter whether the sleeper has started yet:
  // 999 leaves it waiting, and one more tick reaches 1000.
  console::host::AdvanceClock(999);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(woke);
  console::host::AdvanceClock(1);
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST(OSMutex, IsRecursiveAndRefusesOtherThreads) {
  OSMutex m;
  OSInitMutex(&m);
  OSLockMutex(&m);
  EXPECT_TRUE(OSTryLockMutex(&m));
  EXPECT_EQ(OSGetMutexLockCount(&m), 2);
  bool otherGot = true;
  std::thread([&] { otherGot = OSTryLockMutex(&m); }).join();
  EXPECT_FALSE(otherGot);
  OSUnlockMutex(&m);
  OSUnlockMutex(&m);
  EXPECT_EQ(OSGetMutexLockCount(&m), 0);
  std::thread([&] {
    otherGot = OSTryLockMutex(&m);
    if (otherGot) OSUnlockMutex(&m);
  }).join();
  EXPECT_TRUE(otherGot);
}

TEST(OSClock, RealTimeBaseRunsAtBusOverFour) {
  const OSTime a = OSGetTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const OSTime elapsed = OSGetTime() - a;
  EXPECT_GE(elapsed, OSMillisecondsToTicks(20));
}

}  // namespace

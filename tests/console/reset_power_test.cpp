// Reset and power buttons: callbacks on the interrupt thread, the button
// state, termination signals and the three exits.
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "console/host.h"
#include "console/os.h"
#include "console/vi.h"
#include "wait_for.h"

namespace {

struct Seen {
  std::atomic<int> calls{0};
  std::atomic<bool> onInterruptThread{false};
  std::atomic<bool> heldInterruptLock{false};
};
Seen gReset;
Seen gPower;
Seen gOtherPower;
std::atomic<std::thread::id> gInterruptThread{};

void Record(Seen& seen) {
  seen.onInterruptThread = std::this_thread::get_id() == gInterruptThread.load();
  // Already held by this thread: the recursive lock reports it was disabled.
  seen.heldInterruptLock = OSDisableInterrupts() == FALSE;
  seen.calls.fetch_add(1);
}
void ResetCallback() { Record(gReset); }
void PowerCallback() { Record(gPower); }
void OtherPowerCallback() { Record(gOtherPower); }

void ResetSeen(Seen& seen) {
  seen.calls = 0;
  seen.onInterruptThread = false;
  seen.heldInterruptLock = false;
}

class ResetPowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The virtual clock never moves here: a press must be delivered without
    // any time passing.
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    LearnInterruptThread();
    ResetSeen(gReset);
    ResetSeen(gPower);
    ResetSeen(gOtherPower);
    OSSetResetCallback(nullptr);
    OSSetPowerCallback(nullptr);
  }
  void TearDown() override {
    console::host::PressResetButton(false);
    OSSetResetCallback(nullptr);
    OSSetPowerCallback(nullptr);
    console::host::SetClockMode(console::host::ClockMode::Real);
  }

  // Finds the interrupt thread through an alarm that fires now.
  static void LearnInterruptThread() {
    static OSAlarm alarm;
    static std::atomic<bool> fired;
    fired = false;
    OSCreateAlarm(&alarm);
    OSSetAlarm(&alarm, 0, [](OSAlarm*, OSContext*) {
      gInterruptThread = std::this_thread::get_id();
      fired = true;
    });
    ASSERT_TRUE(console_test::WaitFor([] { return fired.load(); }));
  }
};

TEST_F(ResetPowerTest, CallbacksRunOnTheInterruptThreadHoldingTheLock) {
  EXPECT_EQ(OSSetResetCallback(ResetCallback), nullptr);
  EXPECT_EQ(OSSetPowerCallback(PowerCallback), nullptr);

  console::host::PressResetButton(true);
  ASSERT_TRUE(console_test::WaitFor([] { return gReset.calls.load() == 1; }));
  EXPECT_TRUE(gReset.onInterruptThread);
  EXPECT_TRUE(gReset.heldInterruptLock);

  console::host::PressPowerButton();
  ASSERT_TRUE(console_test::WaitFor([] { return gPower.calls.load() == 1; }));
  EXPECT_TRUE(gPower.onInterruptThread);
  EXPECT_TRUE(gPower.heldInterruptLock);
  EXPECT_EQ(gReset.calls, 1);  // the buttons do not cross
}

TEST_F(ResetPowerTest, SettersReturnTheReplacedCallbackAndOnlyTheNewOneRuns) {
  EXPECT_EQ(OSSetPowerCallback(PowerCallback), nullptr);
  EXPECT_EQ(OSSetPowerCallback(OtherPowerCallback), &PowerCallback);
  console::host::PressPowerButton();
  ASSERT_TRUE(console_test::WaitFor([] { return gOtherPower.calls.load() == 1; }));
  EXPECT_EQ(gPower.calls, 0);
  EXPECT_EQ(OSSetPowerCallback(nullptr), &OtherPowerCallback);

  EXPECT_EQ(OSSetResetCallback(ResetCallback), nullptr);
  EXPECT_EQ(OSSetResetCallback(nullptr), &ResetCallback);
}

TEST_F(ResetPowerTest, EveryPressIsDeliveredEvenWhenTheyComeTogether) {
  OSSetPowerCallback(PowerCallback);
  // With interrupts disabled nothing can be delivered yet; all three presses
  // wait and then each one reaches the callback.
  const BOOL level = OSDisableInterrupts();
  for (int i = 0; i < 3; ++i) console::host::PressPowerButton();
  EXPECT_EQ(gPower.calls, 0);
  OSRestoreInterrupts(level);
  ASSERT_TRUE(console_test::WaitFor([] { return gPower.calls.load() == 3; }));
}

TEST_F(ResetPowerTest, ResetButtonStateFollowsTheButtonAndTheCallbackRunsOnEachPress) {
  OSSetResetCallback(ResetCallback);
  EXPECT_FALSE(OSGetResetButtonState());
  console::host::PressResetButton(true);
  EXPECT_TRUE(OSGetResetButtonState());
  ASSERT_TRUE(console_test::WaitFor([] { return gReset.calls.load() == 1; }));
  console::host::PressResetButton(true);  // still held: not a new press
  console::host::PressResetButton(false);
  EXPECT_FALSE(OSGetResetButtonState());
  console::host::PressResetButton(true);
  ASSERT_TRUE(console_test::WaitFor([] { return gReset.calls.load() == 2; }));
  // A power press queued after them is delivered after any stray third reset.
  OSSetPowerCallback(PowerCallback);
  console::host::PressPowerButton();
  ASSERT_TRUE(console_test::WaitFor([] { return gPower.calls.load() == 1; }));
  EXPECT_EQ(gReset.calls, 2);
}

TEST_F(ResetPowerTest, TerminationSignalPressesThePowerButtonAndHangupTheReset) {
  OSSetPowerCallback(PowerCallback);
  OSSetResetCallback(ResetCallback);
  ASSERT_TRUE(console::host::InstallTerminationSignals());
  std::raise(SIGTERM);
  ASSERT_TRUE(console_test::WaitFor([] { return gPower.calls.load() == 1; }));
  EXPECT_TRUE(gPower.onInterruptThread);
  std::raise(SIGHUP);
  ASSERT_TRUE(console_test::WaitFor([] { return gReset.calls.load() == 1; }));
  console::host::RemoveTerminationSignals();
  EXPECT_EQ(gPower.calls, 1);
}

using ResetPowerDeathTest = ResetPowerTest;

void IgnorePower() {}

TEST_F(ResetPowerDeathTest, SecondTerminationSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OSSetPowerCallback(IgnorePower);
        console::host::InstallTerminationSignals();
        std::raise(SIGINT);
        std::raise(SIGTERM);
        std::_Exit(99);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(ResetPowerDeathTest, ExitsEndTheProcessWithTheirOwnCodeAndSayWhich) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The line goes to stdout; the children send it to stderr to match it.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        OSRestart(3);
      },
      ::testing::ExitedWithCode(OS_HOST_EXIT_RESTART), "OSRestart: restart \\(reset code 3\\)");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        OSReturnToMenu();
      },
      ::testing::ExitedWithCode(OS_HOST_EXIT_RETURN_TO_MENU), "OSReturnToMenu: return to the system menu");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        OSShutdownSystem();
      },
      ::testing::ExitedWithCode(OS_HOST_EXIT_SHUTDOWN), "OSShutdownSystem: power off");
}

TEST_F(ResetPowerDeathTest, PowerPressWithoutCallbackShutsDown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        console::host::PressPowerButton();
        for (;;) pause();
      },
      ::testing::ExitedWithCode(OS_HOST_EXIT_SHUTDOWN), "OSShutdownSystem: power off");
}

}  // namespace

namespace {

// --frames N: the N-th flushed frame presses the power button once. A flush
// without a new frame buffer (a mode change) is no frame.
TEST_F(ResetPowerTest, FrameLimitPressesPowerOnTheLastFrame) {
  OSSetPowerCallback(PowerCallback);
  auto& options = console::host::MutableOptions();
  const s64 saved = options.frames;
  options.frames = 3;
  static std::uint8_t frameBuffer[16];
  auto present = [] {
    VISetNextFrameBuffer(frameBuffer);
    VIFlush();
  };
  present();
  VIFlush();
  present();
  EXPECT_EQ(gPower.calls, 0);
  present();
  ASSERT_TRUE(console_test::WaitFor([] { return gPower.calls.load() == 1; }));
  present();
  options.frames = saved;
  EXPECT_EQ(gPower.calls, 1);
}

TEST(SleepTicks, UnderTheVirtualClockTheSleeperMovesTheClock) {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  const OSTime before = OSGetTime();
  OSSleepTicks(OSMillisecondsToTicks(5));
  EXPECT_EQ(OSGetTime() - before, OSMillisecondsToTicks(5));
  OSSleepTicks(0);
  OSSleepTicks(-1);
  EXPECT_EQ(OSGetTime() - before, OSMillisecondsToTicks(5));
  console::host::SetClockMode(console::host::ClockMode::Real);
}

// A worker that steps and sleeps in a loop must not run the virtual clock
// ahead of the main thread's frames; it wakes when the main thread has moved
// the clock past its deadline. The main thread moves the clock a millisecond
// at a time (the worker may read its start before or after any step), so the
// clock reads exactly what the main thread added when the worker wakes.
TEST(SleepTicks, UnderTheVirtualClockAnotherThreadWaitsForTheMainThreadToMoveTheClock) {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  const OSTime start = OSGetTime();
  std::atomic<bool> sleeping{false}, woke{false};
  std::thread worker([&] {
    sleeping = true;
    OSSleepTicks(OSMillisecondsToTicks(5));
    woke = true;
  });
  ASSERT_TRUE(console_test::WaitFor([&] { return sleeping.load(); }));
  OSTime added = 0;
  while (!woke.load() && added < OSMillisecondsToTicks(100)) {
    EXPECT_EQ(OSGetTime() - start, added);  // the worker added nothing
    console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(1)));
    added += OSMillisecondsToTicks(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_TRUE(woke.load());
  EXPECT_GE(added, OSMillisecondsToTicks(5));
  EXPECT_EQ(OSGetTime() - start, added);
  console::host::SetClockMode(console::host::ClockMode::Real);
}

// When nothing else moves the clock (the main thread waits for the worker),
// the worker's sleep moves it itself, by its own length only.
TEST(SleepTicks, UnderTheVirtualClockAWorkerMovesAClockThatStandsStill) {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  const OSTime start = OSGetTime();
  std::thread worker([] { OSSleepTicks(OSMillisecondsToTicks(5)); });
  worker.join();
  EXPECT_EQ(OSGetTime() - start, OSMillisecondsToTicks(5));
  console::host::SetClockMode(console::host::ClockMode::Real);
}

// The virtual clock with the lockstep run mode set as asked, for one test.
struct ScopedLockstep {
  explicit ScopedLockstep(bool on) {
    console::host::MutableOptions().lockstep = on;
    console::host::SetClockMode(console::host::ClockMode::Virtual);
  }
  ~ScopedLockstep() {
    console::host::MutableOptions().lockstep = false;
    console::host::SetClockMode(console::host::ClockMode::Real);
  }
};

// Lockstep off, a worker's sleep keeps its free rule after the main thread
// has moved the clock: when the clock then stands still without the main
// thread waiting for the worker, the sleeper moves it itself after the stall,
// by its own length only. (The lockstep rule would hold it for the 20 s hold
// patience; the bound below is far shorter.)
TEST(SleepTicks, WithoutLockstepAWorkerMovesAStillClockAfterTheMainThreadMovedIt) {
  const ScopedLockstep mode(false);
  ASSERT_FALSE(console::host::Lockstep());
  console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(1)));
  const OSTime start = OSGetTime();
  std::atomic<bool> woke{false};
  std::thread worker([&] {
    OSSleepTicks(OSMillisecondsToTicks(5));
    woke = true;
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!woke.load() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(woke.load());
  worker.join();
  EXPECT_EQ(OSGetTime() - start, OSMillisecondsToTicks(5));
}

// Lockstep on, a worker's sleep ends as a clock event: the advance that
// reaches its end marks it due, and the main thread's next advance wakes it
// at that time and waits until it has stepped and waits again before it moves
// the clock. The main thread advances a millisecond at a time with no host
// pause, so without lockstep the worker would fall behind: here each step is
// done, at the time the advance started from, before that advance returns,
// and the steps lie exactly one sleep apart.
TEST(SleepTicks, WithLockstepAWorkersSleepEndsAsAClockEvent) {
  const ScopedLockstep mode(true);
  ASSERT_TRUE(console::host::Lockstep());
  const OSTime sleep = OSMillisecondsToTicks(5);
  console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(1)));  // the main thread drives the clock
  constexpr int kSteps = 3;
  OSTime woke[kSteps] = {};
  std::atomic<int> steps{0};
  std::atomic<bool> started{false};
  std::thread worker([&] {
    started = true;
    for (int k = 0; k < kSteps; ++k) {
      OSSleepTicks(sleep);
      woke[k] = OSGetTime();
      steps.store(k + 1, std::memory_order_release);
    }
  });
  ASSERT_TRUE(console_test::WaitFor([&] { return started.load(); }));
  struct Advance {
    OSTime from;
    int stepsAfter;
  };
  std::vector<Advance> advances;
  while (steps.load() < kSteps && advances.size() < 200) {
    const OSTime from = OSGetTime();
    console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(1)));
    advances.push_back({from, steps.load(std::memory_order_acquire)});
  }
  worker.join();
  ASSERT_EQ(steps.load(), kSteps);
  for (int k = 1; k < kSteps; ++k) EXPECT_EQ(woke[k] - woke[k - 1], sleep) << "step " << k;
  for (const Advance& a : advances) {
    int due = 0;
    for (OSTime t : woke) due += t <= a.from ? 1 : 0;
    EXPECT_EQ(a.stepsAfter, due) << "advance from " << a.from;
  }
}

// The first steps of the started threads below: host work long enough for a
// starter that did not wait to pass it, then a mark, then a wait of each kind.
std::atomic<int> gStartStep{0};
OSMessageQueue gStartQueue;
OSMessage gStartSlot[1];
OSMutex gStartLock;

void StartWork() {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  gStartStep = 1;
}

// Lockstep on, a thread started runs until it first waits (or ends) before
// OSResumeThread returns to its starter, whatever the host makes of the two.
TEST(LockstepStart, AStartedThreadRunsToItsFirstWaitBeforeItsStarterGoesOn) {
  const ScopedLockstep mode(true);
  console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(1)));  // the main thread drives the clock
  struct Case {
    const char* wait;
    OSThreadStartFunction body;
  };
  const Case cases[] = {
      {"a sleep", [](void*) -> void* {
         StartWork();
         OSSleepTicks(OSMillisecondsToTicks(5));
         return nullptr;
       }},
      {"a message", [](void*) -> void* {
         StartWork();
         OSReceiveMessage(&gStartQueue, nullptr, OS_MESSAGE_BLOCK);
         return nullptr;
       }},
      {"its starter's lock", [](void*) -> void* {
         StartWork();
         OSLockMutex(&gStartLock);
         OSUnlockMutex(&gStartLock);
         return nullptr;
       }},
      {"its end", [](void*) -> void* {
         StartWork();
         return nullptr;
       }},
  };
  OSInitMutex(&gStartLock);
  for (const Case& c : cases) {
    gStartStep = 0;
    OSInitMessageQueue(&gStartQueue, gStartSlot, 1);
    OSThread thread;
    ASSERT_TRUE(OSCreateThread(&thread, c.body, nullptr, nullptr, 0, 16, 0));
    OSLockMutex(&gStartLock);
    const auto resumed = std::chrono::steady_clock::now();
    OSResumeThread(&thread);
    EXPECT_EQ(gStartStep.load(), 1) << "first wait: " << c.wait;
    EXPECT_LT(std::chrono::steady_clock::now() - resumed, std::chrono::seconds(10)) << c.wait;
    OSUnlockMutex(&gStartLock);
    OSSendMessage(&gStartQueue, nullptr, OS_MESSAGE_NOBLOCK);
    for (int k = 0; k < 50 && !OSIsThreadTerminated(&thread); ++k)
      console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(1)));
    EXPECT_TRUE(OSJoinThread(&thread, nullptr)) << c.wait;
  }
}

// Lockstep on, a poll settles the clock's holds first: work another thread
// holds the clock for is done when SettleClockHolds returns, however long the
// host takes over it.
TEST(LockstepSettle, APollWaitsForTheWorkHeldOnTheClock) {
  const ScopedLockstep mode(true);
  console::host::ClockHold hold;
  console::host::TakeClockHold(&hold);  // as a file worker's queue does
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    done = true;
    console::host::ReleaseClockHold(&hold);
  });
  console::host::SettleClockHolds();
  EXPECT_TRUE(done.load());
  worker.join();
}

}  // namespace

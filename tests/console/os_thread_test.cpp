/*
 * Checks the threads, semaphores, message queues, alarms, interrupt lock and arenas of the OS
 * layer against real host threads. A thread is created suspended, resumed, and then joined, or
 * detached and watched until it ends. Tests that depend on exact times use the VirtualTime fixture
 * and move the clock themselves with AdvanceClock; the others run on real time. Alarm handlers are
 * plain functions, so they get their state through the alarm's user data or from static variables.
 * Whatever a parked thread may still touch has to outlive its test, which is why some of the
 * shared state is static.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/os.h"
#include "console/wait_for.h"

namespace {

using console_test::WaitFor;

// Selecting the virtual clock starts it at 0, so the deadlines in these tests can be read as
// absolute times. Real time is put back afterwards because the mode applies to the whole process.
class VirtualTime : public ::testing::Test {
 protected:
  void SetUp() override { console::host::SetClockMode(console::host::ClockMode::Virtual); }
  void TearDown() override { console::host::SetClockMode(console::host::ClockMode::Real); }
};

void* Echo(void* p) { return p; }

// Stays blocked until the test signals, which lets the test decide when the thread may end. The 7
// shows that a joined value came from here.
void* WaitOnSemaphore(void* p) {
  OSWaitSemaphore(static_cast<OSSemaphore*>(p));
  return reinterpret_cast<void*>(7);
}

TEST(OSThreads, StartSuspendedAndRunOnlyAfterResume) {
  OSSemaphore gate;
  OSInitSemaphore(&gate, 0);
  OSThread thread;
  static char stack[4096];
  // The stack is handed over by its upper end, one past the last byte, together with its size.
  ASSERT_TRUE(OSCreateThread(&thread, WaitOnSemaphore, &gate, stack + sizeof stack, sizeof stack, 12, 0));
  EXPECT_EQ(OSGetThreadPriority(&thread), 12);
  EXPECT_EQ(thread.stackSize, 4096u);
  EXPECT_FALSE(OSIsThreadTerminated(&thread));
  // Returns the suspend count from before the call: 1, since a new thread is suspended once.
  EXPECT_EQ(OSResumeThread(&thread), 1);
  OSSignalSemaphore(&gate);
  void* value = nullptr;
  ASSERT_TRUE(OSJoinThread(&thread, &value));
  EXPECT_EQ(value, reinterpret_cast<void*>(7));
  EXPECT_TRUE(OSIsThreadTerminated(&thread));
  EXPECT_FALSE(OSJoinThread(&thread, &value));  // joined once only
}

TEST(OSThreads, RefuseBadPrioritiesAndDetachedJoins) {
  OSThread thread;
  // Priorities run from 0 to 31. Both neighbours of that range are refused at creation, and 31
  // itself is accepted.
  EXPECT_FALSE(OSCreateThread(&thread, Echo, nullptr, nullptr, 0, 32, 0));
  EXPECT_FALSE(OSCreateThread(&thread, Echo, nullptr, nullptr, 0, -1, 0));
  ASSERT_TRUE(OSCreateThread(&thread, Echo, nullptr, nullptr, 0, 31, OS_THREAD_ATTR_DETACH));
  OSResumeThread(&thread);
  EXPECT_FALSE(OSJoinThread(&thread, nullptr));
  // A detached thread cannot be joined, so the test polls for its end. It also must not return
  // earlier, because the thread's record lives on this stack.
  EXPECT_TRUE(WaitFor([&] { return OSIsThreadTerminated(&thread) != 0; }));
  EXPECT_FALSE(OSSetThreadPriority(&thread, 40));
  EXPECT_TRUE(OSSetThreadPriority(&thread, 0));
  EXPECT_EQ(OSGetThreadPriority(&thread), 0);
}

TEST(OSThreads, CurrentThreadIsTheRecordTheThreadRunsOn) {
  OSThread* main = OSGetCurrentThread();
  EXPECT_EQ(main, OSGetCurrentThread());
  OSThread thread;
  // The thread returns its own idea of the current thread, so the join hands over a pointer to
  // compare with the record it was created on.
  ASSERT_TRUE(OSCreateThread(&thread, [](void*) -> void* { return OSGetCurrentThread(); }, nullptr,
                             nullptr, 0, 16, 0));
  OSResumeThread(&thread);
  void* seen = nullptr;
  ASSERT_TRUE(OSJoinThread(&thread, &seen));
  EXPECT_EQ(seen, &thread);
  // A host thread the layer did not start gets a record of its own.
  OSThread* foreign = nullptr;
  // Joining before the checks makes sure that `foreign` has been written.
  std::thread([&] { foreign = OSGetCurrentThread(); }).join();
  EXPECT_NE(foreign, nullptr);
  EXPECT_NE(foreign, main);
}

TEST(OSThreads, CancelledBeforeStartNeverRuns) {
  std::atomic<bool> ran{false};
  OSThread thread;
  ASSERT_TRUE(OSCreateThread(&thread, [](void* p) -> void* {
    static_cast<std::atomic<bool>*>(p)->store(true);
    return nullptr;
  }, &ran, nullptr, 0, 16, 0));
  // Cancelled while still suspended, the thread counts as terminated at once. The resume after it
  // must not start the function, and the join still succeeds.
  OSCancelThread(&thread);
  EXPECT_TRUE(OSIsThreadTerminated(&thread));
  OSResumeThread(&thread);
  ASSERT_TRUE(OSJoinThread(&thread, nullptr));
  EXPECT_FALSE(ran);
}

TEST(OSThreads, CancelledThreadParksAtItsNextBlockingCall) {
  struct Shared {
    OSSemaphore started, go;
    std::atomic<bool> passed{false};
  };
  // The detached thread may still be polling `go` when the test returns, and
  // parks for good: what it reads outlives the test.
  static Shared s;
  // The static object is set up again by hand, because its initializer runs once even if the test
  // is repeated in the same process.
  s.passed = false;
  OSInitSemaphore(&s.started, 0);
  OSInitSemaphore(&s.go, 0);
  OSThread thread;
  ASSERT_TRUE(OSCreateThread(&thread, [](void* p) -> void* {
    auto* s = static_cast<Shared*>(p);
    // Tells the test that the function is running. After this the thread polls the count instead
    // of waiting on `go`, so the cancel cannot park it before it gets to the yield.
    OSSignalSemaphore(&s->started);
    while (OSGetSemaphoreCount(&s->go) == 0) std::this_thread::yield();
    OSYieldThread();  // parks here once cancelled
    s->passed = true;
    return nullptr;
  }, &s, nullptr, 0, 16, OS_THREAD_ATTR_DETACH));
  OSResumeThread(&thread);
  // Makes sure that the cancel meets a running thread; without this wait it could come before the
  // start, which is the case of the test above.
  OSWaitSemaphore(&s.started);
  OSCancelThread(&thread);
  // The record is marked terminated right away, although the host thread behind it is still going
  // round its loop.
  EXPECT_TRUE(OSIsThreadTerminated(&thread));
  OSSignalSemaphore(&s.go);
  // The thread can no longer reach the line after its yield.
  OSThread probe;
  // Running another thread from start to end gives the cancelled one time to get as far as its
  // yield before `passed` is read.
  ASSERT_TRUE(OSCreateThread(&probe, Echo, nullptr, nullptr, 0, 16, 0));
  OSResumeThread(&probe);
  OSJoinThread(&probe, nullptr);
  EXPECT_FALSE(s.passed);
}

// A thread woken from a queue stops counting as asleep at the wake, before
// it runs, and a queue set up again meanwhile keeps that wake: a starter that
// counts the sleepers and then waits for one more (the sound driver's start)
// sees the count its own thread's first sleep completes.
TEST(OSThreadQueues, AWokenThreadStopsCountingAtTheWakeAndASetUpKeepsIt) {
  struct Shared {
    OSThreadQueue queue;
    OSSemaphore again;
    std::atomic<int> wakes{0};
  };
  static Shared& s = *new Shared;  // the sleeper parks on the queue for good
  OSInitThreadQueue(&s.queue);
  OSInitSemaphore(&s.again, 0);
  OSThread thread;
  ASSERT_TRUE(OSCreateThread(&thread, [](void* p) -> void* {
    auto* s = static_cast<Shared*>(p);
    for (;;) {
      OSSleepThread(&s->queue);
      s->wakes.fetch_add(1);
      // Keeps the woken thread off the queue until the test has read the count; otherwise it could
      // be asleep again by then and be counted.
      OSWaitSemaphore(&s->again);
    }
    return nullptr;
  }, &s, nullptr, 0, 16, OS_THREAD_ATTR_DETACH));
  OSResumeThread(&thread);
  // The first wake must find the thread asleep, since a wake with no sleeper would be lost and the
  // round below would wait in vain.
  OSWaitForSleepers(&s.queue, 1);
  for (int round = 1; round <= 20; ++round) {
    OSWakeupThread(&s.queue);
    // Set up again between the wake and the moment the thread has surely run, which is where a
    // wake could get lost.
    OSInitThreadQueue(&s.queue);
    const s32 asleep = OSGetThreadQueueSleepers(&s.queue);
    ASSERT_EQ(asleep, 0) << "round " << round;
    // The wake counter reaching the round's number shows that the wake got through in spite of the
    // new set-up.
    ASSERT_TRUE(WaitFor([&] { return s.wakes.load() == round; })) << "round " << round;
    OSSignalSemaphore(&s.again);
    // Waits until the thread is back on the queue, so the next round starts from the same state as
    // the first.
    OSWaitForSleepers(&s.queue, asleep + 1);
  }
  OSCancelThread(&thread);
}

TEST_F(VirtualTime, TimedTerminationWaitEndsAtTheVirtualDeadline) {
  OSSemaphore gate;
  OSInitSemaphore(&gate, 0);
  OSThread thread;
  ASSERT_TRUE(OSCreateThread(&thread, WaitOnSemaphore, &gate, nullptr, 0, 16, 0));
  OSResumeThread(&thread);
  // -1 is neither TRUE nor FALSE, so the test can see that the wait has not returned yet.
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = OSWaitThreadTerminated(&thread, 1000); });
  // One tick short of the deadline the waiter must still be waiting. The next tick ends the wait
  // with FALSE, as the thread itself is still blocked on the gate.
  console::host::AdvanceClock(999);
  EXPECT_EQ(result, -1);
  console::host::AdvanceClock(1);
  waiter.join();
  EXPECT_EQ(result, FALSE);
  // Once the gate opens the thread can finish, and the same call reports TRUE well ahead of its
  // distant deadline.
  OSSignalSemaphore(&gate);
  EXPECT_TRUE(OSWaitThreadTerminated(&thread, 0x7FFFFFFFFFFFLL));
  OSJoinThread(&thread, nullptr);
}

TEST(OSSemaphores, TryWaitIsNegativeOnlyWhenNothingWasTaken) {
  OSSemaphore sem;
  OSInitSemaphore(&sem, 2);
  // The result is the count that is left, so taking the last one gives 0 and is a success. Callers
  // must test for a negative value, not for zero.
  EXPECT_EQ(OSTryWaitSemaphore(&sem), 1);
  EXPECT_EQ(OSTryWaitSemaphore(&sem), 0);
  EXPECT_LT(OSTryWaitSemaphore(&sem), 0);
  EXPECT_EQ(OSGetSemaphoreCount(&sem), 0);
  EXPECT_EQ(OSSignalSemaphore(&sem), 1);
  EXPECT_EQ(OSWaitSemaphore(&sem), 0);
}

TEST_F(VirtualTime, TimedSemaphoreWaitEitherTakesOrExpiresAtTheDeadline) {
  OSSemaphore sem;
  OSInitSemaphore(&sem, 0);
  EXPECT_EQ(OSTimedWaitSemaphore(&sem, 0), -1);  // deadline already reached
  // Expiry is reported as -1, so a different value marks the wait as still running.
  std::atomic<s32> result{-100};
  std::thread waiter([&] { result = OSTimedWaitSemaphore(&sem, 500); });
  console::host::AdvanceClock(499);
  EXPECT_EQ(result, -100);
  console::host::AdvanceClock(1);
  waiter.join();
  EXPECT_EQ(result, -1);

  // The clock stands at 500 and is not moved again, so the signal is what ends this wait. It may
  // come before or after the taker starts waiting; either way it takes the one count and leaves 0.
  std::thread taker([&] { result = OSTimedWaitSemaphore(&sem, 5000); });
  OSSignalSemaphore(&sem);
  taker.join();
  EXPECT_EQ(result, 0);
}

TEST(OSMessageQueues, NonBlockingSendDropsWhenFullAndReceiveFailsWhenEmpty) {
  OSMessage slots[2];
  OSMessageQueue q;
  OSInitMessageQueue(&q, slots, 2);
  OSMessage m = nullptr;
  EXPECT_FALSE(OSReceiveMessage(&q, &m, OS_MESSAGE_NOBLOCK));
  EXPECT_TRUE(OSSendMessage(&q, reinterpret_cast<OSMessage>(1), OS_MESSAGE_NOBLOCK));
  EXPECT_TRUE(OSSendMessage(&q, reinterpret_cast<OSMessage>(2), OS_MESSAGE_NOBLOCK));
  EXPECT_FALSE(OSSendMessage(&q, reinterpret_cast<OSMessage>(3), OS_MESSAGE_NOBLOCK));
  // Order is kept across the ring's wrap.
  const uintptr_t expected[] = {1, 2, 4};
  for (uintptr_t want : expected) {
    ASSERT_TRUE(OSReceiveMessage(&q, &m, OS_MESSAGE_NOBLOCK));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m), want);
    if (want == 1) {
      EXPECT_TRUE(OSSendMessage(&q, reinterpret_cast<OSMessage>(4), OS_MESSAGE_NOBLOCK));
    }
  }
  EXPECT_FALSE(OSReceiveMessage(&q, &m, OS_MESSAGE_NOBLOCK));
}

TEST(OSMessageQueues, BlockingCallsWaitForTheOtherSide) {
  OSMessage slot;
  OSMessageQueue q;
  OSInitMessageQueue(&q, &slot, 1);
  OSMessage got = nullptr;
  std::thread receiver([&] { OSReceiveMessage(&q, &got, OS_MESSAGE_BLOCK); });
  // It does not matter which side comes first: the message waits in its slot, or the receiver
  // waits for the message.
  OSSendMessage(&q, reinterpret_cast<OSMessage>(9), OS_MESSAGE_BLOCK);
  receiver.join();
  EXPECT_EQ(got, reinterpret_cast<OSMessage>(9));
  OSSendMessage(&q, reinterpret_cast<OSMessage>(1), OS_MESSAGE_NOBLOCK);
  // The single slot still holds 1, so this send can finish only after the first receive below. The
  // second receive then waits for 2 if it has not arrived yet.
  std::thread sender([&] { OSSendMessage(&q, reinterpret_cast<OSMessage>(2), OS_MESSAGE_BLOCK); });
  OSReceiveMessage(&q, &got, OS_MESSAGE_BLOCK);
  EXPECT_EQ(got, reinterpret_cast<OSMessage>(1));
  OSReceiveMessage(&q, &got, OS_MESSAGE_BLOCK);
  EXPECT_EQ(got, reinterpret_cast<OSMessage>(2));
  sender.join();
}

// Notes how often an alarm fired and at what time. The fields are atomic because a handler may run
// on another thread than the test.
struct Recorder {
  std::atomic<int> count{0};
  std::atomic<OSTime> lastTime{-1};
  static void Handler(OSAlarm* alarm, OSContext*) {
    auto* r = static_cast<Recorder*>(OSGetAlarmUserData(alarm));
    // Stored before the count goes up, so a test that sees the new count also sees the time that
    // belongs to it.
    r->lastTime = OSGetTime();
    ++r->count;
  }
};

TEST_F(VirtualTime, PeriodicAlarmFiresOncePerPeriodAtItsOwnDeadline) {
  Recorder r;
  OSAlarm alarm;
  OSCreateAlarm(&alarm);
  OSSetAlarmUserData(&alarm, &r);
  OSSetPeriodicAlarm(&alarm, OSGetTime(), 1000, Recorder::Handler);
  console::host::AdvanceClock(999);
  EXPECT_EQ(r.count, 0);
  console::host::AdvanceClock(1);
  EXPECT_EQ(r.count, 1);
  // One jump over many periods fires each one, each at its own time.
  console::host::AdvanceClock(9500);
  EXPECT_EQ(r.count, 10);
  EXPECT_EQ(r.lastTime, 10000);
  EXPECT_EQ(OSGetTime(), 10500);
  OSCancelAlarm(&alarm);
  console::host::AdvanceClock(5000);
  EXPECT_EQ(r.count, 10);
}

TEST_F(VirtualTime, OneShotAlarmsFireInDeadlineOrder) {
  // Static because the handler below has no captures: it must convert to a plain function pointer.
  // It is cleared first in case the test runs more than once.
  static std::vector<int> order;
  order.clear();
  OSAlarm alarms[3];
  const OSTime delays[3] = {300, 100, 200};
  for (int i = 0; i < 3; ++i) {
    OSCreateAlarm(&alarms[i]);
    OSSetAlarmUserData(&alarms[i], reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    OSSetAlarm(&alarms[i], delays[i], [](OSAlarm* a, OSContext*) {
      order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(OSGetAlarmUserData(a))));
    });
  }
  console::host::AdvanceClock(1000);
  // The delays 300, 100 and 200 belong to alarms 0, 1 and 2, so by deadline the order is 1, 2, 0,
  // whatever order they were set in.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
  console::host::AdvanceClock(1000);
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(VirtualTime, AlarmHandlerCanWakeABlockedReceiver) {
  OSMessage slot;
  static OSMessageQueue q;
  OSInitMessageQueue(&q, &slot, 1);
  OSAlarm alarm;
  OSCreateAlarm(&alarm);
  OSSetAlarm(&alarm, 50, [](OSAlarm*, OSContext*) {
    // The queue is empty at this point, so the send succeeds without waiting, and the handler
    // cannot block the clock.
    OSSendMessage(&q, reinterpret_cast<OSMessage>(5), OS_MESSAGE_NOBLOCK);
  });
  OSMessage got = nullptr;
  std::thread receiver([&] { OSReceiveMessage(&q, &got, OS_MESSAGE_BLOCK); });
  console::host::AdvanceClock(50);
  receiver.join();
  EXPECT_EQ(got, reinterpret_cast<OSMessage>(5));
}

TEST_F(VirtualTime, PendingAlarmsKeepTheirRemainingTimeAcrossAClockRestart) {
  Recorder r;
  OSAlarm alarm;
  OSCreateAlarm(&alarm);
  OSSetAlarmUserData(&alarm, &r);
  console::host::AdvanceClock(10000);
  OSSetAlarm(&alarm, 300, Recorder::Handler);
  // The alarm was due at 10300 with 300 ticks to go. The restart keeps those 300 ticks and not the
  // old deadline, which now lies far ahead, so it fires at 300.
  console::host::SetClockMode(console::host::ClockMode::Virtual);  // back to 0
  console::host::AdvanceClock(299);
  EXPECT_EQ(r.count, 0);
  console::host::AdvanceClock(1);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.lastTime, 300);

  OSSetAlarm(&alarm, 300, Recorder::Handler);
  // The same rule with a chosen start: 300 ticks are left, so the alarm fires at 1000000 + 300.
  console::host::SetClockMode(console::host::ClockMode::Virtual, 1000000);  // a chosen start
  EXPECT_EQ(OSGetTime(), 1000000);
  console::host::AdvanceClock(300);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.lastTime, 1000300);
}

TEST_F(VirtualTime, HandlersWaitWhileInterruptsAreDisabled) {
  Recorder r;
  OSAlarm alarm;
  OSCreateAlarm(&alarm);
  OSSetAlarmUserData(&alarm, &r);
  OSSetAlarm(&alarm, 10, Recorder::Handler);
  // Returns whether interrupts were enabled before, and that value goes back to
  // OSRestoreInterrupts. Nested pairs work because the inner one restores "disabled".
  const BOOL level = OSDisableInterrupts();
  EXPECT_TRUE(level);
  EXPECT_FALSE(OSDisableInterrupts());  // nested: already disabled
  console::host::AdvanceClock(100);     // cannot wait for the handler here
  EXPECT_EQ(r.count, 0);
  EXPECT_FALSE(OSRestoreInterrupts(FALSE));  // the inner level keeps them disabled
  EXPECT_EQ(r.count, 0);
  // Now the pending handler may run, on a thread of its own, so the test waits for it. The clock
  // has already reached 100 by then, which is why the handler sees 100 and not its deadline of 10.
  OSRestoreInterrupts(level);
  EXPECT_TRUE(WaitFor([&] { return r.count == 1; }));
  EXPECT_EQ(r.lastTime, 100);
}

TEST(OSInterrupts, DisabledRegionsExcludeEachOther) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      const BOOL level = OSDisableInterrupts();
      // fetch_add returns the value from before. Anything but 0 means that the other thread was
      // between its add and its sub, inside the same kind of region.
      if (inside.fetch_add(1) != 0) ++overlaps;
      inside.fetch_sub(1);
      OSRestoreInterrupts(level);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(overlaps, 0);
}

TEST(OSArenas, BoundsAreAlignedSettableAndWritable) {
  auto* lo1 = static_cast<u8*>(OSGetMEM1ArenaLo());
  auto* hi1 = static_cast<u8*>(OSGetMEM1ArenaHi());
  auto* lo2 = static_cast<u8*>(OSGetMEM2ArenaLo());
  auto* hi2 = static_cast<u8*>(OSGetMEM2ArenaHi());
  EXPECT_EQ(hi1 - lo1, 24 * 1024 * 1024);
  EXPECT_EQ(hi2 - lo2, 64 * 1024 * 1024);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(lo1) % 32, 0u);
  EXPECT_EQ(OSGetArenaLo(), lo1);
  // Touches the first byte of one arena and the last of the other; the upper bound is one past the
  // end, so the last byte is at -1.
  lo1[0] = 1;
  hi2[-1] = 2;
  OSSetArenaLo(lo1 + 64);
  EXPECT_EQ(OSGetMEM1ArenaLo(), lo1 + 64);
  // The arena bounds are shared by the whole process, so the old one is put back for whatever runs
  // next.
  OSSetArenaLo(lo1);
}

}  // namespace

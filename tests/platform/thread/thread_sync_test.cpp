/*
 * Tests the threading layer: priorities, thread time, atomics, mutexes, semaphores, conditions and
 * threads. Timed tests run on a virtual clock that the test advances itself, so a wait can be
 * checked one millisecond before its deadline and again at it. Elsewhere, helper threads are held
 * on a semaphore or counted under a mutex until the test has looked at them. Results written by
 * helper threads are atomic, guarded by the tested mutex, or read after a join.
 */
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/os.h"
#include "console/wait_for.h"
#include "platform/thread/atomic_int.h"
#include "platform/thread/condition.h"
#include "platform/thread/mutex.h"
#include "platform/thread/semaphore.h"
#include "platform/thread/thread.h"
#include "platform/thread/thread_time.h"

namespace {

using namespace KZ::Thread;
using console_test::WaitFor;

// The time base ticks at a quarter of the bus clock; dividing by another 1000 gives ticks per
// millisecond.
constexpr u64 kTicksPerMs = OS_BUS_CLOCK / 4000;

// Switches the process-wide clock to virtual for one test and back to real afterwards, so tests
// without this fixture are not left with a clock that stands still.
class ThreadLayerClock : public ::testing::Test {
 protected:
  void SetUp() override { console::host::SetClockMode(console::host::ClockMode::Virtual); }
  void TearDown() override { console::host::SetClockMode(console::host::ClockMode::Real); }
  static void AdvanceMs(u64 ms) { console::host::AdvanceClock(ms * kTicksPerMs); }
};

TEST(ThreadPriority, MapsToSixteenMinusPClamped) {
  // The two ends show the clamp: -20 would give 36 and becomes 31, and 20 would give -4 and
  // becomes 0.
  const struct {
    int wrapper;
    int os;
  } cases[] = {{-20, 31}, {-16, 31}, {-15, 31}, {-1, 17}, {0, 16}, {2, 14}, {16, 0}, {20, 0}};
  for (const auto& c : cases) {
    EXPECT_TRUE(SetThreadPriority(c.wrapper));
    EXPECT_EQ(OSGetThreadPriority(OSGetCurrentThread()), c.os) << "p = " << c.wrapper;
  }
  // The loop changed the priority of the test's own thread, so it is put back to the middle value,
  // 16 for the OS.
  SetThreadPriority(0);
}

TEST_F(ThreadLayerClock, ThreadTimeIsMillisecondsOfTheTimeBase) {
  EXPECT_EQ(GetThreadTime(), 0u);
  // One tick short of a millisecond still reads 0, which shows that the conversion rounds down.
  console::host::AdvanceClock(kTicksPerMs - 1);
  EXPECT_EQ(GetThreadTime(), 0u);
  console::host::AdvanceClock(1);
  EXPECT_EQ(GetThreadTime(), 1u);
  AdvanceMs(1999);
  EXPECT_EQ(GetThreadTime(), 2000u);
}

TEST(AtomicInt, OperationsReturnWhatTheyPromise) {
  AtomicInt32 a(5);
  // SetValue returns the value it replaced, whereas Increment, Decrement and Add return the new
  // one.
  EXPECT_EQ(a.SetValue(9), 5);
  EXPECT_EQ(a.Increment(), 10);
  EXPECT_EQ(a.Decrement(), 9);
  EXPECT_EQ(a.Add(-4), 5);
  // The second argument is the value expected: the counter holds 5, so 4 refuses the store and 5
  // lets it through.
  EXPECT_FALSE(a.SetValueConditional(1, 4));
  EXPECT_EQ(a.GetValue(), 5);
  EXPECT_TRUE(a.SetValueConditional(1, 5));
  EXPECT_EQ(a.GetValue(), 1);
  AtomicUint32 u(0);
  EXPECT_EQ(u.Decrement(), 0xFFFFFFFFu);
}

TEST(AtomicInt, IncrementsFromManyThreadsAreNotLost) {
  AtomicInt32 counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) counter.Increment();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.GetValue(), 80000);
}

TEST_F(ThreadLayerClock, MutexIsRecursiveAndAFiniteTimeoutIsOneTry) {
  Mutex m;
  // Lock returns the owner's nesting depth and Unlock the depth left, so two locks need two
  // unlocks before another thread can get in.
  EXPECT_EQ(m.Lock(), 1);
  EXPECT_EQ(m.Lock(0), 2);
  int fromOther = 0, withDeadline = 0;
  std::thread([&] {
    fromOther = m.Lock(0);
    // The virtual clock is not advanced here, so a lock that really waited for this deadline would
    // hang the join.
    withDeadline = m.Lock(GetThreadTime() + 100000);  // never waits
  }).join();
  EXPECT_EQ(fromOther, kWaitFailed);
  EXPECT_EQ(withDeadline, kWaitFailed);
  EXPECT_EQ(m.Unlock(), 1);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.Unlock(), -1);  // not held
  std::thread([&] {
    fromOther = m.Lock(0);
    m.Unlock();
  }).join();
  EXPECT_EQ(fromOther, 1);
}

TEST(Mutex, BlockingLockWaitsForTheOwner) {
  Mutex* m = MutexFactory::CreateMutex();
  ASSERT_NE(m, nullptr);
  m->Lock();
  std::atomic<int> got{0};
  std::thread other([&] {
    got = m->Lock(kTimeoutNone);
    m->Unlock();
  });
  // Holds whether or not the other thread has reached its Lock yet, because it can store to got
  // only after the owner unlocks.
  EXPECT_EQ(got, 0);
  m->Unlock();
  other.join();
  EXPECT_EQ(got, 1);
  MutexFactory::DestroyMutex(m);
  MutexFactory::DestroyMutex(nullptr);
}

TEST(Semaphore, CountsAndImmediateWaits) {
  // Null parameters with the second argument true give a semaphore that starts at zero, so an
  // immediate wait fails.
  Semaphore empty(nullptr, true);
  EXPECT_EQ(empty.Wait(0), kWaitFailed);
  SemaphoreParameters params(2);
  Semaphore two(&params);
  EXPECT_EQ(two.GetCount(), 2);
  // A successful wait returns the count left after taking one, so 0 is a success here; Post
  // returns the count after adding.
  EXPECT_EQ(two.Wait(0), 1);
  EXPECT_EQ(two.Wait(kTimeoutNone), 0);
  EXPECT_EQ(two.Post(3), 3);
  EXPECT_EQ(two.Post(0), 3);
  EXPECT_EQ(two.GetCount(), 3);
  Semaphore one(1);
  EXPECT_EQ(one.Wait(), 0);  // the count left
}

TEST_F(ThreadLayerClock, SemaphoreDeadlineWaitEndsExactlyAtTheDeadline) {
  Semaphore sem(0);
  std::atomic<int> result{100};
  // Deadlines are points in time, not durations. Taking this one before the thread starts means a
  // waiter scheduled late still ends at the same instant.
  const ThreadTime deadline = GetThreadTime() + 10;
  std::thread waiter([&] { result = sem.Wait(deadline); });
  AdvanceMs(9);
  EXPECT_EQ(result, 100);
  AdvanceMs(1);
  waiter.join();
  EXPECT_EQ(result, kWaitFailed);
  // A post before the deadline releases the waiter with the count left: a
  // post of two is two signals, so the waiter may take the first before the
  // second arrives (0 left then) or after it (1).
  std::thread taker([&] { result = sem.Wait(GetThreadTime() + 50); });
  sem.Post(2);
  taker.join();
  EXPECT_TRUE(result == 0 || result == 1) << result;
  // Two posted and one taken leave one, whichever way the taker and the posts interleaved.
  EXPECT_EQ(sem.GetCount(), 1);
  // A deadline already behind (signed difference) is one try.
  AdvanceMs(100);
  // The single try takes the signal left over from the post of two; the next try finds none and
  // fails without waiting.
  EXPECT_EQ(sem.Wait(GetThreadTime() - 5), 0);
  EXPECT_EQ(sem.Wait(GetThreadTime() - 5), kWaitFailed);
}

TEST_F(ThreadLayerClock, DeadlinesAcrossTheMillisecondWrapStillWait) {
  // 16 ms before the 32-bit millisecond counter wraps.
  console::host::SetClockMode(console::host::ClockMode::Virtual, (0x100000000ull - 16) * kTicksPerMs);
  ASSERT_EQ(GetThreadTime(), 0xFFFFFFF0u);
  // Compared as plain unsigned numbers, 0x10 would seem long past 0xFFFFFFF0; the 32-bit
  // difference is 32, so the wait must still last 32 ms.
  const ThreadTime deadline = GetThreadTime() + 32;  // wraps to 0x10
  ASSERT_EQ(deadline, 0x10u);
  Semaphore sem(0);
  std::atomic<int> result{100};
  std::thread waiter([&] { result = sem.Wait(deadline); });
  AdvanceMs(31);
  EXPECT_EQ(result, 100);
  AdvanceMs(1);
  waiter.join();
  EXPECT_EQ(result, kWaitFailed);
  EXPECT_EQ(GetThreadTime(), 0x10u);
}

// The two signals sent first must not be stored: a remembered one would end the later wait with a
// count instead of the time-out.
TEST_F(ThreadLayerClock, ConditionSignalWithoutWaitersReleasesNothing) {
  Condition cv;
  Mutex m;
  EXPECT_TRUE(cv.Signal(false));
  EXPECT_TRUE(cv.Signal(true));
  m.Lock();
  std::atomic<int> result{100};
  const ThreadTime deadline = GetThreadTime() + 5;
  std::thread waiter([&] {
    m.Lock();
    result = cv.Wait(&m, deadline);
    EXPECT_EQ(m.GetLockCount(), 1);  // relocked after the time-out
    m.Unlock();
  });
  m.Unlock();
  // If the clock moves before the waiter blocks, its deadline is already reached and the wait
  // fails just the same.
  AdvanceMs(5);
  waiter.join();
  EXPECT_EQ(result, kWaitFailed);
}

TEST(Condition, WaitWithoutTheMutexFailsAtOnce) {
  Condition cv;
  Mutex m;
  // No other thread exists to signal, so a wait that blocked here instead of returning a negative
  // result would hang the test.
  EXPECT_LT(cv.Wait(&m, kTimeoutNone), 0);
  EXPECT_TRUE(cv.Signal(false));
}

TEST(Condition, SignalReleasesOneWaiterAndBroadcastTheRest) {
  Condition cv;
  Mutex m;
  int entered = 0;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      m.Lock();
      // Counted while holding the mutex, which this thread gives up only inside Wait; that makes
      // the count proof of waiting.
      ++entered;
      const int r = cv.Wait(&m);
      EXPECT_GE(r, 0);
      ++woken;
      m.Unlock();
    });
  // Once the mutex is free with all four counted in, all four are waiting.
  ASSERT_TRUE(WaitFor([&] {
    m.Lock();
    const bool all = entered == 4;
    m.Unlock();
    return all;
  }));
  EXPECT_TRUE(cv.Signal(false));
  // Each single signal must show up in woken before the next is sent. The broadcast then has two
  // waiters left to release: 1 + 1 + 2 = 4.
  ASSERT_TRUE(WaitFor([&] { return woken == 1; }));
  EXPECT_TRUE(cv.Signal(false));
  ASSERT_TRUE(WaitFor([&] { return woken == 2; }));
  EXPECT_TRUE(cv.Signal(true));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 4);
  EXPECT_TRUE(cv.Signal(true));  // nothing left to release
}

// The queue is only a count, and queued, consumed and done are plain variables guarded by m.
// Consumers test the condition in a loop, since another consumer may take the item before a woken
// one has the mutex again.
TEST(Condition, ProducerAndConsumersHandOverEveryItem) {
  Condition notEmpty;
  Mutex m;
  int queued = 0;
  int consumed = 0;
  bool done = false;
  constexpr int kItems = 2000;
  std::vector<std::thread> consumers;
  for (int c = 0; c < 3; ++c)
    consumers.emplace_back([&] {
      m.Lock();
      for (;;) {
        while (queued == 0 && !done) notEmpty.Wait(&m);
        // Being done is not enough to leave: items still queued are consumed first, otherwise the
        // final total could fall short of kItems.
        if (queued == 0 && done) break;
        --queued;
        ++consumed;
      }
      m.Unlock();
    });
  for (int i = 0; i < kItems; ++i) {
    m.Lock();
    ++queued;
    notEmpty.Signal(false);
    m.Unlock();
  }
  m.Lock();
  // Set under the mutex so that a consumer cannot check done, miss the broadcast and then block
  // for good.
  done = true;
  notEmpty.Signal(true);
  m.Unlock();
  for (auto& t : consumers) t.join();
  EXPECT_EQ(consumed, kItems);
}

TEST(Condition, EveryBroadcastReachesEveryWaiterEvenWhenWaitersComeStraightBack) {
  // Waiters re-enter Wait at once after each round; none may take the wake-up
  // meant for a waiter still blocked from the round before.
  constexpr int kWaiters = 4;
  Condition cv;
  Mutex m;
  long round = 0;
  int seen = 0;
  bool stop = false;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      // The last round this waiter handled. It keeps a waiter that returns early from counting
      // twice in a round, so seen reaches kWaiters only when each one has woken.
      long mine = 0;
      m.Lock();
      for (;;) {
        while (round == mine && !stop) cv.Wait(&m);
        if (stop) break;
        mine = round;
        ++seen;
      }
      m.Unlock();
    });
  for (int r = 0; r < 300; ++r) {
    m.Lock();
    ++round;
    // Reset under the same lock that starts the round, so no waiter can add to seen between the
    // two changes.
    seen = 0;
    cv.Signal(true);
    m.Unlock();
    ASSERT_TRUE(WaitFor([&] {
      m.Lock();
      const bool all = seen == kWaiters;
      m.Unlock();
      return all;
    })) << "round " << r;
  }
  m.Lock();
  stop = true;
  cv.Signal(true);
  m.Unlock();
  for (auto& t : waiters) t.join();
}

int ReturnContext(void* context) { return static_cast<int>(reinterpret_cast<intptr_t>(context)); }

TEST(Thread, BeginRunsTheFunctionAndWaitForEndGivesItsResult) {
  Thread t;
  EXPECT_EQ(t.GetStatus(), Thread::kStatusNone);
  ThreadParameters params;
  params.mpName = "worker";
  ASSERT_NE(t.Begin(ReturnContext, reinterpret_cast<void*>(42), &params), kThreadIdInvalid);
  EXPECT_STREQ(t.GetName(), "worker");
  int value = 0;
  EXPECT_EQ(t.WaitForEnd(kTimeoutNone, &value), Thread::kStatusEnded);
  EXPECT_EQ(value, 42);
  // Cleared so that the second call has to deliver the stored result again, not merely leave the
  // old 42 in place.
  value = 0;
  EXPECT_EQ(t.WaitForEnd(kTimeoutNone, &value), Thread::kStatusEnded);  // already joined
  EXPECT_EQ(value, 42);
  EXPECT_EQ(t.GetStatus(&value), Thread::kStatusEnded);
}

TEST(Thread, StackSizesAndGivenStacks) {
  Thread t;
  ThreadParameters params;
  // A size of zero selects the default of 8192 bytes, the same as passing no parameters.
  params.mnStackSize = 0;
  ThreadId id = t.Begin(ReturnContext, nullptr, &params);
  ASSERT_NE(id, kThreadIdInvalid);
  EXPECT_EQ(id->stackSize, 8192u);
  EXPECT_EQ(id->priority, OS_PRIORITY_NORMAL);  // mnPriority is not applied
  t.WaitForEnd();

  id = t.Begin(ReturnContext);  // no parameters at all
  EXPECT_EQ(id->stackSize, 8192u);
  t.WaitForEnd();

  alignas(16) static unsigned char stack[0x3000 + 8];
  params.mpStack = stack + 4;  // a misaligned top is rounded down to 16
  params.mnStackSize = 0x3000;
  id = t.Begin(ReturnContext, nullptr, &params);
  ASSERT_NE(id, kThreadIdInvalid);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(id->stackTop) % 16, 0u);
  // The given block ends at stack + 0x3004, which rounds down to stack + 0x3000. The base stays at
  // stack + 4, so the size shrinks by 4.
  EXPECT_EQ(id->stackTop, stack + 0x3000);
  EXPECT_EQ(id->stackSize, 0x3000u - 4u);
  t.WaitForEnd();
}

TEST(Thread, NamesAreCutAt32AndPriorityIsSetAfterBegin) {
  Thread t;
  Semaphore gate(0);
  // The thread blocks on the gate, so the name, priority and processor are changed while it is
  // still alive.
  ASSERT_NE(t.Begin([](void* g) { return static_cast<Semaphore*>(g)->Wait(); }, &gate), kThreadIdInvalid);
  EXPECT_TRUE(t.SetName("a-name-that-is-much-longer-than-thirty-two"));
  EXPECT_EQ(std::strlen(t.GetName()), 32u);
  EXPECT_TRUE(t.SetPriority(2));
  EXPECT_EQ(t.GetId()->priority, 14);
  EXPECT_EQ(t.GetPriority(), 2);
  EXPECT_EQ(t.GetProcessor(), -1);
  t.SetProcessor(2);
  EXPECT_EQ(t.GetProcessor(), 2) << "recorded, not enforced";
  gate.Post();
  t.WaitForEnd();
}

TEST(Thread, RunnablesAndUserWrappersRunTheBody) {
  struct Adder : IRunnable {
    int Run(void* context) override { return 1 + static_cast<int>(reinterpret_cast<intptr_t>(context)); }
  } adder;
  Thread t;
  ASSERT_NE(t.Begin(&adder, reinterpret_cast<void*>(9)), kThreadIdInvalid);
  int value = 0;
  t.WaitForEnd(kTimeoutNone, &value);
  // Run adds 1 to the context value 9.
  EXPECT_EQ(value, 10);

  // Static storage lets the lambda use the counter without a capture, so it can convert to a plain
  // function pointer. The reset keeps the count right if the test is repeated in one process.
  static std::atomic<int> wrapped{0};
  wrapped = 0;
  auto wrapper = [](RunnableFunction fn, void* context) {
    ++wrapped;
    return fn(context) * 2;
  };
  ASSERT_NE(t.Begin(ReturnContext, reinterpret_cast<void*>(4), nullptr, wrapper), kThreadIdInvalid);
  t.WaitForEnd(kTimeoutNone, &value);
  // The wrapper calls the function itself and its return value becomes the thread's result: 4 * 2
  // = 8.
  EXPECT_EQ(value, 8);
  EXPECT_EQ(wrapped, 1);
  // A wrapper passed to Begin serves that thread alone and does not become the global one.
  EXPECT_EQ(Thread::GetGlobalRunnableFunctionUserWrapper(), nullptr);
}

TEST_F(ThreadLayerClock, WaitForEndWithADeadlineReturnsTheStatusAtTheDeadline) {
  Thread t;
  Semaphore gate(0);
  ASSERT_NE(t.Begin([](void* g) { return static_cast<Semaphore*>(g)->Wait() + 5; }, &gate), kThreadIdInvalid);
  // Without this the thread might not have entered its body yet, and the waits below could report
  // a status other than running.
  ASSERT_TRUE(WaitFor([&] { return t.GetStatus() == Thread::kStatusRunning; }));  // the body has been entered
  std::atomic<int> status{-1};
  const ThreadTime deadline = GetThreadTime() + 20;
  std::thread waiter([&] { status = t.WaitForEnd(deadline); });
  AdvanceMs(19);
  EXPECT_EQ(status, -1);
  AdvanceMs(1);
  waiter.join();
  EXPECT_EQ(status, Thread::kStatusRunning);
  EXPECT_EQ(t.WaitForEnd(0), Thread::kStatusRunning);
  gate.Post();
  int value = 0;
  EXPECT_EQ(t.WaitForEnd(GetThreadTime() + 1000, &value), Thread::kStatusEnded);
  // The post leaves a count of 0 once the body has taken it, and the body adds 5.
  EXPECT_EQ(value, 5);

  // A thread that was never begun has nothing to wait for, so both forms return its status at
  // once.
  Thread never;
  EXPECT_EQ(never.WaitForEnd(0), Thread::kStatusNone);
  EXPECT_EQ(never.WaitForEnd(GetThreadTime() - 1), Thread::kStatusNone);
}

TEST(Thread, TheThirtyThirdThreadGetsDataOutsideThePool) {
  const int before = detail::ThreadDataPoolInUse();  // threads other tests left running
  Semaphore gate(0);
  std::vector<std::unique_ptr<Thread>> threads;
  // Every body blocks on the gate, so no thread can finish and hand its data back while the others
  // are being started.
  for (int i = 0; i < 33; ++i) {
    threads.emplace_back(ThreadFactory::CreateThread());
    ASSERT_NE(threads.back()->Begin([](void* g) { return static_cast<Semaphore*>(g)->Wait(); }, &gate),
              kThreadIdInvalid);
  }
  // The count stops at 32 although 33 threads are alive, so at least one has data that the pool
  // does not count.
  EXPECT_EQ(detail::ThreadDataPoolInUse(), 32);
  gate.Post(33);
  for (auto& t : threads) EXPECT_EQ(t->WaitForEnd(), Thread::kStatusEnded);
  // release() gives up the pointer first, so the factory destroys the object and the unique_ptr
  // does not delete it again.
  for (auto& t : threads) ThreadFactory::DestroyThread(t.release());
  EXPECT_EQ(detail::ThreadDataPoolInUse(), before);
}

// Both the object and the running thread keep the data in use, so the pool count may drop only
// after the body has finished.
TEST(Thread, DataOutlivesTheObjectWhileTheThreadRuns) {
  const int before = detail::ThreadDataPoolInUse();
  Semaphore gate(0);
  std::atomic<bool> finished{false};
  struct Context {
    Semaphore* gate;
    std::atomic<bool>* finished;
  } context{&gate, &finished};
  {
    Thread t;
    ASSERT_NE(t.Begin([](void* p) {
      auto* c = static_cast<Context*>(p);
      c->gate->Wait();
      c->finished->store(true);
      return 0;
    }, &context), kThreadIdInvalid);
  }  // the object drops its reference while the thread still runs
  gate.Post();
  // The flag is set inside the body, before the thread has let go of its data, so both conditions
  // are polled together.
  EXPECT_TRUE(WaitFor([&] { return finished.load() && detail::ThreadDataPoolInUse() == before; }));
}

}  // namespace

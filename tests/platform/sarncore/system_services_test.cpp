/*
 * Checks the threads, signals, mutexes, timer, polled tasks and CPU queries behind the Sarn
 * interface against a host-side console. Timing tests share a fixture that switches to a virtual
 * clock, which moves only when a test advances it, so tick counts are exact. Advancing the clock
 * drives the timer thread, the tick counters follow, and SYNCTASK_run on the test's own thread
 * then calls whatever tasks are due. The timer, task table and exit list are global, so tests stop
 * timers and delete their tasks before others run.
 */
#include <algorithm>
#include <atomic>
#include <utility>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/os.h"
#include "console/wait_for.h"
#include "platform/sarncore/synctask.h"
#include "platform/sarncore/system.h"
#include "platform/sarncore/thread.h"
#include "platform/sarncore/timer.h"

namespace {

using console_test::WaitFor;

// The time base counts once per four bus clocks, so dividing by 4 and by 1000 gives ticks per
// millisecond: 60750 here, a tenth of the 607500-tick period at 100 Hz.
constexpr long long kTicksPerMs = OS_BUS_CLOCK / 4000;

TEST(SarnThreads, PrioritiesMapByTheFixedTable) {
  // Priorities outside -3 to 3 get 16, the same as priority 0.
  const struct {
    int sarn;
    int os;
  } cases[] = {{3, 0}, {2, 5}, {1, 10}, {0, 16}, {-1, 20}, {-2, 25}, {-3, 31}, {4, 16}, {-4, 16}, {10, 16}};
  for (const auto& c : cases) {
    THREAD t;
    static unsigned char stack[4096];
    ASSERT_TRUE(THREAD_create(&t, [](void*) { return 0; }, nullptr, stack, sizeof stack, c.sarn));
    EXPECT_EQ(t.os.priority, c.os) << "priority " << c.sarn;
    // The stack grows downward, so its top is one past the end of the array.
    EXPECT_EQ(t.os.stackTop, stack + sizeof stack);
    EXPECT_EQ(t.os.stackSize, sizeof stack);
    // Each case reuses the static stack and ends the lifetime of t, so the thread must be finished
    // before the loop goes round.
    EXPECT_TRUE(WaitFor([&] { return OSIsThreadTerminated(&t.os) != 0; }));
  }
}

TEST(SarnThreads, IsCurrentKnowsTheMainThreadAndItself) {
  THREAD_init();
  EXPECT_TRUE(THREAD_iscurrent(nullptr));
  // A null pointer asks about the main thread, while -1 matches whichever thread is calling.
  EXPECT_TRUE(THREAD_iscurrent(reinterpret_cast<THREAD*>(-1)));
  struct Seen {
    THREAD* self;
    std::atomic<int> itself{-1}, main{-1}, any{-1};
  } seen;
  THREAD t;
  seen.self = &t;
  ASSERT_TRUE(THREAD_create(&t, [](void* p) {
    auto* s = static_cast<Seen*>(p);
    s->main = THREAD_iscurrent(nullptr);
    s->any = THREAD_iscurrent(reinterpret_cast<THREAD*>(-1));
    // Stored last, because the test waits on this field alone; once it changes, main and any are
    // already written.
    s->itself = THREAD_iscurrent(s->self);
    return 0;
  }, &seen, nullptr, 4096, 0));
  ASSERT_TRUE(WaitFor([&] { return seen.itself != -1; }));
  EXPECT_EQ(seen.main, 0);
  EXPECT_EQ(seen.any, 1);
  EXPECT_EQ(seen.itself, 1);
  EXPECT_FALSE(THREAD_iscurrent(&t));
  EXPECT_TRUE(WaitFor([&] { return OSIsThreadTerminated(&t.os) != 0; }));
}

TEST(SarnSignals, ASignalSetTwiceReleasesOneWait) {
  SIGNAL s;
  ASSERT_TRUE(SIGNAL_create(&s));
  SIGNAL_set(&s);
  SIGNAL_set(&s);
  SIGNAL_wait(&s);
  // The first wait took the only pending setting, so a non-blocking receive must find the queue
  // empty.
  EXPECT_FALSE(OSReceiveMessage(&s.queue, nullptr, OS_MESSAGE_NOBLOCK));  // nothing left for a second wait
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    SIGNAL_wait(&s);
    released = true;
  });
  // This may come before or after the waiter blocks; a setting made early is kept, so both orders
  // release it.
  SIGNAL_set(&s);
  waiter.join();
  EXPECT_TRUE(released);
  SIGNAL_destroy(&s);
}

TEST(SarnSignals, DestroyKeepsTheLastSettingForItsWaiter) {
  SIGNAL s;
  SIGNAL_create(&s);
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    SIGNAL_wait(&s);
    released = true;
  });
  SIGNAL_set(&s);  // the last setting, then the record goes
  SIGNAL_destroy(&s);
  waiter.join();
  EXPECT_TRUE(released);
  EXPECT_EQ(s.signature, 0xDEADBEEFu);
  // A destroyed record can be created again.
  SIGNAL_create(&s);
  SIGNAL_set(&s);
  SIGNAL_wait(&s);
}

TEST(SarnMutex, IsRecursive) {
  MUTEX m;
  m.Create();
  m.Lock();
  m.Lock();
  std::atomic<bool> got{false};
  std::thread other([&] {
    m.Lock();
    got = true;
    m.Unlock();
  });
  // Two locks need two unlocks: the hold count falls from 2 to 1 here, and the other thread can
  // enter only after the next one.
  m.Unlock();
  EXPECT_FALSE(got);  // still held once
  m.Unlock();
  other.join();
  EXPECT_TRUE(got);
  m.Destroy();
}

class SarnClock : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    THREAD_init();
  }
  void TearDown() override {
    // The timer stops while the clock is still virtual, so no tick thread carries over into real
    // time.
    TIMER_restore();
    console::host::SetClockMode(console::host::ClockMode::Real);
  }
  // Advances the clock one tick period at a time and waits for the timer
  // thread to count each tick.
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      const int before = TIMER_gettick();
      const int beforeLib = TIMER_getlibtick();
      console::host::AdvanceClock(static_cast<u64>(TIMER_getperiod()));
      // Waiting for both counters keeps a later step from starting before this tick is counted. A
      // failed ASSERT returns from this helper only; the calling test carries on.
      ASSERT_TRUE(WaitFor([&] { return TIMER_gettick() == before + 1 && TIMER_getlibtick() == beforeLib + 1; }));
    }
  }
};

TEST_F(SarnClock, TimerStartsOnceAt100HzByDefault) {
  EXPECT_EQ(TIMER_init(0), 100);
  // 60750000 time base ticks per second divided by 100; at 60 Hz the same division gives 1012500.
  EXPECT_EQ(TIMER_getperiod(), 607500);
  // A running timer keeps its rate, and the call returns the rate in force, not the one requested.
  EXPECT_EQ(TIMER_init(60), 100);
  EXPECT_EQ(TIMER_getfrequency(), 100);
  EXPECT_EQ(TIMER_getperiod(), 607500);
  int entries = 0;
  for (auto fn : exitfunctions) entries += fn == TIMER_restore;
  EXPECT_EQ(entries, 1);
  TIMER_restore();
  EXPECT_EQ(TIMER_init(60), 60);  // a stopped timer starts again
  EXPECT_EQ(TIMER_getperiod(), 1012500);
}

TEST_F(SarnClock, TickThreadCountsAHundredTicksPerSecondOfTheClock) {
  TIMER_init(100);
  const int start = TIMER_gettick();
  const int startLib = TIMER_getlibtick();
  // One tick short of a full period, so the single tick added below completes it.
  console::host::AdvanceClock(607499);
  Ticks(0);
  console::host::AdvanceClock(1);
  ASSERT_TRUE(WaitFor([&] { return TIMER_gettick() == start + 1 && TIMER_getlibtick() == startLib + 1; }));
  Ticks(99);
  EXPECT_EQ(TIMER_gettick() - start, 100);
  EXPECT_EQ(TIMER_getlibtick() - startLib, 100);
  EXPECT_EQ(OSGetTime(), OSSecondsToTicks(1));
}

TEST_F(SarnClock, TimedYieldsFollowTheClock) {
  std::atomic<OSTime> before{-1}, woke{-1};
  std::thread sleeper([&] {
    before = OSGetTime();
    THREAD_yield(10);
    woke = OSGetTime();
  });
  // Keep the clock moving in millisecond steps until the sleeper is back.
  ASSERT_TRUE(WaitFor([&] {
    // The condition itself moves time: each poll adds a millisecond, since nothing else would wake
    // the sleeper.
    console::host::AdvanceClock(kTicksPerMs);
    return woke >= 0;
  }));
  sleeper.join();
  EXPECT_GE(woke - before, 10 * kTicksPerMs);  // never early
  THREAD_yield(0);  // only yields
  THREAD_yield64(0);
}

struct Calls {
  int count = 0;
  // -1 tells a task that never ran from one that ran on time with 0.
  int late = -1;
  void* param = nullptr;
};
Calls gCalls;
void CountingTask(void* param, int late) {
  ++gCalls.count;
  gCalls.late = late;
  gCalls.param = param;
}

TEST_F(SarnClock, TaskRateMinusOneRunsAtEveryPollAndZeroOncePerTick) {
  TIMER_init(100);
  gCalls = {};
  ASSERT_EQ(SYNCTASK_add(CountingTask, -1, 0, nullptr), 1);
  SYNCTASK_run();
  SYNCTASK_run();
  SYNCTASK_run();
  EXPECT_EQ(gCalls.count, 3);
  EXPECT_EQ(gCalls.late, 0);

  gCalls = {};
  ASSERT_EQ(SYNCTASK_add(CountingTask, 0, 0, nullptr), 1);  // rewrites the entry
  SYNCTASK_run();
  SYNCTASK_run();
  EXPECT_EQ(gCalls.count, 1);
  // Rate 0 allows one call per timer tick, however often the tasks are polled, so a new tick is
  // needed for the second call.
  Ticks(1);
  SYNCTASK_run();
  SYNCTASK_run();
  EXPECT_EQ(gCalls.count, 2);
  SYNCTASK_del(CountingTask);
  Ticks(1);
  SYNCTASK_run();
  EXPECT_EQ(gCalls.count, 2);
}

TEST_F(SarnClock, ATaskFiveTicksLateReceivesFive) {
  TIMER_init(100);
  gCalls = {};
  int param = 0;
  ASSERT_EQ(SYNCTASK_add(CountingTask, 10, 0, &param), 1);
  // Due at tick T, the task runs at T+5 and gets 5. Its next due time counts from that run, T+15
  // and not T+10, so polling at T+14 does nothing.
  Ticks(5);
  SYNCTASK_run();
  EXPECT_EQ(gCalls.count, 1);
  EXPECT_EQ(gCalls.late, 5);
  EXPECT_EQ(gCalls.param, &param);
  // Next due `rate` ticks after the run.
  Ticks(9);
  SYNCTASK_run();
  EXPECT_EQ(gCalls.count, 1);
  Ticks(1);
  SYNCTASK_run();
  EXPECT_EQ(gCalls.count, 2);
  EXPECT_EQ(gCalls.late, 0);
  SYNCTASK_del(CountingTask);
}

// Each N yields a separate function, and so a separate table entry, as entries are told apart by
// function.
template <int N>
void Filler(void*, int) {}

template <int... N>
int AddFillers(std::integer_sequence<int, N...>) {
  // Counts the accepted adds. The delay of 100 ticks keeps the fillers from coming due during the
  // test.
  return ((SYNCTASK_add(Filler<N>, 100, 100, nullptr) == 1 ? 1 : 0) + ...);
}

template <int... N>
void DelFillers(std::integer_sequence<int, N...>) {
  (SYNCTASK_del(Filler<N>), ...);
}

TEST_F(SarnClock, AddingAgainRewritesTheOneEntryAndAFullTableRefuses) {
  TIMER_init(100);
  gCalls = {};
  int first = 1, second = 2;
  ASSERT_EQ(SYNCTASK_add(CountingTask, 5, 0, &first), 1);
  // Rate, delay and parameter are all replaced. Even at rate -1 the first call waits out the
  // 3-tick delay.
  ASSERT_EQ(SYNCTASK_add(CountingTask, -1, 3, &second), 1);
  // Fifteen more functions fill the table exactly: the task holds one entry.
  EXPECT_EQ(AddFillers(std::make_integer_sequence<int, 15>()), 15);
  // One entry plus fifteen fillers makes 16, so a further function is refused with -1.
  EXPECT_EQ(SYNCTASK_add(Filler<99>, 1, 0, nullptr), -1);
  SYNCTASK_run();
  EXPECT_EQ(gCalls.count, 0);  // the newer delay holds
  Ticks(3);
  SYNCTASK_run();
  EXPECT_EQ(gCalls.count, 1);
  EXPECT_EQ(gCalls.param, &second);
  DelFillers(std::make_integer_sequence<int, 15>());
  SYNCTASK_del(CountingTask);
}

TEST_F(SarnClock, TasksRunOnlyOnTheMainThreadAndNeverReenter) {
  TIMER_init(100);
  gCalls = {};
  SYNCTASK_add(CountingTask, -1, 0, nullptr);
  std::thread([] { SYNCTASK_run(); }).join();
  EXPECT_EQ(gCalls.count, 0);
  SYNCTASK_del(CountingTask);

  // Static storage lets the lambda use these without a capture, which it needs to convert to a
  // plain function pointer.
  static int depth = 0, maxDepth = 0, runs = 0;
  depth = maxDepth = runs = 0;
  auto polling = [](void*, int) {
    ++runs;
    // A nested call would raise the depth to 2; the inner poll must return without running the
    // task.
    maxDepth = std::max(maxDepth, ++depth);
    SYNCTASK_run();  // polls from within itself
    --depth;
  };
  SYNCTASK_add(polling, -1, 0, nullptr);
  SYNCTASK_run();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(maxDepth, 1);
  SYNCTASK_del(polling);
}

TEST(SarnSystem, ExitFunctionsAreEnteredOnce) {
  static auto fn = [] {};
  void (*f)() = fn;
  SYSTEM_addexit(f);
  SYSTEM_addexit(f);
  int entries = 0;
  for (auto slot : exitfunctions) entries += slot == f;
  EXPECT_EQ(entries, 1);
}

TEST(SarnSystem, ProcessorInformation) {
  EXPECT_EQ(CPU_detect(), 729000000u);
  EXPECT_EQ(CPU_getinfo()->Hz, 729000000u);
  EXPECT_STREQ(CPU_getinfo()->Name, "Gekko PowerPC");
}

TEST_F(SarnClock, CycleCountIsTheTimeBaseInProcessorCycles) {
  console::host::AdvanceClock(1000);
  // 729000000 cycles over 60750000 ticks is 12 cycles per tick, so 1000 ticks give 12000.
  EXPECT_EQ(CPU_getcycle(), 12000);  // f = 24, halved
  console::host::AdvanceClock(400000000);  // past 2^32 cycles: the low 32 bits
  // The product is 4800012000; less 2^32 that leaves 505044704. The ull suffix keeps the
  // multiplication in 64 bits before the cut.
  EXPECT_EQ(CPU_getcycle(), static_cast<int>(static_cast<unsigned>(400001000ull * 12)));
}

}  // namespace

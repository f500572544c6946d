// The thread layer's primitives against what a user would pick instead:
// std::mutex, std::counting_semaphore and std::condition_variable.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/thread/condition.h"
#include "platform/thread/mutex.h"
#include "platform/thread/semaphore.h"

namespace {

using namespace KZ::Thread;

void BM_KZMutexUncontended(benchmark::State& state) {
  Mutex m;
  for (auto _ : state) {
    m.Lock();
    m.Unlock();
  }
}
BENCHMARK(BM_KZMutexUncontended);

void BM_StdMutexUncontended(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}
BENCHMARK(BM_StdMutexUncontended);

// Several benchmark threads share one lock.
Mutex gKZShared;
std::mutex gStdShared;
// A plain long that both contended benchmarks bump. It needs no atomic because each increment
// happens under the running benchmark's lock, and the library runs one registered benchmark at a
// time, so the two locks never guard it together.
long gCounter = 0;

void BM_KZMutexContended(benchmark::State& state) {
  for (auto _ : state) {
    gKZShared.Lock();
    benchmark::DoNotOptimize(++gCounter);
    gKZShared.Unlock();
  }
}
// Threads(4) runs the function in four threads at once, so their loops compete for the one lock.
BENCHMARK(BM_KZMutexContended)->Threads(4);

void BM_StdMutexContended(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard lock(gStdShared);
    benchmark::DoNotOptimize(++gCounter);
  }
}
BENCHMARK(BM_StdMutexContended)->Threads(4);

// One round trip: post to a waiting thread, which posts back.
void BM_KZSemaphorePingPong(benchmark::State& state) {
  Semaphore ping(0), pong(0);
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      ping.Wait();
      if (stop) return;
      pong.Post();
    }
  });
  for (auto _ : state) {
    ping.Post();
    pong.Wait();
  }
  // The partner sleeps in Wait, so the flag alone cannot end it. It is set before the last Post so
  // that the woken partner reads true and returns. The other way round, the partner could read
  // false, answer on pong and wait again, and join would hang.
  stop = true;
  ping.Post();
  partner.join();
}
// Measured in wall time, since part of each round trip passes in the partner thread and would be
// missing from this thread's CPU time.
BENCHMARK(BM_KZSemaphorePingPong)->UseRealTime();

void BM_StdSemaphorePingPong(benchmark::State& state) {
  std::counting_semaphore<> ping(0), pong(0);
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      ping.acquire();
      if (stop) return;
      pong.release();
    }
  });
  for (auto _ : state) {
    ping.release();
    pong.acquire();
  }
  stop = true;
  ping.release();
  partner.join();
}
BENCHMARK(BM_StdSemaphorePingPong)->UseRealTime();

// Broadcast to four waiters and wait until all have seen the new round.
void BM_KZConditionBroadcast(benchmark::State& state) {
  constexpr int kWaiters = 4;
  Mutex m;
  Condition cv;
  Condition done;
  long round = 0;
  int seen = 0;
  bool stop = false;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      long mine = 0;
      m.Lock();
      for (;;) {
        while (round == mine && !stop) cv.Wait(&m);
        if (stop) break;
        // Remembers the round just seen, so a waiter counts once per round: when round goes from 0
        // to 1, mine becomes 1 and the waiter sleeps until round is 2.
        mine = round;
        if (++seen == kWaiters) done.Signal(false);
      }
      m.Unlock();
    });
  for (auto _ : state) {
    m.Lock();
    ++round;
    // Reset under the same hold of m as the new round, so no waiter can add to seen between the
    // two.
    seen = 0;
    cv.Signal(true);
    while (seen < kWaiters) done.Wait(&m);
    m.Unlock();
  }
  m.Lock();
  stop = true;
  cv.Signal(true);
  m.Unlock();
  for (auto& t : waiters) t.join();
}
BENCHMARK(BM_KZConditionBroadcast)->UseRealTime();

void BM_StdConditionBroadcast(benchmark::State& state) {
  constexpr int kWaiters = 4;
  std::mutex m;
  std::condition_variable cv, done;
  long round = 0;
  int seen = 0;
  bool stop = false;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      long mine = 0;
      std::unique_lock lock(m);
      for (;;) {
        cv.wait(lock, [&] { return round != mine || stop; });
        if (stop) break;
        mine = round;
        if (++seen == kWaiters) done.notify_one();
      }
    });
  for (auto _ : state) {
    std::unique_lock lock(m);
    ++round;
    seen = 0;
    cv.notify_all();
    done.wait(lock, [&] { return seen == kWaiters; });
  }
  {
    // With stop changed under m, a waiter is either still before its predicate test or already
    // asleep, so it cannot miss the notify that follows.
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_all();
  for (auto& t : waiters) t.join();
}
BENCHMARK(BM_StdConditionBroadcast)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

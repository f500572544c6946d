// Thread queues, and the wait the audio frame uses on the virtual clock.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "console/os.h"
#include "internal.h"

namespace {

// Threads made ready by a wake-up on the interrupt thread that have not slept
// again yet.
struct Awake {
  std::mutex guard;
  std::condition_variable changed;
  std::vector<std::thread::id> threads;
};

Awake& GetAwake() {
  static Awake* awake = new Awake;  // outlives every host thread
  return *awake;
}

// Sleepers of each queue, so a wake-up from a handler knows whom it woke.
struct Sleeper {
  OSThreadQueue* queue;
  std::thread::id thread;
};
std::mutex gSleepersGuard;
std::vector<Sleeper>& Sleepers() {
  static auto* sleepers = new std::vector<Sleeper>;
  return *sleepers;
}

void LeaveAwake(std::thread::id self) {
  Awake& a = GetAwake();
  {
    std::lock_guard lock(a.guard);
    a.threads.erase(std::remove(a.threads.begin(), a.threads.end(), self), a.threads.end());
  }
  a.changed.notify_all();
}

// A cancelled thread parks; it no longer counts as awake.
void ParkIfCancelled(std::thread::id self) {
  if (!console::os::CurrentThreadCancelled()) return;
  LeaveAwake(self);
  console::os::CheckCancel();
}

}  // namespace

// Nothing to reset: threads still asleep on a queue that is set up again (a
// parked thread of an earlier user) keep their place, and the next wake-up
// lets them park for good; the generation runs on, so a thread woken just
// before still sees its wake.
void OSInitThreadQueue(OSThreadQueue*) {}

void OSSleepThread(OSThreadQueue* queue) {
  const std::thread::id self = std::this_thread::get_id();
  ParkIfCancelled(self);
  console::os::LiftWakeHold();
  // Release the interrupt lock while asleep (all levels: it is one lock).
  const bool hadInterruptLock = console::os::InterruptsDisabledHere();
  std::unique_lock lock(queue->guard);
  {
    std::lock_guard s(gSleepersGuard);
    Sleepers().push_back({queue, self});
  }
  ++queue->sleepers;
  queue->changed.notify_all();  // for OSWaitForSleepers
  const u64 generation = queue->generation;
  LeaveAwake(self);
  if (hadInterruptLock) OSEnableInterrupts();
  queue->changed.wait(lock, [&] { return queue->generation != generation; });
  lock.unlock();
  if (hadInterruptLock) OSDisableInterrupts();
  ParkIfCancelled(self);
}

void OSWakeupThread(OSThreadQueue* queue) {
  std::vector<std::thread::id> woken;
  {
    std::lock_guard lock(queue->guard);
    if (queue->sleepers == 0) return;
    ++queue->generation;
    // A woken thread no longer counts as asleep, even before it runs.
    queue->sleepers = 0;
    std::lock_guard s(gSleepersGuard);
    auto& all = Sleepers();
    for (auto it = all.begin(); it != all.end();) {
      if (it->queue == queue) {
        woken.push_back(it->thread);
        it = all.erase(it);
      } else {
        ++it;
      }
    }
    if (console::os::OnInterruptThread()) {
      Awake& a = GetAwake();
      std::lock_guard l(a.guard);
      a.threads.insert(a.threads.end(), woken.begin(), woken.end());
    }
  }
  queue->changed.notify_all();
}

s32 OSGetThreadQueueSleepers(OSThreadQueue* queue) {
  std::lock_guard lock(queue->guard);
  return queue->sleepers;
}

void OSWaitForSleepers(OSThreadQueue* queue, s32 count) {
  std::unique_lock lock(queue->guard);
  queue->changed.wait(lock, [&] { return queue->sleepers >= count; });
}

void OSWaitWokenThreadsAsleep() {
  Awake& a = GetAwake();
  std::unique_lock lock(a.guard);
  a.changed.wait(lock, [&] { return a.threads.empty(); });
}

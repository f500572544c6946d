#include "console/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>

#include "console/host.h"
#include "console/os.h"
#include "../os/internal.h"

namespace console::core {
namespace {

struct ClockState {
  std::mutex mutex;
  std::condition_variable advanced;
  host::ClockMode mode = host::ClockMode::Real;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  u64 virtualTicks = 0;
  const ClockEventSource* events = nullptr;
  std::mutex advanceMutex;  // one AdvanceClock at a time
  // Clock holds: how many are taken, and a wake-up when one is let go.
  std::mutex holdMutex;
  std::condition_variable holdReleased;
  int holdsTaken = 0;
  bool holdPatienceReported = false;
  // Lockstep: set once the process's main thread moves the virtual clock
  // (its frames do); cleared by a mode change.
  std::atomic<bool> mainDrives{false};
};

thread_local host::ClockHold* tBoundHold = nullptr;

// Never destroyed: loader and worker threads may still take and release
// clock holds while the process exits.
ClockState& State() {
  static ClockState* const state = new ClockState;
  return *state;
}

// Lockstep: the hold of a thread woken by the clock (the end of a worker's
// sleep), kept until the thread waits again; let go when the thread ends.
struct WakeHoldSlot {
  host::ClockHold hold;
  ~WakeHoldSlot() { host::ReleaseClockHold(&hold); }
};
thread_local WakeHoldSlot tWakeHold;

// steady-clock nanoseconds to time-base ticks, exactly (243 / 4000 per ns).
u64 NanosecondsToTicks(u64 ns) {
  return static_cast<u64>(static_cast<unsigned __int128>(ns) * (OS_TIMER_CLOCK / 250000) / 4000);
}

std::chrono::steady_clock::time_point TicksToTimePoint(const ClockState& s, u64 ticks) {
  const auto ns = static_cast<u64>(static_cast<unsigned __int128>(ticks) * 4000 / (OS_TIMER_CLOCK / 250000));
  return s.start + std::chrono::nanoseconds(ns);
}

}  // namespace

host::ClockHold* WakeHold() { return &tWakeHold.hold; }

bool MainDrivesClock() { return State().mainDrives.load(std::memory_order_acquire); }

std::chrono::steady_clock::time_point RealTimePoint(u64 timeBase) {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  return TicksToTimePoint(s, timeBase);
}

void SetClockEventSource(const ClockEventSource* source) {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  s.events = source;
}

u64 TimeBase() {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.mode == host::ClockMode::Virtual) return s.virtualTicks;
  const auto elapsed = std::chrono::steady_clock::now() - s.start;
  return NanosecondsToTicks(static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
}

void SleepUntil(u64 timeBase) {
  ClockState& s = State();
  std::unique_lock lock(s.mutex);
  while (true) {
    if (s.mode == host::ClockMode::Virtual) {
      if (s.virtualTicks >= timeBase) return;
      s.advanced.wait(lock);
    } else {
      const auto deadline = TicksToTimePoint(s, timeBase);
      if (std::chrono::steady_clock::now() >= deadline) return;
      // Wake on a mode change too, so a sleeper never outlives its clock.
      s.advanced.wait_until(lock, deadline);
    }
  }
}

bool WaitForVirtualClock(u64 timeBase, std::chrono::nanoseconds stall) {
  ClockState& s = State();
  std::unique_lock lock(s.mutex);
  while (s.mode == host::ClockMode::Virtual && s.virtualTicks < timeBase) {
    const u64 seen = s.virtualTicks;
    s.advanced.wait_for(lock, stall);
    if (s.mode == host::ClockMode::Virtual && s.virtualTicks == seen) return false;
  }
  return true;
}

}  // namespace console::core

namespace console::host {

void SetClockMode(ClockMode mode, u64 start) {
  auto& s = core::State();
  const core::ClockEventSource* events = nullptr;
  {
    std::lock_guard lock(s.mutex);
    events = s.events;
  }
  if (events) events->holdDelivery();
  u64 previous = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.mode == ClockMode::Virtual) {
      previous = s.virtualTicks;
    } else {
      const auto elapsed = std::chrono::steady_clock::now() - s.start;
      previous = core::NanosecondsToTicks(
          static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    }
    s.mode = mode;
    s.mainDrives.store(false, std::memory_order_release);
    if (mode != ClockMode::Virtual) start = 0;
    s.virtualTicks = start;
    s.start = std::chrono::steady_clock::now();
  }
  s.advanced.notify_all();
  if (events) {
    events->restarted(previous, start);
    events->releaseDelivery();
  }
}

ClockMode GetClockMode() {
  auto& s = core::State();
  std::lock_guard lock(s.mutex);
  return s.mode;
}

void TakeClockHold(ClockHold* hold) {
  if (hold == nullptr) return;
  auto& s = core::State();
  std::lock_guard lock(s.holdMutex);
  if (hold->taken) return;
  hold->taken = true;
  ++s.holdsTaken;
}

bool ReleaseClockHold(ClockHold* hold) {
  if (hold == nullptr) return false;
  auto& s = core::State();
  {
    std::lock_guard lock(s.holdMutex);
    if (!hold->taken) return false;
    hold->taken = false;
    --s.holdsTaken;
  }
  s.holdReleased.notify_all();
  return true;
}

void BindClockHold(ClockHold* hold) { core::tBoundHold = hold; }
ClockHold* BoundClockHold() { return core::tBoundHold; }

namespace {

// Waits until no clock hold is taken, so work other threads took on at the
// present time is done before the clock moves. Not from the interrupt thread
// or with interrupts disabled: the held work may need the interrupt lock.
void WaitForHolds() {
  if (os::OnInterruptThread() || os::InterruptsDisabledHere()) return;
  auto& s = core::State();
  std::unique_lock lock(s.holdMutex);
  if (s.holdsTaken == 0) return;
  const bool settled = s.holdReleased.wait_for(lock, std::chrono::milliseconds(kClockHoldPatienceMs),
                                               [&] { return s.holdsTaken == 0; });
  if (!settled && !s.holdPatienceReported) {
    s.holdPatienceReported = true;
    std::fprintf(stderr, "console: work held the virtual clock for %d s; the clock moves on without it\n",
                 kClockHoldPatienceMs / 1000);
  }
}

// Moves the virtual clock to `target(now)`, never backwards.
template <typename Target>
void AdvanceClockBy(Target targetFrom) {
  auto& s = core::State();
  if (GetClockMode() != ClockMode::Virtual) return;  // read again under the lock below
  const bool lockstep = Lockstep();
  if (lockstep && os::OnProcessMainThread()) s.mainDrives.store(true, std::memory_order_release);
  // A thread waiting for the clock holds nothing up meanwhile.
  ClockHold* const own = core::tBoundHold;
  ClockHold* const woken = lockstep ? core::WakeHold() : nullptr;
  const bool lifted = ReleaseClockHold(own);
  const bool wokenLifted = ReleaseClockHold(woken);
  struct Retake {
    ClockHold* hold;
    bool lifted;
    ~Retake() {
      if (lifted) TakeClockHold(hold);
    }
  } retake{own, lifted}, retakeWoken{woken, wokenLifted};
  std::lock_guard advancing(s.advanceMutex);
  // Lockstep: workers whose sleep an earlier advance ended step now, at the
  // time that advance reached, before the clock moves on: what they do shows
  // from the caller's next advance on, as the main thread's next pass.
  if (lockstep && os::WakeDueSleepers()) WaitForHolds();
  u64 target = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.mode != ClockMode::Virtual) return;
    target = targetFrom(s.virtualTicks);
    if (target < s.virtualTicks) return;
  }
  // The event source is read with each move, under the lock that moves the
  // time: a thread arming the first alarm meanwhile installs it, and its
  // interrupt thread, started then, may already have found nothing due.
  const auto eventSource = [&] {
    std::lock_guard lock(s.mutex);
    return s.events;
  };
  // Step through every pending deadline up to the target, so each event is
  // delivered at its own time and in order.
  // When the events cannot be delivered from this thread (an interrupt
  // handler advancing the clock, or interrupts disabled by the caller), the
  // clock moves to the target at once and the interrupt thread catches up.
  auto moveTo = [&](u64 time) {
    const core::ClockEventSource* events = nullptr;
    {
      std::lock_guard lock(s.mutex);
      if (time > s.virtualTicks) s.virtualTicks = time;
      time = s.virtualTicks;
      events = s.events;
    }
    s.advanced.notify_all();
    return events ? events->deliverDue(time) : true;
  };
  u64 deadline = 0;
  bool delivering = true;
  // Held work may queue an earlier event: the next deadline is read once it is done.
  while (true) {
    WaitForHolds();
    const core::ClockEventSource* events = eventSource();
    if (!delivering || !events || !events->nextDeadline(&deadline) || deadline > target) break;
    delivering = moveTo(deadline);
  }
  moveTo(target);
}

}  // namespace

void AdvanceClock(u64 ticks) {
  AdvanceClockBy([ticks](u64 now) { return now + ticks; });
}

void AdvanceClockTo(u64 time) {
  AdvanceClockBy([time](u64) { return time; });
}

void SettleClockHolds() {
  if (Lockstep()) WaitForHolds();
}

}  // namespace console::host

OSTime OSGetTime() { return static_cast<OSTime>(console::core::TimeBase()); }
OSTick OSGetTick() { return static_cast<OSTick>(console::core::TimeBase()); }

#pragma once
// The one clock every console time source reads.
#include <chrono>

#include "console/types.h"

namespace console::host {
struct ClockHold;
}

namespace console::core {

// Current time base (OS_TIMER_CLOCK ticks since the layer started).
u64 TimeBase();
// Blocks the caller until the time base reaches the given value.
void SleepUntil(u64 timeBase);
// On the virtual clock, waits for others to move the clock to the given
// time base. True once it is there (or the clock is no longer virtual);
// false when the clock stood still for `stall` of host time first.
bool WaitForVirtualClock(u64 timeBase, std::chrono::nanoseconds stall);
// Lockstep mode: true once the process's main thread has moved the virtual
// clock since the clock mode was last set: its frames move the clock, and
// other threads wait for them. Always false with lockstep off.
bool MainDrivesClock();
// The calling thread's wake hold (lockstep mode): taken when the clock wakes
// the thread from a sleep, so the clock waits for what the thread does at that time; let go
// when the thread waits again (sleep, semaphore, thread queue, message,
// join), moves the clock itself, or ends.
host::ClockHold* WakeHold();
// Host instant at which the real clock reaches the given time base.
std::chrono::steady_clock::time_point RealTimePoint(u64 timeBase);

// Timed events (the alarm queue) seen by the clock, so the virtual clock
// steps through their deadlines one by one instead of jumping over them.
struct ClockEventSource {
  // Earliest pending deadline; false when nothing is pending.
  bool (*nextDeadline)(u64* timeBase);
  // The clock now reads `now`: deliver every event due by then and return
  // once they have been delivered; false when that cannot be waited for
  // from the calling thread.
  bool (*deliverDue)(u64 now);
  // The clock restarted (mode change): it read `previousTime` and now reads
  // `newTime`. Pending events keep the time they had left.
  void (*restarted)(u64 previousTime, u64 newTime);
  // Hold delivery from before the clock jumps until the pending events have
  // been moved, so none fires on the new time with its old deadline.
  void (*holdDelivery)();
  void (*releaseDelivery)();
};
void SetClockEventSource(const ClockEventSource* source);

}  // namespace console::core

#pragma once
// Shared internals of the OS module.
#include <condition_variable>
#include <mutex>

#include "console/os.h"

namespace console::os {

// True when the calling thread holds the interrupt lock.
bool InterruptsDisabledHere();
// True on the interrupt (alarm) thread.
bool OnInterruptThread();
// True on the process's first thread, where the program's main runs.
bool OnProcessMainThread();
// Lets the calling thread's wake hold go: it waits from here on.
void LiftWakeHold();
// Lockstep: marks the calling thread as waiting from here on, which lets
// the thread that started it go on. Does nothing off lockstep.
void ReachWait();
// Wakes the sleepers whose end the clock has passed, each under its hold;
// true when there was one. Called by the clock as an advance starts.
bool WakeDueSleepers();
// Parks the calling console thread for ever when it has been cancelled.
void CheckCancel();
// True when the calling console thread has been cancelled.
bool CurrentThreadCancelled();

// Wakes a timed waiter at its deadline: an alarm whose handler sets `expired`
// and notifies the waiter's condition under the waiter's mutex.
struct DeadlineWake {
  DeadlineWake(std::mutex* m, std::condition_variable* c) : mutex(m), cv(c) {}
  std::mutex* mutex;
  std::condition_variable* cv;
  bool expired = false;
  OSAlarm alarm;
};
void ArmDeadline(DeadlineWake* wake, OSTime deadline);
void DisarmDeadline(DeadlineWake* wake);

// Waits on `cv` (its mutex held through `lock`) until `ready()` holds or the
// console clock reaches `deadline`. Returns with the lock held and the value
// of ready() then.
template <class Ready>
bool WaitUntilTime(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, OSTime deadline,
                   Ready ready) {
  if (ready()) return true;
  if (OSGetTime() >= deadline) return false;
  DeadlineWake wake(lock.mutex(), &cv);
  ArmDeadline(&wake, deadline);
  while (!ready() && !wake.expired) cv.wait(lock);
  // The handler takes the waiter's mutex, so disarm without holding it.
  lock.unlock();
  DisarmDeadline(&wake);
  lock.lock();
  return ready();
}

}  // namespace console::os

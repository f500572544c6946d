/*
 * A counting semaphore in which waiters sleep until the count is above zero and then take one unit
 * under the guard. The waits and the try return the count left, so 0 is a success and -1 means
 * nothing was taken.
 */
#include "console/os.h"
#include "console/spin_wait.h"
#include "internal.h"

void OSInitSemaphore(OSSemaphore* sem, s32 count) {
  {
    std::lock_guard lock(sem->guard);
    sem->count = count;
  }
  sem->changed.notify_all();
}

s32 OSWaitSemaphore(OSSemaphore* sem) {
  console::os::CheckCancel();
  // Only a hint read without the guard; the count is tested again below before a unit is taken.
  console::core::SpinFor([sem] { return sem->count.load(std::memory_order_relaxed) > 0; });
  std::unique_lock lock(sem->guard);
  if (sem->count <= 0) console::os::LiftWakeHold();  // it waits from here
  sem->changed.wait(lock, [&] { return sem->count > 0; });
  return --sem->count;
}

s32 OSTryWaitSemaphore(OSSemaphore* sem) {
  std::lock_guard lock(sem->guard);
  if (sem->count <= 0) return -1;
  return --sem->count;
}

s32 OSTimedWaitSemaphore(OSSemaphore* sem, OSTime deadline) {
  console::os::CheckCancel();
  std::unique_lock lock(sem->guard);
  if (sem->count <= 0) console::os::LiftWakeHold();
  if (!console::os::WaitUntilTime(lock, sem->changed, deadline, [&] { return sem->count > 0; })) return -1;
  return --sem->count;
}

s32 OSSignalSemaphore(OSSemaphore* sem) {
  s32 count;
  {
    std::lock_guard lock(sem->guard);
    count = ++sem->count;
  }
  // One new unit can satisfy one waiter, so a single wake is enough.
  sem->changed.notify_one();
  return count;
}

s32 OSGetSemaphoreCount(OSSemaphore* sem) {
  std::lock_guard lock(sem->guard);
  return sem->count;
}

#include "console/os.h"

void OSInitMutex(OSMutex* mutex) {
  std::lock_guard lock(mutex->guard);
  mutex->owner = std::thread::id();
  mutex->count = 0;
}

void OSLockMutex(OSMutex* mutex) {
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(mutex->guard);
  if (mutex->count > 0 && mutex->owner == self) {
    ++mutex->count;
    return;
  }
  mutex->released.wait(lock, [&] { return mutex->count == 0; });
  mutex->owner = self;
  mutex->count = 1;
}

BOOL OSTryLockMutex(OSMutex* mutex) {
  const auto self = std::this_thread::get_id();
  std::lock_guard lock(mutex->guard);
  if (mutex->count > 0 && mutex->owner != self) return FALSE;
  mutex->owner = self;
  ++mutex->count;
  return TRUE;
}

void OSUnlockMutex(OSMutex* mutex) {
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(mutex->guard);
  if (mutex->count == 0 || mutex->owner != self) return;  // not held by the caller
  if (--mutex->count == 0) {
    mutex->owner = std::thread::id();
    lock.unlock();
    mutex->released.notify_one();
  }
}

s32 OSGetMutexLockCount(OSMutex* mutex) {
  std::lock_guard lock(mutex->guard);
  return (mutex->count > 0 && mutex->owner == std::this_thread::get_id()) ? mutex->count : 0;
}

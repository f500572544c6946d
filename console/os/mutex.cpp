/*
 * A recursive lock kept in one state word that is free, held or contended, so taking it
 * uncontended costs a single atomic exchange. The owner id tells a nested lock from a rival's, and
 * once the mutex is in use only its holder changes the count. A thread that finds the word taken
 * spins, then marks it contended and sleeps on it; that mark is what makes the final unlock wake a
 * sleeper.
 */
#include "console/os.h"
#include "internal.h"

namespace {

constexpr u32 kFree = 0;
constexpr u32 kHeld = 1;
constexpr u32 kContended = 2;
constexpr int kSpinCount = 100;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// No other thread stores the caller's id, so even a relaxed read cannot report ownership wrongly.
bool OwnedByCaller(const OSMutex* mutex) {
  return mutex->owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void TakeOwnership(OSMutex* mutex) {
  mutex->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  mutex->count = 1;
}

}  // namespace

void OSInitMutex(OSMutex* mutex) {
  mutex->state.store(kFree, std::memory_order_relaxed);
  mutex->owner.store(std::thread::id(), std::memory_order_relaxed);
  mutex->count = 0;
}

void OSLockMutex(OSMutex* mutex) {
  if (OwnedByCaller(mutex)) {
    ++mutex->count;
    return;
  }
  u32 expected = kFree;
  if (!mutex->state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
    // Holders keep the lock for a short while: spin a little before sleeping.
    for (int spin = 0; spin < kSpinCount; ++spin) {
      expected = kFree;
      if (mutex->state.load(std::memory_order_relaxed) == kFree &&
          mutex->state.compare_exchange_weak(expected, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
        TakeOwnership(mutex);
        return;
      }
      CpuRelax();
    }
    // A thread just started that waits here for its starter's lock lets the
    // starter go on (lockstep).
    console::os::ReachWait();
    // Leaves the word contended even when this exchange wins the lock, because other sleepers may
    // remain; at worst the unlock wakes nobody.
    while (mutex->state.exchange(kContended, std::memory_order_acquire) != kFree) {
      mutex->state.wait(kContended, std::memory_order_relaxed);
    }
  }
  TakeOwnership(mutex);
}

BOOL OSTryLockMutex(OSMutex* mutex) {
  if (OwnedByCaller(mutex)) {
    ++mutex->count;
    return TRUE;
  }
  u32 expected = kFree;
  if (!mutex->state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
    return FALSE;
  }
  TakeOwnership(mutex);
  return TRUE;
}

void OSUnlockMutex(OSMutex* mutex) {
  if (!OwnedByCaller(mutex) || mutex->count == 0) return;  // not held by the caller
  if (--mutex->count > 0) return;
  // Cleared before the word is freed: done afterwards, it could wipe the id of the next holder.
  mutex->owner.store(std::thread::id(), std::memory_order_relaxed);
  if (mutex->state.exchange(kFree, std::memory_order_release) == kContended) {
    mutex->state.notify_one();
  }
}

s32 OSGetMutexLockCount(OSMutex* mutex) { return OwnedByCaller(mutex) ? mutex->count : 0; }

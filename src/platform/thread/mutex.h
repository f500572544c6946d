#pragma once
// Recursive mutex over the console's OS mutex.
#include "console/os.h"
#include "platform/thread/thread_time.h"

namespace KZ::Thread {

// Accepted and not used.
struct MutexParameters {
  MutexParameters(bool intraProcess = true, const char* name = nullptr);
  bool mbIntraProcess;
  char mName[16];
};

class Mutex {
 public:
  // Initialises the OS mutex when parameters are given or useDefaults is true.
  explicit Mutex(const MutexParameters* params = nullptr, bool useDefaults = true);
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  bool Init(const MutexParameters* params);
  // kTimeoutNone blocks; any other time-out is one try that gives kWaitFailed
  // when another thread holds the mutex (a finite time-out never waits).
  // Returns the caller's lock count after locking.
  int Lock(const ThreadTime& timeout = kTimeoutNone);
  // Returns the lock count that remains; -1 when the caller did not hold it.
  int Unlock();
  // The calling thread's lock count (0 when it does not hold the mutex).
  int GetLockCount();
  bool HasLock() { return GetLockCount() > 0; }

 private:
  OSMutex mMutex;
};

class MutexFactory {
 public:
  static Mutex* CreateMutex();
  static void DestroyMutex(Mutex* mutex);
};

}  // namespace KZ::Thread

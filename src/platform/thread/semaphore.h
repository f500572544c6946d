#pragma once
// Counting semaphore over the console's OS semaphore.
#include "console/os.h"
#include "platform/thread/atomic_int.h"
#include "platform/thread/thread_time.h"

namespace KZ::Thread {

struct SemaphoreParameters {
  SemaphoreParameters(int initialCount = 0, bool intraProcess = true, const char* name = nullptr);
  int mInitialCount;
  bool mbIntraProcess;
  char mName[16];
};

class Semaphore {
 public:
  // Initial count from the parameters, 0 with the defaults.
  explicit Semaphore(const SemaphoreParameters* params = nullptr, bool useDefaults = true);
  explicit Semaphore(int initialCount);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  bool Init(const SemaphoreParameters* params);
  // kTimeoutNone blocks, 0 tries once, a deadline waits until it is reached.
  // Returns the count left after taking one, or kWaitFailed.
  int Wait(const ThreadTime& timeout = kTimeoutNone);
  // Signals n times; returns the count after the last signal.
  int Post(int count = 1);
  int GetCount();

 private:
  OSSemaphore mSemaphore;
  AtomicInt32 mnCount;  // kept at 0; the OS semaphore holds the count
};

}  // namespace KZ::Thread

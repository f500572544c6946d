#pragma once
// Condition variable built from two semaphores and a mutex.
#include "platform/thread/atomic_int.h"
#include "platform/thread/mutex.h"
#include "platform/thread/semaphore.h"
#include "platform/thread/thread_time.h"

namespace KZ::Thread {

struct ConditionParameters {
  ConditionParameters(bool intraProcess = true, const char* name = nullptr);
  bool mbIntraProcess;
  char mName[16];
};

struct KZConditionData {
  KZConditionData();
  AtomicInt32 mnWaitersBlocked;
  int mnWaitersToUnblock;
  int mnWaitersDone;
  Semaphore mSemaphoreBlockQueue;  // initial count 0
  Semaphore mSemaphoreBlockLock;   // initial count 1: the gate
  Mutex mUnblockLock;
};

class Condition {
 public:
  explicit Condition(const ConditionParameters* params = nullptr, bool useDefaults = true);
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  bool Init(const ConditionParameters* params);
  // Releases `mutex`, waits for a signal or the time-out, then locks `mutex`
  // again. Returns the block wait's result (kWaitFailed on time-out), a
  // negative value when `mutex` was not held, or -1 when relocking failed.
  int Wait(Mutex* mutex, const ThreadTime& timeout = kTimeoutNone);
  // Releases one blocked waiter, or all of them; true unless a lock failed.
  bool Signal(bool broadcast = false);

 private:
  KZConditionData mCV;
};

}  // namespace KZ::Thread

#include "platform/thread/condition.h"

#include <cstring>

namespace KZ::Thread {
namespace {
// Beyond this many waiters that left without a signal, they are folded back
// into the blocked count.
constexpr int kWaitersDoneLimit = 0x3FFFFFFF;
}  // namespace

ConditionParameters::ConditionParameters(bool intraProcess, const char* name)
    : mbIntraProcess(intraProcess), mName{} {
  if (name) std::strncpy(mName, name, sizeof mName - 1);
}

KZConditionData::KZConditionData()
    : mnWaitersBlocked(0), mnWaitersToUnblock(0), mnWaitersDone(0), mSemaphoreBlockQueue(0),
      mSemaphoreBlockLock(1), mUnblockLock(nullptr, true) {}

Condition::Condition(const ConditionParameters* params, bool useDefaults) {
  if (params) Init(params);
  else (void)useDefaults;  // the members are ready either way
}

bool Condition::Init(const ConditionParameters* params) { return params != nullptr; }

int Condition::Wait(Mutex* mutex, const ThreadTime& timeout) {
  // Count in through the gate: while a signal is being delivered the gate is
  // closed, so a waiter coming back at once cannot take a wake-up meant for
  // a waiter that was already blocked (which would then sleep on).
  mCV.mSemaphoreBlockLock.Wait();
  mCV.mnWaitersBlocked.Increment();
  mCV.mSemaphoreBlockLock.Post();
  const int unlocked = mutex->Unlock();
  if (unlocked < 0) {
    mCV.mnWaitersBlocked.Decrement();
    return unlocked;
  }

  const int result = mCV.mSemaphoreBlockQueue.Wait(timeout);

  mCV.mUnblockLock.Lock();
  const int toUnblock = mCV.mnWaitersToUnblock;
  if (toUnblock != 0) {
    --mCV.mnWaitersToUnblock;
  } else if (++mCV.mnWaitersDone == kWaitersDoneLimit) {
    mCV.mSemaphoreBlockLock.Wait();
    mCV.mnWaitersBlocked.Add(-mCV.mnWaitersDone);
    mCV.mSemaphoreBlockLock.Post();
    mCV.mnWaitersDone = 0;
  }
  mCV.mUnblockLock.Unlock();
  if (toUnblock == 1) mCV.mSemaphoreBlockLock.Post();  // the last waiter of a signal opens the gate

  if (mutex->Lock(kTimeoutNone) < 0) return -1;
  return result;
}

bool Condition::Signal(bool broadcast) {
  if (mCV.mUnblockLock.Lock() < 0) return false;
  int signals = 0;
  if (mCV.mnWaitersToUnblock != 0) {
    // A signal is in progress.
    if (mCV.mnWaitersBlocked.GetValue() == 0) {
      mCV.mUnblockLock.Unlock();
      return true;
    }
    if (broadcast) {
      // Exchange, so a waiter counting itself in meanwhile is not lost.
      signals = mCV.mnWaitersBlocked.SetValue(0);
      mCV.mnWaitersToUnblock += signals;
    } else {
      signals = 1;
      ++mCV.mnWaitersToUnblock;
      mCV.mnWaitersBlocked.Decrement();
    }
  } else if (mCV.mnWaitersBlocked.GetValue() > mCV.mnWaitersDone) {
    if (mCV.mSemaphoreBlockLock.Wait() < 0) {  // close the gate
      mCV.mUnblockLock.Unlock();
      return false;
    }
    if (mCV.mnWaitersDone != 0) {
      mCV.mnWaitersBlocked.Add(-mCV.mnWaitersDone);
      mCV.mnWaitersDone = 0;
    }
    if (broadcast) {
      signals = mCV.mnWaitersBlocked.SetValue(0);
    } else {
      signals = 1;
      mCV.mnWaitersBlocked.Decrement();
    }
    mCV.mnWaitersToUnblock = signals;
  } else {
    mCV.mUnblockLock.Unlock();
    return true;
  }
  mCV.mUnblockLock.Unlock();
  mCV.mSemaphoreBlockQueue.Post(signals);
  return true;
}

}  // namespace KZ::Thread

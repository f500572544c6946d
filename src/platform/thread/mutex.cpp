/*
 * Wraps the OS mutex so that locking and unlocking both report the caller's recursion depth.
 */
#include "platform/thread/mutex.h"

#include <cstring>
#include <new>

namespace KZ::Thread {

MutexParameters::MutexParameters(bool intraProcess, const char* name) : mbIntraProcess(intraProcess), mName{} {
  if (name) std::strncpy(mName, name, sizeof mName - 1);
}

// With no parameters and useDefaults false the OS mutex stays uninitialised, so Init must run
// before the first Lock.
Mutex::Mutex(const MutexParameters* params, bool useDefaults) {
  if (params) Init(params);
  else if (useDefaults) OSInitMutex(&mMutex);
}

bool Mutex::Init(const MutexParameters* params) {
  if (!params) return false;
  OSInitMutex(&mMutex);
  return true;
}

int Mutex::Lock(const ThreadTime& timeout) {
  if (timeout == kTimeoutNone) OSLockMutex(&mMutex);
  else if (!OSTryLockMutex(&mMutex)) return kWaitFailed;
  // Only the owner changes the count while it holds the mutex.
  return mMutex.count;
}

int Mutex::Unlock() {
  // Read before unlocking, since afterwards another thread may own the mutex. A depth of 2 returns
  // 1 and the mutex stays held.
  const int count = OSGetMutexLockCount(&mMutex);
  if (count == 0) return -1;
  OSUnlockMutex(&mMutex);
  return count - 1;
}

int Mutex::GetLockCount() { return OSGetMutexLockCount(&mMutex); }

Mutex* MutexFactory::CreateMutex() { return new (std::nothrow) Mutex(nullptr, true); }

void MutexFactory::DestroyMutex(Mutex* mutex) { delete mutex; }

}  // namespace KZ::Thread

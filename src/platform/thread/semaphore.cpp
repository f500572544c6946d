/*
 * Maps the layer's three kinds of time-out onto the OS semaphore's blocking, timed and single-try
 * waits, and turns a failed timed wait or try into kWaitFailed.
 */
#include "platform/thread/semaphore.h"

#include <cstring>

namespace KZ::Thread {

SemaphoreParameters::SemaphoreParameters(int initialCount, bool intraProcess, const char* name)
    : mInitialCount(initialCount), mbIntraProcess(intraProcess), mName{} {
  if (name) std::strncpy(mName, name, sizeof mName - 1);
}

Semaphore::Semaphore(const SemaphoreParameters* params, bool useDefaults) : mnCount(0) {
  if (params) Init(params);
  else if (useDefaults) OSInitSemaphore(&mSemaphore, 0);
}

// A literal 0 selects this overload, because int matches exactly while a null pointer needs a
// conversion.
Semaphore::Semaphore(int initialCount) : mnCount(0) { OSInitSemaphore(&mSemaphore, initialCount); }

bool Semaphore::Init(const SemaphoreParameters* params) {
  if (!params) return false;
  OSInitSemaphore(&mSemaphore, params->mInitialCount);
  return true;
}

int Semaphore::Wait(const ThreadTime& timeout) {
  if (timeout == kTimeoutNone) return OSWaitSemaphore(&mSemaphore);
  std::int64_t deadline = 0;
  // A deadline that has already passed falls through to the single try below, so an available
  // count is still taken.
  if (timeout != kTimeoutImmediate && detail::DeadlineToTimeBase(timeout, &deadline)) {
    const s32 left = OSTimedWaitSemaphore(&mSemaphore, deadline);
    return left < 0 ? kWaitFailed : left;
  }
  const s32 left = OSTryWaitSemaphore(&mSemaphore);
  return left < 0 ? kWaitFailed : left;
}

int Semaphore::Post(int count) {
  // Gives a result when count is zero or negative and the loop does not run.
  int result = OSGetSemaphoreCount(&mSemaphore);
  for (int i = 0; i < count; ++i) result = OSSignalSemaphore(&mSemaphore);
  return result;
}

int Semaphore::GetCount() { return OSGetSemaphoreCount(&mSemaphore); }

}  // namespace KZ::Thread

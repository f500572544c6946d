/*
 * Converts console ticks to milliseconds and back, and this layer's priorities to console ones.
 */
#include "platform/thread/thread_time.h"

#include "console/os.h"

namespace KZ::Thread {
namespace {
constexpr std::int64_t kTicksPerMillisecond = OS_BUS_CLOCK / 4000;
}

int ToOSPriority(int priority) {
  const int os = OS_PRIORITY_NORMAL - priority;
  // Priority 20 gives -4 and is raised to 0; priority -20 gives 36 and is lowered to 31.
  return os < OS_PRIORITY_MIN ? OS_PRIORITY_MIN : os > OS_PRIORITY_MAX ? OS_PRIORITY_MAX : os;
}

ThreadTime GetThreadTime() { return static_cast<ThreadTime>(OSGetTime() / kTicksPerMillisecond); }

bool SetThreadPriority(int priority) {
  return OSSetThreadPriority(OSGetCurrentThread(), ToOSPriority(priority)) != FALSE;
}

void ThreadSleep(const ThreadTime&) { OSYieldThread(); }

namespace detail {

bool DeadlineToTimeBase(ThreadTime deadline, std::int64_t* timeBase) {
  const std::int64_t nowMs = OSGetTime() / kTicksPerMillisecond;
  // With the counter at 0xFFFFFFFB, deadline 5 gives 10 milliseconds left despite the wrap. Adding
  // this to the 64-bit nowMs keeps the result unwrapped.
  const auto remaining = static_cast<std::int32_t>(deadline - static_cast<ThreadTime>(nowMs));
  if (remaining <= 0) return false;
  *timeBase = (nowMs + remaining) * kTicksPerMillisecond;
  return true;
}

bool DeadlinePassed(ThreadTime deadline) {
  return static_cast<std::int32_t>(deadline - GetThreadTime()) <= 0;
}

}  // namespace detail
}  // namespace KZ::Thread

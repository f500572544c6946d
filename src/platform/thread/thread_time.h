#pragma once
// Time-outs, priorities and the free functions of the thread layer.
//
// Every wait takes a 32-bit time-out in milliseconds of GetThreadTime():
// kTimeoutNone waits for ever, 0 does not wait, any other value is an
// absolute deadline. A failed or timed-out wait returns kWaitFailed.
#include <cstdint>

namespace KZ::Thread {

using ThreadTime = unsigned int;

inline constexpr ThreadTime kTimeoutNone = 0xFFFFFFFFu;
inline constexpr ThreadTime kTimeoutImmediate = 0;
inline constexpr int kWaitFailed = -2;

// Priorities of this layer: 0 is the console's normal priority 16, positive
// values are more urgent. Priority p is console priority 16 - p, clamped to
// 0..31.
inline constexpr int kThreadPriorityDefault = 0;
int ToOSPriority(int priority);

// Milliseconds since start-up: the console time base over (bus clock / 4000).
ThreadTime GetThreadTime();
// Sets the calling thread's priority on this layer's scale.
bool SetThreadPriority(int priority);
// Yields the processor once; the duration is not used.
void ThreadSleep(const ThreadTime& timeout = kTimeoutImmediate);

namespace detail {
// Turns a deadline in milliseconds of GetThreadTime() into a console time
// base value. False when the deadline has been reached. Deadlines compare
// with a signed 32-bit difference, so the wrap of the millisecond counter
// after 49.7 days does not end every wait.
bool DeadlineToTimeBase(ThreadTime deadline, std::int64_t* timeBase);
// Whether the deadline has been reached (the same signed comparison).
bool DeadlinePassed(ThreadTime deadline);
}  // namespace detail

}  // namespace KZ::Thread

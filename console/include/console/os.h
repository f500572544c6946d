#pragma once
// OS library of the console: time, mutexes, debug report and panic.
// Signatures are this layer's own; the names are the ones the system calls.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/types.h"

// Clocks of the console. The time base and the OS tick run at bus / 4.
inline constexpr u32 OS_BUS_CLOCK = 243000000u;
inline constexpr u32 OS_CORE_CLOCK = 729000000u;
inline constexpr u32 OS_TIMER_CLOCK = OS_BUS_CLOCK / 4;

using OSTime = s64;  // time base, OS_TIMER_CLOCK per second
using OSTick = u32;  // low 32 bits of the time base

OSTime OSGetTime();
OSTick OSGetTick();

inline constexpr OSTime OSSecondsToTicks(s64 s) { return s * OS_TIMER_CLOCK; }
inline constexpr OSTime OSMillisecondsToTicks(s64 ms) { return ms * (OS_TIMER_CLOCK / 1000); }
inline constexpr OSTime OSMicrosecondsToTicks(s64 us) { return us * OS_TIMER_CLOCK / 1000000; }
inline constexpr s64 OSTicksToMilliseconds(OSTime t) { return t / (OS_TIMER_CLOCK / 1000); }

// Recursive mutex with an owner and a lock count.
struct OSMutex {
  std::mutex guard;
  std::condition_variable released;
  std::thread::id owner;
  s32 count = 0;
};

void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);
// Host extension: how many times the calling thread holds the mutex (0 when
// it does not own it).
s32 OSGetMutexLockCount(OSMutex* mutex);

// Debug text to the host's standard output.
void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The fatal stop: reports file, line and message, then ends the process.
[[noreturn]] void OSPanic(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

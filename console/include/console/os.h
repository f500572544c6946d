#pragma once
// OS library of the console: time, threads, synchronisation, alarms,
// interrupts, arenas, debug report and panic.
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

// Recursive mutex with an owner and a lock count. Uncontended locks are one
// atomic exchange; waiters sleep on the state word.
struct OSMutex {
  std::atomic<u32> state{0};  // 0 free, 1 held, 2 held with waiters
  std::atomic<std::thread::id> owner{};
  s32 count = 0;              // touched only by the owner
};

void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);
// Host extension: how many times the calling thread holds the mutex (0 when
// it does not own it).
s32 OSGetMutexLockCount(OSMutex* mutex);

// ---------------------------------------------------------------------------
// Threads. Every console thread is a host thread (std::thread underneath, on
// the host's default stack, which is far above the 64 KiB floor whatever the
// caller asks). The stack the caller passes and the priority are recorded and
// can be read back; the host scheduler does not honour priorities.

using OSPriority = s32;
inline constexpr OSPriority OS_PRIORITY_MIN = 0;   // most urgent
inline constexpr OSPriority OS_PRIORITY_MAX = 31;  // least urgent
inline constexpr OSPriority OS_PRIORITY_NORMAL = 16;

inline constexpr u16 OS_THREAD_ATTR_DETACH = 0x0001;

using OSThreadStartFunction = void* (*)(void* param);

namespace console::os {
struct ThreadControl;
}

// A console thread record. Caller-owned storage; the host state behind it is
// shared with the running thread, so the record may be reused or destroyed
// while its thread is still finishing.
struct OSThread {
  OSThread() = default;
  ~OSThread();
  OSThread(const OSThread&) = delete;
  OSThread& operator=(const OSThread&) = delete;

  console::os::ThreadControl* control = nullptr;
  std::atomic<OSPriority> priority{OS_PRIORITY_NORMAL};  // recorded, never enforced
  u16 attr = 0;
  void* stackTop = nullptr;  // as given; the host thread runs on its own stack
  u32 stackSize = 0;         // as given
};

// Creates a thread in the suspended state (suspend count 1); FALSE when the
// priority is outside 0..31 or the start function is null.
BOOL OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stackTop,
                    u32 stackSize, OSPriority priority, u16 attr);
// Decrements the suspend count and starts the thread when it reaches 0.
// Returns the count before the call.
s32 OSResumeThread(OSThread* thread);
// Ends a thread: one not yet started never runs; a running one parks for ever
// at its next blocking call of this layer (the host cannot unwind it) and is
// reported terminated from then on. A thread cancelling itself parks at once.
void OSCancelThread(OSThread* thread);
// The calling thread's record. The process main thread is the console main
// thread; a host thread the layer did not create is given a record on first use.
OSThread* OSGetCurrentThread();
void OSYieldThread();
// Sleeps the calling thread for the given time. Under the virtual clock the
// sleeper moves the clock itself, as the only thing the program waits for.
void OSSleepTicks(OSTime ticks);
// Waits for the thread to end and reads the value its function returned.
// FALSE for a detached thread or one that was never created.
BOOL OSJoinThread(OSThread* thread, void** value);
BOOL OSIsThreadTerminated(OSThread* thread);
void OSDetachThread(OSThread* thread);
BOOL OSSetThreadPriority(OSThread* thread, OSPriority priority);
OSPriority OSGetThreadPriority(OSThread* thread);
// Host extension: waits until the thread has ended or the console clock
// reaches the deadline (time base); TRUE when it ended. Does not join.
BOOL OSWaitThreadTerminated(OSThread* thread, OSTime deadline);

// ---------------------------------------------------------------------------
// Thread queues: OSSleepThread waits (interrupt lock released meanwhile,
// taken back before it returns) until OSWakeupThread wakes every thread
// sleeping on the queue; a wake-up with no sleeper is lost. No spurious
// wake-ups: a generation count tells a real wake.
struct OSThreadQueue {
  std::mutex guard;
  std::condition_variable changed;
  u64 generation = 0;
  s32 sleepers = 0;
};
void OSInitThreadQueue(OSThreadQueue* queue);
void OSSleepThread(OSThreadQueue* queue);
void OSWakeupThread(OSThreadQueue* queue);
// Host extensions: the threads asleep on a queue (one woken no longer counts,
// even before it runs), and a wait until at least `count` are (so a thread
// just started has reached its first sleep and no wake-up meant for it is
// lost).
s32 OSGetThreadQueueSleepers(OSThreadQueue* queue);
void OSWaitForSleepers(OSThreadQueue* queue, s32 count);
// Host extension for the interrupt thread: waits until every thread that a
// wake-up from the running handler made ready sleeps again or parks (cancelled).
void OSWaitWokenThreadsAsleep();

// ---------------------------------------------------------------------------
// Counting semaphores.
struct OSSemaphore {
  std::mutex guard;
  std::condition_variable changed;
  std::atomic<s32> count{0};  // changed under `guard`; watched without it before a wait sleeps
};

void OSInitSemaphore(OSSemaphore* sem, s32 count);
// Blocks until a count can be taken; returns the count left after taking it.
s32 OSWaitSemaphore(OSSemaphore* sem);
// One try: the count left (>= 0) when it took one, -1 when the count was 0.
s32 OSTryWaitSemaphore(OSSemaphore* sem);
// Host extension: waits until a count can be taken or the console clock
// reaches the deadline (time base); the count left, or -1 at the deadline.
s32 OSTimedWaitSemaphore(OSSemaphore* sem, OSTime deadline);
// Adds one; returns the count after the signal.
s32 OSSignalSemaphore(OSSemaphore* sem);
s32 OSGetSemaphoreCount(OSSemaphore* sem);

// ---------------------------------------------------------------------------
// Message queues: a fixed ring of caller-provided slots.
using OSMessage = void*;
inline constexpr s32 OS_MESSAGE_NOBLOCK = 0;
inline constexpr s32 OS_MESSAGE_BLOCK = 1;

struct OSMessageQueue {
  std::mutex guard;
  std::condition_variable changed;
  OSMessage* msgArray = nullptr;
  s32 msgCount = 0;
  s32 firstIndex = 0;
  std::atomic<s32> usedCount{0};  // changed under `guard`; watched without it before a receive sleeps
};

void OSInitMessageQueue(OSMessageQueue* queue, OSMessage* msgArray, s32 msgCount);
// Appends a message. Without OS_MESSAGE_BLOCK a full queue drops it (FALSE);
// with it the caller waits for room.
BOOL OSSendMessage(OSMessageQueue* queue, OSMessage msg, s32 flags);
// Takes the oldest message (msg may be null). Without OS_MESSAGE_BLOCK an
// empty queue gives FALSE at once; with it the caller waits.
BOOL OSReceiveMessage(OSMessageQueue* queue, OSMessage* msg, s32 flags);

// ---------------------------------------------------------------------------
// Alarms: handlers run on the layer's one interrupt thread while it holds the
// interrupt lock. Deadlines are absolute on the console clock, so periodic
// alarms do not drift, and on the virtual clock every deadline passed by
// console::host::AdvanceClock fires at its own time, in order, before
// AdvanceClock returns.
struct OSContext;  // no register context exists on the host; handlers get null
struct OSAlarm;
using OSAlarmHandler = void (*)(OSAlarm* alarm, OSContext* context);

struct OSAlarm {
  OSAlarmHandler handler = nullptr;
  OSTime fire = 0;    // next deadline
  OSTime period = 0;  // 0 for a one-shot alarm
  OSTime start = 0;
  void* userData = nullptr;
  // Links of the pending queue, owned by the layer.
  OSAlarm* prev = nullptr;
  OSAlarm* next = nullptr;
  bool queued = false;
};

void OSCreateAlarm(OSAlarm* alarm);
// Fires once, `ticks` time-base ticks from now.
void OSSetAlarm(OSAlarm* alarm, OSTime ticks, OSAlarmHandler handler);
// Host extension: fires once when the time base reaches `time`.
void OSSetAbsAlarm(OSAlarm* alarm, OSTime time, OSAlarmHandler handler);
// Fires at every start + k * period (k >= 0) that lies after the moment it is
// set, so an alarm set to start now first fires one period later. A period
// that is not positive makes a one-shot alarm at `start`.
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler);
// Takes the alarm off the queue. When its handler is running on the interrupt
// thread, waits until it has returned (unless called from that handler), so
// the record can be released as soon as this returns.
void OSCancelAlarm(OSAlarm* alarm);
void OSSetAlarmUserData(OSAlarm* alarm, void* data);
void* OSGetAlarmUserData(const OSAlarm* alarm);

// ---------------------------------------------------------------------------
// Interrupts: one global recursive lock stands for "interrupts disabled".
// Interrupt handlers (alarms) hold it while they run, so a disabled region is
// serialised with every handler and with every other disabled region.
// Each call returns TRUE when interrupts were enabled for the caller before it.
BOOL OSDisableInterrupts();
BOOL OSEnableInterrupts();
BOOL OSRestoreInterrupts(BOOL level);

// ---------------------------------------------------------------------------
// Arenas: MEM1 (24 MiB) and MEM2 (64 MiB) by default; CONSOLE_MEM1 and
// CONSOLE_MEM2 (bytes, with an optional K or M suffix) change the sizes. The
// bounds start at the mapping's ends, 32-byte aligned.
void* OSGetArenaLo();
void* OSGetArenaHi();
void OSSetArenaLo(void* lo);
void OSSetArenaHi(void* hi);
void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void OSSetMEM1ArenaLo(void* lo);
void OSSetMEM1ArenaHi(void* hi);
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
void OSSetMEM2ArenaLo(void* lo);
void OSSetMEM2ArenaHi(void* hi);

// Physical addresses of arena memory, as the DSP and the graphics chip see
// them: MEM1 from 0, MEM2 from 0x10000000. Any other address is a fatal
// error. The reverse answers null for an address in no arena.
u32 OSCachedToPhysical(const void* address);
void* OSPhysicalToCached(u32 address);

// The OS allocation system over an arena: OSInitAlloc places a table of
// `maxHeaps` heap descriptors at the arena start and returns the first byte
// after it (32-byte aligned); OSCreateHeap records a heap over [start, end),
// both rounded inwards to 32 bytes, and returns its handle (-1 when the table
// is full, the range is empty or the system was not set up); OSSetCurrentHeap
// makes a heap the current one and returns the previous handle (-1 at first).
using OSHeapHandle = s32;
void* OSInitAlloc(void* arenaStart, void* arenaEnd, s32 maxHeaps);
OSHeapHandle OSCreateHeap(void* start, void* end);
OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap);

// Data cache: writes back (flush) or drops (invalidate) the lines over a
// range. The host's memory is coherent, so each is a memory fence.
void DCFlushRange(void* start, u32 bytes);
void DCFlushRangeNoSync(void* start, u32 bytes);
void DCInvalidateRange(void* start, u32 bytes);

// Sets up the processor's quantised float conversions; nothing to do on the host.
inline void OSInitFastCast() {}
// Sound output setting of the system configuration: 0 mono, 1 stereo, 2 surround.
inline constexpr u32 OS_SOUND_MODE_MONO = 0;
inline constexpr u32 OS_SOUND_MODE_STEREO = 1;
inline constexpr u32 OS_SOUND_MODE_SURROUND = 2;
u32 OSGetSoundMode();

// Debug text to the host's standard output.
void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The fatal stop: reports file, line and message, then ends the process.
[[noreturn]] void OSPanic(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------
// Reset and power buttons. The callbacks run on the interrupt thread while it
// holds the interrupt lock; each setter returns the callback it replaces, and
// once it returns (called off the interrupt thread) the replaced callback is
// not running and is not called again. On the host the buttons are pressed
// through console::host::PressResetButton and PressPowerButton (and by SIGHUP,
// SIGINT and SIGTERM once console::host::InstallTerminationSignals is on).
// The reset callback runs each time the button goes down. Without a power
// callback a press of the power button calls OSShutdownSystem.
using OSResetCallback = void (*)();
using OSPowerCallback = void (*)();
OSResetCallback OSSetResetCallback(OSResetCallback callback);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);
// TRUE while the reset button is held down.
BOOL OSGetResetButtonState();

// The ends of the program. On the host each writes one line on stdout saying
// which end it is, then ends the process through std::exit with its own code,
// so a wrapper script can tell them apart (and relaunch on a restart).
inline constexpr int OS_HOST_EXIT_SHUTDOWN = 0;
inline constexpr int OS_HOST_EXIT_RESTART = 10;
inline constexpr int OS_HOST_EXIT_RETURN_TO_MENU = 11;
[[noreturn]] void OSRestart(u32 resetCode);
[[noreturn]] void OSReturnToMenu();
[[noreturn]] void OSShutdownSystem();

// Console threads on host threads.
#include <unistd.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/clock.h"
#include "console/host.h"
#include "console/os.h"
#include "internal.h"

namespace console::os {

// Host state of one console thread, shared by its record and the running
// host thread; the last of the two to let go frees it.
struct ThreadControl {
  std::mutex guard;
  std::condition_variable changed;
  std::atomic<int> refs{1};
  OSThreadStartFunction func = nullptr;
  void* param = nullptr;
  OSThread* record = nullptr;
  s32 suspendCount = 1;
  bool started = false;
  bool terminated = false;
  bool cancelled = false;
  bool detached = false;
  bool joined = false;
  void* result = nullptr;
};

namespace {

void Release(ThreadControl* c) {
  if (c && c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete c;
}

thread_local OSThread* tCurrent = nullptr;
thread_local ThreadControl* tControl = nullptr;

bool IsProcessMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// A record for a thread the layer did not start: already running, never ends
// as far as the layer knows.
OSThread* Adopt(OSThread* record) {
  auto* c = new ThreadControl;
  c->record = record;
  c->started = true;
  c->suspendCount = 0;
  record->control = c;
  return record;
}

OSThread* MainThread() {
  static OSThread* main = Adopt(new OSThread);  // lives as long as the process
  return main;
}

void MarkTerminated(ThreadControl* c, void* result) {
  {
    std::lock_guard lock(c->guard);
    c->terminated = true;
    c->result = result;
  }
  c->changed.notify_all();
}

[[noreturn]] void Park(ThreadControl* c) {
  MarkTerminated(c, nullptr);
  std::mutex m;
  std::unique_lock lock(m);
  std::condition_variable never;
  for (;;) never.wait(lock);
}

void Run(ThreadControl* c) {
  {
    std::lock_guard lock(c->guard);
    tCurrent = c->record;
  }
  tControl = c;
  void* result = c->func(c->param);
  tCurrent = nullptr;
  tControl = nullptr;
  MarkTerminated(c, result);
  Release(c);
}

}  // namespace

bool CurrentThreadCancelled() {
  ThreadControl* c = tControl;
  if (!c) return false;
  std::lock_guard lock(c->guard);
  return c->cancelled;
}

void CheckCancel() {
  ThreadControl* c = tControl;
  if (!c) return;
  bool cancelled;
  {
    std::lock_guard lock(c->guard);
    cancelled = c->cancelled;
  }
  if (cancelled) Park(c);
}

}  // namespace console::os

using console::os::ThreadControl;

OSThread::~OSThread() {
  if (!control) return;
  {
    std::lock_guard lock(control->guard);
    control->record = nullptr;
  }
  console::os::Release(control);
}

BOOL OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stackTop,
                    u32 stackSize, OSPriority priority, u16 attr) {
  if (!thread || !func || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX) return FALSE;
  if (thread->control) {
    // The record is reused; a thread still finishing keeps its own state.
    {
      std::lock_guard lock(thread->control->guard);
      thread->control->record = nullptr;
    }
    console::os::Release(thread->control);
  }
  auto* c = new ThreadControl;
  c->func = func;
  c->param = param;
  c->record = thread;
  c->detached = (attr & OS_THREAD_ATTR_DETACH) != 0;
  thread->control = c;
  thread->priority = priority;
  thread->attr = attr;
  thread->stackTop = stackTop;
  thread->stackSize = stackSize;
  return TRUE;
}

s32 OSResumeThread(OSThread* thread) {
  if (!thread || !thread->control) return 0;
  ThreadControl* c = thread->control;
  std::lock_guard lock(c->guard);
  const s32 previous = c->suspendCount;
  if (c->suspendCount > 0) --c->suspendCount;
  if (c->suspendCount == 0 && !c->started && !c->terminated) {
    c->started = true;
    c->refs.fetch_add(1, std::memory_order_relaxed);  // the running thread's
    std::thread(console::os::Run, c).detach();
  }
  return previous;
}

void OSCancelThread(OSThread* thread) {
  if (!thread || !thread->control) return;
  ThreadControl* c = thread->control;
  if (thread == OSGetCurrentThread() || c == console::os::tControl) console::os::Park(c);
  {
    std::lock_guard lock(c->guard);
    if (c->terminated) return;
    c->cancelled = true;
    c->started = true;  // one not yet started never runs
    c->terminated = true;
  }
  c->changed.notify_all();
}

OSThread* OSGetCurrentThread() {
  using namespace console::os;
  if (tCurrent) return tCurrent;
  if (IsProcessMainThread()) {
    tCurrent = MainThread();
  } else {
    thread_local OSThread foreign;
    if (!foreign.control) Adopt(&foreign);
    tCurrent = &foreign;
  }
  tControl = tCurrent->control;
  return tCurrent;
}

void OSYieldThread() {
  console::os::CheckCancel();
  std::this_thread::yield();
}

void OSSleepTicks(OSTime ticks) {
  console::os::CheckCancel();
  if (ticks <= 0) return;
  const u64 until = console::core::TimeBase() + static_cast<u64>(ticks);
  // Alarms due meanwhile need the interrupt lock: give it up while asleep.
  const bool held = console::os::InterruptsDisabledHere();
  if (held) OSEnableInterrupts();
  // On the virtual clock the main thread's sleep moves the clock. Another
  // thread's sleep waits for the main thread's frames to move it: a worker
  // that steps and sleeps in a loop would otherwise run the clock ahead of
  // the frames as fast as the host can loop. When the clock stands still
  // (the main thread waits for this one), the sleeper moves it itself.
  if (console::host::GetClockMode() == console::host::ClockMode::Virtual && !console::os::OnInterruptThread()) {
    constexpr std::chrono::milliseconds kStall{100};
    if (console::os::IsProcessMainThread() || !console::core::WaitForVirtualClock(until, kStall)) {
      const u64 now = console::core::TimeBase();
      if (until > now) console::host::AdvanceClock(until - now);
    }
  }
  console::core::SleepUntil(until);
  if (held) OSDisableInterrupts();
}

BOOL OSJoinThread(OSThread* thread, void** value) {
  if (!thread || !thread->control) return FALSE;
  console::os::CheckCancel();
  ThreadControl* c = thread->control;
  std::unique_lock lock(c->guard);
  if (c->detached || c->joined) return FALSE;
  c->changed.wait(lock, [&] { return c->terminated; });
  c->joined = true;
  if (value) *value = c->result;
  return TRUE;
}

BOOL OSWaitThreadTerminated(OSThread* thread, OSTime deadline) {
  if (!thread || !thread->control) return FALSE;
  ThreadControl* c = thread->control;
  std::unique_lock lock(c->guard);
  return console::os::WaitUntilTime(lock, c->changed, deadline, [&] { return c->terminated; }) ? TRUE
                                                                                              : FALSE;
}

BOOL OSIsThreadTerminated(OSThread* thread) {
  if (!thread || !thread->control) return TRUE;
  std::lock_guard lock(thread->control->guard);
  return thread->control->terminated ? TRUE : FALSE;
}

void OSDetachThread(OSThread* thread) {
  if (!thread || !thread->control) return;
  std::lock_guard lock(thread->control->guard);
  thread->control->detached = true;
  thread->attr |= OS_THREAD_ATTR_DETACH;
}

BOOL OSSetThreadPriority(OSThread* thread, OSPriority priority) {
  if (!thread || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX) return FALSE;
  thread->priority = priority;
  return TRUE;
}

OSPriority OSGetThreadPriority(OSThread* thread) { return thread ? thread->priority.load() : OS_PRIORITY_NORMAL; }

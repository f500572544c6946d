// Console threads on host threads.
#include <unistd.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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
  bool waited = false;  // lockstep: the thread has reached its first wait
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
    c->waited = true;
    c->result = result;
  }
  c->changed.notify_all();
}

[[noreturn]] void Park(ThreadControl* c) {
  // Lockstep: a parked thread holds up no clock.
  if (console::host::Lockstep()) {
    console::host::ReleaseClockHold(console::host::BoundClockHold());
    LiftWakeHold();
  }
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

// Lockstep: waits of the main thread for another thread's end: the main
// thread moves no clock meanwhile, so a sleeping worker moves it itself.
std::atomic<int> gMainAwaitsThreads{0};

struct MainAwaits {
  bool main = OnProcessMainThread() && console::host::Lockstep();
  MainAwaits() {
    if (main) gMainAwaitsThreads.fetch_add(1, std::memory_order_acq_rel);
  }
  ~MainAwaits() {
    if (main) gMainAwaitsThreads.fetch_sub(1, std::memory_order_acq_rel);
  }
};

// The end of a worker's sleep, as an alarm: it takes the sleeper's hold
// before the clock moves past it.
struct SleepWake {
  std::mutex m;
  std::condition_variable cv;
  bool due = false;
  console::host::ClockHold* hold = nullptr;
  OSAlarm alarm;
};

// Sleeps whose end the clock has passed in the advance under way: they wake
// when the advance has reached its target.
std::mutex gDueSleepersGuard;
std::vector<SleepWake*>& DueSleepers() {
  static auto* sleepers = new std::vector<SleepWake*>;
  return *sleepers;
}

void SleepDue(OSAlarm* alarm, OSContext*) {
  auto* w = static_cast<SleepWake*>(OSGetAlarmUserData(alarm));
  std::lock_guard lock(gDueSleepersGuard);
  DueSleepers().push_back(w);
}

std::atomic<bool> gSleepPatienceReported{false};
std::atomic<bool> gStartPatienceReported{false};

// Lockstep: a worker's sleep on a virtual clock that the main thread's
// frames move. Its end is a clock event: the next advance after the one that passed it
// wakes the worker before it moves the clock and, through the worker's hold,
// waits until the worker has done what it woke for and waits again, so the
// worker steps at the same virtual times however slow the host. The
// sleeper moves the clock itself only while the main thread waits for a
// thread's end (it moves no clock then), or once the clock has stood still
// for the hold patience (reported once).
void SleepOnClock(u64 until) {
  console::host::ClockHold* const bound = console::host::BoundClockHold();
  console::host::ClockHold* const hold = bound != nullptr ? bound : console::core::WakeHold();
  if (bound != nullptr) LiftWakeHold();
  SleepWake w;
  w.hold = hold;
  OSCreateAlarm(&w.alarm);
  OSSetAlarmUserData(&w.alarm, &w);
  // Armed before the hold is let go, so the clock cannot pass the end unseen.
  OSSetAbsAlarm(&w.alarm, static_cast<OSTime>(until), SleepDue);
  console::host::ReleaseClockHold(hold);
  bool due = false;
  {
    std::unique_lock lock(w.m);
    u64 seen = console::core::TimeBase();
    auto still = std::chrono::steady_clock::now();
    while (!w.due && gMainAwaitsThreads.load(std::memory_order_acquire) == 0) {
      w.cv.wait_for(lock, std::chrono::milliseconds(5));
      const u64 now = console::core::TimeBase();
      if (now != seen) {
        seen = now;
        still = std::chrono::steady_clock::now();
      } else if (!w.due && std::chrono::steady_clock::now() - still >
                               std::chrono::milliseconds(console::host::kClockHoldPatienceMs)) {
        if (!gSleepPatienceReported.exchange(true))
          std::fprintf(stderr, "console: a worker's sleep waited %d s for a virtual clock that stood still; "
                               "it moves the clock itself\n",
                       console::host::kClockHoldPatienceMs / 1000);
        break;
      }
    }
  }
  OSCancelAlarm(&w.alarm);  // waits for a handler running now
  {
    // Out of the sleepers due, unless the advance has woken it meanwhile.
    std::lock_guard list(gDueSleepersGuard);
    auto& all = DueSleepers();
    all.erase(std::remove(all.begin(), all.end(), &w), all.end());
    std::lock_guard lock(w.m);
    due = w.due;
  }
  if (!due) {
    console::host::AdvanceClockTo(until);
    console::host::TakeClockHold(hold);
  }
}

}  // namespace

bool OnProcessMainThread() { return IsProcessMainThread(); }

// Lockstep: the calling thread waits from here on; the thread that started
// it goes on (see OSResumeThread).
void ReachWait() {
  ThreadControl* c = tControl;
  if (c == nullptr || !console::host::Lockstep()) return;
  {
    std::lock_guard lock(c->guard);
    if (c->waited) return;
    c->waited = true;
  }
  c->changed.notify_all();
}

bool WakeDueSleepers() {
  std::lock_guard list(gDueSleepersGuard);
  auto& all = DueSleepers();
  const bool any = !all.empty();
  for (SleepWake* w : all) {
    std::lock_guard lock(w->m);
    console::host::TakeClockHold(w->hold);
    w->due = true;
    w->cv.notify_all();
  }
  all.clear();
  return any;
}

void LiftWakeHold() {
  if (!console::host::Lockstep()) return;
  console::host::ReleaseClockHold(console::core::WakeHold());
  ReachWait();
}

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
  std::unique_lock lock(c->guard);
  const s32 previous = c->suspendCount;
  if (c->suspendCount > 0) --c->suspendCount;
  if (c->suspendCount == 0 && !c->started && !c->terminated) {
    c->started = true;
    c->refs.fetch_add(1, std::memory_order_relaxed);  // the running thread's
    std::thread(console::os::Run, c).detach();
    // Lockstep: the new thread runs until it first waits (sleeps, waits for a
    // message, a semaphore, a queue, a thread or a lock) or ends before its starter
    // goes on, as a console thread that takes the processor at once, so what
    // it does first never races its starter's frame.
    if (console::host::Lockstep() && !console::os::OnInterruptThread() &&
        !console::os::InterruptsDisabledHere()) {
      const auto patience = std::chrono::milliseconds(console::host::kClockHoldPatienceMs);
      if (!c->changed.wait_for(lock, patience, [c] { return c->waited; }) &&
          !console::os::gStartPatienceReported.exchange(true))
        std::fprintf(stderr, "console: a thread started did not wait within %d s; its starter goes on\n",
                     console::host::kClockHoldPatienceMs / 1000);
    }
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
  console::os::ReachWait();
  const u64 until = console::core::TimeBase() + static_cast<u64>(ticks);
  // Alarms due meanwhile need the interrupt lock: give it up while asleep.
  const bool held = console::os::InterruptsDisabledHere();
  if (held) OSEnableInterrupts();
  // On the virtual clock the main thread's sleep moves the clock. Another
  // thread's sleep waits for the main thread's frames to move it: a worker
  // that steps and sleeps in a loop would otherwise run the clock ahead of
  // the frames as fast as the host can loop. When the clock stands still
  // (the main thread waits for this one), the sleeper moves it itself. In
  // lockstep mode, once the main thread moves the clock, the sleep's end is
  // a clock event instead (SleepOnClock); before that (a program still
  // starting, a test's own thread) the rule above holds.
  if (console::host::GetClockMode() == console::host::ClockMode::Virtual && !console::os::OnInterruptThread()) {
    constexpr std::chrono::milliseconds kStall{100};
    if (console::os::IsProcessMainThread()) {
      const u64 now = console::core::TimeBase();
      if (until > now) console::host::AdvanceClock(until - now);
    } else if (console::host::Lockstep() && console::core::MainDrivesClock()) {
      console::os::SleepOnClock(until);
    } else if (!console::core::WaitForVirtualClock(until, kStall)) {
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
  const console::os::MainAwaits awaits;
  ThreadControl* c = thread->control;
  std::unique_lock lock(c->guard);
  if (!c->terminated) console::os::LiftWakeHold();
  if (c->detached || c->joined) return FALSE;
  c->changed.wait(lock, [&] { return c->terminated; });
  c->joined = true;
  if (value) *value = c->result;
  return TRUE;
}

BOOL OSWaitThreadTerminated(OSThread* thread, OSTime deadline) {
  if (!thread || !thread->control) return FALSE;
  const console::os::MainAwaits awaits;
  ThreadControl* c = thread->control;
  std::unique_lock lock(c->guard);
  if (!c->terminated) console::os::LiftWakeHold();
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

// Alarms on the layer's interrupt thread, on absolute console-clock deadlines.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/clock.h"
#include "console/host.h"
#include "console/os.h"
#include "internal.h"

namespace {

// Keeps alarms in a list sorted by deadline and runs their handlers one at a time on a single
// detached thread. Arm queues an alarm and, the first time, registers the clock event source and
// starts that thread. InterruptThread sleeps until the head is due, takes the interrupt lock,
// unlinks the alarm and calls its handler with the queue mutex released. Where both locks are
// needed, the interrupt lock comes before guard. ArmDeadline builds condition-variable timeouts on
// the same alarms.
struct AlarmQueue {
  std::mutex guard;
  std::condition_variable changed;  // the queue or the clock changed
  std::condition_variable idle;     // a handler returned or the queue moved
  OSAlarm* head = nullptr;
  OSAlarm* firing = nullptr;        // alarm whose handler runs now
  std::thread::id interruptThread;
  bool started = false;
};

AlarmQueue& Queue() {
  static AlarmQueue* queue = new AlarmQueue;  // the interrupt thread never ends
  return *queue;
}

// Inserts after every alarm due at the same time or earlier (FIFO on ties).
void Insert(AlarmQueue& q, OSAlarm* alarm) {
  OSAlarm* prev = nullptr;
  OSAlarm* at = q.head;
  // With 10, 20 and 20 queued, a new 20 goes last and a new 15 goes right after the 10.
  while (at && at->fire <= alarm->fire) {
    prev = at;
    at = at->next;
  }
  alarm->prev = prev;
  alarm->next = at;
  if (at) at->prev = alarm;
  if (prev) prev->next = alarm; else q.head = alarm;
  alarm->queued = true;
}

void Unlink(AlarmQueue& q, OSAlarm* alarm) {
  if (!alarm->queued) return;
  if (alarm->prev) alarm->prev->next = alarm->next; else q.head = alarm->next;
  if (alarm->next) alarm->next->prev = alarm->prev;
  alarm->prev = alarm->next = nullptr;
  alarm->queued = false;
}

bool DueNow(const AlarmQueue& q, OSTime now) { return q.head && q.head->fire <= now; }

void InterruptThread() {
  AlarmQueue& q = Queue();
  for (;;) {
    {
      std::unique_lock lock(q.guard);
      while (!DueNow(q, OSGetTime())) {
        if (q.head && console::host::GetClockMode() == console::host::ClockMode::Real)
          q.changed.wait_until(lock, console::core::RealTimePoint(static_cast<u64>(q.head->fire)));
        else
          q.changed.wait(lock);
      }
    }
    // Handlers run with the interrupt lock held. Taking it before choosing the
    // alarm means a thread that has interrupts disabled never waits in
    // OSCancelAlarm for a handler that waits for that lock.
    const BOOL level = OSDisableInterrupts();
    std::unique_lock lock(q.guard);
    // The mutex was free in between, so the head may have been cancelled or moved.
    if (!DueNow(q, OSGetTime())) {
      lock.unlock();
      OSRestoreInterrupts(level);
      continue;
    }
    OSAlarm* alarm = q.head;
    Unlink(q, alarm);
    // Requeued before the handler runs, so a handler can cancel its own alarm. Missed periods are
    // made up one by one: with fire 100, period 10 and the clock at 125, it runs for 100, 110 and
    // 120.
    if (alarm->period > 0) {
      alarm->fire += alarm->period;  // absolute: no drift
      Insert(q, alarm);
    }
    OSAlarmHandler handler = alarm->handler;
    // Lets OSCancelAlarm and DeliverDue see a running handler while the mutex is free.
    q.firing = alarm;
    lock.unlock();
    if (handler) handler(alarm, nullptr);
    lock.lock();
    q.firing = nullptr;
    lock.unlock();
    q.idle.notify_all();
    OSRestoreInterrupts(level);
  }
}

// The caller holds guard, which keeps the new thread off the queue until its id is stored.
void StartLocked(AlarmQueue& q) {
  if (q.started) return;
  q.started = true;
  std::thread thread(InterruptThread);
  q.interruptThread = thread.get_id();
  thread.detach();
}

bool NextDeadline(u64* timeBase) {
  AlarmQueue& q = Queue();
  std::lock_guard lock(q.guard);
  if (!q.head) return false;
  *timeBase = q.head->fire < 0 ? 0 : static_cast<u64>(q.head->fire);
  return true;
}

bool DeliverDue(u64 now) {
  AlarmQueue& q = Queue();
  // Waiting here could never end, since the handler needs this very thread or the interrupt lock
  // it holds. The test comes before guard is taken because OnInterruptThread locks it too.
  if (console::os::OnInterruptThread() || console::os::InterruptsDisabledHere()) {
    q.changed.notify_all();
    return false;
  }
  std::unique_lock lock(q.guard);
  if (!q.started) return true;
  q.changed.notify_all();
  const OSTime time = static_cast<OSTime>(now);
  q.idle.wait(lock, [&] { return !DueNow(q, time) && q.firing == nullptr; });
  return true;
}

void Restarted(u64 previousTime, u64 newTime) {
  AlarmQueue& q = Queue();
  {
    std::lock_guard lock(q.guard);
    // Pending alarms keep the time they had left.
    const auto before = static_cast<OSTime>(previousTime);
    const auto now = static_cast<OSTime>(newTime);
    for (OSAlarm* a = q.head; a; a = a->next) {
      // For a jump from 300 to 1000, deadline 500 becomes 1200 and an overdue one becomes 1000.
      // The order holds, so no sorting is needed.
      a->fire = (a->fire > before ? a->fire - before : 0) + now;
      a->start += now - before;
    }
  }
  q.changed.notify_all();
}

// Handlers fire only with the interrupt lock held: holding it holds them.
BOOL heldLevel = FALSE;
void HoldDelivery() {
  const BOOL level = OSDisableInterrupts();
  heldLevel = level;
}
void ReleaseDelivery() { OSRestoreInterrupts(heldLevel); }

const console::core::ClockEventSource kEvents{NextDeadline, DeliverDue, Restarted, HoldDelivery, ReleaseDelivery};

void Arm(OSAlarm* alarm, OSTime fire, OSTime period, OSTime start, OSAlarmHandler handler) {
  AlarmQueue& q = Queue();
  {
    std::lock_guard lock(q.guard);
    if (!q.started) console::core::SetClockEventSource(&kEvents);
    StartLocked(q);
    Unlink(q, alarm);
    alarm->handler = handler;
    alarm->fire = fire;
    alarm->period = period;
    alarm->start = start;
    Insert(q, alarm);
  }
  q.changed.notify_all();
}

}  // namespace

namespace console::os {

bool OnInterruptThread() {
  AlarmQueue& q = Queue();
  std::lock_guard lock(q.guard);
  return q.started && q.interruptThread == std::this_thread::get_id();
}

void ArmDeadline(DeadlineWake* wake, OSTime deadline) {
  // Must come first, as it clears the user data set next.
  OSCreateAlarm(&wake->alarm);
  OSSetAlarmUserData(&wake->alarm, wake);
  OSSetAbsAlarm(&wake->alarm, deadline, [](OSAlarm* alarm, OSContext*) {
    auto* w = static_cast<DeadlineWake*>(OSGetAlarmUserData(alarm));
    {
      std::lock_guard lock(*w->mutex);
      w->expired = true;
    }
    w->cv->notify_all();
  });
}

// Off the interrupt thread this waits for a running handler, which locks wake->mutex, so the
// caller must not hold that mutex.
void DisarmDeadline(DeadlineWake* wake) { OSCancelAlarm(&wake->alarm); }

}  // namespace console::os

// Only for an alarm that is not queued: the links are cleared without unlinking its neighbours.
void OSCreateAlarm(OSAlarm* alarm) {
  alarm->handler = nullptr;
  alarm->fire = alarm->period = alarm->start = 0;
  alarm->userData = nullptr;
  alarm->prev = alarm->next = nullptr;
  alarm->queued = false;
}

void OSSetAlarm(OSAlarm* alarm, OSTime ticks, OSAlarmHandler handler) {
  const OSTime now = OSGetTime();
  Arm(alarm, now + (ticks > 0 ? ticks : 0), 0, now, handler);
}

void OSSetAbsAlarm(OSAlarm* alarm, OSTime time, OSAlarmHandler handler) {
  Arm(alarm, time, 0, time, handler);
}

void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler) {
  if (period <= 0) {
    Arm(alarm, start, 0, start, handler);
    return;
  }
  const OSTime now = OSGetTime();
  OSTime fire = start;
  // Moves to the first period strictly after now: start 100, period 30 and now 160 give 190.
  if (fire <= now) fire += ((now - start) / period + 1) * period;
  Arm(alarm, fire, period, start, handler);
}

void OSCancelAlarm(OSAlarm* alarm) {
  AlarmQueue& q = Queue();
  std::unique_lock lock(q.guard);
  Unlink(q, alarm);
  alarm->period = 0;
  const bool onInterruptThread = q.started && q.interruptThread == std::this_thread::get_id();
  // A handler cancelling its own alarm would otherwise wait for itself.
  if (!onInterruptThread) q.idle.wait(lock, [&] { return q.firing != alarm; });
  lock.unlock();
  // Removing a due alarm may be what DeliverDue is waiting for.
  q.idle.notify_all();
}

void OSSetAlarmUserData(OSAlarm* alarm, void* data) { alarm->userData = data; }
void* OSGetAlarmUserData(const OSAlarm* alarm) { return alarm->userData; }

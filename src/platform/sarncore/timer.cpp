#include "platform/sarncore/timer.h"

#include <atomic>

#include "console/host.h"
#include "console/os.h"
#include "platform/sarncore/system.h"
#include "platform/sarncore/thread.h"

namespace {

constexpr int kSubscribers = 8;
constexpr int kQueueSize = 32;
constexpr int kTimerThreadPriority = 4;  // console priority
constexpr int kTimerStackSize = 4096;

using SubscriberFn = void (*)();

// The timer thread writes the counters; every other thread only reads them.
std::atomic<int> ticks{0};
std::atomic<int> libticks{0};
std::atomic<int> vblticks{0};
int TIMERhz = 0;
OSTime period = 0;
bool bIsTimerInited = false;
SubscriberFn tmrsub[kSubscribers] = {};
SubscriberFn vbltmrsub[kSubscribers] = {};

OSAlarm timerAlarm;
OSThread timerThread;
alignas(16) unsigned char timerStack[kTimerStackSize];
// Never destroyed: the timer thread may still wait on it while the process
// exits.
OSMessageQueue& timerQueue = *new OSMessageQueue;
OSMessage timerMessages[kQueueSize];
int TimesInited = 0;

void* TimerThread(void*) {
  // In lockstep mode each tick is counted before the virtual clock moves on:
  // the thread holds the clock except while it waits for a message, and the
  // alarm's message takes the hold again as it is sent.
  static console::host::ClockHold hold;
  const bool lockstep = console::host::Lockstep();
  if (lockstep) {
    console::host::TakeClockHold(&hold);
    console::host::BindClockHold(&hold);
  }
  for (;;) {
    OSMessage message = nullptr;
    OSReceiveMessage(&timerQueue, &message, OS_MESSAGE_BLOCK);
    switch (static_cast<TIMERMSG>(reinterpret_cast<std::intptr_t>(message))) {
      case TIMERMSG_TICK:
        ticks.fetch_add(1, std::memory_order_release);
        libticks.fetch_add(1, std::memory_order_release);
        for (SubscriberFn fn : tmrsub)
          if (fn) fn();
        break;
      case TIMERMSG_VBLTICK:
        vblticks.fetch_add(1, std::memory_order_release);
        for (SubscriberFn fn : vbltmrsub)
          if (fn) fn();
        break;
      case TIMERMSG_QUIT:
        if (lockstep) {
          console::host::ReleaseClockHold(&hold);
          console::host::BindClockHold(nullptr);
        }
        return nullptr;
    }
  }
}

// The alarm only posts the tick; the work runs on the timer thread.
void TimerAlarm(OSAlarm*, OSContext*) { ttMsg(TIMERMSG_TICK); }

}  // namespace

int TIMER_init(int hz) {
  if (bIsTimerInited) return TIMERhz;
  if (hz == 0) hz = 100;
  TIMERhz = hz;
  const float busQuarter = static_cast<float>(OS_BUS_CLOCK / 4);
  period = static_cast<OSTime>(busQuarter * (1.0f / static_cast<float>(hz)));
  ttInit();
  OSCreateAlarm(&timerAlarm);
  OSSetPeriodicAlarm(&timerAlarm, OSGetTime(), period, TimerAlarm);
  bIsTimerInited = true;
  SYSTEM_addexit(TIMER_restore);
  return TIMERhz;
}

void TIMER_restore() {
  if (!bIsTimerInited) return;
  bIsTimerInited = false;
  OSCancelAlarm(&timerAlarm);
  ttKill();
}

int TIMER_gettick() { return ticks.load(std::memory_order_acquire); }
int TIMER_getfrequency() { return TIMERhz; }
int TIMER_getlibtick() { return libticks.load(std::memory_order_acquire); }
long long TIMER_getperiod() { return period; }

void ttInit() {
  if (++TimesInited != 1) return;
  OSInitMessageQueue(&timerQueue, timerMessages, kQueueSize);
  OSCreateThread(&timerThread, TimerThread, nullptr, timerStack + sizeof timerStack, sizeof timerStack,
                 kTimerThreadPriority, 0);
  OSResumeThread(&timerThread);
}

void ttKill() {
  if (TimesInited <= 0 || --TimesInited != 0) return;
  // The quit message must not be lost to a full queue, and the thread must
  // have ended before a later start reuses its queue.
  OSSendMessage(&timerQueue, reinterpret_cast<OSMessage>(static_cast<std::intptr_t>(TIMERMSG_QUIT)),
                OS_MESSAGE_BLOCK);
  if (OSGetCurrentThread() != &timerThread) OSJoinThread(&timerThread, nullptr);
}

void ttMsg(TIMERMSG message) {
  OSSendMessage(&timerQueue, reinterpret_cast<OSMessage>(static_cast<std::intptr_t>(message)), OS_MESSAGE_NOBLOCK);
}

/*
 * Wraps console threads, mutexes and one-slot message queues. THREAD_create hands its record to
 * ThreadEntry, which calls the stored entry. Timed yields block on a local SIGNAL that an alarm
 * callback sets. THREAD_init must run on the main thread first, because THREAD_iscurrent(nullptr)
 * compares against the thread it recorded.
 */
#include "platform/sarncore/thread.h"

#include <cstdint>

OSThread* g_thMain = nullptr;

namespace SarnSystem {

Mutex::Mutex() : mWord(0) {}
void Mutex::Create() { OSInitMutex(&mMutex); }
void Mutex::Lock() { OSLockMutex(&mMutex); }
void Mutex::Unlock() { OSUnlockMutex(&mMutex); }

// The console runs lower numbers first, so the order is reversed; 0 and values outside -3 to 3 get
// the middle priority 16.
int ToOSPriority(int priority) {
  switch (priority) {
    case 3: return 0;
    case 2: return 5;
    case 1: return 10;
    case -1: return 20;
    case -2: return 25;
    case -3: return 31;
    default: return 16;
  }
}

}  // namespace SarnSystem

namespace {

constexpr unsigned kSignalSignature = 0x5349474Eu;  // "SIGN"
constexpr unsigned kDestroyed = 0xDEADBEEFu;

void* ThreadEntry(void* p) {
  auto* t = static_cast<THREAD*>(p);
  t->entry(t->param);
  return nullptr;
}

void WakeSignal(OSAlarm* alarm, OSContext*) { SIGNAL_set(static_cast<SIGNAL*>(OSGetAlarmUserData(alarm))); }

}  // namespace

void THREAD_init() { g_thMain = OSGetCurrentThread(); }

bool THREAD_create(THREAD* t, int (*entry)(void*), void* param, void* stackBase, int stackSize, int priority) {
  if (!t || !entry) return false;
  t->entry = entry;
  t->param = param;
  const u32 size = stackSize > 0 ? static_cast<u32>(stackSize) : 0;
  // The console takes the high end of the stack, since it grows downwards.
  void* top = stackBase ? static_cast<unsigned char*>(stackBase) + size : nullptr;
  if (!OSCreateThread(&t->os, ThreadEntry, t, top, size, SarnSystem::ToOSPriority(priority),
                      OS_THREAD_ATTR_DETACH))
    return false;
  // A new thread starts suspended; entry and param are already stored when ThreadEntry reads them.
  OSResumeThread(&t->os);
  return true;
}

void THREAD_yield(int ms) {
  if (ms <= 0) {
    OSYieldThread();
    return;
  }
  // The time base runs at a quarter of the bus clock, hence / 4000 per millisecond; the cast
  // widens before multiplying so long waits do not overflow int.
  THREAD_yield64(static_cast<long long>(ms) * (OS_BUS_CLOCK / 4000));
}

void THREAD_yield64(long long ticks) {
  if (ticks <= 0) {
    OSYieldThread();
    return;
  }
  // Stack-allocated alarm and signal: a timed yield allocates nothing.
  SIGNAL signal;
  SIGNAL_create(&signal);
  OSAlarm alarm;
  OSCreateAlarm(&alarm);
  OSSetAlarmUserData(&alarm, &signal);
  // The signal must be ready before the alarm is armed. If the alarm fires before the wait starts,
  // the message stays in the slot and the wait returns at once.
  OSSetAlarm(&alarm, ticks, WakeSignal);
  SIGNAL_wait(&signal);
  OSCancelAlarm(&alarm);
  SIGNAL_destroy(&signal);
}

bool THREAD_iscurrent(THREAD* t) {
  if (t == reinterpret_cast<THREAD*>(static_cast<std::intptr_t>(-1))) return true;
  OSThread* self = OSGetCurrentThread();
  // Before THREAD_init there is no main thread to match, so the answer is false.
  if (!t) return g_thMain != nullptr && self == g_thMain;
  return self == &t->os;
}

bool SIGNAL_create(SIGNAL* s) {
  s->signature = kSignalSignature;
  OSInitMessageQueue(&s->queue, &s->slot, 1);
  return true;
}

// Runs in the alarm callback too, which must not block; with the slot full the send is simply
// dropped.
void SIGNAL_set(SIGNAL* s) { OSSendMessage(&s->queue, reinterpret_cast<OSMessage>(1), OS_MESSAGE_NOBLOCK); }

void SIGNAL_wait(SIGNAL* s) { OSReceiveMessage(&s->queue, nullptr, OS_MESSAGE_BLOCK); }

void SIGNAL_destroy(SIGNAL* s) { s->signature = kDestroyed; }

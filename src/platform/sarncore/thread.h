#pragma once
// sarncore threads, timed yields, one-slot signals and the recursive mutex.
#include "console/os.h"

// A thread record: the console thread and the entry it runs. The caller owns
// the record and the stack.
struct THREAD {
  OSThread os;
  int (*entry)(void* param) = nullptr;
  void* param = nullptr;
};

// An auto-reset event: a message queue with one slot. Setting a set signal
// changes nothing; a wait consumes the setting.
struct SIGNAL {
  unsigned signature = 0;  // not interpreted
  OSMessageQueue queue;
  OSMessage slot = nullptr;
};

namespace SarnSystem {

// Recursive: the owning thread may lock it again and unlocks it as often.
class Mutex {
 public:
  Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Create();
  void Lock();
  void Unlock();
  void Destroy() {}

 private:
  [[maybe_unused]] unsigned mWord;  // not interpreted
  OSMutex mMutex;
};

// sarncore priority (larger is more urgent) to console priority.
int ToOSPriority(int priority);

}  // namespace SarnSystem

using MUTEX = SarnSystem::Mutex;

// The thread that called THREAD_init.
extern OSThread* g_thMain;

void THREAD_init();
// Creates and starts a detached thread at the mapped priority.
bool THREAD_create(THREAD* t, int (*entry)(void*), void* param, void* stackBase, int stackSize, int priority);
// Suspends the caller for ms milliseconds of the console clock; 0 only yields.
void THREAD_yield(int ms);
// Suspends the caller for the given time-base ticks; 0 yields once.
void THREAD_yield64(long long ticks);
// Whether the caller is `t`; null means the main thread; (THREAD*)-1 is
// every thread.
bool THREAD_iscurrent(THREAD* t);

bool SIGNAL_create(SIGNAL* s);
void SIGNAL_set(SIGNAL* s);
void SIGNAL_wait(SIGNAL* s);
// Marks the record destroyed. The host queue inside stays valid, and a
// setting made just before (to release a waiter) is kept for that waiter.
void SIGNAL_destroy(SIGNAL* s);

// The interrupt lock: one recursive lock for "interrupts disabled".
#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/os.h"
#include "internal.h"

namespace {

struct InterruptLock {
  std::mutex guard;
  std::condition_variable released;
  std::thread::id owner;
  bool held = false;
};

InterruptLock& Lock() {
  static InterruptLock* lock = new InterruptLock;  // outlives every host thread
  return *lock;
}

}  // namespace

namespace console::os {

bool InterruptsDisabledHere() {
  InterruptLock& l = Lock();
  std::lock_guard g(l.guard);
  return l.held && l.owner == std::this_thread::get_id();
}

}  // namespace console::os

BOOL OSDisableInterrupts() {
  InterruptLock& l = Lock();
  const auto self = std::this_thread::get_id();
  std::unique_lock g(l.guard);
  if (l.held && l.owner == self) return FALSE;
  l.released.wait(g, [&] { return !l.held; });
  l.held = true;
  l.owner = self;
  return TRUE;
}

BOOL OSEnableInterrupts() {
  InterruptLock& l = Lock();
  std::unique_lock g(l.guard);
  if (!l.held || l.owner != std::this_thread::get_id()) return TRUE;
  l.held = false;
  l.owner = std::thread::id();
  g.unlock();
  l.released.notify_one();
  return FALSE;
}

BOOL OSRestoreInterrupts(BOOL level) {
  if (level) return OSEnableInterrupts();
  return OSDisableInterrupts();
}

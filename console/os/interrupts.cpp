// The interrupt lock: one recursive lock for "interrupts disabled". The
// owner is a word holding the owning thread's token (0 while free), so the
// uncontended take and release are one atomic operation each; a thread that
// finds it taken sleeps on the word.
#include <atomic>

#include "console/os.h"
#include "internal.h"

namespace {

std::atomic<unsigned>& Owner() {
  static std::atomic<unsigned> owner{0};
  return owner;
}

// This thread's token, never 0.
unsigned Self() {
  static std::atomic<unsigned> next{1};
  thread_local const unsigned token = next.fetch_add(1, std::memory_order_relaxed);
  return token;
}

}  // namespace

namespace console::os {

bool InterruptsDisabledHere() { return Owner().load(std::memory_order_acquire) == Self(); }

}  // namespace console::os

BOOL OSDisableInterrupts() {
  std::atomic<unsigned>& owner = Owner();
  const unsigned self = Self();
  // Only this thread stores its own token, so this read cannot mislead.
  if (owner.load(std::memory_order_relaxed) == self) return FALSE;
  unsigned expected = 0;
  while (!owner.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed)) {
    if (expected != 0) owner.wait(expected, std::memory_order_relaxed);
    expected = 0;
  }
  return TRUE;
}

BOOL OSEnableInterrupts() {
  std::atomic<unsigned>& owner = Owner();
  if (owner.load(std::memory_order_relaxed) != Self()) return TRUE;
  owner.store(0, std::memory_order_release);
  owner.notify_one();
  return FALSE;
}

BOOL OSRestoreInterrupts(BOOL level) {
  if (level) return OSEnableInterrupts();
  return OSDisableInterrupts();
}

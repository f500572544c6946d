#pragma once
// A short watch before a host thread sleeps. Handing work to another thread
// and back costs two sleeps and wake-ups, each as long as a streaming read's
// whole transfer on this host; watching for the answer a little first lets
// quick hand-overs finish without sleeping.
#include <chrono>

namespace console::core {

inline constexpr auto kHandOverSpin = std::chrono::microseconds(100);

// Watches `ready` for at most the hand-over time; true once it holds.
template <typename Ready>
bool SpinFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kHandOverSpin;
  for (int round = 0;; ++round) {
    if (ready()) return true;
    if ((round & 63) == 63 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace console::core

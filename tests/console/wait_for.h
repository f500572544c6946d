#pragma once
// Waits for work another host thread finishes on its own. The bound only
// keeps a broken build from hanging; no result depends on how long it takes.
#include <chrono>
#include <thread>

namespace console_test {

template <class Pred>
bool WaitFor(Pred pred) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace console_test

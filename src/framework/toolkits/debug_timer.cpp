/*
 * Extends the 32-bit OS tick to a 64-bit clock measured from TI_vInitOnce, which must run before
 * the other clock calls. The counters and the clock share one file-wide state.
 */
#include "framework/toolkits/debug_timer.h"

#include "console/os.h"

namespace TULM::DebugTools {
namespace {

struct Counter {
  std::int64_t start;
  std::int64_t last;
  std::uint8_t flag;
};

struct TimerState {
  std::uint64_t base = 0;
  std::uint32_t wraps = 0;     // running clock, high word
  std::uint32_t lastTick = 0;  // running clock, low word
  Counter counters[TI_NUM_COUNTERS] = {};
};

TimerState state;

}  // namespace

void TI_vInitOnce() {
  state.base = OSGetTick();
  state.wraps = 0;
  state.lastTick = static_cast<std::uint32_t>(state.base);
  for (int i = 0; i < TI_NUM_COUNTERS; ++i) {
    state.counters[i].flag = 0;
    TI_vResetCounter(i);
  }
}

std::int64_t TI_sRead() {
  const std::uint32_t tick = OSGetTick();
  // A tick lower than the last one means a wrap, so reads must come more often than the tick
  // wraps. From 0xFFFFFFF0 to 0x10 the result grows by 32.
  if (tick < state.lastTick) ++state.wraps;
  state.lastTick = tick;
  const std::uint64_t clock = (static_cast<std::uint64_t>(state.wraps) << 32) | tick;
  return static_cast<std::int64_t>(clock - state.base);
}

void TI_vResetCounter(int counter) {
  if (counter < 0 || counter >= TI_NUM_COUNTERS) return;
  state.counters[counter].start = state.counters[counter].last = TI_sRead();
}

std::uint32_t GetCycleDifference(std::uint32_t a, std::uint32_t b) { return b - a; }

// Two calls of 0.0105 s are 12.6 ticks each: the first adds 12 and carries 0.6, the second adds 12
// plus 1 and carries about 0.2.
void TI_vUpdateTickCounterAndCarryOver(float seconds, std::uint32_t& ticks, float& carry) {
  const float x = seconds * 1200.0f;
  const auto whole = static_cast<std::int32_t>(x);
  ticks += static_cast<std::uint32_t>(whole);
  carry += x - static_cast<float>(whole);
  const auto carried = static_cast<std::int32_t>(carry);
  ticks += static_cast<std::uint32_t>(carried);
  carry -= static_cast<float>(carried);
}

}  // namespace TULM::DebugTools

/*
 * Charges elapsed time to the innermost open part. Begin and End both bank the time since the last
 * switch and restart the clock, so an outer part pauses while an inner one runs. EndFrame folds
 * the frame's sums into the totals that MeanMs divides by the frame count. Only the owner thread
 * changes the sums and the stack, so they need no lock.
 */
#include "foundation/work_split.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace TULM::Common::WorkSplit {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxDepth = 8;

struct State {
  // The timed thread; none until Open. Worker threads read it while the
  // game runs.
  std::atomic<std::thread::id> owner{};
  double frame[kParts] = {};
  double total[kParts] = {};
  std::uint32_t frames = 0;
  // The parts open now, innermost last, and when the innermost was last
  // started or resumed.
  Part stack[kMaxDepth] = {};
  int depth = 0;
  Clock::time_point since;
};

State& Get() {
  static State state;
  return state;
}

double Elapsed(State& s, Clock::time_point now) {
  return std::chrono::duration<double, std::milli>(now - s.since).count();
}

bool OnOwner(const State& s) { return s.owner.load(std::memory_order_acquire) == std::this_thread::get_id(); }

}  // namespace

const char* const kPartNames[kParts] = {"physics", "proxies", "animation", "bone modifiers", "environment",
                                        "occlusion"};

void Open() {
  Get().owner.store(std::this_thread::get_id(), std::memory_order_release);
  gOpened.store(true, std::memory_order_release);
}

bool Scope::Begin(Part part) {
  State& s = Get();
  // A refused scope leaves the stack alone and its End is not called, so pushes and pops still
  // pair.
  if (!OnOwner(s) || s.depth >= kMaxDepth) return false;
  const Clock::time_point now = Clock::now();
  // Physics for 3 ms, Proxies inside it for 2 ms, then 1 ms more gives Physics 4 and Proxies 2.
  if (s.depth > 0) s.frame[static_cast<int>(s.stack[s.depth - 1])] += Elapsed(s, now);
  s.stack[s.depth++] = part;
  s.since = now;
  return true;
}

void Scope::End() {
  State& s = Get();
  const Clock::time_point now = Clock::now();
  s.frame[static_cast<int>(s.stack[--s.depth])] += Elapsed(s, now);
  s.since = now;
}

void EndFrame() {
  State& s = Get();
  if (!OnOwner(s)) return;
  for (int i = 0; i < kParts; ++i) {
    s.total[i] += s.frame[i];
    s.frame[i] = 0.0;
  }
  ++s.frames;
}

std::uint32_t Frames() { return Get().frames; }

double MeanMs(Part part) {
  const State& s = Get();
  return s.frames == 0 ? 0.0 : s.total[static_cast<int>(part)] / static_cast<double>(s.frames);
}

}  // namespace TULM::Common::WorkSplit

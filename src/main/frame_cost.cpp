/*
 * Accumulates the time spent in each half of a frame and reports statistics over the frames kept.
 * One static record holds at most one open step: Begin closes that step and opens the next, and
 * EndFrame closes the last one and appends the totals. The summaries read the appended samples, so
 * a frame still in progress is not counted.
 */
#include "main/frame_cost.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "console/gx.h"
#include "foundation/work_split.h"

namespace TULM::Main::FrameCost {
namespace {

using Clock = std::chrono::steady_clock;

struct State {
  std::vector<float> samples[2];  // milliseconds per frame, by step
  std::vector<float> chipSamples;  // the chip's milliseconds within render and present
  double current[2] = {0.0, 0.0};
  double currentChip = 0.0;
  bool open = false;
  Step step = Step::Logic;
  Clock::time_point since;
  std::uint64_t chipSince = 0;  // the chip's busy nanoseconds when the step began
};

State& Get() {
  static State state;
  return state;
}

void CloseStep(State& s, Clock::time_point now) {
  // With no step open there is nothing to add, so EndFrame without a Begin records zeros. Times
  // are added rather than assigned, so a step may be entered several times in one frame.
  if (!s.open) return;
  s.current[static_cast<int>(s.step)] += std::chrono::duration<double, std::milli>(now - s.since).count();
  if (s.step == Step::RenderAndPresent)
    s.currentChip += static_cast<double>(console::host::GXBusyNanoseconds() - s.chipSince) / 1e6;
  s.open = false;
}

}  // namespace

void Begin(Step step) {
  State& s = Get();
  // One reading both ends the old step and starts the new one, so no time is lost between them.
  const Clock::time_point now = Clock::now();
  CloseStep(s, now);
  s.step = step;
  if (step == Step::RenderAndPresent) s.chipSince = console::host::GXBusyNanoseconds();
  s.since = now;
  s.open = true;
}

void EndFrame() {
  State& s = Get();
  CloseStep(s, Clock::now());
  Common::WorkSplit::EndFrame();
  for (int i = 0; i < 2; ++i) {
    s.samples[i].push_back(static_cast<float>(s.current[i]));
    s.current[i] = 0.0;
  }
  s.chipSamples.push_back(static_cast<float>(s.currentChip));
  s.currentChip = 0.0;
}

std::uint32_t Frames() { return static_cast<std::uint32_t>(Get().samples[0].size()); }

Summary Summarise(Step step) { return Summarise(Get().samples[static_cast<int>(step)]); }
Summary SummariseChip() { return Summarise(Get().chipSamples); }

Summary Summarise(std::vector<float> sorted) {
  Summary summary;
  if (sorted.empty()) return summary;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0.0;
  for (float ms : sorted) sum += ms;
  summary.meanMs = sum / static_cast<double>(sorted.size());
  // Nearest rank: the smallest time that at least 99 % of the frames stay within.
  const std::size_t rank = (sorted.size() * 99 + 99) / 100;
  // With 200 samples the rank is (19800 + 99) / 100 = 198, so index 197 is read; one sample gives
  // rank 1 and index 0.
  summary.p99Ms = sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
  summary.largestMs = sorted.back();
  return summary;
}

}  // namespace TULM::Main::FrameCost

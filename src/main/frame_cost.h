#pragma once
// What each frame costs the host: the logic half (system tick, input,
// gestures, logic) and the render-and-present half (the swap critical
// section), timed on the host's steady clock whatever clock the console
// layer runs on, so a virtual-clock run still says how close the host is to
// the console's frame. Within render and present, the graphics chip's own
// share (the host time its commands take) is kept beside the step.
#include <cstdint>
#include <vector>

namespace TULM::Main::FrameCost {

enum class Step { Logic, RenderAndPresent };

// The console's frame at 59.94 fields a second, in milliseconds.
inline constexpr double kConsoleFrameMs = 33.37;

// Marks the start of a step; the step ends at the next mark or at EndFrame.
void Begin(Step step);
// Ends the frame's last step and keeps the frame's times.
void EndFrame();
// Frames kept so far.
std::uint32_t Frames();

struct Summary {
  double meanMs = 0.0;
  double p99Ms = 0.0;
  double largestMs = 0.0;
};
Summary Summarise(Step step);
// The graphics chip's time within each frame's render-and-present step.
Summary SummariseChip();
// The same over given times: the mean, the nearest-rank 99th percentile
// and the largest.
Summary Summarise(std::vector<float> frameMs);

}  // namespace TULM::Main::FrameCost

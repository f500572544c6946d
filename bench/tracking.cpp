// The trackers' post-tick at its heaviest: a post-tick that closes the
// period of the gameplay, violence and targeting trackers, with 50 active
// transmitters (fluctuation and threshold watchers over the three trackers)
// reacting to the computed messages, measured against the console's frame
// of 33.37 ms (goal: under 0.1 % of it). Beside it, the full statistics of
// a 29-sample window, as every history entry is computed, and the
// incremental sums a history could keep instead, in the same run: the ratio
// of the two is what the exact form costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/gameplaytracking/player_targeting_tracking.h"
#include "modules/gameplaytracking/tracking_event_transmitter.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/sentient/sentient.h"

namespace {

using namespace TULM::Modules;

constexpr double kConsoleFrameNs = 33.37e6;

struct Trackers {
  Trackers() {
    PXD::CEventHandler::Open(2048, 512);
    PXD::MainLoop::Logic::Open();
    gameplay = std::make_unique<GameplayTracking>();
    violence = std::make_unique<ViolenceTracking>();
    targeting = std::make_unique<PlayerTargetingTracking>();
    // 50 watchers over variables of all three trackers, half of each kind.
    const TrackingVariable vars[] = {TV_FilteredViolence, TV_PlayerPedestrianSpeedMPH, TV_FilteredGangsterSightedPerSec,
                                     TV_MaldessiViolencePerSec, TV_FilteredPlayerVehicleSpeedMPH};
    for (int i = 0; i < 25; ++i) {
      fluctuation.emplace_back(TrackingEventTransmitterVariableFactory(vars[i % 5], "bench"));
      fluctuation.back()->Activate();
      threshold.emplace_back(ThresholdTrackingEventTransmitterVariableFactory(vars[(i + 2) % 5], "bench"));
      threshold.back()->m_fHighThreshold = 5.0f;
      threshold.back()->m_fLowThreshold = 2.0f;
      threshold.back()->Activate();
    }
  }
  ~Trackers() {
    fluctuation.clear();
    threshold.clear();
    targeting.reset();
    violence.reset();
    gameplay.reset();
    PXD::MainLoop::Logic::Close();
  }
  std::unique_ptr<GameplayTracking> gameplay;
  std::unique_ptr<ViolenceTracking> violence;
  std::unique_ptr<PlayerTargetingTracking> targeting;
  std::vector<std::unique_ptr<TrackingEventTransmitterVariableWatcher>> fluctuation;
  std::vector<std::unique_ptr<ThresholdTrackingEventTransmitterVariableWatcher>> threshold;
};

void BM_PostTickClosingThePeriodWith50Transmitters(benchmark::State& state) {
  Trackers t;
  TULM::Time::g_frameTimeSec = 0.34f;  // every post-tick closes a period
  int frame = 0;
  for (auto _ : state) {
    const float v = static_cast<float>(frame++ % 13);
    t.gameplay->UpdatePlayerPedestrianSpeed(v);
    t.gameplay->UpdatePlayerVehicleSpeed(2.0f * v);
    t.violence->CountGunshotsFromPlayer(1);
    t.violence->CountGunshotsFromNPCs(FAMILY_TYPE_MALDESSI, frame % 3);
    t.targeting->CountNPCsAwareOfPlayer(FAMILY_TYPE_PELIZZO, 1);
    PXD::SendMsg(PXD::iMsgRunningPostTick);
  }
  // Seconds per post-tick as a percentage of the console's frame.
  state.counters["frame_share_pct"] = benchmark::Counter(
      kConsoleFrameNs * 1e-9 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PostTickClosingThePeriodWith50Transmitters);

CircularBuffer<float> FullWindow() {
  CircularBuffer<float> window;
  for (int i = 0; i < 40; ++i) window.PushFront(1000.0f + 0.37f * static_cast<float>((i * 7919) % 101));
  return window;
}

void BM_FullStatisticsOf29Samples(benchmark::State& state) {
  CircularBuffer<float> window = FullWindow();
  float next = 3.0f;
  for (auto _ : state) {
    window.PushFront(next);
    next = next * 1.0001f + 0.5f;
    statistics s = SampleHistory::Compute(window);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FullStatisticsOf29Samples);

void BM_IncrementalSumsOf29Samples(benchmark::State& state) {
  CircularBuffer<float> window = FullWindow();
  float sum = 0.0f, squares = 0.0f;
  for (int i = 0; i < window.Size(); ++i) {
    sum += window.At(i);
    squares += window.At(i) * window.At(i);
  }
  float next = 3.0f;
  for (auto _ : state) {
    const float leaving = window.Back();
    window.PushFront(next);
    sum += next - leaving;
    squares += next * next - leaving * leaving;
    next = next * 1.0001f + 0.5f;
    statistics s;
    s.n = 29;
    s.sum = sum;
    s.mean = sum / 29.0f;
    s.sumsquared = sum * sum;
    s.sumofsquares = squares;
    s.variance = (squares - s.sumsquared / 29.0f) / 28.0f;
    s.standarddeviation = std::sqrt(s.variance > 0.0f ? s.variance : 0.0f);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_IncrementalSumsOf29Samples);

}  // namespace

BENCHMARK_MAIN();

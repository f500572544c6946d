// The bone modifiers of 200 characters for one frame: the target bend
// towards a moving target, a back bend, the jaw of one speaker in four, the
// composition and the NaN sweep, against the console's 33.37 ms frame
// (goal: under 5 % of it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "modules/sentient/sentient_bone_mods.h"

namespace {

using namespace TULM::Modules;

constexpr int kCharacters = 200;
constexpr float kDt = 1001.0f / 30000.0f;

void BM_BoneMods200(benchmark::State& state) {
  std::vector<BoneMods> mods(kCharacters);
  for (int i = 0; i < kCharacters; ++i) {
    mods[i].SetIdentity();
    mods[i].m_tbInfo.m_activeVert = mods[i].m_tbInfo.m_activeHor = 1;
    if (i % 4 == 0) mods[i].m_jfInfo.m_jawFlapEnabled = 1;
  }
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int i = 0; i < kCharacters; ++i) {
      BoneMods& m = mods[i];
      const float a = 0.05f * static_cast<float>(frame) + static_cast<float>(i);
      const float dir[3] = {std::cos(a), 0.3f * std::sin(2.0f * a), std::sin(a)};
      m.m_tbInfo.Update(kDt, true, dir, 0.1f * static_cast<float>(i), m.m_bbInfo.m_lumbarHeading);
      if (frame % 60 == i % 60) m.m_bbInfo.Start(a, 0.6f, 1.0f);
      m.m_bbInfo.Update(kDt);
      if (m.m_jfInfo.m_jawFlapEnabled != 0) m.m_jfInfo.Update(kDt);
      m.Finalize();
      m.FixNans();
    }
    benchmark::DoNotOptimize(mods.data());
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_BoneMods200)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

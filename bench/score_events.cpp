// One score event against the 33.37 ms frame: a writer-built document's
// event whose list runs 12 operations (constants, score-to-score and
// min/max writes) on 8 scores that each have a watcher, issued through the
// keeper; beside it the same 12 updates on 8 floats written as plain C++,
// with the same watcher range checks. Items are events issued.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "writers/score_document_writer.h"

namespace {

using TULM::Modules::ScoreContext;
using TULM::Modules::ScoreKeeper;

// Eight scores, each watched over a range its value does not reach, and the
// event of twelve operations.
constexpr const char* kDocument =
    "score s0 0\n  watch 1e30 2e30 far\nend\n"
    "score s1 0\n  watch 1e30 2e30 far\nend\n"
    "score s2 0\n  watch 1e30 2e30 far\nend\n"
    "score s3 0\n  watch 1e30 2e30 far\nend\n"
    "score s4 0\n  watch 1e30 2e30 far\nend\n"
    "score s5 0\n  watch 1e30 2e30 far\nend\n"
    "score s6 0\n  watch 1e30 2e30 far\nend\n"
    "score s7 0\n  watch 1e30 2e30 far\nend\n"
    "event far\nend\n"
    "event tick\n"
    "  add_constant s0 1 quiet\n"
    "  add_constant s1 2 quiet\n"
    "  add s2 s0 quiet\n"
    "  mul_constant s3 0.5 quiet\n"
    "  add_constant s3 1 quiet\n"
    "  max s4 s1 quiet\n"
    "  min_constant s4 1000 quiet\n"
    "  set s5 s2 quiet\n"
    "  add_constant s6 -1 quiet\n"
    "  max_constant s6 0 quiet\n"
    "  set_constant s7 3 quiet\n"
    "  add s7 s3 quiet\n"
    "end\n";

void Open() {
  static const bool opened = [] {
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize,
                             PXD::CEventHandler::kFrameworkMsgPoolSize);
    return true;
  }();
  (void)opened;
}

void BM_ScoreEvent(benchmark::State& state) {
  Open();
  std::string error;
  std::vector<std::uint8_t> image = quillmoor::writers::BuildScoreDocument(kDocument, &error);
  ScoreKeeper keeper(nullptr, 0u, 1u);
  if (image.empty() || !keeper.LoadDocument(image.data(), image.size())) {
    state.SkipWithError("the document was refused");
    return;
  }
  const std::uint32_t tick = TULM::Common::HashString_SDBM("tick");
  const ScoreContext player(ScoreContext::kFlagPlayerCaused);
  for (auto _ : state) keeper.IssueScoreEvent(tick, player);
  float s2 = 0.0f;
  keeper.GetScoreValue(TULM::Common::HashString_SDBM("s2"), s2);
  benchmark::DoNotOptimize(s2);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScoreEvent);

// The same twelve updates and eight watcher checks on plain floats.
struct Watched {
  float value = 0.0f;
  std::uint32_t fired = 0;
  void Set(float v) {
    const bool was = value >= 1e30f && value < 2e30f;
    value = v;
    if (!was && v >= 1e30f && v < 2e30f) ++fired;
  }
};

void BM_PlainUpdates(benchmark::State& state) {
  Watched s[8];
  for (auto _ : state) {
    s[0].Set(s[0].value + 1.0f);
    s[1].Set(s[1].value + 2.0f);
    s[2].Set(s[2].value + s[0].value);
    s[3].Set(s[3].value * 0.5f);
    s[3].Set(s[3].value + 1.0f);
    s[4].Set(s[4].value > s[1].value ? s[4].value : s[1].value);
    s[4].Set(s[4].value < 1000.0f ? s[4].value : 1000.0f);
    s[5].Set(s[2].value);
    s[6].Set(s[6].value - 1.0f);
    s[6].Set(s[6].value > 0.0f ? s[6].value : 0.0f);
    s[7].Set(3.0f);
    s[7].Set(s[7].value + s[3].value);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainUpdates);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

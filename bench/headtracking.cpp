// Head tracking of 100 characters for one frame at the closest level of
// detail (eyes and the procedural face, each following an interest point
// with its attitude), and the relevance query of 508 interest points (500
// and the manager's eight random ones) for
// them, against the console's 33.37 ms frame (goal: the whole under 3 % of
// it); the query beside a plain loop that only reads the same positions and
// makes the same distance tests (goal: within twice its time). The
// characters carry no model, so their bone reads take the root's frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "engine/core/random.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "modules/sentient/sentient.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
using Modules::HeadTrackInfo;
using Modules::InterestPoint;
using Modules::Sentient;
namespace W = quillmoor::writers;

constexpr int kCharacters = 100;
constexpr int kPoints = 500;
constexpr float kDt = 1001.0f / 30000.0f;

class Character : public Sentient {
 public:
  explicit Character(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

struct Crowd {
  Crowd() {
    W::ChunkedPacketWriter w("Character");
    w.Section("Sentient");
    bytes = w.Finish();
    packet.Bind(bytes.data(), bytes.size());
    manager = std::make_unique<Modules::InterestPointManager>();
    // Points spread over 200 m by 200 m, each seen from a few metres: a
    // character sees only those near it, so the query walks them all before
    // it reaches the manager's random points, sorted last by their weight
    // (the sets are then full, as in the game).
    for (int i = 0; i < kPoints; ++i) {
      const float x = static_cast<float>((i * 37) % 200) - 100.0f;
      const float z = static_cast<float>((i * 91) % 200) - 100.0f;
      InterestPoint p(ZwV3d{x, 1.6f, z}, ZwV3d{0.0f, 0.0f, 1.0f}, 3.0f + static_cast<float>(i % 4), 10.0f,
                      i % 3 == 0);
      manager->RegisterInterestPoint(p);
    }
    manager->OptimizeInterestPoints();
    for (int i = 0; i < kCharacters; ++i) {
      auto c = std::make_unique<Character>(packet);
      c->HandleAttributes(packet);
      ZwMatrix m = *c->GetMatrix();
      const float heading = 0.37f * static_cast<float>(i);
      m.right = {std::cos(heading), 0.0f, -std::sin(heading)};
      m.up = {0.0f, 1.0f, 0.0f};
      m.at = {std::sin(heading), 0.0f, std::cos(heading)};
      m.pos = {static_cast<float>(i % 10) * 8.0f - 40.0f, 0.0f, static_cast<float>(i / 10) * 8.0f - 40.0f};
      c->SetMatrixNoScale(m);
      // The closest level of detail, following interest points.
      HeadTrackInfo& ht = c->m_pBoneMods.m_htInfo;
      ht.m_flags |= HeadTrackInfo::kActive | HeadTrackInfo::kProceduralFace;
      ht.m_lodLevel = 3;
      c->SetInterestPointHeadtracking(true);
      c->UpdateInterestPointSet();
      characters.push_back(std::move(c));
    }
  }
  ~Crowd() {
    characters.clear();
    manager.reset();
  }

  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket packet;
  std::unique_ptr<Modules::InterestPointManager> manager;
  std::vector<std::unique_ptr<Character>> characters;
};

Crowd* CrowdOnce() {
  static Crowd* crowd = bench_framework::Ready() ? new Crowd : nullptr;
  return crowd;
}

void Query(Crowd& crowd) {
  for (auto& c : crowd.characters) c->UpdateInterestPointSet();
}

void Track(Crowd& crowd) {
  for (auto& c : crowd.characters) c->UpdateBoneMods(kDt);
}

// Times `step` over the crowd, or says why there is no crowd.
template <typename Step>
void OverTheCrowd(benchmark::State& state, Step step) {
  Crowd* crowd = CrowdOnce();
  if (crowd == nullptr) {
    state.SkipWithError("the engine did not start");
    return;
  }
  for (auto _ : state) {
    step(*crowd);
    benchmark::ClobberMemory();
  }
}

void BM_HeadTrackingAndQuery100(benchmark::State& state) {
  OverTheCrowd(state, [](Crowd& crowd) {
    Query(crowd);
    Track(crowd);
  });
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_HeadTrackingAndQuery100)->Unit(benchmark::kMicrosecond);

void BM_HeadTracking100(benchmark::State& state) { OverTheCrowd(state, Track); }
BENCHMARK(BM_HeadTracking100)->Unit(benchmark::kMicrosecond);

void BM_RelevanceQuery100(benchmark::State& state) { OverTheCrowd(state, Query); }
BENCHMARK(BM_RelevanceQuery100)->Unit(benchmark::kMicrosecond);

// The same walk with only the position reads and the distance tests.
void BM_PlainDistanceLoop100(benchmark::State& state) {
  OverTheCrowd(state, [](Crowd& crowd) {
    int seen = 0;
    for (auto& c : crowd.characters) {
      const ZwV3d me = c->GetPosition();
      for (const SafePtr<InterestPoint>* entry : crowd.manager->m_interestPoints) {
        const InterestPoint* p = entry->Get();
        ZwV3d at;
        p->GetWorldPosition(at);
        const ZwV3d d{at.x - me.x, at.y - me.y, at.z - me.z};
        seen += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) <= p->m_radius ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(seen);
  });
}
BENCHMARK(BM_PlainDistanceLoop100)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

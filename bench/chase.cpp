// The chase manager's work on a city's road graph: finding the player's
// place on the road (the nearest-first visit within 200 m and the walk of
// the routes ahead and behind) on a 10,000-node grid beside a brute-force
// scan of every connection with the same scoring; and one spawn-position
// search along those routes, to be read against the console's 33.37 ms frame.
// Goals: the road update at most 0.2x the scan; the search under 2% of the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "bench_framework.h"
#include "bench_grid_graph.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/chasemanager/chase_node_visitor.h"
#include "navigation/graph_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/graph_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;
namespace Nav = Framework::Navigation;
using Common::guid128_t;

constexpr int kSide = 100;  // 100 x 100 nodes, 10 m apart
const ZwV3d kPlayer{503.0f, 0.0f, 497.0f};
const ZwV3d kHeading{0.0f, 0.0f, 1.0f};

struct Roads {
  Roads()
      : world(0xC4A, kSide, 10.0f, ZwV3d{503.0f, 2.0f, 490.0f}, ZwV3d{0.0f, 0.0f, 0.0f},
              Modules::ChaseNodeVisitor::kRoadGraphFlag) {
    if (world.graph == nullptr) return;
    W::ChunkedPacketWriter w("ChaseManager");
    w.Section("ChaseManager");
    w.Word(0, 0).Float(2, 30.0f);
    packetBytes = w.Finish();
    packet.Bind(packetBytes.data(), packetBytes.size());
    chases = std::make_unique<Modules::ChaseManager>(packet);
    chases->HandleAttributes(packet);
    chases->m_minSpawnDist = 20.0f;
    chases->m_maxVisibleSpawnDist = 60.0f;
    chases->m_maxSpawnDist = 120.0f;
    Update();
  }
  // The road update without the player lookup: the visit and the routes.
  void Update() {
    chases->m_ChaseNodeVisitor.Reset(kPlayer, kHeading, true);
    Nav::Graph::VisitNearestNodesForAllGraphs(kPlayer, chases->m_ChaseNodeVisitor,
                                              Modules::ChaseNodeVisitor::kMaxSearchDistanceSq);
    chases->UpdateChaseRoutes(kPlayer);
  }
  bool Ok() const { return world.graph != nullptr && chases != nullptr && chases->m_backNodeListSize > 2; }

  benchgrid::GridWorld world;
  std::vector<std::uint8_t> packetBytes;
  PXD::CAttributePacket packet;
  std::unique_ptr<Modules::ChaseManager> chases;
};

Roads* TheRoads() {
  if (!bench_framework::Ready()) return nullptr;
  static Roads* roads = new Roads;
  return roads->Ok() ? roads : nullptr;
}

void BM_UpdateChaseGraphInfo(benchmark::State& state) {
  Roads* r = TheRoads();
  if (r == nullptr) return state.SkipWithError("no roads");
  for (auto _ : state) {
    r->Update();
    benchmark::DoNotOptimize(r->chases->m_frontNodeListSize);
  }
  state.counters["route_nodes"] =
      static_cast<double>(r->chases->m_frontNodeListSize + r->chases->m_backNodeListSize);
}
BENCHMARK(BM_UpdateChaseGraphInfo)->Unit(benchmark::kMicrosecond);

// The counterpart: every connection of every node scored as the visitor
// scores it (squared distance to the segment plus the heading term), the best kept.
void BM_BruteForceNearestConnection(benchmark::State& state) {
  Roads* r = TheRoads();
  if (r == nullptr) return state.SkipWithError("no roads");
  const Nav::Graph& g = *r->world.graph;
  for (auto _ : state) {
    float best = Modules::ChaseNodeVisitor::kStartScore;
    unsigned bestNode = 0;
    for (unsigned i = 0; i < g.GetNodeCount(); ++i) {
      const Nav::Graph::Node& n = g.GetNode(i);
      const ZwV3d a = n.GetPos();
      for (unsigned c = 0; c < n.m_nConnection; ++c) {
        const ZwV3d b = g.GetConnectionDestination(g.GetNodeConnection(n, c)).GetPos();
        const ZwV3d ab{b.x - a.x, b.y - a.y, b.z - a.z};
        const ZwV3d ap{kPlayer.x - a.x, kPlayer.y - a.y, kPlayer.z - a.z};
        const float len2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
        float t = len2 > 0.0f ? (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / len2 : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const ZwV3d q{a.x + ab.x * t - kPlayer.x, a.y + ab.y * t - kPlayer.y, a.z + ab.z * t - kPlayer.z};
        const ZwV3d tb{b.x - kPlayer.x, b.y - kPlayer.y, b.z - kPlayer.z};
        const float tl = std::sqrt(tb.x * tb.x + tb.y * tb.y + tb.z * tb.z);
        const float cosine = tl > 0.0f ? std::fabs(tb.x * kHeading.x + tb.y * kHeading.y + tb.z * kHeading.z) / tl : 1.0f;
        const float score = q.x * q.x + q.y * q.y + q.z * q.z + 64.0f * (1.1f - cosine);
        if (score < best) {
          best = score;
          bestNode = i;
        }
      }
    }
    benchmark::DoNotOptimize(best);
    benchmark::DoNotOptimize(bestNode);
  }
}
BENCHMARK(BM_BruteForceNearestConnection)->Unit(benchmark::kMicrosecond);

void BM_FindValidChaseSpawnPosition(benchmark::State& state) {
  Roads* r = TheRoads();
  if (r == nullptr) return state.SkipWithError("no roads");
  int found = 0;
  for (auto _ : state) {
    ZwV3d pos, heading;
    bool frontal = false;
    found += r->chases->FindValidChaseSpawnPosition(pos, heading, frontal, 0) ? 1 : 0;
    benchmark::DoNotOptimize(pos);
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindValidChaseSpawnPosition)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The traffic manager's work on a city's road graph: the spawn-position
// search on a 10,000-node grid beside a brute-force scan of every node with
// the same scoring; the shared off-camera test beside the engine camera's
// sphere test; and a despawn pass over a full list of 64 entities, to be read
// against the console's 33.37 ms frame.
// Goals: the search at most 0.1x the scan; OffCamera at most 1x the frustum
// test; the despawn pass under 1% of the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "bench_framework.h"
#include "bench_grid_graph.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/entity.h"
#include "framework/toolkits/custom_camera.h"
#include "modules/traffic/traffic_manager.h"
#include "navigation/graph_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/graph_writer.h"
#include "writers/traffic_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;
namespace Nav = Framework::Navigation;
using Common::guid128_t;

constexpr int kSide = 100;  // 100 x 100 nodes, 10 m apart
const guid128_t kGraph(0xBE7, 1, 0, 0);

struct Street {
  Street() : world(0xBE7, kSide, 10.0f, ZwV3d{500.0f, 1.0f, 500.0f}, ZwV3d{0.0f, 0.3f, 0.0f}) {
    W::TrafficManagerDesc desc;
    desc.id = guid128_t(0xBE7, 2, 0, 0);
    desc.spawnGraph = kGraph;
    desc.maxActive = 64;
    desc.minSpawnDistanceFromSibling = 0.0f;
    desc.flags = 0x4000;  // no physics in this run
    // The packet is bound to these bytes, so they are a member declared ahead of it and are
    // destroyed after it.
    packetBytes = W::TrafficManagerPacket(desc);
    packet.Bind(packetBytes.data(), packetBytes.size());
    manager = std::make_unique<Modules::TrafficManager>(packet);
    manager->HandleAttributes(packet);
  }
  bool Ok() const { return world.graph != nullptr; }

  benchgrid::GridWorld world;
  std::vector<std::uint8_t> packetBytes;
  PXD::CAttributePacket packet;
  std::unique_ptr<Modules::TrafficManager> manager;
};

// Builds the shared scene on the first call that finds the framework ready, and returns null if it
// is not ready or the graph did not load. The street is never deleted, so it skips teardown at
// exit. Its state carries over between benchmarks: the 64 children added by BM_DespawnPass64 stay
// in the manager, and that benchmark is registered last.
Street* TheStreet() {
  if (!bench_framework::Ready()) return nullptr;
  static Street* street = new Street;
  return street->Ok() ? street : nullptr;
}

void BM_FindValidSpawnPosition(benchmark::State& state) {
  Street* s = TheStreet();
  if (s == nullptr) return state.SkipWithError("no street");
  int found = 0;
  for (auto _ : state) {
    ZwV3d pos;
    const Nav::Graph::Node* node = nullptr;
    found += s->manager->FindValidSpawnPosition(pos, node) ? 1 : 0;
    benchmark::DoNotOptimize(node);
  }
  // Averaged over the iterations, so it reads as the share of searches that succeeded: 1 when each
  // one found a node, 0 when none did.
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindValidSpawnPosition)->Unit(benchmark::kMicrosecond);

// The counterpart: every node scored, the 8 nearest the search centre kept.
void BM_BruteForceScan(benchmark::State& state) {
  Street* s = TheStreet();
  if (s == nullptr) return state.SkipWithError("no street");
  const Nav::Graph& g = *s->world.graph;
  for (auto _ : state) {
    float mn, mx, on, off;
    ZwV3d cam, centre;
    // Worked out inside the timed loop, so the scan pays for its distances on each iteration
    // instead of getting them for free.
    s->manager->CalculateSpawnDistances(mn, mx, on, off, cam, &centre);
    std::pair<float, unsigned> best[8];
    unsigned kept = 0;
    for (unsigned i = 0; i < g.GetNodeCount(); ++i) {
      const ZwV3d& p = g.GetNodePos(i);
      if (s->manager->CheckSpawnNode(&g, g.GetNode(i), p, cam, mn, mx, on, off) == Modules::NODE_SCORE__INVALID) continue;
      // Squared distance on the ground plane. It sorts the same as the true distance, so no square
      // root is needed: offsets of 30 and 40 give 2500.
      const float dx = p.x - centre.x, dz = p.z - centre.z;
      // Pairs compare by distance first and then by index, so of two equally distant nodes the
      // lower index wins.
      const std::pair<float, unsigned> entry{dx * dx + dz * dz, i};
      if (kept < 8) {
        best[kept++] = entry;
        std::push_heap(best, best + kept);
      } else if (entry < best[0]) {
        // best is a max-heap, so best[0] is the farthest node kept. With 900 there, an entry of
        // 400 gets in: pop_heap moves the 900 to slot 7, the entry overwrites it and push_heap
        // restores the heap. An entry of 1600 fails the test above and costs one comparison.
        std::pop_heap(best, best + 8);
        best[7] = entry;
        std::push_heap(best, best + 8);
      }
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_BruteForceScan)->Unit(benchmark::kMicrosecond);

std::vector<ZwV3d> Points() {
  std::vector<ZwV3d> points;
  for (int i = 0; i < 256; ++i) {
    // The step is a full turn divided by 256, which spreads the points evenly on a circle of
    // radius 40 around (500, 1, 500). Point 64 is a quarter turn on, at about (540, 1, 500).
    const float a = 0.0245437f * static_cast<float>(i);
    points.push_back(ZwV3d{500.0f + 40.0f * std::sin(a), 1.0f, 500.0f + 40.0f * std::cos(a)});
  }
  return points;
}

void BM_OffCamera(benchmark::State& state) {
  if (TheStreet() == nullptr) return state.SkipWithError("no street");
  const std::vector<ZwV3d> points = Points();
  for (auto _ : state) {
    int off = 0;
    for (const ZwV3d& p : points) off += Modules::OffCamera(p, true, false) ? 1 : 0;
    benchmark::DoNotOptimize(off);
  }
  // Both visibility benchmarks count points as items, so their items per second compare directly.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(BM_OffCamera);

// The counterpart: the engine camera's frustum test of a sphere at each point.
void BM_ZwCameraFrustumTestSphere(benchmark::State& state) {
  if (TheStreet() == nullptr) return state.SkipWithError("no street");
  // The library may call this function several times while it settles on an iteration count. The
  // static keeps that to one camera and one frame.
  static ZwCamera* camera = [] {
    ZwCamera* c = ZwCameraCreate();
    ZwFrame* frame = ZwFrameCreate();
    const ZwV3d yAxis{0.0f, 1.0f, 0.0f}, at{500.0f, 1.0f, 500.0f};
    // The rotation replaces the frame's matrix, so it has to come before the translation, which it
    // would otherwise wipe out. The camera ends up at the centre of the ring of points, so they
    // lie all around it.
    ZwFrameRotate(frame, &yAxis, 17.2f, zwCOMBINEREPLACE);
    ZwFrameTranslate(frame, &at, zwCOMBINEPOSTCONCAT);
    ZwCameraSetFrame(c, frame);
    const ZwV2d window{0.6f, 0.45f};
    ZwCameraSetViewWindow(c, &window);
    ZwCameraSetNearClipPlane(c, 0.5f);
    ZwCameraSetFarClipPlane(c, 500.0f);
    ZwCameraSetProjection(c, zwPERSPECTIVE);
    _zwFrameSyncDirty();
    return c;
  }();
  const std::vector<ZwV3d> points = Points();
  for (auto _ : state) {
    int inside = 0;
    for (const ZwV3d& p : points) {
      // A radius of zero reduces the sphere to a point, the same question OffCamera is asked.
      const ZwSphere sphere{p, 0.0f};
      inside += ZwCameraFrustumTestSphere(camera, &sphere) != zwSPHEREOUTSIDE ? 1 : 0;
    }
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(BM_ZwCameraFrustumTestSphere);

// A pass over 64 entities none of which is due to go (the pass's usual case).
void BM_DespawnPass64(benchmark::State& state) {
  Street* s = TheStreet();
  if (s == nullptr) return state.SkipWithError("no street");
  static std::vector<std::vector<std::uint8_t>> bytes;
  static std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  static std::vector<std::unique_ptr<Framework::Entity>> entities;
  // Filled on the first call only. A repeated call would otherwise add another 64 children to the
  // shared manager.
  if (entities.empty()) {
    for (int i = 0; i < 64; ++i) {
      W::ChunkedPacketWriter w("Entity");
      w.InstanceId(guid128_t(0xBE7, 3, 0, static_cast<std::uint32_t>(i)));
      // A full turn divided by 64, placing the entities on a circle of radius 30 around (500, 0,
      // 500). Entity 16 stands at about (530, 0, 500).
      const float a = 0.09817477f * static_cast<float>(i);
      w.Section("CSystemCommands")
          .Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 500.0f + 30.0f * std::sin(a), 0, 500.0f + 30.0f * std::cos(a), 1});
      bytes.push_back(w.Finish());
      packets.push_back(std::make_unique<PXD::CAttributePacket>());
      // Bound to the inner vector's buffer, which stays where it is when bytes grows, because
      // reallocation moves the inner vectors without copying their contents.
      packets.back()->Bind(bytes.back().data(), bytes.back().size());
      entities.push_back(std::make_unique<Framework::Entity>(*packets.back(), 0x4000));
      entities.back()->HandleAttributes(*packets.back());
      s->manager->AddChild(entities.back().get(), false);
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(s->manager->AttemptExcessEntityDeSpawn(64, true, false, false));
  // Read after the timed passes, to be checked against the 64 entities put in: the usual case
  // holds only if none of them left.
  state.counters["held"] = static_cast<double>(s->manager->m_NumActive);
}
BENCHMARK(BM_DespawnPass64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

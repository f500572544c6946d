// World streaming over a city of 1,000 zones (40 x 25, 160 units apart, 512
// KiB each, one of 16 district folders each): the world graph's Update on
// every system tick while the render camera drives across the city (its
// cell's candidates scored and sorted, the budgeted sync, loads and
// releases through the stream manager), beside a plain scoring and sorting
// of every zone from the same points; and building the map grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "foundation/default_allocator.h"
#include "framework/core/game_database.h"
#include "framework/core/render.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/worldgraph/world_graph.h"
#include "modules/worldgraph/world_graph_metrics.h"
#include "writers/world_index_writer.h"
#include "writers/world_stream_writer.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Modules;
using TULM::Framework::StreamManager;

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr float kSpacing = 160.0f;

W::WorldIndexDesc City() {
  W::WorldIndexDesc d;
  d.root = "city";
  for (int i = 0; i < 16; ++i) {
    W::WorldIndexFolderDesc f;
    f.name = "district" + std::to_string(i);
    f.guid[0] = W::WorldIndexStreamId(d.root, f.name);
    f.contentSize = 256 * 1024;
    d.folders.push_back(f);
  }
  for (int x = 0; x < kColumns; ++x) {
    for (int z = 0; z < kRows; ++z) {
      W::WorldIndexZoneDesc zone;
      zone.name = "z" + std::to_string(x) + "_" + std::to_string(z);
      zone.guid32 = W::WorldIndexStreamId(d.root, zone.name);
      zone.sphere[0] = kSpacing * static_cast<float>(x);
      zone.sphere[2] = kSpacing * static_cast<float>(z);
      zone.sphere[3] = 90.0f;
      zone.kind = static_cast<std::uint8_t>((x * 7 + z) % 11 == 0 ? 3 : 0);
      zone.contentSize = 512 * 1024;
      zone.deps = {static_cast<std::uint32_t>((x / 10) * 4 + z / 7)};
      d.zones.push_back(zone);
    }
  }
  return d;
}

// The camera's path: back and forth along a diagonal, `speed` units a tick.
ZwV3d PathPoint(std::uint64_t tick, float speed) {
  const float span = kSpacing * static_cast<float>(kColumns - 1);
  float t = std::fmod(speed * static_cast<float>(tick), 2.0f * span);
  if (t > span) t = 2.0f * span - t;
  return ZwV3d{t, 1.5f, t * static_cast<float>(kRows - 1) / static_cast<float>(kColumns - 1)};
}

// A stream manager whose table lists the city, the index fixed up, and a
// world graph built over them (the stream files do not exist: requested
// streams wait in the queue and are cancelled when released).
struct Streaming {
  Streaming() {
    PXD::CResourceManager::Open();
    TULM::Framework::System::Open();
    PXD::StartUp::GameDatabaseCreate();
    M::ResetTunables();
    M::bSceneManagerEnable = false;
    sm = std::make_unique<StreamManager>(TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                         TULM::Framework::STREAMING_MODEL_COPIED);
    W::StreamTocDesc toc;
    toc.root = desc.root;
    toc.records = W::WorldIndexTocRecords(desc);
    const std::vector<std::uint8_t> tocBytes = W::BuildStreamTOC(toc);
    tocImage.assign((tocBytes.size() + 3) / 4, 0);
    std::memcpy(tocImage.data(), tocBytes.data(), tocBytes.size());
    sm->RegisterTOC(tocImage.data(), tocBytes.size());
    const std::vector<std::uint8_t> index = W::BuildWorldIndex(desc);
    indexImage.assign((index.size() + 3) / 4, 0);
    std::memcpy(indexImage.data(), index.data(), index.size());
    graph = std::make_unique<WorldGraph>();
    graph->AddWorldGraph(WorldGraphIndexData::InplaceFixup(indexImage.data(), index.size()));
    PXD::CMsg loaded(PXD::StartUp::iMsgGameDatabaseLoaded);
    graph->HandleEvents(loaded);
    camera.object.object.parent = &frame;
    frame.modelling.at = ZwV3d{0.6f, 0.0f, 0.8f};
    PXD::MainLoop::Render::SetCamera(&camera);
  }
  ~Streaming() {
    graph.reset();
    PXD::MainLoop::Render::SetCamera(nullptr);
    sm->Purge();
    sm.reset();
    PXD::StartUp::GameDatabaseDestroy();
    TULM::Framework::System::Close();
    PXD::CResourceManager::Close();
  }
  using M = WorldGraphMetrics;

  W::WorldIndexDesc desc = City();
  std::vector<std::uint32_t> tocImage, indexImage;
  std::unique_ptr<StreamManager> sm;
  std::unique_ptr<WorldGraph> graph;
  ZwCamera camera{};
  ZwFrame frame{};
};

void BM_WorldGraphTick(benchmark::State& state) {
  Streaming city;
  std::uint64_t tick = 0;
  std::uint64_t candidates = 0;
  for (auto _ : state) {
    city.frame.modelling.pos = PathPoint(tick++, static_cast<float>(state.range(0)));
    TULM::Time::g_elapsedTimeMSec += 33;
    city.graph->Update();
    candidates += city.graph->GetZonesToConsider().m_size;
  }
  state.counters["candidates"] = static_cast<double>(candidates) / static_cast<double>(state.iterations());
  state.counters["loaded"] = static_cast<double>(city.graph->GetZonesLoaded().Size());
}
// Speeds in units a tick: walking and driving.
BENCHMARK(BM_WorldGraphTick)->Arg(2)->Arg(6)->Unit(benchmark::kMicrosecond);

// What one would write without the grid: score every zone from the point
// and sort them all.
void BM_BruteForceScoreSort(benchmark::State& state) {
  Streaming city;
  std::vector<ZonePrioItem*> all;
  for (std::int32_t i = 0; i < city.graph->GetNumZones(); ++i) {
    all.push_back(const_cast<ZonePrioItem*>(city.graph->GetZone(i)));
  }
  std::uint64_t tick = 0;
  for (auto _ : state) {
    MetricParams params;
    params.vUnbiasedPosition = params.vRefPosition = PathPoint(tick++, static_cast<float>(state.range(0)));
    for (ZonePrioItem* item : all) item->prio = WorldGraphMetrics::EvalMetric(*item->pZoneData, params);
    std::sort(all.begin(), all.end(), [](const ZonePrioItem* a, const ZonePrioItem* b) {
      return WorldGraph::CompareZonePrioItemPtrsByPrio(a, b) < 0;
    });
    benchmark::DoNotOptimize(all.front());
  }
}
BENCHMARK(BM_BruteForceScoreSort)->Arg(2)->Arg(6)->Unit(benchmark::kMicrosecond);

void BM_GridBuild(benchmark::State& state) {
  const W::WorldIndexDesc desc = City();
  const std::vector<std::uint8_t> index = W::BuildWorldIndex(desc);
  std::vector<std::uint32_t> image((index.size() + 3) / 4);
  std::memcpy(image.data(), index.data(), index.size());
  WorldGraphIndexData* data = WorldGraphIndexData::InplaceFixup(image.data(), index.size());
  std::vector<ZonePrioItem> items(data->NumZones());
  for (std::uint32_t i = 0; i < data->NumZones(); ++i) items[i].pZoneData = data->GetZone(i);
  for (auto _ : state) {
    WorldMapGrid grid(items.data(), static_cast<unsigned short>(items.size()), WorldGraph::kUnitsPerCell);
    benchmark::DoNotOptimize(grid.GetNumPrioItems());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
}
BENCHMARK(BM_GridBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

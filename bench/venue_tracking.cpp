// The player's venue tracking with 300 business records and 30 buildings
// streamed in: the per-tick steps of the interior detection (the zone and
// surface the player stands on, the debounced entered/exited broadcast)
// with the player walking in and out every few frames, and the 2-second
// crest refresh redrawing the crests of four neighbourhoods; beside them, a
// plain scan of the 300 records for the player's venue every tick, in the
// same run. Goal: the tracking per tick under 0.3% of the console's
// 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_framework.h"
#include "framework/core/attribute_packet.h"
#include "modules/buildings/building_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/bnm_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;
namespace M = TULM::Modules;

constexpr int kRecords = 300;
constexpr int kActive = 30;
constexpr double kConsoleFrameMs = 33.37;
constexpr float kDt = 1.0f / 30.0f;
// Frames between crest refreshes (2 s at 30 frames a second).
constexpr int kCrestFrames = 60;

struct City {
  City() {
    hoods = std::make_unique<M::NeighborhoodManager>(1);
    manager = std::make_unique<M::BuildingManager>(1);
    std::vector<W::BnmRecord> records;
    for (int i = 0; i < kRecords; ++i) {
      W::BnmRecord r;
      r.id = Common::guid128_t(0x1000 + static_cast<std::uint32_t>(i), 0, 0, 0);
      r.venue = 1 + static_cast<std::uint32_t>(i % 120);
      r.family = 2 + static_cast<std::uint32_t>(i % 6);
      r.neighborhood = i % 11;
      r.flags = i % 120 < 40 ? 0 : (i % 3 == 0 ? 0x40 : 0);
      records.push_back(r);
    }
    const std::vector<std::uint8_t> image = W::WriteBnm(records);
    manager->LoadBusinessRecords(image.data(), image.size());
    PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
    for (int i = 0; i < kActive; ++i) {
      W::ChunkedPacketWriter w("Building");
      w.InstanceId(Common::guid128_t(0x1000 + static_cast<std::uint32_t>(i * 7), 0, 0, 0)).Section("Building");
      images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
      packets.push_back(std::make_unique<PXD::CAttributePacket>());
      packets.back()->Bind(images.back()->data(), images.back()->size());
      buildings.emplace_back(static_cast<M::Building*>(M::Building::MakeNew(*packets.back())));
      buildings.back()->HandleAttributes(*packets.back());
    }
    PXD::SendMsg(postSpawn);
  }
  ~City() {
    buildings.clear();
    manager.reset();
    hoods.reset();
    PXD::CEventHandler::UnRegisterMsg(postSpawn);
  }
  // One tick of the player's tracking; every eighth frame the player steps
  // over a threshold.
  void Tick(int frame) {
    const bool inside = (frame / 8) % 2 == 0;
    manager->UpdateEnclosingVenueID(Common::guid32_t(0x7000 + static_cast<std::uint32_t>(frame / 16)),
                                    inside ? 0x800u : 0u, inside);
    manager->UpdateInteriorMsgBroadcasts(false, kDt);
    if (frame % kCrestFrames == 0) {
      const std::uint32_t mask = (frame / kCrestFrames) % 2 == 0 ? 0x00Fu : 0x0F0u;
      manager->UpdateMinimapCrests(mask, false);
      manager->m_closeNeighborhoodsMaskCache = mask;
    }
  }

  PXD::CEventId postSpawn;
  std::unique_ptr<M::NeighborhoodManager> hoods;
  std::unique_ptr<M::BuildingManager> manager;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<M::Building>> buildings;
};

void BM_VenueTrackingPerTick(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  City city;
  int frame = 0;
  for (auto _ : state) {
    city.Tick(frame++);
    benchmark::ClobberMemory();
  }
  state.counters["active"] = static_cast<double>(city.manager->GetNumActiveBuildings());
  // 0.3% of the console's frame.
  state.SetLabel("goal: under " + std::to_string(static_cast<int>(kConsoleFrameMs * 0.003 * 1000.0)) + " us a tick");
}
BENCHMARK(BM_VenueTrackingPerTick);

// The plain way: every tick, scan all records for the venue the player is in.
void BM_PlainScanOfRecordsPerTick(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  City city;
  std::uint32_t venue = 1;
  for (auto _ : state) {
    unsigned int found = 0;
    for (unsigned int i = 0; i < city.manager->GetNumStores(); ++i)
      found += city.manager->GetStoreByIndex(i)->m_VenueID == venue;
    venue = venue % 120 + 1;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PlainScanOfRecordsPerTick);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// A checkpoint mission storing its checkpoint save point, and the restore of
// that point, with a full city's category-1 records registered: 300
// businesses, 128 missions (16 of them checkpoint missions, each at a
// checkpoint), 25 safehouses, the inventory, the scores, the money ledger,
// the families and the neighbourhoods. Beside them, a memcpy of the same
// bytes in the same run. Goal: the store and the restore each under 5% of
// the console's 33.37 ms frame; the ratio to the copy is reported.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_framework.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/save_point.h"
#include "modules/buildings/building_manager.h"
#include "modules/families/family_manager.h"
#include "modules/item/inventory_manager.h"
#include "modules/missions/mission_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/safehouses/safe_house.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "savedata/save_point_manager.h"
#include "writers/bnm_writer.h"
#include "writers/mission_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;
namespace M = TULM::Modules;

constexpr int kBusinesses = 300;
// Counts both kinds of mission: City builds 128 - 16 = 112 plain ones and then the 16 checkpoint
// missions. The mission manager's own 128u is a separate literal that does not follow this
// constant.
constexpr int kMissions = 128;
constexpr int kCheckpointMissions = 16;
constexpr int kSafeHouses = 25;
constexpr double kConsoleFrameMs = 33.37;
// Shared by the managers that take a category and by the Restore call, so the restore asks for the
// same category the records were set up under.
constexpr std::uint32_t kCategory = 1;

// The registry and the save point manager are built first, then the managers, then the safehouses
// and missions; the two messages are registered last. The destructor runs the same sequence
// backwards, so a new member needs a place in both.
struct City {
  City() {
    KZ::Allocator::IAllocator* alloc = Common::DefaultIAllocator::GetSingletonPtr();
    registry = std::make_unique<Framework::PersistableRegistry>(alloc, 16);
    points = std::make_unique<M::SavePointManager>(alloc);
    hoods = std::make_unique<M::NeighborhoodManager>(kCategory);
    buildings = std::make_unique<M::BuildingManager>(kCategory);
    std::vector<W::BnmRecord> records;
    for (int i = 0; i < kBusinesses; ++i) {
      W::BnmRecord r;
      r.id = Common::guid128_t(0x1000 + static_cast<std::uint32_t>(i), 0, 0, 0);
      // The remainders spread the records over venues 1 to 120, families 2 to 7 and neighbourhoods
      // 0 to 10, so values repeat while ids stay distinct. Record 125 gets venue 6, family 7 and
      // neighbourhood 4.
      r.venue = 1 + static_cast<std::uint32_t>(i % 120);
      r.family = 2 + static_cast<std::uint32_t>(i % 6);
      r.neighborhood = i % 11;
      records.push_back(r);
    }
    const std::vector<std::uint8_t> image = W::WriteBnm(records);
    buildings->LoadBusinessRecords(image.data(), image.size());
    scores = std::make_unique<M::ScoreKeeper>(alloc, kCategory, 1u);
    ledger = std::make_unique<M::MoneyLedger>(kCategory);
    families = std::make_unique<M::FamilyManager>(kCategory);
    inventory = std::make_unique<M::InventoryManager>(kCategory);
    houses = std::make_unique<M::SafeHouseManager>(kCategory);
    for (int i = 0; i < kSafeHouses; ++i) {
      W::SafeHouseDesc d;
      d.id = Common::guid128_t(0x5AFE, 0, 0, 1 + static_cast<std::uint32_t>(i));
      d.index = static_cast<std::uint32_t>(i);
      d.price = 1000 * (i + 1);
      // Venues 200 to 224, clear of the 1 to 120 given to the businesses.
      d.venue = 200 + static_cast<std::uint32_t>(i);
      d.alwaysUnlocked = i % 3 == 0;
      // The packet is bound to the image's bytes by pointer and size, so the image has to stay
      // alive and unmodified while the packet is in use. Each image and packet sits behind its own
      // unique_ptr, so growth of the outer vectors does not move them.
      houseImages.push_back(std::make_unique<std::vector<std::uint8_t>>(W::SafeHousePacket(d)));
      housePackets.push_back(std::make_unique<PXD::CAttributePacket>());
      housePackets.back()->Bind(houseImages.back()->data(), houseImages.back()->size());
      safehouses.push_back(std::make_unique<M::SafeHouse>(*housePackets.back()));
      safehouses.back()->HandleAttributes(*housePackets.back());
    }
    missions = std::make_unique<M::MissionManager>(128u, nullptr, kCategory);
    for (int i = 0; i < kMissions - kCheckpointMissions; ++i) {
      plain.push_back(std::make_unique<M::Mission>(Common::guid128_t(0x3155, 0, 0, 1 + static_cast<std::uint32_t>(i))));
      // Locked, unlocked and complete missions, as a city part-way through.
      if (i % 3 != 0) plain.back()->Unlock(true);
      // Of the 112 plain missions, 38 stay as built, 37 are only unlocked and 37 are unlocked
      // first and then completed: i = 3, 4 and 5 show the three cases.
      if (i % 3 == 2) plain.back()->SetComplete(true, false);
    }
    for (int i = 0; i < kCheckpointMissions; ++i) {
      checkpointed.push_back(std::make_unique<M::CheckpointMission>());
      // Even indices give 8 unlocked missions of the 16, among them index 0, which becomes the
      // active one below.
      if (i % 2 == 0) checkpointed.back()->Unlock(true);
    }
    // The storing mission: its quit save point is pushed and stored once,
    // then each checkpoint reached stores the checkpoint save point again.
    active = checkpointed.front().get();
    // Done here so that the first push stays out of the timed loops, and so that the restore and
    // the copy find a save point to work on.
    active->StoreCheckpointSavePoint();
    PXD::CEventHandler::RegisterMsg(restored, "iMsgBench_CheckpointRestored");
    PXD::CEventHandler::RegisterMsg(systemTick, "iMsgSystemTick");
  }
  ~City() {
    PXD::CEventHandler::UnRegisterMsg(systemTick);
    PXD::CEventHandler::UnRegisterMsg(restored);
    checkpointed.clear();
    plain.clear();
    missions.reset();
    safehouses.clear();
    houses.reset();
    inventory.reset();
    families.reset();
    ledger.reset();
    scores.reset();
    buildings.reset();
    hoods.reset();
    points.reset();
    registry.reset();
  }
  // Gives 0 when there is no save point; otherwise the size of the top one at the time of the
  // call.
  std::uint32_t Bytes() const { return points->Top() != nullptr ? points->Top()->GetSize() : 0; }

  std::unique_ptr<Framework::PersistableRegistry> registry;
  std::unique_ptr<M::SavePointManager> points;
  std::unique_ptr<M::NeighborhoodManager> hoods;
  std::unique_ptr<M::BuildingManager> buildings;
  std::unique_ptr<M::ScoreKeeper> scores;
  std::unique_ptr<M::MoneyLedger> ledger;
  std::unique_ptr<M::FamilyManager> families;
  std::unique_ptr<M::InventoryManager> inventory;
  std::unique_ptr<M::SafeHouseManager> houses;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> houseImages;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> housePackets;
  std::vector<std::unique_ptr<M::SafeHouse>> safehouses;
  std::unique_ptr<M::MissionManager> missions;
  std::vector<std::unique_ptr<M::Mission>> plain;
  std::vector<std::unique_ptr<M::CheckpointMission>> checkpointed;
  // Borrowed from checkpointed, which owns the mission; valid until the destructor clears that
  // vector.
  M::CheckpointMission* active = nullptr;
  PXD::CEventId restored;
  PXD::CEventId systemTick;
};

// 33.37 ms x 0.05 x 1000 is 1668.5, which the cast cuts to 1668; microseconds match the unit of
// the rows that carry the label.
std::string Goal() {
  return "goal: under " + std::to_string(static_cast<int>(kConsoleFrameMs * 0.05 * 1000.0)) + " us";
}

void BM_StoreCheckpointSavePoint(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  // Built before the loop, so its set-up is not timed. The library may call this function several
  // times while it settles on an iteration count, and each call gets a new City.
  City city;
  for (auto _ : state) {
    city.active->StoreCheckpointSavePoint();
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = city.Bytes();
  // Read after the loop, so it shows whether repeated stores added save points or kept their
  // number steady.
  state.counters["points"] = static_cast<double>(city.points->GetCount());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * city.Bytes());
  state.SetLabel(Goal());
}
BENCHMARK(BM_StoreCheckpointSavePoint)->Unit(benchmark::kMicrosecond);

// Counts the restore's completion message.
class Done : public PXD::CEventHandler {
 public:
  // Keeps a reference to the caller's id, not a copy, so the id must outlive this object.
  explicit Done(PXD::CEventId& id) : m_id(id) { LinkMsg(m_id); }
  // Unlinks until no link to the message is left, however many there were.
  ~Done() override {
    while (IsLinked(m_id)) UnLinkMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++count;
  }
  int count = 0;

 private:
  PXD::CEventId& m_id;
};

// The top save point restored, system ticks sent until its completion
// arrives (the missions' part restores over ticks).
void BM_RestoreCheckpointSavePoint(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  City city;
  // Declared after city, so it is destroyed first and unlinks before ~City unregisters the
  // message.
  Done done(city.restored);
  int ticks = 0;
  for (auto _ : state) {
    // Taken before Restore, so a completion that arrives during that call is counted too, and the
    // loop below then sends no ticks.
    const int before = done.count;
    if (!city.points->Restore(&city.restored, kCategory)) {
      state.SkipWithError("the save point did not restore");
      return;
    }
    // The ticks add up over the whole run, not per restore, so the cap of 2^30 is shared by all
    // iterations.
    while (done.count == before && ticks < (1 << 30)) {
      PXD::SendMsg(city.systemTick);
      ++ticks;
    }
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = city.Bytes();
  // kAvgIterations divides the total by the iterations, giving ticks per restore.
  state.counters["ticks"] = benchmark::Counter(ticks, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * city.Bytes());
  state.SetLabel(Goal());
}
BENCHMARK(BM_RestoreCheckpointSavePoint)->Unit(benchmark::kMicrosecond);

// The counterpart: the save point's bytes copied into a buffer of their size.
void BM_MemcpyOfTheSavePoint(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  City city;
  // Relies on the store made in City's constructor. The pointer is fetched once, which holds
  // because nothing in the loop stores again.
  const std::uint8_t* source = city.points->Top()->GetData();
  std::vector<std::uint8_t> copy(city.Bytes());
  for (auto _ : state) {
    std::memcpy(copy.data(), source, copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = city.Bytes();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * city.Bytes());
}
BENCHMARK(BM_MemcpyOfTheSavePoint)->Unit(benchmark::kMicrosecond);

// The console's frame, the goals' measure.
void BM_ConsoleFrame(benchmark::State& state) {
  // SetIterationTime takes seconds, so 33.37 ms is passed as 0.03337; UseManualTime makes the row
  // report it in place of measured time.
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs / 1000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

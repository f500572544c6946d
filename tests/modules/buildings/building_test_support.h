#pragma once
// A level's business services on a placed game clock: the game-time
// scheduler, the money ledger, the neighbourhoods, the racket and safehouse
// registries, the event scheduler and the building manager, with business
// records written by the project's writer and building entities made from
// packets with ids of the test's choosing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/event_scheduler.h"
#include "modules/buildings/building_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/rackets/racket_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/schedulers/game_time_event_scheduler.h"
#include "modules/scoring/money_ledger.h"
#include "writers/bnm_writer.h"

#include "../timeofday/tod_test_support.h"

namespace buildingtest {

using namespace TULM::Modules;
using quillmoor::writers::BnmRecord;

// Counts the deliveries of one message by name.
class Listener : public PXD::CEventHandler {
 public:
  explicit Listener(const char* name) {
    RegisterMsg(id, name);
    LinkMsg(id);
  }
  ~Listener() override {
    UnLinkMsg(id);
    UnRegisterMsg(id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(id)) {
      ++count;
      last = msg.pData;
    }
  }
  PXD::CEventId id;
  int count = 0;
  void* last = nullptr;
};

inline std::uint32_t g_simMs = 0;
inline std::uint32_t SimClock() { return g_simMs; }

class BuildingFixture : public todtest::TodFixture {
 protected:
  void AttachPlugins() override { ZpRandomPluginAttach(); }
  void SetUp() override {
    TodFixture::SetUp();
    g_simMs = 0;
    TULM::Framework::EventScheduler::SetSimClock(&SimClock);
    clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
    clock->SetGameTime(1950, 10, 8, 0, 0);
    events = std::make_unique<TULM::Framework::EventScheduler>(64, 1);
    scheduler = std::make_unique<GameTimeEventScheduler>(schedulerCapacity);
    hoods = std::make_unique<NeighborhoodManager>(1);
    ledger = std::make_unique<MoneyLedger>(3);
    rackets = std::make_unique<RacketManager>(1);
    houses = std::make_unique<SafeHouseManager>(1);
    manager = std::make_unique<BuildingManager>(1);
    At(10, 8, 0);
  }
  void TearDown() override {
    buildings_.clear();
    // Buildings that deleted themselves go while the engine is still open.
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    manager.reset();
    houses.reset();
    rackets.reset();
    ledger.reset();
    hoods.reset();
    scheduler.reset();
    events.reset();
    BuildingWindow::s_showWithoutModel = false;
    TodFixture::TearDown();
  }
  // Sets the clock and sends its update.
  void At(int day, int hour, int minute) {
    clock->SetGameTime(1950, day, hour, minute, 0);
    PXD::SendMsg(iMsgGameTimeUpdated);
  }
  // Moves the clock on by whole game minutes from the fixture's start.
  void After(int minutes) {
    const int total = 8 * 60 + minutes;
    At(10 + total / 1440, (total / 60) % 24, total % 60);
  }
  static BnmRecord Record(std::uint32_t id, std::uint32_t venue, std::uint32_t family = 2, std::uint32_t flags = 0,
                          std::int32_t neighborhood = 3) {
    BnmRecord r;
    r.id = guid128_t(id, 0, 0, 0);
    r.venue = venue;
    r.family = family;
    r.flags = flags;
    r.neighborhood = neighborhood;
    r.doorX = static_cast<float>(venue);
    r.doorZ = -static_cast<float>(venue);
    return r;
  }
  bool Load(const std::vector<BnmRecord>& records) {
    const std::vector<std::uint8_t> image = quillmoor::writers::WriteBnm(records);
    return manager->LoadBusinessRecords(image.data(), image.size());
  }
  BuildingStore& Store(std::uint32_t id) { return *manager->GetStoreByGUID(guid32_t(id), false); }

  // A building whose instance id sums to `id`, its section filled by the caller.
  Building* Place(std::uint32_t id, const std::function<void(quillmoor::writers::ChunkedPacketWriter&)>& fill = {}) {
    quillmoor::writers::ChunkedPacketWriter w("Building");
    w.InstanceId(guid128_t(id, 0, 5, 5)).Section("Building");
    if (fill) fill(w);
    images_.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets_.back()->Bind(images_.back()->data(), images_.back()->size()));
    auto* b = static_cast<Building*>(Building::MakeNew(*packets_.back()));
    b->HandleAttributes(*packets_.back());
    buildings_.emplace_back(b);
    return b;
  }
  void Unload(Building* b) {
    for (auto& p : buildings_)
      if (p.get() == b) p.reset();
  }
  // A transport node of the venue and kind in a racket of its own.
  TransportRacketNode* PlaceRacketNode(std::uint32_t venue, TransportRacketNodeType kind) {
    auto* racket = Make<TransportRacket>("TransportRacket", "TransportRacket");
    auto* node = Make<TransportRacketNode>("TransportRacketNode", "RacketNode", [&](quillmoor::writers::ChunkedPacketWriter& w) {
      w.Word(1, venue).Section("TransportRacketNode").Word(0, kind);
    });
    racket->AddRacketNode(*node, -1);
    return node;
  }
  std::uint32_t QueuedFor(const PXD::CEventId& id) { return scheduler->ExamineEvents(manager.get(), &id, nullptr); }
  LedgerItem* Income(std::uint32_t venue, CategoryType c = CATEGORY_INCOME_EXTORTION) {
    return ledger->FindItem(BuildingStore::GetLocalizedName(venue), c);
  }

  std::uint32_t schedulerCapacity = 128;
  TimeOfDayManager* clock = nullptr;
  std::unique_ptr<TULM::Framework::EventScheduler> events;
  std::unique_ptr<GameTimeEventScheduler> scheduler;
  std::unique_ptr<NeighborhoodManager> hoods;
  std::unique_ptr<MoneyLedger> ledger;
  std::unique_ptr<RacketManager> rackets;
  std::unique_ptr<SafeHouseManager> houses;
  std::unique_ptr<BuildingManager> manager;
  std::vector<std::unique_ptr<Building>> buildings_;
};

}  // namespace buildingtest

// The racket truck and the guard tracker: the truck's section, a truck
// without a transport node, the stop and the hidden spawn centre behind it,
// the driver's timer and a refused request asked again, the order guards
// come out in with their marks and places, the truck made takeable, the
// heist's messages when it is destroyed or ended; the tracker replacing its
// fifth guard, forgetting dead ones and removing far ones out of view.
#include "modules/chasemanager/ai_racket_truck_behavior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../npc/npc_world_support.h"
#include "../npc_manager/model_streams_fake.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/bank_heist_manager.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/rackets/racket.h"
#include "modules/weapons/damage_data.h"
#include "modules/traffic/entity_list.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/chasemanager/ai_racket_truck_thug_manager.h"
#include "modules/chasemanager/chase_config.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/designer_controls/combat_behavior.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace M = TULM::Modules;
namespace V = TULM::Vehicles;
using Truck = V::AIRacketTruckBehavior;

// Records the heist messages in the order they arrive.
class RacketTruckHeistListener : public PXD::CEventHandler {
 public:
  // Each id is registered under its name before this handler is linked to it; the destructor
  // undoes this in the opposite order, unlinking before it gives up the id.
  RacketTruckHeistListener() {
    for (Entry& e : entries) {
      RegisterMsg(*e.id, e.name);
      LinkMsg(*e.id);
    }
  }
  ~RacketTruckHeistListener() override {
    for (Entry& e : entries) {
      UnLinkMsg(*e.id);
      UnRegisterMsg(*e.id);
    }
  }
  // A message that matches none of the four ids is dropped. A match is stored as its name, so a
  // test can compare the whole sequence with a list of strings.
  void HandleEvents(PXD::CMsg& msg) override {
    for (const Entry& e : entries)
      if (msg.IsMsg(*e.id)) heard.emplace_back(e.name);
  }
  // The entry points at the module's own id object, so registering through it acts on the very id
  // the truck code sends with.
  struct Entry {
    PXD::CEventId* id;
    const char* name;
  };
  Entry entries[4] = {{&V::iMsgStartTruckHeist, "iMsgStartTruckHeist"},
                      {&V::iMsgTruckHeistTriggersOn, "iMsgTruckHeistTriggersOn"},
                      {&V::iMsgTruckHeistTriggersOff, "iMsgTruckHeistTriggersOff"},
                      {&V::iMsgTruckHeistTruckDead, "iMsgTruckHeistTruckDead"}};
  std::vector<std::string> heard;
};

// Fixture that owns the guard tracker and every truck a test makes. Tests mostly set a truck's
// counters and flags by hand and then call Tick or HandleSpawnedNPC, so one stage of the release
// can be checked without the stages before it.
class RacketTruckWorld : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    // The chassis resource goes in before any truck is made. The budget test also relies on it as
    // an example of a resource that is already in memory.
    Dispatch(restest::Section({restest::Full(restest::Asset(
        "chassis", W::kTestCarChassisId, "HKO", proptest::Resource(W::TestCarChassisDescription())))}));
    // Read before the registration below, while a null id still shows that nobody has registered
    // the car messages. TearDown unregisters them only in that case, so a registration made
    // elsewhere survives this fixture.
    registered = V::WhiteboxCarMessages::iMsgEnterVehicleEvent.IsNull();
    V::WhiteboxCar::RegisterWhiteboxCarBehaviorMessages();
    // Cleared here and again in TearDown, so that no off-camera result is carried from one test
    // into another.
    M::ResetOffCameraCaches();
    thugs = std::make_unique<V::AIRacketTruckThugManager>();
    // The simulation clock starts from a fixed 10000 ms. The tracker tests move it on by adding to
    // it; ticking a truck does not stand in for that.
    TULM::Time::g_simTimeElapsedMSec = 10000;
  }
  // Trucks go first, while the tracker, the messages and the world still exist, because a truck
  // can send heist messages as it is destroyed. The base world is torn down last.
  void TearDown() override {
    trucks.clear();
    thugs.reset();
    V::AICarBehavior::ClearEntityConnectionList();
    // Carries out entity deletions that were asked for by message, before the world they belong to
    // is torn down.
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    if (registered) V::WhiteboxCar::UnRegisterWhiteboxCarBehaviorMessages();
    M::ResetOffCameraCaches();
    NPCWorld::TearDown();
  }
  // A truck at (x, 0.5, z) facing +z; `named` adds its own section's values.
  Truck* MakeTruck(float x, float z, std::vector<W::CarNamedValue> named = {}) {
    // The description is the stock test car under the truck's class name. The truck's own section
    // is added only when values are given, so a plain MakeTruck(x, z) exercises the defaults.
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AIRacketTruckBehavior";
    if (!named.empty()) d.named.push_back(W::CarNamedSection{"AIRacketTruckBehavior", std::move(named)});
    const std::vector<std::uint8_t> bytes = W::WriteCarPacket(d);
    EXPECT_FALSE(bytes.empty());
    const PXD::CAttributePacket& packet = Bind(bytes);
    // The fixture keeps ownership. The returned pointer is good only until trucks.clear(), which
    // several tests call to destroy a truck at a chosen moment.
    trucks.emplace_back(static_cast<Truck*>(Truck::MakeNew(packet)));
    Truck* truck = trucks.back().get();
    truck->HandleAttributes(packet);
    truck->SetHeadingToDirection(ZwV3d{0.0f, 0.0f, 1.0f});
    // The qualified call runs WhiteboxCar's own SetPosition even if a derived class overrides it.
    truck->WhiteboxCar::SetPosition(ZwV3d{x, 0.5f, z});
    return truck;
  }

  bool registered = false;
  std::unique_ptr<V::AIRacketTruckThugManager> thugs;
  std::vector<std::unique_ptr<Truck>> trucks;
};

TEST_F(RacketTruckWorld, TheSectionIsReadAndATruckWithoutANodeHasNoGuardsOrWorth) {
  EXPECT_EQ(Truck::kClassId, 0xFE169CA3u);
  const TULM::Common::guid128_t driver(7, 7, 7, 7);
  // One value of each kind, a float, a word, a guid and a text. The text names an event, so it is
  // checked through the id it produces being no longer null.
  Truck* truck = MakeTruck(0.0f, 0.0f,
                           {W::CarFloats("damageThreshold", {0.5f}), W::CarWord("specificFamilyOwner", 3),
                            W::CarGuid("specificDriverNPC", driver), W::CarText("driverExitedEvent", "iMsgTruckTest_Out")});
  EXPECT_FLOAT_EQ(truck->m_DamageThreshold, 0.5f);
  EXPECT_EQ(truck->m_SpecificFamilyOwner, 3);
  EXPECT_EQ(truck->m_SpecificDriverNPC, driver);
  EXPECT_FALSE(truck->m_DriverExitedEvent.IsNull());
  void* out = nullptr;
  EXPECT_TRUE(truck->QueryInterface(Truck::kClassId, out));
  EXPECT_TRUE(truck->QueryInterface(V::AICarBehavior::kClassId, out)) << "still an AI car";

  // No racket network: no node, so nobody aboard and nothing to release.
  truck->ConfigureTruck();
  // ConfigureTruck takes the node, the guard count and the worth together: without a node the
  // counts stay at 0, and OccupantsExitVehicle then refuses because there is nobody to let out.
  EXPECT_EQ(truck->m_TransportRacketNode.Get(), nullptr);
  EXPECT_EQ(truck->m_NumberOfGuards, 0);
  EXPECT_EQ(truck->m_uiRacketWorth, 0u);
  EXPECT_FALSE(truck->OccupantsExitVehicle());
  truck->Tick(1.0f / 30.0f);
  EXPECT_EQ(truck->m_TruckFlags & Truck::TRUCK_FLAG_SPAWN_CENTER_FOUND, 0u) << "nobody aboard: no stop";
  EXPECT_FALSE(truck->CanHijackVehicle(*truck));
  EXPECT_FALSE(truck->AllowSpawnOnPlayerWeaponDamage());
  EXPECT_FLOAT_EQ(truck->GetRuleBreakerMaxSpeedGUPS(), 13.414634f);
}

TEST_F(RacketTruckWorld, AStoppedTruckFindsItsCentreBehindAndTheDriverWaitsForHisTimer) {
  Truck* truck = MakeTruck(0.0f, 0.0f);
  // Both counts are set by hand, since there is no node to supply them. The first is how many
  // guards the truck has, the second how many are still inside.
  truck->m_NumberOfGuards = truck->m_GuardsInTruck = 1;
  EXPECT_TRUE(truck->OccupantsExitVehicle());
  EXPECT_NE(truck->m_TruckFlags & Truck::TRUCK_FLAG_STOP_AND_SPAWN, 0u);
  truck->Tick(1.0f / 30.0f);
  ASSERT_NE(truck->m_TruckFlags & Truck::TRUCK_FLAG_SPAWN_CENTER_FOUND, 0u) << "nothing in the way, nothing below";
  // The truck stands at (0, 0.5, 0) facing +z, so behind it is negative z. The centre lies 4.5 m
  // back, and its height of 1.75 is 1.25 above the truck's own.
  EXPECT_NEAR(truck->m_SpawnCenter.z, -4.5f, 1e-4f) << "behind the truck first";
  EXPECT_NEAR(truck->m_SpawnCenter.y, 1.75f, 1e-4f);
  EXPECT_TRUE(truck->IsAtBackOfTruck(truck->m_SpawnCenter));
  // A timer of -1 means the driver's countdown has not started. The tick that finds the centre
  // does nothing more; a release can be tried from the next tick on.
  EXPECT_FLOAT_EQ(truck->m_CurTickTimer, -1.0f) << "nothing is released on the frame the centre is found";
  // Without a transport node no release is even attempted.
  truck->Tick(1.0f / 30.0f);
  EXPECT_FLOAT_EQ(truck->m_CurTickTimer, -1.0f);
}

TEST_F(RacketTruckWorld, WithoutATemplateNobodyComesOutAndTheRequestIsMadeAgainEachFrame) {
  // A node with an empty section: enough for the truck to attempt a release, but with no guard
  // template to make a request from.
  W::ChunkedPacketWriter w("TransportRacketNode");
  w.Section("TransportRacketNode");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  std::unique_ptr<M::TransportRacketNode> node(
      static_cast<M::TransportRacketNode*>(M::TransportRacketNode::MakeNew(packet)));
  node->HandleAttributes(packet);
  struct Case {
    std::uint8_t guards;
    float timer;
  };
  // The driver waits 15 s when thugs come out before him and 4 s when he is alone. The tick that
  // starts the timer also counts down, so after 0.5 s the three-guard truck shows 14.5 and then
  // 14.0, the lone driver 3.5 and then 3.0.
  for (const Case c : {Case{3, 15.0f}, Case{1, 4.0f}}) {
    Truck* truck = MakeTruck(0.0f, 0.0f);
    truck->m_TransportRacketNode = node.get();
    truck->m_NumberOfGuards = truck->m_GuardsInTruck = c.guards;
    ASSERT_TRUE(truck->OccupantsExitVehicle());
    truck->Tick(0.5f);  // the centre
    ASSERT_NE(truck->m_TruckFlags & Truck::TRUCK_FLAG_SPAWN_CENTER_FOUND, 0u);
    truck->Tick(0.5f);  // the first attempt starts the driver's timer
    EXPECT_FLOAT_EQ(truck->m_CurTickTimer, c.timer - 0.5f) << int{c.guards};
    EXPECT_EQ(truck->m_PendingGuards, 0) << "no template, no request";
    truck->Tick(0.5f);
    EXPECT_FLOAT_EQ(truck->m_CurTickTimer, c.timer - 1.0f) << "asked again, the timer runs on";
    EXPECT_EQ(truck->m_GuardsInTruck, c.guards);
  }
  // Another truck's guard still about: this one releases nobody.
  M::NPC* other = MakeNPC({5.0f, 0.0f, 5.0f});
  // Nobody was released in the loop above, so this is the only guard tracked, and he belongs to no
  // truck made here.
  thugs->Add(other);
  Truck* blocked = MakeTruck(20.0f, 0.0f);
  blocked->m_TransportRacketNode = node.get();
  blocked->m_NumberOfGuards = blocked->m_GuardsInTruck = 3;
  blocked->OccupantsExitVehicle();
  blocked->Tick(0.5f);
  blocked->Tick(0.5f);
  // The pending count goes straight to all three guards although no request was made, which leaves
  // nothing to ask for on later ticks. The timer still at -1 tells this apart from a request that
  // was refused.
  EXPECT_EQ(blocked->m_PendingGuards, 3);
  EXPECT_FLOAT_EQ(blocked->m_CurTickTimer, -1.0f) << "no release attempt at all";
  // The node is local to this test and would be gone before TearDown runs, so the trucks that
  // refer to it are destroyed here.
  trucks.clear();
}

TEST_F(RacketTruckWorld, GuardsComeOutThugsFirstWithTheirMarksAndTheDriverLast) {
  Truck* truck = MakeTruck(0.0f, 0.0f);
  truck->m_NumberOfGuards = truck->m_GuardsInTruck = 3;
  truck->m_uiRacketWorth = 600;
  // The centre is given directly, so HandleSpawnedNPC can place the guards without a tick having
  // looked for it. The guards start about 50 m away, so a position near the truck can only come
  // from the release.
  truck->m_SpawnCenter = ZwV3d{0.0f, 1.75f, -4.5f};
  M::NPC* first = MakeNPC({50.0f, 0.0f, 50.0f});
  M::NPC* second = MakeNPC({51.0f, 0.0f, 50.0f});
  M::NPC* driver = MakeNPC({52.0f, 0.0f, 50.0f});
  truck->HandleSpawnedNPC(nullptr, false);
  EXPECT_EQ(truck->m_GuardsInTruck, 3) << "a null delivery is ignored";

  // The number still aboard decides the role of each delivery: with three or two aboard the guard
  // is a thug, with one left he is the driver. The count drops by one each time.
  truck->HandleSpawnedNPC(first, false);
  EXPECT_EQ(truck->m_GuardsInTruck, 2);
  EXPECT_TRUE(truck->StoppedAndSpawnedThugs());
  // Three aboard: the third offset (0.57 along the truck's forward x, 0 in z).
  EXPECT_NEAR(first->GetPosition().z, -4.5f, 1e-4f);
  // Another thug is still to come, so this one gets no bag mark.
  EXPECT_EQ(first->m_flags & 0x00040000u, 0u);
  truck->HandleSpawnedNPC(second, false);
  EXPECT_NE(second->m_flags & 0x00040000u, 0u) << "the last thug carries the bag";
  EXPECT_EQ(second->m_uiRacketBagDropAmount, 600u);
  // The offset is 0.4 forward of the centre: -4.5 + 0.4 = -4.1.
  EXPECT_NEAR(second->GetPosition().z, -4.1f, 1e-4f) << "two aboard: the second offset";
  EXPECT_FALSE(truck->AreAllThugsDead());

  truck->HandleSpawnedNPC(driver, false);
  EXPECT_EQ(truck->m_DriverAddr, driver);
  EXPECT_NE(driver->m_flags & 0x00800000u, 0u) << "the car seats the driver and sends him out";
  EXPECT_NE(driver->m_flags & 0x08000000u, 0u);
  // The driver is given the full 600 as well; the worth is not divided between him and the last
  // thug.
  EXPECT_EQ(driver->m_uiRacketBagDropAmount, 600u);
  EXPECT_NE(truck->m_TruckFlags & Truck::TRUCK_FLAG_ALL_GUARDS_OUT, 0u);
  EXPECT_FALSE(truck->OccupantsExitVehicle()) << "everyone is out";
  EXPECT_EQ(thugs->GetCount(), 3u) << "every guard is tracked";
  EXPECT_FALSE(truck->CanEnterVehicle(*driver)) << "not takeable while the driver lives unrevealed";
  // Making the truck takeable is a separate step: everyone being out was not enough for
  // CanEnterVehicle while the driver was alive.
  truck->SetStealable(true);
  EXPECT_NE(truck->m_TruckFlags & Truck::TRUCK_FLAG_CAN_BE_TAKEN, 0u);
  EXPECT_EQ(truck->m_GuardsInTruck, 0);
}

// The guards asked of the people's budget: the thugs of a three-guard truck
// come out on consecutive frames, then the driver when his timer has run out,
// whether the budget builds each guard inside the request (the model already
// loaded, as the city's people are) or hands them over once the model loads.
TEST_F(RacketTruckWorld, BudgetedGuardsComeOutThugsOnConsecutiveFramesAndTheDriverAfterHisTimer) {
  // The manager is reopened on a fake disc, so the test decides when a model finishes loading.
  // Both models are used in turn, one already in memory and one that waits for Complete.
  npcmanagertest::ModelStreams disc;
  M::NPCManager::Close();
  M::NPCManager::Open(&disc);
  constexpr std::uint32_t kLoadingModel = 0x7A7A;
  const TULM::Common::guid128_t loadedModel = W::kTestCarChassisId;  // a resource already in memory
  W::ChunkedPacketWriter nodeWriter("TransportRacketNode");
  nodeWriter.Section("TransportRacketNode");
  const PXD::CAttributePacket& nodePacket = Bind(nodeWriter.Finish());
  std::unique_ptr<M::TransportRacketNode> node(
      static_cast<M::TransportRacketNode*>(M::TransportRacketNode::MakeNew(nodePacket)));
  node->HandleAttributes(nodePacket);

  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "model loaded" : "model loading");
    // The passes use separate ids, 0x11 to 0x13 and 0x21 to 0x23, because the packets of the first
    // pass are still in the level's table during the second.
    const std::uint32_t base = loaded ? 0x10 : 0x20;
    // Two thugs and a driver of one model, in the level's table.
    auto place = [&](std::uint32_t n) {
      W::ChunkedPacketWriter w("Gangster");
      w.InstanceId(TULM::Common::guid128_t(0x7E7E, 0, 0, base + n));
      // The floats are a transform with no rotation and the position (40, 0, 40), well away from
      // the truck.
      w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 40, 0, 40, 1});
      w.Section("Entity").Guid(1, loaded ? loadedModel : TULM::Common::guid128_t(kLoadingModel, 0, 0, 0));
      w.Section("NPC");
      // Only the packet is entered in the table here. The guard himself is built later, when the
      // truck's request for this id is served.
      sim->AddPacketToSpawnAttrs(Bind(w.Finish()), 0);
      return TULM::Common::guid128_t(0x7E7E, 0, 0, base + n);
    };
    const TULM::Common::guid128_t thug1 = place(1), thug2 = place(2), driver = place(3);
    disc.OnDisc(kLoadingModel);
    W::ChunkedPacketWriter listWriter("NPCList");
    listWriter.Section("NPCList").Guid(0, thug1).Guid(1, thug2);
    const PXD::CAttributePacket& listPacket = Bind(listWriter.Finish());
    std::unique_ptr<M::NPCList> list(static_cast<M::NPCList*>(M::NPCList::MakeNew(listPacket)));
    list->HandleAttributes(listPacket);

    Truck* truck = MakeTruck(0.0f, 0.0f);
    truck->m_TransportRacketNode = node.get();
    truck->m_pThugSpawnList = list.get();
    truck->m_SpecificDriverNPC = driver;
    // Three guards are the two thugs of the list and the driver, who is named separately by
    // m_SpecificDriverNPC.
    truck->m_NumberOfGuards = truck->m_GuardsInTruck = 3;
    ASSERT_TRUE(truck->OccupantsExitVehicle());
    constexpr float kFrame = 1.0f / 30.0f;
    truck->Tick(kFrame);  // the centre
    ASSERT_NE(truck->m_TruckFlags & Truck::TRUCK_FLAG_SPAWN_CENTER_FOUND, 0u);
    // Each of these two ticks asks for one thug. The driver is not requested yet, as his timer has
    // only just started.
    truck->Tick(kFrame);
    truck->Tick(kFrame);
    EXPECT_EQ(truck->m_PendingGuards, 2) << "a request on each of two frames";
    if (!loaded) {
      EXPECT_EQ(truck->m_GuardsInTruck, 3) << "nobody before the model is in";
      // Both requests wait on this one model, so completing it delivers both thugs during this
      // call.
      disc.Complete(kLoadingModel);
    }
    EXPECT_EQ(truck->m_GuardsInTruck, 1) << "both thugs are out";
    ASSERT_EQ(truck->m_numThugs, 2u);
    // A loaded model delivers inside each request, so the list's order is kept; the waiting
    // requests come back in reverse. The bag therefore follows the order of delivery and not the
    // place in the list.
    EXPECT_EQ(truck->m_ThugList[0].Get()->GetInstanceId(), loaded ? thug1 : thug2)
        << "the loading model serves its newest request first";
    EXPECT_EQ(truck->m_ThugList[1].Get()->m_flags & 0x00040000u, 0x00040000u) << "the last thug carries the bag";
    EXPECT_EQ(truck->m_DriverAddr, nullptr);

    // The driver's timer started with the first request, two frames ago.
    int frames = 2;
    while (truck->m_DriverAddr == nullptr && frames < 600) {
      truck->Tick(kFrame);
      ++frames;
    }
    ASSERT_NE(truck->m_DriverAddr, nullptr) << "the driver comes out";
    EXPECT_EQ(truck->m_DriverAddr->GetInstanceId(), driver);
    EXPECT_NEAR(static_cast<float>(frames) * kFrame, 15.0f, 2.5f * kFrame) << "15 s after the first request";
    EXPECT_EQ(truck->m_GuardsInTruck, 0);
    EXPECT_NE(truck->m_TruckFlags & Truck::TRUCK_FLAG_ALL_GUARDS_OUT, 0u);
    // Pending counts the requests made in all and does not fall when a guard is delivered.
    EXPECT_EQ(truck->m_PendingGuards, 3);

    delete truck->m_ThugList[0].Get();
    delete truck->m_ThugList[1].Get();
    delete truck->m_DriverAddr;
    // The truck lives on until trucks.clear(), so it must not keep the address of the deleted
    // driver.
    truck->m_DriverAddr = nullptr;
    // A guard left in the tracker would keep the next truck from releasing anyone. The reset comes
    // first so that the old tracker is destroyed before the new one is constructed; a plain
    // assignment would have both alive for a moment.
    thugs.reset();  // the next truck starts with nobody about
    thugs = std::make_unique<V::AIRacketTruckThugManager>();
  }
  trucks.clear();
  M::NPCManager::m_npc->Purge();
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  // The fake disc is local to this test, so the manager is opened again without it before it goes
  // out of scope.
  M::NPCManager::Close();
  M::NPCManager::Open();
}

// A combat thug let out of the truck goes for the player at his post-spawn
// (the root machine made for it if his first machine pass is still to come),
// whether the budget built him before or inside the release; a combat NPC
// that no truck let out, forced onto the player all the same, is not sent.
TEST_F(RacketTruckWorld, AReleasedCombatThugGoesForThePlayerAtHisPostSpawn) {
  using Main = M::CombatNPCStateMachine;
  ASSERT_TRUE(Main::BuildCombatMainStateTable());
  M::CombatKnowledge::StartupModule();  // the enemy records
  M::Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  // A designer object made from its packet, found by its id as the data's are.
  const auto designerObject = [&](const char* className, const TULM::Common::guid128_t& id,
                                  PXD::CAttributeHandler* (*makeNew)(const PXD::CAttributePacket&)) {
    W::ChunkedPacketWriter writer(className);
    writer.InstanceId(id);
    writer.Section(className);
    std::vector<std::uint8_t> bytes = writer.Finish();
    // The flag is set in the finished bytes, since the writer is not asked for it; the other flags
    // in that byte stay as they were written.
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    std::unique_ptr<TULM::Framework::Base> object(static_cast<TULM::Framework::Base*>(makeNew(packet)));
    object->HandleAttributes(packet);
    return object;
  };
  const TULM::Common::guid128_t behaviorId(0xB0, 0, 0, 1);
  std::unique_ptr<TULM::Framework::Base> behavior = designerObject("CombatBehavior", behaviorId, &M::CombatBehavior::MakeNew);
  // The thugs name their combat initializer, without which a combat NPC's
  // post-spawn closes his combat and a combat action only idles.
  const TULM::Common::guid128_t initializerId(0xB1, 0, 0, 1);
  std::unique_ptr<TULM::Framework::Base> initializer =
      designerObject("NPCCombatInitializer", initializerId, &M::NPCCombatInitializer::MakeNew);
  // The id is obtained by name, so the test can send the post-spawn message to one NPC at the
  // moment it chooses.
  PXD::CEventId postSpawn;
  PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");

  auto combatNPC = [&](ZwV3d at) {
    auto* npc = static_cast<M::CombatNPC*>(
        MakeNPC(at, [&](W::ChunkedPacketWriter& w) { w.Guid(19, behaviorId); }, "CombatNPC"));
    npc->m_combatRangedBehaviorGUID = initializerId;
    npc->SetFamily(M::FAMILY_TYPE_PELIZZO);
    return npc;
  };
  // Looks the root machine up without making one. The result is null both when there is no such
  // machine and when the one found is of another type.
  auto queued = [](M::CombatNPC* npc) -> const Main* {
    return dynamic_cast<const Main*>(npc->m_smTree.FindStateMachine(Main::kStateMachineID));
  };
  // The release comes before the post-spawn in both passes; only the moment the root machine is
  // made differs. InitStateMachine makes it early in the second pass, while in the first the
  // post-spawn has to.
  for (const bool machineFirst : {false, true}) {
    SCOPED_TRACE(machineFirst ? "root made before the release" : "root not made yet");
    Truck* truck = MakeTruck(0.0f, 0.0f);
    truck->m_NumberOfGuards = truck->m_GuardsInTruck = 3;
    truck->m_SpawnCenter = ZwV3d{0.0f, 1.75f, -4.5f};
    M::CombatNPC* thug = combatNPC({50.0f, 0.0f, 50.0f});
    // His combat knowledge is up, as a combat initializer leaves it (while it
    // is not, a combat action only idles).
    thug->GetCombatKnowledge().RestoreCombat();
    if (machineFirst) thug->InitStateMachine();
    truck->HandleSpawnedNPC(thug, false);
    EXPECT_EQ(thug->GetCombatKnowledge().GetTargetEntity(), player) << "the truck forces him onto the player";
    // The release has only set the target. The fight itself is queued by this message, which is
    // why the queue is examined after it and not before.
    PXD::CEventHandler::SendMsgToEventHandler(postSpawn, thug, nullptr);
    const Main* machine = queued(thug);
    ASSERT_EQ(thug->m_pCombatBehavior.Get(), behavior.get());
    ASSERT_NE(machine, nullptr) << "the post-spawn makes the root it needs";
    ASSERT_FALSE(machine->GetStateQueue().IsEmpty());
    // Entry 0 of the queue must hold both the state and the action for it; a state queued with
    // another action would not count as going for the player.
    EXPECT_EQ(machine->GetStateQueue().Peek(0).m_stateID, static_cast<std::uint32_t>(Main::STATE_PREPARE_FOR_COMBAT));
    EXPECT_EQ(machine->GetStateQueue().Peek(0).m_actionForState, M::NPCDecisionMaking::ACTION__COMBAT_STUN);
    EXPECT_EQ(machine->m_interrupt, M::NPCStateMachine::INTERRUPT_FLAG_FORCESTATE) << "forced";
    trucks.clear();
  }

  M::CombatNPC* bystander = combatNPC({60.0f, 0.0f, 50.0f});
  // Gives him the same forced target a released thug has, so the release by a truck is the one
  // thing that differs.
  bystander->GetCombatKnowledge().ForceTarget(player);
  PXD::CEventHandler::SendMsgToEventHandler(postSpawn, bystander, nullptr);
  const Main* machine = queued(bystander);
  EXPECT_TRUE(machine == nullptr || machine->GetStateQueue().IsEmpty()) << "nobody let him out: no fight";
  // The NPCs own combat knowledge, so they are deleted before that module is shut down. An entry
  // that is already gone gives null, and deleting null does nothing.
  for (SafePtr<M::NPC>& n : npcs) delete n.Get();
  npcs.clear();
  M::CombatKnowledge::ShutdownModule();
  PXD::CEventHandler::UnRegisterMsg(postSpawn);
}

TEST_F(RacketTruckWorld, ThugsBeyondTheThreePlacesStandAtTheLastOne) {
  // A thug list of 26 gives 27 guards; facing +x, the places differ in x.
  Truck* truck = MakeTruck(0.0f, 0.0f);
  truck->SetHeadingToDirection(ZwV3d{1.0f, 0.0f, 0.0f});
  // 27 aboard is far past the three offsets, so the index has to be held at the last one. The
  // guard then stands at x = -4.5 - 0.57 = -5.07.
  truck->m_NumberOfGuards = truck->m_GuardsInTruck = 27;
  truck->m_SpawnCenter = ZwV3d{-4.5f, 1.75f, 0.0f};
  M::NPC* thug = MakeNPC({50.0f, 0.0f, 50.0f});
  truck->HandleSpawnedNPC(thug, false);
  EXPECT_EQ(truck->m_GuardsInTruck, 26);
  EXPECT_NEAR(thug->GetPosition().x, -4.5f - 0.57f, 1e-4f) << "the third place, as with three aboard";
  EXPECT_NEAR(thug->GetPosition().z, 0.0f, 1e-4f);
}

TEST_F(RacketTruckWorld, DestroyedDuringAHeistTheTruckSaysItIsDeadThenTurnsTheTriggersOff) {
  // The listener exists before the truck is destroyed, as the messages are sent during the
  // destruction itself.
  auto listener = std::make_unique<RacketTruckHeistListener>();
  Truck* truck = MakeTruck(0.0f, 0.0f);
  truck->m_TruckFlags |= Truck::TRUCK_FLAG_HEIST_STARTED;
  trucks.clear();
  (void)truck;
  // Comparing the whole vector checks the order and also that neither message is sent twice and no
  // start message slips in.
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"iMsgTruckHeistTruckDead", "iMsgTruckHeistTriggersOff"}));
  listener->heard.clear();
  // An ended heist says nothing at destruction.
  Truck* ended = MakeTruck(0.0f, 0.0f);
  // The started flag stays set after a heist has ended, so the ended flag has to win over it.
  ended->m_TruckFlags |= Truck::TRUCK_FLAG_HEIST_STARTED | Truck::TRUCK_FLAG_HEIST_ENDED;
  trucks.clear();
  EXPECT_TRUE(listener->heard.empty());
}

// ---- the guard tracker ----

TEST_F(RacketTruckWorld, TheTrackerReplacesItsFifthGuardAndForgetsTheDeadWithinASecond) {
  std::vector<M::NPC*> guards;
  // Six guards for five places: the tracker ends up with guards 0, 1, 2, 3 and 5, and guard 4 is
  // no longer tracked.
  for (int i = 0; i < 6; ++i) guards.push_back(MakeNPC({static_cast<float>(i), 0.0f, 5.0f}));
  for (int i = 0; i < 6; ++i) thugs->Add(guards[static_cast<std::size_t>(i)]);
  ASSERT_EQ(thugs->GetCount(), 5u);
  EXPECT_EQ(thugs->GetEntry(4).pThug.Get(), guards[5]) << "the sixth replaces the fifth";
  EXPECT_EQ(thugs->GetEntry(3).pThug.Get(), guards[3]);

  thugs->AIRacketTruckThugManagerTick();  // the first check comes at once
  ASSERT_EQ(thugs->GetCount(), 5u);
  guards[1]->m_health = 0.0f;
  // The check is due only after more than 990 ms: at exactly 990 the dead guard is still listed,
  // at 991 he is dropped and guards 0, 2, 3 and 5 remain.
  TULM::Time::g_simTimeElapsedMSec += 990;
  thugs->AIRacketTruckThugManagerTick();
  EXPECT_EQ(thugs->GetCount(), 5u) << "not before 990 ms have passed";
  TULM::Time::g_simTimeElapsedMSec += 1;
  thugs->AIRacketTruckThugManagerTick();
  ASSERT_EQ(thugs->GetCount(), 4u);
  EXPECT_EQ(thugs->GetEntry(1).pThug.Get(), guards[2]) << "the later entries move down";
  EXPECT_NE(npcs[1].Get(), nullptr) << "a dead guard is left alone";
}

TEST_F(RacketTruckWorld, AFarGuardOutOfViewIsRemovedAndOneInViewStays) {
  M::NPC* ahead = MakeNPC({0.0f, 0.0f, 300.0f});
  M::NPC* behind = MakeNPC({0.0f, 0.0f, -300.0f});
  M::NPC* nearOff = nullptr;
  // Which way the camera looks is asked, not assumed. Two guards 300 m off on opposite sides must
  // give different answers, and the roles are assigned from that.
  const bool aheadOff = M::OffCamera(ahead->GetPosition(), false, false);
  ASSERT_NE(aheadOff, M::OffCamera(behind->GetPosition(), false, false)) << "one in view, one out of it";
  M::NPC* offView = aheadOff ? ahead : behind;
  M::NPC* inView = aheadOff ? behind : ahead;
  // Placed on the side that is out of view but only 20 m off, so he differs from the removed guard
  // in distance alone.
  nearOff = MakeNPC({0.0f, 0.0f, aheadOff ? 20.0f : -20.0f});
  ASSERT_TRUE(M::OffCamera(nearOff->GetPosition(), false, false));
  thugs->Add(offView);
  thugs->Add(inView);
  thugs->Add(nearOff);
  // A SafePtr becomes null when its object is deleted, so the deletion can be checked without
  // touching the old pointer.
  const SafePtr<M::NPC> watched(offView);
  TULM::Time::g_simTimeElapsedMSec += 1000;
  thugs->AIRacketTruckThugManagerTick();
  ASSERT_EQ(thugs->GetCount(), 2u);
  EXPECT_EQ(thugs->GetEntry(0).pThug.Get(), inView);
  EXPECT_EQ(thugs->GetEntry(1).pThug.Get(), nearOff) << "near and out of view: kept until ten minutes pass";
  // The tick takes the guard off the list; his deletion goes through the delete message, so it is
  // carried out here before the pointer is checked.
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(watched.Get(), nullptr) << "the far one is deleted";
  // 600000 ms are the ten minutes. The guard in view has been tracked just as long and stays, so
  // time alone does not remove anyone.
  TULM::Time::g_simTimeElapsedMSec += 600000;
  thugs->AIRacketTruckThugManagerTick();
  ASSERT_EQ(thugs->GetCount(), 1u);
  EXPECT_EQ(thugs->GetEntry(0).pThug.Get(), inView);
}

// A truck hijacking's bag is the whole of the racket truck the player sits
// in; on foot, or in a truck that has gone, a bag is worth nothing.
TEST_F(RacketTruckWorld, ATruckHeistsBagIsTheWorthOfTheRacketTruckThePlayerSitsIn) {
  M::BankHeistManager heists;
  M::BankData hijack;
  hijack.m_guid = TULM::Common::guid128_t(0x650, 1, 0, 0);
  hijack.m_scoreEvent = M::SCOREEVENT_TRUCK_HIJACKING;
  heists.AddBank(hijack);
  M::Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  Truck* truck = MakeTruck(0.0f, 0.0f);
  truck->m_uiRacketWorth = 800;

  // The theft succeeds and is counted even on foot; only the money it adds is 0.
  ASSERT_TRUE(heists.StealMoney(hijack.m_guid));
  EXPECT_EQ(heists.m_uiActiveTruckHeistMoney, 0u) << "on foot";
  player->SetVehicle(truck);
  ASSERT_TRUE(heists.StealMoney(hijack.m_guid));
  EXPECT_EQ(heists.m_uiActiveTruckHeistMoney, 800u) << "without a score document the multiplier is 1";
  // The count includes the theft on foot, so two heists stand against a total of 0 + 800.
  EXPECT_EQ(heists.m_uiActiveTruckHeists, 2u);
  EXPECT_EQ(heists.GetBank(hijack.m_guid)->m_money, 800);

  // The truck is destroyed with the player still set as sitting in it. The third theft must cope
  // with that and add nothing.
  trucks.clear();
  ASSERT_TRUE(heists.StealMoney(hijack.m_guid));
  EXPECT_EQ(heists.m_uiActiveTruckHeistMoney, 800u) << "the truck is gone";
  player->SetVehicle(nullptr);
}

// The player's blows and shots at a racket truck are his violence; another's
// shot at it is not.
TEST_F(RacketTruckWorld, ThePlayersBlowsAndShotsAtATruckCountAsHisViolence) {
  M::ViolenceTracking violence;
  M::Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  M::NPC* other = MakeNPC(ZwV3d{4.0f, 0.0f, 4.0f}, {}, "CombatNPC");
  struct Case {
    const char* name;
    TULM::Framework::Entity* by;
    TULM::WeaponUtils::DamageType type;
    unsigned shots;
    unsigned blows;
  };
  const Case cases[] = {
      {"the player's shot", player, TULM::WeaponUtils::DAMAGE_TYPE_GUN, 1, 0},
      {"the player's blow", player, TULM::WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND, 0, 1},
      {"another's shot", other, TULM::WeaponUtils::DAMAGE_TYPE_GUN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counters accumulate, so they are cleared for each case and the expected numbers are
    // those of a single hit.
    violence.ResetCounters();
    Truck* truck = MakeTruck(0.0f, 0.0f);
    TULM::WeaponUtils::DamageData damage;
    damage.m_amount = 1.0f;
    damage.m_type = c.type;
    damage.m_inflictor = c.by;
    // The damage goes to the truck as a message, the way a hit reaches it, and is handled before
    // the call returns; the counters can be read at once.
    PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, truck, &damage);
    EXPECT_EQ(violence.m_GunshotsPlayer.m_nCount, c.shots);
    // The blow is looked up under one family and the hand-to-hand kind, whereas gunshots have a
    // single counter for the player.
    EXPECT_EQ(violence.m_ViolenceCounters[M::FAMILY_TYPE_VANTORRE][M::ViolenceTracking::kHandToHand].m_nCount, c.blows);
    trucks.clear();
  }
  Destroy(player);
}

// Once the truck's thugs are out, the player's hired crew no longer hurts
// it; anyone else's shots still do, and before the thugs come out the
// crew's do too.
TEST_F(RacketTruckWorld, HiredCrewDoNoDamageToATruckWhoseThugsAreOut) {
  M::Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  auto* crew = static_cast<M::CombatNPC*>(MakeNPC(ZwV3d{4.0f, 0.0f, 4.0f}, {}, "CombatNPC"));
  crew->m_combatNPCFlags |= M::CombatNPC::kFlagHiredCrew;
  ASSERT_TRUE(crew->IsHiredCrew());
  M::NPC* gangster = MakeNPC(ZwV3d{-4.0f, 0.0f, 4.0f}, {}, "CombatNPC");
  struct Case {
    const char* name;
    TULM::Framework::Entity* by;
    bool thugsOut;
    bool hurts;
  };
  // The damage is withheld only when both conditions hold, hired crew and thugs out. The other
  // three rows each change one of them and must still hurt the truck.
  const Case cases[] = {{"crew, thugs out", crew, true, false},
                        {"crew, thugs inside", crew, false, true},
                        {"a gangster, thugs out", gangster, true, true},
                        {"the player, thugs out", player, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Truck* truck = MakeTruck(0.0f, 0.0f);
    // The flag alone stands for the thugs being out; no guard is released in this test.
    if (c.thugsOut) truck->m_TruckFlags |= Truck::TRUCK_FLAG_THUGS_SPAWNED;
    const float before = truck->GetHealth();
    ASSERT_GT(before, 0.0f);
    TULM::WeaponUtils::DamageData damage;
    damage.m_amount = 10.0f;
    damage.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
    damage.m_inflictor = c.by;
    PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, truck, &damage);
    // Only whether the health fell is compared, not by how much, so the 10 points may be scaled on
    // the way without affecting the result.
    EXPECT_EQ(truck->GetHealth() < before, c.hurts) << before << " -> " << truck->GetHealth();
    trucks.clear();
  }
  Destroy(player);
}

}  // namespace

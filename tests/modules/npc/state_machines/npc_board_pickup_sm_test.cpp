// Boarding a car through its front passenger door and picking up a weapon
// lying in the world, each machine run in its NPC's own tree. The cars are
// game cars whose speed and door the tests set.
#include <gtest/gtest.h>

#include <string>

#include "modules/dialog/chatter_event.h"
#include "support/channel_reports.h"

#include <memory>
#include <vector>

#include "engine/core/random.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
#include "modules/npc/state_machines/npc_vehicle_pickup_sm.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"
#include "gunfight_support.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using M::GetToAndIntoVehicleSM;
using M::GetToAndPickupWeaponSM;

// A game car whose speed and door usability are set by the test; a bone
// other than the root stands at `bonePos` (a car of bare data has no model).
class BoardingCar : public TULM::Vehicles::WhiteboxCar {
 public:
  using WhiteboxCar::WhiteboxCar;
  float GetSpeedMPH() const override { return mph; }
  bool IsEntryLocatorUsable(const VehicleLocator&) const override { return usable; }
  bool GetWorldBonePos(ZwV3d& out, TULM::Framework::BoneInfo bone) const override {
    if (bone.m_word == TULM::Framework::BoneInfo::kRoot) return WhiteboxCar::GetWorldBonePos(out, bone);
    out = bonePos;
    return true;
  }
  float mph = 0.0f;
  bool usable = true;
  ZwV3d bonePos{0, 0, 0};
};

class BoardPickupWorld : public gunfighttest::GunfightWorld {
 protected:
  void RegisterPlugins() override {
    GunfightWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    GunfightWorld::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(M::BuildNPCChildStateMachines());
  }
  void TearDown() override {
    if (npc != nullptr) npc->m_smTree.Clear();
    if (player != nullptr) Destroy(player);
    cars.clear();
    loose.clear();
    GunfightWorld::TearDown();
  }
  BoardingCar* Car(ZwV3d at) {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    cars.push_back(std::make_unique<BoardingCar>(Bind(w.Finish()), 0x4000));
    cars.back()->m_Health = 100.0f;
    return cars.back().get();
  }
  // The same car with its seats: the packet's attributes give it the seat
  // table that `Car` leaves out.
  BoardingCar* SeatedCar(ZwV3d at) {
    BoardingCar* car = Car(at);
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    car->BaseVehicle::HandleAttributes(Bind(w.Finish()));
    return car;
  }
  // A gun nobody holds, lying at `at`.
  M::Gun* LooseGun(ZwV3d at) {
    W::ChunkedPacketWriter w("Gun");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("Gun");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    loose.push_back(std::make_unique<M::Gun>(packet));
    loose.back()->HandleAttributes(packet);
    return loose.back().get();
  }
  std::uint32_t State() const { return Root() != nullptr ? Root()->GetCurrentStateIndex() : 0xFFu; }

  std::vector<std::unique_ptr<BoardingCar>> cars;
  std::vector<std::unique_ptr<M::Gun>> loose;
  M::Player* player = nullptr;
};

// --- boarding ---

TEST_F(BoardPickupWorld, BoardingALeaderOnFootEndsAtOnce) {
  auto* sm = Start<GetToAndIntoVehicleSM>(GetToAndIntoVehicleSM::kTableName);
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(sm->m_pNPC.Get(), npc);
  Step();
  EXPECT_EQ(Root(), nullptr);
}

// A car passing at 6 mph with its door unusable: the NPC waits at the
// roadside, and hired crew shout at the driver while others stay silent.
TEST_F(BoardPickupWorld, BoardingWaitsForAFastCarToSlowDown) {
  BoardingCar* car = Car(ZwV3d{0, 0, 6.0f});
  car->mph = 6.0f;
  car->usable = false;
  const std::string shout = "chatter " + std::to_string(M::eCHATTER_MESSAGE_CREW_CANT_NAV_TO_CAR) + ", ";
  GetToAndIntoVehicleSM* sm = nullptr;
  for (const bool crew : {false, true}) {
    if (crew) npc->m_combatNPCFlags |= M::CombatNPC::kFlagHiredCrew;
    npc->m_smTree.Clear();
    qmtest::ChannelReports lines(M::Sentient::ReportChannel());
    sm = Start<GetToAndIntoVehicleSM>(GetToAndIntoVehicleSM::kTableName);
    ASSERT_NE(sm, nullptr);
    sm->m_pVehicleToEnter = car;
    Step();
    Step();
    EXPECT_EQ(State(), 3u) << "yellAtCarToSlowDown";
    EXPECT_EQ(lines.text.find(shout) != std::string::npos, crew) << lines.text;
  }
  EXPECT_EQ(sm->m_VehicleExitLocator.m_LocatorID,
            static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_First + 1 + 4))
      << "the front passenger seat's door";
  // A slow car whose door cannot take the NPC (no free seat here) keeps it
  // waiting: only a usable door below 3 mph sends it back to the door.
  car->usable = true;
  car->mph = 2.0f;
  ASSERT_FALSE(car->CanUseEntryLocatorAndAssociateSeatLocator(*npc, sm->m_VehicleExitLocator));
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(State(), 3u);
}

// At the door a crew member waits for the player to finish getting in, but
// no longer than 3 s; a car that disappears ends the machine.
TEST_F(BoardPickupWorld, BoardingWaitsAtTheDoorAtMostThreeSeconds) {
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  player->SetBehaviorFlag(GetToAndIntoVehicleSM::kBehaviorEnteringVehicle, true);
  EXPECT_TRUE(GetToAndIntoVehicleSM::PlayerIsStillEnteringVehicle());
  BoardingCar* car = Car(ZwV3d{0, 0, 6.0f});
  auto* sm = Start<GetToAndIntoVehicleSM>(GetToAndIntoVehicleSM::kTableName);
  ASSERT_NE(sm, nullptr);
  sm->m_pVehicleToEnter = car;
  // The chase to the door ends there (a car of bare data has no door bone
  // to measure the walk by): the machine waits at the door.
  for (int i = 0; i < 10 && State() != 1u; ++i) Step();
  ASSERT_EQ(State(), 1u) << "moveToVehicleDoor";
  ASSERT_NE(Root()->GetFirstChild(), nullptr) << "chasing";
  Root()->GetFirstChild()->Terminate();
  Step();
  ASSERT_EQ(State(), 2u) << "waitAtDoor";
  for (int i = 0; i < 50; ++i) Step(0.05f);
  ASSERT_NE(Root(), nullptr) << "2.5 s";
  for (int i = 0; i < 12; ++i) Step(0.05f);
  EXPECT_EQ(Root(), nullptr) << "given up after 3 s";

  sm = Start<GetToAndIntoVehicleSM>(GetToAndIntoVehicleSM::kTableName);
  sm->m_pVehicleToEnter = car;
  Step();
  cars.clear();
  Step();
  EXPECT_EQ(Root(), nullptr) << "the car is gone";
}

// The front passenger door's bone: the walk there ends within 1.5 m of the
// bone (the chase still running), not at 1.5 m or beyond, and never on the
// root bone that a car without the named bone gives.
TEST_F(BoardPickupWorld, BoardingStopsWithinOneAndAHalfMetresOfTheDoorBone) {
  constexpr std::uint32_t kDoor = TULM::Vehicles::WhiteboxCar_Locator_Seat_First + 1 + 4;
  struct Case {
    float dz;
    bool bone;
    std::uint32_t state;
  } cases[] = {{1.4f, true, 2u}, {1.5f, true, 1u}, {2.5f, true, 1u}, {0.2f, false, 1u}};
  // The player getting in keeps the NPC waiting at the door.
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  player->SetBehaviorFlag(GetToAndIntoVehicleSM::kBehaviorEnteringVehicle, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dz << (c.bone ? " from the door bone" : " from the root"));
    cars.clear();
    npc->m_smTree.Clear();
    BoardingCar* car = Car(ZwV3d{0, 0, 8.0f});
    car->bonePos = ZwV3d{0, 0, 8.0f};
    if (c.bone) car->m_LocatorBoneInfo[kDoor - TULM::Vehicles::WhiteboxCar_Locator_Start].m_word = 3;
    npc->SetPosition(ZwV3d{0, 0, 0});
    auto* sm = Start<GetToAndIntoVehicleSM>(GetToAndIntoVehicleSM::kTableName);
    ASSERT_NE(sm, nullptr);
    sm->m_pVehicleToEnter = car;
    for (int i = 0; i < 10 && State() != 1u; ++i) Step();
    ASSERT_EQ(State(), 1u) << "moveToVehicleDoor";
    ASSERT_NE(Root()->GetFirstChild(), nullptr) << "chasing";
    EXPECT_EQ(sm->m_VehicleExitLocator.m_BoneInfo.m_word, c.bone ? 3u : TULM::Framework::BoneInfo::kRoot);
    npc->SetPosition(ZwV3d{0, 0, 8.0f - c.dz});
    Step();
    EXPECT_EQ(State(), c.state);
  }
}

// A car that sped off with its door unusable: once the door can take the NPC
// (a free seat behind it) the car must be below 3 mph, not at 3, before the
// NPC walks back to the door.
TEST_F(BoardPickupWorld, BoardingGoesBackToTheDoorOnlyBelowThreeMph) {
  BoardingCar* car = SeatedCar(ZwV3d{0, 0, 6.0f});
  ASSERT_EQ(car->GetNumAvailableSeatLocators(), car->GetTotalNumSeatLocators());
  car->mph = 6.0f;
  car->usable = false;
  auto* sm = Start<GetToAndIntoVehicleSM>(GetToAndIntoVehicleSM::kTableName);
  ASSERT_NE(sm, nullptr);
  sm->m_pVehicleToEnter = car;
  Step();
  Step();
  ASSERT_EQ(State(), 3u) << "yellAtCarToSlowDown";
  car->usable = true;
  ASSERT_TRUE(car->CanUseEntryLocatorAndAssociateSeatLocator(*npc, sm->m_VehicleExitLocator));
  car->mph = 3.0f;
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(State(), 3u) << "3 mph is not slow enough";
  car->mph = 2.9f;
  Step();
  EXPECT_EQ(State(), 1u) << "moveToVehicleDoor";
  // The passenger seat taken by someone else makes the door unusable again:
  // a fast car then sends the NPC back to wait.
  TULM::Vehicles::BaseVehicle::VehicleLocator seat;
  ASSERT_TRUE(car->GetEntryLocatorAssociatedSeatLocator(sm->m_VehicleExitLocator, seat));
  ASSERT_TRUE(car->AssignSeatLocator(Target(ZwV3d{4, 0, 0}), seat));
  car->mph = 6.0f;
  Step();
  EXPECT_EQ(State(), 3u);
}

// The entry machine seats the NPC: in this car with its in-vehicle flag it
// idles in its seat and the machine ends; put in the car without the flag
// (not seated) it starts again from "init".
TEST_F(BoardPickupWorld, BoardingEndsOnceTheNPCIsSeated) {
  for (const bool seated : {true, false}) {
    SCOPED_TRACE(seated ? "seated" : "not seated");
    cars.clear();
    npc->m_smTree.Clear();
    npc->SetVehicle(nullptr);
    npc->SetBehaviorFlag(M::Sentient::kBehaviorInVehicle, false);
    BoardingCar* car = SeatedCar(ZwV3d{0, 0, 6.0f});
    auto* sm = Start<GetToAndIntoVehicleSM>(GetToAndIntoVehicleSM::kTableName);
    ASSERT_NE(sm, nullptr);
    sm->m_pVehicleToEnter = car;
    for (int i = 0; i < 10 && State() != 1u; ++i) Step();
    ASSERT_EQ(State(), 1u);
    Root()->GetFirstChild()->Terminate();
    Step();
    ASSERT_EQ(State(), 5u) << "waitAtDoor, and at once enterVehicle: no player is getting in";
    TULM::Vehicles::BaseVehicle::VehicleLocator seat;
    ASSERT_TRUE(car->EnterVehicle(*npc, false, sm->m_VehicleExitLocator, seat));
    EXPECT_EQ(seat.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Right));
    npc->EnterVehicle(car, seated);
    // The entry machine ends having seated the NPC.
    auto* entry = static_cast<M::VehicleEntrySM*>(Root()->GetFirstChild());
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetStateMachineID(), M::VehicleEntrySM::kStateMachineID);
    entry->m_VehicleEntryFlags &= ~M::VehicleEntrySM::FLAG_ENTER_UNSUCCESSFUL;
    entry->Terminate();
    Step();
    if (seated) {
      EXPECT_EQ(Root(), nullptr) << "vehicleIdle, then done in the same update";
    } else {
      ASSERT_NE(Root(), nullptr);
      EXPECT_LE(State(), 1u) << "init, and on to the door again";
    }
    TULM::Vehicles::BaseVehicle::VehicleLocator out;
    car->ExitVehicle(*npc, out);
    npc->SetVehicle(nullptr);
  }
}

// --- the pickup ---

TEST_F(BoardPickupWorld, PickupBandsByHeight) {
  struct Case {
    ZwV3d at;
    bool low, medium, high;
  };
  const Case cases[] = {
      {{0.4f, -0.2f, 0.0f}, true, false, false},   // low, within 0.5 m
      {{1.2f, 1.0f, 0.0f}, false, true, false},    // medium, within 1.5 m
      {{0.0f, 1.5f, 1.4f}, false, false, true},    // high
      {{0.2f, -0.3f, 0.0f}, false, false, false},  // below the lowest band
      {{0.6f, -0.2f, 0.0f}, false, false, false},  // low but out of reach
      {{0.0f, 1.8f, 0.0f}, false, false, false},   // above the highest band
  };
  for (const Case& c : cases) {
    auto* sm = Start<GetToAndPickupWeaponSM>(GetToAndPickupWeaponSM::kTableName);
    ASSERT_NE(sm, nullptr);
    sm->SetWeaponPickupHeights(0.25f, 1.75f);
    sm->m_pItem = LooseGun(c.at);
    const float a = sm->m_fPickupHeightAboveNPC;
    SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
    EXPECT_EQ(sm->IsItemInRange(-0.25f, 0.333f * a, GetToAndPickupWeaponSM::HORIZONTAL_PICKUP_DIST_LOW_SQ), c.low);
    EXPECT_EQ(sm->IsItemInRange(0.333f * a, 0.666f * a, GetToAndPickupWeaponSM::HORIZONTAL_PICKUP_DIST_MEDIUM_SQ),
              c.medium);
    EXPECT_EQ(sm->IsItemInRange(0.666f * a, a, GetToAndPickupWeaponSM::HORIZONTAL_PICKUP_DIST_HIGH_SQ), c.high);
    npc->m_smTree.Clear();
  }
}

// A gun 0.3 m below the NPC's feet lies in no band: the NPC keeps after it
// and gives up after 10 s in "moveToWeapon", without taking it.
TEST_F(BoardPickupWorld, PickupOfAGunInNoBandGivesUpAfterTenSeconds) {
  M::Gun* gun = LooseGun(ZwV3d{0.2f, -0.3f, 0.0f});
  auto* sm = Start<GetToAndPickupWeaponSM>(GetToAndPickupWeaponSM::kTableName);
  ASSERT_NE(sm, nullptr);
  sm->SetWeaponPickupHeights(0.25f, 1.75f);
  sm->m_pItem = gun;
  Step();
  ASSERT_EQ(State(), 1u) << "moveToWeapon";
  const std::uint32_t start = TULM::Time::g_simTimeElapsedMSec;
  while (Root() != nullptr && TULM::Time::g_simTimeElapsedMSec - start < 12000) {
    Step();
    if (Root() != nullptr) {
      ASSERT_EQ(State(), 1u) << "no band is ever taken";
    }
  }
  EXPECT_EQ(Root(), nullptr);
  const std::uint32_t took = TULM::Time::g_simTimeElapsedMSec - start;
  EXPECT_GE(took, 9950u);
  EXPECT_LE(took, 10100u);
  EXPECT_EQ(gun->GetOwner(), nullptr);
}

// A medium pickup takes the gun at once and clears the wants-weapon flag.
TEST_F(BoardPickupWorld, PickupMediumTakesTheGun) {
  M::Gun* gun = LooseGun(ZwV3d{1.2f, 1.0f, 0.0f});
  npc->m_flags |= M::NPC::kFlagDisarmed;
  auto* sm = Start<GetToAndPickupWeaponSM>(GetToAndPickupWeaponSM::kTableName);
  ASSERT_NE(sm, nullptr);
  sm->m_pItem = gun;
  for (int i = 0; i < 5 && Root() != nullptr; ++i) Step();
  EXPECT_EQ(Root(), nullptr);
  EXPECT_EQ(gun->GetOwner(), npc);
  EXPECT_EQ(npc->m_flags & M::NPC::kFlagDisarmed, 0u);
}

// The low pickup leaves the taking to the clip's reveal (its pending flag);
// with the clip refused it ends at once, the gun still lying there and the
// flag cleared by the machine's end.
TEST_F(BoardPickupWorld, PickupLowLeavesTheTakingToTheReveal) {
  M::Gun* gun = LooseGun(ZwV3d{0.4f, -0.2f, 0.0f});
  auto* sm = Start<GetToAndPickupWeaponSM>(GetToAndPickupWeaponSM::kTableName);
  ASSERT_NE(sm, nullptr);
  sm->m_pItem = gun;
  for (int i = 0; i < 5 && Root() != nullptr; ++i) Step();
  EXPECT_EQ(Root(), nullptr) << "a refused clip counts as played";
  EXPECT_EQ(gun->GetOwner(), nullptr);
  EXPECT_EQ(npc->m_flags2 & M::NPC::kFlags2PickUpBeforeDraw, 0u);
}

// The clip's reveal takes the gun that the NPC's machine names: the item its
// pick-up child was sent for. Without that child nothing is taken.
TEST_F(BoardPickupWorld, TheRevealTakesTheGunThePickupChildWasSentFor) {
  ASSERT_TRUE(M::CombatNPCStateMachine::BuildCombatMainStateTable());
  npc->InitStateMachine();
  TULM::StateMachineSys::StateMachine* root = Root();
  ASSERT_NE(root, nullptr);
  M::Gun* gun = LooseGun(ZwV3d{0.4f, -0.2f, 0.0f});
  npc->m_flags |= M::NPC::kFlagDisarmed;
  npc->m_flags2 |= M::NPC::kFlags2PickUpBeforeDraw;
  npc->RevealActiveItem();
  EXPECT_EQ(gun->GetOwner(), nullptr) << "no pick-up running";

  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  auto* pickup = static_cast<GetToAndPickupWeaponSM*>(smManager->CreateStateMachineFromTableID(
      TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(GetToAndPickupWeaponSM::kTableName),
      &params));
  ASSERT_NE(pickup, nullptr);
  npc->m_smTree.Insert(Ctx(), 0.0f, pickup, root, true);
  pickup->m_pItem = gun;
  npc->m_flags2 |= M::NPC::kFlags2PickUpBeforeDraw;
  npc->RevealActiveItem();
  EXPECT_EQ(gun->GetOwner(), npc);
  EXPECT_EQ(npc->m_pActiveItem.Get(), gun);
  EXPECT_EQ(npc->m_flags & M::NPC::kFlagDisarmed, 0u);
  EXPECT_EQ(npc->m_flags2 & M::NPC::kFlags2PickUpBeforeDraw, 0u);
}

// Another NPC takes the gun first: the machine ends at its next test and
// clears the pending flag; so does a gun that is gone.
TEST_F(BoardPickupWorld, PickupEndsWhenSomeoneElseTakesTheGun) {
  M::Gun* gun = LooseGun(ZwV3d{0.4f, -0.2f, 0.0f});
  M::NPC* other = MakeNPC(ZwV3d{1, 0, 0});
  auto* sm = Start<GetToAndPickupWeaponSM>(GetToAndPickupWeaponSM::kTableName);
  ASSERT_NE(sm, nullptr);
  sm->m_pItem = gun;
  ASSERT_TRUE(other->PickupItem(gun));
  npc->m_flags2 |= M::NPC::kFlags2PickUpBeforeDraw;
  Step();
  EXPECT_EQ(Root(), nullptr);
  EXPECT_EQ(npc->m_flags2 & M::NPC::kFlags2PickUpBeforeDraw, 0u);

  M::Gun* gone = LooseGun(ZwV3d{5.0f, 0.0f, 0.0f});
  sm = Start<GetToAndPickupWeaponSM>(GetToAndPickupWeaponSM::kTableName);
  sm->m_pItem = gone;
  loose.pop_back();
  Step();
  EXPECT_EQ(Root(), nullptr);
}

}  // namespace

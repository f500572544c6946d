// Getting into and out of the whitebox car: the door choice and its
// preferences, the car's door animations, the truck's lower stand spot, a
// teleport entry seating at once, a whole exit on the driver's side, and an
// exit machine destroyed before it ran still leaving the character outside,
// and a rider without an exit clip back in his standing idle.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "animation/anim_frame.h"
#include "animation/chr_cntl_character.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"
#include "../../npc/npc_world_support.h"
#include "../../player/player_walls_support.h"
#include "../../../animation/hooked_figure.h"
#include "writers/animation_description.h"

namespace {

using playertest::Player;
using TULM::Modules::VehicleEntrySM;
using TULM::Modules::VehicleExitSM;
using TULM::Vehicles::WhiteboxCar;
namespace F = TULM::Framework;
namespace SMS = TULM::StateMachineSys;
namespace M = TULM::Modules;
namespace W = quillmoor::writers;

constexpr int kInVehicle = 3;

class VehicleDoors : public playertest::PlayerAmongWalls {
 protected:
  void TearDown() override {
    tree.reset();
    car.reset();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    PlayerAmongWalls::TearDown();
  }
  // An upright car at (3, 0, 0) facing +z, its doors beside it.
  WhiteboxCar* MakeCar(bool truck = false) {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    car = std::make_unique<WhiteboxCar>(packet, 0x4000);
    car->HandleAttributes(packet);
    car->SetGameplayFlag(TULM::Vehicles::VEHICLE_FLAG_IS_TRUCK, truck);
    return car.get();
  }
  template <typename T>
  T* Start(Player& p, std::uint32_t classId, const char* table) {
    F::AnimateStateMachineParams params;
    params.m_classID = F::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    auto* sm = static_cast<T*>(smManager->CreateStateMachine(
        classId, SMS::StateMachineManager::GetStateTableIDFromName(table), &params));
    return sm;
  }
  void Insert(Player& p, SMS::StateMachine* sm) {
    tree = std::make_unique<SMS::StateMachineTree>();
    tree->Insert(Context(p), kStepSeconds, sm, nullptr, false);
  }
  static SMS::Context Context(Player& p) {
    return reinterpret_cast<SMS::Context>(static_cast<M::Sentient*>(&p));
  }
  void Step(Player& p) {
    TULM::Time::g_simTimeElapsedMSec += playertest::kFrameMs;
    tree->Update(Context(p), kStepSeconds, 0);
  }
  bool RunToEnd(Player& p, int frames) {
    for (int f = 0; f < frames && tree->GetRoot() != nullptr; ++f) Step(p);
    return tree->GetRoot() == nullptr;
  }
  // Seats the player as driver at once (the teleport entry).
  void Seat(Player& p, WhiteboxCar& c) {
    p.SetVehicle(&c);
    p.m_characterFlags.mFlags |= VehicleEntrySM::kCharTeleportEntry;
    auto* entry = Start<VehicleEntrySM>(p, VehicleEntrySM::kStateMachineID, VehicleEntrySM::kTableName);
    ASSERT_NE(entry, nullptr);
    entry->SetEntryParameters(&c, &p, VehicleEntrySM::FLAG_IS_PLAYER);
    Insert(p, entry);
    ASSERT_TRUE(RunToEnd(p, 3));
    tree.reset();
  }

  // A wall along one side of the car (at x = 3 -+ 1.2), over its doors.
  void WallOn(bool left) {
    const float x = left ? 1.8f : 4.2f;
    WorldBox(hkVector4(x - 0.4f, -1.0f, -4.0f), hkVector4(x + 0.4f, 3.0f, 4.0f), material);
  }
  static TULM::Modules::VehicleLocator Seat(std::uint32_t id) {
    TULM::Modules::VehicleLocator l;
    l.m_LocatorID = id;
    l.m_BoneInfo.m_word = F::BoneInfo::kRoot;
    return l;
  }

  KZMaterial material;
  std::unique_ptr<SMS::StateMachineTree> tree;
  std::unique_ptr<WhiteboxCar> car;
};

// The door answered for each preference from the doors' distances: fixed
// seats, the nearer front or rear door, the nearest (the lower on a tie),
// and any value outside 0-6 taken as nearest.
TEST(VehicleDoorChoice, PreferencesPickTheDoor) {
  struct Case {
    const char* name;
    int preference;
    float d[4];
    int door;
  };
  const Case cases[] = {
      {"driver", 0, {9, 1, 1, 1}, 0},
      {"rear right", 3, {0, 0, 0, 9}, 3},
      {"closest front, passenger nearer", 4, {2, 1, 0, 0}, 1},
      {"closest front, a tie keeps the driver's", 4, {1, 1, 0, 0}, 0},
      {"closest rear, right nearer", 5, {0, 0, 3, 2}, 3},
      {"closest rear, left nearer", 5, {0, 0, 2, 3}, 2},
      {"closest", 6, {4, 3, 2, 5}, 2},
      {"closest, a tie takes the lower door", 6, {4, 2, 2, 5}, 1},
      {"outside the range counts as closest", 7, {4, 3, 1, 5}, 2},
      {"negative counts as closest", -1, {4, 3, 5, 0.5f}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VehicleEntrySM::ChooseDoor(c.preference, c.d), c.door);
  }
}

// The car's door animations and the character's that go with them.
TEST(VehicleDoorChoice, TheDoorAnimationsOfCarAndTruck) {
  struct Case {
    std::uint32_t door;
    bool driver, truck;
    std::uint32_t car, character;
  };
  const Case enter[] = {
      {10, true, false, 0xF83E7A05u, 0x5DE881F8u},
      {12, false, true, 0xCAA90FDCu, 0x4E73D558u},
      {11, false, false, 0x6391749Du, 0xB7BEA4EFu},
      {11, true, false, 0x6391749Du, 0x3714D2EAu},
      {11, true, true, 0x6391749Du, 0xC706078Au},
      {13, false, false, 0x0B5FF006u, 0x3714D2EAu},
      {6, true, false, 0u, 0u},
  };
  for (const Case& c : enter) {
    SCOPED_TRACE(c.door);
    std::uint32_t carAnim = 1;
    EXPECT_EQ(static_cast<std::uint32_t>(WhiteboxCar::EnterAnimFor(c.door, c.driver, c.truck, carAnim)),
              c.character);
    EXPECT_EQ(carAnim, c.car);
  }
  const Case exit[] = {
      {11, false, false, 0x16B84983u, 0x317787F6u}, {13, false, true, 0x16B84983u, 0x9ACF2B56u},
      {10, false, false, 0xA97FB89Fu, 0xD49583ECu}, {12, false, true, 0xA97FB89Fu, 0x5B1F588Cu},
      {42, false, false, 0xA97FB89Fu, 0xD49583ECu},
  };
  for (const Case& c : exit) {
    SCOPED_TRACE(c.door);
    std::uint32_t carAnim = 0;
    EXPECT_EQ(static_cast<std::uint32_t>(WhiteboxCar::ExitAnimFor(c.door, c.truck, carAnim)), c.character);
    EXPECT_EQ(carAnim, c.car);
  }
}

// The player takes the nearest door (the car stands to his right, so its
// left doors face him) unless the car has a driver: then not the driver's.
TEST_F(VehicleDoors, ThePlayerNeverTakesTheDriversDoorOfADrivenCar) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  W::ChunkedPacketWriter w("Entity");
  F::Entity someone(Bind(w.Finish()), 0x4000);
  F::Entity* driver = &someone;
  WhiteboxCar* c = MakeCar();
  p->m_vehicleSeatPreference = M::SEAT_CLOSEST_FRONT;
  ASSERT_TRUE(VehicleEntrySM::DetermineEntryLocator(p, c));
  EXPECT_EQ(p->m_vehicleBestAvailableSeat, M::SEAT_DRIVER);
  EXPECT_EQ(p->m_vehicleDoorLocator.m_LocatorID, TULM::Vehicles::WhiteboxCar_Locator_Door_Front_Left);
  EXPECT_EQ(static_cast<int>(p->m_vehicleDoorHeadingAxis), 1) << "left side: the right axis negated";

  p->m_vehicleSeatPreference = M::SEAT_DRIVER;
  c->AssignVehicleDriver(driver);
  ASSERT_TRUE(VehicleEntrySM::DetermineEntryLocator(p, c));
  EXPECT_EQ(p->m_vehicleBestAvailableSeat, M::SEAT_PASSENGER);
  EXPECT_EQ(p->m_vehicleDoorLocator.m_LocatorID, TULM::Vehicles::WhiteboxCar_Locator_Door_Front_Right);
  EXPECT_EQ(static_cast<int>(p->m_vehicleDoorHeadingAxis), 2);
  c->AssignVehicleDriver(nullptr);
  EXPECT_FALSE(VehicleEntrySM::DetermineEntryLocator(p, nullptr));
  EXPECT_FALSE(VehicleEntrySM::DetermineEntryLocator(nullptr, c));
  Destroy(p);
}

// The stand spot rises to the seat; a truck's stays 0.31 lower.
TEST_F(VehicleDoors, ATrucksStandSpotIsLower) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  float rise[2] = {};
  for (int truck = 0; truck < 2; ++truck) {
    WhiteboxCar* c = MakeCar(truck != 0);
    p->m_vehicleSeatPreference = M::SEAT_DRIVER;
    auto* entry = Start<VehicleEntrySM>(*p, VehicleEntrySM::kStateMachineID, VehicleEntrySM::kTableName);
    ASSERT_NE(entry, nullptr);
    entry->SetEntryParameters(c, p, VehicleEntrySM::FLAG_IS_PLAYER);
    EXPECT_EQ(entry->m_DoorLocator.m_LocatorID, TULM::Vehicles::WhiteboxCar_Locator_Door_Front_Left);
    EXPECT_EQ(entry->m_SeatPreference, 0);
    ZwV3d spot{0.0f, -1.0f, 0.0f};
    entry->AdjustDoorStandSpotPos(spot, c);
    rise[truck] = spot.y + 1.0f;
    delete entry;
  }
  EXPECT_NEAR(rise[0] - rise[1], 0.31f, 1e-5f);
  Destroy(p);
}

// A car pushed while the character stands at its door carries him along
// rigidly: the car's move since the last update is applied to him.
TEST_F(VehicleDoors, APushedCarCarriesTheCharacterAtItsDoor) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MakeCar();
  auto* entry = Start<VehicleEntrySM>(*p, VehicleEntrySM::kStateMachineID, VehicleEntrySM::kTableName);
  ASSERT_NE(entry, nullptr);
  entry->SetEntryParameters(c, p, VehicleEntrySM::FLAG_IS_PLAYER);
  entry->m_pInvPrevVehicleMatrix = new ZwMatrixTag();
  ZwMatrixInvert(entry->m_pInvPrevVehicleMatrix, c->GetMatrix());
  const ZwV3d before = p->GetPosition();
  // A quarter turn about the car's middle, then a push of 2 along z.
  c->Rotate(ZwV3d{0.0f, 1.0f, 0.0f}, 1.5707964f);
  c->Translate(ZwV3d{0.0f, 0.0f, 2.0f});
  ASSERT_TRUE(
      entry->HandleStateMessage(Context(*p), kStepSeconds, 0, VehicleEntrySM::kMsgFollowCar, nullptr));
  // Where the car's motion takes the point he stood at.
  const ZwV3d after = p->GetPosition();
  const float dx = before.x - 3.0f, dz = before.z;
  const ZwMatrix* m = c->GetMatrix();
  const ZwV3d expected{3.0f + dx * m->right.x + dz * m->at.x, before.y,
                       2.0f + dx * m->right.z + dz * m->at.z};
  EXPECT_NEAR(after.x, expected.x, 1e-3f);
  EXPECT_NEAR(after.z, expected.z, 1e-3f);
  EXPECT_NEAR(TULM::ZwV3dDistanceBetween(after, ZwV3d{3.0f, before.y, 2.0f}),
              TULM::ZwV3dDistanceBetween(before, ZwV3d{3.0f, before.y, 0.0f}), 1e-3f)
      << "the same distance from the car's middle";
  delete entry;
  Destroy(p);
}

// A teleport entry plays nothing and seats the player in the machine's first
// update, as the driver; the exit then runs to its end on the driver's side,
// turned -pi/2, and leaves him outside with the car cleared and announced.
TEST_F(VehicleDoors, ATeleportEntryThenAWholeExit) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MakeCar();
  p->SetVehicle(c);
  p->m_characterFlags.mFlags |= VehicleEntrySM::kCharTeleportEntry;
  auto* entry = Start<VehicleEntrySM>(*p, VehicleEntrySM::kStateMachineID, VehicleEntrySM::kTableName);
  ASSERT_NE(entry, nullptr);
  entry->SetEntryParameters(c, p, VehicleEntrySM::FLAG_IS_PLAYER);
  Insert(*p, entry);
  Step(*p);
  EXPECT_TRUE(p->GetBehaviorFlag(kInVehicle)) << "seated in the first update";
  EXPECT_NE(p->m_characterFlags.mFlags & VehicleEntrySM::kCharSeated, 0u);
  EXPECT_EQ(p->m_characterFlags.mFlags & VehicleEntrySM::kCharTeleportEntry, 0u)
      << "the teleport bit is spent";
  EXPECT_EQ(c->GetVehicleDriver(), p);
  EXPECT_EQ(p->GetVehicle(), c);
  EXPECT_EQ(c->m_idleAnimPlays, 1) << "the car's idle, once seated";
  ASSERT_TRUE(RunToEnd(*p, 2));
  tree.reset();

  auto* exit = Start<VehicleExitSM>(*p, VehicleExitSM::kStateMachineID, VehicleExitSM::kTableName);
  ASSERT_NE(exit, nullptr);
  exit->SetExitParameters(nullptr, p, VehicleExitSM::FLAG_IS_PLAYER);
  EXPECT_EQ(exit->m_pVehicle.Get(), c) << "the character's own car";
  Insert(*p, exit);
  const ZwV3d before = p->GetMatrix()->at;
  // With no exit animation to wait for the machine ends in its first
  // update: what it chose shows in where the player is and faces.
  Step(*p);
  Step(*p);
  const ZwV3d after = p->GetMatrix()->at;
  EXPECT_NEAR(before.x * after.x + before.z * after.z, 0.0f, 1e-4f) << "turned a quarter";
  ASSERT_TRUE(RunToEnd(*p, 10));
  EXPECT_LT(p->GetPosition().x, c->GetPosition().x) << "out on the driver's side";
  EXPECT_FALSE(p->GetBehaviorFlag(kInVehicle));
  EXPECT_EQ(p->m_characterFlags.mFlags & VehicleEntrySM::kCharSeated, 0u);
  EXPECT_EQ(p->GetVehicle(), nullptr);
  EXPECT_EQ(c->GetVehicleDriver(), nullptr);
  Destroy(p);
}

// An exit machine destroyed while it still waits for the car leaves the
// character outside, shown and colliding all the same.
TEST_F(VehicleDoors, AnExitDestroyedBeforeItRanStillLetsHimOut) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MakeCar();
  Seat(*p, *c);
  ASSERT_TRUE(p->GetBehaviorFlag(kInVehicle));
  auto* exit = Start<VehicleExitSM>(*p, VehicleExitSM::kStateMachineID, VehicleExitSM::kTableName);
  ASSERT_NE(exit, nullptr);
  exit->SetExitParameters(c, p, VehicleExitSM::FLAG_IS_PLAYER);
  delete exit;
  EXPECT_FALSE(p->GetBehaviorFlag(kInVehicle));
  EXPECT_EQ(p->GetVehicle(), nullptr);
  EXPECT_EQ(c->GetVehicleDriver(), nullptr);
  Destroy(p);
}

// A driver whose door is against a wall slides over to the free passenger
// seat and gets out on the passenger side, turned +pi/2.
TEST_F(VehicleDoors, AgainstAWallTheDriverSlidesOver) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MakeCar();
  Seat(*p, *c);
  ASSERT_TRUE(p->GetBehaviorFlag(kInVehicle));
  EXPECT_FALSE(VehicleExitSM::IsExitBlocked(Seat(6), p, c)) << "nothing there yet";
  WallOn(true);
  EXPECT_TRUE(VehicleExitSM::IsExitBlocked(Seat(6), p, c));
  EXPECT_FALSE(VehicleExitSM::IsExitBlocked(Seat(7), p, c));
  EXPECT_FALSE(VehicleExitSM::AreBothExitsBlocked(p, c));
  auto* exit = Start<VehicleExitSM>(*p, VehicleExitSM::kStateMachineID, VehicleExitSM::kTableName);
  ASSERT_NE(exit, nullptr);
  exit->SetExitParameters(c, p, VehicleExitSM::FLAG_IS_PLAYER);
  Insert(*p, exit);
  const ZwV3d before = p->GetMatrix()->at;
  Step(*p);
  Step(*p);
  const ZwV3d after = p->GetMatrix()->at;
  // Turned to the right of where he faced: +pi/2 about y.
  EXPECT_NEAR(before.z * after.x - before.x * after.z, 1.0f, 1e-4f);
  ASSERT_TRUE(RunToEnd(*p, 10));
  EXPECT_FALSE(p->GetBehaviorFlag(kInVehicle));
  EXPECT_GT(p->GetPosition().x, 3.0f) << "out on the passenger side";
  Destroy(p);
}

// Both sides against walls: a character that must get out is put on top of
// the car with its collision off, and gets it back when the machine ends.
TEST_F(VehicleDoors, WithBothSidesBlockedHeMustClimbOutOnTop) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MakeCar();
  Seat(*p, *c);
  WallOn(true);
  WallOn(false);
  EXPECT_TRUE(VehicleExitSM::AreBothExitsBlocked(p, c));
  p->m_GameplayFlags |= M::SENTIENT_FLAG_MUST_EXIT_VEHICLE;
  const float seatHeight = p->GetPosition().y;
  auto* exit = Start<VehicleExitSM>(*p, VehicleExitSM::kStateMachineID, VehicleExitSM::kTableName);
  ASSERT_NE(exit, nullptr);
  exit->SetExitParameters(c, p, VehicleExitSM::FLAG_IS_PLAYER);
  exit->ExitVehicle();
  EXPECT_NE(exit->m_VehicleExitFlags & VehicleExitSM::FLAG_EXIT_UNSUCCESSFUL, 0u);
  EXPECT_NEAR(p->GetPosition().y, seatHeight + 1.8f, 1e-4f);
  EXPECT_FALSE(p->GetBehaviorFlag(kInVehicle));
  ASSERT_NE(p->m_characterProxy.m_pCharacterProxy, nullptr);
  EXPECT_EQ(p->m_characterProxy.m_collisionState, TULM::Havok::CharacterProxy::CS_ALL_DISABLED);
  // Run from here the machine ends at once (no exit animation to wait
  // for) and hands the collision back.
  Insert(*p, exit);
  ASSERT_TRUE(RunToEnd(*p, 3));
  tree.reset();
  EXPECT_EQ(p->m_characterProxy.m_collisionState, TULM::Havok::CharacterProxy::CS_ENABLED);
  EXPECT_EQ(p->m_characterFlags.mFlags &
                (VehicleEntrySM::kCharGroundSearchFar | VehicleEntrySM::kCharGroundAcceptLow),
            VehicleEntrySM::kCharGroundSearchFar | VehicleEntrySM::kCharGroundAcceptLow);
  EXPECT_EQ(p->GetVehicle(), nullptr);
  Destroy(p);
}

// The car deleted while the exit waits: the machine ends unsuccessful and
// the destructor hands the character his collision back.
TEST_F(VehicleDoors, ACarThatVanishesEndsTheExit) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MakeCar();
  Seat(*p, *c);
  auto* exit = Start<VehicleExitSM>(*p, VehicleExitSM::kStateMachineID, VehicleExitSM::kTableName);
  ASSERT_NE(exit, nullptr);
  exit->SetExitParameters(c, p, VehicleExitSM::FLAG_IS_PLAYER);
  Insert(*p, exit);
  car.reset();
  Step(*p);
  EXPECT_EQ(tree->GetRoot(), nullptr);
  tree.reset();
  EXPECT_EQ(p->GetVehicle(), nullptr);
  Destroy(p);
}


// A car that records the speed its exit animation is asked for.
class SpeedRecordingCar : public WhiteboxCar {
 public:
  using WhiteboxCar::WhiteboxCar;
  int PlayExitAnim(const VehicleLocator& door, float speed) override {
    exitSpeed = speed;
    return WhiteboxCar::PlayExitAnim(door, speed);
  }
  float exitSpeed = 0.0f;
};

// The exit's animations play at double speed for a character told to get out
// quickly (the NPCs) and for the player of an exploding car; plainly otherwise.
TEST_F(VehicleDoors, QuickExitsPlayAtDoubleSpeed) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool exploded;
    float speed;
  };
  const Case cases[] = {
      {"the player", VehicleExitSM::FLAG_IS_PLAYER, false, 1.0f},
      {"the player of a car on fire", VehicleExitSM::FLAG_IS_PLAYER, true, 2.0f},
      {"told to get out quickly", VehicleExitSM::FLAG_EXIT_QUICKLY, false, 2.0f},
      {"not the player, the car on fire", 0, true, 1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto* c = new SpeedRecordingCar(packet, 0x4000);
    car.reset(c);
    c->HandleAttributes(packet);
    Seat(*p, *c);
    c->m_hasExploded = k.exploded;
    auto* exit = Start<VehicleExitSM>(*p, VehicleExitSM::kStateMachineID, VehicleExitSM::kTableName);
    ASSERT_NE(exit, nullptr);
    exit->SetExitParameters(c, p, k.flags);
    exit->ExitVehicle();
    EXPECT_FLOAT_EQ(c->exitSpeed, k.speed);
    EXPECT_FALSE(p->GetBehaviorFlag(kInVehicle));
    delete exit;
    c->m_hasExploded = false;
    Destroy(p);
  }
}

// Seat swaps with an NPC: a player who got in by the passenger door of a car
// whose wheel an NPC holds without driving takes the wheel and the NPC his
// seat; a player at the wheel whose door is walled in, beside an NPC, swaps
// with it and gets out on its side.
class VehicleSeatSwaps : public npctest::NPCWorld {
 protected:
  void TearDown() override {
    car.reset();
    NPCWorld::TearDown();
  }
  WhiteboxCar* MakeCar() {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    car = std::make_unique<WhiteboxCar>(packet, 0x4000);
    car->HandleAttributes(packet);
    return car.get();
  }
  static TULM::Vehicles::BaseVehicle::VehicleLocator SeatLocator(std::uint32_t id) {
    TULM::Vehicles::BaseVehicle::VehicleLocator l;
    l.m_LocatorID = id;
    l.m_BoneInfo.m_word = F::BoneInfo::kRoot;
    return l;
  }
  static TULM::Modules::VehicleLocator ExitSeat(std::uint32_t id) {
    TULM::Modules::VehicleLocator l;
    l.m_LocatorID = id;
    l.m_BoneInfo.m_word = F::BoneInfo::kRoot;
    return l;
  }
  std::uint32_t SeatOf(F::Entity& e) {
    TULM::Vehicles::BaseVehicle::VehicleLocator l;
    return car->GetEntitiesCurrentSeatLocator(e, l) ? l.m_LocatorID : 0u;
  }
  KZMaterial material;
  std::unique_ptr<WhiteboxCar> car;
};

TEST_F(VehicleSeatSwaps, TheWheelAnNPCHoldsWithoutDrivingGoesToThePlayer) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MakeCar();
  M::NPC* npc = MakeNPC(ZwV3d{3.0f, 0.0f, 0.0f});
  ASSERT_NE(npc, nullptr);
  ASSERT_TRUE(c->AssignSeatLocator(npc, SeatLocator(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Left)));
  ASSERT_EQ(c->GetVehicleDriver(), nullptr);
  ASSERT_TRUE(c->AssignSeatLocator(p, SeatLocator(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Right)));
  F::AnimateStateMachineParams params;
  params.m_classID = F::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = p;
  auto* entry = static_cast<VehicleEntrySM*>(smManager->CreateStateMachine(
      VehicleEntrySM::kStateMachineID,
      SMS::StateMachineManager::GetStateTableIDFromName(VehicleEntrySM::kTableName), &params));
  ASSERT_NE(entry, nullptr);
  entry->SetEntryParameters(c, p, VehicleEntrySM::FLAG_IS_PLAYER);
  ASSERT_TRUE(entry->HandleStateMessage(reinterpret_cast<SMS::Context>(static_cast<M::Sentient*>(p)), 0.0f, 0,
                                        VehicleEntrySM::kMsgTakeWheel, nullptr));
  EXPECT_EQ(SeatOf(*p), TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Left);
  EXPECT_EQ(SeatOf(*npc), TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Right);
  EXPECT_EQ(c->GetVehicleDriver(), p);
  delete entry;
  c->AssignSeatLocator(nullptr, SeatLocator(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Left));
  c->AssignSeatLocator(nullptr, SeatLocator(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Right));
  Destroy(p);
}

TEST_F(VehicleSeatSwaps, APlayerWalledInAtTheWheelSwapsWithTheNPCBesideHim) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MakeCar();
  M::NPC* npc = MakeNPC(ZwV3d{3.0f, 0.0f, 0.0f});
  ASSERT_NE(npc, nullptr);
  ASSERT_TRUE(c->AssignSeatLocator(p, SeatLocator(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Left)));
  ASSERT_TRUE(c->AssignSeatLocator(npc, SeatLocator(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Right)));
  // A wall over the driver's side (x = 1.8), none on the passenger's.
  hkVector4 half(0.4f, 2.0f, 4.0f), centre(1.8f, 1.0f, 0.0f);
  auto* shape = new hkBoxShape(half, 0.0f);
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_position = centre;
  auto* wall = new hkRigidBody(info);
  shape->removeReference();
  wall->getCollidableRw()->setCollisionFilterInfo(TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0));
  const_cast<hkShape*>(wall->getCollidable()->getShape())
      ->setUserData(reinterpret_cast<hkUlong>(const_cast<KZMaterial*>(&material)));
  world->addEntity(wall);
  ASSERT_TRUE(VehicleExitSM::IsExitBlocked(ExitSeat(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Left), p, c));
  F::AnimateStateMachineParams params;
  params.m_classID = F::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = p;
  auto* exit = static_cast<VehicleExitSM*>(smManager->CreateStateMachine(
      VehicleExitSM::kStateMachineID,
      SMS::StateMachineManager::GetStateTableIDFromName(VehicleExitSM::kTableName), &params));
  ASSERT_NE(exit, nullptr);
  exit->SetExitParameters(c, p, VehicleExitSM::FLAG_IS_PLAYER);
  EXPECT_TRUE(exit->DetermineExitLocator(p, c));
  EXPECT_EQ(SeatOf(*p), TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Right) << "swapped to the free side";
  EXPECT_EQ(SeatOf(*npc), TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Left);
  delete exit;
  world->removeEntity(wall);
  wall->removeReference();
  c->AssignSeatLocator(nullptr, SeatLocator(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Left));
  c->AssignSeatLocator(nullptr, SeatLocator(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Right));
  Destroy(p);
}


// Leaving a truck waits for its cargo: not while the truck plays its first
// cargo animation, not while its second is more than 3 frames from its end,
// at once for the player and for a car that is not a truck. The truck's
// character is written by the animation description, its two cargo
// animations by raw id.
class TruckCargo : public npctest::NPCWorld {
 protected:
  static constexpr const char* kTruck = R"(character {7A7C0000-0000-0000-0000-000000000118}
scale 1
skeleton "truck"
  bone "root"
end
filter 1 "root"
state "stand"
motion 0x1F014C22 20 uncompressed filter 1
end
motion 0x3A3C5394 20 uncompressed filter 1
end
tree 0x1F014C22
  motion 0x1f014c22
end
tree 0x3A3C5394
  motion 0x3a3c5394
end
)";
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    figure.Load(kTruck, 4);
  }
  void TearDown() override {
    if (car != nullptr) car->RemoveAnimationInfo();
    car.reset();
    figure.Unload();
    NPCWorld::TearDown();
  }
  WhiteboxCar* MakeTruck(bool truck) {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    if (car != nullptr) car->RemoveAnimationInfo();
    car = std::make_unique<WhiteboxCar>(packet, 0x4000);
    car->HandleAttributes(packet);
    car->SetGameplayFlag(TULM::Vehicles::VEHICLE_FLAG_IS_TRUCK, truck);
    EXPECT_TRUE(car->SetAnimationInfo(figure.desc.character.nameID));
    return car.get();
  }
  VehicleExitSM* Exit(M::Sentient& s, WhiteboxCar& c, std::uint32_t flags) {
    F::AnimateStateMachineParams params;
    params.m_classID = F::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &s;
    auto* exit = static_cast<VehicleExitSM*>(smManager->CreateStateMachine(
        VehicleExitSM::kStateMachineID,
        SMS::StateMachineManager::GetStateTableIDFromName(VehicleExitSM::kTableName), &params));
    if (exit != nullptr) exit->SetExitParameters(&c, &s, static_cast<VehicleExitSM::VehicleFlags>(flags));
    return exit;
  }

  anim_test::HookedFigure figure;
  std::unique_ptr<WhiteboxCar> car;
};

TEST_F(TruckCargo, LeavingATruckWaitsForItsCargo) {
  M::NPC* npc = MakeNPC(ZwV3d{3.0f, 0.0f, 0.0f});
  ASSERT_NE(npc, nullptr);
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* truck = MakeTruck(true);
  VehicleExitSM* npcExit = Exit(*npc, *truck, VehicleExitSM::FLAG_EXIT_QUICKLY);
  VehicleExitSM* playerExit = Exit(*p, *truck, VehicleExitSM::FLAG_IS_PLAYER);
  ASSERT_NE(npcExit, nullptr);
  ASSERT_NE(playerExit, nullptr);
  EXPECT_TRUE(npcExit->MayLeaveVehicle()) << "no cargo animation plays";

  ASSERT_TRUE(truck->SetAnimation(static_cast<int>(VehicleExitSM::kTruckCargoAnimA), false, false));
  ASSERT_TRUE(truck->IsPlayingAnim(static_cast<int>(VehicleExitSM::kTruckCargoAnimA)));
  for (int f = 0; f < 10; ++f) {
    EXPECT_FALSE(npcExit->MayLeaveVehicle()) << "the first cargo animation, frame " << truck->GetFrameNumber();
    truck->UpdateAnim(1.0f / 30.0f, true);
  }
  EXPECT_TRUE(playerExit->MayLeaveVehicle()) << "the player never waits";

  ASSERT_TRUE(truck->SetAnimation(static_cast<int>(VehicleExitSM::kTruckCargoAnimB), false, false));
  ASSERT_TRUE(truck->IsPlayingAnim(static_cast<int>(VehicleExitSM::kTruckCargoAnimB)));
  const float frames = truck->GetNumFrames();
  ASSERT_GT(frames, 3.0f);
  bool left = false;
  for (int f = 0; f < 200 && !left && truck->IsPlayingAnim(static_cast<int>(VehicleExitSM::kTruckCargoAnimB));
       ++f) {
    const float frame = truck->GetFrameNumber();
    left = npcExit->MayLeaveVehicle();
    EXPECT_EQ(left, frame > frames - 3.0f) << "frame " << frame << " of " << frames;
    truck->UpdateAnim(1.0f / 60.0f, true);
  }
  EXPECT_TRUE(left) << "the wait ends within 3 frames of the cargo's end";
  delete npcExit;
  delete playerExit;

  // A car that is not a truck is left at once, whatever it plays.
  WhiteboxCar* plain = MakeTruck(false);
  ASSERT_TRUE(plain->SetAnimation(static_cast<int>(VehicleExitSM::kTruckCargoAnimA), false, false));
  VehicleExitSM* plainExit = Exit(*npc, *plain, VehicleExitSM::FLAG_EXIT_QUICKLY);
  ASSERT_NE(plainExit, nullptr);
  EXPECT_TRUE(plainExit->MayLeaveVehicle());
  delete plainExit;
  Destroy(p);
}

// A rider's seat idle goes with him only as far as the door: when the car
// has no exit animation for him, the exit puts him back in his standing
// idle, the player as an NPC, out by the door as on top of a walled-in car
// (a rider left in the seat idle would sit on the street); a rider who no
// longer plays the seat's idle keeps what he plays. The figure has the
// standing idle, a walk and the car's four seat idles, and no exit clips.
class SeatIdles : public VehicleSeatSwaps {
 protected:
  static constexpr const char* kFigure = R"(character {7A7C0000-0000-0000-0000-000000000119}
scale 1
skeleton "rider"
  bone "root"
end
filter 1 "root"
motion "idle" 20 uncompressed filter 1 loop
end
motion "seated" 20 uncompressed filter 1 loop
end
motion "walk" 20 uncompressed filter 1 loop
end
tree "idle"
  motion "idle"
end
tree "walk"
  motion "walk"
end
tree 0x39625C02
  motion "seated"
end
tree 0x7B1E1902
  motion "seated"
end
tree 0x45B68994
  motion "seated"
end
tree 0xCBD4F2B9
  motion "seated"
end
)";
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    figure.Load(kFigure, 4);
  }
  void TearDown() override {
    car.reset();
    figure.Unload();
    NPCWorld::TearDown();
  }
  template <typename T>
  T* Start(M::Sentient& s, std::uint32_t classId, const char* table) {
    F::AnimateStateMachineParams params;
    params.m_classID = F::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &s;
    return static_cast<T*>(smManager->CreateStateMachine(
        classId, SMS::StateMachineManager::GetStateTableIDFromName(table), &params));
  }
  static SMS::Context Context(M::Sentient& s) { return reinterpret_cast<SMS::Context>(&s); }
  // A box over the car's side at x, past its doors.
  hkRigidBody* Wall(float x) {
    auto* shape = new hkBoxShape(hkVector4(0.4f, 2.0f, 4.0f), 0.0f);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_position = hkVector4(x, 1.0f, 0.0f);
    auto* wall = new hkRigidBody(info);
    shape->removeReference();
    wall->getCollidableRw()->setCollisionFilterInfo(TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0));
    const_cast<hkShape*>(wall->getCollidable()->getShape())
        ->setUserData(reinterpret_cast<hkUlong>(const_cast<KZMaterial*>(&material)));
    world->addEntity(wall);
    return wall;
  }

  anim_test::HookedFigure figure;
};

TEST_F(SeatIdles, WithoutAnExitClipTheRiderStandsInHisOwnIdle) {
  constexpr int kStandingIdle = static_cast<int>(VehicleEntrySM::kIdleAnim);
  struct Case {
    const char* name;
    bool player;
    bool walledIn;
    bool walking;
  };
  const Case cases[] = {
      {"the player by the door", true, false, false},
      {"an NPC by the door", false, false, false},
      {"the player on top of a walled-in car", true, true, false},
      {"the player walking in his seat", true, false, true},
  };
  const int kWalk = static_cast<int>(TULM::Common::HashString_SDBM("walk"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhiteboxCar* v = MakeCar();
    ASSERT_TRUE(v->SetAnimationInfo(figure.desc.character.nameID));
    Player* p = c.player ? MakePlayer() : nullptr;
    M::NPC* npc = c.player ? nullptr : MakeNPC(ZwV3d{1.5f, 0.0f, 0.0f});
    M::Sentient* rider = c.player ? static_cast<M::Sentient*>(p) : npc;
    ASSERT_NE(rider, nullptr);
    ASSERT_TRUE(rider->SetAnimationInfo(figure.desc.character.nameID));
    ASSERT_TRUE(rider->SetAnimation(kStandingIdle, false, true));

    rider->SetVehicle(v);
    auto* entry = Start<VehicleEntrySM>(*rider, VehicleEntrySM::kStateMachineID, VehicleEntrySM::kTableName);
    ASSERT_NE(entry, nullptr);
    entry->SetEntryParameters(v, rider, c.player ? VehicleEntrySM::FLAG_IS_PLAYER : VehicleEntrySM::FLAG_IS_NPC);
    entry->HandleStateMessage(Context(*rider), 0.0f, 0, VehicleEntrySM::kMsgSeat, nullptr);
    delete entry;
    ASSERT_TRUE(rider->GetBehaviorFlag(kInVehicle));
    TULM::Vehicles::BaseVehicle::VehicleLocator seat;
    ASSERT_TRUE(v->GetEntitiesCurrentSeatLocator(*rider, seat));
    const int seatIdle = static_cast<int>(v->GetIdleAnim(seat));
    ASSERT_TRUE(rider->IsPlayingAnim(seatIdle)) << "seated, he plays the seat's idle";
    if (c.walking) {
      ASSERT_TRUE(rider->SetAnimation(kWalk, false, true));
    }

    hkRigidBody* walls[2] = {};
    if (c.walledIn) {
      walls[0] = Wall(1.8f);
      walls[1] = Wall(4.2f);
      rider->m_GameplayFlags |= M::SENTIENT_FLAG_MUST_EXIT_VEHICLE;
    }
    auto* exit = Start<VehicleExitSM>(*rider, VehicleExitSM::kStateMachineID, VehicleExitSM::kTableName);
    ASSERT_NE(exit, nullptr);
    exit->SetExitParameters(v, rider, c.player ? VehicleExitSM::FLAG_IS_PLAYER : VehicleExitSM::FLAG_EXIT_QUICKLY);
    exit->HandleStateMessage(Context(*rider), 0.0f, 0, VehicleExitSM::kMsgGetOut, nullptr);
    EXPECT_FALSE(rider->GetBehaviorFlag(kInVehicle));
    EXPECT_FALSE(rider->IsPlayingAnim(seatIdle)) << "the seat's idle stays in the car";
    EXPECT_TRUE(rider->IsPlayingAnim(c.walking ? kWalk : kStandingIdle));
    delete exit;
    for (hkRigidBody* wall : walls) {
      if (wall == nullptr) continue;
      world->removeEntity(wall);
      wall->removeReference();
    }
    rider->RemoveAnimationInfo();
    if (p != nullptr) Destroy(p);
    v->RemoveAnimationInfo();
    car.reset();
  }
}

}  // namespace

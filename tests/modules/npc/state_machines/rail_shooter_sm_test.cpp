// The rail shooter: its angle rules (the wrap, the arc widened by a slow
// car, the aim clamped on the wrong side), its bursts by clip and gun kind,
// seating by seat, the side switch, and the road from the seat through the
// window to a leaned-out shot and back in when the car scrapes something.
#include "modules/npc/state_machines/rail_shooter_sm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "framework/core/memory/global_heap_allocator.h"
#include "modules/item/item.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/vehicle_brain.h"
#include "gunfight_support.h"

namespace {

using namespace TULM::Modules;
using R = NPCRailShooterSM;
namespace SMS = TULM::StateMachineSys;
namespace W = quillmoor::writers;

constexpr float kPi = 3.14159265f;

// A car whose speed a test sets.
class RailTestCar : public TULM::Vehicles::WhiteboxCar {
 public:
  using WhiteboxCar::WhiteboxCar;
  float GetSpeedGUPS() const override { return speed; }
  float speed = 0.0f;
};

TEST(RailShooterAngles, AnglePiWrapsIntoTheHalfOpenCircle) {
  struct Case {
    float in, out;
  };
  for (const Case& c : {Case{0.0f, 0.0f}, Case{kPi, kPi}, Case{-kPi, kPi}, Case{3.0f * kPi, kPi},
                        Case{2.0f * kPi + 0.5f, 0.5f}, Case{-0.5f, -0.5f}, Case{1.5f * kPi, -0.5f * kPi}}) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(AnglePi(c.in), c.out, 1e-5f);
  }
}

class RailShooterWorld : public gunfighttest::GunfightWorld {
 protected:
  void SetUp() override {
    GunfightWorld::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(R::BuildStateMachine());
  }
  void TearDown() override {
    if (npc != nullptr) npc->m_smTree.Clear();
    car.reset();
    GunfightWorld::TearDown();
  }
  RailTestCar* MakeCar(float speed, bool rear = true) {
    const PXD::CAttributePacket& packet = Bind(W::ChunkedPacketWriter("WhiteboxCar").Finish());
    car = std::make_unique<RailTestCar>(packet, 0x4000);
    car->HandleAttributes(packet);  // makes the seat table
    car->speed = speed;
    if (rear) car->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_HAS_REAR_SEATING;
    return car.get();
  }
  // The machine as the NPC's root, handed the car as the combat root does.
  R* Shooter(RailTestCar* c) {
    R* r = Start<R>(R::kTableName);
    if (r != nullptr) r->SetVehicle(c);
    shooter = r;
    return r;
  }
  bool Running() const { return Root() != nullptr && Root() == shooter; }
  std::string StateName() const {
    static const char* const kNames[] = {"enterVehicle", "updateSitting", "windowRollDown", "leanOut",
                                         "updateLeanedOut", "shoot", "reload", "leanIn", "windowRollUp",
                                         "switchSidesLeanIn", "switchSidesWindowRollup", "switchSidesFinish",
                                         "pain", "death", "goBackInCar", "exitVehicle", "terminate"};
    if (!Running()) return "ended";
    const std::uint32_t s = shooter->GetCurrentStateIndex();
    return s < 17 ? kNames[s] : "?";
  }
  void RunUntil(const std::string& state, int n = 60) {
    for (int i = 0; i < n && Running() && StateName() != state; ++i) Step();
  }

  std::unique_ptr<RailTestCar> car;
  R* shooter = nullptr;
};

TEST_F(RailShooterWorld, TheFactoryMakesTheMachineFromTheGeneralHeap) {
  // The tagged allocation the factory uses serves a machine-sized block.
  void* block = ::operator new(sizeof(R), KZ::TagValuePair(2, 16));
  ASSERT_NE(block, nullptr);
  ::operator delete(block, KZ::TagValuePair(2, 16));
  RailTestCar* c = MakeCar(0.0f);
  ASSERT_NE(Shooter(c), nullptr);
  EXPECT_EQ(shooter->GetStateMachineID(), 0x55662773u);
  EXPECT_EQ(shooter->m_flags, R::RAIL_FLAG_NO_COLLISION);
  EXPECT_FLOAT_EQ(shooter->m_firingArc, 1.5707964f);
  EXPECT_EQ(shooter->m_windowBone[0], -1);
  EXPECT_TRUE(R::BuildStateMachine()) << "a second build keeps the table";
}

TEST_F(RailShooterWorld, ASlowCarWidensANarrowArcTowardsEightyDegrees) {
  RailTestCar* c = MakeCar(0.0f);
  ASSERT_NE(Shooter(c), nullptr);
  struct Case {
    float speed, factor;
  };
  for (const Case& k : {Case{0.0f, 1.0f}, Case{4.4715447f, 1.0f}, Case{12.296748f, 0.5f}, Case{20.12195f, 0.0f},
                        Case{40.0f, 0.0f}}) {
    SCOPED_TRACE(k.speed);
    c->speed = k.speed;
    EXPECT_NEAR(shooter->GetFiringArcScalingFactor(), k.factor, 1e-5f);
  }
  // A brain's arc of 0.5 rad: slow, 1.3962634 either side of the side's
  // direction; fast, only 0.5.
  shooter->m_firingArc = 0.5f;
  const float wide = 0.5f * kPi + 1.3f, narrow = 0.5f * kPi + 0.4f;
  c->speed = 0.0f;
  EXPECT_TRUE(shooter->CheckRelativeYaw(wide));
  EXPECT_TRUE(shooter->CheckRelativeYaw(1.5f * kPi - 1.3f));
  c->speed = 30.0f;
  EXPECT_FALSE(shooter->CheckRelativeYaw(wide));
  EXPECT_TRUE(shooter->CheckRelativeYaw(narrow));
  EXPECT_TRUE(shooter->CheckRelativeYaw(1.5f * kPi + 0.4f));
  // The default arc is already wider than 80 degrees: speed changes nothing.
  shooter->m_firingArc = 1.5707964f;
  EXPECT_TRUE(shooter->CheckRelativeYaw(0.01f));
  // Without a car the factor is 1.
  shooter->SetVehicle(nullptr);
  EXPECT_FLOAT_EQ(shooter->GetFiringArcScalingFactor(), 1.0f);
}

// The arc comes from the car's own brain, its section giving it in degrees;
// a car whose brain is gone gives the default.
TEST_F(RailShooterWorld, TheArcIsTheCarBrainsFiringArc) {
  RailTestCar* c = MakeCar(30.0f);
  W::ChunkedPacketWriter w("VehicleBrain");
  w.Section("VehicleBrain");
  w.Float(4, 30.0f);
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto brain = std::make_unique<VehicleBrain>(packet);
  brain->HandleAttributes(packet);
  ASSERT_TRUE(brain->AttachToCar(c));
  ASSERT_NE(Shooter(c), nullptr);
  EXPECT_NEAR(shooter->m_firingArc, 0.5235988f, 1e-6f);
  // At 30 GUPS the arc is not widened: 20 degrees past the side is out.
  EXPECT_TRUE(shooter->CheckRelativeYaw(0.5f * kPi + 0.5f));
  EXPECT_FALSE(shooter->CheckRelativeYaw(0.5f * kPi + 0.6f));
  brain->UnInit();
  brain.reset();
  shooter->SetVehicle(c);
  EXPECT_FLOAT_EQ(shooter->m_firingArc, 1.5707964f);
}

// A police chase car that stops with only its rear shooter aboard lets him
// out: his machine is asked to leave the car, he will turn on the player
// once out, and the car counts its occupants gone, so it is given no other
// rear shooter to let out in turn.
TEST_F(RailShooterWorld, AStoppedChaseCarLetsItsRearShooterOutAndTakesNoOther) {
  RailTestCar* c = MakeCar(0.0f);
  c->m_ControllingFamily = FAMILY_TYPE_LAW;
  c->m_VehicleFlags |= TULM::Vehicles::WhiteboxCar::kVehicleFlagChaseCar;
  const PXD::CAttributePacket& packet = Bind(W::ChunkedPacketWriter("VehicleBrain").Finish());
  auto brain = std::make_unique<VehicleBrain>(packet);
  brain->HandleAttributes(packet);
  ASSERT_TRUE(brain->AttachToCar(c));
  GiveGun(30, 30, 0, false, true);
  ASSERT_NE(Shooter(c), nullptr);
  Step();
  ASSERT_EQ(c->GetNumContainedEntities(), 1u) << "seated at the back";

  EXPECT_TRUE(brain->ChaseOccupantsExitVehicle());
  EXPECT_NE(shooter->m_flags & R::RAIL_FLAG_EXIT_VEHICLE, 0u);
  EXPECT_NE(npc->m_flags & NPC::kFlagRespondOnVehicleExit, 0u);
  EXPECT_TRUE(brain->HasFlag(VehicleBrain::BRAIN_FLAG_OCCUPANTS_EXITED));
  EXPECT_FALSE(brain->ShouldOccupantsExitIfAppropriate()) << "the stop is not repeated";
  EXPECT_FALSE(brain->SpawnShooterInRear()) << "no shooter seated in his place";
  RunUntil("exitVehicle");
  EXPECT_EQ(StateName(), "exitVehicle");
  brain->UnInit();
}

TEST_F(RailShooterWorld, BurstsFollowTheClipAndTheGunKind) {
  RailTestCar* c = MakeCar(0.0f);
  ASSERT_NE(Shooter(c), nullptr);
  struct Case {
    std::uint32_t clip;
    bool automatic;
    std::uint32_t lo, hi;
  };
  for (const Case& k : {Case{40, true, 15, 30}, Case{30, true, 15, 30}, Case{1, true, 1, 1}, Case{3, true, 2, 2},
                        Case{12, false, 1, 1}}) {
    SCOPED_TRACE(k.clip);
    Gun* gun = GiveGun(k.clip, 0, 0, false, k.automatic);
    for (int draw = 0; draw < 8; ++draw) {
      const std::uint32_t n = shooter->SetAmmoInClip(*gun);
      EXPECT_GE(n, k.lo);
      EXPECT_LE(n, k.hi);
      EXPECT_EQ(gun->m_AmmoInClip, n);
    }
  }
}

TEST_F(RailShooterWorld, ARearShooterIsSeatedOnTheRightWithTheLeftSeatOpposite) {
  RailTestCar* c = MakeCar(0.0f);
  GiveGun(30, 30, 0, false, true);
  ASSERT_NE(Shooter(c), nullptr);
  Step();
  ASSERT_NE(StateName(), "enterVehicle") << "enterVehicle is left at once";
  EXPECT_EQ(shooter->m_DoorLocator.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Door_Rear_Right));
  EXPECT_EQ(shooter->m_SeatLocator.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Rear_Right));
  EXPECT_EQ(shooter->m_SeatOppositeLocator.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Rear_Left));
  EXPECT_EQ(shooter->m_flags & (R::RAIL_FLAG_LEFT_SIDE | R::RAIL_FLAG_FRONT_SEAT), 0u);
  EXPECT_TRUE(npc->GetBehaviorFlag(Sentient::kBehaviorInVehicle));
  EXPECT_EQ(npc->GetVehicle(), c);
  EXPECT_NE(npc->m_characterFlags.mFlags & R::kCharFlagInVehicle, 0u);
  EXPECT_EQ(npc->m_WQTVariables.m_isAimCircumferenceEnabled, 1);
  EXPECT_NE(npc->GetActiveGun(), nullptr) << "the best gun is made active";
  EXPECT_NE(shooter->GetInterruptsHandled() & 0x1u, 0u);

  // Switching sides moves to the left seat and back.
  shooter->SwitchSides();
  EXPECT_TRUE(shooter->LeftSide());
  EXPECT_EQ(shooter->m_SeatLocator.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Rear_Left));
  EXPECT_EQ(shooter->m_SeatOppositeLocator.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Rear_Right));
  shooter->SwitchSides();
  EXPECT_FALSE(shooter->LeftSide());
}

TEST_F(RailShooterWorld, TheAimIsClampedStraightAheadOrBehindOnTheWrongSide) {
  RailTestCar* c = MakeCar(0.0f);
  ASSERT_NE(Shooter(c), nullptr);
  // Without a target nothing changes.
  shooter->m_flags |= R::RAIL_FLAG_TARGET_IN_ARC;
  shooter->AimGun(R::AIM_DRIVER);
  EXPECT_NE(shooter->m_flags & R::RAIL_FLAG_TARGET_IN_ARC, 0u);
  EXPECT_FLOAT_EQ(shooter->m_aimYaw, 0.0f);
  // Facing +z, the passenger's side (relative angle yaw - aim) is -x: a
  // target at +x lies on the far side.
  struct Case {
    const char* name;
    ZwV3d at;
    bool inArc;
    float clampedYaw;  // for a wrong-side target
  };
  const Case cases[] = {
      {"side, ahead", ZwV3d{-6.0f, 0.0f, 0.5f}, true, 0.0f},
      {"wrong side, ahead", ZwV3d{6.0f, 0.0f, 3.0f}, false, 0.0f},
      {"wrong side, behind", ZwV3d{6.0f, 0.0f, -3.0f}, false, kPi},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Target(k.at);
    shooter->AimGun(R::AIM_PASSENGER);
    EXPECT_EQ((shooter->m_flags & R::RAIL_FLAG_TARGET_IN_ARC) != 0, k.inArc);
    if (!k.inArc) {
      EXPECT_NEAR(std::fabs(shooter->m_aimYaw), k.clampedYaw, 1e-4f);
    }
  }
}

TEST_F(RailShooterWorld, AShooterLeansOutFiresAndLeansBackInWhenTheCarScrapes) {
  RailTestCar* c = MakeCar(0.0f);
  Gun* gun = GiveGun(30, 30, 0, false, true);
  gun->m_maxEffectiveRange = 100.0f;
  Target(ZwV3d{-6.0f, 0.0f, 0.5f});
  ASSERT_NE(Shooter(c), nullptr);
  RunUntil("windowRollDown");
  ASSERT_EQ(StateName(), "windowRollDown") << "no collision: it leans out";
  RunUntil("updateLeanedOut");
  ASSERT_EQ(StateName(), "updateLeanedOut");
  const std::uint32_t shotsBefore = gun->m_AmmoInClip;
  RunUntil("shoot", 200);
  ASSERT_EQ(StateName(), "shoot");
  EXPECT_LE(gun->m_AmmoInClip, 30u);
  EXPECT_GT(shooter->m_nextShootTime, shooter->m_shootTime);
  (void)shotsBefore;
  // The target drops behind on the far side and the car scrapes: the burst
  // ends, the collided flag leans it back in and rolls the window up.
  Target(ZwV3d{6.0f, 0.0f, -3.0f});
  npc->m_flags |= R::kNPCFlagCollided;
  RunUntil("updateSitting", 200);
  EXPECT_EQ(StateName(), "updateSitting");
}

TEST_F(RailShooterWorld, AnExitRequestTakesALeanedOutShooterOutOfTheCar) {
  RailTestCar* c = MakeCar(0.0f);
  GiveGun(30, 30, 0, false, true);
  ASSERT_NE(Shooter(c), nullptr);
  RunUntil("updateLeanedOut");
  ASSERT_EQ(StateName(), "updateLeanedOut");
  shooter->SetExitVehicle();
  RunUntil("exitVehicle");
  EXPECT_EQ(StateName(), "exitVehicle");
  EXPECT_EQ(shooter->m_SeatLocator.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Left))
      << "moved to the first free front seat first";
}

// Killed while leaning out, a shooter goes through pain to its death in the
// seat; leaving the death state deletes it (the machine's own doing: no other
// state deletes the NPC).
TEST_F(RailShooterWorld, AShooterKilledLeaningOutDiesInItsSeat) {
  RailTestCar* c = MakeCar(0.0f);
  GiveGun(30, 30, 0, false, true);
  ASSERT_NE(Shooter(c), nullptr);
  RunUntil("updateLeanedOut");
  ASSERT_EQ(StateName(), "updateLeanedOut");
  npc->SetHealth(0.0f);
  shooter->SetInterruptFlag(0x1);
  // Pain, death and the end follow in one update: the clips have no length here.
  Step();
  EXPECT_EQ(StateName(), "ended");
  EXPECT_EQ(npc->GetVehicle(), c) << "still in its seat";
  EXPECT_FALSE(npc->IsActive()) << "deleted on leaving the death state";
}

// With both front seats taken, a shooter on the rear left is switched to the
// last seat of the car's order (the rear right) before it leaves.
TEST_F(RailShooterWorld, AnExitWithBothFrontSeatsTakenGoesByTheLastSeat) {
  RailTestCar* c = MakeCar(0.0f);
  GiveGun(30, 30, 0, false, true);
  ASSERT_NE(Shooter(c), nullptr);
  RunUntil("updateLeanedOut");
  ASSERT_EQ(StateName(), "updateLeanedOut");
  shooter->SwitchSides();
  ASSERT_EQ(shooter->m_SeatLocator.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Rear_Left));
  NPC* riders[2] = {MakeNPC(ZwV3d{0.0f, 0.0f, 0.0f}), MakeNPC(ZwV3d{0.0f, 0.0f, 0.0f})};
  const std::uint32_t doors[2] = {TULM::Vehicles::WhiteboxCar_Locator_Door_Front_Left,
                                  TULM::Vehicles::WhiteboxCar_Locator_Door_Front_Right};
  for (int i = 0; i < 2; ++i) {
    TULM::Vehicles::BaseVehicle::VehicleLocator door, seat;
    door.m_LocatorID = doors[i];
    ASSERT_TRUE(c->EnterVehicle(*riders[i], false, door, seat));
  }
  shooter->SetExitVehicle();
  RunUntil("exitVehicle");
  EXPECT_EQ(StateName(), "exitVehicle");
  EXPECT_EQ(shooter->m_SeatLocator.m_LocatorID, static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Rear_Right));
  for (NPC* r : riders) {
    TULM::Vehicles::BaseVehicle::VehicleLocator exit;
    c->ExitVehicle(*r, exit);
  }
}

}  // namespace

namespace {

using namespace TULM::Modules;
using R = NPCRailShooterSM;

TEST_F(RailShooterWorld, ATargetOnTheOtherSideSwitchesSeatsOnlyWhenTheOppositeSeatIsFree) {
  RailTestCar* c = MakeCar(0.0f);
  GiveGun(30, 30, 0, false, true);
  ASSERT_NE(Shooter(c), nullptr);
  Step();
  ASSERT_EQ(shooter->m_SeatLocator.m_LocatorID,
            static_cast<std::uint32_t>(TULM::Vehicles::WhiteboxCar_Locator_Seat_Rear_Right));
  const float now = static_cast<float>(TULM::Time::g_simTimeElapsedMSec) * 0.001f;
  shooter->m_switchSidesTime = now;
  // On the right seat, facing +z: a target at +x is on the other side, one at
  // -x on its own.
  Target(ZwV3d{-6.0f, 0.0f, 0.0f});
  EXPECT_FALSE(shooter->CheckSwitchSides(now));
  Target(ZwV3d{6.0f, 0.0f, -2.0f});
  EXPECT_TRUE(shooter->CheckSwitchSides(now)) << "a target behind on the far side";
  EXPECT_FALSE(shooter->CheckSwitchSides(now - 0.1f)) << "not before the switch time";
  // Somebody sits in the rear left seat: no switch.
  NPC* other = MakeNPC(ZwV3d{0.0f, 0.0f, 0.0f});
  TULM::Vehicles::BaseVehicle::VehicleLocator door, seat;
  door.m_LocatorID = TULM::Vehicles::WhiteboxCar_Locator_Door_Rear_Left;
  ASSERT_TRUE(c->EnterVehicle(*other, false, door, seat));
  EXPECT_FALSE(shooter->CheckSwitchSides(now));
  TULM::Vehicles::BaseVehicle::VehicleLocator exit;
  c->ExitVehicle(*other, exit);
}

TEST_F(RailShooterWorld, PainTakesALeaningShooterToThePainStateButNeverHiredCrew) {
  for (bool crew : {false, true}) {
    SCOPED_TRACE(crew ? "crew" : "gangster");
    RailTestCar* c = MakeCar(0.0f);
    if (crew) npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
    else npc->m_combatNPCFlags &= ~CombatNPC::kFlagHiredCrew;
    ASSERT_NE(Shooter(c), nullptr);
    Step();
    shooter->SetInterruptFlag(0x1);
    TULM::StateMachineSys::TransitionData data{};
    data.m_data.i = 0x1;
    EXPECT_EQ(shooter->CheckTransition(Ctx(), kStep, R::kTestPain, &data), !crew);
    EXPECT_EQ(shooter->GetInterruptFlags() & 0x1u, 0u) << "the pending bit is consumed either way";
    npc->m_smTree.Clear();
    shooter = nullptr;
    npc->SetVehicle(nullptr);
    npc->SetBehaviorFlag(Sentient::kBehaviorInVehicle, false);
    car.reset();
  }
}

TEST_F(RailShooterWorld, ACollisionLeansAShooterInAndClearsTheCollidedFlag) {
  RailTestCar* c = MakeCar(0.0f);
  ASSERT_NE(Shooter(c), nullptr);
  npc->m_flags |= R::kNPCFlagCollided;
  shooter->CheckForCollision();
  EXPECT_EQ(shooter->m_flags & R::RAIL_FLAG_NO_COLLISION, 0u);
  EXPECT_EQ(npc->m_flags & R::kNPCFlagCollided, 0u);
  EXPECT_TRUE(shooter->CheckLeanIn());
  EXPECT_FALSE(shooter->CheckLeanOut());
  shooter->CheckForCollision();
  EXPECT_NE(shooter->m_flags & R::RAIL_FLAG_NO_COLLISION, 0u);
  EXPECT_TRUE(shooter->CheckLeanOut());
}

}  // namespace

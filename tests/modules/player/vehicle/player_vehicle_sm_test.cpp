// The player's vehicle machine with the whitebox car: the entry tests, the
// instant exit, a whole visit (entry, driving cameras, rumble, statistics,
// the exit), holstering first, the exit request under a pending teleport,
// the explosion while entering, the road-graph teleport from a car on its
// side, the lookahead box (ahead, behind when reversing, and the characters
// in the car's path it warns) and the skid the characters around hear.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/core/camera_manager.h"
#include "framework/core/event_scheduler.h"
#include "modules/camera/game_cameras.h"
#include "modules/item/item.h"
#include "modules/player/vehicle/player_vehicle_sm.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "physics/default_raycast_wheel_collide.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/collide_utils.h"
#include "physkit/phantom.h"
#include "modules/npc/npc.h"
#include "../player_test_support.h"
#include "../../npc/npc_world_support.h"
#include "physics/world_object_properties.h"
#include "writers/car_packet_writer.h"
#include "../../../support/message_counter.h"

namespace {

using playertest::Player;
using TULM::Modules::PlayerVehicleSM;
using TULM::Vehicles::WhiteboxCar;
namespace F = TULM::Framework;
namespace SMS = TULM::StateMachineSys;
namespace W = quillmoor::writers;

constexpr int kInVehicle = 3;

class PlayerVehicle : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    cameras = std::make_unique<F::CameraManager>();
  }
  void TearDown() override {
    tree.reset();
    car.reset();
    cameras.reset();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    PlayerWorld::TearDown();
  }
  // A car at (x, 0, z) turned by the matrix rows given, with its one seat.
  WhiteboxCar* MakeCar(const float (&m)[16]) {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    car = std::make_unique<WhiteboxCar>(packet, 0x4000);
    car->HandleAttributes(packet);
    return car.get();
  }
  WhiteboxCar* UprightCar() { return MakeCar({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1}); }
  // The machine as the lower body spawns it for the player's found car.
  PlayerVehicleSM* Start(Player& p, WhiteboxCar* found) {
    p.SetVehicle(found);
    F::AnimateStateMachineParams params;
    params.m_classID = F::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    auto* sm = static_cast<PlayerVehicleSM*>(smManager->CreateStateMachine(
        PlayerVehicleSM::kStateMachineID, SMS::StateMachineManager::GetStateTableIDFromName(PlayerVehicleSM::kTableName),
        &params));
    if (sm == nullptr) return nullptr;
    tree = std::make_unique<SMS::StateMachineTree>();
    tree->Insert(Context(p), kStepSeconds, sm, nullptr, false);
    return sm;
  }
  static SMS::Context Context(Player& p) {
    return reinterpret_cast<SMS::Context>(static_cast<TULM::Modules::Sentient*>(&p));
  }
  void Step(Player& p) {
    TULM::Time::g_simTimeElapsedMSec += playertest::kFrameMs;
    TULM::Time::g_elapsedTimeMSec += playertest::kFrameMs;
    playertest::StepMachinesAndProxy(*tree, p, kStepSeconds);
  }
  int State() const { return tree->GetRoot() != nullptr ? static_cast<int>(tree->GetRoot()->GetCurrentStateIndex()) : -1; }
  bool RunTo(Player& p, int state, int frames = 120) {
    for (int f = 0; f < frames; ++f) {
      if (State() == state) return true;
      if (tree->GetRoot() == nullptr) return false;
      Step(p);
    }
    return State() == state;
  }
  F::CameraBlender& Blender(Player& p) { return cameras->GetBlender(p.m_PlayerID); }

  std::unique_ptr<F::CameraManager> cameras;
  std::unique_ptr<SMS::StateMachineTree> tree;
  std::unique_ptr<WhiteboxCar> car;
};

enum : int { kInit = 1, kHolster = 2, kEnter = 3, kUpdate = 4, kTeleportOut = 6, kExit = 7 };

// Pitch and roll within about 15 degrees are acceptable; a car that lets
// nobody in, tips too far or is missing is not viable.
TEST_F(PlayerVehicle, AttitudeAndViability) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* name;
    float pitchDeg, rollDeg;
    bool acceptable;
  };
  const Case cases[] = {
      {"upright", 0.0f, 0.0f, true},
      {"pitched 10", 10.0f, 0.0f, true},
      {"pitched 20", 20.0f, 0.0f, false},
      {"rolled 14", 0.0f, 14.0f, true},
      {"rolled 16", 0.0f, 16.0f, false},
      {"on its side", 0.0f, 90.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float a = c.pitchDeg * 0.017453292f;
    const float r = c.rollDeg * 0.017453292f;
    // Rolled about the forward axis, or pitched about the right axis (one
    // at a time).
    WhiteboxCar* tilted = MakeCar({std::cos(r), std::sin(r), 0, 0, -std::sin(r), std::cos(r) * std::cos(a),
                                   std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 3, 0, 0, 1});
    EXPECT_EQ(PlayerVehicleSM::IsVehicleAttitudeAcceptable(tilted), c.acceptable);
    EXPECT_EQ(PlayerVehicleSM::IsViableVehicle(tilted, p), c.acceptable);
  }
  WhiteboxCar* upright = UprightCar();
  p->m_vehicleDoorLocator.m_LocatorID = 0;
  EXPECT_TRUE(PlayerVehicleSM::IsViableVehicle(upright, p));
  EXPECT_EQ(p->m_vehicleDoorLocator.m_LocatorID, TULM::Vehicles::WhiteboxCar_Locator_Door_Front_Left) << "the entry door chosen";
  upright->m_PendingOccupants = 1;  // its occupants are on their way
  EXPECT_FALSE(PlayerVehicleSM::IsViableVehicle(upright, p));
  EXPECT_FALSE(PlayerVehicleSM::IsViableVehicle(nullptr, p));
  EXPECT_FALSE(PlayerVehicleSM::IsVehicleAttitudeAcceptable(nullptr));
  Destroy(p);
}

// The instant exit releases the seat, puts the character at the door,
// clears the vehicle flags and drops the car; without behaviour flag 3 it
// only drops the car.
TEST_F(PlayerVehicle, TheInstantExitReleasesTheSeatAtTheDoor) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = UprightCar();
  WhiteboxCar::VehicleLocator door, seat;
  ASSERT_TRUE(c->GetFirstEntryLocator(door));
  ASSERT_TRUE(c->EnterVehicle(*p, true, door, seat));
  EXPECT_EQ(c->GetVehicleDriver(), p);
  EXPECT_EQ(seat.m_LocatorID, TULM::Vehicles::WhiteboxCar_Locator_Seat_Front_Left);
  EXPECT_NE(c->m_VehicleFlags & WhiteboxCar::kVehicleFlagPlayerAboard, 0u) << "the player is aboard";
  EXPECT_NE(c->m_VehicleFlags & WhiteboxCar::kVehicleFlagEnteredByPlayer, 0u);
  EXPECT_EQ(c->m_damageModifierInUse, 1);
  p->SetVehicle(c);
  p->SetBehaviorFlag(kInVehicle, true);
  p->m_characterFlags.mFlags |= 0x08000000u;
  p->m_envCollisionCache.Disable();
  EXPECT_TRUE(PlayerVehicleSM::InstantExitVehicle(p));
  EXPECT_EQ(c->GetVehicleDriver(), nullptr);
  EXPECT_EQ(c->GetNumContainedEntities(), 0u);
  EXPECT_FALSE(p->GetBehaviorFlag(kInVehicle));
  EXPECT_EQ(p->m_characterFlags.mFlags & 0x08000000u, 0u);
  EXPECT_EQ(p->GetVehicle(), nullptr);
  EXPECT_NEAR(p->GetPosition().x, 3.0f - WhiteboxCar::kDoorSideOffset, 1e-5f) << "at the driver's door";
  EXPECT_EQ(c->m_VehicleFlags & WhiteboxCar::kVehicleFlagPlayerAboard, 0u) << "no longer aboard";
  EXPECT_EQ(c->m_damageModifierInUse, 0);
  EXPECT_TRUE(p->m_envCollisionCache.IsEnabled()) << "the player's collision is back";

  p->SetVehicle(c);
  EXPECT_FALSE(PlayerVehicleSM::InstantExitVehicle(p)) << "not in a vehicle";
  EXPECT_FALSE(PlayerVehicleSM::InstantExitVehicle(static_cast<TULM::Modules::Sentient*>(p)));
  EXPECT_EQ(p->GetVehicle(), nullptr) << "the car is dropped in every case";
  Destroy(p);
}

// A whole visit: straight to entry without a drawn weapon; seated at once
// with the driving camera (2.0 s, cos radial) and the engine shake pushed,
// player flag 50 set and the logical and upper-body behaviours off; the
// engine rumbles and the time driven is counted; the exit button is taken
// only after a second at rest, and the exit gives everything back.
TEST_F(PlayerVehicle, AVisitEntersDrivesAndExits) {
  LoadScores("score 0x2BC2E885 0\nend\n");  // the time driven
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = UprightCar();
  const std::uint32_t logical = p->m_LogicalInfo.m_EnabledBehaviors;
  const std::uint32_t upper = p->m_UpperBodyInfo.m_EnabledBehaviors;
  // Player flag 60 goes only when the conceal machine runs.
  p->SetPlayerFlag(60, true);
  PlayerVehicleSM* sm = Start(*p, c);
  ASSERT_NE(sm, nullptr);
  EXPECT_TRUE(p->TestPlayerFlag(PlayerVehicleSM::kPlayerFlagInVehicleSM));
  EXPECT_EQ(p->m_LogicalInfo.m_EnabledBehaviors & 0xFFu, 0u);
  EXPECT_EQ(p->m_UpperBodyInfo.m_EnabledBehaviors & 0x1Fu, 0u);
  // No drawn weapon: straight from "init" to entry, walked to the door and
  // seated.
  bool holstered = false;
  for (int f = 0; f < 60 && State() != kUpdate; ++f) {
    Step(*p);
    holstered = holstered || State() == kHolster;
  }
  ASSERT_EQ(State(), kUpdate);
  EXPECT_FALSE(holstered);
  EXPECT_TRUE(p->TestPlayerFlag(60)) << "nothing was holstered";
  EXPECT_TRUE(p->GetBehaviorFlag(kInVehicle));
  EXPECT_FALSE(p->GetBehaviorFlag(PlayerVehicleSM::kBehaviorEnteringVehicle));
  EXPECT_EQ(c->GetVehicleDriver(), p);
  EXPECT_FALSE(p->m_envCollisionCache.IsEnabled());
  ASSERT_NE(sm->m_pVehicleCamera.Get(), nullptr);
  EXPECT_FLOAT_EQ(sm->m_pVehicleCamera->m_chaseCameraSettings.m_HeadingLowRate, 0.25f) << "the driving preset";
  EXPECT_EQ(sm->m_pVehicleCamera->m_chaseCameraSettings.m_targetEntity.Get(), static_cast<F::Entity*>(c))
      << "the driving camera follows the car";
  EXPECT_EQ(Blender(*p).m_cameraInfoStack[Blender(*p).m_cameraInfoStackIdx].Get(),
            static_cast<F::CameraInfo*>(sm->m_pVehicleCamera.Get()));
  ASSERT_NE(sm->m_pVehicleCameraModifier.Get(), nullptr);
  EXPECT_EQ(Blender(*p).m_cameraModifiers[0].cameraInfo.Get(),
            static_cast<F::CameraInfo*>(sm->m_pVehicleCameraModifier.Get()))
      << "the engine shake as a modifier";
  EXPECT_FLOAT_EQ(sm->m_pVehicleCameraModifier->m_shakeCameraSettings.m_amplitude, 0.015f);
  EXPECT_TRUE(Rumbles()) << "the entry rumble";
  ASSERT_NE(sm->m_pLookaheadPhantom, nullptr);

  // The engine's lowest band rumbles every frame; the time driven counts.
  StopRumble();
  p->m_lowRpmRumbleRange = 0.0f;
  p->m_mediumRpmRumbleRange = p->m_highRpmRumbleRange = 1.0e6f;
  Step(*p);
  EXPECT_TRUE(Rumbles());
  float driven = 0.0f;
  ASSERT_TRUE(scores->GetScoreValue(PlayerVehicleSM::kScoreTimeDriven, driven));
  Step(*p);
  float drivenNow = 0.0f;
  ASSERT_TRUE(scores->GetScoreValue(PlayerVehicleSM::kScoreTimeDriven, drivenNow));
  EXPECT_FLOAT_EQ(driven + TULM::Time::g_simFrameTimeInSec, drivenNow) << "the time driven";

  // The exit button: refused within the first second in the car.
  const std::uint16_t all = 0xFFFF;
  Pad(all);
  Step(*p);
  EXPECT_EQ(State(), kUpdate) << "too soon";
  for (int f = 0; f < 40 && State() == kUpdate; ++f) {
    Pad(all);
    Step(*p);
  }
  EXPECT_NE(State(), kUpdate);
  Pad(0);
  ASSERT_TRUE(RunTo(*p, -1, 6)) << "out through the exit machine";
  EXPECT_FALSE(p->GetBehaviorFlag(kInVehicle));
  EXPECT_EQ(p->GetVehicle(), nullptr);
  EXPECT_EQ(c->GetVehicleDriver(), nullptr);
  EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, -1) << "both cameras popped";
  EXPECT_FALSE(p->TestPlayerFlag(PlayerVehicleSM::kPlayerFlagInVehicleSM));
  EXPECT_EQ(p->m_LogicalInfo.m_EnabledBehaviors, logical);
  EXPECT_EQ(p->m_UpperBodyInfo.m_EnabledBehaviors, upper);
  EXPECT_TRUE(p->m_envCollisionCache.IsEnabled());
  Destroy(p);
}

// A parked AI car taken by the player: the AI's steps are suspended while he
// drives, so its parked rule no longer zeroes his pedals each frame; he
// rides bound to the driver's seat; getting out hands the car back, parked.
TEST_F(PlayerVehicle, AnAICarHandsItsPedalsToThePlayerAndCarriesHim) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  W::ChunkedPacketWriter w("AICarBehavior");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1});
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto* ai = new TULM::Vehicles::AICarBehavior(packet, 0x4000);
  car.reset(ai);
  ai->HandleAttributes(packet);
  ASSERT_EQ(ai->m_State, TULM::Vehicles::AICarBehavior::STATE__PARKED) << "no road: parked";
  ASSERT_NE(Start(*p, ai), nullptr);
  ASSERT_TRUE(RunTo(*p, kUpdate, 60));
  EXPECT_NE(ai->m_Flags & TULM::Vehicles::AICarBehavior::FLAG_AI_SUSPENDED, 0u);
  EXPECT_EQ(ai->m_State, TULM::Vehicles::AICarBehavior::STATE__DRIVING);
  EXPECT_EQ(p->GetBindParent(), static_cast<F::Entity*>(ai)) << "seated in the car";
  ai->GetInput()->setAcceleratorPedalInput(1.0f);
  ai->AICarBehaviorUpdate();
  EXPECT_FLOAT_EQ(ai->GetInput()->getAcceleratorPedalInput(), 1.0f) << "the player's pedal kept";
  for (int f = 0; f < 40 && State() == kUpdate; ++f) {
    Pad(0xFFFF);
    Step(*p);
  }
  Pad(0);
  ASSERT_TRUE(RunTo(*p, -1, 6));
  EXPECT_EQ(ai->m_Flags & TULM::Vehicles::AICarBehavior::FLAG_AI_SUSPENDED, 0u);
  EXPECT_EQ(ai->m_State, TULM::Vehicles::AICarBehavior::STATE__PARKED) << "parked again";
  EXPECT_EQ(p->GetBindParent(), nullptr);
  ai->GetInput()->setAcceleratorPedalInput(1.0f);
  ai->AICarBehaviorUpdate();
  EXPECT_EQ(ai->GetInput()->getAcceleratorPedalInput(), 0.0f) << "the AI's parked rule again";
  Destroy(p);
}

// A drawn weapon is put away first.
TEST_F(PlayerVehicle, ADrawnWeaponIsHolsteredFirst) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  W::ChunkedPacketWriter w("Gun");
  TULM::Modules::Gun gun(Bind(w.Finish()));
  p->m_pActiveItem = &gun;
  p->SetBehaviorFlag(9, true);
  p->SetPlayerFlag(60, true);
  ASSERT_NE(Start(*p, UprightCar()), nullptr);
  ASSERT_TRUE(RunTo(*p, kUpdate, 60));
  EXPECT_FALSE(p->TestPlayerFlag(60)) << "the conceal machine ran";
  p->m_pActiveItem = nullptr;
  tree.reset();
  Destroy(p);
}

// A request set on the car is consumed even while a pending teleport keeps
// the player in; the button counts only at a crawl.
TEST_F(PlayerVehicle, TheCarsExitRequestIsConsumedUnderAPendingTeleport) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = UprightCar();
  PlayerVehicleSM* sm = Start(*p, c);
  ASSERT_NE(sm, nullptr);
  ASSERT_TRUE(RunTo(*p, kUpdate));
  p->SetPlayerFlag(9, true);
  c->m_VehicleFlags |= WhiteboxCar::kVehicleFlagExitRequested;
  Step(*p);
  EXPECT_EQ(State(), kUpdate);
  EXPECT_EQ(c->m_VehicleFlags & WhiteboxCar::kVehicleFlagExitRequested, 0u) << "consumed";
  p->SetPlayerFlag(9, false);
  c->m_VehicleFlags |= WhiteboxCar::kVehicleFlagExitRequested;
  Step(*p);
  EXPECT_NE(State(), kUpdate) << "taken without a pending teleport";
  tree.reset();
  Destroy(p);
}

// The car exploding while he gets in kills the player.
TEST_F(PlayerVehicle, AnExplosionWhileEnteringKillsThePlayer) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = UprightCar();
  // An invulnerable car keeps its health through its explosion, so that it
  // still lets the player in.
  c->SetGameplayFlag(TULM::Vehicles::VEHICLE_FLAG_ISINVULNERABLE, true);
  c->Explode(false, TULM::Common::guid128_t(0x0E, 0, 0, 1), false);
  ASSERT_TRUE(c->IsExplosionEffectLive());
  ASSERT_GT(c->GetHealth(), 0.0f);
  // The entry walks him to the door over several updates; the explosion
  // comes once the car has seated him, while the entry state still runs.
  WhiteboxCar::VehicleLocator door, seat;
  ASSERT_TRUE(c->GetFirstEntryLocator(door));
  ASSERT_TRUE(c->EnterVehicle(*p, true, door, seat));
  p->SetBehaviorFlag(kInVehicle, true);
  ASSERT_NE(Start(*p, c), nullptr);
  ASSERT_TRUE(RunTo(*p, -1, 8));
  EXPECT_TRUE(p->IsDead());
  Destroy(p);
}

// The car exploding with the player seated kills him where he sits; its
// fade-out puts him out before the car goes.
TEST_F(PlayerVehicle, AnExplodingCarKillsItsOccupantsAndPutsThemOutAsItFades) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = UprightCar();
  WhiteboxCar::VehicleLocator door, seat;
  ASSERT_TRUE(c->GetFirstEntryLocator(door));
  ASSERT_TRUE(c->EnterVehicle(*p, true, door, seat));
  p->SetVehicle(c);
  c->Explode(true, TULM::Common::guid128_t(0x0E, 0, 0, 1), false);
  EXPECT_TRUE(p->IsDead());
  EXPECT_EQ(c->GetVehicleDriver(), p) << "still in his seat";
  c->m_dieFadeTimer = 0.0f;
  // This world has no ground: a ground check would take the burnt-out car
  // away at once, so the next one is not due yet.
  c->m_timeAtWhichSupportGeoCheckFailed = TULM::Framework::EventScheduler::GetSimTimeMSec();
  c->WhiteboxCarTick();
  c->WhiteboxCarTick();
  EXPECT_EQ(c->GetNumContainedEntities(), 0u) << "put out by the fade";
  EXPECT_EQ(p->GetVehicle(), nullptr);
  EXPECT_EQ(c->m_VehicleFlags & WhiteboxCar::kVehicleFlagPlayerAboard, 0u);
  Destroy(p);
}

// A car on its side lets nobody out through a door: the player is queued
// for a teleport, options 0x480, to the search point (no road graph here)
// 1.5 higher; and the machine ends when the car is gone.
TEST_F(PlayerVehicle, FromACarOnItsSideThePlayerIsTeleportedToTheRoad) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = UprightCar();
  ASSERT_NE(Start(*p, c), nullptr);
  ASSERT_TRUE(RunTo(*p, kUpdate));
  ZwMatrix side = *c->GetMatrix();
  side.right = ZwV3d{0.0f, 1.0f, 0.0f};
  side.up = ZwV3d{-1.0f, 0.0f, 0.0f};
  c->SetMatrix(side);
  const ZwV3d at = p->GetPosition();
  c->m_VehicleFlags |= WhiteboxCar::kVehicleFlagExitRequested;
  Step(*p);
  EXPECT_EQ(State(), kTeleportOut);
  const TULM::Modules::TeleportRequest* request = p->m_playerTeleport.GetHeadRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->m_teleportOptions, 0x480u);
  EXPECT_NEAR(request->m_teleportDestination.pos.y, at.y + 3.0f + 1.5f, 1e-4f);
  EXPECT_NEAR(request->m_teleportDestination.pos.x, at.x, 1e-4f);
  PlayerVehicleSM::InstantExitVehicle(p);
  Step(*p);
  EXPECT_EQ(tree->GetRoot(), nullptr) << "no car, no visit";
  Destroy(p);
}

// The lookahead box reaches 7.62 m past the car's front, 9.15 m wide.
TEST_F(PlayerVehicle, TheLookaheadBoxReachesAheadOfTheCar) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = UprightCar();
  PlayerVehicleSM* sm = Start(*p, c);
  ASSERT_NE(sm, nullptr);
  ASSERT_TRUE(RunTo(*p, kUpdate));
  sm->m_FrontOffset = 2.0f;
  sm->m_Bottom = 0.0f;
  sm->m_Top = 1.5f;
  sm->UpdatePhantom();
  const hkAabb& box = sm->m_pLookaheadPhantom->getAabb();
  EXPECT_NEAR(box.m_min(2), 2.0f, 1e-4f);
  EXPECT_NEAR(box.m_max(2), 2.0f + PlayerVehicleSM::kLookaheadReach, 1e-4f);
  EXPECT_NEAR(box.m_max(0) - box.m_min(0), 2.0f * PlayerVehicleSM::kLookaheadHalfWidth, 1e-4f);
  EXPECT_NEAR(box.m_min(0), 3.0f - PlayerVehicleSM::kLookaheadHalfWidth, 1e-4f);
  EXPECT_NEAR(box.m_max(1), 1.5f, 1e-4f);
  tree.reset();
  Destroy(p);
}

// A handbrake skid is heard by the characters around (the message they
// listen to), at most once in half a second.
TEST_F(PlayerVehicle, AHandbrakeSkidIsHeardByTheCharactersAround) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = UprightCar();
  PlayerVehicleSM* sm = Start(*p, c);
  ASSERT_NE(sm, nullptr);
  ASSERT_TRUE(RunTo(*p, kUpdate));
  qmtest::MessageCounter heard(TULM::Modules::NPC::iMsgHearCarEvent, "iMsgHearCar");
  const float now = TULM::Time::g_elapsedTimeMSec * 0.001f;
  sm->m_lastHandBrakeTime = now - 1.0f;
  sm->m_lastSkidStimulusTime = now - 1.0f;
  sm->CheckForNPCs();
  EXPECT_EQ(heard.count, 1);
  sm->CheckForNPCs();
  EXPECT_EQ(heard.count, 1) << "within half a second of the last";
  sm->m_lastHandBrakeTime = now - 2.0f;
  sm->m_lastSkidStimulusTime = now - 1.0f;
  sm->CheckForNPCs();
  EXPECT_EQ(heard.count, 1) << "the handbrake is off and was stamped too long ago";
  tree.reset();
  Destroy(p);
}

// The pedestrian prediction: spheres closing within reach collide, and when.
TEST(CollideUtils, MovingSpheresMeetWhenTheyCloseWithinTheirRadii) {
  struct Case {
    const char* name;
    ZwV3d p2, v1, v2;
    bool collide;
    float time;
  };
  const Case cases[] = {
      {"touching now", {1.0f, 0, 0}, {0, 0, 0}, {0, 0, 0}, true, 0.0f},
      {"closing head on", {10.0f, 0, 0}, {5.0f, 0, 0}, {0, 0, 0}, true, (10.0f - 1.88f) / 5.0f},
      {"moving apart", {10.0f, 0, 0}, {-5.0f, 0, 0}, {0, 0, 0}, false, 0.0f},
      {"passing wide", {10.0f, 3.0f, 0}, {5.0f, 0, 0}, {0, 0, 0}, false, 0.0f},
      {"both still", {10.0f, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float t = -1.0f;
    EXPECT_EQ(TULM::CollideUtils::willTheseCollide(ZwV3d{0, 0, 0}, c.p2, c.v1, c.v2, 1.5f, 0.38f, t), c.collide);
    if (c.collide) {
      EXPECT_NEAR(t, c.time, 1e-4f);
    }
  }
}

}  // namespace

// The lookahead box among characters: a real car body (so that it moves),
// and characters standing in the world as their proxies' phantoms.
namespace {

using TULM::Modules::PlayerVehicleSM;
using TULM::Vehicles::WhiteboxCar;
namespace SMS = TULM::StateMachineSys;
namespace W = quillmoor::writers;

class PlayerVehicleAmongCharacters : public npctest::NPCWorld {
 protected:
  void TearDown() override {
    tree.reset();
    car.reset();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    NPCWorld::TearDown();
  }
  WhiteboxCar* MovingCar() {
    Dispatch(restest::Section({restest::Full(
        restest::Asset("chassis", W::kTestCarChassisId, "HKO", proptest::Resource(W::TestCarChassisDescription())))}));
    const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(W::TestWhiteboxCarDescription()));
    car = std::make_unique<WhiteboxCar>(packet, 0x4000);
    car->HandleAttributes(packet);
    return car->IsInitialized() ? car.get() : nullptr;
  }
  PlayerVehicleSM* Start(playertest::Player& p, WhiteboxCar* found) {
    p.SetVehicle(found);
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    auto* sm = static_cast<PlayerVehicleSM*>(smManager->CreateStateMachine(
        PlayerVehicleSM::kStateMachineID, SMS::StateMachineManager::GetStateTableIDFromName(PlayerVehicleSM::kTableName),
        &params));
    if (sm == nullptr) return nullptr;
    tree = std::make_unique<SMS::StateMachineTree>();
    tree->Insert(reinterpret_cast<SMS::Context>(static_cast<TULM::Modules::Sentient*>(&p)), kStepSeconds, sm, nullptr,
                 false);
    return sm;
  }
  std::unique_ptr<SMS::StateMachineTree> tree;
  std::unique_ptr<WhiteboxCar> car;
};

// Driving forward the box reaches ahead of the car; reversing turns it
// behind; a character walking into the car's path is warned, one standing
// aside is not, and one taken out of the world is no longer met.
TEST_F(PlayerVehicleAmongCharacters, TheLookaheadBoxWarnsCharactersInThePath) {
  playertest::Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MovingCar();
  ASSERT_NE(c, nullptr);
  PlayerVehicleSM* sm = Start(*p, c);
  ASSERT_NE(sm, nullptr);
  sm->m_FrontOffset = 2.0f;
  sm->m_Bottom = -0.5f;
  sm->m_Top = 1.5f;
  const ZwMatrix m = *c->GetMatrix();
  const ZwV3d at = c->GetPosition();
  auto along = [&](const hkAabb& box, float& lo, float& hi) {
    // The box's reach along the car's forward axis (the car stands level).
    const float a = (box.m_min(0) - at.x) * m.at.x + (box.m_min(2) - at.z) * m.at.z;
    const float b = (box.m_max(0) - at.x) * m.at.x + (box.m_max(2) - at.z) * m.at.z;
    lo = std::fmin(a, b);
    hi = std::fmax(a, b);
  };
  const float kSpeed = 10.0f;  // about 22 mph
  c->SetLinearVelocity(ZwV3d{m.at.x * kSpeed, 0.0f, m.at.z * kSpeed});
  sm->ActivatePhantom();
  float lo = 0.0f, hi = 0.0f;
  along(sm->m_pLookaheadPhantom->getAabb(), lo, hi);
  EXPECT_NEAR(lo, 2.0f, 0.1f);
  EXPECT_NEAR(hi, 2.0f + PlayerVehicleSM::kLookaheadReach, 0.1f);
  c->SetLinearVelocity(ZwV3d{-m.at.x * 2.0f, 0.0f, -m.at.z * 2.0f});
  sm->UpdatePhantom();
  along(sm->m_pLookaheadPhantom->getAabb(), lo, hi);
  EXPECT_NEAR(hi, -2.0f, 0.1f) << "reversing: behind the car";
  EXPECT_NEAR(lo, -2.0f - PlayerVehicleSM::kLookaheadReach, 0.1f);

  c->SetLinearVelocity(ZwV3d{m.at.x * kSpeed, 0.0f, m.at.z * kSpeed});
  const float ahead = 6.0f;
  TULM::Modules::NPC* inPath = MakeNPC(ZwV3d{at.x + m.at.x * ahead, at.y, at.z + m.at.z * ahead});
  TULM::Modules::NPC* aside =
      MakeNPC(ZwV3d{at.x + m.at.x * ahead + m.right.x * 4.0f, at.y, at.z + m.at.z * ahead + m.right.z * 4.0f});
  ASSERT_NE(inPath, nullptr);
  ASSERT_NE(aside, nullptr);
  sm->UpdatePhantom();
  int met = 0;
  for (int i = 0; i < sm->m_pLookaheadPhantom->getNumOverlappingCollidables(); ++i) {
    const TULM::Framework::Entity* e = TULM::Havok::GetEntity(sm->m_pLookaheadPhantom->getOverlappingCollidable(i));
    met += e == inPath || e == aside ? 1 : 0;
  }
  EXPECT_EQ(met, 2) << "both stand in the box";
  const int before = sm->m_numDodgeWarnings;
  sm->CheckForNPCs();
  EXPECT_EQ(sm->m_numDodgeWarnings, before + 1) << "only the one in the path";

  delete inPath;
  sm->CheckForNPCs();
  EXPECT_EQ(sm->m_numDodgeWarnings, before + 1) << "a character gone is not met";
  tree.reset();
  Destroy(p);
}

// The exit button while the car still rolls: at 1.2 mph nothing, at 1.1 mph
// (below 0.5 m/s) the exit starts, once the player has been driving longer
// than a second.
TEST_F(PlayerVehicleAmongCharacters, TheExitButtonWaitsUntilTheCarAlmostStands) {
  playertest::Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  WhiteboxCar* c = MovingCar();
  ASSERT_NE(c, nullptr);
  PlayerVehicleSM* sm = Start(*p, c);
  ASSERT_NE(sm, nullptr);
  const SMS::Context context = reinterpret_cast<SMS::Context>(static_cast<TULM::Modules::Sentient*>(p));
  auto step = [&] {
    TULM::Time::g_simTimeElapsedMSec += playertest::kFrameMs;
    TULM::Time::g_elapsedTimeMSec += playertest::kFrameMs;
    playertest::StepMachinesAndProxy(*tree, *p, kStepSeconds);
  };
  for (int f = 0; f < 60 && tree->GetRoot() != nullptr && tree->GetRoot()->GetCurrentStateIndex() != 4; ++f) step();
  ASSERT_NE(tree->GetRoot(), nullptr);
  ASSERT_EQ(tree->GetRoot()->GetCurrentStateIndex(), 4u) << "driving";
  for (int f = 0; f < 40; ++f) step();
  const ZwMatrix m = *c->GetMatrix();
  const struct {
    float mph;
    bool exits;
  } cases[] = {{1.2f, false}, {5.0f, false}, {1.1f, true}, {0.0f, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mph);
    const float v = k.mph * 0.44715446f;
    c->SetLinearVelocity(ZwV3d{m.at.x * v, 0.0f, m.at.z * v});
    Pad(0xFFFF);
    EXPECT_EQ(sm->CheckTransition(context, kStepSeconds, PlayerVehicleSM::kTestExitRequested, nullptr), k.exits);
    Pad(0);
  }
  tree.reset();
  Destroy(p);
}

}  // namespace

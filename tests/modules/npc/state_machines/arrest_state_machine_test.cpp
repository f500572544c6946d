// The police arrest: on foot (camera, controls, fine, jail), in a slow car
// (the car held, the door chased), the ways it gives up (officer down, no
// target, somebody else's arrest, the player changing cars, a car driving
// off, a failed chase), the fine's rules and the mission failure in place of
// the jail.
#include "modules/npc/state_machines/arrest_state_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/camera_blender.h"
#include "framework/core/camera_manager.h"
#include "framework/core/graphics/screen_fx.h"
#include "modules/camera/f2f_camera.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/scoring/money_ledger.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "gunfight_support.h"

namespace {

using namespace TULM::Modules;
using A = ArrestStateMachine;
namespace SMS = TULM::StateMachineSys;
namespace W = quillmoor::writers;

// A car whose speed and seat locators a test sets.
class ArrestTestCar : public TULM::Vehicles::WhiteboxCar {
 public:
  using WhiteboxCar::WhiteboxCar;
  float GetSpeedGUPS() const override { return speed; }
  // Every entity sits at locator 7, and only 7 leads to an exit, locator 8. The exit's bone is
  // therefore reached only by asking for the seat first and passing its answer on.
  bool GetEntitiesCurrentSeatLocator(const TULM::Framework::Entity&, VehicleLocator& out) const override {
    out.m_LocatorID = 7;
    return true;
  }
  bool GetSeatLocatorAssociatedExitLocator(const VehicleLocator& seat, VehicleLocator& exit) const override {
    if (seat.m_LocatorID != 7) return false;
    exit.m_LocatorID = 8;
    exit.m_BoneInfo = exitBone;
    return true;
  }
  float speed = 0.0f;
  TULM::Framework::BoneInfo exitBone;
};

// A running checkpoint mission that records its failure.
class ArrestTestMission : public CheckpointMission {
 public:
  bool ShouldReturnOnFailure() const override { return returns; }
  // Keeps the reason instead of failing the mission; 0 means that no failure was requested.
  void RequestFail(std::uint32_t reason) override { failedWith = reason; }
  bool returns = true;
  std::uint32_t failedWith = 0;
};

class ArrestWorld : public gunfighttest::GunfightWorld {
 protected:
  void SetUp() override {
    GunfightWorld::SetUp();
    // A fatal assertion in the base's SetUp leaves only that function, so this one must look for
    // itself before building on a broken world.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TurnSeekStateMachine::BuildAllStateTables());
    ASSERT_TRUE(A::BuildArrestStateTable());
    // The fine routine is given only the player and finds the ledger by itself, so the ledger has
    // to exist while an arrest may fine.
    ledger = std::make_unique<MoneyLedger>(3u);
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(GetFirstPlayer(), player);
    officer = MakeOfficer(ZwV3d{0.0f, 0.0f, 1.0f});
    // Start runs its machine on the base fixture's npc, so the officer has to take that place.
    npc = officer;
    officer->m_EOITarget = player;
  }
  void TearDown() override {
    // The machine goes first, because ending it in the middle of an arrest still changes the
    // player's flags, controls and camera. The player then lets go of the car before either is
    // destroyed. The null checks cover a SetUp that stopped early.
    if (officer != nullptr) officer->m_smTree.Clear();
    if (player != nullptr) {
      player->SetVehicle(nullptr);
      Destroy(player);
    }
    car.reset();
    ledger.reset();
    GunfightWorld::TearDown();
  }

  LawOfficer* MakeOfficer(ZwV3d at) {
    W::ChunkedPacketWriter w("LawOfficer");
    w.InstanceId(TULM::Common::guid128_t(0xA11E, 0, 0, 1));
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("NPC");
    std::vector<std::uint8_t> bytes = w.Finish();
    // Added to the finished bytes before they are bound; the OR keeps the other flags in that
    // byte.
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    auto* made = static_cast<LawOfficer*>(LawOfficer::MakeNew(packet));
    made->HandleAttributes(packet);
    made->SetHealth(100.0f);
    npcs.emplace_back(made);
    return made;
  }
  ArrestTestCar* SeatPlayerInCar(float speed) {
    // The assignment destroys the previous car, so a player still seated in that one must be put
    // on foot first.
    car = std::make_unique<ArrestTestCar>(Bind(W::ChunkedPacketWriter("WhiteboxCar").Finish()), 0x4000);
    car->speed = speed;
    car->exitBone.m_word = 3;
    player->SetVehicle(car.get());
    // Being in a car takes both the vehicle pointer and this behaviour flag; PutPlayerOnFoot
    // undoes both but leaves the car itself with the fixture.
    player->SetBehaviorFlag(Sentient::kBehaviorInVehicle, true);
    return car.get();
  }
  void PutPlayerOnFoot() {
    player->SetBehaviorFlag(Sentient::kBehaviorInVehicle, false);
    player->SetVehicle(nullptr);
  }

  A* Arrest() {
    arrest = Start<A>(A::kTableName);
    return arrest;
  }
  // The first test matters when both pointers are null, which would otherwise compare equal and
  // count as running. An ended machine's address is only compared here, never followed.
  bool Running() const { return Root() != nullptr && Root() == arrest; }
  std::string StateName() const {
    // Listed by state index, so the order must follow the state table's. An index past the end
    // reads as "?".
    static const char* const kNames[] = {"arrestInit",   "moveToArrest",   "turnToArrestPlayer",
                                         "preArrestPlayer", "arrestPlayerInVehicle", "arrestPlayer",
                                         "teleportPlayer", "ChaseFailed",  "terminate"};
    if (!Running()) return "ended";
    const std::uint32_t s = arrest->GetCurrentStateIndex();
    return s < 9 ? kNames[s] : "?";
  }
  // Steps until the machine is in `state` or has ended (at most n steps).
  void RunUntil(const std::string& state, int n = 100) {
    // "ended" is no state's name, so waiting for it steps until the machine is gone or n steps are
    // used up. Callers check the outcome themselves, since running out of steps is not reported
    // here.
    for (int i = 0; i < n && Running() && StateName() != state; ++i) Step();
  }
  bool Arrested() const { return (player->m_PlayerFlags[0] & A::kPlayerFlagArrested) != 0; }
  TULM::Framework::CameraInfo* TopCamera() const {
    // A negative stack index means that the blender holds no camera.
    const TULM::Framework::CameraBlender& b = cameras->GetBlender(player->m_PlayerID);
    return b.m_cameraInfoStackIdx < 0 ? nullptr : b.m_cameraInfoStack[b.m_cameraInfoStackIdx].Get();
  }

  std::unique_ptr<MoneyLedger> ledger;
  std::unique_ptr<ArrestTestCar> car;
  Player* player = nullptr;
  LawOfficer* officer = nullptr;
  A* arrest = nullptr;
};

TEST_F(ArrestWorld, TheTableIsRegisteredUnderTheRootsNameInAnyCase) {
  SMS::StateMachineManager* manager = SMS::StateMachineManager::GetSingletonPtr();
  EXPECT_NE(manager->GetStateTableFromID(SMS::StateMachineManager::GetStateTableIDFromName("PoliceArrestST")), nullptr);
  // SetUp has already built the table, so this checks that building it again succeeds.
  EXPECT_TRUE(A::BuildArrestStateTable());
  ASSERT_NE(Arrest(), nullptr);
  EXPECT_EQ(arrest->GetStateMachineID(), 0xD65C2D1Bu);
  EXPECT_EQ(arrest->m_pCombatNPC, officer);
  EXPECT_EQ(arrest->m_pPlayer.Get(), player);
  EXPECT_EQ(arrest->m_ArrestFlags, 0u);
}

TEST_F(ArrestWorld, AnArrestOnFootFreezesFinesJailsAndEndsWhenTheTargetIsGone) {
  // Half of 995 is 497 in whole numbers. The ledger deals in fives and takes 495, which leaves the
  // 500 expected below.
  ledger->SetMoney(995);
  TULM::Framework::CameraInfo* before = TopCamera();
  ASSERT_NE(Arrest(), nullptr);
  RunUntil("arrestPlayer");
  ASSERT_EQ(StateName(), "arrestPlayer");
  EXPECT_TRUE(Arrested());
  EXPECT_FALSE(player->TestPlayerFlag(PlayerFlags::ControlEnabled));
  EXPECT_NE(officer->m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE, 0u);
  // Comparing with the mask rather than with 0 demands all of its bits, should it have more than
  // one.
  EXPECT_EQ(arrest->m_ArrestFlags & A::kFlagArrestedByMe, A::kFlagArrestedByMe);
  // The face-to-face camera frames the player and the officer.
  auto* f2f = dynamic_cast<F2FCameraInfo*>(TopCamera());
  ASSERT_NE(f2f, nullptr);
  EXPECT_EQ(f2f, arrest->m_pF2FCameraInfo);
  EXPECT_EQ(f2f->m_f2fCameraSettings.m_baseEntity.Get(), player);
  EXPECT_EQ(f2f->m_f2fCameraSettings.m_targetEntity.Get(), officer);
  EXPECT_EQ(f2f->m_f2fCameraSettings.m_camFlags, 33u | 0x84u);
  EXPECT_EQ(ledger->GetMoney(), 995) << "no fine before two seconds";

  RunUntil("teleportPlayer");
  ASSERT_EQ(StateName(), "teleportPlayer");
  EXPECT_EQ(ledger->GetMoney(), 500) << "a fine of 497 leaves the ledger's 495 taken";
  EXPECT_EQ(arrest->m_ArrestFlags & A::kFlagSentAway, A::kFlagSentAway);
  // Without a completed fade it waits, and fines only once.
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_EQ(StateName(), "teleportPlayer");
  EXPECT_EQ(ledger->GetMoney(), 500);

  // No fade ever completes in this test, so losing the target is what lets the waiting machine
  // end.
  officer->m_EOITarget = nullptr;
  RunUntil("ended");
  EXPECT_FALSE(Running());
  // Sent away: the arrested flag stays for the jail; the camera is gone.
  EXPECT_TRUE(Arrested());
  EXPECT_EQ(TopCamera(), before);
  EXPECT_EQ(officer->m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE, 0u);
}

TEST_F(ArrestWorld, AMachineTornDownMidArrestGivesThePlayerBack) {
  TULM::Framework::CameraInfo* before = TopCamera();
  ASSERT_NE(Arrest(), nullptr);
  RunUntil("arrestPlayer");
  ASSERT_TRUE(Arrested());
  // Clearing the tree ends the machine from outside, before the player is sent away. The arrested
  // flag is then taken back, whereas in the test above it had to stay.
  officer->m_smTree.Clear();
  arrest = nullptr;
  EXPECT_FALSE(Arrested());
  EXPECT_TRUE(player->TestPlayerFlag(PlayerFlags::ControlEnabled));
  EXPECT_EQ(TopCamera(), before);
  EXPECT_EQ(officer->m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE, 0u);
}

TEST_F(ArrestWorld, TheArrestGivesUpWithoutTouchingThePlayer) {
  enum Why { kKnockedDown, kOffItsFeet, kNoTarget };
  for (Why why : {kKnockedDown, kOffItsFeet, kNoTarget}) {
    SCOPED_TRACE(why);
    // The officer is put right at the start of each pass, since the last pass left its own reason
    // to give up behind and would hide whether the new one works.
    officer->m_posture = 0;
    officer->m_characterFlags.mFlags &= ~0x2u;
    officer->m_EOITarget = player;
    if (why == kKnockedDown) officer->m_posture = 2;
    if (why == kOffItsFeet) officer->m_characterFlags.mFlags |= 0x2;
    if (why == kNoTarget) officer->m_EOITarget = nullptr;
    ASSERT_NE(Arrest(), nullptr);
    RunUntil("ended");
    EXPECT_FALSE(Running());
    EXPECT_FALSE(Arrested());
    EXPECT_TRUE(player->TestPlayerFlag(PlayerFlags::ControlEnabled));
  }
}

TEST_F(ArrestWorld, SomebodyElsesArrestEndsThisOneAndLeavesTheirs) {
  // The flag is set before the machine starts, so the machine has not arrested anybody itself and
  // must not clear the flag on its way out.
  player->m_PlayerFlags[0] |= A::kPlayerFlagArrested;
  ASSERT_NE(Arrest(), nullptr);
  RunUntil("ended");
  EXPECT_FALSE(Running());
  EXPECT_TRUE(Arrested()) << "the other officer's arrest stands";
}

TEST_F(ArrestWorld, AChaseThatEndsShortOfThePlayerBarsArrestsForThreeAndAHalfSeconds) {
  officer->SetPosition(ZwV3d{0.0f, 0.0f, 10.0f});
  ASSERT_NE(Arrest(), nullptr);
  // The chase gives up 10 m short (it is ended here: these officers have no
  // clips to run by). "ChaseFailed" is entered and left within one update:
  // the bar is dated from that update's time.
  for (int i = 0; i < 10 && arrest->GetFirstChild() == nullptr; ++i) Step();
  ASSERT_NE(arrest->GetFirstChild(), nullptr) << "chasing";
  // Ends the child only; the arrest then finds the player still out of reach and goes through its
  // failed state.
  arrest->GetFirstChild()->Terminate();
  std::uint32_t failedAt = 0;
  for (int i = 0; i < 40 && Running(); ++i) {
    Step();
    // The time is noted in the step that first shows the timer, because later steps move the clock
    // on and the sum with 3500 ms would no longer fit.
    if (officer->m_DontArrestTimer != 0 && failedAt == 0) failedAt = TULM::Time::g_simTimeElapsedMSec;
  }
  EXPECT_FALSE(Running());
  ASSERT_NE(failedAt, 0u);
  EXPECT_EQ(officer->m_DontArrestTimer, failedAt + 3500u);
  EXPECT_FALSE(Arrested());
}

TEST_F(ArrestWorld, APlayerWhoLeavesOrEntersACarDuringTheChaseEndsIt) {
  for (bool startInCar : {true, false}) {
    SCOPED_TRACE(startInCar ? "leaves" : "enters");
    // At speed 0 the car cannot count as driving off, so the change between car and foot is the
    // only cause left for the ending.
    if (startInCar) SeatPlayerInCar(0.0f);
    else PutPlayerOnFoot();
    ASSERT_NE(Arrest(), nullptr);
    // The machine notes at its start whether the player was in a car, which is what a later change
    // can be measured against.
    EXPECT_EQ((arrest->m_ArrestFlags & A::kFlagStartedInVehicle) != 0, startInCar);
    if (startInCar) PutPlayerOnFoot();
    else SeatPlayerInCar(0.0f);
    RunUntil("ended");
    EXPECT_FALSE(Running());
    EXPECT_FALSE(Arrested());
  }
}

TEST_F(ArrestWorld, ACarDrivingOffEndsTheArrestUnlessItIsHeld) {
  struct Case {
    float speed;
    bool held, ends;
  };
  // The limit lies between 2.2, which is still slow enough, and 2.3, which ends the arrest. A held
  // car is exempt even at 9.
  for (const Case& c : {Case{2.3f, false, true}, Case{2.2f, false, false}, Case{9.0f, true, false}}) {
    SCOPED_TRACE(c.speed);
    ArrestTestCar* c0 = SeatPlayerInCar(c.speed);
    if (c.held) c0->m_VehicleFlags |= A::kCarFlagHeldForArrest;
    ASSERT_NE(Arrest(), nullptr);
    // The transition is asked for directly and no step is run, so no other reason to end can
    // decide the result.
    EXPECT_EQ(arrest->CheckTransition(Ctx(), kStep, A::kTestCarDroveOff, nullptr), c.ends);
    officer->m_smTree.Clear();
    arrest = nullptr;
    PutPlayerOnFoot();
  }
}

TEST_F(ArrestWorld, AnArrestInASlowCarHoldsTheCarAndChasesTheDoor) {
  ArrestTestCar* slow = SeatPlayerInCar(1.0f);
  ASSERT_NE(Arrest(), nullptr);
  // The chase child runs to the player's exit door, 0.4 up.
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = officer;
  // This chase is made by hand, and never attached to the arrest, so that what InitializeChild
  // writes into it can be read. The test therefore has to delete it.
  auto* chase = static_cast<ChaseSM*>(smManager->CreateStateMachineFromTableID(
      SMS::StateMachineManager::GetStateTableIDFromName(ChaseSM::kTableName), &params));
  ASSERT_NE(chase, nullptr);
  arrest->InitializeChild(*chase);
  EXPECT_EQ(chase->m_pNPC.Get(), officer);
  // For a seated player the target is the car and not the player. Bone 3 is the exit bone set in
  // SeatPlayerInCar, found through seat 7 and exit 8.
  EXPECT_EQ(chase->m_pChaseTarget.Get(), slow);
  EXPECT_EQ(chase->m_flags, ChaseSM::CHASE_FLAG_TARGET_BONE | ChaseSM::CHASE_FLAG_TARGET_OFFSET);
  EXPECT_EQ(chase->m_ChaseTargetBoneInfo.m_word, 3u);
  EXPECT_FLOAT_EQ(chase->m_ChaseTargetOffset.y, 0.4f);
  delete chase;

  TULM::Framework::CameraInfo* before = TopCamera();
  RunUntil("arrestPlayerInVehicle");
  ASSERT_EQ(StateName(), "arrestPlayerInVehicle");
  EXPECT_NE(slow->m_VehicleFlags & A::kCarFlagHeldForArrest, 0u);
  EXPECT_TRUE(Arrested());
  EXPECT_EQ(TopCamera(), before) << "the camera is the on-foot arrest's";
  // Held, the car may roll faster without ending the arrest.
  slow->speed = 8.0f;
  RunUntil("teleportPlayer");
  EXPECT_EQ(StateName(), "teleportPlayer");
}

TEST_F(ArrestWorld, TheFineTakesHalfUpToTheCapAndAllOfFive) {
  // The ledger keeps multiples of 5 (999 paying 499 is the fine routine's own
  // case); negative money pays nothing rather than being paid.
  struct Case {
    int money, left;
  };
  // 5 is taken whole, where half would be 2. Of 10, half goes. 1000 pays 500, just the cap, and
  // 3000 pays 500 as well although half would be 1500.
  for (const Case& c : {Case{5, 0}, Case{10, 5}, Case{1000, 500}, Case{1005, 505}, Case{3000, 2500}, Case{0, 0},
                        Case{-40, -40}}) {
    SCOPED_TRACE(c.money);
    ledger->SetMoney(c.money);
    A::ArrestPenalty(player);
    EXPECT_EQ(ledger->GetMoney(), c.left);
  }
  // Without a ledger nothing is taken and nothing breaks.
  ledger.reset();
  A::ArrestPenalty(player);
  A::ArrestPenalty(nullptr);
}

TEST_F(ArrestWorld, ARunningCheckpointMissionFailsInsteadOfTheJail) {
  // ArrestTeleportPlayer is given only the player and reaches the mission through this manager.
  auto missions = std::make_unique<MissionManager>(8u, nullptr, 1u);
  ArrestTestMission mission;
  missions->SetActiveCheckpointMission(&mission);
  A::ArrestTeleportPlayer(player);
  EXPECT_EQ(mission.failedWith, 0x9CACE2DDu);
  // Back to 0, so that the last check can tell a second request from the first one's leftover.
  mission.failedWith = 0;
  mission.returns = false;
  A::ArrestTeleportPlayer(player);
  EXPECT_EQ(mission.failedWith, 0u) << "a mission that does not return sends the player to jail";
  // Locals are destroyed in reverse order, so the mission would go before the manager. The manager
  // is made to forget it, and is then released, while the mission still exists.
  missions->SetActiveCheckpointMission(nullptr);
  missions.reset();
}

}  // namespace

namespace {

// A fixed frame time of 0.05 s, so the fade does not depend on a real clock.
float ArrestFrameTime() { return 0.05f; }

TEST_F(ArrestWorld, TheSentAwayArrestEndsOnceTheScreenFadeHasCompleted) {
  ScreenFX::SetFrameTimeSource(&ArrestFrameTime);
  auto fx = std::make_unique<ScreenFX>();
  ASSERT_NE(Arrest(), nullptr);
  RunUntil("teleportPlayer");
  ASSERT_EQ(StateName(), "teleportPlayer");
  // A fade on its way in holds the arrest; once complete (held at 1.0) it ends.
  fx->fade.Start(1.0f, ScreenFX::DIRECTION_IN, true);
  fx->fade.Update(0.5f);
  EXPECT_LT(fx->fade.GetCompletion(), 1.0f);
  Step();
  EXPECT_EQ(StateName(), "teleportPlayer");
  // 0.5 and 0.6 add up to 1.1 s, past the fade's length of 1.0 s, so it is complete from here on.
  fx->fade.Update(0.6f);
  EXPECT_GE(fx->fade.GetCompletion(), 1.0f);
  RunUntil("ended");
  EXPECT_FALSE(Running());
  EXPECT_TRUE(Arrested()) << "sent away: the arrested flag stays for the jail";
  fx.reset();
  // The source is set through a static call and would outlast this test, so it is taken back after
  // the effects object is gone.
  ScreenFX::SetFrameTimeSource(nullptr);
}

}  // namespace

// The player's hijack on foot and getting in: the action button with the
// hijack offered takes the offered car as the found vehicle, the hijack state starts the
// car's hijack and marks both, and ends after its time, sooner once the car
// reports, at once when the car is gone or its driver fights back; whichever
// way the machine ends, the marks go.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/rand_float.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "player_test_support.h"

namespace playertest {
namespace {

namespace M = TULM::Modules;
namespace SMS = TULM::StateMachineSys;
using TULM::Vehicles::AICarBehavior;
using TULM::Vehicles::WhiteboxCar;

constexpr std::uint32_t kTestHijack = 39;
constexpr std::uint32_t kTestHijackDone = 40;
constexpr std::uint32_t kTestHijackLost = 41;
constexpr std::uint32_t kMsgHijackStart = 57;
constexpr std::uint32_t kMsgHijackEnd = 58;
constexpr int kFlagHijacking = 29;

// The lower body with its time in state open to the tests.
struct LowerBodyProbe : M::PlayerLowerBodySM {
  using M::PlayerLowerBodySM::PlayerLowerBodySM;
  void SetTimeInState(float t) { m_timeInCurState = t; }
};

// The first table position whose value is (or is not) below the hijack's
// failure chance.
std::uint32_t RandPosition(bool fails) {
  for (std::uint32_t i = 0; i <= RandTableMask; ++i)
    if ((Rand01Table[i] < 0.02f) == fails) return i;
  return 0;
}

class PlayerHijack : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    M::NPCManager::Open();
  }
  void TearDown() override {
    RandTablePos = 0;
    car.reset();
    ai.reset();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    M::NPCManager::Close();
    PlayerWorld::TearDown();
  }
  const PXD::CAttributePacket& CarPacket(const char* className) {
    W::ChunkedPacketWriter w(className);
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1});
    return Bind(w.Finish());
  }
  WhiteboxCar* MakeCar() {
    car = std::make_unique<WhiteboxCar>(CarPacket("WhiteboxCar"), 0x4000);
    return car.get();
  }
  AICarBehavior* MakeAICar() {
    ai = std::make_unique<AICarBehavior>(CarPacket("AICarBehavior"), 0x4000);
    return ai.get();
  }
  static M::PlayerLowerBodySM* LowerBody(Player& p) {
    return static_cast<M::PlayerLowerBodySM*>(p.m_smTree.FindStateMachine(M::PlayerLowerBodySM::kStateMachineID));
  }
  std::unique_ptr<LowerBodyProbe> Probe(Player& p) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    return std::make_unique<LowerBodyProbe>(SMS::StateMachineManager::GetStateTableIDFromName("playerLowerBodyStateTable"),
                                            &params);
  }

  std::unique_ptr<WhiteboxCar> car;
  std::unique_ptr<AICarBehavior> ai;
};

// Only the hijack prompt with its car and a fresh press of the action button
// starts a hijack; the press makes the offered car the found vehicle.
TEST_F(PlayerHijack, TheActionButtonWithTheHijackOfferedFindsTheOfferedCar) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  for (int f = 0; f < 3; ++f) Frame(*p);
  M::PlayerLowerBodySM* lower = LowerBody(*p);
  ASSERT_NE(lower, nullptr);
  WhiteboxCar* target = MakeCar();
  struct Case {
    const char* name;
    M::PlayerActions offered;
    bool withCar, pressed, hijacks;
  };
  const Case cases[] = {
      {"hijack offered and pressed", M::ACTION_VEHICLE_HIJACK, true, true, true},
      {"not pressed", M::ACTION_VEHICLE_HIJACK, true, false, false},
      {"getting in offered instead", M::ACTION_VEHICLE, true, true, false},
      {"no car offered", M::ACTION_VEHICLE_HIJACK, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p->SetFoundVehicle(nullptr);
    M::PlayerActionableInfo& info = p->m_ActionableInfo;
    info.m_EnabledActions = 1u << c.offered;
    info.SetActionableVehicle(c.withCar ? target : nullptr);
    Pad(0);
    if (c.pressed) Pad(W::kPadTwo);
    EXPECT_EQ(lower->CheckTransition(0, kStepSeconds, kTestHijack, nullptr), c.hijacks);
    EXPECT_EQ(p->GetFoundVehicle(), c.hijacks ? target : nullptr);
  }
  p->m_ActionableInfo.SetActionableVehicle(nullptr);
  p->SetFoundVehicle(nullptr);
  Destroy(p);
}

// Getting in: the action button with getting in offered and the stick at
// rest takes the offered car as the found vehicle; pushing the stick, the
// hijack offered instead or no car refuses. A script's request to enter the
// found car is consumed whether or not there is one.
TEST_F(PlayerHijack, TheActionButtonWithGettingInOfferedFindsTheCarWithTheStickAtRest) {
  constexpr std::uint32_t kTestEnterVehicle = 15;
  constexpr std::uint32_t kTestFoundVehicleRequest = 38;
  constexpr int kFlagEnterFoundVehicle = 32;
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  for (int f = 0; f < 3; ++f) Frame(*p);
  M::PlayerLowerBodySM* lower = LowerBody(*p);
  ASSERT_NE(lower, nullptr);
  WhiteboxCar* target = MakeCar();
  struct Case {
    const char* name;
    M::PlayerActions offered;
    bool withCar, pressed;
    float stick;
    bool enters;
  };
  const Case cases[] = {
      {"getting in offered and pressed", M::ACTION_VEHICLE, true, true, 0.0f, true},
      {"the stick pushed", M::ACTION_VEHICLE, true, true, 0.9f, false},
      {"not pressed", M::ACTION_VEHICLE, true, false, 0.0f, false},
      {"the hijack offered instead", M::ACTION_VEHICLE_HIJACK, true, true, 0.0f, false},
      {"no car offered", M::ACTION_VEHICLE, false, true, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p->SetFoundVehicle(nullptr);
    M::PlayerActionableInfo& info = p->m_ActionableInfo;
    info.m_EnabledActions = 1u << c.offered;
    info.SetActionableVehicle(c.withCar ? target : nullptr);
    Pad(0, c.stick, 0.0f);
    if (c.pressed) Pad(W::kPadTwo, c.stick, 0.0f);
    EXPECT_EQ(lower->CheckTransition(0, kStepSeconds, kTestEnterVehicle, nullptr), c.enters);
    EXPECT_EQ(p->GetFoundVehicle(), c.enters ? target : nullptr);
  }
  p->m_ActionableInfo.SetActionableVehicle(nullptr);

  for (const bool found : {false, true}) {
    SCOPED_TRACE(found ? "a found car" : "no found car");
    p->SetFoundVehicle(found ? target : nullptr);
    EXPECT_FALSE(lower->CheckTransition(0, kStepSeconds, kTestFoundVehicleRequest, nullptr)) << "not asked";
    p->SetPlayerFlag(kFlagEnterFoundVehicle);
    EXPECT_EQ(lower->CheckTransition(0, kStepSeconds, kTestFoundVehicleRequest, nullptr), found);
    EXPECT_FALSE(p->TestPlayerFlag(kFlagEnterFoundVehicle));
  }
  p->SetFoundVehicle(nullptr);
  Destroy(p);
}

// The hijack state's entry hijacks the found car and marks the player and
// the car; its exit takes both marks off. A hijack that fails marks the car
// as failed instead of under way.
TEST_F(PlayerHijack, TheStateHijacksTheFoundCarAndMarksItWhileItRuns) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  Frame(*p);
  std::unique_ptr<LowerBodyProbe> sm = Probe(*p);
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "fails" : "under way");
    WhiteboxCar* target = MakeCar();
    p->SetFoundVehicle(target);
    RandTablePos = RandPosition(fails);
    sm->HandleStateMessage(0, kStepSeconds, 0, kMsgHijackStart, nullptr);
    EXPECT_TRUE(p->TestPlayerFlag(kFlagHijacking));
    EXPECT_NE(target->m_VehicleFlags & WhiteboxCar::kVehicleFlagPlayerHijackMove, 0u);
    EXPECT_EQ((target->m_VehicleFlags & WhiteboxCar::kVehicleFlagHijackUnderWay) != 0, !fails);
    EXPECT_EQ((target->m_VehicleFlags & WhiteboxCar::kVehicleFlagHijackFailed) != 0, fails);
    sm->HandleStateMessage(0, kStepSeconds, 0, kMsgHijackEnd, nullptr);
    EXPECT_FALSE(p->TestPlayerFlag(kFlagHijacking));
    EXPECT_EQ(target->m_VehicleFlags & WhiteboxCar::kVehicleFlagPlayerHijackMove, 0u);
  }
  // Without a found car the entry only speaks.
  p->SetFoundVehicle(nullptr);
  sm->HandleStateMessage(0, kStepSeconds, 0, kMsgHijackStart, nullptr);
  EXPECT_FALSE(p->TestPlayerFlag(kFlagHijacking));
  sm.reset();
  Destroy(p);
}

// The hijack ends after 2 s, after 1.5 s once the car reports a failed
// hijack (its occupants are out), never without a car; it is lost at once
// without a car and when an AI car's driver flees or fights back, unless it
// is a chase car.
TEST_F(PlayerHijack, TheHijackEndsOnItsTimesAndIsLostWithTheCar) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  Frame(*p);
  std::unique_ptr<LowerBodyProbe> sm = Probe(*p);
  WhiteboxCar* target = MakeCar();
  struct Done {
    const char* name;
    bool withCar;
    float time;
    bool reported, done;
  };
  const Done done[] = {
      {"just begun", true, 0.1f, false, false},
      {"just short of 2 s", true, 1.99f, false, false},
      {"2 s", true, 2.0f, false, true},
      {"1.5 s, reported", true, 1.5f, true, false},
      {"past 1.5 s, reported", true, 1.51f, true, true},
      {"past 1.5 s, not reported", true, 1.51f, false, false},
      {"no car", false, 3.0f, true, false},
  };
  for (const Done& c : done) {
    SCOPED_TRACE(c.name);
    p->SetFoundVehicle(c.withCar ? target : nullptr);
    target->m_VehicleFlags = c.reported ? WhiteboxCar::kVehicleFlagHijackFailed : 0u;
    sm->SetTimeInState(c.time);
    EXPECT_EQ(sm->CheckTransition(0, kStepSeconds, kTestHijackDone, nullptr), c.done);
  }

  AICarBehavior* aiCar = MakeAICar();
  struct Lost {
    const char* name;
    WhiteboxCar* car;
    std::uint32_t aiFlags, vehicleFlags;
    bool lost;
  };
  const Lost lost[] = {
      {"no car", nullptr, 0, 0, true},
      {"a plain car", target, 0, 0, false},
      {"an AI car driving", aiCar, 0, 0, false},
      {"an AI car fleeing", aiCar, AICarBehavior::FLAG_FLEE_OR_RESPONSE, 0, true},
      {"a chase car fleeing", aiCar, AICarBehavior::FLAG_FLEE_OR_RESPONSE, WhiteboxCar::kVehicleFlagChaseCar, false},
  };
  for (const Lost& c : lost) {
    SCOPED_TRACE(c.name);
    p->SetFoundVehicle(c.car);
    aiCar->m_Flags = c.aiFlags;
    aiCar->m_VehicleFlags = c.vehicleFlags;
    EXPECT_EQ(sm->CheckTransition(0, kStepSeconds, kTestHijackLost, nullptr), c.lost);
  }
  p->SetFoundVehicle(nullptr);
  sm.reset();
  Destroy(p);
}

// A car deleted in the middle of the hijack ends it; a machine destroyed in
// the middle leaves neither the player's nor the car's mark and no found car.
TEST_F(PlayerHijack, ACarGoneOrAMachineDestroyedMidwayLeavesNoMarks) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  Frame(*p);
  RandTablePos = RandPosition(false);
  {
    std::unique_ptr<LowerBodyProbe> sm = Probe(*p);
    p->SetFoundVehicle(MakeCar());
    sm->HandleStateMessage(0, kStepSeconds, 0, kMsgHijackStart, nullptr);
    car.reset();
    EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, kTestHijackLost, nullptr));
    EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, kTestHijackDone, nullptr));
    sm->HandleStateMessage(0, kStepSeconds, 0, kMsgHijackEnd, nullptr);
    EXPECT_FALSE(p->TestPlayerFlag(kFlagHijacking));
  }
  WhiteboxCar* target = MakeCar();
  {
    std::unique_ptr<LowerBodyProbe> sm = Probe(*p);
    p->SetFoundVehicle(target);
    sm->HandleStateMessage(0, kStepSeconds, 0, kMsgHijackStart, nullptr);
    ASSERT_TRUE(p->TestPlayerFlag(kFlagHijacking));
  }
  EXPECT_FALSE(p->TestPlayerFlag(kFlagHijacking));
  EXPECT_EQ(target->m_VehicleFlags & WhiteboxCar::kVehicleFlagPlayerHijackMove, 0u);
  EXPECT_EQ(p->GetFoundVehicle(), nullptr);
  Destroy(p);
}

}  // namespace
}  // namespace playertest

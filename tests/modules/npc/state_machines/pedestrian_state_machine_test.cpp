// The pedestrian machine: its dispatch without a graph, its own tests and
// messages, and the graph side (scores, flags, offsets, placement).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_box.h"
#include "modules/dialog/conversation_pool.h"
#include "modules/dialog/conversation_pool_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/pedestrian_graph_walking.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/npc_vehicle_pickup_sm.h"
#include "modules/npc/state_machines/pedestrian_state_machine.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/trafficcontrol/traffic_light.h"
#include "modules/trafficcontrol/traffic_light_manager.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "moving_machines_support.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"

namespace {

using TULM::Framework::Navigation::Graph;
using TULM::Framework::Navigation::GraphClient;
using TULM::Modules::PedestrianStateMachine;
using TULM::Modules::TrafficLight;
using TULM::Modules::TrafficLightManager;
namespace W = quillmoor::writers;
using quillmoor::writers::GraphDesc;
using quillmoor::writers::GraphPropertyValueDesc;
namespace M = TULM::Modules;

using TULM::StateMachineSys::StateMachineManager;

// The time a machine has been in its state, set from a test.
struct StateTime : TULM::StateMachineSys::StateMachine {
  static constexpr float TULM::StateMachineSys::StateMachine::*kMember = &StateTime::m_timeInCurState;
};
void SetTimeInState(TULM::StateMachineSys::StateMachine& sm, float t) { sm.*StateTime::kMember = t; }

GraphPropertyValueDesc U32(std::uint32_t key, std::uint32_t value) {
  GraphPropertyValueDesc v;
  v.hashedName = key;
  v.type = 2;
  v.words[0] = value;
  return v;
}

class Pedestrian : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    if (HasFatalFailure()) return;
    npc = MakeNPC({0.0f, 0.0f, 0.0f});
    ASSERT_NE(npc, nullptr);
  }
  PedestrianStateMachine* Start() { return Run<PedestrianStateMachine>(npc, PedestrianStateMachine::kTableName); }
  bool Test(PedestrianStateMachine& sm, std::uint32_t n) { return sm.CheckTransition(Ctx(npc), kFrame, n, nullptr); }
  void Send(PedestrianStateMachine& sm, std::uint32_t msg) { sm.HandleStateMessage(Ctx(npc), kFrame, 0, msg, nullptr); }

  // Nodes 0 (0,0,0), 1 (10,0,0) and 2 (0,0,10); 0-1 and 0-2 both ways.
  GraphDesc Three() {
    GraphDesc d;
    navtest::SetGuid(d, 0x7ED);
    d.nodes = {navtest::At(0, 0, 0), navtest::At(10, 0, 0), navtest::At(0, 0, 10)};
    navtest::Link(d, 0, 1);
    navtest::Link(d, 0, 2);
    return d;
  }

  M::NPC* npc = nullptr;
};

TEST_F(Pedestrian, WithoutAGraphItExitsOrFleesOffThePathAndThenStands) {
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(sm->m_Interrupt, PedestrianStateMachine::INTERRUPT_Walk);
  EXPECT_GE(sm->m_Offset, -0.25f);
  EXPECT_LE(sm->m_Offset, 0.25f);
  for (int i = 0; i < 4 && Running(npc); ++i) Step(npc);
  EXPECT_FALSE(Running(npc)) << "no graph and no target: exit";

  M::NPC* other = MakeNPC({5.0f, 0.0f, 0.0f});
  PedestrianStateMachine* flee = Run<PedestrianStateMachine>(npc, PedestrianStateMachine::kTableName,
                                                             [&](PedestrianStateMachine& m) {
                                                               m.m_Interrupt = PedestrianStateMachine::INTERRUPT_FLEE;
                                                               m.m_EOITarget.SetTarget(other);
                                                             });
  ASSERT_NE(flee, nullptr);
  for (int i = 0; i < 6; ++i) Step(npc);
  ASSERT_TRUE(Running(npc));
  EXPECT_EQ(flee->GetCurrentStateIndex(), 25u) << "\"noGraphFlee\" ends in \"justStandThere\"";
  EXPECT_EQ(flee->m_Interrupt, PedestrianStateMachine::INTERRUPT_None);
}

TEST_F(Pedestrian, OnlyCriminalsAndInnocentsLookForTaxis) {
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  TULM::Time::g_simTimeElapsedMSec = 400000;
  struct Case {
    M::FamilyType family;
    bool looks;
  } cases[] = {{M::FAMILY_TYPE_INNOCENT, true}, {M::FAMILY_TYPE_CRIMINAL, true}, {static_cast<M::FamilyType>(9), false}};
  for (const Case& c : cases) {
    npc->m_familyType = c.family;
    sm->m_timeToLookForTaxiMsecs = 1;
    EXPECT_EQ(Test(*sm, 39), c.looks) << c.family;
    if (c.looks) {
      EXPECT_GE(sm->m_timeToLookForTaxiMsecs, 401000u);
      EXPECT_LT(sm->m_timeToLookForTaxiMsecs, 701000u);
    } else {
      EXPECT_EQ(sm->m_timeToLookForTaxiMsecs, 0xFFFFFFFFu) << "never again";
    }
  }
  // With a target there is no look, and the schedule stays.
  npc->m_familyType = M::FAMILY_TYPE_INNOCENT;
  sm->m_timeToLookForTaxiMsecs = 1;
  sm->m_EOITarget.SetTarget(MakeNPC({3.0f, 0.0f, 0.0f}));
  EXPECT_FALSE(Test(*sm, 39));
  EXPECT_EQ(sm->m_timeToLookForTaxiMsecs, 1u);
}

// A taxi offers itself through the NPC: the first offer becomes the
// machine's target and ends the looking; a later one is refused and the
// first stays; an NPC without a pedestrian machine takes none.
TEST_F(Pedestrian, TheFirstTaxiToOfferItselfIsTakenAndALaterOneRefused) {
  Dispatch(restest::Section({restest::Full(restest::Asset("chassis", quillmoor::writers::kTestCarChassisId, "HKO",
                                                          proptest::Resource(quillmoor::writers::TestCarChassisDescription())))}));
  auto car = [&](float x) {
    quillmoor::writers::CarDescription d = quillmoor::writers::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    d.named.push_back({"AICarBehavior", {}});
    const PXD::CAttributePacket& packet = Bind(quillmoor::writers::WriteCarPacket(d));
    auto made = std::make_unique<TULM::Vehicles::AICarBehavior>(packet, 0x4000);
    made->HandleAttributes(packet);
    made->SetPosition(ZwV3d{x, 0.5f, 8.0f});
    return made;
  };
  std::unique_ptr<TULM::Vehicles::AICarBehavior> first = car(-3.0f), second = car(3.0f);

  M::NPC* bystander = MakeNPC({2.0f, 0.0f, 0.0f});
  ASSERT_NE(bystander, nullptr);
  bystander->m_flags2 |= M::NPC::kFlags2LookingForTaxi;
  EXPECT_FALSE(bystander->NoticeTaxi(*first)) << "no pedestrian machine";
  EXPECT_NE(bystander->m_flags2 & M::NPC::kFlags2LookingForTaxi, 0u);

  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  Send(*sm, PedestrianStateMachine::kMsgLookingForTaxi);
  ASSERT_NE(npc->m_flags2 & M::NPC::kFlags2LookingForTaxi, 0u);
  EXPECT_TRUE(npc->NoticeTaxi(*first));
  EXPECT_EQ(sm->m_EOITarget.m_pentity.Get(), first.get());
  EXPECT_EQ(npc->m_flags2 & M::NPC::kFlags2LookingForTaxi, 0u);
  EXPECT_TRUE(Test(*sm, 40)) << "with a target it hails";
  EXPECT_FALSE(npc->NoticeTaxi(*second));
  EXPECT_EQ(sm->m_EOITarget.m_pentity.Get(), first.get());

  // The taxi gone, the target goes with it and the next offer is taken.
  first.reset();
  EXPECT_TRUE(Test(*sm, 42)) << "the taxi is gone";
  EXPECT_TRUE(npc->NoticeTaxi(*second));
  EXPECT_EQ(sm->m_EOITarget.m_pentity.Get(), second.get());
  second.reset();
  TULM::Vehicles::AICarBehavior::ClearEntityConnectionList();
}

// The hail and the ride: the taxi is given up once it stops picking up; the
// pedestrian goes to it after 5 s, or after 2 s when the car is slow, only
// while the car pulls over for it; seated, the car counts one more
// occupant (at most two) and takes no other fare.
TEST_F(Pedestrian, AHailedTaxiIsBoardedWhilePullingOverAndTakesNoOtherFare) {
  Dispatch(restest::Section({restest::Full(restest::Asset("chassis", quillmoor::writers::kTestCarChassisId, "HKO",
                                                          proptest::Resource(quillmoor::writers::TestCarChassisDescription())))}));
  quillmoor::writers::CarDescription d = quillmoor::writers::TestWhiteboxCarDescription();
  d.className = "AICarBehavior";
  d.named.push_back({"AICarBehavior", {}});
  const PXD::CAttributePacket& packet = Bind(quillmoor::writers::WriteCarPacket(d));
  auto taxi = std::make_unique<TULM::Vehicles::AICarBehavior>(packet, 0x4000);
  taxi->HandleAttributes(packet);
  taxi->SetPosition(ZwV3d{-3.0f, 0.5f, 8.0f});
  taxi->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_ALLOW_TAXI_PICKUP | TULM::Vehicles::VEHICLE_FLAG_ALLOW_TAXI_DROPOFF;

  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  sm->m_EOITarget.SetTarget(taxi.get());
  EXPECT_FALSE(Test(*sm, 42)) << "a car that picks up is kept";

  // A car standing still: waiting 2 s is enough, but only while it pulls over.
  struct Case {
    float timeInState;
    float pullOver;
    bool boards;
  };
  const Case cases[] = {{1.9f, 1.0f, false}, {2.0f, 1.0f, true}, {2.0f, 0.0f, false}, {6.0f, -1.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeInState);
    SetTimeInState(*sm, c.timeInState);
    taxi->m_PullOverTimer = c.pullOver;
    EXPECT_EQ(Test(*sm, 41), c.boards);
  }

  // The child that boards is given the car and both of its flags.
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  std::unique_ptr<TULM::StateMachineSys::StateMachine> board(smManager->CreateStateMachineFromTableID(
      StateMachineManager::GetStateTableIDFromName(M::GetToAndIntoVehicleSM::kTableName), &params));
  ASSERT_NE(board, nullptr);
  sm->InitializeChild(*board);
  auto& b = static_cast<M::GetToAndIntoVehicleSM&>(*board);
  EXPECT_EQ(b.m_pVehicleToEnter.Get(), taxi.get());
  EXPECT_EQ(b.m_flags, M::GetToAndIntoVehicleSM::GETIN_FLAG_NO_PLAYER_WAIT | M::GetToAndIntoVehicleSM::GETIN_FLAG_DONE_WHEN_SEATED);
  board.reset();

  // Seated: one more occupant, at most two, and no more fares.
  EXPECT_FALSE(Test(*sm, 43)) << "not in a car yet";
  npc->SetVehicle(taxi.get());
  npc->m_behaviorFlags[0] |= 0x8u;
  EXPECT_TRUE(Test(*sm, 43));
  taxi->m_NumOccupants = 1;
  Send(*sm, 48);
  EXPECT_EQ(taxi->m_NumOccupants, 2u);
  EXPECT_EQ(taxi->m_GameplayFlags &
                (TULM::Vehicles::VEHICLE_FLAG_ALLOW_TAXI_PICKUP | TULM::Vehicles::VEHICLE_FLAG_ALLOW_TAXI_DROPOFF),
            0u);
  Send(*sm, 48);
  EXPECT_EQ(taxi->m_NumOccupants, 2u) << "never more than two";
  EXPECT_TRUE(Test(*sm, 42)) << "a car that no longer picks up is given up";
  npc->SetVehicle(nullptr);
  taxi.reset();
  EXPECT_TRUE(Test(*sm, 42)) << "a taxi gone";
  SetTimeInState(*sm, 5.0f);
  EXPECT_TRUE(Test(*sm, 41)) << "a taxi gone after the wait: on to the child, which ends";
  TULM::Vehicles::AICarBehavior::ClearEntityConnectionList();
}

// The off-graph walks: to the recover point when one is due, else to the
// target (an interesting object is reached within 0.95 of its usage
// radius), each raised 0.33; the run flag or the no-ambient bit run.
TEST_F(Pedestrian, TheOffGraphFollowerWalksToTheRecoverPointOrTheTarget) {
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  auto follower = [&] {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = npc;
    return std::unique_ptr<TULM::StateMachineSys::StateMachine>(smManager->CreateStateMachineFromTableID(
        StateMachineManager::GetStateTableIDFromName("FollowPathST"), &params));
  };

  // The NPC draws its walk and run among a few variants.
  std::set<std::uint32_t> walks, runs;
  for (int i = 0; i < 200; ++i) {
    walks.insert(npc->GetWalkAnim());
    runs.insert(npc->GetRunAnim());
  }
  npc->m_recoverPoint = ZwV3d{3.0f, 0.0f, 4.0f};
  npc->m_PXDflags.mFlags |= 0x80000000u;
  M::NPC* target = MakeNPC({8.0f, 0.0f, 0.0f});
  ASSERT_NE(target, nullptr);
  sm->m_EOITarget.SetTarget(target);
  auto first = follower();
  ASSERT_NE(first, nullptr);
  sm->InitializeChild(*first);
  auto& f = static_cast<M::FollowPathStateMachine&>(*first);
  EXPECT_FLOAT_EQ(f.m_finalTargetPos.x, 3.0f);
  EXPECT_FLOAT_EQ(f.m_finalTargetPos.y, 0.33f);
  EXPECT_FLOAT_EQ(f.m_fDesiredProximity, 0.5f);
  EXPECT_EQ(walks.count(f.m_runAnim), 1u) << "it walks there";
  EXPECT_EQ(f.m_idleAnim, npc->GetIdleAnim());

  npc->m_PXDflags.mFlags &= ~0x80000000u;
  sm->m_Flags |= PedestrianStateMachine::kFlagRun;
  auto second = follower();
  sm->InitializeChild(*second);
  auto& g = static_cast<M::FollowPathStateMachine&>(*second);
  EXPECT_FLOAT_EQ(g.m_finalTargetPos.x, target->GetPosition().x);
  EXPECT_FLOAT_EQ(g.m_finalTargetPos.y, target->GetPosition().y + 0.33f);
  EXPECT_FLOAT_EQ(g.m_fDesiredProximity, 0.5f);
  EXPECT_EQ(runs.count(g.m_runAnim), 1u) << "the run flag runs";

  // The pair's turn faces the partner.
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  std::unique_ptr<TULM::StateMachineSys::StateMachine> turn(smManager->CreateStateMachineFromTableID(
      StateMachineManager::GetStateTableIDFromName(M::TurnSeekStateMachine::kSetHeadingToEntityTable), &params));
  ASSERT_NE(turn, nullptr);
  sm->SetPairedAmbientNPC(target);
  sm->InitializeChild(*turn);
  EXPECT_EQ(static_cast<M::TurnSeekStateMachine&>(*turn).m_EOITarget.m_pentity.Get(), target);
}

TEST_F(Pedestrian, FlagTestsClearWhatTheyReadAndTetherNeedsItsBit) {
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  sm->m_Flags = PedestrianStateMachine::kFlagPlayPass | PedestrianStateMachine::kFlagStandStill;
  EXPECT_TRUE(Test(*sm, 22));
  EXPECT_FALSE(Test(*sm, 22));
  EXPECT_TRUE(Test(*sm, 35));
  EXPECT_FALSE(Test(*sm, 35));
  EXPECT_FALSE(Test(*sm, 20)) << "numbers the class does not handle are false";

  // Far from the tether point but untethered: never outside. The tether
  // test waits for its timer: the clock stands past it.
  sm->m_tetherTimer = 0.0f;
  TULM::Time::g_simTimeElapsedMSec = 1000;
  npc->m_tetherPoint = ZwV3d{30.0f, 0.0f, 0.0f};
  npc->m_tetherDistanceSqred = 4.0f;
  npc->m_PXDflags.mFlags &= ~M::NPC::kPXDTethered;
  EXPECT_FALSE(sm->IsOutsideTetherRadius(4.0f));
  EXPECT_FALSE(Test(*sm, 32));
  npc->m_PXDflags.mFlags |= M::NPC::kPXDTethered;
  EXPECT_TRUE(Test(*sm, 31));
  // Beyond r2 + 25 the client is steered home instead of idling.
  EXPECT_FALSE(Test(*sm, 32));
  EXPECT_FLOAT_EQ(npc->m_GraphClient.m_TargetPosition[0], 30.0f);
  npc->m_tetherPoint = ZwV3d{4.0f, 0.0f, 0.0f};
  EXPECT_TRUE(Test(*sm, 32));

  // Six reversals make a flee cower.
  npc->m_PXDflags.mFlags &= ~M::NPC::kPXDTethered;
  sm->m_numTimesFleeReversed = 5;
  EXPECT_FALSE(Test(*sm, 31));
  sm->m_numTimesFleeReversed = 6;
  EXPECT_TRUE(Test(*sm, 31));
}

TEST_F(Pedestrian, ABriskWalkerRunsAndOthersWalkAtTheirOwnSpeed) {
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  TULM::StateMachineSys::StateMessageData walking{};
  walking.m_data.i = PedestrianStateMachine::MOVE_STATUS_Walking;
  npc->m_flags |= M::NPC::kFlagDesignerSwitch;
  sm->HandleStateMessage(Ctx(npc), kFrame, 0, 13, &walking);
  EXPECT_EQ(sm->m_MoveStatus, PedestrianStateMachine::MOVE_STATUS_Running);
  EXPECT_FLOAT_EQ(sm->WalkAnimSpeed(), 1.2f);
  npc->m_flags &= ~M::NPC::kFlagDesignerSwitch;
  sm->HandleStateMessage(Ctx(npc), kFrame, 0, 13, &walking);
  EXPECT_EQ(sm->m_MoveStatus, PedestrianStateMachine::MOVE_STATUS_Walking);
  for (int i = 0; i < 50; ++i) {
    const float s = sm->WalkAnimSpeed();
    EXPECT_GE(s, 0.75f);
    EXPECT_LE(s, 1.25f);
  }
  // The blocked timer starts once in [2.5, 5.0]; its end forbids scenes for 10 s.
  Send(*sm, 20);
  EXPECT_GE(sm->m_BlockedTimer, 2.5f);
  EXPECT_LE(sm->m_BlockedTimer, 5.0f);
  const float first = sm->m_BlockedTimer;
  Send(*sm, 20);
  EXPECT_EQ(sm->m_BlockedTimer, first);
  TULM::Time::g_simTimeElapsedMSec = 20000;
  Send(*sm, 21);
  EXPECT_EQ(sm->m_BlockedTimer, -1.0f);
  EXPECT_FLOAT_EQ(sm->m_ambientPairedTimer, 30.0f);
}

TEST_F(Pedestrian, APartnerGoneOrFinishingLeavesNoDanglingPair) {
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  M::NPC* other = MakeNPC({1.0f, 0.0f, 0.0f});
  PedestrianStateMachine* partner = Run<PedestrianStateMachine>(other, PedestrianStateMachine::kTableName);
  ASSERT_NE(partner, nullptr);
  sm->SetPairedAmbientNPC(other);
  partner->SetPairedAmbientNPC(npc);
  partner->m_Flags |= PedestrianStateMachine::kFlagPaired;
  Send(*sm, 29);
  EXPECT_EQ(sm->GetPairedAmbientNPC(), nullptr);
  EXPECT_EQ(partner->GetPairedAmbientNPC(), nullptr);
  EXPECT_EQ(partner->m_Flags & PedestrianStateMachine::kFlagPaired, 0u);
  // A partner deleted under the pointer is simply gone.
  sm->SetPairedAmbientNPC(other);
  other->m_smTree.Clear();
  delete other;
  EXPECT_EQ(sm->GetPairedAmbientNPC(), nullptr);
  Send(*sm, 29);
}

// Two pedestrians within 2 m start their scene together; with the player's
// word 1 bit 0x20 a running scene ends at the next test and no new one is
// flagged; beyond 50 m the pair is forgotten.
TEST_F(Pedestrian, ThePlayersSceneBitEndsAPairedSceneAndStartsNone) {
  TULM::Modules::Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  M::NPC* other = MakeNPC({1.0f, 0.0f, 0.0f});
  PedestrianStateMachine* partner = Run<PedestrianStateMachine>(other, PedestrianStateMachine::kTableName);
  ASSERT_NE(partner, nullptr);
  sm->SetPairedAmbientNPC(other);
  partner->SetPairedAmbientNPC(npc);

  player->m_behaviorFlags[1] |= 0x20u;
  sm->UpdatePairedAnim();
  EXPECT_EQ(sm->m_Flags & PedestrianStateMachine::kFlagPaired, 0u) << "no scene while the player forbids them";
  player->m_behaviorFlags[1] &= ~0x20u;
  sm->UpdatePairedAnim();
  ASSERT_NE(sm->m_Flags & PedestrianStateMachine::kFlagPaired, 0u);
  EXPECT_NE(partner->m_Flags & PedestrianStateMachine::kFlagPaired, 0u);
  EXPECT_EQ(sm->m_Interrupt, PedestrianStateMachine::INTERRUPT_PAIRED_AMBIENT);
  EXPECT_TRUE(Test(*sm, 12));

  TULM::Time::g_simTimeElapsedMSec = 1000;
  sm->m_ambientPairedTimeInState = 9.0f;
  EXPECT_FALSE(Test(*sm, 21)) << "the scene runs on";
  player->m_behaviorFlags[1] |= 0x20u;
  EXPECT_TRUE(Test(*sm, 21)) << "the player's bit ends it";
  player->m_behaviorFlags[1] &= ~0x20u;

  // The scene's state enters again whenever its animation has finished: a
  // running scene keeps its end (a finished one-shot clip would otherwise
  // move it on every frame and the scene never end); the end of the scene
  // leaves the next one its full 8 s.
  TULM::Time::g_simTimeElapsedMSec = 2000;
  sm->m_ambientPairedTimeInState = 0.0f;
  Send(*sm, PedestrianStateMachine::kMsgPairedStart);
  EXPECT_FLOAT_EQ(sm->m_ambientPairedTimeInState, 10.0f);
  TULM::Time::g_simTimeElapsedMSec = 7000;
  Send(*sm, PedestrianStateMachine::kMsgPairedStart);
  EXPECT_FLOAT_EQ(sm->m_ambientPairedTimeInState, 10.0f) << "entering again keeps the scene's end";
  TULM::Time::g_simTimeElapsedMSec = 10001;
  EXPECT_TRUE(Test(*sm, 21)) << "the scene ends 8 s after it began";
  sm->SetPairedAmbientNPC(other);
  partner->SetPairedAmbientNPC(npc);
  Send(*sm, PedestrianStateMachine::kMsgPairedEnd);
  TULM::Time::g_simTimeElapsedMSec = 10500;
  Send(*sm, PedestrianStateMachine::kMsgPairedStart);
  EXPECT_FLOAT_EQ(sm->m_ambientPairedTimeInState, 18.5f) << "a later scene gets its own 8 s";
  sm->SetPairedAmbientNPC(other);
  partner->SetPairedAmbientNPC(npc);

  // Far apart, the pair dissolves.
  sm->m_Flags &= ~PedestrianStateMachine::kFlagPaired;
  other->SetPosition(ZwV3d{60.0f, 0.0f, 0.0f});
  sm->UpdatePairedAnim();
  EXPECT_EQ(sm->GetPairedAmbientNPC(), nullptr);
  EXPECT_EQ(partner->GetPairedAmbientNPC(), nullptr);
  npc->m_smTree.Clear();
  other->m_smTree.Clear();
  Destroy(player);
}

TEST(PedestrianGraph, ReferencePointFactorAndLaneOffset) {
  struct Case {
    float d2;
    float factor;
  } cases[] = {{0.0f, 4.0f}, {0.72f, 4.0f}, {0.7225f, 1.0f}, {2.2f, 1.0f}, {2.25f, 0.5f}, {9.0f, 0.5f}, {9.01f, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(M::RefPointSpeedFactor(c.d2, false), c.factor) << c.d2;
  EXPECT_EQ(M::RefPointSpeedFactor(20.0f, true), 1.0f);

  EXPECT_FLOAT_EQ(M::LaneOffsetMetres(0.25f, 2.0f), 0.5f);
  EXPECT_EQ(M::LaneOffsetMetres(0.25f, 0.02f), 0.0f);
  EXPECT_EQ(M::LaneOffsetMetres(0.25f, 1700.0f), 0.0f);
  EXPECT_EQ(M::LaneOffsetMetres(std::numeric_limits<float>::quiet_NaN(), 2.0f), 0.0f);
  EXPECT_EQ(M::LaneOffsetMetres(0.25f, std::numeric_limits<float>::quiet_NaN()), 0.0f);

  GraphClient client;
  client.m_CurrentYaw = 0.0f;
  const ZwV3d at{1.0f, 0.0f, 1.0f};
  ZwV3d out{};
  M::AdjustPosByOffset(client, &at, 0.5f, out);
  EXPECT_FLOAT_EQ(out.x, 0.5f);
  EXPECT_FLOAT_EQ(out.z, 1.0f);
}

TEST_F(Pedestrian, DensityFlagsAndFleeScoresComeFromTheGraphProperties) {
  GraphDesc d = Three();
  // Instances: 0 density 1, 1 density 2, 2 flee goal node, 3 no-despawn node.
  d.propertyInstances = {{U32(M::kPropPedDensity, 1)},
                         {U32(M::kPropPedDensity, 2)},
                         {U32(M::kPropPedNodeFlags, M::kPedNodeFleeGoal)},
                         {U32(M::kPropPedNodeFlags, M::kPedNodeNoDespawn)}};
  d.connections[0].propertyInstance = 0;  // 0 -> 1
  d.connections[2].propertyInstance = 1;  // 0 -> 2
  d.nodes[2].propertyInstance = 2;
  navtest::LoadedGraph& g = Load(d);
  ASSERT_NE(g.Get(), nullptr);
  const Graph& graph = *g;
  const Graph::Connection* up = graph.GetNodeConnectionFromDestination(graph.GetNode(0), graph.GetNode(1));
  const Graph::Connection* down = graph.GetNodeConnectionFromDestination(graph.GetNode(0), graph.GetNode(2));
  const Graph::Connection* plain = graph.GetNodeConnectionFromDestination(graph.GetNode(1), graph.GetNode(0));
  ASSERT_TRUE(up && down && plain);
  EXPECT_EQ(M::AdjustNodeScoreForTrafficDensity(graph, *up, 50), 81);
  EXPECT_EQ(M::AdjustNodeScoreForTrafficDensity(graph, *up, 120), 127);
  EXPECT_EQ(M::AdjustNodeScoreForTrafficDensity(graph, *down, 50), 19);
  EXPECT_EQ(M::AdjustNodeScoreForTrafficDensity(graph, *down, 10), 0);
  EXPECT_EQ(M::AdjustNodeScoreForTrafficDensity(graph, *plain, 50), 50);
  EXPECT_EQ(M::AdjustNodeScoreForTrafficDensity(graph, *up, -1), -1);

  EXPECT_EQ(M::GetNodeFlags(&graph, &graph.GetNode(2)), M::kPedNodeFleeGoal);
  EXPECT_EQ(M::GetNodeFlags(&graph, &graph.GetNode(0)), 0u);
  EXPECT_EQ(M::GetNodeFlags(nullptr, &graph.GetNode(2)), 0u);
  EXPECT_EQ(M::GetConnFlags(&graph, nullptr), 0u);

  // Node 1 and node 2 are dead ends (their one connection leads back to 0);
  // node 2 is also a flee goal, but an unflagged dead end scores 127.
  GraphClient client;
  Graph::NodeHandle from, toGoal, toEnd;
  from.Set(graph, graph.GetNode(0));
  toGoal.Set(graph, graph.GetNode(2));
  toEnd.Set(graph, graph.GetNode(1));
  EXPECT_EQ(M::FleeNodeEvalCallback(client, from, toEnd), 127);
  EXPECT_EQ(M::FleeNodeEvalCallback(client, from, toGoal), 127);
  // Flagged 0x2, the dead end is no escape: the goal flag alone gives 126.
  GraphDesc d2 = d;
  navtest::SetGuid(d2, 0x7EE);
  d2.nodes[2].propertyInstance = 2;
  d2.propertyInstances[2] = {U32(M::kPropPedNodeFlags, M::kPedNodeFleeGoal | M::kPedNodeNoDespawn)};
  navtest::LoadedGraph& g2 = Load(d2);
  ASSERT_NE(g2.Get(), nullptr);
  Graph::NodeHandle from2, goal2;
  from2.Set(*g2, g2->GetNode(0));
  goal2.Set(*g2, g2->GetNode(2));
  EXPECT_EQ(M::FleeNodeEvalCallback(client, from2, goal2), 126);
  // A missing to-node gets no escape score.
  Graph::NodeHandle none;
  EXPECT_LT(M::FleeNodeEvalCallback(client, from, none), 126);
}

// A node's scripted sequence is offered only when enabled, allowed at this
// moment (placement or arrival), drawn by its chance and, with a users'
// list, only to those listed; a node without the sequence offers nothing.
TEST_F(Pedestrian, ANodeOffersItsSequenceOnlyWhenEnabledAllowedNowAndDrawn) {
  auto real = [](std::uint32_t key, float value) {
    GraphPropertyValueDesc v;
    v.hashedName = key;
    v.type = 3;
    std::memcpy(&v.words[0], &value, sizeof value);
    return v;
  };
  GraphPropertyValueDesc sequence;
  sequence.hashedName = TULM::Vehicles::RoadGraph::kPedSequence;
  sequence.type = 4;
  sequence.words[0] = 0x5E0;
  sequence.words[3] = 7;
  GraphPropertyValueDesc users = sequence;
  users.hashedName = TULM::Vehicles::RoadGraph::kPedSequenceUsers;
  users.words[0] = 0xDEAD;  // names nothing
  struct Case {
    const char* what;
    std::vector<GraphPropertyValueDesc> props;
    int onPlacement;
    bool offered;
  };
  const std::uint32_t kFlags = TULM::Vehicles::RoadGraph::kPedSequenceFlags;
  const std::uint32_t kStart = TULM::Vehicles::RoadGraph::kPedSequenceStart;
  const std::uint32_t kDay = TULM::Vehicles::RoadGraph::kPedSequenceDay;
  const Case cases[] = {
      {"enabled, no start mask", {sequence, U32(kFlags, 1)}, 0, true},
      {"not enabled", {sequence, U32(kFlags, 0)}, 0, false},
      {"no flags", {sequence}, 1, false},
      {"arrival only, on placement", {sequence, U32(kFlags, 1), U32(kStart, 2)}, 1, false},
      {"arrival only, arriving", {sequence, U32(kFlags, 1), U32(kStart, 2)}, 0, true},
      {"placement only, arriving", {sequence, U32(kFlags, 1), U32(kStart, 1)}, 0, false},
      {"certain by day", {sequence, U32(kFlags, 1), real(kDay, 1.0f)}, 0, true},
      {"never by day", {sequence, U32(kFlags, 1), real(kDay, -1.0f)}, 0, false},
      {"a users' list naming nothing", {sequence, U32(kFlags, 1), users}, 0, false},
      {"no sequence", {U32(kFlags, 1)}, 0, false},
  };
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GraphDesc d = Three();
    navtest::SetGuid(d, 0x900 + n++);
    d.propertyInstances = {c.props};
    d.nodes[0].propertyInstance = 0;
    navtest::LoadedGraph& g = Load(d);
    ASSERT_NE(g.Get(), nullptr);
    Graph::NodeHandle from, to;
    from.Set(*g, g->GetNode(0));
    to.Set(*g, g->GetNode(1));
    GraphClient& client = npc->m_GraphClient;
    ZwV3d at{1.0f, 0.0f, 0.0f}, dir{1.0f, 0.0f, 0.0f};
    client.SetPositionToNode(to, &at, &dir, false, &from);
    npc->m_scriptedSequenceID = TULM::Common::guid128_t(0, 0, 0, 0);
    npc->m_scriptedSequenceTargetFlags.mFlags = 0;
    M::CheckForScriptedSequence(*sm, client, GraphClient::PREVIOUS_NODE, c.onPlacement);
    EXPECT_EQ(npc->m_scriptedSequenceID == TULM::Common::guid128_t(0x5E0, 0, 0, 7), c.offered);
    EXPECT_EQ((npc->m_scriptedSequenceTargetFlags.mFlags & M::Sentient::kSequenceQueued) != 0, c.offered);
  }
}

// At a lit crosswalk the pedestrian waits while the light is red along its
// way and on green while less than 7 s of the cycle are left; with 7 s or
// more it crosses and forgets the light.
TEST_F(Pedestrian, AtALitCrossingItWaitsOnRedAndForTheLastSevenSecondsOfGreen) {
  TrafficLightManager lights;
  W::ChunkedPacketWriter w("TrafficLight");
  w.InstanceId(TULM::Common::guid128_t(1, 2, 7, 9)).Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1});  // facing +z, beside the crossing
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  std::unique_ptr<TrafficLight> light(static_cast<TrafficLight*>(TrafficLight::MakeNew(packet)));
  ASSERT_NE(light, nullptr);
  light->HandleAttributes(packet);
  light->m_InstanceId = TULM::Common::guid128_t(1, 2, 7, 9);
  ASSERT_TRUE(lights.RegisterTrafficLight(*light));

  // A crosswalk 0 -> 1 along +z, its light the one above (key 1 + 2).
  GraphDesc d;
  navtest::SetGuid(d, 0x7F1);
  d.nodes = {navtest::At(0, 0, 0), navtest::At(0, 0, 10)};
  navtest::Link(d, 0, 1);
  GraphPropertyValueDesc id;
  id.hashedName = M::kPropPedLightId;
  id.type = 4;
  id.words[0] = 1;
  id.words[1] = 2;
  id.words[2] = 7;
  id.words[3] = 9;
  d.propertyInstances = {{U32(M::kPropPedConnFlags, M::kPedConnCrosswalk), id}};
  d.connections[0].propertyInstance = 0;
  d.connections[1].propertyInstance = 0;
  navtest::LoadedGraph& g = Load(d);
  ASSERT_NE(g.Get(), nullptr);

  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  // Its reference point has just entered the crosswalk; it is 1.5 m short
  // of the kerb node (radius 1).
  npc->SetPosition(ZwV3d{0.0f, 0.0f, -1.5f});
  npc->SetHeadingToPosition(ZwV3d{0.0f, 0.0f, 10.0f});
  Graph::NodeHandle from, to;
  from.Set(*g, g->GetNode(0));
  to.Set(*g, g->GetNode(1));
  ZwV3d at{0.0f, 0.0f, 0.2f}, dir{0.0f, 0.0f, 1.0f};
  npc->m_GraphClient.SetPositionToNode(to, &at, &dir, false, &from);
  M::CheckForTrafficControls(*sm, GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE);
  ASSERT_NE(sm->m_Flags & PedestrianStateMachine::kFlagHasLight, 0u);
  EXPECT_EQ(sm->m_TrafficControlGUID, 3u);
  EXPECT_FALSE(M::WaitForTrafficControl(*sm)) << "not at the kerb yet";
  EXPECT_NE(sm->m_Flags & PedestrianStateMachine::kFlagHasLight, 0u) << "the light is kept until it gets there";
  EXPECT_EQ(sm->m_TrafficControlGUID, 3u);

  npc->SetPosition(ZwV3d{0.0f, 0.0f, 2.0f});  // 2 m past the kerb node
  EXPECT_TRUE(M::WaitForTrafficControl(*sm)) << "red along its way";
  EXPECT_NE(sm->m_Flags & PedestrianStateMachine::kFlagWaitingAtLight, 0u);
  lights.UpdateCycle(TrafficLightManager::kCycleTime);  // the flip: green along
  bool known = false;
  ASSERT_FALSE(lights.IsRed(TULM::Common::guid32_t(3), dir, &known));
  lights.m_TimeRemainingInCycle = 6.9f;
  EXPECT_TRUE(M::WaitForTrafficControl(*sm)) << "6.9 s of green left";
  lights.m_TimeRemainingInCycle = 7.0f;
  EXPECT_FALSE(M::WaitForTrafficControl(*sm)) << "7.0 s of green left";
  EXPECT_EQ(sm->m_Flags & (PedestrianStateMachine::kFlagHasLight | PedestrianStateMachine::kFlagWaitingAtLight), 0u);
  EXPECT_EQ(sm->m_TrafficControlGUID, 0u);
  lights.UnregisterTrafficLight(*light);
}

bool Clear(const ZwV3d&, const ZwV3d&) { return true; }
bool Blocked(const ZwV3d&, const ZwV3d&) { return false; }

TEST_F(Pedestrian, PlacementNeverTakesACrosswalkAndGivesUpAfterFourFailedSightTests) {
  // A crosswalk 0-1 passes right by the point; the walkable 2-3 is 3 m off.
  GraphDesc d;
  navtest::SetGuid(d, 0x7EF);
  d.nodes = {navtest::At(-5, 0, 0.2f), navtest::At(5, 0, 0.2f), navtest::At(-5, 0, 3), navtest::At(5, 0, 3)};
  navtest::Link(d, 0, 1);
  navtest::Link(d, 2, 3);
  d.propertyInstances = {{U32(M::kPropPedConnFlags, M::kPedConnCrosswalk)}};
  d.connections[0].propertyInstance = 0;
  d.connections[1].propertyInstance = 0;
  navtest::LoadedGraph& g = Load(d);
  ASSERT_NE(g.Get(), nullptr);
  const ZwV3d heading{1.0f, 0.0f, 0.0f};
  const ZwV3d p{0.0f, 0.0f, 0.0f};

  M::ResetNodeVisitor visitor(heading, g.Get(), nullptr, false);
  visitor.m_pLineOfSight = &Clear;
  g->VisitNearestNodes(p, visitor, 5625.0f);
  ASSERT_NE(visitor.m_pNextNode, nullptr);
  EXPECT_EQ(visitor.m_pNextNode, &g->GetNode(3)) << "walks the way it wants to go";
  EXPECT_EQ(visitor.m_pPrevNode, &g->GetNode(2));
  EXPECT_FLOAT_EQ(visitor.m_closestPosOnConn.z, 3.0f);
  EXPECT_FLOAT_EQ(visitor.m_bestDistanceSq, 9.0f + 4.0f * (1.1f - 5.0f / std::sqrt(34.0f)));
  EXPECT_TRUE(visitor.IsGraphAcceptable(*g));

  M::ResetNodeVisitor blind(heading, g.Get(), nullptr, false);
  blind.m_pLineOfSight = &Blocked;
  g->VisitNearestNodes(p, blind, 5625.0f);
  EXPECT_EQ(blind.m_pNextNode, nullptr);
  EXPECT_LE(blind.m_lineOfSightChecks, 4u);
}

}  // namespace

namespace {

TEST_F(Pedestrian, OnAGraphItIsPlacedOnAConnectionAndWalksAfterItsReferencePoint) {
  GraphDesc d = Three();
  navtest::LoadedGraph& g = Load(d);
  ASSERT_NE(g.Get(), nullptr);
  npc->m_GraphID = TULM::Common::guid128_t(0x7ED, 0x11, 0x22, 0x33);
  npc->SetHeadingToPosition(ZwV3d{10.0f, 0.0f, 0.3f});
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  for (int i = 0; i < 10; ++i) Step(npc);
  ASSERT_TRUE(Running(npc));
  EXPECT_EQ(sm->GetCurrentStateIndex(), 4u) << "\"walk\"";
  const GraphClient& client = npc->m_GraphClient;
  ASSERT_TRUE(static_cast<bool>(client.GetNode(GraphClient::NEXT_NODE)));
  EXPECT_EQ(client.GetNode(GraphClient::NEXT_NODE).GetNode(), &g->GetNode(1)) << "the connection it faces";
  EXPECT_EQ(sm->m_Flags & PedestrianStateMachine::kFlagStandStill, 0u);
  EXPECT_FALSE(M::IsInCrossWalk(*sm));
  EXPECT_FALSE(M::WaitForTrafficControl(*sm)) << "no light on the connection";
}

}  // namespace

namespace {

// The character's pass clears the proxy's velocity before the machines run,
// so a walker's speed is read from how far it moved since the frame before.
TEST_F(Pedestrian, AWalkerMovedSinceTheFrameBeforeIsNotStuckAndItsReferencePointRuns) {
  GraphDesc d = Three();
  navtest::LoadedGraph& g = Load(d);
  ASSERT_NE(g.Get(), nullptr);
  npc->m_GraphID = TULM::Common::guid128_t(0x7ED, 0x11, 0x22, 0x33);
  npc->SetHeadingToPosition(ZwV3d{10.0f, 0.0f, 0.3f});
  PedestrianStateMachine* sm = Start();
  ASSERT_NE(sm, nullptr);
  for (int i = 0; i < 10; ++i) Step(npc);
  ASSERT_EQ(sm->GetCurrentStateIndex(), 4u) << "\"walk\"";

  const GraphClient& client = npc->m_GraphClient;
  std::uint32_t& frame = TULM::Time::g_elapsedFrameCount;
  const auto walkFrame = [&](float step) {
    ++frame;
    npc->ClearVelocity();  // as the character's pass leaves it
    const ZwV3d p = npc->GetPosition();
    npc->SetPosition(ZwV3d{p.x + step, p.y, p.z});
    M::PedestrianUpdatePosition(*sm, kFrame);
  };
  sm->m_StuckTimer = 0.0f;
  walkFrame(0.0f);
  ZwV3d before;
  client.GetPosition(before);
  for (int i = 0; i < 12; ++i) walkFrame(0.05f);  // 1.5 m/s
  EXPECT_FLOAT_EQ(sm->m_StuckTimer, 0.0f) << "walking at 1.5 m/s";
  EXPECT_FALSE(sm->_IsStuck(false));
  ZwV3d after;
  client.GetPosition(after);
  EXPECT_GT(after.x - before.x, 0.3f) << "the reference point runs ahead at the walker's speed";

  // Standing, it is stuck after 0.3 s; a jump over frames is no speed.
  for (int i = 0; i < 10; ++i) walkFrame(0.0f);
  EXPECT_TRUE(sm->_IsStuck(false));
  sm->m_StuckTimer = 0.0f;
  frame += 5;
  walkFrame(2.0f);
  EXPECT_GT(sm->m_StuckTimer, 0.0f) << "moved since a frame long ago: no speed measured";
  walkFrame(0.004f);
  EXPECT_GT(sm->m_StuckTimer, kFrame) << "0.12 m/s is under the stuck speed";
}

}  // namespace

namespace {

// A pair meeting on the pavement: the scene's start takes a conversation
// from the pool for the pair's genders, ours first, and stores it in both
// machines; finishing clears both. Without a pool for the genders, or with
// its box already speaking, none starts.
class PedestrianPair : public Pedestrian {
 protected:
  void SetUp() override {
    Pedestrian::SetUp();
    if (HasFatalFailure()) return;
    pools = std::make_unique<M::ConversationPoolManager>();
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    partner = MakeNPC({1.0f, 0.0f, 0.0f});
    ASSERT_NE(partner, nullptr);
  }
  void TearDown() override {
    if (player != nullptr) Destroy(player);
    objects.clear();
    pools.reset();
    Pedestrian::TearDown();
  }
  template <typename T>
  T& Place(const char* className, const TULM::Common::guid128_t& id,
           const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    W::ChunkedPacketWriter w(className);
    w.InstanceId(id);
    w.Section(className);
    fill(w);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    objects.emplace_back(static_cast<T*>(T::MakeNew(packet)));
    objects.back()->HandleAttributes(packet);
    return *static_cast<T*>(objects.back().get());
  }
  M::SingleEventChatterBox& Box(std::uint32_t n) {
    return Place<M::SingleEventChatterBox>("SingleEventChatterBox", {0xC0, 0xB, 0, n}, [](W::ChunkedPacketWriter&) {});
  }
  // A pool of one box for the first and second speaker's genders.
  void Pool(std::uint32_t n, std::uint32_t box, M::ConversationTargetGender g1, M::ConversationTargetGender g2) {
    Place<M::ConversationPool>("ConversationPool", {0xC0, 0xF, 0, n}, [&](W::ChunkedPacketWriter& w) {
      w.Word(M::ConversationPool::kGender1, static_cast<std::uint32_t>(g1));
      w.Word(M::ConversationPool::kGender2, static_cast<std::uint32_t>(g2));
      w.Guid(M::ConversationPool::kFirstBox, {0xC0, 0xB, 0, box}).Float(M::ConversationPool::kFirstBox + 1, 1.0f);
    });
  }
  // Both on their pedestrian machines, paired with each other.
  std::pair<PedestrianStateMachine*, PedestrianStateMachine*> Pair(bool weFemale, bool theyFemale) {
    npc->m_PXDflags.mFlags = weFemale ? npc->m_PXDflags.mFlags | M::NPC::kPXDFemale
                                      : npc->m_PXDflags.mFlags & ~M::NPC::kPXDFemale;
    partner->m_PXDflags.mFlags = theyFemale ? partner->m_PXDflags.mFlags | M::NPC::kPXDFemale
                                            : partner->m_PXDflags.mFlags & ~M::NPC::kPXDFemale;
    auto* ours = Start();
    auto* theirs = Run<PedestrianStateMachine>(partner, PedestrianStateMachine::kTableName);
    if (ours == nullptr || theirs == nullptr) return {nullptr, nullptr};
    ours->m_pPairedPedestrianNPC = partner;
    theirs->m_pPairedPedestrianNPC = npc;
    return {ours, theirs};
  }

  std::unique_ptr<M::ConversationPoolManager> pools;
  M::Player* player = nullptr;
  M::NPC* partner = nullptr;
  std::vector<std::unique_ptr<TULM::Framework::Base>> objects;
};

TEST_F(PedestrianPair, StartsThePooledConversationForItsGendersInBothMachines) {
  M::SingleEventChatterBox& mixed = Box(0);
  M::SingleEventChatterBox& men = Box(1);
  Pool(0, 0, M::CONVTARGET_MALE, M::CONVGENDER_FEMALE);
  Pool(1, 1, M::CONVTARGET_MALE, M::CONVTARGET_MALE);
  const struct {
    bool weFemale, theyFemale;
    M::ChatterBoxBase* expected;
  } cases[] = {
      {false, true, &mixed},   // a man first, a woman second
      {false, false, &men},    // two men
      {true, false, nullptr},  // a woman first: no pool has her first
      {true, true, nullptr},   // two women: none
  };
  for (const auto& c : cases) {
    auto [ours, theirs] = Pair(c.weFemale, c.theyFemale);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    Send(*ours, PedestrianStateMachine::kMsgPairedStart);
    EXPECT_EQ(ours->m_pConversation.Get(), c.expected) << c.weFemale << c.theyFemale;
    EXPECT_EQ(theirs->m_pConversation.Get(), c.expected) << "the partner holds the same conversation";
    Send(*ours, PedestrianStateMachine::kMsgPairedEnd);
    EXPECT_EQ(ours->m_pConversation.Get(), nullptr);
    EXPECT_EQ(theirs->m_pConversation.Get(), nullptr);
    EXPECT_EQ(theirs->m_pPairedPedestrianNPC.Get(), nullptr) << "the pair is dissolved on both sides";
    npc->m_smTree.Clear();
    partner->m_smTree.Clear();
  }

  // A box already speaking is not taken; without a partner nothing starts.
  mixed.Set(M::ChatterBoxBase::kActivatedConversation, true);
  auto [ours, theirs] = Pair(false, true);
  ASSERT_NE(ours, nullptr);
  Send(*ours, PedestrianStateMachine::kMsgPairedStart);
  EXPECT_EQ(ours->m_pConversation.Get(), nullptr);
  mixed.Set(M::ChatterBoxBase::kActivatedConversation, false);
  ours->m_pPairedPedestrianNPC = nullptr;
  Send(*ours, PedestrianStateMachine::kMsgPairedStart);
  EXPECT_EQ(ours->m_pConversation.Get(), nullptr);
  EXPECT_EQ(theirs->m_pConversation.Get(), nullptr);
}

}  // namespace

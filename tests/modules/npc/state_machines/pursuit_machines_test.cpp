// Chase, follow and back-up; search and ambush: a chase without a target,
// re-planning distances and timing, the chase position, follow ranges for
// crew above or below, back-up distances and a back-up that never ends in
// the open; search scores, scatter points, walk animations, walk limits,
// the ambusher's start and the ambush holding initiative at zero.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/rand_float.h"
#include "framework/core/math_helpers.h"
#include "gunfight_support.h"
#include "../../../navigation/graph_fixture.h"
#include "modules/npc/combat_control.h"
#include "modules/npc/state_machines/backup_sm.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/npc/state_machines/combat_seams_sm.h"
#include "modules/npc/state_machines/follow_sm.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/search_sm.h"
#include "physics/collision_filter.h"
#include "physics/filter_record_registry.h"
#include "physkit/shape.h"
#include "physkit/world.h"

namespace {

using namespace TULM::Modules;
using TULM::StateMachineSys::StateMachineManager;

// The tests drive the machines in two ways. Start and Step run a machine in npc's state tree,
// which shows whole paths through its states. Other tests build a machine directly and hand it
// single messages and transition tests, so one rule can be checked without the rest of the machine
// moving. The base fixture supplies npc, its knowledge K(), the context and the simulated world
// that both ways share.
class PursuitMachinesTest : public gunfighttest::GunfightWorld {
 protected:
  void SetUp() override {
    GunfightWorld::SetUp();
    // A failed ASSERT only returns from the function it stands in, so a failure in the base set-up
    // has to be looked for here before anything is built on top of it.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(BuildNPCChildStateMachines());
  }
  // Binds a directly built machine to npc, in place of what starting it in the tree would do.
  // Fields such as m_pNPC are still set by the tests that need them.
  TULM::Framework::AnimateStateMachineParams Params() {
    TULM::Framework::AnimateStateMachineParams p;
    p.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    p.m_pAnimated = npc;
    return p;
  }
  // Asks one transition test by its id without changing state. Some of these tests have side
  // effects, such as clearing an interrupt or spending a retry, so the number and order of the
  // calls matter.
  bool Test(TULM::StateMachineSys::StateMachine& sm, std::uint32_t id) {
    return sm.CheckTransition(Ctx(), kStep, id, nullptr);
  }
};

// --- chase ---

TEST_F(PursuitMachinesTest, AChaseWithoutATargetEndsOnItsFirstUpdate) {
  auto* chase = Start<ChaseSM>(ChaseSM::kTableName);
  ASSERT_NE(chase, nullptr);
  chase->m_pNPC = npc;
  // One update is enough for the machine to leave the tree, so afterwards only Root() is looked at
  // and not the chase pointer.
  Step();
  EXPECT_EQ(Root(), nullptr);
}

TEST_F(PursuitMachinesTest, TheChasePositionTakesTheOffsetAndAMissingTargetIsTheOrigin) {
  auto params = Params();
  ChaseSM chase(0, &params);
  // Starts away from zero, so that a zero result proves the missing target was written out as the
  // origin and not simply skipped.
  ZwV3d p{1, 1, 1};
  chase.GetChasePosition(p);
  EXPECT_EQ(p.x, 0.0f);
  NPC* t = MakeNPC(ZwV3d{3, 0, 4});
  chase.m_pChaseTarget = t;
  // The offset is set before its flag on purpose: the height stays 0 until
  // CHASE_FLAG_TARGET_OFFSET is raised, then becomes 0 + 1 = 1.
  chase.m_ChaseTargetOffset = ZwV3d{0, 1, 0};
  chase.GetChasePosition(p);
  EXPECT_EQ(p.y, 0.0f) << "the offset needs its flag";
  chase.m_flags |= ChaseSM::CHASE_FLAG_TARGET_OFFSET;
  chase.GetChasePosition(p);
  EXPECT_EQ(p.x, 3.0f);
  EXPECT_EQ(p.y, 1.0f);
}

TEST_F(PursuitMachinesTest, ATargetMovingAFootOrLessNeverRePlansAndFourMetresDoes) {
  auto params = Params();
  ChaseSM chase(0, &params);
  chase.m_pNPC = npc;
  EXPECT_FALSE(chase.ShouldRecalculatePath()) << "no target";
  NPC* t = MakeNPC(ZwV3d{0, 0, 10});
  chase.m_pChaseTarget = t;
  chase.m_lastTargetPos = ZwV3d{0, 0, 10};
  // A move of 0.2 m is under a foot (about 0.3 m), so the current path is kept.
  t->SetPosition(ZwV3d{0.2f, 0, 10});
  EXPECT_FALSE(chase.ShouldRecalculatePath());
  // A refused re-plan must not store the new position. Otherwise a target creeping along in small
  // steps would never add up to a move worth planning for.
  EXPECT_EQ(chase.m_lastTargetPos.x, 0.0f);
  t->SetPosition(ZwV3d{4.0f, 0, 10});
  EXPECT_TRUE(chase.ShouldRecalculatePath());
  EXPECT_EQ(chase.m_lastTargetPos.x, 4.0f) << "planned for the new position";
  // The call that returned true stored x = 4, so the distance measured now is zero and the same
  // move cannot trigger a second plan.
  EXPECT_FALSE(chase.ShouldRecalculatePath()) << "once";
}

TEST_F(PursuitMachinesTest, RePlanningWaitsASecondAfterThePathStarted) {
  auto params = Params();
  ChaseSM chase(0, &params);
  chase.m_pNPC = npc;
  NPC* t = MakeNPC(ZwV3d{0, 0, 10});
  chase.m_pChaseTarget = t;
  // Entering the path state marks the time from which the wait is measured. The target is moved 4
  // m afterwards, so distance already calls for a new plan and only the clock holds it back.
  chase.HandleStateMessage(Ctx(), kStep, 0, ChaseSM::kMsgFollowPathEnter, nullptr);
  t->SetPosition(ZwV3d{4.0f, 0, 10});
  TULM::Time::g_simTimeElapsedMSec += 900;
  EXPECT_FALSE(Test(chase, ChaseSM::kTestRepath)) << "0.9 s";
  // The clock is in milliseconds: 900 is short of a second, and 900 + 200 = 1100 is past it. The
  // refusal at 0.9 s must leave the move pending, or this second question would fail too.
  TULM::Time::g_simTimeElapsedMSec += 200;
  EXPECT_TRUE(Test(chase, ChaseSM::kTestRepath)) << "1.1 s";
}

TEST_F(PursuitMachinesTest, StuckTimeCountsOnlyWhileTheProxyIsStuckAndEndsAfterASecond) {
  auto params = Params();
  ChaseSM chase(0, &params);
  chase.m_pNPC = npc;
  // Half a second is put in beforehand so that the reset to zero can be seen.
  chase.m_stuckTime = 0.5f;
  chase.HandleStateMessage(Ctx(), kStep, 0, ChaseSM::kMsgPathUpdate, nullptr);
  EXPECT_EQ(chase.m_stuckTime, 0.0f) << "not stuck: reset";
  // Exactly one second does not yet count as stuck. The limit has to be exceeded, as the 1.01
  // below does.
  chase.m_stuckTime = 1.0f;
  EXPECT_FALSE(Test(chase, ChaseSM::kTestStuck));
  chase.m_stuckTime = 1.01f;
  EXPECT_TRUE(Test(chase, ChaseSM::kTestStuck));
}

TEST_F(PursuitMachinesTest, AnArmedChaserStrafesOnlyWhenAllowedDrawnAndInRange) {
  auto params = Params();
  ChaseSM chase(0, &params);
  chase.m_pNPC = npc;
  NPC* t = MakeNPC(ZwV3d{0, 0, 10});
  chase.m_pChaseTarget = t;
  Gun* gun = GiveGun(8, 8, 1, true);
  // The target stands 10 m away, so 20 m of effective range covers it and the 9 m set further down
  // does not. Each refusal changes one condition, and range is restored before the holster check
  // so the two cannot be confused.
  gun->m_maxEffectiveRange = 20.0f;
  EXPECT_FALSE(chase.ShouldStrafe()) << "not allowed by the parent";
  chase.m_flags |= ChaseSM::CHASE_FLAG_MAY_STRAFE;
  EXPECT_TRUE(chase.ShouldStrafe());
  gun->m_maxEffectiveRange = 9.0f;
  EXPECT_FALSE(chase.ShouldStrafe()) << "out of range";
  gun->m_maxEffectiveRange = 20.0f;
  npc->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, false);
  EXPECT_FALSE(chase.ShouldStrafe()) << "holstered";
}

TEST_F(PursuitMachinesTest, ALostPathEndsInDoneNoPathAndPassesTheInterruptUp) {
  auto params = Params();
  ChaseSM chase(0, &params);
  chase.m_pNPC = npc;
  NPC* t = MakeNPC(ZwV3d{0, 0, 10});
  chase.m_pChaseTarget = t;
  chase.HandleStateMessage(Ctx(), kStep, 0, ChaseSM::kMsgChaseInit, nullptr);
  EXPECT_FALSE(Test(chase, ChaseSM::kTestPathLost));
  chase.SetInterruptFlag(ChaseSM::kInterruptNoPath);
  // Asking the question uses up the interrupt: a true answer clears the flag, so it is raised
  // afresh wherever a test needs another loss.
  EXPECT_TRUE(Test(chase, ChaseSM::kTestPathLost));
  EXPECT_EQ(chase.GetInterruptFlags() & ChaseSM::kInterruptNoPath, 0u) << "cleared by the test";
  EXPECT_FALSE(Test(chase, ChaseSM::kTestCrewRepathAgain)) << "only hired crew re-path again";
}

// Hired crew whose path to their leader fails plan again at once, once
// per loss, towards the last place the leader was reachable; the next
// failure of the same loss ends the chase as anyone else's does.
TEST_F(PursuitMachinesTest, ACrewMemberWhosePathToItsLeaderFailsPlansAgainOnce) {
  auto params = Params();
  ChaseSM chase(0, &params);
  chase.m_pNPC = npc;
  NPC* leader = MakeNPC(ZwV3d{0, 0, 10});
  chase.m_pChaseTarget = leader;
  npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  // Being hired crew is not enough. The chased character must also be the one npc guards, which
  // the last part of this test shows by taking the guard object away.
  K().GetCombatControl().m_guardObject = leader;
  chase.HandleStateMessage(Ctx(), kStep, 0, ChaseSM::kMsgChaseInit, nullptr);
  // Starting the path records the leader's place as the last known good one, and the retry needs
  // that place to plan towards.
  chase.HandleStateMessage(Ctx(), kStep, 0, ChaseSM::kMsgFollowPathEnter, nullptr);
  EXPECT_NE(chase.m_flags & ChaseSM::CHASE_FLAG_LKG_VALID, 0u) << "the leader's place when the path began";
  chase.SetInterruptFlag(ChaseSM::kInterruptNoPath);
  // The clock has not moved since the path began, so this answer shows that a lost path skips the
  // one-second wait that ordinary re-planning keeps.
  EXPECT_TRUE(Test(chase, ChaseSM::kTestRepath)) << "planned again at once";
  EXPECT_EQ(chase.GetInterruptFlags() & ChaseSM::kInterruptNoPath, 0u);
  EXPECT_NE(chase.m_flags & ChaseSM::CHASE_FLAG_CREW_REPATH, 0u);
  chase.SetInterruptFlag(ChaseSM::kInterruptNoPath);
  // CHASE_FLAG_CREW_REPATH marks the retry as spent. The refusal leaves the interrupt raised, so
  // the path-lost test that follows can still see it and end the chase.
  EXPECT_FALSE(Test(chase, ChaseSM::kTestRepath)) << "once per loss";
  EXPECT_TRUE(Test(chase, ChaseSM::kTestPathLost));
  // Not the leader it guards: no second plan.
  K().GetCombatControl().m_guardObject = nullptr;
  // The spent retry is given back by hand, so that only the missing guard object can explain the
  // refusal.
  chase.m_flags &= ~ChaseSM::CHASE_FLAG_CREW_REPATH;
  chase.SetInterruptFlag(ChaseSM::kInterruptNoPath);
  EXPECT_FALSE(Test(chase, ChaseSM::kTestRepath));
  npc->m_combatNPCFlags &= ~CombatNPC::kFlagHiredCrew;
}

// --- follow ---

TEST_F(PursuitMachinesTest, FollowEndsFromAnyStateWhenItsTargetIsRemoved) {
  NPC* t = MakeNPC(ZwV3d{0, 0, 2});
  auto* follow = Start<FollowSM>(FollowSM::kTableName);
  ASSERT_NE(follow, nullptr);
  follow->m_pNPC = npc;
  follow->m_pFollowTarget = t;
  Step();
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(follow->GetCurrentStateIndex(), 1u) << "standFollow";
  // At 2 m the follower stands; at 30 m it has to leave standFollow, so the removal below is met
  // in a different state.
  t->SetPosition(ZwV3d{0, 0, 30});
  Step();
  ASSERT_NE(Root(), nullptr);
  EXPECT_NE(follow->GetCurrentStateIndex(), 1u) << "chasing";
  // The target is destroyed outright and m_pFollowTarget is not cleared by the test, so the
  // machine has to notice the loss by itself on its next update.
  for (SafePtr<NPC>& n : npcs)
    if (n.Get() == t) {
      delete t;
      n = nullptr;
    }
  Step();
  EXPECT_EQ(Root(), nullptr);
}

TEST_F(PursuitMachinesTest, ACrewFollowerBelowItsLeaderIsOutOfRangeWhateverTheDistance) {
  auto params = Params();
  FollowSM follow(0, &params);
  follow.m_pNPC = npc;
  // Without a target the two questions still give opposite answers: out of range, and not in
  // range.
  EXPECT_TRUE(follow.IsTargetOutOfRange(16.0f)) << "no target";
  EXPECT_FALSE(follow.IsTargetInRange(16.0f));
  // The limits are squared metres. The leader is 1 m across and 3 m up, so the squared distance is
  // 1 + 9 = 10, which is beyond 4 and within 16.
  NPC* leader = MakeNPC(ZwV3d{1, 3, 0});
  follow.m_pFollowTarget = leader;
  EXPECT_FALSE(follow.IsTargetInRange(4.0f)) << "3.16 m away";
  EXPECT_TRUE(follow.IsTargetInRange(16.0f));
  npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  K().GetCombatControl().SetGuardObject(leader);
  // The squared distance is still 10 of the allowed 16, so it is the height alone that puts the
  // leader out of range once npc is crew guarding it.
  EXPECT_TRUE(follow.IsTargetOutOfRange(16.0f)) << "3 m below its leader";
  EXPECT_FALSE(follow.IsTargetInRange(16.0f));
  // At 1.5 m up the height no longer counts against the follower, and the squared distance of 1 +
  // 2.25 = 3.25 decides as usual.
  leader->SetPosition(ZwV3d{1, 1.5f, 0});
  EXPECT_FALSE(follow.IsTargetOutOfRange(16.0f));
  EXPECT_TRUE(follow.IsTargetInRange(16.0f));
  K().GetCombatControl().SetGuardObject(nullptr);
  npc->m_combatNPCFlags &= ~CombatNPC::kFlagHiredCrew;
}

TEST_F(PursuitMachinesTest, CrewInCombatStandsWithinTheGuardRangeLessOneAndMovesBeyondIt) {
  auto params = Params();
  FollowSM follow(0, &params);
  follow.m_pNPC = npc;
  NPC* leader = MakeNPC(ZwV3d{0, 0, 0});
  follow.m_pFollowTarget = leader;
  npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  K().GetCombatControl().SetGuardObject(leader);
  // The range is kept squared, so 36 means 6 m.
  K().GetCombatControl().SetGuardRangeSquared(36.0f);
  K().SetSituationFlag(SIT_HASACTIVEENEMY);
  struct Row {
    float x;
    bool stands, moves;
  } rows[] = {{5.8f, true, false}, {5.95f, false, false}, {6.1f, false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    leader->SetPosition(ZwV3d{r.x, 0, 0});
    EXPECT_EQ(Test(follow, FollowSM::kTestInStandRange), r.stands);
    EXPECT_EQ(Test(follow, FollowSM::kTestOutOfStandRange), r.moves);
  }
  K().GetCombatControl().SetGuardObject(nullptr);
  npc->m_combatNPCFlags &= ~CombatNPC::kFlagHiredCrew;
}

// --- back-up ---

TEST_F(PursuitMachinesTest, BackUpDistancesComeFromTheGunsRange) {
  Gun* gun = GiveGun(8, 8, 1, true);
  gun->m_maxEffectiveRange = 20.0f;
  // The distance does not grow in step with the range: 20 m gives 9.1 and 4 m gives 3.0. Having no
  // gun is a valid case with its own distance of 2.3.
  EXPECT_FLOAT_EQ(BackupSM::GetMaxBackUpDist(gun), 9.1f);
  gun->m_maxEffectiveRange = 4.0f;
  EXPECT_FLOAT_EQ(BackupSM::GetMaxBackUpDist(gun), 3.0f);
  EXPECT_FLOAT_EQ(BackupSM::GetMaxBackUpDist(nullptr), 2.3f);
  auto params = Params();
  BackupSM backup(0, &params);
  EXPECT_EQ(backup.GetBackupAnim(), BackupSM::kAnimBackup);
  // The gun is changed after the machine was built, so the animation has to be looked up at each
  // call and not kept from construction.
  gun->m_gunAnimType = 3;
  EXPECT_EQ(backup.GetBackupAnim(), BackupSM::kAnimBackupTwoHanded);
}

TEST_F(PursuitMachinesTest, BackingUpInTheOpenNeverEndsByItselfAndTheProbeIsGivenBack) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0, 0, 10});
  // The count before the start is the baseline for the filter record that the machine's probe
  // takes out.
  const std::size_t before = TULM::Havok::FilterRecordRegistry::Get().Size();
  ASSERT_NE(Start<BackupSM>(BackupSM::kTableName), nullptr);
  // A hundred steps make five seconds, so each step is 0.05 s.
  for (int i = 0; i < 100; ++i) Step();
  ASSERT_NE(Root(), nullptr) << "still backing up after 5 s";
  EXPECT_EQ(Root()->GetCurrentStateIndex(), 1u) << "backupMove";
  // The tree is cleared in the middle of the move, so the probe's record has to be released when
  // the machine is torn down and not only when it reaches an end state.
  npc->m_smTree.Clear();
  EXPECT_EQ(TULM::Havok::FilterRecordRegistry::Get().Size(), before);
}

// --- search and ambush ---

TEST_F(PursuitMachinesTest, CandidateNodesScoreAlongAcrossAndAgainstThePushAwayDirection) {
  quillmoor::writers::GraphDesc desc;
  // With the push along +x, the first node lies along it, the second across it and the third
  // against it. The fourth also lies along it, but at 40 m it is outside the guard range.
  for (const ZwV3d& p : {ZwV3d{5, 0, 0}, ZwV3d{0, 0, 5}, ZwV3d{-5, 0, 0}, ZwV3d{40, 0, 0}}) {
    quillmoor::writers::GraphNodeDesc n;
    n.pos[0] = p.x, n.pos[1] = p.y, n.pos[2] = p.z;
    desc.nodes.push_back(n);
  }
  navtest::LoadedGraph graph(desc);
  ASSERT_NE(graph.Get(), nullptr);
  using Handle = TULM::Framework::Navigation::Graph::NodeHandle;
  auto params = Params();
  SearchSM search(0, &params);
  // The callback is static and finds its search through the client's user data, so this pointer
  // has to be set before any node is scored.
  npc->m_GraphClient.m_pUserData = &search;
  // A tethered guard point at the origin with a 20 m range.
  constexpr std::uint32_t kTether =
      CombatControl::kGuardPointActive | CombatControl::kGuardPointIsTether | CombatControl::kTetheredGuard;
  K().GetCombatControl().SetFlag(kTether, true);
  // 400 is 20 m squared; the node at 40 m has 1600 and scores 0 even though its direction is the
  // best one.
  K().GetCombatControl().SetGuardRangeSquared(400.0f);
  K().m_vCrowdedDir = ZwV3d{2, 0, 0};  // a push of any length counts by its direction
  // The first three scores equal 127 divided by 1, 2 and 3 with the fraction dropped: 127, 63 and
  // 42.
  const int expected[4] = {127, 63, 42, 0};
  for (unsigned i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Handle candidate(*graph, graph->GetNode(i));
    EXPECT_EQ(SearchSM::NodeEvalCallback(npc->m_GraphClient, Handle(), candidate), expected[i]);
  }
  // A zero push has no direction to compare with. The node that scored 127 a moment ago now gets
  // the middle score of 63.
  K().m_vCrowdedDir = ZwV3d{0, 0, 0};
  EXPECT_EQ(SearchSM::NodeEvalCallback(npc->m_GraphClient, Handle(), Handle(*graph, graph->GetNode(0))), 63)
      << "no friends close by: across";
  EXPECT_EQ(SearchSM::NodeEvalCallback(npc->m_GraphClient, Handle(), Handle()), 0) << "an empty handle";
  K().GetCombatControl().SetFlag(kTether, false);
  // The client outlives this local search, so its user data goes back to npc.
  npc->m_GraphClient.m_pUserData = npc;
}

TEST_F(PursuitMachinesTest, AScatterRayThatHitsAWallStopsTwoMetresShortOfIt) {
  // Rewinding the random table makes the scatter direction repeatable; the second half rewinds
  // again so its ray angle can be worked out from the first entry.
  RandTablePos = 0;
  ZwV3d miss{0, 1, 0};
  SearchSM::SafeScatterStartPoint(miss, 5.5f);
  EXPECT_NEAR(std::sqrt(miss.x * miss.x + miss.z * miss.z), 5.5f, 1e-4f) << "a miss goes the whole way";
  // A wall 1.5 m away in every direction: a box round the start point.
  hkBoxShape* shape = new hkBoxShape(hkVector4(0.2f, 3.0f, 3.0f));
  hkRigidBody* walls[4];
  // The centres are 1.7 m out and the boxes are 0.2 m thick each way from their centre, which puts
  // the inner faces at 1.5 m.
  const float xs[4] = {1.7f, -1.7f, 0.0f, 0.0f};
  const float zs[4] = {0.0f, 0.0f, 1.7f, -1.7f};
  for (int i = 0; i < 4; ++i) {
    hkRigidBodyCinfo info;
    // The first two walls share one shape, and the other two each get their own. A body holds its
    // own reference to its shape, so the creator's reference is dropped once per shape: inside the
    // loop for the separate ones, after it for the shared one.
    info.m_shape = i < 2 ? shape : new hkBoxShape(hkVector4(3.0f, 3.0f, 0.2f));
    info.m_position = hkVector4(xs[i], 0.0f, zs[i]);
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
    walls[i] = new hkRigidBody(info);
    if (i >= 2) info.m_shape->removeReference();
    world->addEntity(walls[i]);
  }
  shape->removeReference();
  RandTablePos = 0;
  ZwV3d p{0, 1, 0};
  SearchSM::SafeScatterStartPoint(p, 5.5f);
  // Rebuilds the ray's angle from the table entry it used, as a full turn times a value between 0
  // and 1.
  const float a = 6.2831855f * Rand01Table[0];
  // Projects the result onto the ray: positive is ahead of the start, negative behind it. A wall
  // met squarely at 1.5 m gives 1.5 - 2 = -0.5, so the two metres are taken off in full even when
  // that passes the start point.
  const float along = p.x * std::cos(a) + p.z * std::sin(a);
  EXPECT_LT(along, 0.0f) << "behind the start point";
  EXPECT_GT(along, -2.0f);
  for (hkRigidBody* w : walls) {
    // The body leaves the world first, and then the reference from its creation is dropped.
    world->removeEntity(w);
    w->removeReference();
  }
}

TEST_F(PursuitMachinesTest, SearchWalksRunFarFromTheTargetOrAboveItAndUseTheSearchWalkClose) {
  GiveGun(8, 8, 2, true);
  auto params = Params();
  SearchSM search(0, &params);
  search.ValidateRangeForAnims();
  // No target counts as within range, so the flag has a defined value before anyone has been seen.
  EXPECT_TRUE(search.m_withinRange) << "no target";
  NPC* t = Target(ZwV3d{0, 0, 25});
  search.ValidateRangeForAnims();
  EXPECT_FALSE(search.m_withinRange) << "25 m";
  // The target is under 6 m away in a straight line here, so the height must be what fails the
  // check.
  t->SetPosition(ZwV3d{0, 3, 5});
  search.ValidateRangeForAnims();
  EXPECT_FALSE(search.m_withinRange) << "3 m up";
  t->SetPosition(ZwV3d{0, 0, 10});
  search.ValidateRangeForAnims();
  EXPECT_TRUE(search.m_withinRange) << "10 m on the same level";
  // Asked while m_withinRange is still true from the check above. Holstering the gun below changes
  // both this animation and the one for a failed search.
  EXPECT_EQ(search.GetSearchWalkAnim(), 0x2B838CDFu);
  EXPECT_EQ(GetSearchFailedAnim(npc), 0x675E71F6u);
  npc->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, false);
  EXPECT_EQ(search.GetSearchWalkAnim(), 0xB698CD03u);
  EXPECT_EQ(GetSearchFailedAnim(npc), 0xF273B21Au);
}

TEST_F(PursuitMachinesTest, TheRandomWalksRunOutAfterTheLimitAndFamilyGetsOne) {
  auto params = Params();
  SearchSM search(0, &params);
  EXPECT_EQ(search.m_maxRandomSearches, 5u);
  // The constructor raises the searching flag on npc, so it is set before any state is entered.
  EXPECT_TRUE(npc->GetBehaviorFlag(SearchSM::kBehaviorSearching));
  // Each entry message counts as one walk. Five entries reach the limit of 5 without passing it,
  // and the sixth passes it.
  for (int i = 0; i < 5; ++i) {
    search.HandleStateMessage(Ctx(), kStep, 0, SearchSM::kMsgRandomEnter, nullptr);
    EXPECT_FALSE(Test(search, SearchSM::kTestWalksUsedUp)) << i;
  }
  search.HandleStateMessage(Ctx(), kStep, 0, SearchSM::kMsgRandomEnter, nullptr);
  EXPECT_TRUE(Test(search, SearchSM::kTestWalksUsedUp)) << "the sixth entry";
  npc->m_familyType = FAMILY_TYPE_VANTORRE;
  // The limit is picked at construction from the family type, so a new machine is built after the
  // type is changed.
  SearchSM family(0, &params);
  EXPECT_EQ(family.m_maxRandomSearches, 1u);
  npc->m_familyType = FAMILY_TYPE_NONE;
}

TEST_F(PursuitMachinesTest, AFailedCombatSearchReportsItsTargetUnreachableAndTheWalkBackIsPlainToTheStart) {
  NPC* t = Target(ZwV3d{0, 0, 10});
  Enemy* rec = K().InEnemyList(t);
  ASSERT_NE(rec, nullptr);
  const ZwV3d start = npc->GetPosition();
  auto params = Params();
  for (const bool combat : {false, true}) {
    SearchSM search(0, &params);
    search.m_combatSearch = combat;
    K().SetSituationFlag(SIT_ENEMYREACHABLE);
    // Set to -1 so that an untouched record can be told from one the search wrote to.
    rec->m_lastUnreachableTime = -1.0f;
    search.HandleStateMessage(Ctx(), kStep, 0, SearchSM::kMsgSearchFail, nullptr);
    const float now = TULM::Time::g_simTimeElapsedInSec;
    if (combat) {
      EXPECT_FALSE(K().TestSituationFlag(SIT_ENEMYREACHABLE)) << "a combat search that failed";
      // The time is stamped two to three seconds ahead of now, not at the moment of the failure.
      EXPECT_GE(rec->m_lastUnreachableTime, now + 2.0f);
      EXPECT_LE(rec->m_lastUnreachableTime, now + 3.0f);
    } else {
      EXPECT_TRUE(K().TestSituationFlag(SIT_ENEMYREACHABLE)) << "a search out of combat reports nothing";
      EXPECT_EQ(rec->m_lastUnreachableTime, -1.0f);
    }
  }
  // The walk back goes to where the search began, at the plain walk, from
  // wherever the searcher got to and however it walked there.
  SearchSM search(0, &params);
  // npc is moved only after the search was built, so the way back has to come from the position
  // kept at construction. The goal and both walk flags are also given other values first, to show
  // that each is overwritten.
  npc->SetPosition(ZwV3d{6, 0, -4});
  search.m_pathPos = ZwV3d{9, 0, 9};
  search.m_useRunAnim = true;
  search.m_useSpecialSearchWalk = true;
  search.HandleStateMessage(Ctx(), kStep, 0, SearchSM::kMsgReturnEnter, nullptr);
  EXPECT_EQ(search.m_pathPos.x, start.x);
  EXPECT_EQ(search.m_pathPos.y, start.y);
  EXPECT_EQ(search.m_pathPos.z, start.z);
  EXPECT_FALSE(search.m_useRunAnim);
  EXPECT_FALSE(search.m_useSpecialSearchWalk);
  npc->SetPosition(start);
}

TEST_F(PursuitMachinesTest, ANonCombatSearchByAnAmbusherGoesStraightToTheAmbush) {
  // The flag is set before the start because the first update already chooses between walking and
  // ambushing.
  K().GetCombatControl().SetFlag(CombatControl::kAmbush, true);
  auto* search = Start<SearchSM>(SearchSM::kTableName);
  ASSERT_NE(search, nullptr);
  Step();
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(search->GetCurrentStateIndex(), 1u) << "ambush";
  EXPECT_NE(npc->m_smTree.FindStateMachine(AmbushSM::kStateMachineID), nullptr);
  // The running search and its ambush are removed before another search is built, since both would
  // use the same searching flag on npc.
  npc->m_smTree.Clear();
  // A combat search never ambushes.
  auto params = Params();
  SearchSM combat(0, &params);
  combat.m_combatSearch = true;
  // The ambush flag is still set on npc, so m_combatSearch alone makes the difference.
  EXPECT_FALSE(Test(combat, SearchSM::kTestAmbusher));
}

TEST_F(PursuitMachinesTest, ChoosingAGoalConsumesTheNewDisturbanceAndFindingTheEnemyEndsAtOnce) {
  auto* search = Start<SearchSM>(SearchSM::kTableName);
  ASSERT_NE(search, nullptr);
  K().SetSituationFlag(SIT_NEWDISTURBANCE);
  search->HandleStateMessage(Ctx(), kStep, 0, SearchSM::kMsgChooseWalkGoal, nullptr);
  EXPECT_FALSE(K().TestSituationFlag(SIT_NEWDISTURBANCE)) << "the disturbance that led back here is used up";
  ASSERT_NE(npc->m_smTree.FindStateMachine(SearchSM::kStateMachineID), nullptr);
  // The machine leaves the tree while this message is handled, without another Step. From here on
  // it is looked up by id and the search pointer is not used again.
  search->HandleStateMessage(Ctx(), kStep, 0, SearchSM::kMsgFound, nullptr);
  EXPECT_EQ(npc->m_smTree.FindStateMachine(SearchSM::kStateMachineID), nullptr)
      << "\"done\" ends the machine on entry, before its own transition";
}

TEST_F(PursuitMachinesTest, TheSearchGivesTheGraphClientBackAndForgetsTheDisturbance) {
  auto params = Params();
  // Held by pointer so that the test decides when the destructor runs and can look at npc
  // afterwards.
  auto search = std::make_unique<SearchSM>(0, &params);
  search->InitGraphClient();
  EXPECT_EQ(npc->m_GraphClient.m_pUserData, search.get());
  EXPECT_EQ(npc->m_GraphClient.m_NodeEvalCallback, &SearchSM::NodeEvalCallback);
  search.reset();
  // npc outlives the search, so user data still pointing at it would leave the node callback with
  // a dead object.
  EXPECT_EQ(npc->m_GraphClient.m_pUserData, npc);
  EXPECT_FALSE(npc->GetBehaviorFlag(SearchSM::kBehaviorSearching));
}

TEST_F(PursuitMachinesTest, AnAmbushHoldsInitiativeAtZeroAndEndsOnceTheEnemyIsSeenStanding) {
  Target(ZwV3d{0, 0, 10});
  auto* ambush = Start<AmbushSM>(AmbushSM::kTableName);
  ASSERT_NE(ambush, nullptr);
  Step();
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(ambush->GetCurrentStateIndex(), 2u) << "ambushStand without a cover node";
  for (int i = 0; i < 5; ++i) {
    // Initiative is raised again before each step, which shows that the ambush forces it to zero
    // on every update and not just on entry.
    K().m_initiativeLevel = 0.9f;
    Step();
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(K().m_initiativeLevel, 0.0f);
  }
  // One sighting is enough while standing, unlike in cover. The flag stays set over two updates,
  // by which time the machine must have ended.
  K().SetSituationFlag(SIT_CANSEEENEMY);
  Step();
  Step();
  EXPECT_EQ(Root(), nullptr) << "seen once while standing";
}

TEST_F(PursuitMachinesTest, AnAmbusherInCoverWaitsWhileFiringAfterThreeSightings) {
  auto params = Params();
  AmbushSM ambush(0, &params);
  ambush.m_seenFrames = 3;
  // Behaviour flag 0 is what the test treats as firing. It holds the ambusher in cover even though
  // the three sightings are already there.
  npc->SetBehaviorFlag(0, true);
  EXPECT_FALSE(Test(ambush, AmbushSM::kTestSeenInCover)) << "still firing";
  npc->SetBehaviorFlag(0, false);
  EXPECT_TRUE(Test(ambush, AmbushSM::kTestSeenInCover));
  // npc is not firing now, so the refusal comes from the count alone: two sightings are too few.
  ambush.m_seenFrames = 2;
  EXPECT_FALSE(Test(ambush, AmbushSM::kTestSeenInCover));
}

}  // namespace

// Cover combat: the dash to a node and its failures, the parent's peek,
// shot and blind-fire decisions with their timing and the node's geometry,
// what destruction gives back; the idle, peek and shot children's
// animation choices, side picking and timing.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/random.h"
#include "framework/core/math_helpers.h"
#include "gunfight_support.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/cover/cover_hint_node_manager.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/state_machines/burst_fire_sm.h"
#include "modules/npc/state_machines/combat_seams_sm.h"
#include "modules/npc/state_machines/cover_idle_sm.h"
#include "modules/npc/state_machines/cover_sm.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"

namespace {

using namespace TULM::Modules;

// Drives the cover machines of one NPC through the state they share, its CombatKnowledge, reached
// as K(). Some tests start a machine from its table or insert it into the NPC's tree; others build
// it on the stack and send it single messages or transition tests, so that timers and flags can be
// set just before a decision and read just after it. The tests own the cover nodes and the
// knowledge only points at them. Decisions that rest on a random draw are repeated many times and
// the count is held to wide bounds.
class CoverMachinesTest : public gunfighttest::GunfightWorld {
 protected:
  // Sides without a target come from the engine's generator.
  void RegisterPlugins() override {
    GunfightWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  TULM::Framework::AnimateStateMachineParams Params() {
    TULM::Framework::AnimateStateMachineParams p;
    p.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    p.m_pAnimated = npc;
    return p;
  }
  // The node is made active because CoverSM counts an inactive one as lost. Only position and type
  // are filled in, so a test whose result depends on a set facing writes m_at or m_right itself.
  // The caller owns the node and must keep it alive for as long as the knowledge should see it.
  std::unique_ptr<CoverHintNode> Node(ZwV3d at, CoverHintNode::CoverType type) {
    auto node = std::make_unique<CoverHintNode>();
    node->m_pos = at;
    node->m_eCoverType = type;
    node->m_statusFlags |= CoverHintNode::kStatusActive;
    return node;
  }
  // Asks for one transition by its id without a running table. This is not a pure query: a passing
  // kTestPeek moves m_nextPeekTime, and a passing kTestBlindFire sets a behavior flag on the NPC.
  bool Test(TULM::StateMachineSys::StateMachine& sm, std::uint32_t id) {
    return sm.CheckTransition(Ctx(), kStep, id, nullptr);
  }
};

TEST_F(CoverMachinesTest, ADashWithoutANearbyNodeEndsAsAnErrorAndAsksForARegroup) {
  K().m_pNearbyCoverNode = nullptr;
  ASSERT_NE(Start<CoverDashSM>(CoverDashSM::kTableName), nullptr);
  Step();
  EXPECT_EQ(Root(), nullptr) << "errorDone ends the machine";
  EXPECT_TRUE(K().TestSituationFlag(SIT_NEEDREGROUP));
  // The dash time is stamped on the error path too, not just after a dash that reached its node.
  EXPECT_FLOAT_EQ(K().m_lastDashTime, TULM::Time::g_simTimeElapsedInSec);
  EXPECT_EQ(K().m_pCoverNode.Get(), nullptr);
}

TEST_F(CoverMachinesTest, ANodeTakenOrDeletedOnTheWayIsGivenUpAndMarkedFailed) {
  auto node = Node(ZwV3d{0, 0, 20}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pNearbyCoverNode = node.get();
  auto params = Params();
  CoverDashSM dash(0, &params);
  // The init message turns the nearby node into the run-to node and reserves it for this NPC. The
  // reservation is why the first kTestNodeTaken below is false.
  ASSERT_TRUE(dash.HandleStateMessage(Ctx(), kStep, 0, CoverDashSM::kMsgDashInit, nullptr));
  EXPECT_EQ(K().m_pRunToCoverNode.Get(), node.get());
  EXPECT_TRUE(node->InUseBy(npc));
  EXPECT_FALSE(Test(dash, CoverDashSM::kTestNodeTaken)) << "held by this NPC";
  CombatNPC* other = static_cast<CombatNPC*>(MakeNPC(ZwV3d{0, 0, 2}, {}, "CombatNPC"));
  // The other NPC replaces this one as the node's user while m_pRunToCoverNode still points at the
  // node, so the test has to look at who holds it and not just at whether the pointer is set.
  node->SetInUse(true, other);
  EXPECT_TRUE(Test(dash, CoverDashSM::kTestNodeTaken));
  node.reset();
  EXPECT_EQ(K().m_pRunToCoverNode.Get(), nullptr) << "the safe pointer cleared itself";
  EXPECT_TRUE(Test(dash, CoverDashSM::kTestNodeTaken)) << "a deleted node counts as lost";
  EXPECT_TRUE(Test(dash, CoverDashSM::kTestNoRunToNode));
}

TEST_F(CoverMachinesTest, OccupyingANodeWithoutOneGivesUpInsteadOfReadingNothing) {
  Start<CoverDashSM>(CoverDashSM::kTableName);
  auto* dash = static_cast<CoverDashSM*>(Root());
  ASSERT_NE(dash, nullptr);
  // No init message came first and there is no nearby node, so there is nothing to occupy. The
  // handler must set the regroup flag and end the machine itself, as no Step follows before Root()
  // is checked.
  dash->HandleStateMessage(Ctx(), kStep, 0, CoverDashSM::kMsgOccupyNode, nullptr);
  EXPECT_TRUE(K().TestSituationFlag(SIT_NEEDREGROUP));
  EXPECT_EQ(Root(), nullptr) << "ended";
}

TEST_F(CoverMachinesTest, ASnapShotBeforeTheDashNeedsMoreThanTwoMetresASecondOrAThreat) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0, 0, 10});
  auto params = Params();
  CoverDashSM dash(0, &params);
  // Speed and threat are alternatives, while sight of the enemy and a loaded clip are both
  // required. The last two rows run at 3 m/s, fast enough on its own, so each is refused for its
  // one missing condition.
  const struct {
    float speed;
    bool threatened, seen, inClip;
    bool snaps;
  } rows[] = {
      {2.0f, false, true, true, false},   // exactly 2 m/s is not running
      {2.01f, false, true, true, true},
      {0.0f, true, true, true, true},     // standing but threatened
      {3.0f, false, false, true, false},  // the enemy not seen
      {3.0f, false, true, false, false},  // an empty clip
  };
  // All rows share one knowledge and one gun, so each row sets or clears every input and inherits
  // nothing from the row before.
  for (const auto& r : rows) {
    npc->GetCharacterProxy().m_vLinearVelocity = ZwV3d{0.0f, 0.0f, r.speed};
    if (r.threatened) K().SetSituationFlag(SIT_THREATNINGENEMY); else K().ClearSituationFlag(SIT_THREATNINGENEMY);
    if (r.seen) K().SetSituationFlag(SIT_CANSEEENEMY); else K().ClearSituationFlag(SIT_CANSEEENEMY);
    guns.back()->m_AmmoInClip = r.inClip ? 8 : 0;
    EXPECT_EQ(Test(dash, CoverDashSM::kTestSnapShotFirst), r.snaps)
        << "speed " << r.speed << (r.threatened ? ", threatened" : "") << (r.seen ? "" : ", unseen")
        << (r.inClip ? "" : ", empty clip");
  }
  npc->GetCharacterProxy().m_vLinearVelocity = ZwV3d{0.0f, 0.0f, 0.0f};
}

TEST_F(CoverMachinesTest, TheDashFiresABurstOnlyAfterHalfASecondOfPossibleShooting) {
  auto node = Node(ZwV3d{0, 0, 20}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pNearbyCoverNode = node.get();
  auto* dash = Start<CoverDashSM>(CoverDashSM::kTableName);
  ASSERT_NE(dash, nullptr);
  // The dash's path follower, as the dash state gives it (the test world has
  // no graph, so the tree is not updated: the follower would fail at once).
  ASSERT_TRUE(FollowPathStateMachine::BuildFollowPathToPositionTable());
  auto params = Params();
  auto* path = smManager->CreateStateMachineFromTableID(
      TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(FollowPathStateMachine::kTableName),
      &params);
  ASSERT_NE(path, nullptr);
  // The follower goes in as a child of the dash, which is where the FindChild below looks for it.
  // ShootWhileDashing is then called directly, in place of a tree update.
  npc->m_smTree.Insert(Ctx(), 0.0f, path, dash, true);
  ASSERT_NE(dash->FindChild(FollowPathStateMachine::kStateMachineID), nullptr);
  GiveGun(8, 8, 1, true);
  NPC* enemy = Target(ZwV3d{0, 0, 10});
  // The target seen just now, attackable, the gun ready, pointed and facing it.
  auto canShoot = [&](bool ready) {
    // Both observation times are moved up to the present, so this has to be called again after
    // each change of the clock or the sighting would age.
    K().m_pTargetEnemy->m_firstObservedTime = K().m_pTargetEnemy->m_lastObservedTime = TULM::Time::g_simTimeElapsedInSec;
    K().SetSituationFlag(SIT_HASATTACKABLEENEMY);
    if (ready) K().SetSituationFlag(SIT_GUNREADYFORBURST); else K().ClearSituationFlag(SIT_GUNREADYFORBURST);
  };
  // Keeps the millisecond and the second clock in step. Adding 0.5 before the cast rounds to the
  // nearest millisecond, so 200.55 s gives 200550 even if the float product falls just below it.
  auto at = [&](float seconds) {
    TULM::Time::g_simTimeElapsedMSec = static_cast<std::uint32_t>(seconds * 1000.0f + 0.5f);
    TULM::Time::g_simTimeElapsedInSec = seconds;
  };
  // The child is looked up on each call because it comes and goes during the test, and a stored
  // pointer could outlive it.
  auto burst = [&] { return dash->FindChild(BurstFireSM::kStateMachineID); };
  const float t0 = 200.0f;
  at(t0);
  canShoot(false);
  dash->ShootWhileDashing(Ctx(), kStep);
  // A negative m_canShootTime means that no clock is running.
  EXPECT_LT(dash->m_canShootTime, 0.0f) << "no shooting possible: no clock starts";
  canShoot(true);
  ASSERT_TRUE(K().OkToShootWhileAdvancing()) << "the shooting conditions of the case hold";
  ASSERT_EQ(enemy, K().GetTargetEntity());
  dash->ShootWhileDashing(Ctx(), kStep);
  EXPECT_FLOAT_EQ(dash->m_canShootTime, t0) << "the first possible moment is noted";
  EXPECT_EQ(burst(), nullptr);
  // 200 and 200.5 are exact as floats, so the elapsed time is exactly 0.5 and this checks that the
  // comparison is strict.
  at(t0 + 0.5f);
  canShoot(true);
  dash->ShootWhileDashing(Ctx(), kStep);
  EXPECT_EQ(burst(), nullptr) << "exactly half a second is not yet enough";
  at(t0 + 0.55f);
  canShoot(true);
  dash->ShootWhileDashing(Ctx(), kStep);
  ASSERT_NE(burst(), nullptr) << "a burst after more than half a second";
  EXPECT_FLOAT_EQ(dash->m_canShootTime, t0) << "the clock runs on while firing";
  // Firing when shooting is no longer possible: the burst ends and the clock resets.
  npc->SetBehaviorFlag(BurstFireSM::kBehaviorFiring, true);
  canShoot(false);
  dash->ShootWhileDashing(Ctx(), kStep);
  EXPECT_LT(dash->m_canShootTime, 0.0f);
  TULM::StateMachineSys::StateMachine* left = burst();
  // Both outcomes are accepted: the burst may have left the tree already or may still hang there
  // marked as terminated.
  EXPECT_TRUE(left == nullptr || left->IsTerminated()) << "the burst is ended";
}

TEST_F(CoverMachinesTest, ReachingACrouchNodeCrouchesOccupiesItAndResetsInitiative) {
  auto node = Node(ZwV3d{0, 0, 0.2f}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pNearbyCoverNode = node.get();
  K().m_initiativeLevel = 0.9f;
  auto params = Params();
  // Allocated with new and handed over to the tree; the test does not delete it. Occupying the
  // node ends the machine, and the Step below then leaves the tree without a root.
  auto* dash = new CoverDashSM(0, &params);
  npc->m_smTree.Insert(Ctx(), 0.0f, dash, nullptr, true);
  dash->HandleStateMessage(Ctx(), kStep, 0, CoverDashSM::kMsgDashInit, nullptr);
  dash->HandleStateMessage(Ctx(), kStep, 0, CoverDashSM::kMsgOccupyNode, nullptr);
  EXPECT_EQ(K().m_pCoverNode.Get(), node.get());
  EXPECT_EQ(K().m_pRunToCoverNode.Get(), nullptr);
  EXPECT_EQ(K().m_initiativeLevel, 0.0f);
  EXPECT_TRUE(npc->GetBehaviorFlag(1)) << "crouched";
  Step();
  EXPECT_EQ(Root(), nullptr);
  // Clears the knowledge through the setter while the local node still exists.
  K().SetCoverNode(nullptr);
}

// The peek test combines a time gate, a random draw and refusals for fear and for ambushers. Only
// a pass moves the gate, to four seconds from now: at 100 s it would go to 104 s.
TEST_F(CoverMachinesTest, APeekTestMovesTheNextPeekOnlyWhenItHolds) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0, 0, 10});
  auto node = Node(ZwV3d{0, 0, 0}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pCoverNode = node.get();
  auto params = Params();
  CoverSM cover(0, &params);
  // No facing was set on the node, so the target may be on its wrong side; the draws below would
  // then say nothing about the chance, and the test is skipped.
  if (!node->OnCorrectSideOfWall(ZwV3d{0, 0, 10})) GTEST_SKIP() << "node faces away";
  K().m_fearLevel = 0.0f;
  int held = 0, refused = 0;
  for (int i = 0; i < 200; ++i) {
    // Opens the time gate again before each draw, as a pass in the last round would have closed it
    // for four seconds.
    cover.m_nextPeekTime = -1.0f;
    if (Test(cover, CoverSM::kTestPeek)) {
      ++held;
      EXPECT_NEAR(cover.m_nextPeekTime, TULM::Time::g_simTimeElapsedMSec * 0.001f + 4.0f, 1e-3f);
    } else {
      ++refused;
      EXPECT_EQ(cover.m_nextPeekTime, -1.0f) << "a failed draw leaves it; the next update draws again";
    }
  }
  // At a chance of 0.1 about 20 of the 200 draws pass. That none pass has a probability of 0.9 to
  // the power of 200, less than one in a billion.
  EXPECT_GT(held, 0);
  EXPECT_GT(refused, held) << "the default chance is 0.1";
  K().m_fearLevel = 0.95f;
  cover.m_nextPeekTime = -1.0f;
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(Test(cover, CoverSM::kTestPeek)) << "too afraid";
  K().SetSituationFlag(SIT_AMBUSHABLE);
  // Fear goes back to 0 so that the ambush flag alone is the cause of the refusals that follow.
  K().m_fearLevel = 0.0f;
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(Test(cover, CoverSM::kTestPeek)) << "ambushers do not peek";
  // At the end of the scope cover is destroyed before node, and the destructor of CoverSM gives up
  // whatever node the knowledge holds. With null here it finds none.
  K().m_pCoverNode = nullptr;
}

TEST_F(CoverMachinesTest, AShotFromCoverWithoutADelayNeedsAStalkedOrOvershotTarget) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0, 0, 10});
  auto node = Node(ZwV3d{0, 0, 0}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pCoverNode = node.get();
  K().SetSituationFlag(SIT_GUNREADY);
  K().SetSituationFlag(SIT_HASATTACKABLEENEMY);
  auto params = Params();
  CoverSM cover(0, &params);
  const struct {
    bool stalking, overshoot;
    bool canShoot;
  } rows[] = {{false, false, false}, {true, false, true}, {false, true, true}};
  for (const auto& r : rows) {
    // The gate is opened once per row and not per draw. More than 50 passes are still expected, so
    // a passing shot test must leave m_nextShotTime alone; the exit messages are what move it.
    cover.m_delayTime = 0.0f;
    cover.m_nextShotTime = -1.0f;
    cover.m_stalkingTarget = r.stalking;
    if (r.overshoot) K().SetSituationFlag(SIT_OVERSHOOTENEMY); else K().ClearSituationFlag(SIT_OVERSHOOTENEMY);
    // A chance of 0.45 gives about 90 passes in 200 draws, well inside the bounds of 50 and 150.
    int held = 0;
    for (int i = 0; i < 200; ++i) held += Test(cover, CoverSM::kTestShootFromCover) ? 1 : 0;
    if (r.canShoot) {
      // A draw below 0.5 x (1 - 0.1) lets it through, so about 45 in 100.
      EXPECT_GT(held, 50) << (r.stalking ? "stalking" : "overshot");
      EXPECT_LT(held, 150) << (r.stalking ? "stalking" : "overshot");
    } else {
      EXPECT_EQ(held, 0) << "a delay of 0 with neither a stalked nor an overshot target never shoots";
    }
  }
  K().m_pCoverNode = nullptr;
}

// Leaving a peek or a shot sets the time of the next shot. Without recent news of the target the
// initiative rises by 0.6, and after a peek the shot also waits another 1.5 s: at 100 s a failed
// peek gives 102.5 s, a successful one 101 s.
TEST_F(CoverMachinesTest, APeekOrShotThatMissedTheTargetRaisesInitiativeAndDelaysTheShot) {
  Target(ZwV3d{0, 0, 10});
  auto params = Params();
  CoverSM cover(0, &params);
  const float now = TULM::Time::g_simTimeElapsedMSec * 0.001f;
  struct Row {
    std::uint32_t msg;
    bool seenRecently;
    float initiative, minShot, maxShot;
  } rows[] = {
      {CoverSM::kMsgPeekExit, false, 0.6f, now + 1.5f + 1.0f, now + 1.5f + 1.0f},
      {CoverSM::kMsgPeekExit, true, 0.0f, now + 1.0f, now + 1.0f},
      {CoverSM::kMsgShotExit, false, 0.6f, now + 1.0f, now + 1.0f},
      {CoverSM::kMsgShotExit, true, 0.0f, now + 1.0f, now + 1.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.msg);
    K().m_initiativeLevel = 0.0f;
    // Whether the target was seen is judged by the age of the last information about it, not by
    // SIT_CANSEEENEMY, which this test never sets.
    K().m_pTargetEnemy->m_lastInfoTime = r.seenRecently ? TULM::Time::g_simTimeElapsedInSec : -10.0f;
    cover.HandleStateMessage(Ctx(), kStep, 0, r.msg, nullptr);
    EXPECT_FLOAT_EQ(K().m_initiativeLevel, r.initiative);
    EXPECT_NEAR(cover.m_nextShotTime, r.minShot, 1e-3f);
    // Both values are possible after either message, so the test accepts either. The choice
    // matters later: with a delay of 0, kTestShootFromCover passes only for a stalked or overshot
    // target.
    EXPECT_TRUE(cover.m_delayTime == 0.0f || cover.m_delayTime == 7.0f);
    if (r.msg == CoverSM::kMsgPeekExit) {
      EXPECT_NEAR(cover.m_nextPeekTime, now + 4.0f, 1e-3f);
    }
  }
}

// The side value c is taken from the line between the NPC and the target, set against the facing
// of the node. A right-hand node accepts c of 0 or more and a narrow band below it; a left-hand
// node mirrors this.
TEST_F(CoverMachinesTest, BlindFireGeometryOfOneSidedNodesUsesTheNarrowBandAndTheLine) {
  auto params = Params();
  CoverSM cover(0, &params);
  auto node = Node(ZwV3d{0, 0, 0}, CoverHintNode::COVER_TYPE_RIGHT_STANDING);
  node->m_at = ZwV3d{0, 0, 1};
  // c = d.z * a.x - d.x * a.z = -d.x for a node facing +z.
  struct Row {
    CoverHintNode::CoverType type;
    ZwV3d target;
    bool allowed;
  } rows[] = {
      {CoverHintNode::COVER_TYPE_RIGHT_STANDING, ZwV3d{-5, 0, 10}, true},    // c >= 0
      {CoverHintNode::COVER_TYPE_RIGHT_STANDING, ZwV3d{0.5f, 0, 10}, true},  // in the band, 0.5 m off the line
      {CoverHintNode::COVER_TYPE_RIGHT_STANDING, ZwV3d{0.8f, 0, 10}, false},  // out of the band
      {CoverHintNode::COVER_TYPE_LEFT_STANDING, ZwV3d{5, 0, 10}, true},
      {CoverHintNode::COVER_TYPE_LEFT_STANDING, ZwV3d{-0.5f, 0, 10}, true},
      {CoverHintNode::COVER_TYPE_LEFT_STANDING, ZwV3d{-0.8f, 0, 10}, false},
      {CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING, ZwV3d{-50, 0, -10}, true},
      {CoverHintNode::COVER_TYPE_CROUCH, ZwV3d{50, 0, 10}, true},
      {CoverHintNode::COVER_TYPE_CROUCH_FLIPPABLE_TABLE, ZwV3d{0, 0, 10}, false},
  };
  // The last three rows do not depend on the side: a two-sided node accepts even a target behind
  // it, a crouch node accepts one far to the side, and a flippable table refuses one straight
  // ahead.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.target.x);
    node->m_eCoverType = r.type;
    EXPECT_EQ(cover.BlindFireGeometryOk(*node, r.target), r.allowed) << r.type;
  }
  // In the band but more than 4 m from the node's line.
  node->m_eCoverType = CoverHintNode::COVER_TYPE_RIGHT_STANDING;
  // From -4.6 to -4.1 d.x is 0.5, so c is -0.5, inside the band as in the second row. NPC and
  // target are now 4.6 m and 4.1 m from the line through the node, past the limit of 4 m. The
  // first row passes at 5 m because its c is positive and the limit applies only in the band.
  npc->SetPosition(ZwV3d{-4.6f, 0, 0});
  EXPECT_FALSE(cover.BlindFireGeometryOk(*node, ZwV3d{-4.1f, 0, 10}));
  npc->SetPosition(ZwV3d{0, 0, 0});
}

TEST_F(CoverMachinesTest, ForcedBlindFireIsSetOnlyWhenTheTestHoldsAndClearedWhenItStarts) {
  GiveGun(8, 8, 1, true);
  NPC* t = Target(ZwV3d{0, 0, 10});
  auto node = Node(ZwV3d{0, 0, 0}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pCoverNode = node.get();
  K().SetSituationFlag(SIT_GUNREADY);
  auto params = Params();
  CoverSM cover(0, &params);
  // A time far in the future keeps the gate shut, so the refusal comes from the timer alone.
  cover.m_nextShotTime = 1e9f;
  EXPECT_FALSE(Test(cover, CoverSM::kTestBlindFire)) << "too early";
  EXPECT_FALSE(npc->GetBehaviorFlag(CoverSM::kBehaviorForcedBlindFire));
  cover.m_nextShotTime = 0.0f;
  K().SetSituationFlag(SIT_CANSEEENEMY);
  EXPECT_FALSE(Test(cover, CoverSM::kTestBlindFire)) << "a visible target out of cover";
  // This flag is on the target, not on the shooter: an enemy in plain sight is worth blind fire
  // only while it is in cover itself.
  t->SetBehaviorFlag(CoverSM::kBehaviorInCover, true);
  EXPECT_TRUE(Test(cover, CoverSM::kTestBlindFire));
  // The behavior flag hands the decision of the parent to the shot child. CoverShotSM then passes
  // kTestBlindFireOk because of it, without relying on its own chance, and clears it when the
  // blind fire begins so that it counts for one shot.
  EXPECT_TRUE(npc->GetBehaviorFlag(CoverSM::kBehaviorForcedBlindFire));
  CoverShotSM shot(0, &params);
  EXPECT_TRUE(Test(shot, CoverShotSM::kTestBlindFireOk)) << "forced";
  shot.HandleStateMessage(Ctx(), kStep, 0, CoverShotSM::kMsgBlindFire, nullptr);
  EXPECT_FALSE(npc->GetBehaviorFlag(CoverSM::kBehaviorForcedBlindFire)) << "once";
  K().m_pCoverNode = nullptr;
}

TEST_F(CoverMachinesTest, DestroyingCoverWhileTheEnemyIsLostFailsTheNodeAndReleasesEverything) {
  auto node = Node(ZwV3d{0, 0, 1}, CoverHintNode::COVER_TYPE_CROUCH);
  auto params = Params();
  for (bool lost : {true, false}) {
    SCOPED_TRACE(lost);
    // Wipes the failed node and the flags of the first pass, since the second pass expects the
    // failed node to stay null.
    K().SetFailedCoverNode(nullptr);
    K().ResetSituationFlags();
    auto cover = std::make_unique<CoverSM>(0, &params);
    // SetCoverNode also reserves the node for this NPC, which a plain assignment to m_pCoverNode
    // is not relied on to do. The InUseBy check after the destruction depends on it.
    K().SetCoverNode(node.get());
    npc->SetBehaviorFlag(CoverSM::kBehaviorInCover, true);
    K().SetSituationFlag(SIT_AVAILCOVERNODE_CLOSE);
    if (lost) K().SetSituationFlag(SIT_ENEMYLOST);
    // No exit message is sent: everything checked below is done by the destructor, so it also
    // happens when the machine is removed in the middle of a state.
    cover.reset();
    EXPECT_EQ(K().m_pFailedCoverNode.Get(), lost ? node.get() : nullptr);
    EXPECT_EQ(K().m_pCoverNode.Get(), nullptr);
    EXPECT_FALSE(node->InUseBy(npc));
    EXPECT_FALSE(K().TestSituationFlag(SIT_AVAILCOVERNODE_CLOSE));
    EXPECT_FALSE(npc->GetBehaviorFlag(CoverSM::kBehaviorInCover));
  }
}

TEST_F(CoverMachinesTest, CoverEndsWhenTheNodeIsLostBlownOrNotWanted) {
  auto params = Params();
  CoverSM cover(0, &params);
  auto node = Node(ZwV3d{0, 0, 1}, CoverHintNode::COVER_TYPE_CROUCH);
  EXPECT_TRUE(Test(cover, CoverSM::kTestNodeLost)) << "no node";
  K().m_pCoverNode = node.get();
  EXPECT_FALSE(Test(cover, CoverSM::kTestNodeLost));
  node->m_statusFlags &= ~CoverHintNode::kStatusActive;
  EXPECT_TRUE(Test(cover, CoverSM::kTestNodeLost)) << "switched off";
  node->m_statusFlags |= CoverHintNode::kStatusActive;
  K().SetSituationFlag(SIT_COVERBLOWN);
  EXPECT_TRUE(Test(cover, CoverSM::kTestNodeLost));
  EXPECT_TRUE(Test(cover, CoverSM::kTestNoCoverWish));
  K().SetSituationFlag(SIT_WANTSCOVER);
  EXPECT_FALSE(Test(cover, CoverSM::kTestNoCoverWish));
  // SIT_COVERBLOWN is still set here and makes no difference. This test looks at the node and at
  // SIT_RUNTOCOVERBLOWN, the separate flag for the node being run to.
  EXPECT_FALSE(Test(cover, CoverSM::kTestNoNodeOrRunToBlown));
  K().SetSituationFlag(SIT_RUNTOCOVERBLOWN);
  EXPECT_TRUE(Test(cover, CoverSM::kTestNoNodeOrRunToBlown));
  node.reset();
  EXPECT_TRUE(Test(cover, CoverSM::kTestNoCoverNode)) << "a deleted node is gone";
}

// --- idle, peek and shot ---

TEST_F(CoverMachinesTest, CoverAnimationTypesFollowTheNodeTheSideAndTheGun) {
  // One-sided types fix the side themselves, and only the two-sided type reads dir. Gun kinds 2
  // and 3 both lead to two-handed sets. Having no gun gives the one-handed crouch even at a
  // standing node, as does a flippable table with a gun of kind 2.
  struct Row {
    int gunKind;  // 0: no gun
    CoverHintNode::CoverType type;
    CoverHintNode::CoverDir dir;
    CoverAnimType expected;
  } rows[] = {
      {0, CoverHintNode::COVER_TYPE_RIGHT_STANDING, CoverHintNode::DIR_NONE, COVER_ANIMTYPE_CROUCH_1HANDED},
      {1, CoverHintNode::COVER_TYPE_RIGHT_STANDING, CoverHintNode::DIR_NONE, COVER_ANIMTYPE_RIGHT_1HANDED},
      {1, CoverHintNode::COVER_TYPE_LEFT_STANDING, CoverHintNode::DIR_NONE, COVER_ANIMTYPE_LEFT_1HANDED},
      {1, CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING, CoverHintNode::DIR_LEFT, COVER_ANIMTYPE_LEFT_1HANDED},
      {1, CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING, CoverHintNode::DIR_RIGHT, COVER_ANIMTYPE_RIGHT_1HANDED},
      {1, CoverHintNode::COVER_TYPE_CROUCH, CoverHintNode::DIR_NONE, COVER_ANIMTYPE_CROUCH_1HANDED},
      {2, CoverHintNode::COVER_TYPE_CROUCH, CoverHintNode::DIR_NONE, COVER_ANIMTYPE_CROUCH_2HANDED},
      {3, CoverHintNode::COVER_TYPE_LEFT_STANDING, CoverHintNode::DIR_NONE, COVER_ANIMTYPE_LEFT_2HANDED},
      {2, CoverHintNode::COVER_TYPE_RIGHT_STANDING, CoverHintNode::DIR_NONE, COVER_ANIMTYPE_RIGHT_2HANDED},
      {2, CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING, CoverHintNode::DIR_LEFT, COVER_ANIMTYPE_LEFT_2HANDED},
      {2, CoverHintNode::COVER_TYPE_CROUCH_FLIPPABLE_TABLE, CoverHintNode::DIR_NONE, COVER_ANIMTYPE_CROUCH_1HANDED},
  };
  Gun* gun = GiveGun(8, 8, 1, true);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    npc->m_pActiveItem = r.gunKind == 0 ? nullptr : gun;
    gun->m_gunAnimType = static_cast<std::uint32_t>(r.gunKind);
    auto node = Node(ZwV3d{0, 0, 0}, r.type);
    EXPECT_EQ(GetCoverAnimIndex(npc, *node, r.dir), r.expected) << r.gunKind;
  }
}

TEST_F(CoverMachinesTest, ASideIsChosenTowardsTheTargetOrAtRandomWithoutOne) {
  auto node = Node(ZwV3d{0, 0, 0}, CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING);
  node->m_right = ZwV3d{1, 0, 0};
  int left = 0;
  // If both sides are equally likely, 64 draws all fall on the same one only about once in 2 to
  // the power of 63 runs.
  for (int i = 0; i < 64; ++i) left += GetExposeDir(*node, npc) == CoverHintNode::DIR_LEFT ? 1 : 0;
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 64) << "both sides come up";
  Target(ZwV3d{0, 0, 10});
  // The choice uses the last observed position, not the real one at x = 0. A target on the
  // positive side of m_right gives DIR_LEFT and one on the negative side DIR_RIGHT.
  K().m_pTargetEnemy->m_lastObservedPosition = ZwV3d{5, 0, 5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GetExposeDir(*node, npc), CoverHintNode::DIR_LEFT);
  K().m_pTargetEnemy->m_lastObservedPosition = ZwV3d{-5, 0, 5};
  EXPECT_EQ(GetExposeDir(*node, npc), CoverHintNode::DIR_RIGHT);
  // A two-sided node has two expose positions. The target was last observed at x = -5, so the
  // right one, x = -1, is used; a crouch node has no side to choose and uses m_vExposePosition.
  node->m_vExposePosition = ZwV3d{1, 0, 0};
  node->m_vRightExposePosition = ZwV3d{-1, 0, 0};
  ZwV3d out;
  GetExposePosition(*node, npc, out);
  EXPECT_EQ(out.x, -1.0f);
  node->m_eCoverType = CoverHintNode::COVER_TYPE_CROUCH;
  GetExposePosition(*node, npc, out);
  EXPECT_EQ(out.x, 1.0f);
}

TEST_F(CoverMachinesTest, StandPositionsSitAtTheCornerAndForwardExceptForCrouchNodes) {
  auto node = Node(ZwV3d{1, 0, 1}, CoverHintNode::COVER_TYPE_LEFT_STANDING);
  node->m_right = ZwV3d{1, 0, 0};
  node->m_at = ZwV3d{0, 0, 1};
  ZwV3d out;
  // From the node at (1, 0, 1) the stand position is moved 0.04 m along m_right and 0.09 m along
  // m_at, giving 1.04 and 1.09. A crouch node returns its own position unchanged.
  CoverSM::CalculateStandPosition(*node, out);
  EXPECT_NEAR(out.x, 1.04f, 1e-5f);
  EXPECT_NEAR(out.z, 1.09f, 1e-5f);
  node->m_eCoverType = CoverHintNode::COVER_TYPE_RIGHT_STANDING;
  CoverSM::CalculateStandPosition(*node, out);
  EXPECT_NEAR(out.x, 1.04f, 1e-5f) << "both corner offsets go +0.04 m along right";
  node->m_eCoverType = CoverHintNode::COVER_TYPE_CROUCH;
  CoverSM::CalculateStandPosition(*node, out);
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.z, 1.0f);
}

TEST_F(CoverMachinesTest, ThePeekIdleEndIsAnAbsoluteUnsignedTime) {
  auto params = Params();
  CoverPeekSM peek(0, &params);
  // This is 256 ms below the top of the 32-bit range, so now plus the idle time passes zero. An
  // end below 1000 means that the idle time added lies between 256 and 1255 ms.
  TULM::Time::g_simTimeElapsedMSec = 0xFFFFFF00u;
  peek.HandleStateMessage(Ctx(), kStep, 0, CoverPeekSM::kMsgPeekIdle, nullptr);
  EXPECT_LT(peek.m_idleEnd, 1000u) << "the end wrapped";
  EXPECT_TRUE(Test(peek, CoverPeekSM::kTestIdleOver)) << "compared as it is: over at once";
  peek.m_idleEnd = 0xFFFFFFF0u;
  EXPECT_FALSE(Test(peek, CoverPeekSM::kTestIdleOver));
  TULM::Time::g_simTimeElapsedMSec = 0x10u;
  EXPECT_FALSE(Test(peek, CoverPeekSM::kTestIdleOver)) << "after the wrap the clock reads small";
  // The clock is a global, so it is put back to an ordinary value before the test ends.
  TULM::Time::g_simTimeElapsedMSec = 100000;
}

// Each refusal is checked with the other conditions met as far as possible: first sight, then
// ammunition, then the chance, and last the ambush flag, which refuses even at a chance of 1.0.
TEST_F(CoverMachinesTest, BlindFireAtFullChanceFromACrouchNodeNeedsSightAndAmmunition) {
  Gun* gun = GiveGun(8, 8, 1, true);
  Target(ZwV3d{0, 0, 10});
  auto node = Node(ZwV3d{0, 0, 0}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pCoverNode = node.get();
  auto params = Params();
  CoverShotSM shot(0, &params);
  EXPECT_FALSE(shot.BlindFireOk()) << "the enemy is not visible";
  K().SetSituationFlag(SIT_CANSEEENEMY);
  gun->m_AmmoInClip = 0;
  EXPECT_FALSE(shot.BlindFireOk()) << "empty clip";
  gun->m_AmmoInClip = 8;
  int allowed = 0;
  // About 100 of the 200 draws should pass at one half, so the bounds leave 40 on each side.
  for (int i = 0; i < 200; ++i) allowed += shot.BlindFireOk() ? 1 : 0;
  EXPECT_GT(allowed, 60);
  EXPECT_LT(allowed, 140) << "the default chance is one half";
  NPCCombatInitializer init;
  init.m_blindFirePercent = 1.0f;
  K().GetCombatControl().SetInitializer(&init);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(shot.BlindFireOk()) << "a chance of 1.0 always fires";
  K().SetSituationFlag(SIT_AMBUSHABLE);
  EXPECT_FALSE(shot.BlindFireOk());
  // init is a local object and the control was given its address, so the pointer is taken back
  // before init goes out of scope.
  K().GetCombatControl().SetInitializer(nullptr);
  K().m_pCoverNode = nullptr;
}

TEST_F(CoverMachinesTest, BlindAndPeekFireAnimationsByNodeSideAndGun) {
  Gun* gun = GiveGun(8, 8, 2, true);
  Target(ZwV3d{0, 0, 10});
  auto node = Node(ZwV3d{0, 0, 0}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pCoverNode = node.get();
  auto params = Params();
  CoverShotSM shot(0, &params);
  EXPECT_EQ(shot.GetBlindFireAnims(), 0xA5E5EC2Eu);
  // Unlike GetBlindFireAnims, this returns nothing of interest and writes its choice into the
  // fields of the machine. A crouch node gets blind-fire ids and no aim id, and it is the zero in
  // m_toAimFireAnim that makes kTestHasAimAnim fail.
  shot.GetPeekFireAnims();
  EXPECT_EQ(shot.m_toBlindFireAnim, 0xEDBC074Au);
  EXPECT_EQ(shot.m_blindShotAnim, 0x7136E091u);
  EXPECT_EQ(shot.m_toAimFireAnim, 0u);
  EXPECT_FALSE(Test(shot, CoverShotSM::kTestHasAimAnim));
  node->m_eCoverType = CoverHintNode::COVER_TYPE_LEFT_STANDING;
  gun->m_gunAnimType = 1;
  EXPECT_EQ(shot.GetBlindFireAnims(), 0x76E1517Fu);
  shot.GetPeekFireAnims();
  EXPECT_EQ(shot.m_toAimFireAnim, 0x34609828u);
  EXPECT_EQ(shot.m_fromAimFireAnim, 0xE5064227u);
  EXPECT_TRUE(Test(shot, CoverShotSM::kTestHasAimAnim));
  node->m_eCoverType = CoverHintNode::COVER_TYPE_RIGHT_STANDING;
  gun->m_gunAnimType = 3;
  EXPECT_EQ(shot.GetBlindFireAnims(), 0xEC38AC6Du);
  // Kind 5 matches none of the known guns, so the id meaning no shot comes back. The kind stays
  // set for the crouch case below.
  gun->m_gunAnimType = 5;
  EXPECT_EQ(shot.GetBlindFireAnims(), CoverShotSM::kAnimNoShot);
  // A crouch node with an unknown gun keeps the other fields.
  node->m_eCoverType = CoverHintNode::COVER_TYPE_CROUCH;
  // An arbitrary marker: finding it again shows that the field was skipped, while m_blindShotAnim
  // is still overwritten with kAnimNoShot.
  shot.m_toBlindFireAnim = 0x1234;
  shot.GetPeekFireAnims();
  EXPECT_EQ(shot.m_toBlindFireAnim, 0x1234u);
  EXPECT_EQ(shot.m_blindShotAnim, CoverShotSM::kAnimNoShot);
  K().m_pCoverNode = nullptr;
}

TEST_F(CoverMachinesTest, CoverIdleMarksIdlingAndTreatsAMissingNodeAsStandingOffIt) {
  auto node = Node(ZwV3d{0, 0, 0}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pCoverNode = node.get();
  auto params = Params();
  // Held by pointer so that the test can destroy it midway and see the destructor clear the idling
  // flag that the constructor set.
  auto idle = std::make_unique<CoverIdleSM>(0, &params);
  EXPECT_TRUE(npc->GetBehaviorFlag(CoverIdleSM::kBehaviorIdlingInCombat));
  EXPECT_FALSE(Test(*idle, CoverIdleSM::kTestOffNode)) << "standing on it";
  npc->SetPosition(ZwV3d{3, 0, 0});
  EXPECT_TRUE(Test(*idle, CoverIdleSM::kTestOffNode));
  npc->SetPosition(ZwV3d{0, 0, 0});
  node.reset();
  EXPECT_TRUE(Test(*idle, CoverIdleSM::kTestOffNode)) << "a deleted node counts as off it";
  idle->HandleStateMessage(Ctx(), kStep, 0, CoverIdleSM::kMsgIdleErrorDone, nullptr);
  EXPECT_FALSE(K().TestSituationFlag(SIT_AVAILCOVERNODE));
  idle.reset();
  EXPECT_FALSE(npc->GetBehaviorFlag(CoverIdleSM::kBehaviorIdlingInCombat));
}

// --- the knowledge's cover step ---

TEST_F(CoverMachinesTest, AnAmbusherTakesTheNearestFreeNodeInsideItsGuardRangeOnly) {
  CoverHintNodeManager manager;
  auto near = Node(ZwV3d{3, 0, 0}, CoverHintNode::COVER_TYPE_CROUCH);
  manager.RegisterNode(near.get());
  CombatControl& control = K().GetCombatControl();
  // A tethered guard point at the origin, 2 m round.
  constexpr std::uint32_t kTether =
      CombatControl::kGuardPointActive | CombatControl::kGuardPointIsTether | CombatControl::kTetheredGuard;
  control.SetFlag(kTether, true);
  // The range is stored squared, so 4 means 2 m. The node 3 m away has a squared distance of 9,
  // outside 4 but inside the 16 set further down.
  control.SetGuardRangeSquared(4.0f);
  K().ProcessAmbushCover();
  EXPECT_EQ(K().m_pNearbyCoverNode.Get(), nullptr) << "3 m from the guard point";
  EXPECT_FALSE(near->InUseBy(npc));
  control.SetGuardRangeSquared(16.0f);
  K().ProcessAmbushCover();
  EXPECT_EQ(K().m_pNearbyCoverNode.Get(), near.get());
  EXPECT_TRUE(near->InUseBy(npc)) << "held for the ambush";
  EXPECT_TRUE(K().TestSituationFlag(SIT_AVAILCOVERNODE));
  EXPECT_TRUE(K().TestSituationFlag(SIT_AVAILCOVERNODE_CLOSE));
  near->SetInUse(false, nullptr);
  // near is declared after manager and so is destroyed first; it is unregistered while both still
  // exist.
  manager.UnRegisterNode(near.get());
  control.SetFlag(kTether, false);
  K().m_pNearbyCoverNode = nullptr;
}

// The wish for cover holds when scariness, adjusted for frustration and for last time's wish,
// exceeds m_coverPref of 0.3. With flushing on, a frustration of 0.6 lowers 0.39 to 0.29, which is
// too little; an earlier wish raises 0.26 to 0.312, which is enough.
TEST_F(CoverMachinesTest, TheCoverWishWeighsFearFrustrationAndHysteresis) {
  GiveGun(8, 8, 1, true);  // armed and loaded: no reload asks for cover
  NPCCombatInitializer init;
  init.m_fearWeighting = 1.0f;  // scariness is the fear alone
  init.m_coverPref = 0.3f;
  CombatControl& control = K().GetCombatControl();
  control.SetInitializer(&init);
  control.SetFlag(CombatControl::kUseCover, true);
  struct Row {
    float fear, frustration;
    bool flush, wantedBefore, expected;
  } rows[] = {
      {0.39f, 0.0f, true, false, true},   // 0.39 > 0.3
      {0.39f, 0.6f, true, false, false},  // 0.39 - 0.1
      {0.39f, 0.6f, false, false, true},  // frustration only counts when flushing
      {0.26f, 0.0f, true, false, false},
      {0.26f, 0.0f, true, true, true},  // 0.26 x 1.2 while cover is wanted
      {2.0f, 0.0f, true, false, true},  // scariness at most 1
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fear);
    K().m_fearLevel = r.fear;
    K().m_frustrationLevel = r.frustration;
    control.SetFlag(CombatControl::kFlushTarget, r.flush);
    K().ResetSituationFlags();
    // The earlier wish is read from the previous set of flags, not from the current ones just
    // reset. The flags are packed 32 to a word, so the division picks the word and the remainder
    // the bit.
    K().m_lastsituationFlags[SIT_WANTSCOVER / 32] = r.wantedBefore ? 1u << (SIT_WANTSCOVER % 32) : 0u;
    EXPECT_LE(K().CalculateTargetWeaponScariness(), 1.0f);
    EXPECT_EQ(K().UseCover(), r.expected) << r.frustration;
  }
  // Cover at hand is enough while frustration stays below one half.
  K().m_fearLevel = 0.0f;
  auto node = Node(ZwV3d{0, 0, 1}, CoverHintNode::COVER_TYPE_CROUCH);
  K().m_pCoverNode = node.get();
  K().m_frustrationLevel = 0.4f;
  EXPECT_TRUE(K().UseCover());
  K().m_frustrationLevel = 0.5f;
  EXPECT_FALSE(K().UseCover());
  K().m_pCoverNode = nullptr;
  control.SetInitializer(nullptr);
}

// The destructor of CoverSM reaches the node through the knowledge of its NPC, so a dying NPC must
// destroy its machines before its knowledge. In the other order the node would stay reserved for
// an NPC that no longer exists.
TEST_F(CoverMachinesTest, AnNPCDeletedInCoverGivesItsNodeBackWhileItsKnowledgeLives) {
  CombatNPC* other = static_cast<CombatNPC*>(MakeNPC(ZwV3d{4, 0, 0}, {}, "CombatNPC"));
  auto node = Node(ZwV3d{4, 0, 1}, CoverHintNode::COVER_TYPE_CROUCH);
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = other;
  auto* cover = new CoverSM(0, &params);
  other->m_smTree.Insert(reinterpret_cast<TULM::StateMachineSys::Context>(other), 0.0f, cover, nullptr, true);
  other->GetCombatKnowledge().SetCoverNode(node.get());
  ASSERT_TRUE(node->InUseBy(other));
  // The NPC is deleted here by hand, and its entry in the world's list is set to null so that the
  // list no longer refers to it.
  for (SafePtr<NPC>& n : npcs)
    if (n.Get() == other) {
      delete other;
      n = nullptr;
    }
  // The status bit is read directly because the NPC is gone and can no longer be passed to
  // InUseBy.
  EXPECT_EQ(node->m_statusFlags & CoverHintNode::kStatusInUse, 0u) << "released by the machine's end";
}

}  // namespace

// The must-follow-path machine: a target in range ends it after the child's
// first run, three waits behind a fence start the no-clip walk (collision
// with triggers only, gravity off) on a path through a node ordinary
// searches skip, the player as blocker never does, moving on between waits
// starts the count over, and the height estimate, the search bound and the
// builder.
#include "modules/npc/state_machines/must_follow_path_state_machine.h"

#include <gtest/gtest.h>

#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "moving_machines_support.h"
#include "physics/character_proxy.h"

namespace {

using TULM::Havok::CharacterProxy;
using TULM::Modules::FollowPathStateMachine;
using TULM::Modules::MustFollowPathStateMachine;
using TULM::Modules::NPC;
using M = MustFollowPathStateMachine;
using movetest::StateMachineManager;
using navtest::At;
using navtest::Link;

enum State : std::uint32_t { kInit, kRegular, kCheck, kWait, kNoClip, kNoClipRePath, kDone };

class MustFollow : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    if (HasFatalFailure()) return;
    npc = MakeNPC({0.0f, 0.0f, 0.0f});
    ASSERT_NE(npc->m_characterProxy.m_pCharacterProxy, nullptr);
    for (int i = 0; i < 3; ++i) Step(npc);
  }
  M* Go(ZwV3d target) {
    return Run<M>(npc, M::kTableName, [&](M& m) {
      m.SetFinalTargetPos(target, 0.5f);
      m.m_idleAnim = 0x1D1E;
      m.m_runAnim = 0x2A2A;
    });
  }
  // A fence round x = 3 (a wall across the way, long enough that nothing
  // goes round it without the graph).
  void Fence() { Box(hkVector4(0.1f, 2.0f, 20.0f), hkVector4(3.0f, 2.0f, 0.0f)); }
  // Steps until the machine stands in `state` or ends.
  bool StepUntil(M* m, std::uint32_t state, int frames) {
    for (int i = 0; i < frames && Running(npc); ++i) {
      if (m->GetCurrentStateIndex() == state) return true;
      Step(npc);
    }
    return Running(npc) && m->GetCurrentStateIndex() == state;
  }
  NPC* npc = nullptr;
};

TEST_F(MustFollow, ATargetInRangeEndsTheMachineAfterTheChildsFirstRun) {
  M* m = Go({0.3f, 0.0f, 0.0f});
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 5 && Running(npc); ++i) Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_EQ(npc->m_characterProxy.m_collisionState, CharacterProxy::CS_ENABLED);
}

TEST_F(MustFollow, TheChildGetsTheTargetAndPausesInsteadOfGivingUp) {
  M* m = Go({6.0f, 0.0f, 0.0f});
  ASSERT_NE(m, nullptr);
  Step(npc);
  auto* child = static_cast<FollowPathStateMachine*>(
      npc->m_smTree.FindStateMachine(FollowPathStateMachine::kStateMachineID));
  ASSERT_NE(child, nullptr);
  EXPECT_FLOAT_EQ(child->m_finalTargetPos.x, 6.0f);
  EXPECT_FLOAT_EQ(child->m_fDesiredProximity, 0.5f);
  EXPECT_EQ(child->m_pathSMFlags &
                (FollowPathStateMachine::kFlagPauseOnRepath | FollowPathStateMachine::kFlagDoneAfterPause),
            FollowPathStateMachine::kFlagPauseOnRepath | FollowPathStateMachine::kFlagDoneAfterPause);
  EXPECT_EQ(child->m_idleAnim, 0x1D1Eu);
  EXPECT_EQ(child->m_runAnim, 0x2A2Au);
}

TEST_F(MustFollow, ThreeWaitsBehindAFenceStartTheNoClipWalkThroughANodeOrdinarySearchesSkip) {
  Fence();
  quillmoor::writers::GraphDesc d;
  d.nodes = {At(1.0f, 0, 0), At(3.0f, 0, 0), At(5.0f, 0, 0)};
  d.nodes[1].flags = 0x8000;  // in the fence's gate
  Link(d, 0, 1);
  Link(d, 1, 2);
  Load(d);
  M* m = Go({5.5f, 0.0f, 0.0f});
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->CanFindNormalPath()) << "only the flagged node leads through";
  ASSERT_TRUE(StepUntil(m, kWait, 60));
  EXPECT_EQ(m->m_uTimesWaited, 1u);
  ASSERT_TRUE(StepUntil(m, kNoClip, 400)) << "after three waits of 2 s";
  EXPECT_EQ(m->m_uTimesWaited, 0u);
  EXPECT_EQ(npc->m_characterProxy.m_collisionState, CharacterProxy::CS_TRIGGERS_ONLY);
  EXPECT_NE(npc->m_characterProxy.m_flags & CharacterProxy::kFlagGravityOff, 0u);
  ASSERT_NE(m->m_pPath.Get(), nullptr) << "the no-clip search may cross the flagged node";
  bool crossesGate = false;
  for (std::uint32_t i = 0; i < m->m_pPath->GetNodeCount(); ++i) {
    const auto* n = m->m_pPath->GetNode(i).GetNode();
    crossesGate |= n != nullptr && (n->m_bmNodeFlags.get() & 0x8000) != 0;
  }
  EXPECT_TRUE(crossesGate);
  // Reaching the target ends it with collision and gravity back.
  npc->SetPosition({5.4f, 0.0f, 0.0f});
  for (int i = 0; i < 3 && Running(npc); ++i) Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_EQ(npc->m_characterProxy.m_collisionState, CharacterProxy::CS_ENABLED);
  EXPECT_EQ(npc->m_characterProxy.m_flags & CharacterProxy::kFlagGravityOff, 0u);
}

TEST_F(MustFollow, WithoutNodesTheNoClipWalkAlternatesStraightWalksAndNewSearches) {
  Fence();
  M* m = Go({5.5f, 0.0f, 0.0f});
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(StepUntil(m, kNoClipRePath, 500));
  EXPECT_EQ(m->m_pPath.Get(), nullptr);
  // Each 0.5 s the walk tries a new no-clip search, which finds nothing and
  // comes straight back (the wait time starts again).
  bool restarted = false;
  float last = m->m_fTimeWaiting;
  for (int i = 0; i < 20 && !restarted; ++i) {
    Step(npc);
    ASSERT_EQ(m->GetCurrentStateIndex(), kNoClipRePath);
    restarted = m->m_fTimeWaiting < last;
    last = m->m_fTimeWaiting;
  }
  EXPECT_TRUE(restarted);
  // Left early, the machine still restores the proxy.
  npc->m_smTree.Clear();
  EXPECT_EQ(npc->m_characterProxy.m_collisionState, CharacterProxy::CS_ENABLED);
  EXPECT_EQ(npc->m_characterProxy.m_flags & CharacterProxy::kFlagGravityOff, 0u);
}

TEST_F(MustFollow, ThePlayerAsBlockerNeverStartsTheNoClipWalk) {
  M* m = Go({6.0f, 0.0f, 0.0f});
  ASSERT_NE(m, nullptr);
  TULM::Modules::Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  TULM::Framework::Navigation::DynamicBlocker& blocker = *finder->CreateDynamicBlocker();
  blocker.m_pMover = player;
  m->m_pBlocker = &blocker;
  m->m_uTimesWaited = 3;
  EXPECT_FALSE(m->CheckTransition(Ctx(npc), kFrame, M::kTestNoClip, nullptr));
  EXPECT_EQ(m->m_uTimesWaited, 0u) << "the count starts over";
  blocker.m_pMover = MakeNPC({2.0f, 0.0f, 0.0f});
  m->m_uTimesWaited = 3;
  EXPECT_TRUE(m->CheckTransition(Ctx(npc), kFrame, M::kTestNoClip, nullptr));
  m->m_pBlocker = nullptr;
  finder->DeleteDynamicBlocker(&blocker);
  Destroy(player);  // before the simulation manager goes, which would delete it too
}

TEST_F(MustFollow, MovingOnSinceTheLastWaitStartsTheCountOver) {
  M* m = Go({6.0f, 0.0f, 0.0f});
  ASSERT_NE(m, nullptr);
  m->m_mostRecentPos = npc->GetPosition();
  m->m_uTimesWaited = 2;
  EXPECT_TRUE(m->CheckTransition(Ctx(npc), kFrame, M::kTestWait, nullptr));
  EXPECT_EQ(m->m_uTimesWaited, 2u) << "still in the same spot";
  npc->SetPosition({2.0f, 0.0f, 0.0f});
  EXPECT_TRUE(m->CheckTransition(Ctx(npc), kFrame, M::kTestWait, nullptr));
  EXPECT_EQ(m->m_uTimesWaited, 0u);
  EXPECT_FLOAT_EQ(m->m_mostRecentPos.x, 2.0f);
}

TEST_F(MustFollow, TheHeightIsEasedAndTinyDifferencesNeverMove) {
  M* m = Go({6.0f, 0.0f, 0.0f});
  ASSERT_NE(m, nullptr);
  const float dt = 0.1f;
  EXPECT_EQ(m->EstimateVerticalMovement(ZwV3d{0, 0, 0}, ZwV3d{4, 1.0e-7f, 0}, dt), 0.0f);
  // Standing still counts as 2 m/s: 0.2 of the 4.12 m way this step.
  const float partial = m->EstimateVerticalMovement(ZwV3d{0, 0, 0}, ZwV3d{4, 1, 0}, dt);
  EXPECT_NEAR(partial, 1.0f * 0.2f / std::sqrt(17.0f), 1e-5f);
  EXPECT_FLOAT_EQ(m->EstimateVerticalMovement(ZwV3d{0, 0, 0}, ZwV3d{0.1f, 1, 0}, 1.0f), 1.0f)
      << "more than the way: all of it";
  const float y = npc->GetPosition().y;
  m->SetFinalTargetPos(ZwV3d{3.0f, y + 1.0e-8f, 0.0f}, 0.5f);
  m->HandleStateMessage(Ctx(npc), dt, 0, M::kMsgWalkStraight, nullptr);
  EXPECT_EQ(npc->GetPosition().y, y);
}

TEST_F(MustFollow, TheNoClipSearchIsBoundedAndTheBuilderKeepsItsTable) {
  quillmoor::writers::GraphDesc d;
  for (int i = 0; i < 250; ++i) d.nodes.push_back(At(static_cast<float>(i), 0, 40));
  navtest::LoadedGraph& g = Load(d);
  TULM::Framework::Navigation::NodeHandle h(*g, g->GetNode(0));
  EXPECT_EQ(M::NoClipSearchBound(h, h), 3u) << "250 nodes over 100 a call, plus one";
  EXPECT_EQ(M::NoClipSearchBound(TULM::Framework::Navigation::NodeHandle(),
                                 TULM::Framework::Navigation::NodeHandle()),
            1u);
  const std::uint32_t id = StateMachineManager::GetStateTableIDFromName(M::kTableName);
  const auto* table = smManager->GetStateTableFromID(id);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(M::BuildStateMachine());
  EXPECT_EQ(smManager->GetStateTableFromID(id), table);
}

}  // namespace

// The chase in a world: straight at a target in the open, and a target
// behind a wall with no graph to plan over ends in "doneNoPath", which tells
// the knowledge that the target cannot be reached.
#include <gtest/gtest.h>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "moving_machines_support.h"

namespace {

using namespace TULM::Modules;

class ChaseInAWorld : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    if (HasFatalFailure()) return;
    RegisterCombatNPCEvents();
    CombatKnowledge::StartupModule();
    chaser = static_cast<CombatNPC*>(MakeNPC({0.0f, 0.0f, 0.0f}, {}, "CombatNPC"));
    chaser->SetHealth(100.0f);
    ASSERT_NE(chaser->m_characterProxy.m_pCharacterProxy, nullptr);
    for (int i = 0; i < 3; ++i) Step(chaser);
  }
  void TearDown() override {
    if (chaser != nullptr) chaser->m_smTree.Clear();
    MovingMachines::TearDown();
    CombatKnowledge::ShutdownModule();
  }
  ChaseSM* Chase(NPC* target) {
    return Run<ChaseSM>(chaser, ChaseSM::kTableName, [&](ChaseSM& c) {
      c.m_pNPC = chaser;
      c.m_pChaseTarget = target;
    });
  }
  CombatNPC* chaser = nullptr;
};

TEST_F(ChaseInAWorld, ATargetInTheOpenIsSoughtStraight) {
  NPC* target = MakeNPC({0.0f, 0.0f, 8.0f});
  ChaseSM* chase = Chase(target);
  ASSERT_NE(chase, nullptr);
  Step(chaser);
  ASSERT_TRUE(Running(chaser));
  EXPECT_EQ(chase->GetCurrentStateIndex(), 2u) << "seek";
  EXPECT_TRUE(chase->m_lastCanReachCheckResult);
}

// The reach test is asked again only once 0.2 s have passed: a wall raised
// between the two is not seen before then.
TEST_F(ChaseInAWorld, TheReachTestIsRefreshedAtMostEveryFifthOfASecond) {
  NPC* target = MakeNPC({0.0f, 0.0f, 8.0f});
  ChaseSM* chase = Chase(target);
  ASSERT_NE(chase, nullptr);
  Step(chaser);
  ASSERT_TRUE(Running(chaser));
  const float now = TULM::Time::g_simTimeElapsedInSec;
  chase->m_lastCanReachCheckTime = -1.0f;
  ASSERT_TRUE(chase->ShouldSeekToTarget());
  EXPECT_FLOAT_EQ(chase->m_lastCanReachCheckTime, now);
  Box(hkVector4(6.0f, 2.0f, 0.1f), hkVector4(0.0f, 2.0f, 4.0f));
  TULM::Time::g_simTimeElapsedInSec = now + 0.15f;
  EXPECT_TRUE(chase->ShouldSeekToTarget()) << "the last answer stands for 0.2 s";
  TULM::Time::g_simTimeElapsedInSec = now + 0.25f;
  EXPECT_FALSE(chase->ShouldSeekToTarget()) << "asked again: the wall is in the way";
  TULM::Time::g_simTimeElapsedInSec = now;
}

TEST_F(ChaseInAWorld, ATargetBehindAWallWithoutAGraphEndsAsUnreachable) {
  Box(hkVector4(6.0f, 2.0f, 0.1f), hkVector4(0.0f, 2.0f, 4.0f));
  NPC* target = MakeNPC({0.0f, 0.0f, 8.0f});
  chaser->GetCombatKnowledge().ForceTarget(target);
  Enemy* rec = chaser->GetCombatKnowledge().m_pTargetEnemy;
  ASSERT_NE(rec, nullptr);
  ChaseSM* chase = Chase(target);
  ASSERT_NE(chase, nullptr);
  for (int i = 0; i < 60 && Running(chaser); ++i) Step(chaser);
  EXPECT_FALSE(Running(chaser)) << "the path follower found no way";
  EXPECT_GT(rec->m_lastUnreachableTime, 0.0f) << "reported unreachable";
}

}  // namespace

// The approach machine aims behind its target, or beside it when the target
// faces the character, and never ends by itself.
#include "modules/npc/state_machines/approach_target_sm.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gunfight_support.h"

namespace {

using namespace TULM::Modules;

class Approach : public gunfighttest::GunfightWorld {};

TEST_F(Approach, TheApproachGoesStraightBehindOrThroughTheSidePoint) {
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  ApproachTargetStateMachine a(0, &params);
  const ZwV3d target{0.0f, 0.0f, 10.0f};
  // Facing away from the character (along +z), within 22.5 degrees.
  a.UpdateApproachPos(target, ZwV3d{0.0f, 0.0f, 1.0f});
  EXPECT_NEAR(a.m_vApproachPos.z, 10.0f, 1e-5f);
  EXPECT_NEAR(a.m_vApproachPos.x, 0.0f, 1e-5f);
  // Facing the character: a point 12 m to its side.
  a.UpdateApproachPos(target, ZwV3d{0.0f, 0.0f, -1.0f});
  EXPECT_NEAR(std::fabs(a.m_vApproachPos.x), 12.0f, 1e-4f);
  EXPECT_NEAR(a.m_vApproachPos.z, 10.0f, 1e-4f);
  // Facing a little to one side: the point it faces away from.
  a.UpdateApproachPos(target, ZwV3d{0.6f, 0.0f, -0.8f});
  EXPECT_NEAR(a.m_vApproachPos.x, -12.0f, 1e-4f);
  EXPECT_FALSE(a.CheckTransition(0, 0.0f, ApproachTargetStateMachine::kTestDone, nullptr)) << "never ends itself";
}

TEST_F(Approach, EveryOpeningBuildsTheTableAgain) {
  ASSERT_TRUE(ApproachTargetStateMachine::BuildApproachTargetStateTable());
  ASSERT_TRUE(ApproachTargetStateMachine::BuildApproachTargetStateTable());
  auto* a = Start<ApproachTargetStateMachine>(ApproachTargetStateMachine::kTableName);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetStateMachineID(), ApproachTargetStateMachine::kStateMachineID);
  a->m_vApproachPos = ZwV3d{10.0f, 0.0f, 0.0f};
  for (int i = 0; i < 20; ++i) Step(0.05f);
  EXPECT_EQ(Root(), a) << "no target: it only turns towards its last point";
  EXPECT_NEAR(npc->GetMatrix()->at.x, 1.0f, 1e-3f);
}

}  // namespace

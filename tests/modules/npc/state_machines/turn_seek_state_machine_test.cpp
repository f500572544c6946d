// The nine turn tables on an NPC in its own tree: the animations of a turn
// step, the first step that always turns, the terminating tables that end
// strictly past the facing cone or when the target is lost, the tables that
// keep running, the snap tables, a crouched character and a child that
// inherits the target.
#include "modules/npc/state_machines/turn_seek_state_machine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "moving_machines_support.h"

namespace {

using TULM::Modules::NPC;
using TULM::Modules::TurnSeekStateMachine;
using T = TurnSeekStateMachine;
using movetest::StateMachineManager;

// The sign of the turned angle picks the left or right step, and zero picks an idle. With the idle
// flag set and turned at 0 the answer is the fourth argument, 0x1234, standing or crouched alike;
// the last row turns by 0.2 and gets the turn step despite the flag.
TEST(TurnAnimations, StandingCrouchedAndTheNPCsOwnIdle) {
  struct Row {
    std::uint8_t flags;
    bool crouched;
    float turned;
    std::uint32_t anim;
  } rows[] = {
      {0, false, 0.0f, 0x46F5C7B4},
      {0, true, 0.0f, 0x05485E39},
      {0, false, 0.2f, 0x8DC409B2},
      {0, true, 0.2f, 0xA03D6A86},
      {0, false, -0.2f, 0x8DC409B8},
      {0, true, -0.2f, 0x2BBAC0FD},
      {T::kFlagUseIdleAnim, false, 0.0f, 0x1234},
      {T::kFlagUseIdleAnim, true, 0.0f, 0x1234},
      {T::kFlagUseIdleAnim, false, 0.2f, 0x8DC409B2},
  };
  for (const Row& r : rows)
    EXPECT_EQ(T::TurnAnimation(r.flags, r.crouched, r.turned, 0x1234), r.anim)
        << "flags " << int(r.flags) << " crouched " << r.crouched << " turned " << r.turned;
}

class TurnTables : public movetest::MovingMachines {
 protected:
  // A fatal failure inside the base SetUp only leaves that function, so it is checked here before
  // an NPC is made in a world that may not be there.
  void SetUp() override {
    MovingMachines::SetUp();
    if (HasFatalFailure()) return;
    npc = MakeNPC({0.0f, 0.0f, 0.0f});
  }
  // 1 means facing the point, 0 a quarter turn off, -1 directly behind.
  float CosTo(const ZwV3d& p) const { return npc->GetCosAngleToPosition(p); }
  NPC* npc = nullptr;
};

TEST_F(TurnTables, ATerminatingPositionTableTurnsAtItsRateAndEndsFacing) {
  const ZwV3d side{5.0f, 0.0f, 0.0f};  // a quarter turn
  T* turn = Run<T>(npc, T::kTurnToPositionTerminateTable, [&](T& t) { t.SetTargetPos(side); });
  ASSERT_NE(turn, nullptr);
  Step(npc);
  // acos gives the angle still to go, so one step must have taken exactly rate times frame time
  // off the quarter turn. The whole 1.5707963 at 12.566371 per second lasts 0.125 s.
  EXPECT_NEAR(std::acos(CosTo(side)), 1.5707963f - 12.566371f * kFrame, 1e-3f) << "4 pi per second";
  int steps = 1;
  // The bound of 20 makes a table that never ends fail the test instead of hanging it. The loop
  // asks the NPC rather than the machine, which is gone once its table has ended.
  while (Running(npc) && steps < 20) {
    Step(npc);
    ++steps;
  }
  EXPECT_FALSE(Running(npc));
  EXPECT_LE(steps, 6);
  EXPECT_GT(CosTo(side), 0.999f);
}

TEST_F(TurnTables, TheFirstStepAlwaysTurnsAndAStepByNothingStopsTurning) {
  const ZwV3d ahead{0.0f, 0.0f, 5.0f};
  T* turn = Run<T>(npc, T::kTurnToPositionTable, [&](T& t) { t.SetTargetPos(ahead); });
  ASSERT_NE(turn, nullptr);
  EXPECT_NE(turn->m_turnSeekFlags & T::kFlagTurning, 0) << "set at construction";
  // The target is already dead ahead, so this step has no angle to cover; it runs only because the
  // flag starts out set, and clears it.
  Step(npc);
  EXPECT_EQ(turn->m_turnSeekFlags & T::kFlagTurning, 0) << "the step turned by nothing";
  for (int i = 0; i < 5; ++i) Step(npc);
  EXPECT_TRUE(Running(npc)) << "the plain table never ends by itself";
  // The target leaves the cone: turning starts again.
  turn->SetTargetPos(ZwV3d{-5.0f, 0.0f, 0.0f});
  Step(npc);
  EXPECT_NE(turn->m_turnSeekFlags & T::kFlagTurning, 0);
  // The new target was a quarter turn off, cosine 0, so a step towards it must lift the cosine
  // above 0.
  EXPECT_GT(CosTo(ZwV3d{-5.0f, 0.0f, 0.0f}), 0.0f);
}

TEST_F(TurnTables, EntityTablesEndAtOnceWithoutATargetPositionAndTurnToWhereADeletedOneWas) {
  // No target at all: nothing turns, the table ends on its first update.
  const float atZ = npc->GetMatrix()->at.z;
  // No callback is given, so the machine has neither an entity nor a position.
  ASSERT_NE(Run<T>(npc, T::kSeekTargetTerminateTable), nullptr);
  Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_FLOAT_EQ(npc->GetMatrix()->at.z, atZ);
  ASSERT_NE(Run<T>(npc, T::kTurnToEntityTable), nullptr);
  Step(npc);
  EXPECT_FLOAT_EQ(npc->GetMatrix()->at.z, atZ) << "the plain table does nothing without a target";
  npc->m_smTree.Clear();

  // A target deleted while it is turned to leaves its last known position.
  NPC* other = MakeNPC({0.0f, 0.0f, -5.0f});  // behind
  ASSERT_NE(Run<T>(npc, T::kTurnToEntityTerminateTable, [&](T& t) { t.m_EOITarget.SetTarget(other); }),
            nullptr);
  Step(npc);
  // The target is a half turn away, more than one step covers, so the deletion below falls in the
  // middle of the turn.
  ASSERT_TRUE(Running(npc));
  delete other;
  for (int i = 0; i < 10 && Running(npc); ++i) Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_GT(CosTo(ZwV3d{0.0f, 0.0f, -5.0f}), 0.999f);
}

TEST_F(TurnTables, FacingIsStrictlyAboveTheCone) {
  const ZwV3d ahead{0.0f, 0.0f, 5.0f};
  // The end test is cosine > m_closeEnoughCos. Facing dead ahead gives 1, and 1 > 1 fails, so the
  // table runs on; with 0.999 the same heading passes and the next step ends it.
  T* turn = Run<T>(npc, T::kSeekToPositionTerminateTable, [&](T& t) {
    t.SetTargetPos(ahead);
    t.m_closeEnoughCos = 1.0f;  // facing exactly is not above it
  });
  ASSERT_NE(turn, nullptr);
  ASSERT_FLOAT_EQ(CosTo(ahead), 1.0f);
  Step(npc);
  Step(npc);
  EXPECT_TRUE(Running(npc));
  turn->m_closeEnoughCos = 0.999f;
  Step(npc);
  EXPECT_FALSE(Running(npc));
}

TEST_F(TurnTables, SnapTablesFaceAtOnceSeekTablesTurnWithoutEnding) {
  NPC* other = MakeNPC({-3.0f, 0.0f, -3.0f});
  ASSERT_NE(Run<T>(npc, T::kSetHeadingToEntityTable, [&](T& t) { t.m_EOITarget.SetTarget(other); }), nullptr);
  Step(npc);
  // The entity stands 135 degrees off the starting heading, and a single step has to cover all of
  // it.
  EXPECT_GT(CosTo(other->GetPosition()), 0.9999f);
  npc->m_smTree.Clear();

  const ZwV3d p{4.0f, 0.0f, 0.0f};
  ASSERT_NE(Run<T>(npc, T::kSetHeadingToPositionTable, [&](T& t) { t.SetTargetPos(p); }), nullptr);
  Step(npc);
  EXPECT_GT(CosTo(p), 0.9999f);
  npc->m_smTree.Clear();

  ASSERT_NE(Run<T>(npc, T::kSeekTargetTable, [&](T& t) { t.m_EOITarget.SetTarget(other); }), nullptr);
  // The snap above left the NPC facing +x, so the seek again starts 135 degrees off and needs
  // several steps.
  for (int i = 0; i < 10; ++i) Step(npc);
  EXPECT_GT(CosTo(other->GetPosition()), 0.999f);
  EXPECT_TRUE(Running(npc)) << "the plain seek table keeps running";
}

TEST_F(TurnTables, ACrouchedCharacterTurnsCrouchedAndStaysCrouched) {
  // The machine takes its crouched flag from this behavior flag when it starts, so the flag is set
  // before Run.
  npc->SetBehaviorFlag(1, true);
  T* turn = Run<T>(npc, T::kTurnToPositionTable, [&](T& t) { t.SetTargetPos(ZwV3d{5.0f, 0.0f, 0.0f}); });
  ASSERT_NE(turn, nullptr);
  EXPECT_NE(turn->m_turnSeekFlags & T::kFlagCrouched, 0);
  EXPECT_EQ(npc->m_posture, 4);
  npc->m_smTree.Clear();
  npc->SetBehaviorFlag(1, false);
  // Started without a target: only the flag and the posture set at the start are checked.
  T* standing = Run<T>(npc, T::kTurnToPositionTable);
  ASSERT_NE(standing, nullptr);
  EXPECT_EQ(standing->m_turnSeekFlags & T::kFlagCrouched, 0);
  EXPECT_EQ(npc->m_posture, 0);
}

TEST_F(TurnTables, AChildTurnMachineInheritsTheTargets) {
  NPC* other = MakeNPC({1.0f, 0.0f, 1.0f});
  T* parent = Run<T>(npc, T::kTurnToEntityTable, [&](T& t) {
    t.SetTargetPos(ZwV3d{2.0f, 0.0f, 3.0f});
    t.m_EOITarget.SetTarget(other);
  });
  ASSERT_NE(parent, nullptr);
  // The child is created by hand and never put in the NPC's tree, which is why the test deletes it
  // itself.
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  auto* child = static_cast<T*>(smManager->CreateStateMachineFromTableID(
      StateMachineManager::GetStateTableIDFromName(T::kTurnToPositionTable), &params));
  ASSERT_NE(child, nullptr);
  // The parent runs an entity table and the child a position table; both kinds of target are
  // handed down regardless.
  parent->InitializeChild(*child);
  EXPECT_FLOAT_EQ(child->m_targetPos.z, 3.0f);
  EXPECT_EQ(child->m_EOITarget.GetBasePtr(), other);
  delete child;
}

TEST_F(TurnTables, EveryTableIsRegisteredOnceUnderTheClassId) {
  for (const char* name :
       {T::kSetHeadingToEntityTable, T::kSetHeadingToPositionTable, T::kTurnToEntityTable,
        T::kTurnToEntityTerminateTable, T::kTurnToPositionTable, T::kTurnToPositionTerminateTable,
        T::kSeekTargetTable, T::kSeekTargetTerminateTable, T::kSeekToPositionTerminateTable}) {
    SCOPED_TRACE(name);
    T* m = Run<T>(npc, name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetStateMachineID(), 0x1B2D5C51u);
    // Drops the machine so that the next table starts on an empty tree.
    npc->m_smTree.Clear();
  }
  EXPECT_TRUE(T::BuildAllStateTables()) << "a second build keeps the first";
}

}  // namespace

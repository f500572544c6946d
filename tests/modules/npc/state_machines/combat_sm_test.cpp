// The combat machines' base: bound to its NPC's own knowledge and
// perception; messages 11 and 12 bend towards a target above or below and
// resume head tracking.
#include "modules/npc/state_machines/combat_sm.h"

#include <gtest/gtest.h>

#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc_events.h"
#include "../npc_world_support.h"

namespace {

using namespace TULM::Modules;

// Checks how a CombatSM binds to its owner on construction and how its messages start and end the
// bend. The machines are built by hand and sent messages directly, so no state table or world
// update takes part. Situation flags on the NPC's CombatKnowledge are the input, and
// m_tbInfo.m_activeVert, zero when no bend is active, is the result read back.
class CombatSMTest : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    RegisterCombatNPCEvents();
    CombatKnowledge::StartupModule();
  }
  void TearDown() override {
    // The world goes down before the knowledge module, the reverse of the order in SetUp.
    NPCWorld::TearDown();
    CombatKnowledge::ShutdownModule();
  }
  static TULM::Framework::AnimateStateMachineParams Params(TULM::Framework::Animated* owner) {
    TULM::Framework::AnimateStateMachineParams p;
    p.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    p.m_pAnimated = owner;
    return p;
  }
};

TEST_F(CombatSMTest, ItBindsTheCombatNPCAndItsOwnKnowledge) {
  auto* npc = static_cast<CombatNPC*>(MakeNPC(ZwV3d{0, 0, 0}, {}, "CombatNPC"));
  auto params = Params(npc);
  CombatSM sm(0, &params);
  EXPECT_EQ(sm.GetStateMachineID(), 0x387E288Eu);
  EXPECT_EQ(sm.m_pNPC, npc);
  EXPECT_EQ(sm.m_pCombatKnowledge, &npc->GetCombatKnowledge());
  EXPECT_EQ(sm.m_pCombatPerception, &npc->GetCombatPerception());
  // A plain NPC is no combat NPC: the machine binds nobody and its messages do nothing.
  TULM::Modules::NPC* plain = MakeNPC(ZwV3d{1, 0, 0});
  auto plainParams = Params(plain);
  CombatSM unbound(0, &plainParams);
  EXPECT_EQ(unbound.m_pNPC, nullptr);
  EXPECT_TRUE(unbound.HandleStateMessage(0, 0.0f, 0, CombatSM::kMsgBendTowardsTarget, nullptr));
  // Nothing is asserted after this: the call only has to return while m_pNPC is null.
  unbound.TurnToTargetEntity(0.1f);
}

TEST_F(CombatSMTest, TheBendFollowsAnEnemySeenAboveOrBelow) {
  auto* npc = static_cast<CombatNPC*>(MakeNPC(ZwV3d{0, 0, 0}, {}, "CombatNPC"));
  auto params = Params(npc);
  CombatSM sm(0, &params);
  CombatKnowledge& k = npc->GetCombatKnowledge();
  const struct {
    const char* name;
    bool see, above, below, bends;
  } cases[] = {{"seen above", true, true, false, true},
               {"seen below", true, false, true, true},
               {"above but not seen", false, true, false, false},
               {"seen level", true, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the flags are cleared between rows, not the bend. The third row therefore starts with
    // the bend left by the second and still expects m_activeVert to be 0, so the message must end
    // an old bend as well as start one.
    k.ResetSituationFlags();
    if (c.see) k.SetSituationFlag(SIT_CANSEEENEMY);
    if (c.above) k.SetSituationFlag(SIT_ENEMYABOVE);
    if (c.below) k.SetSituationFlag(SIT_ENEMYBELOW);
    EXPECT_TRUE(sm.HandleStateMessage(0, 0.0f, 0, CombatSM::kMsgBendTowardsTarget, nullptr));
    EXPECT_EQ(npc->m_pBoneMods.m_tbInfo.m_activeVert != 0, c.bends);
  }
  // The last row left no bend, so one is started here for message 12 to end.
  k.SetSituationFlag(SIT_CANSEEENEMY);
  k.SetSituationFlag(SIT_ENEMYABOVE);
  sm.HandleStateMessage(0, 0.0f, 0, CombatSM::kMsgBendTowardsTarget, nullptr);
  EXPECT_TRUE(sm.HandleStateMessage(0, 0.0f, 0, CombatSM::kMsgResumeHeadTracking, nullptr));
  EXPECT_EQ(npc->m_pBoneMods.m_tbInfo.m_activeVert, 0) << "message 12 ends the bend";
}

}  // namespace

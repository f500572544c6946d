/*
 * Runs an NPC's fight as an eight-state table whose states mostly hand the work to a child
 * machine. combatAIInit prepares and then picks ambush, ranged or cover combat; those can drop to
 * closeCombat, which leads through holstering or directly to endCombat, and a search leads back to
 * combatAIInit for a new choice. CheckTransition makes these choices from the situation flags in
 * m_pCombatKnowledge and the state of m_pNPC, so the flags must be kept current elsewhere for the
 * table to move.
 */
#include "modules/npc/state_machines/npc_combatant_sm.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/burst_fire_sm.h"
#include "modules/npc/state_machines/combat_seams_sm.h"
#include "modules/npc/state_machines/gun_combat_sm.h"
#include "modules/npc/state_machines/gun_handling_sm.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

}  // namespace

// The combatant table comes last, so its builder is reached only after every builder ahead of it
// has returned true.
bool BuildNPCCombatantStateTables() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  return BuildCombatSeamStateTables() && BuildGunHandlingStateTables() && ShootSM::BuildShootStateTable() &&
         BurstFireSM::BuildBurstFireStateTable() && BurstFireSM::BuildBurstFireNoAnimStateTable() &&
         GunCombatSM::BuildGunCombatStateTable() && StrafeAttackSM::BuildStrafeAttackStateTable() &&
         NPCCombatantSM::BuildNPCCombatantStateTable();
}

bool NPCCombatantSM::BuildNPCCombatantStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  // The position in this list is the index used for s[] below, while transitions name their target
  // by string. Reordering the list without the code below would wire the wrong states: s[3], for
  // example, is coverCombat only because that name is fourth.
  const char* names[8] = {"combatAIInit",   "combatAmbush", "combatAI",  "coverCombat",
                          "combatSearch",   "closeCombat",  "holsterGun", "endCombat"};
  Framework::SMBuilderState* s[8];
  for (int i = 0; i < 8; ++i) {
    s[i] = builder.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  // The ranged and cover choices need the preparation child to have finished, but kTestAmbush does
  // not, and neither does kTestInitOver once the enemy or target is gone.
  s[0]->AddChild(PrepCombatSM::kTableName, true);
  s[0]->AddTransition("combatAmbush", kTestAmbush);
  s[0]->AddTransition("combatAI", kTestRanged);
  s[0]->AddTransition("coverCombat", kTestCover);
  s[0]->AddTransition("endCombat", kTestInitOver);
  s[0]->AddTransition("closeCombat", kTestNoChild14);

  s[1]->AddChild(kAmbushTableName, true);
  s[1]->AddTransition("endCombat", kTestEngagementOver);
  s[1]->AddTransition("closeCombat", kTestCloseCombat);
  s[1]->AddTransition("coverCombat", kTestAmbushToCover);
  s[1]->AddTransition("closeCombat", kTestNoChild15);

  s[2]->AddEnterMessage(kMsgEnterCombatAI);
  s[2]->AddChild(GunCombatSM::kTableName, true);
  s[2]->AddTransition("endCombat", kTestEngagementOver);
  s[2]->AddTransition("closeCombat", kTestCloseCombat);
  s[2]->AddTransition("coverCombat", kTestToCover);
  s[2]->AddTransition("combatSearch", kTestSearch);

  s[3]->AddEnterMessage(kMsgEnterCover);
  s[3]->AddChild(kCoverTableName, true);
  s[3]->AddTransition("endCombat", kTestEngagementOver);
  s[3]->AddTransition("closeCombat", kTestCloseCombat);
  // Cover that ends by itself falls back to ranged combat, from which kTestToCover can lead here
  // again.
  s[3]->AddTransition("combatAI", kTestNoChild12);
  s[3]->AddTransition("combatSearch", kTestSearch);

  s[4]->AddExitMessage(kMsgExitSearch);
  s[4]->AddChild(SearchSM::kTableName, true);
  // Finding the enemy and running out of search both restart the choice in combatAIInit;
  // kMsgExitSearch tells the two apart by SIT_ENEMYLOST.
  s[4]->AddTransition("combatAIInit", kTestEnemyFound);
  s[4]->AddTransition("combatAIInit", StateMachineSys::kTestNoChildren);

  s[5]->AddTransition("holsterGun", kTestHolsterArmed);
  s[5]->AddTransition("holsterGun", kTestHolsterCalm);
  // The unconditional way out, for an NPC that has no reason to holster.
  s[5]->AddTransition("endCombat", StateMachineSys::kTestAlways);

  s[6]->AddChild(HolsterGunSM::kTableName, false);
  s[6]->AddTransition("endCombat", kTestNoChild17);

  s[7]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_NPCCombatantSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* NPCCombatantSM::S_NPCCombatantSM_FactoryFn(std::uint32_t tableId,
                                                                          StateMachineSys::StateMachineParams* params) {
  return new NPCCombatantSM(tableId, params);
}

// Not a pure query: when the remembered cover node is gone or cannot be used by this NPC, both
// availability flags are cleared. Later calls then fail on the flags until something sets
// SIT_AVAILCOVERNODE again, so even a transition that is refused can change the shared knowledge.
bool NPCCombatantSM::IsCoverCombatSituation() {
  CombatKnowledge& k = *m_pCombatKnowledge;
  if (!k.TestSituationFlag(SIT_WANTSCOVER) || !k.TestSituationFlag(SIT_HASACTIVEENEMY) ||
      !k.TestSituationFlag(SIT_AVAILCOVERNODE))
    return false;
  CoverHintNode* node = k.m_pNearbyCoverNode.Get();
  if (node != nullptr && node->CanUse(m_pNPC)) return true;
  k.ClearSituationFlag(SIT_AVAILCOVERNODE);
  k.ClearSituationFlag(SIT_AVAILCOVERNODE_CLOSE);
  return false;
}

bool NPCCombatantSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgEnterCombatAI:
    case kMsgEnterCover:
      return true;
    case kMsgExitSearch: {
      // Leaving the search with the enemy still lost stays silent; only a found enemy with a
      // target entity triggers the chatter and the alert to others.
      if (m_pNPC == nullptr || m_pCombatKnowledge->TestSituationFlag(SIT_ENEMYLOST)) return true;
      if (Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity()) {
        m_pNPC->PlayChatterEvent(eCHATTER_MESSAGE_CALL_OTHER_NPCS, 0, VoiceoverStatusCallbackFunctor());
        m_pCombatKnowledge->BroadcastCombatEvent(target, AISound::AISOUNDTYPE_ALERT);
      }
      return true;
    }
    default:
      // The animate machine's handler: the combat base's bend messages do
      // nothing here.
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool NPCCombatantSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                     const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr) return CombatSM::CheckTransition(context, dt, transitionId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  const bool noChild = GetFirstChild() == nullptr;
  const bool activeEnemy = k.TestSituationFlag(SIT_HASACTIVEENEMY);
  // Lets an NPC leave for cover or a search only between animations or while idling, so a running
  // one is not cut off.
  const bool idlingOrAnimDone = m_pNPC->GetBehaviorFlag(kBehaviorIdlingInCombat) || AnimDone();
  switch (transitionId) {
    case kTestRanged:
      return noChild && activeEnemy && m_pNPC->ValidRangedAttack();
    case kTestCover:
      return noChild && IsCoverCombatSituation() && m_pNPC->ValidRangedAttack();
    case kTestToCover:
      return m_pNPC->ValidRangedAttack() && IsCoverCombatSituation() && idlingOrAnimDone;
    case kTestNoChild12:
    case kTestNoChild13:
    case kTestNoChild14:
    case kTestNoChild15:
    case kTestNoChild17:
      return noChild;
    case kTestCloseCombat:
      return !activeEnemy && !IsCoverCombatSituation();
    // All three conditions must hold for the fight to go on: a valid ranged attack, an active
    // enemy and a target entity. An active enemy that cannot be attacked at range therefore ends
    // it.
    case kTestEngagementOver:
      return !(m_pNPC->ValidRangedAttack() && activeEnemy) || k.GetTargetEntity() == nullptr;
    case kTestHolsterArmed: {
      if (!m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) return false;
      Gun* gun = m_pNPC->GetBestGun();
      // The active gun is a fallback for when no best gun is found; either one must have ammo.
      if (gun == nullptr) gun = m_pNPC->GetActiveGun();
      return gun != nullptr && gun->HasAmmo();
    }
    // Applies just to NPCs that carry the kHolsterWhenCalm flag, and unlike kTestHolsterArmed it
    // does not ask for ammo.
    case kTestHolsterCalm:
      return !activeEnemy && (m_pNPC->m_combatNPCFlags & kHolsterWhenCalm) != 0 &&
             m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn) && m_pNPC->GetActiveGun() != nullptr;
    case kTestInitOver:
      // A missing ranged attack counts only once the preparation child is done, whereas a lost
      // enemy or target ends combat even while it is running.
      return (noChild && !m_pNPC->ValidRangedAttack()) || !activeEnemy || k.GetTargetEntity() == nullptr;
    case kTestEnemyFound:
      return !k.TestSituationFlag(SIT_ENEMYLOST);
    case kTestSearch:
      return (k.TestSituationFlag(SIT_SEARCHER) || k.m_alertState != ALERTSTATE_COMBAT) && idlingOrAnimDone;
    case kTestAmbush:
      return k.TestSituationFlag(SIT_AMBUSHABLE);
    case kTestAmbushToCover:
      // Waits for the ambush child to finish, so seeing the enemy does not break off an ambush in
      // progress.
      return k.TestSituationFlag(SIT_CANSEEENEMY) && noChild;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// Marks the search as part of combat before it runs; the ID check is what makes the cast valid,
// and other children are left as they are.
void NPCCombatantSM::InitializeChild(StateMachine& child) {
  if (child.GetStateMachineID() == SearchSM::kStateMachineID) static_cast<SearchSM&>(child).m_combatSearch = true;
}

}  // namespace TULM::Modules

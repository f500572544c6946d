/*
 * Gives combat child machines a shared base that finds the owning CombatNPC once, at construction,
 * and caches it with its knowledge and perception. Two messages switch the NPC between bending
 * towards a target and normal head tracking; others go to AnimateStateMachine. The helpers do
 * nothing without an owner.
 */
#include "modules/npc/state_machines/combat_sm.h"

#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

CombatNPC* OwnerOf(StateMachineSys::StateMachineParams* params) {
  // The class id must match exactly before the static_cast below, because params carries no other
  // proof of its real type here.
  if (params == nullptr || params->m_classID != Framework::AnimateStateMachine::kStateMachineID) return nullptr;
  Framework::Animated* animated = static_cast<Framework::AnimateStateMachineParams*>(params)->m_pAnimated;
  void* out = nullptr;
  if (animated == nullptr || !animated->QueryInterface(CombatNPC::kInterfaceId, out)) return nullptr;
  return static_cast<CombatNPC*>(out);
}

}  // namespace

CombatSM::CombatSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params),
      m_pNPC(OwnerOf(params)),
      m_pCombatKnowledge(m_pNPC != nullptr ? &m_pNPC->GetCombatKnowledge() : nullptr),
      m_pCombatPerception(m_pNPC != nullptr ? &m_pNPC->GetCombatPerception() : nullptr) {}

bool CombatSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                  std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (messageId == kMsgBendTowardsTarget) {
    if (m_pNPC == nullptr) return true;
    const CombatKnowledge& k = *m_pCombatKnowledge;
    // An enemy who is visible but level takes the else branch, as does one out of sight.
    if (k.TestSituationFlag(SIT_CANSEEENEMY) && (k.TestSituationFlag(SIT_ENEMYABOVE) || k.TestSituationFlag(SIT_ENEMYBELOW))) {
      m_pNPC->StartVertTargetBend();
      if (m_pNPC->IsHeadTracking()) {
        // Bit 0x1 is cleared here and set again by kMsgResumeHeadTracking; ending the bend alone
        // does not restore it.
        m_pNPC->m_pBoneMods.m_htInfo.m_flags_mask &= ~0x1u;
        m_pNPC->DeactivateHeadTracking(false);
      }
    } else {
      m_pNPC->EndVertTargetBend();
    }
    return true;
  }
  if (messageId == kMsgResumeHeadTracking) {
    if (m_pNPC == nullptr) return true;
    m_pNPC->EndVertTargetBend();
    m_pNPC->ActivateHeadTracking();
    m_pNPC->m_pBoneMods.m_htInfo.m_flags_mask |= 0x1u;
    return true;
  }
  return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
}

void CombatSM::TurnToTargetEntity(float frameTime) {
  if (m_pNPC == nullptr) return;
  // Scales the turn by frame time, so a frameTime of 0.05 passes about 0.63.
  if (Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity()) m_pNPC->TurnToTarget(*target, frameTime * 12.5664f);
}

void CombatSM::ApplyGameMovement() {
  if (m_pNPC != nullptr) m_pNPC->ApplyGameMovement();
}

}  // namespace TULM::Modules

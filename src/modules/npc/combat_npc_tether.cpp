// The guard tether a level gives a combat NPC.
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

void CombatNPC::SetTether(float rangeSq, const ZwV3d& point, Framework::Entity* guardObject, bool hardTether) {
  auto* knowledge = static_cast<CombatKnowledge*>(m_pKnowledge);
  if (knowledge == nullptr) return;
  CombatControl& control = knowledge->GetCombatControl();
  control.SetGuardRangeSquared(rangeSq);
  control.SetGuardObject(guardObject);
  // A guard object takes the place of the fixed point, so the point is stored as the guard offset
  // and activated only without one.
  if (guardObject == nullptr) {
    control.m_guardOffset = point;
    control.SetFlag(CombatControl::kGuardPointActive, true);
  }
  if (hardTether) m_tetherPoint = point;
  // With a guard object the tether flag stays off even for a hard tether.
  control.SetFlag(CombatControl::kGuardPointIsTether, hardTether && guardObject == nullptr);
}

}  // namespace TULM::Modules

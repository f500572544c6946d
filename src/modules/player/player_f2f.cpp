// The player's face-to-face target and the category of action it offers, as
// the HUD's action prompt asks for them.
#include <cmath>

#include "modules/npc/npc.h"
#include "modules/player/facetoface/player_f2f_sm.h"
#include "modules/player/player.h"
#include "modules/sentient/mru_manager.h"

namespace TULM::Modules {

namespace {
NPC* AsNPC(Framework::Base* object) { return Framework::_QueryInterface<NPC>(object, NPC::kInterfaceId); }
}  // namespace

NPC* Player::F2FTarget() const {
  if (GetBehaviorFlag(kBehaviorInF2F)) {
    auto* f2f = static_cast<PlayerF2FSM*>(m_smTree.FindStateMachine(PlayerF2FSM::kStateMachineID));
    return f2f != nullptr ? f2f->GetTargetNPC() : nullptr;
  }
  if (m_EOITarget != nullptr) return AsNPC(m_EOITarget);
  return AsNPC(m_pPassiveTarget.Get());
}

void Player::SetLastF2FTarget(NPC* npc) { m_lastF2FTarget = npc; }

NPC* Player::GetLastF2FTarget() const { return AsNPC(m_lastF2FTarget.Get()); }

std::uint32_t Player::CanActionFaceToFace() const {
  const NPC* target = F2FTarget();
  if (target == nullptr || IsNPCInMRUList(target, MRULIST_WorkedWithPlayer)) return 0;
  return target->GetF2FCategory();
}

std::uint32_t Player::GetActionableFaceToFaceClass(NPC* npc) { return NPC::LookupF2FCategoryActionButtonName(npc); }

}  // namespace TULM::Modules

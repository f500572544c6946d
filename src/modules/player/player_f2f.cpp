// The player's face-to-face target and the category of action it offers, as
// the HUD's action prompt asks for them.
#include <cmath>

#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/player/facetoface/player_f2f_sm.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/sentient/mru_manager.h"

namespace TULM::Modules {

namespace {
// Categories of the people of a venue (shopkeepers, owners, bookies).
constexpr std::uint32_t kF2FVenueCategories = 0x60210000;
// The passive pressure character counts as a friend within 5 m.
constexpr float kF2FFriendRangeSq = 25.0f;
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
  NPC* target = F2FTarget();
  if (target == nullptr || m_smTree.FindStateMachine(PlayerF2FSM::kStateMachineID) == nullptr) return 0;
  Flags32 noFlags = 0;
  if (!PlayerF2FSM::IsF2FAllowed(const_cast<Player&>(*this), static_cast<Sentient*>(target), true, noFlags)) return 0;
  if (IsNPCInMRUList(target, MRULIST_WorkedWithPlayer)) return 0;
  const std::uint32_t category = target->GetF2FCategory();
  // A venue the family already holds offers no business with its people.
  if ((category & kF2FVenueCategories) != 0 && target->m_pDialogManager != nullptr &&
      target->m_pDialogManager->IsNPCBuildingVantorreControlled())
    return 0;
  return category;
}

bool Player::IsNPCFriendOfF2FTarget(const NPC* npc) {
  auto* actionable =
      static_cast<PlayerActionableTargetSM*>(m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
  const NPC* pressure = actionable != nullptr ? actionable->GetPassivePressureMeterNPC() : nullptr;
  if (npc == nullptr || pressure == nullptr || npc == pressure) return false;
  const ZwV3d a = pressure->GetPosition(), b = GetPosition();
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz <= kF2FFriendRangeSq;
}

std::uint32_t Player::GetActionableFaceToFaceClass(NPC* npc) { return NPC::LookupF2FCategoryActionButtonName(npc); }

}  // namespace TULM::Modules

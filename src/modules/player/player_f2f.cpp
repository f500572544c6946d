// The player's face-to-face target and the category of action it offers, as
// the HUD's action prompt asks for them.
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/sentient/mru_manager.h"

namespace TULM::Modules {

namespace {
NPC* AsNPC(Framework::Base* object) { return Framework::_QueryInterface<NPC>(object, NPC::kInterfaceId); }
}  // namespace

NPC* Player::F2FTarget() const {
  // The conversation's partner is the face-to-face machine's, which keeps
  // none yet.
  if (GetBehaviorFlag(kBehaviorInF2F)) return nullptr;
  if (m_EOITarget != nullptr) return AsNPC(m_EOITarget);
  return AsNPC(m_pPassiveTarget.Get());
}

std::uint32_t Player::CanActionFaceToFace() const {
  const NPC* target = F2FTarget();
  if (target == nullptr || IsNPCInMRUList(target, MRULIST_WorkedWithPlayer)) return 0;
  return target->GetF2FCategory();
}

std::uint32_t Player::GetActionableFaceToFaceClass(NPC* npc) { return NPC::LookupF2FCategoryActionButtonName(npc); }

}  // namespace TULM::Modules

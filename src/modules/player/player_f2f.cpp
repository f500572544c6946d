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

bool Player::IsCollisionBlockingTarget(const Sentient* pSentient, float maxDist, float maxAngle,
                                       std::uint32_t materialMask) const {
  if (pSentient == nullptr) return false;
  const ZwV3d from = GetPosition(), to = pSentient->GetPosition();
  ZwV3d d{to.x - from.x, to.y - from.y, to.z - from.z};
  const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (dist > 0.0f) d = {d.x / dist, d.y / dist, d.z / dist};
  const ZwMatrix* m = GetMatrix();
  const float projection = d.x * m->at.x + d.y * m->at.y + d.z * m->at.z;
  const float side = d.x * m->right.x + d.y * m->right.y + d.z * m->right.z;
  std::uint32_t probe;
  if (projection >= 0.924f)
    probe = 0x002;
  else if (projection >= 0.383f)
    probe = side > 0.0f ? 0x001 : 0x004;
  else if (projection > -0.383f)
    probe = side > 0.0f ? 0x080 : 0x008;
  else if (projection >= -0.924f)
    probe = side > 0.0f ? 0x040 : 0x010;
  else
    probe = 0x020;
  const EnvCollisionCache::TestResult* hit = m_envCollisionCache.QueryClosestHit(probe, materialMask, maxDist, maxAngle, 2, 0);
  return hit != nullptr && hit->m_distSqFromStartPt < dist * dist;
}

std::uint32_t Player::GetActionableFaceToFaceClass(NPC* npc) { return NPC::LookupF2FCategoryActionButtonName(npc); }

}  // namespace TULM::Modules

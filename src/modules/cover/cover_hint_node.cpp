#include "modules/cover/cover_hint_node.h"

#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

float DistSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

bool CoverHintNode::OnCoverNode(const ZwV3d& position) const { return DistSq(position, m_pos) < 0.25f; }

bool CoverHintNode::CanUse(const NPC* npc) const {
  const NPC* holder = m_pUser.Get();
  if ((m_statusFlags & kStatusInUse) == 0 || holder == npc) return true;
  if (holder == nullptr || npc == nullptr) return false;
  const float holderSq = DistSq(holder->GetPosition(), m_pos);
  const float marginSq = kTakeOverMargin * kTakeOverMargin;
  const float threshold = holderSq > marginSq ? holderSq - marginSq : 0.0f;
  return DistSq(npc->GetPosition(), m_pos) < threshold;
}

void CoverHintNode::SetInUse(bool inUse, NPC* npc) {
  if (inUse) {
    m_statusFlags |= kStatusInUse;
    m_pUser = npc;
  } else {
    m_statusFlags &= ~kStatusInUse;
    m_pUser = nullptr;
  }
}

bool CoverHintNode::InUseBy(const NPC* npc) const {
  return (m_statusFlags & kStatusInUse) != 0 && npc != nullptr && m_pUser.Get() == npc;
}

bool CoverHintNode::OnCorrectSideOfWall(const ZwV3d& position) const {
  if (m_eCoverType != COVER_TYPE_LEFT_STANDING && m_eCoverType != COVER_TYPE_RIGHT_STANDING) return true;
  ZwV3d v{position.x - m_pos.x, position.y - m_pos.y, position.z - m_pos.z};
  const float along = Dot(v, m_up);
  v = ZwV3d{v.x - along * m_up.x, v.y - along * m_up.y, v.z - along * m_up.z};
  const float side = Dot(v, m_right);
  return m_eCoverType == COVER_TYPE_RIGHT_STANDING ? side <= 0.0f : side >= 0.0f;
}

}  // namespace TULM::Modules

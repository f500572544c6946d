/*
 * Answers the combat state machines' questions about one NPC: where it guards, how far it may
 * stray, and how it shoots, peeks and takes cover. Tuning values are read from the initializer at
 * the moment of the call, with fixed defaults while there is none. The guard tests all start from
 * GetGuardPoint, which reads m_guardOffset in two ways, depending on whether a guard object is
 * set.
 */
#include "modules/npc/combat_control.h"

#include <algorithm>
#include <cmath>

#include "framework/core/entity.h"
#include "framework/core/math_helpers.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

CombatControl::CombatControl() = default;

CombatControl::~CombatControl() {
  m_guardObject = nullptr;
  m_pSentGuardObject = nullptr;
}

// The initializer is only pointed to, so it must outlive this object or be replaced by null.
// Setting one overwrites both flags, on or off; setting null leaves the flags as they were.
void CombatControl::SetInitializer(NPCCombatInitializer* init) {
  m_pInitializer = init;
  if (init == nullptr) return;
  SetFlag(kStationaryAttack, init->m_stationaryAttack != 0);
  SetFlag(kFlushTarget, init->m_flushTarget != 0);
}

void CombatControl::SetGuardObject(Framework::Entity* e) {
  // Without an object the offset is a world position, with one it is relative to that object.
  // Going from none to an object must zero it, or the old world position would be added to the
  // object's. A change from one object to another keeps the offset.
  if (m_guardObject.Get() == nullptr && e != nullptr) m_guardOffset = ZwV3d{0.0f, 0.0f, 0.0f};
  m_guardObject = e;
  if (e != nullptr) m_Flags &= ~kGuardPointIsTether;
  m_pSentGuardObject = AsSentient(e);
  if (m_pSentGuardObject.Get() != nullptr) {
    if (e == GetFirstPlayer()) m_Flags |= kGuardingPlayer;
  } else {
    m_Flags &= ~kGuardingPlayer;
  }
}

bool CombatControl::GetGuardPoint(ZwV3d& out) const {
  if (Framework::Entity* g = m_guardObject.Get()) {
    const ZwMatrix* m = g->GetMatrix();
    const ZwV3d pos = g->GetPosition();
    out = pos;
    if (m != nullptr) {
      // The offset turns with the object: x runs along its right axis and z along its at axis,
      // while y is ignored. An offset of (2, 0, 3) is 2 m along right and 3 m along at.
      out.x += m->right.x * m_guardOffset.x + m->at.x * m_guardOffset.z;
      out.y += m->right.y * m_guardOffset.x + m->at.y * m_guardOffset.z;
      out.z += m->right.z * m_guardOffset.x + m->at.z * m_guardOffset.z;
    }
    return true;
  }
  // The point is written even when the answer is false; it counts as a guard point only with both
  // flags set.
  out = m_guardOffset;
  return (m_Flags & (kGuardPointActive | kGuardPointIsTether)) == (kGuardPointActive | kGuardPointIsTether);
}

bool CombatControl::IsInGuardRange(const ZwV3d& p) const {
  ZwV3d g;
  // With no guard point there is nothing to stray from, so any place is in range.
  if (!GetGuardPoint(g)) return true;
  if ((m_Flags & (kTetheredGuard | kGuardPointActive)) == 0) return true;
  const float dx = p.x - g.x, dy = p.y - g.y, dz = p.z - g.z;
  // Around a guarded character the range is a flat disc: a point 0.6 m higher is out however near
  // it is, which keeps other floors out.
  if (m_pSentGuardObject.Get() != nullptr) return std::fabs(dy) <= 0.5f && dx * dx + dz * dz <= m_guardRangeSq;
  return dx * dx + dy * dy + dz * dz <= m_guardRangeSq;
}

// Unlike IsInGuardRange, this one needs kGuardPointActive, so a tether alone does not limit the
// NPC, and height counts as part of the distance even around a character.
bool CombatControl::IsInGuardRangeCombat(const ZwV3d& p) const {
  ZwV3d g;
  if (!GetGuardPoint(g) || (m_Flags & kGuardPointActive) == 0) return true;
  const float dx = p.x - g.x, dy = p.y - g.y, dz = p.z - g.z;
  return dx * dx + dy * dy + dz * dz <= m_guardRangeSq;
}

// The floor of 4 keeps the radius at 2 m or more.
void CombatControl::SetGuardRangeSquared(float r) { m_guardRangeSq = std::max(r, kMinGuardRangeSq); }

bool CombatControl::IsTetheredGuard() const {
  return (m_Flags & kTetheredGuard) != 0 && (m_guardObject.Get() != nullptr || (m_Flags & kGuardPointIsTether) != 0);
}

bool CombatControl::UseCover(float scariness) const {
  return (m_Flags & kUseCover) != 0 && scariness > GetCoverThreshold();
}

float CombatControl::RandomizeNumber(float x, float variance) const {
  // The draw from 0 to 1 is stretched to -1 to 1: x 2 with variance 0.25 gives 1.5 to 2.5.
  return x * (1.0f + variance * (2.0f * PXD::RealRand() - 1.0f));
}

float CombatControl::GetGunCombatRangeSq() const { return m_pInitializer ? m_pInitializer->m_gunCombatRange : 15.0f; }
unsigned int CombatControl::GetMeleeCoverLevel() const { return m_pInitializer ? m_pInitializer->m_meleeCoverLevel : 1u; }
float CombatControl::GetChargeThreshold() const { return m_pInitializer ? m_pInitializer->m_chargeThreshold : 1.0f; }
float CombatControl::GetPainShootProbability() const {
  return m_pInitializer ? m_pInitializer->m_painFireProbability : 1.0f;
}
float CombatControl::GetFearPercentage() const { return m_pInitializer ? m_pInitializer->m_fearWeighting : 0.0f; }
float CombatControl::GetCoverThreshold() const { return m_pInitializer ? m_pInitializer->m_coverPref : 0.3f; }
float CombatControl::GetInitiativeRiseScalar() const {
  return m_pInitializer ? m_pInitializer->m_initiativeRiseScalar : 1.0f;
}
// The tables have four entries (by gun animation type); beyond them the
// index itself, as without an initializer.
int CombatControl::GetBurstSize(unsigned int i) const {
  if (m_pInitializer && i < NPCCombatInitializer::kNumBurstSizes) return m_pInitializer->m_burstSizes[i];
  return static_cast<int>(i);
}
int CombatControl::GetCoverBurstSize(unsigned int i) const {
  if (m_pInitializer && i < NPCCombatInitializer::kNumBurstSizes) return m_pInitializer->m_coverBurstSizes[i];
  return static_cast<int>(i);
}
float CombatControl::GetCoverDistanceScale() const { return m_pInitializer ? m_pInitializer->m_coverScalar : 1.0f; }
float CombatControl::GetPeekFromCoverProbability() const {
  return m_pInitializer ? m_pInitializer->m_peekFromCoverProbability : 0.1f;
}
float CombatControl::GetTotalFearThreshold() const {
  return m_pInitializer ? m_pInitializer->m_totalFearThreshold : 0.9f;
}
float CombatControl::GetBlindFirePercent() const { return m_pInitializer ? m_pInitializer->m_blindFirePercent : 0.5f; }
float CombatControl::GetRunToCoverFirstPercentage() const {
  return m_pInitializer ? m_pInitializer->m_coverFirstChance : 0.5f;
}
float CombatControl::GetCoverShotDelay() const {
  // Every call draws again, so a caller timing one shot has to keep the value it got.
  return m_pInitializer ? RandomizeNumber(m_pInitializer->m_coverShotDelay, m_pInitializer->m_shotDelayVariance) : 1.0f;
}
float CombatControl::GetDashShotDelay() const {
  return m_pInitializer ? RandomizeNumber(m_pInitializer->m_dashShotDelay, m_pInitializer->m_shotDelayVariance) : 1.0f;
}
float CombatControl::GetStandingShotDelay() const {
  return m_pInitializer ? RandomizeNumber(m_pInitializer->m_standingShotDelay, m_pInitializer->m_shotDelayVariance)
                        : 1.0f;
}
std::uint32_t CombatControl::GetPeekLength() const {
  if (m_pInitializer == nullptr) return 1000;
  const std::uint32_t longest = m_pInitializer->m_peekTimeMSecs;
  // Must come before the clamp below, where longest - 1 would wrap around for 0.
  if (longest == 0) return 0;
  // RealRand reaches 1.0; the draw stays below the longest peek.
  const auto ms = static_cast<std::uint32_t>(PXD::RealRand() * static_cast<float>(longest));
  // With a longest peek of 500, a draw of 1.0 gives 500 and is brought down to 499.
  return ms < longest ? ms : longest - 1;
}

}  // namespace TULM::Modules

/*
 * Answers, for one cover node, whether it shields from a threat, who may hold it and where its
 * user peeks out. The cones are kept as cosines of half angles and the ranges as squares, so the
 * geometric test needs no trigonometry. The knowledge overload of IsValidCoverFrom first compares
 * indoors with outdoors, then hands the enemy's position to the geometric one. Status bits carry
 * the claim, the activity and whether the floor has been probed.
 */
#include "modules/cover/cover_hint_node.h"

#include <cmath>

#include "modules/cover/cover_hint_node_manager.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

constexpr float kDegToRad = 0.017453292519943295f;
constexpr unsigned int kWorldLayerMask = 0x2;
constexpr unsigned int kMaterialMask = 0x80000000u;
constexpr int kMaterialInterior = 0x800;

float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
ZwV3d Scale(const ZwV3d& a, float s) { return ZwV3d{a.x * s, a.y * s, a.z * s}; }
float DistSq(const ZwV3d& a, const ZwV3d& b) { return Dot(Sub(a, b), Sub(a, b)); }
ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Unit length, or false (and zero) when it has none.
bool Normalise(ZwV3d& v) {
  const float len = std::sqrt(Dot(v, v));
  // Written as a negated greater-than so that a NaN length is turned into zero as well.
  if (!(len > 1e-6f)) {
    v = ZwV3d{0.0f, 0.0f, 0.0f};
    return false;
  }
  v = Scale(v, 1.0f / len);
  return true;
}
// v without its component along the unit axis.
ZwV3d Flatten(const ZwV3d& v, const ZwV3d& axis) { return Sub(v, Scale(axis, Dot(v, axis))); }
float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

CoverHintNode::CoverHintNode() {
  m_guid.Invalidate();
  Initialize();
}

void CoverHintNode::Initialize() {
  m_right = ZwV3d{1.0f, 0.0f, 0.0f};
  m_up = ZwV3d{0.0f, 1.0f, 0.0f};
  m_at = ZwV3d{0.0f, 0.0f, 1.0f};
  m_pos = ZwV3d{0.0f, 0.0f, 0.0f};
  // The defaults give a cone 70 degrees wide (cosine 0.819) and 20 high (0.985), reaching from 2
  // to 24 units.
  m_fCoverYawAngleCos = std::cos(35.0f * kDegToRad);
  m_fCoverPitchAngleCos = std::cos(10.0f * kDegToRad);
  m_fMinCoverDistSq = 4.0f;
  m_fMaxCoverDistSq = 576.0f;
  m_vExposePosition = ZwV3d{0.0f, 0.1f, 0.0f};
  m_vRightExposePosition = ZwV3d{0.0f, 0.1f, 0.0f};
  m_ErrorCode = 0;
  m_eCoverType = COVER_TYPE_CROUCH;
  m_settingsFlags = 0;
  m_statusFlags = kStatusInitialised | kStatusActive;
  m_padding = 0;
}

void CoverHintNode::SetMatrix(const ZwMatrix& m) {
  ZwV3d at = m.at, up = m.up;
  if (!Normalise(at)) at = ZwV3d{0.0f, 0.0f, 1.0f};
  ZwV3d right = Cross(up, at);
  // When up runs parallel to at, the cross product vanishes; the matrix's own right axis then
  // serves, and after that world x.
  if (!Normalise(right)) {
    right = m.right;
    if (!Normalise(right)) right = ZwV3d{1.0f, 0.0f, 0.0f};
  }
  up = Cross(at, right);
  Normalise(up);
  m_right = right;
  m_up = up;
  m_at = at;
  m_pos = m.pos;
}

void CoverHintNode::SetCoverAngle(float widthDegrees) { m_fCoverYawAngleCos = std::cos(widthDegrees * 0.5f * kDegToRad); }
void CoverHintNode::SetCoverPitchAngle(float widthDegrees) {
  m_fCoverPitchAngleCos = std::cos(widthDegrees * 0.5f * kDegToRad);
}
void CoverHintNode::SetEffectiveCoverRange(float min, float max) {
  m_fMinCoverDistSq = min * min;
  m_fMaxCoverDistSq = max * max;
}

void CoverHintNode::SetExposePosition(float offset) {
  const ZwV3d raise{0.0f, 1.8f, 0.0f};
  // The bit test takes in types 1 and 17; these peek over the top and use the node itself as the
  // second position.
  if ((m_eCoverType & COVER_TYPE_CROUCH) != 0) {
    m_vExposePosition = Add(m_pos, ZwV3d{0.0f, 1.3f, 0.0f});
    m_vRightExposePosition = m_pos;
    return;
  }
  const ZwV3d side = Scale(m_right, offset);
  // The left peek lies along plus m_right: with offset 0.5 at the origin and the default axes it
  // ends at (0.5, 1.8, 0), while a right standing node gets (-0.5, 1.8, 0).
  m_vExposePosition = m_eCoverType == COVER_TYPE_RIGHT_STANDING ? Sub(m_pos, side) : Add(m_pos, side);
  if (m_eCoverType == COVER_TYPE_LEFT_AND_RIGHT_STANDING) m_vRightExposePosition = Add(Sub(m_pos, side), raise);
  m_vExposePosition = Add(m_vExposePosition, raise);
}

bool CoverHintNode::OnCoverNode(const ZwV3d& position) const { return DistSq(position, m_pos) < 0.25f; }

bool CoverHintNode::CanUse(const NPC* npc) const {
  if ((m_statusFlags & kStatusInUse) == 0) return true;
  const NPC* holder = m_pUser.Get();
  if (holder == npc && holder != nullptr) return true;
  if (holder == nullptr || npc == nullptr) return false;
  const float holderDist = std::sqrt(DistSq(holder->GetPosition(), m_pos));
  // Must stop here, because a negative margin would turn positive when squared: a holder 10 away
  // gives -6, and 36 would admit a newcomer. A holder 20 away leaves 4, so the newcomer must be
  // nearer than 4.
  if (!(holderDist > kTakeOverMargin)) return false;
  const float margin = holderDist - kTakeOverMargin;
  return DistSq(npc->GetPosition(), m_pos) < margin * margin;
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
  // Height is removed first, so only the sideways offset counts; a point exactly on the dividing
  // plane passes for both kinds.
  const float side = Dot(Flatten(Sub(position, m_pos), m_up), m_right);
  return m_eCoverType == COVER_TYPE_RIGHT_STANDING ? side <= 0.0f : side >= 0.0f;
}

bool CoverHintNode::IsValidCoverFrom(const ZwV3d& threat, bool allowBeyondMax, bool ignoreWallSide,
                                     float distanceScale) const {
  const ZwV3d d = Sub(threat, m_pos);
  const float dSq = Dot(d, d);
  // The scale moves the far limit only: with a maximum of 576 and a scale of 2, squared distances
  // from 288 on count as beyond, about 17 units instead of 24.
  const bool inRange = dSq * distanceScale >= m_fMaxCoverDistSq ? allowBeyondMax : dSq > m_fMinCoverDistSq;
  if (!inRange) return false;
  if (dSq == 0.0f) return true;
  ZwV3d h = Flatten(d, m_up);
  Normalise(h);
  // With the default cone a threat 6 to the side and 8 ahead gives 0.8, below 0.819, and is
  // refused; 5 to the side and 12 ahead give 0.923 and pass.
  if (Clamp1(Dot(h, m_at)) <= m_fCoverYawAngleCos) return false;
  if (!ignoreWallSide && !OnCorrectSideOfWall(threat)) return false;
  ZwV3d n = d;
  Normalise(n);
  // The dot product is the cosine of the elevation: 10 ahead and 2 up give 0.981, under the
  // default 0.985, and fail; 1 up gives 0.995 and passes.
  return Clamp1(Dot(n, h)) >= m_fCoverPitchAngleCos;
}

bool CoverHintNode::IsValidCoverFrom(CombatKnowledge* knowledge, Framework::Entity*) const {
  if (knowledge == nullptr) return false;
  const bool interior = const_cast<CoverHintNode*>(this)->IsInteriorNode();
  // Refused only when the node matches neither the owner's surroundings nor the enemy's, so with
  // one indoors and the other outdoors both kinds of node pass.
  if (interior != knowledge->TestSituationFlag(SIT_OWNERINSIDE) &&
      interior != knowledge->TestSituationFlag(SIT_ENEMYINSIDE) && !IsInteriorOrExteriorNode())
    return false;
  const Framework::Entity* enemy = knowledge->GetTargetEntity();
  if (enemy == nullptr) return true;
  const CombatControl& control = knowledge->GetCombatControl();
  const bool beyond = knowledge->TestSituationFlag(SIT_ENEMYLOST) || control.TestFlag(CombatControl::kGuardPointActive);
  return IsValidCoverFrom(enemy->GetPosition(), beyond, !knowledge->TestSituationFlag(SIT_ENEMYWOUNDED),
                          control.GetCoverDistanceScale());
}

bool CoverHintNode::IsCoverBlown(const NPC* npc) const {
  const auto* combat = npc != nullptr && npc->IsCombatNPC() ? static_cast<const CombatNPC*>(npc) : nullptr;
  if (combat == nullptr) return false;
  CombatKnowledge& knowledge = combat->GetCombatKnowledge();
  if (knowledge.TestSituationFlag(SIT_AMBUSHABLE)) return false;
  return !IsValidCoverFrom(&knowledge, const_cast<CombatNPC*>(combat));
}

bool CoverHintNode::IsInteriorNode() {
  // The answer is cached in the settings bits. Without a world the known bit stays clear, so the
  // stored setting is returned and a later call tries the ray again.
  if ((m_statusFlags & kStatusInteriorKnown) == 0) {
    Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
    hkWorld* world = manager != nullptr ? manager->mp_World : nullptr;
    if (world != nullptr) {
      Havok::FilteredWorldRayCastInput input(Add(m_pos, ZwV3d{0.0f, 0.5f, 0.0f}), Add(m_pos, ZwV3d{0.0f, -1.0f, 0.0f}),
                                             kWorldLayerMask, kMaterialMask, nullptr, 0);
      hkWorldRayCastOutput output;
      world->castRay(input, output);
      if (!output.hasHit()) {
        m_settingsFlags = (m_settingsFlags | kSettingNoGround) & ~kSettingInterior;
      } else {
        m_settingsFlags &= ~kSettingNoGround;
        const KZMaterial* material = Havok::GetMaterialHitByRaycast(output);
        if (material != nullptr && (material->m_materialFlags & kMaterialInterior) != 0)
          m_settingsFlags |= kSettingInterior;
        else
          m_settingsFlags &= ~kSettingInterior;
      }
      m_statusFlags |= kStatusInteriorKnown;
    }
  }
  return (m_settingsFlags & kSettingInterior) != 0;
}

// Each message flips the node. The active bit is cleared besides leaving the grid, so that
// ValidateNode also refuses the node when it is reached through a remembered pointer instead of a
// cell.
void CoverHintNode::OnTargetNameMsg() {
  CoverHintNodeManager* manager = CoverHintNodeManager::GetSingletonPtr();
  if (IsRegistered()) {
    m_statusFlags &= ~kStatusActive;
    if (manager != nullptr) manager->UnRegisterNode(this);
  } else {
    m_statusFlags |= kStatusActive;
    if (manager != nullptr) manager->RegisterNode(this);
  }
}

}  // namespace TULM::Modules

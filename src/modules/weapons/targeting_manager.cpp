#include "modules/weapons/targeting_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/matrix.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/destructible/destructible.h"
#include "modules/player/player.h"

namespace TULM::Modules {

void TargetingManager::RegisterDestructible(Destructible* destructible) {
  if (destructible == nullptr || IsDestructibleRegistered(destructible)) return;
  m_destructibleTargets.emplace_back(destructible);
}

void TargetingManager::DeregisterDestructible(const Destructible* destructible) {
  std::erase_if(m_destructibleTargets,
                [destructible](const SafePtr<Destructible>& d) { return d.Get() == destructible; });
}

void TargetingManager::BatchDeregisterDestructibles() {
  std::erase_if(m_destructibleTargets, [](const SafePtr<Destructible>& d) {
    const Destructible* live = d.Get();
    return live == nullptr || (live->m_destructibleFlags & Destructible::kFlagTargeted) == 0;
  });
}

bool TargetingManager::IsDestructibleRegistered(const Destructible* destructible) const {
  return std::any_of(m_destructibleTargets.begin(), m_destructibleTargets.end(),
                     [destructible](const SafePtr<Destructible>& d) { return d.Get() == destructible; });
}

void TargetingManager::FillPositionAndAngles(const Player& player, TargetingInfo& info, bool) {
  info.m_eyePosition = player.GetPosition();
  const ZwMatrix* m = player.GetMatrix();
  info.m_eyeFwd = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}

namespace {

constexpr float kDeadHealth = 1.1920929e-07f;
constexpr float kPi = 3.14159265f;

// The eight pressure points every target gets: bone, bone type.
struct DefaultPoint {
  const char* bone;
  std::uint32_t type;
};
constexpr DefaultPoint kDefaultPoints[PipConfigParameters::kMaxPips] = {
    {"JO_neck", 1},       {"JO_thoracic", 2},  {"JO_lumbar", 3}, {"JO_pelvis", 4},
    {"JO_shoulder_L", 5}, {"JO_shoulder_R", 6}, {"JO_knee_L", 7}, {"JO_knee_R", 8},
};

float Heading(const ZwV3d& d) { return std::atan2(d.x, d.z); }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Len(const ZwV3d& d) { return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z); }
float Wrap(float a) {
  while (a > kPi) a -= 2.0f * kPi;
  while (a < -kPi) a += 2.0f * kPi;
  return a;
}

Sentient* AsSentient(Framework::Base* base) {
  void* out = nullptr;
  return base != nullptr && base->QueryInterface(Sentient::kInterfaceId, out) ? static_cast<Sentient*>(out) : nullptr;
}
bool IsPlayer(Framework::Base* base) {
  void* out = nullptr;
  return base != nullptr && base->QueryInterface(Player::kInterfaceId, out);
}

// Calls f on every live sentient other than a player.
template <typename F>
void ForEachSentient(F f) {
  BaseServiceManager* services = BaseServiceManager::GetSingletonPtr();
  BaseService* list = services != nullptr ? services->GetService(QuillmoorBaseServices::kCharacterPostTick) : nullptr;
  if (list == nullptr) return;
  for (std::uint32_t i = 0; i < list->GetSize(); ++i) {
    Framework::Base* member = list->GetMember(i);
    if (IsPlayer(member)) continue;
    if (Sentient* s = AsSentient(member)) f(*s);
  }
}

}  // namespace

bool TargetingManager::IsCandidate(const Sentient& sentient, const Framework::Entity* self, const TargetingInfo& info,
                                   bool anyAngle) {
  if (&sentient == self || sentient.GetHealth() <= kDeadHealth) return false;
  const ZwV3d d = Sub(sentient.GetPosition(), info.m_eyePosition);
  const float flat = d.x * d.x + d.z * d.z;
  if (flat + d.y * d.y > kRange * kRange) return false;
  if (flat <= 1.0e-6f) return true;
  // Any angle still means in front of the eye (a flick, a kept lock).
  const float off = std::fabs(Wrap(Heading(d) - Heading(info.m_eyeFwd)));
  return off <= (anyAngle ? 0.5f * kPi : kConeDegrees * 0.5f * kPi / 180.0f);
}

Framework::Entity* TargetingManager::Pick(const TargetingInfo& info, const Framework::Entity* current,
                                          std::uint32_t input) const {
  if (Framework::Entity* test = m_pTestTarget.Get()) return test;
  const bool flick = (input & (TargetingInfo::kInputFlickLeft | TargetingInfo::kInputFlickRight)) != 0;
  const bool sw = (input & TargetingInfo::kInputSwitch) != 0;
  Framework::Entity* best = nullptr;
  float bestKey = 0.0f;
  const float currentDist =
      current != nullptr ? Len(Sub(current->GetPosition(), info.m_eyePosition)) : -1.0f;
  const float currentHeading = current != nullptr ? Heading(Sub(current->GetPosition(), info.m_eyePosition)) : 0.0f;
  // A switch takes the next farther candidate (wrapping to the nearest);
  // a flick the smallest turn to its side; otherwise the nearest.
  Framework::Entity* nearest = nullptr;
  float nearestDist = 0.0f;
  ForEachSentient([&](Sentient& s) {
    if (&s == current || !IsCandidate(s, nullptr, info, flick)) return;
    const ZwV3d d = Sub(s.GetPosition(), info.m_eyePosition);
    const float dist = Len(d);
    if (nearest == nullptr || dist < nearestDist) {
      nearest = &s;
      nearestDist = dist;
    }
    float key = 0.0f;
    if (flick && current != nullptr) {
      const float turn = Wrap(Heading(d) - currentHeading);
      const bool left = (input & TargetingInfo::kInputFlickLeft) != 0;
      if (left ? turn <= 0.0f : turn >= 0.0f) return;
      key = std::fabs(turn);
    } else if (sw && current != nullptr) {
      if (dist < currentDist) return;
      key = dist;
    } else {
      key = dist;
    }
    if (best == nullptr || key < bestKey) {
      best = &s;
      bestKey = key;
    }
  });
  if (best == nullptr && sw && !flick) best = nearest;
  return best;
}

RegisteredTarget* TargetingManager::RegisterTarget(Framework::Entity* entity) {
  if (entity == nullptr) return nullptr;
  RegisteredTarget* free = nullptr;
  for (RegisteredTarget& t : m_targets) {
    if (t.m_pEntity.Get() == entity) return &t;
    if (free == nullptr && t.m_pEntity.Get() == nullptr) free = &t;
  }
  if (free == nullptr) return nullptr;
  free->m_pEntity = entity;
  PipConfigParameters& pips = free->m_pipConfig;
  pips.horizontalMargin = 0.1f;
  pips.verticalMargin = 0.1f;
  pips.numPips = PipConfigParameters::kMaxPips;
  pips.initialPressurePoint = 1;
  for (std::uint32_t i = 0; i < PipConfigParameters::kMaxPips; ++i) {
    PressurePoint& p = pips.pressurePoints[i];
    p.boneName = kDefaultPoints[i].bone;
    p.snapRadius = 0.15f;
    p.gravityWellRadius = 0.3f;
    p.gravity = 0.05f;
    p.moveSpeed = 2.0f;
    p.priority = i;
    p.postSnapTimeout = 500;
    p.flags = 0;
    p.boneType = kDefaultPoints[i].type;
  }
  return free;
}

void TargetingManager::Update(TargetingInfo& info) {
  TargetingManager* manager = GetSingletonPtr();
  Framework::Entity* current = info.m_pTarget.Get();
  Framework::Entity* next = current;
  if (manager != nullptr) {
    const std::uint32_t input = info.m_inputFlags;
    const bool passive = (input & TargetingInfo::kInputPassive) != 0;
    Sentient* s = AsSentient(current);
    const bool valid = s != nullptr && IsCandidate(*s, nullptr, info, !passive);
    if (manager->m_pTestTarget.Get() != nullptr) {
      next = manager->m_pTestTarget.Get();
    } else if ((input & (TargetingInfo::kInputSwitch | TargetingInfo::kInputFlickLeft |
                         TargetingInfo::kInputFlickRight)) != 0 && valid) {
      if (Framework::Entity* other = manager->Pick(info, current, input)) next = other;
    } else if (!valid) {
      next = manager->Pick(info, nullptr, 0);
    }
  }
  info.m_outputFlags &= ~kOutputNewTarget;
  if (next != current || (next != nullptr && info.m_pTargetInfo.Get() == nullptr)) {
    info.m_pTarget = next;
    info.m_pTargetInfo = manager != nullptr ? manager->RegisterTarget(next) : nullptr;
    info.m_pipIndex = info.m_pTargetInfo.Get() != nullptr ? info.m_pTargetInfo->m_pipConfig.initialPressurePoint
                                                         : TargetingInfo::kNoPip;
    info.m_pipOffsetHorizontal = info.m_pipOffsetVertical = 0.0f;
    info.m_pipOffsetHorizontalPrev = info.m_pipOffsetVerticalPrev = 0.0f;
    info.m_pipFlags = 0;
    if (next != current) info.m_outputFlags |= kOutputNewTarget;
  }
  if (next == nullptr) info.m_pTargetInfo = nullptr;
  if (const Framework::Entity* target = info.m_pTarget.Get()) {
    info.m_targetPosition = target->GetPosition();
    info.m_targetBracketPosition = info.m_targetPosition;
  }
}

void TargetingManager::ClearUnregisteredTarget(TargetingInfo& info) {
  Framework::Entity* target = info.m_pTarget.Get();
  const RegisteredTarget* record = info.m_pTargetInfo.Get();
  Sentient* s = AsSentient(target);
  const bool registered = record != nullptr && record->m_pEntity.Get() == target;
  if (target != nullptr && registered && (s == nullptr || s->GetHealth() > kDeadHealth)) return;
  info.m_pTarget = nullptr;
  info.m_pTargetInfo = nullptr;
}

bool TargetingManager::SnapPip(TargetingInfo& info, float radius) {
  if ((info.m_pipFlags & (TargetingInfo::kPipSnapped | TargetingInfo::kPipMoved)) != TargetingInfo::kPipMoved)
    return false;
  const float h = info.m_pipOffsetHorizontal, v = info.m_pipOffsetVertical;
  if (h * h + v * v > radius * radius) return false;
  info.m_pipFlags = (info.m_pipFlags | TargetingInfo::kPipSnapped) & ~TargetingInfo::kPipMoved;
  info.m_pipOffsetHorizontalPrev = h;
  info.m_pipOffsetVerticalPrev = v;
  info.m_pipOffsetHorizontal = info.m_pipOffsetVertical = 0.0f;
  return true;
}

// ---- the record's pip ------------------------------------------------

const PressurePoint* TargetingInfo::CurrentPoint() const {
  const RegisteredTarget* record = m_pTargetInfo.Get();
  if (record == nullptr) return nullptr;
  const std::uint32_t i = m_pipIndex < kNoPip ? m_pipIndex : record->m_pipConfig.initialPressurePoint;
  return i < PipConfigParameters::kMaxPips ? &record->m_pipConfig.pressurePoints[i] : nullptr;
}

namespace {
const TargetingManager* Tuners() { return TargetingManager::GetSingletonPtr(); }
}  // namespace

float TargetingInfo::GetPipSpeed() const {
  const PressurePoint* p = CurrentPoint();
  return p == nullptr ? 0.0f : p->moveSpeed * (Tuners() != nullptr ? Tuners()->m_pipSpeedTuner : 1.0f);
}
float TargetingInfo::GetPipGravity() const {
  const PressurePoint* p = CurrentPoint();
  return p == nullptr ? 0.0f : p->gravity * (Tuners() != nullptr ? Tuners()->m_pipGravityTuner : 1.0f);
}
float TargetingInfo::GetPipGravityWellRadius() const {
  const PressurePoint* p = CurrentPoint();
  return p == nullptr ? 0.0f
                      : p->gravityWellRadius * (Tuners() != nullptr ? Tuners()->m_pipGravityWellRadiusTuner : 1.0f);
}
std::uint32_t TargetingInfo::GetPipSnapTimeout() const {
  const PressurePoint* p = CurrentPoint();
  if (p == nullptr) return 0;
  const float tuner = Tuners() != nullptr ? static_cast<float>(Tuners()->m_pipSnapTimeoutTuner) : 1.0f;
  return static_cast<std::uint32_t>(static_cast<float>(p->postSnapTimeout) * tuner);
}
bool TargetingInfo::IsPipMovementPositional() const {
  const PressurePoint* p = CurrentPoint();
  return p != nullptr && (p->flags & 1u) != 0;
}
std::uint32_t TargetingInfo::GetPipBoneType() const {
  if (m_pipIndex >= kNoPip) return 0;
  const PressurePoint* p = CurrentPoint();
  return p != nullptr ? p->boneType : 0;
}

void TargetingInfo::GetCurrentBoneWorldPosition(ZwV3d& out) const {
  const Framework::Entity* target = m_pTarget.Get();
  const RegisteredTarget* record = m_pTargetInfo.Get();
  if (target == nullptr || record == nullptr) return;
  const std::uint32_t i = m_pipIndex < kNoPip ? m_pipIndex : 0;
  const char* bone = record->m_pipConfig.pressurePoints[i].boneName;
  Framework::BoneInfo info;
  if (bone == nullptr || !target->GetBoneInfo(bone, info)) return;
  ZwV3d at;
  if (target->GetWorldBonePos(at, info)) out = at;
}

void TargetingInfo::MoveAndClipPip(float dx, float dy) {
  m_pipOffsetHorizontal = std::clamp(m_pipOffsetHorizontal + dx, -1.0f, 1.0f);
  m_pipOffsetVertical = std::clamp(m_pipOffsetVertical + dy, -1.0f, 1.0f);
}

void TargetingInfo::ConvertNormalizedToPipPosition(float nx, float ny, float& x, float& y) const {
  x = std::clamp(nx, -1.0f, 1.0f);
  y = std::clamp(ny, -1.0f, 1.0f);
}

}  // namespace TULM::Modules

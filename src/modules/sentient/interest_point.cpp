/*
 * Builds fixed, attached and random interest points, copies them and ties a point to a bone. A
 * copy refers to the same entity and bone name but takes nothing from the source's SafeObj base.
 * SetBoneInfo looks the bone up on the attached entity, so that entity must be set first.
 */
#include "modules/sentient/interest_point.h"

#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {
constexpr float kRandomRadius = 20.0f;
}  // namespace

InterestPoint::InterestPoint(const ZwV3d& translation, const ZwV3d& direction, float radius, float factor,
                             bool hasDirection)
    : m_translation(translation),
      m_interestDirection(direction),
      m_radius(radius),
      m_interestFactor(factor),
      m_flags(hasDirection ? kFlagHasDirection : 0u),
      m_maxTime(1.0f) {}

InterestPoint::InterestPoint(Framework::Entity* entity, const ZwV3d& positionOffset, float interestRadius,
                             float interestFactor, bool hasDirection)
    : m_pAttachedEntity(entity),
      m_translation(positionOffset),
      m_radius(interestRadius),
      m_interestFactor(interestFactor),
      m_flags(hasDirection ? kFlagHasDirection : 0u),
      m_maxTime(1.0f) {}

// The time range here is 1 to 2, where the other two value constructors give 0 to 1.
InterestPoint::InterestPoint(float factor)
    : m_radius(kRandomRadius),
      m_interestFactor(factor),
      m_minTime(1.0f),
      m_maxTime(2.0f),
      m_type(kTypeRandom) {}

InterestPoint::InterestPoint(const InterestPoint& other) : SafeObj() { *this = other; }

InterestPoint& InterestPoint::operator=(const InterestPoint& other) {
  if (this == &other) return *this;
  m_pAttachedEntity = other.m_pAttachedEntity.Get();
  // Copies the address, not the text, so the string must outlive every point that holds it.
  m_bone = other.m_bone;
  m_translation = other.m_translation;
  m_interestDirection = other.m_interestDirection;
  m_radius = other.m_radius;
  m_interestFactor = other.m_interestFactor;
  m_flags = other.m_flags;
  m_minTime = other.m_minTime;
  m_maxTime = other.m_maxTime;
  m_type = other.m_type;
  return *this;
}

void InterestPoint::SetBoneInfo(const char* bone) {
  Framework::Entity* entity = m_pAttachedEntity.Get();
  const Sentient* sentient =
      entity != nullptr ? Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId) : nullptr;
  Framework::BoneInfo info{};
  // GetBoneInfo has to fill info before HasBone examines it. If any test fails, the name and the
  // flag are cleared together, which also undoes a bone set earlier.
  if (bone != nullptr && sentient != nullptr && sentient->GetBoneInfo(bone, info) &&
      Sentient::HasBone(info)) {
    m_bone = bone;
    m_flags.mFlags |= kFlagFollowsBone;
    return;
  }
  m_bone = nullptr;
  m_flags.mFlags &= ~kFlagFollowsBone;
}

}  // namespace TULM::Modules

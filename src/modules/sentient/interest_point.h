#pragma once
// Something characters glance at: a fixed position, or one relative to an
// entity or a bone of a character, with the distance it is seen from, its
// weight and how long a glance at it lasts.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/flags32.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"

namespace TULM::Modules {

class InterestPoint : public SafeObj {
 public:
  // Bits of m_flags.
  static constexpr std::uint32_t kFlagHasDirection = 0x1;
  static constexpr std::uint32_t kFlagFollowsBone = 0x2;
  // Values of m_type: who sees the point.
  static constexpr std::uint32_t kTypeAnyone = 0;
  static constexpr std::uint32_t kTypeRandom = 4;

  InterestPoint() = default;
  // A fixed point.
  InterestPoint(const ZwV3d& translation, const ZwV3d& direction, float radius, float factor,
                bool hasDirection);
  // A point on an entity, at an offset from it.
  InterestPoint(Framework::Entity* entity, const ZwV3d& positionOffset, float interestRadius,
                float interestFactor, bool hasDirection);
  // A random point, placed ahead of whoever chooses it.
  explicit InterestPoint(float factor);
  InterestPoint(const InterestPoint& other);
  InterestPoint& operator=(const InterestPoint& other);
  ~InterestPoint() override = default;

  // Follows the bone when the point is on a character whose skeleton has
  // it; otherwise the point forgets the bone.
  void SetBoneInfo(const char* bone);

  SafePtr<Framework::Entity> m_pAttachedEntity;
  const char* m_bone = nullptr;  // not owned
  ZwV3d m_translation{0.0f, 0.0f, 0.0f};
  ZwV3d m_interestDirection{0.0f, 0.0f, 0.0f};
  float m_radius = 0.0f;
  float m_interestFactor = 0.0f;
  Flags32 m_flags;
  float m_minTime = 0.0f, m_maxTime = 0.0f;
  std::uint32_t m_type = kTypeAnyone;
};

}  // namespace TULM::Modules

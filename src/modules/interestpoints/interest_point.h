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

class Sentient;

class InterestPoint : public SafeObj {
 public:
  // Bits of m_flags.
  static constexpr std::uint32_t kFlagHasDirection = 0x1;
  static constexpr std::uint32_t kFlagFollowsBone = 0x2;
  // Values of m_type: who sees the point (6 and above as 0).
  static constexpr std::uint32_t kTypeAnyone = 0;
  static constexpr std::uint32_t kTypeNPCs = 1;
  // NPCs under pressure, marked by flag 36 or breakable face to face.
  static constexpr std::uint32_t kTypePressedNPCs = 2;
  // The player with flag 37, on an NPC that has it too.
  static constexpr std::uint32_t kTypeForcedPlayer = 3;
  // Seen at any distance, re-placed ahead of whoever chooses it.
  static constexpr std::uint32_t kTypeRandom = 4;
  // NPCs; on the player it weighs more with his respect.
  static constexpr std::uint32_t kTypeRespected = 5;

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

  // The bone's position, the attached entity's (a character's eye point)
  // plus the offset, or the offset alone once the entity is gone.
  void GetWorldPosition(ZwV3d& output) const;
  // By type, distance and the direction the point faces.
  bool IsPointVisible(Sentient* pSentient) const;
  // The same with the observer's position already read (the manager asks
  // for many points at once).
  bool IsPointVisible(Sentient* pSentient, const ZwV3d& observerPosition) const;
  // A glance's length between the two times, drawn from the engine's
  // generator.
  float GetRandomDuration() const;
  float GetInterestFactor() const;
  // A random point is put 20 m ahead of the observer within 45 degrees to
  // either side, 0.2 to 0.8 m up; other points are left.
  void InitializeLocalInterestPoint(Sentient* observer);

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

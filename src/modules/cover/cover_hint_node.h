#pragma once
// A cover node of the world: where an NPC may take cover, facing which way,
// from which directions and distances it shields, of what kind, and who
// holds it. Nodes come from the world sections' cover tables, from props
// and from cars; the manager keeps them in its grid.
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class NPC;
class CombatNPC;
class CombatKnowledge;

class CoverHintNode : public SafeObj {
 public:
  enum CoverType : std::uint32_t {
    COVER_TYPE_NONE = 0,
    COVER_TYPE_CROUCH = 1,
    COVER_TYPE_LEFT_STANDING = 2,
    COVER_TYPE_RIGHT_STANDING = 4,
    COVER_TYPE_LEFT_AND_RIGHT_STANDING = 8,
    COVER_TYPE_CROUCH_FLIPPABLE_TABLE = 16,
    COVER_TYPE_ALLCROUCHING = 17,
  };
  enum CoverDir : std::uint32_t { DIR_NONE = 0, DIR_LEFT = 1, DIR_RIGHT = 2 };
  // m_statusFlags.
  static constexpr std::uint32_t kStatusInUse = 0x01;
  static constexpr std::uint32_t kStatusInitialised = 0x02;
  static constexpr std::uint32_t kStatusActive = 0x08;
  static constexpr std::uint32_t kStatusRegistered = 0x10;
  static constexpr std::uint32_t kStatusInteriorKnown = 0x20;
  // m_settingsFlags.
  static constexpr std::uint32_t kSettingInterior = 0x08;
  static constexpr std::uint32_t kSettingNoGround = 0x10;
  static constexpr std::uint32_t kSettingInteriorOrExterior = 0x20;
  static constexpr float CVRHINTNODE_CURBOFFSET = 0.25f;
  // A holder this much farther from the node than a newcomer loses it.
  static constexpr float kTakeOverMargin = 16.0f;
  static constexpr float kCrouchHeight = 1.1f;
  static constexpr float kStandHeight = 1.8288f;

  // Defaults of Initialize, id invalid, no user.
  CoverHintNode();
  explicit CoverHintNode(const TULM::Common::guid128_t& id) : CoverHintNode() { m_guid = id; }
  ~CoverHintNode() override = default;
  CoverHintNode(const CoverHintNode&) = delete;
  CoverHintNode& operator=(const CoverHintNode&) = delete;

  void Initialize();
  // Orthonormalises a copy and keeps its axes and position.
  void SetMatrix(const ZwMatrix& m);
  // The full width of the cone in degrees.
  void SetCoverAngle(float widthDegrees);
  void SetCoverPitchAngle(float widthDegrees);
  void SetEffectiveCoverRange(float min, float max);
  // The peek positions; after the matrix and the type are set.
  void SetExposePosition(float offset);

  // The position lies within 0.5 m of the node.
  bool OnCoverNode(const ZwV3d& position) const;
  // Free, held by this NPC, or held by one more than 16 farther from it.
  bool CanUse(const NPC* npc) const;
  void SetInUse(bool inUse, NPC* npc);
  bool InUseBy(const NPC* npc) const;
  // False while the NPC's knowledge may be ambushed; else whether the node
  // no longer shields it from its target enemy.
  bool IsCoverBlown(const NPC* npc) const;
  // Shields its user from the knowledge's target enemy.
  bool IsValidCoverFrom(CombatKnowledge* knowledge, Framework::Entity* unused) const;
  // The geometric test against a threat point.
  bool IsValidCoverFrom(const ZwV3d& threat, bool allowBeyondMax, bool ignoreWallSide, float distanceScale) const;
  const ZwV3d& GetExposePosition() const { return m_vExposePosition; }
  const ZwV3d& GetExposePosition(CoverDir dir) const {
    return dir == DIR_LEFT ? m_vExposePosition : m_vRightExposePosition;
  }
  // Left and right standing nodes are used from one side of their wall only.
  bool OnCorrectSideOfWall(const ZwV3d& position) const;
  float GetCoverHeight() const { return m_eCoverType == COVER_TYPE_CROUCH ? kCrouchHeight : kStandHeight; }
  // Stands on an interior floor (a ray down, cast once).
  bool IsInteriorNode();
  bool IsInteriorOrExteriorNode() const { return (m_settingsFlags & kSettingInteriorOrExterior) != 0; }
  // Registered: out of the grid and inactive; else active and back in.
  void OnTargetNameMsg();
  void SetRegistered() { m_statusFlags |= kStatusRegistered; }
  void ClearRegistered() { m_statusFlags &= ~kStatusRegistered; }
  bool IsRegistered() const { return (m_statusFlags & kStatusRegistered) != 0; }
  bool IsActive() const { return (m_statusFlags & kStatusActive) != 0; }

  // The grid cell's list.
  CoverHintNode* m_pNext = nullptr;
  CoverHintNode* m_pPrev = nullptr;

  TULM::Common::guid128_t m_guid{0, 0, 0, 0};
  ZwV3d m_right{1.0f, 0.0f, 0.0f};
  ZwV3d m_up{0.0f, 1.0f, 0.0f};
  ZwV3d m_at{0.0f, 0.0f, 1.0f};
  ZwV3d m_pos{0.0f, 0.0f, 0.0f};
  float m_fCoverYawAngleCos = 0.0f;
  float m_fCoverPitchAngleCos = 0.0f;
  float m_fMinCoverDistSq = 0.0f;
  float m_fMaxCoverDistSq = 0.0f;
  SafePtr<NPC> m_pUser;
  ZwV3d m_vExposePosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_vRightExposePosition{0.0f, 0.0f, 0.0f};
  std::uint32_t m_ErrorCode = 0;
  CoverType m_eCoverType = COVER_TYPE_CROUCH;
  std::uint32_t m_settingsFlags = 0;
  std::uint32_t m_statusFlags = 0;
  std::uint32_t m_padding = 0;
};

}  // namespace TULM::Modules

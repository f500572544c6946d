#pragma once
// A cover node of the world: where an NPC may take cover, facing which way,
// of what kind, and who holds it. The node's tests the NPC machines rely on
// are here; nodes come from the world sections once cover is built.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"

namespace TULM::Modules {

class NPC;

class CoverHintNode : public SafeObj {
 public:
  enum CoverType : std::uint32_t {
    COVER_TYPE_NONE = 0,
    COVER_TYPE_CROUCH = 1,
    COVER_TYPE_LEFT_STANDING = 2,
    COVER_TYPE_RIGHT_STANDING = 4,
    COVER_TYPE_LEFT_AND_RIGHT_STANDING = 8,
    COVER_TYPE_CROUCH_FLIPPABLE_TABLE = 16,
  };
  enum CoverDir : std::uint32_t { DIR_NONE = 0, DIR_LEFT = 1, DIR_RIGHT = 2 };
  // m_statusFlags: held by m_pUser.
  static constexpr std::uint32_t kStatusInUse = 0x1;
  static constexpr float CVRHINTNODE_CURBOFFSET = 0.25f;
  // A holder nearer than this keeps the node; a farther one loses it to an
  // NPC that is this much nearer.
  static constexpr float kTakeOverMargin = 16.0f;

  // The position lies within 0.5 m of the node.
  bool OnCoverNode(const ZwV3d& position) const;
  // Free, held by this NPC, or held by one so far off that this NPC is
  // nearer by the margin (squared distances).
  bool CanUse(const NPC* npc) const;
  void SetInUse(bool inUse, NPC* npc);
  bool InUseBy(const NPC* npc) const;
  // Whether the NPC's cover here is blown; until the NPCs' knowledge of
  // their enemies arrives, it never is.
  bool IsCoverBlown(const NPC*) const { return false; }
  const ZwV3d& GetExposePosition() const { return m_vExposePosition; }
  const ZwV3d& GetExposePosition(CoverDir dir) const {
    return dir == DIR_LEFT ? m_vExposePosition : m_vRightExposePosition;
  }
  // Left and right standing nodes are used from one side of their wall only.
  bool OnCorrectSideOfWall(const ZwV3d& position) const;

  ZwV3d m_right{1.0f, 0.0f, 0.0f};
  ZwV3d m_up{0.0f, 1.0f, 0.0f};
  ZwV3d m_at{0.0f, 0.0f, 1.0f};
  ZwV3d m_pos{0.0f, 0.0f, 0.0f};
  SafePtr<NPC> m_pUser;
  ZwV3d m_vExposePosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_vRightExposePosition{0.0f, 0.0f, 0.0f};
  CoverType m_eCoverType = COVER_TYPE_NONE;
  std::uint32_t m_statusFlags = 0;
};

}  // namespace TULM::Modules

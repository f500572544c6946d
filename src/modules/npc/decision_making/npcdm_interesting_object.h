#pragma once
// A placed point that NPCs nearby may notice and go to use. What decision
// making reads of it: its position, its advertisement radius (which replaces
// a stimulus's detection distance), the rewards it advertises for gathering
// and whether an NPC may use it now. Its advertising, users and attributes
// come with the interesting objects themselves; until then a level or a test
// sets these values.
#include "engine/core/matrix.h"
#include "foundation/guid.h"
#include "framework/core/base.h"

namespace TULM::Modules {
class NPC;
}

namespace TULM::Modules::NPCDecisionMaking {

class NPCDM_InterestingObject : public Framework::Base {
 public:
  explicit NPCDM_InterestingObject(const PXD::CAttributePacket& packet) : Base(packet) {}
  NPCDM_InterestingObject(const NPCDM_InterestingObject&) = delete;
  NPCDM_InterestingObject& operator=(const NPCDM_InterestingObject&) = delete;

  const ZwV3d& GetPosition() const { return m_pos; }
  bool CheckAvailability(const NPC*) const { return m_available; }
  // Whether the NPC may start using it now; its facing test comes with the
  // interesting objects, until then the availability decides.
  bool PreUsageCheck(NPC*) const { return m_available; }
  // Whether the NPC notices the object's advertisement; until the objects'
  // own rules arrive, whenever it is available.
  bool DetectionCheck(NPC* npc) const { return CheckAvailability(npc); }

  float m_maxAdvertisementRadius = 2.22f;
  float m_advertisedMotiveModifiers[5] = {};
  ZwV3d m_pos{0.0f, 0.0f, 0.0f};
  bool m_available = true;
  // 0x80: the object is a corpse.
  std::uint32_t m_flags = 0;

  // What the gather machine reads of an object being used; its use and the
  // end of it come with the interesting objects themselves.
  static constexpr std::uint32_t MOTIVE_UPDATE_TYPE__ONCE = 1;
  void UseObject(NPC*, float) {}
  void DoneUsingObject(NPC*) {}
  float m_maxUsageRadiusSquared = 4.0f;
  float m_runningProbability = 0.0f;
  std::uint32_t m_motiveUpdateType = 0;
  Common::guid128_t m_scriptedSequenceGUID{0, 0, 0, 0};
  int m_numAnimLoops = 0;
  ZwV3d m_fwd{0.0f, 0.0f, 1.0f};
  std::uint32_t m_animationStringHash = 0;
};

}  // namespace TULM::Modules::NPCDecisionMaking

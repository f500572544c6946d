#pragma once
// Holds the active hit mission and forwards kill reports to it; none is
// active yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class HitMissionGenerationSystem : public Singleton<HitMissionGenerationSystem> {
 public:
  explicit HitMissionGenerationSystem(KZ::Allocator::IAllocator*) {}
  ~HitMissionGenerationSystem() override = default;

  // No hit mission starts yet: whatever was set.
  bool IsMissionActive() const { return m_bMissionActive; }
  bool m_bMissionActive = false;
};

}  // namespace TULM::Modules

#pragma once
// Holds the active hit mission and forwards kill reports to it; none is
// active yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class NPC;

class HitMissionGenerationSystem : public Singleton<HitMissionGenerationSystem> {
 public:
  explicit HitMissionGenerationSystem(KZ::Allocator::IAllocator*) {}
  ~HitMissionGenerationSystem() override = default;

  // No hit mission starts yet: whatever was set.
  bool IsMissionActive() const { return m_bMissionActive; }
  bool m_bMissionActive = false;

  // What NPCs report of how they were hurt; with no hit mission to tell,
  // the reports are counted.
  static void ReportNPCPressurePointDamage(NPC*) { ++s_numPressurePointReports; }
  static void ReportNPCCrewDriveByKill(NPC*) { ++s_numCrewDriveByKills; }
  static void ReportNPCBareHandedStrangleDeath(NPC*) { ++s_numBareHandedStrangleDeaths; }
  static inline int s_numPressurePointReports = 0;
  static inline int s_numCrewDriveByKills = 0;
  static inline int s_numBareHandedStrangleDeaths = 0;
};

}  // namespace TULM::Modules

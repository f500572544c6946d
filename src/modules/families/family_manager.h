#pragma once
// The crime families: strength, vendettas, mob wars, bribes; no family data
// is loaded yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class FamilyManager : public Singleton<FamilyManager> {
 public:
  explicit FamilyManager(unsigned int) {}
  ~FamilyManager() override = default;

  // What the menus read of a family; with no family data loaded every family
  // is at peace under no name.
  unsigned int GetLocalizedName(unsigned int) const { return 0; }
  int GetVendettaOppositionLevel(unsigned int family) const {
    return family < kNumFamilies ? m_vendettaOppositionLevel[family] : 0;
  }
  float GetVendettaLevelNormalizedSegment(unsigned int family, int) const {
    return family < kNumFamilies ? m_vendettaSegmentFill[family] : 0.0f;
  }
  int GetFamilyStrengthOppositionLevel(unsigned int family) const {
    return family < kNumFamilies ? m_familyStrengthOppositionLevel[family] : 0;
  }
  bool IsInMobWar(unsigned int) const { return false; }
  // A mob war failed because the player died; mob wars come with family data: counted.
  void MobWarFailedDueToPlayerDeath() { ++m_mobWarsFailedByDeath; }
  int m_mobWarsFailedByDeath = 0;
  // Seconds left of the family's mob war; 0 or less: no war.
  float GetMobWarTimeLeft(unsigned int family) const { return family < kNumFamilies ? m_mobWarTimeLeft[family] : 0.0f; }

  // Until family data loads, what the HUD reads of each family is kept here
  // (set by whoever holds the state: none yet, the tests).
  static constexpr unsigned int kNumFamilies = 12;
  int m_vendettaOppositionLevel[kNumFamilies] = {};
  int m_familyStrengthOppositionLevel[kNumFamilies] = {};
  float m_vendettaSegmentFill[kNumFamilies] = {};
  float m_mobWarTimeLeft[kNumFamilies] = {};
};

}  // namespace TULM::Modules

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
  int GetVendettaOppositionLevel(unsigned int) const { return 0; }
  float GetVendettaLevelNormalizedSegment(unsigned int, int) const { return 0.0f; }
  bool IsInMobWar(unsigned int) const { return false; }
};

}  // namespace TULM::Modules

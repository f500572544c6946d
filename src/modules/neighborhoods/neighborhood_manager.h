#pragma once
// The eleven neighbourhoods (volumes, controlling family, crime watch,
// bribes); none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class Player;

class NeighborhoodManager : public Singleton<NeighborhoodManager> {
 public:
  explicit NeighborhoodManager(unsigned int) {}
  ~NeighborhoodManager() override = default;

  // Forgets the bribes the player paid; no neighbourhood holds one yet, so
  // the calls are only counted.
  static void InvalidateBribedState(Player*) { ++s_numBribeInvalidations; }
  static inline int s_numBribeInvalidations = 0;

  // The neighbourhoods the rap sheets list and what the menus read of one;
  // with none placed the answers are those of neighbourhood 0.
  unsigned int GetNumRapSheetNeighborhoods() const { return 0; }
  unsigned int ConvertRapSheetIndexToNeighborhoodType(unsigned int) const { return 0; }
  unsigned int GetLocalizedName(unsigned int) const { return 0; }
  int GetCrimeWatchOppositionLevel(unsigned int) const { return 0; }
  unsigned int FindNeighborhoodPrimaryFamily(unsigned int) const { return 0; }
  // The neighbourhood containing a position (x, z).
  unsigned int FindNeighborhood(float, float) const { return 0; }
};

}  // namespace TULM::Modules

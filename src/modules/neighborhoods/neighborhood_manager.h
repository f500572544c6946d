#pragma once
// The eleven neighbourhoods (volumes, controlling family, crime watch,
// bribes); none is placed yet.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Modules {

class Player;

enum NeighborhoodType : std::int32_t {
  NEIGHBORHOOD_LITTLE_ITALY = 0,
  NEIGHBORHOOD_THE_BRONX = 1,
  NEIGHBORHOOD_MIDTOWN = 2,
  NEIGHBORHOOD_DOWNTOWN = 3,
  NEIGHBORHOOD_EAST_HARLEM = 4,
  NEIGHBORHOOD_UPPER_WEST_SIDE = 5,
  NEIGHBORHOOD_HELLS_KITCHEN = 6,
  NEIGHBORHOOD_BROOKLYN = 7,
  NEIGHBORHOOD_QUEENS = 8,
  NEIGHBORHOOD_NEW_JERSEY = 9,
  NEIGHBORHOOD_PARDELL_COMPOUND = 10,
};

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
  int GetCrimeWatchOppositionLevel(unsigned int n) const { return n < kNumNeighborhoods ? m_crimeWatchOpposition[n] : 0; }
  float GetRawCrimeWatchLevel(unsigned int n) const { return n < kNumNeighborhoods ? m_rawCrimeWatch[n] : 0.0f; }
  // Until neighbourhoods are placed, their crime watch is kept here (set by
  // whoever holds the state: none yet, the tests).
  static constexpr unsigned int kNumNeighborhoods = 11;
  int m_crimeWatchOpposition[kNumNeighborhoods] = {};
  float m_rawCrimeWatch[kNumNeighborhoods] = {};
  unsigned int FindNeighborhoodPrimaryFamily(unsigned int) const { return 0; }
  // The neighbourhood containing a position (x, z).
  unsigned int FindNeighborhood(float, float) const { return 0; }
};

}  // namespace TULM::Modules

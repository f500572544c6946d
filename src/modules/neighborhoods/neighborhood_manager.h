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
};

}  // namespace TULM::Modules

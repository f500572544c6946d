#pragma once
// Player-spawn points. For now only the spawn point the player is to use
// first, which the command line's "-playerspawn" names; the placed points
// arrive with the spawn registry.
#include "foundation/guid.h"

namespace TULM::Modules {

class PlayerSpawn {
 public:
  // Stores the id of the spawn point the player is to use first.
  static void SetInitialPlayerSpawnGuid(const TULM::Common::guid128_t& guid) { s_desiredInitialSpawn = guid; }

  // Invalid until set.
  static inline TULM::Common::guid128_t s_desiredInitialSpawn;
};

}  // namespace TULM::Modules

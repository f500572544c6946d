#pragma once
// Player-spawn points. For now only the spawn point the player is to use
// first, which the command line's "-playerspawn" names; the placed points
// arrive with the spawn registry.
#include "foundation/guid.h"

namespace TULM::Modules {

enum PlayerSpawnType : int;

class PlayerSpawn {
 public:
  // Stores the id of the spawn point the player is to use first.
  static void SetInitialPlayerSpawnGuid(const TULM::Common::guid128_t& guid) { s_desiredInitialSpawn = guid; }

  // Teleports the first player to the nearest spawn point of the kind. No
  // placed point of any kind is registered yet, so every kind leads to the
  // level's own spawn point, where the player was placed; false without a
  // player.
  static bool TeleportPlayerToClosest(PlayerSpawnType type);
  // The options the spawn teleport runs with: a full reset of the player
  // and his health.
  static constexpr unsigned int kTeleportOptions = 0x0001;

  // Invalid until set.
  static inline TULM::Common::guid128_t s_desiredInitialSpawn;
};

}  // namespace TULM::Modules

#include "modules/spawners/player_spawn.h"

#include "modules/player/player.h"

namespace TULM::Modules {

bool PlayerSpawn::TeleportPlayerToClosest(PlayerSpawnType type) {
  (void)type;
  Player* player = GetFirstPlayer();
  if (player == nullptr) return false;
  player->Teleport(player->GetSpawnMatrix(), kTeleportOptions, nullptr);
  return true;
}

}  // namespace TULM::Modules

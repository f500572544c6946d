#pragma once
// The player's entity. For now only what the controller port lock and the
// cheats ask of it, with no player to reach; the entity arrives with the
// player character.
namespace TULM::Modules {

class Player {
 public:
  // The port that controls the player.
  void SetControllerID(unsigned int port) { (void)port; }

  // Cheats of the pause menu; false while there is no player to change.
  static bool RefillHealth(void*) { return false; }
  static bool FullAmmo(void*) { return false; }
  static bool AddSomeMoney(void*) { return false; }
};

}  // namespace TULM::Modules

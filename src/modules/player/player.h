#pragma once
// The player's entity. For now only what the controller port lock tells
// it, which has no player to reach; the entity arrives with the player
// character.
namespace TULM::Modules {

class Player {
 public:
  // The port that controls the player.
  void SetControllerID(unsigned int port) { (void)port; }
};

}  // namespace TULM::Modules

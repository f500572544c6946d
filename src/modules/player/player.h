#pragma once
// The player's character. For now what the controller port lock, the cheats
// and the neighbouring subsystems ask of it; there is no player to reach
// until the player character arrives.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

class Player : public Sentient {
 public:
  static constexpr std::uint32_t kInterfaceId = 0x383225A1;  // "Player"

  // The port that controls the player.
  void SetControllerID(unsigned int port) { (void)port; }

  // Body centre and velocity.
  void GetCentroid(ZwV3d& out) const { out = ZwV3d{0.0f, 0.0f, 0.0f}; }
  void GetVelocity(ZwV3d& out) const { out = ZwV3d{0.0f, 0.0f, 0.0f}; }

  // Cheats of the pause menu; false while there is no player to change.
  static bool RefillHealth(void*) { return false; }
  static bool FullAmmo(void*) { return false; }
  static bool AddSomeMoney(void*) { return false; }

  // The viewport of the player's camera.
  std::int32_t m_PlayerID = 0;
};

}  // namespace TULM::Modules

#pragma once
// The player's character. For now what the controller port lock, the cheats
// and the neighbouring subsystems ask of it; there is no player to reach
// until the player character arrives.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

// Actions the player can take on what he faces (bits of m_EnabledActions).
enum PlayerActions : int {
  ACTION_NECK_SNAP = 5,
  ACTION_SLAM_FORWARD = 7,
  ACTION_SLAM_LEFT = 8,
  ACTION_SLAM_RIGHT = 9,
  ACTION_EXECUTION = 13,
};

struct PlayerActionableInfo {
  // Whether bit `action` (0 to 31) of m_EnabledActions is set.
  bool IsHUDEnabled(int action) const {
    return action >= 0 && action < 32 && (m_EnabledActions & (1u << action)) != 0;
  }

  std::uint32_t m_EnabledActions = 0;
};

class Player : public Sentient {
 public:
  static constexpr std::uint32_t kInterfaceId = 0x383225A1;  // "Player"
  static constexpr int kInventoryCapacity = 11;

  explicit Player(const PXD::CAttributePacket& packet) : Sentient(packet, 0, kInventoryCapacity) {}

  // The port that controls the player.
  void SetControllerID(unsigned int port) { (void)port; }

  // Cheats of the pause menu; false while there is no player to change.
  static bool RefillHealth(void*) { return false; }
  static bool FullAmmo(void*) { return false; }
  static bool AddSomeMoney(void*) { return false; }

  // Player events: the hash of the event at an index (43 and 44 the two
  // strangle events, 74 the strangle-continues one) and whether one is
  // happening. Without the player's event table no event happens.
  virtual std::uint32_t GetEventHash(int) const { return 0; }
  virtual bool IsEventHappening(std::uint32_t) const { return false; }
  // While the player stands where lighting treats him as indoors.
  bool IsWhereLitAsInside() const { return false; }

  // The viewport of the player's camera.
  std::int32_t m_PlayerID = 0;
  std::uint32_t m_PlayerFlags[2] = {0, 0};
  PlayerActionableInfo m_ActionableInfo;
  float m_trackMaxDistance = 0.0f;
};

// The player character behind the player manager's first player: the
// object registered there that answers the player interface, or null. No
// object answers it until the player character arrives, so the program has
// no player.
Player* GetFirstPlayer();

}  // namespace TULM::Modules

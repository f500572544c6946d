#pragma once
// A designer-placed switch of player features: when its message arrives it
// applies one control to the first registered player (crime watch, leaving
// wall cover, halting the player's vehicle, safehouses, bribes, NPC
// attacks) and, unless told to stay, asks to be deleted, so it acts once.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class Player;

enum PlayerDesignControlEnum : std::uint32_t {
  DISABLE_CRIMEWATCH = 0,
  ENABLE_CRIMEWATCH = 1,
  DISABLE_EXIT_WALL_WALK = 2,
  ENABLE_EXIT_WALL_WALK = 3,
  ENABLE_HALT_PLAYER_VEHICLE = 4,
  DISABLE_HALT_PLAYER_VEHICLE = 5,
  ENABLE_SAFEHOUSE = 6,
  DISABLE_SAFEHOUSE = 7,
  INVALIDATE_BRIBE = 8,
  DISABLE_NPC_ATTACKS = 9,
  ENABLE_NPC_ATTACKS = 10,
};

class PlayerDesignControl : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("PlayerDesignControl");  // 0x044A20FE
  // Commands of its section.
  static constexpr std::uint32_t kCmdTargetName = 0;
  static constexpr std::uint32_t kCmdControls = 1;
  static constexpr std::uint32_t kCmdFlags = 2;
  // Bit of m_flags: stay after firing.
  static constexpr std::uint32_t kFlagStay = 0x1;
  // The player flags the controls set and clear.
  static constexpr int kPlayerFlagNoCrimeWatch = 23;
  static constexpr int kPlayerFlagNoExitWallWalk = 24;
  static constexpr int kPlayerFlagHaltVehicle = 30;
  // The character flag that keeps NPCs from attacking the player.
  static constexpr std::uint32_t kCharNoNPCAttacks = 0x00800000;

  explicit PlayerDesignControl(const PXD::CAttributePacket& packet);
  ~PlayerDesignControl() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // One control on a player; values above 10 change nothing.
  static void Apply(std::uint32_t control, Player& player);

  PXD::CEventId m_targetName;
  std::uint32_t m_controls = 0;
  std::uint32_t m_flags = 0;
};

}  // namespace TULM::Modules

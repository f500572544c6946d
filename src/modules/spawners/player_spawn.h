#pragma once
// Player spawn points: the initial point where a level puts the player, and
// the hospital and jail points where he comes back after death or arrest.
// Every loaded point is in one registry; a respawn goes to the closest
// usable point of its kind, preferring the player's own neighbourhood.
// "-playerspawn" names the initial point.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/static_array.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"

namespace TULM::Modules {

class PlayerSpawn : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("PlayerSpawn");
  enum : std::uint32_t { kCmdSpawnType = 0, kCmdTarget = 1, kCmdVenue = 2 };
  static constexpr std::uint32_t kMaxSpawns = 32;
  // The business flags that close its spawn point.
  static constexpr std::uint32_t kDisablingStoreFlags = 0x20F10004;
  // A neighbourhood not looked up yet.
  static constexpr NeighborhoodType kNeighborhoodUnknown = static_cast<NeighborhoodType>(11);
  // A full reset of the player and his health.
  static constexpr unsigned int kTeleportOptions = 0x101;
  static constexpr std::uint32_t kScoreEventHospital = 0x8FB06FC4;
  static constexpr std::uint32_t kTextHospital = 0xFE4B319E;
  static constexpr std::uint32_t kTextOther = 0x9CACE2DD;

  explicit PlayerSpawn(const PXD::CAttributePacket& packet);
  ~PlayerSpawn() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Stores the id of the spawn point the player is to use first.
  static void SetInitialPlayerSpawnGuid(const Common::guid128_t& guid) { s_desiredInitialSpawn = guid; }
  static PlayerSpawn* FindClosest(const ZwV3d& position, PlayerSpawnType type, NeighborhoodType neighborhood);
  // Teleports the player to the closest usable point of the kind (in place
  // when there is none); the point used, or null.
  static PlayerSpawn* TeleportPlayerToClosest(Player& player, PlayerSpawnType type);
  // The same for the first player; false without one.
  static bool TeleportPlayerToClosest(PlayerSpawnType type);
  static void Register(PlayerSpawn* spawn);
  static void DeRegister(PlayerSpawn* spawn);

  bool IsEnabled() const;
  NeighborhoodType GetNeighborhood();
  const ZwMatrix& GetMatrix() const { return m_matrix; }

  ZwMatrix m_matrix;
  PlayerSpawnType m_spawnType = PLAYER_SPAWN_HOSPITAL;
  PXD::CEventId m_target;
  NeighborhoodType m_neighborhood = kNeighborhoodUnknown;
  std::uint32_t m_venueId = 0;

  static inline StaticArray<PlayerSpawn*, kMaxSpawns> s_arrPlayerSpawn;
  // Invalid until set.
  static inline Common::guid128_t s_desiredInitialSpawn;

 private:
  bool m_postSpawnLinked = false;
};

class TriggerPlayerSpawn : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TriggerPlayerSpawn");
  enum : std::uint32_t { kCmdTargetName = 0, kCmdSpawnType = 1 };

  explicit TriggerPlayerSpawn(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TriggerPlayerSpawn() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  PlayerSpawnType m_playerSpawnType = PLAYER_SPAWN_HOSPITAL;
};

}  // namespace TULM::Modules

#pragma once
// Function spawners: placed points that, on a message or when code asks,
// create the object a stored packet describes (through the NPC budget
// managers, the item manager or the simulation manager, possibly behind an
// entity proxy), put it on the point and announce it. Buddy spawns hold a
// template per crew rank and place what the budget managers create for them.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/array.h"
#include "foundation/flags32.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class FuncSpawn : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("FuncSpawn");
  enum : std::uint32_t { kCmdTargetName = 0, kCmdEntityCreated = 1, kCmdSpawnTarget = 2, kCmdFlags = 3 };
  // m_funcSpawnFlags.
  static constexpr std::uint32_t kFlagOnlyOne = 0x1;
  static constexpr std::uint32_t kFlagTieToStream = 0x2;
  static constexpr std::uint32_t kFlagThroughProxy = 0x20000000;
  static constexpr std::uint32_t kFlagPending = 0x40000000;

  explicit FuncSpawn(const PXD::CAttributePacket& packet);
  ~FuncSpawn() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Answers its class id: the roadblocks find their spawners by id.
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  void SpawnEntity(const Common::guid128_t& id, bool force);
  Framework::Base* GetExistingSpawnedEntity(const Common::guid128_t& id) const;
  bool SetEntityCreatedMessage(const char* name, bool force);

  Common::guid128_t m_spawnTarget;
  PXD::CEventId m_targetName;
  PXD::CEventId m_entityCreated;
  ZwMatrix m_rotation;
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  Flags32 m_funcSpawnFlags{0};

 private:
  // Turns, grounds (a car) and moves the entity onto the point.
  void Place(Framework::Base* entity, bool ground);
  void Announce(Framework::Base* entity);
};

class BuddySpawn : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("BuddySpawn");
  enum : std::uint32_t {
    kCmdTargetName = 0,
    kCmdEntityCreated = 1,
    kCmdAssociate = 2,
    kCmdSoldier = 3,
    kCmdCapo = 4,
    kCmdUnderboss = 5,
    kCmdDon = 6,
    kCmdZone = 7,
    kCmdRadius = 8,
    kCmdPlayersNeeded = 9,
    kCmdFlags = 10,
  };
  // The character property that holds the rank.
  static constexpr int kRankProperty = 1;

  explicit BuddySpawn(const PXD::CAttributePacket& packet);
  ~BuddySpawn() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  Flags32 m_buddySpawnFlags{0};
  Common::guid128_t m_AssociateSpawnTarget;
  Common::guid128_t m_SoldierSpawnTarget;
  Common::guid128_t m_CapoSpawnTarget;
  Common::guid128_t m_UnderbossSpawnTarget;
  Common::guid128_t m_DonSpawnTarget;
  PXD::CEventId m_targetName;
  PXD::CEventId m_entityCreated;
  ZwMatrix m_rotation;
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  std::uint32_t m_zone = 0;
  std::uint32_t m_radius = 0;
  std::uint32_t m_players_needed = 1;
  bool m_bHaveISpawned = false;
  String m_buddyName;
  std::uint32_t m_buddyRank = 0;

 private:
  bool m_registered = false;
};

}  // namespace TULM::Modules

#pragma once
// Police roadblocks: placed sites of up to six spawners (three cars, three
// characters) that a chase asks for ahead of the chased car. The manager
// keeps the sites, picks one on the route within its tolerances (a few
// candidates a call), spawns its entities (police, or a chasing family's
// overrides) and removes them again once the chase is over and they are
// far from the camera or out of view.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

enum RoadblockFlags : std::uint32_t {
  ROADBLOCK_FLAG_PREVENT_VEHICLE_1_OVERRIDE = 0x1,
  ROADBLOCK_FLAG_PREVENT_VEHICLE_2_OVERRIDE = 0x2,
  ROADBLOCK_FLAG_PREVENT_VEHICLE_3_OVERRIDE = 0x4,
  ROADBLOCK_FLAG_PREVENT_NPC_1_OVERRIDE = 0x8,
  ROADBLOCK_FLAG_PREVENT_NPC_2_OVERRIDE = 0x10,
  ROADBLOCK_FLAG_PREVENT_NPC_3_OVERRIDE = 0x20,
};

class Roadblock : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Roadblock");
  static_assert(kClassId == 0x5E254A6D);
  static constexpr int kNumSpawners = 6;
  static constexpr int kNumVehicleSpawners = 3;
  enum : std::uint32_t { kCmdFlags = 6 };

  explicit Roadblock(const PXD::CAttributePacket& packet);
  ~Roadblock() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  Common::guid128_t m_spawnerGUIDs[kNumSpawners];
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  std::uint32_t m_roadblockFlags = 0;
};

class RoadblockConfig : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("RoadblockConfig");
  static_assert(kClassId == 0xA7159D6F);
  enum : std::uint32_t {
    kCmdLongitudinalTolerance = 0,
    kCmdLateralTolerance = 1,
    kCmdMinSpawnDistance = 2,
    kCmdMaxSpawnDistance = 3,
    kCmdMinDespawnDistance = 4,
    kCmdMinDespawnTime = 5,
    kCmdMobsterCar = 6,
    kCmdMobsterNPC = 7,
  };

  explicit RoadblockConfig(const PXD::CAttributePacket& packet) : Base(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
};

class RoadblockManager : public PXD::CEventHandler, public Singleton<RoadblockManager> {
 public:
  static constexpr int kNumEntities = 6;
  // Candidates tested per attempt.
  static constexpr std::uint32_t kMaxTries = 5;
  // m_roadblockManagerFlags.
  static constexpr std::uint32_t kFlagCleanupPending = 0x1;
  static constexpr std::uint32_t kFlagMobsterOverrides = 0x2;
  static constexpr std::uint32_t kFlagCleanupSettling = 0x4;

  explicit RoadblockManager(unsigned int capacity);
  ~RoadblockManager() override;

  void HandleEvents(PXD::CMsg& msg) override;

  void RegisterRoadblock(Roadblock* roadblock);
  void DeregisterRoadblock(Roadblock* roadblock);
  bool AttemptToActivateRoadblock(const ZwV3d& position, const ZwV3d& direction);
  bool ShouldActivateRoadblock(const ZwV3d& position, const ZwV3d& direction, const Roadblock& roadblock) const;
  bool ActivateRoadblock(Roadblock* roadblock);
  std::uint32_t CountRoadblockEntities() const;
  void DeactivateRoadblock(bool killEntities);
  // Once per running tick, between the traffic manager and the chase manager.
  void RoadblockManagerTick();
  // The base services' slot: ticks the level's manager when there is one.
  static void Tick();
  bool KillAllEntitiesIfDistant();
  void FlushNulledElements();
  // Whether any spawned entity is still alive (exists).
  bool AnyEntityAlive() const;
  // Keeps a spawned entity in the first free slot, or deletes it.
  void KeepEntity(Framework::Base* entity);

  static inline PXD::CEventId iMsgRoadblockEntitySpawned;
  static inline PXD::CEventId iMsgLockPoliceVehicle;

  Array<SafePtr<Roadblock>> m_roadblocks;
  std::uint32_t m_numRegisteredRoadblocks = 0;
  SafePtr<Roadblock> m_pActiveRoadblock;
  std::uint32_t m_candidateRoadblockIndex = 0;
  SafePtr<Framework::Entity> m_activeRoadblockEntities[kNumEntities];
  FamilyType m_roadblockFamily = FAMILY_TYPE_LAW;
  ZwV3d m_lastRoadblockPos{0.0f, 0.0f, 0.0f};
  std::uint32_t m_roadblockDeactivationTimeMilliseconds = 0;
  std::uint32_t m_roadblockManagerFlags = 0;
  float m_longitudinalToleranceSq = 0.0f;
  float m_lateralToleranceSq = 0.0f;
  float m_minSpawnDistance = 0.0f;
  float m_maxSpawnDistance = 0.0f;
  float m_minDespawnDistanceSq = 0.0f;
  std::uint32_t m_minDespawnTimeMilliseconds = 0;
  Common::guid128_t m_mobsterCarOverride;
  Common::guid128_t m_mobsterNPCOverride;
};

}  // namespace TULM::Modules

#pragma once
// Entity parts: metamodel parts whose object is a whole world entity,
// spawned while the part's state is current and deleted when it is left.
// The entity's class and attributes come from the part's object, written
// into a run-time attribute packet and handed to the simulation manager in
// the owner's stream. The spawner queues the requests and works them off in
// the time slicer's per-frame budget, forcing requests near their latency
// limit through.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/modules/metamodel/metamodel_instance.h"

namespace TULM::Framework {

class Entity;

class EntityPart : public MetaModelInstance::Part {
 public:
  // Set when a spawn was handed over without an entity coming back.
  static constexpr std::uint16_t kFlagSpawnPending = 0x1;
  // The run-time packet's buffer: nothing is allocated per spawn.
  static constexpr std::uint32_t kPacketBufferSize = 1024;
  static constexpr std::uint32_t kXformId = TULM::Common::HashString_SDBM("Xform");

  // The metamodel manager's default part factory: a part only for an object
  // of type MM_ENTITY_PART_OBJECT.
  static void* Create(const MM_Object& object, MetaModelInstance& instance);

  EntityPart(const MM_Object& object, MetaModelInstance& instance);
  ~EntityPart() override;

  void Activate() override;
  void Deactivate() override;

  // Builds the packet and spawns the entity now; deletes it (or withdraws a
  // pending spawn) now.
  void SpawnEnt();
  void DeSpawnEnt();

  // Words 0, 2 and 3 of base; word 1 keeps its upper half, its lower half
  // becomes (lower half + id + 1) modulo 2^16.
  static void BuildInstanceGUID(guid128_t& out, const guid128_t& base, std::uint16_t id);

  // Writes the spawn packet into buffer (kPacketBufferSize bytes, 16-byte
  // aligned); null with a report when it does not fit or the part has no
  // owner. `stream` receives the owner's stream handle (0 for none).
  PXD::CAttributePacket* BuildPacket(void* buffer, std::uint32_t& stream) const;

  Entity* GetEntity() const { return m_pEntity.Get(); }
  std::uint16_t GetInstanceID() const { return m_instanceID; }
  std::uint16_t GetInstanceFlags() const { return m_instanceFlags; }

  SafePtr<Entity> m_pEntity;
  std::uint16_t m_instanceID;
  std::uint16_t m_instanceFlags = 0;
  const void* m_lightingInfo;
};

class EntityPartSpawner : public Singleton<EntityPartSpawner> {
 public:
  struct ScheduledEntPart {
    EntityPart* pPart = nullptr;
    std::uint32_t scheduleTimeMSec = 0;
  };

  static constexpr double kTicksPerSecond = 60750000.0;
  static constexpr double kFieldsPerSecond = 59.94;

  EntityPartSpawner(std::uint32_t capacity, int schedulePrio, std::uint32_t dispatchPrio,
                    std::uint32_t maxLatencyMSec);
  ~EntityPartSpawner() override;
  EntityPartSpawner(const EntityPartSpawner&) = delete;
  EntityPartSpawner& operator=(const EntityPartSpawner&) = delete;

  void Spawn(EntityPart* part);
  void DeSpawn(EntityPart* part);
  // Takes the part's queued request out; false when none was queued.
  bool Cancel(const EntityPart* part);
  // The per-frame work; true while requests remain.
  bool ProcessQueue(std::uint32_t budgetTicks);

  bool IsScheduling() const { return m_bScheduleSpawn; }
  std::uint32_t GetQueuedCount() const { return m_count; }
  std::uint32_t GetCapacity() const { return m_capacity; }
  bool IsQueued(const EntityPart* part) const;
  std::uint32_t GetMaxLatencyMSec() const { return m_maxLatencyMSec; }

  // The game clock in milliseconds the requests are stamped with (the real
  // time of the time toolkit unless a test sets another).
  static void SetClock(std::uint32_t (*clock)()) { s_clock = clock; }

 private:
  unsigned int TimeSlice(unsigned int budgetTicks) { return ProcessQueue(budgetTicks) ? 1u : 0u; }
  static std::uint32_t Now();
  ScheduledEntPart PopOldest();
  // Spawns the oldest request; its time in ms.
  double SpawnOldestTimed();

  std::uint32_t m_maxLatencyMSec;
  bool m_bScheduleSpawn = false;
  ScheduledEntPart* m_spawnQueue = nullptr;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_head = 0;  // oldest
  std::uint32_t m_count = 0;
  int m_schedulePrio;
  std::uint32_t m_dispatchPrio;
  static inline std::uint32_t (*s_clock)() = nullptr;
};

}  // namespace TULM::Framework

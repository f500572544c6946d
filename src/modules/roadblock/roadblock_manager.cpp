/*
 * Roadblock sites enter the manager's list from their constructor and leave it from their
 * destructor, while a RoadblockConfig writes the tuning straight into the manager. An attempt
 * walks that list from where the last one stopped and activates a site that lies close enough to
 * the given line. Each spawner then reports its entity through iMsgRoadblockEntitySpawned, whose
 * handler dresses it for the current family and stores it in a slot. The tick later deletes those
 * entities by time, distance and view. Until the pending-cleanup flag and the active pointer are
 * both clear, no other roadblock can start.
 */
#include "modules/roadblock/roadblock_manager.h"

#include <cmath>
#include <limits>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/placement_matrix.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/spawners/func_spawn.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

namespace {

using Common::guid128_t;

// Gates the ids that data may leave unset: a spawner slot that fails is skipped, and an override
// that fails keeps the mobster flag off.
bool Usable(const guid128_t& id) { return id.IsValid() && !id.IsClear(); }

// Seconds of data to milliseconds: negative and NaN give 0, too many the most.
std::uint32_t SecondsToMilliseconds(float seconds) {
  const double ms = static_cast<double>(seconds) * 1000.0;
  // Written as a negated comparison because NaN fails every comparison and so lands here too. A
  // value of 2.5 seconds passes on and gives 2500.
  if (!(ms > 0.0)) return 0;
  // Converting a floating value beyond the integer's range is undefined in C++, so the cap has to
  // come before the cast.
  if (ms >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(ms);
}

// A body with no health left counts as gone, though its pointer still resolves and
// CountRoadblockEntities still counts it.
bool Alive(const Framework::Entity* e) { return e != nullptr && e->GetHealth() > 0.0f; }

}  // namespace

// ---------------------------------------------------------------------------
// Roadblock

Roadblock::Roadblock(const PXD::CAttributePacket& packet) : Base(packet) {
  // Registration happens before any attribute is read, so the manager holds the site while its
  // position and spawners still have their defaults. Without a manager the site stays unlisted.
  if (RoadblockManager* manager = RoadblockManager::GetSingletonPtr()) manager->RegisterRoadblock(this);
}

Roadblock::~Roadblock() {
  if (RoadblockManager* manager = RoadblockManager::GetSingletonPtr()) manager->DeregisterRoadblock(this);
}

PXD::CAttributeHandler* Roadblock::MakeNew(const PXD::CAttributePacket& packet) { return new Roadblock(packet); }

void Roadblock::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ZwMatrix placed;
  if (Framework::Modules::ReadPlacementMatrix(packet, placed)) m_position = placed.pos;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t c = it->GetCommandId();
    // Command ids 0 to 5 double as the spawner index: 0 to 2 are the cars, 3 to 5 the characters.
    // Command 6 is the first one past the array and carries the flags.
    if (c < static_cast<std::uint32_t>(kNumSpawners))
      m_spawnerGUIDs[c] = it->GetAs_PXDGUID();
    else if (c == kCmdFlags)
      m_roadblockFlags = it->GetAs_u32();
  }
}

// ---------------------------------------------------------------------------
// RoadblockConfig

PXD::CAttributeHandler* RoadblockConfig::MakeNew(const PXD::CAttributePacket& packet) {
  return new RoadblockConfig(packet);
}

void RoadblockConfig::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  RoadblockManager* m = RoadblockManager::GetSingletonPtr();
  // The settings live in the manager, not in this object, so with no manager they are dropped.
  if (m == nullptr) return;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdLongitudinalTolerance: {
        const float d = it->GetAs_f32();
        // Tolerances and the despawn distance are kept squared so that the tests can compare
        // squared lengths without a square root.
        m->m_longitudinalToleranceSq = d * d;
        break;
      }
      case kCmdLateralTolerance: {
        const float d = it->GetAs_f32();
        m->m_lateralToleranceSq = d * d;
        break;
      }
      case kCmdMinSpawnDistance: m->m_minSpawnDistance = it->GetAs_f32(); break;
      case kCmdMaxSpawnDistance: m->m_maxSpawnDistance = it->GetAs_f32(); break;
      case kCmdMinDespawnDistance: {
        const float d = it->GetAs_f32();
        m->m_minDespawnDistanceSq = d * d;
        break;
      }
      case kCmdMinDespawnTime: m->m_minDespawnTimeMilliseconds = SecondsToMilliseconds(it->GetAs_f32()); break;
      case kCmdMobsterCar: m->m_mobsterCarOverride = it->GetAs_PXDGUID(); break;
      case kCmdMobsterNPC: m->m_mobsterNPCOverride = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
  // Evaluated after the loop because the two ids may come in either order, or in separate packets.
  // Both are needed: with one missing, ActivateRoadblock refuses every family but the law.
  if (Usable(m->m_mobsterCarOverride) && Usable(m->m_mobsterNPCOverride))
    m->m_roadblockManagerFlags |= RoadblockManager::kFlagMobsterOverrides;
  else
    m->m_roadblockManagerFlags &= ~RoadblockManager::kFlagMobsterOverrides;
}

// ---------------------------------------------------------------------------
// RoadblockManager

RoadblockManager::RoadblockManager(unsigned int capacity) : m_roadblocks(capacity) {
  RegisterMsg(iMsgRoadblockEntitySpawned, "iMsgRoadblockEntitySpawned");
  RegisterMsg(iMsgLockPoliceVehicle, "iMsgLockPoliceVehicle");
  LinkMsgOnce(iMsgRoadblockEntitySpawned);
}

RoadblockManager::~RoadblockManager() {
  UnLinkMsg(iMsgRoadblockEntitySpawned);
  UnRegisterMsg(iMsgRoadblockEntitySpawned);
  UnRegisterMsg(iMsgLockPoliceVehicle);
}

// Closes the gaps left by dead sites while keeping the order, and moves the candidate index back
// by the number of gaps before it so it still points at the same site. With cells A, empty, B,
// empty, C and index 4, the list becomes A, B, C and the index 2.
void RoadblockManager::FlushNulledElements() {
  std::uint32_t kept = 0;
  std::uint32_t emptiedBeforeCandidate = 0;
  const std::uint32_t n = m_roadblocks.Size();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (m_roadblocks[i].Get() == nullptr) {
      if (i < m_candidateRoadblockIndex) ++emptiedBeforeCandidate;
      continue;
    }
    if (kept != i) m_roadblocks[kept] = m_roadblocks[i];
    ++kept;
  }
  while (m_roadblocks.Size() > kept) m_roadblocks.Delete(m_roadblocks.Size() - 1);
  m_candidateRoadblockIndex -= emptiedBeforeCandidate;
}

void RoadblockManager::RegisterRoadblock(Roadblock* roadblock) {
  if (roadblock == nullptr) return;
  // Deregistering empties a cell but leaves it in the array, so a size above the live count means
  // there are gaps to reclaim before the array grows.
  if (m_roadblocks.Size() > m_numRegisteredRoadblocks) FlushNulledElements();
  m_roadblocks.Add(SafePtr<Roadblock>(roadblock));
  ++m_numRegisteredRoadblocks;
}

void RoadblockManager::DeregisterRoadblock(Roadblock* roadblock) {
  if (roadblock == nullptr) return;
  // The cell empties itself as the roadblock goes.
  if (m_numRegisteredRoadblocks > 0) --m_numRegisteredRoadblocks;
  for (SafePtr<Roadblock>& cell : m_roadblocks)
    if (cell.Get() == roadblock) cell.ClearSafePtr();
  // Deactivation must run while the active pointer is still set, since that pointer is what makes
  // it raise the cleanup flags when no entity is alive. The entities stay and are removed later by
  // the tick.
  if (m_pActiveRoadblock.Get() == roadblock) {
    DeactivateRoadblock(false);
    m_pActiveRoadblock.ClearSafePtr();
  }
}

// Splits the offset to the site into a part along the direction and a part across it. By
// Pythagoras the squared part across is dist2 minus along squared, which holds for a direction of
// unit length. An offset of (3, 0, 40) with direction (0, 0, 1) gives along 40, dist2 1609 and 9
// across, to be compared with the squared tolerances.
bool RoadblockManager::ShouldActivateRoadblock(const ZwV3d& position, const ZwV3d& direction,
                                               const Roadblock& roadblock) const {
  const ZwV3d d{roadblock.m_position.x - position.x, roadblock.m_position.y - position.y,
                roadblock.m_position.z - position.z};
  const float along = d.x * direction.x + d.y * direction.y + d.z * direction.z;
  const float dist2 = d.x * d.x + d.y * d.y + d.z * d.z;
  return along * along <= m_longitudinalToleranceSq && dist2 - along * along <= m_lateralToleranceSq;
}

bool RoadblockManager::AttemptToActivateRoadblock(const ZwV3d& position, const ZwV3d& direction) {
  if (m_pActiveRoadblock.Get() != nullptr || (m_roadblockManagerFlags & kFlagCleanupPending) != 0) return false;
  const std::uint32_t n = m_roadblocks.Size();
  if (n == 0) return false;
  std::uint32_t tries = 0;
  // Empty cells use up a step but not a try. The index survives the call, so successive attempts
  // cover the whole list: with 12 live sites, index 10 and no match, this tests 10, 11, 0, 1 and
  // 2, and the next call starts at 3.
  for (std::uint32_t cells = 0; tries < kMaxTries && cells < m_numRegisteredRoadblocks; ++cells) {
    if (m_candidateRoadblockIndex >= n) m_candidateRoadblockIndex = 0;
    Roadblock* roadblock = m_roadblocks[m_candidateRoadblockIndex].Get();
    if (roadblock != nullptr) {
      if (ShouldActivateRoadblock(position, direction, *roadblock)) return ActivateRoadblock(roadblock);
      ++tries;
    }
    ++m_candidateRoadblockIndex;
  }
  return false;
}

bool RoadblockManager::ActivateRoadblock(Roadblock* roadblock) {
  if (roadblock == nullptr || m_pActiveRoadblock.Get() != nullptr) return false;
  const bool law = m_roadblockFamily == FAMILY_TYPE_LAW;
  // A family other than the law needs both override ids, as its cars and characters come from
  // them.
  if (!law && (m_roadblockManagerFlags & kFlagMobsterOverrides) == 0) return false;
  if ((m_roadblockManagerFlags & kFlagCleanupPending) != 0) return false;
  // Set before any spawning, because KeepEntity deletes whatever arrives while no roadblock is
  // active.
  m_pActiveRoadblock = SafePtr<Roadblock>(roadblock);
  // Copied so that the despawn distance can still be measured after the site itself has unloaded.
  m_lastRoadblockPos = roadblock->m_position;
  Framework::SimManager::ReportChannel().Print("RoadblockManager: roadblock %08X activates for family %d\n",
                                               roadblock->GetInstanceId().m_data[3], static_cast<int>(m_roadblockFamily));
  // The earliest time at which distance may remove the entities. DeactivateRoadblock(false) sets
  // it to zero to end the wait early.
  m_roadblockDeactivationTimeMilliseconds = Time::g_simTimeElapsedMSec + m_minDespawnTimeMilliseconds;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return true;
  for (int i = 0; i < Roadblock::kNumSpawners; ++i) {
    // Spawning may end the roadblock (its site unloading): stop then.
    Roadblock* site = m_pActiveRoadblock.Get();
    if (site == nullptr) break;
    const guid128_t spawnerId = site->m_spawnerGUIDs[i];
    if (!Usable(spawnerId)) continue;
    bool found = false;
    auto* spawner = Framework::_QueryInterface<FuncSpawn>(
        Framework::Base::SafeCastToBasePtr(sim->FindOrCreateAttributeHandler(spawnerId, found)), FuncSpawn::kClassId);
    if (spawner == nullptr) continue;
    // This message name brings the new entity back to HandleEvents, so it has to be set before
    // SpawnEntity.
    spawner->SetEntityCreatedMessage("iMsgRoadblockEntitySpawned", true);
    // Bit i of the flags belongs to spawner i. For i = 4 the mask is 0x10,
    // ROADBLOCK_FLAG_PREVENT_NPC_2_OVERRIDE: when set, a family's roadblock spawns the spawner's
    // own target there, otherwise the mobster character. The law uses each spawner's own target
    // whatever the bits say.
    const bool keepOwn = (site->m_roadblockFlags & (1u << i)) != 0;
    if (!law && !keepOwn)
      spawner->SpawnEntity(i < Roadblock::kNumVehicleSpawners ? m_mobsterCarOverride : m_mobsterNPCOverride, true);
    else
      spawner->SpawnEntity(spawner->m_spawnTarget, true);
  }
  return true;
}

std::uint32_t RoadblockManager::CountRoadblockEntities() const {
  std::uint32_t n = 0;
  for (const SafePtr<Framework::Entity>& e : m_activeRoadblockEntities)
    if (e.Get() != nullptr) ++n;
  return n;
}

bool RoadblockManager::AnyEntityAlive() const {
  for (const SafePtr<Framework::Entity>& e : m_activeRoadblockEntities)
    if (Alive(e.Get())) return true;
  return false;
}

void RoadblockManager::KeepEntity(Framework::Base* base) {
  auto* entity = Framework::_QueryInterface<Framework::Entity>(base, Framework::Entity::kClassId);
  if (entity == nullptr) return;
  // An entity that arrives after cleanup has begun, or when all six slots are taken, falls through
  // to the delete, so that none is left without a slot to track it.
  if (m_pActiveRoadblock.Get() != nullptr && (m_roadblockManagerFlags & kFlagCleanupPending) == 0) {
    for (SafePtr<Framework::Entity>& slot : m_activeRoadblockEntities) {
      if (slot.Get() != nullptr) continue;
      slot = SafePtr<Framework::Entity>(entity);
      Framework::SimManager::ReportChannel().Print("RoadblockManager: keeps %08X\n", entity->GetInstanceId().m_data[3]);
      return;
    }
  }
  PXD::CEventHandler::Delete(entity);
}

void RoadblockManager::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(iMsgRoadblockEntitySpawned)) return;
  auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
  Framework::Base* entity = data != nullptr ? data->GetBase() : nullptr;
  if (entity == nullptr) return;
  if (m_roadblockFamily == FAMILY_TYPE_LAW) {
    PXD::CEventHandler::SendMsgToEventHandler(Vehicles::WhiteboxCarMessages::iMsgSetPoliceLightOn, entity);
    // The base is fetched from the message again after each send, because handling the previous
    // message may have removed the entity.
    if (Framework::Base* still = data->GetBase()) PXD::CEventHandler::SendMsgToEventHandler(iMsgLockPoliceVehicle, still);
  } else if (auto* car = Framework::_QueryInterface<Vehicles::WhiteboxCar>(entity, Vehicles::WhiteboxCar::kClassId)) {
    car->SetStealable(false);
    car->m_ControllingFamily = m_roadblockFamily;
    car->InitializeTintByFamily(m_roadblockFamily);
  } else if (auto* gangster = Framework::_QueryInterface<Gangster>(entity, Gangster::kInterfaceId)) {
    // Only a gangster joins the family: an officer a spawner keeps stays
    // the law's.
    gangster->SetFamily(m_roadblockFamily);
  }
  KeepEntity(data->GetBase());
}

void RoadblockManager::DeactivateRoadblock(bool killEntities) {
  // Tested before the slots and the active pointer are cleared, since afterwards there would be
  // nothing left to show that a cleanup is due.
  if (AnyEntityAlive() || m_pActiveRoadblock.Get() != nullptr)
    m_roadblockManagerFlags |= kFlagCleanupPending | kFlagCleanupSettling;
  if (killEntities) {
    for (SafePtr<Framework::Entity>& slot : m_activeRoadblockEntities) {
      if (Framework::Entity* e = slot.Get()) PXD::CEventHandler::Delete(e);
      slot.ClearSafePtr();
    }
    m_pActiveRoadblock.ClearSafePtr();
  } else {
    // The active pointer is kept here. Zero makes the time test pass, so removal depends on the
    // camera alone, and KillAllEntitiesIfDistant releases the roadblock once nothing is alive.
    m_roadblockDeactivationTimeMilliseconds = 0;
  }
}

bool RoadblockManager::KillAllEntitiesIfDistant() {
  if (!AnyEntityAlive()) {
    // The settling flag holds the release back by one call after a deletion. The first call with
    // nothing alive clears it and the next one lifts the pending flag and returns true.
    if ((m_roadblockManagerFlags & kFlagCleanupSettling) != 0) {
      m_roadblockManagerFlags &= ~kFlagCleanupSettling;
      return false;
    }
    m_roadblockManagerFlags &= ~kFlagCleanupPending;
    if (m_pActiveRoadblock.Get() != nullptr) Framework::SimManager::ReportChannel().Print("RoadblockManager: roadblock released\n");
    m_pActiveRoadblock.ClearSafePtr();
    return true;
  }
  if (Time::g_simTimeElapsedMSec <= m_roadblockDeactivationTimeMilliseconds) return false;
  // The site as a whole must be far enough away before any single entity is considered.
  if (GetDistanceFromCameraSquared(m_lastRoadblockPos) < m_minDespawnDistanceSq) return false;
  for (SafePtr<Framework::Entity>& slot : m_activeRoadblockEntities) {
    Framework::Entity* e = slot.Get();
    if (e == nullptr) continue;
    const ZwV3d p = e->GetPosition();
    // A quarter of the squared distance is half the distance. With a minimum of 100, an entity 50
    // or more from the camera goes even when in view, and a nearer one goes only if it is off
    // camera.
    if (GetDistanceFromCameraSquared(p) >= 0.25f * m_minDespawnDistanceSq || OffCamera(p, false, false)) {
      Framework::SimManager::ReportChannel().Print("RoadblockManager: despawns %08X\n", e->GetInstanceId().m_data[3]);
      PXD::CEventHandler::Delete(e);
      slot.ClearSafePtr();
      // Raised with the first deletion, so that late spawns are no longer kept and no new
      // roadblock starts while the rest are being removed.
      m_roadblockManagerFlags |= kFlagCleanupPending | kFlagCleanupSettling;
    }
  }
  return false;
}

void RoadblockManager::RoadblockManagerTick() { KillAllEntitiesIfDistant(); }

void RoadblockManager::Tick() {
  if (RoadblockManager* manager = GetSingletonPtr()) manager->RoadblockManagerTick();
}

}  // namespace TULM::Modules

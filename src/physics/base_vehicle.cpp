/*
 * Tracks who sits where in a vehicle and ties a driving brain to it. Attribute packets come first:
 * they place the vehicle, name the brain and size the seat table. The post-spawn message then
 * spawns the brain and links it both ways, and running ticks pass the simulation step to Update.
 * Entering, leaving and changing seats work on the one seat table, while the driver is held
 * separately from it.
 */
#include "physics/base_vehicle.h"

#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Vehicles {
namespace {

using TULM::Framework::Entity;

PXD::CEventId& MsgId(PXD::CEventId& id, const char* name) {
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, name);
  return id;
}
PXD::CEventId g_postSpawn;
PXD::CEventId g_damage;

}  // namespace

BaseVehicle::BaseVehicle(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : Animated(packet, linkPriority) {
  // A clear GUID is how the post-spawn handler knows that no brain was named.
  m_brainGUID.Clear();
  if (TULM::Framework::GroupManager* groups = TULM::Framework::GroupManager::GetSingletonPtr())
    groups->AddToReservedGroup(*this, kVehicleGroupHandle);
  MsgId(g_postSpawn, "iMsgPostSpawnInitialize");
  MsgId(g_damage, "iMsgDamage");
}

BaseVehicle::~BaseVehicle() {
  delete[] m_pEntitySeatAssignments;
  m_pEntitySeatAssignments = nullptr;
  // The vehicle takes its brain with it. The brain is told to let go before it is deleted, so it
  // is no longer attached to a vehicle under destruction.
  if (IVehicleBrain* brain = m_pAttachedBrain) {
    brain->AttachToVehicle(nullptr);
    PXD::CEventHandler::Delete(brain);
  }
}

void BaseVehicle::HandleAttributes(const PXD::CAttributePacket& packet) {
  Animated::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, Entity::kSystemCommandsClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != 1) continue;
    ZwMatrix m;
    it->GetMatrix_Orthonormalized(m);
    SetMatrix(m);
    ResetMotion();
  }
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it)
    if (it->GetCommandId() == 0) m_brainGUID = it->GetAs_PXDGUID();
  // The table is allocated once, at the seat count known now, and later packets leave its
  // occupants in place. With zero seats it stays null, which the seat methods treat as having no
  // usable seat.
  if (m_pEntitySeatAssignments == nullptr) {
    if (m_numSeatLocators > 0) m_pEntitySeatAssignments = new SafePtr<Entity>[m_numSeatLocators];
    m_BaseVehicleInitialized = 1;
  }
}

void BaseVehicle::HandleEvents(PXD::CMsg& msg) {
  Animated::HandleEvents(msg);
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Update(TULM::Time::g_simFrameTimeInSec);
  } else if (msg.IsMsg(g_damage) && msg.pData != nullptr) {
    TakeDamage(*static_cast<TULM::WeaponUtils::DamageData*>(static_cast<PXD::IMsgData*>(msg.pData)));
  } else if (msg.IsMsg(g_postSpawn)) {
    if (m_pAttachedBrain.Get() != nullptr || m_brainGUID.IsClear() || !m_brainGUID.IsValid()) return;
    TULM::Framework::SimManager* sim = TULM::Framework::SimManager::GetSingletonPtr();
    if (sim == nullptr) return;
    IVehicleBrain* brain = nullptr;
    if (!TULM::Framework::SimManager::QueryEntityInterface(sim->SpawnEntity(m_brainGUID, false),
                                                           IVehicleBrain::kInterfaceId, brain))
      return;
    // The vehicle's side is linked first, so GetAttachedBrain already answers while
    // AttachToVehicle runs.
    SetAttachedBrain(brain);
    brain->AttachToVehicle(this);
  }
}

bool BaseVehicle::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = static_cast<BaseVehicle*>(this);
    return true;
  }
  return Animated::QueryInterface(interfaceId, out);
}

bool BaseVehicle::CanEnterVehicle(const Entity&) const { return GetNumAvailableSeatLocators() > 0; }

Entity* BaseVehicle::GetEntityUsingSeatLocator(const VehicleLocator& seat) const {
  unsigned int index = 0;
  if (!ConvertSeatLocatorToSeatIndex(seat, index) || index >= m_numSeatLocators || m_pEntitySeatAssignments == nullptr)
    return nullptr;
  return m_pEntitySeatAssignments[index];
}

bool BaseVehicle::GetEntitiesCurrentSeatLocator(const Entity& entity, VehicleLocator& out) const {
  if (m_pEntitySeatAssignments == nullptr) return false;
  for (unsigned int i = 0; i < m_numSeatLocators; ++i)
    if (m_pEntitySeatAssignments[i].Get() == &entity) return ConvertSeatIndexToSeatLocator(i, out);
  return false;
}

unsigned int BaseVehicle::GetNumAvailableSeatLocators() const {
  if (m_pEntitySeatAssignments == nullptr) return 0;
  unsigned int n = 0;
  for (unsigned int i = 0; i < m_numSeatLocators; ++i)
    if (m_pEntitySeatAssignments[i].Get() == nullptr) ++n;
  return n;
}

bool BaseVehicle::IsInVehicle(const Entity& entity) const {
  VehicleLocator seat;
  return GetEntitiesCurrentSeatLocator(entity, seat);
}

// Entries in out follow seat indices, so an empty seat leaves a null between occupants. With four
// seats and max 2, only out[0] and out[1] are written, and the result speaks for those two seats
// alone.
bool BaseVehicle::FindContainedEntities(Entity** out, int max) const {
  if (out == nullptr || m_pEntitySeatAssignments == nullptr) return false;
  bool any = false;
  for (unsigned int i = 0; i < m_numSeatLocators && static_cast<int>(i) < max; ++i) {
    out[i] = m_pEntitySeatAssignments[i];
    any = any || out[i] != nullptr;
  }
  return any;
}

bool BaseVehicle::AssignVehicleDriver(Entity* entity) {
  m_pVehicleDriver = entity;
  return true;
}

// A null entity frees the seat. An occupied seat refuses a new entity, even the one already in it,
// so callers that move someone must clear the seat first.
bool BaseVehicle::AssignSeatLocator(Entity* entity, const VehicleLocator& seat) {
  unsigned int index = 0;
  if (!ConvertSeatLocatorToSeatIndex(seat, index) || index >= m_numSeatLocators || m_pEntitySeatAssignments == nullptr)
    return false;
  if (entity != nullptr && m_pEntitySeatAssignments[index].Get() != nullptr) return false;
  m_pEntitySeatAssignments[index] = entity;
  return true;
}

bool BaseVehicle::CanUseEntryLocatorAndAssociateSeatLocator(const Entity& entity, const VehicleLocator& entry) const {
  if (!CanEnterVehicle(entity) || !IsEntryLocatorUsable(entry)) return false;
  VehicleLocator seat;
  return GetEntryLocatorAssociatedSeatLocator(entry, seat) && IsSeatLocatorFree(seat);
}

// The refusals come before the first assignment, so a rejected entity changes neither the driver
// nor the seat table.
bool BaseVehicle::EnterVehicle(Entity& entity, bool asDriver, const VehicleLocator& entry, VehicleLocator& seatOut) {
  if (!CanUseEntryLocatorAndAssociateSeatLocator(entity, entry)) return false;
  if (IsInVehicle(entity)) return false;
  if (asDriver) {
    if (GetVehicleDriver() != nullptr) return false;
    AssignVehicleDriver(&entity);
  }
  GetEntryLocatorAssociatedSeatLocator(entry, seatOut);
  AssignSeatLocator(&entity, seatOut);
  return true;
}

bool BaseVehicle::ExitVehicle(Entity& entity, VehicleLocator& exitOut) {
  VehicleLocator seat;
  if (!GetEntitiesCurrentSeatLocator(entity, seat)) return false;
  GetSeatLocatorAssociatedExitLocator(seat, exitOut);
  if (GetVehicleDriver() == &entity) AssignVehicleDriver(nullptr);
  AssignSeatLocator(nullptr, seat);
  return true;
}

bool BaseVehicle::SwitchCurrentSeatLocator(Entity& entity, const VehicleLocator& seat) {
  VehicleLocator old;
  if (!GetEntitiesCurrentSeatLocator(entity, old) || !IsSeatLocatorFree(seat)) return false;
  unsigned int index = 0;
  // IsSeatLocatorFree also accepts a locator that maps to no seat, so the mapping is tested before
  // the old seat is given up.
  if (!ConvertSeatLocatorToSeatIndex(seat, index)) return false;
  AssignSeatLocator(nullptr, old);
  return AssignSeatLocator(&entity, seat);
}

bool BaseVehicle::SwapSeats(Entity& a, Entity& b) {
  VehicleLocator seatA, seatB;
  if (!GetEntitiesCurrentSeatLocator(a, seatA) || !GetEntitiesCurrentSeatLocator(b, seatB)) return false;
  // Both seats are emptied before either is filled, since AssignSeatLocator refuses an occupied
  // one. With a in seat 0 and b in seat 2, both go null, then 2 gets a and 0 gets b. The driver
  // entry is untouched, so a driver who swaps stays the driver.
  AssignSeatLocator(nullptr, seatA);
  AssignSeatLocator(nullptr, seatB);
  AssignSeatLocator(&a, seatB);
  AssignSeatLocator(&b, seatA);
  return true;
}

}  // namespace TULM::Vehicles

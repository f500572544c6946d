/*
 * Decides which entity, if any, a touch of the volume counts for. Touch works out the vehicle and
 * driver behind the toucher, Validate picks one of the three by the filter bits, and a set GUID
 * then narrows the choice to one entity or the members of a list. The chosen entity, not the raw
 * toucher, goes on to the trigger base. TriggerTargets checks life again before passing the entity
 * on, and the box and sphere classes add only their shape.
 */
#include "modules/triggers/trigger_filter.h"

#include <cmath>

#include "framework/core/attribute_packet.h"
#include "framework/core/simulation_manager.h"
#include "modules/traffic/entity_list.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "physics/base_vehicle.h"

namespace TULM::Modules {

namespace {

using Framework::Entity;

Player* AsPlayer(Entity* e) { return Framework::_QueryInterface<Player>(e, Player::kInterfaceId); }
NPC* AsNPC(Entity* e) { return Framework::_QueryInterface<NPC>(e, NPC::kInterfaceId); }

// A character without a vehicle and outside one.
bool OnFoot(const Sentient& s) { return s.GetVehicle() == nullptr && !s.GetBehaviorFlag(Sentient::kBehaviorInVehicle); }

}  // namespace

TriggerFilter::TriggerFilter(const PXD::CAttributePacket& packet) : TriggerBase(packet) {}

TriggerFilter::~TriggerFilter() = default;

void TriggerFilter::HandleAttributes(const PXD::CAttributePacket& packet) { ReadFilterSections(packet); }

// Not virtual, so a derived class can read these sections first and then its own. The flag words
// are cut to 16 bits and replace the old value whole.
void TriggerFilter::ReadFilterSections(const PXD::CAttributePacket& packet) {
  TriggerBase::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdFilterFlags: m_FilterFlags = static_cast<std::uint16_t>(it->GetAs_u32()); break;
      case kCmdEntityGUID: m_EntityGUID = it->GetAs_PXDGUID(); break;
      case kCmdTriggerFlags: m_TriggerFlags = static_cast<std::uint16_t>(it->GetAs_u32()); break;
      default: break;
    }
  }
}

// Null never passes; with kTriggerFlagDeadToo set, health no longer matters.
bool TriggerFilter::IsAlive(const Entity* entity) const {
  return entity != nullptr && (entity->GetHealth() > 0.0f || (m_TriggerFlags & kTriggerFlagDeadToo) != 0);
}

Entity* TriggerFilter::Validate(Entity* toucher, Entity* vehicle, Entity* driver) const {
  const std::uint16_t f = m_FilterFlags;
  // The driver is tried before the toucher, so a car driven by the player yields the player: with
  // the default flags 0x06, bit 0x04 matches and the driver is returned, not the car.
  if (IsAlive(driver) && IsAlive(vehicle)) {
    if ((f & kFilterPlayerWithVehicle) != 0 && AsPlayer(driver) != nullptr) return driver;
    if ((f & kFilterNPCDriving) != 0 && AsNPC(driver) != nullptr) return driver;
  }
  if (IsAlive(toucher)) {
    if (const Player* player = AsPlayer(toucher)) {
      if ((f & kFilterPlayerOnFoot) != 0 && OnFoot(*player)) return toucher;
      // A player who has a vehicle but is not flagged as inside it passes here; OnFoot refuses him
      // because GetVehicle is not null.
      if ((f & kFilterPlayerWithVehicle) != 0 && player->GetVehicle() != nullptr &&
          !player->GetBehaviorFlag(Sentient::kBehaviorInVehicle))
        return toucher;
    }
    if (const NPC* npc = AsNPC(toucher); npc != nullptr && (f & kFilterNPCOnFoot) != 0 && OnFoot(*npc)) return toucher;
  }
  if ((f & kFilterAnyVehicle) != 0 && IsAlive(vehicle)) return vehicle;
  if ((f & kFilterVehicleNotPlayers) != 0 && IsAlive(vehicle) && (driver == nullptr || AsPlayer(driver) == nullptr))
    return vehicle;
  return nullptr;
}

bool TriggerFilter::Touch(Entity* entity, int type, const hkRootCdPoint& point) {
  Entity* candidate = nullptr;
  Entity* vehicle = nullptr;
  if ((m_FilterFlags & kFilterAnything) != 0) {
    // No vehicle is looked up on this path, so the GUID test below compares the toucher alone.
    candidate = entity;
  } else {
    Entity* driver = nullptr;
    if ((m_FilterFlags & (kFilterPlayerWithVehicle | kFilterNPCDriving | kFilterAnyVehicle)) != 0) {
      if (auto* car = Framework::_QueryInterface<Vehicles::BaseVehicle>(entity, Vehicles::BaseVehicle::kClassId)) {
        vehicle = car;
        driver = car->GetVehicleDriver();
      }
    }
    candidate = Validate(entity, vehicle, driver);
  }
  // Only the named entity, or one the named entity list holds, may set the
  // volume off.
  if (candidate != nullptr && !m_EntityGUID.IsClear() && !(candidate->GetInstanceId() == m_EntityGUID) &&
      !(vehicle != nullptr && vehicle->GetInstanceId() == m_EntityGUID) && !Listed(candidate, vehicle))
    candidate = nullptr;
  // A refused touch still returns true; the base does not hear of it. Even kFilterAnything does
  // not let a dead entity through without kTriggerFlagDeadToo.
  if (candidate == nullptr || !IsAlive(candidate)) return true;
  return TriggerBase::Touch(candidate, type, point);
}

bool TriggerFilter::Listed(const Entity* candidate, const Entity* vehicle) const {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return false;
  // m_EntityGUID may name a plain entity instead of a list; the query then gives null and nothing
  // counts as listed.
  const auto* list = Framework::_QueryInterface<EntityList>(Framework::Base::SafeCastToBasePtr(sim->Find(m_EntityGUID)),
                                                            EntityList::kClassId);
  if (list == nullptr) return false;
  const Common::guid128_t id = candidate->GetInstanceId();
  if (list->FindEntry(&id)) return true;
  if (vehicle == nullptr) return false;
  const Common::guid128_t vehicleId = vehicle->GetInstanceId();
  return list->FindEntry(&vehicleId);
}

void TriggerFilter::UpdatePrimitive() {
  // A zero, tiny or NaN scale would make a shape the physics kit refuses:
  // such an axis takes the smallest size.
  for (ZwV3d* axis : {&m_matrix.right, &m_matrix.up, &m_matrix.at}) {
    const float len = std::sqrt(axis->x * axis->x + axis->y * axis->y + axis->z * axis->z);
    if (len >= kMinShapeSize) continue;
    // NaN fails the comparison above and lands here. An axis of length 0.002 keeps its direction
    // and is scaled by 5 to 0.01; one of 1e-6 or less has no usable direction and takes a
    // coordinate axis.
    if (std::isfinite(len) && len > 1e-6f) {
      const float k = kMinShapeSize / len;
      *axis = ZwV3d{axis->x * k, axis->y * k, axis->z * k};
    } else if (axis == &m_matrix.right) {
      *axis = ZwV3d{kMinShapeSize, 0.0f, 0.0f};
    } else if (axis == &m_matrix.up) {
      *axis = ZwV3d{0.0f, kMinShapeSize, 0.0f};
    } else {
      *axis = ZwV3d{0.0f, 0.0f, kMinShapeSize};
    }
  }
  TriggerBase::UpdatePrimitive();
}

void TriggerFilter::TriggerTargets(Entity* entity) {
  if (entity == nullptr) return;
  if ((m_TriggerFlags & kTriggerFlagDeadToo) == 0) {
    if (!IsAlive(entity)) return;
    if ((m_FilterFlags & (kFilterPlayerWithVehicle | kFilterNPCDriving | kFilterAnyVehicle)) != 0) {
      if (auto* car = Framework::_QueryInterface<Vehicles::BaseVehicle>(entity, Vehicles::BaseVehicle::kClassId)) {
        const Entity* driver = car->GetVehicleDriver();
        // An empty car passes; a dead driver stops the firing even when the car itself is alive.
        if (driver != nullptr && !IsAlive(driver)) return;
      }
    }
  }
  TriggerBase::TriggerTargets(entity);
}

// Filter commands are still read under TriggerFilter's class id, not the box's own.
TriggerBox::TriggerBox(const PXD::CAttributePacket& packet) : TriggerFilter(packet) { SetPrimitive(kBox); }

TriggerBox::~TriggerBox() = default;

PXD::CAttributeHandler* TriggerBox::MakeNew(const PXD::CAttributePacket& packet) { return new TriggerBox(packet); }

TriggerSphere::TriggerSphere(const PXD::CAttributePacket& packet) : TriggerFilter(packet) { SetPrimitive(kSphere); }

TriggerSphere::~TriggerSphere() = default;

PXD::CAttributeHandler* TriggerSphere::MakeNew(const PXD::CAttributePacket& packet) {
  return new TriggerSphere(packet);
}

}  // namespace TULM::Modules

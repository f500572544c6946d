/*
 * Answers who hurt a receiver, and of which family, from the damage record the receiver keeps. The
 * public overloads for characters and vehicles pass their record to one shared helper each. Both
 * helpers branch on the damage type, because a record of automobile damage names the car and the
 * answer has to come from its driver.
 */
#include "modules/weapons/damage_queries.h"

#include "framework/core/event_handler.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/vehicle_damage.h"
#include "physics/base_vehicle.h"

namespace TULM::WeaponUtils {

void Damage_Open() {
  PXD::CEventHandler::RegisterMsg(iMsgDamage, "iMsgDamage");
  PXD::CEventHandler::RegisterMsg(iMsgExplosionKnowledge, "iMsgExplosionKnowledge");
}

void TestInflictorClassAsDriver(Framework::Entity* inflictor, std::uint32_t classId, void** out) {
  if (inflictor == nullptr || out == nullptr) return;
  auto* vehicle = Framework::_QueryInterface<Vehicles::BaseVehicle>(inflictor, Vehicles::BaseVehicle::kClassId);
  if (vehicle == nullptr) return;
  Framework::Entity* driver = vehicle->GetVehicleDriver();
  if (driver == nullptr) return;
  void* answer = nullptr;
  // The answer goes through a local, so a refused query cannot disturb the caller's value.
  if (driver->QueryInterface(classId, answer)) *out = answer;
}

namespace {

void* LastInflictorOfType(const DamageData& record, std::uint32_t classId) {
  Framework::Entity* inflictor = record.m_inflictor.Get();
  if (inflictor == nullptr) return nullptr;
  void* out = nullptr;
  // A car without a driver yields null here: the car itself is not asked for the class.
  if (record.m_type == DAMAGE_TYPE_AUTOMOBILE) {
    TestInflictorClassAsDriver(inflictor, classId, &out);
    return out;
  }
  return inflictor->QueryInterface(classId, out) ? out : nullptr;
}

Modules::FamilyType FamilyOfLastInflictor(const DamageData& record) {
  Framework::Entity* inflictor = record.m_inflictor.Get();
  if (inflictor == nullptr) return Modules::FAMILY_TYPE_NONE;
  // The record's type picks the lookup, not the inflictor's class, so automobile damage from
  // something that is no WhiteboxCar gives FAMILY_TYPE_NONE.
  if (record.m_type == DAMAGE_TYPE_AUTOMOBILE) return GetFamilyOfVehicle(*inflictor);
  return GetFamilyOfSentient(*inflictor);
}

}  // namespace

void* GetLastInflictorOfType(const Modules::Sentient* victim, std::uint32_t classId) {
  return victim != nullptr ? LastInflictorOfType(victim->m_lastDamageRecord, classId) : nullptr;
}

void* GetLastInflictorOfType(const Vehicles::VehicleDamage* victim, std::uint32_t classId) {
  return victim != nullptr ? LastInflictorOfType(victim->m_lastDamageRecord, classId) : nullptr;
}

Modules::FamilyType GetFamilyOfSentient(Framework::Entity& entity) {
  const auto* sentient = Framework::_QueryInterface<Modules::Sentient>(&entity, Modules::Sentient::kInterfaceId);
  return sentient != nullptr ? sentient->m_familyType : Modules::FAMILY_TYPE_NONE;
}

Modules::FamilyType GetFamilyOfVehicle(Framework::Entity& entity) {
  auto* car = Framework::_QueryInterface<Vehicles::WhiteboxCar>(&entity, Vehicles::WhiteboxCar::kClassId);
  if (car == nullptr) return Modules::FAMILY_TYPE_NONE;
  // A driver settles the answer even when he has no family: the controlling family counts just for
  // an empty car.
  if (Framework::Entity* driver = car->GetVehicleDriver()) return GetFamilyOfSentient(*driver);
  return static_cast<Modules::FamilyType>(car->m_ControllingFamily);
}

Modules::FamilyType GetFamilyOfLastInflictor(const Modules::Sentient& victim) {
  return FamilyOfLastInflictor(victim.m_lastDamageRecord);
}

Modules::FamilyType GetFamilyOfLastInflictor(const Vehicles::VehicleDamage& victim) {
  return FamilyOfLastInflictor(victim.m_lastDamageRecord);
}

}  // namespace TULM::WeaponUtils

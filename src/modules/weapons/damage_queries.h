#pragma once
// The explosion notice and the small queries that read a receiver's last
// damage record: who hurt it and of which family they are.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Modules {
class Sentient;
enum FamilyType : std::int32_t;
}  // namespace TULM::Modules

namespace TULM::Vehicles {
class VehicleDamage;
}

namespace TULM::WeaponUtils {

// The panel of a car that took a hit.
enum DamageLocation : std::int32_t {
  DAMAGE_FRONT = 0,
  DAMAGE_DRIVER_FRONT_FENDER = 1,
  DAMAGE_PASSENGER_FRONT_FENDER = 2,
  DAMAGE_DRIVER_DOOR = 3,
  DAMAGE_PASSENGER_DOOR = 4,
  DAMAGE_DRIVER_REAR_FENDER = 5,
  DAMAGE_PASSENGER_REAR_FENDER = 6,
  DAMAGE_REAR = 7,
  DAMAGE_LOCATION_MAX = 8,
};

// "iMsgExplosionKnowledge": broadcast once per radius-damage event.
class ExplosionKnowledgeData : public PXD::IMsgData {
 public:
  ExplosionKnowledgeData() = default;
  ExplosionKnowledgeData(Framework::Entity* inflictor, float amount, float radiusFull, float radiusMax,
                         const ZwV3d& origin)
      : m_origin(origin), m_amount(amount), m_radiusFull(radiusFull), m_radiusMax(radiusMax) {
    m_inflictor = inflictor;
  }
  ~ExplosionKnowledgeData() override = default;

  SafePtr<Framework::Entity> m_inflictor;
  ZwV3d m_origin{0.0f, 0.0f, 0.0f};
  float m_amount = 0.0f;
  float m_radiusFull = 0.0f;
  float m_radiusMax = 0.0f;
};

inline PXD::CEventId iMsgExplosionKnowledge;

// Registers "iMsgDamage" and "iMsgExplosionKnowledge" for the run.
void Damage_Open();

// When `inflictor` is a car with a driver, the driver's answer to the query;
// otherwise `*out` is left as it was.
void TestInflictorClassAsDriver(Framework::Entity* inflictor, std::uint32_t classId, void** out);

// The last one who hurt the receiver, as the class asked for, or null. A car
// that ran the receiver over answers through its driver.
void* GetLastInflictorOfType(const Modules::Sentient* victim, std::uint32_t classId);
void* GetLastInflictorOfType(const Vehicles::VehicleDamage* victim, std::uint32_t classId);

Modules::FamilyType GetFamilyOfSentient(Framework::Entity& entity);
// A car's driver's family, else the family controlling the car.
Modules::FamilyType GetFamilyOfVehicle(Framework::Entity& entity);
Modules::FamilyType GetFamilyOfLastInflictor(const Modules::Sentient& victim);
Modules::FamilyType GetFamilyOfLastInflictor(const Vehicles::VehicleDamage& victim);

}  // namespace TULM::WeaponUtils

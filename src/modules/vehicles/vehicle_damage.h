#pragma once
// The damage half of the game car: health, eight zones whose 4-bit levels the
// model shows, weapon hits and collision impacts turned into health loss, and
// the record of who hurt the car last. What low health leads to (smoke, fire,
// the explosion) is the car's.
#include <cstdint>
#include <map>

#include "effects/core/vfx_handle.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "modules/weapons/damage_data.h"

namespace PXD {
class CAttributePacket;
}
class hkCollidable;
struct hkContactPointConfirmedEvent;
struct hkContactPointRemovedEvent;

namespace TULM::Vehicles {

class BaseVehicle;

// The class-wide collision tuning every car copies.
class PlayerVehicleDamageModifier {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("PlayerVehicleDamageModifier");
  struct DamageModifier {
    float speedExponent = 1.0f;
    float massExponent = 1.0f;
    float minPercentage = 20.0f;
    float maxPercentage = 20.0f;
    float minDamage = 100.0f;
    float maxDamage = 100.0f;
    float damageScale = 0.0f;
    float maxCharacterDamage = 0.0f;
    float maxPlayerDamage = 0.0f;
  };
  // Commands 0 to 8 set the nine fields in order; a minDamage of 0 or less
  // (or not a number) becomes 1.0 so that zone levels never divide by it.
  static void HandleAttributes(const PXD::CAttributePacket& packet);
  // The class handler's form (operations 0 and 1 read the section).
  static bool ClassHandler(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                           const PXD::CAttributePacket& packet, std::uint32_t operation);
  static DamageModifier& ClassModifier();
  // Back to the defaults (level close, tests).
  static void Reset() { ClassModifier() = DamageModifier(); }
};

enum DamageLocation : std::uint32_t {
  DAMAGE_FRONT = 0,
  DAMAGE_DRIVER_FRONT_FENDER = 1,
  DAMAGE_PASSENGER_FRONT_FENDER = 2,
  DAMAGE_DRIVER_DOOR = 3,
  DAMAGE_PASSENGER_DOOR = 4,
  DAMAGE_DRIVER_REAR_FENDER = 5,
  DAMAGE_PASSENGER_REAR_FENDER = 6,
  DAMAGE_REAR = 7,
  kNumDamageLocations = 8,
};

// A box in the car's frame: x positive on the driver's side, z to the front.
struct DamageBox {
  ZwV3d min{0.0f, 0.0f, 0.0f};
  ZwV3d max{0.0f, 0.0f, 0.0f};
};

class VehicleDamage {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("VehicleDamage");
  static constexpr std::uint32_t kMaxZoneLevel = 15;

  VehicleDamage();
  virtual ~VehicleDamage();
  virtual void HandleAttributes(const PXD::CAttributePacket& packet);
  virtual float GetMaxHealth() const { return m_MaxHealth; }
  virtual float GetHealth() const { return m_Health; }
  virtual BaseVehicle* GetBaseVehiclePtr() = 0;
  const BaseVehicle* GetBaseVehiclePtr() const { return const_cast<VehicleDamage*>(this)->GetBaseVehiclePtr(); }

  // 0: the class-wide tuning; 1: while the player is aboard (the same
  // class-wide record).
  void UseDamageModifier(int which);

  // A zone's level, 0 to 15.
  std::uint32_t GetZoneLevel(DamageLocation zone) const { return (m_CurrentDamageState >> (4 * zone)) & 0xF; }
  // Raises one zone (capped at 15); zones outside 0-7 are ignored.
  void IncreaseDamageLevel(unsigned int levels, DamageLocation zone);
  void CalcNewDamageState(float damage, DamageLocation zone);
  // The zone of a car-frame point within the chassis box.
  static DamageLocation DetermineDamageLocation(const ZwV3d& local, const DamageBox& box);
  // A world point into the car's frame (no vehicle: unchanged).
  void ConvertPointToLocalSpace(const ZwV3d& in, ZwV3d& out) const;
  // The chassis shape's box in the car's frame (tolerance 0.1); a unit box
  // around the origin when the car has no chassis.
  DamageBox GetChassisBox() const;

  // The damage an impact does: the masses of both bodies and the closing
  // speed through the tuning, 0 at or below the minimum percentage.
  float CollisionDamage(float massOfBoth, float closingSpeed) const;
  // An impact's health loss (damage x factor) at a world point, its zone
  // raised when factor > 0, kept above the burning threshold.
  void ApplyCollisionDamage(float damage, float factor, const ZwV3d& worldPoint);
  void ApplyWeaponDamage(const WeaponUtils::DamageData& data);

  // A new contact point of the chassis: a scrape slot, and the collision
  // damage of a body's first point of a touch (health taken by factor; the
  // other body hurt or, for a car, recorded).
  void ContactPointAdded(const hkContactPointConfirmedEvent& event, float factor);
  // A contact point gone: its scrape ends, the body's count drops.
  void ContactPointRemoved(const hkContactPointRemovedEvent& event);
  // Scrape effects of contacts that have lasted, while the car is fast enough.
  void UpdateScrapes();
  // The impact effect by damage and the other body's surface.
  void PlayDamageVFXs(const hkContactPointConfirmedEvent& event, float damage);

  // A scrape slot: contact point id 0 is a free slot.
  struct ScrapeData {
    std::uint32_t contactPointId = 0;
    std::uint32_t timeActive = 0;
    Fulgor::VFXHandle vfxHandle;
    // Where the point was when it was added (the scrape is started there).
    ZwV3d position{0.0f, 0.0f, 0.0f};
  };
  static constexpr int kNumScrapes = 3;

  float m_Health = 1000.0f;
  float m_MaxHealth = 1000.0f;
  float m_FleeHealthThreshhold = 5000.0f;
  std::uint32_t m_CurrentDamageState = 0;
  std::int32_t m_damageEnabled = 1;
  PlayerVehicleDamageModifier::DamageModifier m_DamageModifier;
  float m_MaxEnergy = 0.0f;
  Fulgor::VFXHandle m_damageVfxHandle;
  WeaponUtils::DamageData m_lastDamageRecord;
  std::uint32_t m_lastDamageTime = 0;
  float m_vehicleVerySlowThresh = 50.0f;
  float m_vehicleSlowThresh = 100.0f;
  float m_vehicleMediumThresh = 200.0f;
  Fulgor::VFXGUID m_scrapeVfxGUID;
  std::uint32_t m_scrapeOccThresh = 0;
  float m_scrapeSpeedThresh = 0.0f;
  int m_damageModifierInUse = 0;
  // Bodies touching the car, with their number of contact points.
  std::map<const hkCollidable*, std::uint8_t> m_CollidedObjects;
  ScrapeData m_activeScrapes[kNumScrapes];
  // Impact effects started (the impact table answered), for the tests.
  int m_impactEffects = 0;

 protected:
  // Health stays at or above the burning threshold unless the car explodes.
  void ClampToBurnThreshold();
};

}  // namespace TULM::Vehicles

/*
 * Turns a car's collisions and weapon hits into lost health and into damage levels for zones
 * around its body. A contact callback judges the first touch of another body by combined mass and
 * closing speed, while weapon hits arrive with their amount already set. Both paths move the hit
 * point into the car's space, pick a zone against the chassis box, raise that zone's level and
 * hold health above the burn threshold. Contact points are counted per touched object from the
 * added to the removed callback, so both must be delivered for an object to hurt the car again
 * later. The same contacts fill the scrape slots, which a separate update turns into lasting
 * effects while the car moves fast enough.
 */
#include "modules/vehicles/vehicle_damage.h"

#include <algorithm>
#include <cmath>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "foundation/math/scalar.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/destructible/destructible.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/collision_filter.h"
#include "physics/kz_material.h"
#include "physics/wheeled_vehicle.h"
#include "physics/world_object_properties.h"
#include "physkit/rigid_body.h"

namespace TULM::Vehicles {

namespace {

// Null both without a vehicle and when the vehicle is not a WhiteboxCar, so callers must test the
// result. The const_cast is there only because QueryInterface is not const.
const WhiteboxCar* CarOf(const VehicleDamage& d) {
  const BaseVehicle* v = d.GetBaseVehiclePtr();
  if (v == nullptr) return nullptr;
  void* out = nullptr;
  return const_cast<BaseVehicle*>(v)->QueryInterface(WhiteboxCar::kClassId, out) ? static_cast<WhiteboxCar*>(out)
                                                                                   : nullptr;
}

bool CarriesPlayer(const VehicleDamage& d) {
  const WhiteboxCar* car = CarOf(d);
  return car != nullptr && (car->m_VehicleFlags & WhiteboxCar::kVehicleFlagPlayerAboard) != 0;
}

}  // namespace

// One instance shared by the whole class. HandleAttributes writes it and UseDamageModifier copies
// it, so values loaded later reach an existing VehicleDamage only when UseDamageModifier runs on
// it again.
PlayerVehicleDamageModifier::DamageModifier& PlayerVehicleDamageModifier::ClassModifier() {
  static DamageModifier modifier;
  return modifier;
}

void PlayerVehicleDamageModifier::HandleAttributes(const PXD::CAttributePacket& packet) {
  DamageModifier& m = ClassModifier();
  // The position in this array is the attribute's command id, 0 to 8, so the order is part of the
  // data format: id 4 writes minDamage and id 5 maxDamage. Reordering it would load values into
  // the wrong fields.
  float* fields[] = {&m.speedExponent, &m.massExponent, &m.minPercentage,      &m.maxPercentage,  &m.minDamage,
                     &m.maxDamage,     &m.damageScale,  &m.maxCharacterDamage, &m.maxPlayerDamage};
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id > 8) continue;
    *fields[id] = it->GetAs_f32();
  }
  // minDamage is a divisor in CalcNewDamageState. The negated test replaces NaN as well as zero
  // and negative values.
  if (!(m.minDamage > 0.0f)) m.minDamage = 1.0f;
}

bool PlayerVehicleDamageModifier::ClassHandler(std::uint32_t classId, const Common::guid128_t&, std::uint32_t,
                                               const PXD::CAttributePacket& packet, std::uint32_t operation) {
  // False means the packet belongs to another class. For this class the answer is true even when
  // the operation is above 1 and the packet is not read.
  if (classId != kClassId) return false;
  if (operation <= 1) HandleAttributes(packet);
  return true;
}

// Fills the modifier copy and m_MaxEnergy at once; CollisionDamage returns 0 while m_MaxEnergy is
// not positive.
VehicleDamage::VehicleDamage() { UseDamageModifier(0); }

VehicleDamage::~VehicleDamage() {
  m_damageVfxHandle.Kill();
  for (ScrapeData& slot : m_activeScrapes) slot.vfxHandle.Kill();
}

// The index is only recorded; any value copies the same class modifier. m_MaxEnergy is the energy
// that counts as 100 percent, reached by mass 2000 at speed 80. With a mass exponent of 1 and a
// speed exponent of 2 it is 2000 * 6400 = 12,800,000. It depends on the exponents, so it has to be
// recomputed whenever the copy changes.
void VehicleDamage::UseDamageModifier(int which) {
  m_damageModifierInUse = which;
  m_DamageModifier = PlayerVehicleDamageModifier::ClassModifier();
  m_MaxEnergy = std::pow(2000.0f, m_DamageModifier.massExponent) * std::pow(80.0f, m_DamageModifier.speedExponent);
}

void VehicleDamage::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      // Sets the maximum and the current health together, so applying this attribute again also
      // restores a damaged car.
      case 0: m_Health = m_MaxHealth = it->GetAs_f32(); break;
      case 1: m_vehicleVerySlowThresh = it->GetAs_f32(); break;
      case 2: m_vehicleSlowThresh = it->GetAs_f32(); break;
      case 3: m_vehicleMediumThresh = it->GetAs_f32(); break;
      case 4: m_FleeHealthThreshhold = it->GetAs_f32(); break;
      case 5: m_scrapeOccThresh = it->GetAs_u32(); break;
      case 6: m_scrapeSpeedThresh = it->GetAs_f32(); break;
      case 7: m_scrapeVfxGUID = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
}

void VehicleDamage::IncreaseDamageLevel(unsigned int levels, DamageLocation zone) {
  if (zone >= kNumDamageLocations) return;
  // Each zone has four bits of m_CurrentDamageState, so kMaxZoneLevel must not exceed 15 or a
  // level would spill into the next zone. The sum is taken in 64 bits because a saturated count of
  // levels would wrap in 32. For zone 2, going from level 3 to 5 clears the bits 0xF00 and writes
  // 0x500, if the cap allows 5.
  const std::uint32_t level = std::min<std::uint64_t>(std::uint64_t{GetZoneLevel(zone)} + levels, kMaxZoneLevel);
  m_CurrentDamageState = (m_CurrentDamageState & ~(0xFu << (4 * zone))) | (level << (4 * zone));
}

void VehicleDamage::CalcNewDamageState(float damage, DamageLocation zone) {
  if (zone >= kNumDamageLocations) return;
  const float minDamage = m_DamageModifier.minDamage > 0.0f ? m_DamageModifier.minDamage : 1.0f;
  // A hit adds one level per whole minDamage: with minDamage 10, a hit of 20 adds two levels.
  std::uint32_t delta = Common::SaturatingFloatToU32(damage / minDamage);
  // A hit too small for a level still marks an untouched zone: with minDamage 10, damage 4 takes
  // level 0 to 1 but leaves level 1 as it is.
  if (GetZoneLevel(zone) + std::uint64_t{delta} == 0 && damage > 1.1920929e-07f) delta = 1;
  IncreaseDamageLevel(delta, zone);
}

// Expects a point in the car's space and a box that spans the origin, with +z to the front and +x
// to the driver's side; height is ignored. The ends are tested before the sides, so a corner hit
// past 95 percent of the length counts as front or rear. In a box reaching 1 in x and 2 in z, the
// point x 0.7, z 1.4 passes the side limit 0.55 and the fender limit 1.3, giving the driver's
// front fender.
DamageLocation VehicleDamage::DetermineDamageLocation(const ZwV3d& p, const DamageBox& box) {
  if (p.z > 0.95f * box.max.z) return DAMAGE_FRONT;
  if (p.z < 0.95f * box.min.z) return DAMAGE_REAR;
  if (p.x > 0.55f * box.max.x) {
    if (p.z > 0.65f * box.max.z) return DAMAGE_DRIVER_FRONT_FENDER;
    if (p.z < 0.65f * box.min.z) return DAMAGE_DRIVER_REAR_FENDER;
    return DAMAGE_DRIVER_DOOR;
  }
  if (p.x < 0.55f * box.min.x) {
    if (p.z > 0.65f * box.max.z) return DAMAGE_PASSENGER_FRONT_FENDER;
    if (p.z < 0.65f * box.min.z) return DAMAGE_PASSENGER_REAR_FENDER;
    return DAMAGE_PASSENGER_DOOR;
  }
  // Points too near the middle for either side go to the front or rear by the sign of z alone.
  return p.z >= 0.0f ? DAMAGE_FRONT : DAMAGE_REAR;
}

// Without a vehicle the world point is passed through unchanged, so the output is always written.
void VehicleDamage::ConvertPointToLocalSpace(const ZwV3d& in, ZwV3d& out) const {
  const BaseVehicle* v = GetBaseVehiclePtr();
  if (v == nullptr) {
    out = in;
    return;
  }
  const ZwMatrix& m = *v->GetMatrix();
  const ZwV3d d{in.x - m.pos.x, in.y - m.pos.y, in.z - m.pos.z};
  // The rotation is orthonormal: its inverse is its transpose.
  out = ZwV3d{d.x * m.right.x + d.y * m.right.y + d.z * m.right.z, d.x * m.up.x + d.y * m.up.y + d.z * m.up.z,
              d.x * m.at.x + d.y * m.at.y + d.z * m.at.z};
}

DamageBox VehicleDamage::GetChassisBox() const {
  // This box, reaching 1 each way, is the answer when there is no wheeled vehicle, chassis or
  // shape, so zone tests still have non-zero limits.
  DamageBox box{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
  const BaseVehicle* v = GetBaseVehiclePtr();
  void* out = nullptr;
  if (v == nullptr || !const_cast<BaseVehicle*>(v)->QueryInterface(WheeledVehicle::kClassId, out)) return box;
  const auto* wv = static_cast<const WheeledVehicle*>(out);
  const hkRigidBody* chassis = wv->GetChassis();
  if (chassis == nullptr || chassis->getCollidable()->getShape() == nullptr) return box;
  // The identity transform gives the bounds in the chassis's own space, where they can be compared
  // with a local hit point; the world transform would give bounds that change as the car turns.
  // The 0.1 is Havok's tolerance, which widens the box.
  hkTransform identity;
  identity.setIdentity();
  hkAabb aabb;
  chassis->getCollidable()->getShape()->getAabb(identity, 0.1f, aabb);
  box.min = ZwV3d{aabb.m_min.m_x, aabb.m_min.m_y, aabb.m_min.m_z};
  box.max = ZwV3d{aabb.m_max.m_x, aabb.m_max.m_y, aabb.m_max.m_z};
  return box;
}

float VehicleDamage::CollisionDamage(float massOfBoth, float closingSpeed) const {
  const PlayerVehicleDamageModifier::DamageModifier& m = m_DamageModifier;
  if (!(m_MaxEnergy > 0.0f)) return 0.0f;
  // The sign of the speed is dropped because pow of a negative base with a fractional exponent is
  // NaN. With exponents 1 and 2, mass 2000 at speed 40 gives 3,200,000, which is 25 percent of the
  // maximum.
  const float energy = std::pow(massOfBoth, m.massExponent) * std::pow(std::fabs(closingSpeed), m.speedExponent);
  const float percentage = 100.0f * energy / m_MaxEnergy;
  float damage = 0.0f;
  // Hits at or below minPercentage cost nothing, and the negated test sends a NaN percentage the
  // same way.
  if (!(percentage > m.minPercentage)) return 0.0f;
  if (percentage < m.maxPercentage)
    damage = std::clamp(m.maxDamage * percentage / (m.maxPercentage - m.minPercentage), 0.0f, m.maxDamage);
  else
    damage = m.maxDamage * m.maxPercentage / 100.0f;
  if (CarriesPlayer(*this)) damage *= m.damageScale;
  return damage;
}

void VehicleDamage::ApplyCollisionDamage(float damage, float factor, const ZwV3d& worldPoint) {
  // m_damageEnabled gates the two collision entries, here and in ContactPointAdded; weapon damage
  // does not consult it.
  if (m_damageEnabled == 0) return;
  if (damage > 0.0f) {
    ZwV3d local;
    ConvertPointToLocalSpace(worldPoint, local);
    // The zone level grows by the unscaled damage and factor only decides whether it grows,
    // whereas the health loss below is multiplied by factor.
    if (factor > 0.0f) CalcNewDamageState(damage, DetermineDamageLocation(local, GetChassisBox()));
    m_lastDamageTime = Time::g_simTimeElapsedMSec;
  }
  m_Health -= damage * factor;
  ClampToBurnThreshold();
}

void VehicleDamage::ClampToBurnThreshold() {
  const WhiteboxCar* car = CarOf(*this);
  if (car == nullptr || car->IsExploding()) return;
  // m_BurnVfxThreshold is a fraction of full health: with 1000 and 0.2, health stays within 200 to
  // 1000. It must not exceed 1, since std::clamp needs its lower bound to be no greater than its
  // upper. An exploding car is exempt, so its health may fall below the floor.
  m_Health = std::clamp(m_Health, m_MaxHealth * car->m_BurnVfxThreshold, m_MaxHealth);
}

void VehicleDamage::ApplyWeaponDamage(const WeaponUtils::DamageData& data) {
  float damage = data.m_amount;
  ZwV3d local;
  ConvertPointToLocalSpace(data.m_origin, local);
  const DamageLocation zone = DetermineDamageLocation(local, GetChassisBox());
  if (data.m_type == WeaponUtils::DAMAGE_TYPE_GUN && damage > 0.0f && CarriesPlayer(*this)) {
    Modules::Player* player = Modules::GetFirstPlayer();
    // The player's own gun damage scale applies only while the player has no chase manager.
    if (player != nullptr && player->GetChaseManager() == nullptr) damage *= player->m_gunDamageVsPlayerVehicle;
  }
  // An ordinary hit is limited to maxDamage, after any scaling above. The top level takes all
  // remaining health instead, and ClampToBurnThreshold then lifts a car that is not exploding back
  // to its burn floor.
  if (data.m_level != WeaponUtils::DAMAGE_LEVEL_MAX)
    damage = std::clamp(damage, 0.0f, m_DamageModifier.maxDamage);
  else
    damage = m_Health;
  m_Health -= damage;
  ClampToBurnThreshold();
  // Keeps the hit as it came in, so m_amount here can differ from the health actually taken.
  m_lastDamageRecord = data;
  if (damage != 0.0f) CalcNewDamageState(damage, zone);
}

}  // namespace TULM::Vehicles

namespace TULM::Vehicles {

namespace {

constexpr float kDamageDelaySeconds = 0.01f;
constexpr std::uint32_t kMinDamageSpacingMs = 2;
constexpr int kCollisionVibration = 33;

hkRigidBody* BodyOf(const hkCdBody* body) {
  // A contact can name a child of a compound shape, and only the root collidable has the body as
  // its owner. The result is null when that owner is not a rigid body.
  const hkCollidable* root = body != nullptr ? body->getRootCollidable() : nullptr;
  return root != nullptr ? dynamic_cast<hkRigidBody*>(root->getOwner()) : nullptr;
}

// False for null too, so a caller that gets true may use the body without another test.
bool SimpleContact(const hkRigidBody* body) {
  return body != nullptr && body->getResponseType() == hkMaterial::RESPONSE_SIMPLE_CONTACT;
}

bool SimpleContact(const hkEntity* entity) {
  return SimpleContact(dynamic_cast<const hkRigidBody*>(entity));
}

// The car's own chassis bodies belong to it; any other body is the other side.
bool IsOwnBody(const VehicleDamage& d, const hkRigidBody* body) {
  const BaseVehicle* v = d.GetBaseVehiclePtr();
  if (v == nullptr || body == nullptr) return false;
  return Havok::GetEntity(*body) == static_cast<const Framework::Entity*>(v);
}

ZwV3d ToV3(const hkVector4& v) { return ZwV3d{v.m_x, v.m_y, v.m_z}; }

}  // namespace

void VehicleDamage::ContactPointAdded(const hkContactPointConfirmedEvent& event, float factor) {
  if (m_damageEnabled == 0) return;
  hkRigidBody* a = BodyOf(event.m_bodyA);
  hkRigidBody* b = BodyOf(event.m_bodyB);
  // Past this test both bodies are non-null, which the mass and velocity reads below rely on.
  if (!SimpleContact(a) || !SimpleContact(b)) return;
  // If A is not this car's body, B is taken to be without a check.
  const bool aIsOwn = IsOwnBody(*this, a);
  const hkCdBody* otherCd = aIsOwn ? event.m_bodyB : event.m_bodyA;
  hkRigidBody* own = aIsOwn ? a : b;
  hkRigidBody* other = aIsOwn ? b : a;
  const hkCollidable* otherCollidable = otherCd->getRootCollidable();
  Framework::Entity* otherEntity = Havok::GetEntity(otherCollidable);
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  const ZwV3d position = ToV3(event.m_contactPoint->m_position);

  // A contactPointId of 0 marks a free slot. When none is free the contact gets no scrape effect,
  // but it still goes through the damage steps below.
  for (ScrapeData& slot : m_activeScrapes) {
    if (slot.contactPointId != 0) continue;
    slot.contactPointId = event.m_contactPointId;
    slot.timeActive = now;
    slot.position = position;
    break;
  }

  float damage = 0.0f;
  DamageLocation zone = kNumDamageLocations;
  // Only the first contact point with an object can do damage. If a wall touches at four points,
  // the first creates the entry and the next three raise its count to 4 without a hit. The count
  // stops at 255 rather than wrapping to 0. The key is the address of the root collidable, which
  // ContactPointRemoved looks up again.
  auto touching = m_CollidedObjects.find(otherCollidable);
  if (touching != m_CollidedObjects.end()) {
    if (touching->second < 0xFF) ++touching->second;
  } else {
    m_CollidedObjects.emplace(otherCollidable, std::uint8_t{1});
    // The unsigned difference stays right when the clock wraps. An object first touched inside
    // this gap is already entered above, so it does no damage until it has let go and touched
    // again.
    if (now - m_lastDamageTime >= kMinDamageSpacingMs) {
      float closing = event.m_projectedVelocity;
      // For a destructible object the closing speed is the relative velocity along the line
      // between the two centres of mass. Driving at 20 straight towards a still object gives 20,
      // and passing with its centre exactly abeam gives 0. Coinciding centres leave it at 0, which
      // avoids a division by zero.
      if (otherEntity != nullptr &&
          Framework::_QueryInterface<Modules::Destructible>(otherEntity, Modules::Destructible::kClassId) != nullptr) {
        hkVector4 va, vb, ca, cb;
        own->getLinearVelocity(va);
        other->getLinearVelocity(vb);
        own->getCenterOfMassInWorld(ca);
        other->getCenterOfMassInWorld(cb);
        ZwV3d line{cb.m_x - ca.m_x, cb.m_y - ca.m_y, cb.m_z - ca.m_z};
        const float len = std::sqrt(line.x * line.x + line.y * line.y + line.z * line.z);
        closing = 0.0f;
        if (len > 1.1920929e-07f)
          closing = ((va.m_x - vb.m_x) * line.x + (va.m_y - vb.m_y) * line.y + (va.m_z - vb.m_z) * line.z) / len;
      }
      damage = CollisionDamage(own->getMass() + other->getMass(), closing);
      if (damage > 0.0f && factor > 0.0f) {
        ZwV3d local;
        ConvertPointToLocalSpace(position, local);
        zone = DetermineDamageLocation(local, GetChassisBox());
        CalcNewDamageState(damage, zone);
      }
    }
  }

  if (damage > 0.0f) {
    m_lastDamageTime = now;
    const BaseVehicle* self = GetBaseVehiclePtr();
    const ZwV3d selfPosition = self != nullptr ? self->GetPosition() : position;
    if (otherEntity != nullptr && otherEntity->IsDamageable()) {
      void* out = nullptr;
      // A damageable object that is not a vehicle is sent a damage message. For another vehicle no
      // message is sent; this car just records it as the inflictor of its own last damage.
      if (!otherEntity->QueryInterface(BaseVehicle::kClassId, out)) {
        Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr();
        if (scheduler != nullptr && !WeaponUtils::iMsgDamage.IsNull()) {
          // The message is delivered after this function has returned, so the record cannot be a
          // local like the one in the other branch.
          auto* record = new WeaponUtils::DamageData();
          record->m_inflictor = const_cast<BaseVehicle*>(self);
          record->m_inflictorLocation = selfPosition;
          record->m_origin = position;
          record->m_amount = damage;
          record->m_type = WeaponUtils::DAMAGE_TYPE_AUTOMOBILE;
          record->m_level = WeaponUtils::DAMAGE_LEVEL_HEAVY;
          record->m_boneHit = 0;
          record->m_time = now;
          scheduler->SendDelayedMsgToEventHandler(WeaponUtils::iMsgDamage, otherEntity, kDamageDelaySeconds, record, 0);
        }
      } else {
        WeaponUtils::DamageData record;
        record.m_inflictor = otherEntity;
        record.m_inflictorLocation = otherEntity->GetPosition();
        record.m_origin = selfPosition;
        record.m_amount = damage;
        record.m_type = WeaponUtils::DAMAGE_TYPE_AUTOMOBILE;
        record.m_level = WeaponUtils::DAMAGE_LEVEL_HEAVY;
        record.m_boneHit = 0;
        record.m_time = now;
        m_lastDamageRecord = record;
      }
    }
    PlayDamageVFXs(event, damage);
    if (CarriesPlayer(*this)) {
      Modules::Player* player = Modules::GetFirstPlayer();
      Modules::ShockManager* shocks = Modules::ShockManager::GetSingletonPtr();
      if (player != nullptr && shocks != nullptr)
        shocks->PlayShockProfile(player->m_ControllerID, player->GetVibrationHash(kCollisionVibration));
    }
  }
  const WhiteboxCar* car = CarOf(*this);
  // The band has to be read before health changes, or the report below could not tell that this
  // hit made it worse.
  const auto bandBefore = car != nullptr ? car->BandOfHealth() : WhiteboxCar::kBandNone;
  m_Health -= damage * factor;
  ClampToBurnThreshold();
  // The player's car tells each hit it takes; another car only a hit that
  // takes it into a worse damage band (traffic bumps would fill every run's
  // log).
  if (damage > 0.0f && (CarriesPlayer(*this) || (car != nullptr && car->BandOfHealth() > bandBefore))) {
    // The speed is the contact's projected velocity even where damage came from the centre line,
    // and the damage is shown after factor. Zone -1 means no zone was raised, either because
    // factor was not positive or because the hit did no damage.
    WhiteboxCar::ReportChannel().Print(
        "Vehicles: car %08x hit at %.1f m/s: %.1f damage, zone %d at level %u, health %.1f\n",
        car != nullptr ? const_cast<WhiteboxCar*>(car)->GetUID() : 0u,
        static_cast<double>(std::fabs(event.m_projectedVelocity)), static_cast<double>(damage * factor),
        zone < kNumDamageLocations ? static_cast<int>(zone) : -1,
        zone < kNumDamageLocations ? GetZoneLevel(zone) : 0u, static_cast<double>(m_Health));
  }
}

void VehicleDamage::ContactPointRemoved(const hkContactPointRemovedEvent& event) {
  // The same filter as in ContactPointAdded, so that points never counted there are not subtracted
  // here.
  if (!SimpleContact(event.m_entityA) || !SimpleContact(event.m_entityB)) return;
  for (ScrapeData& slot : m_activeScrapes) {
    if (slot.contactPointId != event.m_contactPointId) continue;
    slot.vfxHandle.SoftKill();
    // Empties the handle along with the id, because UpdateScrapes starts an effect only in a slot
    // whose handle is empty.
    slot.vfxHandle = Fulgor::VFXHandle();
    slot.contactPointId = 0;
  }
  const hkEntity* other = event.m_entityA == event.m_callbackFiredFrom ? event.m_entityB : event.m_entityA;
  if (other == nullptr) return;
  auto touching = m_CollidedObjects.find(other->getCollidable());
  if (touching == m_CollidedObjects.end()) return;
  // Dropping the entry with the last point is what lets the next touch of this object do damage
  // again.
  if (--touching->second == 0) m_CollidedObjects.erase(touching);
}

void VehicleDamage::UpdateScrapes() {
  if (m_scrapeVfxGUID.IsClear()) return;
  const BaseVehicle* self = GetBaseVehiclePtr();
  if (self == nullptr) return;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  const bool fast = self->GetSpeedGUPS() >= m_scrapeSpeedThresh;
  for (ScrapeData& slot : m_activeScrapes) {
    // A contact must last longer than m_scrapeOccThresh milliseconds to count as a scrape. With
    // 200, one made at 1000 is still skipped at 1200 and qualifies from 1201.
    if (slot.contactPointId == 0 || !(now - slot.timeActive > m_scrapeOccThresh)) continue;
    if (fast) {
      if (!slot.vfxHandle.IsEmpty()) continue;
      ZwMatrix at = *self->GetMatrix();
      // The effect takes the car's orientation but the place where the contact was first made.
      at.pos = slot.position;
      slot.vfxHandle = Fulgor::Create_ByGuid(m_scrapeVfxGUID, at, self->GetEmitterLocation(), 0, Fulgor::VFXParent());
    } else if (!slot.vfxHandle.IsEmpty()) {
      // Slowing down ends the effect but keeps the slot and its start time, so the effect can
      // return as soon as the car is fast again, without a new wait.
      slot.vfxHandle.SoftKill();
      slot.vfxHandle = Fulgor::VFXHandle();
    }
  }
}

void VehicleDamage::PlayDamageVFXs(const hkContactPointConfirmedEvent& event, float damage) {
  hkRigidBody* a = BodyOf(event.m_bodyA);
  const hkCdBody* otherCd = IsOwnBody(*this, a) ? event.m_bodyB : event.m_bodyA;
  // The surface is that of the body hit, not of the car, and the shape key selects the part of it
  // that was touched. Surface 1 stands in when no material is found.
  const KZMaterial* material = Havok::CollisionFilter::GetMaterial(otherCd->getRootCollidable(), otherCd->getShapeKey());
  const std::uint32_t surface = material != nullptr ? static_cast<std::uint32_t>(material->m_materialType) : 1u;
  // Despite the speed words in the names, the choice goes by damage, and the thresholds must rise
  // in this order. With 10, 20 and 40, damage 15 picks vehicle_slow and 40 picks vehicle_fast.
  const char* name = damage < m_vehicleVerySlowThresh ? "vehicle_veryslow"
                     : damage < m_vehicleSlowThresh   ? "vehicle_slow"
                     : damage < m_vehicleMediumThresh ? "vehicle_med"
                                                      : "vehicle_fast";
  const Modules::ImpactSurfaceMatrix* table = Modules::ImpactSurfaceMatrix::GetSingletonPtr();
  const Common::guid128_t* effect = table != nullptr ? table->GetVFX(name, surface, 0) : nullptr;
  const BaseVehicle* self = GetBaseVehiclePtr();
  if (effect == nullptr || self == nullptr) return;
  ZwMatrix at = *self->GetMatrix();
  at.pos = ToV3(event.m_contactPoint->m_position);
  Fulgor::Create_ByGuid(Fulgor::VFXGUID(*effect), at, self->GetEmitterLocation(), 0, Fulgor::VFXParent());
  // Counts only impacts that got as far as creating an effect; a missing table, table entry or
  // vehicle returns earlier.
  ++m_impactEffects;
}

}  // namespace TULM::Vehicles

#include "modules/vehicles/vehicle_damage.h"

#include <algorithm>
#include <cmath>

#include "framework/core/attribute_packet.h"
#include "foundation/math/scalar.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/wheeled_vehicle.h"

namespace TULM::Vehicles {

namespace {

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

PlayerVehicleDamageModifier::DamageModifier& PlayerVehicleDamageModifier::ClassModifier() {
  static DamageModifier modifier;
  return modifier;
}

void PlayerVehicleDamageModifier::HandleAttributes(const PXD::CAttributePacket& packet) {
  DamageModifier& m = ClassModifier();
  float* fields[] = {&m.speedExponent, &m.massExponent, &m.minPercentage,      &m.maxPercentage,  &m.minDamage,
                     &m.maxDamage,     &m.damageScale,  &m.maxCharacterDamage, &m.maxPlayerDamage};
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id > 8) continue;
    *fields[id] = it->GetAs_f32();
  }
  if (!(m.minDamage > 0.0f)) m.minDamage = 1.0f;
}

bool PlayerVehicleDamageModifier::ClassHandler(std::uint32_t classId, const Common::guid128_t&, std::uint32_t,
                                               const PXD::CAttributePacket& packet, std::uint32_t operation) {
  if (classId != kClassId) return false;
  if (operation <= 1) HandleAttributes(packet);
  return true;
}

VehicleDamage::VehicleDamage() { UseDamageModifier(0); }

VehicleDamage::~VehicleDamage() { m_damageVfxHandle.Kill(); }

void VehicleDamage::UseDamageModifier(int which) {
  m_damageModifierInUse = which;
  m_DamageModifier = PlayerVehicleDamageModifier::ClassModifier();
  m_MaxEnergy = std::pow(2000.0f, m_DamageModifier.massExponent) * std::pow(80.0f, m_DamageModifier.speedExponent);
}

void VehicleDamage::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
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
  const std::uint32_t level = std::min<std::uint64_t>(std::uint64_t{GetZoneLevel(zone)} + levels, kMaxZoneLevel);
  m_CurrentDamageState = (m_CurrentDamageState & ~(0xFu << (4 * zone))) | (level << (4 * zone));
}

void VehicleDamage::CalcNewDamageState(float damage, DamageLocation zone) {
  if (zone >= kNumDamageLocations) return;
  const float minDamage = m_DamageModifier.minDamage > 0.0f ? m_DamageModifier.minDamage : 1.0f;
  std::uint32_t delta = Common::SaturatingFloatToU32(damage / minDamage);
  if (GetZoneLevel(zone) + std::uint64_t{delta} == 0 && damage > 1.1920929e-07f) delta = 1;
  IncreaseDamageLevel(delta, zone);
}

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
  return p.z >= 0.0f ? DAMAGE_FRONT : DAMAGE_REAR;
}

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
  DamageBox box{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
  const BaseVehicle* v = GetBaseVehiclePtr();
  void* out = nullptr;
  if (v == nullptr || !const_cast<BaseVehicle*>(v)->QueryInterface(WheeledVehicle::kClassId, out)) return box;
  const auto* wv = static_cast<const WheeledVehicle*>(out);
  const hkRigidBody* chassis = wv->GetChassis();
  if (chassis == nullptr || chassis->getCollidable()->getShape() == nullptr) return box;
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
  const float energy = std::pow(massOfBoth, m.massExponent) * std::pow(std::fabs(closingSpeed), m.speedExponent);
  const float percentage = 100.0f * energy / m_MaxEnergy;
  float damage = 0.0f;
  if (!(percentage > m.minPercentage)) return 0.0f;
  if (percentage < m.maxPercentage)
    damage = std::clamp(m.maxDamage * percentage / (m.maxPercentage - m.minPercentage), 0.0f, m.maxDamage);
  else
    damage = m.maxDamage * m.maxPercentage / 100.0f;
  if (CarriesPlayer(*this)) damage *= m.damageScale;
  return damage;
}

void VehicleDamage::ApplyCollisionDamage(float damage, float factor, const ZwV3d& worldPoint) {
  if (m_damageEnabled == 0) return;
  if (damage > 0.0f) {
    ZwV3d local;
    ConvertPointToLocalSpace(worldPoint, local);
    if (factor > 0.0f) CalcNewDamageState(damage, DetermineDamageLocation(local, GetChassisBox()));
    m_lastDamageTime = Time::g_simTimeElapsedMSec;
  }
  m_Health -= damage * factor;
  ClampToBurnThreshold();
}

void VehicleDamage::ClampToBurnThreshold() {
  const WhiteboxCar* car = CarOf(*this);
  if (car == nullptr || car->IsExploding()) return;
  m_Health = std::clamp(m_Health, m_MaxHealth * car->m_BurnVfxThreshold, m_MaxHealth);
}

void VehicleDamage::ApplyWeaponDamage(const WeaponUtils::DamageData& data) {
  float damage = data.m_amount;
  ZwV3d local;
  ConvertPointToLocalSpace(data.m_origin, local);
  const DamageLocation zone = DetermineDamageLocation(local, GetChassisBox());
  if (data.m_type == WeaponUtils::DAMAGE_TYPE_GUN && damage > 0.0f && CarriesPlayer(*this)) {
    Modules::Player* player = Modules::GetFirstPlayer();
    if (player != nullptr && player->GetChaseManager() == nullptr) damage *= player->m_gunDamageVsPlayerVehicle;
  }
  if (data.m_level != WeaponUtils::DAMAGE_LEVEL_MAX)
    damage = std::clamp(damage, 0.0f, m_DamageModifier.maxDamage);
  else
    damage = m_Health;
  m_Health -= damage;
  ClampToBurnThreshold();
  m_lastDamageRecord = data;
  if (damage != 0.0f) CalcNewDamageState(damage, zone);
}

}  // namespace TULM::Vehicles

// The car's explosion force, the danger it warns of, the horn's look-at
// point, the fuel truck's message and the score of a player dying in it.
#include <cmath>

#include "foundation/rand_float.h"
#include "framework/core/event_handler.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/combat_danger.h"
#include "modules/weapons/damage_queries.h"
#include "physics/havok_manager.h"
#include "physkit/rigid_body.h"

namespace TULM::Vehicles {

namespace {

constexpr std::uint32_t kSentientClassId = 0x55859EFA;
constexpr std::uint32_t kGangsterClassId = 0xBDA2CAC1;
constexpr std::uint32_t kLawClassId = 0xA37F4AB4;
constexpr std::int32_t kLawFamily = 9;

}  // namespace

float RandomOffset() {
  const float r = RandFloat() - 0.5f;
  return r < 0.0f ? r - 0.5f : r + 0.5f;
}

// Works once per car: the wreck flag tested here is set on the way out, so a later call cannot cut
// the mass, raise the centre of mass or push the body a second time.
void WhiteboxCar::ApplyExplosionForce() {
  if ((m_VehicleFlags & kVehicleFlagWreck) != 0) return;
  hkRigidBody* chassis = GetChassis();
  if (chassis != nullptr) {
    chassis->setMass(0.3f * chassis->getMass());
    hkVector4 com = chassis->getCenterOfMassLocal();
    com.m_y += 0.5f;
    chassis->setCenterOfMassLocal(com);
    if (Automobile::IsPhysicsSimEnabled()) RemoveFromPhysicsSim();
    chassis->activate();
    const ZwMatrix& m = *GetMatrix();
    const ZwV3d p = GetPosition();
    // The point of impact is moved along the car's own right and at axes, by at least 0.35 either
    // way on each, so the push lands off the car's position and can spin it as well as lift it.
    const float a = 0.7f * RandomOffset(), b = 0.7f * RandomOffset();
    const hkVector4 at(p.x + a * m.right.x + b * m.at.x, p.y + a * m.right.y + b * m.at.y,
                       p.z + a * m.right.z + b * m.at.z);
    const float w = RandFloat();
    const float u = RandFloat();
    // The upward part is fixed at 1, so the length below is never under 1 and the division is
    // always defined. The sideways parts only tilt the push.
    ZwV3d dir{0.8f * (u - 0.5f), 1.0f, 0.4f * (w - 0.5f)};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    dir = ZwV3d{dir.x / len, dir.y / len, dir.z / len};
    // getMass() already returns the mass reduced above, so the force follows the lighter body: a
    // chassis of 1000 is now 300, and a draw of 0 gives 150 * 300 * 0.5 = 22500.
    const float magnitude = 150.0f * chassis->getMass() * (0.5f + 0.5f * RandFloat());
    chassis->activate();
    ApplyForceAtPoint(hkVector4(dir.x * magnitude, dir.y * magnitude, dir.z * magnitude), at);
    ++m_explosionForces;
  }
  // Set outside the chassis test, so a car without a rigid body is marked as a wreck too.
  m_VehicleFlags |= kVehicleFlagWreck;
}

void WhiteboxCar::WarnCombatNPCsOfDanger() {
  if (Modules::CombatNPC::iMsgCombatDanger.IsNull()) return;
  Modules::CombatDanger_MsgData danger;
  danger.m_dangerType = Modules::CombatDanger_MsgData::VEHICLE_EXPLOSION;
  danger.m_source = this;
  danger.m_position = GetPosition();
  danger.m_fTimeInSec = Time::g_simFrameTimeInSec;
  // The message carries the radius squared, so a damage radius of 6 is sent as 36.
  danger.m_radiusSq = m_explosionDamageRadius * m_explosionDamageRadius;
  PXD::SendMsg(Modules::CombatNPC::iMsgCombatDanger, static_cast<PXD::IMsgData*>(&danger));
}

void WhiteboxCar::SendFuelTruckExploded() {
  // Only a vehicle flagged as a fuel truck sends this, and a null message id ends the call before
  // any data is built.
  if ((m_GameplayFlags & VEHICLE_FLAG_IS_FUEL_TRUCK) == 0 || Modules::NPC::iMsgFuelTruckExploded.IsNull()) return;
  Modules::FuelTruckExplodedData data;
  data.m_position = GetPosition();
  PXD::SendMsg(Modules::NPC::iMsgFuelTruckExploded, static_cast<PXD::IMsgData*>(&data));
}

void WhiteboxCar::StopExhaustVfx() { m_exhaustVfxHandle.Kill(); }

void WhiteboxCar::StopPolicelightVfx() { m_policeLightVfxHandle.Kill(); }

// The look-at broadcast is optional: with a null message id it is skipped and the horn still
// sounds. The return value comes from the car audio alone.
bool WhiteboxCar::HonkHorn() {
  if (!Modules::Sentient::iMsgBroadcastTemporaryInterestPoint.IsNull()) {
    Modules::BroadcastTemporaryInterestPointData data;
    data.interestPoint = Modules::InterestPoint(this, ZwV3d{0.0f, 0.75f, 0.0f}, 5.0f, 300.0f, false);
    data.interestPoint.m_minTime = 0.5f;
    data.interestPoint.m_maxTime = 1.5f;
    data.duration = 1.5f;
    // Squared, so the broadcast reaches 5 units.
    data.radiusSquared = 25.0f;
    data.turnAngleMultiplier = 1.8f;
    data.turnVelMultiplier = 2.5f;
    PXD::SendMsg(Modules::Sentient::iMsgBroadcastTemporaryInterestPoint, static_cast<PXD::IMsgData*>(&data));
  }
  return m_CarAudio.HonkHorn();
}

// Returns the score event and writes its penalty, or returns 0 with the penalty left at 0. A
// sentient inflictor is looked for first, and a car that rammed this one counts only when there is
// none.
std::uint32_t WhiteboxCar::GetDeathScoreEvent(float& penalty) const {
  const Modules::Player* player = Modules::GetFirstPlayer();
  penalty = 0.0f;
  const VehicleDamage& damage = *this;
  if (WeaponUtils::GetLastInflictorOfType(&damage, kSentientClassId) != nullptr) {
    if (player == nullptr) return 0;
    if (WeaponUtils::GetLastInflictorOfType(&damage, kGangsterClassId) != nullptr)
      return player->GetMobsterDeathPenalty(penalty);
    if (WeaponUtils::GetLastInflictorOfType(&damage, kLawClassId) != nullptr) return player->GetLawDeathPenalty(penalty);
    // A sentient that is neither gangster nor law ends the search here, so the ramming test below
    // is not tried for it.
    return 0;
  }
  if (m_lastDamageRecord.m_type != WeaponUtils::DAMAGE_TYPE_AUTOMOBILE || player == nullptr) return 0;
  Framework::Entity* inflictor = m_lastDamageRecord.m_inflictor.Get();
  // The inflictor handle can be empty and the entity may be some other kind of vehicle or object;
  // both cases end as a null car and score nothing.
  const auto* car = inflictor != nullptr ? Framework::_QueryInterface<WhiteboxCar>(inflictor, kClassId) : nullptr;
  if (car == nullptr) return 0;
  if (car->m_ControllingFamily == kLawFamily) return player->GetLawDeathPenalty(penalty);
  // Families 2 to 7 count as mobsters, and 9 was handled as law just above. Any other family, such
  // as 8, falls through to 0.
  if (car->m_ControllingFamily >= 2 && car->m_ControllingFamily <= 7) return player->GetMobsterDeathPenalty(penalty);
  return 0;
}

}  // namespace TULM::Vehicles

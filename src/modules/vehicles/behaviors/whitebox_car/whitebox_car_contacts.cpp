// The car's contacts with other bodies and characters, the ground under it,
// its navigation blockers, the cover it offers and the skid-mark selection.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/math/matrix.h"
#include "foundation/rand_float.h"
#include "foundation/static_array.h"
#include "framework/core/camera_manager.h"
#include "framework/core/event_handler.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/cover/cover_hint_node_manager.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"
#include "navigation/path_finder.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/memory.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"

namespace TULM::Vehicles {

namespace {

using Framework::Navigation::DynamicBlocker;
using Framework::Navigation::PathFinder;

// All three speeds use one scale, about 0.447 units per mph, which matches metres per second. They
// are compared directly with GetSpeedGUPS(), so they have to stay in its units.
constexpr float kThreeMph = 1.3414633f;
constexpr float kFifteenMph = 6.7073169f;
constexpr float kThirtyMph = 13.414634f;
constexpr float kTravelCone = 0.809017f;  // cos 36 degrees
// The square of 3000. The blocker search starts from this value, so a blocker farther than 3000
// units is not found, and callers receive this number as the distance when there is none.
constexpr float kNoBlockerDistSq = 9000000.0f;
constexpr std::uint32_t kWreckImpactIntervalMs = 100;
constexpr unsigned kStaticWorldLayers = 2;
constexpr unsigned kRayMaterialMask = 0x80000000u;
constexpr int kWheelRayMaterialFlag = 0x800;
constexpr std::uint32_t kNpcFlagChasedByPlayer = 0x4;
constexpr int kMaxSkidMarkCars = 4;
// Behaviour flag 0x4000 of word 0: in pain.
constexpr int kBehaviorInPain = 14;
// The kit's memory class of the cars' contact records.
constexpr int kContactMemoryClass = 40;  // HK_MEMORY_CLASS_VEHICLE

// Null until the Havok manager exists and has a world, so callers test the result before casting
// rays.
hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// A contact may name a child shape's body, and the entity hangs on the root collidable, so the
// lookup goes through the root. Null means no body, no entity or an entity that is not a car.
WhiteboxCar* CarOf(const hkCdBody* body) {
  if (body == nullptr || body->getRootCollidable() == nullptr) return nullptr;
  Framework::Entity* e = Havok::GetEntity(body->getRootCollidable());
  return e != nullptr ? Framework::_QueryInterface<WhiteboxCar>(e, WhiteboxCar::kClassId) : nullptr;
}

bool CarriesPlayer(const WhiteboxCar& car) { return (car.m_VehicleFlags & WhiteboxCar::kVehicleFlagPlayerAboard) != 0; }

// A vector of almost no length gives the zero vector instead of a division by zero. Touch relies
// on this: a zero direction makes its dot product 0, which fails the travel cone.
ZwV3d Normalised(const ZwV3d& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len <= 1.1920929e-07f) return ZwV3d{0.0f, 0.0f, 0.0f};
  return ZwV3d{v.x / len, v.y / len, v.z / len};
}

// Car-space (x, y, z) through the car's matrix.
ZwV3d ToWorld(const ZwMatrix& m, const ZwV3d& local) {
  // For example, with pos (10, 0, 5) and at (1, 0, 0), the local point (0, 0, 2) lands on (12, 0,
  // 5).
  return ZwV3d{m.pos.x + m.right.x * local.x + m.up.x * local.y + m.at.x * local.z,
               m.pos.y + m.right.y * local.x + m.up.y * local.y + m.at.y * local.z,
               m.pos.z + m.right.z * local.x + m.up.z * local.y + m.at.z * local.z};
}

// Every live car, for the skid-mark selection.
WhiteboxCar* s_firstCar = nullptr;

}  // namespace

// Pushes the car on the head of the list. The car must not be linked already: linking the head a
// second time would make it its own successor and the list walks would not end.
void WhiteboxCar::LinkIntoCarList() {
  m_pNextCar = s_firstCar;
  s_firstCar = this;
}

// The walk holds the address of the link rather than the car, so removing the head needs no
// special case. The list holds raw pointers, so a car has to leave it before its memory goes.
// Calling this for an unlinked car leaves the list unchanged.
void WhiteboxCar::UnLinkFromCarList() {
  for (WhiteboxCar** p = &s_firstCar; *p != nullptr; p = &(*p)->m_pNextCar) {
    if (*p == this) {
      *p = m_pNextCar;
      break;
    }
  }
  m_pNextCar = nullptr;
}

// Contacts.

int WhiteboxCar::s_liveContactProperties = 0;

// Undoes the allocation in contactPointAddedCallback. The record was built by placement new in a
// kit chunk, so it needs the explicit destructor call and the same size and memory class, not a
// plain delete.
void WhiteboxCar::ContactProperties::Release(void* record) {
  auto* p = static_cast<ContactProperties*>(record);
  p->~ContactProperties();
  hkThreadMemory::getInstance().deallocateChunk(p, sizeof(ContactProperties), kContactMemoryClass);
  --s_liveContactProperties;
}

// Attaches a counted record to the contact's property slot, then passes hits on anything but a car
// to Touch. Contacts between cars are left to contactPointConfirmedCallback.
void WhiteboxCar::contactPointAddedCallback(hkContactPointAddedEvent& event) {
  if (hkContactPointProperties* slot = event.m_contactPointProperties) {
    if (slot->m_userData == nullptr) {
      void* memory = hkThreadMemory::getInstance().allocateChunk(sizeof(ContactProperties), kContactMemoryClass);
      // When the allocation fails the slot stays empty, which the removal callback accepts.
      if (memory != nullptr) {
        auto* record = new (memory) ContactProperties;
        record->m_rootCollidableA = event.m_bodyA->getRootCollidable();
        record->m_shapeKeyA = event.m_bodyA->getShapeKey();
        record->m_rootCollidableB = event.m_bodyB->getRootCollidable();
        record->m_shapeKeyB = event.m_bodyB->getShapeKey();
        ++s_liveContactProperties;
        slot->setUserData(record, &ContactProperties::Release);
      }
    } else {
      // The slot already carries a record, so this point shares it. Each such add needs its own
      // removal before the record can be freed.
      ++static_cast<ContactProperties*>(slot->m_userData)->m_references;
    }
  }
  // The record is handled before this test, so a rejected point still has its reference counted
  // but does no damage.
  if (event.isRejected()) return;
  WhiteboxCar* a = CarOf(event.m_bodyA);
  WhiteboxCar* b = CarOf(event.m_bodyB);
  // If body A is not this car, A is taken as the other side. A contact between two parts of this
  // same car is dropped on the next line.
  const hkCdBody* otherBody = a == this ? event.m_bodyB : event.m_bodyA;
  if ((a == this && b == this) || otherBody == nullptr || otherBody->getRootCollidable() == nullptr) return;
  Framework::Entity* other = Havok::GetEntity(otherBody->getRootCollidable());
  if (other == nullptr || other == this || Framework::_QueryInterface<WhiteboxCar>(other, kClassId) != nullptr) return;
  // Touch takes a root contact point, so the event's contact and both sides' root collidables and
  // shape keys are copied into one.
  hkRootCdPoint point;
  point.m_contact = *event.m_contactPoint;
  point.m_rootCollidableA = event.m_bodyA->getRootCollidable();
  point.m_shapeKeyA = event.m_bodyA->getShapeKey();
  point.m_rootCollidableB = event.m_bodyB->getRootCollidable();
  point.m_shapeKeyB = event.m_bodyB->getShapeKey();
  Touch(other, 0, point);
}

void WhiteboxCar::contactPointRemovedCallback(hkContactPointRemovedEvent& event) {
  // Runs first, while the slot still has its record.
  ContactPointRemoved(event);
  hkContactPointProperties* slot = event.m_contactPointProperties;
  if (slot == nullptr || slot->m_userData == nullptr) return;
  auto* record = static_cast<ContactProperties*>(slot->m_userData);
  // The last reference frees the record. With a count of 2, the first removal lowers it to 1 and
  // the second releases it.
  if (record->m_references == 1) {
    // The slot is cleared before the release so that it does not keep a pointer to freed memory.
    slot->clearUserData();
    ContactProperties::Release(record);
    return;
  }
  --record->m_references;
}

// Handles a confirmed contact in three stages: reactions to another car, the wreck's impact
// effect, then damage. The stages are independent, so a contact that fails the test for the first
// can still reach the other two.
void WhiteboxCar::contactPointConfirmedCallback(hkContactPointConfirmedEvent& event) {
  const float projected = event.m_projectedVelocity;
  // Once the car is due to revert to simple physics, contacts with any projected velocity pass,
  // not just positive ones.
  if (projected > 0.0f || m_vehicleShouldRevertToSimple != 0) {
    WhiteboxCar* other = CarOf(event.m_bodyA);
    // Both bodies may belong to this car, so other can still be this here, and the branches below
    // that concern a second car test for it.
    if (other == this) other = CarOf(event.m_bodyB);
    if (other != nullptr) {
      // A player's car touching a chase car without the player marks every NPC seated in the chase
      // car as chased. Empty seats and occupants that are not NPCs are passed over.
      if (other != this && CarriesPlayer(*other) && (m_VehicleFlags & kVehicleFlagChaseCar) != 0 &&
          !CarriesPlayer(*this)) {
        for (unsigned int i = 0; i < m_numSeatLocators && m_pEntitySeatAssignments != nullptr; ++i) {
          Framework::Entity* e = m_pEntitySeatAssignments[i].Get();
          if (auto* npc = e != nullptr ? Framework::_QueryInterface<Modules::NPC>(e, Modules::NPC::kInterfaceId) : nullptr)
            npc->m_flags |= kNpcFlagChasedByPlayer;
        }
      }
      // A simple car is raised to full physics when it meets the player's car or one already in
      // full mode. The change can therefore spread along a row: a car raised here raises the next
      // simple car that touches it.
      if (other != this && GetHavokVehicleMode() == SIMPLE_HAVOK_VEHICLE_MODE &&
          (CarriesPlayer(*other) || other->GetHavokVehicleMode() == FULL_HAVOK_VEHICLE_MODE)) {
        SetHavokVehicleMode(FULL_HAVOK_VEHICLE_MODE);
        m_vehicleTypeRestoreTimer = 100;
        m_vehicleShouldRevertToSimple = 1;
      }
      if (!CarriesPlayer(*this)) {
        // The location is stored only when the timer has run below zero, while the timer restarts
        // at each contact. A series of contacts thus keeps the place where it began.
        if (m_CollisionTimer < 0.0f) m_CollisionLocation = GetPosition();
        m_CollisionTimer = 5.0f;
      }
    }
  }
  // The wreck's impact effects, one per 100 ms across all cars.
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // The effects and the damage message look at strength only, so the sign is dropped.
  const float speed = std::fabs(projected);
  if ((m_VehicleFlags & kVehicleFlagWreck) != 0 && now - m_WreckedVFXTimer > kWreckImpactIntervalMs) {
    const Fulgor::VFXGUID* ids[3] = {&m_OnWreckedLargeImpactVFXguid, &m_OnWreckedMediumImpactVFXguid,
                                     &m_OnWreckedSmallImpactVFXguid};
    const float thresholds[3] = {m_WreckedLargeImpactVfxThreshold, m_WreckedMediumImpactVfxThreshold,
                                 m_WreckedSmallImpactVfxThreshold};
    for (int i = 0; i < 3; ++i) {
      // Tried from large to small, and the first match ends the loop, so a contact makes at most
      // one effect. With thresholds 10, 5 and 2, a speed of 6 plays the medium effect, or the
      // small one if the medium id is clear.
      if (ids[i]->IsClear() || !(thresholds[i] < speed)) continue;
      ZwMatrix at = *GetMatrix();
      // World axes replace the wreck's own, so the effect does not turn with the car, and its
      // position is the contact point.
      at.right = ZwV3d{1.0f, 0.0f, 0.0f};
      at.up = ZwV3d{0.0f, 1.0f, 0.0f};
      at.at = ZwV3d{0.0f, 0.0f, 1.0f};
      const hkVector4& p = event.m_contactPoint->m_position;
      at.pos = ZwV3d{p.m_x, p.m_y, p.m_z};
      Fulgor::Create_ByGuid(*ids[i], at, GetEmitterLocation(), 0, nullptr, 0, nullptr);
      ++m_wreckImpactEffects;
      // The interval restarts only when an effect was made, so contacts too soft for one do not
      // use it up. After an effect at 1000 ms, the next can come at 1101.
      m_WreckedVFXTimer = now;
      break;
    }
  }
  // Damage.
  if ((m_GameplayFlags & VEHICLE_FLAG_ISINVULNERABLE) != 0) return;
  // This asks whether the player is at the wheel, which is narrower than CarriesPlayer: a player
  // riding as a passenger does not get the 0.65 factor.
  const bool playerDrives = m_pPlayerDriver != nullptr && m_pPlayerDriver->HasPlayer();
  ContactPointAdded(event, playerDrives ? 0.65f : 1.0f);
  if (playerDrives) {
    if (Modules::GameplayTracking* tracking = Modules::GameplayTracking::GetSingletonPtr())
      tracking->CountVehicleCollisions();
    // With a large-impact threshold of 8, the message goes out above a speed of 10.
    if (speed > 1.25f * m_WreckedLargeImpactVfxThreshold) SendVehicleDamagedMessage();
  }
}

void WhiteboxCar::SendVehicleDamagedMessage() {
  // Counted even when the message id is null and nothing is sent.
  ++m_damagedAnnouncements;
  if (Modules::NPC::iMsgHearDamageEvent.IsNull()) return;
  Modules::HearDamageEventData heard;
  heard.m_pSource = this;
  PXD::SendMsg(Modules::NPC::iMsgHearDamageEvent, static_cast<PXD::IMsgData*>(&heard));
}

// Decides whether the car has run into the entity and, if so, sends it a damage message. The
// return value is false on every path, so a caller learns nothing from it about whether damage was
// sent.
bool WhiteboxCar::Touch(Framework::Entity* entity, int, const hkRootCdPoint& point) {
  if (entity == nullptr || !entity->IsDamageable() || GetSpeedGUPS() < kThreeMph) return false;
  // The car does not hurt whoever sits in its own seats.
  for (unsigned int i = 0; i < m_numSeatLocators && m_pEntitySeatAssignments != nullptr; ++i)
    if (m_pEntitySeatAssignments[i].Get() == entity) return false;
  auto* sentient = Framework::_QueryInterface<Modules::Sentient>(entity, Modules::Sentient::kInterfaceId);
  const ZwV3d carPos = GetPosition();
  if (sentient != nullptr) {
    if (sentient->GetVehicle() == static_cast<BaseVehicle*>(this)) return false;
    // Set before the damage tests below, so a character higher than the car's position gets these
    // flags even when no damage follows.
    if (sentient->GetPosition().y > carPos.y)
      sentient->m_characterFlags.mFlags |= Modules::Sentient::kCharLongSupportCast | Modules::Sentient::kCharLongCastFalling;
    const WeaponUtils::DamageData& last = sentient->m_lastDamageRecord;
    // One collision can produce many contact points. A character whose last damage came from a car
    // is spared while still in pain, and also within the same millisecond, so a single hit is not
    // counted several times.
    if (last.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE &&
        (sentient->GetBehaviorFlag(kBehaviorInPain) || last.m_time == Time::g_simTimeElapsedMSec))
      return false;
  }
  ZwV3d velocity;
  GetLinearVelocity(velocity);
  const ZwV3d v = Normalised(velocity);
  ZwV3d n;
  // For a character the direction runs from the car's position to the character's; for other
  // entities the contact normal is used.
  if (sentient != nullptr) {
    const ZwV3d s = sentient->GetPosition();
    n = Normalised(ZwV3d{s.x - carPos.x, s.y - carPos.y, s.z - carPos.z});
  } else {
    const hkVector4& c = point.m_contact.m_separatingNormal;
    n = ZwV3d{c.m_x, c.m_y, c.m_z};
  }
  const float dot = v.x * n.x + v.y * n.y + v.z * n.z;
  // Only things ahead in the direction of travel are hit. Moving along (0, 0, 1), a character
  // offset by (1, 0, 2) gives 0.894 and is hit, while one offset by (1, 0, 1) gives 0.707 and is
  // not.
  if (dot <= kTravelCone) return false;

  WeaponUtils::DamageData damage;
  damage.m_inflictor = this;
  damage.m_inflictorLocation = carPos;
  damage.m_type = WeaponUtils::DAMAGE_TYPE_AUTOMOBILE;
  damage.m_time = Time::g_simTimeElapsedMSec;
  const hkVector4& cp = point.m_contact.m_position;
  damage.m_origin = ZwV3d{cp.m_x, cp.m_y, cp.m_z};
  const float speed = GetSpeedGUPS();
  // Light damage with a quarter factor covers 3 to 15 mph. The tests below are strict, so exactly
  // 15 mph is still light and exactly 30 mph is still medium.
  float factor = 0.25f;
  damage.m_level = WeaponUtils::DAMAGE_LEVEL_LIGHT;
  if (speed > kThirtyMph) {
    damage.m_level = WeaponUtils::DAMAGE_LEVEL_HEAVY;
    factor = 1.0f;
  } else if (speed > kFifteenMph) {
    damage.m_level = WeaponUtils::DAMAGE_LEVEL_MEDIUM;
    factor = 0.5f;
  }
  if (sentient != nullptr) {
    const std::uint32_t now = Time::g_simTimeElapsedMSec;
    // m_CurMsPedImpactDelayTime holds the earliest time for the next effect. With a delay of 500
    // ms, an effect at 5000 allows the next from 5500 on.
    if (!m_OnPedImpactVFXguid.IsClear() && m_CurMsPedImpactDelayTime <= static_cast<float>(now)) {
      Fulgor::Create_ByGuid(m_OnPedImpactVFXguid, *sentient->GetMatrix(), GetEmitterLocation(), 0, nullptr, 0, nullptr);
      m_CurMsPedImpactDelayTime = static_cast<float>(now) + m_MsPedImpactDelayTime;
    }
    // The mask keeps the low 30 bits of the word and drops the top two.
    damage.m_boneHit = static_cast<std::int32_t>(sentient->m_collisionBoundBone[4].m_word & 0x3FFFFFFFu);
    Modules::Player* first = Modules::GetFirstPlayer();
    // Hired crew share the player's damage limit; other characters use the character limit.
    const bool playerSide = sentient == static_cast<Modules::Sentient*>(first) || sentient->IsHiredCrew();
    const PlayerVehicleDamageModifier::DamageModifier& mod = m_DamageModifier;
    // The limit is reached only by a head-on hit above 30 mph. With dot 0.9, a medium factor of
    // 0.5 and a limit of 100, the amount is 45.
    damage.m_amount = dot * factor * (playerSide ? mod.maxPlayerDamage : mod.maxCharacterDamage);
    if (CarriesPlayer(*this)) {
      if (hkRigidBody* chassis = GetChassis()) {
        const float r = RandFloat();
        // The minus sign pushes the car back from the character. Scaling by mass makes the speed
        // change independent of the car's weight: r = 0 gives 25 units of force per unit of mass,
        // r = 1 gives 50. The vertical part is cut to 40 percent below.
        const float magnitude = -50.0f * chassis->getMass() * (0.5f + 0.5f * r);
        const hkVector4 force(magnitude * n.x, magnitude * n.y * 0.4f, magnitude * n.z);
        chassis->activate();
        ApplyForceAtPoint(force, cp);
      }
      if (first != nullptr) {
        if (Modules::ShockManager* shocks = Modules::ShockManager::GetSingletonPtr())
          shocks->PlayShockProfile(first->m_ControllerID, first->GetVibrationHash(2));
        if (!Modules::NPC::iMsgHitByCarEvent.IsNull()) {
          Modules::HitByCarEventData hit;
          hit.m_pFirst = sentient;
          hit.m_pSecond = first;
          PXD::SendMsg(Modules::NPC::iMsgHitByCarEvent, static_cast<PXD::IMsgData*>(&hit));
        }
      }
    }
  } else {
    // Only characters get a bone and a computed amount; for other entities m_amount stays as
    // DamageData was constructed.
    damage.m_boneHit = 0;
  }
  if (!WeaponUtils::iMsgDamage.IsNull())
    PXD::CEventHandler::SendMsgToEventHandler(WeaponUtils::iMsgDamage, entity, static_cast<PXD::IMsgData*>(&damage));
  return false;
}

// The force over the physics world's current step, as an impulse.
void WhiteboxCar::ApplyForceAtPoint(const hkVector4& force, const hkVector4& point) {
  hkRigidBody* chassis = GetChassis();
  if (chassis == nullptr) return;
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  // The physics step is preferred to the game's frame time, which serves only when there is no
  // manager. A force of 6000 over a step of 1/60 s becomes an impulse of 100.
  const float step = manager != nullptr ? manager->m_SimFrameTime : Time::g_simFrameTimeInSec;
  chassis->applyPointImpulse(hkVector4(force.m_x * step, force.m_y * step, force.m_z * step), point);
}

// Support ground.

bool WhiteboxCar::ShouldCheckForMissingSupportGeometry(bool force) {
  // With physics off the answer is no, even when forced.
  if (!IsPhysicsSimEnabled()) return false;
  const HavokWheeledVehicle* vehicle = GetHavokWheeledVehicle();
  // After a failed check, or while the car is not marked as supported, only a forced request leads
  // to a new check.
  if (m_timeAtWhichSupportGeoCheckFailed != LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN) return force;
  if (vehicle == nullptr || (vehicle->m_hkVehicleFlags & HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY) == 0) return force;
  // A supported car is checked when fewer than three wheels touch something. On this path force
  // has no influence.
  return vehicle->CountNumWheelsInContact() < 3;
}

void WhiteboxCar::CalcSupportGeometryRay(ZwV3d& start, ZwV3d& end, const ZwV3d& position, const ZwMatrix& rotation,
                                         const ZwV3d& offset) {
  // The offset turns with the car, but the ray then drops 100 units straight down in world space,
  // whatever the car's tilt.
  start = ZwV3d{position.x + rotation.right.x * offset.x + rotation.up.x * offset.y + rotation.at.x * offset.z,
                position.y + rotation.right.y * offset.x + rotation.up.y * offset.y + rotation.at.y * offset.z,
                position.z + rotation.right.z * offset.x + rotation.up.z * offset.y + rotation.at.z * offset.z};
  end = ZwV3d{start.x, start.y - 100.0f, start.z};
}

// Casts one ray ahead of the car's position and one behind it, and reports support only if both
// hit. It also sets the emitter location from the materials found.
bool WhiteboxCar::CheckForSupportGeometry() {
  const HavokWheeledVehicle* vehicle = GetHavokWheeledVehicle();
  // A wheelbase of 2.8 puts the rays 1.4 ahead and behind. Without a wheeled vehicle both fall at
  // the car's position.
  const float half = 0.5f * (vehicle != nullptr ? vehicle->m_wheelbaseLength : 0.0f);
  hkWorld* world = PhysicsWorld();
  const ZwMatrix& m = *GetMatrix();
  const ZwV3d position = GetPosition();
  std::uint32_t location[2] = {1, 1};
  bool hit[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    ZwV3d from, to;
    CalcSupportGeometryRay(from, to, position, m, ZwV3d{0.0f, 1.0f, i == 0 ? half : -half});
    if (world != nullptr) {
      Havok::FilteredWorldRayCastInput input(from, to, kStaticWorldLayers, kRayMaterialMask, nullptr, 0);
      hkWorldRayCastOutput output;
      world->castRay(input, output);
      hit[i] = output.hasHit();
      if (hit[i]) {
        const KZMaterial* material = Havok::GetMaterialHitByRaycast(output);
        if (material != nullptr && (material->m_materialFlags & kWheelRayMaterialFlag) != 0) location[i] = 2;
      }
    }
    // A miss in front settles the result, so the rear ray is not cast. Having no physics world
    // counts as a miss.
    if (i == 0 && !hit[0]) {
      SetEmitterLocation(1);
      return false;
    }
  }
  // The location is 1 or 2 when both ends agree and 0 when they differ. A rear miss leaves that
  // end at 1, and the location is set even though the result is then false.
  SetEmitterLocation(location[0] == location[1] ? location[0] : 0);
  return hit[1];
}

void WhiteboxCar::ReactToStateOfSupportGeometry(bool& supported) {
  hkRigidBody* chassis = GetChassis();
  if (chassis == nullptr) return;
  HavokWheeledVehicle* vehicle = GetHavokWheeledVehicle();
  if (supported) {
    if (vehicle != nullptr) {
      // The flag is tested before it is set, so the vehicle is force-activated only on the change
      // from unsupported to supported.
      if ((vehicle->m_hkVehicleFlags & HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY) == 0) vehicle->ForceActivate();
      vehicle->m_hkVehicleFlags |= HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY;
    }
    // Brings back to full physics the cars that the unsupported branches below may have put in
    // simple or linear mode.
    if ((m_GameplayFlags & VEHICLE_FLAG_SIMPLEPHYSICS_IFUNSUPPORTED) != 0 || IsPlayingScriptedSequence() ||
        GetHavokVehicleMode() == LINEAR_HAVOK_VEHICLE_MODE)
      SetHavokVehicleMode(FULL_HAVOK_VEHICLE_MODE);
    if (chassis->getMotionType() != hkMotion::MOTION_DYNAMIC) chassis->setMotionType(hkMotion::MOTION_DYNAMIC);
    return;
  }
  // A car with no health left and no ground is removed at once, after its occupants are killed.
  if (GetHealth() <= 0.0f) {
    KillContainedEntities();
    DeleteSelf();
    return;
  }
  if (vehicle != nullptr) vehicle->m_hkVehicleFlags &= ~HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY;
  // The order matters. A scripted car goes to linear mode and does not reach the deletion below; a
  // car carrying the player is not deleted either, and drops to simple physics if its flag allows.
  if (IsPlayingScriptedSequence()) {
    if (chassis->getMotionType() != hkMotion::MOTION_DYNAMIC) chassis->setMotionType(hkMotion::MOTION_DYNAMIC);
    SetHavokVehicleMode(LINEAR_HAVOK_VEHICLE_MODE);
  } else if (DeleteWhenNoSupportingGeo() && !CarriesPlayer(*this)) {
    const ZwV3d at = GetPosition();
    ReportChannel().Print("Vehicles: car %08x: no ground under it at (%.1f, %.1f), deletes itself\n", GetUID(),
                          static_cast<double>(at.x), static_cast<double>(at.z));
    DeleteSelf();
  } else if ((m_GameplayFlags & VEHICLE_FLAG_SIMPLEPHYSICS_IFUNSUPPORTED) != 0) {
    SetHavokVehicleMode(SIMPLE_HAVOK_VEHICLE_MODE);
  }
}

bool WhiteboxCar::IsSupportedByGeo() const {
  const HavokWheeledVehicle* vehicle = GetHavokWheeledVehicle();
  return vehicle != nullptr && (vehicle->m_hkVehicleFlags & HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY) != 0;
}

void WhiteboxCar::InitializeVehicleHeight(ZwV3d& position) const {
  hkWorld* world = PhysicsWorld();
  if (world == nullptr) return;
  // The ray runs from 1 above the position to 5 below it, 6 units in all, which is the factor used
  // for the hit height.
  Havok::WorldRayCastInput input(ZwV3d{position.x, position.y + 1.0f, position.z},
                                 ZwV3d{position.x, position.y - 5.0f, position.z}, 2u);
  hkWorldRayCastOutput output;
  world->castRay(input, output);
  // Only a MOPP shape, Havok's tree form for large meshes, counts as ground. A miss or any other
  // shape leaves the position unchanged.
  if (!output.hasHit() || output.m_rootCollidable == nullptr || output.m_rootCollidable->getShape() == nullptr ||
      output.m_rootCollidable->getShape()->getType() != HK_SHAPE_MOPP)
    return;
  // From y = 10 with a hit fraction of 0.25, the ground is at 11 - 1.5 = 9.5. A truck is then
  // placed at 9.8 and another car at 9.74.
  const float hitY = (position.y + 1.0f) - 6.0f * output.m_hitFraction;
  position.y = hitY + ((m_GameplayFlags & VEHICLE_FLAG_IS_TRUCK) != 0 ? 0.3f : 0.24f);
}

// Dynamic blockers.

void WhiteboxCar::CreateBlockers() {
  PathFinder* finder = PathFinder::GetSingletonPtr();
  if (finder == nullptr) return;
  for (DynamicBlocker*& blocker : m_pBlocker) {
    blocker = finder->CreateDynamicBlocker();
    // A failed creation leaves a null slot. The other blockers are still made, but UpdateBlockers
    // does nothing unless all three exist.
    if (blocker == nullptr) continue;
    finder->AddDynamicBlocker(blocker);
    blocker->m_pMover = this;
  }
}

// Blockers go back through the path finder they were added to, and are deleted directly only when
// it no longer exists. Slots are nulled, so a second call does nothing.
void WhiteboxCar::DeleteBlockers() {
  PathFinder* finder = PathFinder::GetSingletonPtr();
  for (int i = 2; i >= 0; --i) {
    if (m_pBlocker[i] == nullptr) continue;
    if (finder != nullptr)
      finder->DeleteDynamicBlocker(m_pBlocker[i]);
    else
      delete m_pBlocker[i];
    m_pBlocker[i] = nullptr;
  }
}

void WhiteboxCar::UpdateBlockers() {
  if (m_pBlocker[0] == nullptr || m_pBlocker[1] == nullptr || m_pBlocker[2] == nullptr) return;
  const ZwMatrix& m = *GetMatrix();
  ZwV3d velocity;
  GetVelocity(velocity);
  for (int i = 0; i < 3; ++i) {
    // m_blockerInfo packs a circle: x is the sideways offset, y the offset along the car and z the
    // radius.
    m_pBlocker[i]->SetPosition(ToWorld(m, ZwV3d{m_blockerInfo[i].x, 0.0f, m_blockerInfo[i].y}));
    m_pBlocker[i]->m_fRadius = m_blockerInfo[i].z;
    m_pBlocker[i]->SetVelocity(velocity);
  }
  // The counter runs from 0 to 10, so the node update happens once in 11 calls. The mark has to
  // lie in that range to be met; cars with different marks do the work on different calls.
  if (++m_blockerUpdateTimer > 10) m_blockerUpdateTimer = 0;
  if (m_blockerUpdateTimer == m_blockerUpdateTimerMark) m_pBlocker[1]->ObstructNodes(1.6f);
}

// Finds the nearest point on the blockers' circles, not the nearest centre. The point is written
// only when a blocker is found, while distSq is written either way.
Framework::Navigation::DynamicBlocker* WhiteboxCar::GetClosestDynamicBlocker(const ZwV3d& position, ZwV3d* point,
                                                                             float* distSq) const {
  DynamicBlocker* best = nullptr;
  float bestSq = kNoBlockerDistSq;
  ZwV3d bestPoint{0.0f, 0.0f, 0.0f};
  const float height = GetPosition().y;
  for (DynamicBlocker* blocker : m_pBlocker) {
    if (blocker == nullptr) continue;
    // The blocker's centre is two-dimensional: its y holds the world z.
    const float dx = position.x - blocker->m_vCenter.x, dz = position.z - blocker->m_vCenter.y;
    const float len = std::sqrt(dx * dx + dz * dz);
    ZwV3d p{blocker->m_vCenter.x, height, blocker->m_vCenter.y};
    // The point moves from the centre to the rim, towards the position. With the centre at the
    // origin, radius 2 and a position 5 along x at car height, the point is at x = 2 and the
    // squared distance is 9. A position right on the centre has no direction and keeps the centre.
    if (len > 1.1920929e-07f) {
      p.x += dx / len * blocker->m_fRadius;
      p.z += dz / len * blocker->m_fRadius;
    }
    const float ex = position.x - p.x, ey = position.y - p.y, ez = position.z - p.z;
    const float sq = ex * ex + ey * ey + ez * ez;
    // On equal distances the later blocker wins.
    if (sq <= bestSq) {
      bestSq = sq;
      best = blocker;
      bestPoint = p;
    }
  }
  if (best != nullptr && point != nullptr) *point = bestPoint;
  if (distSq != nullptr) *distSq = bestSq;
  return best;
}

bool WhiteboxCar::GetClosestAttackPos(const ZwV3d& position, ZwV3d& point, float* distSq) const {
  return GetClosestDynamicBlocker(position, &point, distSq) != nullptr;
}

// Cover.

int WhiteboxCar::GenerateCoverNodes() {
  // The old nodes go first, so this can be called again after the car has moved without leaving
  // nodes behind. The position they were made for is kept in m_coverLoc.
  DeleteCoverNodes();
  m_coverLoc = GetPosition();
  int placed = 0;
  for (int i = 0; i < 8; ++i) {
    if (m_coverType[i] == COVER_TYPE_NONE) continue;
    // The entry's x and y are the offset across and along the car, and z is the yaw in degrees.
    // The cone holds the range's minimum and maximum, then the angle.
    CreateCoverNode(i, ZwV3d{m_coverInfo[i].x, 0.0f, m_coverInfo[i].y}, m_coverInfo[i].z, m_coverCone[i].x,
                    m_coverCone[i].y, m_coverCone[i].z, m_coverType[i]);
    if (m_coverNodes[i].Get() != nullptr) ++placed;
  }
  return placed;
}

void WhiteboxCar::CreateCoverNode(int index, const ZwV3d& local, float yawDegrees, float rangeMin, float rangeMax,
                                  float angle, CoverType type) {
  if (index < 0 || index >= 8) return;
  Modules::CoverHintNodeManager* manager = Modules::CoverHintNodeManager::GetSingletonPtr();
  // Tested before the allocation, so no node is created that could not be registered.
  if (manager == nullptr) return;
  auto* node = new Modules::CoverHintNode();
  const float yaw = yawDegrees * 0.017453292f;
  const float s = std::sin(yaw), c = std::cos(yaw);
  // Rotation about y, then the local translation, then the car's matrix.
  const ZwMatrix& car = *GetMatrix();
  // At yaw 0 the node faces along the car. At 90 degrees s is 1 and c is 0, so at becomes (1, 0,
  // 0) and the node faces the car's right axis.
  const ZwV3d localRight{c, 0.0f, -s}, localAt{s, 0.0f, c};
  auto rotate = [&car](const ZwV3d& v) {
    return ZwV3d{car.right.x * v.x + car.up.x * v.y + car.at.x * v.z, car.right.y * v.x + car.up.y * v.y + car.at.y * v.z,
                 car.right.z * v.x + car.up.z * v.y + car.at.z * v.z};
  };
  ZwMatrix m = car;
  m.right = rotate(localRight);
  m.up = rotate(ZwV3d{0.0f, 1.0f, 0.0f});
  m.at = rotate(localAt);
  m.pos = ToWorld(car, local);
  node->SetMatrix(m);
  node->SetEffectiveCoverRange(rangeMin, rangeMax);
  node->SetCoverAngle(angle);
  node->SetCoverPitchAngle(angle);
  // Only the right-standing type is mapped by name. The others are cast by value, so their numbers
  // must agree in both enums.
  node->m_eCoverType = type == COVER_TYPE_RIGHT_STANDING ? Modules::CoverHintNode::COVER_TYPE_RIGHT_STANDING
                                                         : static_cast<Modules::CoverHintNode::CoverType>(type);
  node->SetExposePosition(2.25f);
  node->m_statusFlags |= Modules::CoverHintNode::kStatusActive;
  manager->RegisterNode(node);
  m_coverNodes[index] = node;
}

int WhiteboxCar::DeleteCoverNodes() {
  Modules::CoverHintNodeManager* manager = Modules::CoverHintNodeManager::GetSingletonPtr();
  int removed = 0;
  for (SafePtr<Modules::CoverHintNode>& slot : m_coverNodes) {
    Modules::CoverHintNode* node = slot.Get();
    if (node == nullptr) continue;
    // The manager has to let go of the node before it is deleted, or it would keep a pointer to
    // freed memory.
    if (manager != nullptr && node->IsRegistered()) manager->UnRegisterNode(node);
    delete node;
    slot = nullptr;
    ++removed;
  }
  return removed;
}

// Skid marks.

void WhiteboxCar::SelectSkidMarkCars(bool cameraValid, const ZwV3d& camera, const ZwV3d& view, float fov) {
  StaticArray<VehicleForSkidMarks, 64> collected;
  // The field of view is in radians and is widened by 4/3; subtracting 0.6 from the cosine opens
  // the cone much further. A field of view of 1.0 gives 0.786 - 0.6 = 0.186, about 79 degrees to
  // each side, so cars just out of view still count.
  const float coneCos = std::cos(0.5f * fov * 4.0f / 3.0f) - 0.6f;
  for (WhiteboxCar* car = s_firstCar; car != nullptr; car = car->m_pNextCar) {
    std::uint32_t& flags = car->m_VehicleFlags;
    // A car placed as parked that the player has never entered loses its skid marks and takes none
    // of the places.
    if ((flags & kVehicleFlagPlacedParked) != 0 && (flags & kVehicleFlagEnteredByPlayer) == 0) {
      flags &= ~kVehicleFlagSkidMarks;
      continue;
    }
    // The player's car gets skid marks outside the limit of four and without a camera test.
    if ((flags & kVehicleFlagPlayerAboard) != 0) {
      flags |= kVehicleFlagSkidMarks;
      continue;
    }
    // Cars skipped from here on keep whatever flag they had; only collected cars are changed
    // below.
    if (!cameraValid) continue;
    const ZwV3d p = car->GetPosition();
    const ZwV3d d{p.x - camera.x, p.y - camera.y, p.z - camera.z};
    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(dist > 1.1920929e-07f)) continue;
    // Comparing with dist * coneCos is the cone test without dividing by the distance.
    if (d.x * view.x + d.y * view.y + d.z * view.z > dist * coneCos) {
      // The plain distance goes into curDistSq. It serves only for ordering, which is the same for
      // distances and their squares.
      VehicleForSkidMarks entry{car, dist};
      collected.Add(entry);
    }
  }
  VehicleForSkidMarks* begin = collected.m_arr;
  std::stable_sort(begin, begin + collected.m_size, [](const VehicleForSkidMarks& a, const VehicleForSkidMarks& b) {
    // Equal distances are settled by UID, so the choice does not depend on the order of the car
    // list.
    if (a.curDistSq != b.curDistSq) return a.curDistSq < b.curDistSq;
    return a.pVehicle->GetUID() < b.pVehicle->GetUID();
  });
  for (int i = 0; i < static_cast<int>(collected.m_size); ++i) {
    std::uint32_t& flags = collected.m_arr[i].pVehicle->m_VehicleFlags;
    // The four nearest collected cars gain the flag and the rest lose it.
    flags = i < kMaxSkidMarkCars ? (flags | kVehicleFlagSkidMarks) : (flags & ~kVehicleFlagSkidMarks);
  }
}

void WhiteboxCar::ComputeVehicleListForSkidMarks() {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  // Without a camera manager no car's flag changes, not even the player's.
  if (cameras == nullptr) return;
  float r[4][4];
  const ZwV3d rot = cameras->GetActiveCamRot(0);
  mat44flt_EulerAngles34(rot.y, rot.x, rot.z, r);
  // The view direction is the negated third row of the camera's rotation matrix.
  const ZwV3d view{-r[2][0], -r[2][1], -r[2][2]};
  SelectSkidMarkCars(cameras->IsActiveCameraValid(0), cameras->GetActiveCamPos(0), Normalised(view),
                     cameras->GetActiveCamApproxFovAsIfWidescreen(0));
}

}  // namespace TULM::Vehicles

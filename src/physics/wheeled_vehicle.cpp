/*
 * Builds a car on the physics kit's vehicle action from attribute packets and keeps it in step
 * with its entity. HandleAttributes is the way in: the first packet makes the chassis body, the
 * components and the vehicle that joins them, and later packets retune what is there. The section
 * readers turn command ids into component fields and keep the old value when a number is unusable.
 * While the action is in a world, position, rotation and reset calls go through the vehicle;
 * otherwise they go straight to the chassis body. WheeledVehicleUpdate copies the body's matrix
 * back to the entity and sweeps a phantom along the path moved to report touches.
 */
#include "physics/wheeled_vehicle.h"

#include <cmath>

#include "physics/collision_filter.h"
#include "physics/conversions.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/filter_record_registry.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Vehicles {
namespace {

using Common::HashString_SDBM;

KZ::Core::Debug::Channel& Report() { return Havok::FilterRecordRegistry::ReportChannel(); }

// Null when there is no manager or the manager has no world, so callers test it. BuildHavokVehicle
// still builds the car in that case and only leaves out the steps that add something to the world.
hkWorld* ManagerWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// The hashes are worked out at compile time and pick out one section's commands in a packet. The
// strings are therefore part of the data format: changing one makes its reader pass over the
// existing data.
constexpr std::uint32_t kEngineSection = HashString_SDBM("DefaultEngine");
constexpr std::uint32_t kAerodynamicsSection = HashString_SDBM("DefaultAerodynamics");
constexpr std::uint32_t kDamperSection = HashString_SDBM("AngularVelocityDamper");
constexpr std::uint32_t kChassisSection = HashString_SDBM("DefaultChassis");
constexpr std::uint32_t kSteeringSection = HashString_SDBM("DefaultSteering");
constexpr std::uint32_t kTransmissionSection = HashString_SDBM("DefaultTransmission");
constexpr std::uint32_t kWheelsSection = HashString_SDBM("DefaultWheels");
constexpr std::uint32_t kBrakeSection = HashString_SDBM("DefaultBrake");

// The kit's largest float (bits 0x7F7FFFEE).
constexpr float kMaxContactBodyAcceleration = 3.40282e38f;

// The fourth component is set to 1. A user that needs 0 there has to clear it, as
// OverrideCenterOfMass does.
hkVector4 ReadVector(const PXD::CAttributeCommand& command) {
  const ZwV3d v = command.GetAs_ZwV3d();
  return hkVector4(v.x, v.y, v.z, 1.0f);
}

bool FiniteVector(const hkVector4& v) { return std::isfinite(v.m_x) && std::isfinite(v.m_y) && std::isfinite(v.m_z); }

// Front wheels are 0 to F - 1, rear F to N - 1.
struct Axles {
  // The number of wheels. `front` is capped to it in ComponentsHandleAttributes, so the rear count
  // n - front is not negative there, though either axle may be empty.
  int n;
  int front;
};

void EngineSection(const PXD::CAttributePacket& packet, hkVehicleDefaultEngine& e) {
  for (PXD::CAttributeCommandIterator it(packet, kEngineSection); !it.IsFinished(); ++it) {
    // The command id is the index into this table, so its order is the packet's format: command 4
    // writes m_maxTorque, for example. Ids of 10 and above are ignored. A new field must go at the
    // end, together with a higher bound in the test below.
    float* fields[] = {&e.m_clutchSlipRPM,          &e.m_minRPM,
                       &e.m_optRPM,                 &e.m_maxRPM,
                       &e.m_maxTorque,              &e.m_torqueFactorAtMinRPM,
                       &e.m_torqueFactorAtMaxRPM,   &e.m_resistanceFactorAtMinRPM,
                       &e.m_resistanceFactorAtOptRPM, &e.m_resistanceFactorAtMaxRPM};
    const std::uint32_t id = it->GetCommandId();
    if (id < 10) ReadTuning(*it, "engine", *fields[id]);
  }
}

void AerodynamicsSection(const PXD::CAttributePacket& packet, hkVehicleDefaultAerodynamics& a) {
  for (PXD::CAttributeCommandIterator it(packet, kAerodynamicsSection); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: ReadTuning(*it, "air density", a.m_airDensity); break;
      case 1: ReadTuning(*it, "frontal area", a.m_frontalArea); break;
      case 2: ReadTuning(*it, "drag coefficient", a.m_dragCoefficient); break;
      case 3: ReadTuning(*it, "lift coefficient", a.m_liftCoefficient); break;
      case 4: {
        // The vector is taken whole or not at all: one component that is not finite leaves all of
        // the old gravity in place.
        const hkVector4 v = ReadVector(*it);
        if (FiniteVector(v))
          a.m_extraGravityws = v;
        else
          Report().Print("Vehicles: extra gravity is not finite; kept\n");
        break;
      }
      default: break;
    }
  }
}

void DamperSection(const PXD::CAttributePacket& packet, hkVehicleDefaultVelocityDamper& d) {
  for (PXD::CAttributeCommandIterator it(packet, kDamperSection); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: ReadTuning(*it, "normal spin damping", d.m_normalSpinDamping); break;
      case 1: ReadTuning(*it, "collision spin damping", d.m_collisionSpinDamping); break;
      case 2: ReadTuning(*it, "collision threshold", d.m_collisionThreshold); break;
      default: break;
    }
  }
}

// Only stores the mass; BuildHavokVehicle puts it on the body and scales the inertia by it, which
// is why zero and negative values are refused here.
void ChassisSection(const PXD::CAttributePacket& packet, float& mass) {
  for (PXD::CAttributeCommandIterator it(packet, kChassisSection); !it.IsFinished(); ++it)
    if (it->GetCommandId() == 0) ReadPositiveTuning(*it, "chassis mass", mass);
}

void SteeringSection(const PXD::CAttributePacket& packet, const Axles& axles, hkVehicleDefaultSteering& s) {
  for (PXD::CAttributeCommandIterator it(packet, kSteeringSection); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: {
        // The field holds the angle as a fraction of 45 degrees while the packet gives degrees, so
        // 30 is stored as about 0.667. Starting from the converted field makes the message about a
        // refused value show the kept angle in degrees too.
        float degrees = s.m_maxSteeringAngle * 45.0f;
        if (ReadTuning(*it, "maximum steering angle", degrees)) s.m_maxSteeringAngle = degrees / 45.0f;
        break;
      }
      case 1:
      case 2: {
        // Command 1 covers the front wheels and command 2 the rear ones. An empty axle gives an
        // empty range, so the loop then writes nothing.
        const bool front = it->GetCommandId() == 1;
        const int steers = it->GetAs_f32() != 0.0f ? 1 : 0;
        for (int i = front ? 0 : axles.front; i < (front ? axles.front : axles.n); ++i) s.m_doesWheelSteer[i] = steers;
        break;
      }
      default: break;
    }
  }
}

// Commands 4 to 7 index m_gearsRatio from 0 to 3 without a bounds check. They rely on the four
// entries CreateVehicleComponents puts there; change both together.
void TransmissionSection(const PXD::CAttributePacket& packet, const Axles& axles, hkVehicleDefaultTransmission& t) {
  for (PXD::CAttributeCommandIterator it(packet, kTransmissionSection); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    switch (id) {
      case 0: ReadTuning(*it, "downshift rpm", t.m_downshiftRPM); break;
      case 1: ReadTuning(*it, "upshift rpm", t.m_upshiftRPM); break;
      case 2: ReadTuning(*it, "clutch delay", t.m_clutchDelayTime); break;
      case 3: ReadTuning(*it, "primary ratio", t.m_primaryTransmissionRatio); break;
      case 4:
      case 5:
      case 6:
      case 7: ReadTuning(*it, "gear ratio", t.m_gearsRatio[id - 4]); break;
      case 8: ReadTuning(*it, "reverse ratio", t.m_reverseGearRatio); break;
      case 9: {
        // The packet gives the rear axle's part of the torque, and each axle's part is split
        // evenly over its wheels. With two wheels on each axle and a rear share of 0.6, the front
        // wheels get 0.4 / 2 = 0.2 each and the rear ones 0.3 each, which adds up to 1.
        float rear = 0.0f;
        if (!ReadTuning(*it, "rear torque share", rear)) break;
        const int front = axles.front, back = axles.n - axles.front;
        // A car with wheels on one axle only gives them the whole torque.
        const float frontShare = back == 0 ? 1.0f : (front == 0 ? 0.0f : 1.0f - rear);
        const float rearShare = front == 0 ? 1.0f : (back == 0 ? 0.0f : rear);
        // Neither division can be by zero: an index below `front` exists only when there are front
        // wheels, and one from `front` up only when there are rear wheels.
        for (int i = 0; i < axles.n; ++i)
          t.m_wheelsTorqueRatio[i] = i < front ? frontShare / static_cast<float>(front)
                                               : rearShare / static_cast<float>(back);
        break;
      }
      default: break;
    }
  }
}

void WheelsSection(const PXD::CAttributePacket& packet, const Axles& axles, hkVehicleData& d) {
  // Calls fn on the wheels of the chosen axles. It relies on m_wheelParams having at least n
  // entries, as CreateVehicleComponents makes it.
  auto each = [&](bool front, bool rear, auto fn) {
    for (int i = 0; i < axles.n; ++i)
      if ((i < axles.front && front) || (i >= axles.front && rear)) fn(d.m_wheelParams[i]);
  };
  for (PXD::CAttributeCommandIterator it(packet, kWheelsSection); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    float value = 0.0f;
    // Radius (0) and mass (2) must be above zero; the width (1) and the later commands need only
    // be finite. The number lands in `value` first, so a refused one touches no wheel.
    const bool positive = id <= 2 && id != 1;
    if (id > 10 || !(positive ? ReadPositiveTuning(*it, id == 0 ? "wheel radius" : "wheel mass", value)
                              : ReadTuning(*it, "wheel tuning", value)))
      continue;
    using W = hkVehicleData::WheelComponentParams;
    // Commands 0 to 2 set both axles. From 3 on they come in pairs, odd for the front and even for
    // the rear: command 7 sets m_maxFriction on the front wheels and command 8 on the rear ones.
    const bool front = id < 3 || id % 2 == 1, rear = id < 3 || id % 2 == 0;
    switch (id) {
      case 0: each(true, true, [&](W& w) { w.m_radius = value; }); break;
      case 1: each(true, true, [&](W& w) { w.m_width = value; }); break;
      case 2: each(true, true, [&](W& w) { w.m_mass = value; }); break;
      case 3:
      case 4: each(front, rear, [&](W& w) { w.m_friction = value; }); break;
      case 5:
      case 6: each(front, rear, [&](W& w) { w.m_viscosityFriction = value; }); break;
      case 7:
      case 8: each(front, rear, [&](W& w) { w.m_maxFriction = value; }); break;
      case 9:
      case 10: each(front, rear, [&](W& w) { w.m_forceFeedbackMultiplier = value; }); break;
      default: break;
    }
  }
  // Friction and its maximum arrive as separate commands in whatever order the packet has them, so
  // the limit is applied after the whole section is read. A friction of 3 against the default
  // maximum of 2 ends up as 2. This runs even when the packet has no wheel section.
  for (hkVehicleData::WheelComponentParams& w : d.m_wheelParams)
    if (w.m_friction > w.m_maxFriction) w.m_friction = w.m_maxFriction;
}

// Commands 0 and 1 set the braking torque, 2 and 3 the pedal input to block, and 5 and 6 the
// handbrake link, front then rear in each pair. Command 4 is one value for the whole brake and is
// dealt with before the wheel loop.
void BrakeSection(const PXD::CAttributePacket& packet, const Axles& axles, hkVehicleDefaultBrake& b) {
  for (PXD::CAttributeCommandIterator it(packet, kBrakeSection); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id > 6) continue;
    if (id == 4) {
      ReadTuning(*it, "time to block", b.m_wheelsMinTimeToBlock);
      continue;
    }
    float value = 0.0f;
    if (id < 4 && !ReadTuning(*it, "brake tuning", value)) continue;
    // Command 4 sits between the pairs and turns the parity round: below it the even ids are the
    // front (0 and 2), above it the odd one is (5).
    const bool front = id % 2 == (id < 4 ? 0u : 1u);
    for (int i = front ? 0 : axles.front; i < (front ? axles.front : axles.n); ++i) {
      hkVehicleDefaultBrake::WheelBrakingProperties& p = b.m_wheelBrakingProperties[i];
      if (id < 2)
        p.m_maxBreakingTorque = value;
      else if (id < 4)
        p.m_minPedalInputToBlock = value;
      else
        p.m_isConnectedToHandbrake = it->GetAs_f32() != 0.0f ? 1 : 0;
    }
  }
}

// Takes the pointer by reference so that it can null it; a second call on the same pointer then
// does nothing.
template <typename T>
void Release(T*& p) {
  if (p != nullptr) p->removeReference();
  p = nullptr;
}

}  // namespace

// Writes `field` only when the value is finite. Otherwise it reports what was kept, leaves `field`
// alone and returns false, so a caller that converts or spreads the value can skip that step. Zero
// and negative numbers pass.
bool ReadTuning(const PXD::CAttributeCommand& command, const char* what, float& field) {
  const float v = command.GetAs_f32();
  if (!std::isfinite(v)) {
    Report().Print("Vehicles: %s (command %u) is not finite; kept %g\n", what, command.GetCommandId(),
                   static_cast<double>(field));
    return false;
  }
  field = v;
  return true;
}

// As ReadTuning, but zero and negative numbers are refused as well. It is meant for values such as
// masses and radii, where these would make no physical sense.
bool ReadPositiveTuning(const PXD::CAttributeCommand& command, const char* what, float& field) {
  const float v = command.GetAs_f32();
  if (!std::isfinite(v) || !(v > 0.0f)) {
    Report().Print("Vehicles: %s (command %u) of %g is not positive; kept %g\n", what, command.GetCommandId(),
                   static_cast<double>(v), static_cast<double>(field));
    return false;
  }
  field = v;
  return true;
}

// ---------------------------------------------------------------------------
// The default chassis

hkShape* HavokWheeledVehicleBuilder::CreateDefaultChassisShape() {
  // The low three bits of i choose the sign side of x, y and z, which gives the eight corners of a
  // box 2.2 wide, 1.95 high and 4 long. Corner 5 (binary 101) is (1.1, -0.25, 2.0). The caller
  // gets the shape's first reference and must release it.
  hkVector4 corners[8];
  for (int i = 0; i < 8; ++i)
    corners[i].set(i & 1 ? 1.1f : -1.1f, i & 2 ? 1.7f : -0.25f, i & 4 ? 2.0f : -2.0f);
  return new hkConvexVerticesShape(corners, 8, 0.1f);
}

hkRigidBody* HavokWheeledVehicleBuilder::BuildDefaultRigidBody() {
  hkShape* shape = CreateDefaultChassisShape();
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_mass = 1.0f;
  info.m_friction = 0.8f;
  info.m_position.set(0.0f, 0.0f, 0.0f);
  hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 1.0f, info);
  info.m_motionType = hkMotion::MOTION_BOX_INERTIA;
  info.m_deactivatorType = hkRigidBodyDeactivator::DEACTIVATOR_SPATIAL;
  auto* body = new hkRigidBody(info);
  shape->removeReference();
  return body;
}

// Also run on bodies copied from a resource, whose own motion type and deactivator may differ from
// what the default body is made with.
void HavokWheeledVehicleBuilder::MakeIntoVehicleRigidBody(hkRigidBody* body) {
  body->setMotionType(hkMotion::MOTION_BOX_INERTIA, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                      HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
  body->setDeactivator(hkRigidBodyDeactivator::DEACTIVATOR_SPATIAL);
}

// ---------------------------------------------------------------------------
// Construction

WheeledVehicle::WheeledVehicle(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : BaseVehicle(packet, linkPriority), m_CollisionTuner(packet) {}

// The order matters. The action leaves its world first, then the tuner lets go of the body, then
// the vehicle and its phantoms go, and only after that are the component references given up. The
// chassis is not released here because the collidable record holds it; this object only stops
// listening and forgets the pointer.
WheeledVehicle::~WheeledVehicle() {
  if (IsPhysicsSimEnabled()) RemoveFromPhysicsSim();
  m_CollisionTuner.SetRigidBody(nullptr);
  DestroyHavokVehicle();
  Release(m_pEngineComponent);
  Release(m_pAerodynamicsComponent);
  Release(m_pBrakeComponent);
  Release(m_pVehicleData);
  Release(m_pTransmissionComponent);
  Release(m_pSteeringComponent);
  Release(m_pInputComponent);
  Release(m_pAngularVelocityDamper);
  if (m_pChassis != nullptr) m_pChassis->removeEntityListener(this);
  m_pChassis = nullptr;
}

bool WheeledVehicle::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    // The pointer leaves as void* and is read back as a WheeledVehicle*, so it has to be cast to
    // exactly that type first. A base class pointer could have another address.
    out = static_cast<WheeledVehicle*>(this);
    return true;
  }
  return BaseVehicle::QueryInterface(interfaceId, out);
}

// Turns true only once BuildHavokVehicle has made the vehicle, and so tells the first packet from
// the later ones in HandleAttributes.
bool WheeledVehicle::IsInitialized() const {
  return BaseVehicle::IsInitialized() && m_pHavokWheeledVehicle != nullptr;
}

// Asks whether the vehicle action is in a world, not the chassis. The body can be in the world
// while this is false, as it is between BuildHavokVehicle and AddToPhysicsSim.
bool WheeledVehicle::IsPhysicsSimEnabled() const {
  return IsInitialized() && m_pHavokWheeledVehicle->getWorld() != nullptr;
}

float WheeledVehicle::GetEngineRPM() const { return IsInitialized() ? m_pHavokWheeledVehicle->calcRPM() : 0.0f; }

// The chassis pointer is borrowed, so it must be cleared when the body dies. The null tests on
// m_pChassis elsewhere depend on this.
void WheeledVehicle::entityDeletedCallback(hkEntity* entity) {
  entity->removeCollisionListener(this);
  entity->removeEntityListener(this);
  if (entity == m_pChassis) m_pChassis = nullptr;
}

// ---------------------------------------------------------------------------
// Attributes

void WheeledVehicle::BuildChassis(const PXD::CAttributePacket& packet) {
  // Makes the chassis from the bodies of the packet's physics resource that count as chassis
  // parts, or from the default body when there are none. Must run before the rest of the setup,
  // which writes friction, centre of mass and mass to the body.
  Havok::HavokResourceHeader* resource = Havok::HavokResource::GetFirstHavokOrdinaryResource(packet);
  const hkShape* shapes[kMaxChassisShapes];
  int numShapes = 0;
  hkRigidBodyCinfo info;
  const hkRigidBody* source = nullptr;
  if (resource != nullptr && resource->GetPhysicsSystem() != nullptr) {
    const KZPhysicsSystem* system = resource->GetPhysicsSystem();
    // Going from the last body to the first leaves `info` and `source` set from the
    // lowest-numbered chassis body taken. With chassis bodies 0, 2 and 5 the shapes are gathered
    // as 5, 2, 0, and body 0 gives the settings. When there are too many, it is the low numbers
    // that are left out.
    for (int i = system->GetNumRigidBodies() - 1; i >= 0; --i) {
      const hkRigidBody* body = system->GetRigidBody(i);
      if (body == nullptr || !IsPartOfChassis(body)) continue;
      if (numShapes == kMaxChassisShapes) {
        Report().Print("Vehicles: chassis body %d is beyond the %d chassis shapes; left out\n", i, kMaxChassisShapes);
        continue;
      }
      body->getCinfo(info);
      shapes[numShapes++] = body->getCollidable()->getShape();
      source = body;
    }
  }
  if (numShapes > 0) {
    // A single shape is used as it is; a list is made only to join several. The shape pointers
    // gathered above are borrowed from the resource's bodies.
    hkListShape* list = numShapes > 1 ? new hkListShape(shapes, numShapes) : nullptr;
    if (list != nullptr) info.m_shape = list;
    // The mass properties are worked out for the joined shape into a copy, and only inertia and
    // centre of mass are taken from it. If that fails, `info` keeps the values of the source body.
    hkRigidBodyCinfo mass = info;
    if (hkInertiaTensorComputer::setShapeVolumeMassProperties(info.m_shape, info.m_mass, mass) == HK_SUCCESS) {
      info.m_inertiaTensor = mass.m_inertiaTensor;
      info.m_centerOfMass = mass.m_centerOfMass;
    }
    m_pChassis = new hkRigidBody(info);
    // The new body holds its own reference on the list, so the one from its creation is no longer
    // needed.
    if (list != nullptr) list->removeReference();
    m_collidableInfo.SetupRigidBodyFromResource(m_pChassis, source, resource, this, Havok::LAYER_VEHICLE_BODY,
                                                0xFFFFFFFFu);
  } else {
    m_pChassis = HavokWheeledVehicleBuilder::BuildDefaultRigidBody();
    m_collidableInfo.SetupRigidBodyFromResource(m_pChassis, nullptr, nullptr, this, Havok::LAYER_VEHICLE_BODY,
                                                0xFFFFFFFFu);
  }
  // The collidable record holds the body now.
  m_pChassis->removeReference();
  m_CollisionTuner.SetRigidBody(m_pChassis);
  // From here on m_pChassis is a borrowed pointer. This listener is what tells us, through
  // entityDeletedCallback, that the body has gone.
  m_pChassis->addEntityListener(this);
  HavokWheeledVehicleBuilder::MakeIntoVehicleRigidBody(m_pChassis);
}

// The steps depend on each other. The chassis and components must exist before
// HandleHavokAttributes, which writes to both, and a centre of mass override must be done before
// BuildHavokVehicle copies the inertia into the vehicle data. The acceleration limits come last
// because they live on the vehicle, which the first packet has only just made.
void WheeledVehicle::HandleAttributes(const PXD::CAttributePacket& packet) {
  BaseVehicle::HandleAttributes(packet);
  if (!IsInitialized() && m_pChassis == nullptr) BuildChassis(packet);
  ComponentsHandleAttributes(packet);
  m_CollisionTuner.HandleAttributes(packet);
  HandleHavokAttributes(packet);
  if (!IsInitialized()) {
    BuildHavokVehicle();
    // Building and joining the simulation are separate: a car told not to use physics is still
    // built, and UsePhysics can add it later.
    if (m_UsePhysics != 0) AddToPhysicsSim();
  } else if (m_pChassis != nullptr) {
    // A retuned car may be asleep; waking it lets the new values show.
    m_pChassis->activate();
  }
  if (m_pHavokWheeledVehicle != nullptr) {
    m_pHavokWheeledVehicle->m_maxAcceleration = m_simpleLimits[0];
    m_pHavokWheeledVehicle->m_maxDeceleration = m_simpleLimits[1];
  }
}

// Gathers what concerns the body into `out`, and writes the vehicle data's own fields directly.
// `data` may be null, and those fields are then skipped. The hasFriction and hasRestitution flags
// let the caller tell a value of 0 from a command that was not in the packet.
void ReadWheeledVehicleSection(const PXD::CAttributePacket& packet, hkVehicleData* data, WheeledVehicleSection& out) {
  float value = 0.0f;
  for (PXD::CAttributeCommandIterator it(packet, WheeledVehicle::kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == 0) {
      out.overrideCenterOfMass = it->GetAs_bool();
    } else if (id == 1) {
      const hkVector4 v = ReadVector(*it);
      if (FiniteVector(v))
        out.centerOfMass = v;
      else
        Report().Print("Vehicles: centre of mass is not finite; kept\n");
    } else if (id == 11) {
      ReadTuning(*it, "simple-mode acceleration", out.maxAcceleration);
    } else if (id == 12) {
      ReadTuning(*it, "simple-mode deceleration", out.maxDeceleration);
    } else if (id >= 2 && id <= 10 && ReadTuning(*it, "chassis tuning", value)) {
      if (id == 2) {
        out.hasFriction = true;
        out.friction = value;
      } else if (id == 3) {
        out.hasRestitution = true;
        out.restitution = value;
      } else if (data != nullptr) {
        // Commands 4 to 10 map to entries 0 to 6, so command 6 writes m_torquePitchFactor. The id
        // test above keeps the index in range and must change along with this table.
        float* fields[] = {&data->m_frictionEqualizer,    &data->m_torqueRollFactor,
                           &data->m_torquePitchFactor,    &data->m_torqueYawFactor,
                           &data->m_extraTorqueFactor,    &data->m_maxVelocityForPositionalFriction,
                           &data->m_normalClippingAngle};
        *fields[id - 4] = value;
      }
    }
  }
}

void WheeledVehicle::HandleHavokAttributes(const PXD::CAttributePacket& packet) {
  // A new section is read for each packet. Limits that the packet does not name therefore take the
  // new section's starting values, not those of the previous packet.
  WheeledVehicleSection section;
  ReadWheeledVehicleSection(packet, m_pVehicleData, section);
  m_simpleLimits[0] = section.maxAcceleration;
  m_simpleLimits[1] = section.maxDeceleration;
  if (m_pChassis != nullptr && section.hasFriction) m_pChassis->setFriction(section.friction);
  if (m_pChassis != nullptr && section.hasRestitution) m_pChassis->setRestitution(section.restitution);
  if (section.overrideCenterOfMass) OverrideCenterOfMass(&section.centerOfMass);
}

// Makes the components on the first packet, then runs the same section readers on the first and
// later packets alike.
void WheeledVehicle::ComponentsHandleAttributes(const PXD::CAttributePacket& packet) {
  const int n = static_cast<int>(GetNumWheels());
  // The front axle's count is capped at the total, so the front loops of the section readers
  // cannot run past the per-wheel arrays.
  const int front = static_cast<int>(GetNumWheelsOnAxle(0)) < n ? static_cast<int>(GetNumWheelsOnAxle(0)) : n;
  VehicleComponents c;
  if (!IsInitialized() && m_pEngineComponent == nullptr) {
    CreateVehicleComponents(n, front, c);
    m_pEngineComponent = c.engine;
    m_pAerodynamicsComponent = c.aerodynamics;
    m_pBrakeComponent = c.brake;
    m_pVehicleData = c.data;
    m_pTransmissionComponent = c.transmission;
    m_pSteeringComponent = c.steering;
    m_pAngularVelocityDamper = c.damper;
    m_pInputComponent = new DefaultWheeledDriverInput();
    m_pInputComponent->setAcceleratorPedalInput(0.0f);
    m_pInputComponent->setBrakePedalInput(0.0f);
    // The car starts parked: handbrake on, pedals and steering at zero, until the driver input is
    // changed.
    m_pInputComponent->setHandbrakeOn(true);
    m_pInputComponent->setTryingToReverse(false);
    m_pInputComponent->setSteeringWheelInput(0.0f);
  }
  // This record only borrows the members' pointers and takes no references, so it must not go to
  // ReleaseVehicleComponents. The starting mass is the member's, not the 1 that
  // CreateVehicleComponents writes. It travels by value and has to be copied back after the call.
  c = VehicleComponents{m_pEngineComponent,       m_pAerodynamicsComponent, m_pBrakeComponent,        m_pVehicleData,
                        m_pTransmissionComponent, m_pSteeringComponent,     m_pAngularVelocityDamper, m_ChassisMass};
  ApplyVehicleSections(packet, n, front, c);
  m_ChassisMass = c.chassisMass;
}

// Each component comes with one reference that belongs to the caller, who gives them up with
// ReleaseVehicleComponents or one by one, as the WheeledVehicle destructor does. The per-wheel
// arrays get n entries here, and the section readers index them unchecked, so the same n must be
// passed to both.
void CreateVehicleComponents(int n, int front, VehicleComponents& out) {
  out.engine = new hkVehicleDefaultEngine();
  out.aerodynamics = new hkVehicleDefaultAerodynamics();
  out.brake = new hkVehicleDefaultBrake();
  out.brake->m_wheelBrakingProperties.assign(static_cast<std::size_t>(n), {1.0f, 1.0f, 0});
  out.data = new hkVehicleData();
  // The kit keeps the count in a signed byte, so n must not be above 127.
  out.data->m_numWheels = static_cast<hkInt8>(n);
  out.data->m_wheelParams.assign(static_cast<std::size_t>(n), hkVehicleData::WheelComponentParams());
  for (int i = 0; i < n; ++i) {
    hkVehicleData::WheelComponentParams& w = out.data->m_wheelParams[i];
    w.m_axle = static_cast<hkInt8>(i < front ? 0 : 1);
    w.m_friction = 1.0f;
    w.m_viscosityFriction = 0.0f;
    w.m_maxFriction = 2.0f;
    w.m_slipAngle = 0.0f;
    w.m_forceFeedbackMultiplier = 1.0f;
    w.m_maxContactBodyAcceleration = kMaxContactBodyAcceleration;
  }
  // The columns are the chassis axes +Y, +Z and -X. The third is the opposite of the first crossed
  // with the second, so this is a mirrored set with determinant -1 and cannot be turned into a
  // quaternion.
  hkRotation& o = out.data->m_chassisOrientation;
  o.getColumn(0).set(0.0f, 1.0f, 0.0f);
  o.getColumn(1).set(0.0f, 0.0f, 1.0f);
  o.getColumn(2).set(-1.0f, 0.0f, 0.0f);
  out.transmission = new hkVehicleDefaultTransmission();
  // Four gears, one for each of the gear ratio commands; a gear whose command is absent stays at
  // 0.
  out.transmission->m_gearsRatio.assign(4, 0.0f);
  // The torque is spread evenly until a rear torque share arrives: 0.25 each for four wheels. The
  // test on n avoids a division by zero for a car without wheels.
  out.transmission->m_wheelsTorqueRatio.assign(static_cast<std::size_t>(n), n > 0 ? 1.0f / static_cast<float>(n) : 0.0f);
  out.transmission->m_primaryTransmissionRatio = 3.521f;
  out.steering = new hkVehicleDefaultSteering();
  out.steering->m_doesWheelSteer.assign(static_cast<std::size_t>(n), 0);
  out.steering->m_maxSpeedFullSteeringAngle = 100000.0f;
  out.damper = new hkVehicleDefaultVelocityDamper();
  out.chassisMass = 1.0f;
}

// The component pointers must all be set, as they are used without a test. The sections write to
// separate components, and the chassis mass changes only in `c`, from where the caller has to take
// it.
void ApplyVehicleSections(const PXD::CAttributePacket& packet, int n, int front, VehicleComponents& c) {
  const Axles axles{n, front};
  EngineSection(packet, *c.engine);
  AerodynamicsSection(packet, *c.aerodynamics);
  ChassisSection(packet, c.chassisMass);
  BrakeSection(packet, axles, *c.brake);
  WheelsSection(packet, axles, *c.data);
  TransmissionSection(packet, axles, *c.transmission);
  SteeringSection(packet, axles, *c.steering);
  DamperSection(packet, *c.damper);
}

// Leaves the pointers null, so calling it twice on one record does no harm.
void ReleaseVehicleComponents(VehicleComponents& c) {
  Release(c.engine);
  Release(c.aerodynamics);
  Release(c.brake);
  Release(c.data);
  Release(c.transmission);
  Release(c.steering);
  Release(c.damper);
}

// ---------------------------------------------------------------------------
// Centre of mass and inertia

void WheeledVehicle::OverrideCenterOfMass(const hkVector4* com) {
  // Moves the centre of mass and the inertia together. The shift is the new centre minus the old
  // one, so it has to be taken before setCenterOfMassLocal replaces the old one.
  if (m_pChassis == nullptr || com == nullptr) return;
  hkMatrix3 inertia;
  m_pChassis->getInertiaLocal(inertia);
  hkVector4 shift;
  shift.setSub4(*com, m_pChassis->getCenterOfMassLocal());
  hkInertiaTensorComputer::shiftInertia(shift, m_pChassis->getRigidMotion()->getDynamicMass(), inertia);
  hkVector4 centre = *com;
  // ReadVector leaves 1 in the fourth component; a centre of mass needs 0 there.
  centre.m_w = 0.0f;
  m_pChassis->setCenterOfMassLocal(centre);
  m_pChassis->setInertiaLocal(inertia);
  // The vehicle data holds its own copy of the inertia and would otherwise keep the one for the
  // old centre.
  UpdateVehicleInertia(inertia);
}

// Stores the inertia per unit of mass about x (pitch), y (yaw) and z (roll): 2000 on a body of
// mass 1000 becomes 2. BuildHavokVehicle can call this before it changes the mass, because it
// scales inertia and mass by the same factor and the quotient stays.
void WheeledVehicle::UpdateVehicleInertia(const hkMatrix3& inertia) {
  if (m_pVehicleData == nullptr || m_pChassis == nullptr) return;
  const float invMass = m_pChassis->getMassInv();
  m_pVehicleData->m_chassisUnitInertiaPitch = inertia(0, 0) * invMass;
  m_pVehicleData->m_chassisUnitInertiaYaw = inertia(1, 1) * invMass;
  m_pVehicleData->m_chassisUnitInertiaRoll = inertia(2, 2) * invMass;
}

// ---------------------------------------------------------------------------
// Building and the simulation

void WheeledVehicle::BuildHavokVehicle() {
  // Joins chassis and components into one vehicle, once; a second call does nothing. The
  // components and the driver input must exist by now. The vehicle's action is not added to the
  // world here, since AddToPhysicsSim does that.
  if (m_pChassis == nullptr || m_pHavokWheeledVehicle != nullptr) return;
  hkWorld* world = ManagerWorld();
  hkMatrix3 inertia;
  m_pChassis->getInertiaLocal(inertia);
  UpdateVehicleInertia(inertia);
  // Only a body that is in no world yet is added, so one that is already there is not added twice.
  if (world != nullptr && m_pChassis->getWorld() == nullptr) world->addEntity(m_pChassis);
  m_pHavokWheeledVehicle = new HavokWheeledVehicle(m_pChassis);
  HavokWheeledVehicle& v = *m_pHavokWheeledVehicle;
  v.m_data = m_pVehicleData;
  v.m_driverInput = m_pInputComponent;
  v.m_steering = m_pSteeringComponent;
  v.m_engine = m_pEngineComponent;
  v.m_transmission = m_pTransmissionComponent;
  v.m_brake = m_pBrakeComponent;
  v.m_suspension = GetSuspension();
  v.m_aerodynamics = m_pAerodynamicsComponent;
  v.m_velocityDamper = m_pAngularVelocityDamper;
  m_pVehicleWheelCollide = new DefaultRaycastWheelCollide();
  m_pVehicleWheelCollide->m_wheelCollisionFilterInfo =
      Havok::CalcFilterInfo(Havok::LAYER_VEHICLE_WHEELS, GetMaterialCollisionFlagId(), 0);
  v.m_wheelCollide = m_pVehicleWheelCollide;
  v.m_deviceStatus = m_pInputComponent->m_deviceStatus;
  // The body's inertia follows its new mass (its unit inertia is kept), so
  // that a chassis made for mass 1 does not spin like a 1 kg body.
  const float oldMass = m_pChassis->getRigidMotion()->getDynamicMass();
  // Going from mass 1 to 1500 multiplies the inertia by 1500. The old mass must be read before
  // setMass, and a body with mass 0 skips the scaling, which would divide by zero.
  if (oldMass > 0.0f && m_ChassisMass != oldMass) {
    hkMatrix3 scaled;
    m_pChassis->getInertiaLocal(scaled);
    for (int c = 0; c < 3; ++c) scaled.getColumn(c).setMul4(m_ChassisMass / oldMass, scaled.getColumn(c));
    m_pChassis->setInertiaLocal(scaled);
  }
  m_pChassis->setMass(m_ChassisMass);
  // Comes after the parts and the wheel filter word are in place, and before the wheel collider's
  // phantom is looked at and added to the world.
  v.init();
  if (world != nullptr && m_pVehicleWheelCollide->m_phantom != nullptr) world->addPhantom(m_pVehicleWheelCollide->m_phantom);
  m_pChassis->addCollisionListener(this);
  hkTransform t;
  m_pChassis->getTransform(t);
  // A phantom with the chassis's shape, starting where the body is. WheeledVehicleUpdate sweeps it
  // to find what the car touched, and the entity set on it below is how a hit is traced back to
  // this car.
  m_pChassisShapePhantom = new hkCachingShapePhantom(
      m_pChassis->getCollidable()->getShape(), t,
      Havok::CalcFilterInfo(Havok::LAYER_VEHICLE_BODY_PHANTOM, GetMaterialCollisionFlagId(), GetUID()));
  Havok::SetEntity(*m_pChassisShapePhantom, this);
  if (world != nullptr) world->addPhantom(m_pChassisShapePhantom);
}

// Undoes BuildHavokVehicle. Whatever is still in a world is taken out before our reference to it
// goes. The action should have left its world already, as the destructor sees to by calling
// RemoveFromPhysicsSim first.
void WheeledVehicle::DestroyHavokVehicle() {
  if (m_pChassis != nullptr && m_pChassis->getWorld() != nullptr) {
    m_pChassis->getWorld()->removeEntity(m_pChassis);
    m_pChassis->removeCollisionListener(this);
  }
  if (m_pChassisShapePhantom != nullptr) {
    if (m_pChassisShapePhantom->getWorld() != nullptr) m_pChassisShapePhantom->getWorld()->removePhantom(m_pChassisShapePhantom);
    Release(m_pChassisShapePhantom);
  }
  Release(m_pHavokWheeledVehicle);
  if (m_pVehicleWheelCollide != nullptr) {
    hkPhantom* phantom = m_pVehicleWheelCollide->m_phantom;
    if (phantom != nullptr && phantom->getWorld() != nullptr) phantom->getWorld()->removePhantom(phantom);
    Release(m_pVehicleWheelCollide);
  }
}

void WheeledVehicle::AddToPhysicsSim() {
  hkWorld* world = ManagerWorld();
  if (world == nullptr || m_pHavokWheeledVehicle == nullptr) return;
  // The manager needs no test of its own here: ManagerWorld gave a world, which it can only get
  // from a manager.
  const Havok::CollisionFilter* filter = Havok::HavokManager::GetSingletonPtr()->mp_CollisionFilter;
  const unsigned int layerMask =
      filter != nullptr ? filter->GetLayerMask(Havok::CalcFilterInfo(Havok::LAYER_VEHICLE_BODY, 0, 0)) : 0xFFFFFFFFu;
  // Made anew each time the car joins, with the layer mask the filter has then, or all bits when
  // there is no filter. The material flag id is used as a bit number and so must be below 32.
  m_collidableInfo.m_detailedFilterInfo = Havok::DetailedFilterInfo(
      Havok::LAYER_VEHICLE_BODY, GetUID(), layerMask, 1u << GetMaterialCollisionFlagId(), nullptr, 0);
  world->addAction(m_pHavokWheeledVehicle);
  // The vehicle takes the entity's place before its motion is reset, so the car enters the
  // simulation where the entity stands and without old speed.
  if (const ZwMatrix* m = GetMatrix()) m_pHavokWheeledVehicle->SetMatrix(*m);
  m_pHavokWheeledVehicle->Prepare();
  m_pHavokWheeledVehicle->ResetMotion();
}

// Only the action leaves; the chassis body and the phantoms stay in the world. IsPhysicsSimEnabled
// is false from then on, so SetMatrix and the like write to the body directly.
void WheeledVehicle::RemoveFromPhysicsSim() {
  if (m_pHavokWheeledVehicle != nullptr && m_pHavokWheeledVehicle->getWorld() != nullptr)
    m_pHavokWheeledVehicle->getWorld()->removeAction(m_pHavokWheeledVehicle);
}

void WheeledVehicle::UsePhysics(bool use) {
  // The wish is kept even when there is no vehicle yet; HandleAttributes reads it once the car is
  // built. The world tests below make a repeated call harmless.
  m_UsePhysics = use ? 1 : 0;
  if (use && m_pHavokWheeledVehicle != nullptr && m_pHavokWheeledVehicle->getWorld() == nullptr)
    AddToPhysicsSim();
  else if (!use && IsPhysicsSimEnabled())
    RemoveFromPhysicsSim();
}

// The chassis's collision quality follows the mode: bullet for the full vehicle, debris otherwise.
// The mode itself is switched last, so the preparation runs while GetMode still gives the old one.
void WheeledVehicle::SetHavokVehicleMode(HavokWheeledVehicleMode mode) {
  if (m_pHavokWheeledVehicle == nullptr || mode == m_pHavokWheeledVehicle->GetMode()) return;
  const hkCollidableQualityType quality =
      mode == FULL_HAVOK_VEHICLE_MODE ? HK_COLLIDABLE_QUALITY_BULLET : HK_COLLIDABLE_QUALITY_DEBRIS;
  if (m_pChassis->getQualityType() != quality) m_pChassis->setQualityType(quality);
  if (mode == FULL_HAVOK_VEHICLE_MODE)
    m_pHavokWheeledVehicle->Prepare();
  else if (mode == SIMPLE_HAVOK_VEHICLE_MODE)
    m_pHavokWheeledVehicle->ResetSimpleUpdates();
  m_pHavokWheeledVehicle->SetMode(mode);
}

// Without a vehicle the answer is the full mode, so that result alone does not prove that a
// vehicle exists.
HavokWheeledVehicleMode WheeledVehicle::GetHavokVehicleMode() const {
  return m_pHavokWheeledVehicle != nullptr ? m_pHavokWheeledVehicle->GetMode() : FULL_HAVOK_VEHICLE_MODE;
}

// ---------------------------------------------------------------------------
// Speeds, boxes and motion

float WheeledVehicle::GetSpeedGUPS() const {
  // The length of the whole velocity, so falling counts as speed too.
  if (m_pChassis == nullptr) return 0.0f;
  hkVector4 v;
  m_pChassis->getLinearVelocity(v);
  return v.length3();
}

float WheeledVehicle::GetStoppingDistanceGU() const {
  const float s = GetSpeedGUPS();
  // This is s + 0.005 s³, so the distance grows much faster than the speed: 10 gives 15 and 20
  // gives 60.
  return s * (0.005f * s * s + 1.0f);
}

void WheeledVehicle::GetVelocity(ZwV3d& out) const {
  // Gives zero for a car without a chassis. GetLinearVelocity has no such test and needs one.
  out = ZwV3d{0.0f, 0.0f, 0.0f};
  if (m_pChassis == nullptr) return;
  hkVector4 v;
  m_pChassis->getLinearVelocity(v);
  Havok::hkVector4_ZwV3d_Copy3(v, out);
}

// The chassis must exist. It is woken first so that a sleeping body takes up the new speed.
void WheeledVehicle::SetLinearVelocity(const ZwV3d& v) {
  m_pChassis->activate();
  m_pChassis->setLinearVelocity(hkVector4(v.x, v.y, v.z));
}

void WheeledVehicle::GetLinearVelocity(ZwV3d& out) const {
  hkVector4 v;
  m_pChassis->getLinearVelocity(v);
  Havok::hkVector4_ZwV3d_Copy3(v, out);
}

void WheeledVehicle::ResetMotion() {
  if (IsPhysicsSimEnabled()) {
    m_pHavokWheeledVehicle->ResetMotion();
  } else if (m_pChassis != nullptr) {
    m_pChassis->activate();
    m_pChassis->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    m_pChassis->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
  }
}

// The entity is moved first and the wheels last, because a wheel's world place is worked out from
// the entity's matrix. The other setters below keep the same order.
void WheeledVehicle::SetMatrix(const ZwMatrix& matrix) {
  Entity::SetMatrix(matrix);
  if (IsPhysicsSimEnabled()) {
    m_pHavokWheeledVehicle->SetMatrix(matrix);
  } else if (m_pChassis != nullptr) {
    hkRotation r;
    // A rigid body's rotation cannot carry scale, so any scale in the matrix is taken out here.
    Havok::ZwMatrix_hkRotation_Copy33_Normalize(matrix, r);
    m_pChassis->setTransform(hkTransform(r, hkVector4(matrix.pos.x, matrix.pos.y, matrix.pos.z)));
  }
  UpdateWheelPositions();
}

void WheeledVehicle::SetPosition(const ZwV3d& pos) {
  Entity::SetPosition(pos);
  if (IsPhysicsSimEnabled())
    m_pHavokWheeledVehicle->SetPosition(pos);
  else if (m_pChassis != nullptr)
    m_pChassis->setPosition(hkVector4(pos.x, pos.y, pos.z));
  UpdateWheelPositions();
}

void WheeledVehicle::SetRotation(const ZwV3d& axis, float angle) {
  Entity::SetRotation(axis, angle);
  if (IsPhysicsSimEnabled()) {
    m_pHavokWheeledVehicle->SetRotation(axis, angle);
  } else if (m_pChassis != nullptr) {
    hkVector4 a(axis.x, axis.y, axis.z);
    // The quaternion needs an axis of length 1, which callers need not supply.
    a.normalize3();
    hkQuaternion q;
    q.setAxisAngle(a, angle);
    m_pChassis->setRotation(q);
  }
  UpdateWheelPositions();
}

void WheeledVehicle::SetRotation(const ZwMatrix& matrix) {
  Entity::SetRotation(matrix);
  if (IsPhysicsSimEnabled()) {
    m_pHavokWheeledVehicle->SetRotation(matrix);
  } else if (m_pChassis != nullptr) {
    hkRotation r;
    Havok::ZwMatrix_hkRotation_Copy33_Normalize(matrix, r);
    hkQuaternion q;
    q.set(r);
    m_pChassis->setRotation(q);
  }
  UpdateWheelPositions();
}

// A relative turn. The entity adds it to its own rotation first, and the result is read back and
// given to the physics as an absolute rotation. That way the two cannot drift apart through
// separate sums.
void WheeledVehicle::Rotate(const ZwV3d& axis, float angle) {
  Entity::Rotate(axis, angle);
  ZwMatrix m;
  GetRotationMatrix(m);
  if (IsPhysicsSimEnabled()) {
    m_pHavokWheeledVehicle->SetRotation(m);
  } else if (m_pChassis != nullptr) {
    hkRotation r;
    Havok::ZwMatrix_hkRotation_Copy33_Normalize(m, r);
    hkQuaternion q;
    q.set(r);
    m_pChassis->setRotation(q);
  }
  UpdateWheelPositions();
}

// The middle of the body's world box. The 0.2 margin widens both sides alike and drops out: -1 to
// 3 becomes -1.2 to 3.2, and the middle is still 1. Without a chassis or a box the entity's own
// answer is used.
void WheeledVehicle::GetCentroid(ZwV3d& out) const {
  ZwV3d lo, hi;
  hkVector4 a, b;
  if (m_pChassis == nullptr || !hkWorld::getAabb(*m_pChassis, 0.2f, a, b)) {
    Entity::GetCentroid(out);
    return;
  }
  Havok::hkVector4_ZwV3d_Copy3(a, lo);
  Havok::hkVector4_ZwV3d_Copy3(b, hi);
  out = ZwV3d{0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z)};
}

void WheeledVehicle::GetAABBMinsMaxs(ZwV3d& mins, ZwV3d& maxs) const {
  hkVector4 a, b;
  const hkWorld* world = m_pChassis != nullptr ? m_pChassis->getWorld() : nullptr;
  // Inside a world the box is widened by that world's collision tolerance; outside one it is the
  // bare shape's.
  const float tolerance = world != nullptr ? world->getCollisionTolerance() : 0.0f;
  if (m_pChassis == nullptr || !hkWorld::getAabb(*m_pChassis, tolerance, a, b)) {
    Entity::GetAABBMinsMaxs(mins, maxs);
    return;
  }
  Havok::hkVector4_ZwV3d_Copy3(a, mins);
  Havok::hkVector4_ZwV3d_Copy3(b, maxs);
}

void WheeledVehicle::GetAABBMinsMaxsRelative(ZwV3d& mins, ZwV3d& maxs) const {
  if (m_pChassis == nullptr || m_pChassis->getCollidable()->getShape() == nullptr) {
    Entity::GetAABBMinsMaxsRelative(mins, maxs);
    return;
  }
  const hkWorld* world = m_pChassis->getWorld();
  hkAabb box;
  // The identity transform gives the box in the body's own space, so it does not change as the car
  // moves or turns.
  m_pChassis->getCollidable()->getShape()->getAabb(hkTransform::getIdentity(),
                                                   world != nullptr ? world->getCollisionTolerance() : 0.0f, box);
  Havok::hkVector4_ZwV3d_Copy3(box.m_min, mins);
  Havok::hkVector4_ZwV3d_Copy3(box.m_max, maxs);
}

// ---------------------------------------------------------------------------
// Wheels and the frame update

void WheeledVehicle::CalcCurrentWheelPositionAndRotationLocal(unsigned int wheel, hkTransform& out) const {
  // The result stays the identity when the car is not simulated or the wheel number is out of
  // range; a caller cannot tell that from a wheel at the origin.
  out.setIdentity();
  if (!IsPhysicsSimEnabled() || wheel >= m_pHavokWheeledVehicle->m_wheelsInfo.size()) return;
  const hkVehicleWheelInfo& w = m_pHavokWheeledVehicle->m_wheelsInfo[wheel];
  const hkVehicleSuspension::SuspensionWheelParameters& s = GetSuspension()->m_wheelParams[wheel];
  hkRotation steer;
  steer.set(w.m_steeringOrientationCs);
  hkRotation spin;
  spin.setAxisAngle(w.m_spinAxisCs, -w.m_spinAngle);
  hkRotation r;
  // The wheel's spin applies first and the steering turns the spinning wheel, so swapping the two
  // would tilt the spin axis wrongly.
  r.setMul(steer, spin);
  out.setRotation(r);
  // The wheel hangs from its hardpoint along the suspension direction. A hardpoint at height 0.5,
  // direction (0, -1, 0) and length 0.3 put it at 0.2. A length of zero or less leaves it at the
  // hardpoint.
  hkVector4 t = s.m_hardpointCs;
  if (w.m_currentSuspensionLength > 0.0f) {
    hkVector4 d;
    d.setMul4(w.m_currentSuspensionLength, s.m_directionCs);
    t.setAdd4(t, d);
  }
  t.m_w = 0.0f;
  out.setTranslation(t);
}

// Takes the wheel from chassis space to the world by multiplying its matrix with the entity's,
// wheel first. Without an entity matrix the chassis-space result is given as it is.
void WheeledVehicle::CalcCurrentWheelPositionAndRotation(unsigned int wheel, ZwMatrixTag& out) const {
  hkTransform local;
  CalcCurrentWheelPositionAndRotationLocal(wheel, local);
  ZwMatrix m;
  Havok::hkTransform_ZwMatrix_Copy44(local, m);
  const ZwMatrix* world = GetMatrix();
  if (world != nullptr)
    ZwMatrixMultiply(&out, &m, world);
  else
    out = m;
}

void WheeledVehicle::WheeledVehicleUpdate() {
  if (!IsInitialized()) return;
  const ZwMatrix* current = GetMatrix();
  // Must be read before SetMatrixNoScale overwrites it, since this is where the sweep starts.
  const ZwV3d oldPos = current != nullptr ? current->pos : ZwV3d{0.0f, 0.0f, 0.0f};
  // A sleeping body would not answer the pedal, so any accelerator input wakes it.
  if (!m_pChassis->isActive() && m_pInputComponent->getAcceleratorPedalInput() != 0.0f) m_pChassis->activate();
  ZwMatrix m;
  m_pHavokWheeledVehicle->GetMatrix(m);
  SetMatrixNoScale(m);
  if (m_pChassisShapePhantom == nullptr) return;
  hkTransform t;
  m_pChassis->getTransform(t);
  // The sweep starts at the old position but with the new rotation. It is a straight move, and the
  // turn made during the frame is not swept.
  hkTransform from = t;
  from.setTranslation(hkVector4(oldPos.x, oldPos.y, oldPos.z));
  m_pChassisShapePhantom->setTransform(from);
  if (m_pChassisShapePhantom->getWorld() == nullptr) return;
  hkLinearCastInput input;
  input.m_to = t.getTranslation();
  input.m_maxExtraPenetration = 1.1920929e-07f;
  input.m_startPointTolerance = 1.1920929e-07f;
  hkAllCdPointCollector hits;
  m_pChassisShapePhantom->setPositionAndLinearCast(from.getTranslation(), input, hits, nullptr);
  // Leaves the phantom at the body's present place, wherever the cast put it.
  m_pChassisShapePhantom->setTransform(t);
  // The owner type handed on is that of the car's collidable in the hit: 2
  // for a phantom, 1 for a body (as the character proxy tells them apart).
  const auto typeOf = [](const hkCollidable* own) {
    return dynamic_cast<const hkPhantom*>(own->getOwner()) != nullptr ? 2 : 1;
  };
  for (int i = 0; i < hits.getNumHits(); ++i) {
    const hkRootCdPoint& hit = hits.getHits()[i];
    Entity* a = Havok::GetEntity(*hit.m_rootCollidableA->getOwner());
    Entity* b = Havok::GetEntity(*hit.m_rootCollidableB->getOwner());
    // Hits without an entity on both sides are passed over, as are those between two parts of this
    // same car.
    if (a == nullptr || b == nullptr || a == b) continue;
    // The other entity is told, with this car as the toucher, whichever side of the hit the car is
    // on. Touch is called per contact point, so one entity can get several calls in a frame.
    if (a == this)
      b->Touch(this, typeOf(hit.m_rootCollidableA), hit);
    else if (b == this)
      a->Touch(this, typeOf(hit.m_rootCollidableB), hit);
  }
}

// Lets code that knows only a Base object run the car's update; objects that are not a
// WheeledVehicle are passed over.
void WheeledVehicle::WheeledVehicleUpdate(TULM::Framework::Base& object) {
  if (auto* v = TULM::Framework::_QueryInterface<WheeledVehicle>(&object, kClassId)) v->WheeledVehicleUpdate();
}

// Refreshes the wheels alone, without copying the body's matrix or sweeping for touches. It does
// nothing until the vehicle has been built.
void WheeledVehicle::WheeledVehicleUpdateWheels(TULM::Framework::Base& object) {
  if (auto* v = TULM::Framework::_QueryInterface<WheeledVehicle>(&object, kClassId))
    if (v->IsInitialized()) v->UpdateWheelPositions();
}

}  // namespace TULM::Vehicles

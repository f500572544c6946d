/*
 * Advances a wheeled vehicle by one physics step at a time, in full, simple or linear mode.
 * applyAction is the entry: it takes scratch memory, refreshes the wheel contacts and the up
 * vector, updates the kit's components, moves the chassis and gives the scratch back. Simple mode
 * saves work between full steps by reusing what the last one left behind: the contacts in
 * m_wheelsInfo, m_upVector, and the ticker and flags that decide when the next full step falls
 * due. The setters place the chassis from outside, and Prepare fills in the wheel contacts before
 * the first step.
 */
#include "physics/havok_wheeled_vehicle.h"

#include <cmath>

#include "physics/conversions.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_manager.h"
#include "physkit/memory.h"

namespace TULM::Vehicles {

const hkVector4 kDefaultVehicleWorldUp(0.0f, 1.0f, 0.0f, 0.0f);
// With 5, one step in six is full: the ticker is 0 on the full step, is then set to 5, and counts
// 5, 4, 3, 2, 1 through the steps between.
int gSimpleVehicleUpdateDelay = 5;

namespace {

constexpr float kEpsilon = 1.1920929e-07f;
constexpr float kCos3Degrees = 0.99862951f;
// Simple mode's speed scale (not m_maxForwardSpeed) and speed limits.
constexpr float kSimpleSpeedScale = 80.0f;
// These limits cut the speed hard, while the scale of 80 only thins out the acceleration: at 60 a
// quarter of it is still left, so it is the limit that ends the gain.
constexpr float kSimpleMaxForward = 60.0f;
constexpr float kSimpleMaxBackward = -10.0f;

// A column of the chassis rotation is that local axis in world space; column 2 is the one used as
// forward here.
hkVector4 ChassisAxis(const hkRigidBody& body, int column) {
  hkTransform t;
  body.getTransform(t);
  return t.getRotation().getColumn(column);
}

// Clears w as well, because the four-component sums made with these vectors would carry it along.
void Normalise3(hkVector4& v) {
  v.normalize3();
  v.m_w = 0.0f;
}

// Turns the manager's counterforce into an impulse for this step, force times step time. Without a
// manager nothing is applied and gravity acts as usual.
void AntiGravity(hkRigidBody* body, const hkStepInfo& step) {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  if (manager == nullptr) return;
  hkVector4 force;
  manager->CalculateAntiGravityForce(force, body, step);
  hkVector4 impulse;
  impulse.setMul4(step.m_deltaTime, force);
  body->applyLinearImpulse(impulse);
}

}  // namespace

// The front offset is the largest z of the shape's box in chassis space; it keeps its default of 0
// when there is no chassis or no shape.
HavokWheeledVehicle::HavokWheeledVehicle(hkRigidBody* chassis) : hkVehicleInstance(chassis) {
  m_upVector = kDefaultVehicleWorldUp;
  if (chassis != nullptr && chassis->getCollidable()->getShape() != nullptr) {
    hkAabb box;
    chassis->getCollidable()->getShape()->getAabb(hkTransform::getIdentity(), 0.0f, box);
    m_fFrontOffset = box.m_max.m_z;
  }
  ResetSimpleUpdates();
}

// The wheelbase is the z distance from wheel 2 to wheel 0, so hardpoints at 1.4 and -1.3 give 2.7.
// It is signed, and stays 0 with fewer than three wheels, in which case simple mode does not
// steer.
void HavokWheeledVehicle::init() {
  hkVehicleInstance::init();
  if (m_suspension != nullptr && m_suspension->m_wheelParams.size() > 2)
    m_wheelbaseLength = m_suspension->m_wheelParams[0].m_hardpointCs.m_z - m_suspension->m_wheelParams[2].m_hardpointCs.m_z;
}

// Counts the contacts left by the last collision update, which in simple mode may be several steps
// old.
int HavokWheeledVehicle::CountNumWheelsInContact() const {
  int n = 0;
  for (const WheelInfo& w : m_wheelsInfo)
    if (w.m_contactBody != nullptr) ++n;
  return n;
}

// Makes the next simple step a full one. The order matters: the changing flag has to be copied
// into its "was" flag before it is cleared.
void HavokWheeledVehicle::ResetSimpleUpdates() {
  m_hkVehicleFlags |= FORCE_FULL_BODY_UPDATE;
  if (m_hkVehicleFlags & UP_VECTOR_CHANGING)
    m_hkVehicleFlags |= UP_VECTOR_WAS_CHANGING;
  else
    m_hkVehicleFlags &= ~UP_VECTOR_WAS_CHANGING;
  m_simpleUpdateTicker = 0;
  m_hkVehicleFlags &= ~UP_VECTOR_CHANGING;
}

// Takes per-wheel arrays from the thread's stack memory for the length of one call. Whoever calls
// this must call ReturnScratch on the same thread before leaving.
void HavokWheeledVehicle::TakeScratch(bool collisionOnly) {
  const int n = getNumWheels();
  hkThreadMemory& memory = hkThreadMemory::getInstance();
  m_scratch.m_collisionInfo = static_cast<hkVehicleWheelCollide::CollisionDetectionWheelOutput*>(memory.allocateStack(
      static_cast<int>(sizeof(hkVehicleWheelCollide::CollisionDetectionWheelOutput)) * n));
  // The stack hands out raw memory, so each output is constructed in place; without a wheel
  // collider these default values are what the wheels are updated from.
  for (int i = 0; i < n; ++i) new (&m_scratch.m_collisionInfo[i]) hkVehicleWheelCollide::CollisionDetectionWheelOutput();
  if (collisionOnly) return;
  const int bytes = static_cast<int>(sizeof(float)) * n;
  m_scratch.m_transmittedTorques = static_cast<float*>(memory.allocateStack(bytes));
  m_scratch.m_suspensionForces = static_cast<float*>(memory.allocateStack(bytes));
  m_scratch.m_brakingTorques = static_cast<float*>(memory.allocateStack(bytes));
  for (int i = 0; i < n; ++i)
    m_scratch.m_transmittedTorques[i] = m_scratch.m_suspensionForces[i] = m_scratch.m_brakingTorques[i] = 0.0f;
}

void HavokWheeledVehicle::ReturnScratch() {
  hkThreadMemory& memory = hkThreadMemory::getInstance();
  // In the reverse order of taking.
  if (m_scratch.m_brakingTorques != nullptr) memory.deallocateStack(m_scratch.m_brakingTorques);
  if (m_scratch.m_suspensionForces != nullptr) memory.deallocateStack(m_scratch.m_suspensionForces);
  if (m_scratch.m_transmittedTorques != nullptr) memory.deallocateStack(m_scratch.m_transmittedTorques);
  if (m_scratch.m_collisionInfo != nullptr) memory.deallocateStack(m_scratch.m_collisionInfo);
  // Nulls mark what is not taken, so that after a collision-only take ReturnScratch does not free
  // the three float arrays.
  m_scratch.m_brakingTorques = m_scratch.m_suspensionForces = m_scratch.m_transmittedTorques = nullptr;
  m_scratch.m_collisionInfo = nullptr;
}

// Runs one wheel collision outside the simulation, with a step of a thirtieth of a second, without
// moving the chassis. The reset comes first, since its force flag makes simple mode take the full
// path here. In linear mode no contacts are updated.
void HavokWheeledVehicle::Prepare() {
  ResetSimpleUpdates();
  if (!isInitialised()) return;
  TakeScratch(true);
  hkStepInfo step;
  step.m_deltaTime = 0.033333335f;
  step.m_invDeltaTime = 30.0f;
  updateBodiesInfo(step);
  ReturnScratch();
}

void HavokWheeledVehicle::ForceActivate() { m_chassis->activate(); }

// Called first by each setter that places the chassis, so a fixed chassis turns dynamic and active
// before it gets its new pose.
void HavokWheeledVehicle::MakeDynamicIfFixed() {
  if (m_chassis->getMotionType() == hkMotion::MOTION_FIXED)
    m_chassis->setMotionType(hkMotion::MOTION_DYNAMIC, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                             HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
}

void HavokWheeledVehicle::SetMatrix(const ZwMatrixTag& matrix) {
  MakeDynamicIfFixed();
  hkRotation r;
  Havok::ZwMatrix_hkRotation_Copy33_Normalize(matrix, r);
  hkVector4 p;
  Havok::ZwV3d_hkVector4_Copy3W1(matrix.pos, p);
  p.m_w = 0.0f;
  m_chassis->setTransform(hkTransform(r, p));
}

void HavokWheeledVehicle::SetPosition(const ZwV3d& position) {
  MakeDynamicIfFixed();
  hkVector4 p;
  Havok::ZwV3d_hkVector4_Copy3W1(position, p);
  p.m_w = 0.0f;
  m_chassis->setPosition(p);
}

// The axis may have any length but zero, as it is normalised here; the angle is in radians.
void HavokWheeledVehicle::SetRotation(const ZwV3d& axis, float radians) {
  MakeDynamicIfFixed();
  hkVector4 a(axis.x, axis.y, axis.z);
  a.normalize3();
  hkQuaternion q;
  q.setAxisAngle(a, radians);
  m_chassis->setRotation(q);
}

void HavokWheeledVehicle::SetRotation(const ZwMatrixTag& matrix) {
  MakeDynamicIfFixed();
  hkRotation r;
  Havok::ZwMatrix_hkRotation_Copy33_Normalize(matrix, r);
  hkQuaternion q;
  q.set(r);
  m_chassis->setRotation(q);
}

void HavokWheeledVehicle::GetMatrix(ZwMatrixTag& out) const {
  hkTransform t;
  m_chassis->getTransform(t);
  Havok::hkTransform_ZwMatrix_Copy44(t, out);
}

// Wakes the chassis and stops its turning, but leaves it a slight fall of 0.05 rather than a
// velocity of zero.
void HavokWheeledVehicle::ResetMotion() {
  m_chassis->activate();
  m_chassis->setLinearVelocity(hkVector4(0.0f, -0.05f, 0.0f));
  m_chassis->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
}

void HavokWheeledVehicle::ClearTireSlipValues() {
  for (WheelInfo& w : m_wheelsInfo) {
    w.m_skidEnergyDensity = 0.0f;
    w.m_sideForce = 0.0f;
    w.m_forwardSlipVelocity = 0.0f;
    w.m_sideSlipVelocity = 0.0f;
  }
}

void HavokWheeledVehicle::applyAction(const hkStepInfo& step) {
  if (!isInitialised()) return;
  TakeScratch(false);
  // Judged by the contacts of the step before. With fewer than three wheels down the ticker is
  // held at 0, so simple mode looks for the ground on each step instead of trusting old contacts.
  if (CountNumWheelsInContact() < 3) m_simpleUpdateTicker = 0;
  updateBodiesInfo(step);
  updateComponents(step);
  doSimulationStep(step);
  // Counted down only after the step, because both updateBodiesInfo and doSimulationStep must see
  // the same ticker value.
  if (m_simpleUpdateTicker <= 0)
    m_simpleUpdateTicker = gSimpleVehicleUpdateDelay;
  else
    --m_simpleUpdateTicker;
  ReturnScratch();
}

void HavokWheeledVehicle::updateBodiesInfo(const hkStepInfo& step) {
  switch (m_Mode) {
    case FULL_HAVOK_VEHICLE_MODE:
      updateBodiesInfo_Full(step);
      break;
    case SIMPLE_HAVOK_VEHICLE_MODE:
      // A changing up vector also brings a fresh collision pass, but not the full simulation,
      // which depends on the ticker alone.
      if ((m_hkVehicleFlags & FORCE_FULL_BODY_UPDATE) || m_simpleUpdateTicker == 0 ||
          (m_hkVehicleFlags & UP_VECTOR_CHANGING)) {
        updateBodiesInfo_Full(step);
        updateBodiesInfo_UpVector();
        m_hkVehicleFlags &= ~FORCE_FULL_BODY_UPDATE;
      } else {
        updateBodiesInfo_WheelSpin();
      }
      break;
    case LINEAR_HAVOK_VEHICLE_MODE:
      break;
  }
}

// The order is fixed: wheel positions are brought up to date, then collided, then the results are
// copied to the wheels, and the spin axes follow from those.
void HavokWheeledVehicle::updateBodiesInfo_Full(const hkStepInfo& step) {
  updateBeforeCollisionDetection();
  if (m_wheelCollide != nullptr) m_wheelCollide->collideWheels(step.m_deltaTime, this, m_scratch.m_collisionInfo);
  updateWheelsFromCollision(m_scratch.m_collisionInfo);
  updateBodiesInfo_WheelSpin();
}

void HavokWheeledVehicle::updateBodiesInfo_WheelSpin() { updateWheelSpinAxes(); }

void HavokWheeledVehicle::updateBodiesInfo_UpVector() {
  const hkVector4 old = m_upVector;
  hkVector4 up = kDefaultVehicleWorldUp;
  // The four contact points form two triangles whose normals are added. For points 0 to 3 at
  // (1,0,1.5), (-1,0,1.5), (1,0,-1.5) and (-1,0,-1.5) each cross product is (0,6,0), the sum
  // (0,12,0), and up becomes (0,1,0).
  if (CountNumWheelsInContact() >= 2 && m_wheelsInfo.size() >= 4) {
    const hkVector4& p0 = m_wheelsInfo[0].m_contactPoint.m_position;
    const hkVector4& p1 = m_wheelsInfo[1].m_contactPoint.m_position;
    const hkVector4& p2 = m_wheelsInfo[2].m_contactPoint.m_position;
    const hkVector4& p3 = m_wheelsInfo[3].m_contactPoint.m_position;
    hkVector4 a, b, c, d, x, y;
    a.setSub4(p2, p0);
    b.setSub4(p1, p0);
    c.setSub4(p1, p3);
    d.setSub4(p2, p3);
    x.setCross(a, b);
    y.setCross(c, d);
    hkVector4 sum;
    sum.setAdd4(x, y);
    const float length2 = sum.m_x * sum.m_x + sum.m_y * sum.m_y + sum.m_z * sum.m_z + sum.m_w * sum.m_w;
    // Points that nearly coincide give a sum too short to have a direction; the world's up then
    // stands.
    if (length2 > 0.1f) {
      Normalise3(sum);
      up = sum;
    }
  }
  m_upVector = up;
  if (m_hkVehicleFlags & UP_VECTOR_CHANGING)
    m_hkVehicleFlags |= UP_VECTOR_WAS_CHANGING;
  else
    m_hkVehicleFlags &= ~UP_VECTOR_WAS_CHANGING;
  // A turn of more than three degrees since the last update marks the vector as changing, which
  // forces another update on the next step until it settles.
  if (old.dot3(up) < kCos3Degrees)
    m_hkVehicleFlags |= UP_VECTOR_CHANGING;
  else
    m_hkVehicleFlags &= ~UP_VECTOR_CHANGING;
}

// The kit's update comes first, since clearing the slip before it would let it leave new values
// behind. The wheel spin of the simple step then follows from the chassis velocity alone.
void HavokWheeledVehicle::updateComponents(const hkStepInfo& step) {
  hkVehicleInstance::updateComponents(step, m_scratch);
  if (m_Mode == SIMPLE_HAVOK_VEHICLE_MODE) ClearTireSlipValues();
}

void HavokWheeledVehicle::doSimulationStep(const hkStepInfo& step) {
  const bool support = (m_hkVehicleFlags & HAS_SUPPORT_GEOMETRY) != 0;
  switch (m_Mode) {
    case SIMPLE_HAVOK_VEHICLE_MODE:
      if (m_simpleUpdateTicker == 0 && support)
        simulateVehicle(step, m_scratch);
      else
        doSimulationStep_SimpleInBetween(step);
      break;
    case LINEAR_HAVOK_VEHICLE_MODE:
      doSimulationStep_Linear(step);
      break;
    case FULL_HAVOK_VEHICLE_MODE:
      if (support)
        simulateVehicle(step, m_scratch);
      else
        applyVehicle_AntiGrav(step);
      break;
  }
}

// With the velocities at zero, the impulse against gravity is all that acts here, so the chassis
// stays where it is for the step.
void HavokWheeledVehicle::applyVehicle_AntiGrav(const hkStepInfo& step) {
  hkVehicleInstance::updateComponents(step, m_scratch);
  m_chassis->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
  m_chassis->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
  AntiGravity(m_chassis, step);
  if (m_Mode == FULL_HAVOK_VEHICLE_MODE) ClearTireSlipValues();
}

void HavokWheeledVehicle::applyAntiGravityAndHardKeyframe(const hkVector4& position, const hkQuaternion& rotation,
                                                          const hkStepInfo& step, hkRigidBody* body) {
  // The keyframe sets the velocities that reach the pose in one step. The impulse has to come
  // after it, or it would be overwritten.
  hkKeyFrameUtility::applyHardKeyFrame(position, rotation, step.m_invDeltaTime, body);
  AntiGravity(body, step);
}

// Aims one step ahead: at a velocity of 12 and a step of 1/60 the target lies 0.2 further on. The
// rotation asked for is the current one, so any spin is stopped.
void HavokWheeledVehicle::doSimulationStep_Linear(const hkStepInfo& step) {
  hkVector4 v, p;
  m_chassis->getLinearVelocity(v);
  p.setMul4(step.m_deltaTime, v);
  p.setAdd4(m_chassis->getPosition(), p);
  hkQuaternion q;
  m_chassis->getRotation(q);
  applyAntiGravityAndHardKeyframe(p, q, step, m_chassis);
}

void HavokWheeledVehicle::doSimulationStep_SimpleInBetween(const hkStepInfo& step) {
  hkVector4 v;
  m_chassis->getLinearVelocity(v);
  const float dt = step.m_deltaTime;
  // A missing status, or one of another type, counts as no input, and the car rolls on at its
  // forward speed.
  const auto* status = dynamic_cast<const DefaultWheeledDriverInputStatus*>(m_deviceStatus);
  const float accelerator = status != nullptr ? status->m_accelerator : 0.0f;
  const float brake = status != nullptr ? status->m_brake : 0.0f;
  const bool handbrake = status != nullptr && status->m_handbrakeButtonPressed;
  const bool reverse = status != nullptr && status->m_reverseButtonPressed;

  const float steer = -m_mainSteeringAngle;
  float speed;
  // Ground is loaded but no wheel touches it: the up vector leans a fifth of the way towards the
  // world's up on each such step.
  if ((m_hkVehicleFlags & HAS_SUPPORT_GEOMETRY) && CountNumWheelsInContact() == 0) {
    speed = v.length3();
    hkVector4 a, b;
    a.setMul4(0.8f, m_upVector);
    b.setMul4(0.2f, kDefaultVehicleWorldUp);
    m_upVector.setAdd4(a, b);
    Normalise3(m_upVector);
  } else {
    const float acc = handbrake ? 0.0f : accelerator;
    const float fwd = v.dot3(ChassisAxis(*m_chassis, 2));
    float throttle = reverse ? -acc : acc;
    // The brake works against the travel; at a standstill it holds.
    if (fwd > 0.0f)
      throttle -= brake;
    else if (fwd < 0.0f)
      throttle += brake;
    // Acceleration fades with forward speed. At 20, with full throttle, 30 of acceleration and a
    // step of 1/60, the gain is 0.5 * 60 / 80 = 0.375. Going backwards it does not fade.
    speed = fwd + dt * m_maxAcceleration * throttle * (kSimpleSpeedScale - std::fmax(fwd, 0.0f)) / kSimpleSpeedScale;
    // Crossing zero stops the car for this step, so braking cannot turn forward travel into
    // reverse travel.
    if ((speed < 0.0f && fwd > 0.0f) || (fwd < 0.0f && speed > 0.0f)) speed = 0.0f;
    // The handbrake takes away twice the step time as a share: at 1/60 a speed of 10 drops to
    // about 9.67. Below 0.2 the car stops outright.
    if (handbrake) speed = std::fabs(speed) < 0.2f ? 0.0f : speed * (1.0f - std::fmin(2.0f * dt, 1.0f));
  }
  hkVector4 forwardWs;
  getWorldForward(forwardWs);
  for (int i = 0; i < getNumWheels(); ++i) {
    WheelInfo& wheel = m_wheelsInfo[i];
    if (m_isFixed[i] != 0) {
      wheel.m_spinVelocity = 0.0f;
      continue;
    }
    const float radius = m_data->m_wheelParams[i].m_radius;
    // Spin is ground speed over radius, so 10 over 0.4 gives 25 radians per second; a wheel
    // without a radius does not spin.
    wheel.m_spinVelocity = radius > 0.0f ? (v.dot3(forwardWs) + wheel.m_forwardSlipVelocity) / radius : 0.0f;
    wheel.m_spinAngle += wheel.m_spinVelocity * dt;
  }
  if (speed < kSimpleMaxBackward) speed = kSimpleMaxBackward;
  if (speed > kSimpleMaxForward) speed = kSimpleMaxForward;
  keyframeSimpleVehicle(step, speed, steer, m_upVector);
}

void HavokWheeledVehicle::keyframeSimpleVehicle(const hkStepInfo& step, float speed, float steer,
                                                const hkVector4& up) {
  const float dt = step.m_deltaTime;
  const hkVector4 f = ChassisAxis(*m_chassis, 2);
  const float d = f.dot3(up);
  const bool support = (m_hkVehicleFlags & HAS_SUPPORT_GEOMETRY) != 0;
  hkVector4 velocity;
  // Takes the part of forward that lies in the ground plane, so the car follows a slope. Within
  // about eight degrees of the up vector that part is too short to normalise well, and plain
  // forward is used.
  if (std::fabs(d) < 0.99f) {
    hkVector4 du;
    du.setMul4(d, up);
    velocity.setSub4(f, du);
    Normalise3(velocity);
    velocity.setMul4(speed, velocity);
  } else {
    velocity.setMul4(speed, f);
  }
  // Without loaded ground the height is kept, or a tilted chassis would climb or sink.
  if (!support) velocity.m_y = 0.0f;
  // In the air above loaded ground nothing is keyframed: the car keeps its velocity and only
  // gravity is cancelled.
  if (support && CountNumWheelsInContact() == 0) {
    AntiGravity(m_chassis, step);
    return;
  }
  hkQuaternion rotation;
  m_chassis->getRotation(rotation);
  // No turn while the wheelbase is (next to) zero.
  if (std::fabs(steer) > kEpsilon && std::fabs(d) < 0.99f && std::fabs(m_wheelbaseLength) >= kMinWheelbase) {
    // Bicycle steering: speed 10, step 1/60, steer 0.3 and wheelbase 2.5 give a yaw of about 0.02
    // radians. A negative speed turns the other way.
    const float yaw = dt * speed * std::sin(steer) / m_wheelbaseLength;
    hkRotation current;
    current.set(rotation);
    hkRotation turn;
    turn.setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), yaw);
    hkRotation q;
    // The turn is multiplied on the right, so it goes about the chassis's own y axis, not the
    // world's.
    q.setMul(current, turn);
    const hkVector4 f2 = q.getColumn(2);
    hkVector4 x, z;
    // Builds the axes anew from up and the turned forward, so the chassis stands exactly on the up
    // vector and the matrix stays orthonormal.
    x.setCross(up, f2);
    Normalise3(x);
    z.setCross(x, up);
    hkRotation target;
    target.getColumn(0) = x;
    target.getColumn(1) = up;
    target.getColumn(1).m_w = 0.0f;
    target.getColumn(2) = z;
    rotation.set(target);
  }
  hkVector4 position;
  position.setMul4(dt, velocity);
  position.setAdd4(m_chassis->getPosition(), position);
  applyAntiGravityAndHardKeyframe(position, rotation, step, m_chassis);
}

}  // namespace TULM::Vehicles

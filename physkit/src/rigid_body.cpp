/*
 * Puts the hk rigid body interface on top of a Bullet body that each hkRigidBody creates and
 * deletes. Pose, velocity, damping and friction live in Bullet and are read back from there, while
 * motion type, mass, inertia, quality and deactivator are stored on this side and pushed over by
 * the apply methods. A change to one of those stored values reaches Bullet only when its apply
 * method runs. Quality and deactivator also depend on the world the body is in. The remaining
 * helpers turn a target pose into velocities, scale inverse masses for a contact and compute
 * inertia for shapes.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "world_impl.h"

namespace {
// Any type other than these three counts as dynamic, including one added later. Callers that need
// a body Bullet will really move also check for a positive mass.
bool isDynamic(hkMotion::MotionType t) {
  return t != hkMotion::MOTION_FIXED && t != hkMotion::MOTION_KEYFRAMED && t != hkMotion::MOTION_INVALID;
}
}  // namespace

// The stored mass outlives a change of type: a body of mass 10 made keyframed reports 0 here, and
// 10 again once it is dynamic.
hkReal hkMotion::getMass() const { return isDynamic(m_type) ? m_mass : 0.0f; }

hkRigidBodyCinfo::hkRigidBodyCinfo() {
  m_inertiaTensor.setIdentity();
  m_rotation.setIdentity();
}

// Sends no deletion notice itself. The derived destructor calls notifyDeleted, because by the time
// this one runs the derived part is gone.
hkEntity::~hkEntity() = default;

// A listener told of the deletion may remove itself meanwhile.
void hkEntity::notifyDeleted() {
  // The second bounds check covers a callback that removes several listeners. With three listed,
  // if the last one's callback leaves a single entry, index 1 is skipped and index 0 is still
  // told.
  for (int i = m_entityListeners.Size() - 1; i >= 0; --i)
    if (i < m_entityListeners.Size()) m_entityListeners[i]->entityDeletedCallback(this);
}

void hkEntity::addEntityListener(hkEntityListener* listener) { m_entityListeners.Add(listener); }

void hkEntity::removeEntityListener(hkEntityListener* listener) { m_entityListeners.Remove(listener); }

void hkEntity::activate() {
  btCollisionObject* o = getBulletObject();
  // Passing true forces activation, since Bullet otherwise ignores the call for kinematic bodies.
  if (o && !o->isStaticObject()) o->activate(true);
}

void hkEntity::deactivate() {
  btCollisionObject* o = getBulletObject();
  if (!o || o->isStaticOrKinematicObject()) return;
  // Bullet's setActivationState does nothing while the state is DISABLE_DEACTIVATION, so that
  // state has to be forced away before the body can be put to sleep.
  if (o->getActivationState() == DISABLE_DEACTIVATION) o->forceActivationState(ACTIVE_TAG);
  o->setActivationState(ISLAND_SLEEPING);
}

bool hkEntity::isActive() const {
  const btCollisionObject* o = getBulletObject();
  return o && !o->isStaticObject() && o->isActive();
}

// Kept apart from m_entityListeners: a collision listener gets no entityDeletedCallback unless it
// is also added as an entity listener.
void hkEntity::addCollisionListener(hkCollisionListener* listener) { m_listeners.Add(listener); }

void hkEntity::removeCollisionListener(hkCollisionListener* listener) { m_listeners.Remove(listener); }

hkRigidBody::hkRigidBody(const hkRigidBodyCinfo& info) {
  // Must come before the new below, because btRigidBody takes its memory through Bullet's
  // allocator.
  physkit::InstallBulletAllocator();
  // Starts as a massless body with an empty shape and no motion state. The real shape is passed to
  // bindCollidable, and the mass and inertia come with applyMotionToBullet.
  btRigidBody::btRigidBodyConstructionInfo ci(0.0f, nullptr, physkit::EmptyShape());
  ci.m_friction = info.m_friction;
  ci.m_restitution = info.m_restitution;
  ci.m_linearDamping = info.m_linearDamping;
  ci.m_angularDamping = info.m_angularDamping;
  ci.m_startWorldTransform = physkit::ToBt(hkTransform(info.m_rotation, info.m_position));
  m_body = new btRigidBody(ci);
  bindCollidable(m_body, info.m_shape, info.m_collisionFilterInfo);
  m_motion.m_type = info.m_motionType;
  m_motion.m_mass = info.m_mass;
  m_motion.m_inertiaLocal = info.m_inertiaTensor;
  m_qualityType = info.m_qualityType;
  m_deactivatorType = info.m_deactivatorType;
  m_centerOfMassLocal = info.m_centerOfMass;
  // Needs m_motion filled in first, and has to precede the velocities: for a body that is not
  // dynamic it zeroes them, so a keyframed body would lose the starting velocity given in the
  // info.
  applyMotionToBullet();
  m_body->setLinearVelocity(physkit::ToBt(info.m_linearVelocity));
  m_body->setAngularVelocity(physkit::ToBt(info.m_angularVelocity));
}

hkRigidBody::~hkRigidBody() {
  // Told while the body is still whole.
  notifyDeleted();
  delete m_body;
}

// Rebuilds Bullet's flags, mass, inertia and activation state from m_motion. It is run after each
// change to type, mass or inertia, and may be repeated freely, but it also resets the activation
// state and, for bodies that are not dynamic, the velocities.
void hkRigidBody::applyMotionToBullet() {
  int flags = m_body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
  const hkMotion::MotionType t = m_motion.m_type;
  // A dynamic type with a mass of zero or less takes the other branch and becomes static in
  // Bullet.
  if (isDynamic(t) && m_motion.m_mass > 0.0f) {
    // Bullet keeps a diagonal inertia in the body's frame.
    const hkMatrix3& I = m_motion.m_inertiaLocal;
    m_body->setCollisionFlags(flags);
    // Only the diagonal reaches Bullet, which stores its inverse: 2, 4 and 5 become 0.5, 0.25 and
    // 0.2. Off-diagonal entries stay in m_inertiaLocal alone.
    m_body->setMassProps(m_motion.m_mass, btVector3(I(0, 0), I(1, 1), I(2, 2)));
    m_body->forceActivationState(ACTIVE_TAG);
  } else {
    flags |= (t == hkMotion::MOTION_KEYFRAMED) ? btCollisionObject::CF_KINEMATIC_OBJECT
                                               : btCollisionObject::CF_STATIC_OBJECT;
    // Bullet's zero mass marks the body static; the flags come after it so
    // that a keyframed body stays kinematic only.
    m_body->setMassProps(0.0f, btVector3(0, 0, 0));
    m_body->setCollisionFlags(flags);
    // Clears what is left from a time as a dynamic body, so that it does not go on drifting as a
    // keyframed one.
    m_body->setLinearVelocity(btVector3(0, 0, 0));
    m_body->setAngularVelocity(btVector3(0, 0, 0));
    // A keyframed body must not fall asleep between two keyframes, while a fixed one has nothing
    // to simulate.
    m_body->forceActivationState(t == hkMotion::MOTION_KEYFRAMED ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  }
  // setMassProps changes only the local inverse inertia; the world-space tensor has to be rebuilt
  // from it and the current rotation.
  m_body->updateInertiaTensor();
}

void hkRigidBody::getCinfo(hkRigidBodyCinfo& info) const {
  info.m_collisionFilterInfo = getCollidable()->getCollisionFilterInfo();
  info.m_shape = getCollidable()->getShape();
  const btTransform& t = m_body->getWorldTransform();
  info.m_position = physkit::FromBt(t.getOrigin());
  const btQuaternion q = t.getRotation();
  info.m_rotation = hkQuaternion(q.x(), q.y(), q.z(), q.w());
  info.m_linearVelocity = physkit::FromBt(m_body->getLinearVelocity());
  info.m_angularVelocity = physkit::FromBt(m_body->getAngularVelocity());
  info.m_inertiaTensor = m_motion.m_inertiaLocal;
  info.m_centerOfMass = m_centerOfMassLocal;
  // Takes the stored mass, not getMass(), which would give 0 for a keyframed body and lose the
  // mass in a clone.
  info.m_mass = m_motion.m_mass;
  info.m_linearDamping = m_body->getLinearDamping();
  info.m_angularDamping = m_body->getAngularDamping();
  info.m_friction = m_body->getFriction();
  info.m_restitution = m_body->getRestitution();
  info.m_motionType = m_motion.m_type;
  info.m_qualityType = m_qualityType;
  info.m_deactivatorType = m_deactivatorType;
}

// The copy starts from the current pose and velocities, and gets the properties and user data.
// Listeners are not carried over, and the copy is not added to a world here.
hkRigidBody* hkRigidBody::clone() const {
  hkRigidBodyCinfo info;
  getCinfo(info);
  auto* copy = new hkRigidBody(info);
  copy->copyProperties(*this);
  copy->setUserData(getUserData());
  return copy;
}

void hkRigidBody::setMotionType(hkMotion::MotionType type, hkEntityActivation activation,
                                hkUpdateCollisionFilterOnEntityMode) {
  // A call with the current type ends here, before the activation argument is looked at.
  if (type == m_motion.m_type) return;
  btDiscreteDynamicsWorld* world = getWorld() ? getWorld()->getImpl()->m_world : nullptr;
  // Bullet decides as a body is added whether it belongs among the static or the moving ones, and
  // gives it gravity then. The type is therefore changed while the body is out of the world.
  if (world) world->removeRigidBody(m_body);
  m_motion.m_type = type;
  applyMotionToBullet();
  if (world) world->addRigidBody(m_body);
  // Runs after the body is added again, as adding can change its activation state. Fixed and
  // keyframed bodies without a request keep the state they already have.
  if (activation == HK_ENTITY_ACTIVATION_DO_ACTIVATE)
    activate();
  else if (isDynamic(type))
    deactivate();
}

// The inertia is not scaled along with the mass. On a keyframed body the value is kept for a later
// change of type, and the velocities are zeroed on the way.
void hkRigidBody::setMass(hkReal mass) {
  m_motion.m_mass = mass;
  applyMotionToBullet();
}

hkReal hkRigidBody::getFriction() const { return m_body->getFriction(); }
void hkRigidBody::setFriction(hkReal friction) { m_body->setFriction(friction); }
hkReal hkRigidBody::getRestitution() const { return m_body->getRestitution(); }
void hkRigidBody::setRestitution(hkReal restitution) { m_body->setRestitution(restitution); }
hkReal hkRigidBody::getLinearDamping() const { return m_body->getLinearDamping(); }
// Bullet sets both dampings in one call, so the other one is handed back unchanged. Bullet clamps
// each to the range 0 to 1: a damping of 1.5 reads back as 1.
void hkRigidBody::setLinearDamping(hkReal damping) { m_body->setDamping(damping, m_body->getAngularDamping()); }
hkReal hkRigidBody::getAngularDamping() const { return m_body->getAngularDamping(); }
void hkRigidBody::setAngularDamping(hkReal damping) { m_body->setDamping(m_body->getLinearDamping(), damping); }

void hkRigidBody::setTransform(const hkTransform& t) {
  const btTransform bt = physkit::ToBt(t);
  m_body->setWorldTransform(bt);
  // The interpolation pose is set as well, or Bullet would still interpolate from the place the
  // body left.
  m_body->setInterpolationWorldTransform(bt);
  // Refreshes the broad phase box at once, so queries made before the next step find the body in
  // its new place.
  if (getWorld()) getWorld()->getImpl()->m_world->updateSingleAabb(m_body);
}

void hkRigidBody::getTransform(hkTransform& out) const { out = physkit::FromBt(m_body->getWorldTransform()); }

// The returned reference is to a member that each call overwrites; copy the value if it must
// outlast the next call.
const hkVector4& hkRigidBody::getPosition() {
  m_position = physkit::FromBt(m_body->getWorldTransform().getOrigin());
  return m_position;
}

void hkRigidBody::setPosition(const hkVector4& p) {
  hkTransform t;
  getTransform(t);
  t.setTranslation(p);
  setTransform(t);
}

void hkRigidBody::setRotation(const hkQuaternion& q) {
  hkTransform t;
  getTransform(t);
  t.setRotation(q);
  setTransform(t);
}

void hkRigidBody::getRotation(hkQuaternion& out) const {
  const btQuaternion q = m_body->getWorldTransform().getRotation();
  out = hkQuaternion(q.x(), q.y(), q.z(), q.w());
}

void hkRigidBody::setLinearVelocity(const hkVector4& v) { m_body->setLinearVelocity(physkit::ToBt(v)); }
void hkRigidBody::getLinearVelocity(hkVector4& out) const { out = physkit::FromBt(m_body->getLinearVelocity()); }
void hkRigidBody::setAngularVelocity(const hkVector4& v) { m_body->setAngularVelocity(physkit::ToBt(v)); }
void hkRigidBody::applyLinearImpulse(const hkVector4& impulse) {
  // Ignored for bodies Bullet does not move. Otherwise the velocity changes by impulse over mass:
  // an impulse of 10 on a mass of 2 adds 5.
  if (isDynamic(m_motion.m_type) && m_motion.m_mass > 0.0f) m_body->applyCentralImpulse(physkit::ToBt(impulse));
}
void hkRigidBody::applyAngularImpulse(const hkVector4& impulse) {
  if (isDynamic(m_motion.m_type) && m_motion.m_mass > 0.0f) m_body->applyTorqueImpulse(physkit::ToBt(impulse));
}
void hkRigidBody::applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
  if (!isDynamic(m_motion.m_type) || m_motion.m_mass <= 0.0f) return;
  // Bullet wants the point relative to the centre of mass. A world point at x = 3 with the centre
  // at x = 1 gives an arm of 2.
  m_body->applyImpulse(physkit::ToBt(impulse), physkit::ToBt(point) - m_body->getCenterOfMassPosition());
}
void hkRigidBody::getCenterOfMassInWorld(hkVector4& out) const {
  out = physkit::FromBt(m_body->getCenterOfMassPosition());
}
hkReal hkRigidBody::getMassInv() const {
  return isDynamic(m_motion.m_type) && m_motion.m_mass > 0.0f ? m_body->getInvMass() : 0.0f;
}
void hkRigidBody::getInertiaInvWorld(hkMatrix3& out) const {
  // Zero stands for a body that no torque can turn, and is the answer for fixed, keyframed and
  // massless bodies.
  out.setZero();
  if (!isDynamic(m_motion.m_type) || m_motion.m_mass <= 0.0f) return;
  const btMatrix3x3& m = m_body->getInvInertiaTensorWorld();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out(r, c) = m[r][c];
}
void hkRigidBody::getAngularVelocity(hkVector4& out) const { out = physkit::FromBt(m_body->getAngularVelocity()); }

void hkRigidBody::setInertiaLocal(const hkMatrix3& inertia) {
  m_motion.m_inertiaLocal = inertia;
  applyMotionToBullet();
}

void hkRigidBody::setQualityType(hkCollidableQualityType type) {
  m_qualityType = type;
  applyQualityToBullet();
}

// Bullet sweeps a body whose motion in a step exceeds the threshold, as a
// sphere that must lie inside the body: half its smallest half extent.
void hkRigidBody::applyQualityToBullet() {
  // The continuous setting belongs to the world, so outside one the body counts as not swept
  // whatever its quality type.
  const bool swept = (m_qualityType == HK_COLLIDABLE_QUALITY_BULLET || m_qualityType == HK_COLLIDABLE_QUALITY_CRITICAL) &&
                     getWorld() != nullptr && getWorld()->getImpl()->m_continuous;
  if (!swept) {
    // A threshold of zero switches Bullet's sweep off for this body.
    m_body->setCcdMotionThreshold(0);
    m_body->setCcdSweptSphereRadius(0);
    return;
  }
  btVector3 lo, hi;
  btTransform identity;
  identity.setIdentity();
  // Measured with an identity transform, because a rotated body's box would be larger than the
  // shape and give too big a sphere.
  m_body->getCollisionShape()->getAabb(identity, lo, hi);
  const btVector3 half = (hi - lo) * 0.5f;
  // Half extents of 1, 0.5 and 2 give 0.25, used both as the distance that starts a sweep and as
  // the sphere's radius.
  const btScalar inner = 0.5f * std::min(half.x(), std::min(half.y(), half.z()));
  m_body->setCcdMotionThreshold(inner);
  m_body->setCcdSweptSphereRadius(inner);
}

void hkRigidBody::setDeactivator(hkRigidBodyDeactivator::DeactivatorType type) {
  m_deactivatorType = type;
  applyDeactivatorToBullet();
}

void hkRigidBody::applyDeactivatorToBullet() {
  m_body->setSleepingThresholds(hkRigidBodyDeactivator::kLinearThreshold, hkRigidBodyDeactivator::kAngularThreshold);
  // Leaves keyframed bodies in the DISABLE_DEACTIVATION state that applyMotionToBullet gave them;
  // the thresholds above are already in place should the type change.
  if (m_body->isStaticOrKinematicObject()) return;
  const bool never = m_deactivatorType == hkRigidBodyDeactivator::DEACTIVATOR_NEVER ||
                     (getWorld() != nullptr && !getWorld()->getImpl()->m_enableDeactivation);
  // A body is set back to active only if deactivation was disabled before, so a sleeping body is
  // not woken by this call.
  if (never)
    m_body->forceActivationState(DISABLE_DEACTIVATION);
  else if (m_body->getActivationState() == DISABLE_DEACTIVATION)
    m_body->forceActivationState(ACTIVE_TAG);
}

int hkRigidBody::getNumContactConstraints() const {
  if (getWorld() == nullptr) return 0;
  btDispatcher* dispatcher = getWorld()->getImpl()->m_dispatcher;
  int n = 0;
  for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
    const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
    // Counts contact points rather than touching pairs: two manifolds with 4 and 1 points add 5.
    if (manifold->getBody0() == m_body || manifold->getBody1() == m_body) n += manifold->getNumContacts();
  }
  return n;
}

void hkKeyFrameUtility::applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation,
                                          hkReal invDeltaTime, hkRigidBody* body) {
  if (body == nullptr) return;
  btRigidBody* b = body->getBulletBody();
  const btTransform& now = b->getWorldTransform();
  btQuaternion target(nextOrientation.m_vec.m_x, nextOrientation.m_vec.m_y, nextOrientation.m_vec.m_z,
                      nextOrientation.m_vec.m_w);
  target.normalize();
  // The velocity that covers the distance in one step: 0.5 units at an invDeltaTime of 60 gives
  // 30.
  const btVector3 linear = (physkit::ToBt(nextPosition) - now.getOrigin()) * invDeltaTime;
  // The shorter way round from the current rotation to the target.
  btQuaternion delta = target * now.getRotation().inverse();
  // A quaternion and its negative are the same rotation, but a negative w means more than half a
  // turn. A turn of 270 degrees becomes 90 degrees the other way.
  if (delta.getW() < 0) delta = -delta;
  btVector3 axis(delta.getX(), delta.getY(), delta.getZ());
  const btScalar s = axis.length();
  btVector3 angular(0, 0, 0);
  // s and w are the sine and cosine of half the angle, and dividing by s makes the axis unit
  // length. A quarter turn has s of about 0.707 and an angle of 1.571, so at 60 steps a second it
  // gives about 94.2 radians a second. Near zero the division is skipped and the body does not
  // spin.
  if (s > SIMD_EPSILON) angular = axis * (2.0f * std::atan2(s, delta.getW()) / s * invDeltaTime);
  b->setLinearVelocity(linear);
  b->setAngularVelocity(angular);
  // A keyframed body in a world also records the exact target pose beside the velocities. Other
  // bodies that are not fixed are woken instead, so that the new velocities take effect.
  if (body->getMotionType() == hkMotion::MOTION_KEYFRAMED && body->getWorld() != nullptr) {
    body->m_hasKeyframe = true;
    body->m_keyframe = hkTransform(hkQuaternion(target.x(), target.y(), target.z(), target.w()), nextPosition);
    // The caller's fourth component can hold anything, so it is cleared in the stored pose.
    body->m_keyframe.getTranslation().m_w = 0;
  } else if (body->getMotionType() != hkMotion::MOTION_FIXED) {
    b->activate(true);
  }
}

void hkContactPointAddedEvent::setInvMassScalingForContact(const hkEntity* bodyA, hkReal factorA,
                                                           const hkEntity* bodyB, hkReal factorB) {
  const hkWorldObject* ownerA = m_bodyA ? m_bodyA->getRootCollidable()->getOwner() : nullptr;
  const hkWorldObject* ownerB = m_bodyB ? m_bodyB->getRootCollidable()->getOwner() : nullptr;
  // Negative factors become 0, and so does NaN, since the comparison is then false.
  const hkReal a = factorA > 0.0f ? factorA : 0.0f;
  const hkReal b = factorB > 0.0f ? factorB : 0.0f;
  // Bodies are matched by identity, so the caller may name them in either order: a factor of 2 for
  // the body that is the event's B lands in m_invMassScaleB.
  if (bodyA == ownerA) m_invMassScaleA = a;
  if (bodyA == ownerB) m_invMassScaleB = a;
  if (bodyB == ownerA) m_invMassScaleA = b;
  if (bodyB == ownerB) m_invMassScaleB = b;
}

// Fills in mass, inertia and centre of mass together, and only on success; after a failure info is
// unchanged.
hkResult hkInertiaTensorComputer::setShapeVolumeMassProperties(const hkShape* shape, hkReal mass,
                                                               hkRigidBodyCinfo& info) {
  // Written as a negated comparison so that a NaN mass is refused too.
  if (!shape || !(mass > 0.0f)) return HK_FAILURE;
  hkMatrix3 I;
  I.setZero();
  if (shape->getType() == HK_SHAPE_BOX) {
    const hkVector4& h = static_cast<const hkBoxShape*>(shape)->getHalfExtents();
    // A solid box from half extents: with mass 12 and half extents 1, 2 and 3, k is 4 and the
    // diagonal is 52, 40 and 20.
    const hkReal k = mass / 3.0f;
    I(0, 0) = k * (h.m_y * h.m_y + h.m_z * h.m_z);
    I(1, 1) = k * (h.m_x * h.m_x + h.m_z * h.m_z);
    I(2, 2) = k * (h.m_x * h.m_x + h.m_y * h.m_y);
  } else if (shape->getType() == HK_SHAPE_SPHERE) {
    const hkReal r = static_cast<const hkSphereShape*>(shape)->getRadius();
    // A solid sphere, two fifths of mass times radius squared: mass 10 and radius 0.5 give 1.
    I(0, 0) = I(1, 1) = I(2, 2) = 0.4f * mass * r * r;
  } else if (shape->getBulletShape() != nullptr &&
             (shape->getBulletShape()->isConvex() || shape->getType() == HK_SHAPE_LIST ||
              shape->getType() == HK_SHAPE_TRANSFORM)) {
    // Other convex shapes, lists and placed shapes: Bullet's approximation
    // (a hull's own, a compound's box).
    btVector3 inertia;
    shape->getBulletShape()->calculateLocalInertia(mass, inertia);
    I(0, 0) = inertia.x();
    I(1, 1) = inertia.y();
    I(2, 2) = inertia.z();
  } else {
    return HK_FAILURE;
  }
  info.m_mass = mass;
  info.m_inertiaTensor = I;
  info.m_centerOfMass.setZero4();
  return HK_SUCCESS;
}

// Parallel axis theorem, added in place: the inertia passed in must be about the centre of mass. A
// mass of 3 shifted by 2 along z adds 12 to the x and y diagonal entries and nothing to z.
void hkInertiaTensorComputer::shiftInertia(const hkVector4& shift, hkReal mass, hkMatrix3& inertia) {
  const hkReal d2 = shift.dot3(shift);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inertia(r, c) += mass * ((r == c ? d2 : 0.0f) - shift(r) * shift(c));
}

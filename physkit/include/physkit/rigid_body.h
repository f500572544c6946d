// Entities and rigid bodies: construction info, motion types, mass
// properties, activation and collision listeners.
#pragma once

#include "physkit/listener_list.h"
#include "physkit/world_object.h"

class btRigidBody;
class hkEntity;
class hkEntityListener;
class hkRigidBody;

enum hkEntityActivation {
  HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE = 0,
  HK_ENTITY_ACTIVATION_DO_ACTIVATE = 1,
};

enum hkUpdateCollisionFilterOnEntityMode {
  HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK = 0,
  HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY = 1,
};

// A body's motion: its kind and its mass.
class hkMotion {
 public:
  enum MotionType {
    MOTION_INVALID = 0,
    MOTION_DYNAMIC = 1,
    MOTION_SPHERE_INERTIA = 2,
    MOTION_STABILIZED_SPHERE_INERTIA = 3,
    MOTION_BOX_INERTIA = 4,
    MOTION_STABILIZED_BOX_INERTIA = 5,
    MOTION_KEYFRAMED = 6,
    MOTION_FIXED = 7,
    MOTION_THIN_BOX_INERTIA = 8,
    MOTION_MAX_ID = 9,
  };

  MotionType getType() const { return m_type; }
  // The mass; 0 for fixed and keyframed motions, which nothing can push.
  hkReal getMass() const;
  // The mass the body was given, kept while the motion is fixed or
  // keyframed so that turning it dynamic again restores it.
  hkReal getDynamicMass() const { return m_mass; }

 private:
  friend class hkRigidBody;
  MotionType m_type = MOTION_FIXED;
  hkReal m_mass = 0.0f;
  hkMatrix3 m_inertiaLocal;
};

// How carefully a body is simulated: BULLET (and CRITICAL) bodies are
// swept between steps in a continuous world so that they cannot pass
// through thin geometry; DEBRIS and the others are not.
enum hkCollidableQualityType {
  HK_COLLIDABLE_QUALITY_INVALID = -1,
  HK_COLLIDABLE_QUALITY_FIXED = 0,
  HK_COLLIDABLE_QUALITY_KEYFRAMED = 1,
  HK_COLLIDABLE_QUALITY_DEBRIS = 2,
  HK_COLLIDABLE_QUALITY_MOVING = 3,
  HK_COLLIDABLE_QUALITY_CRITICAL = 4,
  HK_COLLIDABLE_QUALITY_BULLET = 5,
  HK_COLLIDABLE_QUALITY_USER = 6,
  HK_COLLIDABLE_QUALITY_CHARACTER = 7,
};

// What sends a body to sleep. SPATIAL: a body that stays under the sleep
// thresholds (linear and angular speed) for the sleep time sleeps, with its
// island; NEVER: the body stays awake.
class hkRigidBodyDeactivator {
 public:
  enum DeactivatorType {
    DEACTIVATOR_INVALID = 0,
    DEACTIVATOR_NEVER = 1,
    DEACTIVATOR_SPATIAL = 2,
  };
  // The world's old-style deactivation thresholds (m/s, rad/s, s).
  static constexpr hkReal kLinearThreshold = 0.8f;
  static constexpr hkReal kAngularThreshold = 1.0f;
  static constexpr hkReal kSleepTime = 2.0f;
};

// How a body's contacts are answered; every body of this kit answers them
// as simple contacts.
class hkMaterial {
 public:
  enum ResponseType {
    RESPONSE_INVALID = 0,
    RESPONSE_SIMPLE_CONTACT = 1,
    RESPONSE_REPORTING = 2,
    RESPONSE_NONE = 3,
  };
};

// A body's mass, centre of mass and inertia about it.
struct hkMassProperties {
  hkReal m_volume = 0.0f;
  hkReal m_mass = 0.0f;
  hkVector4 m_centerOfMass;
  hkMatrix3 m_inertiaTensor;
};

class hkRigidBodyCinfo {
 public:
  hkRigidBodyCinfo();

  hkUint32 m_collisionFilterInfo = 0;
  const hkShape* m_shape = nullptr;
  hkVector4 m_position;
  hkQuaternion m_rotation;
  hkVector4 m_linearVelocity;
  hkVector4 m_angularVelocity;
  hkMatrix3 m_inertiaTensor;
  hkVector4 m_centerOfMass;
  hkReal m_mass = 1.0f;
  hkReal m_linearDamping = 0.0f;
  hkReal m_angularDamping = 0.05f;
  hkReal m_friction = 0.5f;
  hkReal m_restitution = 0.4f;
  hkReal m_maxLinearVelocity = 200.0f;
  hkReal m_maxAngularVelocity = 200.0f;
  hkMotion::MotionType m_motionType = hkMotion::MOTION_DYNAMIC;
  hkCollidableQualityType m_qualityType = HK_COLLIDABLE_QUALITY_INVALID;
  hkRigidBodyDeactivator::DeactivatorType m_deactivatorType = hkRigidBodyDeactivator::DEACTIVATOR_SPATIAL;
};

// Contact events of the collision listeners.
struct hkContactPoint {
  hkVector4 m_position;
  // From the second body towards the first.
  hkVector4 m_separatingNormal;
  hkReal m_distance = 0.0f;
};

// The material of one contact point: friction in units of 1/256 and the
// restitution; a listener may change them for that contact.
struct hkContactPointMaterial {
  hkUint16 m_friction = 0;
  hkReal m_restitution = 0.0f;
  hkReal getFriction() const { return m_friction * (1.0f / 256.0f); }
  void setFriction(hkReal f) { m_friction = static_cast<hkUint16>(f <= 0.0f ? 0.0f : f * 256.0f); }
};

enum hkContactPointAccept {
  HK_CONTACT_POINT_ACCEPT = 0,
  HK_CONTACT_POINT_REJECT = 1,
};

// A contact point's id: unique within its world while the point lives (the
// first point is 1; ids are given in the order the points are reported).
using hkContactPointId = hkUint32;

// What the world keeps for a contact point it reported to a listener: the
// point's id and one pointer-sized slot for the listeners' own record. When
// the point is gone and its removed events were told, a record still in the
// slot goes to the destroy hook set with it (so a listener that went away
// before the point leaks nothing).
struct hkContactPointProperties {
  hkContactPointId m_id = 0;
  void* m_userData = nullptr;
  void (*m_userDataDestroy)(void* userData) = nullptr;

  void setUserData(void* data, void (*destroy)(void*)) {
    m_userData = data;
    m_userDataDestroy = destroy;
  }
  // Empties the slot without calling the hook.
  void clearUserData() { setUserData(nullptr, nullptr); }
};

struct hkContactPointAddedEvent {
  const hkCdBody* m_bodyA = nullptr;
  const hkCdBody* m_bodyB = nullptr;
  // The entity whose listener is called (A or B's owner).
  hkEntity* m_callbackFiredFrom = nullptr;
  const hkContactPoint* m_contactPoint = nullptr;
  hkContactPointMaterial* m_contactPointMaterial = nullptr;
  // Velocity of A relative to B along the normal (negative: approaching).
  hkReal m_projectedVelocity = 0.0f;
  // A listener that rejects the point keeps it out of this step's solver.
  hkContactPointAccept m_status = HK_CONTACT_POINT_ACCEPT;

  bool isRejected() const { return m_status == HK_CONTACT_POINT_REJECT; }
  // This contact only: the solver treats `bodyA`'s inverse mass as scaled
  // by `factorA` and bodyB's by `factorB` (factors above 1 make a body
  // lighter in this contact). Bodies not of the contact are ignored. On
  // Bullet the impact's impulse is the scaled masses' one, applied through
  // the real masses: right for a body whose factor is 1 (the other side of
  // a body that scales itself), approximate for a scaled body's own motion;
  // contacts that do not approach are not changed.
  void setInvMassScalingForContact(const hkEntity* bodyA, hkReal factorA, const hkEntity* bodyB, hkReal factorB);

  // Set by the kit: the scaling asked for A's and B's owners.
  hkReal m_invMassScaleA = 1.0f;
  hkReal m_invMassScaleB = 1.0f;

  hkContactPointId m_contactPointId = 0;
  // The point's slot (null for events not made by a world).
  hkContactPointProperties* m_contactPointProperties = nullptr;
};

// A point the step kept (no listener rejected it), told after the step with
// what the point was when it was added.
struct hkContactPointConfirmedEvent {
  const hkCdBody* m_bodyA = nullptr;
  const hkCdBody* m_bodyB = nullptr;
  hkEntity* m_callbackFiredFrom = nullptr;
  const hkContactPoint* m_contactPoint = nullptr;
  // Velocity of A relative to B along the normal (negative: approaching).
  hkReal m_projectedVelocity = 0.0f;
  hkContactPointId m_contactPointId = 0;
  hkContactPointProperties* m_contactPointProperties = nullptr;
};

// A reported point that is gone (the bodies parted, the manifold dropped it,
// a listener rejected it, a body left the world), told after the step, or at
// once when a body leaves the world outside a step.
struct hkContactPointRemovedEvent {
  hkContactPointId m_contactPointId = 0;
  hkEntity* m_entityA = nullptr;
  hkEntity* m_entityB = nullptr;
  hkEntity* m_callbackFiredFrom = nullptr;
  hkContactPointProperties* m_contactPointProperties = nullptr;
};

class hkCollisionListener {
 public:
  virtual ~hkCollisionListener() = default;
  // A new contact point between the entity and another object, reported
  // once, inside the world step that made it, before the solver uses it.
  // While it is told, the world defers adding and removing bodies and
  // phantoms to the end of the step.
  virtual void contactPointAddedCallback(hkContactPointAddedEvent& event) = 0;
  // Told on the stepping thread after the step returns, in the order the
  // step met them: every added point that was not rejected is confirmed, and
  // every added point (rejected or not) is removed exactly once, after its
  // confirmation. The entity is alive while it is told.
  virtual void contactPointConfirmedCallback(hkContactPointConfirmedEvent&) {}
  virtual void contactPointRemovedCallback(hkContactPointRemovedEvent&) {}
};

class hkEntity : public hkWorldObject {
 public:
  ~hkEntity() override;

  // Wakes the body up / sends it to sleep; nothing for bodies of fixed motion.
  void activate();
  void deactivate();
  bool isActive() const;

  // A listener is kept once; removing one that is not there does nothing.
  void addCollisionListener(hkCollisionListener* listener);
  void removeCollisionListener(hkCollisionListener* listener);
  int getNumCollisionListeners() const { return m_listeners.Size(); }
  hkCollisionListener* getCollisionListener(int i) const { return m_listeners[i]; }
  // Told when this entity enters or leaves a world and when it is deleted
  // (kept once, not owned).
  void addEntityListener(hkEntityListener* listener);
  void removeEntityListener(hkEntityListener* listener);
  int getNumEntityListeners() const { return m_entityListeners.Size(); }
  hkEntityListener* getEntityListener(int i) const { return m_entityListeners[i]; }

 protected:
  hkEntity() = default;
  // Tells the entity's listeners of its deletion (its subclass's
  // destructor calls it first).
  void notifyDeleted();

 private:
  physkit::ListenerList<hkCollisionListener> m_listeners;
  physkit::ListenerList<hkEntityListener> m_entityListeners;
};

class hkRigidBody : public hkEntity {
 public:
  // A body as the info describes it; a null shape makes a body of no
  // shape that collides with nothing.
  explicit hkRigidBody(const hkRigidBodyCinfo& info);
  ~hkRigidBody() override;

  // The construction info that would make this body as it is now.
  void getCinfo(hkRigidBodyCinfo& info) const;
  // A new body (reference count 1, in no world) like this one: the same
  // shape (shared), transform, velocities, motion, mass, material, filter
  // word, properties and user data; no collision listeners.
  hkRigidBody* clone() const;

  // Changes the motion; a body in a world is taken out and put back so
  // that Bullet rebuilds its pairs.
  void setMotionType(hkMotion::MotionType type,
                     hkEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                     hkUpdateCollisionFilterOnEntityMode mode = HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
  hkMotion::MotionType getMotionType() const { return m_motion.m_type; }
  hkMotion* getRigidMotion() { return &m_motion; }
  const hkMotion* getRigidMotion() const { return &m_motion; }
  hkReal getMass() const { return m_motion.getMass(); }
  void setMass(hkReal mass);
  // The centre of mass in body space. Bullet turns a body about its
  // origin, so the point is kept for the body's description only.
  const hkVector4& getCenterOfMassLocal() const { return m_centerOfMassLocal; }
  void setCenterOfMassLocal(const hkVector4& centre) { m_centerOfMassLocal = centre; }

  // Surface and damping.
  hkReal getFriction() const;
  void setFriction(hkReal friction);
  hkReal getRestitution() const;
  void setRestitution(hkReal restitution);
  hkReal getLinearDamping() const;
  void setLinearDamping(hkReal damping);
  hkReal getAngularDamping() const;
  void setAngularDamping(hkReal damping);
  hkMaterial::ResponseType getResponseType() const { return hkMaterial::RESPONSE_SIMPLE_CONTACT; }

  void setTransform(const hkTransform& t);
  void getTransform(hkTransform& out) const;
  const hkVector4& getPosition();
  void setPosition(const hkVector4& p);
  void setRotation(const hkQuaternion& q);
  void getRotation(hkQuaternion& out) const;
  void setLinearVelocity(const hkVector4& v);
  void getLinearVelocity(hkVector4& out) const;
  void setAngularVelocity(const hkVector4& v);
  void getAngularVelocity(hkVector4& out) const;
  // Impulses through the centre of mass; nothing for fixed and keyframed bodies.
  void applyLinearImpulse(const hkVector4& impulse);
  void applyAngularImpulse(const hkVector4& impulse);
  // An impulse at a world point (linear and angular parts); nothing for
  // fixed and keyframed bodies.
  void applyPointImpulse(const hkVector4& impulse, const hkVector4& point);
  // The centre of mass in world space; the inverse mass (0 for fixed and
  // keyframed bodies) and the world inverse inertia.
  void getCenterOfMassInWorld(hkVector4& out) const;
  hkReal getMassInv() const;
  void getInertiaInvWorld(hkMatrix3& out) const;
  void getInertiaLocal(hkMatrix3& out) const { out = m_motion.m_inertiaLocal; }
  void setInertiaLocal(const hkMatrix3& inertia);

  hkCollidableQualityType getQualityType() const { return m_qualityType; }
  // Sweeps the body between steps (BULLET, CRITICAL) or not (the others).
  void setQualityType(hkCollidableQualityType type);
  hkRigidBodyDeactivator::DeactivatorType getDeactivatorType() const { return m_deactivatorType; }
  void setDeactivator(hkRigidBodyDeactivator::DeactivatorType type);

  // Contact points the body had in the last step's solver (0: its island
  // has no contact constraints).
  int getNumContactConstraints() const;

  btRigidBody* getBulletBody() const { return m_body; }

 private:
  friend class hkKeyFrameUtility;
  friend class hkWorld;
  void applyMotionToBullet();
  void applyQualityToBullet();
  void applyDeactivatorToBullet();

  btRigidBody* m_body = nullptr;
  hkMotion m_motion;
  hkVector4 m_position;
  hkVector4 m_centerOfMassLocal;
  hkCollidableQualityType m_qualityType = HK_COLLIDABLE_QUALITY_INVALID;
  hkRigidBodyDeactivator::DeactivatorType m_deactivatorType = hkRigidBodyDeactivator::DEACTIVATOR_SPATIAL;
  // A hard keyframe's target, reached in the next step.
  bool m_hasKeyframe = false;
  hkTransform m_keyframe;
};

class hkKeyFrameUtility {
 public:
  // Sets the velocities that take the body to the position and rotation in
  // 1 / invDeltaTime seconds. A keyframed body in a world reaches exactly
  // that transform in the next step; a dynamic body moves by its velocity.
  static void applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation,
                                hkReal invDeltaTime, hkRigidBody* body);
};

class hkInertiaTensorComputer {
 public:
  // Mass, inertia and centre of mass of a solid shape of uniform density,
  // written into the info. Fails (info untouched) for a shape of unknown
  // kind or a mass that is not positive.
  static hkResult setShapeVolumeMassProperties(const hkShape* shape, hkReal mass,
                                               hkRigidBodyCinfo& info);
  // Moves an inertia tensor of a body of the mass from its centre of mass
  // to the point `shift` away (parallel axes).
  static void shiftInertia(const hkVector4& shift, hkReal mass, hkMatrix3& inertia);
};

// The physics world: entities, phantoms, the collision filter, stepping
// and ray casts.
#pragma once

#include "physkit/collector.h"
#include "physkit/dispatcher.h"
#include "physkit/listener_list.h"
#include "physkit/phantom.h"
#include "physkit/rigid_body.h"

class hkAction;
class hkConstraintInstance;
class hkWorldRayCastInput;

// Decides which pairs of collidables collide and what rays hit, from the
// collidables' 32-bit filter words: whole collidables (a pair, a world ray
// and a collidable) and, for shape collections, each child or triangle
// (a pair where one side is a child, a shape ray and a child). The
// default lets everything collide.
class hkCollisionFilter : public hkReferencedObject, public hkRayShapeCollectionFilter {
 public:
  virtual bool isCollisionEnabled(const hkCollidable& a, const hkCollidable& b) const;
  virtual bool isCollisionEnabled(const hkWorldRayCastInput& input, const hkCollidable& collidable) const;
  // Whether child `bKey` of `bContainer` (b's shape) takes part against a;
  // a is a collidable or, where both sides are collections, a child body
  // with its own key.
  virtual bool isCollisionEnabled(const hkCollisionInput& input, const hkCdBody& a, const hkCdBody& b,
                                  const hkShapeContainer& bContainer, hkShapeKey bKey) const;
  // Whether a ray may touch child `key` of `container` (the shape's).
  bool isCollisionEnabled(const hkShapeRayCastInput& input, const hkShape& shape, const hkShapeContainer& container,
                          hkShapeKey key) const override;
};

// Told of the bodies added to and removed from a world, inside the add or
// remove call (a removed body is still in the world while it is told);
// the world's listeners first, then the entity's own.
class hkEntityListener {
 public:
  virtual ~hkEntityListener() = default;
  virtual void entityAddedCallback(hkEntity* entity);
  virtual void entityRemovedCallback(hkEntity* entity);
  // Only for listeners of the entity itself: its last reference went.
  virtual void entityDeletedCallback(hkEntity* entity);
};

// The time of one world step.
class hkStepInfo {
 public:
  hkReal m_deltaTime = 0.0f;
  hkReal m_invDeltaTime = 0.0f;
};

// The solver's integration constants for one step: the world runs one
// solver sub-step per step with factors 1, which the anti-gravity force
// replays.
struct hkSolverInfo {
  int m_numSteps = 1;
  hkReal m_invNumSteps = 1.0f;
  hkVector4 m_velocityIntegrationFactor{1.0f, 1.0f, 1.0f, 1.0f};
  hkVector4 m_invVelocityIntegrationFactor{1.0f, 1.0f, 1.0f, 1.0f};
};

class hkWorldCinfo {
 public:
  enum SimulationType {
    SIMULATION_TYPE_INVALID = 0,
    // No sweeping: fast bodies may pass through thin geometry.
    SIMULATION_TYPE_DISCRETE = 1,
    // BULLET-quality bodies are swept.
    SIMULATION_TYPE_CONTINUOUS = 2,
  };
  // A cube of this edge, centred on the origin, that bodies stay within.
  void setBroadPhaseWorldSize(hkReal size) { m_broadPhaseWorldSize = size; }

  hkVector4 m_gravity{0.0f, -9.8f, 0.0f};
  hkReal m_broadPhaseWorldSize = 1000.0f;
  SimulationType m_simulationType = SIMULATION_TYPE_CONTINUOUS;
  // Sleep by the deactivator thresholds (hkRigidBodyDeactivator).
  bool m_wantOldStyleDeactivation = true;
  hkReal m_toiCollisionResponseRotateNormal = 0.2f;
  // Bodies at rest for a while go to sleep.
  bool m_enableDeactivation = true;
  hkReal m_collisionTolerance = 0.1f;
  int m_solverIterations = 10;
};

class hkWorldRayCastInput {
 public:
  hkVector4 m_from;
  hkVector4 m_to;
  bool m_enableShapeCollectionFilter = false;
  hkUint32 m_filterInfo = 0;
};

// The closest hit of a world ray cast: the shape output (normal in world
// space) and the root collidable hit.
class hkWorldRayCastOutput : public hkShapeRayCastOutput {
 public:
  hkWorldRayCastOutput() { reset(); }
  void reset();
  bool hasHit() const { return m_rootCollidable != nullptr; }

  const hkCollidable* m_rootCollidable;
};

// Receives the hits of a ray cast; hits beyond the early-out fraction are
// not reported.
class hkRayHitCollector {
 public:
  virtual ~hkRayHitCollector() = default;
  virtual void addRayHit(const hkCollidable& collidable, const hkWorldRayCastOutput& hit) = 0;
  void reset() { m_earlyOutHitFraction = 1.0f; }
  hkReal m_earlyOutHitFraction = 1.0f;
};

// Keeps the closest hit only.
class hkClosestRayHitCollector : public hkRayHitCollector {
 public:
  void addRayHit(const hkCollidable& collidable, const hkWorldRayCastOutput& hit) override;
  void reset();
  bool hasHit() const { return m_rayHit.hasHit(); }
  const hkWorldRayCastOutput& getHit() const { return m_rayHit; }

 private:
  hkWorldRayCastOutput m_rayHit;
};

// Keeps every hit under the early-out fraction, in the order found.
class hkAllRayHitCollector : public hkRayHitCollector {
 public:
  hkAllRayHitCollector() = default;
  hkAllRayHitCollector(const hkAllRayHitCollector&) = delete;
  hkAllRayHitCollector& operator=(const hkAllRayHitCollector&) = delete;
  ~hkAllRayHitCollector() override;

  void addRayHit(const hkCollidable& collidable, const hkWorldRayCastOutput& hit) override;
  // Forgets the hits and the early-out fraction.
  void reset();
  // Orders the hits nearest first (equal fractions keep their order).
  void sortHits();
  int getNumHits() const { return m_numHits; }
  const hkWorldRayCastOutput& getHit(int i) const { return m_hits[i]; }

 private:
  hkWorldRayCastOutput* m_hits = nullptr;
  int m_numHits = 0;
  int m_capacity = 0;
};

namespace physkit {
struct WorldImpl;
}

class hkWorld : public hkReferencedObject {
 public:
  explicit hkWorld(const hkWorldCinfo& info);
  // Removes what is still in the world (dropping the world's references).
  ~hkWorld() override;

  // Adds a body (the world keeps a reference). A body already in a world
  // is refused: null is returned and nothing changes.
  hkEntity* addEntity(hkEntity* entity, hkEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  // Removes a body of this world and drops the world's reference; false if
  // the body is not in this world.
  bool removeEntity(hkEntity* entity);
  // A listener is kept once, not owned; removing one that is not there
  // does nothing.
  void addEntityListener(hkEntityListener* listener);
  void removeEntityListener(hkEntityListener* listener);
  hkPhantom* addPhantom(hkPhantom* phantom);
  bool removePhantom(hkPhantom* phantom);
  // Adds an action (the world keeps a reference); one in a world already is
  // refused with null. Actions run in the order added.
  hkAction* addAction(hkAction* action);
  // Removes an action of this world and drops the world's reference; false
  // if it is not in this world.
  bool removeAction(hkAction* action);
  int getNumActions() const;

  // The world's fixed body, for constraints to the world: never simulated,
  // never met by anything.
  hkRigidBody* getFixedRigidBody();
  // Adds a constraint whose bodies are in this world or are its fixed body
  // (the world keeps a reference); null, with nothing changed, while the
  // world steps, for a constraint in a world already, or for a body that is
  // not here. A body that leaves the world takes its constraints out.
  hkConstraintInstance* addConstraint(hkConstraintInstance* constraint);
  // Removes a constraint of this world and drops the world's reference;
  // false if it is not in this world or the world steps.
  bool removeConstraint(hkConstraintInstance* constraint);
  int getNumConstraints() const;

  // The world's filter (a reference is kept); null restores the default.
  void setCollisionFilter(hkCollisionFilter* filter);
  const hkCollisionFilter* getCollisionFilter() const;

  // One fixed step of the given length: no sub-steps, no interpolation, no
  // clock, so the same calls give the same state. Hard keyframes are taken
  // first, then the actions run; collision listeners are told of new
  // contacts inside the step, before the solver; then the phantoms'
  // overlaps are updated. Bodies, phantoms and actions added or removed
  // while the step runs are added or removed when it ends.
  void stepDeltaTime(hkReal dt);
  // The solver's integration constants (one sub-step, factors 1).
  const hkSolverInfo& getSolverInfo() const;
  hkCollisionDispatcher* getCollisionDispatcher();
  const hkCollisionDispatcher* getCollisionDispatcher() const;

  void castRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const;
  void castRay(const hkWorldRayCastInput& input, hkWorldRayCastOutput& output) const;

  // The collidables overlapping `collA`'s shape (penetrating it, not only
  // near), each pair that `input.m_filter` accepts reported once to the
  // collector as (collA, other), in broad-phase order, until the collector
  // asks for early out. Phantoms are among them; collA itself is not. The
  // pairs are found first and reported after, every object met held by a
  // reference meanwhile, so a collector may change the world.
  void getPenetrations(const hkCollidable* collA, const hkCollisionInput& input,
                       hkCdBodyPairCollector& collector) const;
  // The closest point of each collidable within `input.m_tolerance` of
  // `collA`'s shape (negative distances where they penetrate), filtered and
  // reported as getPenetrations reports pairs; points at or beyond the
  // collector's early-out distance are skipped.
  void getClosestPoints(const hkCollidable* collA, const hkCollisionInput& input,
                        hkCdPointCollector& collector) const;
  // The points where `collA`'s shape, moved by its translation to
  // input.m_to, first meets each collidable that the world's filter lets
  // through (the contact's distance is the hit fraction), reported to
  // `castCollector` as the hits are found, nearest under its early-out
  // distance; the points within input.m_startPointTolerance at the start
  // go to `startCollector` when one is given. collA itself is not met.
  void linearCast(const hkCollidable* collA, const hkLinearCastInput& input, hkCdPointCollector& castCollector,
                  hkCdPointCollector* startCollector = nullptr) const;
  // The input of the world's own queries: its filter and tolerance.
  const hkCollisionInput* getCollisionInput() const;

  // The collidables in the world whose broad-phase boxes overlap the box
  // [min, max], in broad-phase order: up to `capacity` are written to `out`;
  // the number found is returned (more than `capacity` when room was short).
  int queryAabb(const hkVector4& min, const hkVector4& max, const hkCollidable** out, int capacity) const;
  // The box around a world object's shape at its current transform, grown
  // by `tolerance`; false for an object without shape.
  static bool getAabb(const hkWorldObject& object, hkReal tolerance, hkVector4& min, hkVector4& max);
  // The tolerance the world was made with (hkWorldCinfo::m_collisionTolerance).
  hkReal getCollisionTolerance() const;

  void getGravity(hkVector4& out) const;
  void setGravity(const hkVector4& g);
  int getNumEntities() const;
  int getNumPhantoms() const;

  physkit::WorldImpl* getImpl() const { return m_impl; }

 private:
  void addEntityNow(hkEntity* entity, hkEntityActivation activation);
  void removeEntityNow(hkEntity* entity);
  void addPhantomNow(hkPhantom* phantom);
  void removePhantomNow(hkPhantom* phantom);
  // The overlaps of the phantoms whose boxes meet `meeting`'s (of every
  // phantom when null).
  void updatePhantomOverlaps(hkWorldObject* meeting);

  physkit::WorldImpl* m_impl;
};

// Bullet's side of the facade: conversions and the world's parts.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cstring>

#include "physkit/inplace_array.h"
#include "physkit/world.h"

namespace physkit {

inline btVector3 ToBt(const hkVector4& v) { return btVector3(v.m_x, v.m_y, v.m_z); }
inline hkVector4 FromBt(const btVector3& v) { return hkVector4(v.x(), v.y(), v.z(), 0.0f); }
btTransform ToBt(const hkTransform& t);
hkTransform FromBt(const btTransform& t);

// Pairs between bodies go through the kit's filter; phantoms make no pairs
// (they query their overlaps themselves).
struct PairFilter : btOverlapFilterCallback {
  const hkCollisionFilter* m_filter = nullptr;
  const hkCollisionDispatcher* m_dispatcher = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;
};

struct WorldImpl;

// What the broad phase holds near an AABB phantom: every proxy whose
// broad-phase volume meets the phantom's box grown by a margin. The broad
// phase keeps the list whole as proxies are added, moved and destroyed, so
// a phantom that moves within its grown box finds its overlaps among these
// few instead of walking the trees.
struct BoxNeighbours {
  static void* operator new(std::size_t size) { return hkSystemMalloc(size, 16); }
  static void operator delete(void* p) { hkSystemFree(p); }
  btDbvtVolume m_grown;
  btAlignedObjectArray<btDbvtProxy*> m_proxies;
  bool m_current = false;  // false until the first walk
};

// Bullet's broad phase, telling the AABB phantoms' neighbour lists of each
// proxy that enters, grows or leaves. The trees themselves are Bullet's, so
// every other query meets the world's objects in the same order.
class KitBroadphase final : public btDbvtBroadphase {
 public:
  ~KitBroadphase();
  btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                 int collisionFilterGroup, int collisionFilterMask, btDispatcher* dispatcher) override;
  void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
  void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
               btDispatcher* dispatcher) override;
  // An AABB phantom's list lives from its entry into the world to its exit.
  void addNeighbours(hkAabbPhantom* phantom);
  void removeNeighbours(hkAabbPhantom* phantom);
  static BoxNeighbours* neighboursOf(const hkPhantom& phantom) {
    return phantom.getType() == HK_PHANTOM_AABB ? static_cast<const hkAabbPhantom&>(phantom).m_neighbours : nullptr;
  }

 private:
  // `before` is the volume the proxy had, null for a new one.
  void tellNeighbours(btDbvtProxy* proxy, const btDbvtVolume* before);
  btAlignedObjectArray<BoxNeighbours*> m_neighbours;
};

// The capsule's Bullet shape: a multi-sphere of two spheres whose support
// point is found without the general loop (the same point).
class TwoSphereShape final : public btMultiSphereShape {
 public:
  TwoSphereShape(const btVector3 centres[2], const btScalar radii[2]);
  btVector3 localGetSupportingVertexWithoutMargin(const btVector3& direction) const override;
};

// Bullet's configuration, with a sphere and triangle test that keeps the
// triangle's margin (Bullet's own leaves it out, so spheres would sink
// into a mesh's radius).
class KitCollisionConfiguration : public btDefaultCollisionConfiguration {
 public:
  KitCollisionConfiguration();
  ~KitCollisionConfiguration() override;
  btCollisionAlgorithmCreateFunc* getCollisionAlgorithmCreateFunc(int a, int b) override;
  btCollisionAlgorithmCreateFunc* getClosestPointsAlgorithmCreateFunc(int a, int b) override;

 private:
  btCollisionAlgorithmCreateFunc* pick(int a, int b) const;
  btCollisionAlgorithmCreateFunc* m_sphereTriangle;
  btCollisionAlgorithmCreateFunc* m_triangleSphere;
};

// The world's dispatcher, which knows its world.
struct KitDispatcher : btCollisionDispatcher {
  KitDispatcher(btCollisionConfiguration* config, const WorldImpl* impl) : btCollisionDispatcher(config), m_impl(impl) {}
  const WorldImpl* m_impl;
};

// Tells the collision listeners of new contacts after the narrow phase,
// before the solver uses them.
struct KitDynamicsWorld : btDiscreteDynamicsWorld {
  KitDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                   btCollisionConfiguration* config, WorldImpl* impl)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), m_impl(impl) {}
  void solveConstraints(btContactSolverInfo& solverInfo) override;
  WorldImpl* m_impl;
};

// An add or remove asked for while the world steps, done when it ends.
struct DeferredOperation {
  enum Kind { ADD_ENTITY, REMOVE_ENTITY, ADD_PHANTOM, REMOVE_PHANTOM, ADD_ACTION, REMOVE_ACTION };
  Kind m_kind;
  hkWorldObject* m_object;
  hkEntityActivation m_activation;
  hkAction* m_action;
};

// The world's record of a contact point it reported: the listeners' slot,
// the two entities and which of them were told the point was added.
struct ContactRecord {
  static void* operator new(std::size_t size) { return hkSystemMalloc(size, 16); }
  static void operator delete(void* p) { hkSystemFree(p); }

  hkContactPointProperties m_properties;
  WorldImpl* m_impl = nullptr;
  hkEntity* m_entityA = nullptr;
  hkEntity* m_entityB = nullptr;
  bool m_toldA = false;
  bool m_toldB = false;
  // Removed events queued and not yet told; the record goes with the last.
  int m_removedPending = 0;
};

// A confirmed or removed event waiting for the step to end; the entity told
// is held until then.
struct QueuedContactEvent {
  enum Kind { CONFIRMED, REMOVED };
  Kind m_kind;
  hkEntity* m_entity;
  ContactRecord* m_record;
  hkCdBody m_bodyA;
  hkCdBody m_bodyB;
  hkContactPoint m_contact;
  hkReal m_projectedVelocity;
};

// Tells the queued contact events in order (events queued meanwhile
// included); nothing while a step runs or the events are already being told.
void DispatchContactEvents(WorldImpl& impl);
// Drops the queued events and their records untold (the world goes).
void DropContactEvents(WorldImpl& impl);

struct WorldImpl {
  static void* operator new(std::size_t size) { return hkSystemMalloc(size, 16); }
  static void operator delete(void* p) { hkSystemFree(p); }

  KitCollisionConfiguration* m_config = nullptr;
  btCollisionDispatcher* m_dispatcher = nullptr;
  KitBroadphase* m_broadphase = nullptr;
  btSequentialImpulseConstraintSolver* m_solver = nullptr;
  KitDynamicsWorld* m_world = nullptr;
  hkCollisionDispatcher m_kitDispatcher;
  hkSolverInfo m_solverInfo;
  bool m_continuous = true;
  // While the world steps, adds and removes wait here.
  bool m_locked = false;
  btAlignedObjectArray<DeferredOperation> m_deferred;
  PairFilter m_pairFilter;
  hkCollisionFilter* m_filter = nullptr;
  hkCollisionInput m_collisionInput;
  btAlignedObjectArray<hkEntity*> m_entities;
  btAlignedObjectArray<hkPhantom*> m_phantoms;
  btAlignedObjectArray<hkAction*> m_actions;
  physkit::ListenerList<hkEntityListener> m_entityListeners;
  bool m_enableDeactivation = true;
  btScalar m_collisionTolerance = 0.1f;
  // Contact points reported to listeners.
  hkContactPointId m_lastContactPointId = 0;
  btAlignedObjectArray<QueuedContactEvent> m_contactEvents;
  bool m_dispatchingContactEvents = false;
  // Set while the world is destroyed: points that go are not told.
  bool m_dying = false;
  btAlignedObjectArray<hkConstraintInstance*> m_constraints;
  hkRigidBody* m_fixedBody = nullptr;
  hkShape* m_fixedShape = nullptr;
};

// Brings the constraints' Bullet side up to their data (before a step).
void SyncConstraints(WorldImpl& impl);
// Takes out of the world every constraint of `entity`.
void RemoveConstraintsOf(hkWorld& world, WorldImpl& impl, const hkEntity* entity);

// Room for one more item in a kit-memory array of trivially copyable
// items; false (nothing changes) when memory runs out.
template <typename T>
bool GrowKitArray(T*& items, int count, int& capacity) {
  if (count < capacity) return true;
  const int next = capacity ? capacity * 2 : 8;
  auto* grown = static_cast<T*>(hkSystemMalloc(sizeof(T) * next, 16));
  if (!grown) return false;
  if (items) {
    std::memcpy(static_cast<void*>(grown), items, sizeof(T) * count);
    hkSystemFree(items);
  }
  items = grown;
  capacity = next;
  return true;
}

// The pair whose narrow phase runs now (in the step, or in a query), so
// that the children and triangles it visits can be filtered. Only the
// stepping thread reaches Bullet.
struct CurrentPair {
  const hkCollidable* m_a = nullptr;
  const hkCollidable* m_b = nullptr;
  const hkCollisionFilter* m_filter = nullptr;
  const hkCollisionInput* m_input = nullptr;

  static const CurrentPair* Get();
  // Whether child `key` of `container` (part of `owner`, a shape on one
  // side of the pair) takes part against the other side.
  bool IsChildEnabled(const hkShape* owner, const hkShapeContainer& container, hkShapeKey key) const;
};

// Sets the current pair for the scope of the object.
struct CurrentPairScope {
  CurrentPairScope(const hkCollidable* a, const hkCollidable* b, const hkCollisionFilter* filter,
                   const hkCollisionInput* input);
  ~CurrentPairScope();
  CurrentPair m_pair;
  const CurrentPair* m_previous;
};

// The kit's form of one Bullet ray hit against `root` (keys by the root's
// type, filtered per child or triangle through the input's filter; a hit
// from inside a convex shape refused); false when the hit does not count.
bool KitRayHit(const hkShape& root, const hkShapeRayCastInput& input, const btCollisionWorld::LocalRayResult& r,
               bool convex, hkShapeRayCastOutput& out);

// Collections that only the kit can visit (Bullet sees a box without
// triangles).
bool IsKitCollection(const hkShape* shape);

// The triangles of a triangle tree whose leaves' boxes meet [lo, hi],
// unfiltered, as Bullet's own walk of the tree reports them.
void ProcessTreeTriangles(const btBvhTriangleMeshShape& tree, btTriangleCallback* callback, const btVector3& lo,
                          const btVector3& hi);
// Whether Bullet's ray test gives the kit's answer for the shape (convex
// primitives, meshes and the tree over a mesh); other shapes are cast by
// the kit.
bool BulletCastsRay(const hkShape* shape);
// The nearest point of b's shape within `limit` of a's (distance below
// it), on b with the normal towards a; the key of b's triangle or child.
// Whether a's box grown by the tolerance meets b's box (at their transforms):
// closest points within the tolerance need it.
bool BoxesMeet(const hkCdBody& a, const hkCdBody& b, hkReal tolerance);
bool BoxesMeet(const hkCdBody& a, const hkCdBody& b, const hkTransform& ta, const hkTransform& tb, hkReal tolerance);
bool BulletPairPoint(const WorldImpl& impl, const hkCdBody& a, const hkCdBody& b, const hkCollisionInput& input,
                     btScalar limit, hkContactPoint& out, hkShapeKey* keyB);
// The same with both bodies' placements already read, in Bullet's form.
bool BulletPairPoint(const WorldImpl& impl, const hkCdBody& a, const hkCdBody& b, const btTransform& wa,
                     const btTransform& wb, const hkCollisionInput& input, btScalar limit, hkContactPoint& out,
                     hkShapeKey* keyB);
// Whether the shapes of a and b, where they are, touch as Bullet's nearest
// point of them would tell (a distance of 0 or less) when that is certain
// without it: 1 touching, 0 apart, -1 not known (a pair other than a
// capsule against a triangle tree, or one within a millimetre of touching,
// more far from the origin).
int KnownTouch(const hkCollisionDispatcher& dispatcher, const hkCdBody& a, const hkCdBody& b,
               const hkCollisionInput& input);
// The objects whose broad-phase boxes meet [lo, hi], in the order the broad
// phase's own box test gives them: its moving set, then its fixed one, each
// tree depth first with a node's second child before its first.
void BoxCandidates(const btDbvtBroadphase& broadphase, const btVector3& lo, const btVector3& hi,
                   hkInplaceArray<btCollisionObject*, 32>& out);
// The collidables overlapping a phantom now (its kind's rule), filtered,
// in the order met; a phantom meets few, held in place.
using OverlapList = hkInplaceArray<const hkCollidable*, 16>;
inline bool Contains(const OverlapList& list, const hkCollidable* c) {
  for (int i = 0; i < list.getSize(); ++i)
    if (list[i] == c) return true;
  return false;
}
void FindOverlaps(const WorldImpl& impl, const hkPhantom& phantom, OverlapList& found);
// The box a phantom meets others by: an AABB phantom's own box (it stands in
// no broad phase), a shape phantom's broad-phase box; false for a shape
// phantom outside a world.
bool PhantomBox(const hkPhantom& phantom, btVector3& lo, btVector3& hi);
// Brings an AABB phantom's neighbour list up to its box [lo, hi]: the
// trees are walked again only when the box leaves its grown box.
void RefreshNeighbours(const btDbvtBroadphase& broadphase, BoxNeighbours& neighbours, const btVector3& lo,
                       const btVector3& hi);
// Visits the objects whose broad-phase boxes meet an AABB phantom's box (as
// BoxCandidates finds them), in the order of its neighbour list.
template <typename Visit>
void AabbPhantomCandidates(const btDbvtBroadphase& broadphase, BoxNeighbours& neighbours, const btVector3& lo,
                           const btVector3& hi, Visit&& visit) {
  RefreshNeighbours(broadphase, neighbours, lo, hi);
  const ATTRIBUTE_ALIGNED16(btDbvtVolume) box = btDbvtVolume::FromMM(lo, hi);
  for (int i = 0; i < neighbours.m_proxies.size(); ++i) {
    const btDbvtProxy* proxy = neighbours.m_proxies[i];
    if (Intersect(proxy->leaf->volume, box)) visit(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
}
// A world ray against one collidable, its hits to the collector.
void CastRayAgainst(const WorldImpl& impl, const hkWorldRayCastInput& input, const hkCollidable& collidable,
                    hkRayHitCollector& collector);

// The shape of bodies made without one.
btCollisionShape* EmptyShape();

}  // namespace physkit

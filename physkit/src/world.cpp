/*
 * Runs a Havok-style physics world on top of Bullet: objects are added to a world, stepped, and
 * queried with rays, boxes, casts and overlap tests. Inside a step the world is locked, so
 * additions and removals are queued and carried out in order once Bullet has finished. New contact
 * points are shown to listeners just before the solver, while confirmed and removed events wait in
 * a second queue until the world is unlocked. Queries gather candidates from Bullet's broad phase
 * by box, drop those the collision filter refuses, and pass the rest to the kit's own dispatcher.
 * Entities, phantoms and actions are reference counted, and each queue holds its own references
 * until its entry has been handled.
 */
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <LinearMath/btAabbUtil2.h>
#include <xmmintrin.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "physkit/action.h"
#include "physkit/inplace_array.h"
#include "world_impl.h"

namespace physkit {

// Both libraries are read here as row, then column, so the nine elements go over in the same order
// and nothing is transposed; the translation goes through the vector overload.
btTransform ToBt(const hkTransform& t) {
  const hkRotation& r = t.getRotation();
  return btTransform(btMatrix3x3(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2)),
                     ToBt(t.getTranslation()));
}

hkTransform FromBt(const btTransform& t) {
  hkRotation r;
  const btMatrix3x3& b = t.getBasis();
  // Element (i, j) is row i, column j on both sides, the same convention as ToBt, so a transform
  // taken there and back keeps its rotation.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = b[i][j];
  return hkTransform(r, FromBt(t.getOrigin()));
}

// Decides whether Bullet may form a pair at all. Ghost objects are refused because phantoms find
// what they overlap through FindOverlaps, not through Bullet's pairs. The test by shape types
// comes before the collision filter, so the filter is not asked about types that make no contacts;
// when either shape is null that test is skipped and the filter alone decides.
bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const {
  const auto* a = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
  const auto* b = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
  if (a->getInternalType() == btCollisionObject::CO_GHOST_OBJECT ||
      b->getInternalType() == btCollisionObject::CO_GHOST_OBJECT)
    return false;
  const hkWorldObject* oa = hkWorldObject::fromBullet(a);
  const hkWorldObject* ob = hkWorldObject::fromBullet(b);
  if (!oa || !ob) return false;
  const hkShape* sa = oa->getCollidable()->getShape();
  const hkShape* sb = ob->getCollidable()->getShape();
  if (sa != nullptr && sb != nullptr && m_dispatcher != nullptr &&
      !m_dispatcher->makesContacts(sa->getType(), sb->getType()))
    return false;
  return m_filter->isCollisionEnabled(*oa->getCollidable(), *ob->getCollidable());
}

namespace {
// The pair whose narrow phase is running, or null outside one. It is one plain global shared by
// all worlds in the process, so pairs have to be worked through one at a time; CurrentPairScope is
// what sets and restores it.
const CurrentPair* g_currentPair = nullptr;

// Follows the chain of single-child wrappers down from root and compares addresses. For a
// transform around a MOPP around a collection, each of the three shapes counts as contained. Any
// other type ends the walk with false, so the children of a list are not searched.
bool containsShape(const hkShape* root, const hkShape* owner) {
  while (root != nullptr) {
    if (root == owner) return true;
    if (root->getType() == HK_SHAPE_MOPP)
      root = static_cast<const hkMoppBvTreeShape*>(root)->getShapeCollection();
    else if (root->getType() == HK_SHAPE_TRANSFORM)
      root = static_cast<const hkTransformShape*>(root)->getChildShape();
    else
      return false;
  }
  return false;
}

// A child of a list met in a compound's narrow phase: its wrapper names
// the list and the key.
bool childPairEnabled(const btCollisionShape* child) {
  // Whatever is missing means the pair is let through: no current pair, no filter, a negative user
  // index (Bullet's default, so no shape key was stored), or an owner without a container. The
  // filter is asked only when the list and the key are both known.
  const CurrentPair* pair = g_currentPair;
  if (pair == nullptr || pair->m_filter == nullptr || child->getUserIndex() < 0) return true;
  const hkShape* owner = ShapeOfBullet(child);
  if (owner == nullptr || owner->getContainer() == nullptr) return true;
  return pair->IsChildEnabled(owner, *owner->getContainer(), static_cast<hkShapeKey>(child->getUserIndex()));
}

// Only the second shape is a child of the compound here, so the first one is not examined.
bool compoundChildPair(const btCollisionShape*, const btCollisionShape* child) { return childPairEnabled(child); }

// Both shapes are children of compounds, so each has its own key and both must pass; a refusal of
// the first leaves the filter unasked about the second.
bool compoundCompoundChildPair(const btCollisionShape* a, const btCollisionShape* b) {
  return childPairEnabled(a) && childPairEnabled(b);
}

// Runs each pair of the step with its collidables as the current pair.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  const hkWorldObject* a = hkWorldObject::fromBullet(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
  const hkWorldObject* b = hkWorldObject::fromBullet(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
  // The cast relies on the dispatcher being a KitDispatcher; the hkWorld constructor sets this
  // callback on just such a dispatcher.
  const WorldImpl* impl = static_cast<KitDispatcher&>(dispatcher).m_impl;
  if (a == nullptr || b == nullptr || impl == nullptr) {
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    return;
  }
  // The scope must outlive the call below it: the child pair callbacks that Bullet makes during
  // the narrow phase read the filter and the collidables from the current pair. It is undone when
  // this function returns.
  CurrentPairScope scope(a->getCollidable(), b->getCollidable(), impl->m_filter, &impl->m_collisionInput);
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Marks contact points already met that no listener wanted.
int g_reportedMark;

// Destroys the user data a listener may have hung on the contact before the record itself goes.
// The destroy function is called only when both it and the data are set; data without one is left
// to whoever attached it.
void FreeContactRecord(ContactRecord* record) {
  hkContactPointProperties& p = record->m_properties;
  if (p.m_userData != nullptr && p.m_userDataDestroy != nullptr) p.m_userDataDestroy(p.m_userData);
  delete record;
}

// Bullet drops a point that carries a record: the entities told of it are
// told it is removed (queued, told when the world's step or removal ends).
bool contactDestroyed(void* data) {
  // The address of g_reportedMark serves as a tag and is no ContactRecord, so it has to be
  // recognised before the cast below.
  if (data == nullptr || data == &g_reportedMark) return true;
  auto* record = static_cast<ContactRecord*>(data);
  WorldImpl& impl = *record->m_impl;
  // While the world is being destroyed nobody is told any more, so the record is freed on the spot
  // instead of waiting for events.
  if (impl.m_dying) {
    FreeContactRecord(record);
    return true;
  }
  // An entity that was not told of the point when it was added yields null here and gets no
  // removed event, which keeps added and removed events matched for each entity.
  for (hkEntity* e : {record->m_toldA ? record->m_entityA : nullptr, record->m_toldB ? record->m_entityB : nullptr}) {
    if (e == nullptr) continue;
    // The queue's own reference keeps the entity alive until its event is delivered or dropped,
    // even if it leaves the world and its last other owner lets go in between.
    e->addReference();
    // Counts the removed events still owed for this record. With both entities told it reaches 2,
    // and the record is freed when the second of them has been handled.
    ++record->m_removedPending;
    impl.m_contactEvents.push_back(QueuedContactEvent{QueuedContactEvent::REMOVED, e, record,
                                                      hkCdBody(nullptr, nullptr, HK_INVALID_SHAPE_KEY),
                                                      hkCdBody(nullptr, nullptr, HK_INVALID_SHAPE_KEY),
                                                      hkContactPoint(), 0.0f});
  }
  if (record->m_removedPending == 0) FreeContactRecord(record);
  return true;
}

// Forwards hits cast in a collidable's space to a world collector, the
// normals turned into world space.
struct WorldSpaceCollector : hkRayHitCollector {
  hkRayHitCollector* m_outer;
  const hkRotation* m_rotation;
  void addRayHit(const hkCollidable& collidable, const hkWorldRayCastOutput& hit) override {
    // A hit exactly at the limit still passes; only those beyond it are dropped.
    if (hit.m_hitFraction > m_outer->m_earlyOutHitFraction) return;
    hkWorldRayCastOutput out = hit;
    // Only the direction needs turning. The hit fraction carries over unchanged, because both ends
    // of the ray were moved by the same rigid transform and a fraction along it means the same in
    // either space.
    m_rotation->multiplyVector(hit.m_normal, out.m_normal);
    out.m_normal.m_w = 0;
    m_outer->addRayHit(collidable, out);
    // Takes over the limit the outer collector has just set, so that a closest-hit collector can
    // shorten the rest of the cast inside the shape.
    m_earlyOutHitFraction = m_outer->m_earlyOutHitFraction;
  }
};

// The kit's ray cast of a collidable's shape, in its own space.
void kitCastRay(const hkWorldRayCastInput& input, const hkCollidable& collidable, const hkCollisionFilter* filter,
                hkRayHitCollector& collector) {
  hkTransform t, inverse;
  collidable.getTransform(t);
  inverse.setInverse(t);
  // The ray is brought into the shape's space rather than the shape into the world's, so the shape
  // can be cast against as it is stored.
  hkShapeRayCastInput local;
  inverse.transformPosition(input.m_from, local.m_from);
  inverse.transformPosition(input.m_to, local.m_to);
  local.m_filterInfo = input.m_filterInfo;
  // Children of a collection are filtered only if the caller asked for it; a null filter here
  // stands for no filtering of children.
  local.m_rayShapeCollectionFilter = input.m_enableShapeCollectionFilter ? filter : nullptr;
  WorldSpaceCollector forward;
  forward.m_outer = &collector;
  forward.m_rotation = &t.getRotation();
  // Starts from the limit already reached by the outer collector, so hits on earlier objects also
  // cut this cast short.
  forward.m_earlyOutHitFraction = collector.m_earlyOutHitFraction;
  collidable.getShape()->castRayWithCollector(local, collidable, forward);
}

// Links Bullet's ray callback to a kit collector. The three pointers must be set, and
// m_closestHitFraction started from the collector's early-out fraction, before the ray is cast.
// From then on each accepted hit copies the collector's fraction back, so the collector decides
// how far Bullet keeps looking.
struct RayBridge : btCollisionWorld::RayResultCallback {
  const hkWorldRayCastInput* m_input;
  hkRayHitCollector* m_collector;
  const hkCollisionFilter* m_filter;

  // Shapes that Bullet's ray test cannot answer for are cast by the kit
  // here and skipped by Bullet.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const hkWorldObject* owner = hkWorldObject::fromBullet(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    if (!owner || !m_filter->isCollisionEnabled(*m_input, *owner->getCollidable())) return false;
    const hkShape* shape = owner->getCollidable()->getShape();
    if (shape == nullptr) return false;
    if (BulletCastsRay(shape)) return true;
    // These hits go straight to the collector and bypass addSingleResult, which Bullet calls only
    // for objects it tests itself.
    kitCastRay(*m_input, *owner->getCollidable(), m_filter, *m_collector);
    return false;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    // Compares with the collector's own limit, not with m_closestHitFraction, since a shape cast
    // in needsCollision may have lowered the first without touching the second. Returning the old
    // fraction leaves Bullet's range as it was.
    if (r.m_hitFraction > m_collector->m_earlyOutHitFraction) return m_closestHitFraction;
    const hkWorldObject* owner = hkWorldObject::fromBullet(r.m_collisionObject);
    // Works on a copy so that the normal can be replaced by its world-space form without altering
    // Bullet's result.
    btCollisionWorld::LocalRayResult world = r;
    if (!normalInWorldSpace) world.m_hitNormalLocal = r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    hkShapeRayCastInput shapeInput;
    shapeInput.m_from = m_input->m_from;
    shapeInput.m_to = m_input->m_to;
    shapeInput.m_filterInfo = m_input->m_filterInfo;
    shapeInput.m_rayShapeCollectionFilter = m_input->m_enableShapeCollectionFilter ? m_filter : nullptr;
    const hkShape* shape = owner->getCollidable()->getShape();
    hkWorldRayCastOutput out;
    // KitRayHit may turn the hit down. The fraction then stays unchanged, so a refused hit does
    // not hide what lies behind it.
    if (!KitRayHit(*shape, shapeInput, world, shape->getBulletShape()->isConvex(), out)) return m_closestHitFraction;
    out.m_rootCollidable = owner->getCollidable();
    m_collector->addRayHit(*owner->getCollidable(), out);
    // Bullet's callback counts as having a hit once this is set.
    m_collisionObject = r.m_collisionObject;
    // With a closest-hit collector a hit at 0.4 shortens the ray to 0.4 for the objects that
    // follow. hkAllRayHitCollector does not lower its limit, so with it the ray keeps its full
    // reach.
    m_closestHitFraction = m_collector->m_earlyOutHitFraction;
    return m_closestHitFraction;
  }
};

// One call owed to one entity about one new point. A point for which both entities have listeners
// gives two of these, sharing the same record and the same manifold point. The bodies, position
// and velocity are copied in; m_point stays a pointer into the manifold, so no point may be taken
// out until all callbacks have run.
struct PendingContact {
  hkEntity* m_entity;
  ContactRecord* m_record;
  btPersistentManifold* m_manifold;
  btManifoldPoint* m_point;
  hkCdBody m_bodyA;
  hkCdBody m_bodyB;
  hkContactPoint m_contact;
  hkReal m_projectedVelocity;
};

// The body a manifold point meets on one side: the collidable, or the
// triangle or child it touched.
hkCdBody sideBody(const hkCollidable* c, int index) {
  const hkShape* shape = c->getShape();
  // An index counts as a shape key only where the shape has children: index 5 on a mesh gives key
  // 5, while on a box the index is ignored and the box itself is the body. A keyed body carries no
  // shape pointer, only the key.
  if (index >= 0 && shape != nullptr && shape->getContainer() != nullptr)
    return hkCdBody(c, nullptr, static_cast<hkShapeKey>(index));
  return hkCdBody(c, shape, HK_INVALID_SHAPE_KEY);
}

// The part of a contact's effective mass along its normal that one body
// contributes.
btScalar normalResponse(const btRigidBody* body, const btVector3& at, const btVector3& n) {
  // A missing body or one of infinite mass does not give way, so it adds nothing.
  if (body == nullptr || body->getInvMass() == 0) return 0;
  const btVector3 r = at - body->getCenterOfMassPosition();
  const btVector3 rn = r.cross(n);
  // Inverse mass plus the share from turning. With an inverse mass of 0.5 and the contact straight
  // below the centre, r is parallel to n, the cross product is zero and the result is 0.5; an
  // off-centre contact makes it larger.
  return body->getInvMass() + (body->getInvInertiaTensorWorld() * rn).dot(rn);
}

}  // namespace

// New contact points of entities with listeners, told before the solver;
// a rejected point leaves the manifold, a changed material or mass
// scaling applies to this contact only.
void FireContactListeners(WorldImpl& impl) {
  // The work is done in passes: gather the new points, call the listeners, queue confirmations,
  // take out rejected points, release the entities. Gathering first means that no listener runs
  // while the manifolds are being walked.
  btAlignedObjectArray<PendingContact> pending;
  btDispatcher* dispatcher = impl.m_world->getDispatcher();
  for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
    btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
    hkWorldObject* a = hkWorldObject::fromBullet(manifold->getBody0());
    hkWorldObject* b = hkWorldObject::fromBullet(manifold->getBody1());
    if (a == nullptr || b == nullptr) continue;
    // Both owners can be taken as entities, since PairFilter refuses each pair that has a ghost
    // object in it.
    hkEntity* ea = static_cast<hkEntity*>(a);
    hkEntity* eb = static_cast<hkEntity*>(b);
    const bool wantA = ea->getNumCollisionListeners() > 0;
    const bool wantB = eb->getNumCollisionListeners() > 0;
    for (int p = 0; p < manifold->getNumContacts(); ++p) {
      btManifoldPoint& pt = manifold->getContactPoint(p);
      // A set pointer means the point was dealt with in an earlier step. Bullet keeps it for as
      // long as the contact persists, so a resting contact is reported once and not at each step.
      if (pt.m_userPersistentData) continue;
      if (!wantA && !wantB) {
        // Marked as seen although nobody was told, so a listener added while this contact lasts
        // hears only of points made later.
        pt.m_userPersistentData = &g_reportedMark;
        continue;
      }
      auto* record = new ContactRecord;
      record->m_properties.m_id = ++impl.m_lastContactPointId;
      record->m_impl = &impl;
      record->m_entityA = ea;
      record->m_entityB = eb;
      record->m_toldA = wantA;
      record->m_toldB = wantB;
      // From here the record's life follows the point: when Bullet drops the point,
      // contactDestroyed receives this pointer and either frees the record or queues the events
      // that lead to its release.
      pt.m_userPersistentData = record;
      const btRigidBody* ra = btRigidBody::upcast(manifold->getBody0());
      const btRigidBody* rb = btRigidBody::upcast(manifold->getBody1());
      // The velocities are taken at the contact, with the spin included, which is why the offset
      // from the centre of mass is passed. Their difference along the normal on B is negative when
      // the bodies approach: A falling at (0, -3, 0) on a resting B with normal (0, 1, 0) gives
      // -3.
      const btVector3 va = ra->getVelocityInLocalPoint(pt.getPositionWorldOnA() - ra->getCenterOfMassPosition());
      const btVector3 vb = rb->getVelocityInLocalPoint(pt.getPositionWorldOnB() - rb->getCenterOfMassPosition());
      PendingContact c{nullptr,
                       record,
                       manifold,
                       &pt,
                       sideBody(a->getCollidable(), pt.m_index0),
                       sideBody(b->getCollidable(), pt.m_index1),
                       hkContactPoint(),
                       (va - vb).dot(pt.m_normalWorldOnB)};
      c.m_contact.m_position = FromBt(pt.getPositionWorldOnB());
      c.m_contact.m_separatingNormal = FromBt(pt.m_normalWorldOnB);
      c.m_contact.m_distance = pt.getDistance();
      // A is queued before B, so where both listen, A's listeners see the point first.
      for (hkEntity* e : {wantA ? ea : nullptr, wantB ? eb : nullptr}) {
        if (e == nullptr) continue;
        c.m_entity = e;
        // Held until the end of this function, so that no callback can cause an entity to be
        // deleted while it is still to be called.
        e->addReference();
        pending.push_back(c);
      }
    }
  }
  btAlignedObjectArray<btManifoldPoint*> rejected;
  // This runs inside Bullet's step with the world locked, so a listener that removes an entity
  // only queues that request and the manifolds gathered above stay in place.
  for (int i = 0; i < pending.size(); ++i) {
    PendingContact& c = pending[i];
    // Starts from the point's present values, which an earlier callback may have changed. If A's
    // listeners lower the friction from 0.5 to 0.2, B's listeners are given 0.2 and have the last
    // word.
    hkContactPointMaterial material;
    material.setFriction(c.m_point->m_combinedFriction);
    material.m_restitution = c.m_point->m_combinedRestitution;
    hkContactPointAddedEvent event;
    event.m_bodyA = &c.m_bodyA;
    event.m_bodyB = &c.m_bodyB;
    event.m_callbackFiredFrom = c.m_entity;
    event.m_contactPoint = &c.m_contact;
    event.m_contactPointMaterial = &material;
    event.m_projectedVelocity = c.m_projectedVelocity;
    event.m_contactPointId = c.m_record->m_properties.m_id;
    event.m_contactPointProperties = &c.m_record->m_properties;
    for (int l = 0; l < c.m_entity->getNumCollisionListeners(); ++l)
      c.m_entity->getCollisionListener(l)->contactPointAddedCallback(event);
    c.m_point->m_combinedFriction = material.getFriction();
    c.m_point->m_combinedRestitution = material.m_restitution;
    if (event.m_invMassScaleA != 1.0f || event.m_invMassScaleB != 1.0f) {
      // The impulse along the normal goes as (1 + e) / (wA + wB); the scaled
      // masses' impulse, (1 + e) / (sA wA + sB wB), is reached through the
      // point's restitution, which Bullet applies to approaching contacts.
      const btVector3 n = c.m_point->m_normalWorldOnB;
      const btScalar wa = normalResponse(btRigidBody::upcast(c.m_manifold->getBody0()), c.m_point->getPositionWorldOnA(), n);
      const btScalar wb = normalResponse(btRigidBody::upcast(c.m_manifold->getBody1()), c.m_point->getPositionWorldOnB(), n);
      // Example with wa = wb = 1 and no restitution: scales of 0 and 1 give scaled = 1 and e = 1 *
      // 2 / 1 - 1 = 1, twice the impulse of the unscaled contact. Scales of 2 and 2 give 2 / 4 - 1
      // = -0.5, which is clamped to 0, so this route can raise the impulse but not take it below
      // that of a contact without restitution.
      const btScalar scaled = event.m_invMassScaleA * wa + event.m_invMassScaleB * wb;
      // Two scales of zero, or two bodies that cannot move, would divide by zero; the restitution
      // is then left as it is.
      if (scaled > SIMD_EPSILON) {
        const btScalar e = (1 + c.m_point->m_combinedRestitution) * (wa + wb) / scaled - 1;
        c.m_point->m_combinedRestitution = e > 0 ? e : 0;
      }
    }
    // One rejection is enough, whichever entity it came from. The search keeps a point that both
    // reject from being listed twice; findLinearSearch returns the array's size when it finds
    // nothing.
    if (event.isRejected() && rejected.findLinearSearch(c.m_point) == rejected.size()) rejected.push_back(c.m_point);
  }
  // Kept points are confirmed after the step, in the order they were added.
  for (int i = 0; i < pending.size(); ++i) {
    PendingContact& c = pending[i];
    // A point that either side rejected is confirmed to neither.
    if (rejected.findLinearSearch(c.m_point) != rejected.size()) continue;
    // This reference belongs to the event queue and is separate from the one the pending list
    // drops at the end of the function.
    c.m_entity->addReference();
    impl.m_contactEvents.push_back(QueuedContactEvent{QueuedContactEvent::CONFIRMED, c.m_entity, c.m_record, c.m_bodyA,
                                                      c.m_bodyB, c.m_contact, c.m_projectedVelocity});
  }
  // Rejected points leave their manifolds, the last index first so that
  // the other points keep their places meanwhile.
  for (int m = 0; m < dispatcher->getNumManifolds() && rejected.size() > 0; ++m) {
    btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
    // Rejected points are recognised by address, and Bullet fills a gap with the manifold's last
    // point. Going downwards, whatever moves into slot p has already been tested, so a kept point
    // that lands on a rejected address is not taken for it.
    for (int p = manifold->getNumContacts() - 1; p >= 0; --p) {
      if (rejected.findLinearSearch(&manifold->getContactPoint(p)) == rejected.size()) continue;
      // Bullet calls contactDestroyed for the point, so entities told of a rejected point still
      // get a removed event, without a confirmed one before it.
      manifold->removeContactPoint(p);
    }
  }
  for (int i = 0; i < pending.size(); ++i) pending[i].m_entity->removeReference();
}

void DispatchContactEvents(WorldImpl& impl) {
  // Does nothing inside a step, where the queue waits for the step's end, nor when called from one
  // of its own listeners, where the loop already running will reach the new events, nor while the
  // world is being destroyed.
  if (impl.m_locked || impl.m_dispatchingContactEvents || impl.m_dying) return;
  impl.m_dispatchingContactEvents = true;
  // A listener may add, remove or step: events it causes join the queue.
  for (int i = 0; i < impl.m_contactEvents.size(); ++i) {
    // Copied out of the array, because a listener may cause further events and the growing array
    // may move its elements.
    const QueuedContactEvent queued = impl.m_contactEvents[i];
    ContactRecord* record = queued.m_record;
    hkEntity* e = queued.m_entity;
    if (queued.m_kind == QueuedContactEvent::CONFIRMED) {
      hkContactPointConfirmedEvent event;
      event.m_bodyA = &queued.m_bodyA;
      event.m_bodyB = &queued.m_bodyB;
      event.m_callbackFiredFrom = e;
      event.m_contactPoint = &queued.m_contact;
      event.m_projectedVelocity = queued.m_projectedVelocity;
      event.m_contactPointId = record->m_properties.m_id;
      event.m_contactPointProperties = &record->m_properties;
      // The record lives at least until this entity's removed event.
      for (int l = 0; l < e->getNumCollisionListeners(); ++l)
        e->getCollisionListener(l)->contactPointConfirmedCallback(event);
    } else {
      hkContactPointRemovedEvent event;
      event.m_contactPointId = record->m_properties.m_id;
      event.m_entityA = record->m_entityA;
      event.m_entityB = record->m_entityB;
      event.m_callbackFiredFrom = e;
      event.m_contactPointProperties = &record->m_properties;
      for (int l = 0; l < e->getNumCollisionListeners(); ++l)
        e->getCollisionListener(l)->contactPointRemovedCallback(event);
      // The last removed event releases the record, after its listeners have had their chance to
      // read the properties and the user data.
      if (--record->m_removedPending == 0) FreeContactRecord(record);
    }
    // Gives back the queue's reference, which may be the last one, so the entity is not touched
    // after this.
    e->removeReference();
  }
  impl.m_contactEvents.clear();
  impl.m_dispatchingContactEvents = false;
}

// Empties the queue without calling a listener. Only removed events are counted in
// m_removedPending, so confirmed ones give back their entity and leave the record alone.
void DropContactEvents(WorldImpl& impl) {
  for (int i = 0; i < impl.m_contactEvents.size(); ++i) {
    const QueuedContactEvent& queued = impl.m_contactEvents[i];
    if (queued.m_kind == QueuedContactEvent::REMOVED && --queued.m_record->m_removedPending == 0)
      FreeContactRecord(queued.m_record);
    queued.m_entity->removeReference();
  }
  impl.m_contactEvents.clear();
}

// The contacts of the step have been found by now but not yet solved, so friction, restitution and
// rejections set by listeners take effect in this same step.
void KitDynamicsWorld::solveConstraints(btContactSolverInfo& solverInfo) {
  FireContactListeners(*m_impl);
  btDiscreteDynamicsWorld::solveConstraints(solverInfo);
}

// Splits shapes between Bullet's ray test and the kit's. RayBridge and CastRayAgainst both decide
// by it, so a ray against the whole world and one against a single collidable treat a shape alike.
// A type not listed goes to the kit.
bool BulletCastsRay(const hkShape* shape) {
  switch (shape->getType()) {
    case HK_SHAPE_SPHERE:
    case HK_SHAPE_BOX:
    case HK_SHAPE_CAPSULE:
    case HK_SHAPE_CONVEX_VERTICES:
    case HK_SHAPE_TRIANGLE_COLLECTION:
      return true;
    case HK_SHAPE_MOPP:
      return !IsKitCollection(shape);
    default:
      return false;
  }
}

// Casts at one collidable without asking the filter whether the ray may meet it, since
// rayTestSingle does not go through needsCollision; that choice is left to the caller. Filtering
// of a collection's children still applies when the input enables it. A collidable without shape,
// owner or Bullet object reports nothing.
void CastRayAgainst(const WorldImpl& impl, const hkWorldRayCastInput& input, const hkCollidable& collidable,
                    hkRayHitCollector& collector) {
  const hkShape* shape = collidable.getShape();
  const btCollisionObject* object = collidable.getOwner() ? collidable.getOwner()->getBulletObject() : nullptr;
  if (shape == nullptr || object == nullptr) return;
  if (!BulletCastsRay(shape)) {
    kitCastRay(input, collidable, impl.m_filter, collector);
    return;
  }
  RayBridge bridge;
  bridge.m_input = &input;
  bridge.m_collector = &collector;
  bridge.m_filter = impl.m_filter;
  bridge.m_closestHitFraction = collector.m_earlyOutHitFraction;
  btTransform from, to;
  // A btTransform starts out uninitialised, so the rotation must be set even though only the
  // origins matter for a ray.
  from.setIdentity();
  to.setIdentity();
  from.setOrigin(ToBt(input.m_from));
  to.setOrigin(ToBt(input.m_to));
  btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(object), object->getCollisionShape(),
                                  object->getWorldTransform(), bridge);
}

}  // namespace physkit

namespace physkit {
const CurrentPair* CurrentPair::Get() { return g_currentPair; }

// Remembers the pair that was current and points the global at this object's own member. Scopes
// may therefore be nested, but they must end in the reverse order of their creation, and a scope
// must not be moved while it is active.
CurrentPairScope::CurrentPairScope(const hkCollidable* a, const hkCollidable* b, const hkCollisionFilter* filter,
                          const hkCollisionInput* input)
    : m_previous(g_currentPair) {
  m_pair.m_a = a;
  m_pair.m_b = b;
  m_pair.m_filter = filter;
  m_pair.m_input = input;
  g_currentPair = &m_pair;
}

CurrentPairScope::~CurrentPairScope() { g_currentPair = m_previous; }

// Asks the filter about one child of a list or mesh against the collidable on the other side.
// Without a filter or either collidable the child is accepted. m_input is dereferenced for the
// filter, so a pair that has the other three must carry it too.
bool CurrentPair::IsChildEnabled(const hkShape* owner, const hkShapeContainer& container, hkShapeKey key) const {
  if (m_filter == nullptr || m_a == nullptr || m_b == nullptr) return true;
  // Finds the side that the child's owner belongs to. B is taken when it contains the owner, and
  // also when neither side is seen to; A is taken only when it alone contains it. If both
  // collidables share the shape, the child counts as B's.
  const bool onB = containsShape(m_b->getShape(), owner) || !containsShape(m_a->getShape(), owner);
  const hkCollidable* side = onB ? m_b : m_a;
  const hkCollidable* other = onB ? m_a : m_b;
  hkCdBody child(side, container.getChildShape(key), key);
  return m_filter->isCollisionEnabled(*m_input, *other, child, container, key);
}
}  // namespace physkit

using physkit::FromBt;
using physkit::ToBt;

// The base filter accepts everything, in this and the overloads below. The world installs one when
// it has no other, which is why the code here can call its filter without a null test.
bool hkCollisionFilter::isCollisionEnabled(const hkCollidable&, const hkCollidable&) const { return true; }
bool hkCollisionFilter::isCollisionEnabled(const hkCollisionInput&, const hkCdBody&, const hkCdBody&,
                                           const hkShapeContainer&, hkShapeKey) const {
  return true;
}
bool hkCollisionFilter::isCollisionEnabled(const hkShapeRayCastInput&, const hkShape&, const hkShapeContainer&,
                                           hkShapeKey) const {
  return true;
}
bool hkCollisionFilter::isCollisionEnabled(const hkWorldRayCastInput&, const hkCollidable&) const { return true; }

void hkWorldRayCastOutput::reset() {
  hkShapeRayCastOutput::reset();
  m_rootCollidable = nullptr;
}

void hkClosestRayHitCollector::addRayHit(const hkCollidable&, const hkWorldRayCastOutput& hit) {
  // On a tie the earlier hit stays: after hits at 0.6 and 0.3, another at 0.3 is ignored. The
  // first hit is taken whatever its fraction, so one exactly at the starting limit is not lost.
  if (hit.m_hitFraction >= m_earlyOutHitFraction && m_rayHit.hasHit()) return;
  m_rayHit = hit;
  // Lowering the limit is what lets the casts skip everything farther away.
  m_earlyOutHitFraction = hit.m_hitFraction;
}

hkAllRayHitCollector::~hkAllRayHitCollector() {
  if (m_hits) hkSystemFree(m_hits);
}

void hkAllRayHitCollector::addRayHit(const hkCollidable&, const hkWorldRayCastOutput& hit) {
  // If the array cannot grow, the hit is left out and those already stored are kept.
  if (!physkit::GrowKitArray(m_hits, m_numHits, m_capacity)) return;
  m_hits[m_numHits++] = hit;
}

// Only the count goes back to zero; the memory stays for the next cast.
void hkAllRayHitCollector::reset() {
  hkRayHitCollector::reset();
  m_numHits = 0;
}

void hkAllRayHitCollector::sortHits() {
  // The sort is stable, so hits at equal fractions keep the order in which they were reported.
  std::stable_sort(m_hits, m_hits + m_numHits, [](const hkWorldRayCastOutput& a, const hkWorldRayCastOutput& b) {
    return a.m_hitFraction < b.m_hitFraction;
  });
}

void hkClosestRayHitCollector::reset() {
  hkRayHitCollector::reset();
  m_rayHit.reset();
}

hkWorld::hkWorld(const hkWorldCinfo& info) {
  // Comes first so that the allocator is in place before the Bullet objects below are created.
  physkit::InstallBulletAllocator();
  // This callback, the deactivation time and the two compound callbacks below are globals of
  // Bullet, shared by all worlds in the process. Each new world sets them to the same values
  // again.
  gContactDestroyedCallback = physkit::contactDestroyed;
  gDeactivationTime = hkRigidBodyDeactivator::kSleepTime;
  m_impl = new physkit::WorldImpl;
  m_impl->m_config = new physkit::KitCollisionConfiguration();
  // Built in order of need: the dispatcher takes the configuration, and the dynamics world takes
  // the dispatcher, broad phase, solver and configuration. The destructor takes them down in the
  // reverse order.
  m_impl->m_dispatcher = new physkit::KitDispatcher(m_impl->m_config, m_impl);
  m_impl->m_dispatcher->setNearCallback(physkit::nearCallback);
  gCompoundChildShapePairCallback = physkit::compoundChildPair;
  gCompoundCompoundChildShapePairCallback = physkit::compoundCompoundChildPair;
  m_impl->m_broadphase = new physkit::KitBroadphase();
  m_impl->m_solver = new btSequentialImpulseConstraintSolver();
  m_impl->m_world = new physkit::KitDynamicsWorld(m_impl->m_dispatcher, m_impl->m_broadphase, m_impl->m_solver,
                                                  m_impl->m_config, m_impl);
  m_impl->m_world->setGravity(ToBt(info.m_gravity));
  m_impl->m_world->getSolverInfo().m_numIterations = info.m_solverIterations;
  // Makes Bullet refresh the boxes of sleeping objects at each step as well as those of active
  // ones.
  m_impl->m_world->setForceUpdateAllAabbs(true);
  m_impl->m_enableDeactivation = info.m_enableDeactivation;
  m_impl->m_continuous = info.m_simulationType != hkWorldCinfo::SIMULATION_TYPE_DISCRETE;
  m_impl->m_collisionTolerance = info.m_collisionTolerance;
  m_impl->m_kitDispatcher.m_impl = m_impl;
  // The world owns the reference that comes with creation and gives it up in setCollisionFilter or
  // in the destructor. The pointer is also copied into the pair filter and the collision input,
  // and the three must stay the same.
  m_impl->m_filter = new hkCollisionFilter();
  m_impl->m_pairFilter.m_filter = m_impl->m_filter;
  m_impl->m_pairFilter.m_dispatcher = &m_impl->m_kitDispatcher;
  m_impl->m_world->getPairCache()->setOverlapFilterCallback(&m_impl->m_pairFilter);
  m_impl->m_collisionInput.m_filter = m_impl->m_filter;
  m_impl->m_collisionInput.m_tolerance = info.m_collisionTolerance;
  m_impl->m_collisionInput.m_dispatcher = &m_impl->m_kitDispatcher;
}

hkWorld::~hkWorld() {
  // Events still queued are told first; points that go with the world are not.
  physkit::DispatchContactEvents(*m_impl);
  // From here contactDestroyed frees records directly and DispatchContactEvents returns at once,
  // so the removals below raise no contact events. Entity listeners are still told of each
  // removal.
  m_impl->m_dying = true;
  while (m_impl->m_constraints.size() > 0) removeConstraint(m_impl->m_constraints[m_impl->m_constraints.size() - 1]);
  // The fixed body is released once the constraints are gone, and before its shape.
  if (m_impl->m_fixedBody != nullptr) {
    m_impl->m_fixedBody->removeReference();
    m_impl->m_fixedShape->removeReference();
  }
  while (m_impl->m_actions.size() > 0) removeAction(m_impl->m_actions[m_impl->m_actions.size() - 1]);
  while (m_impl->m_phantoms.size() > 0) removePhantom(m_impl->m_phantoms[m_impl->m_phantoms.size() - 1]);
  while (m_impl->m_entities.size() > 0) removeEntity(m_impl->m_entities[m_impl->m_entities.size() - 1]);
  // The dynamics world uses the solver, broad phase, dispatcher and configuration without owning
  // them, so it must go before them.
  delete m_impl->m_world;
  // Entries left in the queue still hold references on entities and counts on records; they are
  // given back here without telling anyone.
  physkit::DropContactEvents(*m_impl);
  delete m_impl->m_solver;
  delete m_impl->m_broadphase;
  delete m_impl->m_dispatcher;
  delete m_impl->m_config;
  m_impl->m_filter->removeReference();
  delete m_impl;
}

namespace physkit {
namespace {

// Queues an operation for the end of the step. The reference taken here is given back by
// stepDeltaTime after the entry has been handled, whether or not it was carried out. The action
// pointer stays null, which is how that loop tells an object's entry from an action's.
void deferOperation(WorldImpl& impl, DeferredOperation::Kind kind, hkWorldObject* object,
                    hkEntityActivation activation) {
  object->addReference();
  impl.m_deferred.push_back(DeferredOperation{kind, object, activation, nullptr});
}

}  // namespace
}  // namespace physkit

// Returns null and changes nothing for a null entity, one that is already in a world, or one
// without a rigid body.
hkEntity* hkWorld::addEntity(hkEntity* entity, hkEntityActivation activation) {
  if (!entity || entity->m_world) return nullptr;
  btRigidBody* body = btRigidBody::upcast(entity->getBulletObject());
  if (!body) return nullptr;
  entity->addReference();
  // Set at once even when the real addition is put off, so a second add within the same step is
  // refused and a removal in that step is recognised as meant for this world.
  entity->m_world = this;
  if (m_impl->m_locked) {
    physkit::deferOperation(*m_impl, physkit::DeferredOperation::ADD_ENTITY, entity, activation);
    return entity;
  }
  addEntityNow(entity, activation);
  return entity;
}

void hkWorld::addEntityNow(hkEntity* entity, hkEntityActivation activation) {
  btRigidBody* body = btRigidBody::upcast(entity->getBulletObject());
  m_impl->m_entities.push_back(entity);
  hkRigidBody* rigid = static_cast<hkRigidBody*>(entity);
  // Quality and deactivation settings are passed to the Bullet body before it joins the Bullet
  // world.
  rigid->applyQualityToBullet();
  rigid->applyDeactivatorToBullet();
  m_impl->m_world->addRigidBody(body);
  if (activation == HK_ENTITY_ACTIVATION_DO_ACTIVATE)
    entity->activate();
  else
    entity->deactivate();
  // The world's listeners are told before the entity's own. Sizes are read anew each time round,
  // since a callback may change the lists; the check after both loops covers a listener that has
  // taken the entity out again.
  for (int i = 0; i < m_impl->m_entityListeners.Size(); ++i)
    m_impl->m_entityListeners[i]->entityAddedCallback(entity);
  for (int i = 0; i < entity->getNumEntityListeners(); ++i) entity->getEntityListener(i)->entityAddedCallback(entity);
  // A phantom that stays put learns of a body added inside its box at once
  // (a floor streamed in under a waiting character), as the broad phase
  // would tell it, not only at the next step.
  if (entity->getWorld() == this) updatePhantomOverlaps(entity);
}

// With null, each phantom still in this world updates, as at the end of a step. With an object,
// only phantoms whose box meets that object's broad-phase box do, which spares the others a full
// query for each body added.
void hkWorld::updatePhantomOverlaps(hkWorldObject* meeting) {
  // Each phantom, and the body met, is held while the phantoms update, since
  // an overlap listener may take either out of the world and drop it.
  if (meeting != nullptr) meeting->addReference();
  // A copy, because overlap listeners may add or remove phantoms while this loop runs.
  btAlignedObjectArray<hkPhantom*> phantoms = m_impl->m_phantoms;
  for (int i = 0; i < phantoms.size(); ++i) phantoms[i]->addReference();
  for (int i = 0; i < phantoms.size(); ++i) {
    if (phantoms[i]->getWorld() != this) continue;
    if (meeting != nullptr) {
      // Once the object has left the world there is nothing more for the remaining phantoms to
      // meet, so the loop ends, but the references below are still given back.
      if (meeting->getWorld() != this) break;
      const btBroadphaseProxy* added = meeting->getBulletObject()->getBroadphaseHandle();
      btVector3 lo, hi;
      if (added == nullptr || !physkit::PhantomBox(*phantoms[i], lo, hi) ||
          !TestAabbAgainstAabb2(lo, hi, added->m_aabbMin, added->m_aabbMax))
        continue;
    }
    phantoms[i]->updateOverlaps();
  }
  for (int i = 0; i < phantoms.size(); ++i) phantoms[i]->removeReference();
  if (meeting != nullptr) meeting->removeReference();
}

void hkEntityListener::entityAddedCallback(hkEntity*) {}
void hkEntityListener::entityRemovedCallback(hkEntity*) {}
void hkEntityListener::entityDeletedCallback(hkEntity*) {}

void hkWorld::addEntityListener(hkEntityListener* listener) { m_impl->m_entityListeners.Add(listener); }
void hkWorld::removeEntityListener(hkEntityListener* listener) { m_impl->m_entityListeners.Remove(listener); }

// Returns true inside a step as well, although the entity then stays until the step ends. Outside
// a step the contacts lost with the body are reported before this returns.
bool hkWorld::removeEntity(hkEntity* entity) {
  if (!entity || entity->m_world != this) return false;
  if (m_impl->m_locked) {
    physkit::deferOperation(*m_impl, physkit::DeferredOperation::REMOVE_ENTITY, entity,
                            HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    return true;
  }
  removeEntityNow(entity);
  physkit::DispatchContactEvents(*m_impl);
  return true;
}

// Listeners come first, while the entity still belongs to the world and its constraints are
// intact. Constraints go before the body they are attached to, and the reference taken by
// addEntity is given back last, since that may delete the entity.
void hkWorld::removeEntityNow(hkEntity* entity) {
  for (int i = 0; i < m_impl->m_entityListeners.Size(); ++i)
    m_impl->m_entityListeners[i]->entityRemovedCallback(entity);
  for (int i = 0; i < entity->getNumEntityListeners(); ++i)
    entity->getEntityListener(i)->entityRemovedCallback(entity);
  physkit::RemoveConstraintsOf(*this, *m_impl, entity);
  // The entity may be missing from the list, for instance when a listener has removed it already
  // or its own addition is still queued; Bullet must then not be asked to remove the body.
  if (m_impl->m_entities.findLinearSearch(entity) != m_impl->m_entities.size()) {
    // Bullet clears the body's pairs here, and for each contact point that carries a record
    // contactDestroyed queues the removed events.
    m_impl->m_world->removeRigidBody(btRigidBody::upcast(entity->getBulletObject()));
    m_impl->m_entities.remove(entity);
  }
  // Phantoms forget the entity now, so that none is left listing a collidable that may be deleted
  // below.
  for (int i = 0; i < m_impl->m_phantoms.size(); ++i) m_impl->m_phantoms[i]->dropOverlap(entity->getCollidable());
  entity->m_world = nullptr;
  entity->removeReference();
}

hkPhantom* hkWorld::addPhantom(hkPhantom* phantom) {
  // As with entities, a phantom belongs to one world at a time, and being added twice is refused
  // with null.
  if (!phantom || phantom->m_world) return nullptr;
  phantom->addReference();
  phantom->m_world = this;
  if (m_impl->m_locked) {
    physkit::deferOperation(*m_impl, physkit::DeferredOperation::ADD_PHANTOM, phantom,
                            HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    return phantom;
  }
  addPhantomNow(phantom);
  return phantom;
}

void hkWorld::addPhantomNow(hkPhantom* phantom) {
  m_impl->m_phantoms.push_back(phantom);
  // An AABB phantom has no shape that anything could meet: it only asks the
  // broad phase, and stays out of it, so that it never reshapes the tree
  // (and with it the order in which every other query meets the world's
  // objects) where it stands.
  if (phantom->getType() != HK_PHANTOM_AABB)
    m_impl->m_world->addCollisionObject(phantom->getBulletObject(), btBroadphaseProxy::SensorTrigger,
                                        btBroadphaseProxy::AllFilter);
  else
    m_impl->m_broadphase->addNeighbours(static_cast<hkAabbPhantom*>(phantom));
  // Fills the overlap list straight away, so a phantom can be asked what it meets before the next
  // step has run.
  phantom->updateOverlaps();
}

bool hkWorld::removePhantom(hkPhantom* phantom) {
  if (!phantom || phantom->m_world != this) return false;
  if (m_impl->m_locked) {
    physkit::deferOperation(*m_impl, physkit::DeferredOperation::REMOVE_PHANTOM, phantom,
                            HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    return true;
  }
  removePhantomNow(phantom);
  return true;
}

void hkWorld::removePhantomNow(hkPhantom* phantom) {
  // A phantom whose addition is still queued is in neither the list nor the broad phase, so only
  // the steps after this block apply to it.
  if (m_impl->m_phantoms.findLinearSearch(phantom) != m_impl->m_phantoms.size()) {
    if (phantom->getType() != HK_PHANTOM_AABB)
      m_impl->m_world->removeCollisionObject(phantom->getBulletObject());
    else
      m_impl->m_broadphase->removeNeighbours(static_cast<hkAabbPhantom*>(phantom));
    m_impl->m_phantoms.remove(phantom);
  }
  // Phantoms that list phantoms forget this one now, not at the next step.
  // (A removed event's listener may change the world's phantoms: a copy.)
  const btAlignedObjectArray<hkPhantom*> others = m_impl->m_phantoms;
  for (int i = 0; i < others.size(); ++i) others[i]->dropOverlap(phantom->getCollidable());
  // The phantom's own overlaps are cleared while m_world is still set, so listeners called from
  // here still find it in its world.
  phantom->clearOverlaps(true);
  phantom->m_world = nullptr;
  phantom->removeReference();
}

hkAction* hkWorld::addAction(hkAction* action) {
  if (!action || action->m_world) return nullptr;
  action->addReference();
  action->m_world = this;
  if (m_impl->m_locked) {
    // A second reference, for the queue, on top of the one the world holds. An action added inside
    // a step joins m_actions when the step ends and first runs in the next one.
    action->addReference();
    m_impl->m_deferred.push_back(physkit::DeferredOperation{physkit::DeferredOperation::ADD_ACTION, nullptr,
                                                            HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE, action});
    return action;
  }
  m_impl->m_actions.push_back(action);
  return action;
}

bool hkWorld::removeAction(hkAction* action) {
  if (!action || action->m_world != this) return false;
  if (m_impl->m_locked) {
    action->addReference();
    m_impl->m_deferred.push_back(physkit::DeferredOperation{physkit::DeferredOperation::REMOVE_ACTION, nullptr,
                                                            HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE, action});
    return true;
  }
  // The action may not be listed, if it is removed after the step while its own addition still
  // waits in the queue. That entry then finds the action's world changed and skips it.
  if (m_impl->m_actions.findLinearSearch(action) != m_impl->m_actions.size()) m_impl->m_actions.remove(action);
  action->m_world = nullptr;
  action->removeReference();
  return true;
}

int hkWorld::getNumActions() const { return m_impl->m_actions.size(); }

// Null brings back a filter that accepts everything. The new filter gains its reference before the
// old one loses its own, so setting the filter already in use does not destroy it. All three
// places that hold the pointer are updated together; Bullet's pair cache is not touched here.
void hkWorld::setCollisionFilter(hkCollisionFilter* filter) {
  hkCollisionFilter* next = filter ? filter : new hkCollisionFilter();
  if (filter) filter->addReference();
  m_impl->m_filter->removeReference();
  m_impl->m_filter = next;
  m_impl->m_pairFilter.m_filter = next;
  m_impl->m_collisionInput.m_filter = next;
}

const hkCollisionFilter* hkWorld::getCollisionFilter() const { return m_impl->m_filter; }

void hkWorld::stepDeltaTime(hkReal dt) {
  // A keyframed body's target becomes its transform; Bullet derives the
  // velocity that took it there from the last step's transform.
  for (int i = 0; i < m_impl->m_entities.size(); ++i) {
    hkRigidBody* body = static_cast<hkRigidBody*>(m_impl->m_entities[i]);
    if (!body->m_hasKeyframe) continue;
    // A target serves for one step; a body without a new one is not moved again by this loop.
    body->m_hasKeyframe = false;
    body->getBulletBody()->setWorldTransform(ToBt(body->m_keyframe));
    body->getBulletBody()->activate(true);
  }
  // Locked before the actions run, not just for Bullet's step, so whatever an action adds or
  // removes is queued as well.
  m_impl->m_locked = true;
  // The actions first, so that what they set and the impulses they give are
  // integrated in this step (each held while it runs).
  if (m_impl->m_actions.size() > 0) {
    hkStepInfo step;
    step.m_deltaTime = dt;
    // A step of zero length gets 0 instead of a division by zero; 0.02 gives 50.
    step.m_invDeltaTime = dt > 0.0f ? 1.0f / dt : 0.0f;
    btAlignedObjectArray<hkAction*> actions = m_impl->m_actions;
    for (int i = 0; i < actions.size(); ++i) actions[i]->addReference();
    for (int i = 0; i < actions.size(); ++i)
      if (actions[i]->getWorld() == this) actions[i]->applyAction(step);
    for (int i = 0; i < actions.size(); ++i) actions[i]->removeReference();
  }
  physkit::SyncConstraints(*m_impl);
  // With no substeps allowed, Bullet advances by exactly dt in one go and carries no remainder
  // over to the next call.
  m_impl->m_world->stepSimulation(dt, 0, dt);
  // Unlocked before the queue is worked off, so what listeners ask for during that work takes
  // effect at once.
  m_impl->m_locked = false;

  // What listeners asked for inside the step, in order.
  for (int i = 0; i < m_impl->m_deferred.size(); ++i) {
    // Each entry is checked again against the object's present world. If an entity was removed
    // twice in one step, the first entry takes it out, and the second finds another world or none
    // and does nothing but give back its reference.
    const physkit::DeferredOperation op = m_impl->m_deferred[i];
    switch (op.m_kind) {
      case physkit::DeferredOperation::ADD_ENTITY:
        if (op.m_object->getWorld() == this) addEntityNow(static_cast<hkEntity*>(op.m_object), op.m_activation);
        break;
      case physkit::DeferredOperation::REMOVE_ENTITY:
        if (op.m_object->getWorld() == this) removeEntityNow(static_cast<hkEntity*>(op.m_object));
        break;
      case physkit::DeferredOperation::ADD_PHANTOM:
        if (op.m_object->getWorld() == this) addPhantomNow(static_cast<hkPhantom*>(op.m_object));
        break;
      case physkit::DeferredOperation::REMOVE_PHANTOM:
        if (op.m_object->getWorld() == this) removePhantomNow(static_cast<hkPhantom*>(op.m_object));
        break;
      case physkit::DeferredOperation::ADD_ACTION:
        // Still meant for this world: not removed again within the step.
        if (op.m_action->getWorld() == this &&
            m_impl->m_actions.findLinearSearch(op.m_action) == m_impl->m_actions.size())
          m_impl->m_actions.push_back(op.m_action);
        break;
      case physkit::DeferredOperation::REMOVE_ACTION:
        // The world is unlocked by now, so this call removes the action directly instead of
        // queueing it again.
        if (op.m_action->getWorld() == this) removeAction(op.m_action);
        break;
    }
    if (op.m_action != nullptr)
      op.m_action->removeReference();
    else
      op.m_object->removeReference();
  }
  m_impl->m_deferred.clear();

  // The phantoms of the step's end.
  updatePhantomOverlaps(nullptr);
  // Then the step's confirmed and removed contacts.
  physkit::DispatchContactEvents(*m_impl);
}

const hkSolverInfo& hkWorld::getSolverInfo() const { return m_impl->m_solverInfo; }
hkCollisionDispatcher* hkWorld::getCollisionDispatcher() { return &m_impl->m_kitDispatcher; }
const hkCollisionDispatcher* hkWorld::getCollisionDispatcher() const { return &m_impl->m_kitDispatcher; }

// Walks the world's broad phase along the ray. RayBridge applies the filter to each object and
// sends it to Bullet's test or the kit's, so hits of both kinds reach the same collector.
void hkWorld::castRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const {
  physkit::RayBridge bridge;
  bridge.m_input = &input;
  bridge.m_collector = &collector;
  bridge.m_filter = m_impl->m_filter;
  bridge.m_closestHitFraction = collector.m_earlyOutHitFraction;
  m_impl->m_world->rayTest(ToBt(input.m_from), ToBt(input.m_to), bridge);
}

void hkWorld::castRay(const hkWorldRayCastInput& input, hkWorldRayCastOutput& output) const {
  hkClosestRayHitCollector collector;
  castRay(input, collector);
  // The output is overwritten on a miss too, so a caller has to ask it whether there was a hit.
  output = collector.getHit();
}

namespace physkit {

namespace {

// Bullet's Intersect for two boxes (min <= the other's max and max >= the
// other's min on x, y and z) with the six comparisons at once: the same
// answer, a not-a-number bound included, without a branch a comparison.
bool BoxesMeet(const btDbvtVolume& a, const btDbvtVolume& b) {
  const __m128 below = _mm_cmple_ps(_mm_loadu_ps(a.Mins().m_floats), _mm_loadu_ps(b.Maxs().m_floats));
  const __m128 above = _mm_cmpge_ps(_mm_loadu_ps(a.Maxs().m_floats), _mm_loadu_ps(b.Mins().m_floats));
  // Each lane holds one axis, and the fourth is unused and masked off. Boxes that overlap on x and
  // y but not on z give 3 in the low bits instead of 7, so they do not meet.
  return (_mm_movemask_ps(_mm_and_ps(below, above)) & 7) == 7;
}

}  // namespace

// Appends the object of each leaf whose box meets [lo, hi], from each of the broad phase's trees.
// The filter is not consulted and ghost objects are included; both are for the caller to sort out.
// The order follows the shape of the trees, and callers pass it on.
void BoxCandidates(const btDbvtBroadphase& broadphase, const btVector3& lo, const btVector3& hi,
                   hkInplaceArray<btCollisionObject*, 32>& out) {
  const ATTRIBUTE_ALIGNED16(btDbvtVolume) box = btDbvtVolume::FromMM(lo, hi);
  // The walk's stack: in place for any tree of a sane depth, spilling to
  // the heap only for a deeper one.
  constexpr int kInPlace = 128;
  const btDbvtNode* inPlace[kInPlace];
  std::vector<const btDbvtNode*> spill;
  for (const btDbvt& set : broadphase.m_sets) {
    if (set.m_root == nullptr) continue;
    int size = 0;
    inPlace[size++] = set.m_root;
    while (size > 0) {
      const btDbvtNode* n;
      // The stack's top is in the spill as long as size exceeds 128, and the spill then holds size
      // - 128 nodes: at size 130 it holds two. Size must therefore be lowered after the node is
      // read, not before.
      if (size > kInPlace) {
        n = spill.back();
        spill.pop_back();
      } else {
        n = inPlace[size - 1];
      }
      --size;
      if (!BoxesMeet(n->volume, box)) continue;
      if (n->isleaf()) {
        out.pushBack(static_cast<btCollisionObject*>(static_cast<const btDbvtProxy*>(n->data)->m_clientObject));
        continue;
      }
      for (const btDbvtNode* child : n->childs) {
        // Slot 127 is the last one in place; a child pushed at size 128 goes to the spill. The
        // last child pushed is the first visited.
        if (size < kInPlace)
          inPlace[size] = child;
        else
          spill.push_back(child);
        ++size;
      }
    }
  }
}

namespace {

// A query's box meets a few objects as a rule: they stay in place rather
// than in memory taken for each query.
struct Candidates {
  hkInplaceArray<btCollisionObject*, 32> m_found;
  Candidates() = default;
  Candidates(const btDbvtBroadphase& broadphase, const btVector3& lo, const btVector3& hi) {
    BoxCandidates(broadphase, lo, hi, m_found);
  }
};

// Whether a box moved from its centre along `path` (t in [0, 1]) meets the
// box [lo, hi]: the centre's segment against [lo, hi] grown by the moving
// box's half extents, slab by slab. Conservative: a swept shape inside the
// moving box that meets an object meets the object's box.
bool sweptBoxMeets(const btVector3& centre, const btVector3& half, const btVector3& path, const btVector3& lo,
                   const btVector3& hi) {
  // The stretch of the path on which all axes seen so far overlap. On one axis with centre 0, half
  // extent 1, path 10 and a box from 5 to 6, the grown box is 4 to 7 and the stretch 0.4 to 0.7.
  btScalar enter = 0, leave = 1;
  for (int axis = 0; axis < 3; ++axis) {
    const btScalar a = lo[axis] - half[axis], b = hi[axis] + half[axis];
    const btScalar p = centre[axis], d = path[axis];
    // Without motion on this axis a division would be by zero; the centre then lies within the
    // grown box for the whole path or not at all.
    if (d == btScalar(0)) {
      if (p < a || p > b) return false;
      continue;
    }
    btScalar t0 = (a - p) / d, t1 = (b - p) / d;
    // Motion towards negative values meets the far side first, so the two times change places.
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > enter) enter = t0;
    if (t1 < leave) leave = t1;
    // Only an empty stretch is a miss; boxes that just touch, with both times equal, still meet.
    if (enter > leave) return false;
  }
  return true;
}

// The box of a collidable's shape where it is, grown by `grow`.
void shapeBox(const hkCollidable& c, btScalar grow, btVector3& lo, btVector3& hi) {
  hkTransform t;
  c.getTransform(t);
  hkAabb box;
  // The shape must not be null here; both callers return early for a collidable without one.
  c.getShape()->getAabb(t, grow, box);
  lo = ToBt(box.m_min);
  hi = ToBt(box.m_max);
}

// One met world object of a query, with its nearest point.
struct Met {
  hkWorldObject* m_owner;
  hkContactPoint m_point;
};

// Keeps the first pair and the nearest point of each root collidable met.
struct MetCollector : hkCdBodyPairCollector, hkCdPointCollector {
  // The list belongs to the caller and outlives this collector. It is searched from the start for
  // each report, so an object met through several of its children still gets one entry.
  btAlignedObjectArray<Met>* m_met;
  Met* find(const hkCollidable* c) {
    for (int i = 0; i < m_met->size(); ++i)
      if ((*m_met)[i].m_owner->getCollidable() == c) return &(*m_met)[i];
    return nullptr;
  }
  void addCdBodyPair(const hkCdBody&, const hkCdBody& b) override {
    const hkCollidable* c = b.getRootCollidable();
    if (!find(c)) m_met->push_back(Met{c->getOwner(), hkContactPoint()});
  }
  void addCdPoint(const hkCdPoint& point) override {
    const hkCollidable* c = point.m_cdBodyB.getRootCollidable();
    if (Met* met = find(c)) {
      // Only a strictly nearer point replaces the stored one: after 0.2, a point at -0.1 takes
      // over and one at 0.05 is ignored.
      if (point.m_contact.m_distance < met->m_point.m_distance) met->m_point = point.m_contact;
      return;
    }
    m_met->push_back(Met{c->getOwner(), point.m_contact});
  }
};

// The nearest distance of the points of one pair, as MetCollector keeps it
// (the first point, then any nearer), without memory of its own.
struct NearestCollector : hkCdPointCollector {
  // The distance means nothing until this is true, so it has to be tested first.
  bool m_met = false;
  hkReal m_distance = 0;
  void addCdPoint(const hkCdPoint& point) override {
    if (!m_met || point.m_contact.m_distance < m_distance) m_distance = point.m_contact.m_distance;
    m_met = true;
  }
};

// Runs the query of `collA` against each candidate of the world that the
// filter accepts and holds a reference on each object met, which the
// caller drops. False for a collidable without shape.
bool RunQuery(WorldImpl& impl, const hkCollidable* collA, const hkCollisionInput& given,
              bool points, btAlignedObjectArray<Met>& met) {
  if (collA == nullptr || collA->getShape() == nullptr) return false;
  // A copy, so that a filter or dispatcher the caller left out can be filled in from the world
  // without changing the caller's input.
  hkCollisionInput input = given;
  if (input.m_filter == nullptr) input.m_filter = impl.m_filter;
  if (input.m_dispatcher == nullptr) input.m_dispatcher = &impl.m_kitDispatcher;
  // Closest points may lie up to the tolerance away, so the search box must reach that far;
  // penetrations need only the shape's own box.
  const btScalar grow = points ? input.m_tolerance : 0;
  btVector3 lo, hi;
  shapeBox(*collA, grow, lo, hi);
  const Candidates candidates(*impl.m_broadphase, lo, hi);
  MetCollector collector;
  collector.m_met = &met;
  const btCollisionObject* self = collA->getOwner() ? collA->getOwner()->getBulletObject() : nullptr;
  for (int i = 0; i < candidates.m_found.getSize(); ++i) {
    const btCollisionObject* object = candidates.m_found[i];
    const hkWorldObject* owner = hkWorldObject::fromBullet(object);
    // Leaves out the collidable itself in two ways, by its Bullet object and by its address, along
    // with objects that have no kit owner, no shape or the filter's refusal.
    if (object == self || owner == nullptr || owner->getCollidable() == collA ||
        owner->getCollidable()->getShape() == nullptr ||
        !input.m_filter->isCollisionEnabled(*collA, *owner->getCollidable()))
      continue;
    if (points)
      impl.m_kitDispatcher.getClosestPoints(*collA, *owner->getCollidable(), input, collector);
    else
      impl.m_kitDispatcher.getPenetrations(*collA, *owner->getCollidable(), input, collector);
  }
  // Taken after all candidates have been tested, one for each entry in the list. The callers
  // report to outside collectors afterwards, and those may remove or drop the objects listed. When
  // false is returned no references are held.
  for (int i = 0; i < met.size(); ++i) met[i].m_owner->addReference();
  return true;
}

void DropQuery(btAlignedObjectArray<Met>& met) {
  for (int i = 0; i < met.size(); ++i) met[i].m_owner->removeReference();
}

}  // namespace

// An AABB phantom is kept out of the broad phase, so its own box is used; other phantoms have the
// box Bullet holds for them. False means the phantom has no proxy, and lo and hi are then not set.
bool PhantomBox(const hkPhantom& phantom, btVector3& lo, btVector3& hi) {
  if (phantom.getType() == HK_PHANTOM_AABB) {
    const hkAabb& box = static_cast<const hkAabbPhantom&>(phantom).getAabb();
    lo = ToBt(box.m_min);
    hi = ToBt(box.m_max);
    return true;
  }
  const btBroadphaseProxy* proxy = phantom.getBulletObject()->getBroadphaseHandle();
  if (proxy == nullptr) return false;
  lo = proxy->m_aabbMin;
  hi = proxy->m_aabbMax;
  return true;
}

// Collects what a phantom overlaps now, each collidable once. Candidates come from the neighbour
// list an AABB phantom may have, otherwise from a walk of the trees, and both go through the same
// test below. Nothing is added if the phantom has no box.
void FindOverlaps(const WorldImpl& impl, const hkPhantom& phantom, OverlapList& found) {
  const btCollisionObject* object = phantom.getBulletObject();
  btVector3 lo, hi;
  if (!PhantomBox(phantom, lo, hi)) return;
  const hkCollidable* self = phantom.getCollidable();
  const bool shapesTouch = phantom.getType() == HK_PHANTOM_SIMPLE_SHAPE && !IsKitCollection(self->getShape());
  const auto consider = [&](const btCollisionObject* other) {
    if (other == object) return;
    // Other phantoms count only for a phantom that asks to list them.
    if (other->getInternalType() == btCollisionObject::CO_GHOST_OBJECT && !phantom.listsPhantoms()) return;
    const hkWorldObject* owner = hkWorldObject::fromBullet(other);
    if (owner == nullptr || !impl.m_filter->isCollisionEnabled(*self, *owner->getCollidable())) return;
    const hkCollidable* c = owner->getCollidable();
    // The shapes must touch; a collection that only the kit visits is met
    // by its box, so that its children are placed only when a query asks.
    if (shapesTouch) {
      if (self->getShape() == nullptr || c->getShape() == nullptr) return;
      // A cheaper answer first: zero means apart, a negative value means undecided, and anything
      // above zero is taken as touching. Only the undecided case pays for the closest points.
      const int known = KnownTouch(impl.m_kitDispatcher, *self, *c, impl.m_collisionInput);
      if (known == 0) return;
      if (known < 0) {
        NearestCollector nearest;
        impl.m_kitDispatcher.getClosestPoints(*self, *c, impl.m_collisionInput, nearest);
        // The query also reports points within the tolerance, so being reported is not enough: a
        // distance of 0.05 is no overlap, while 0 or below is. Written as a negation, the test
        // also refuses a distance that is not a number.
        if (!nearest.m_met || !(nearest.m_distance <= 0)) return;
      }
    }
    if (!Contains(found, c)) found.pushBack(c);
  };
  if (BoxNeighbours* neighbours = KitBroadphase::neighboursOf(phantom)) {
    AabbPhantomCandidates(*impl.m_broadphase, *neighbours, lo, hi, consider);
    return;
  }
  const Candidates candidates(*impl.m_broadphase, lo, hi);
  for (int i = 0; i < candidates.m_found.getSize(); ++i) consider(candidates.m_found[i]);
}

}  // namespace physkit

void hkWorld::getPenetrations(const hkCollidable* collA, const hkCollisionInput& input,
                              hkCdBodyPairCollector& collector) const {
  btAlignedObjectArray<physkit::Met> met;
  if (!physkit::RunQuery(*m_impl, collA, input, false, met)) return;
  // The collector's wish to stop is read before each report, including the first. Whatever ends
  // the loop, the references taken by RunQuery are given back after it.
  for (int i = 0; i < met.size() && !collector.getEarlyOut(); ++i) {
    const hkWorldObject* other = met[i].m_owner;
    // One that an earlier pair's collector took out of the world is not met.
    if (other->getWorld() == this) collector.addCdBodyPair(*collA, *other->getCollidable());
  }
  physkit::DropQuery(met);
}

// Reports at most one point for each object, its nearest, and names the two whole collidables as
// its bodies even if a child was touched.
void hkWorld::getClosestPoints(const hkCollidable* collA, const hkCollisionInput& input,
                               hkCdPointCollector& collector) const {
  btAlignedObjectArray<physkit::Met> met;
  if (!physkit::RunQuery(*m_impl, collA, input, true, met)) return;
  for (int i = 0; i < met.size(); ++i) {
    const physkit::Met& m = met[i];
    // The early-out distance is read again for each object, so a collector that lowers it after a
    // near point is spared the farther ones. An object that an earlier report took out of the
    // world is passed over.
    if (m.m_owner->getWorld() != this || m.m_point.m_distance >= collector.getEarlyOutDistance()) continue;
    collector.addCdPoint(hkCdPoint(m.m_point, *collA, *m.m_owner->getCollidable()));
  }
  physkit::DropQuery(met);
}

void hkWorld::linearCast(const hkCollidable* collA, const hkLinearCastInput& input, hkCdPointCollector& castCollector,
                         hkCdPointCollector* startCollector) const {
  if (collA == nullptr || collA->getShape() == nullptr) return;
  hkTransform t;
  collA->getTransform(t);
  physkit::WorldImpl& impl = *m_impl;
  hkLinearCastCollisionInput cast;
  // Copies the world's filter, dispatcher and other base settings into the cast; the tolerance
  // that comes along is replaced on the next line.
  static_cast<hkCollisionInput&>(cast) = impl.m_collisionInput;
  cast.m_tolerance = input.m_startPointTolerance;
  // The input names a target position, while the dispatcher wants the way there from where the
  // collidable is now.
  cast.m_path.setSub4(input.m_to, t.getTranslation());
  cast.m_path.m_w = 0;
  cast.m_maxExtraPenetration = input.m_maxExtraPenetration;
  // The candidates lie in the box swept along the path.
  btVector3 lo, hi;
  physkit::shapeBox(*collA, input.m_startPointTolerance, lo, hi);
  const btVector3 path = ToBt(cast.m_path);
  btVector3 sweptLo = lo, sweptHi = hi;
  // Joins the boxes at the start and the end of the path. A box from 0 to 1 on x moved by -3 gives
  // -3 to 1, so the direction of motion does not matter.
  sweptLo.setMin(lo + path);
  sweptHi.setMax(hi + path);
  const physkit::Candidates candidates(*impl.m_broadphase, sweptLo, sweptHi);
  const btCollisionObject* self = collA->getOwner() ? collA->getOwner()->getBulletObject() : nullptr;
  // Objects in the swept box that the moving box passes by are left out
  // before the narrow phase; the rest keep their order.
  const btVector3 centre = (lo + hi) * btScalar(0.5), half = (hi - lo) * btScalar(0.5);
  for (int i = 0; i < candidates.m_found.getSize(); ++i) {
    const btCollisionObject* object = candidates.m_found[i];
    const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    // The joined box of a long slanted path covers much that is never passed, and this test leaves
    // those objects out. An object without a proxy has no box to test and goes on to the narrow
    // phase.
    if (proxy != nullptr && !physkit::sweptBoxMeets(centre, half, path, proxy->m_aabbMin, proxy->m_aabbMax)) continue;
    const hkWorldObject* owner = hkWorldObject::fromBullet(object);
    if (object == self || owner == nullptr || owner->getCollidable() == collA ||
        owner->getCollidable()->getShape() == nullptr ||
        !impl.m_filter->isCollisionEnabled(*collA, *owner->getCollidable()))
      continue;
    impl.m_kitDispatcher.linearCast(*collA, *owner->getCollidable(), cast, castCollector, startCollector);
  }
}

const hkCollisionInput* hkWorld::getCollisionInput() const { return &m_impl->m_collisionInput; }

void hkWorld::getGravity(hkVector4& out) const { out = FromBt(m_impl->m_world->getGravity()); }
void hkWorld::setGravity(const hkVector4& g) { m_impl->m_world->setGravity(ToBt(g)); }
// An entity added inside a step is counted once the queue has been worked off, although it already
// names this world as its own.
int hkWorld::getNumEntities() const { return m_impl->m_entities.size(); }
int hkWorld::getNumPhantoms() const { return m_impl->m_phantoms.size(); }

namespace physkit {
namespace {

struct AabbCollector : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (hkWorldObject* owner = hkWorldObject::fromBullet(object)) {
      // Counting goes on after the array is full: with room for 2 and 5 objects found, two are
      // written and 5 is returned, so the caller can tell that the list was cut.
      if (m_found < m_capacity) m_out[m_found] = owner->getCollidable();
      ++m_found;
    }
    return true;
  }
  const hkCollidable** m_out = nullptr;
  int m_capacity = 0;
  int m_found = 0;
};

}  // namespace
}  // namespace physkit

// Reports what the broad phase finds for the box, without asking the collision filter. AABB
// phantoms are not in the broad phase and do not appear.
int hkWorld::queryAabb(const hkVector4& min, const hkVector4& max, const hkCollidable** out, int capacity) const {
  physkit::AabbCollector collector;
  collector.m_out = out;
  // A null array or a capacity of zero or less turns the call into a plain count.
  collector.m_capacity = out != nullptr && capacity > 0 ? capacity : 0;
  m_impl->m_broadphase->aabbTest(ToBt(min), ToBt(max), collector);
  return collector.m_found;
}

bool hkWorld::getAabb(const hkWorldObject& object, hkReal tolerance, hkVector4& min, hkVector4& max) {
  const hkShape* shape = object.getCollidable()->getShape();
  // On false, min and max are left as the caller had them. The object need not be in a world,
  // since the box comes from the shape and the collidable's transform, not from the broad phase.
  if (object.getBulletObject() == nullptr || shape == nullptr) return false;
  // The shape's own box (a game shape may answer its own), grown by the
  // tolerance.
  hkTransform t;
  object.getCollidable()->getTransform(t);
  hkAabb box;
  shape->getAabb(t, tolerance, box);
  min.set(box.m_min.m_x, box.m_min.m_y, box.m_min.m_z);
  max.set(box.m_max.m_x, box.m_max.m_y, box.m_max.m_z);
  return true;
}

hkReal hkWorld::getCollisionTolerance() const { return m_impl->m_collisionTolerance; }

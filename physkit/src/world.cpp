#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <algorithm>

#include "world_impl.h"

namespace physkit {

btTransform ToBt(const hkTransform& t) {
  const hkRotation& r = t.getRotation();
  return btTransform(btMatrix3x3(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2)),
                     ToBt(t.getTranslation()));
}

hkTransform FromBt(const btTransform& t) {
  hkRotation r;
  const btMatrix3x3& b = t.getBasis();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = b[i][j];
  return hkTransform(r, FromBt(t.getOrigin()));
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const {
  const auto* a = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
  const auto* b = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
  if (a->getInternalType() == btCollisionObject::CO_GHOST_OBJECT ||
      b->getInternalType() == btCollisionObject::CO_GHOST_OBJECT)
    return false;
  const hkWorldObject* oa = hkWorldObject::fromBullet(a);
  const hkWorldObject* ob = hkWorldObject::fromBullet(b);
  if (!oa || !ob) return false;
  return m_filter->isCollisionEnabled(*oa->getCollidable(), *ob->getCollidable());
}

namespace {
const CurrentPair* g_currentPair = nullptr;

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
  const CurrentPair* pair = g_currentPair;
  if (pair == nullptr || pair->m_filter == nullptr || child->getUserIndex() < 0) return true;
  const hkShape* owner = ShapeOfBullet(child);
  if (owner == nullptr || owner->getContainer() == nullptr) return true;
  return pair->IsChildEnabled(owner, *owner->getContainer(), static_cast<hkShapeKey>(child->getUserIndex()));
}

bool compoundChildPair(const btCollisionShape*, const btCollisionShape* child) { return childPairEnabled(child); }

bool compoundCompoundChildPair(const btCollisionShape* a, const btCollisionShape* b) {
  return childPairEnabled(a) && childPairEnabled(b);
}

// Runs each pair of the step with its collidables as the current pair.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  const hkWorldObject* a = hkWorldObject::fromBullet(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
  const hkWorldObject* b = hkWorldObject::fromBullet(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
  const WorldImpl* impl = static_cast<KitDispatcher&>(dispatcher).m_impl;
  if (a == nullptr || b == nullptr || impl == nullptr) {
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    return;
  }
  CurrentPairScope scope(a->getCollidable(), b->getCollidable(), impl->m_filter, &impl->m_collisionInput);
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Marks contact points already reported to the listeners.
int g_reportedMark;
bool clearMark(void*) { return true; }

struct RayBridge : btCollisionWorld::RayResultCallback {
  const hkWorldRayCastInput* m_input;
  hkRayHitCollector* m_collector;
  const hkCollisionFilter* m_filter;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const hkWorldObject* owner = hkWorldObject::fromBullet(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return owner && m_filter->isCollisionEnabled(*m_input, *owner->getCollidable());
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    if (r.m_hitFraction > m_collector->m_earlyOutHitFraction) return m_closestHitFraction;
    const hkWorldObject* owner = hkWorldObject::fromBullet(r.m_collisionObject);
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.length2() > 0) n.normalize();
    hkWorldRayCastOutput out;
    out.m_hitFraction = r.m_hitFraction;
    out.m_normal = FromBt(n);
    out.m_shapeKeys[0] = r.m_localShapeInfo ? static_cast<hkShapeKey>(r.m_localShapeInfo->m_triangleIndex)
                                            : HK_INVALID_SHAPE_KEY;
    out.m_rootCollidable = owner->getCollidable();
    m_collector->addRayHit(*owner->getCollidable(), out);
    m_collisionObject = r.m_collisionObject;
    m_closestHitFraction = m_collector->m_earlyOutHitFraction;
    return m_closestHitFraction;
  }
};

// Gathers the world objects that the query's object meets within a
// distance, each once with its closest point (on the other object, the
// normal towards the query's).
struct QueryBridge : btCollisionWorld::ContactResultCallback {
  struct Met {
    hkWorldObject* m_owner;
    hkContactPoint m_point;
  };
  const btCollisionObject* m_query;
  const hkCollidable* m_collA;
  const hkCollisionFilter* m_filter;
  // Points at this distance or farther are not met.
  btScalar m_limit;
  btAlignedObjectArray<Met> m_met;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const hkWorldObject* owner = hkWorldObject::fromBullet(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return owner && owner->getCollidable() != m_collA &&
           m_filter->isCollisionEnabled(*m_collA, *owner->getCollidable());
  }
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    if (point.getDistance() >= m_limit) return 0;
    const bool queryFirst = a->getCollisionObject() == m_query;
    hkWorldObject* owner = hkWorldObject::fromBullet(queryFirst ? b->getCollisionObject() : a->getCollisionObject());
    hkContactPoint contact;
    contact.m_position = FromBt(queryFirst ? point.getPositionWorldOnB() : point.getPositionWorldOnA());
    contact.m_separatingNormal = FromBt(queryFirst ? point.m_normalWorldOnB : -point.m_normalWorldOnB);
    contact.m_distance = point.getDistance();
    for (int i = 0; i < m_met.size(); ++i) {
      if (m_met[i].m_owner != owner) continue;
      if (contact.m_distance < m_met[i].m_point.m_distance) m_met[i].m_point = contact;
      return 0;
    }
    m_met.push_back(Met{owner, contact});
    return 0;
  }
};

struct PendingContact {
  hkEntity* m_entity;
  const hkCollidable* m_a;
  const hkCollidable* m_b;
  hkContactPoint m_point;
  hkReal m_projectedVelocity;
};
}  // namespace
}  // namespace physkit

namespace physkit {
const CurrentPair* CurrentPair::Get() { return g_currentPair; }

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

bool CurrentPair::IsChildEnabled(const hkShape* owner, const hkShapeContainer& container, hkShapeKey key) const {
  if (m_filter == nullptr || m_a == nullptr || m_b == nullptr) return true;
  const bool onB = containsShape(m_b->getShape(), owner) || !containsShape(m_a->getShape(), owner);
  const hkCollidable* side = onB ? m_b : m_a;
  const hkCollidable* other = onB ? m_a : m_b;
  hkCdBody child(side, container.getChildShape(key), key);
  return m_filter->isCollisionEnabled(*m_input, *other, child, container, key);
}
}  // namespace physkit

using physkit::FromBt;
using physkit::ToBt;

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
  if (hit.m_hitFraction >= m_earlyOutHitFraction && m_rayHit.hasHit()) return;
  m_rayHit = hit;
  m_earlyOutHitFraction = hit.m_hitFraction;
}

hkAllRayHitCollector::~hkAllRayHitCollector() {
  if (m_hits) hkSystemFree(m_hits);
}

void hkAllRayHitCollector::addRayHit(const hkCollidable&, const hkWorldRayCastOutput& hit) {
  if (!physkit::GrowKitArray(m_hits, m_numHits, m_capacity)) return;
  m_hits[m_numHits++] = hit;
}

void hkAllRayHitCollector::reset() {
  hkRayHitCollector::reset();
  m_numHits = 0;
}

void hkAllRayHitCollector::sortHits() {
  std::stable_sort(m_hits, m_hits + m_numHits, [](const hkWorldRayCastOutput& a, const hkWorldRayCastOutput& b) {
    return a.m_hitFraction < b.m_hitFraction;
  });
}

void hkClosestRayHitCollector::reset() {
  hkRayHitCollector::reset();
  m_rayHit.reset();
}

hkWorld::hkWorld(const hkWorldCinfo& info) {
  physkit::InstallBulletAllocator();
  gContactDestroyedCallback = physkit::clearMark;
  m_impl = new physkit::WorldImpl;
  m_impl->m_config = new btDefaultCollisionConfiguration();
  m_impl->m_dispatcher = new physkit::KitDispatcher(m_impl->m_config, m_impl);
  m_impl->m_dispatcher->setNearCallback(physkit::nearCallback);
  gCompoundChildShapePairCallback = physkit::compoundChildPair;
  gCompoundCompoundChildShapePairCallback = physkit::compoundCompoundChildPair;
  m_impl->m_broadphase = new btDbvtBroadphase();
  m_impl->m_solver = new btSequentialImpulseConstraintSolver();
  m_impl->m_world = new btDiscreteDynamicsWorld(m_impl->m_dispatcher, m_impl->m_broadphase, m_impl->m_solver,
                                                m_impl->m_config);
  m_impl->m_world->setGravity(ToBt(info.m_gravity));
  m_impl->m_world->getSolverInfo().m_numIterations = info.m_solverIterations;
  m_impl->m_world->setForceUpdateAllAabbs(true);
  m_impl->m_enableDeactivation = info.m_enableDeactivation;
  m_impl->m_collisionTolerance = info.m_collisionTolerance;
  m_impl->m_filter = new hkCollisionFilter();
  m_impl->m_pairFilter.m_filter = m_impl->m_filter;
  m_impl->m_world->getPairCache()->setOverlapFilterCallback(&m_impl->m_pairFilter);
  m_impl->m_collisionInput.m_filter = m_impl->m_filter;
  m_impl->m_collisionInput.m_tolerance = info.m_collisionTolerance;
}

hkWorld::~hkWorld() {
  while (m_impl->m_phantoms.size() > 0) removePhantom(m_impl->m_phantoms[m_impl->m_phantoms.size() - 1]);
  while (m_impl->m_entities.size() > 0) removeEntity(m_impl->m_entities[m_impl->m_entities.size() - 1]);
  delete m_impl->m_world;
  delete m_impl->m_solver;
  delete m_impl->m_broadphase;
  delete m_impl->m_dispatcher;
  delete m_impl->m_config;
  m_impl->m_filter->removeReference();
  delete m_impl;
}

hkEntity* hkWorld::addEntity(hkEntity* entity, hkEntityActivation activation) {
  if (!entity || entity->m_world) return nullptr;
  btRigidBody* body = btRigidBody::upcast(entity->getBulletObject());
  if (!body) return nullptr;
  entity->addReference();
  entity->m_world = this;
  m_impl->m_entities.push_back(entity);
  if (!m_impl->m_enableDeactivation && !body->isStaticOrKinematicObject())
    body->forceActivationState(DISABLE_DEACTIVATION);
  m_impl->m_world->addRigidBody(body);
  if (activation == HK_ENTITY_ACTIVATION_DO_ACTIVATE)
    entity->activate();
  else
    entity->deactivate();
  for (int i = 0; i < m_impl->m_entityListeners.Size(); ++i)
    m_impl->m_entityListeners[i]->entityAddedCallback(entity);
  return entity;
}

void hkEntityListener::entityAddedCallback(hkEntity*) {}
void hkEntityListener::entityRemovedCallback(hkEntity*) {}

void hkWorld::addEntityListener(hkEntityListener* listener) { m_impl->m_entityListeners.Add(listener); }
void hkWorld::removeEntityListener(hkEntityListener* listener) { m_impl->m_entityListeners.Remove(listener); }

bool hkWorld::removeEntity(hkEntity* entity) {
  if (!entity || entity->m_world != this) return false;
  for (int i = 0; i < m_impl->m_entityListeners.Size(); ++i)
    m_impl->m_entityListeners[i]->entityRemovedCallback(entity);
  m_impl->m_world->removeRigidBody(btRigidBody::upcast(entity->getBulletObject()));
  m_impl->m_entities.remove(entity);
  for (int i = 0; i < m_impl->m_phantoms.size(); ++i) m_impl->m_phantoms[i]->dropOverlap(entity->getCollidable());
  entity->m_world = nullptr;
  entity->removeReference();
  return true;
}

hkPhantom* hkWorld::addPhantom(hkPhantom* phantom) {
  if (!phantom || phantom->m_world) return nullptr;
  phantom->addReference();
  phantom->m_world = this;
  m_impl->m_phantoms.push_back(phantom);
  m_impl->m_world->addCollisionObject(phantom->getBulletObject(), btBroadphaseProxy::SensorTrigger,
                                      btBroadphaseProxy::AllFilter);
  phantom->updateOverlaps();
  return phantom;
}

bool hkWorld::removePhantom(hkPhantom* phantom) {
  if (!phantom || phantom->m_world != this) return false;
  m_impl->m_world->removeCollisionObject(phantom->getBulletObject());
  m_impl->m_phantoms.remove(phantom);
  phantom->clearOverlaps(true);
  phantom->m_world = nullptr;
  phantom->removeReference();
  return true;
}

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
  m_impl->m_world->stepSimulation(dt, 0, dt);

  // New contact points of entities with listeners, gathered first so that a
  // listener may change the world.
  btAlignedObjectArray<physkit::PendingContact> pending;
  btDispatcher* dispatcher = m_impl->m_world->getDispatcher();
  for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
    btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
    hkWorldObject* a = hkWorldObject::fromBullet(manifold->getBody0());
    hkWorldObject* b = hkWorldObject::fromBullet(manifold->getBody1());
    hkEntity* ea = static_cast<hkEntity*>(a);
    hkEntity* eb = static_cast<hkEntity*>(b);
    const bool wantA = ea && ea->getNumCollisionListeners() > 0;
    const bool wantB = eb && eb->getNumCollisionListeners() > 0;
    for (int p = 0; p < manifold->getNumContacts(); ++p) {
      btManifoldPoint& pt = manifold->getContactPoint(p);
      if (pt.m_userPersistentData) continue;
      pt.m_userPersistentData = &physkit::g_reportedMark;
      if (!wantA && !wantB) continue;
      physkit::PendingContact c;
      c.m_a = a->getCollidable();
      c.m_b = b->getCollidable();
      c.m_point.m_position = FromBt(pt.getPositionWorldOnB());
      c.m_point.m_separatingNormal = FromBt(pt.m_normalWorldOnB);
      c.m_point.m_distance = pt.getDistance();
      const btRigidBody* ra = btRigidBody::upcast(manifold->getBody0());
      const btRigidBody* rb = btRigidBody::upcast(manifold->getBody1());
      const btVector3 at = pt.getPositionWorldOnA();
      const btVector3 bt = pt.getPositionWorldOnB();
      const btVector3 va = ra->getVelocityInLocalPoint(at - ra->getCenterOfMassPosition());
      const btVector3 vb = rb->getVelocityInLocalPoint(bt - rb->getCenterOfMassPosition());
      c.m_projectedVelocity = (va - vb).dot(pt.m_normalWorldOnB);
      if (wantA) {
        c.m_entity = ea;
        ea->addReference();
        pending.push_back(c);
      }
      if (wantB) {
        c.m_entity = eb;
        eb->addReference();
        pending.push_back(c);
      }
    }
  }
  for (int i = 0; i < pending.size(); ++i) {
    physkit::PendingContact& c = pending[i];
    hkContactPointAddedEvent event;
    event.m_bodyA = c.m_a;
    event.m_bodyB = c.m_b;
    event.m_callbackFiredFrom = c.m_entity;
    event.m_contactPoint = &c.m_point;
    event.m_projectedVelocity = c.m_projectedVelocity;
    for (int l = 0; l < c.m_entity->getNumCollisionListeners(); ++l)
      c.m_entity->getCollisionListener(l)->contactPointAddedCallback(event);
  }
  for (int i = 0; i < pending.size(); ++i) pending[i].m_entity->removeReference();

  for (int i = 0; i < m_impl->m_phantoms.size(); ++i) m_impl->m_phantoms[i]->updateOverlaps();
}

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
  output = collector.getHit();
}

namespace physkit {
namespace {

// Runs the query of `collA` against the world (a query's collidable meets
// it through a Bullet object of its own) and holds a reference on each
// object met, which the caller drops. False for a collidable without shape.
bool RunQuery(WorldImpl& impl, const hkCollidable* collA, const hkCollisionInput& input, btScalar limit,
              QueryBridge& bridge) {
  if (collA == nullptr || collA->getShape() == nullptr) return false;
  btCollisionObject placed;
  const btCollisionObject* query = collA->getOwner() != nullptr ? collA->getOwner()->getBulletObject() : &placed;
  if (query == &placed) {
    hkTransform t;
    collA->getTransform(t);
    placed.setCollisionShape(collA->getShape()->getBulletShape());
    placed.setWorldTransform(ToBt(t));
  }
  bridge.m_query = query;
  bridge.m_collA = collA;
  bridge.m_filter = input.m_filter != nullptr ? input.m_filter : impl.m_filter;
  bridge.m_limit = limit;
  bridge.m_closestDistanceThreshold = limit > 0 ? limit : 0;
  // Bullet's contactTest looks only where the shape's own box is, so the
  // candidates come from the box grown by the distance sought.
  struct Candidates : btBroadphaseAabbCallback {
    btAlignedObjectArray<btCollisionObject*> m_found;
    bool process(const btBroadphaseProxy* proxy) override {
      m_found.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
      return true;
    }
  } candidates;
  btVector3 lo, hi;
  query->getCollisionShape()->getAabb(query->getWorldTransform(), lo, hi);
  const btVector3 grow(bridge.m_closestDistanceThreshold, bridge.m_closestDistanceThreshold,
                       bridge.m_closestDistanceThreshold);
  impl.m_broadphase->aabbTest(lo - grow, hi + grow, candidates);
  auto* queryObject = const_cast<btCollisionObject*>(query);
  for (int i = 0; i < candidates.m_found.size(); ++i) {
    btCollisionObject* other = candidates.m_found[i];
    if (other != query && bridge.needsCollision(other->getBroadphaseHandle()))
      impl.m_world->contactPairTest(queryObject, other, bridge);
  }
  for (int i = 0; i < bridge.m_met.size(); ++i) bridge.m_met[i].m_owner->addReference();
  return true;
}

void DropQuery(QueryBridge& bridge) {
  for (int i = 0; i < bridge.m_met.size(); ++i) bridge.m_met[i].m_owner->removeReference();
}

}  // namespace
}  // namespace physkit

void hkWorld::getPenetrations(const hkCollidable* collA, const hkCollisionInput& input,
                              hkCdBodyPairCollector& collector) const {
  physkit::QueryBridge bridge;
  if (!physkit::RunQuery(*m_impl, collA, input, 0, bridge)) return;
  for (int i = 0; i < bridge.m_met.size() && !collector.getEarlyOut(); ++i) {
    const hkWorldObject* other = bridge.m_met[i].m_owner;
    // One that an earlier pair's collector took out of the world is not met.
    if (other->getWorld() == this) collector.addCdBodyPair(*collA, *other->getCollidable());
  }
  physkit::DropQuery(bridge);
}

void hkWorld::getClosestPoints(const hkCollidable* collA, const hkCollisionInput& input,
                               hkCdPointCollector& collector) const {
  physkit::QueryBridge bridge;
  if (!physkit::RunQuery(*m_impl, collA, input, input.m_tolerance, bridge)) return;
  for (int i = 0; i < bridge.m_met.size(); ++i) {
    const physkit::QueryBridge::Met& met = bridge.m_met[i];
    if (met.m_owner->getWorld() != this || met.m_point.m_distance >= collector.getEarlyOutDistance()) continue;
    collector.addCdPoint(hkCdPoint(met.m_point, *collA, *met.m_owner->getCollidable()));
  }
  physkit::DropQuery(bridge);
}

const hkCollisionInput* hkWorld::getCollisionInput() const { return &m_impl->m_collisionInput; }

void hkWorld::getGravity(hkVector4& out) const { out = FromBt(m_impl->m_world->getGravity()); }
void hkWorld::setGravity(const hkVector4& g) { m_impl->m_world->setGravity(ToBt(g)); }
int hkWorld::getNumEntities() const { return m_impl->m_entities.size(); }
int hkWorld::getNumPhantoms() const { return m_impl->m_phantoms.size(); }

namespace physkit {
namespace {

struct AabbCollector : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (hkWorldObject* owner = hkWorldObject::fromBullet(object)) {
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

int hkWorld::queryAabb(const hkVector4& min, const hkVector4& max, const hkCollidable** out, int capacity) const {
  physkit::AabbCollector collector;
  collector.m_out = out;
  collector.m_capacity = out != nullptr && capacity > 0 ? capacity : 0;
  m_impl->m_broadphase->aabbTest(ToBt(min), ToBt(max), collector);
  return collector.m_found;
}

bool hkWorld::getAabb(const hkWorldObject& object, hkReal tolerance, hkVector4& min, hkVector4& max) {
  const btCollisionObject* bullet = object.getBulletObject();
  if (bullet == nullptr || bullet->getCollisionShape() == nullptr || object.getCollidable()->getShape() == nullptr)
    return false;
  btVector3 lo, hi;
  bullet->getCollisionShape()->getAabb(bullet->getWorldTransform(), lo, hi);
  const btVector3 grow(tolerance, tolerance, tolerance);
  lo -= grow;
  hi += grow;
  min.set(lo.x(), lo.y(), lo.z());
  max.set(hi.x(), hi.y(), hi.z());
  return true;
}

hkReal hkWorld::getCollisionTolerance() const { return m_impl->m_collisionTolerance; }

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <LinearMath/btAabbUtil2.h>

#include <cstring>

#include "world_impl.h"

hkPhantom::~hkPhantom() {
  if (m_overlaps) hkSystemFree(m_overlaps);
}

void hkPhantom::addPhantomOverlapListener(hkPhantomOverlapListener* listener) { m_listeners.Add(listener); }

void hkPhantom::removePhantomOverlapListener(hkPhantomOverlapListener* listener) { m_listeners.Remove(listener); }

void hkPhantom::setOverlapsCapacity(int capacity) {
  if (capacity <= m_overlapCapacity) return;
  auto** grown = static_cast<const hkCollidable**>(hkSystemMalloc(sizeof(void*) * capacity, 16));
  if (!grown) return;
  if (m_overlaps) {
    std::memcpy(grown, m_overlaps, sizeof(void*) * m_numOverlaps);
    hkSystemFree(m_overlaps);
  }
  m_overlaps = grown;
  m_overlapCapacity = capacity;
}

namespace {

// The order in which the broad phase first met an object: its proxy's id,
// given as the object entered the world.
int BroadphaseUid(const hkCollidable* c) {
  const btCollisionObject* object = c->getOwner() ? c->getOwner()->getBulletObject() : nullptr;
  const btBroadphaseProxy* proxy = object ? object->getBroadphaseHandle() : nullptr;
  return proxy ? proxy->m_uniqueId : 0;
}

// Whether `found` holds exactly the listed overlaps (neither list repeats
// an item): then an update would send no event and change nothing.
bool SameOverlaps(const physkit::OverlapList& found, const hkCollidable* const* listed, int count) {
  if (found.getSize() != count) return false;
  for (int i = 0; i < count; ++i)
    if (!physkit::Contains(found, listed[i])) return false;
  return true;
}

}  // namespace

void hkPhantom::updateOverlaps() {
  hkWorld* world = getWorld();
  if (!world) return;
  physkit::OverlapList found;
  physkit::FindOverlaps(*world->getImpl(), *this, found);
  // Most updates of a phantom moved a little find what it met already.
  if (SameOverlaps(found, m_overlaps, m_numOverlaps)) return;
  // The list keeps each overlap where it was first listed; those new in one
  // update follow in the order their objects entered the world, not in the
  // broad phase's tree order (which follows how things moved).
  for (int i = 1; i < found.getSize(); ++i) {
    const hkCollidable* c = found[i];
    const int uid = BroadphaseUid(c);
    int j = i;
    for (; j > 0 && BroadphaseUid(found[j - 1]) > uid; --j) found[j] = found[j - 1];
    found[j] = c;
  }
  // A listener may take the phantom or what it meets out of the world, or
  // drop the last reference on either: both are held until the end.
  addReference();
  for (int i = 0; i < found.getSize(); ++i) found[i]->getOwner()->addReference();

  // Removed first, then added, each in order.
  for (int i = 0; i < m_numOverlaps && getWorld() == world;) {
    const hkCollidable* c = m_overlaps[i];
    if (physkit::Contains(found, c)) {
      ++i;
      continue;
    }
    dropOverlap(c);
  }
  for (int i = 0; i < found.getSize() && getWorld() == world; ++i) {
    const hkCollidable* c = found[i];
    if (c->getOwner()->getWorld() != world) continue;
    bool known = false;
    for (int j = 0; j < m_numOverlaps && !known; ++j) known = m_overlaps[j] == c;
    if (known) continue;
    setOverlapsCapacity(m_numOverlaps + 1);
    if (m_numOverlaps == m_overlapCapacity) break;
    m_overlaps[m_numOverlaps++] = c;
    const hkCollidableAddedEvent event{this, c, HK_COLLIDABLE_ACCEPT};
    for (int l = 0; l < m_listeners.Size(); ++l) m_listeners[l]->collidableAddedCallback(event);
    if (event.m_collidableAccept == HK_COLLIDABLE_REJECT) {
      for (int j = 0; j < m_numOverlaps; ++j) {
        if (m_overlaps[j] != c) continue;
        for (int k = j + 1; k < m_numOverlaps; ++k) m_overlaps[k - 1] = m_overlaps[k];
        --m_numOverlaps;
        break;
      }
    }
  }
  for (int i = 0; i < found.getSize(); ++i) found[i]->getOwner()->removeReference();
  removeReference();
}

void hkPhantom::dropOverlap(const hkCollidable* collidable) {
  for (int i = 0; i < m_numOverlaps; ++i) {
    if (m_overlaps[i] != collidable) continue;
    for (int j = i + 1; j < m_numOverlaps; ++j) m_overlaps[j - 1] = m_overlaps[j];
    --m_numOverlaps;
    const hkCollidableRemovedEvent event{this, collidable};
    for (int l = 0; l < m_listeners.Size(); ++l) m_listeners[l]->collidableRemovedCallback(event);
    return;
  }
}

void hkPhantom::clearOverlaps(bool sendEvents) {
  while (m_numOverlaps > 0) {
    if (sendEvents)
      dropOverlap(m_overlaps[0]);
    else
      --m_numOverlaps;
  }
}

void hkPhantom::castRayOverOverlaps(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const {
  if (!getWorld()) return;
  physkit::WorldImpl* impl = getWorld()->getImpl();
  // What the ray's box does not meet is not cast against, nor what the ray
  // itself passes by, as the world's broad phase would not (a shape lies
  // within its box and gives no hit outside it).
  const btVector3 from = physkit::ToBt(input.m_from), to = physkit::ToBt(input.m_to);
  btVector3 lo = from, hi = from;
  lo.setMin(to);
  hi.setMax(to);
  btVector3 direction = to - from;
  const btScalar length = direction.length();
  btVector3 inverse(0, 0, 0);
  unsigned int signs[3] = {0, 0, 0};
  if (length > 0) {
    direction /= length;
    for (int k = 0; k < 3; ++k) {
      inverse[k] = direction[k] == 0 ? BT_LARGE_FLOAT : 1 / direction[k];
      signs[k] = inverse[k] < 0 ? 1 : 0;
    }
  }
  for (int i = 0; i < m_numOverlaps; ++i) {
    const hkCollidable* c = m_overlaps[i];
    const btCollisionObject* object = c->getOwner() ? c->getOwner()->getBulletObject() : nullptr;
    const btBroadphaseProxy* proxy = object ? object->getBroadphaseHandle() : nullptr;
    if (proxy && !TestAabbAgainstAabb2(lo, hi, proxy->m_aabbMin, proxy->m_aabbMax)) continue;
    if (proxy && length > 0) {
      const btVector3 bounds[2] = {proxy->m_aabbMin, proxy->m_aabbMax};
      btScalar entry = 0;
      if (!btRayAabb2(from, inverse, signs, bounds, entry, 0, length)) continue;
    }
    if (!impl->m_filter->isCollisionEnabled(input, *c)) continue;
    physkit::CastRayAgainst(*impl, input, *c, collector);
  }
}

hkAabbPhantom::hkAabbPhantom(const hkAabb& aabb, hkUint32 collisionFilterInfo)
    : hkPhantom(HK_PHANTOM_AABB), m_aabb(aabb) {
  physkit::InstallBulletAllocator();
  btGhostObject* ghost = new btGhostObject();
  ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  bindCollidable(ghost, nullptr, collisionFilterInfo);
}

hkAabbPhantom::~hkAabbPhantom() { delete getBulletObject(); }

void hkAabbPhantom::setAabb(const hkAabb& aabb) {
  m_aabb = aabb;
  if (getWorld()) updateOverlaps();
}

void hkAabbPhantom::castRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const {
  castRayOverOverlaps(input, collector);
}

void hkAabbPhantom::castRay(const hkWorldRayCastInput& input, hkWorldRayCastOutput& output) const {
  hkClosestRayHitCollector collector;
  castRayOverOverlaps(input, collector);
  output = collector.getHit();
}

hkShapePhantom::hkShapePhantom(hkPhantomType type, const hkShape* shape, const hkTransform& transform,
                               hkUint32 filterInfo)
    : hkPhantom(type), m_transform(transform) {
  physkit::InstallBulletAllocator();
  btGhostObject* ghost = new btGhostObject();
  ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  ghost->setWorldTransform(physkit::ToBt(transform));
  bindCollidable(ghost, shape, filterInfo);
}

hkShapePhantom::~hkShapePhantom() { delete getBulletObject(); }

void hkShapePhantom::moved() {
  getBulletObject()->setWorldTransform(physkit::ToBt(m_transform));
  if (getWorld()) {
    getWorld()->getImpl()->m_world->updateSingleAabb(getBulletObject());
    updateOverlaps();
  }
}

void hkShapePhantom::setPosition(const hkVector4& position) {
  m_transform.setTranslation(position);
  moved();
}

void hkShapePhantom::setTransform(const hkTransform& transform) {
  m_transform = transform;
  moved();
}

void hkShapePhantom::setShape(const hkShape* shape) {
  replaceShape(shape);
  moved();
}

void hkShapePhantom::castRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const {
  castRayOverOverlaps(input, collector);
}

void hkShapePhantom::castRay(const hkWorldRayCastInput& input, hkWorldRayCastOutput& output) const {
  hkClosestRayHitCollector collector;
  castRayOverOverlaps(input, collector);
  output = collector.getHit();
}

void hkShapePhantom::getPenetrations(hkCdBodyPairCollector& collector, const hkCollisionInput* input) const {
  if (getWorld()) getWorld()->getPenetrations(getCollidable(), input ? *input : *getWorld()->getCollisionInput(), collector);
}

void hkShapePhantom::getClosestPoints(hkCdPointCollector& collector, const hkCollisionInput* input) const {
  if (getWorld())
    getWorld()->getClosestPoints(getCollidable(), input ? *input : *getWorld()->getCollisionInput(), collector);
}

void hkShapePhantom::setPositionAndLinearCast(const hkVector4& position, const hkLinearCastInput& input,
                                              hkCdPointCollector& castCollector, hkCdPointCollector* startCollector) {
  // A phantom left where it is keeps its overlaps (moving it recomputes them).
  const hkVector4& at = getTransform().getTranslation();
  if (at.m_x != position.m_x || at.m_y != position.m_y || at.m_z != position.m_z) setPosition(position);
  if (getWorld() != nullptr) getWorld()->linearCast(getCollidable(), input, castCollector, startCollector);
}

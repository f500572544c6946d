#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <cstring>

#include "world_impl.h"

namespace {
// Collects the objects that touch the phantom's shape, once each.
struct OverlapCollector : btCollisionWorld::ContactResultCallback {
  const hkPhantom* m_phantom;
  const hkCollisionFilter* m_filter;
  btAlignedObjectArray<const hkCollidable*> m_found;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (other->getInternalType() == btCollisionObject::CO_GHOST_OBJECT) return false;
    const hkWorldObject* owner = hkWorldObject::fromBullet(other);
    return owner && m_filter->isCollisionEnabled(*m_phantom->getCollidable(), *owner->getCollidable());
  }
  btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    const btCollisionObject* other = a->getCollisionObject();
    if (other == m_phantom->getBulletObject()) other = b->getCollisionObject();
    const hkCollidable* c = hkWorldObject::fromBullet(other)->getCollidable();
    if (m_found.findLinearSearch(c) == m_found.size()) m_found.push_back(c);
    return 0;
  }
};
}  // namespace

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

void hkPhantom::updateOverlaps() {
  if (!getWorld()) return;
  physkit::WorldImpl* impl = getWorld()->getImpl();
  OverlapCollector collector;
  collector.m_phantom = this;
  collector.m_filter = impl->m_filter;
  impl->m_world->contactTest(getBulletObject(), collector);

  // Removed first, then added, each in order.
  for (int i = 0; i < m_numOverlaps;) {
    const hkCollidable* c = m_overlaps[i];
    if (collector.m_found.findLinearSearch(c) != collector.m_found.size()) {
      ++i;
      continue;
    }
    dropOverlap(c);
  }
  for (int i = 0; i < collector.m_found.size(); ++i) {
    const hkCollidable* c = collector.m_found[i];
    bool known = false;
    for (int j = 0; j < m_numOverlaps && !known; ++j) known = m_overlaps[j] == c;
    if (known) continue;
    setOverlapsCapacity(m_numOverlaps + 1);
    if (m_numOverlaps == m_overlapCapacity) return;
    m_overlaps[m_numOverlaps++] = c;
    const hkCollidableAddedEvent event{this, c};
    for (int l = 0; l < m_listeners.Size(); ++l) m_listeners[l]->collidableAddedCallback(event);
  }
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

hkShapePhantom::hkShapePhantom(const hkShape* shape, const hkTransform& transform, hkUint32 filterInfo)
    : m_transform(transform) {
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

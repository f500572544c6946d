#include "world_impl.h"

namespace physkit {

namespace {

// How far the grown box reaches past an AABB phantom's own: a box carried
// by someone walking stays inside it for some frames.
constexpr btScalar kNeighbourMargin = 1.0f;

bool Listed(const BoxNeighbours& neighbours, const btDbvtProxy* proxy) {
  for (int i = 0; i < neighbours.m_proxies.size(); ++i)
    if (neighbours.m_proxies[i] == proxy) return true;
  return false;
}

}  // namespace

// A proxy's volume only grows through these three (the broad phase's move
// of a still proxy into its fixed tree keeps it within what it was), so
// the lists stay whole by looking at each proxy the moment it changes. One
// that met a grown box before the change is listed already; one that comes
// back to a box it left may still be listed (the list drops it only at the
// next walk).
void KitBroadphase::tellNeighbours(btDbvtProxy* proxy, const btDbvtVolume* before) {
  for (int i = 0; i < m_neighbours.size(); ++i) {
    BoxNeighbours& neighbours = *m_neighbours[i];
    if (!neighbours.m_current || !Intersect(proxy->leaf->volume, neighbours.m_grown)) continue;
    if (before != nullptr && (Intersect(*before, neighbours.m_grown) || Listed(neighbours, proxy))) continue;
    neighbours.m_proxies.push_back(proxy);
  }
}

KitBroadphase::~KitBroadphase() {
  for (int i = 0; i < m_neighbours.size(); ++i) delete m_neighbours[i];
}

btBroadphaseProxy* KitBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                              void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                              btDispatcher* dispatcher) {
  btBroadphaseProxy* proxy = btDbvtBroadphase::createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup,
                                                           collisionFilterMask, dispatcher);
  tellNeighbours(static_cast<btDbvtProxy*>(proxy), nullptr);
  return proxy;
}

void KitBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
  for (int i = 0; i < m_neighbours.size(); ++i) m_neighbours[i]->m_proxies.remove(static_cast<btDbvtProxy*>(proxy));
  btDbvtBroadphase::destroyProxy(proxy, dispatcher);
}

void KitBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                            btDispatcher* dispatcher) {
  // Most calls leave the volume as it was (every still object is refreshed
  // each step): only a changed one is looked at.
  auto* dbvt = static_cast<btDbvtProxy*>(proxy);
  const btDbvtNode* leaf = dbvt->leaf;
  const btDbvtVolume before = leaf->volume;
  btDbvtBroadphase::setAabb(proxy, aabbMin, aabbMax, dispatcher);
  if (dbvt->leaf != leaf || !(before.Mins() == leaf->volume.Mins() && before.Maxs() == leaf->volume.Maxs()))
    tellNeighbours(dbvt, &before);
}

void KitBroadphase::addNeighbours(hkAabbPhantom* phantom) {
  if (phantom->m_neighbours != nullptr) return;
  auto* neighbours = new BoxNeighbours;
  m_neighbours.push_back(neighbours);
  phantom->m_neighbours = neighbours;
}

void KitBroadphase::removeNeighbours(hkAabbPhantom* phantom) {
  BoxNeighbours* neighbours = phantom->m_neighbours;
  if (neighbours == nullptr) return;
  phantom->m_neighbours = nullptr;
  m_neighbours.remove(neighbours);
  delete neighbours;
}

void RefreshNeighbours(const btDbvtBroadphase& broadphase, BoxNeighbours& neighbours, const btVector3& lo,
                       const btVector3& hi) {
  if (neighbours.m_current && neighbours.m_grown.Contain(btDbvtVolume::FromMM(lo, hi))) return;
  const btVector3 margin(kNeighbourMargin, kNeighbourMargin, kNeighbourMargin);
  neighbours.m_grown = btDbvtVolume::FromMM(lo - margin, hi + margin);
  hkInplaceArray<btCollisionObject*, 32> walked;
  BoxCandidates(broadphase, lo - margin, hi + margin, walked);
  neighbours.m_proxies.resize(0);
  for (int i = 0; i < walked.getSize(); ++i)
    neighbours.m_proxies.push_back(static_cast<btDbvtProxy*>(walked[i]->getBroadphaseHandle()));
  neighbours.m_current = true;
}

}  // namespace physkit

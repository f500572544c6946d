// Bullet's side of the facade: conversions and the world's parts.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cstring>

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
  bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;
};

struct WorldImpl {
  static void* operator new(std::size_t size) { return hkSystemMalloc(size, 16); }
  static void operator delete(void* p) { hkSystemFree(p); }

  btDefaultCollisionConfiguration* m_config = nullptr;
  btCollisionDispatcher* m_dispatcher = nullptr;
  btDbvtBroadphase* m_broadphase = nullptr;
  btSequentialImpulseConstraintSolver* m_solver = nullptr;
  btDiscreteDynamicsWorld* m_world = nullptr;
  PairFilter m_pairFilter;
  hkCollisionFilter* m_filter = nullptr;
  hkCollisionInput m_collisionInput;
  btAlignedObjectArray<hkEntity*> m_entities;
  btAlignedObjectArray<hkPhantom*> m_phantoms;
  physkit::ListenerList<hkEntityListener> m_entityListeners;
  bool m_enableDeactivation = true;
  btScalar m_collisionTolerance = 0.1f;
};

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

// The shape of bodies made without one.
btCollisionShape* EmptyShape();

}  // namespace physkit

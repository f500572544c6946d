#include <algorithm>

#include "world_impl.h"

namespace {
// Bullet keeps its margin inside the box; a margin above a tenth of the
// smallest extent would round a thin box off.
btScalar boxMargin(const hkVector4& h) {
  const btScalar smallest = std::min(std::min(h.m_x, h.m_y), h.m_z);
  return std::max(btScalar(0.0), std::min(btScalar(0.04), smallest * btScalar(0.1)));
}
}  // namespace

hkShape::~hkShape() { delete m_bullet; }

hkBoxShape::hkBoxShape(const hkVector4& halfExtents) : hkShape(HK_SHAPE_BOX), m_halfExtents(halfExtents) {
  physkit::InstallBulletAllocator();
  btBoxShape* box = new btBoxShape(physkit::ToBt(halfExtents));
  box->setMargin(boxMargin(halfExtents));
  box->setImplicitShapeDimensions(physkit::ToBt(halfExtents) - btVector3(1, 1, 1) * box->getMargin());
  m_bullet = box;
}

void hkBoxShape::setHalfExtents(const hkVector4& halfExtents) {
  m_halfExtents = halfExtents;
  btBoxShape* box = static_cast<btBoxShape*>(m_bullet);
  box->setMargin(boxMargin(halfExtents));
  box->setImplicitShapeDimensions(physkit::ToBt(halfExtents) - btVector3(1, 1, 1) * box->getMargin());
}

hkSphereShape::hkSphereShape(hkReal radius) : hkShape(HK_SHAPE_SPHERE), m_radius(radius) {
  physkit::InstallBulletAllocator();
  m_bullet = new btSphereShape(radius);
}

void hkSphereShape::setRadius(hkReal radius) {
  m_radius = radius;
  static_cast<btSphereShape*>(m_bullet)->setUnscaledRadius(radius);
}

namespace physkit {
btCollisionShape* EmptyShape() {
  static btEmptyShape empty;
  return &empty;
}
}  // namespace physkit

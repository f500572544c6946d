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

hkBoxShape::hkBoxShape(const hkVector4& halfExtents) : hkBoxShape(halfExtents, 0.0f) {}

hkBoxShape::hkBoxShape(const hkVector4& halfExtents, hkReal radius)
    : hkShape(HK_SHAPE_BOX), m_halfExtents(halfExtents), m_radius(radius > 0.0f ? radius : 0.0f) {
  physkit::InstallBulletAllocator();
  m_bullet = new btBoxShape(physkit::ToBt(halfExtents));
  updateBullet();
}

void hkBoxShape::setHalfExtents(const hkVector4& halfExtents) {
  m_halfExtents = halfExtents;
  updateBullet();
}

// Bullet's margin is the shell around the box's inner dimensions. Without a
// convex radius it is taken from inside the half extents; a convex radius is
// the margin, around the whole half extents.
void hkBoxShape::updateBullet() {
  btBoxShape* box = static_cast<btBoxShape*>(m_bullet);
  if (m_radius > 0.0f) {
    box->setMargin(m_radius);
    box->setImplicitShapeDimensions(physkit::ToBt(m_halfExtents));
    return;
  }
  box->setMargin(boxMargin(m_halfExtents));
  box->setImplicitShapeDimensions(physkit::ToBt(m_halfExtents) - btVector3(1, 1, 1) * box->getMargin());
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

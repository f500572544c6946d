// Collision shapes: boxes and spheres, reference-counted and shared by the
// bodies and phantoms that use them.
#pragma once

#include "physkit/math.h"

class btCollisionShape;

enum hkShapeType {
  HK_SHAPE_INVALID = 0,
  HK_SHAPE_SPHERE = 1,
  HK_SHAPE_BOX = 3,
};

// A shape key names a child or triangle of a shape; simple shapes have none.
typedef hkUint32 hkShapeKey;
constexpr hkShapeKey HK_INVALID_SHAPE_KEY = 0xFFFFFFFFu;

class hkShape : public hkReferencedObject {
 public:
  ~hkShape() override;
  hkShapeType getType() const { return m_type; }
  hkUlong getUserData() const { return m_userData; }
  void setUserData(hkUlong data) { m_userData = data; }

  // The Bullet shape underneath.
  btCollisionShape* getBulletShape() const { return m_bullet; }

 protected:
  explicit hkShape(hkShapeType type) : m_type(type) {}
  btCollisionShape* m_bullet = nullptr;

 private:
  hkShapeType m_type;
  hkUlong m_userData = 0;
};

class hkBoxShape : public hkShape {
 public:
  explicit hkBoxShape(const hkVector4& halfExtents);
  // A box with a convex radius: a shell of that thickness around the half
  // extents, so the surface lies at the half extents plus the radius.
  hkBoxShape(const hkVector4& halfExtents, hkReal radius);
  const hkVector4& getHalfExtents() const { return m_halfExtents; }
  void setHalfExtents(const hkVector4& halfExtents);
  // 0 for a box whose surface is its half extents.
  hkReal getRadius() const { return m_radius; }

 private:
  void updateBullet();

  hkVector4 m_halfExtents;
  hkReal m_radius = 0.0f;
};

class hkSphereShape : public hkShape {
 public:
  explicit hkSphereShape(hkReal radius);
  hkReal getRadius() const { return m_radius; }
  void setRadius(hkReal radius);

 private:
  hkReal m_radius;
};

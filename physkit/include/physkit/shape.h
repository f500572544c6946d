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
  const hkVector4& getHalfExtents() const { return m_halfExtents; }
  void setHalfExtents(const hkVector4& halfExtents);

 private:
  hkVector4 m_halfExtents;
};

class hkSphereShape : public hkShape {
 public:
  explicit hkSphereShape(hkReal radius);
  hkReal getRadius() const { return m_radius; }
  void setRadius(hkReal radius);

 private:
  hkReal m_radius;
};

// Vectors, rotations, quaternions and transforms of the kit.
#pragma once

#include "physkit/base.h"

class hkVector4 {
 public:
  hkVector4() = default;
  hkVector4(hkReal x, hkReal y, hkReal z, hkReal w = 0.0f) : m_x(x), m_y(y), m_z(z), m_w(w) {}

  void set(hkReal x, hkReal y, hkReal z, hkReal w = 0.0f) { m_x = x; m_y = y; m_z = z; m_w = w; }
  void setZero4() { set(0.0f, 0.0f, 0.0f, 0.0f); }
  void setAdd4(const hkVector4& a, const hkVector4& b);
  void setSub4(const hkVector4& a, const hkVector4& b);
  void setMul4(hkReal s, const hkVector4& v);
  void setCross(const hkVector4& a, const hkVector4& b);
  void setInterpolate4(const hkVector4& a, const hkVector4& b, hkReal t);
  hkReal dot3(const hkVector4& v) const { return m_x * v.m_x + m_y * v.m_y + m_z * v.m_z; }
  hkReal length3() const;
  // Scales to unit length; a zero vector stays zero.
  void normalize3();

  hkReal& operator()(int i) { return (&m_x)[i]; }
  const hkReal& operator()(int i) const { return (&m_x)[i]; }

  hkReal m_x = 0.0f, m_y = 0.0f, m_z = 0.0f, m_w = 0.0f;
};

class hkQuaternion;

// A 3 x 3 matrix stored as three columns.
class hkMatrix3 {
 public:
  void setIdentity();
  void setZero();
  hkVector4& getColumn(int i) { return m_col[i]; }
  const hkVector4& getColumn(int i) const { return m_col[i]; }
  hkReal& operator()(int row, int col) { return m_col[col](row); }
  const hkReal& operator()(int row, int col) const { return m_col[col](row); }
  void setMul(const hkMatrix3& a, const hkMatrix3& b);
  // out = this * v
  void multiplyVector(const hkVector4& v, hkVector4& out) const;

  hkVector4 m_col[3];
};

// An orthonormal rotation.
class hkRotation : public hkMatrix3 {
 public:
  // The rotation of a unit quaternion.
  void set(const hkQuaternion& q);
  void setAxisAngle(const hkVector4& axis, hkReal angle);
};

// A rotation as (x, y, z, w), w the real part.
class hkQuaternion {
 public:
  hkQuaternion() = default;
  hkQuaternion(hkReal x, hkReal y, hkReal z, hkReal w) : m_vec(x, y, z, w) {}

  void setIdentity() { m_vec.set(0.0f, 0.0f, 0.0f, 1.0f); }
  // The unit quaternion of an orthonormal rotation, with w >= 0.
  void set(const hkRotation& r);
  void setAxisAngle(const hkVector4& axis, hkReal angle);
  void normalize();
  hkReal getReal() const { return m_vec.m_w; }
  const hkVector4& getImag() const { return m_vec; }

  hkVector4 m_vec{0.0f, 0.0f, 0.0f, 1.0f};
};

// A rotation followed by a translation.
class hkTransform {
 public:
  hkTransform() = default;
  hkTransform(const hkRotation& r, const hkVector4& t) : m_rotation(r), m_translation(t) {}
  hkTransform(const hkQuaternion& q, const hkVector4& t);

  static const hkTransform& getIdentity();
  void setIdentity();
  // this = a * b (b applied first). Safe when this is a or b.
  void setMul(const hkTransform& a, const hkTransform& b);
  // this = inverse(a) * b
  void setMulInverseMul(const hkTransform& a, const hkTransform& b);
  void setInverse(const hkTransform& t);

  const hkRotation& getRotation() const { return m_rotation; }
  hkRotation& getRotation() { return m_rotation; }
  void setRotation(const hkRotation& r) { m_rotation = r; }
  void setRotation(const hkQuaternion& q) { m_rotation.set(q); }
  const hkVector4& getTranslation() const { return m_translation; }
  hkVector4& getTranslation() { return m_translation; }
  void setTranslation(const hkVector4& t) { m_translation = t; }
  // out = this applied to the point p
  void transformPosition(const hkVector4& p, hkVector4& out) const;

 private:
  hkRotation m_rotation = identityRotation();
  hkVector4 m_translation;

  static hkRotation identityRotation() {
    hkRotation r;
    r.setIdentity();
    return r;
  }
};

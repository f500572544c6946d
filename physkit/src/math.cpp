/*
 * Does the vector, matrix, quaternion and rigid transform arithmetic of the kit. Matrices are
 * stored as three columns, and a transform turns a point by its rotation before adding its
 * translation. Products and inverses are built in locals and copied out last, so an output may be
 * one of the inputs.
 */
#include "physkit/math.h"

#include <cmath>

void hkVector4::setAdd4(const hkVector4& a, const hkVector4& b) {
  set(a.m_x + b.m_x, a.m_y + b.m_y, a.m_z + b.m_z, a.m_w + b.m_w);
}
void hkVector4::setSub4(const hkVector4& a, const hkVector4& b) {
  set(a.m_x - b.m_x, a.m_y - b.m_y, a.m_z - b.m_z, a.m_w - b.m_w);
}
void hkVector4::setMul4(hkReal s, const hkVector4& v) { set(s * v.m_x, s * v.m_y, s * v.m_z, s * v.m_w); }
void hkVector4::setCross(const hkVector4& a, const hkVector4& b) {
  set(a.m_y * b.m_z - a.m_z * b.m_y, a.m_z * b.m_x - a.m_x * b.m_z, a.m_x * b.m_y - a.m_y * b.m_x, 0.0f);
}
// t = 0 gives a; values outside 0 to 1 extrapolate. The w parts are blended as well.
void hkVector4::setInterpolate4(const hkVector4& a, const hkVector4& b, hkReal t) {
  set(a.m_x + (b.m_x - a.m_x) * t, a.m_y + (b.m_y - a.m_y) * t, a.m_z + (b.m_z - a.m_z) * t,
      a.m_w + (b.m_w - a.m_w) * t);
}
hkReal hkVector4::length3() const { return std::sqrt(dot3(*this)); }
// Scales x, y and z only. A zero vector stays zero instead of being divided by its length.
void hkVector4::normalize3() {
  const hkReal len = length3();
  if (len > 0.0f) {
    const hkReal inv = 1.0f / len;
    m_x *= inv;
    m_y *= inv;
    m_z *= inv;
  }
}

void hkMatrix3::setIdentity() {
  m_col[0].set(1.0f, 0.0f, 0.0f);
  m_col[1].set(0.0f, 1.0f, 0.0f);
  m_col[2].set(0.0f, 0.0f, 1.0f);
}
void hkMatrix3::setZero() {
  for (hkVector4& c : m_col) c.setZero4();
}
void hkMatrix3::multiplyVector(const hkVector4& v, hkVector4& out) const {
  hkVector4 r;
  for (int row = 0; row < 3; ++row)
    r(row) = (*this)(row, 0) * v.m_x + (*this)(row, 1) * v.m_y + (*this)(row, 2) * v.m_z;
  out = r;
}
void hkMatrix3::setMul(const hkMatrix3& a, const hkMatrix3& b) {
  hkMatrix3 r;
  for (int c = 0; c < 3; ++c) a.multiplyVector(b.m_col[c], r.m_col[c]);
  *this = r;
}

// Expects a unit quaternion; another length gives a matrix that also scales or skews. For a
// quarter turn about z, z and w are both about 0.7071, so zz and wz are 1 and the first column
// becomes (0, 1, 0): x turns into y.
void hkRotation::set(const hkQuaternion& q) {
  const hkReal x = q.m_vec.m_x, y = q.m_vec.m_y, z = q.m_vec.m_z, w = q.m_vec.m_w;
  const hkReal xx = 2 * x * x, yy = 2 * y * y, zz = 2 * z * z;
  const hkReal xy = 2 * x * y, xz = 2 * x * z, yz = 2 * y * z;
  const hkReal wx = 2 * w * x, wy = 2 * w * y, wz = 2 * w * z;
  m_col[0].set(1 - yy - zz, xy + wz, xz - wy);
  m_col[1].set(xy - wz, 1 - xx - zz, yz + wx);
  m_col[2].set(xz + wy, yz - wx, 1 - xx - yy);
}
void hkRotation::setAxisAngle(const hkVector4& axis, hkReal angle) {
  hkQuaternion q;
  q.setAxisAngle(axis, angle);
  set(q);
}

void hkQuaternion::set(const hkRotation& r) {
  // Shepperd's method: pivot on the largest of w, x, y, z.
  const hkReal m00 = r(0, 0), m11 = r(1, 1), m22 = r(2, 2);
  const hkReal trace = m00 + m11 + m22;
  hkReal x, y, z, w;
  // In each branch s is four times the component picked as the largest, which keeps the divisions
  // away from zero. The identity has trace 3, so s = 4 and w = 1; a half turn about x has trace -1
  // and takes the next branch, where s = 4 and x = 1.
  if (trace > 0.0f) {
    const hkReal s = std::sqrt(trace + 1.0f) * 2.0f;
    w = 0.25f * s;
    x = (r(2, 1) - r(1, 2)) / s;
    y = (r(0, 2) - r(2, 0)) / s;
    z = (r(1, 0) - r(0, 1)) / s;
  } else if (m00 > m11 && m00 > m22) {
    const hkReal s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    w = (r(2, 1) - r(1, 2)) / s;
    x = 0.25f * s;
    y = (r(0, 1) + r(1, 0)) / s;
    z = (r(0, 2) + r(2, 0)) / s;
  } else if (m11 > m22) {
    const hkReal s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    w = (r(0, 2) - r(2, 0)) / s;
    x = (r(0, 1) + r(1, 0)) / s;
    y = 0.25f * s;
    z = (r(1, 2) + r(2, 1)) / s;
  } else {
    const hkReal s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    w = (r(1, 0) - r(0, 1)) / s;
    x = (r(0, 2) + r(2, 0)) / s;
    y = (r(1, 2) + r(2, 1)) / s;
    z = 0.25f * s;
  }
  // q and -q are the same rotation; the one with w not negative is chosen.
  if (w < 0.0f) {
    x = -x;
    y = -y;
    z = -z;
    w = -w;
  }
  m_vec.set(x, y, z, w);
  normalize();
}
// The axis need not be of unit length. A zero axis leaves x, y and z at 0, from which
// hkRotation::set makes the identity matrix.
void hkQuaternion::setAxisAngle(const hkVector4& axis, hkReal angle) {
  hkVector4 a = axis;
  a.normalize3();
  const hkReal s = std::sin(angle * 0.5f);
  m_vec.set(a.m_x * s, a.m_y * s, a.m_z * s, std::cos(angle * 0.5f));
}
// A quaternion of zero length has no direction to keep, so it becomes the identity.
void hkQuaternion::normalize() {
  const hkReal len = std::sqrt(m_vec.dot3(m_vec) + m_vec.m_w * m_vec.m_w);
  if (len > 0.0f) {
    const hkReal inv = 1.0f / len;
    m_vec.set(m_vec.m_x * inv, m_vec.m_y * inv, m_vec.m_z * inv, m_vec.m_w * inv);
  } else {
    setIdentity();
  }
}

hkTransform::hkTransform(const hkQuaternion& q, const hkVector4& t) : m_translation(t) { m_rotation.set(q); }

const hkTransform& hkTransform::getIdentity() {
  static const hkTransform identity;
  return identity;
}
void hkTransform::setIdentity() {
  m_rotation.setIdentity();
  m_translation.setZero4();
}
// The w of p is carried through unchanged; it does not switch the translation on or off.
void hkTransform::transformPosition(const hkVector4& p, hkVector4& out) const {
  hkVector4 r;
  m_rotation.multiplyVector(p, r);
  out.set(r.m_x + m_translation.m_x, r.m_y + m_translation.m_y, r.m_z + m_translation.m_z, p.m_w);
}
// The result applies b first and then a.
void hkTransform::setMul(const hkTransform& a, const hkTransform& b) {
  hkVector4 t;
  a.transformPosition(b.m_translation, t);
  t.m_w = 0.0f;
  hkRotation r;
  r.setMul(a.m_rotation, b.m_rotation);
  m_rotation = r;
  m_translation = t;
}
// The transpose is the inverse only while the rotation is orthonormal. The translation is turned
// back and negated: with no rotation, (1, 2, 3) becomes (-1, -2, -3).
void hkTransform::setInverse(const hkTransform& t) {
  hkRotation r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = t.m_rotation(j, i);
  hkVector4 p;
  r.multiplyVector(t.m_translation, p);
  m_rotation = r;
  m_translation.set(-p.m_x, -p.m_y, -p.m_z, 0.0f);
}
// Gives b as seen from a: with no rotations, a at (1, 0, 0) and b at (3, 0, 0) give (2, 0, 0).
void hkTransform::setMulInverseMul(const hkTransform& a, const hkTransform& b) {
  hkTransform inv;
  inv.setInverse(a);
  setMul(inv, b);
}

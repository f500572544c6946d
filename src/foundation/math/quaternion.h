#pragma once
// Rotation quaternions stored (x, y, z, w) with w the scalar part; the identity
// is (0, 0, 0, 1). Nothing here renormalises: callers keep quaternions unit
// length. The product is Hamilton's, so q·v·q* rotates v, and Quat_ToMatrix34
// gives the matrix that does the same to a row vector (v·M).

#include "foundation/math/vector.h"

// A rotation and a translation (w 0), interpolated and converted as a unit.
struct QuatTransS {
  float q[4];
  float t[4];
};
static_assert(sizeof(QuatTransS) == 32, "QuatTransS is a quaternion and a 4-float vector");

void Quat_Set(float x, float y, float z, float w, float* q);
// True when x, y, z and w - 1 are each below 2^-23 in magnitude.
bool Quat_IsIdentity(const float* q);
// Q = Q1·Q2; Q may be Q1 or Q2.
void Quat_Multiply(const float* Q1, const float* Q2, float* Q);
// Q = (Q0·Q1)·Q2.
void Quat_Multiply3(const float* Q0, const float* Q1, const float* Q2, float* Q);
// (-x, -y, -z, w) divided by the squared norm; a zero quaternion is not guarded.
void Quat_Invert(const float* src, float* dest);
// V = Q0·V0·conjugate(Q0), V0 taken as a quaternion with its own w; Q0 must be
// unit length.
void Quat_RotateVector4(const float* Q0, const float* V0, float* V);
// The weights of Q1 and Q2 for a slerp between quaternions whose dot product
// c (0 <= c < 0.99) is the cosine of the arc between them.
void Quat_SlerpArcWeights(float t, float c, float* k1, float* k2);
// Spherical interpolation from Q1 (t = 0) to Q2 (t = 1) along the shorter arc;
// quaternions closer than the 0.01 threshold are blended linearly. dest may be
// an input. Every bone of every blend comes here, so all but the arc's
// weights is inline.
inline void Quat_Slerp(float t, const float* Q1, const float* Q2, float* dest) {
  float q2[4];
  float c = vec4flt_DotProduct4(Q1, Q2);
  // Take the shorter arc: q and -q are the same rotation.
  const bool flip = c < 0.0f;
  for (int i = 0; i < 4; ++i) q2[i] = flip ? -Q2[i] : Q2[i];
  if (flip) c = -c;
  float k1, k2;
  if (1.0f - c > 0.01f) {
    Quat_SlerpArcWeights(t, c, &k1, &k2);
  } else {
    // Nearly equal: sin θ is too small to divide by; blend linearly.
    k1 = 1.0f - t;
    k2 = t;
  }
  for (int i = 0; i < 4; ++i) dest[i] = k1 * Q1[i] + k2 * q2[i];
}

// Single-angle rotations: yaw about y, pitch about x, roll about z.
void Quat_BuildFromYaw(float angle, float* Q);
void Quat_BuildFromPitch(float angle, float* Q);
void Quat_BuildFromRoll(float angle, float* Q);
// Q = yaw·pitch·roll (roll applied first); its matrix is mat44flt_EulerAngles34.
void Quat_BuildFromEulerAnglesRPY(float yaw, float pitch, float roll, float* Q);
// Q = roll·yaw·pitch (pitch applied first).
void Quat_BuildFromEulerAnglesPYR(float yaw, float pitch, float roll, float* Q);
// Rotation by angle about (x, y, z), which need not be unit length; a zero axis
// gives the identity.
void Quat_BuildFromAxisAndAngle(float x, float y, float z, float angle, float* quat);
// From a rotation vector (axis times angle in x, y, z); below 0.001 radians the
// identity.
void Quat_BuildFromVector4(const float* v, float* Q);

// Rows 0 to 2 of M, fourth column 0; row 3 untouched.
void Quat_ToMatrix34(const float* q, float M[4][4]);
// From the upper 3 x 3 of a rotation matrix.
void Quat_BuildFromMatrix44(const float M[4][4], float* Q);
// The inverse of Quat_BuildFromEulerAnglesRPY; all three pointers are written.
void Quat_ExtractEulerAngles(const float* Q, float* yawOut, float* pitchOut, float* rollOut);

// dest.t = (1 - f)·A.t + f·B.t with w 0; dest.q untouched.
void QuatTrans_TransLerp(float f, const QuatTransS* A, const QuatTransS* B, QuatTransS* dest);
// Slerp of the rotations and linear blend of the translations.
void QuatTrans_Slerp(float f, const QuatTransS* A, const QuatTransS* B, QuatTransS* dest);
// Rotation from M's 3 x 3, translation from row 3 (w 0).
void QuatTrans_BuildFromMatrix44(const float M[4][4], QuatTransS* QT);
// Rotation rows of QT.q, row 3 = QT.t with M[3][3] = 1.
void QuatTrans_ToMatrix44(const QuatTransS* QT, float M[4][4]);

/*
 * Builds, multiplies and converts rotation quaternions stored as x, y, z, w, and pairs them with a
 * translation in QuatTransS. A vector is rotated as Q·V·conjugate(Q), and Quat_ToMatrix34 writes
 * the matrix that does the same to row vectors, so both forms of a rotation agree. The angle
 * builders work from half angles, and the conversions assume unit quaternions and unscaled
 * rotation matrices. The QuatTrans functions handle the rotation with the Quat ones and treat the
 * translation separately.
 */
#include "foundation/math/quaternion.h"

#include <cmath>

#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"

namespace {

float ToFloat(double v) { return static_cast<float>(v); }

// Sine and cosine of half the angle.
void HalfSinCos(float angle, float* s, float* c) { float_SinCos(0.5f * angle, s, c); }

}  // namespace

void Quat_Set(float x, float y, float z, float w, float* q) { vec4flt_Set4(x, y, z, w, q); }

// Compares components, not rotations: (0, 0, 0, -1) turns nothing either, yet gives false.
bool Quat_IsIdentity(const float* q) {
  constexpr float kEpsilon = 1.1920929e-07f;  // 2^-23
  return std::fabs(q[0]) < kEpsilon && std::fabs(q[1]) < kEpsilon && std::fabs(q[2]) < kEpsilon &&
         std::fabs(q[3] - 1.0f) < kEpsilon;
}

// Rotating by the product applies Q2 first and Q1 second, the reverse of the matrix order A·B. The
// result is gathered in locals, so Q may be either input.
void Quat_Multiply(const float* Q1, const float* Q2, float* Q) {
  const float w = Q1[3] * Q2[3] - vec4flt_DotProduct3(Q1, Q2);
  float v[3];
  vec4flt_CrossProduct3(Q1, Q2, v);
  vec4flt_AddScale3(v, Q1, Q2[3], v);
  vec4flt_AddScale3(v, Q2, Q1[3], v);
  vec4flt_Set4(v[0], v[1], v[2], w, Q);
}

void Quat_Multiply3(const float* Q0, const float* Q1, const float* Q2, float* Q) {
  float t[4];
  Quat_Multiply(Q0, Q1, t);
  Quat_Multiply(t, Q2, Q);
}

void Quat_Invert(const float* src, float* dest) {
  // Dividing the conjugate by the squared length also inverts non-unit input: (0, 0, 0, 2) gives n
  // = 4 and w = 0.5. A zero quaternion divides by zero.
  const float n = vec4flt_DotProduct4(src, src);
  vec4flt_Set4(-src[0] / n, -src[1] / n, -src[2] / n, src[3] / n, dest);
}

void Quat_RotateVector4(const float* Q0, const float* V0, float* V) {
  // The conjugate equals the inverse only for a unit Q0; a length of 2 would scale the vector by
  // 4. V0 needs four floats, and its w passes through a unit rotation unchanged.
  const float conjugate[4] = {-Q0[0], -Q0[1], -Q0[2], Q0[3]};
  float t[4];
  Quat_Multiply(Q0, V0, t);
  Quat_Multiply(t, conjugate, V);
}

void Quat_SlerpArcWeights(float t, float c, float* k1, float* k2) {
  // c is the cosine of the angle between the two ends and must lie strictly between -1 and 1: at 1
  // theta is 0 and the reciprocal sine is infinite. With c = 0 and t = 0.5 both weights are about
  // 0.707.
  const float theta = ToFloat(std::acos(static_cast<double>(c)));
  const float k = 1.0f / ToFloat(std::sin(static_cast<double>(theta)));
  *k1 = ToFloat(std::sin(static_cast<double>((1.0f - t) * theta))) * k;
  *k2 = ToFloat(std::sin(static_cast<double>(t * theta))) * k;
}

void Quat_BuildFromYaw(float angle, float* Q) {
  // Clears the two unused axis components; a yaw of 90 degrees then gives about (0, 0.707, 0,
  // 0.707).
  vec4flt_Zero4(Q);
  HalfSinCos(angle, &Q[1], &Q[3]);
}

void Quat_BuildFromPitch(float angle, float* Q) {
  vec4flt_Zero4(Q);
  HalfSinCos(angle, &Q[0], &Q[3]);
}

void Quat_BuildFromRoll(float angle, float* Q) {
  vec4flt_Zero4(Q);
  HalfSinCos(angle, &Q[2], &Q[3]);
}

void Quat_BuildFromEulerAnglesRPY(float yaw, float pitch, float roll, float* Q) {
  float sy, cy, sp, cp, sr, cr;
  HalfSinCos(yaw, &sy, &cy);
  HalfSinCos(pitch, &sp, &cp);
  HalfSinCos(roll, &sr, &cr);
  // The product yaw·pitch·roll multiplied out, so roll acts first and yaw last, matching
  // mat44flt_EulerAngles34.
  vec4flt_Set4(sy * cp * sr + cy * sp * cr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
               cy * cp * cr + sy * sp * sr, Q);
}

void Quat_BuildFromEulerAnglesPYR(float yaw, float pitch, float roll, float* Q) {
  float sy, cy, sp, cp, sr, cr;
  HalfSinCos(yaw, &sy, &cy);
  HalfSinCos(pitch, &sp, &cp);
  HalfSinCos(roll, &sr, &cr);
  // The product roll·yaw·pitch: pitch acts first and roll last. It differs from the RPY form only
  // in the signs inside x and y, so the two agree when roll is 0.
  vec4flt_Set4(cy * sp * cr - sy * cp * sr, cy * sp * sr + sy * cp * cr, cy * cp * sr - sy * sp * cr,
               cy * cp * cr + sy * sp * sr, Q);
}

void Quat_BuildFromAxisAndAngle(float x, float y, float z, float angle, float* quat) {
  const float lengthSquared = x * x + y * y + z * z;
  // A zero axis has no direction; the arithmetic below would give non-numbers.
  if (lengthSquared <= 0.0f) {
    vec4flt_ZeroW1(quat);
    return;
  }
  float s, c;
  HalfSinCos(angle, &s, &c);
  // k joins the half-angle sine with the axis normalisation, so the axis need not be unit: (0, 2,
  // 0) at 180 degrees gives k = 0.5 and y = 1.
  const float k = float_Rsqrt(s, lengthSquared);
  vec4flt_Set4(x * k, y * k, z * k, c, quat);
}

void Quat_BuildFromVector4(const float* v, float* Q) {
  // The direction of v is the axis and its length the angle in radians. Below 0.001 the division
  // by len is avoided by answering with the identity.
  const float len = float_Sqrt(vec4flt_LengthSquared3(v));
  if (len < 0.001f) {
    vec4flt_ZeroW1(Q);
    return;
  }
  const float w = ToFloat(std::cos(static_cast<double>(0.5f * len)));
  // The root gives a non-negative sine, which matches the half angle for lengths up to 2π.
  const float k = float_Sqrt(1.0f - w * w) / len;
  vec4flt_Set4(v[0] * k, v[1] * k, v[2] * k, w, Q);
}

void Quat_ToMatrix34(const float* q, float M[4][4]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  // Row r is the image of axis r under q; row 3 of M is left alone.
  vec4flt_Set4(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f, M[0]);
  vec4flt_Set4(2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f, M[1]);
  vec4flt_Set4(2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f, M[2]);
}

void Quat_BuildFromMatrix44(const float M[4][4], float* Q) {
  float q[4];
  const float trace = M[0][0] + M[1][1] + M[2][2];
  if (trace > 0.0f) {
    // For a rotation, trace + 1 is 4w², so s is 2w and f is 1/(4w); each difference below is 4w
    // times a component.
    const float s = float_Sqrt(trace + 1.0f);
    q[3] = 0.5f * s;
    const float f = 0.5f / s;
    q[0] = (M[1][2] - M[2][1]) * f;
    q[1] = (M[2][0] - M[0][2]) * f;
    q[2] = (M[0][1] - M[1][0]) * f;
  } else {
    // Start from the largest diagonal element, where the square root is best
    // conditioned.
    static constexpr int kNext[3] = {1, 2, 0};
    int i = 0;
    if (M[1][1] > M[0][0]) i = 1;
    if (M[2][2] > M[i][i]) i = 2;
    const int j = kNext[i];
    const int k = kNext[j];
    // The root is twice the size of component i. A half turn about y has diagonal (-1, 1, -1), so
    // i = 1, s = 2 and y = 1.
    const float s = float_Sqrt(M[i][i] - (M[j][j] + M[k][k]) + 1.0f);
    q[i] = 0.5f * s;
    const float f = s == 0.0f ? s : 0.5f / s;
    q[3] = (M[j][k] - M[k][j]) * f;
    q[j] = (M[i][j] + M[j][i]) * f;
    q[k] = (M[i][k] + M[k][i]) * f;
  }
  vec4flt_Copy4(q, Q);
}

void Quat_ExtractEulerAngles(const float* Q, float* yawOut, float* pitchOut, float* rollOut) {
  const float x = Q[0], y = Q[1], z = Q[2], w = Q[3];
  *yawOut = ToFloat(std::atan2(static_cast<double>(2.0f * (x * z + y * w)),
                               static_cast<double>(1.0f - 2.0f * (x * x + y * y))));
  // g is element [2][1] of the matrix form, and yaw and roll use the matching elements too, which
  // undoes the RPY builder. Clamping keeps rounding from driving asin to NaN.
  float g = 2.0f * (y * z - x * w);
  if (g <= -1.0f)
    g = -1.0f;
  else if (g >= 1.0f)
    g = 1.0f;
  *pitchOut = ToFloat(-std::asin(static_cast<double>(g)));
  *rollOut = ToFloat(std::atan2(static_cast<double>(2.0f * (x * y + z * w)),
                                static_cast<double>(1.0f - 2.0f * (x * x + z * z))));
}

void QuatTrans_TransLerp(float f, const QuatTransS* A, const QuatTransS* B, QuatTransS* dest) {
  const float g = 1.0f - f;
  for (int i = 0; i < 4; ++i) dest->t[i] = g * A->t[i] + f * B->t[i];
  // Overrides the w blended by the loop, so the result has 0 there whatever the inputs held.
  dest->t[3] = 0.0f;
}

void QuatTrans_Slerp(float f, const QuatTransS* A, const QuatTransS* B, QuatTransS* dest) {
  Quat_Slerp(f, A->q, B->q, dest->q);
  // Writes only t, so the rotation just stored survives.
  QuatTrans_TransLerp(f, A, B, dest);
}

void QuatTrans_BuildFromMatrix44(const float M[4][4], QuatTransS* QT) {
  Quat_BuildFromMatrix44(M, QT->q);
  vec4flt_Copy3(M[3], QT->t);
  QT->t[3] = 0.0f;
}

void QuatTrans_ToMatrix44(const QuatTransS* QT, float M[4][4]) {
  Quat_ToMatrix34(QT->q, M);
  vec4flt_Copy3(QT->t, M[3]);
  // The two calls above leave this element unset.
  M[3][3] = 1.0f;
}

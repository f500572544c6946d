#pragma once
// Small vector and scalar helpers of the framework and the game, on the
// engine's vector type: world up is +y, a heading of 0 points along +z and
// grows towards +x (heading = atan2(x, z)); angles are radians wrapped into
// (-pi, pi]; float equality within 1.1920929e-07.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/math/quaternion.h"

namespace TULM {

inline constexpr float kZwRealTolerance = 1.1920929e-07f;
inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

inline void ZwV3dInit(ZwV3d& v, float x, float y, float z) { v = ZwV3d{x, y, z}; }
inline void ZwV3dClear(ZwV3d& v) { v = ZwV3d{0.0f, 0.0f, 0.0f}; }
inline float ZwV3dDot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline ZwV3d ZwV3dSub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline ZwV3d ZwV3dScaled(const ZwV3d& v, float s) { return ZwV3d{v.x * s, v.y * s, v.z * s}; }
inline float ZwV3dLengthSquared(const ZwV3d& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline float ZwV3dDistanceBetweenSq(const ZwV3d& a, const ZwV3d& b) { return ZwV3dLengthSquared(ZwV3dSub(a, b)); }
inline float ZwV3dDistanceBetween(const ZwV3d& a, const ZwV3d& b) { return std::sqrt(ZwV3dDistanceBetweenSq(a, b)); }
inline void ZwV3dAddScale(ZwV3d& out, const ZwV3d& a, const ZwV3d& b, float s) {
  out = ZwV3d{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}
inline void ZwV3dLerp(ZwV3d& out, const ZwV3d& a, const ZwV3d& b, float t) {
  out = ZwV3d{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}
inline float ZwRealLerp(float a, float b, float t) { return a + t * (b - a); }

// out = in / |in| always; false (out is then no direction, the length left
// alone) when |in| <= 0, else true with the length written.
inline bool ZwV3dProtectedNormalize(ZwV3d& out, const ZwV3d& in, float& length) {
  const float len = std::sqrt(ZwV3dDot(in, in));
  out = ZwV3dScaled(in, 1.0f / len);
  if (len <= 0.0f) return false;
  length = len;
  return true;
}

inline bool ZwV3dEqual(const ZwV3d& a, const ZwV3d& b, float tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}
inline bool ZwRealEq(float a, float b) { return std::fabs(a - b) <= kZwRealTolerance; }
inline float ZwSqr(float x) { return x * x; }
inline float len2D(float a, float b) { return std::sqrt(a * a + b * b); }

inline void ConvertZwV3dToVec4flt(float* out, const ZwV3d& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
  out[3] = 1.0f;
}
inline void ConvertVec4fltToZwV3d(ZwV3d& out, const float* v) { out = ZwV3d{v[0], v[1], v[2]}; }

// x wrapped into (-pi, pi].
inline float LimitAngle(float x) {
  if (x > kPi && x < 3.0f * kPi) return x - kTwoPi;
  if (x > -3.0f * kPi && x <= -kPi) return x + kTwoPi;
  if (x >= 3.0f * kPi || x <= -3.0f * kPi) {
    return x - kTwoPi * std::trunc((x + (x > 0.0f ? kPi : -kPi)) / kTwoPi);
  }
  return x;
}
inline float LimitAngleDeg(float x) {
  if (x > 180.0f && x < 540.0f) return x - 360.0f;
  if (x > -540.0f && x <= -180.0f) return x + 360.0f;
  if (x >= 540.0f || x <= -540.0f) return x - 360.0f * std::trunc((x + (x > 0.0f ? 180.0f : -180.0f)) / 360.0f);
  return x;
}
// One step of 360 each way towards the reference.
inline float NormalizeAngleDeg(float a, float reference) {
  if (a - reference > 180.0f) a -= 360.0f;
  if (a - reference < -180.0f) a += 360.0f;
  return a;
}

inline void ZwV3dGetHeadingVector(float angle, ZwV3d& out) { out = ZwV3d{std::sin(angle), 0.0f, std::cos(angle)}; }
inline float ZwV3dGetHeadingFromVec(const ZwV3d& v) {
  if (std::fabs(v.x) < 0.01f && std::fabs(v.z) < 0.01f) return 0.0f;
  return std::atan2(v.x, v.z);
}
inline float ZwV3dGetPitchFromVec(const ZwV3d& v) {
  if (std::fabs(v.x) < 0.01f && std::fabs(v.y) < 0.01f && std::fabs(v.z) < 0.01f) return 0.0f;
  return std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
}
inline float ZwV3dGetAngleToPosition(const ZwV3d& from, const ZwV3d& direction, const ZwV3d& to) {
  return LimitAngle(std::atan2(direction.x, direction.z) - std::atan2(to.x - from.x, to.z - from.z));
}
// The cosine in the x-z plane between the direction and the way to `to`; a
// zero length (the point itself, or no direction) gives 1.
inline float ZwV3dGetCosAngleToPosition(const ZwV3d& from, const ZwV3d& direction, const ZwV3d& to) {
  const float dx = to.x - from.x;
  const float dz = to.z - from.z;
  const float lengths = std::sqrt(dx * dx + dz * dz) * std::sqrt(direction.x * direction.x + direction.z * direction.z);
  if (lengths <= 0.0f) return 1.0f;
  return (dx * direction.x + dz * direction.z) / lengths;
}

inline bool ZwV3dProjectParallel(ZwV3d& out, const ZwV3d& v, const ZwV3d& onto) {
  const float oo = ZwV3dDot(onto, onto);
  if (std::fabs(oo) <= kZwRealTolerance) {
    ZwV3dClear(out);
    return false;
  }
  out = ZwV3dScaled(onto, ZwV3dDot(v, onto) / oo);
  return true;
}
inline bool ZwV3dProjectOrthogonal(ZwV3d& out, const ZwV3d& v, const ZwV3d& onto) {
  ZwV3d parallel;
  if (!ZwV3dProjectParallel(parallel, v, onto)) {
    ZwV3dClear(out);
    return false;
  }
  out = ZwV3dSub(v, parallel);
  return true;
}
inline void ZwV3dProjectPointOntoSegment(ZwV3d& out, const ZwV3d& point, const ZwV3d& a, const ZwV3d& b) {
  const ZwV3d ab = ZwV3dSub(b, a);
  const float len2 = ZwV3dDot(ab, ab);
  float t = len2 <= kZwRealTolerance ? 0.0f : ZwV3dDot(ZwV3dSub(point, a), ab) / len2;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  ZwV3dAddScale(out, a, ab, t);
}
inline float ZwSquaredDistancePointSegment(const ZwV3d& point, const ZwV3d& a, const ZwV3d& b, float& t) {
  const ZwV3d ab = ZwV3dSub(b, a);
  const float len2 = ZwV3dDot(ab, ab);
  t = len2 <= kZwRealTolerance ? 0.0f : ZwV3dDot(ZwV3dSub(point, a), ab) / len2;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  ZwV3d closest;
  ZwV3dAddScale(closest, a, ab, t);
  return ZwV3dDistanceBetweenSq(point, closest);
}
inline void ZwV3dRotateAroundAxisByAngle(ZwV3d& out, const ZwV3d& v, const ZwV3d& axis, float angle) {
  float q[4];
  Quat_BuildFromAxisAndAngle(axis.x, axis.y, axis.z, angle, q);
  const float in[4] = {v.x, v.y, v.z, 0.0f};
  float r[4];
  Quat_RotateVector4(q, in, r);
  out = ZwV3d{r[0], r[1], r[2]};
}

inline void ZwMatrixExtractScale(ZwV3d& out, const ZwMatrix& m) {
  out = ZwV3d{std::sqrt(ZwV3dDot(m.right, m.right)), std::sqrt(ZwV3dDot(m.up, m.up)), std::sqrt(ZwV3dDot(m.at, m.at))};
}
// The four rows, w 0 for right, up and at and 1 for the position; the engine
// matrix's flag word is left as it is.
inline void ZwMatrixConvertZwMatrixToMat44flt(float out[4][4], const ZwMatrix& m) {
  const ZwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
  for (int i = 0; i < 4; ++i) {
    out[i][0] = rows[i]->x;
    out[i][1] = rows[i]->y;
    out[i][2] = rows[i]->z;
    out[i][3] = i == 3 ? 1.0f : 0.0f;
  }
}
inline void ZwMatrixConvertMat44fltToZwMatrix(ZwMatrix& out, const float m[4][4]) {
  ZwV3d* rows[4] = {&out.right, &out.up, &out.at, &out.pos};
  for (int i = 0; i < 4; ++i) *rows[i] = ZwV3d{m[i][0], m[i][1], m[i][2]};
}

// A value in [0, 1] from the runtime's 15-bit generator (values 0 to 32767).
float ZpRandomZwReal(float x);

}  // namespace TULM

namespace PXD {

inline float& Clamp(float& value, float min, float max) {
  if (value > max) {
    value = max;
  } else if (value < min) {
    value = min;
  }
  return value;
}
inline int& Clamp(int& value, int min, int max) {
  if (value > max) {
    value = max;
  } else if (value < min) {
    value = min;
  }
  return value;
}
inline float LowPassFilter(float input, float previous, float factor) { return previous + factor * (input - previous); }

// The runtime's rand() / 32767.0. The host's rand() reaches 2^31 - 1, so the
// console runtime's 15-bit generator is kept here: deterministic, 0 to 32767.
int RuntimeRand();
void RuntimeSrand(unsigned int seed);
float RealRand();

}  // namespace PXD

/*
 * Inline vector arithmetic for camera code, working on values without shared state.
 */
#pragma once
// Small vector helpers the game cameras share.
#include <cmath>

#include "engine/core/vector.h"

namespace TULM::Modules::camvec {

inline constexpr float kDeg = 0.017453292f;  // radians per degree
inline constexpr float kRad = 57.29578f;     // degrees per radian
inline constexpr float kEpsilon = 1.1920929e-07f;

inline ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline ZwV3d Scale(const ZwV3d& a, float k) { return ZwV3d{a.x * k, a.y * k, a.z * k}; }
inline ZwV3d AddScaled(const ZwV3d& a, const ZwV3d& b, float k) { return ZwV3d{a.x + b.x * k, a.y + b.y * k, a.z + b.z * k}; }
inline float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const ZwV3d& a) { return std::sqrt(Dot(a, a)); }
inline float Distance(const ZwV3d& a, const ZwV3d& b) { return Length(Sub(a, b)); }
inline ZwV3d Unit(const ZwV3d& a) {
  const float len = Length(a);
  // A zero vector has no direction and comes back as zero, which avoids the division.
  return len > 0.0f ? Scale(a, 1.0f / len) : ZwV3d{0.0f, 0.0f, 0.0f};
}
// t is not limited to 0..1: from 2 to 4, t = 1.5 gives 5.
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
inline ZwV3d Lerp(const ZwV3d& a, const ZwV3d& b, float t) { return AddScaled(a, Sub(b, a), t); }
// v turned by `angle` radians in its vertical plane: a positive angle lifts it.
inline ZwV3d Lift(const ZwV3d& v, float angle) {
  const float flat = std::sqrt(v.x * v.x + v.z * v.z);
  // A vertical vector has no heading, so there is no axis to turn about and it stays unchanged.
  if (flat <= 0.0f) return v;
  // Horizontal axis at right angles to v. For v = (0, 0, 1) it is (-1, 0, 0), and a quarter turn
  // gives (0, 1, 0).
  const ZwV3d k{-v.z / flat, 0.0f, v.x / flat};
  const float c = std::cos(angle), s = std::sin(angle);
  const ZwV3d kv = Cross(k, v);
  const float kd = Dot(k, v) * (1.0f - c);
  return ZwV3d{v.x * c + kv.x * s + k.x * kd, v.y * c + kv.y * s + k.y * kd, v.z * c + kv.z * s + k.z * kd};
}

}  // namespace TULM::Modules::camvec

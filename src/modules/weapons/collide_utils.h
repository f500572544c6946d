#pragma once
// Whether two moving spheres will touch, and when; whether a segment meets
// an axis-aligned box.
#include <cmath>
#include <utility>

#include "engine/core/vector.h"

namespace TULM::CollideUtils {

// True when spheres at pos1 and pos2 moving with vel1 and vel2 touch now or
// later; `time` is the seconds until contact (0 when they touch already).
inline bool willTheseCollide(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& vel1, const ZwV3d& vel2,
                             float radius1, float radius2, float& time) {
  const ZwV3d p{pos2.x - pos1.x, pos2.y - pos1.y, pos2.z - pos1.z};
  const ZwV3d v{vel2.x - vel1.x, vel2.y - vel1.y, vel2.z - vel1.z};
  const float r = radius1 + radius2;
  const float c = p.x * p.x + p.y * p.y + p.z * p.z - r * r;
  if (c <= 0.0f) {
    time = 0.0f;
    return true;
  }
  const float a = v.x * v.x + v.y * v.y + v.z * v.z;
  const float b = p.x * v.x + p.y * v.y + p.z * v.z;
  // Apart and not closing.
  if (a <= 0.0f || b >= 0.0f) return false;
  const float disc = b * b - a * c;
  if (disc < 0.0f) return false;
  time = (-b - std::sqrt(disc)) / a;
  return true;
}

// True when the segment p0 -> p1 meets the box (maximum corner first, as the
// callers pass it); a point segment meets it when it lies inside.
inline bool LineAABBCollision(const ZwV3d& p0, const ZwV3d& p1, const ZwV3d& max, const ZwV3d& min) {
  const float start[3] = {p0.x, p0.y, p0.z};
  const float delta[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  const float lo[3] = {min.x, min.y, min.z};
  const float hi[3] = {max.x, max.y, max.z};
  float t0 = 0.0f, t1 = 1.0f;
  for (int k = 0; k < 3; ++k) {
    if (delta[k] == 0.0f) {
      if (start[k] < lo[k] || start[k] > hi[k]) return false;
      continue;
    }
    float a = (lo[k] - start[k]) / delta[k];
    float b = (hi[k] - start[k]) / delta[k];
    if (a > b) std::swap(a, b);
    if (a > t0) t0 = a;
    if (b < t1) t1 = b;
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace TULM::CollideUtils

/*
 * Supplies projection and angles for 3D vectors, and inside and ray-hit tests for rectangles;
 * nothing here keeps state between calls.
 */
#include <cmath>
#include <initializer_list>

#include "gesture/gesture.h"

namespace KZ::Tarvo::Math {

Coordinate3 Coordinate3::Project(const Coordinate3& v) const {
  // Dividing by v·v means v need not be unit length: (3,4,0) onto (2,0,0) gives 6/4 = 1.5 times v,
  // so (3,0,0).
  const float vv = v.Dot(v);
  if (vv == 0.0f) return {0.0f, 0.0f, 0.0f};  // no axis to project onto
  return v * (v.Dot(*this) / vv);
}

float Coordinate3::CosAngleBetween(const Coordinate3& v) const {
  const float p = Length() * v.Length();
  // The negated test also catches NaN. The 0 returned for a near-zero vector becomes a right angle
  // in AngleBetween.
  if (!(p > 0.0001f)) return 0.0f;
  const float c = Dot(v) / p;
  // Rounding can push the quotient just past 1, where acos would return NaN.
  return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
}

float AngleBetween(const Coordinate3& a, const Coordinate3& b) { return std::acos(a.CosAngleBetween(b)); }

float AngleBetweenDegrees(const Coordinate3& a, const Coordinate3& b) {
  return AngleBetween(a, b) * 180.0f / kPi;
}

bool Rect::Includes(const Coordinate2& point, float margin) const {
  return left + margin <= point.x && point.x <= right - margin && top + margin <= point.y &&
         point.y <= bottom - margin;
}

namespace {
int Sign(float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }
}  // namespace

// Casts a ray, not a full line, and leaves hit untouched when nothing is struck.
bool Rect::Collision(const Coordinate2& origin, const Coordinate2& direction, Coordinate2& hit) const {
  bool found = false;
  float best = 0.0f;
  Coordinate2 bestPoint{};
  auto consider = [&](const Coordinate2& p) {
    const Coordinate2 d = p - origin;
    const float distance = d.x * d.x + d.y * d.y;
    if (!found || distance < best) {
      found = true;
      best = distance;
      bestPoint = p;
    }
  };
  if (std::fabs(direction.x) > 0.00001f) {
    for (float side : {left, right}) {
      // Skips sides behind the origin, and a side the origin lies on, whose sign is 0.
      if (Sign(side - origin.x) != Sign(direction.x)) continue;
      const Coordinate2 p = origin + direction * ((side - origin.x) / direction.x);
      if (p.y >= top && p.y <= bottom) consider(p);
    }
  }
  if (std::fabs(direction.y) > 0.00001f) {
    for (float side : {top, bottom}) {
      if (Sign(side - origin.y) != Sign(direction.y)) continue;
      const Coordinate2 p = origin + direction * ((side - origin.y) / direction.y);
      if (p.x >= left && p.x <= right) consider(p);
    }
  }
  if (found) hit = bestPoint;
  return found;
}

}  // namespace KZ::Tarvo::Math

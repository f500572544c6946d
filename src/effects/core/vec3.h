#pragma once
// Three-float vector helpers of the effects library, on plain float arrays.
#include <cmath>

namespace TULM::Fulgor::Vec3 {

inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float Length(const float* a) { return std::sqrt(Dot(a, a)); }
// out may be a or b.
inline void Cross(float* out, const float* a, const float* b) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
// Scales v to unit length; a zero (or NaN) vector is left as it is and gives false.
inline bool Normalise(float* v) {
  const float len = Length(v);
  if (!(len > 0.0f)) return false;
  for (int i = 0; i < 3; ++i) v[i] /= len;
  return true;
}

}  // namespace TULM::Fulgor::Vec3

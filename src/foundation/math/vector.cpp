/*
 * Implements the out-of-line vector helpers: wrapping a value by a period, then stores,
 * arithmetic, normalising, distances, clamps and directions on bare float arrays. The code keeps
 * no changing state, so calls may come in any order. The vec3flt functions with a three-float
 * output forward to the matching 3 form. Normalising and 3D distances build on the header's inline
 * length and root helpers, and so work with its capped squared length.
 */
#include "foundation/math/vector.h"

#include <cstdint>

namespace {

// Truncates towards zero into a 32-bit int, saturating out-of-range values (a
// non-number gives the lowest value), as the processor's conversion does; the
// plain C++ conversion is undefined outside the int range.
std::int32_t TruncateToInt32(float q) {
  // The bound is 2^31, which a float holds exactly; 2^31 - 1 has no float of its own and would
  // round up to it.
  if (q >= 2147483648.0f) return INT32_MAX;
  // Written as a negation so that a NaN, for which the test above is false as well, is caught here
  // instead of reaching the cast.
  if (!(q >= -2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(q);
}

}  // namespace

void float_SinCos(float angle, float* sinOut, float* cosOut) {
  const double a = angle;
  *sinOut = static_cast<float>(std::sin(a));
  *cosOut = static_cast<float>(std::cos(a));
}

// Subtracts a whole number of periods, found by shifting x half a period away from zero and
// truncating. With period 360, x = 270 gives (270 + 180) / 360 = 1.25, so n = 1 and the result is
// -90. A NaN fails both tests and comes back unchanged.
float float_PutInFundamentalRegion(float x, float period) {
  const float h = 0.5f * period;
  if (x > h) {
    const std::int32_t n = TruncateToInt32((x + h) / period);
    return x - static_cast<float>(n) * period;
  }
  // Includes equality so that the lower edge moves to the upper one: for period 360, x = -180
  // gives n = -1 and the result 180.
  if (x <= -h) {
    const std::int32_t n = TruncateToInt32((x - h) / period);
    return x - static_cast<float>(n) * period;
  }
  return x;
}

void Math_InitOnce() {}

void vec4flt_Set4(float x, float y, float z, float w, float* out) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

void vec4flt_Set3(float x, float y, float z, float* out) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// A three-float array has to go through the 3 form, which stops at index 2; the 4 form would write
// past its end.
void vec3flt_Set(float x, float y, float z, float* out) { vec4flt_Set3(x, y, z, out); }

void vec2flt_Set(float x, float y, float* out) {
  out[0] = x;
  out[1] = y;
}

void vec4flt_Zero4(float* out) { vec4flt_Set4(0.0f, 0.0f, 0.0f, 0.0f, out); }
void vec4flt_Zero3(float* out) { vec4flt_Set3(0.0f, 0.0f, 0.0f, out); }
void vec4flt_ZeroW1(float* out) { vec4flt_Set4(0.0f, 0.0f, 0.0f, 1.0f, out); }

void vec4flt_Copy4(const float* src, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = src[i];
}

void vec4flt_Copy3(const float* src, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = src[i];
}

void vec3flt_Copy(const float* src, float* out) { vec4flt_Copy3(src, out); }

void vec2flt_Copy(const float* src, float* out) {
  out[0] = src[0];
  out[1] = src[1];
}

// The components are passed by value, so src may be out, provided the array has room for the
// fourth float.
void vec3flt_Vec4FromVec3(const float* src, float* out) { vec4flt_Set4(src[0], src[1], src[2], 0.0f, out); }

void vec4flt_Swap4(float* a, float* b) {
  for (int i = 0; i < 4; ++i) {
    const float t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// Component i is read from both inputs before it is written, so out may equal a or b. An out that
// overlaps an input shifted by one float would feed results into later passes; the same holds for
// the other component loops.
void vec4flt_Add4(const float* a, const float* b, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] + b[i];
}

void vec4flt_Add3(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}

void vec3flt_Add(const float* a, const float* b, float* out) { vec4flt_Add3(a, b, out); }

void vec4flt_Subtract4(const float* a, const float* b, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] - b[i];
}

void vec4flt_Subtract3(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

void vec3flt_Subtract(const float* a, const float* b, float* out) { vec4flt_Subtract3(a, b, out); }

void vec4flt_Multiply4(const float* a, const float* b, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] * b[i];
}

void vec4flt_Multiply3(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] * b[i];
}

void vec4flt_Scale4(float s, const float* v, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = s * v[i];
}

void vec4flt_Scale3(float s, const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = s * v[i];
}

void vec3flt_Scale(float s, const float* v, float* out) { vec4flt_Scale3(s, v, out); }

void vec4flt_AddScale4(const float* a, const float* b, float s, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] + s * b[i];
}

void vec4flt_AddScale3(const float* a, const float* b, float s, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + s * b[i];
}

// t = 0 gives a, but t = 1 can miss b by rounding when the magnitudes differ widely: in float
// arithmetic a = 1e8 and b = 1 give b - a = -1e8, and so 0 rather than 1.
void vec4flt_Interpolate4(const float* a, const float* b, float t, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] + t * (b[i] - a[i]);
}

void vec4flt_Interpolate3(const float* a, const float* b, float t, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + t * (b[i] - a[i]);
}

void vec4flt_Negate4(const float* v, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = -v[i];
}

void vec4flt_Negate3(const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = -v[i];
}

void vec4flt_Abs4(const float* v, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = std::fabs(v[i]);
}

void vec4flt_Abs3(const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = std::fabs(v[i]);
}

// Squared lengths at or below this are too short to give a direction.
static constexpr float kNormalizeMinLengthSquared = 9.3132257e-10f;  // 2^-30

void vec4flt_Normalize4(const float* v, float* out) {
  const float l = vec4flt_LengthSquared4(v);
  // As a length the limit is 2^-15, about 0.0000305: (0.00003, 0, 0) has squared length 9e-10 and
  // becomes zeros, while (0.00004, 0, 0) at 1.6e-9 becomes (1, 0, 0). Without this exit a zero
  // vector would be scaled by infinity, which gives NaN.
  if (l <= kNormalizeMinLengthSquared) {
    vec4flt_Zero4(out);
    return;
  }
  vec4flt_Scale4(float_Rsqrt(1.0f, l), v, out);
}

void vec4flt_Normalize3(const float* v, float* out) {
  const float l = vec4flt_LengthSquared3(v);
  if (l <= kNormalizeMinLengthSquared) {
    vec4flt_Zero3(out);
    return;
  }
  vec4flt_Scale3(float_Rsqrt(1.0f, l), v, out);
}

float vec4flt_NormalizeReturnLength3(const float* v, float* out) {
  const float len = float_Sqrt(vec4flt_LengthSquared3(v));
  // This limit applies to the length, not its square, and is lower than the one in
  // vec4flt_Normalize3: a vector of length 0.00001 gets a direction here but zeros there.
  if (len > 0.000001f) {
    vec4flt_Scale3(1.0f / len, v, out);
    return len;
  }
  vec4flt_Zero3(out);
  return 0.0f;
}

float vec4flt_DistanceBetween3(const float* a, const float* b) {
  return float_Sqrt(vec4flt_SquaredDistanceBetween3(a, b));
}

float vec4flt_SquaredDistanceBetween3(const float* a, const float* b) {
  float d[3];
  vec4flt_Subtract3(a, b, d);
  return vec4flt_LengthSquared3(d);
}

// Index 1, the height, is skipped, so points directly above one another are at distance 0.
float vec4flt_SquaredDistanceBetween2XZ(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dz = a[2] - b[2];
  return dx * dx + dz * dz;
}

// The three results are held in locals because each needs components that writing out early would
// destroy when out is a or b. The order of the operands sets the sign: x cross y is +z, y cross x
// is -z.
void vec4flt_CrossProduct3(const float* a, const float* b, float* out) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  vec4flt_Set3(x, y, z, out);
}

void vec4flt_CrossProduct3W0(const float* a, const float* b, float* out) {
  vec4flt_CrossProduct3(a, b, out);
  out[3] = 0.0f;
}

// A NaN fails both comparisons and passes through unclamped. lo is tested first, so it wins for
// values below it even if lo exceeds hi.
static float ClampComponent(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

void vec4flt_Clamp4(const float* lo, const float* hi, float* v) {
  for (int i = 0; i < 4; ++i) v[i] = ClampComponent(v[i], lo[i], hi[i]);
}

void vec4flt_Clamp3(const float* lo, const float* hi, float* v) {
  for (int i = 0; i < 3; ++i) v[i] = ClampComponent(v[i], lo[i], hi[i]);
}

void vec4flt_CopyClamp4(const float* src, float lo, float hi, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = ClampComponent(src[i], lo, hi);
}

// The early returns give what the general formula at the end would, with fewer sine and cosine
// calls. A tilt of 0 points straight up whatever the heading is; a tilt and heading of a quarter
// turn each give +x, up to rounding.
void vec4flt_MakeDirectionVector4(float heading, float tilt, float* out) {
  if (tilt == 0.0f) {
    vec4flt_Set4(0.0f, 1.0f, 0.0f, 0.0f, out);
    return;
  }
  float st, ct;
  float_SinCos(tilt, &st, &ct);
  if (heading == 0.0f) {
    vec4flt_Set4(0.0f, ct, st, 0.0f, out);
    return;
  }
  float sh, ch;
  float_SinCos(heading, &sh, &ch);
  vec4flt_Set4(st * sh, ct, st * ch, 0.0f, out);
}

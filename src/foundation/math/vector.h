#pragma once
// Scalar helpers and the flat float vector functions the game code is written
// against. Vectors are plain float arrays: `vec4flt_` functions take four floats
// (the `3` forms read and write x, y, z only and leave w alone), `vec3flt_`
// functions exactly three, `vec2flt_` two. Inputs come first, the output pointer
// last; every function reads an output component's inputs before writing it, so
// the output may be one of the inputs. Angles are radians.
#include <cmath>
#include <limits>

namespace math_detail {

// Refines the host's stand-in for the processor's reciprocal-square-root
// estimate by one Newton-Raphson step. x must be > 0 or a non-number.
inline float RsqrtRefined(float x) {
  // The estimate: 1/sqrt from the correctly rounded float square root and
  // division, so results repeat between compilers and machines.
  const float y0 = 1.0f / std::sqrt(x);
  // x·y0 first: y0² alone overflows for denormal x and underflows near the
  // top of the float range, while (x·y0)·y0 stays near 1 over the whole range.
  return 0.5f * y0 * (3.0f - (x * y0) * y0);
}

}  // namespace math_detail

// Square root; x <= 0 is returned unchanged, a non-number gives a non-number.
inline float float_Sqrt(float x) {
  if (x <= 0.0f) return x;
  return x * math_detail::RsqrtRefined(x);
}

// s / sqrt(x); x <= 0 gives +infinity whatever s is.
inline float float_Rsqrt(float s, float x) {
  if (x <= 0.0f) return std::numeric_limits<float>::infinity();
  return s * math_detail::RsqrtRefined(x);
}

// Sine and cosine, computed in double and rounded to float.
void float_SinCos(float angle, float* sinOut, float* cosOut);

// a if a <= b, else b (an unordered comparison gives b).
inline float float_Min(float a, float b) { return a <= b ? a : b; }
// a if a > b, else b.
inline float float_Max(float a, float b) { return a > b ? a : b; }

// x wrapped into (-period/2, period/2].
float float_PutInFundamentalRegion(float x, float period);

// Called once at the framework's start-up; nothing to prepare.
void Math_InitOnce();

// --- stores and copies ---
void vec4flt_Set4(float x, float y, float z, float w, float* out);
void vec4flt_Set3(float x, float y, float z, float* out);
void vec3flt_Set(float x, float y, float z, float* out);
void vec2flt_Set(float x, float y, float* out);
void vec4flt_Zero4(float* out);
void vec4flt_Zero3(float* out);
// (0, 0, 0, 1): the identity quaternion.
void vec4flt_ZeroW1(float* out);
void vec4flt_Copy4(const float* src, float* out);
void vec4flt_Copy3(const float* src, float* out);
void vec3flt_Copy(const float* src, float* out);
void vec2flt_Copy(const float* src, float* out);
// (x, y, z, 0) from a three-float vector.
void vec3flt_Vec4FromVec3(const float* src, float* out);
void vec4flt_Swap4(float* a, float* b);

// --- arithmetic ---
void vec4flt_Add4(const float* a, const float* b, float* out);
void vec4flt_Add3(const float* a, const float* b, float* out);
void vec3flt_Add(const float* a, const float* b, float* out);
void vec4flt_Subtract4(const float* a, const float* b, float* out);
void vec4flt_Subtract3(const float* a, const float* b, float* out);
void vec3flt_Subtract(const float* a, const float* b, float* out);
// Component-wise product.
void vec4flt_Multiply4(const float* a, const float* b, float* out);
void vec4flt_Multiply3(const float* a, const float* b, float* out);
void vec4flt_Scale4(float s, const float* v, float* out);
void vec4flt_Scale3(float s, const float* v, float* out);
void vec3flt_Scale(float s, const float* v, float* out);
// a + s·b.
void vec4flt_AddScale4(const float* a, const float* b, float s, float* out);
void vec4flt_AddScale3(const float* a, const float* b, float s, float* out);
// a + t·(b - a); t is not clamped.
void vec4flt_Interpolate4(const float* a, const float* b, float t, float* out);
void vec4flt_Interpolate3(const float* a, const float* b, float t, float* out);
void vec4flt_Negate4(const float* v, float* out);
void vec4flt_Negate3(const float* v, float* out);
void vec4flt_Abs4(const float* v, float* out);
void vec4flt_Abs3(const float* v, float* out);

// Dot products, summed in the order y, x, z (then w).
inline float vec4flt_DotProduct3(const float* a, const float* b) {
  float r = a[1] * b[1];
  r = r + a[0] * b[0];
  r = r + a[2] * b[2];
  return r;
}
inline float vec4flt_DotProduct4(const float* a, const float* b) {
  return vec4flt_DotProduct3(a, b) + a[3] * b[3];
}

// Sums of squares in the dot product's order; an overflow or a non-number
// gives the largest finite float.
inline float vec4flt_LengthSquared3(const float* v) {
  const float r = vec4flt_DotProduct3(v, v);
  return r <= 3.4028235e38f ? r : 3.4028235e38f;
}
inline float vec4flt_LengthSquared4(const float* v) {
  const float r = vec4flt_DotProduct4(v, v);
  return r <= 3.4028235e38f ? r : 3.4028235e38f;
}

// Unit vector, or zeros when the squared length is at most 2^-30.
void vec4flt_Normalize4(const float* v, float* out);
void vec4flt_Normalize3(const float* v, float* out);
// Unit vector of x, y, z and its length; zeros and 0 when the length is at
// most 0.000001.
float vec4flt_NormalizeReturnLength3(const float* v, float* out);

float vec4flt_DistanceBetween3(const float* a, const float* b);
float vec4flt_SquaredDistanceBetween3(const float* a, const float* b);
// (a.x - b.x)² + (a.z - b.z)²: distance in the ground plane, not capped.
float vec4flt_SquaredDistanceBetween2XZ(const float* a, const float* b);

// out.xyz = a × b, w untouched; out may be a or b.
void vec4flt_CrossProduct3(const float* a, const float* b, float* out);
// The same with out.w = 0.
void vec4flt_CrossProduct3W0(const float* a, const float* b, float* out);

// Clamps v in place, per component, between the vectors lo and hi.
void vec4flt_Clamp4(const float* lo, const float* hi, float* v);
void vec4flt_Clamp3(const float* lo, const float* hi, float* v);
// Each of the four components of src clamped between the scalars lo and hi.
void vec4flt_CopyClamp4(const float* src, float lo, float hi, float* out);

// Unit direction: tilt is the angle from +y, heading the angle about y from +z
// towards +x; w = 0.
void vec4flt_MakeDirectionVector4(float heading, float tilt, float* out);

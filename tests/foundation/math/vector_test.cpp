/*
 * Checks the scalar float helpers and the two-, three- and four-component vector operations,
 * mostly against results worked out by hand. Many output arrays start with marker values such as
 * 9, 42 or 77, so a component that should be written, or left alone, shows up in the comparison.
 * The scalar tests cover signed zeros, infinities, non-numbers and the ends of the float range.
 * The vector tests also pin which functions keep w, which cap their result and which may write
 * over an input.
 */
#include "foundation/math/vector.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Passing 0 as the tolerance demands equal values, though -0 still matches +0. Tests use it where
// the arithmetic is exact in floats or where a component must be untouched.
void ExpectVec4Near(const float* actual, float x, float y, float z, float w, float tol = 1e-6f) {
  EXPECT_NEAR(actual[0], x, tol);
  EXPECT_NEAR(actual[1], y, tol);
  EXPECT_NEAR(actual[2], z, tol);
  EXPECT_NEAR(actual[3], w, tol);
}

// float_Sqrt hands a zero or negative argument back unchanged, so -4 gives -4 and not a
// non-number. float_Rsqrt divides its first argument by the root of its second. When the second is
// not positive it answers +infinity whatever the numerator, even for a numerator of 0 or -2.
TEST(FloatSqrt, NonPositiveArgumentsAndNonNumbers) {
  EXPECT_EQ(float_Sqrt(0.0f), 0.0f);
  EXPECT_EQ(float_Sqrt(-4.0f), -4.0f);
  EXPECT_EQ(float_Sqrt(-kInf), -kInf);
  EXPECT_TRUE(std::isnan(float_Sqrt(kNaN)));
  EXPECT_EQ(float_Rsqrt(2.0f, 0.0f), kInf);
  EXPECT_EQ(float_Rsqrt(-2.0f, -1.0f), kInf);
  EXPECT_EQ(float_Rsqrt(0.0f, -0.0f), kInf);
  EXPECT_TRUE(std::isnan(float_Rsqrt(1.0f, kNaN)));
}

TEST(FloatSqrt, OneRefinementStepIsAccurateOverTheWholeFloatRange) {
  EXPECT_NEAR(float_Sqrt(4.0f), 2.0f, 2.4e-7f);
  EXPECT_NEAR(float_Rsqrt(3.0f, 4.0f), 1.5f, 2.4e-7f);
  // From the smallest denormal to the largest float: the refinement must not
  // overflow or underflow on the way.
  int checked = 0;
  for (int e = -149; e <= 127; ++e) {
    for (float m : {1.0f, 1.37f, 1.999f}) {
      const float x = std::ldexp(m, e);
      // The reference comes from x, not from m and e, because small denormals round: 1.37·2^-149
      // is stored as 2^-149. In double precision the root of the smallest denormal is still an
      // ordinary number.
      const double exact = std::sqrt(static_cast<double>(x));
      const float s = float_Sqrt(x);
      ASSERT_TRUE(std::isfinite(s)) << x;
      // Dividing by the exact root makes the tolerance relative, so the same bound works for roots
      // near 2^-74 and near 2^64.
      EXPECT_NEAR(s / exact, 1.0, 4e-7) << x;
      const float r = float_Rsqrt(1.0f, x);
      ASSERT_TRUE(std::isfinite(r)) << x;
      EXPECT_NEAR(r * exact, 1.0, 4e-7) << x;
      ++checked;
    }
  }
  // 277 exponents with 3 mantissas give 831 checks; this catches a loop that was cut short.
  EXPECT_GT(checked, 800);
  EXPECT_NEAR(float_Sqrt(FLT_MAX) / std::sqrt(static_cast<double>(FLT_MAX)), 1.0, 4e-7);
}

TEST(FloatMinMax, TiesAndUnorderedComparisons) {
  EXPECT_EQ(float_Min(1.0f, 2.0f), 1.0f);
  EXPECT_EQ(float_Min(2.0f, 1.0f), 1.0f);
  EXPECT_EQ(float_Max(1.0f, 2.0f), 2.0f);
  EXPECT_EQ(float_Max(2.0f, 1.0f), 2.0f);
  // Equal values: Min answers a, Max answers b (told apart by the zero's sign).
  EXPECT_TRUE(std::signbit(float_Min(-0.0f, 0.0f)));
  EXPECT_FALSE(std::signbit(float_Min(0.0f, -0.0f)));
  EXPECT_FALSE(std::signbit(float_Max(-0.0f, 0.0f)));
  EXPECT_TRUE(std::signbit(float_Max(0.0f, -0.0f)));
  // A non-number comparison gives b.
  EXPECT_EQ(float_Min(kNaN, 1.0f), 1.0f);
  // An ordered comparison with a non-number is false, so the second argument is returned even when
  // it is the non-number itself. Swapping the arguments therefore changes the result.
  EXPECT_TRUE(std::isnan(float_Min(1.0f, kNaN)));
  EXPECT_EQ(float_Max(kNaN, 1.0f), 1.0f);
  EXPECT_TRUE(std::isnan(float_Max(1.0f, kNaN)));
}

TEST(FloatSinCos, WritesSineThenCosine) {
  float s = 0.0f, c = 0.0f;
  float_SinCos(0.5f, &s, &c);
  // The expected value is computed in double and then rounded, and the match must be exact. A
  // single-precision approximation that is off by one unit would fail.
  EXPECT_EQ(s, static_cast<float>(std::sin(0.5)));
  EXPECT_EQ(c, static_cast<float>(std::cos(0.5)));
}

// A whole number of periods is subtracted so that the result lies in (-h, h], with h half the
// period. 1090 loses three turns of 360 and becomes 10, and -190 gains one and becomes 170.
TEST(FloatPutInFundamentalRegion, WrapsIntoTheHalfOpenInterval) {
  struct Case {
    float x, period, expected;
  };
  const Case cases[] = {
      {1.5f * kPi, 2.0f * kPi, -0.5f * kPi},
      {-kPi, 2.0f * kPi, kPi},  // -h becomes +h
      {kPi, 2.0f * kPi, kPi},   // h stays h
      {0.25f, 2.0f * kPi, 0.25f},
      {7.0f, 2.0f * kPi, 7.0f - 2.0f * kPi},
      {-7.0f, 2.0f * kPi, -7.0f + 2.0f * kPi},
      {370.0f, 360.0f, 10.0f},
      {-190.0f, 360.0f, 170.0f},
      {1090.0f, 360.0f, 10.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(float_PutInFundamentalRegion(c.x, c.period), c.expected, 2e-6f) << c.x << " " << c.period;
}

TEST(FloatPutInFundamentalRegion, HugeQuotientsSaturateInsteadOfOverflowing) {
  // The turn count does not fit 32 bits; it saturates as the processor's
  // conversion does.
  EXPECT_EQ(float_PutInFundamentalRegion(1e30f, 1.0f), 1e30f - 2147483648.0f);
  EXPECT_EQ(float_PutInFundamentalRegion(-1e30f, 1.0f), -1e30f + 2147483648.0f);
  EXPECT_EQ(float_PutInFundamentalRegion(kInf, 1.0f), kInf - 2147483648.0f);
  EXPECT_TRUE(std::isnan(float_PutInFundamentalRegion(kNaN, 1.0f)));
  // A zero period makes the quotient infinite; x minus n times 0 is x.
  EXPECT_EQ(float_PutInFundamentalRegion(3.0f, 0.0f), 3.0f);
}

TEST(VectorBasics, StoresCopiesAndArithmetic) {
  float v[4] = {9, 9, 9, 9};
  vec4flt_Set4(1, 2, 3, 4, v);
  ExpectVec4Near(v, 1, 2, 3, 4, 0);
  vec4flt_Set3(5, 6, 7, v);
  // w still holds the 4 from the previous call. The checks build on each other, so their order
  // matters.
  ExpectVec4Near(v, 5, 6, 7, 4, 0);
  vec4flt_Zero3(v);
  ExpectVec4Near(v, 0, 0, 0, 4, 0);
  vec4flt_ZeroW1(v);
  ExpectVec4Near(v, 0, 0, 0, 1, 0);
  vec4flt_Zero4(v);
  ExpectVec4Near(v, 0, 0, 0, 0, 0);

  // Three-float vectors are exactly twelve bytes: nothing past z is touched.
  float v3[4] = {9, 9, 9, 42};
  const float src3[3] = {1, 2, 3};
  vec3flt_Set(4, 5, 6, v3);
  EXPECT_EQ(v3[3], 42.0f);
  vec3flt_Copy(src3, v3);
  vec3flt_Add(v3, src3, v3);
  vec3flt_Subtract(v3, src3, v3);
  vec3flt_Scale(2.0f, v3, v3);
  // The copy gives (1, 2, 3), the sum (2, 4, 6), the difference (1, 2, 3) again and the scaling
  // (2, 4, 6). Three of these steps write over their own input.
  ExpectVec4Near(v3, 2, 4, 6, 42, 0);
  vec3flt_Vec4FromVec3(src3, v);
  ExpectVec4Near(v, 1, 2, 3, 0, 0);

  float v2[3] = {0, 0, 42};
  vec2flt_Set(1, 2, v2);
  const float two[2] = {3, 4};
  vec2flt_Copy(two, v2);
  EXPECT_EQ(v2[0], 3.0f);
  EXPECT_EQ(v2[1], 4.0f);
  EXPECT_EQ(v2[2], 42.0f);

  float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  vec4flt_Swap4(a, b);
  ExpectVec4Near(a, 5, 6, 7, 8, 0);
  ExpectVec4Near(b, 1, 2, 3, 4, 0);
}

// Each three-component operation against its four-component form: same x, y,
// z, and the output's w as it was.
TEST(VectorBasics, ThreeComponentFormsMatchAndLeaveW) {
  const float a[4] = {1.5f, -2.0f, 3.25f, 4.0f};
  const float b[4] = {-0.5f, 6.0f, 2.0f, -8.0f};
  using Binary = void (*)(const float*, const float*, float*);
  // Pairs each four-component function with its three-component form through a shared signature.
  // An operation with the same signature is covered by adding a row.
  const struct {
    Binary four, three;
  } binary[] = {
      {vec4flt_Add4, vec4flt_Add3},
      {vec4flt_Subtract4, vec4flt_Subtract3},
      {vec4flt_Multiply4, vec4flt_Multiply3},
  };
  for (const auto& op : binary) {
    float r4[4], r3[4] = {0, 0, 0, 77};
    op.four(a, b, r4);
    op.three(a, b, r3);
    ExpectVec4Near(r3, r4[0], r4[1], r4[2], 77, 0);
  }
  using Unary = void (*)(const float*, float*);
  const struct {
    Unary four, three;
  } unary[] = {
      {vec4flt_Copy4, vec4flt_Copy3},
      {vec4flt_Negate4, vec4flt_Negate3},
      {vec4flt_Abs4, vec4flt_Abs3},
  };
  for (const auto& op : unary) {
    float r4[4], r3[4] = {0, 0, 0, 77};
    // b has components of both signs, so a copy, a negation and an absolute value all give
    // different results.
    op.four(b, r4);
    op.three(b, r3);
    ExpectVec4Near(r3, r4[0], r4[1], r4[2], 77, 0);
  }
  float r4[4], r3[4] = {0, 0, 0, 77};
  vec4flt_Scale4(2.0f, a, r4);
  vec4flt_Scale3(2.0f, a, r3);
  ExpectVec4Near(r4, 3, -4, 6.5f, 8, 0);
  ExpectVec4Near(r3, 3, -4, 6.5f, 77, 0);
  // Computes a + 2·b: 1.5 - 1 = 0.5 in x and 4 - 16 = -12 in w.
  vec4flt_AddScale4(a, b, 2.0f, r4);
  vec4flt_AddScale3(a, b, 2.0f, r3);
  ExpectVec4Near(r4, 0.5f, 10, 7.25f, -12, 0);
  ExpectVec4Near(r3, 0.5f, 10, 7.25f, 77, 0);
  // Interpolation does not clamp t.
  vec4flt_Interpolate4(a, b, 2.0f, r4);
  vec4flt_Interpolate3(a, b, 2.0f, r3);
  ExpectVec4Near(r4, -2.5f, 14, 0.75f, -20, 0);
  ExpectVec4Near(r3, -2.5f, 14, 0.75f, 77, 0);
}

TEST(VectorBasics, OutputMayBeAnInput) {
  float a[4] = {1, 2, 3, 4};
  const float b[4] = {10, 20, 30, 40};
  vec4flt_Add4(a, b, a);
  ExpectVec4Near(a, 11, 22, 33, 44, 0);
  vec4flt_Interpolate4(a, b, 0.5f, a);
  ExpectVec4Near(a, 10.5f, 21, 31.5f, 42, 0);
  float c[4] = {1, 2, 3, 4};
  // Here the output is the scaled operand, not the first one: 10 + 3·1 = 13.
  vec4flt_AddScale4(b, c, 3.0f, c);
  ExpectVec4Near(c, 13, 26, 39, 52, 0);
}

TEST(DotProduct, SumsInTheOrderYXZW) {
  const float ones[4] = {1, 1, 1, 1};
  // y + x first loses the 1; a sum pairing x with z first would keep it.
  const float v3[4] = {1e8f, 1.0f, -1e8f, 0.0f};
  EXPECT_EQ(vec4flt_DotProduct3(v3, ones), 0.0f);
  const float v4[4] = {1.0f, 1e8f, 0.0f, -1e8f};
  EXPECT_EQ(vec4flt_DotProduct4(v4, ones), 0.0f);
  const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  EXPECT_EQ(vec4flt_DotProduct3(a, b), 38.0f);
  EXPECT_EQ(vec4flt_DotProduct4(a, b), 70.0f);
}

// 1e20 squared exceeds the float range and becomes infinity, which the capped functions turn into
// FLT_MAX. A non-number is replaced by the same value, so callers comparing squared lengths get an
// ordered, finite number.
TEST(LengthSquared, OverflowAndNonNumbersAreCapped) {
  const float big[4] = {1e20f, 0, 0, 0};
  EXPECT_EQ(vec4flt_LengthSquared3(big), FLT_MAX);
  EXPECT_EQ(vec4flt_LengthSquared4(big), FLT_MAX);
  const float bigW[4] = {0, 0, 0, 1e20f};
  EXPECT_EQ(vec4flt_LengthSquared3(bigW), 0.0f);
  EXPECT_EQ(vec4flt_LengthSquared4(bigW), FLT_MAX);
  const float nan[4] = {kNaN, 0, 0, 0};
  EXPECT_EQ(vec4flt_LengthSquared3(nan), FLT_MAX);
  const float v[4] = {1, 2, 3, 4};
  EXPECT_EQ(vec4flt_LengthSquared3(v), 14.0f);
  EXPECT_EQ(vec4flt_LengthSquared4(v), 30.0f);

  const float a[4] = {1e20f, 0, 0, 0}, origin[4] = {0, 0, 0, 0};
  EXPECT_EQ(vec4flt_SquaredDistanceBetween3(a, origin), FLT_MAX);
  // The ground-plane distance is not capped.
  EXPECT_EQ(vec4flt_SquaredDistanceBetween2XZ(a, origin), kInf);
  const float p[4] = {1, 100, 2, 0}, q[4] = {4, -50, 6, 0};
  // Only x and z count: 3² + 4² = 25. The height difference of 150 adds 22500 in the
  // three-component form.
  EXPECT_EQ(vec4flt_SquaredDistanceBetween2XZ(p, q), 25.0f);
  EXPECT_EQ(vec4flt_SquaredDistanceBetween3(p, q), 25.0f + 22500.0f);
  EXPECT_NEAR(vec4flt_DistanceBetween3(p, q), std::sqrt(22525.0f), 2e-5f);
}

TEST(Normalize, ShortVectorsBecomeZeroAndWIsKept) {
  // The squared length 1e-10 is below the limit of 2^-30, about 9.3e-10, so x, y and z become 0
  // without a division.
  float v[4] = {1e-5f, 0, 0, 7};
  vec4flt_Normalize3(v, v);
  ExpectVec4Near(v, 0, 0, 0, 7, 0);

  // The threshold is inclusive: a squared length of exactly 2^-30 is too short.
  const float edge[4] = {std::ldexp(1.0f, -15), 0, 0, 5};
  float out[4] = {9, 9, 9, 9};
  vec4flt_Normalize3(edge, out);
  // w keeps the 9 already in the output; the input's 5 is not copied over.
  ExpectVec4Near(out, 0, 0, 0, 9, 0);
  const float above[4] = {std::ldexp(1.0f, -14), 0, 0, 5};
  vec4flt_Normalize3(above, out);
  ExpectVec4Near(out, 1, 0, 0, 9, 2.4e-7f);

  const float u[4] = {3, 4, 0, 9};
  vec4flt_Normalize3(u, out);
  ExpectVec4Near(out, 0.6f, 0.8f, 0, 9);

  // The four-component form counts w in the length and also clears it when the vector is too
  // short. Here the sum of squares is 2e-10.
  const float tiny4[4] = {1e-5f, 0, 0, 1e-5f};
  vec4flt_Normalize4(tiny4, out);
  ExpectVec4Near(out, 0, 0, 0, 0, 0);
  const float w4[4] = {1, 1, 1, 1};
  vec4flt_Normalize4(w4, out);
  ExpectVec4Near(out, 0.5f, 0.5f, 0.5f, 0.5f);
}

TEST(Normalize, ReturnLengthVariant) {
  const float v[4] = {3, 4, 0, 7};
  float out[4] = {0, 0, 0, 42};
  EXPECT_NEAR(vec4flt_NormalizeReturnLength3(v, out), 5.0f, 1e-6f);
  ExpectVec4Near(out, 0.6f, 0.8f, 0, 42);

  const float tiny[4] = {1e-7f, 0, 0, 7};
  float zeros[4] = {9, 9, 9, 42};
  // A vector that is too short reports a length of exactly 0, not its real 1e-7, so the return
  // value tells the caller that no direction was found.
  EXPECT_EQ(vec4flt_NormalizeReturnLength3(tiny, zeros), 0.0f);
  ExpectVec4Near(zeros, 0, 0, 0, 42, 0);

  // In place.
  float w[4] = {0, -2, 0, 1};
  EXPECT_NEAR(vec4flt_NormalizeReturnLength3(w, w), 2.0f, 1e-6f);
  ExpectVec4Near(w, 0, -1, 0, 1);
}

TEST(CrossProduct, RightHandedAndSafeInPlace) {
  const float x[4] = {1, 0, 0, 5}, y[4] = {0, 1, 0, 6};
  float out[4] = {0, 0, 0, 42};
  vec4flt_CrossProduct3(x, y, out);
  ExpectVec4Near(out, 0, 0, 1, 42, 0);
  vec4flt_CrossProduct3W0(x, y, out);
  ExpectVec4Near(out, 0, 0, 1, 0, 0);

  const float a0[4] = {1, 2, 3, 4}, b0[4] = {-2, 0.5f, 7, 8};
  float expected[4];
  vec4flt_CrossProduct3W0(a0, b0, expected);
  // x is 2·7 - 3·0.5 = 12.5, y is 3·(-2) - 1·7 = -13 and z is 1·0.5 - 2·(-2) = 4.5.
  ExpectVec4Near(expected, 12.5f, -13, 4.5f, 0, 0);
  float a[4] = {1, 2, 3, 4}, b[4] = {-2, 0.5f, 7, 8};
  // Each result component needs two components of both inputs, so storing x before y and z are
  // computed would spoil them. The output's w stays 4 here, while the W0 form below clears it.
  vec4flt_CrossProduct3(a, b, a);
  ExpectVec4Near(a, 12.5f, -13, 4.5f, 4, 0);
  float a2[4] = {1, 2, 3, 4}, b2[4] = {-2, 0.5f, 7, 8};
  vec4flt_CrossProduct3W0(a2, b2, b2);
  ExpectVec4Near(b2, 12.5f, -13, 4.5f, 0, 0);
}

// Clamp4 and Clamp3 change the vector in place with separate bounds per component, and Clamp3
// leaves w at 99. CopyClamp4 reads one vector, writes another and applies the same two scalar
// bounds to all four components.
TEST(Clamp, PerComponentBoundsAndScalarBounds) {
  const float lo[4] = {0, -1, 2, -5}, hi[4] = {1, 1, 3, 5};
  float v[4] = {-1, 0.5f, 10, 9};
  vec4flt_Clamp4(lo, hi, v);
  ExpectVec4Near(v, 0, 0.5f, 3, 5, 0);
  float v3[4] = {2, -3, 2.5f, 99};
  vec4flt_Clamp3(lo, hi, v3);
  ExpectVec4Near(v3, 1, -1, 2.5f, 99, 0);

  const float src[4] = {-2, 0.25f, 7, 1};
  float out[4];
  vec4flt_CopyClamp4(src, 0.0f, 1.0f, out);
  ExpectVec4Near(out, 0, 0.25f, 1, 1, 0);
}

TEST(MakeDirectionVector, TiltFromUpAndHeadingFromZTowardsX) {
  float out[4] = {9, 9, 9, 9};
  for (float h : {0.0f, 1.0f, -2.5f}) {
    vec4flt_MakeDirectionVector4(h, 0.0f, out);
    // With no tilt the sine factor is exactly 0, so the heading drops out and the result is
    // straight up without rounding error.
    ExpectVec4Near(out, 0, 1, 0, 0, 0);
  }
  vec4flt_MakeDirectionVector4(0.0f, 0.5f * kPi, out);
  ExpectVec4Near(out, 0, 0, 1, 0);
  vec4flt_MakeDirectionVector4(0.5f * kPi, 0.5f * kPi, out);
  ExpectVec4Near(out, 1, 0, 0, 0);
  vec4flt_MakeDirectionVector4(0.7f, 1.2f, out);
  EXPECT_NEAR(vec4flt_LengthSquared4(out), 1.0f, 1e-6f);
  // The tilt's sine scales the horizontal part and the heading divides it between x and z. The
  // squares therefore sum to 1, and w is 0 as for a direction.
  ExpectVec4Near(out, std::sin(1.2f) * std::sin(0.7f), std::cos(1.2f), std::sin(1.2f) * std::cos(0.7f), 0);
}

}  // namespace

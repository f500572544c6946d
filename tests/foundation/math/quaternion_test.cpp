/*
 * Checks the quaternion functions against hand-computed values, against each other and against the
 * matrix and vector helpers, which serve as a second route to the same rotation. A typical test
 * builds unit quaternions from angles, converts them with Quat_ToMatrix34 and compares the result
 * with a matrix obtained independently. Components are stored x, y, z, w, and angles are in
 * radians. Matrices act on row vectors, so the factor applied first stands on the left and
 * translation sits in row 3. The tests share only constants and helpers, so they can run in any
 * order.
 */
#include "foundation/math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"

namespace {

constexpr float kPi = 3.14159265f;

using Mat = float[4][4];

// A tolerance of 0 turns this into an equality check, used where the inputs are exactly
// representable or where two calls must do identical arithmetic. It also treats -0 and +0 as equal
// and fails on a non-number. The comparison is sign-sensitive: q against -q fails here. It serves
// for plain four-float vectors and translations too.
void ExpectQuatNear(const float* q, float x, float y, float z, float w, float tol = 1e-6f) {
  EXPECT_NEAR(q[0], x, tol);
  EXPECT_NEAR(q[1], y, tol);
  EXPECT_NEAR(q[2], z, tol);
  EXPECT_NEAR(q[3], w, tol);
}

// q and -q are the same rotation.
void ExpectSameRotation(const float* a, const float* b, float tol = 2e-6f) {
  // For a = -b the dot product of unit inputs is -1, so b is flipped before the comparison. A dot
  // product of exactly 0 keeps b as it is.
  const float sign = vec4flt_DotProduct4(a, b) < 0.0f ? -1.0f : 1.0f;
  ExpectQuatNear(a, sign * b[0], sign * b[1], sign * b[2], sign * b[3], tol);
}

// Yaw, pitch, roll triples. Each pitch stays inside ±pi/2 and each yaw and roll inside ±pi,
// because the extraction test expects exactly these numbers back. A triple outside those ranges
// describes a rotation that also has another set of angles, and that test could fail on it.
const float kAngles[][3] = {
    {0.3f, 0.7f, -1.1f}, {0.0f, 0.0f, 0.0f},   {-2.5f, -1.2f, 3.0f},
    {3.1f, 1.5f, 0.2f},  {-0.1f, 0.05f, 1.6f}, {1.0f, -0.4f, -3.1f},
};

// The accepted deviation per component is strictly less than 2^-23. 0.99999994 is 2^-24 below 1
// and passes, as does a component of 1e-7, while 1e-6 fails. The last case shows that -1 in w is
// rejected although it stands for the same rotation.
TEST(QuatIdentity, StrictToleranceOfOneUlpAtOne) {
  const struct {
    float q[4];
    bool identity;
  } cases[] = {
      {{0, 0, 0, 1}, true},           {{0, 0, 0, 0.99999994f}, true},
      {{0, 0, 0, 1.0000001f}, false},  // exactly 2^-23 away
      {{1e-6f, 0, 0, 1}, false},      {{0, 1e-7f, -1e-7f, 1}, true},
      {{0, 0, 0, -1}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Quat_IsIdentity(c.q), c.identity) << c.q[0] << " " << c.q[1] << " " << c.q[3];
}

TEST(QuatProduct, HamiltonProductAndAliasing) {
  const float a[4] = {1, 2, 3, 4}, b[4] = {-2, 0.5f, 1, 3};
  float q[4];
  // The cross product is (0.5, -7, 4.5), b.w·a is (3, 6, 9) and a.w·b is (-8, 2, 4), which add up
  // to (-4.5, 1, 17.5). The scalar is 12 - 2 = 10. Every intermediate value is exact in a float,
  // hence the zero tolerance.
  Quat_Multiply(a, b, q);
  // Vector part a × b + b.w·a + a.w·b, scalar a.w·b.w - a·b.
  ExpectQuatNear(q, -4.5f, 1.0f, 17.5f, 10.0f, 0.0f);
  float inA[4] = {1, 2, 3, 4};
  // Each output component depends on all four components of both inputs, so the function must
  // finish reading before it stores. Writing x early would corrupt the later components here.
  Quat_Multiply(inA, b, inA);
  ExpectQuatNear(inA, q[0], q[1], q[2], q[3], 0.0f);
  float inB[4] = {-2, 0.5f, 1, 3};
  Quat_Multiply(a, inB, inB);
  ExpectQuatNear(inB, q[0], q[1], q[2], q[3], 0.0f);

  // The matrix of a·b applies b first, then a.
  float qa[4], qb[4], ab[4];
  Quat_BuildFromEulerAnglesRPY(0.4f, -0.2f, 1.0f, qa);
  Quat_BuildFromAxisAndAngle(1, 1, 0, 0.9f, qb);
  Quat_Multiply(qa, qb, ab);
  Mat ma, mb, mab, product;
  Quat_ToMatrix34(qa, ma);
  Quat_ToMatrix34(qb, mb);
  Quat_ToMatrix34(ab, mab);
  // With row vectors the matrix of the rotation applied first goes on the left, so the argument
  // order is the reverse of the quaternion product's.
  mat44flt_MultiplySafe34(mb, ma, product);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mab[r][c], product[r][c], 2e-6f);

  float three[4], twoStep[4];
  // Three factors are grouped from the left, (qa·qb)·a. Float products are not associative to the
  // last bit, so the zero tolerance pins this grouping as well as the order.
  Quat_Multiply3(qa, qb, a, three);
  Quat_Multiply(ab, a, twoStep);
  ExpectQuatNear(three, twoStep[0], twoStep[1], twoStep[2], twoStep[3], 0.0f);
}

TEST(QuatProduct, InverseOfANonUnitQuaternion) {
  const float q[4] = {1, -2, 0.5f, 3};
  float inv[4], product[4];
  Quat_Invert(q, inv);
  // The inverse is the conjugate divided by the squared length, here 14.25. With the conjugate
  // alone, the products below would have w = 14.25 instead of 1.
  const float n = 1 + 4 + 0.25f + 9;
  ExpectQuatNear(inv, -1 / n, 2 / n, -0.5f / n, 3 / n, 1e-7f);
  Quat_Multiply(q, inv, product);
  ExpectQuatNear(product, 0, 0, 0, 1);
  Quat_Multiply(inv, q, product);
  ExpectQuatNear(product, 0, 0, 0, 1);
}

TEST(QuatRotate, RotatesLikeItsMatrixAndKeepsW) {
  const float vectors[][4] = {{1, 0, 0, 0}, {0.3f, -2, 5, 1}, {-1, 1, 1, 0.5f}};
  for (const auto& angles : kAngles) {
    float q[4];
    Quat_BuildFromEulerAnglesRPY(angles[0], angles[1], angles[2], q);
    Mat m;
    Quat_ToMatrix34(q, m);
    for (const auto& v : vectors) {
      float rotated[4], byMatrix[4] = {0, 0, 0, v[3]};
      Quat_RotateVector4(q, v, rotated);
      vec4flt_mat44fltMultiply33(m, v, byMatrix);
      // The expected w is the input's own, so the rotation has to carry w through, whether it is
      // 0, 1 or 0.5.
      ExpectQuatNear(rotated, byMatrix[0], byMatrix[1], byMatrix[2], v[3], 1e-5f);
    }
  }
  // A quarter turn of yaw takes +z to +x.
  float q[4], v[4];
  const float z[4] = {0, 0, 1, 0};
  Quat_BuildFromYaw(0.5f * kPi, q);
  Quat_RotateVector4(q, z, v);
  ExpectQuatNear(v, 1, 0, 0, 0);
}

TEST(QuatSlerp, EndsAndShorterArc) {
  float a[4], b[4], out[4];
  Quat_BuildFromEulerAnglesRPY(0.2f, 0.5f, -0.3f, a);
  Quat_BuildFromEulerAnglesRPY(-1.0f, 0.1f, 0.9f, b);
  Quat_Slerp(0.0f, a, b, out);
  ExpectQuatNear(out, a[0], a[1], a[2], a[3]);
  // The dot product of a and b is positive, so t = 1 gives b itself. With a negative one the
  // result would be -b, and this sign-sensitive check would fail.
  Quat_Slerp(1.0f, a, b, out);
  ExpectQuatNear(out, b[0], b[1], b[2], b[3]);

  // -q is q's rotation: the second input is negated and nothing moves.
  const float negA[4] = {-a[0], -a[1], -a[2], -a[3]};
  Quat_Slerp(0.5f, a, negA, out);
  ExpectQuatNear(out, a[0], a[1], a[2], a[3]);

  // The far way round is never taken: negating an input gives the same rotations.
  const float negB[4] = {-b[0], -b[1], -b[2], -b[3]};
  float viaNeg[4];
  for (float t : {0.25f, 0.5f, 0.8f}) {
    Quat_Slerp(t, a, b, out);
    Quat_Slerp(t, a, negB, viaNeg);
    ExpectSameRotation(out, viaNeg);
  }

  // The output may be the first input.
  Quat_Slerp(0.3f, a, b, out);
  float inPlace[4] = {a[0], a[1], a[2], a[3]};
  Quat_Slerp(0.3f, inPlace, b, inPlace);
  ExpectQuatNear(inPlace, out[0], out[1], out[2], out[3], 0.0f);
}

// The weights depend on the dot product c of the inputs. The cases place 0.99 itself on the linear
// side and 0.98 on the sine side, so the limit belongs to the linear branch.
TEST(QuatSlerp, LinearWithinThresholdSineWeightsBeyond) {
  // From the identity towards a rotation about x whose dot product with it is c.
  const float identity[4] = {0, 0, 0, 1};
  const struct {
    float c;
    bool linear;
  } cases[] = {{0.995f, true}, {0.99f, true}, {0.98f, false}, {0.5f, false}};
  for (const auto& c : cases) {
    const float s = std::sqrt(1.0f - c.c * c.c);
    const float q[4] = {s, 0, 0, c.c};
    float out[4];
    Quat_Slerp(0.5f, identity, q, out);
    if (c.linear) {
      ExpectQuatNear(out, 0.5f * s, 0, 0, 0.5f + 0.5f * c.c, 0.0f);
      // The squared length of the linear midpoint is (1 + c) / 2, which is 0.995 for c = 0.99.
      // That is far enough below 1 to show that no normalisation follows the blend.
      EXPECT_LT(vec4flt_LengthSquared4(out), 1.0f - 1e-6f) << c.c;  // not renormalised
    } else {
      // Half way is the rotation by half the angle, unit length.
      const double half = 0.5 * std::acos(static_cast<double>(c.c));
      ExpectQuatNear(out, static_cast<float>(std::sin(half)), 0, 0, static_cast<float>(std::cos(half)),
                     2e-6f);
      EXPECT_NEAR(vec4flt_LengthSquared4(out), 1.0f, 4e-6f) << c.c;
    }
  }
}

TEST(QuatBuild, SingleAnglesZeroTheOutputAndMatchTheAxisRotations) {
  for (float angle : {0.7f, -2.0f}) {
    const float h = 0.5f * angle;
    // The filler 9 exposes any component that the builder fails to write.
    float q[4] = {9, 9, 9, 9};
    Quat_BuildFromYaw(angle, q);
    ExpectQuatNear(q, 0, std::sin(h), 0, std::cos(h));
    // The near-check above would let a tiny residue pass; the two unused axes have to be exactly
    // zero.
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    Mat fromQuat, axis;
    Quat_ToMatrix34(q, fromQuat);
    mat44flt_PrimaryAxisRotationMatrix34(angle, 1, axis);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(fromQuat[r][c], axis[r][c], 1e-6f);

    vec4flt_Set4(9, 9, 9, 9, q);
    Quat_BuildFromPitch(angle, q);
    ExpectQuatNear(q, std::sin(h), 0, 0, std::cos(h));
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    Quat_ToMatrix34(q, fromQuat);
    mat44flt_PrimaryAxisRotationMatrix34(angle, 0, axis);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(fromQuat[r][c], axis[r][c], 1e-6f);

    vec4flt_Set4(9, 9, 9, 9, q);
    Quat_BuildFromRoll(angle, q);
    ExpectQuatNear(q, 0, 0, std::sin(h), std::cos(h));
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    Quat_ToMatrix34(q, fromQuat);
    mat44flt_PrimaryAxisRotationMatrix34(angle, 2, axis);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(fromQuat[r][c], axis[r][c], 1e-6f);
  }
}

// The rightmost factor acts first, so RPY applies roll, then pitch, then yaw, and PYR applies
// pitch, yaw, roll. Both builders still take their arguments as yaw, pitch, roll. The comparison
// with the composed product is sign-sensitive, so a builder returning -q would fail.
TEST(QuatBuild, EulerOrdersAndTheEulerMatrix) {
  for (const auto& a : kAngles) {
    float yaw[4], pitch[4], roll[4], composed[4], q[4];
    Quat_BuildFromYaw(a[0], yaw);
    Quat_BuildFromPitch(a[1], pitch);
    Quat_BuildFromRoll(a[2], roll);

    // RPY = yaw·pitch·roll, and its matrix is the Euler matrix.
    Quat_BuildFromEulerAnglesRPY(a[0], a[1], a[2], q);
    Quat_Multiply3(yaw, pitch, roll, composed);
    ExpectQuatNear(q, composed[0], composed[1], composed[2], composed[3]);
    Mat fromQuat, euler;
    Quat_ToMatrix34(q, fromQuat);
    mat44flt_EulerAngles34(a[0], a[1], a[2], euler);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(fromQuat[r][c], euler[r][c], 2e-6f);

    // PYR = roll·yaw·pitch.
    Quat_BuildFromEulerAnglesPYR(a[0], a[1], a[2], q);
    Quat_Multiply3(roll, yaw, pitch, composed);
    ExpectQuatNear(q, composed[0], composed[1], composed[2], composed[3]);
  }
}

TEST(QuatBuild, AxisAndAngle) {
  float q[4];
  Quat_BuildFromAxisAndAngle(0, 2, 0, 0.5f * kPi, q);
  ExpectQuatNear(q, 0, std::sin(0.25f * kPi), 0, std::cos(0.25f * kPi));
  // The axis need not be unit length. (1, -2, 2) has length 3, hence the divisions by 3 in the
  // expected values.
  Quat_BuildFromAxisAndAngle(1, -2, 2, 1.2f, q);
  ExpectQuatNear(q, std::sin(0.6f) / 3, -2 * std::sin(0.6f) / 3, 2 * std::sin(0.6f) / 3, std::cos(0.6f));
  // A zero axis gives the identity, not non-numbers.
  vec4flt_Set4(9, 9, 9, 9, q);
  Quat_BuildFromAxisAndAngle(0, 0, 0, 1.0f, q);
  ExpectQuatNear(q, 0, 0, 0, 1, 0.0f);
}

// The vector's direction is the axis and its length the angle. The 9 in w must be ignored, since
// counting it would change the angle.
TEST(QuatBuild, RotationVector) {
  float q[4] = {9, 9, 9, 9};
  const float tiny[4] = {0.0005f, 0, 0, 9};
  Quat_BuildFromVector4(tiny, q);
  // Half of 0.0005 has a sine of 0.00025, so an exact identity shows that very short vectors skip
  // the general formula.
  ExpectQuatNear(q, 0, 0, 0, 1, 0.0f);
  const float halfTurn[4] = {kPi, 0, 0, 9};
  Quat_BuildFromVector4(halfTurn, q);
  ExpectQuatNear(q, 1, 0, 0, 0);
  const float v[4] = {0.3f, -0.4f, 1.2f, 0};
  // The length of v: 0.09 + 0.16 + 1.44 = 1.69, whose root is 1.3.
  const float len = 1.3f;
  float expected[4];
  Quat_BuildFromAxisAndAngle(v[0], v[1], v[2], len, expected);
  Quat_BuildFromVector4(v, q);
  ExpectQuatNear(q, expected[0], expected[1], expected[2], expected[3]);
}

TEST(QuatMatrix, ToMatrixLeavesRowThreeAndZeroesTheFourthColumn) {
  float q[4];
  Quat_BuildFromAxisAndAngle(1, 2, 3, 0.8f, q);
  Mat m;
  // Row 3 must keep this filler, so a caller that needs a full 4x4 matrix has to fill that row
  // itself.
  for (auto& row : m) vec4flt_Set4(9, 9, 9, 9, row);
  Quat_ToMatrix34(q, m);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(m[r][3], 0.0f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m[3][c], 9.0f);
  // The rotation rows are orthonormal.
  for (int r = 0; r < 3; ++r)
    for (int s = 0; s < 3; ++s) EXPECT_NEAR(vec4flt_DotProduct3(m[r], m[s]), r == s ? 1.0f : 0.0f, 2e-6f);
}

// The trace is 1 + 2·cos(angle): about 2.76 at 0.5 radians but -0.98 at 3.0. Near a half turn w
// approaches 0 and dividing by it loses accuracy, so the largest diagonal element picks the
// component to start from. The recovered sign is free, hence the comparison as rotations.
TEST(QuatMatrix, FromMatrixRoundTripsThroughEveryBranch) {
  const struct {
    float axis[3];
    float angle;
  } cases[] = {
      {{0.2f, 1, -0.4f}, 0.5f},  // trace > 0
      {{1, 0, 0}, 3.0f},         // largest diagonal x
      {{0, 1, 0}, 3.0f},         // largest diagonal y
      {{0, 0, 1}, 3.0f},         // largest diagonal z
      {{1, 1, 1}, 3.1f},         // near a half turn about a slanted axis
      {{-1, 2, 0.5f}, 2.5f},
  };
  for (const auto& c : cases) {
    float q[4], back[4];
    Quat_BuildFromAxisAndAngle(c.axis[0], c.axis[1], c.axis[2], c.angle, q);
    Mat m;
    Quat_ToMatrix34(q, m);
    Quat_BuildFromMatrix44(m, back);
    ExpectSameRotation(back, q, 4e-6f);
  }
  // A half turn about x has trace -1 and comes out exactly.
  const Mat halfTurnX = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
  float q[4];
  Quat_BuildFromMatrix44(halfTurnX, q);
  ExpectQuatNear(q, 1, 0, 0, 0, 0.0f);
  const Mat halfTurnZ = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  Quat_BuildFromMatrix44(halfTurnZ, q);
  ExpectQuatNear(q, 0, 0, 1, 0, 0.0f);
}

TEST(QuatEuler, ExtractionInvertsTheRPYBuilder) {
  for (const auto& a : kAngles) {
    float q[4], yaw = 9, pitch = 9, roll = 9;
    Quat_BuildFromEulerAnglesRPY(a[0], a[1], a[2], q);
    Quat_ExtractEulerAngles(q, &yaw, &pitch, &roll);
    EXPECT_NEAR(yaw, a[0], 2e-5f) << a[0] << " " << a[1] << " " << a[2];
    EXPECT_NEAR(pitch, a[1], 2e-5f) << a[0] << " " << a[1] << " " << a[2];
    EXPECT_NEAR(roll, a[2], 2e-5f) << a[0] << " " << a[1] << " " << a[2];
  }
  // A quaternion that is not unit length can push the arcsine argument past
  // ±1; it is clamped instead of giving a non-number.
  const float q[4] = {-0.75f, 0, 0, 0.75f};
  float yaw, pitch, roll;
  Quat_ExtractEulerAngles(q, &yaw, &pitch, &roll);
  EXPECT_EQ(pitch, -1.5707964f);
  EXPECT_FALSE(std::isnan(yaw));
  EXPECT_FALSE(std::isnan(roll));
}

TEST(QuatTrans, MatrixConversionAndInterpolation) {
  const QuatTransS identityAt123 = {{0, 0, 0, 1}, {1, 2, 3, 0}};
  Mat m;
  QuatTrans_ToMatrix44(&identityAt123, m);
  // The corner element is 1 although the translation's own w is 0.
  const Mat expected = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], expected[r][c]);

  QuatTransS a;
  Quat_BuildFromEulerAnglesRPY(0.5f, -0.3f, 1.1f, a.q);
  vec4flt_Set4(4, -5, 6, 0, a.t);
  QuatTrans_ToMatrix44(&a, m);
  QuatTransS back;
  QuatTrans_BuildFromMatrix44(m, &back);
  ExpectSameRotation(back.q, a.q);
  ExpectQuatNear(back.t, 4, -5, 6, 0, 0.0f);

  // The translation blends over four components and ends with w = 0; the
  // rotation is left alone.
  const QuatTransS p = {{0, 0, 0, 1}, {0, 0, 0, 8}}, r = {{0, 0, 0, 1}, {4, 8, -4, 2}};
  QuatTransS out = {{9, 9, 9, 9}, {9, 9, 9, 9}};
  QuatTrans_TransLerp(0.25f, &p, &r, &out);
  // The blend itself would leave w = 6.5, a quarter of the way from 8 to 2, so the zero shows that
  // w is overwritten afterwards.
  ExpectQuatNear(out.t, 1, 2, -1, 0, 0.0f);
  ExpectQuatNear(out.q, 9, 9, 9, 9, 0.0f);

  QuatTransS s;
  QuatTrans_Slerp(0.25f, &identityAt123, &a, &s);
  float q[4];
  Quat_Slerp(0.25f, identityAt123.q, a.q, q);
  ExpectQuatNear(s.q, q[0], q[1], q[2], q[3], 0.0f);
  // The translation blends linearly next to the slerped rotation: 1 + 0.25·3 = 1.75, 2 - 0.25·7 =
  // 0.25 and 3 + 0.25·3 = 3.75.
  ExpectQuatNear(s.t, 1.75f, 0.25f, 3.75f, 0, 1e-6f);
}

}  // namespace

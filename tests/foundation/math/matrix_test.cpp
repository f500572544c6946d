/*
 * Checks the 4x4 float matrix functions against hand-computed values, a reference product in
 * double, and one another. Vectors are rows multiplied from the left, so in a product A·B the
 * matrix A acts first and the translation stands in row 3. Functions whose names end in 34 write
 * rows 0 to 2 and leave row 3 alone, which the tests make visible by filling the destination with
 * a marker value first. Many calls are repeated with the destination equal to an input, because
 * callers may work in place. Exact comparison is used where the arithmetic has no rounding or
 * where two paths must agree to the last bit, and a tolerance elsewhere.
 */
#include "foundation/math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/math/vector.h"

namespace {

constexpr float kPi = 3.14159265f;
// Results are compared with this constant for exact equality, so it has to be the same float that
// the extraction returns for 90 degrees.
constexpr float kHalfPi = 1.5707964f;

using Mat = float[4][4];

void ExpectMatNear(const float a[4][4], const float b[4][4], float tol = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], tol) << "[" << r << "][" << c << "]";
}

// Exact comparison by value: 0 and -0 count as equal, and a NaN equals nothing, not even another
// NaN.
void ExpectMatEq(const float a[4][4], const float b[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(a[r][c], b[r][c]) << "[" << r << "][" << c << "]";
}

// Reference product in double: (A·B)[r][c] = Σ A[r][k]·B[k][c].
void ReferenceProduct(const float A[4][4], const float B[4][4], float out[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // Summing in double leaves one rounding to float at the end. The output must not be one of
      // the inputs, because entries are written while later ones still need A and B.
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += static_cast<double>(A[r][k]) * B[k][c];
      out[r][c] = static_cast<float>(s);
    }
}

void Fill(float m[4][4], float value) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = value;
}

// A rigid transform: rotation of the three angles plus a translation.
void Rigid(float yaw, float pitch, float roll, float tx, float ty, float tz, float m[4][4]) {
  // The angle function leaves row 3 unset, so the next line is needed to complete the matrix with
  // the translation and a 1 in the corner.
  mat44flt_EulerAngles34(yaw, pitch, roll, m);
  vec4flt_Set4(tx, ty, tz, 1.0f, m[3]);
}

// The entries are small multiples of 0.5, so their products and sums are exact in float. This is
// what lets the product tests use a tolerance of 0.
const Mat kA = {{1, 2, 0, -1}, {0.5f, 3, 1, 2}, {-2, 1, 4, 0}, {3, -1, 2, 1}};
const Mat kB = {{2, 0, 1, 0}, {1, -1, 0, 3}, {0, 2, 5, 1}, {-1, 1, 0, 2}};

TEST(MatrixBasics, IdentitiesCopiesAndTransposes) {
  Mat m;
  Fill(m, 9.0f);
  mat44flt_Identify34(m);
  const Mat identity34 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {9, 9, 9, 9}};
  ExpectMatEq(m, identity34);
  mat44flt_Identify44(m);
  const Mat identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  ExpectMatEq(m, identity);

  Fill(m, 7.0f);
  mat44flt_Copy34(kA, m);
  const Mat copy34 = {{1, 2, 0, -1}, {0.5f, 3, 1, 2}, {-2, 1, 4, 0}, {7, 7, 7, 7}};
  ExpectMatEq(m, copy34);
  mat44flt_Copy44(kA, m);
  ExpectMatEq(m, kA);

  Mat t;
  mat44flt_Transpose44(kA, t);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t[r][c], kA[c][r]);

  // In place; the fourth column and row 3 stay.
  mat44flt_Copy44(kA, m);
  // Only the upper 3x3 block is mirrored: 2 and 0.5 change places across the diagonal, while the
  // -1 in column 3 and the whole of row 3 stay.
  mat44flt_Transpose33(m, m);
  const Mat transposed33 = {{1, 0.5f, -2, -1}, {2, 3, 1, 2}, {0, 1, 4, 0}, {3, -1, 2, 1}};
  ExpectMatEq(m, transposed33);
}

TEST(MatrixVector, RowVectorTimesMatrix) {
  // The translation row moves points (w = 1) and not directions (w = 0).
  Mat m;
  Rigid(0.0f, 0.0f, 0.0f, 10, 20, 30, m);
  float p[4] = {1, 2, 3, 1};
  // Input and output are the same array, so all four components must be read before the first is
  // written. With no rotation, x becomes 1 + 10 = 11.
  vec4flt_mat44fltMultiply44(m, p, p);
  EXPECT_EQ(p[0], 11.0f);
  EXPECT_EQ(p[1], 22.0f);
  EXPECT_EQ(p[2], 33.0f);
  EXPECT_EQ(p[3], 1.0f);

  const float v[4] = {1, -2, 0.5f, 3};
  float out[4];
  vec4flt_mat44fltMultiply44(kA, v, out);
  // The sum runs down a column of the matrix, as a row vector requires. For column 0 it is 1 - 1 -
  // 1 + 9 = 8.
  for (int j = 0; j < 4; ++j)
    EXPECT_EQ(out[j], v[0] * kA[0][j] + v[1] * kA[1][j] + v[2] * kA[2][j] + v[3] * kA[3][j]);

  // The 42 marks the fourth component, which the 3x3 form must not write. Row 3 of the matrix and
  // v[3] take no part either.
  float out3[4] = {0, 0, 0, 42};
  vec4flt_mat44fltMultiply33(kA, v, out3);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(out3[j], v[0] * kA[0][j] + v[1] * kA[1][j] + v[2] * kA[2][j]);
  EXPECT_EQ(out3[3], 42.0f);
  float inPlace[4] = {1, -2, 0.5f, 42};
  vec4flt_mat44fltMultiply33(kA, inPlace, inPlace);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(inPlace[j], out3[j]);
  EXPECT_EQ(inPlace[3], 42.0f);
}

TEST(MatrixVector, ListsMatchSingleVectorsInPlaceAndEmpty) {
  float in[5][4];
  for (int n = 0; n < 5; ++n)
    for (int i = 0; i < 4; ++i) in[n][i] = static_cast<float>(n * 4 + i) * 0.25f - 2.0f;
  float out44[5][4], out33[5][4];
  // Each fourth component gets its own marker, so a write to the wrong vector of the list would
  // show.
  for (int n = 0; n < 5; ++n) out33[n][3] = 100.0f + n;
  vec4flt_mat44fltMultiplyList44(kA, in, out44, 5);
  vec4flt_mat44fltMultiplyList33(kA, in, out33, 5);
  for (int n = 0; n < 5; ++n) {
    float one[4];
    vec4flt_mat44fltMultiply44(kA, in[n], one);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out44[n][i], one[i]);
    float three[4] = {0, 0, 0, 100.0f + n};
    vec4flt_mat44fltMultiply33(kA, in[n], three);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out33[n][i], three[i]);
  }
  // The output may be the input list.
  vec4flt_mat44fltMultiplyList44(kA, in, in, 5);
  // The list was transformed onto itself, so it must now equal the separate output computed
  // earlier from the untouched input.
  for (int n = 0; n < 5; ++n)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(in[n][i], out44[n][i]);

  // A list of four vectors times M is the matrix product.
  Mat product, reference;
  // The matrix is the first argument, so here the rows of kA are the vectors and kB transforms
  // them, which yields kA·kB.
  vec4flt_mat44fltMultiplyList44(kB, kA, product, 4);
  ReferenceProduct(kA, kB, reference);
  ExpectMatNear(product, reference, 0.0f);

  // No vectors: nothing is written.
  float untouched[1][4] = {{5, 6, 7, 8}};
  vec4flt_mat44fltMultiplyList44(kA, in, untouched, 0);
  vec4flt_mat44fltMultiplyList33(kA, in, untouched, 0);
  EXPECT_EQ(untouched[0][0], 5.0f);
  EXPECT_EQ(untouched[0][3], 8.0f);
}

TEST(MatrixProduct, AAppliedFirstAndDestinationMayBeAnInput) {
  Mat reference, dest;
  ReferenceProduct(kA, kB, reference);
  mat44flt_MultiplySafe44(kA, kB, dest);
  ExpectMatNear(dest, reference, 0.0f);

  Mat a, b;
  mat44flt_Copy44(kA, a);
  // The destination is tried as the left input and then as the right one. Writing results straight
  // into it would spoil entries that later sums still read.
  mat44flt_MultiplySafe44(a, kB, a);
  ExpectMatNear(a, reference, 0.0f);
  mat44flt_Copy44(kB, b);
  mat44flt_MultiplySafe44(kA, b, b);
  ExpectMatNear(b, reference, 0.0f);

  // v·(A·B) = (v·A)·B: A acts first.
  const float v[4] = {0.5f, -1, 2, 1};
  float va[4], vab[4], vp[4];
  vec4flt_mat44fltMultiply44(kA, v, va);
  vec4flt_mat44fltMultiply44(kB, va, vab);
  // dest still holds kA·kB from the start of the test.
  vec4flt_mat44fltMultiply44(dest, v, vp);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(vp[i], vab[i], 1e-5f);
}

TEST(MatrixProduct, ThreeByFourFormZeroesTheFourthColumnAndKeepsRowThree) {
  Mat dest;
  Fill(dest, 9.0f);
  mat44flt_MultiplySafe34(kA, kB, dest);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      float s = 0.0f;
      // The sum stops at k = 2, so column 3 of A and row 3 of B are left out. Entry [0][0] is 2 +
      // 2 + 0 = 4 here, while the full product gives 5.
      for (int k = 0; k < 3; ++k) s += kA[r][k] * kB[k][c];
      EXPECT_NEAR(dest[r][c], s, 1e-6f);
    }
    EXPECT_EQ(dest[r][3], 0.0f);
  }
  for (int c = 0; c < 4; ++c) EXPECT_EQ(dest[3][c], 9.0f);

  Mat a;
  mat44flt_Copy44(kA, a);
  mat44flt_MultiplySafe34(a, kB, a);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(a[r][c], dest[r][c]);
  // In place, row 3 is what the matrix held before the call.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(a[3][c], kA[3][c]);
}

TEST(MatrixInverse, RigidInverseUndoesTheTransformAndWorksInPlace) {
  Mat m, inv, product, identity;
  mat44flt_Identify44(identity);
  Rigid(0.4f, -0.9f, 2.0f, 5, -3, 12, m);
  mat44flt_InvertNormalized44(m, inv);
  mat44flt_MultiplySafe44(m, inv, product);
  ExpectMatNear(product, identity);
  // The product is checked in both orders, so that the inverse undoes the transform whether it is
  // applied after it or before it.
  mat44flt_MultiplySafe44(inv, m, product);
  ExpectMatNear(product, identity);

  Mat inPlace;
  mat44flt_Copy44(m, inPlace);
  mat44flt_InvertNormalized44(inPlace, inPlace);
  ExpectMatEq(inPlace, inv);
}

TEST(MatrixInverse, ScaledInverseOfARotatedScaledTranslatedMatrix) {
  // Rotation about y by 30 degrees, rows scaled by (2, 3, 4), translation (1, 2, 3).
  Mat m;
  Rigid(kPi / 6.0f, 0.0f, 0.0f, 1, 2, 3, m);
  const float scale[4] = {2, 3, 4, 1};
  // The scale must follow the rotation and be applied to the rows. Row 3 is left alone by this
  // form, so the translation stays (1, 2, 3).
  vec4flt_ScaleMat34(scale, m, m);
  // The caller supplies the reciprocals of the row scales; they have to match the scales that are
  // in the matrix.
  const float oneOverScale[4] = {0.5f, 1.0f / 3.0f, 0.25f, 1.0f};
  Mat inv, product, identity;
  mat44flt_Identify44(identity);
  mat44flt_InvertScaled44(m, inv, oneOverScale);
  mat44flt_MultiplySafe44(m, inv, product);
  ExpectMatNear(product, identity);
  mat44flt_MultiplySafe44(inv, m, product);
  ExpectMatNear(product, identity);

  // The fourth column of rows 0 to 2 is scaled, not cleared.
  Mat odd;
  mat44flt_Copy44(m, odd);
  odd[1][3] = 5.0f;
  mat44flt_InvertScaled44(odd, odd, oneOverScale);
  // The entry is multiplied by the reciprocal of its row scale twice: 5 · 1/3 · 1/3 = 5/9.
  EXPECT_NEAR(odd[1][3], 5.0f / 9.0f, 1e-7f);
  EXPECT_EQ(odd[3][3], 1.0f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(odd[r][c], inv[r][c]);
}

TEST(MatrixInverse, GaussJordanInvertsAndSolves) {
  Mat a, b, identity, product;
  mat44flt_Identify44(identity);
  mat44flt_Copy44(kA, a);
  mat44flt_Copy44(kB, b);
  // The solver overwrites both arguments: a becomes its own inverse and b the solution. That is
  // why it works on copies and the checks below multiply by the untouched kA.
  ASSERT_EQ(mat44flt_gaussj(a, b), 0);
  ReferenceProduct(kA, a, product);
  ExpectMatNear(product, identity);
  // b now solves kA·x = kB.
  ReferenceProduct(kA, b, product);
  ExpectMatNear(product, kB);

  Mat inv;
  // The input is const here, and the result must match the solver's inverse exactly, whatever
  // right-hand side went with it.
  mat44flt_Invert44(kA, inv);
  ExpectMatEq(inv, a);

  // Permutations force off-diagonal pivots and the final column swaps; their
  // inverse is exactly the transpose.
  const Mat permutation = {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}};
  Mat transposed;
  mat44flt_Invert44(permutation, inv);
  mat44flt_Transpose44(permutation, transposed);
  ExpectMatEq(inv, transposed);

  const Mat scaledPermutation = {{0, 4, 0, 0}, {0, 0, 0, -2}, {0.5f, 0, 0, 0}, {0, 0, 8, 0}};
  // Each entry moves to the mirrored place and becomes its reciprocal: the 4 at [0][1] turns into
  // 0.25 at [1][0]. The values are powers of two, so the reciprocals are exact.
  const Mat expected = {{0, 0, 2, 0}, {0.25f, 0, 0, 0}, {0, 0, 0, 0.125f}, {0, -0.5f, 0, 0}};
  mat44flt_Invert44(scaledPermutation, inv);
  ExpectMatEq(inv, expected);
}

TEST(MatrixInverse, GaussJordanPivotTiesAndFailures) {
  // Row 0 holds two pivots of equal magnitude: the later one (column 1) wins,
  // so rows 0 and 1 are exchanged before the zero rows stop the elimination.
  Mat a = {{1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  Mat b;
  mat44flt_Identify44(b);
  EXPECT_EQ(mat44flt_gaussj(a, b), -2);
  const Mat expectedA = {{0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  // The right-hand side goes through the same row exchange as a, so the identity comes back with
  // rows 0 and 1 swapped.
  const Mat expectedB = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  ExpectMatEq(a, expectedA);
  ExpectMatEq(b, expectedB);

  // The public inverse leaves the same partial state and reports nothing.
  const Mat singular = {{1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  Mat inv;
  mat44flt_Invert44(singular, inv);
  ExpectMatEq(inv, expectedA);

  // A zero row in an otherwise regular matrix.
  Mat zeroRow;
  mat44flt_Copy44(kA, zeroRow);
  // With row 2 cleared the matrix has no inverse, and the solver reports the same -2 as above
  // although the other rows are usable.
  vec4flt_Zero4(zeroRow[2]);
  mat44flt_Identify44(b);
  EXPECT_EQ(mat44flt_gaussj(zeroRow, b), -2);

  // Non-numbers never qualify as pivots; the search ends at -1 without
  // reaching outside the matrix.
  Mat nan;
  // An ordered comparison with NaN is false, so no entry can replace the starting value of the
  // pivot search.
  Fill(nan, std::numeric_limits<float>::quiet_NaN());
  mat44flt_Identify44(b);
  EXPECT_EQ(mat44flt_gaussj(nan, b), -1);
}

TEST(EulerAngles, RowsFollowTheRotationFormula) {
  const float y = 0.3f, p = 0.7f, r = -1.1f;
  Mat m;
  Fill(m, 9.0f);
  mat44flt_EulerAngles34(y, p, r, m);
  // The angles are floats, so these are float sines and cosines widened to double. Only the
  // products below are formed in double.
  const double sy = std::sin(y), cy = std::cos(y), sp = std::sin(p), cp = std::cos(p);
  const double sr = std::sin(r), cr = std::cos(r);
  // Row 2 contains no roll and column 1 no yaw. The angles can thus be read back separately: yaw
  // from [2][0] and [2][2], pitch from -[2][1], and roll from [0][1] and [1][1].
  const double rows[3][3] = {{cr * cy + sr * sp * sy, sr * cp, sr * sp * cy - cr * sy},
                             {sp * cr * sy - sr * cy, cr * cp, sr * sy + sp * cr * cy},
                             {cp * sy, -sp, cp * cy}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], rows[i][j], 1e-6);
    EXPECT_EQ(m[i][3], 0.0f);
  }
  for (int j = 0; j < 4; ++j) EXPECT_EQ(m[3][j], 9.0f);
}

TEST(EulerAngles, SingleAnglesMatchThePrimaryAxisRotationsExactly) {
  // Zero angles skip the trigonometry, so each single-angle rotation is the
  // primary-axis matrix bit for bit.
  for (float angle : {0.0f, 0.8f, -2.9f}) {
    Mat euler, axis;
    // Both matrices get the same marker, so the full comparison also requires the two functions to
    // treat row 3 alike.
    Fill(euler, 3.0f);
    Fill(axis, 3.0f);
    mat44flt_EulerAngles34(angle, 0.0f, 0.0f, euler);
    // Yaw turns about axis 1 (y), pitch about axis 0 (x) and roll about axis 2 (z).
    mat44flt_PrimaryAxisRotationMatrix34(angle, 1, axis);
    ExpectMatEq(euler, axis);
    mat44flt_EulerAngles34(0.0f, angle, 0.0f, euler);
    mat44flt_PrimaryAxisRotationMatrix34(angle, 0, axis);
    ExpectMatEq(euler, axis);
    mat44flt_EulerAngles34(0.0f, 0.0f, angle, euler);
    mat44flt_PrimaryAxisRotationMatrix34(angle, 2, axis);
    ExpectMatEq(euler, axis);
    // Any axis number other than 0 and 1 is z.
    mat44flt_PrimaryAxisRotationMatrix34(angle, 5, axis);
    ExpectMatEq(euler, axis);
    mat44flt_PrimaryAxisRotationMatrix34(angle, -1, axis);
    ExpectMatEq(euler, axis);
  }
  Mat m;
  mat44flt_EulerAngles34(0.0f, 0.0f, 0.0f, m);
  const Mat identity34 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
  // Only three rows are compared, because row 3 of m was not set before the call.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], identity34[r][c]);
}

TEST(EulerAngles, ExtractionRoundTripsOutsideTheGimbal) {
  // Pitch stays within ±90 degrees, and yaw and roll within ±180. Outside these ranges the same
  // matrix would come back as a different but equivalent set of angles.
  const float cases[][3] = {
      {0.3f, 0.7f, -1.1f}, {0.0f, 0.0f, 0.0f},   {-2.5f, -1.2f, 3.0f},
      {3.1f, 1.5f, 0.2f},  {-0.1f, 0.05f, 1.6f}, {1.0f, -0.4f, -3.1f},
  };
  for (const auto& c : cases) {
    Mat m;
    mat44flt_EulerAngles34(c[0], c[1], c[2], m);
    // 9 lies outside the range of all three angles, so an output that was not written would be
    // noticed.
    float yaw = 9, pitch = 9, roll = 9;
    mat44flt_ExtractEulerAngles33(m, &yaw, &pitch, &roll);
    EXPECT_NEAR(yaw, c[0], 2e-5f) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_NEAR(pitch, c[1], 2e-5f) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_NEAR(roll, c[2], 2e-5f) << c[0] << " " << c[1] << " " << c[2];
  }
  // Each output may be left out.
  Mat m;
  mat44flt_EulerAngles34(0.3f, 0.7f, -1.1f, m);
  float pitch = 0;
  mat44flt_ExtractEulerAngles33(m, nullptr, &pitch, nullptr);
  EXPECT_NEAR(pitch, 0.7f, 2e-5f);
}

TEST(EulerAngles, ExtractionBranchesOnExactZeros) {
  const float y = 0.6f;
  // At a pitch of ±90 degrees the cosine of the pitch is 0, so row 2 says nothing about the yaw.
  // With roll 0, row 0 is (cos yaw, 0, -sin yaw) and still holds it.
  const float sy = std::sin(y), cy = std::cos(y);
  float yaw, pitch, roll;

  // Pitch +90 degrees, roll 0: row 2 = (0, -1, 0); the yaw comes from row 0.
  const Mat up = {{cy, 0, -sy, 0}, {sy, 0, cy, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
  mat44flt_ExtractEulerAngles33(up, &yaw, &pitch, &roll);
  EXPECT_EQ(pitch, kHalfPi);
  EXPECT_EQ(roll, 0.0f);
  EXPECT_NEAR(yaw, y, 1e-6f);
  // Pitch -90 degrees.
  const Mat down = {{cy, 0, -sy, 0}, {-sy, 0, -cy, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  mat44flt_ExtractEulerAngles33(down, &yaw, &pitch, &roll);
  EXPECT_EQ(pitch, -kHalfPi);
  EXPECT_EQ(roll, 0.0f);
  EXPECT_NEAR(yaw, y, 1e-6f);
  // Gimbal with M[0][0] = 0: yaw is ±90 degrees by the sign of M[0][2].
  const Mat side = {{0, 0, -1, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
  // M[0][2] is -sin(yaw) here, so the signs are opposite: -1 gives +90 degrees and +1 gives -90.
  mat44flt_ExtractEulerAngles33(side, &yaw, nullptr, nullptr);
  EXPECT_EQ(yaw, kHalfPi);
  const Mat otherSide = {{0, 0, 1, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
  mat44flt_ExtractEulerAngles33(otherSide, &yaw, nullptr, nullptr);
  EXPECT_EQ(yaw, -kHalfPi);

  // M[2][2] = 0 with M[2][0] set: yaw exactly ±90 degrees, pitch and roll as usual.
  for (float yawSign : {1.0f, -1.0f}) {
    const float p = 0.4f, r = -0.7f;
    Mat m;
    mat44flt_EulerAngles34(yawSign * kHalfPi, p, r, m);
    m[2][2] = 0.0f;  // cos(float π/2) is not exactly 0
    mat44flt_ExtractEulerAngles33(m, &yaw, &pitch, &roll);
    EXPECT_EQ(yaw, yawSign * kHalfPi);
    EXPECT_NEAR(pitch, p, 1e-6f);
    EXPECT_NEAR(roll, r, 1e-6f);
  }

  // M[1][1] = 0: roll is ±90 degrees by the sign of M[0][1]; 0 when M[0][1] is 0 too.
  Mat m;
  mat44flt_EulerAngles34(0.2f, 0.3f, kHalfPi, m);
  // The cosine of the float nearest 90 degrees is tiny but not 0, so the entry is cleared by hand
  // to reach the branch. M[0][1] is sin(roll)·cos(0.3), which is positive here.
  m[1][1] = 0.0f;
  mat44flt_ExtractEulerAngles33(m, nullptr, nullptr, &roll);
  EXPECT_EQ(roll, kHalfPi);
  mat44flt_EulerAngles34(0.2f, 0.3f, -kHalfPi, m);
  m[1][1] = 0.0f;
  mat44flt_ExtractEulerAngles33(m, nullptr, nullptr, &roll);
  EXPECT_EQ(roll, -kHalfPi);
  m[0][1] = 0.0f;
  mat44flt_ExtractEulerAngles33(m, nullptr, nullptr, &roll);
  EXPECT_EQ(roll, 0.0f);

  // Rounding can push M[2][1] past ±1: the arcsine argument is clamped.
  const Mat past = {{1, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, -1.0000002f, 0.001f, 0}, {0, 0, 0, 1}};
  // The 0.001 in M[2][2] keeps row 2 out of the gimbal case, so the arcsine is really used. Its
  // argument 1.0000002 would give NaN without the clamp; clamped to 1 it gives exactly 90 degrees.
  mat44flt_ExtractEulerAngles33(past, nullptr, &pitch, nullptr);
  EXPECT_EQ(pitch, kHalfPi);
}

TEST(DirectionalTransform, BuildsAnOrthonormalFrameAlongTheDirection) {
  Mat m;
  Fill(m, 9.0f);
  // The fourth components are 5 on purpose: they must not reach column 3, which is expected to be
  // 0 in rows 0 to 2.
  const float at[4] = {0, 0, 1, 5}, up[4] = {0, 1, 0, 5};
  mat44flt_BuildDirectionalTransform34(at, up, m);
  const Mat identity34 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {9, 9, 9, 9}};
  ExpectMatNear(m, identity34, 1e-7f);

  // Looking along +x is a yaw of 90 degrees.
  const float east[4] = {1, 0, 0, 0};
  Mat yawed;
  mat44flt_BuildDirectionalTransform34(east, up, m);
  mat44flt_EulerAngles34(0.5f * kPi, 0.0f, 0.0f, yawed);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m[r][c], yawed[r][c], 1e-6f);

  // The direction is used as given: row 2 keeps its length and row 1 scales with it.
  const float longDir[4] = {0, 0, 3, 0}, slantedUp[4] = {0, 2, 1, 0};
  // Up crossed with the direction is (6, 0, 0), which is normalised to (1, 0, 0) for row 0. The
  // direction crossed with that gives (0, 3, 0) for row 1, so the slant of the up vector drops
  // out.
  mat44flt_BuildDirectionalTransform34(longDir, slantedUp, m);
  EXPECT_NEAR(m[0][0], 1.0f, 1e-6f);
  EXPECT_NEAR(m[1][1], 3.0f, 1e-6f);
  EXPECT_EQ(m[2][2], 3.0f);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(m[r][3], 0.0f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m[3][c], 9.0f);
}

TEST(ScaleMatrix, ScalesWholeRows) {
  const float scale[4] = {2, -1, 0.5f, 3};
  Mat m;
  vec4flt_ScaleMat44(scale, kA, m);
  // The factor goes with the row and not the column, so row 1 is negated as a whole, its fourth
  // entry included, and row 3 is tripled.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], scale[r] * kA[r][c]);
  Fill(m, 9.0f);
  vec4flt_ScaleMat34(scale, kA, m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], scale[r] * kA[r][c]);
  // The fourth scale factor is ignored by this form and row 3 keeps the marker.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m[3][c], 9.0f);
}

}  // namespace

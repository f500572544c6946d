// Engine vectors and matrices: the table square roots bit for bit, vector
// normalisation and transforms, the combining operations in each mode,
// inversion, orthonormalisation and the module's tables and free list.
#include <cmath>
#include <cstring>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Copies the bytes, as reading a float through an integer pointer would be undefined. Comparing
// the results demands equality to the last bit and tells -0 from +0.
std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Undoes Bits: 0x3F800000 gives 1.0f. The tests use it to step to floats at chosen distances from
// a table point.
float FromBits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

ZwMatrix Identity() {
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  return m;
}

ZwMatrix Translation(float x, float y, float z) {
  ZwMatrix m;
  const ZwV3d t{x, y, z};
  // Replace mode sets the axes as well as pos, so m needs no identity first.
  ZwMatrixTranslate(&m, &t, zwCOMBINEREPLACE);
  return m;
}

// A tolerance of 0 passes only on equal values, and the tests use it where the arithmetic is
// exact.
void ExpectV3dNear(const ZwV3d& expected, const ZwV3d& actual, float tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Looks at the four vectors only; flags and pads are not compared.
void ExpectIdentityNear(const ZwMatrix& m, float tolerance) {
  ExpectV3dNear({1, 0, 0}, m.right, tolerance);
  ExpectV3dNear({0, 1, 0}, m.up, tolerance);
  ExpectV3dNear({0, 0, 1}, m.at, tolerance);
  ExpectV3dNear({0, 0, 0}, m.pos, tolerance);
}

// Takes in flags and pads as well as the vectors, so it is stricter than comparing values: 0 and
// -0 count as different.
bool SameBytes(const ZwMatrix& a, const ZwMatrix& b) { return std::memcmp(&a, &b, sizeof(ZwMatrix)) == 0; }

// A general affine matrix: rotation about a skew axis, non-uniform scale, translation.
ZwMatrix Composite() {
  ZwMatrix m;
  const ZwV3d axis{1, 2, 3};
  const ZwV3d scale{2, 0.5f, 3};
  const ZwV3d t{4, -5, 6};
  // The order matters. Each post-concatenated step acts on the result so far, pos included, so the
  // translation comes last to keep pos at exactly (4, -5, 6). The scale makes the determinant 2 *
  // 0.5 * 3 = 3, so the matrix can be inverted.
  ZwMatrixRotate(&m, &axis, 37.0f, zwCOMBINEREPLACE);
  ZwMatrixScale(&m, &scale, zwCOMBINEPOSTCONCAT);
  ZwMatrixTranslate(&m, &t, zwCOMBINEPOSTCONCAT);
  return m;
}

// Both free-list modes: the matrix free list runs through them.
class VectorMatrixTest : public EngineStartedTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  // The suite's parameter becomes the engine's start flags, so each test below runs once with free
  // lists and once without.
  std::uint32_t InitFlags() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(FreeLists, VectorMatrixTest,
                         ::testing::Values(0u, std::uint32_t{zwENGINEINITFREELISTS_DISABLED}));

TEST_P(VectorMatrixTest, TableRootsAreExactOnTablePoints) {
  struct Case {
    float x, sqrt, invSqrt;
  } cases[] = {{4.0f, 2.0f, 0.5f}, {1.0f, 1.0f, 1.0f}, {16.0f, 4.0f, 0.25f}, {0.25f, 0.5f, 2.0f},
               {25.0f, 5.0f, 0.2f}, {2.25f, 1.5f, 1.0f / 1.5f}};
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(c.sqrt), Bits(_zwSqrt(c.x))) << c.x;
    // The expected value is worked out in double and rounded to float once, which gives the
    // nearest float to the true reciprocal root.
    EXPECT_EQ(Bits(static_cast<float>(1.0 / std::sqrt(static_cast<double>(c.x)))), Bits(_zwInvSqrt(c.x))) << c.x;
  }
  // 2 is a table point too, but its root is no float, so the entry must be the correctly rounded
  // one.
  EXPECT_EQ(Bits(static_cast<float>(std::sqrt(2.0))), Bits(_zwSqrt(2.0f)));
  EXPECT_EQ(Bits(static_cast<float>(1.0 / std::sqrt(2.0))), Bits(_zwInvSqrt(2.0f)));
  EXPECT_EQ(0u, Bits(_zwSqrt(0.0f)));
  // Zero gives +0 here, not infinity, so multiplying a zero vector by it yields zeros rather than
  // NaN.
  EXPECT_EQ(0u, Bits(_zwInvSqrt(0.0f)));
  // The sign is ignored.
  EXPECT_EQ(Bits(_zwSqrt(4.0f)), Bits(_zwSqrt(-4.0f)));
  EXPECT_EQ(Bits(_zwInvSqrt(4.0f)), Bits(_zwInvSqrt(-4.0f)));
}

TEST_P(VectorMatrixTest, ArgumentsBetweenTablePointsRoundToTheNearest) {
  // Point m of the octave [1, 2) has bits 0x3F800000 + m * 4096.
  for (std::uint32_t m : {0u, 1u, 700u, 2046u}) {
    // A float has 23 mantissa bits, so steps of 4096 (2^12) make 2^11 = 2048 points in an octave.
    // An offset of 0x7FF is just under half a step and falls back to the point; 0x800 is exactly
    // half and goes up to the next. m stops at 2046 so that the next point, 2047, is still in the
    // octave.
    const std::uint32_t point = 0x3F800000u + m * 4096u;
    EXPECT_EQ(Bits(_zwSqrt(FromBits(point))), Bits(_zwSqrt(FromBits(point + 0x7FF)))) << m;
    EXPECT_EQ(Bits(_zwSqrt(FromBits(point + 4096))), Bits(_zwSqrt(FromBits(point + 0x800)))) << m;
    EXPECT_EQ(Bits(_zwInvSqrt(FromBits(point))), Bits(_zwInvSqrt(FromBits(point + 0x7FF)))) << m;
    EXPECT_EQ(Bits(_zwInvSqrt(FromBits(point + 4096))), Bits(_zwInvSqrt(FromBits(point + 0x800)))) << m;
  }
  // The top of an octave rounds up into the next one.
  EXPECT_EQ(Bits(_zwSqrt(2.0f)), Bits(_zwSqrt(FromBits(0x3FFFFFFF))));
  // 0x407FFFFF is the last float below 4. Rounding its low 12 bits up carries through the whole
  // mantissa into the exponent and gives 0x40800000, which is 4.0f.
  EXPECT_EQ(Bits(_zwInvSqrt(4.0f)), Bits(_zwInvSqrt(FromBits(0x407FFFFF))));
}

// The bound follows from the spacing. At the bottom of an octave the points lie 2^-11 apart, so
// rounding moves the argument by at most 2^-12, about 2.44e-4 of its value. A root halves a small
// relative error, leaving about 1.22e-4, just under 1.3e-4.
TEST_P(VectorMatrixTest, TableRootsKeepElevenBitsOverManyOctaves) {
  // Growing by a ratio spreads the samples evenly over the exponents: about 2300 values across
  // some 43 octaves.
  for (float x = 1e-6f; x < 1e7f; x *= 1.013f) {
    const double exact = std::sqrt(static_cast<double>(x));
    EXPECT_NEAR(1.0, _zwSqrt(x) / exact, 1.3e-4) << x;
    EXPECT_NEAR(1.0, _zwInvSqrt(x) * exact, 1.3e-4) << x;
  }
}

TEST_P(VectorMatrixTest, TablesAreTwoBlocksOfTheModuleHint) {
  const auto sizes = SizesWithHint(zwMEMHINT_SQRTTABLE);
  ASSERT_EQ(2u, sizes.size());
  // 4096 entries have room for 2048 points in each of two octaves. As sqrt(4x) = 2 sqrt(x), two
  // octaves are enough for every exponent.
  EXPECT_EQ(4096 * sizeof(std::uint32_t), sizes[0]);
  EXPECT_EQ(4096 * sizeof(std::uint32_t), sizes[1]);
}

TEST_P(VectorMatrixTest, NormalizeReturnsTheLengthAndZeroVectorsRecordTheError) {
  const ZwV3d v{3, 4, 0};
  ZwV3d out;
  // The squared length 9 + 16 = 25 is a table point, so the length can be compared exactly. The
  // components get a tolerance for the rounded reciprocal. The same holds for 36 + 64 = 100 below.
  EXPECT_EQ(5.0f, ZwV3dNormalize(&out, &v));
  ExpectV3dNear({0.6f, 0.8f, 0}, out, 2e-4f);
  EXPECT_EQ(E_ZW_NOERROR, CurrentError().code);
  EXPECT_EQ(5.0f, ZwV3dLength(&v));

  const ZwV2d w{-6, 8};
  ZwV2d out2;
  EXPECT_EQ(10.0f, ZwV2dNormalize(&out2, &w));
  EXPECT_NEAR(-0.6f, out2.x, 2e-4f);
  EXPECT_NEAR(0.8f, out2.y, 2e-4f);
  EXPECT_EQ(10.0f, ZwV2dLength(&w));

  const ZwV3d zero{0, 0, 0};
  // Filled with sevens so that the zeros checked below prove the output was written, not left as
  // it was.
  ZwV3d garbage{7, 7, 7};
  EXPECT_EQ(0.0f, ZwV3dNormalize(&garbage, &zero));
  EXPECT_EQ(0.0f, garbage.x);
  EXPECT_EQ(0.0f, garbage.y);
  EXPECT_EQ(0.0f, garbage.z);
  const ZwErrorRecord e = CurrentError();
  EXPECT_EQ(1, e.pluginValue);
  EXPECT_EQ(E_ZW_ZEROLENGTHVECTOR, e.code);

  const ZwV2d zero2{0, 0};
  ZwV2d garbage2{7, 7};
  EXPECT_EQ(0.0f, ZwV2dNormalize(&garbage2, &zero2));
  EXPECT_EQ(0.0f, garbage2.x);
  EXPECT_EQ(0.0f, garbage2.y);
}

TEST_P(VectorMatrixTest, TransformsUseRowVectorsAndMayWorkInPlace) {
  ZwMatrix m;
  m.right = {0, 1, 0};
  m.up = {-1, 0, 0};
  m.at = {0, 0, 2};
  m.pos = {10, 20, 30};
  const ZwV3d p{1, 2, 3};
  ZwV3d out;
  // The point multiplies from the left: 1 * right + 2 * up + 3 * at = (-2, 1, 6), and adding pos
  // gives (8, 21, 36). A vector leaves pos out.
  ZwV3dTransformPoint(&out, &p, &m);
  ExpectV3dNear({8, 21, 36}, out, 0);
  ZwV3dTransformVector(&out, &p, &m);
  ExpectV3dNear({-2, 1, 6}, out, 0);

  ZwV3d points[3] = {{1, 2, 3}, {0, 0, 0}, {-1, 0, 1}};
  // Source and destination are one array, so all three components of a point must be read before
  // its result is stored.
  ZwV3dTransformPoints(points, points, 3, &m);
  ExpectV3dNear({8, 21, 36}, points[0], 0);
  ExpectV3dNear({10, 20, 30}, points[1], 0);
  ExpectV3dNear({10, 19, 32}, points[2], 0);
}

TEST_P(VectorMatrixTest, BoundingBoxTakesPerComponentExtremes) {
  const ZwV3d points[] = {{1, -2, 3}, {-4, 5, 0}, {2, 0, -6}};
  ZwBBox box;
  ZwBBoxCalculate(&box, points, 3);
  // The corners need not be points of the set: x of sup comes from the third point, y from the
  // second and z from the first.
  ExpectV3dNear({2, 5, 3}, box.sup, 0);
  ExpectV3dNear({-4, -2, -6}, box.inf, 0);
  // The box still holds the wider extents of the call before, so a single point must reset both
  // corners.
  ZwBBoxCalculate(&box, points, 1);
  ExpectV3dNear(points[0], box.sup, 0);
  ExpectV3dNear(points[0], box.inf, 0);
}

TEST_P(VectorMatrixTest, CreatedAndConstructedMatricesCarryFlagsAndPads) {
  ZwMatrix constructed;
  // The constructor sets these four fields, which byte comparisons of matrices depend on.
  EXPECT_EQ(0u, constructed.flags);
  EXPECT_EQ(0.0f, constructed.pad1);
  EXPECT_EQ(0.0f, constructed.pad2);
  EXPECT_EQ(1.0f, constructed.pad3);

  ZwMatrix* m = ZwMatrixCreate();
  ASSERT_NE(nullptr, m);
  EXPECT_TRUE(SameBytes(Identity(), *m));
  EXPECT_EQ(1, ZwMatrixDestroy(m));
  // Without free lists a matrix is an allocation of its own, so exactly one of its size is
  // recorded. With them the memory comes in blocks, and the size is not checked.
  if (GetParam() == zwENGINEINITFREELISTS_DISABLED) {
    EXPECT_EQ(std::vector<std::size_t>{sizeof(ZwMatrix)}, SizesWithHint(zwMEMHINT_MATRIX));
  }
}

TEST_P(VectorMatrixTest, ProductAppliesTheLeftMatrixFirstAndAndsTheFlags) {
  ZwMatrix a = Translation(1, 0, 0);
  ZwMatrix b;
  const ZwV3d z{0, 0, 1};
  ZwMatrixRotate(&b, &z, 90.0f, zwCOMBINEREPLACE);
  a.flags = 0x3;
  b.flags = 0x6;
  ZwMatrix ab;
  ZwMatrixMultiply(&ab, &a, &b);
  const ZwV3d origin{0, 0, 0};
  ZwV3d p;
  ZwV3dTransformPoint(&p, &origin, &ab);
  // The origin moves to (1, 0, 0) and then turns a quarter about z to (0, 1, 0). In the other
  // order it would end at (1, 0, 0).
  ExpectV3dNear({0, 1, 0}, p, 1e-6f);
  // Only bits set in both inputs survive: 0x3 & 0x6 = 0x2.
  EXPECT_EQ(0x2u, ab.flags);

  // (a*b) transforms like b after a.
  const ZwV3d q{0.5f, -2, 7};
  ZwV3d viaProduct, viaSteps;
  ZwV3dTransformPoint(&viaProduct, &q, &ab);
  ZwV3dTransformPoint(&viaSteps, &q, &a);
  ZwV3dTransformPoint(&viaSteps, &viaSteps, &b);
  ExpectV3dNear(viaSteps, viaProduct, 1e-5f);
}

TEST_P(VectorMatrixTest, CombiningModesPlaceTheTransformBeforeOrAfter) {
  const ZwV3d t{1, 2, 3};
  const ZwV3d s{2, 3, 4};
  const ZwV3d z{0, 0, 1};

  ZwMatrix m = Translation(10, 0, 0);
  ZwMatrixScale(&m, &s, zwCOMBINEPOSTCONCAT);  // post-concatenated scale scales pos
  ExpectV3dNear({20, 0, 0}, m.pos, 0);
  ExpectV3dNear({2, 0, 0}, m.right, 0);

  // Built again, because the scale above changed both the axes and pos.
  m = Translation(10, 0, 0);
  ZwMatrixScale(&m, &s, zwCOMBINEPRECONCAT);  // pre-concatenated it does not
  ExpectV3dNear({10, 0, 0}, m.pos, 0);
  ExpectV3dNear({0, 3, 0}, m.up, 0);
  ExpectV3dNear({0, 0, 4}, m.at, 0);

  // Replace drops what m held, so the translation of 10 is gone.
  ZwMatrixScale(&m, &s, zwCOMBINEREPLACE);
  ExpectV3dNear({2, 0, 0}, m.right, 0);
  ExpectV3dNear({0, 0, 0}, m.pos, 0);

  // Translation pre-concatenated goes through the axes; post-concatenated it adds.
  ZwMatrixRotate(&m, &z, 90.0f, zwCOMBINEREPLACE);
  ZwMatrixTranslate(&m, &t, zwCOMBINEPRECONCAT);
  // The quarter turn has right = (0, 1, 0) and up = (-1, 0, 0), so t goes to 1 * right + 2 * up +
  // 3 * at = (-2, 1, 3). The post-concatenated call then adds (1, 2, 3) unturned and gives (-1, 3,
  // 6).
  ExpectV3dNear({-2, 1, 3}, m.pos, 1e-5f);
  ZwMatrixTranslate(&m, &t, zwCOMBINEPOSTCONCAT);
  ExpectV3dNear({-1, 3, 6}, m.pos, 1e-5f);

  // Transform: replace copies every byte; pre and post multiply.
  ZwMatrix tr = Composite();
  // An unusual flags value, so that the byte comparison shows replace copies the flags too.
  tr.flags = 0xF0;
  ZwMatrix replaced = Identity();
  ZwMatrixTransform(&replaced, &tr, zwCOMBINEREPLACE);
  EXPECT_TRUE(SameBytes(tr, replaced));

  const ZwMatrix base = Translation(1, 2, 3);
  ZwMatrix expectedPre, expectedPost;
  // As the left matrix acts first, pre-concatenating means tr * base and post-concatenating base *
  // tr. The comparisons below use tolerance 0, so the transform must give the same floats as the
  // plain product.
  ZwMatrixMultiply(&expectedPre, &tr, &base);
  ZwMatrixMultiply(&expectedPost, &base, &tr);
  ZwMatrix pre = base, post = base;
  ZwMatrixTransform(&pre, &tr, zwCOMBINEPRECONCAT);
  ZwMatrixTransform(&post, &tr, zwCOMBINEPOSTCONCAT);
  ExpectV3dNear(expectedPre.pos, pre.pos, 0);
  ExpectV3dNear(expectedPre.right, pre.right, 0);
  ExpectV3dNear(expectedPost.pos, post.pos, 0);
  ExpectV3dNear(expectedPost.at, post.at, 0);
}

TEST_P(VectorMatrixTest, InvalidModeReturnsNullAndLeavesTheMatrix) {
  const ZwV3d v{1, 2, 3};
  const ZwMatrix tr = Composite();
  const ZwMatrix before = Composite();
  ZwMatrix m = before;
  // 3 and -1 lie outside the replace, pre-concatenate and post-concatenate modes. m goes through
  // all five calls untouched, and one byte comparison at the end covers them together.
  EXPECT_EQ(nullptr, ZwMatrixTranslate(&m, &v, 3));
  EXPECT_EQ(E_ZW_INVALIDARGUMENT, CurrentError().code);
  EXPECT_EQ(nullptr, ZwMatrixScale(&m, &v, 3));
  EXPECT_EQ(nullptr, ZwMatrixTransform(&m, &tr, -1));
  EXPECT_EQ(nullptr, ZwMatrixRotateOneMinusCosineSine(&m, &v, 1, 0, 3));
  // Rotate still returns the matrix.
  EXPECT_EQ(&m, ZwMatrixRotate(&m, &v, 45.0f, 3));
  EXPECT_TRUE(SameBytes(before, m));
}

TEST_P(VectorMatrixTest, RotationAboutAnUnnormalisedAxis) {
  ZwMatrix m;
  const ZwV3d axis{0, 0, 2};
  // The axis has length 2 and must be normalised inside the call, otherwise the matrix would scale
  // as well as turn. Its squared length 4 is a table point, so the reciprocal 0.5 is exact and the
  // tolerances can be tight.
  ASSERT_EQ(&m, ZwMatrixRotate(&m, &axis, 90.0f, zwCOMBINEREPLACE));
  ExpectV3dNear({0, 1, 0}, m.right, 1e-6f);
  ExpectV3dNear({-1, 0, 0}, m.up, 1e-6f);
  ExpectV3dNear({0, 0, 1}, m.at, 1e-6f);
  ExpectV3dNear({0, 0, 0}, m.pos, 0);
  EXPECT_EQ(0u, m.flags);

  // A general rotation keeps its axis and stays orthonormal.
  const ZwV3d skew{1, 2, 3};
  ZwMatrixRotate(&m, &skew, 37.0f, zwCOMBINEREPLACE);
  ZwV3d unit;
  ZwV3dNormalize(&unit, &skew);
  ZwV3d mapped;
  ZwV3dTransformVector(&mapped, &unit, &m);
  ExpectV3dNear(unit, mapped, 5e-4f);
  ZwMatrix inverse, product;
  ZwMatrixInvert(&inverse, &m);
  ZwMatrixMultiply(&product, &m, &inverse);
  ExpectIdentityNear(product, 1e-5f);
}

TEST_P(VectorMatrixTest, InvertTreatsNearIdentityAsItsOwnInverse) {
  const ZwMatrix near = Translation(0.05f, 0.05f, 0.05f);
  // The error adds up squared differences from identity: 3 * 0.05 * 0.05 = 0.0075. That is below
  // the default tolerance of 0.01, so the inverse is a plain copy and the translation keeps its
  // sign.
  EXPECT_NEAR(0.0075f, _zwMatrixIdentityError(&near), 1e-7f);
  ZwMatrix out;
  EXPECT_EQ(&out, ZwMatrixInvert(&out, &near));
  EXPECT_TRUE(SameBytes(near, out));

  const ZwMatrix far = Translation(1, 0, 0);
  // Here the error is 1, far over the tolerance, so a real inverse is computed.
  ZwMatrixInvert(&out, &far);
  ExpectV3dNear({-1, 0, 0}, out.pos, 0);
  ExpectV3dNear({1, 0, 0}, out.right, 0);

  // With an identity tolerance of 0 the small translation inverts too.
  const ZwMatrixTolerance strict{0.01f, 0.01f, 0.0f};
  // The tolerance is kept in the matrix module, so it affects later ZwMatrixInvert calls, not one
  // matrix.
  EXPECT_EQ(1, ZwEngineSetMatrixTolerances(&strict));
  EXPECT_EQ(0.0f, _zwMatrixModuleData()->tolerance.identity);
  ZwMatrixInvert(&out, &near);
  ExpectV3dNear({-0.05f, -0.05f, -0.05f}, out.pos, 1e-7f);
}

TEST_P(VectorMatrixTest, GenericInverseUndoesTheMatrixAndKeepsTheOutputFlags) {
  const ZwMatrix m = Composite();
  ZwMatrix inverse;
  inverse.flags = 0xABCD;
  ZwMatrixInvert(&inverse, &m);
  // The inverse writes the vectors but leaves the flags of its output alone, so a caller has to
  // set them before or after.
  EXPECT_EQ(0xABCDu, inverse.flags);
  ZwMatrix product;
  ZwMatrixMultiply(&product, &m, &inverse);
  ExpectIdentityNear(product, 1e-5f);

  // A singular 3x3 part divides by 1 instead of 0: the result stays finite.
  ZwMatrix singular = Translation(1, 2, 3);
  singular.right = {0, 0, 0};
  singular.up = {0, 0, 0};
  singular.at = {0, 0, 0};
  ZwMatrixInvert(&inverse, &singular);
  for (float f : {inverse.right.x, inverse.up.y, inverse.at.z, inverse.pos.x, inverse.pos.y, inverse.pos.z}) {
    EXPECT_TRUE(std::isfinite(f));
  }
}

TEST_P(VectorMatrixTest, OrthoNormalizeRebuildsAMissingAxisAndStraightensSkew) {
  ZwMatrix m = Identity();
  m.right = {2, 0, 0};
  m.up = {0, 3, 0};
  m.at = {0, 0, 0};
  m.pos = {5, 6, 7};
  m.flags = 0x77;
  m.pad3 = 9.0f;
  // Works in place, so flags, pad3 and pos must come through as they were. The squared lengths 4
  // and 9 are table points, which is why the axes can be compared with tolerance 0.
  ZwMatrixOrthoNormalize(&m, &m);
  ExpectV3dNear({1, 0, 0}, m.right, 0);
  ExpectV3dNear({0, 1, 0}, m.up, 0);
  ExpectV3dNear({0, 0, 1}, m.at, 0);  // right x up
  ExpectV3dNear({5, 6, 7}, m.pos, 0);
  EXPECT_EQ(0x77u, m.flags);
  EXPECT_EQ(9.0f, m.pad3);

  // A zero right axis is rebuilt as up x at.
  ZwMatrix r = Identity();
  r.right = {0, 0, 0};
  ZwMatrix out;
  ZwMatrixOrthoNormalize(&out, &r);
  // (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
  ExpectV3dNear({1, 0, 0}, out.right, 0);

  // A skewed, scaled frame comes out orthonormal and right-handed.
  ZwMatrix s = Identity();
  s.right = {2, 0.3f, 0.1f};
  s.up = {0.2f, 1.5f, -0.4f};
  s.at = {0.1f, 0.2f, 4};
  ZwMatrixOrthoNormalize(&out, &s);
  auto dot = [](const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  EXPECT_NEAR(0.0f, dot(out.right, out.up), 5e-4f);
  EXPECT_NEAR(0.0f, dot(out.up, out.at), 5e-4f);
  EXPECT_NEAR(0.0f, dot(out.at, out.right), 5e-4f);
  // dot(v, v) is the squared length, which doubles a small error: a length off by the table's
  // 1.22e-4 shows as about 2.4e-4, inside the 5e-4 allowed.
  for (const ZwV3d& v : {out.right, out.up, out.at}) EXPECT_NEAR(1.0f, dot(v, v), 5e-4f);
  const ZwV3d cross{out.right.y * out.up.z - out.right.z * out.up.y, out.right.z * out.up.x - out.right.x * out.up.z,
                    out.right.x * out.up.y - out.right.y * out.up.x};
  // right x up must equal at; a mirrored frame would give its negative and fail.
  ExpectV3dNear(out.at, cross, 1e-3f);
}

TEST_P(VectorMatrixTest, ModuleOpensWithItsDefaults) {
  // Points at the module's live data, so changes made by the setters below show through it without
  // asking again.
  const ZwMatrixModule* data = _zwMatrixModuleData();
  EXPECT_NE(nullptr, data->matrixFreeList);
  EXPECT_EQ(0x20000u, data->optimizations);
  EXPECT_NE(nullptr, data->multiply);
  EXPECT_EQ(0.01f, data->tolerance.normal);
  EXPECT_EQ(0.01f, data->tolerance.orthogonal);
  EXPECT_EQ(0.01f, data->tolerance.identity);
  EXPECT_EQ(1, _zwMatrixSetOptimizations(5));
  // The new value replaces the old one instead of being merged with it.
  EXPECT_EQ(5u, data->optimizations);
  EXPECT_EQ(1, _zwMatrixSetMultFn(nullptr));
  // Null does not clear the multiply function; a usable one stays in place, so products keep
  // working.
  EXPECT_NE(nullptr, data->multiply);
  ZwMatrix m = Composite();
  EXPECT_EQ(&m, ZwMatrixOptimize(&m, &data->tolerance));
  EXPECT_EQ(&m, ZwMatrixUpdate(&m));
  // Neither call changes a byte of the matrix, flags included.
  EXPECT_TRUE(SameBytes(Composite(), m));
}

// The square-root tables cannot be allocated: the start fails and nothing leaks.
class VectorTablesFailTest : public EngineInitTest {};

TEST_F(VectorTablesFailTest, StartFailsWhenTheTablesCannotBeAllocated) {
  int display = 0;
  ZwEngineOpenParams params{&display};
  // Opened and started by hand, as the test has to set the failure between the two steps.
  ASSERT_EQ(1, ZwEngineOpen(&params));
  // Makes allocations with this hint fail until it is set back to 0.
  Memory().failHint = zwMEMHINT_SQRTTABLE;
  EXPECT_EQ(0, ZwEngineStart());
  Memory().failHint = 0;
  // A failed start leaves the engine open, so it can start again without a second open. The root
  // below shows that the tables were really built this time.
  EXPECT_EQ(1, ZwEngineStart());
  EXPECT_EQ(2.0f, _zwSqrt(4.0f));
}

}  // namespace
}  // namespace enginetest

// The framework's math helpers at their conventions' edges: angle wrapping,
// headings near the vertical, guarded normalisation and projection, the
// zero-length cosine, and the 15-bit random range.
#include "framework/core/math_helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace TULM;

TEST(MathHelpers, LimitAngleWrapsIntoMinusPiToPi) {
  struct Case {
    float in;
    float out;
  };
  // The range excludes -pi and includes pi, so -pi comes back as pi. Larger angles lose whole
  // turns: 7.5 pi less four turns (8 pi) is -0.5 pi.
  for (const Case c : {Case{kPi, kPi}, Case{-kPi, kPi}, Case{10 * kPi, 0.0f}, Case{1.5f * kPi, -0.5f * kPi},
                       Case{-1.5f * kPi, 0.5f * kPi}, Case{7.5f * kPi, -0.5f * kPi}, Case{0.25f, 0.25f}}) {
    EXPECT_NEAR(c.out, LimitAngle(c.in), 2e-5f) << c.in;
  }
  EXPECT_FLOAT_EQ(180.0f, LimitAngleDeg(180.0f));
  EXPECT_FLOAT_EQ(180.0f, LimitAngleDeg(-180.0f));
  EXPECT_FLOAT_EQ(-90.0f, LimitAngleDeg(270.0f));
  EXPECT_NEAR(0.0f, LimitAngleDeg(1800.0f), 1e-3f);
  // The second argument is the centre of the range: 190 around 0 becomes -170, and -10 around 300
  // becomes 350, which is 50 away from the centre.
  EXPECT_FLOAT_EQ(-170.0f, NormalizeAngleDeg(190.0f, 0.0f));
  EXPECT_FLOAT_EQ(350.0f, NormalizeAngleDeg(-10.0f, 300.0f));
}

TEST(MathHelpers, HeadingsAndPitches) {
  // The horizontal part is too short to give a direction, so the heading is exactly 0 and not the
  // pi/4 that equal x and z would suggest.
  EXPECT_EQ(0.0f, ZwV3dGetHeadingFromVec(ZwV3d{0.005f, 5, 0.005f}));
  EXPECT_FLOAT_EQ(kPi / 2, ZwV3dGetHeadingFromVec(ZwV3d{1, 0, 0}));
  EXPECT_EQ(0.0f, ZwV3dGetPitchFromVec(ZwV3d{0.005f, 0.005f, 0.005f}));
  EXPECT_FLOAT_EQ(kPi / 4, ZwV3dGetPitchFromVec(ZwV3d{0, 1, 1}));
  ZwV3d h;
  // The inverse of the heading above: x follows the sine and z the cosine, so pi/2 points along
  // +x.
  ZwV3dGetHeadingVector(kPi / 2, h);
  EXPECT_NEAR(1.0f, h.x, 1e-6f);
  EXPECT_NEAR(0.0f, h.z, 1e-6f);
  // Facing +z, a point to the +x side lies at -pi/2 (headings grow towards +x).
  EXPECT_FLOAT_EQ(-kPi / 2, ZwV3dGetAngleToPosition(ZwV3d{0, 0, 0}, ZwV3d{0, 0, 1}, ZwV3d{5, 0, 0}));
}

TEST(MathHelpers, CosineToAPositionIsOneForZeroLengths) {
  const ZwV3d origin{0, 0, 0};
  EXPECT_FLOAT_EQ(1.0f, ZwV3dGetCosAngleToPosition(origin, ZwV3d{0, 0, 0}, ZwV3d{1, 0, 0}));
  // The target is straight above. Height is dropped, which leaves a zero-length offset and the
  // answer 1, where a cosine in space would be 0.
  EXPECT_FLOAT_EQ(1.0f, ZwV3dGetCosAngleToPosition(origin, ZwV3d{0, 0, 1}, ZwV3d{0, 7, 0}));
  EXPECT_NEAR(0.0f, ZwV3dGetCosAngleToPosition(origin, ZwV3d{0, 0, 1}, ZwV3d{3, 9, 0}), 1e-6f);
  EXPECT_FLOAT_EQ(-1.0f, ZwV3dGetCosAngleToPosition(origin, ZwV3d{0, 0, 2}, ZwV3d{0, 0, -3}));
}

TEST(MathHelpers, GuardedNormaliseAndProjections) {
  ZwV3d out;
  // A marker value: a failed normalise must leave the length untouched.
  float length = 42.0f;
  EXPECT_FALSE(ZwV3dProtectedNormalize(out, ZwV3d{0, 0, 0}, length));
  EXPECT_EQ(42.0f, length);
  EXPECT_TRUE(ZwV3dProtectedNormalize(out, ZwV3d{3, 0, 4}, length));
  EXPECT_FLOAT_EQ(5.0f, length);
  EXPECT_FLOAT_EQ(0.8f, out.z);

  // A zero axis is refused and the output is set to zero, replacing the result left by the
  // normalise.
  EXPECT_FALSE(ZwV3dProjectParallel(out, ZwV3d{1, 2, 3}, ZwV3d{0, 0, 0}));
  EXPECT_EQ(0.0f, out.x + out.y + out.z);
  // The axis need not have unit length: removing the part along (0, 2, 0) from (1, 2, 3) leaves
  // (1, 0, 3).
  ASSERT_TRUE(ZwV3dProjectOrthogonal(out, ZwV3d{1, 2, 3}, ZwV3d{0, 2, 0}));
  EXPECT_TRUE(ZwV3dEqual(out, ZwV3d{1, 0, 3}, kZwRealTolerance));

  const ZwV3d a{1, 1, 1};
  // A segment of zero length yields its one point instead of dividing by zero.
  ZwV3dProjectPointOntoSegment(out, ZwV3d{9, 9, 9}, a, a);
  EXPECT_TRUE(ZwV3dEqual(out, a, 0.0f));
  // Starts outside 0 to 1, so the later 0 must have been written. Points beyond an end are clamped
  // to it: -2 gives t 0 and squared distance 4, 11 gives t 1 and squared distance 1.
  float t = -1.0f;
  EXPECT_FLOAT_EQ(4.0f, ZwSquaredDistancePointSegment(ZwV3d{-2, 0, 0}, ZwV3d{0, 0, 0}, ZwV3d{10, 0, 0}, t));
  EXPECT_EQ(0.0f, t);
  EXPECT_FLOAT_EQ(1.0f, ZwSquaredDistancePointSegment(ZwV3d{11, 0, 0}, ZwV3d{0, 0, 0}, ZwV3d{10, 0, 0}, t));
  EXPECT_EQ(1.0f, t);

  ZwV3dRotateAroundAxisByAngle(out, ZwV3d{0, 0, 1}, ZwV3d{0, 1, 0}, kPi / 2);
  // Only the size of x is checked, so the test does not settle the sense of rotation.
  EXPECT_NEAR(1.0f, std::fabs(out.x), 1e-6f);
  EXPECT_NEAR(0.0f, out.z, 1e-6f);
}

TEST(MathHelpers, MatrixRowsConvertWithTheirFourthWords) {
  ZwMatrix m;
  m.right = ZwV3d{2, 0, 0};
  m.up = ZwV3d{0, 3, 0};
  m.at = ZwV3d{0, 0, 4};
  m.pos = ZwV3d{5, 6, 7};
  // Nonzero, so the 0 expected in the first row's fourth word shows that the flags are not copied
  // into the float matrix.
  m.flags = 0x20003;
  float f[4][4];
  ZwMatrixConvertZwMatrixToMat44flt(f, m);
  EXPECT_EQ(0.0f, f[0][3]);
  EXPECT_EQ(1.0f, f[3][3]);
  EXPECT_EQ(6.0f, f[3][1]);
  ZwMatrix back;
  // Converting back leaves the target's own flags as they were.
  back.flags = 7;
  ZwMatrixConvertMat44fltToZwMatrix(back, f);
  EXPECT_EQ(7u, back.flags);
  EXPECT_EQ(4.0f, back.at.z);
  ZwV3d scale;
  ZwMatrixExtractScale(scale, m);
  EXPECT_TRUE(ZwV3dEqual(scale, ZwV3d{2, 3, 4}, 0.0f));
}

TEST(MathHelpers, ClampFilterAndRandomRange) {
  float v = 1.7f;
  EXPECT_EQ(1.0f, PXD::Clamp(v, 0.0f, 1.0f));
  int i = -3;
  EXPECT_EQ(0, PXD::Clamp(i, 0, 10));
  EXPECT_FLOAT_EQ(7.5f, PXD::LowPassFilter(10.0f, 5.0f, 0.5f));
  PXD::RuntimeSrand(1);
  // Both bounds start outside the expected range, so the first draw replaces them.
  float lo = 2.0f;
  float hi = -1.0f;
  for (int k = 0; k < 100000; ++k) {
    const float r = PXD::RealRand();
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  // With the fixed seed the 100000 draws are repeatable, and they must come close to the top of
  // the range.
  EXPECT_GT(hi, 0.99f);
  PXD::RuntimeSrand(5);
  const float first = ZpRandomZwReal(10.0f);
  PXD::RuntimeSrand(5);
  EXPECT_EQ(first, ZpRandomZwReal(10.0f));
}

}  // namespace

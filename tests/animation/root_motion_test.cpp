/*
 * Checks how movement is taken off an animated root bone and reported to the character as a step
 * per evaluation. The first two tests call the extract and apply functions on hand-made
 * transforms. The others build frames from a small encoded bank, so data runs from written keys
 * through decompression and extraction to the reported step. Their builders share one view, whose
 * cache references and counters carry over from call to call, so the order of calls inside a test
 * matters.
 */
#include "animation/game_movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "anim_fixture.h"
#include "animation/anim_frame_cache.h"
#include "animation/frame_builder.h"
#include "foundation/math/quaternion.h"
#include "foundation/default_allocator.h"
#include "writers/motion_encoder.h"

namespace {

using namespace quillmoor::writers;

// Used for positions; angles are compared in degrees with wider bounds, since they pass through a
// quaternion and back.
constexpr float kTolerance = 1e-4f;

KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }
// Radians per degree: multiply by it going into the quaternion functions, divide by it coming out.
// 30 degrees is about 0.5236.
constexpr float kDeg = 3.14159274f / 180.0f;

ChrCntl_Transform Identity() { return ChrCntl_Transform{{0, 0, 0, 1}, {0, 0, 0, 1}}; }

// Angles are in degrees. The fourth translation component is not a parameter and keeps the 1 that
// Identity gave it.
ChrCntl_Transform FromAngles(float yaw, float pitch, float roll, float x, float y, float z) {
  ChrCntl_Transform t = Identity();
  Quat_BuildFromEulerAnglesRPY(yaw * kDeg, pitch * kDeg, roll * kDeg, t.rotation);
  t.translation[0] = x;
  t.translation[1] = y;
  t.translation[2] = z;
  return t;
}

// Extraction writes radians through the three pointers, which are then scaled to degrees in place,
// so none of them may be null.
void Angles(const ChrCntl_Transform& t, float* yaw, float* pitch, float* roll) {
  Quat_ExtractEulerAngles(t.rotation, yaw, pitch, roll);
  *yaw /= kDeg;
  *pitch /= kDeg;
  *roll /= kDeg;
}

TEST(RootMotion, ExtractionMovesTheFlaggedAxesOffTheBone) {
  struct Case {
    const char* name;
    int flags;
    ChrCntl_Transform init;
    // Both arrays share one layout: angles in degrees at 0 to 2, position at 3 to 5. On an
    // absolute axis, moved and kept add up to the source value; on a relative axis the first
    // frame's share ends up in neither.
    float moved[6];  // yaw, pitch, roll, x, y, z taken off
    float kept[6];   // what the bone keeps
  };
  const ChrCntl_Transform src = FromAngles(30, 10, 5, 5, 2, 3);
  // In the relative x case the source x of 5 less the first frame's 2 leaves 3 to move, and the
  // bone ends at 0, not at 2. In the relative yaw case 30 less 20 moves 10.
  const Case cases[] = {
      {"x, z and yaw", kChrCntlGM_TransX | kChrCntlGM_TransZ | kChrCntlGM_Yaw, Identity(), {30, 0, 0, 5, 0, 3},
       {0, 10, 5, 0, 2, 0}},
      {"x relative to the first frame", kChrCntlGM_TransX | kChrCntlGM_RelTransX, FromAngles(0, 0, 0, 2, 0, 0),
       {0, 0, 0, 3, 0, 0}, {0, 0, 0, 0, 2, 3}},
      {"every rotation axis", kChrCntlGM_Pitch | kChrCntlGM_Yaw | kChrCntlGM_Roll, Identity(), {30, 10, 5, 0, 0, 0},
       {0, 0, 0, 5, 2, 3}},
      {"translation only: no rotation on either side", kChrCntlGM_TransY, Identity(), {0, 0, 0, 0, 2, 0},
       {0, 0, 0, 5, 0, 3}},
      {"yaw relative to a turned first frame", kChrCntlGM_Yaw | kChrCntlGM_RelYaw, FromAngles(20, 0, 0, 0, 0, 0),
       {10, 0, 0, 0, 0, 0}, {0, 10, 5, 5, 2, 3}},
  };
  for (const Case& c : cases) {
    // Extraction edits the bone in place, so each case needs its own copy of src and a fresh
    // identity target.
    ChrCntl_Transform trg = Identity(), bone = src;
    ChrCntl_GameMovement_Extract(&trg, &bone, &c.init, c.flags);
    float got[2][6];
    Angles(trg, &got[0][0], &got[0][1], &got[0][2]);
    Angles(bone, &got[1][0], &got[1][1], &got[1][2]);
    for (int i = 0; i < 3; ++i) {
      got[0][3 + i] = trg.translation[i];
      got[1][3 + i] = bone.translation[i];
    }
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(got[0][i], c.moved[i], 1e-3f) << c.name << " moved " << i;
      EXPECT_NEAR(got[1][i], c.kept[i], 1e-3f) << c.name << " kept " << i;
    }
  }
}

TEST(RootMotion, AStepIsReportedInTheCurrentOrientation) {
  // From yaw 0 at the origin to yaw 90 one unit along z.
  const ChrCntl_Transform prev = FromAngles(0, 0, 0, 0, 0, 0);
  const ChrCntl_Transform curr = FromAngles(90, 0, 0, 0, 0, 1);
  // The offset of 4 has to stay out of the ordinary step, where the last argument is false; the
  // comparison with want would fail if it were added.
  ChrCntl_Transform first = FromAngles(0, 0, 0, 4, 0, 0);
  ChrCntl_Transform step = Identity();
  ChrCntl_GameMovement_Apply(&step, &curr, &prev, &first, false);
  float yaw, pitch, roll;
  Angles(step, &yaw, &pitch, &roll);
  EXPECT_NEAR(yaw, 90.0f, 1e-3f);
  // (0, 0, 1) turned back by 90 degrees of yaw.
  float back[4], v[4] = {0, 0, 1, 0}, want[4];
  Quat_Invert(curr.rotation, back);
  Quat_RotateVector4(back, v, want);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(step.translation[i], want[i], kTolerance) << i;
  // A quarter turn of yaw puts the whole unit of z onto x. The sign is left to the comparison with
  // want above.
  EXPECT_NEAR(std::fabs(step.translation[0]), 1.0f, kTolerance) << "the step is turned into the new orientation";
  EXPECT_EQ(step.translation[3], 1.0f);

  // The first evaluation of a state also reports the motion's start offset.
  ChrCntl_GameMovement_Apply(&step, &prev, &prev, &first, true);
  // The same transform was passed as current and previous, so there is no movement between them
  // and the 4 can come only from first.
  EXPECT_NEAR(step.translation[0], 4.0f, kTolerance);
}

// A character whose root bone walks along x and z and turns, in three
// motions of one bank.
class RootMotionBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    CharacterRecordContents c;
    c.skeletons.push_back(anim_test::ChainSkeleton(3));
    c.filters.push_back({3, 3, {0, 1, 2}});
    chr_ = anim_test::LoadCharacter(c);
    character_ = reinterpret_cast<ChrCntl_ChrInfo_s*>(chr_->data);
    MotionBankContents bank;
    for (int m = 0; m < 3; ++m) {
      MotionTracks tracks;
      tracks.numFrames = 30;
      tracks.bones.resize(3);
      for (int f = 0; f < 30; ++f) {
        MotionKey k;
        // A turn about y.
        k.yaw = 0.01f * static_cast<float>(f);
        // Frame 5 is therefore at (2.5, 1.5, 0.25) with a yaw of 0.05 radians. The expected
        // numbers in the tests below are worked out from these slopes and must change with them.
        k.translation = {2.0f + 0.1f * static_cast<float>(f), 1.5f, 0.05f * static_cast<float>(f)};
        tracks.bones[0].push_back(k);
      }
      tracks.bones[1].push_back(MotionKey{});
      tracks.bones[2].push_back(MotionKey{});
      const EncodedMotion e = EncodeUncompressedTracks(tracks);
      MotionContents motion;
      motion.id = 200u + static_cast<std::uint32_t>(m);
      motion.numFrames = e.numFrames;
      motion.compression = e.compression;
      motion.data = e.data;
      motion.skeletonFilterId = 3;
      motion.gameMovementBone = 0;
      // The keys are the same in all three motions; only the flags differ. Motion 1 leaves z and
      // the turn on the bone, and its relative bit removes the starting x of 2.0.
      motion.gameMovementFlags = m == 1 ? kChrCntlGM_TransX | kChrCntlGM_RelTransX
                                        : kChrCntlGM_TransX | kChrCntlGM_TransZ | kChrCntlGM_Yaw;
      bank.motions.push_back(motion);
    }
    bank_ = anim_test::LoadBank(bank);
    view_.character = character_;
    view_.skeletonIndex = 0;
  }
  const ChrCntl_MotionRef_s* Motion(int i) const { return bank_->Header()->Motion(i); }
  // The filter is taken by position: the only one loaded, id 3, is element 0. Each builder gets
  // the same view_, so one builder's requests affect what another finds in the cache.
  ChrCntl_FrameBuilder Builder(int motion) {
    return ChrCntl_FrameBuilder(&view_, Motion(motion), &character_->skeletonFilterArr.get()[0]);
  }

  KZ::WQT::SkeletonFilterCache filterCache_{Heap()};
  KZ::WQT::AnimFrameCache frameCache_{Heap(), 256, 0x20000, 12};  // owns the frame stack
  std::unique_ptr<anim_test::Blob> chr_;
  // Points into the data held by chr_, and view_ holds the same pointer, so chr_ must stay loaded
  // while either is used.
  ChrCntl_ChrInfo_s* character_ = nullptr;
  std::unique_ptr<anim_test::LoadedBank> bank_;
  // GoogleTest creates a new fixture object for each test, so cache counts do not leak between
  // tests and can be compared with exact numbers.
  ChrCntl_AnimViewInfo_s view_;
};

TEST_F(RootMotionBuild, AFrameReportsTheStepAndTheBoneKeepsTheRest) {
  ChrCntl_FrameBuilder b = Builder(0);
  // Goes from frame 10 to frame 11. The final 0 leaves out kChrCntlFrame_StateStart, so the
  // starting x of 2.0 is not part of the step.
  ChrCntl_AnimFrameRef* f = b.ConstructFullAnimationFrame(11.0f, 10.0f, 30.0f, 30, 1.0f, 0);
  ASSERT_NE(f, nullptr);
  float yaw, pitch, roll;
  Angles(f->frame.gameMovement, &yaw, &pitch, &roll);
  EXPECT_NEAR(yaw, 0.01f / kDeg, 1e-2f) << "one frame's turn";
  // The step (0.1, 0, 0.05) in the orientation of frame 11.
  ChrCntl_Transform at11 = FromAngles(0.11f / kDeg, 0, 0, 0, 0, 0);
  float back[4], v[4] = {0.1f, 0.0f, 0.05f, 0.0f}, want[4];
  Quat_Invert(at11.rotation, back);
  Quat_RotateVector4(back, v, want);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(f->frame.gameMovement.translation[i], want[i], kTolerance) << i;
  const ChrCntl_Transform& root = f->frame.transform[0];
  EXPECT_NEAR(root.translation[0], 0.0f, kTolerance);
  EXPECT_NEAR(root.translation[1], 1.5f, kTolerance) << "y stays on the bone";
  EXPECT_NEAR(root.translation[2], 0.0f, kTolerance);
  EXPECT_TRUE(f->sfRef.m_filter.IsConnected(KZ::WQT::kRootMotionBit));

  // A uniform scale scales the reported step.
  view_.uniformScale = 0.5f;
  ChrCntl_Transform half = Identity();
  ASSERT_NE(b.ConstructGameMovement(&half, 11.0f, 10.0f, 30.0f, 30, 1.0f, 0), nullptr);
  EXPECT_NEAR(half.translation[0], 0.5f * want[0], kTolerance);
}

TEST_F(RootMotionBuild, TheFirstEvaluationReportsTheOffsetOfAxesNotMadeRelative) {
  struct Case {
    const char* name;
    int motion;
    float x;  // reported x of the first step (frame 0 to 1)
  };
  // Motion 0 starts at x = 2.0 without the relative bit; motion 1 has it.
  for (const Case& c : {Case{"absolute x", 0, 2.1f}, Case{"x relative to frame 0", 1, 0.1f}}) {
    ChrCntl_FrameBuilder b = Builder(c.motion);
    ChrCntl_Transform step = Identity();
    ASSERT_NE(b.ConstructGameMovement(&step, 1.0f, 0.0f, 30.0f, 30, 1.0f, kChrCntlFrame_StateStart), nullptr);
    // Motion 0 reports 2.0 + 0.1 = 2.1 on x and 0.05 on z, turned back by frame 1's yaw. Motion 1
    // extracts neither z nor yaw, so its z is 0 and its turn is the identity.
    float back[4], v[4] = {c.x, 0.0f, c.motion == 0 ? 0.05f : 0.0f, 0.0f}, want[4];
    ChrCntl_Transform at1 = FromAngles(c.motion == 0 ? 0.01f / kDeg : 0.0f, 0, 0, 0, 0, 0);
    Quat_Invert(at1.rotation, back);
    Quat_RotateVector4(back, v, want);
    EXPECT_NEAR(step.translation[0], want[0], kTolerance) << c.name;
  }
}

TEST_F(RootMotionBuild, TheCacheKeepsTwoMotionsAndReclaimsTheHalfNotSampledLast) {
  ChrCntl_Transform out = Identity();
  ChrCntl_FrameBuilder a = Builder(0), b = Builder(1), c = Builder(2);
  ASSERT_NE(a._DecompressSingleGM(&out, 0), nullptr);
  ASSERT_NE(a._DecompressSingleGM(&out, 5), nullptr);
  ASSERT_NE(b._DecompressSingleGM(&out, 0), nullptr);
  // The first motion found both references empty, the empty first one
  // "sampled last", so it took the second half.
  EXPECT_EQ(view_.m_MotionRef1, Motion(0));
  EXPECT_EQ(view_.m_MotionRef0, Motion(1));
  ASSERT_NE(a._DecompressSingleGM(&out, 5), nullptr);
  EXPECT_EQ(view_.m_NumGMCacheHits, 1);
  EXPECT_NEAR(out.translation[0], 2.5f, kTolerance) << "the cached transform";
  // Motion 0 was sampled last, so the third motion takes motion 1's half.
  ASSERT_NE(c._DecompressSingleGM(&out, 0), nullptr);
  EXPECT_EQ(view_.m_MotionRef1, Motion(0));
  EXPECT_EQ(view_.m_MotionRef0, Motion(2));
  // The five are motion 0 at frames 0 and 5, motion 1, motion 0 at frame 5 again, and motion 2.
  // Only the repeat was a hit.
  EXPECT_EQ(view_.m_NumGMCacheRequests, 5);

  // Frame 0 is never evicted: four more frames of motion 0 keep it.
  view_.curTime = 1.0f;
  // Each request gets its own time, and frame 0 is by then the frame of motion 0 requested longest
  // ago, so going by age alone would not protect it.
  for (int f : {1, 2, 3, 4}) {
    view_.curTime += 1.0f;
    a._DecompressSingleGM(&out, f);
  }
  // Read after the loop, so the check below measures the final request for frame 0 and nothing
  // else.
  const int hits = view_.m_NumGMCacheHits;
  a._DecompressSingleGM(&out, 0);
  EXPECT_EQ(view_.m_NumGMCacheHits, hits + 1);
  EXPECT_NEAR(out.translation[0], 2.0f, kTolerance);
}

TEST_F(RootMotionBuild, ANearlyWholeFactorUsesTheNeighbouringDataFrameAlone) {
  ChrCntl_FrameBuilder b = Builder(0);
  ChrCntl_Transform init = Identity(), out = Identity(), right = Identity();
  ASSERT_NE(b._DecompressSingleGM(&init, 0), nullptr);
  ChrCntl_FrameSlerp s;
  s.m_left = 4;
  s.m_right = 5;
  // Plain interpolation would give x = 2.4 + 0.995 * 0.1 = 2.4995. The exact comparison with frame
  // 5 below shows that no blend took place.
  s.m_factor = 0.995f;
  // Taken after the request for init, so only the requests made by the slerp are counted; right is
  // built after the check for the same reason.
  const int before = view_.m_NumGMCacheRequests;
  ASSERT_NE(b._ConstructSlerpedGM(&out, &init, &s), nullptr);
  EXPECT_EQ(view_.m_NumGMCacheRequests, before + 1) << "one data frame decoded";
  ASSERT_NE(b._ConstructSingleGM(&right, &init, 5), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.translation[i], right.translation[i]) << i;
  s.m_factor = 0.5f;
  ASSERT_NE(b._ConstructSlerpedGM(&out, &init, &s), nullptr);
  // Frames 4 and 5 have x of 2.4 and 2.5. Motion 0 lacks the relative bit, so init's 2.0 is not
  // subtracted.
  EXPECT_NEAR(out.translation[0], 2.45f, kTolerance) << "halfway between frames 4 and 5";
}

}  // namespace

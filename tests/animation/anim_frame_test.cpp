/*
 * Checks the pool of animation frames and the operations that combine them: blending, subtracting,
 * adding, overlaying, scaling and adjusting a pose. It also covers spreading packed bones over a
 * filter and finding the two data frames around a play position. The fixture builds a fresh pool
 * of twelve frames and an eight-bone character for each test. Inputs made by Frame and the results
 * of the operations take slots from that same pool, so the number of frames a test holds matters.
 * The position checks at the end need neither pool nor character.
 */
#include "animation/anim_frame.h"

#include <gtest/gtest.h>

#include <set>

#include "anim_fixture.h"
#include "foundation/default_allocator.h"

namespace {

KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

// Destroying the pool in TearDown is what lets tests leave their frames unreleased. A single test
// must still stay within twelve, counting both inputs and results.
class FrameStack : public ::testing::Test {
 protected:
  void SetUp() override {
    ChrCntl_AnimFrame_CreateBlendStack(12, Heap());
    quillmoor::writers::CharacterRecordContents c;
    c.skeletons.push_back(anim_test::ChainSkeleton(8));
    c.poseAdjustments.push_back({7, {}});
    // Each delta names its bone, in no particular order.
    quillmoor::writers::PoseDeltaContents moveOnly;
    // Moves bone 3 by 1 along y and leaves the rotation at the writer's default, so the adjustment
    // should not turn the bone.
    moveOnly.translation = {0.0f, 1.0f, 0.0f, 0.0f};
    moveOnly.boneIdx = 3;
    quillmoor::writers::PoseDeltaContents turn;
    // A quarter turn about z in x, y, z, w order: sine and cosine of 45 degrees are both 0.7071.
    turn.rotation = {0.0f, 0.0f, 0.70710678f, 0.70710678f};
    turn.boneIdx = 1;
    c.poseAdjustments[0].deltas = {moveOnly, turn};
    chr = anim_test::LoadCharacter(c);
    // The view points into the blob's memory, so chr has to live as long as the view is used.
    view.character = reinterpret_cast<ChrCntl_ChrInfo_s*>(chr->data);
    view.skeletonIndex = 0;
  }
  void TearDown() override { ChrCntl_AnimFrame_DestroyBlendStack(); }

  // A frame with the given bones present, bone i translated by (i + base).
  ChrCntl_AnimFrameRef* Frame(std::initializer_list<int> bones, float base) {
    // The slot may hold data from an earlier use, so the filter and all transforms are reset
    // before any bone is set. There is no null check: the caller needs a free slot.
    ChrCntl_AnimFrameRef* f = ChrCntl_AnimFrame_AllocateFrame();
    f->sfRef.m_filter.DisconnectAll();
    for (int i = 0; i < 130; ++i) ChrCntl_Transform_SetIdentity(&f->frame.transform[i]);
    ChrCntl_Transform_SetIdentity(&f->frame.gameMovement);
    // Filter index 130 stands for the root motion, which is stored apart from the 130 bone
    // transforms. Frame({1, 5, 130}, 10) puts bone 1 at 11, bone 5 at 15 and the root motion at
    // 10, the base alone.
    for (int b : bones) {
      f->sfRef.m_filter.Connect(b);
      if (b < 130) f->frame.transform[b].translation[0] = static_cast<float>(b) + base;
      else f->frame.gameMovement.translation[0] = base;
    }
    return f;
  }

  std::unique_ptr<anim_test::Blob> chr;
  ChrCntl_AnimViewInfo_s view;
};

TEST_F(FrameStack, AFullStackNeverHandsOutAFrameInUse) {
  std::set<ChrCntl_AnimFrameRef*> held;
  for (int i = 0; i < 12; ++i) {
    ChrCntl_AnimFrameRef* f = ChrCntl_AnimFrame_AllocateFrame();
    ASSERT_NE(nullptr, f);
    // The insert fails if the pool hands out the same frame twice.
    EXPECT_TRUE(held.insert(f).second);
  }
  EXPECT_EQ(nullptr, ChrCntl_AnimFrame_AllocateFrame());
  // Releasing one frees exactly that slot; releasing twice changes nothing.
  ChrCntl_AnimFrameRef* freed = *held.begin();
  ChrCntl_AnimFrame_ReleaseFrame(freed);
  ChrCntl_AnimFrame_ReleaseFrame(freed);
  ChrCntl_AnimFrame_ReleaseFrame(nullptr);
  // Twelve less one is 11. Had the second release counted as well, this would be 10.
  EXPECT_EQ(11, gpAnimFrameBlendStack->m_CurAnimFrameCount);
  // Only one slot is free, so the frame returned must be the one released above, and the next
  // request fails again.
  EXPECT_EQ(freed, ChrCntl_AnimFrame_AllocateFrame());
  EXPECT_EQ(nullptr, ChrCntl_AnimFrame_AllocateFrame());
  EXPECT_EQ(12, gpAnimFrameBlendStack->m_MaxAnimFrameCount);
  // Resetting frees every slot at once, so the pointers in held no longer own anything.
  ChrCntl_AnimFrame_ResetStack();
  EXPECT_NE(nullptr, ChrCntl_AnimFrame_AllocateFrame());
}

TEST_F(FrameStack, BlendingCopiesABoneOnlyOneSideHas) {
  ChrCntl_AnimFrameRef* a = Frame({1, 5, 130}, 10.0f);
  ChrCntl_AnimFrameRef* b = Frame({1, 130}, 20.0f);
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_SlerpFrames(&view, a, b, 0.25f, 0);
  ASSERT_NE(nullptr, r);
  // Both sides have bone 1, at 11 and 21, so a quarter of the way gives 13.5. Bone 5 exists only
  // in the first input and keeps its 15 with no weight applied. The root motion goes from 10 to 20
  // and lands on 12.5.
  EXPECT_FLOAT_EQ(11.0f + 0.25f * 10.0f, r->frame.transform[1].translation[0]);
  EXPECT_EQ(0.0f, r->frame.transform[1].translation[3]);
  EXPECT_EQ(15.0f, r->frame.transform[5].translation[0]);
  EXPECT_TRUE(r->sfRef.m_filter.IsConnected(5));
  EXPECT_FALSE(r->sfRef.m_filter.IsConnected(2));
  EXPECT_FLOAT_EQ(12.5f, r->frame.gameMovement.translation[0]);
  // Flag 0x080: the root motion is the second input's exactly.
  ChrCntl_AnimFrameRef* rb = ChrCntl_AnimFrame_SlerpFrames(&view, a, b, 0.25f, 0x080);
  EXPECT_EQ(20.0f, rb->frame.gameMovement.translation[0]);
  // Equal filters take the fast path: absent bones are identity with w 0.
  ChrCntl_AnimFrameRef* c = Frame({1, 5, 130}, 30.0f);
  ChrCntl_AnimFrameRef* rc = ChrCntl_AnimFrame_SlerpFrames(&view, a, c, 0.5f, 0);
  // Bone 5 is at 15 and 35, halfway 25.
  EXPECT_FLOAT_EQ(25.0f, rc->frame.transform[5].translation[0]);
  EXPECT_EQ(0.0f, rc->frame.transform[3].translation[3]);
  // A missing input gives null, whereas an exhausted pool gives the first input back.
  EXPECT_EQ(nullptr, ChrCntl_AnimFrame_SlerpFrames(&view, a, nullptr, 0.5f, 0));
}

TEST_F(FrameStack, SubtractingWhereOnlyTheSecondHasABoneKeepsItAsItIs) {
  ChrCntl_AnimFrameRef* a = Frame({0}, 1.0f);
  ChrCntl_AnimFrameRef* b = Frame({0, 3}, 4.0f);
  // 0.6 and 0.8 make a unit quaternion with a clear sign, so the exact comparison below would show
  // an inverted rotation.
  b->frame.transform[3].rotation[2] = 0.6f;
  b->frame.transform[3].rotation[3] = 0.8f;
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_SubtractFrames(&view, a, b, 0);
  EXPECT_EQ(0.6f, r->frame.transform[3].rotation[2]);
  // Bone 3 is only in b, at 3 + 4 = 7, and is neither negated nor dropped. Bone 0 is in both and
  // gives 1 - 4 = -3.
  EXPECT_EQ(7.0f, r->frame.transform[3].translation[0]);
  EXPECT_FLOAT_EQ(-3.0f, r->frame.transform[0].translation[0]);
  // Adding the delta back replays b on a.
  ChrCntl_AnimFrameRef* back = ChrCntl_AnimFrame_AddFrames(&view, r, b, 0);
  // -3 + 4 = 1, the value bone 0 had in a.
  EXPECT_FLOAT_EQ(1.0f, back->frame.transform[0].translation[0]);
  // Overlay takes the second where both have a bone; scale halves.
  ChrCntl_AnimFrameRef* o = ChrCntl_AnimFrame_OverlayFrames(&view, a, b, 0);
  EXPECT_EQ(4.0f, o->frame.transform[0].translation[0]);
  ChrCntl_AnimFrameRef* s = ChrCntl_AnimFrame_ScaleFrame(&view, b, 0.5f, 0);
  // Half of bone 3's 7. Bone 4 was absent from b, and scaling must not connect it.
  EXPECT_EQ(3.5f, s->frame.transform[3].translation[0]);
  EXPECT_FALSE(s->sfRef.m_filter.IsConnected(4));
}

TEST_F(FrameStack, WithTheStackExhaustedOperationsReturnTheirFirstInput) {
  ChrCntl_AnimFrameRef* a = Frame({0}, 1.0f);
  ChrCntl_AnimFrameRef* b = Frame({0}, 2.0f);
  // Takes the ten slots left after a and b, so the operations below can't get a frame for their
  // result.
  while (ChrCntl_AnimFrame_AllocateFrame() != nullptr) {
  }
  // Because the result can be the input itself, a caller may not assume that it got a separate
  // frame: releasing the result would then release a.
  EXPECT_EQ(a, ChrCntl_AnimFrame_SlerpFrames(&view, a, b, 0.5f, 0));
  EXPECT_EQ(a, ChrCntl_AnimFrame_AddFrames(&view, a, b, 0));
  EXPECT_EQ(a, ChrCntl_AnimFrame_ScaleFrame(&view, a, 0.5f, 0));
  EXPECT_EQ(a, ChrCntl_AnimFrame_BlendedOverlayFrames(&view, a, b, 0.5f));
}

TEST_F(FrameStack, PoseAdjustmentChangesTheBonesItsDeltasName) {
  ChrCntl_AnimFrameRef* f = Frame({0, 1, 3}, 0.0f);
  f->frame.transform[3].rotation[0] = 0.6f;
  f->frame.transform[3].rotation[3] = 0.8f;
  // The adjustment works in place and returns the frame it was given, so it needs no slot.
  ASSERT_EQ(f, ChrCntl_AnimFrame_AdjustPose(&view, f, 7));
  // Bone 3's delta has rotation w 1.0: it only moves.
  EXPECT_EQ(0.6f, f->frame.transform[3].rotation[0]);
  // Bone 3's delta is the first in the list. If deltas were matched by position, bone 0 would have
  // moved instead, which the checks on bone 0 below would show.
  EXPECT_EQ(1.0f, f->frame.transform[3].translation[1]);
  EXPECT_NEAR(0.70710678f, f->frame.transform[1].rotation[2], 1e-6f);
  EXPECT_EQ(0.0f, f->frame.transform[1].translation[1]);
  // Bone 0 is named by no delta.
  EXPECT_EQ(0.0f, f->frame.transform[0].translation[1]);
  EXPECT_EQ(0.0f, f->frame.transform[0].rotation[2]);
  // No adjustment of that id: unchanged.
  EXPECT_EQ(f, ChrCntl_AnimFrame_AdjustPose(&view, f, 8));
  // Still 1, not 2: the unknown id did not apply adjustment 7 a second time.
  EXPECT_EQ(1.0f, f->frame.transform[3].translation[1]);
  EXPECT_EQ(nullptr, ChrCntl_AnimFrame_AdjustPose(&view, nullptr, 7));
}

TEST_F(FrameStack, AssemblySpreadsPackedBonesOverTheFilter) {
  ChrCntl_AnimFrame packed;
  // Packed entry i carries i + 1 in x, which shows afterwards where each entry went.
  for (int i = 0; i < 3; ++i) packed.transform[i] = ChrCntl_Transform{{0, 0, 0, 1}, {float(i + 1), 0, 0, 1}};
  ChrCntl_AnimFrameRef* f = Frame({}, 0.0f);
  // Bone 4 is not in the filter. Its old 99 must be replaced by identity, not left standing.
  f->frame.transform[4].translation[0] = 99.0f;
  KZ::WQT::ChrCntl_AnimFrameSFRef filter;
  for (int b : {1, 3, 5}) filter.m_filter.Connect(b);
  KZ::WQT::FrameUtil_AssembleAnimationFrame(&f->frame, &packed, &filter.m_filter, 6);
  // Bones 1, 3 and 5 take packed entries 0, 1 and 2 in turn; the gaps use up no entry.
  const float expected[6] = {0, 1, 0, 2, 0, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], f->frame.transform[i].translation[0]) << i;
}

// Whole words of connected bones and words the evaluated count cuts short:
// every bone gets its own packed entry in order, the rest identity.
TEST_F(FrameStack, AssemblyOfWholeWordsKeepsThePackedOrder) {
  // Bit b of word w is bone 32 * w + b, so bit 0 of word 2 is bone 64. Bones at or beyond
  // evaluated must stay untouched even when their bits are set.
  struct Case {
    std::uint32_t words[3];
    int evaluated;
  };
  const Case cases[] = {
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0x3u}, 66},  // two whole words, then two bones
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0u}, 60},    // the second word cut at 60
      {{0xFFFFFFFEu, 0xFFFFFFFFu, 0x1u}, 65},  // bone 0 missing, then a whole word
      {{0x0u, 0xFFFFFFFFu, 0xFFFFFFFFu}, 96},  // words one and two whole
  };
  for (const Case& c : cases) {
    ChrCntl_AnimFrame packed;
    for (int i = 0; i < ChrCntl_Skeleton_s::kMaxBones; ++i)
      packed.transform[i] = ChrCntl_Transform{{0, 0, 0, 1}, {float(i + 1), 0, 0, 1}};
    ChrCntl_AnimFrameRef* f = Frame({}, 0.0f);
    // Fills the target with values that neither a packed entry nor identity has, so both a skipped
    // bone and a write too far become visible.
    for (ChrCntl_Transform& t : f->frame.transform) t = ChrCntl_Transform{{9, 9, 9, 9}, {99, 0, 0, 1}};
    KZ::WQT::ChrCntl_AnimFrameSFRef filter;
    for (int w = 0; w < 3; ++w) filter.m_buffer[w] = c.words[w];
    KZ::WQT::FrameUtil_AssembleAnimationFrame(&f->frame, &packed, &filter.m_filter, c.evaluated);
    // Counts the connected bones met so far. In the third case bone 0 is off and expects 0, bone 1
    // expects 1 and bone 64 expects 64. In the fourth, bone 32 takes the first entry.
    int next = 0;
    for (int i = 0; i < c.evaluated; ++i) {
      const bool on = ((c.words[i >> 5] >> (i & 31)) & 1u) != 0;
      const float expected = on ? float(++next) : 0.0f;
      EXPECT_EQ(expected, f->frame.transform[i].translation[0]) << "bone " << i << " of " << c.evaluated;
      EXPECT_EQ(1.0f, f->frame.transform[i].rotation[3]) << "bone " << i;
    }
    // Past the evaluated bones nothing is written.
    EXPECT_EQ(99.0f, f->frame.transform[c.evaluated].translation[0]);
    ChrCntl_AnimFrame_ReleaseFrame(f);
  }
}

// A play position with the expected data frames on either side of it, and how far it lies from
// left to right. The root motion cases leave animFrames at 0, as that calculation does not take
// it.
struct SlerpCase {
  float frame, animFrames;
  int dataFrames;
  int left, right;
  float factor;
};

TEST(FrameSlerp, PositionsBetweenDataFrames) {
  // At 29.25 of 29.5 the last data frame, 29, is followed by frame 0 half a frame later, so the
  // factor is 0.25 / 0.5. With a count of 30.5 that gap is 1.5 frames and the factor 0.25 / 1.5. A
  // position exactly on 29 already pairs it with frame 0, at factor 0.
  const SlerpCase bones[] = {
      // Past the last data frame of a loop longer than its data: a loop of
      // n frames repeats every n - 1, so a length of 30.5 is a count of 29.5.
      {29.25f, 29.5f, 30, 29, 0, 0.5f},
      {29.25f, 30.5f, 30, 29, 0, 0.25f / 1.5f},
      {12.75f, 30.0f, 30, 12, 13, 0.75f},
      {29.0f, 30.0f, 30, 29, 0, 0.0f},
  };
  for (const SlerpCase& c : bones) {
    ChrCntl_FrameSlerp s;
    s.CalcForRegularBones(c.frame, c.animFrames, c.dataFrames, 1.0f);
    EXPECT_EQ(c.left, s.m_left);
    EXPECT_EQ(c.right, s.m_right);
    EXPECT_FLOAT_EQ(c.factor, s.m_factor);
    // A left frame above the right one means the pair spans the end of the loop.
    EXPECT_EQ(c.left > c.right, s.m_wrapped);
  }
  // Root motion runs on past its ends and does not wrap: -0.5 uses frames 0 and 1 with a negative
  // factor, and 9.5 uses 8 and 9 with 8 + 1.5. With a single data frame both sides are 0 and the
  // factor is 0.
  const SlerpCase movement[] = {{-0.5f, 0, 10, 0, 1, -0.5f}, {9.5f, 0, 10, 8, 9, 1.5f}, {3.25f, 0, 10, 3, 4, 0.25f},
                                {3.0f, 0, 1, 0, 0, 0.0f}};
  for (const SlerpCase& c : movement) {
    ChrCntl_FrameSlerp s;
    s.CalcForGameMovement(c.frame, c.dataFrames, 1.0f);
    EXPECT_EQ(c.left, s.m_left);
    EXPECT_EQ(c.right, s.m_right);
    EXPECT_FLOAT_EQ(c.factor, s.m_factor);
  }
}

}  // namespace

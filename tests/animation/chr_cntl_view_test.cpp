// Animation views over writer-made characters: set-up and tear-down, the
// mapping of bones onto a clump's hierarchy, skeleton selection, the frame
// counter's advance and the instance variables.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../engine/core/engine_fixture.h"
#include "../engine/core/plugin_test_class.h"
#include "animation/chr_cntl.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/hanim.h"
#include "engine/core/user_data.h"
#include "foundation/hash.h"
#include "writers/character_control_writer.h"
#include "writers/engine_plugin_writer.h"

namespace {

namespace w = quillmoor::writers;
using TULM::Common::HashString_SDBM;

// A written, checked and fixed-up character with skeletons of the given bone
// counts; skeleton s is named "skel<s>" and its bones "b<i>".
class Character {
 public:
  // The record is built in memory, checked, and then has its pointers hooked up in place, in that
  // order, because Get reads the same bytes as a live structure.
  explicit Character(const std::vector<int>& boneCounts) {
    w::CharacterRecordContents c;
    c.baseScale = 4.0f;
    for (std::size_t s = 0; s < boneCounts.size(); ++s) {
      w::SkeletonContents skel;
      skel.name = "skel" + std::to_string(s);
      // Each bone's parent is the one before it, so a skeleton is a single chain: b0 has parent -1
      // and b11 has parent 10.
      for (int b = 0; b < boneCounts[s]; ++b) skel.bones.push_back({"b" + std::to_string(b), b - 1});
      c.skeletons.push_back(skel);
    }
    m_bytes = w::WriteCharacterRecord(c);
    EXPECT_TRUE(Character_CheckRecord(m_bytes.data(), m_bytes.size()));
    Character_HookUpPointers(m_bytes.data());
  }
  // The pointer refers into m_bytes, so it is valid only while this object lives.
  ChrCntl_ChrInfo_s* Get() { return reinterpret_cast<ChrCntl_ChrInfo_s*>(m_bytes.data()); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

TEST(AnimViews, SetUpTakesTheLargestSkeletonAndTheCharactersScale) {
  // The largest skeleton sits in the middle, so taking the first or the last count would not give
  // 60.
  Character chr({40, 60, 12});
  ChrCntl_AnimViewInfo_s view;
  ASSERT_EQ(Character_InitAnimViewInfo(&view, nullptr, chr.Get()), 1);
  EXPECT_EQ(view.maxBones, 60);
  EXPECT_EQ(view.uniformScale, 4.0f);
  EXPECT_EQ(view.invUniformScale, 0.25f);
  EXPECT_EQ(view.flags, 0x8 | 0x200);
  EXPECT_EQ(view.stateId, -1);
  EXPECT_EQ(view.prevFrameNum, -1.0f);
  EXPECT_EQ(view.numFrames, 1.0f);
  EXPECT_EQ(view.m_AnimSpeed, 1.0f);
  EXPECT_EQ(view.m_GMCache[7].m_FrameNum, -1);
  EXPECT_NE(view.boneMods, nullptr);
  ASSERT_NE(view.instVars, nullptr);
  for (const ChrCntl_PrevStateInfo& p : view.prevState) EXPECT_NE(p.instVars, nullptr);
  EXPECT_EQ(view.gameMovement.rotation[3], 1.0f);
  // Skeletons by name; an unknown name leaves the choice alone.
  EXPECT_EQ(ChrCntl_AnimView_GetCurrentSkeleton(&view), &chr.Get()->skeletons.get()[0]);
  // The skeleton was written as "skel1", so this also shows that the name match ignores case.
  ChrCntl_AnimView_SetCurrentSkeleton(&view, "SKEL1");
  EXPECT_EQ(view.skeletonIndex, 1);
  ChrCntl_AnimView_SetCurrentSkeleton(&view, "nobody");
  EXPECT_EQ(view.skeletonIndex, 1);
  EXPECT_EQ(ChrCntl_AnimView_GetCurrentSkeleton(&view)->numBones, 60);
  // With three skeletons the valid indices are 0 to 2; -1 and 3 are the nearest values outside on
  // either side.
  for (std::int16_t bad : {std::int16_t{-1}, std::int16_t{3}}) {
    view.skeletonIndex = bad;
    EXPECT_EQ(ChrCntl_AnimView_GetCurrentSkeleton(&view), nullptr) << bad;
  }
  // Parents come from the skeleton of the model, not the current one.
  view.modelIndex = 2;
  // The loop left skeletonIndex at 3, which selects nothing, yet the parent is still found through
  // modelIndex. Skeleton 2 has 12 bones, so bone 11 is its last and bone 12 is out of range,
  // answered with -1.
  EXPECT_EQ(ChrCntl_AnimView_GetBoneParent(&view, 11), 10);
  EXPECT_EQ(ChrCntl_AnimView_GetBoneParent(&view, 12), -1);
  Character_DeInitAnimViewInfo(&view);
  EXPECT_EQ(view.instVars, nullptr);
  EXPECT_EQ(view.boneMods, nullptr);
  for (const ChrCntl_PrevStateInfo& p : view.prevState) EXPECT_EQ(p.instVars, nullptr);
}

TEST(AnimViews, FramesPerSecondFollowTheSpeed) {
  ChrCntl_AnimViewInfo_s view;
  struct Case {
    float speed;
    float fps;
  } cases[] = {{0.0f, 59.94f}, {1.0f, 59.94f}, {0.5f, 29.97f}, {2.0f, 119.88f}};
  // The rate is 59.94 times the speed, so 0.5 gives 29.97. A speed of zero is the exception: it
  // yields the plain 59.94 instead of 0.
  for (const Case& c : cases) {
    view.m_AnimSpeed = c.speed;
    EXPECT_FLOAT_EQ(ChrCntl_GetFPS(&view), c.fps) << c.speed;
  }
}

TEST(AnimViews, InstanceVariablesGrowOnReadAndCopy) {
  ChrCntl_InstVars vars;
  // Reading past the end is not an error: index 7 on an empty set grows it to 8 entries, and the
  // new entry reads as zero.
  EXPECT_EQ(vars[7], 0.0f);
  EXPECT_EQ(vars.Size(), 8u);
  vars[2] = 5.0f;
  ChrCntl_InstVars copy;
  // Makes the destination longer than the source, so the size of 8 afterwards shows that Copy
  // shrinks as well as grows.
  copy[20] = 1.0f;
  copy.Copy(&vars);
  EXPECT_EQ(copy.Size(), 8u);
  EXPECT_EQ(copy[2], 5.0f);
  // Copying onto itself must leave the contents in place.
  copy.Copy(&copy);
  EXPECT_EQ(copy.Size(), 8u);
  copy.Clear(false);
  EXPECT_EQ(copy.Size(), 0u);
  EXPECT_GE(copy.Capacity(), 8u) << "storage kept";
  copy.Clear(true);
  EXPECT_EQ(copy.Capacity(), 0u);
}

// A view playing a state (any non-null tree) of `frames` frames.
ChrCntl_AnimViewInfo_s Playing(float frames, bool looping, float frame, float prev) {
  ChrCntl_AnimViewInfo_s v;
  ChrCntl_AnimView_Init(&v, nullptr, nullptr);
  v.flags = 0;
  // Only the pointer being non-null matters here. It leads to no real node, so a view from this
  // helper must not go to code that walks the tree.
  v.animTree = reinterpret_cast<const ChrCntl_AnimNode_s*>(&v);
  v.numFrames = frames;
  v.loopFlag = looping ? 1 : 0;
  v.frameNum = frame;
  v.prevFrameNum = prev;
  // Zero leaves no earlier state blending in; the held case below raises it to 1 and fills
  // prevState[0].
  v.prevStateHeadIndex = 0;
  return v;
}

TEST(AnimViews, AdvancingHoldsWrapsAndWaitsForTheFirstFrame) {
  // The last frame is frames - 1. Without looping, 29 + 1.5 = 30.5 is cut back to 29 and flag 0x1
  // is set. With looping, 28.5 + 1 = 29.5 is stored as it is: only the flags report the wrap, and
  // the number is not reduced here.
  struct Case {
    const char* what;
    float frames;
    bool looping;
    float frame, prev, delta;
    std::int32_t flagsBefore;
    float frameAfter;
    std::int32_t flagsAfter;
  } cases[] = {
      {"plays on", 30, false, 10, 9, 1, 0, 11, 0},
      {"non-looping end holds at the last frame", 30, false, 29, 28.5f, 1.5f, 0, 29, 0x1},
      {"ended and non-looping: stays", 30, false, 29, 29, 1, 0x1, 29, 0x1},
      {"paused: stays", 30, false, 10, 9, 1, 0x80, 10, 0x80},
      {"looping wrap sets end, wrap and re-evaluate", 30, true, 28.5f, 28, 1, 0, 29.5f, 0x1 | 0x2 | 0x4},
      {"looping: the end flag is reset first", 30, true, 10, 9, 1, 0x1, 11, 0},
      {"fresh view: the first advance does not move", 30, false, 0, -1, 1, 0x8 | 0x2, 0, 0},
      {"never evaluated at its last frame counts as ended", 30, false, 28.5f, -1, 0.5f, 0, 29, 0x1},
      {"a step of the whole length ends it", 10, true, 2, 1.5f, 10, 0, 12, 0x1 | 0x2 | 0x4},
  };
  for (const Case& c : cases) {
    ChrCntl_AnimViewInfo_s v = Playing(c.frames, c.looping, c.frame, c.prev);
    v.flags = c.flagsBefore;
    EXPECT_EQ(ChrCntl_AnimView_NextFrame(&v, c.delta), 0) << c.what;
    EXPECT_FLOAT_EQ(v.frameNum, c.frameAfter) << c.what;
    EXPECT_EQ(v.flags, c.flagsAfter) << c.what;
  }
  // Without a tree the frame just runs.
  ChrCntl_AnimViewInfo_s idle = Playing(30, false, 3, 2);
  idle.animTree = nullptr;
  // 3 + 40 = 43 lies well past the 30 frames, but with no tree it is neither held nor wrapped.
  ChrCntl_AnimView_NextFrame(&idle, 40);
  EXPECT_EQ(idle.frameNum, 43.0f);
  // Holding the first frame of a blend makes the state run behind by the blend.
  ChrCntl_AnimViewInfo_s held = Playing(30, false, 30, 29.5f);
  held.prevStateHeadIndex = 1;
  held.prevState[0].transitionInfo.inType = CHRCNTL_HOLD_FIRST;
  held.prevState[0].transitionInfo.duration = 8;
  // The step reaches frame 31, past the last frame of a 30-frame state, which would otherwise set
  // the end flag.
  ChrCntl_AnimView_NextFrame(&held, 1);
  EXPECT_EQ(held.flags, 0) << "not at the end of 30 + 8";
}

// The loop's period is n - 1, as the last frame coincides with the first: 31 of 30.5 gives 31 -
// 29.5 = 1.5, and 10 of 10 gives 1. A one-frame loop has no such period and keeps the fraction, so
// 2.5 becomes 0.5. Negative numbers pass through unchanged.
TEST(AnimViews, FrameNumbersWrapAtTheLoopsLength) {
  struct Case {
    float f, n, out;
  } cases[] = {{10.0f, 10.0f, 1.0f},    {2.5f, 1.0f, 0.5f},   {8.9f, 10.0f, 8.9f},
               {29.25f, 30.5f, 29.25f}, {31.0f, 30.5f, 1.5f}, {-0.25f, 1.0f, -0.25f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(ChrCntl_AnimTree_WrapFrameNum(c.f, c.n), c.out) << c.f << " of " << c.n;
}

// Views over a clump: frames carrying bone names as string user data, under
// an animation hierarchy.
class ViewMapping : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    // Both plugins are attached before the engine is opened, and the engine is opened before it is
    // started. The frames built below depend on both, for their node ids and their names.
    ASSERT_TRUE(ZpHAnimPluginAttach());
    ASSERT_TRUE(ZpUserDataPluginAttach());
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }
  // Runs even when a test stopped at a failed assertion, so a clump left in clump_ is still
  // destroyed while the engine is up.
  void TearDown() override {
    // The clump's frames take the hierarchy their holder frame owns.
    if (clump_ != nullptr) ZpClumpDestroy(clump_);
    EngineInitTest::TearDown();
  }

  // The name reaches the frame by the same route as loaded data: it is written as a user data
  // extension chunk and read back through the frame's plugin list. The node id is then set
  // directly.
  ZwFrame* Named(const std::string& name, std::int32_t nodeId) {
    ZwFrame* f = ZwFrameCreate();
    writers::UserDataArrayDesc a;
    a.name = "name";
    a.format = zpSTRINGUSERDATA;
    a.strings = {name};
    const auto bytes =
        writers::WriteExtensionChunk({{writers::kUserDataChunk, writers::WriteUserDataPayload({a})}});
    EXPECT_TRUE(enginetest::ReadExtensionInto(&frameTKList, f, bytes));
    ZpHAnimFrameSetID(f, nodeId);
    return f;
  }

  // A clump without atomics: a root frame holding the hierarchy, and one
  // child frame per name with node id 10 + its position.
  void Build(const std::vector<std::string>& names, std::int32_t hierarchyFlags = 0,
             const std::vector<std::int32_t>& nodeIds = {}) {
    clump_ = ZpClumpCreate();
    ZwFrame* root = ZwFrameCreate();
    ZpClumpSetFrame(clump_, root);
    for (std::size_t i = 0; i < names.size(); ++i)
      ZwFrameAddChild(root, Named(names[i], 10 + static_cast<std::int32_t>(i)));
    // Without ids the hierarchy has a single node and no id table; otherwise it has one node per
    // id, in the order given.
    hierarchy_ =
        ZpHAnimHierarchyCreate(static_cast<std::int32_t>(nodeIds.empty() ? 1 : nodeIds.size()), nullptr,
                               nodeIds.empty() ? nullptr : nodeIds.data(), hierarchyFlags, 32);
    ZwFrame* holder = ZwFrameCreate();
    ZwFrameAddChild(root, holder);
    ZpHAnimFrameSetHierarchy(holder, hierarchy_);
  }

  int displayId_ = 0;
  // Null means there is nothing to destroy, so a test that destroys its clump early must reset
  // this.
  ZpClump* clump_ = nullptr;
  // Not owned here: the tests only compare its address, and it must not be used after the clump is
  // gone.
  ZpHAnimHierarchy* hierarchy_ = nullptr;
};

TEST_F(ViewMapping, ABonesNameLosesItsBarPrefixAndWithTheFlagItsUnderscorePrefix) {
  Character chr({6});
  // Everything up to the last bar is dropped, so "a|rig|b2" maps b2. The underscore prefix goes
  // only when the flag is set, after the bar prefix: "rig|L_b1" becomes b1. "b9" names no bone of
  // the six, and "rig|" leaves no name at all.
  struct Case {
    const char* name;
    bool underscoreFlag;
    int bone;  // mapped bone, -1 none
  } cases[] = {
      {"b3", false, 3},  {"rig|b4", false, 4},  {"a|rig|b2", false, 2}, {"L_b5", false, -1},
      {"L_b5", true, 5}, {"rig|L_b1", true, 1}, {"b9", false, -1},      {"rig|", false, -1},
  };
  for (const Case& c : cases) {
    Build({c.name});
    ChrCntl_AnimViewInfo_s view;
    // The clump must be in the view before set-up, which already builds the mapping; cases without
    // the flag make no further update call.
    view.clump = clump_;
    ASSERT_EQ(Character_InitAnimViewInfo(&view, nullptr, chr.Get()), 1);
    if (c.underscoreFlag) {
      // Set-up has already mapped the names without this flag, so the mapping has to be rebuilt
      // for it to take effect.
      view.flags |= kChrCntlView_UnderscorePrefix;
      Character_UpdateAnimViewInfoHierarchy(&view, clump_);
    }
    ASSERT_NE(view.pSkeletonMapping, nullptr);
    // An entry holds the node id of the matching frame, here 10, or 0xFF for none. Checking the
    // whole table shows that no other bone was touched.
    for (int b = 0; b < view.maxBones; ++b)
      EXPECT_EQ(view.pSkeletonMapping[b], b == c.bone ? 10 : 0xFF) << c.name << " bone " << b;
    EXPECT_EQ(view.pMappedHierarchy, c.bone >= 0 ? hierarchy_ : nullptr) << c.name;
    Character_DeInitAnimViewInfo(&view);
    // Each case builds its own clump. The view is released first, and the pointers are cleared so
    // that TearDown does not destroy the clump again.
    ZpClumpDestroy(clump_);
    clump_ = nullptr;
    hierarchy_ = nullptr;
  }
}

TEST_F(ViewMapping, AClumpWithoutAtomicsIsSearchedThroughItsFramesAndHashedNodesMapByIndex) {
  Character chr({40, 60});
  // Node ids that are bone-name hashes: each node maps the bone it names.
  const std::vector<std::int32_t> ids = {static_cast<std::int32_t>(HashString_SDBM("b7")), 99,
                                         static_cast<std::int32_t>(HashString_SDBM("b0"))};
  // The frame named b1 would map by name to its id 10, so entry 1 staying 0xFF shows that names
  // were not used.
  Build({"b1"}, zpHANIMHIERARCHYNOINTERPOLATOR, ids);
  ChrCntl_AnimViewInfo_s view;
  view.clump = clump_;
  ASSERT_EQ(Character_InitAnimViewInfo(&view, nullptr, chr.Get()), 1);
  ASSERT_EQ(view.maxBones, 60);
  EXPECT_EQ(view.pSkeletonMapping[7], 0);
  EXPECT_EQ(view.pSkeletonMapping[0], 2);
  EXPECT_EQ(view.pSkeletonMapping[1], 0xFF) << "the walk stops at the hashed hierarchy";
  // The table covers the largest skeleton: entry 59 exists although the first skeleton has only 40
  // bones.
  EXPECT_EQ(view.pSkeletonMapping[59], 0xFF);
  EXPECT_EQ(view.pMappedHierarchy, hierarchy_);
  // Rebinding to no clump keeps the mapping buffer but clears it.
  Character_UpdateAnimViewInfoHierarchy(&view, nullptr);
  EXPECT_EQ(view.pSkeletonMapping[7], 0xFF);
  EXPECT_EQ(view.pMappedHierarchy, nullptr);
  // Binding the clump again restores the mapping without another set-up.
  Character_UpdateAnimViewInfoClump(&view, clump_);
  EXPECT_EQ(view.pMappedHierarchy, hierarchy_);
  Character_DeInitAnimViewInfo(&view);
}

}  // namespace

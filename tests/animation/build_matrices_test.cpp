/*
 * Checks how a frame of local bone poses becomes world matrices in a hierarchy, and how bones and
 * locators are read back from it. A shared fixture loads a chain character, points a view at
 * matrices and a mapping held by the test, and fills a frame. A test then changes poses, scale,
 * overrides or mapping, runs a build, and compares the nodes with values worked out by hand or by
 * a plain matrix product. The build reads whatever the view points to at that moment, so every
 * change has to be made before it. Positions preset to 99 show which nodes a build left alone.
 */
#include "animation/build_matrices.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "anim_fixture.h"
#include "engine/core/hanim.h"
#include "foundation/math/quaternion.h"

namespace {

using namespace quillmoor::writers;

// Used where trigonometry or several products stand between input and result. Values that must
// come out exactly are compared with EXPECT_EQ or bit by bit instead.
constexpr float kTolerance = 1e-5f;

// Array references let callers pass braced lists and fix their lengths at four and three. The
// rotation has its real part last, so {0, 0, 0, 1} is the identity, and the translation's fourth
// value is set to 1.
ChrCntl_Transform Pose(const float (&q)[4], const float (&t)[3]) {
  return ChrCntl_Transform{{q[0], q[1], q[2], q[3]}, {t[0], t[1], t[2], 1.0f}};
}

// Turns degrees into the radians the quaternion builder takes: 90 becomes about 1.5708.
void YawQuat(float degrees, float* q) { Quat_BuildFromYaw(degrees * 3.14159274f / 180.0f, q); }

// The rotation rows a quaternion gives.
ZwMatrixTag RotationOf(const float* q) {
  ZwMatrixTag m;
  Quat_ToMatrix34(q, m);
  return m;
}

// Compares the three rotation rows and leaves the position out, so a bone can be checked for its
// turn wherever it stands.
void ExpectRows(const ZwMatrixTag& a, const ZwMatrixTag& b, const char* what) {
  const ZwV3d ra[3] = {a.right, a.up, a.at}, rb[3] = {b.right, b.up, b.at};
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(ra[r].x, rb[r].x, kTolerance) << what << " row " << r;
    EXPECT_NEAR(ra[r].y, rb[r].y, kTolerance) << what << " row " << r;
    EXPECT_NEAR(ra[r].z, rb[r].z, kTolerance) << what << " row " << r;
  }
}

// A view over a chain character whose every bone has a node of its own in a
// hand-made hierarchy (node = bone + 1, so node and bone numbers differ),
// and a frame whose bones all sit one unit along x.
class BoneMatrices : public ::testing::Test {
 protected:
  // Tests that need another skeleton call Build again, which first takes down the view made here.
  void SetUp() override { Build(6); }

  // Empty lists keep what ChainSkeleton gives. The parent and bind type lists are used as indices
  // into the bones without a bounds check, so neither may be longer than the bone count.
  void Build(int bones, const std::vector<TransformContents>& bindings = {},
             const std::vector<LocatorContents>& locators = {}, const std::vector<int>& bindTypes = {},
             const std::vector<int>& bindSources = {}, const std::vector<int>& parents = {}) {
    // On the first call view_ has not been filled yet, so there is nothing that could be taken
    // down.
    if (built_) {
      view_.pSkeletonMapping = nullptr;  // the test's own
      Character_DeInitAnimViewInfo(&view_);
    }
    CharacterRecordContents c;
    c.skeletons.push_back(anim_test::ChainSkeleton(bones));
    for (std::size_t i = 0; i < parents.size(); ++i) c.skeletons[0].bones[i].parent = parents[i];
    for (std::size_t i = 0; i < bindTypes.size(); ++i) {
      c.skeletons[0].bones[i].bindType = bindTypes[i];
      // A source list shorter than the type list is filled up with 0.
      c.skeletons[0].bones[i].bindSourceIdx = i < bindSources.size() ? bindSources[i] : 0;
    }
    c.skeletons[0].locators = locators;
    c.skeletonBindings = bindings;
    // Assigning here frees the previous character, which is why the view made from it is taken
    // down at the top.
    character_ = anim_test::LoadCharacter(c);
    view_ = ChrCntl_AnimViewInfo_s{};
    ASSERT_EQ(1, Character_InitAnimViewInfo(&view_, nullptr, Character()));
    built_ = true;
    // The queries refuse a view marked kChrCntlView_Fresh, so the flags are cleared to let the
    // tests read matrices back.
    view_.flags = 0;
    // One matrix more than there are bones, because bone b uses node b + 1: six bones need nodes 0
    // to 6, and node 0 belongs to no bone.
    matrices_.assign(static_cast<std::size_t>(bones) + 1, ZwMatrixTag{});
    // A position no pose here produces, so a node still at 99 after a build was not written.
    for (ZwMatrixTag& m : matrices_) m.pos = ZwV3d{99.0f, 99.0f, 99.0f};
    hierarchy_ = ZpHAnimHierarchy{};
    hierarchy_.numNodes = bones + 1;
    // A raw pointer into the vector, taken after assign because assign may move the storage. The
    // same holds for the mapping below.
    hierarchy_.pMatrixArray = matrices_.data();
    // 0xFF stands for a bone without a node. The loop below then gives every bone one, and tests
    // put 0xFF back for single bones.
    mapping_.assign(static_cast<std::size_t>(bones), 0xFF);
    for (int b = 0; b < bones; ++b) mapping_[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b + 1);
    view_.pMappedHierarchy = &hierarchy_;
    view_.pSkeletonMapping = mapping_.data();
    frame_ = std::make_unique<ChrCntl_AnimFrameRef>();
    const float id[4] = {0, 0, 0, 1};
    // With identity rotations and unit steps, bone b of an unscaled chain ends at x = b, which the
    // tests use as their expected position.
    for (ChrCntl_Transform& t : frame_->frame.transform) t = Pose(id, {1.0f, 0.0f, 0.0f});
  }

  void TearDown() override {
    view_.pSkeletonMapping = nullptr;  // the test's own
    if (built_) Character_DeInitAnimViewInfo(&view_);
  }

  ChrCntl_ChrInfo_s* Character() { return reinterpret_cast<ChrCntl_ChrInfo_s*>(character_->data); }
  // Assumes node = bone + 1 and does not look at mapping_. A test that remaps a bone has to find
  // its matrix through the mapping.
  const ZwMatrixTag& Bone(int b) const { return matrices_[static_cast<std::size_t>(b) + 1]; }
  // The frame is passed as writable because a build may store poses into it, as the binding test
  // shows.
  void BuildFrame() { ChrCntl_BuildMatrices_BuildAnimationFrameMatrices(&view_, frame_.get()); }

  std::unique_ptr<anim_test::Blob> character_;
  // Holds plain pointers to hierarchy_ and mapping_, and through the hierarchy to matrices_, so
  // those members must stay in place while the view is used.
  ChrCntl_AnimViewInfo_s view_;
  bool built_ = false;
  std::vector<ZwMatrixTag> matrices_;
  std::vector<std::uint8_t> mapping_;
  ZpHAnimHierarchy hierarchy_{};
  std::unique_ptr<ChrCntl_AnimFrameRef> frame_;
};

TEST_F(BoneMatrices, TheUniformScaleReachesEveryBoneBelowTheRoot) {
  // The scale enters once, at the root, and reaches the other bones through the product with their
  // parents. It therefore shrinks both the rows and the steps: bone 5 ends at x = 2.5 instead of
  // 5.
  view_.uniformScale = 0.5f;
  BuildFrame();
  EXPECT_EQ(Bone(0).pos.x, 99.0f) << "bone 0 is never built";
  for (int b = 1; b < 6; ++b) {
    EXPECT_NEAR(Bone(b).right.x, 0.5f, kTolerance) << b;
    EXPECT_NEAR(Bone(b).up.y, 0.5f, kTolerance) << b;
    EXPECT_NEAR(Bone(b).at.z, 0.5f, kTolerance) << b;
    // Each bone sits one scaled unit further along x than its parent.
    EXPECT_NEAR(Bone(b).pos.x, 0.5f * static_cast<float>(b), kTolerance) << b;
  }
}

// Local pose times parent, row by row in the order x, y, z then the parent's
// position, without contraction: the matrices must match to the last bit.
ZwMatrixTag LocalTimes(const ChrCntl_Transform& s, const ZwMatrixTag& p) {
  const ZwMatrixTag r = RotationOf(s.rotation);
  // Multiplies a row vector by the parent's three rotation rows and leaves its position out, so
  // the same step serves the rotation rows and the translation.
  const auto times = [&p](float x, float y, float z) {
    return ZwV3d{x * p.right.x + y * p.up.x + z * p.at.x, x * p.right.y + y * p.up.y + z * p.at.y,
                 x * p.right.z + y * p.up.z + z * p.at.z};
  };
  ZwMatrixTag m;
  m.right = times(r.right.x, r.right.y, r.right.z);
  m.up = times(r.up.x, r.up.y, r.up.z);
  m.at = times(r.at.x, r.at.y, r.at.z);
  const ZwV3d t = times(s.translation[0], s.translation[1], s.translation[2]);
  // The parent's position is added after the three products are summed. Another order of additions
  // could round differently and fail the bit comparison.
  m.pos = ZwV3d{t.x + p.pos.x, t.y + p.pos.y, t.z + p.pos.z};
  return m;
}

// Comparing bit patterns tells 0.0 from -0.0, which EXPECT_EQ on floats would treat as equal.
void ExpectSameBits(const ZwMatrixTag& a, const ZwMatrixTag& b, int bone) {
  const ZwV3d ra[4] = {a.right, a.up, a.at, a.pos}, rb[4] = {b.right, b.up, b.at, b.pos};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ra[r].x), std::bit_cast<std::uint32_t>(rb[r].x)) << bone << " row " << r;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ra[r].y), std::bit_cast<std::uint32_t>(rb[r].y)) << bone << " row " << r;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ra[r].z), std::bit_cast<std::uint32_t>(rb[r].z)) << bone << " row " << r;
  }
  // The four filler words are checked on the built matrix only, against 0, 0, 0 and 1, because
  // LocalTimes does not set them in the expected one.
  EXPECT_EQ(a.flags, 0u) << bone;
  EXPECT_EQ(a.pad1, 0.0f) << bone;
  EXPECT_EQ(a.pad2, 0.0f) << bone;
  EXPECT_EQ(a.pad3, 1.0f) << bone;
}

// A branching skeleton with unnormalised rotations, a scale, two bones
// without a node (one of them a parent) and two bones on one node, built
// against the plain product.
TEST_F(BoneMatrices, EachBoneIsExactlyItsLocalPoseTimesItsParent) {
  // Each parent has a lower number than its bone, so one ascending pass finds it finished. Bones 2
  // and 4 both hang from 1, and bone 8 hangs from 3.
  const std::vector<int> parents = {-1, 0, 1, 2, 1, 4, 0, 6, 3};
  Build(9, {}, {}, {}, {}, parents);
  // Bone 4 is the parent of bone 5, so its matrix must be kept somewhere even without a node. It
  // is read back from buildmatrices_unattached[4].
  mapping_[4] = 0xFF;
  mapping_[7] = 0xFF;
  mapping_[8] = mapping_[5];  // bone 8 overwrites bone 5's node after it is built
  view_.uniformScale = 0.75f;
  for (int b = 0; b < 9; ++b) {
    const float f = static_cast<float>(b);
    // Bone 2, for example, gets the rotation (-0.1, 0.6, 0.66, 0.92), whose squared length is
    // about 1.65. A build that normalised rotations would not match.
    frame_->frame.transform[b] = ChrCntl_Transform{{0.1f * f - 0.3f, 0.7f - 0.05f * f, 0.33f * f, 0.9f + 0.01f * f},
                                                   {1.5f - 0.25f * f, 0.125f * f, -0.7f, 1.0f}};
  }
  BuildFrame();
  ZwMatrixTag expected[9];
  expected[0] = RotationOf(frame_->frame.transform[0].rotation);
  // The children see a root that is the scale alone at the origin. Bone 0's own pose, with a
  // translation of 1.5 along x, must not show up in them.
  expected[0].right = {0.75f, 0.0f, 0.0f};
  expected[0].up = {0.0f, 0.75f, 0.0f};
  expected[0].at = {0.0f, 0.0f, 0.75f};
  expected[0].pos = {0.0f, 0.0f, 0.0f};
  for (int b = 1; b < 9; ++b) {
    const int parent = parents[static_cast<std::size_t>(b)];
    expected[b] = LocalTimes(frame_->frame.transform[b], expected[parent]);
  }
  for (int b = 1; b < 9; ++b) {
    // Bone 5's node now holds bone 8's matrix, so there is nothing left to compare bone 5 with.
    if (b == 5) continue;
    const std::uint8_t node = mapping_[static_cast<std::size_t>(b)];
    ExpectSameBits(node == 0xFF ? buildmatrices_unattached[b] : matrices_[node], expected[b], b);
  }
}

// The override walk: disabled entries, overrides of bone 0 and second
// overrides of one bone must not hold back the overrides behind them.
TEST_F(BoneMatrices, OverridesApplyToTheirBoneWhateverStandsAheadOfThem) {
  float yaw40[4], yaw70[4], yaw10[4];
  YawQuat(40.0f, yaw40);
  YawQuat(70.0f, yaw70);
  YawQuat(10.0f, yaw10);
  const float none[3] = {0, 0, 0};
  struct Mod {
    int bone;
    const float* q;
    bool enabled;
  };
  struct Case {
    const char* name;
    std::vector<Mod> mods;
    int bone;           // the bone to look at
    const float* want;  // its world rotation, or null for the animated one
  };
  // The frame's rotations are all identity, so the expected turn is the override's or none. Bone 5
  // must read 40 degrees although bone 2 above it turns by 70, because these overrides set the
  // world rotation.
  const Case cases[] = {
      {"a disabled override ahead of an enabled one", {{2, yaw10, false}, {4, yaw40, true}}, 4, yaw40},
      {"the disabled override itself", {{2, yaw10, false}, {4, yaw40, true}}, 2, nullptr},
      {"an override of bone 0 ahead", {{0, yaw10, true}, {3, yaw40, true}}, 3, yaw40},
      {"a second override of a bone ahead", {{2, yaw70, true}, {2, yaw10, true}, {5, yaw40, true}}, 5, yaw40},
      {"the first override of a bone applies", {{2, yaw70, true}, {2, yaw10, true}}, 2, yaw70},
  };
  for (const Case& c : cases) {
    // Drops the previous case's overrides, which point to transforms that went away with that
    // case.
    view_.numBoneMods = 0;
    std::vector<ChrCntl_Transform> transforms;
    transforms.reserve(c.mods.size());
    for (const Mod& m : c.mods) transforms.push_back(Pose({m.q[0], m.q[1], m.q[2], m.q[3]}, none));
    // Registers only after the whole list is filled: the view keeps each transform's address, and
    // a growing vector could move them.
    for (std::size_t i = 0; i < c.mods.size(); ++i) {
      ChrCntl_BoneMod_Register(&view_, &transforms[i], c.mods[i].bone, kChrCntlBoneMod_Rotation);
      if (!c.mods[i].enabled) ChrCntl_BoneMod_SetEnable(&view_, &transforms[i], false);
    }
    BuildFrame();
    const float id[4] = {0, 0, 0, 1};
    ExpectRows(Bone(c.bone), RotationOf(c.want != nullptr ? c.want : id), c.name);
  }
}

TEST_F(BoneMatrices, RelativeRotationsTurnTheBoneInItsOwnSpaceAbsoluteOnesSetItsWorldRotation) {
  float parentYaw[4], ownYaw[4], turn[4];
  YawQuat(30.0f, parentYaw);
  YawQuat(15.0f, ownYaw);
  YawQuat(20.0f, turn);
  frame_->frame.transform[2] = Pose({parentYaw[0], parentYaw[1], parentYaw[2], parentYaw[3]}, {1, 0, 0});
  frame_->frame.transform[3] = Pose({ownYaw[0], ownYaw[1], ownYaw[2], ownYaw[3]}, {1, 0, 0});
  ChrCntl_Transform mod = Pose({turn[0], turn[1], turn[2], turn[3]}, {0, 0, 0});

  struct Case {
    const char* name;
    int flags;
    float worldYaw;
  };
  // Bone 2 turns by 30 and bone 3 by 15. The relative turn of 20 adds to both, giving 65, while
  // the absolute one replaces them and leaves 20.
  for (const Case& c : {Case{"relative rotation", kChrCntlBoneMod_Relative | kChrCntlBoneMod_Rotation, 65.0f},
                        Case{"absolute rotation", kChrCntlBoneMod_Rotation, 20.0f}}) {
    view_.numBoneMods = 0;
    ChrCntl_BoneMod_Register(&view_, &mod, 3, c.flags);
    BuildFrame();
    float want[4];
    YawQuat(c.worldYaw, want);
    ExpectRows(Bone(3), RotationOf(want), c.name);
  }
  // An absolute translation places the bone at the override's offset from
  // its parent, turned by the parent.
  view_.numBoneMods = 0;
  ChrCntl_Transform shift = Pose({0, 0, 0, 1}, {0.0f, 0.0f, 2.0f});
  ChrCntl_BoneMod_Register(&view_, &shift, 3, kChrCntlBoneMod_Translation);
  BuildFrame();
  const ZwMatrixTag& parent = Bone(2);
  // The expected value is built from the parent's at row alone, with no term for the parent's own
  // position.
  EXPECT_NEAR(Bone(3).pos.x, 2.0f * parent.at.x, kTolerance);
  EXPECT_NEAR(Bone(3).pos.z, 2.0f * parent.at.z, kTolerance);
}

TEST_F(BoneMatrices, TheOverrideListHoldsSixteenSortedByBone) {
  std::vector<ChrCntl_Transform> mods(17, Pose({0, 0, 0, 1}, {0, 0, 0}));
  // Among the first sixteen, bone 1 occurs three times and bone 2 three times, so the entries for
  // bone 3 start at index 6, in the order mods[1], mods[2]. The seventeenth names bone 1 and would
  // sort near the front, yet it is turned away because the list is full.
  const int bones[17] = {5, 3, 3, 1, 4, 2, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 1};
  for (int i = 0; i < 17; ++i) ChrCntl_BoneMod_Register(&view_, &mods[static_cast<std::size_t>(i)], bones[i], 0);
  ASSERT_EQ(view_.numBoneMods, 16) << "a seventeenth override is ignored";
  for (int i = 0; i < 16; ++i) {
    // The overrides were registered with flags 0, so the enabled bit comes from the registration
    // itself.
    EXPECT_EQ(view_.boneMods[i].flags & kChrCntlBoneMod_Enabled, kChrCntlBoneMod_Enabled);
    if (i > 0) {
      EXPECT_LE(view_.boneMods[i - 1].boneIndex, view_.boneMods[i].boneIndex);
    }
    EXPECT_NE(view_.boneMods[i].transform, &mods[16]);
  }
  // Overrides of one bone keep their registration order.
  EXPECT_EQ(view_.boneMods[6].transform, &mods[1]);
  EXPECT_EQ(view_.boneMods[7].transform, &mods[2]);
  ChrCntl_BoneMod_Unregister(&view_, &mods[1]);
  ChrCntl_BoneMod_Unregister(&view_, &mods[16]);  // never registered: nothing happens
  EXPECT_EQ(view_.numBoneMods, 15);
  for (int i = 0; i < 15; ++i) {
    EXPECT_NE(view_.boneMods[i].transform, &mods[1]);
    if (i > 0) {
      EXPECT_LE(view_.boneMods[i - 1].boneIndex, view_.boneMods[i].boneIndex);
    }
  }
}

TEST_F(BoneMatrices, BindingTypesTakeTheFrameTheBindingsOrAnotherBonesFinalMatrix) {
  TransformContents lift;
  lift.translation = {0.0f, 1.0f, 0.0f, 1.0f};
  // Bone 1 follows bone 4 (a higher index); bone 2 takes binding 0; bone 3
  // has an unknown type and holds still.
  Build(6, {lift}, {}, {1, 3, 2, 7, 1, 1}, {0, 4, 0, 0, 0, 0});
  float yaw[4];
  YawQuat(90.0f, yaw);
  frame_->frame.transform[4] = Pose({yaw[0], yaw[1], yaw[2], yaw[3]}, {1, 0, 0});
  // When bone 1 is reached, bone 4 is not built yet, so bone 1 stands at the root for the first
  // pass and gets its final matrix afterwards. Bones 2 and 3 are then at (0, 1, 0) and bone 4 at
  // (1, 1, 0), and bone 1's late move does not carry them along.
  BuildFrame();
  const ChrCntl_Transform identity = Pose({0, 0, 0, 1}, {0, 0, 0});
  // The build replaces these two poses by the identity in the frame itself: their x translation
  // goes from 1 to 0. A frame that has been built may no longer hold the poses it was given.
  for (int b : {1, 3}) {
    EXPECT_EQ(frame_->frame.transform[b].rotation[3], identity.rotation[3]) << "written into the frame";
    EXPECT_EQ(frame_->frame.transform[b].translation[0], 0.0f) << b;
  }
  // Bone 1: the binding's offset times bone 4's final matrix.
  const ZwMatrixTag& four = Bone(4);
  EXPECT_NEAR(Bone(1).pos.x, four.up.x + four.pos.x, kTolerance);
  EXPECT_NEAR(Bone(1).pos.y, four.up.y + four.pos.y, kTolerance);
  EXPECT_NEAR(Bone(1).pos.z, four.up.z + four.pos.z, kTolerance);
  ExpectRows(Bone(1), four, "bone 1 turns with bone 4");
  // Bone 2 sits one unit up from bone 1's first-pass place (the root).
  EXPECT_NEAR(Bone(2).pos.y, 1.0f, kTolerance);
  EXPECT_NEAR(Bone(3).pos.x - Bone(2).pos.x, 0.0f, kTolerance) << "identity: bone 3 sits on bone 2";
}

TEST_F(BoneMatrices, QueriesAnswerTheBuiltMatricesAndNothingForUnmappedBonesOrAFreshView) {
  BuildFrame();
  // Unmapped after the build, so it is the query that has to consult the mapping.
  mapping_[5] = 0xFF;
  ZwMatrixTag m;
  EXPECT_TRUE(ChrCntl_BuildMatrices_GetBoneMatrix(&view_, 3, &m));
  EXPECT_EQ(m.pos.x, Bone(3).pos.x);
  // The same query also fills a plain 4x4 array, with the position in row 3 and 1 in its last
  // column.
  float f[4][4];
  EXPECT_TRUE(ChrCntl_BuildMatrices_GetBoneMatrix(&view_, 3, &f));
  EXPECT_EQ(f[3][0], Bone(3).pos.x);
  EXPECT_EQ(f[3][3], 1.0f);
  ZwV3d p{7, 7, 7};
  EXPECT_TRUE(ChrCntl_BuildMatrices_GetBonePos(&view_, 3, &p));
  EXPECT_EQ(p.x, 3.0f);

  struct Case {
    const char* name;
    int bone;
    std::int32_t flags;
  };
  for (const Case& c : {Case{"an unmapped bone", 5, 0}, Case{"a bone past the skeleton", 60, 0},
                        Case{"a negative bone", -1, 0}, Case{"a fresh view", 3, kChrCntlView_Fresh}}) {
    view_.flags = c.flags;
    // A value that must disappear: a refused matrix query still writes the identity to its output.
    m.pos = ZwV3d{5, 5, 5};
    EXPECT_FALSE(ChrCntl_BuildMatrices_GetBoneMatrix(&view_, c.bone, &m)) << c.name;
    EXPECT_EQ(m.right.x, 1.0f) << c.name;
    EXPECT_EQ(m.pos.x, 0.0f) << c.name;
  }
  view_.flags = 0;
  EXPECT_FALSE(ChrCntl_BuildMatrices_GetBonePos(&view_, 5, &p));
  EXPECT_EQ(p.x + p.y + p.z, 0.0f);
}

TEST_F(BoneMatrices, LocatorsHangFromTheirBones) {
  LocatorContents hand;
  hand.name = "hand";
  hand.translation = {0.0f, 0.5f, 0.0f};
  hand.boneIndex = 2;
  LocatorContents spare;
  spare.name = "spare";
  spare.boneIndex = 1;
  // The wanted locator is second, so a lookup that answered the first entry would fail.
  Build(4, {}, {spare, hand});
  view_.uniformScale = 2.0f;
  BuildFrame();
  EXPECT_EQ(ChrCntl_Locator_IndexFromName(&view_, "hand"), 1);
  EXPECT_EQ(ChrCntl_Locator_IndexFromName(&view_, "spare"), 0);
  EXPECT_EQ(ChrCntl_Locator_IndexFromName(&view_, "foot"), -1);
  float p[3] = {0, 0, 0};
  ASSERT_TRUE(ChrCntl_Locator_GetPosition(&view_, 1, p));
  EXPECT_NEAR(p[0], Bone(2).pos.x, kTolerance);
  // The offset of 0.5 along y times the scale of 2.
  EXPECT_NEAR(p[1], 1.0f, kTolerance) << "the offset scales with its bone";
  // Two locators make 0 and 1 the valid indices. Unlike the bone queries, a refused locator query
  // leaves its output alone.
  for (int bad : {-1, 2}) {
    ZwMatrixTag m;
    m.pos = ZwV3d{4, 4, 4};
    EXPECT_FALSE(ChrCntl_Locator_GetMatrix(&view_, bad, &m)) << bad;
    EXPECT_EQ(m.pos.x, 4.0f) << "left unwritten";
  }
  view_.modelIndex = 1;
  EXPECT_EQ(ChrCntl_Locator_IndexFromName(&view_, "hand"), -1) << "no such skeleton";
}

TEST_F(BoneMatrices, TheBindPoseIsTheInverseOfEachMappedBonesInverseBindMatrix) {
  CharacterRecordContents c;
  c.skeletons.push_back(anim_test::ChainSkeleton(3));
  // Bone 1: a quarter turn about z and a shift; its inverse bind matrix is
  // the inverse of that.
  c.skeletons[0].invBindMats = {
      {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, -3, 0, 1},
      {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 0, 0, 1},
  };
  // The view is taken down before the character it was made from is replaced.
  view_.pSkeletonMapping = nullptr;
  Character_DeInitAnimViewInfo(&view_);
  character_ = anim_test::LoadCharacter(c);
  view_ = ChrCntl_AnimViewInfo_s{};
  ASSERT_EQ(1, Character_InitAnimViewInfo(&view_, nullptr, Character()));
  view_.flags = 0;
  view_.pMappedHierarchy = &hierarchy_;
  mapping_[2] = 0xFF;
  view_.pSkeletonMapping = mapping_.data();
  // The inverse of bone 1's entry has the transposed rotation, and its position is the negated
  // shift turned by that: -(0, -3, 0) becomes 3 * (-1, 0, 0) = (-3, 0, 0).
  ChrCntl_BuildMatrices_SetAnimationFrameMatricesToBindPose(&view_);
  // Bone 1's bind matrix: rotation (0 1 0 / -1 0 0 / 0 0 1), position (-3, 0, 0).
  EXPECT_NEAR(Bone(1).right.y, 1.0f, kTolerance);
  EXPECT_NEAR(Bone(1).up.x, -1.0f, kTolerance);
  EXPECT_NEAR(Bone(1).pos.x, -3.0f, kTolerance);
  EXPECT_NEAR(Bone(1).pos.y, 0.0f, kTolerance);
  EXPECT_NEAR(Bone(0).right.x, 1.0f, kTolerance);
  EXPECT_EQ(Bone(2).pos.x, 99.0f) << "an unmapped bone is skipped";
}

}  // namespace

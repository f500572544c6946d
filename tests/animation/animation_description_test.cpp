// Descriptions of a character and its motions: the record and bank they
// write load, the skeleton's inverse bind matrices undo the rest pose, their
// motions decode the described keys (linear between keys, held outside them,
// rest poses for bones without keys, only the bones of the motion's filter)
// in every encoding, and each fault is reported with its line.
#include "writers/animation_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "anim_fixture.h"
#include "animation/anim_frame.h"
#include "animation/anim_tree.h"
#include "animation/chr_cntl_character.h"
#include "animation/motion_decode.h"
#include "animation/transition.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"

namespace {

namespace W = quillmoor::writers;

// The descriptions give roll in degrees and MotionKey takes radians, so an expected 40 becomes
// about 0.698 before it is turned into a quaternion.
constexpr float kDeg = 3.14159265358979f / 180.0f;

// Five bones: root, spine below it, arm and hand below the spine, a leg
// below the root. Filter 2 is the spine's subtree.
constexpr const char* kHeader = R"(character {11223344-5566-7788-99AA-BBCCDDEEFF00}
scale 2
skeleton "body"
  bone "root"
  bone "spine" parent "root" at 0 1 0
  bone "arm"   parent "spine" at 0.5 0 0
  bone "hand"  parent "arm" at 0.25 0 0
  bone "leg"   parent "root" at 0 -1 0
end
filter 1 "root"
filter 2 "spine"
state "stand"
)";

// Load parses a description, loads its character record and its bank from the parsed contents, and
// Pose then samples one bone of one motion. The bank is loaded but not attached, so a test that
// looks up state nodes must attach it to the character first and detach it again before TearDown.
// Tests that go through several encodings call TearDown and SetUp themselves to get a fresh blend
// stack and character for each.
class AnimationDescriptionTest : public ::testing::Test {
 protected:
  // One allocator serves the blend stack, Character_Init and Character_DeInit, so whatever the
  // character allocates goes back to where it came from.
  static KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

  // The blend stack has to exist before Pose constructs its first frame.
  void SetUp() override { ChrCntl_AnimFrame_CreateBlendStack(4, Heap()); }
  // The order matters: the bank goes first, then the character is shut down while chr_ still holds
  // the bytes it lives in, and the blend stack goes last.
  void TearDown() override {
    bank_.reset();
    // character_ stays null until a Load gets past its parse, so this also covers the TearDown
    // that some tests call before their first Load.
    if (character_ != nullptr) KZ::WQT::Character_DeInit(character_, Heap());
    ChrCntl_AnimFrame_DestroyBlendStack();
  }

  // Puts the motions text after kHeader. The header already declares the state "stand" as state 0,
  // so states that a test adds start at index 1, and its motions start at index 0.
  void Load(const std::string& motions) {
    std::string error;
    ASSERT_TRUE(W::ParseAnimationDescription(std::string(kHeader) + motions, &desc_, &error)) << error;
    // chr_ owns the record's bytes and character_ merely points into them, so chr_ may not be
    // replaced or released while the character is still in use.
    chr_ = anim_test::LoadCharacter(desc_.character);
    character_ = reinterpret_cast<ChrCntl_ChrInfo_s*>(chr_->data);
    KZ::WQT::Character_Init(character_, Heap());
    bank_ = anim_test::LoadBank(desc_.bank);
  }

  // Bone `bone` of motion `motion` at `frame`, built through its filter.
  ChrCntl_Transform Pose(int motion, float frame, int bone, bool* connected = nullptr) {
    // The motion stores its filter as an id rather than a pointer, so the filter has to be looked
    // up in the character before a frame can be built.
    const ChrCntl_MotionRef_s* ref = bank_->Header()->Motion(motion);
    const KZ::WQT::SkeletonFilterRef* filter =
        KZ::WQT::Character_GetSkeletonFilterById(character_, ref->skeletonFilterId);
    EXPECT_NE(nullptr, filter);
    ChrCntl_AnimFrameRef* f =
        ChrCntl_AnimFrame_ConstructFrame(nullptr, ref, filter, character_->skeletons.get(), frame);
    EXPECT_NE(nullptr, f);
    // EXPECT_NE records the failure but lets the function go on, so this return keeps the lines
    // below from following a null frame. *connected is left as the caller set it.
    if (f == nullptr) return {};
    // Tells whether the motion's filter covers the bone at all. A caller needs this because a
    // transform is returned for an uncovered bone too.
    if (connected != nullptr) *connected = f->sfRef.m_filter.IsConnected(bone);
    // Copied by value before the stack is reset, so the result does not depend on the frame's
    // storage once Pose returns.
    const ChrCntl_Transform t = f->frame.transform[bone];
    ChrCntl_AnimFrame_ResetStack();
    return t;
  }

  // Kept after loading, so that tests can compare what was parsed with what the loaded record and
  // bank hold.
  W::AnimationDescription desc_;
  std::unique_ptr<anim_test::Blob> chr_;
  // Not owned: it points into chr_->data, and TearDown shuts it down before chr_ is destroyed with
  // the fixture.
  ChrCntl_ChrInfo_s* character_ = nullptr;
  std::unique_ptr<anim_test::LoadedBank> bank_;
};

TEST_F(AnimationDescriptionTest, RecordHoldsTheSkeletonFiltersAndNameId) {
  // Two frames and no keys are enough here, since the checks look at the character, its filters
  // and the header's state, not at poses.
  Load("motion \"m\" 2 uncompressed filter 1\nend\n");
  EXPECT_EQ(2.0f, float{character_->baseScale});
  ASSERT_EQ(1, character_->numSkeletons);
  const ChrCntl_Skeleton_s& s = character_->skeletons.get()[0];
  EXPECT_EQ(TULM::Common::HashString_SDBM("body"), static_cast<std::uint32_t>(s.nameID));
  ASSERT_EQ(5, s.numBones);
  // Parents are indices in order of declaration, with -1 for a root. The leg is declared last but
  // hangs from bone 0, so its entry is 0 and not 3.
  const int parents[] = {-1, 0, 1, 2, 0};
  for (int b = 0; b < 5; ++b) EXPECT_EQ(parents[b], s.bones.get()[b].parent) << b;
  // A filter takes the named bones' whole subtrees.
  const KZ::WQT::SkeletonFilterRef* upper = KZ::WQT::Character_GetSkeletonFilterById(character_, 2);
  ASSERT_NE(nullptr, upper);
  // The bank carries the name id of the character it was described with, and both sides have to
  // agree.
  EXPECT_EQ(desc_.character.nameID, desc_.bank.chrInfoNameID);
  ASSERT_EQ(2u, desc_.character.filters.size());
  // Filter 1 names the root alone and still connects five bones, while filter 2 names the spine
  // and leaves out the root (0) and the leg (4).
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), desc_.character.filters[0].connected);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), desc_.character.filters[1].connected);
  // The state "stand" has no tree in the header, yet it is written to the bank as a state of its
  // own.
  ASSERT_EQ(1, bank_->Header()->numStates);
  EXPECT_STREQ("stand", bank_->Header()->State(0)->stateName.get());
}

// The rest pose is the bones' offsets added up from the root; each bone's
// inverse bind matrix is the pure translation that takes its rest position
// back to the origin, so a skin bound at the rest pose stays where it is.
TEST_F(AnimationDescriptionTest, InverseBindMatricesUndoEachBonesRestPosition) {
  Load("motion \"m\" 2 uncompressed filter 1\nend\n");
  const ChrCntl_Skeleton_s& s = character_->skeletons.get()[0];
  ASSERT_TRUE(s.invBindMats);
  // Rest positions in the skeleton's space, not the offsets of the description: the hand is at
  // spine (0, 1, 0) plus arm (0.5, 0, 0) plus its own (0.25, 0, 0), which gives (0.75, 1, 0).
  const struct {
    const char* bone;
    float rest[3];
  } bones[] = {
      {"root", {0, 0, 0}}, {"spine", {0, 1, 0}}, {"arm", {0.5f, 1, 0}}, {"hand", {0.75f, 1, 0}}, {"leg", {0, -1, 0}},
  };
  for (int b = 0; b < 5; ++b) {
    SCOPED_TRACE(bones[b].bone);
    const ChrCntl_MatrixData_s& m = s.invBindMats.get()[b];
    // The translation sits in the fourth row, so the first three rows must be those of an identity
    // matrix, with 0 in their last column.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(r == c ? 1.0f : 0.0f, float{m.m[r][c]}) << r << "," << c;
    // For the hand this row must read -0.75, -1, 0. A zero coordinate gives -0.0 on the expected
    // side, which compares equal to 0.0.
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(-bones[b].rest[c], float{m.m[3][c]}) << c;
    EXPECT_EQ(1.0f, float{m.m[3][3]});
  }
}

TEST_F(AnimationDescriptionTest, EveryEncodingDecodesTheDescribedKeys) {
  const struct {
    const char* encoding;
    // Compared with the absolute quaternion dot product, not with an angle. The dot is the cosine
    // of half the turn between the two rotations, so 2e-3 accepts a difference of up to about 7
    // degrees.
    float rotationTolerance;
    float translationTolerance;
    bool fractional;  // decodes between whole frames
  } encodings[] = {
      {"uncompressed", 1e-5f, 1e-5f, false},  {"ska", 2e-3f, 2e-3f, false},
      {"ska_packed", 2e-3f, 2e-3f, false},    {"tricky", 2e-3f, 2e-3f, true},
      {"tricky_noscale", 2e-3f, 2e-3f, true},
  };
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.encoding);
    // gtest has already run SetUp for this body, so it is undone first. Without the pair, the
    // character of the previous encoding would still be initialised when Load replaces its bytes.
    TearDown();
    SetUp();
    // The root walks 2 m over frames 0-10, then stands; the arm swings 0 -> 40 -> 0
    // degrees of roll over frames 5-9-13 and holds its first key before frame 5.
    Load(std::string("motion \"walk\" 20 ") + e.encoding + " filter 1 loop\n" +
         "  key \"root\" 0 0 0 0 0 0 0\n"
         "  key \"root\" 10 0 0 0 0 0 2\n"
         "  key \"arm\" 5 0 0 0\n"
         "  key \"arm\" 9 0 0 40\n"
         "  key \"arm\" 13 0 0 0\n"
         "end\n");
    ASSERT_EQ(1, bank_->Header()->numMotions);
    const ChrCntl_MotionRef_s* ref = bank_->Header()->Motion(0);
    // The motion's id is the SDBM hash of its name. The field is signed, hence the cast before
    // comparing.
    EXPECT_EQ(TULM::Common::HashString_SDBM("walk"), static_cast<std::uint32_t>(ref->id));
    EXPECT_EQ(1, ref->isLooping);
    EXPECT_EQ(20, ref->motion.numFrames);

    // Worked out from the keys: at frame 4 the root has gone 2 * 4 / 10 = 0.8, at frame 7 the arm
    // is halfway from 0 to 40, and at frame 12 it has a quarter of the way back left, 10 degrees.
    // Frame 19 is the last of the 20 and shows that the final keys are held.
    const struct {
      float frame;
      float rootZ;
      float armRollDegrees;
    } poses[] = {{0, 0, 0}, {4, 0.8f, 0}, {7, 1.4f, 20}, {9, 1.8f, 40}, {12, 2, 10}, {19, 2, 0}};
    for (const auto& p : poses) {
      SCOPED_TRACE(p.frame);
      // Bones are numbered in the order of kHeader: 0 root, 1 spine, 2 arm, 3 hand, 4 leg.
      const ChrCntl_Transform root = Pose(0, p.frame, 0);
      EXPECT_NEAR(p.rootZ, root.translation[2], e.translationTolerance);
      const ChrCntl_Transform arm = Pose(0, p.frame, 2);
      W::MotionKey key;
      // Only the roll is set, since the arm's keys have zero pitch and yaw. The expected
      // quaternion comes from the writer's own conversion, so both sides share one rotation order.
      key.roll = p.armRollDegrees * kDeg;
      const std::array<float, 4> q = W::MotionKeyRotation(key);
      // A quaternion and its negative are the same rotation, so the sign of the dot product is
      // dropped. A result of 1 means that the rotations agree.
      const float dot = std::fabs(q[0] * arm.rotation[0] + q[1] * arm.rotation[1] + q[2] * arm.rotation[2] +
                                  q[3] * arm.rotation[3]);
      EXPECT_NEAR(1.0f, dot, e.rotationTolerance);
      // Keys without a translation and bones without keys keep the rest offsets.
      EXPECT_NEAR(0.5f, arm.translation[0], e.translationTolerance);
      EXPECT_NEAR(-1.0f, Pose(0, p.frame, 4).translation[1], e.translationTolerance);
      EXPECT_NEAR(0.25f, Pose(0, p.frame, 3).translation[0], e.translationTolerance);
    }
    // Frame 2.5 of the root's walk lies at 2 * 2.5 / 10 = 0.5. The other encodings are skipped, as
    // they are not expected to give a value between whole frames.
    if (e.fractional) {
      EXPECT_NEAR(0.5f, Pose(0, 2.5f, 0).translation[2], e.translationTolerance);
    }
  }
}

TEST_F(AnimationDescriptionTest, AFilteredMotionHoldsOnlyItsFiltersBones) {
  // The uncompressed encoding cannot be in this list: it needs a filter made of the skeleton's
  // first bones, and filter 2 starts at bone 1.
  for (const char* encoding : {"ska", "ska_packed", "tricky"}) {
    SCOPED_TRACE(encoding);
    TearDown();
    SetUp();
    // The keys move the hand to y 0.5, where its rest offset has y 0, so a decoder that fell back
    // to the rest pose would be noticed. Both keys are equal, which makes frame 1 independent of
    // interpolation.
    Load(std::string("motion \"wave\" 4 ") + encoding + " filter 2\n" +
         "  key \"hand\" 0 0 0 0 0.25 0.5 0\n"
         "  key \"hand\" 3 0 0 0 0.25 0.5 0\n"
         "end\n");
    // Starts as true, so the first check can pass only if Pose really wrote the answer.
    bool connected = true;
    Pose(0, 1.0f, 0, &connected);
    EXPECT_FALSE(connected);
    Pose(0, 1.0f, 4, &connected);
    EXPECT_FALSE(connected);
    const ChrCntl_Transform hand = Pose(0, 1.0f, 3, &connected);
    EXPECT_TRUE(connected);
    EXPECT_NEAR(0.5f, hand.translation[1], 2e-3f);
    // The arm is inside the filter but has no keys, so it has to come out at its rest offset.
    EXPECT_NEAR(0.5f, Pose(0, 1.0f, 2).translation[0], 2e-3f);
  }
}

TEST(AnimationDescription, FaultsAreReportedWithTheirLine) {
  const std::string skeleton =
      "character {11223344-5566-7788-99AA-BBCCDDEEFF00}\nskeleton \"s\"\n  bone \"a\"\n"
      "  bone \"b\" parent \"a\"\nend\nfilter 1 \"a\"\nfilter 2 \"b\"\n";
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"skeleton \"s\"\n", "line 1: the description begins with 'character GUID', not 'skeleton'"},
      {"character 12\n", "line 1: usage: character {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"},
      {"character {11223344-5566-7788-99AA-BBCCDDEEFF00}\n", "the description has no skeleton"},
      {"character {11223344-5566-7788-99AA-BBCCDDEEFF00}\nskeleton \"s\"\n  bone \"a\"\n",
       "line 2: the skeleton block is not closed with 'end'"},
      {"character {11223344-5566-7788-99AA-BBCCDDEEFF00}\nskeleton \"s\"\nend\n",
       "line 3: a skeleton needs at least one bone"},
      {"character {11223344-5566-7788-99AA-BBCCDDEEFF00}\nskeleton \"s\"\n  bone \"b\" parent \"a\"\n",
       "line 3: no bone \"a\" (bones are given before they are used)"},
      {"character {11223344-5566-7788-99AA-BBCCDDEEFF00}\nskeleton \"s\"\n  bone \"a\"\n  bone \"a\"\n",
       "line 4: a second bone \"a\""},
      {"character {11223344-5566-7788-99AA-BBCCDDEEFF00}\nskeleton \"s\"\n  bone \"a\" at 1 2\n",
       "line 3: usage: bone \"NAME\" [parent \"NAME\"] [at X Y Z]"},
      {skeleton + "filter 1 \"b\"\n", "line 8: a second filter 1"},
      {skeleton + "filter 3 \"c\"\n", "line 8: no bone \"c\" (bones are given before they are used)"},
      {skeleton + "motion \"m\" 0 ska filter 1\n", "line 8: a motion has 1 to 4095 frames, not \"0\""},
      {skeleton + "motion \"m\" 4 zip filter 1\n", "line 8: unknown encoding 'zip'"},
      {skeleton + "motion \"m\" 4 ska\n",
       "line 8: a motion names the skeleton filter it animates ('filter ID')"},
      {skeleton + "motion \"m\" 4 uncompressed filter 2\n",
       "line 8: an uncompressed motion needs a filter of the skeleton's first bones, not filter 2"},
      {skeleton + "motion \"m\" 4 ska filter 9\n",
       "line 8: no filter 9 (filters are given before they are used)"},
      {skeleton + "motion \"m\" 4 ska filter 1\nend\nmotion \"m\" 4 ska filter 1\n",
       "line 10: a second motion \"m\""},
      // Names hash without case.
      {skeleton + "motion \"m\" 4 ska filter 1\nend\nmotion \"M\" 4 ska filter 1\n",
       "line 10: motion \"M\" has the id of \"m\""},
      {skeleton + "motion \"m\" 4 ska filter 1\n  key \"a\" 4 0 0 0\n",
       "line 9: a key's frame is 0 to 3, not \"4\""},
      {skeleton + "motion \"m\" 4 ska filter 2\n  key \"a\" 1 0 0 0\n",
       "line 9: bone \"a\" is not in the motion's filter 2"},
      {skeleton + "motion \"m\" 4 ska filter 1\n  key \"a\" 2 0 0 0\n  key \"a\" 2 0 0 0\n",
       "line 10: a bone's keys go in ascending frames"},
      {skeleton + "motion \"m\" 4 ska filter 1\n  key \"a\" 2 0 0\n",
       "line 9: usage: key \"BONE\" FRAME PITCH YAW ROLL [X Y Z]"},
      {skeleton + "motion \"m\" 4 ska filter 1\n  key \"a\" 2 0 0 x\n", "line 9: \"x\" is not a number"},
      {skeleton + "motion \"m\" 4 ska filter 1\n", "line 8: the motion block is not closed with 'end'"},
      {skeleton + "end\n", "line 8: 'end' closes no block"},
      {skeleton + "skeleton \"t\"\n", "line 8: a character has one skeleton here"},
      {skeleton + "tree \"t\"\n  motion \"m\"\n",
       "line 9: no motion \"m\" (motions are given before the trees that play them)"},
      {skeleton + "tree \"t\"\n  spin\n", "line 9: unknown anim node 'spin'"},
      {skeleton + "tree \"t\"\nend\n", "line 9: a tree needs a root node"},
      {skeleton + "tree \"t\"\n  stitch\n  stitch\n", "line 10: a tree has one root node"},
      {skeleton + "tree \"t\"\n  blend\n", "line 9: 'blend' needs 1 numbers"},
      {skeleton + "tree \"t\"\n  stitch loud\n", "line 9: unknown word 'loud' on a 'stitch' node"},
      {skeleton + "tree \"t\"\n  sequence\n  end\n", "line 8: the tree block is not closed with 'end'"},
      {skeleton + "rule any \"t\" soon\n", "line 8: unknown rule option 'soon'"},
      {skeleton + "rule any \"t\" out sideways\n", "line 8: unknown blend type 'sideways'"},
      {skeleton + "rule any \"t\"\n  when maybe\n", "line 9: unknown condition 'maybe'"},
      {skeleton + "rule any \"t\"\n  when constant 1\n  when constant 0\n",
       "line 10: a rule has one condition"},
      {skeleton + "rule any \"t\"\n  event 2 \"e\" colour 3\nend\n",
       "line 9: unknown event parameter 'colour'"},
  };
  for (const auto& c : cases) {
    // A fresh description and message for each case, so nothing left by an earlier failure can
    // affect the next parse or comparison.
    W::AnimationDescription d;
    std::string error;
    EXPECT_FALSE(W::ParseAnimationDescription(c.text, &d, &error)) << c.text;
    // The whole message is compared, so a change of wording in the parser has to be made here too.
    // The text is printed because the cases have no names.
    EXPECT_EQ(c.error, error) << c.text;
  }
}

TEST(AnimationDescription, ASkeletonStopsAtTheLibrarysBoneLimit) {
  // The block is left open, so the same text can be finished in two ways below: with 'end' alone,
  // or with one bone more.
  std::string text = "character {11223344-5566-7788-99AA-BBCCDDEEFF00}\nskeleton \"s\"\n  bone \"b0\"\n";
  // Starts at 1 because b0 is already in the text, which makes 130 bones, b0 to b129, in a single
  // chain.
  for (int b = 1; b < 130; ++b)
    text += "  bone \"b" + std::to_string(b) + "\" parent \"b" + std::to_string(b - 1) + "\"\n";
  W::AnimationDescription d;
  std::string error;
  EXPECT_TRUE(W::ParseAnimationDescription(text + "end\n", &d, &error)) << error;
  EXPECT_FALSE(W::ParseAnimationDescription(text + "  bone \"b130\"\nend\n", &d, &error));
  EXPECT_EQ("line 133: a skeleton holds at most 130 bones", error);
}

}  // namespace

// Trees, rules with a condition and events, and motion events read into the
// bank, which registers and gives the character its states and rules.
TEST_F(AnimationDescriptionTest, TreesRulesAndEventsReadIntoTheBank) {
  Load(R"(motion "idle" 10 uncompressed filter 1 loop
  event 4 "audio: play" text "breath" float 30 exclude 1 0
end
motion "wave" 6 uncompressed filter 1
end
tree "idle"
  event_check
    frame_rate 1 loops
      sequence
        motion "idle"
      end
    end
  end
end
tree "moves"
  random_select no_repeat fade 4
    motion "idle" weight 1
    blend 0.5 weight 2
      motion "idle"
      motion "wave"
    end
  end
end
rule "idle" "wave" blend 3 in hold_first
  when and
    greater
      variable 1
      constant 0.5
    end
    not
      constant 0
    end
  end
  event 0 "vfx: play" text "sparkle"
end
rule "wave" "idle" on end start 0.5 fraction
end
)");
  const W::MotionBankContents& b = desc_.bank;
  // "stand" from the header, then one state for each tree. The rules also mention "wave", which is
  // only a motion, and that adds no state.
  ASSERT_EQ(b.states.size(), 3u);
  ASSERT_TRUE(b.states[1].tree.has_value());
  const W::AnimNodeContents& root = *b.states[1].tree;
  EXPECT_EQ(root.kind, CHRCNTL_NODE_EVENT_CHECK);
  EXPECT_EQ(root.numFramesInstVarIndex, 0);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].childInfo, (std::vector<std::uint32_t>{1}));
  // The path runs event_check, frame_rate, sequence, motion. A motion node holds the motion's
  // index in the bank, and "idle" is described first.
  EXPECT_EQ(root.children[0].children[0].children[0].motion, 0);
  const W::AnimNodeContents& moves = *b.states[2].tree;
  EXPECT_EQ(moves.info,
            (std::vector<std::uint32_t>{1, 1, W::FloatWord(4)}));  // its choice after its own count
  // The weight is written on the blend's line but belongs to its place under random_select, so it
  // is kept in childInfo and not in the blend's own info. Both lists hold 32-bit integers, so
  // float values go in as words made by FloatWord.
  EXPECT_EQ(moves.children[1].childInfo, (std::vector<std::uint32_t>{W::FloatWord(2)}));
  EXPECT_EQ(b.maxInstVars, 6u);
  ASSERT_EQ(b.transitions.size(), 2u);
  const W::TransitionContents& up = b.transitions[0];
  // State ids are name hashes held in a signed field, so the expected hash is cast the same way.
  EXPECT_EQ(up.fromStateId, static_cast<std::int32_t>(TULM::Common::HashString_SDBM("idle")));
  EXPECT_EQ(up.duration, 3.0f);
  EXPECT_EQ(up.inType, CHRCNTL_HOLD_FIRST);
  ASSERT_TRUE(up.condition.has_value());
  EXPECT_EQ(up.condition->kind, CHRCNTL_COND_AND);
  ASSERT_EQ(up.condition->children.size(), 2u);
  // The path is and, then greater, then its second operand: the constant 0.5 that variable 1 is
  // compared with.
  EXPECT_EQ(up.condition->children[0].children[1].constant, 0.5f);
  ASSERT_EQ(up.events.size(), 1u);
  EXPECT_EQ(up.events[0].params[0].text, "sparkle");
  const W::TransitionContents& down = b.transitions[1];
  // The words 'on end' are stored as the negative event index -2.
  EXPECT_EQ(down.onEventIndex, -2);
  // The flags are compared as a whole, so 'fraction' must set this bit and nothing else may be
  // set.
  EXPECT_EQ(down.flags, kChrCntlTransition_ToFrameIsFraction);
  // 'exclude 1 0' gives first the index of the parameter that holds the time, then the history
  // slot. Parameter 0 is the text "breath", so index 1 reaches the float 30.
  const W::EventContents& breath = b.motions[0].events[0];
  EXPECT_EQ(breath.exclusionTimeIdx, 1);
  EXPECT_EQ(breath.exclusionHistoryIdx, 0);
  ASSERT_EQ(breath.params.size(), 2u);
  EXPECT_EQ(breath.params[1].value, W::FloatWord(30));

  // The bank registered: its trees hang from the character's states.
  Character_AttachMotionBank(bank_->Header(), character_);
  const ChrCntl_AnimNode_s* idle =
      KZ::WQT::Character_GetStateNode(character_, TULM::Common::HashString_SDBM("idle"));
  ASSERT_NE(idle, nullptr);
  EXPECT_TRUE(idle->IsHappy());
  ChrCntl_InstVars vars;
  // The nodes above the motion pass its length through unchanged: one motion of 10 frames in the
  // sequence, at frame rate 1.
  EXPECT_FLOAT_EQ(ChrCntl_AnimTree_EvalNumFrames(nullptr, idle, &vars), 10.0f);
  EXPECT_EQ(KZ::WQT::Character_GetNumOrderedTransitions(character_), 2);
  // TearDown releases the bank without detaching it, so the character has to let go of the bank's
  // states and rules here.
  Character_DetachMotionBank(bank_->Header(), character_);
}

// Ids written as themselves: a state stored under a name that hashes to its
// id (which the character then finds by that id), a rule between such
// states, a motion and the node that plays it; a named state with a raw
// state's id is refused.
TEST_F(AnimationDescriptionTest, RawIdsNameStatesMotionsAndRules) {
  // The motion's id is written with capitals and the tree's reference to it in lower case; both
  // are read as numbers, so they name the same motion.
  Load(R"(motion 0x1234ABCD 10 uncompressed filter 1 loop
end
tree 0x33639151
  motion 0x1234abcd
end
state 0x00000001
rule 0x33639151 "stand" on end
end
)");
  const W::MotionBankContents& b = desc_.bank;
  ASSERT_EQ(b.states.size(), 3u);
  // A state is stored by name, so an id written raw needs a name that hashes back to it. Without
  // one, the character could not find the state by that id.
  EXPECT_EQ(TULM::Common::HashString_SDBM(b.states[1].name.c_str()), 0x33639151u) << b.states[1].name;
  // rfind with position 0 tests for a prefix. The made name begins with the id in hexadecimal,
  // which keeps it recognisable.
  EXPECT_EQ(b.states[1].name.rfind("id_33639151_", 0), 0u) << b.states[1].name;
  EXPECT_EQ(TULM::Common::HashString_SDBM(b.states[2].name.c_str()), 0x00000001u) << b.states[2].name;
  ASSERT_EQ(b.motions.size(), 1u);
  EXPECT_EQ(b.motions[0].id, 0x1234ABCDu);
  EXPECT_EQ(b.states[1].tree->motion, 0);
  ASSERT_EQ(b.transitions.size(), 1u);
  // One end of the rule is a raw id and the other a quoted name, and both end up as plain state
  // ids.
  EXPECT_EQ(b.transitions[0].fromStateId, 0x33639151);
  EXPECT_EQ(b.transitions[0].toStateId, static_cast<std::int32_t>(TULM::Common::HashString_SDBM("stand")));
  Character_AttachMotionBank(bank_->Header(), character_);
  EXPECT_NE(KZ::WQT::Character_GetStateNode(character_, 0x33639151u), nullptr);
  Character_DetachMotionBank(bank_->Header(), character_);

  // A quoted "0x..." is a name like any other; a second state under one id
  // is refused, whichever way it is written.
  W::AnimationDescription other;
  std::string error;
  ASSERT_TRUE(W::ParseAnimationDescription(std::string(kHeader) + "state \"0x33639151\"\n", &other, &error)) << error;
  EXPECT_EQ(other.bank.states[1].name, "0x33639151");
  // Repeating the same raw id is refused as a second state, while the next case has two different
  // spellings that meet in one id and gets the message about a shared id.
  EXPECT_FALSE(W::ParseAnimationDescription(std::string(kHeader) + "state 0x33639151\nstate 0x33639151\n", &other,
                                            &error));
  EXPECT_NE(error.find("a second state"), std::string::npos) << error;
  EXPECT_FALSE(W::ParseAnimationDescription(
      std::string(kHeader) + "state " + W::NameHashingTo("x_", 0x2F4A0005) + "\nstate 0x2F4A0005\n", &other, &error));
  EXPECT_NE(error.find("has the id of"), std::string::npos) << error;
}

// A name found for an id hashes to it, starts with the stem, and is the
// same every time; ids reached by short tails take them.
TEST(AnimationDescription, NamesFoundForIdsHashToThem) {
  // Covers the ends of the 32-bit range and values with the top bit set, which are negative in the
  // signed id fields.
  const std::uint32_t ids[] = {0, 1, 0xFFFFFFFFu, 0x33639151u, 0xC1498544u, 0x80000000u};
  for (std::uint32_t id : ids) {
    const std::string name = W::NameHashingTo("id_", id);
    EXPECT_EQ(TULM::Common::HashString_SDBM(name.c_str()), id) << name;
    EXPECT_EQ(name.rfind("id_", 0), 0u) << name;
    EXPECT_EQ(W::NameHashingTo("id_", id), name);
  }
  EXPECT_EQ(W::NameHashingTo("", TULM::Common::HashString_SDBM("ab")), "ab");
  // The stem already hashes to the wanted id, so it comes back without a tail.
  EXPECT_EQ(W::NameHashingTo("idle", TULM::Common::HashString_SDBM("idle")), "idle");
}

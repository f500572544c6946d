/*
 * Checks how animation trees are counted and evaluated, one kind of node or rule at a time. Each
 * test builds small trees, loads them as the states of a bank and evaluates a state at a chosen
 * frame and previous frame. The leaves are mostly probes that record each call, so a test can see
 * which child played, at which local frame and rate. In a returned pose, entry 0 carries the
 * probe's frame and entry 1 its tag, so blends and sums can be read off as plain numbers; -1 in
 * entry 0 means no pose. State between evaluations lives in the instance variables, which some
 * tests keep across calls on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tree_fixture.h"

namespace {

using namespace tree_test;

using AnimTrees = TreeWorld;

// Registration refuses unknown kinds: the tests that evaluate them change a
// node of a loaded bank.
void SetKind(const ChrCntl_AnimNode_s* node, std::uint8_t kind) {
  // Use it only after Load: the write goes into the loaded bank's own data.
  const_cast<ChrCntl_AnimNode_s*>(node)->animFnIndex = kind;
}

TEST_F(AnimTrees, SequencesAndReversesPickTheChildAndItsOwnFrame) {
  const w::AnimNodeContents seq = Node(CHRCNTL_NODE_SEQUENCE, 0, {}, {Probe(1, 10), Probe(2, 20)});
  const w::AnimNodeContents rev = Node(CHRCNTL_NODE_REVERSE, 0, {}, {Probe(1, 10), Probe(2, 20)});
  Load({Bank({{"seq", seq}, {"rev", rev}})});
  // The children last 10 and 20 frames. In the sequence, frame 15 is the second child's frame 5.
  // The reverse counts back from 29: frame 0 is the second child's last frame, 19, and frame 25 is
  // 29 - 25 = 4 in the first child.
  const struct {
    const char* state;
    float frame;
    int child;
    float local;
    bool reversed;
  } cases[] = {
      {"seq", 3, 1, 3, false},   {"seq", 15, 2, 5, false},
      {"seq", 35, 2, 25, false},  // past the end: the last child
      {"rev", 0, 2, 19, true},   {"rev", 25, 1, 4, true},
  };
  for (const auto& c : cases) {
    // The record grows with every evaluation, so it has to be emptied before calls are counted.
    ProbeCalls().clear();
    const auto r = Eval(c.state, c.frame, c.frame - 1);
    ASSERT_EQ(ProbeCalls().size(), 1u) << c.state << " " << c.frame;
    EXPECT_EQ(ProbeCalls()[0].var, c.child) << c.state << " " << c.frame;
    EXPECT_FLOAT_EQ(r[0], c.local) << c.state << " " << c.frame;
    EXPECT_EQ((ProbeCalls()[0].flags & kChrCntlEval_Reversed) != 0, c.reversed);
  }
}

TEST_F(AnimTrees, FrameCountsOfEachKind) {
  const auto loops = std::vector<std::uint32_t>{1};
  // Ranges count both ends, so 3 to 7 is 5 frames, and a range that runs beyond the child is cut
  // to the child's 10. A one-shot of 10 frames has 9 steps: at rate 2 that makes 9 * 2 + 1 = 19,
  // and at rate 1.5 it makes 14.5, rounded up to 15. A loop is simply 10 * 1.5. The repeat counts
  // one pass of 4 + 6, since its number of repeats has not been drawn yet.
  const struct {
    const char* name;
    w::AnimNodeContents tree;
    float frames;
  } cases[] = {
      {"sequence", Node(CHRCNTL_NODE_SEQUENCE, 0, {}, {Probe(1, 10), Probe(2, 20)}), 30},
      {"overlay takes the shorter", Node(CHRCNTL_NODE_OVERLAY, 0, {}, {Probe(1, 40), Probe(2, 20)}), 20},
      {"add takes the longest", Node(CHRCNTL_NODE_ADD, 0, {}, {Probe(1, 7), Probe(2, 12), Probe(3, 9)}), 12},
      {"frame rate rounds a one-shot", Node(CHRCNTL_NODE_FRAME_RATE, 0, {F(1.5f)}, {Probe(1, 10)}), 15},
      {"frame rate of a loop", Node(CHRCNTL_NODE_FRAME_RATE, 0, {F(1.5f)}, {Probe(1, 10, loops)}), 15},
      {"frame rate 2 of a one-shot", Node(CHRCNTL_NODE_FRAME_RATE, 0, {F(2.0f)}, {Probe(1, 10)}), 19},
      {"frame range", Node(CHRCNTL_NODE_FRAME_RANGE, 0, {F(3), F(7)}, {Probe(1, 10)}), 5},
      {"frame range within the child", Node(CHRCNTL_NODE_FRAME_RANGE, 0, {F(0), F(40)}, {Probe(1, 10)}), 10},
      {"blend interpolates lengths", Node(CHRCNTL_NODE_BLEND, 0, {F(0.5f)}, {Probe(1, 10), Probe(2, 30)}),
       20},
      {"blend at 0 is A", Node(CHRCNTL_NODE_BLEND, 0, {F(0.0f)}, {Probe(1, 10), Probe(2, 30)}), 10},
      {"repeat", Node(CHRCNTL_NODE_REPEAT, 0, {I(5), I(5), F(2), F(2)}, {Probe(1, 4), Probe(2, 6)}), 10},
      {"in-tree transition",
       Node(CHRCNTL_NODE_TRANSITION, 0, {F(2), F(15), I(0), I(0), I(0)}, {Probe(1, 10), Probe(2, 12)}), 17},
      {"in-tree transition holding",
       Node(CHRCNTL_NODE_TRANSITION, 0, {F(2), F(5), I(0), I(1), I(0)}, {Probe(1, 10), Probe(2, 12)}), 19},
      {"primary",
       [] {
         // Starts as a motion node and is turned into a primary one with the range 4 to 9, which
         // counts 6 frames although the motion has 30.
         w::AnimNodeContents p = Motion(0, 0);
         p.kind = CHRCNTL_NODE_PRIMARY;
         p.info = {F(4), F(9), F(1)};
         return p;
       }(),
       6},
      {"motion", Motion(0, 0), 30},
      {"stitch", Node(CHRCNTL_NODE_STITCH, 0, {}, {}), 1},
      {"select frame", Node(CHRCNTL_NODE_VARIABLE_SELECT_FRAME, 0, {I(1), F(0), F(1), I(5)}, {Probe(1, 10)}),
       1},
      {"kind 26", Node(CHRCNTL_NODE_SEQUENCE, 0, {}, {Probe(1, 10)}), 1},
  };
  std::vector<w::StateContents> states;
  for (const auto& c : cases) states.push_back({c.name, c.tree});
  Load({Bank(states, {}, {ClockMotion("clock", 30, true, 1)})});
  // Was loaded as a sequence over a 10-frame child. Once the kind is unknown, the count falls to 1
  // and the child no longer matters.
  SetKind(Tree("kind 26"), 26);
  for (const auto& c : cases) {
    ChrCntl_InstVars vars;
    EXPECT_FLOAT_EQ(ChrCntl_AnimTree_EvalNumFrames(&view_, Tree(c.name), &vars), c.frames) << c.name;
    // The count is also stored in slot 0, where other tests read it back as the root's length.
    EXPECT_FLOAT_EQ(vars[0], c.frames) << c.name;
  }
  // Without hooks a ragdoll node counts no frames and gives no pose.
  view_.m_RagdollAnimFramesFnCallback = nullptr;
  // The probes are reached through these two callbacks. With both cleared, the child of the frame
  // range has no length and no pose, so the range gives 0 where it gave 5 above.
  view_.m_RagdollAnimFnCallback = nullptr;
  ChrCntl_InstVars vars;
  EXPECT_FLOAT_EQ(ChrCntl_AnimTree_EvalNumFrames(&view_, Tree("frame range"), &vars), 0.0f);
  EXPECT_EQ(Eval("frame range", 1, 0)[0], -1.0f);
}

TEST_F(AnimTrees, BlendsBringTheirChildrenToOneLength) {
  // Children of 10 and 30 frames, so that the weight alone decides the common length.
  const auto blend = [](float weight) {
    return Node(CHRCNTL_NODE_BLEND, 0, {F(weight)}, {Probe(1, 10), Probe(2, 30)});
  };
  Load({Bank({{"zero", blend(0.0f)}, {"one", blend(1.0f)}, {"half", blend(0.5f)}})});
  // Weight 0 plays only A and the node takes A's length; 1 only B.
  auto r = Eval("zero", 5, 4);
  ASSERT_EQ(ProbeCalls().size(), 1u);
  EXPECT_EQ(ProbeCalls()[0].var, 1);
  EXPECT_FLOAT_EQ(vars_[0], 10.0f);
  ProbeCalls().clear();
  Eval("one", 5, 4);
  ASSERT_EQ(ProbeCalls().size(), 1u);
  EXPECT_EQ(ProbeCalls()[0].var, 2);
  // At 0.5 both run at 20 frames: A slowed to half speed, B sped up by half.
  ProbeCalls().clear();
  r = Eval("half", 10, 9, kChrCntlEval_Outgoing);
  // Calls that only ask for a frame count are recorded too; they are left out so that just the two
  // played poses remain.
  std::vector<ProbeCall> played;
  for (const ProbeCall& c : ProbeCalls())
    if ((c.flags & kChrCntlEval_FrameCountProbe) == 0) played.push_back(c);
  ASSERT_EQ(played.size(), 2u);
  // The common length is 20, so at frame 10 A stands at 10 * 10 / 20 = 5 and B at 10 * 30 / 20 =
  // 15. The rates 0.5 and 1.5 are the same two ratios.
  EXPECT_FLOAT_EQ(played[0].frame, 5.0f);
  EXPECT_FLOAT_EQ(played[0].rate, 0.5f);
  EXPECT_FLOAT_EQ(played[1].frame, 15.0f);
  EXPECT_FLOAT_EQ(played[1].rate, 1.5f);
  EXPECT_FLOAT_EQ(r[0], 10.0f);  // halfway between the two poses
  EXPECT_FLOAT_EQ(vars_[0], 20.0f);
}

TEST_F(AnimTrees, OverlaysWrapTheirTopLayerAndCombinationsNeedBothInputs) {
  Load({Bank(
      {{"overlay", Node(CHRCNTL_NODE_OVERLAY, 0, {}, {Probe(1, 40), Probe(2, 20)})},
       {"add", Node(CHRCNTL_NODE_ADD, 0, {}, {Probe(1, 10), Probe(2, 10)})},
       {"add missing", Node(CHRCNTL_NODE_ADD, 0, {}, {Probe(1, 10), Node(CHRCNTL_NODE_STITCH, 2, {}, {})})},
       {"subtract three", Node(CHRCNTL_NODE_SUBTRACT, 0, {}, {Probe(1, 10), Probe(2, 10), Probe(3, 10)})}})});
  auto r = Eval("overlay", 25, 24);
  ASSERT_EQ(ProbeCalls().size(), 2u);
  // A loop of 20 frames repeats every 19, as its last frame is the same pose as its first: 25 - 19
  // = 6.
  EXPECT_FLOAT_EQ(ProbeCalls()[1].frame, 6.0f);  // 25 wrapped in a 20-frame loop
  EXPECT_NE(ProbeCalls()[1].flags & kChrCntlEval_OverlayLayer, 0);
  EXPECT_FLOAT_EQ(r[1], 2.0f);  // B's bone over A's
  r = Eval("add", 3, 2);
  EXPECT_FLOAT_EQ(r[1], 3.0f);  // tags 1 + 2
  EXPECT_FLOAT_EQ(r[0], 6.0f);
  // The second input is a stitch node that yields no pose, and the sum then yields none either; it
  // does not fall back to the first input.
  EXPECT_EQ(Eval("add missing", 3, 2)[0], -1.0f);
  r = Eval("subtract three", 3, 2);
  // Subtraction groups from the right: 1 - (2 - 3) = 2. Grouped from the left it would be -4.
  EXPECT_FLOAT_EQ(r[1], 1.0f - (2.0f - 3.0f));
  // Every intermediate frame went back to the stack.
  EXPECT_LE(gpAnimFrameBlendStack->m_CurAnimFrameCount, 1);
}

TEST_F(AnimTrees, SelectsChooseByChanceOrVariableAndRefuseOutOfRangeChoices) {
  const auto random =
      Node(CHRCNTL_NODE_RANDOM_SELECT, 0, {I(5), I(1), F(0)}, {Probe(1, 10, {F(1)}), Probe(2, 10, {F(1)})});
  const auto byVariable =
      Node(CHRCNTL_NODE_VARIABLE_SELECT, 0, {I(5), I(3), I(1), F(0)},
           {Probe(1, 10, {F(0), F(0.5f)}), Probe(2, 10, {F(0.5f), F(1)}), Probe(3, 10, {})});
  Load({Bank({{"random", random}, {"variable", byVariable}})});
  // Never the same child twice in a row when told so.
  ChrCntl_InstVars vars;
  const ChrCntl_AnimNode_s* tree = Tree("random");
  ChrCntl_AnimTree_EvalNumFrames(&view_, tree, &vars);
  int last = -1;
  for (int i = 0; i < 40; ++i) {
    ProbeCalls().clear();
    // The returned frames are never released one by one, so without this reset they would pile up
    // until the pool is empty.
    ChrCntl_AnimFrame_ResetStack();
    ASSERT_NE(AnimTree_Evaluate(&view_, tree, &vars, 0.0f, -1.0f, 0, 1.0f), nullptr);
    ASSERT_EQ(ProbeCalls().size(), 1u);
    EXPECT_NE(ProbeCalls()[0].var, last) << i;
    last = ProbeCalls()[0].var;
  }
  // A variable's value picks the first child whose range holds it.
  const struct {
    float value;
    int child;
  } byValue[] = {{0.25f, 1}, {0.5f, 1}, {0.75f, 2}, {3.0f, 1}};
  for (const auto& c : byValue) {
    VariableValue(3) = c.value;
    ProbeCalls().clear();
    Eval("variable", 1, 0);
    ASSERT_EQ(ProbeCalls().size(), 1u);
    EXPECT_EQ(ProbeCalls()[0].var, c.child) << c.value;
  }
  // A stored choice that is negative or not below the child count gives nothing.
  for (float stored : {-1.0f, 3.0f, 7.0f}) {
    ChrCntl_InstVars v;
    ChrCntl_AnimTree_EvalNumFrames(&view_, Tree("variable"), &v);
    // Slot 5 holds the choice, as the node's first parameter says. It is overwritten after the
    // count has been evaluated, so the evaluation meets the bad value.
    v[5] = stored;
    EXPECT_EQ(AnimTree_Evaluate(&view_, Tree("variable"), &v, 1.0f, 0.0f, 0, 1.0f), nullptr) << stored;
  }
}

// A new choice fades in over `duration` frames from the child left, frozen
// at the frame it was left on.
TEST_F(AnimTrees, ASelectCrossFadesFromTheChildItLeft) {
  // Slot 5 keeps the choice, variable 3 drives it, and the fade lasts 10 frames.
  const auto select = Node(CHRCNTL_NODE_VARIABLE_SELECT, 0, {I(5), I(3), I(0), F(10)},
                           {Probe(1, 10, {F(0), F(0.5f)}), Probe(2, 10, {F(0.5f), F(1)})});
  Load({Bank({{"select", select}}, {}, {ClockMotion("clock", 10, true, 9)})});
  view_.curMotion = banks_[0]->Header()->Motion(0);  // choices happen on a loop's first frame only
  const ChrCntl_AnimNode_s* tree = Tree("select");
  ChrCntl_InstVars vars;
  ChrCntl_AnimTree_EvalNumFrames(&view_, tree, &vars);
  // Uses the same instance variables on every call, so the choice and the fade carry over from one
  // frame to the next.
  const auto at = [&](float frame, float prev) {
    ChrCntl_AnimFrame_ResetStack();
    return Root(AnimTree_Evaluate(&view_, tree, &vars, frame, prev, 0, 1.0f));
  };
  VariableValue(3) = 0.25f;
  EXPECT_FLOAT_EQ(at(0, -1)[1], 1.0f);  // the first choice has nothing to fade from
  EXPECT_FLOAT_EQ(at(5, 4)[1], 1.0f);
  VariableValue(3) = 0.75f;
  EXPECT_FLOAT_EQ(at(6, 5)[1], 1.0f);  // no new loop: no new choice
  // Going from 9 back to 2 starts a new loop, so the second child is chosen and the first stays
  // frozen at frame 9. Two of ten fade frames have passed: x is 9 + 0.2 * (2 - 9) = 7.6 and the
  // tag 1.2. At frame 12 the fade is over and only the second child is left.
  const struct {
    float frame, prev, x, tag;
  } fade[] = {{2, 9, 9.0f + 0.2f * (2 - 9), 1.2f}, {6, 5, 9.0f + 0.6f * (6 - 9), 1.6f}, {12, 11, 12, 2}};
  for (const auto& c : fade) {
    const auto r = at(c.frame, c.prev);
    EXPECT_FLOAT_EQ(r[0], c.x) << c.frame;
    EXPECT_FLOAT_EQ(r[1], c.tag) << c.frame;
  }
}

// A repeat draws its count on its first frame, grows to that many units and
// plays its children as a sequence within each unit.
TEST_F(AnimTrees, RepeatsGrowByTheirCountAndWrapWithinAUnit) {
  Load({Bank(
      {{"repeat", Node(CHRCNTL_NODE_REPEAT, 0, {I(5), I(5), F(2), F(2)}, {Probe(1, 4), Probe(2, 6)})}})});
  const ChrCntl_AnimNode_s* tree = Tree("repeat");
  ChrCntl_InstVars vars;
  // Before the first frame no count has been drawn, so the length is a single unit of 4 + 6
  // frames.
  EXPECT_FLOAT_EQ(ChrCntl_AnimTree_EvalNumFrames(&view_, tree, &vars), 10.0f);
  const auto at = [&](float frame, float prev) {
    ProbeCalls().clear();
    ChrCntl_AnimFrame_ResetStack();
    return Root(AnimTree_Evaluate(&view_, tree, &vars, frame, prev, 0, 1.0f));
  };
  at(0, -1);
  // The lower and upper bounds are both 2, which makes the draw predictable. The two repeats come
  // on top of the first unit, so the length becomes 3 * 10 = 30.
  EXPECT_FLOAT_EQ(vars[5], 2.0f);
  EXPECT_FLOAT_EQ(vars[0], 30.0f);
  // The length has changed while the state is playing, and the view is flagged on that same frame.
  EXPECT_NE(view_.flags & kChrCntlView_ReevaluateFrames, 0);
  // A unit of 10 frames repeats every 9. Frame 16 is 16 - 9 = 7 within the unit, which is frame 3
  // of the second child after the first child's 4. Frame 25 is 25 - 18 = 7 and lands on the same
  // place.
  const struct {
    float frame;
    int child;
    float local;
  } cases[] = {{3, 1, 3}, {7, 2, 3}, {16, 2, 3}, {25, 2, 3}};
  for (const auto& c : cases) {
    const auto r = at(c.frame, c.frame - 1);
    ASSERT_EQ(ProbeCalls().size(), 1u) << c.frame;
    EXPECT_EQ(ProbeCalls()[0].var, c.child) << c.frame;
    EXPECT_FLOAT_EQ(r[0], c.local) << c.frame;
  }
}

TEST_F(AnimTrees, VariableFrameRatesStoreTheInverseOfTheirVariable) {
  Load({Bank({{"vfr", Node(CHRCNTL_NODE_VARIABLE_FRAME_RATE, 0, {I(4), I(2), I(1)}, {Probe(1, 10)})}})});
  // 0.5 and 2 are plainly inverted. The inverse of 0.00001 would be 100000 but is held at 10000.
  // Zero can't be inverted and has a value of its own, 1000, which is below that limit.
  const struct {
    float value;
    float stored;
  } cases[] = {{0.0f, 1000.0f}, {0.00001f, 10000.0f}, {0.5f, 2.0f}, {2.0f, 0.5f}};
  for (const auto& c : cases) {
    VariableValue(2) = c.value;
    ChrCntl_InstVars vars;
    ChrCntl_AnimTree_EvalVariables(&view_, Tree("vfr"), &vars);
    // Slot 4 is named by the node's first parameter, and the variable to invert by its second.
    EXPECT_FLOAT_EQ(vars[4], c.stored) << c.value;
  }
}

TEST_F(AnimTrees, EventCheckNodesSendTheirMotionsEventsUnlessOutgoing) {
  w::EventContents step;
  // The event sits at frame 3, so a step from 2 to 4 passes it and the later step from 4 to 6 does
  // not.
  step.frameNum = 3.0f;
  step.name = "step";
  const auto tree =
      Node(CHRCNTL_NODE_EVENT_CHECK, 0, {},
           {Node(CHRCNTL_NODE_FRAME_RATE, 1, {F(1)}, {Node(CHRCNTL_NODE_SEQUENCE, 2, {}, {Motion(0, 3)})})});
  Load({Bank({{"walk", tree}}, {}, {ClockMotion("walk", 10, false, 1, {step})})});
  // An outgoing evaluation still gives the pose at frame 4; only the event is held back. This call
  // comes first so that the empty event list proves it.
  EXPECT_FLOAT_EQ(Eval("walk", 4, 2, kChrCntlEval_Outgoing)[0], 4.0f);
  EXPECT_TRUE(SentEvents().empty());
  EXPECT_FLOAT_EQ(Eval("walk", 4, 2)[0], 4.0f);
  ASSERT_EQ(SentEvents().size(), 1u);
  EXPECT_EQ(SentEvents()[0].name, "step");
  Eval("walk", 6, 4);
  // Still the one event from before.
  EXPECT_EQ(SentEvents().size(), 1u);
}

TEST_F(AnimTrees, UnknownKindsAndMalformedRootsGiveNoFrame) {
  Load({Bank({{"kind 30", Node(CHRCNTL_NODE_SEQUENCE, 0, {}, {Node(CHRCNTL_NODE_STITCH, 1, {}, {})})},
              {"no children", Node(CHRCNTL_NODE_SEQUENCE, 0, {}, {})},
              {"placeholder", Node(0x80, 0, {}, {})}})});
  // Changes the child and leaves the root a valid sequence, so the unknown kind is met further
  // down the tree.
  SetKind(Tree("kind 30")->Child(0), 30);
  EXPECT_EQ(Eval("kind 30", 1, 0)[0], -1.0f);
  for (const char* state : {"no children", "placeholder"}) {
    EXPECT_FALSE(Tree(state)->IsHappy()) << state;
    // Entering such a state succeeds; the trouble shows only when the frame is calculated, as a
    // null result with the no-frame flag raised.
    ASSERT_TRUE(ChrCntl_Extensions_TransitionToStateById(&view_, Id(state), false, false)) << state;
    ChrCntl_AnimFrame_ResetStack();
    EXPECT_EQ(ChrCntl_AnimView_CalcFrame(&view_, nullptr), nullptr) << state;
    EXPECT_NE(view_.flags & kChrCntlView_NoFrame, 0) << state;
  }
  // The view is still in the last state of the loop, so the placeholder has to stay last in that
  // list.
  EXPECT_FLOAT_EQ(view_.numFrames, 1.0f);  // an empty placeholder counts one frame
}

TEST_F(AnimTrees, WholeFrameRatesSeeOnlyWholeFrames) {
  Load({Bank({{"int", Node(CHRCNTL_NODE_FRAME_RATE_INT, 0, {F(4)}, {Probe(1, 10)})}})});
  // Frame 6 at rate 4 is 6 / 4 = 1.5 in the child. The child is asked for whole frames only, and
  // mixing frames 1 and 2 half and half brings back 1.5.
  const auto r = Eval("int", 6, 5);  // 1.5 child frames: between 1 and 2
  for (const ProbeCall& c : ProbeCalls()) EXPECT_EQ(c.frame, std::trunc(c.frame)) << c.frame;
  EXPECT_FLOAT_EQ(r[0], 1.5f);
}

}  // namespace

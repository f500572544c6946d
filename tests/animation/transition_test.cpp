/*
 * Drives an animation view over small in-memory banks to pin down how state transitions are
 * ordered, chosen and blended, and which banks are refused. The playing tests build rules and
 * probe-leaf states, load them through the fixture, put the view in a start state, then force a
 * transition, have the rules considered or step frame by frame. Results are read back from the
 * view's state id, its three-slot ring of outgoing states and the recorded probe calls. The
 * refusal tests write a bank to bytes and hand them to the checker, some after changing a single
 * offset. Load has to run before view_, Tree or BankRule is used.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "animation/condition.h"
#include "tree_fixture.h"

namespace {

using namespace tree_test;

using Transitions = TreeWorld;

// A null from gives state id -1, a rule that names no source state. The default duration of 0
// suits tests that look at which rule fires and not at its blend.
w::TransitionContents Rule(const char* from, const char* to, float duration = 0.0f) {
  w::TransitionContents r;
  r.fromStateId = from != nullptr ? Id(from) : -1;
  r.toStateId = Id(to);
  r.duration = duration;
  return r;
}

// Probe states sit under a sequence root so that the root has the shape a
// state root must have.
w::StateContents Seq(const char* name, int var, float length) {
  // The root takes variable 0 and the probe takes var. Each state in a bank gets its own var, so a
  // recorded probe call tells which state was evaluated.
  return {name, Node(CHRCNTL_NODE_SEQUENCE, 0, {}, {Probe(var, length)})};
}

// Here i is the rule's place in its bank as written, not its place in the character's order. Tests
// compare the two by address.
ChrCntl_StateTransition_s* BankRule(const anim_test::LoadedBank& bank, int i) {
  return bank.Header()->transitions.get()[i].get();
}

TEST_F(Transitions, TheSmallerDestinationWinsThenBankOrderThenPlaceInTheBank) {
  // Ids: the test names are chosen by their hashes.
  const char* low = Id("b") < Id("c") ? "b" : "c";
  // Ids compare as signed 32-bit hashes, so the letters do not show which is smaller. Deriving
  // both names keeps the expectations right either way.
  const char* high = low[0] == 'b' ? "c" : "b";
  // Durations 3, 4 and 5 mark three rules with the same destination, so the ring can later tell
  // which one fired. Despite its name, late stands before early in the bank and has to win.
  w::TransitionContents late = Rule("a", low, 3.0f);
  w::TransitionContents early = Rule("a", low, 4.0f);
  Load({Bank({Seq("a", 1, 10), Seq("b", 2, 10), Seq("c", 3, 10)}, {Rule("a", high), late, early}),
        Bank({}, {Rule(nullptr, low, 5.0f)})});
  ASSERT_EQ(KZ::WQT::Character_GetNumOrderedTransitions(character_), 4);
  const ChrCntl_StateTransition_s* first = KZ::WQT::Character_GetOrderedTransition(character_, 0);
  EXPECT_EQ(first, BankRule(*banks_[0], 1));  // the lower destination, first in its bank
  EXPECT_EQ(KZ::WQT::Character_GetOrderedTransition(character_, 1), BankRule(*banks_[0], 2));
  EXPECT_EQ(KZ::WQT::Character_GetOrderedTransition(character_, 2), BankRule(*banks_[1], 0));
  EXPECT_EQ(KZ::WQT::Character_GetOrderedTransition(character_, 3), BankRule(*banks_[0], 0));

  // The switch from nothing fills ring slot 0, so the rule that fires next is recorded in slot 1,
  // with its own duration of 3.
  ChrCntl_Transition_ChangeStateWithoutTransition(&view_, Id("a"), false, 0.0f);
  EXPECT_EQ(ChrCntl_Transition_ConsiderTransitions(&view_, ChrCntl_StateTransition_s::kEveryAdvance), 1);
  EXPECT_EQ(view_.stateId, Id(low));
  EXPECT_FLOAT_EQ(view_.prevState[0].transitionInfo.duration, 0.0f);  // the switch from nothing
  EXPECT_FLOAT_EQ(view_.prevState[1].transitionInfo.duration, 3.0f);
  // With transitions off nothing fires.
  view_.flags |= kChrCntlView_NoTransitions;
  // Going back to a puts the view where a rule fired a moment ago, so a count of 0 shows the flag
  // at work.
  ChrCntl_Transition_ChangeStateWithoutTransition(&view_, Id("a"), false, 0.0f);
  EXPECT_EQ(ChrCntl_Transition_ConsiderTransitions(&view_, ChrCntl_StateTransition_s::kEveryAdvance), 0);
  EXPECT_EQ(view_.stateId, Id("a"));
}

// A bank moved elsewhere (as the data manager does on a reload): the rules
// are taken from its new place, in the same order.
TEST_F(Transitions, RulesFollowABankThatMoved) {
  Load({Bank({Seq("a", 1, 10), Seq("b", 2, 10), Seq("c", 3, 10)}, {Rule("a", "c", 1.0f), Rule("a", "b", 2.0f)})});
  ChrCntl_MotionBankHeader_s* old = banks_[0]->Header();
  // The bank holds a to c at index 0 and a to b at index 1. If b has the smaller id, index 1 comes
  // first; the other rule is then at 1 - first.
  const int first = Id("b") < Id("c") ? 1 : 0;
  ASSERT_EQ(KZ::WQT::Character_GetOrderedTransition(character_, 0), BankRule(*banks_[0], first));
  auto moved = std::make_unique<anim_test::Blob>(
      std::vector<std::uint8_t>(banks_[0]->blob->data, banks_[0]->blob->data + banks_[0]->blob->size));
  const std::ptrdiff_t offset = moved->data - banks_[0]->blob->data;
  // The prepare call and the relocation both run while the old bytes are still whole. The
  // overwrite has to wait until the character has been pointed at the copy.
  KZ::WQT::Character_PrepareToRelocateBanks(character_);
  KZ::WQT::Character_RelocateBank(character_, old, banks_[0]->blob->data + banks_[0]->blob->size, offset);
  // After this fill, a pointer still aimed at the old block reads garbage, so the checks below do
  // not pass on stale data.
  std::memset(banks_[0]->blob->data, 0xEE, banks_[0]->blob->size);  // the old place is reused
  const auto* bank = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(moved->data);
  EXPECT_EQ(KZ::WQT::Character_GetOrderedTransition(character_, 0), bank->transitions.get()[first].get());
  EXPECT_EQ(KZ::WQT::Character_GetOrderedTransition(character_, 1), bank->transitions.get()[1 - first].get());
  EXPECT_EQ(Tree("a"), bank->State(0)->stateTree.get());
  ChrCntl_Transition_ChangeStateWithoutTransition(&view_, Id("a"), false, 0.0f);
  EXPECT_EQ(ChrCntl_Transition_ConsiderTransitions(&view_, ChrCntl_StateTransition_s::kEveryAdvance), 1);
  EXPECT_EQ(view_.stateId, first == 1 ? Id("b") : Id("c"));
  // The character now knows the bank by its new address, so the detach uses that one, while the
  // unregister and forget calls take the old one. Emptying banks_ keeps TearDown's loop from
  // detaching through the overwritten header.
  Character_DetachMotionBank(reinterpret_cast<ChrCntl_MotionBankHeader_s*>(moved->data), character_);
  Character_UnregisterMotionBank(old);
  ChrCntl_Motion_ForgetBank(old);
  banks_[0]->blob.reset();
  banks_.clear();
}

TEST_F(Transitions, RulesFireByWindowEventConditionAndKnownDestination) {
  w::TransitionContents atEnd = Rule("a", "b");
  atEnd.onEventIndex = ChrCntl_StateTransition_s::kAnimationEnd;
  w::TransitionContents windowed = Rule("a", "c");
  // The first advance leaves the view at frame 0, so frame 4 comes on the fifth advance. That is
  // why the expected count is 5 and not 4.
  windowed.startFrame = 4.0f;
  windowed.endFrame = 5.0f;
  w::ConditionContents var;
  var.kind = CHRCNTL_COND_VARIABLE;
  var.variableIndex = 2;
  windowed.condition = var;
  // No loaded state has this id. The rule has no condition, event or window set, so if it fired,
  // run would answer with an unexpected state id.
  w::TransitionContents unknown = Rule("a", "nowhere");
  Load({Bank({Seq("a", 1, 10), Seq("b", 2, 10), Seq("c", 3, 10)}, {atEnd, windowed, unknown})});
  // Returns the state reached and the advance that reached it, counted from 1. An advance of 0
  // means the view was still in a after 12 advances.
  const auto run = [&](float variable) {
    VariableValue(2) = variable;
    ChrCntl_Transition_ChangeStateWithoutTransition(&view_, Id("a"), false, 0.0f);
    view_.loopFlag = 0;
    for (int advance = 1; advance <= 12; ++advance) {
      Step(1.0f);
      if (view_.stateId != Id("a")) return std::make_pair(view_.stateId, advance);
    }
    return std::make_pair(view_.stateId, 0);
  };
  // The windowed rule waits for its frames and its condition (the first
  // advance of a new view does not move it); the end rule fires only on the
  // advance that ends the animation.
  EXPECT_EQ(run(1.0f), std::make_pair(Id("c"), 5));
  // With variable 2 at 0.0 the windowed rule stays shut while its frames go by, so the view plays
  // on until the end rule takes it to b.
  EXPECT_EQ(run(0.0f), std::make_pair(Id("b"), 10));
}

TEST_F(Transitions, ForcedTransitionsUseTheAuthoredRuleOrTheDefaultBlend) {
  w::TransitionContents authored = Rule("a", "b", 6.0f);
  // Read as a fraction, a negative value counts back from the destination's end: 40 - 0.25 * 40 =
  // 30.
  authored.toFrame = -0.25f;
  authored.flags = kChrCntlTransition_ToFrameIsFraction;
  w::TransitionContents longBlend = Rule("b", "short", 50.0f);
  Load({Bank({Seq("a", 1, 20), Seq("b", 2, 40), Seq("short", 3, 20), Seq("free", 4, 10)},
             {authored, longBlend})});
  ChrCntl_Transition_ChangeStateWithoutTransition(&view_, Id("a"), false, 0.0f);
  // The call returns the authored rule it used. It returns null when it falls back to the default
  // blend, as the change to free does below.
  EXPECT_EQ(ChrCntl_Transition_TransitionToState(&view_, Id("b"), false, 0.0f), BankRule(*banks_[0], 0));
  EXPECT_FLOAT_EQ(view_.frameNum, 30.0f);  // a quarter before the end of 40 frames
  EXPECT_FLOAT_EQ(view_.numFrames, 40.0f);

  // A duration longer than the destination is rewritten in the bank.
  EXPECT_NE(ChrCntl_Transition_TransitionToState(&view_, Id("short"), false, 0.0f), nullptr);
  // The cap is one less than the destination's frame count, so 50 frames into a 20-frame state
  // become 19.
  EXPECT_FLOAT_EQ(BankRule(*banks_[0], 1)->parameters.duration, 19.0f);

  // No authored rule: the default 10-frame blend that plays the outgoing
  // state to the end of its cycle.
  view_.frameNum = 15.0f;
  EXPECT_EQ(ChrCntl_Transition_TransitionToState(&view_, Id("free"), false, 0.0f), nullptr);
  // Adding 2 modulo 3 steps back one slot from the head to the latest entry, and stays in range
  // when the head is 0.
  const ChrCntl_PrevStateInfo& p = view_.prevState[(view_.prevStateHeadIndex + 2) % 3];
  EXPECT_FLOAT_EQ(p.transitionInfo.duration, 9.0f);  // 10 into a 10-frame state
  EXPECT_EQ(p.transitionInfo.outType, CHRCNTL_PLAY_TILL_LAST);
  EXPECT_EQ(ChrCntl_Transition_DefaultInfo().duration, 10.0f);  // the process-wide rule keeps its blend
  // Unheld, eight steps from frame 15 would carry short to frame 23, past its last frame of 19, so
  // the loop runs well into the held part.
  for (int i = 0; i < 8; ++i) {
    ProbeCalls().clear();
    Step(1.0f);
    for (const ProbeCall& c : ProbeCalls())
      if (c.var == 3) {
        EXPECT_LE(c.frame, 19.0f) << i;  // held at the last frame of its cycle
      }
  }
}

TEST_F(Transitions, TheRingKeepsOutgoingStatesPlayingUntilTheyHaveBlendedOut) {
  // The bank has no rules, so the view changes state just when the test asks for it.
  Load({Bank({Seq("a", 1, 30), Seq("b", 2, 30)}, {})});
  ChrCntl_Transition_ChangeStateWithoutTransition(&view_, Id("a"), false, 0.0f);
  // This uses up the first advance, which does not move a new view, so the five steps after it
  // really play.
  Step(0.0f);
  for (int i = 0; i < 5; ++i) Step(1.0f);
  ChrCntl_Transition_TransitionToStateDynamic(&view_, Id("b"), 0.0f, 2.0f, 4.0f, CHRCNTL_LOOP,
                                              CHRCNTL_PLAY_LOOP);
  std::vector<int> outgoing;
  for (int i = 0; i < 8; ++i) {
    ProbeCalls().clear();
    Step(1.0f);
    int n = 0;
    for (const ProbeCall& c : ProbeCalls())
      if (c.var == 1) {
        ++n;
        // The flag marks an evaluation made for the state being left, as opposed to the one being
        // entered.
        EXPECT_NE(c.flags & kChrCntlEval_Outgoing, 0);
      }
    // The sixth step completes the 2 + 4 frames. The old state has no weight left by then and is
    // not evaluated, which gives five ones and then zeros.
    outgoing.push_back(n);
  }
  // Two frames of delay and four of blend play the old state, then it stops.
  EXPECT_EQ(outgoing, (std::vector<int>{1, 1, 1, 1, 1, 0, 0, 0}));

  // With blending off the new state shows at once; the ring still records the old one.
  view_.flags |= kChrCntlView_NoStateBlending;
  ChrCntl_Transition_TransitionToStateDynamic(&view_, Id("a"), 0.0f, 0.0f, 10.0f, CHRCNTL_LOOP,
                                              CHRCNTL_PLAY_LOOP);
  ProbeCalls().clear();
  const auto r = Step(1.0f);
  // Probe poses carry their var in y, so exactly 1.0 is state a alone. A mix with b would lie
  // between 1 and 2.
  EXPECT_FLOAT_EQ(r[1], 1.0f);
  for (const ProbeCall& c : ProbeCalls()) EXPECT_EQ(c.var, 1);
  const ChrCntl_PrevStateInfo& p = view_.prevState[(view_.prevStateHeadIndex + 2) % 3];
  // A ring entry holds the tree of the state that was left, not the one entered, and it is marked
  // valid even though no blend is shown.
  EXPECT_EQ(p.animTree, Tree("b"));
  EXPECT_NE(p.flagValidTransition, 0);
}

TEST_F(Transitions, HoldFirstShowsTheFirstFrameForTheBlendThenPlaysFromIt) {
  Load({Bank({Seq("a", 1, 30), Seq("b", 2, 30)}, {})});
  ChrCntl_Transition_ChangeStateWithoutTransition(&view_, Id("a"), false, 0.0f);
  Step(0.0f);
  ChrCntl_Transition_TransitionToStateDynamic(&view_, Id("b"), 0.0f, 0.0f, 10.0f, CHRCNTL_LOOP,
                                              CHRCNTL_HOLD_FIRST);
  std::vector<float> incoming;
  for (int i = 0; i < 13; ++i) {
    ProbeCalls().clear();
    Step(1.0f);
    for (const ProbeCall& c : ProbeCalls())
      if (c.var == 2) {
        incoming.push_back(c.frame);
        // With a 10-frame blend, steps 0 to 8 hold frame 0 under the flag. Step 9 completes the
        // blend: it still shows frame 0 but without the flag, and step 10 moves on to frame 1.
        EXPECT_EQ((c.flags & kChrCntlEval_HoldFirst) != 0, c.frame == 0.0f && i < 9) << i;
      }
  }
  EXPECT_EQ(incoming, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
}

// A condition's variable function that itself moves the view to another
// state while the rules are being considered: the walk finishes on the
// rule it was testing and leaves the view in that rule's state.
ChrCntl_AnimViewInfo_s* g_reentered = nullptr;
float SwitchingVariable(ChrCntl_AnimViewInfo_s* view, int) {
  if (view == g_reentered) {
    // Cleared before the switch, so a nested call for the same view answers 1.0 without switching
    // again.
    g_reentered = nullptr;
    ChrCntl_Extensions_TransitionToStateById(view, Id("c"), true, false);
  }
  // The answer of 1.0 makes the guarded rule's condition hold, so the walk goes on to apply the
  // rule after the view has already moved to c.
  return 1.0f;
}

TEST_F(Transitions, AConditionThatChangesTheViewsStateMidWalk) {
  w::TransitionContents guarded = Rule("a", "b", 2.0f);
  w::ConditionContents var;
  var.kind = CHRCNTL_COND_VARIABLE;
  var.variableIndex = 4;
  guarded.condition = var;
  Load({Bank({Seq("a", 1, 10), Seq("b", 2, 10), Seq("c", 3, 10)}, {guarded})});
  table_[4].evalFn = SwitchingVariable;
  ChrCntl_Transition_ChangeStateWithoutTransition(&view_, Id("a"), false, 0.0f);
  // Armed after the change to a, so the switch happens while the rules are being considered and
  // not earlier.
  g_reentered = &view_;
  EXPECT_EQ(ChrCntl_Transition_ConsiderTransitions(&view_, ChrCntl_StateTransition_s::kEveryAdvance), 1);
  // The inner switch went from a to c, then the rule took the view from c to b. The state most
  // recently left is therefore c, not a.
  EXPECT_EQ(view_.stateId, Id("b"));
  // Both changes are in the ring, the latest last; the view plays on.
  EXPECT_EQ(view_.prevState[(view_.prevStateHeadIndex + 2) % 3].animTree, Tree("c"));
  // Step answers -1 in x when there is no frame, while a probe's x is its frame number. A value of
  // 0 or more means a pose was made.
  for (int i = 0; i < 4; ++i) EXPECT_GE(Step(1.0f)[0], 0.0f);
}

TEST_F(Transitions, ConditionsOfEveryKind) {
  const auto leaf = [](int kind, float constant, std::int16_t variable = 0) {
    w::ConditionContents c;
    c.kind = static_cast<std::uint8_t>(kind);
    c.constant = constant;
    c.variableIndex = variable;
    return c;
  };
  const auto node = [](int kind, std::vector<w::ConditionContents> children) {
    w::ConditionContents c;
    c.kind = static_cast<std::uint8_t>(kind);
    c.children = std::move(children);
    return c;
  };
  const w::ConditionContents one = leaf(CHRCNTL_COND_CONSTANT, 1.0f);
  const w::ConditionContents zero = leaf(CHRCNTL_COND_CONSTANT, 0.0f);
  // A half tells the operators apart: and takes it as true, or does not, and not of it is 0.0.
  const w::ConditionContents half = leaf(CHRCNTL_COND_CONSTANT, 0.5f);
  const w::ConditionContents counted = leaf(CHRCNTL_COND_VARIABLE, 0.0f, 3);
  // Case i becomes rule i of the bank. The index 16 used further down is the constant case, so an
  // entry added before it shifts that number. Xor follows parity here: three ones give 1.0, two
  // give 0.0.
  const struct {
    const char* name;
    w::ConditionContents tree;
    float value;
  } cases[] = {
      {"and", node(CHRCNTL_COND_AND, {one, half}), 1.0f},
      {"and with a zero", node(CHRCNTL_COND_AND, {one, zero}), 0.0f},
      {"or of halves", node(CHRCNTL_COND_OR, {half, half}), 0.0f},
      {"or", node(CHRCNTL_COND_OR, {zero, one}), 1.0f},
      {"xor of three ones", node(CHRCNTL_COND_XOR, {one, one, one}), 1.0f},
      {"xor of two ones", node(CHRCNTL_COND_XOR, {one, zero, one}), 0.0f},
      {"not", node(CHRCNTL_COND_NOT, {zero}), 1.0f},
      {"not of a half", node(CHRCNTL_COND_NOT, {half}), 0.0f},
      {"equal", node(CHRCNTL_COND_EQUAL, {half, half}), 1.0f},
      {"not equal", node(CHRCNTL_COND_NOT_EQUAL, {half, one}), 1.0f},
      {"greater", node(CHRCNTL_COND_GREATER_THAN, {one, half}), 1.0f},
      {"less", node(CHRCNTL_COND_LESS_THAN, {one, half}), 0.0f},
      {"greater or equal", node(CHRCNTL_COND_GREATER_THAN_EQUAL, {half, half}), 1.0f},
      {"less or equal", node(CHRCNTL_COND_LESS_THAN_EQUAL, {one, half}), 0.0f},
      {"comparison short of a child", node(CHRCNTL_COND_LESS_THAN, {zero}), 0.0f},
      {"variable", leaf(CHRCNTL_COND_VARIABLE, 0.0f, 2), 0.75f},
      {"constant", leaf(CHRCNTL_COND_CONSTANT, 4.0f), 4.0f},
  };
  std::vector<w::TransitionContents> rules;
  for (const auto& c : cases) {
    w::TransitionContents r = Rule(nullptr, "a");
    r.condition = c.tree;
    rules.push_back(r);
  }
  // An and whose variable child is 0.0 never reads its second child.
  w::TransitionContents shortCircuit = Rule(nullptr, "a");
  // SetUp leaves variable 1 at 0.0, which settles the and at its first child. No other rule uses
  // variable 3, so its read count shows whether the second child was touched.
  shortCircuit.condition = node(CHRCNTL_COND_AND, {leaf(CHRCNTL_COND_VARIABLE, 0, 1), counted});
  rules.push_back(shortCircuit);
  Load({Bank({Seq("a", 1, 10)}, rules)});
  // Set after Load because the value is read during evaluation. It comes back as 0.75, not turned
  // into 0 or 1.
  VariableValue(2) = 0.75f;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_FLOAT_EQ(
        ChrCntl_ConditionTree_Evaluate(BankRule(*banks_[0], static_cast<int>(i))->condition.get(), &view_),
        cases[i].value)
        << cases[i].name;
  // std::size(cases) is the index of the rule pushed after the table, the short-circuit one.
  EXPECT_EQ(ChrCntl_ConditionTree_Evaluate(BankRule(*banks_[0], std::size(cases))->condition.get(), &view_),
            0.0f);
  EXPECT_EQ(VariableReads(1), 1);
  EXPECT_EQ(VariableReads(3), 0);
  // Kinds of 12 and above answer 0.0.
  ChrCntl_ConditionNode_s* c =
      const_cast<ChrCntl_ConditionNode_s*>(BankRule(*banks_[0], 16)->condition.get());
  // The kind is changed in the loaded record because a bank written with kind 12 is refused by the
  // checker.
  c->conditionFnIndex = 12;
  EXPECT_EQ(ChrCntl_ConditionTree_Evaluate(c, &view_), 0.0f);
}

// A bank refused at registration, and why.
std::string Refusal(std::vector<std::uint8_t> bytes) {
  // An empty result means the bank was accepted, and "?" keeps a refusal without a message
  // distinct from that. The message is copied into the returned string before the blob is
  // destroyed.
  anim_test::Blob blob(bytes);
  const char* error = nullptr;
  if (ChrCntl_Motion_CheckBank(blob.data, blob.size, &error)) return "";
  return error != nullptr ? error : "?";
}

TEST_F(Transitions, BanksWithBadTreesOrConditionsAreRefused) {
  const auto bankOf = [this](w::AnimNodeContents tree, std::uint32_t vars = 32) {
    w::MotionBankContents b = Bank({{"a", tree}}, {}, {ClockMotion("m", 4, true, 1)});
    b.maxInstVars = vars;
    return b;
  };
  // The motion leaf is level 1 and each pass wraps one more sequence round it, so a depth of 64 is
  // 63 sequences over a motion.
  const auto chain = [](int depth) {
    w::AnimNodeContents n = Motion(0, 0);
    for (int i = 1; i < depth; ++i) n = Node(CHRCNTL_NODE_SEQUENCE, 0, {}, {n});
    return n;
  };
  // Accepting 64 levels here and refusing 65 below pins the limit from both sides.
  EXPECT_EQ(Refusal(w::WriteMotionBank(bankOf(chain(64)))), "");
  // Valid variable indexes stop at maxInstVars - 1, so with a limit of 8, variable 8 is the first
  // one refused. The random select case carries its index in the parameter words, not in the
  // node's frame-count variable.
  const struct {
    const char* name;
    w::MotionBankContents bank;
    const char* reason;
  } cases[] = {
      {"a kind of 26", bankOf(Node(26, 0, {}, {})), "kind 26"},
      {"parameters missing", bankOf(Node(CHRCNTL_NODE_BLEND, 0, {}, {Motion(0, 1), Motion(0, 2)})),
       "parameters"},
      {"a frame count past maxInstVars", bankOf(Motion(0, 40)), "instance variable 40"},
      {"a negative frame count variable", bankOf(Motion(0, -1)), "instance variable -1"},
      {"a select variable past maxInstVars",
       bankOf(Node(CHRCNTL_NODE_RANDOM_SELECT, 0, {I(8), I(0), F(0)}, {Motion(0, 1)}), 8),
       "instance variable 8"},
      {"more than 256 instance variables", bankOf(Motion(0, 0), 257), "at most 256"},
      {"65 levels", bankOf(chain(65)), "deeper than 64"},
  };
  for (const auto& c : cases) {
    const std::string why = Refusal(w::WriteMotionBank(c.bank));
    // Matching part of the message leaves its wording free, but the offending number or cause has
    // to stay in it.
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
  // A condition of kind 12, and one deeper than 64 levels.
  w::ConditionContents deep;
  deep.kind = CHRCNTL_COND_CONSTANT;
  // Sixty-four nots round the constant make 65 levels, one past the limit.
  for (int i = 1; i < 65; ++i) {
    w::ConditionContents parent;
    parent.kind = CHRCNTL_COND_NOT;
    parent.children = {deep};
    deep = parent;
  }
  w::ConditionContents bad;
  bad.kind = 12;
  for (const auto& [condition, reason] :
       {std::make_pair(bad, "kind 12"), std::make_pair(deep, "deeper than 64")}) {
    w::TransitionContents r = Rule(nullptr, "a");
    r.condition = condition;
    const std::string why = Refusal(w::WriteMotionBank(Bank({Seq("a", 1, 10)}, {r})));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
  }
}

// The offset stored in a field of written bank bytes, and a new one.
std::uint32_t Word(const std::vector<std::uint8_t>& b, std::uint32_t at) {
  // Words are big-endian: bytes 00 00 01 20 read as 0x120. Offsets count from the start of the
  // bank.
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}
void SetWord(std::vector<std::uint8_t>& b, std::uint32_t at, std::uint32_t v) {
  // The shift runs 24, 16, 8, 0, so the bytes land in the order in which Word reads them.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TEST_F(Transitions, BanksWhoseTreesLoopOrPointElsewhereAreRefused) {
  const w::AnimNodeContents tree =
      Node(CHRCNTL_NODE_SEQUENCE, 0, {}, {Node(CHRCNTL_NODE_SEQUENCE, 1, {}, {Motion(0, 2)})});
  const std::vector<std::uint8_t> bytes =
      w::WriteMotionBank(Bank({{"a", tree}}, {}, {ClockMotion("m", 4, true, 1)}));
  // The unedited bytes have to pass first, so that a refusal below comes from the one word
  // changed.
  ASSERT_EQ(Refusal(bytes), "");
  // The header's state list, the state, its root, the root's child.
  const std::uint32_t states = Word(bytes, offsetof(ChrCntl_MotionBankHeader_s, states));
  const std::uint32_t state = Word(bytes, states);
  const std::uint32_t root = Word(bytes, state + offsetof(ChrCntl_StateRef_s, stateTree));
  const std::uint32_t child = Word(bytes, root + ChrCntl_AnimNode_s::kHeaderBytes);
  // This is the slot inside the child that holds the motion node's offset, not the node itself.
  // Writing to it redirects the child.
  const std::uint32_t motionField = child + ChrCntl_AnimNode_s::kHeaderBytes;
  const std::uint32_t motion = Word(bytes, Word(bytes, motionField) + ChrCntl_AnimNode_s::kHeaderBytes);
  // The child's motion node becomes the root itself: a cycle.
  std::vector<std::uint8_t> cycle = bytes;
  SetWord(cycle, motionField, root);
  EXPECT_NE(Refusal(cycle).find("contains itself"), std::string::npos) << Refusal(cycle);
  // The root's child reached a second time through its own child: the
  // record is shared within the tree.
  const w::AnimNodeContents two =
      Node(CHRCNTL_NODE_SEQUENCE, 0, {}, {Node(CHRCNTL_NODE_SEQUENCE, 1, {}, {Motion(0, 2)}), Motion(0, 3)});
  std::vector<std::uint8_t> shared =
      w::WriteMotionBank(Bank({{"a", two}}, {}, {ClockMotion("m", 4, true, 1)}));
  ASSERT_EQ(Refusal(shared), "");
  const std::uint32_t sharedRoot =
      Word(shared, Word(shared, Word(shared, offsetof(ChrCntl_MotionBankHeader_s, states))) +
                       offsetof(ChrCntl_StateRef_s, stateTree));
  // The root's second child slot, one word after the first, takes the first slot's offset. Both
  // slots then name the same record, which is sharing without a cycle.
  SetWord(shared, sharedRoot + ChrCntl_AnimNode_s::kHeaderBytes + 4,
          Word(shared, sharedRoot + ChrCntl_AnimNode_s::kHeaderBytes));
  EXPECT_NE(Refusal(shared).find("reached twice"), std::string::npos) << Refusal(shared);
  // A motion node naming the state's name instead of a motion.
  std::vector<std::uint8_t> elsewhere = bytes;
  // Masking the low two bits rounds the name's offset down to a multiple of four.
  SetWord(elsewhere, Word(bytes, motionField) + ChrCntl_AnimNode_s::kHeaderBytes,
          Word(bytes, state + offsetof(ChrCntl_StateRef_s, stateName)) & ~3u);
  EXPECT_NE(motion, 0u);
  EXPECT_NE(Refusal(elsewhere), "");
}

}  // namespace

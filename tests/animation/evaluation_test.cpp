/*
 * Steps a small character through whole animation frames and checks what comes out: frame numbers,
 * root motion, slot blending and the events sent. Each test starts the walk on the main view and
 * then advances that view alone; the slot is linked behind it through next and is evaluated in the
 * same call. Events go to a handler that records them in the list behind SentEvents, which the
 * tests read back by name. Two handlers also change the calling view in the middle of its
 * evaluation, after which stepping must still work.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "animation/game_movement.h"
#include "animation/secondary.h"
#include "tree_fixture.h"

namespace {

using namespace tree_test;

// One advance by this many seconds moves a clip on by one frame, so the loop counts below can be
// read as frame counts.
constexpr float kFrame = 1.0f / 59.94f;

// The whole per-frame path: a walk whose root moves one unit along x per
// frame (root motion on x), an idle, and an upper-body wave for a slot,
// reached by an 18-frame rule.
class Evaluation : public TreeWorld {
 protected:
  // Builds three states over three motions, loads them as one bank, then sets up the slot as a
  // second view of the same character.
  void SetUp() override {
    TreeWorld::SetUp();
    w::MotionContents walk = ClockMotion("walk", 30, true, 0.0f, {{5.0f, "step", -1, -1, {}}});
    // Only x is taken as movement, which is why the tests expect y to be exactly zero.
    walk.gameMovementBone = 0;
    walk.gameMovementFlags = kChrCntlGM_TransX;
    w::MotionContents wave = ClockMotion("wave", 30, false, 2.0f, {{3.0f, "wave", -1, -1, {}}});
    w::TransitionContents toWave;
    toWave.toStateId = Id("wave");
    toWave.onEventIndex = 7;  // never reported by an advance: only asked for
    toWave.duration = 18.0f;
    // Each motion under an event check (which sends the events of the
    // motion three levels down), a whole frame rate and a sequence.
    const auto state = [](const char* name, int motion) {
      return w::StateContents{
          name, Node(CHRCNTL_NODE_EVENT_CHECK, 0, {},
                     {Node(CHRCNTL_NODE_FRAME_RATE, 1, {F(1)},
                           {Node(CHRCNTL_NODE_SEQUENCE, 2, {}, {Motion(motion, 3)})})})};
    };
    Load({Bank({state("walk", 0), state("idle", 1), state("wave", 2)}, {toWave},
               {walk, ClockMotion("idle", 20, true, 1.0f), wave})});
    ASSERT_EQ(Character_InitAnimViewInfo(&slot_, nullptr, character_), 1);
    // The slot gets the main view's handler, so that its events land in the same record.
    slot_.pEventHandler = view_.pEventHandler;
    view_.next = &slot_;
  }
  void TearDown() override {
    // The slot is unlinked before it is torn down, so the main view no longer points at it when
    // the base class cleans up.
    view_.next = nullptr;
    Character_DeInitAnimViewInfo(&slot_);
    TreeWorld::TearDown();
  }

  std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const SentEvent& e : SentEvents()) names.push_back(e.name);
    return names;
  }

  ChrCntl_AnimViewInfo_s slot_;
};

TEST_F(Evaluation, AnAdvanceReportsTheStepsRootMotionAndAZeroStepChangesNothing) {
  ASSERT_TRUE(ChrCntl_Extensions_TransitionToStateById(&view_, Id("walk"), false, false));
  // Four steps stop short of the event at frame 5, which leaves it for the last loop of this test.
  for (int i = 0; i < 4; ++i) ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view_, kFrame);
  EXPECT_EQ(view_.flags & kChrCntlView_NoFrame, 0);
  EXPECT_NEAR(view_.gameMovement.translation[0], 1.0f, 1e-3f) << "one frame's walk";
  EXPECT_EQ(view_.gameMovement.translation[1], 0.0f);
  const float frame = view_.frameNum, time = view_.curTime;
  // Emptied here so that the check below sees only what the zero step sends.
  SentEvents().clear();
  ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view_, 0.0f);
  EXPECT_EQ(view_.frameNum, frame);
  EXPECT_EQ(view_.curTime, time);
  EXPECT_EQ(view_.gameMovement.translation[0], 0.0f) << "no time, no movement";
  EXPECT_TRUE(SentEvents().empty());
  for (int i = 0; i < 4; ++i) ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view_, kFrame);
  EXPECT_EQ(EventNames(), std::vector<std::string>{"step"}) << "frame 5 crossed once";
}

TEST_F(Evaluation, ASlotBlendsInOverItsRulesEighteenFrames) {
  ASSERT_TRUE(ChrCntl_Extensions_TransitionToStateById(&view_, Id("walk"), false, false));
  // The true asks for a blend, whose length comes from the rule leading to this state; the handler
  // test below passes false in its place.
  ASSERT_TRUE(ChrCntl_Secondary_TransitionToStateById(&view_, Id("wave"), 0, -1, true, false, false));
  EXPECT_NEAR(slot_.secBlendDuration, 18.0f / 59.94f, 1e-6f);
  EXPECT_EQ(slot_.secBlendDirection, 1);
  int steps = 0;
  // The limit of 60 ends the loop if the blend never finishes, and the count then fails the check
  // instead of hanging.
  while (slot_.secBlendDirection == 1 && steps < 60) {
    ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view_, kFrame);
    ++steps;
  }
  EXPECT_EQ(steps, 18) << "fully in once 18 frames have passed";
  EXPECT_EQ(ChrCntl_Secondary_GetCurrStateId(&view_, 0), Id("wave"));
  EXPECT_EQ(view_.flags & kChrCntlView_NoFrame, 0);
}

// Handlers that change the view whose event they receive, during its own
// evaluation.
void ChangeStateOnStep(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Event_s* e) {
  // Recorded before the state changes, so the event is listed whatever the change does to the
  // view.
  RecordEvent(view, e);
  if (std::strcmp(e->name, "step") == 0) ChrCntl_Extensions_TransitionToStateById(view, Id("idle"), true, false);
}
// The view received is the slot itself, because the wave plays there; the reset therefore clears
// the very tree that is sending the event.
void StopSlotOnWave(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Event_s* e) {
  RecordEvent(view, e);
  if (std::strcmp(e->name, "wave") == 0) ChrCntl_Secondary_ForceReset(view);
}

TEST_F(Evaluation, AHandlerMayChangeTheStateOfTheViewThatCallsIt) {
  ChrCntl_EventsOut_RegisterEventHandler(ChangeStateOnStep);
  ASSERT_TRUE(ChrCntl_Extensions_TransitionToStateById(&view_, Id("walk"), false, false));
  // Twelve steps go well past frame 5, so several evaluations follow the change. Idle has no
  // events, so "step" can appear only once.
  for (int i = 0; i < 12; ++i) ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view_, kFrame);
  EXPECT_EQ(view_.stateId, Id("idle"));
  EXPECT_EQ(EventNames(), std::vector<std::string>{"step"});
  EXPECT_EQ(view_.flags & kChrCntlView_NoFrame, 0) << "the views go on evaluating";
}

TEST_F(Evaluation, AHandlerMayStopTheSlotThatCallsIt) {
  ChrCntl_EventsOut_RegisterEventHandler(StopSlotOnWave);
  ASSERT_TRUE(ChrCntl_Extensions_TransitionToStateById(&view_, Id("walk"), false, false));
  ASSERT_TRUE(ChrCntl_Secondary_TransitionToStateById(&view_, Id("wave"), 0, -1, false, false, false));
  // Eight steps cover both events: the wave's at frame 3, which stops the slot, and the walk's at
  // frame 5, hence their order in the list.
  for (int i = 0; i < 8; ++i) ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view_, kFrame);
  EXPECT_EQ(ChrCntl_Secondary_GetCurrStateId(&view_, 0), -1);
  EXPECT_EQ(slot_.animTree, nullptr);
  EXPECT_EQ(EventNames(), (std::vector<std::string>{"wave", "step"})) << "the walk goes on";
  EXPECT_EQ(view_.flags & kChrCntlView_NoFrame, 0);
  // The main view's pose is its own again: the walk's root (x moved off it).
  ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view_, kFrame);
  EXPECT_EQ(view_.flags & kChrCntlView_NoFrame, 0);
}

}  // namespace

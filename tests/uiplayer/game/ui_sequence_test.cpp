// Step sequences on the UI tick: statuses, delays, stalls, waiting for
// another sequence, full sequences, and steps that delete their sequence.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/event_handler.h"
#include "support/channel_reports.h"
#include "uiplayer/game/ui_memory.h"
#include "uiplayer/game/ui_sequence.h"

namespace {

using TULM::Vyx::VyxSequence;
using Status = VyxSequence::eVyxSequenceStatus;

struct Step {
  std::vector<std::string>* log;
  std::string name;
  std::vector<Status> answers;  // one per call; the last repeats
  int calls = 0;
};

Status RunStep(void*, unsigned count, void* data) {
  auto* step = static_cast<Step*>(data);
  step->log->push_back(step->name + ":" + std::to_string(count));
  const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(step->calls), step->answers.size() - 1);
  ++step->calls;
  return step->answers[i];
}

class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(0, 0);
    PXD::CEventHandler::RegisterMsg(m_tick, "iMsgVyxTick");
  }
  void TearDown() override { PXD::CEventHandler::UnRegisterMsg(m_tick); }
  // One UI tick; what ran in it.
  std::vector<std::string> Tick() {
    log.clear();
    PXD::SendMsg(m_tick);
    return log;
  }
  Step* Make(const std::string& name, std::vector<Status> answers) {
    steps.push_back(std::make_unique<Step>(Step{&log, name, std::move(answers)}));
    return steps.back().get();
  }
  void Add(VyxSequence& s, const std::string& name, std::vector<Status> answers) {
    ASSERT_TRUE(s.AddToSequence(nullptr, &RunStep, Make(name, std::move(answers))));
  }

  PXD::CEventId m_tick;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Step>> steps;
};

using Lines = std::vector<std::string>;
constexpr Status kWait = VyxSequence::VYXSEQUENCE_WAIT;
constexpr Status kDone = VyxSequence::VYXSEQUENCE_COMPLETE;
constexpr Status kGoOn = VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;

TEST_F(SequenceTest, ContinueCompleteContinueRunsTwoStepsInOneTickAndTheThirdInTheNext) {
  VyxSequence s("s", 0);
  EXPECT_EQ(s.GetCapacity(), 16u);
  EXPECT_FALSE(s.IsLinked(m_tick));
  Add(s, "a", {kGoOn});
  Add(s, "b", {kDone});
  Add(s, "c", {kGoOn});
  EXPECT_TRUE(s.IsLinked(m_tick));
  EXPECT_EQ(Tick(), (Lines{"a:0", "b:0"}));
  EXPECT_EQ(Tick(), (Lines{"c:0"}));
  EXPECT_FALSE(s.IsLinked(m_tick)) << "an empty sequence leaves the UI tick";
  EXPECT_EQ(Tick(), Lines{});
}

TEST_F(SequenceTest, WaitingStepsSeeTheirCount) {
  VyxSequence s("s", 4);
  Add(s, "w", {kWait, kWait, kGoOn});
  Add(s, "next", {kDone});
  EXPECT_EQ(Tick(), (Lines{"w:0"}));
  EXPECT_EQ(Tick(), (Lines{"w:1"}));
  EXPECT_EQ(Tick(), (Lines{"w:2", "next:0"})) << "the count starts again at 0 for the next step";
}

TEST_F(SequenceTest, FramesDelayRunsTheNextStepDelayPlusOneTicksLater) {
  for (unsigned frames : {0u, 1u, 3u}) {
    SCOPED_TRACE(frames);
    VyxSequence s("s", 4);
    ASSERT_TRUE(s.AddFramesDelay(frames));
    Add(s, "after", {kDone});
    int ticks = 0;
    while (Tick().empty()) ASSERT_LT(++ticks, 10);
    EXPECT_EQ(ticks, static_cast<int>(frames) + 1) << "ticks before the step after the delay runs";
  }
}

TEST_F(SequenceTest, StallWaitsUntilClearedAndAnEarlyClearStillWaitsOneTick) {
  VyxSequence s("s", 4);
  s.SetStalled(false);
  ASSERT_TRUE(s.AddStall());
  Add(s, "after", {kDone});
  EXPECT_EQ(Tick(), Lines{});
  EXPECT_TRUE(s.IsStalled()) << "the first call sets the stall";
  EXPECT_EQ(Tick(), Lines{});
  s.SetStalled(false);
  EXPECT_EQ(Tick(), (Lines{"after:0"}));
}

// Cancelling the stalls (a screen's close) lets the sequence go on whether
// its stall step is already waiting, has not run yet, or there are two.
TEST_F(SequenceTest, CancelledStallsNeitherWaitNorSetTheStallAgain) {
  struct Case {
    const char* name;
    int ticksBefore;  // ticks run before the cancel
    int stalls;
  };
  for (const Case& c : {Case{"not run yet", 0, 1}, Case{"waiting", 2, 1}, Case{"two queued", 0, 2}}) {
    SCOPED_TRACE(c.name);
    VyxSequence s("s", 8);
    for (int i = 0; i < c.stalls; ++i) ASSERT_TRUE(s.AddStall());
    Add(s, "after", {kDone});
    for (int i = 0; i < c.ticksBefore; ++i) EXPECT_EQ(Tick(), Lines{});
    s.CancelStalls();
    EXPECT_FALSE(s.IsStalled());
    EXPECT_EQ(Tick(), (Lines{"after:0"}));
    EXPECT_FALSE(s.IsStalled()) << "a cancelled stall step does not set the stall";
    EXPECT_EQ(s.GetNumSteps(), 0u);
  }
  // A stall queued after the cancel waits as any other.
  VyxSequence s("s", 4);
  s.CancelStalls();
  ASSERT_TRUE(s.AddStall());
  Add(s, "after", {kDone});
  EXPECT_EQ(Tick(), Lines{});
  EXPECT_EQ(Tick(), Lines{});
  EXPECT_TRUE(s.IsStalled());
}

TEST_F(SequenceTest, WaitForAnEmptySequence) {
  VyxSequence a("a", 4);
  VyxSequence b("b", 4);
  ASSERT_TRUE(a.WaitFor(b));
  Add(a, "a-after", {kDone});
  Add(b, "b-after", {kDone});
  // b's sync step continues at once; a passes its own at its first call
  // after b's has run: in the same tick when b is dispatched first.
  std::vector<std::string> ran = Tick();
  ASSERT_FALSE(ran.empty());
  EXPECT_EQ(ran.front(), "b-after:0");
  for (const std::string& line : Tick()) ran.push_back(line);
  EXPECT_EQ(ran, (Lines{"b-after:0", "a-after:0"}));
  EXPECT_FALSE(a.IsLinked(m_tick));
  EXPECT_FALSE(b.IsLinked(m_tick));
}

TEST_F(SequenceTest, WaitForHoldsUntilTheOtherHasRunWhatWasQueuedBefore) {
  VyxSequence a("a", 4);
  VyxSequence b("b", 4);
  Add(b, "b1", {kWait, kWait, kGoOn});
  ASSERT_TRUE(a.WaitFor(b));
  Add(a, "a-after", {kDone});
  EXPECT_EQ(Tick(), Lines{"b1:0"});
  EXPECT_EQ(Tick(), Lines{"b1:1"});
  EXPECT_EQ(Tick(), Lines{"b1:2"});
  EXPECT_EQ(Tick(), Lines{"a-after:0"});
}

TEST_F(SequenceTest, FullSequenceRefusesStepsWithOneReport) {
  qmtest::ChannelReports reports(TULM::Vyx::UiReportChannel());
  VyxSequence s("small", 2);
  Add(s, "a", {kWait});
  Add(s, "b", {kDone});
  EXPECT_FALSE(s.AddToSequence(nullptr, &RunStep, Make("c", {kDone})));
  EXPECT_FALSE(s.AddFramesDelay(1));
  VyxSequence other("other", 2);
  EXPECT_FALSE(other.WaitFor(s)) << "WaitFor queues on both sides or on neither";
  EXPECT_EQ(other.GetNumSteps(), 0u);
  EXPECT_EQ(s.GetNumSteps(), 2u);
  EXPECT_EQ(std::count(reports.text.begin(), reports.text.end(), '\n'), 1) << reports.text;
  EXPECT_NE(reports.text.find("\"small\""), std::string::npos);
}

TEST_F(SequenceTest, AWaitingStepKeepsItsRoomWhileItQueuesMore) {
  static VyxSequence* sSeq = nullptr;
  static int sAdded = 0;
  VyxSequence s("s", 2);
  sSeq = &s;
  sAdded = 0;
  auto fill = [](void*, unsigned, void*) -> Status {
    // Tries to queue two more: only one place is free while this step waits.
    for (int i = 0; i < 2; ++i) sAdded += sSeq->AddFramesDelay(0) ? 1 : 0;
    return kWait;
  };
  ASSERT_TRUE(s.AddToSequence(nullptr, fill, nullptr));
  Tick();
  EXPECT_EQ(sAdded, 1);
  EXPECT_EQ(s.GetNumSteps(), 2u);
  sSeq = nullptr;
}

TEST_F(SequenceTest, AStepThatDeletesItsSequenceEndsTheTickAndTheOtherSideOfAWaitGoesOn) {
  static VyxSequence* sDoomed = nullptr;
  sDoomed = new VyxSequence("doomed", 4);
  VyxSequence partner("partner", 4);
  ASSERT_TRUE(partner.WaitFor(*sDoomed));
  auto kill = [](void*, unsigned, void*) -> Status {
    delete sDoomed;
    sDoomed = nullptr;
    return kGoOn;
  };
  delete sDoomed;  // with its sync step still queued
  EXPECT_EQ(partner.GetNumSteps(), 1u);
  Add(partner, "partner-after", {kDone});
  EXPECT_EQ(Tick(), Lines{"partner-after:0"}) << "a sync step of a deleted sequence lets its partner go on";

  sDoomed = new VyxSequence("doomed", 4);
  ASSERT_TRUE(sDoomed->AddToSequence(nullptr, kill, nullptr));
  Add(*sDoomed, "never", {kDone});
  EXPECT_EQ(Tick(), Lines{});
  EXPECT_EQ(sDoomed, nullptr);
}

// Emptying a sequence: from outside, with a wait on another sequence queued,
// and from one of its own steps (which then ends the tick's run there).
TEST_F(SequenceTest, ClearDropsEveryStepLetsAWaitingPartnerGoOnAndMayRunInsideAStep) {
  VyxSequence s("s", 4);
  VyxSequence partner("partner", 4);
  Add(s, "dropped", {kWait});
  ASSERT_TRUE(partner.WaitFor(s));
  Add(partner, "partner-after", {kDone});
  s.AddStall();
  s.Clear();
  EXPECT_EQ(s.GetNumSteps(), 0u);
  EXPECT_FALSE(s.IsStalled());
  EXPECT_EQ(Tick(), Lines{"partner-after:0"}) << "the partner does not wait for a step that is gone";

  static VyxSequence* sSelf = nullptr;
  sSelf = &s;
  auto clearOwn = [](void*, unsigned, void*) -> Status {
    sSelf->Clear();
    return kGoOn;
  };
  ASSERT_TRUE(s.AddToSequence(nullptr, clearOwn, nullptr));
  Add(s, "never", {kDone});
  EXPECT_EQ(Tick(), Lines{});
  EXPECT_EQ(s.GetNumSteps(), 0u) << "the count does not wrap below an emptied queue";
  Add(s, "later", {kDone});
  EXPECT_EQ(Tick(), Lines{"later:0"}) << "an emptied sequence takes and runs new steps";
}

// Running one kind of step at once: each queued one runs in order and goes,
// the others keep their places.
TEST_F(SequenceTest, RunNowRunsAndDropsTheStepsOfOneFunctionOnly) {
  VyxSequence s("s", 4);
  auto other = [](void*, unsigned, void* data) -> Status { return RunStep(nullptr, 0, data); };
  Add(s, "a", {kWait});
  ASSERT_TRUE(s.AddToSequence(nullptr, other, Make("b", {kGoOn})));
  Add(s, "c", {kWait});
  log.clear();
  s.RunNow(&RunStep);
  EXPECT_EQ(log, (Lines{"a:0", "c:0"}));
  EXPECT_EQ(Tick(), Lines{"b:0"}) << "only the other step is left to run";
  EXPECT_EQ(s.GetNumSteps(), 0u);
}

}  // namespace

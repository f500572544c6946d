/*
 * Drives the animation calls that work on views, mostly with views built by hand, so that their
 * fields can be set and read directly. The first tests chain two slots behind a main view and
 * follow their blend weights and end flags. The next load a small bank and send its events through
 * a registered handler, checking which frames fire and when an exclusion window holds one back.
 * The rest cover variable functions, bone lookup, the advance of frames and clocks, and refused
 * state requests. Event handlers and variable tables are registered globally, so tests that
 * replace them put the old ones back.
 */
#include "animation/chr_cntl.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim_fixture.h"

namespace {

using namespace quillmoor::writers;

// Blend weights follow sin(pi/2 * t), which rises from 0 at t = 0 to 1 at t = 1 and flattens
// towards the end.
constexpr float kHalfPi = 1.57079637f;

// ---------------------------------------------------------------------------
// Secondary slots over plain chained views.

class Slots : public ::testing::Test {
 protected:
  // The calls take the main view and a slot index and follow the next pointers, so index 0 is
  // slots_[0], index 1 is slots_[1], and index 2 is already past the chain.
  void SetUp() override {
    main_.next = &slots_[0];
    slots_[0].next = &slots_[1];
  }
  ChrCntl_AnimViewInfo_s main_;
  ChrCntl_AnimViewInfo_s slots_[2];
};

TEST_F(Slots, AnEighteenFrameBlendEasesInOverThreeTenthsOfASecond) {
  ChrCntl_AnimViewInfo_s& s = slots_[0];
  s.stateId = 5;
  s.secBlendDirection = 1;
  // This is about 0.3003 s, so an elapsed time of 0.3 is still inside the blend and 0.3004, used
  // further down, is just past it.
  s.secBlendDuration = 18.0f / 59.94f;
  for (float elapsed : {0.0f, 0.1f, 0.2f, 0.3f}) {
    s.secBlendTimeElapsed = elapsed;
    // At 0.1 s t is about 0.333 and the weight about 0.5, more than a linear blend would give.
    const float t = elapsed / s.secBlendDuration;
    EXPECT_NEAR(ChrCntl_Secondary_CalcBlendInfo(&s, 0.3f), std::sin(kHalfPi * t), 1e-6f) << elapsed;
    EXPECT_EQ(s.secBlendDirection, 1) << "still blending at " << elapsed;
  }
  s.secBlendTimeElapsed = 0.3004f;
  // The call that finds the blend finished returns the full weight once and sets the direction to
  // 0. A further call then reports 0, so the order of these checks matters.
  EXPECT_GE(ChrCntl_Secondary_CalcBlendInfo(&s, 0.3f), 1.0f);
  EXPECT_EQ(s.secBlendDirection, 0) << "fully in";
  EXPECT_EQ(ChrCntl_Secondary_CalcBlendInfo(&s, 0.3f), 0.0f) << "no blend";
  EXPECT_EQ(s.stateId, 5);
}

TEST_F(Slots, BlendingOutEndsInAnEmptySlot) {
  struct Case {
    const char* name;
    float elapsed;
    float outTime;
    bool empty;
  };
  // The cases share one slot, which the previous case may have emptied, so the state and tree are
  // set again on each pass.
  for (const Case& c : {Case{"part way", 0.1f, 0.3f, false}, Case{"at the end", 0.3f, 0.3f, true},
                        Case{"past the end", 0.45f, 0.3f, true}, Case{"no blend-out time", 0.0f, 0.0f, true}}) {
    ChrCntl_AnimViewInfo_s& s = slots_[0];
    s.stateId = 5;
    // Stands for a tree. The check below needs nothing from it but a pointer that is not null.
    s.animTree = reinterpret_cast<const ChrCntl_AnimNode_s*>(&main_);
    // Reset does not empty the slot; it starts a blend out, and CalcBlendInfo empties the slot
    // once the time is used up.
    ChrCntl_Secondary_Reset(&main_, 0);
    EXPECT_EQ(s.secBlendDirection, -1);
    s.secBlendTimeElapsed = c.elapsed;
    const float w = ChrCntl_Secondary_CalcBlendInfo(&s, c.outTime);
    // Part way, the weight is sin(pi/2 * (1 - 0.1 / 0.3)), about 0.866. The other cases are left
    // out here, and the one with a zero blend-out time would divide by zero in this formula.
    if (!c.empty) {
      EXPECT_NEAR(w, std::sin(kHalfPi * (1.0f - c.elapsed / c.outTime)), 1e-6f) << c.name;
    }
    EXPECT_EQ(s.stateId, c.empty ? -1 : 5) << c.name;
    EXPECT_EQ(s.animTree == nullptr, c.empty) << c.name;
  }
}

TEST_F(Slots, RestartingAStateThatBlendsOutResumesFromItsWeight) {
  ChrCntl_AnimViewInfo_s& s = slots_[1];
  s.stateId = 7;
  ChrCntl_Secondary_Reset(&main_, 1);
  s.secBlendTimeElapsed = 0.1f;
  // No character: no rule applies, so the blend takes 0.3 s.
  EXPECT_TRUE(ChrCntl_Secondary_TransitionToStateById(&main_, 7, 1, -1, true, false, false));
  EXPECT_EQ(s.secBlendDirection, 1);
  EXPECT_NEAR(s.secBlendDuration, 0.3f, 1e-6f);
  // After 0.1 s of a 0.3 s blend out the weight is that of t = 2/3. A blend in has the same weight
  // at 0.2 s, so starting there avoids a jump.
  EXPECT_NEAR(s.secBlendTimeElapsed, 0.2f, 1e-6f);
  EXPECT_EQ(s.secBlendInType, CHRCNTL_PLAY_LOOP);
  EXPECT_EQ(s.prevFrameNum, -1.0f);

  // Another state starts its blend from the beginning.
  ChrCntl_Secondary_Reset(&main_, 1);
  s.secBlendTimeElapsed = 0.1f;
  // The slot now holds state 8, so the request for 7 is a change of state and gets no credit for
  // the weight reached so far.
  s.stateId = 8;
  EXPECT_TRUE(ChrCntl_Secondary_TransitionToStateById(&main_, 7, 1, -1, true, true, false));
  EXPECT_EQ(s.secBlendTimeElapsed, 0.0f);
  EXPECT_EQ(s.secNoFrames, 1);
}

TEST_F(Slots, QueriesOfMissingSlotsAnswerNothing) {
  // 0x40 is none of the three end flags, so it must survive the request that clears them.
  slots_[0].flags = kChrCntlView_ResetOnAnimEnd | kChrCntlView_EndFlag02 | kChrCntlView_EndReached | 0x40;
  EXPECT_FALSE(ChrCntl_Secondary_TransitionToStateById(&main_, -1, 0, -1, true, false, false));
  EXPECT_EQ(slots_[0].flags, 0x40) << "state -1 still clears the end flags";
  // The chain has two slots, so index 3 does not exist. The calls answer false, -1 or 0 instead of
  // running off the end.
  EXPECT_FALSE(ChrCntl_Secondary_TransitionToStateById(&main_, 4, 3, -1, true, false, false));
  EXPECT_FALSE(ChrCntl_Secondary_TransitionToStateById(nullptr, 4, 0, -1, true, false, false));
  EXPECT_EQ(ChrCntl_Secondary_GetCurrStateId(&main_, 3), -1);
  EXPECT_EQ(ChrCntl_Secondary_ResetOnAnimEnd(&main_, 3), 0);
  EXPECT_EQ(ChrCntl_Secondary_ResetOnAnimEnd(&main_, 1), 1);
  EXPECT_NE(slots_[1].flags & kChrCntlView_ResetOnAnimEnd, 0);
  EXPECT_EQ(ChrCntl_Secondary_ClearResetOnAnimEnd(&main_, 1), 1);
  EXPECT_EQ(slots_[1].flags & kChrCntlView_ResetOnAnimEnd, 0);
  EXPECT_FALSE(ChrCntl_Secondary_AnimEnd(&main_, 2));
  // Having a length is not enough for the animation to count as ended; the answer changes when the
  // end flag is set.
  slots_[1].numFrames = 30.0f;
  EXPECT_FALSE(ChrCntl_Secondary_AnimEnd(&main_, 1));
  slots_[1].flags |= kChrCntlView_EndFlag02;
  EXPECT_TRUE(ChrCntl_Secondary_AnimEnd(&main_, 1));
  ChrCntl_Secondary_SetAnimSpeed(&main_, 1, 0.5f);
  EXPECT_EQ(slots_[1].m_AnimSpeed, 0.5f);
  EXPECT_EQ(main_.m_AnimSpeed, 1.0f);
  slots_[0].stateId = slots_[1].stateId = 3;
  // Unlike Reset, this empties the slots at once: their states read -1 without a blend out in
  // between.
  ChrCntl_Secondary_ForceResetAll(&main_);
  EXPECT_EQ(ChrCntl_Secondary_GetCurrStateId(&main_, 0), -1);
  EXPECT_EQ(ChrCntl_Secondary_GetCurrStateId(&main_, 1), -1);
  EXPECT_TRUE(HasSecondaryAnimSlots(&main_));
  EXPECT_FALSE(HasSecondaryAnimSlots(&slots_[1]));
}

// ---------------------------------------------------------------------------
// Events of a motion, from a bank.

struct Received {
  std::vector<std::string> names;
};
// The handler is a plain function pointer and cannot carry the fixture, so the receiver is reached
// through this global. SetUp points it at the fixture and TearDown clears it.
Received* g_received = nullptr;

void Receive(ChrCntl_AnimViewInfo_s*, const ChrCntl_Event_s* e) {
  if (g_received != nullptr) g_received->names.push_back(e->name);
}

// A parameter is a type and a 32-bit word: type 1 holds a float's bits, type 0 an integer. The
// exclusion tests rely on the difference.
EventParamContents FloatParam(float v) { return EventParamContents{1, std::bit_cast<std::uint32_t>(v), ""}; }
EventParamContents IntParam(std::int32_t v) { return EventParamContents{0, static_cast<std::uint32_t>(v), ""}; }

class MotionEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received = &received_;
    // The handler is global, so the one found here is kept for TearDown to restore.
    previous_ = ChrCntl_EventsOut_GetEventHandler();
    ChrCntl_EventsOut_RegisterEventHandler(&Receive);
    MotionBankContents bank;
    MotionContents m;
    m.id = 1;
    m.numFrames = 30;
    // One event per frame, named after its frame, so the names received tell exactly which frames
    // were crossed. The two -1 values leave these events without an exclusion.
    for (int f = 0; f < 30; ++f) m.events.push_back(EventContents{static_cast<float>(f), std::to_string(f), -1, -1, {}});
    bank.motions.push_back(m);
    MotionContents x;
    x.id = 2;
    // "step": 30 frames of exclusion in history slot 0. The others name a
    // time parameter that is not a float or not there.
    x.events.push_back(EventContents{1.0f, "step", 0, 0, {FloatParam(30.0f)}});
    x.events.push_back(EventContents{1.0f, "int time", 0, 1, {IntParam(30)}});
    // The event has a single parameter, index 0, so its time index 1 points past the list.
    x.events.push_back(EventContents{1.0f, "past the end", 1, 2, {FloatParam(30.0f)}});
    x.events.push_back(EventContents{1.0f, "no slot", 0, -1, {FloatParam(30.0f)}});
    bank.motions.push_back(x);
    bank_ = anim_test::LoadBank(bank);
    // Events of a view without a receiver are dropped, so this must not be null. Receive ignores
    // the view and goes through g_received.
    view_.pEventHandler = reinterpret_cast<PXD::CEventHandler*>(&received_);
  }
  void TearDown() override {
    ChrCntl_EventsOut_RegisterEventHandler(previous_);
    g_received = nullptr;
  }
  const ChrCntl_MotionRef_s* Motion(int i) const { return bank_->Header()->Motion(i); }
  // The current frame comes before the previous one. The view's flags persist between calls, so a
  // test that sets them affects its later calls too.
  std::vector<std::string> Fired(float cur, float prev, int evalFlags = 0) {
    received_.names.clear();
    ChrCntl_Motion_ProcessEvents(Motion(0), &view_, cur, prev, 30.0f, evalFlags);
    return received_.names;
  }
  const ChrCntl_EventInfo_s* Event(int motion, int i) const { return &Motion(motion)->events.get()[i]; }

  ChrCntl_EventHandler previous_ = nullptr;
  Received received_;
  std::unique_ptr<anim_test::LoadedBank> bank_;
  ChrCntl_AnimViewInfo_s view_;
};

TEST_F(MotionEvents, TheFramesCrossedFireTheirEventsInEitherDirection) {
  using V = std::vector<std::string>;
  // The frame left behind does not fire and the frame arrived at does, in both directions. Names
  // come in the order of the motion's event list, not of crossing, which is why 29 stands last.
  EXPECT_EQ(Fired(2.0f, 28.0f), (V{"0", "1", "2", "29"})) << "a loop from 28 to 2";
  EXPECT_EQ(Fired(5.0f, 3.0f), (V{"4", "5"}));
  EXPECT_EQ(Fired(3.0f, 5.0f, 0x2), (V{"3", "4"})) << "backwards";
  EXPECT_EQ(Fired(27.0f, 1.0f, 0x2), (V{"0", "27", "28", "29"})) << "backwards below the start";
  EXPECT_EQ(Fired(3.0f, 3.0005f), V{}) << "no movement";
  EXPECT_EQ(Fired(5.0f, 3.0f, 0x100), V{}) << "evaluation without events";
  EXPECT_EQ(Fired(1.0f, -2.0f), (V{"0", "1", "28", "29"})) << "a negative previous frame wraps to 27";
  view_.flags = kChrCntlView_SuppressEvents;
  EXPECT_EQ(Fired(5.0f, 3.0f), V{});
  view_.flags = kChrCntlView_BackwardsAdvance;
  EXPECT_EQ(Fired(3.0f, 5.0f), (V{"3", "4"}));
}

TEST_F(MotionEvents, AnExclusionWindowSuppressesTheEventForItsFrames) {
  std::vector<std::string> seen;
  for (int tenth = 0; tenth <= 13; ++tenth) {
    // Computed from a whole number on each pass, so no rounding error builds up near the edge of
    // the window.
    view_.curTime = static_cast<float>(tenth) / 10.0f;
    received_.names.clear();
    ChrCntl_EventsOut_ProcessEvent(&view_, Event(1, 0));
    if (!received_.names.empty()) seen.push_back(std::to_string(tenth));
  }
  // 30 frames at 59.94 are a little over 0.5 s of view time.
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "6", "12"}));
  // The window is 30 / 59.94, about 0.5005 s: an event sent at 0 still blocks 0.5, so the next
  // goes out at 0.6 and the one after at 1.2. Attempts that were held back do not prolong it.
  ChrCntl_EventsOut_ClearEventHistory(&view_);
  for (float h : view_.eventHistory) EXPECT_EQ(h, 0.0f);
}

TEST_F(MotionEvents, AnExclusionTimeThatIsNoFloatParameterSendsTheEventAndRecordsNothing) {
  for (int i : {1, 2, 3}) {
    ChrCntl_EventsOut_ClearEventHistory(&view_);
    view_.curTime = 1.0f;
    received_.names.clear();
    ChrCntl_EventsOut_ProcessEvent(&view_, Event(1, i));
    // Sent again at the same view time. An open window would stop this second one, so two names
    // show that none was opened.
    ChrCntl_EventsOut_ProcessEvent(&view_, Event(1, i));
    EXPECT_EQ(received_.names.size(), 2u) << i;
    for (float h : view_.eventHistory) EXPECT_EQ(h, 0.0f) << i;
  }
}

TEST_F(MotionEvents, ViewsBlendingOutOrWithoutAReceiverDropEvents) {
  view_.secBlendDirection = -1;
  ChrCntl_EventsOut_ProcessEvent(&view_, Event(1, 0));
  // Put back to 0, so that the second drop can be due to the missing receiver alone.
  view_.secBlendDirection = 0;
  view_.pEventHandler = nullptr;
  ChrCntl_EventsOut_ProcessEvent(&view_, Event(1, 0));
  EXPECT_TRUE(received_.names.empty());
  EXPECT_EQ(view_.eventHistory[0], 0.0f) << "a dropped event opens no window";
}

// ---------------------------------------------------------------------------
// Variables, bones and the advance without a tree.

float Answer(ChrCntl_AnimViewInfo_s*, int index) { return 10.0f + static_cast<float>(index); }

TEST(AnimationInterface, VariablesAnswerThroughTheirFunctions) {
  ChrCntl_VariableFnTableEntry table[3] = {{"null entry", nullptr}, {"a", &Answer}, {"b", &Answer}};
  const int before = ChrCntl_Variable_GetNumVarFns();
  // The table above is a local, so the earlier registration is saved here and restored before the
  // local goes away.
  const ChrCntl_VariableFnTableEntry* old = ChrCntl_Variable_GetTable();
  ChrCntl_RegisterVariableFnTable(table, 3);
  EXPECT_EQ(ChrCntl_Variable_GetNumVarFns(), 3);
  // Index 0 has no function, 3 equals the count and -1 is below the table, and these answer 0.
  // Index 1 gives 10 + 1 = 11.
  for (auto [index, want] : {std::pair{0, 0.0f}, {1, 11.0f}, {2, 12.0f}, {3, 0.0f}, {-1, 0.0f}})
    EXPECT_EQ(ChrCntl_Variable_EvalValue(index, nullptr), want) << index;
  ChrCntl_RegisterVariableFnTable(const_cast<ChrCntl_VariableFnTableEntry*>(old), before);
}

TEST(AnimationInterface, BonesAreFoundInTheModelsSkeleton) {
  CharacterRecordContents c;
  c.skeletons.push_back(anim_test::ChainSkeleton(4, "body"));
  c.skeletons.push_back(anim_test::ChainSkeleton(8, "long"));
  // Renames bone 6 of the second skeleton, so "tail" exists there and "bone6" does not.
  c.skeletons[1].bones[6].name = "tail";
  auto chr = anim_test::LoadCharacter(c);
  ChrCntl_AnimViewInfo_s view;
  view.character = reinterpret_cast<ChrCntl_ChrInfo_s*>(chr->data);
  // The two indices differ on purpose: looking up a name goes by modelIndex, counting bones by
  // skeletonIndex.
  view.modelIndex = 0;
  view.skeletonIndex = 1;
  EXPECT_EQ(ChrCntl_Extensions_BoneIndexFromName(&view, "bone3"), 3);
  EXPECT_EQ(ChrCntl_Extensions_BoneIndexFromName(&view, "tail"), -1) << "not in skeleton 0";
  EXPECT_EQ(ChrCntl_Skeleton_GetNumBones(&view), 8) << "the current skeleton's";
  view.modelIndex = 1;
  EXPECT_EQ(ChrCntl_Extensions_BoneIndexFromName(&view, "tail"), 6);
  EXPECT_EQ(ChrCntl_Extensions_BoneIndexFromName(&view, "bone3"), 3);
  EXPECT_EQ(ChrCntl_Extensions_BoneIndexFromName(&view, "nothing"), -1);
  EXPECT_EQ(ChrCntl_Extensions_BoneIndexFromName(nullptr, "tail"), -1);
  // There are two skeletons, so index 5 is out of range and the lookup reports no bone.
  view.modelIndex = 5;
  EXPECT_EQ(ChrCntl_Extensions_BoneIndexFromNameNoWarning(&view, "tail"), -1);
  view.character = nullptr;
  EXPECT_EQ(ChrCntl_Extensions_BoneIndexFromHashedName(&view, 1u), -1);
  EXPECT_EQ(ChrCntl_Skeleton_GetNumBones(&view), -1);
}

TEST(AnimationInterface, AnAdvanceMovesTheFramesAndTheClockAndAZeroStepMovesNothing) {
  ChrCntl_AnimViewInfo_s view, slot;
  view.next = &slot;
  view.numFrames = slot.numFrames = 30.0f;
  view.flags = kChrCntlView_Fresh | kChrCntlView_Advanced;
  // A zero step still clears these two flags, though neither the frame nor the clock moves.
  ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view, 0.0f);
  EXPECT_EQ(view.flags, 0) << "0x8 and 0x04000000 go";
  EXPECT_EQ(view.frameNum, 0.0f);
  EXPECT_EQ(view.curTime, 0.0f);

  slot.secBlendDirection = 1;
  slot.m_AnimSpeed = 2.0f;
  ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view, 0.5f);
  // Half a second at 59.94 frames per second is 29.97 frames. The slot runs at twice the speed and
  // reaches 59.94, which is not wrapped to its 30 frames here.
  EXPECT_NEAR(view.frameNum, 29.97f, 1e-3f);
  EXPECT_NEAR(slot.frameNum, 59.94f, 1e-3f) << "the slot's own speed";
  EXPECT_EQ(view.curTime, 0.5f);
  EXPECT_EQ(slot.curTime, 0.5f);
  // The blend clock runs in plain seconds and is not scaled by the slot's speed. The main view is
  // not blending, so its own stays at 0.
  EXPECT_EQ(slot.secBlendTimeElapsed, 0.5f);
  EXPECT_EQ(view.secBlendTimeElapsed, 0.0f);

  // Hold at end stops exactly on the last frame.
  view.frameNum = 27.0f;
  view.flags |= kChrCntlView_HoldAtEnd;
  ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view, 1.0f);
  // One second would carry frame 27 to almost 87; hold at end stops it at numFrames - 1.
  EXPECT_EQ(view.frameNum, 29.0f);
  ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&view, -0.1f);
  // A negative step leaves this flag on the view, and event processing reads it to fire the
  // crossed frames backwards.
  EXPECT_NE(view.flags & kChrCntlView_BackwardsAdvance, 0);

  // A one-frame view past frame 0 gets hold at end.
  ChrCntl_AnimViewInfo_s one;
  one.numFrames = 1.0f;
  one.frameNum = 0.5f;
  ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(&one, 0.1f);
  EXPECT_NE(one.flags & kChrCntlView_HoldAtEnd, 0);
}

TEST(AnimationInterface, StateRequestsForUnknownStatesStartNothingAndClearTheEndFlags) {
  ChrCntl_AnimViewInfo_s view;
  view.flags = kChrCntlView_EndReached | kChrCntlView_EndFlag02 | kChrCntlView_ResetOnAnimEnd;
  EXPECT_FALSE(ChrCntl_Extensions_TransitionToStateById(&view, 12, true, true));
  // The view has no character, so state 12 cannot be found. Even so, the three end flags are gone
  // and this one bit is set, so a refused request does change the view.
  EXPECT_EQ(view.flags, static_cast<std::int32_t>(ChrCntl_AnimViewInfo_s::kFlagTransition800));
  view.flags |= kChrCntlView_EndReached;
  EXPECT_FALSE(ChrCntl_Extensions_TransitionToStateByIdDynamic(&view, -1, 0.0f, 10.0f, CHRCNTL_LOOP,
                                                               CHRCNTL_PLAY_LOOP));
  EXPECT_EQ(view.flags & kChrCntlView_EndReached, 0);
  EXPECT_FALSE(ChrCntl_Extensions_TransitionToStateById(nullptr, 12, true, true));
  EXPECT_FALSE(ChrCntl_Extensions_AnimEnd(nullptr));
  view.numFrames = 20.0f;
  EXPECT_FALSE(ChrCntl_Extensions_AnimEnd(&view));
  view.flags |= kChrCntlView_EndFlag02;
  EXPECT_TRUE(ChrCntl_Extensions_AnimEnd(&view));
}

}  // namespace

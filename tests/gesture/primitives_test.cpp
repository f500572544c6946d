// Transition primitives run over a channel's history: the swing peak and
// threshold cone, orientation, at-rest now and in the past, buttons, the
// at-rest criteria and reset delay, and dual-device pairs.
#include <cmath>
#include <vector>

#include "gesture/condition_primitives.h"
#include "gesture/motion_primitives.h"
#include "gesture_test_support.h"

namespace {

using namespace KZ::Tarvo;
using gesture_test::Sample;
using Math::Coordinate3;

// Every push, reset and Run in these tests uses this one channel of the shared TarvoHistory
// instance.
constexpr int kChannel = 9;

// Shared base of the tests. Push feeds samples into the history's channel, then a test calls a
// primitive's Run with the channel and `data`. The history is a singleton that outlives each test,
// so SetUp resets the channel. `data` and the primitives are new for each test.
class PrimitivesTest : public gesture_test::GestureLibraryTest {
 protected:
  void SetUp() override {
    GestureLibraryTest::SetUp();
    TarvoHistory::GetInstance()->ResetController(kChannel);
    // Two samples so that the filter reset of the channel's start is behind
    // the windows the primitives look at.
    Push({0, 0, 0});
    Push({0, 0, 0});
  }

  // One sample of remote acceleration; the nunchuk moves every sample, so
  // the controllers never rest together.
  int Push(Coordinate3 remote, std::initializer_list<Button> buttons = {}) {
    // The first triple is the remote's acceleration, the second the nunchuk's. The nunchuk's x
    // goes -100, 100, -100 and so on, starting at -100 because the flag starts false. Resetting
    // the channel inside a test does not restart this alternation.
    Input input = Sample(remote.x, remote.y, remote.z, m_nunchuk ? 100 : -100, 0, 0, buttons);
    m_nunchuk = !m_nunchuk;
    TarvoHistory* history = TarvoHistory::GetInstance();
    // The history hands out the tick, and it goes up by one per sample. Tests rely on this when
    // they name sample n by `now - n`.
    input.tick = history->GetNewTimestamp(kChannel);
    history->NewEntry(kChannel, input);
    history->Commit(kChannel);
    return input.tick;
  }

  // Samples oldest first; the tick of the newest.
  int PushAll(const std::vector<Coordinate3>& samples) {
    // An empty list pushes nothing and returns 0, which is then not the tick of any sample pushed
    // here.
    int tick = 0;
    for (const Coordinate3& s : samples) tick = Push(s);
    return tick;
  }

  // What the primitives remember between runs: peak times, rest counts and limits, pair successes.
  // It starts zeroed. A test that runs several cases must clear it itself wherever one case's
  // result could affect the next.
  TransitionRuntimeData data{};

 private:
  bool m_nunchuk = false;
};

// A peak along -z of the remote's gravity-included signal (the raw
// acceleration).
MagnitudePeak Peak(float min = 15, float max = 1000, float angle = 30, Coordinate3 vector = {0, 0, -1}) {
  // The defaults make a peak that advances on the window 10, 30, 40, 20 along -z, so a case needs
  // to name only the limit it changes.
  MagnitudePeak p;
  p.mDeviceId = DV_PRIMARY_ACCELEROMETER;
  p.mVector = vector;
  p.mMinMagnitude = min;
  p.mMaxMagnitude = max;
  p.mAngleTolerance = angle;
  p.mUseGravityIncludedSignals = true;
  return p;
}

// Z(40) is {0, 0, -40}: length 40, at 0 degrees from the default direction of Peak.
Coordinate3 Z(float z) { return {0, 0, -z}; }

// Two kinds of failure are kept apart. While there is no clear peak in sample 1 or 2 the answer is
// TR_NONE and the primitive goes on waiting. A clear peak that breaks the magnitude range or the
// angle gives TR_REJECT.
TEST_F(PrimitivesTest, MagnitudePeakWantsAClearPeakInsideItsWindow) {
  struct Case {
    const char* what;
    MagnitudePeak peak;
    std::vector<Coordinate3> window;  // oldest first: samples 3, 2, 1, 0
    TransitionResult result;
    int eventAgo;  // the peak's distance from the newest sample when it advances
  };
  // Peak(0) with a top of 14 still gives TR_NONE, so 15 is a floor that a lower minimum does not
  // remove. In the 0.48 case the peak {3, 0, -40} has length about 40.11 and the newest sample 40,
  // a drop of only 0.11. The direction {1, 0, 0} lies 90 degrees from -z, beyond the tolerance of
  // 30.
  const Case cases[] = {
      {"peak in sample 1", Peak(), {Z(10), Z(30), Z(40), Z(20)}, TR_ADVANCE, 1},
      {"peak in sample 2", Peak(), {Z(20), Z(40), Z(30), Z(10)}, TR_ADVANCE, 2},
      {"equal peaks: the newer", Peak(), {Z(10), Z(40), Z(40), Z(20)}, TR_ADVANCE, 1},
      {"peak in sample 0", Peak(), {Z(10), Z(20), Z(30), Z(400)}, TR_NONE, 0},
      {"peak in sample 3", Peak(), {Z(400), Z(30), Z(20), Z(10)}, TR_NONE, 0},
      {"below 15", Peak(0), {Z(2), Z(10), Z(14), Z(5)}, TR_NONE, 0},
      {"drop under 0.48", Peak(), {Z(10), Z(30), {3, 0, -40}, Z(40)}, TR_NONE, 0},
      {"falls on the way up", Peak(), {Z(10), Z(40), Z(20), Z(30)}, TR_NONE, 0},
      {"under the minimum", Peak(50), {Z(10), Z(30), Z(40), Z(20)}, TR_REJECT, 0},
      {"over the maximum", Peak(15, 35), {Z(10), Z(30), Z(40), Z(20)}, TR_REJECT, 0},
      {"off the direction", Peak(15, 1000, 30, {1, 0, 0}), {Z(10), Z(30), Z(40), Z(20)}, TR_REJECT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int now = PushAll(c.window);
    // An advancing case writes its tick into the data. Without a fresh copy the next case, four
    // ticks later, would depend on that earlier peak.
    data = TransitionRuntimeData{};
    // This puts the previous peak far in the past, so the wait between two peaks cannot be the
    // cause of a TR_NONE here.
    data.mTimestampOfLastMagnitudePeakEvent[DV_PRIMARY_ACCELEROMETER] = -100;
    MagnitudePeak peak = c.peak;
    EXPECT_EQ(c.result, peak.Run(kChannel, &data));
    if (c.result == TR_ADVANCE) {
      // Two different ticks are stored. The actual event is the tick of the peak sample itself,
      // while the device's last-peak tick is that of the newest sample when the peak was
      // recognised. With the peak in sample 2 they are now - 2 and now.
      EXPECT_EQ(now - c.eventAgo, data.mTimestampOfActualEvent);
      EXPECT_EQ(now, data.mTimestampOfLastMagnitudePeakEvent[DV_PRIMARY_ACCELEROMETER]);
    }
  }
}

// The same window is run six times and only the stored tick changes. Distances 0 to 3 give
// TR_NONE, 4 and 5 give TR_ADVANCE, so a distance of exactly four is already enough.
TEST_F(PrimitivesTest, MagnitudePeakWaitsFourSamplesAfterThePreviousPeakOfItsDevice) {
  MagnitudePeak peak = Peak();
  const int now = PushAll({Z(10), Z(30), Z(40), Z(20)});
  for (int ago = 0; ago < 6; ++ago) {
    data = TransitionRuntimeData{};
    data.mTimestampOfLastMagnitudePeakEvent[DV_PRIMARY_ACCELEROMETER] = now - ago;
    // The nunchuk's peaks do not hold the remote's back.
    data.mTimestampOfLastMagnitudePeakEvent[DV_SECONDARY_ACCELEROMETER] = now;
    EXPECT_EQ(ago < 4 ? TR_NONE : TR_ADVANCE, peak.Run(kChannel, &data)) << ago;
  }
}

// These are the samples that advance as "peak in sample 1" in the table above. The only difference
// is the filter reset before the newest one, which falls inside the window and turns the answer
// into TR_NONE.
TEST_F(PrimitivesTest, PeaksWaitForTheFiltersToSettleAfterAReset) {
  MagnitudePeak peak = Peak();
  PushAll({Z(10), Z(30), Z(40)});
  TarvoHistory::GetInstance()->ResetAccelerometerFilters(kChannel);
  Push(Z(20));
  data.mTimestampOfLastMagnitudePeakEvent[DV_PRIMARY_ACCELEROMETER] = -100;
  EXPECT_EQ(TR_NONE, peak.Run(kChannel, &data));
}

// A cone around +z above 20, accepted within 30 degrees, rejected beyond 90.
MagnitudeThreshold Cone(bool leaving, bool everywhere) {
  // With both flags false the cone triggers on entering the region. `leaving` makes it trigger on
  // going out, and `everywhere` on every sample inside, even when the previous one was inside too.
  MagnitudeThreshold t;
  t.mDeviceId = DV_PRIMARY_ACCELEROMETER;
  t.mVector = {0, 0, 1};
  t.mMagnitudeThreshold = 20;
  t.mAngleAccept = 30;
  t.mAngleReject = 90;
  t.mUseGravityIncludedSignals = true;
  t.mTriggerLeavingRegion = leaving;
  t.mTriggerEverywhereInRegion = everywhere;
  return t;
}

TEST_F(PrimitivesTest, MagnitudeThresholdFollowsTheRegionsOfItsLastTwoSamples) {
  // Against the cone, `correct` is long enough at 0 degrees and `wrong` is long enough at 180,
  // past the reject angle. `weak` has length 5, under the threshold of 20. `aside` has length
  // about 70.7 at 45 degrees, between accept and reject, so it is neither right nor wrong.
  const Coordinate3 correct{0, 0, 50}, wrong{0, 0, -50}, weak{0, 0, 5}, aside{0, 50, 50};
  struct Case {
    Coordinate3 previous, newest;
    bool leaving, everywhere;
    TransitionResult result;
  };
  // A newest sample in the wrong region rejects whatever the flags and the previous sample are.
  // Dropping from correct to weak advances when leaving is wanted, but rejects when both flags are
  // false. Staying in the region gives TR_NONE unless `everywhere` is set.
  const Case cases[] = {
      {weak, wrong, false, false, TR_REJECT},     {correct, wrong, true, true, TR_REJECT},
      {weak, correct, true, false, TR_NONE},      {correct, correct, false, true, TR_ADVANCE},
      {weak, correct, false, false, TR_ADVANCE},  {correct, correct, false, false, TR_NONE},
      {aside, correct, false, false, TR_ADVANCE}, {correct, weak, true, false, TR_ADVANCE},
      {correct, aside, true, false, TR_ADVANCE},  {weak, weak, true, false, TR_NONE},
      {correct, weak, false, false, TR_REJECT},   {weak, aside, false, false, TR_NONE},
  };
  for (const Case& c : cases) {
    // Run compares just the newest two samples, so each case replaces both and needs no channel
    // reset.
    PushAll({c.previous, c.newest});
    MagnitudeThreshold t = Cone(c.leaving, c.everywhere);
    EXPECT_EQ(c.result, t.Run(kChannel, &data))
        << "previous z " << c.previous.z << " newest (" << c.newest.y << ", " << c.newest.z << ") leaving "
        << c.leaving << " everywhere " << c.everywhere;
  }
}

TEST_F(PrimitivesTest, TheIgnoreVectorTurnsAWrongSampleIndifferent) {
  PushAll({{0, 0, 5}, {0, 0, -50}});
  MagnitudeThreshold t = Cone(false, false);
  // This points exactly along the newest sample {0, 0, -50}, which would otherwise reject at 180
  // degrees from the cone's axis.
  t.mIgnoreVector = {0, 0, -1};
  EXPECT_EQ(TR_REJECT, t.Run(kChannel, &data));  // not in use
  t.mUseIgnoreVector = true;
  EXPECT_EQ(TR_NONE, t.Run(kChannel, &data));
  t.mIgnoreVector = {0, 0, 0};  // a zero vector never applies
  EXPECT_EQ(TR_REJECT, t.Run(kChannel, &data));
}

TEST_F(PrimitivesTest, AZeroLengthSignalIsNinetyDegreesFromEveryDirection) {
  EXPECT_EQ(90.0f, Math::AngleBetweenDegrees({0, 0, 0}, {0, 0, 1}));
  // Constrained onto a zero axis nothing is left, not a NaN that passes
  // every test.
  const Coordinate3 along = ConstrainVector({3, 4, 5}, true, false, {0, 0, 0}, "");
  EXPECT_EQ(0.0f, along.Length());
  // Taking the z part out of {3, 4, 5} leaves {3, 4, 0}, of length 5. The axis has length 2, so
  // the result holds only if the projection does not scale with the axis's length.
  const Coordinate3 across = ConstrainVector({3, 4, 5}, false, true, {0, 0, 2}, "");
  EXPECT_EQ(5.0f, across.Length());
  const Coordinate3 both = ConstrainVector({3, 4, 5}, true, true, {0, 0, 2}, "");
  EXPECT_EQ(5.0f, both.z);
  // A tolerance of 180 degrees lets any direction pass, so the angle cannot be what stops this
  // peak. The samples would advance unconstrained; constrained onto a zero axis they have no
  // length left and no peak.
  MagnitudePeak peak = Peak(15, 1000, 180);
  peak.mConstrainToVector = true;  // a zero constraint axis
  PushAll({Z(10), Z(30), Z(40), Z(20)});
  data.mTimestampOfLastMagnitudePeakEvent[DV_PRIMARY_ACCELEROMETER] = -100;
  EXPECT_EQ(TR_NONE, peak.Run(kChannel, &data));
}

// The signal has length 60, so a threshold of 100 leaves the orientation undecided and 30 lets it
// be judged. Turned to +x the vector is 90 degrees off, beyond the tolerance of 20: that waits by
// default, rejects with the reject flag, and counts as success once the primitive waits for
// leaving.
TEST_F(PrimitivesTest, AccelerometerOrientationWaitsWhileTheVectorIsShort) {
  for (int i = 0; i < 3; ++i) Push({0, 0, 60});
  AccelerometerOrientation o;
  o.mDeviceId = DV_PRIMARY_ACCELEROMETER;
  o.mVector = {0, 0, 1};
  o.mAngleTolerance = 20;
  o.mMagnitudeThreshold = 100;
  EXPECT_EQ(TR_NONE, o.Run(kChannel, &data));
  o.mMagnitudeThreshold = 30;
  EXPECT_EQ(TR_ADVANCE, o.Run(kChannel, &data));
  o.mVector = {1, 0, 0};
  EXPECT_EQ(TR_NONE, o.Run(kChannel, &data));
  o.mRejectWhenNotTriggered = true;
  EXPECT_EQ(TR_REJECT, o.Run(kChannel, &data));
  o.mTriggerOnEnteringOrientation = false;  // waiting to leave it
  EXPECT_EQ(TR_ADVANCE, o.Run(kChannel, &data));
}

// Looks for a stretch of rest of `min` to `max` samples between `start` and `end` samples before
// the newest. A sample rests when its length is within the threshold of 10: `still` has 2,
// `moving` 80.
AccelerometerAtRestInPast Past(int start, int end, int min, int max) {
  AccelerometerAtRestInPast p;
  p.mDeviceId = DV_PRIMARY_ACCELEROMETER;
  p.mMagnitudeThreshold = 10;
  p.mTriggerOnRest = true;
  p.mAcceptWhenTriggered = true;
  p.mMinTicks = min;
  p.mMaxTicks = max;
  p.mStartTickDelta = start;
  p.mEndTickDelta = end;
  p.mUseGravityIncludedSignals = true;
  return p;
}

// Each case runs twice on the same history, first with accept on, then with accept off and reject
// on. This shows that the flags only translate the finding and do not change it.
TEST_F(PrimitivesTest, AtRestInPastFindsARunAsSoonAsItIsLongEnough) {
  const Coordinate3 still{0, 0, 2}, moving{0, 0, 80};
  struct Case {
    const char* what;
    AccelerometerAtRestInPast past;
    std::vector<Coordinate3> newestFirst;
    TransitionResult result;
  };
  // In the window 2 to 6, rest at samples 6 to 8 counts as one sample only, short of the minimum
  // of 3. A minimum of 0 is met by a stretch of no samples, so it advances though everything
  // moves. With a minimum of 4 and a maximum of 3 no length fits, even when all is still.
  const Case cases[] = {
      {"still at 4 to 6",
       Past(2, 10, 3, 5),
       {moving, moving, moving, moving, still, still, still, moving, moving, moving},
       TR_ADVANCE},
      // Found at sample 6, before the stretch grows past the maximum.
      {"still from 4 on",
       Past(2, 10, 3, 5),
       {moving, moving, moving, moving, still, still, still, still, still, still},
       TR_ADVANCE},
      {"still too briefly",
       Past(2, 10, 3, 5),
       {moving, moving, moving, moving, still, still, moving, moving, moving},
       TR_NONE},
      {"still only before the window",
       Past(2, 6, 3, 5),
       {moving, moving, moving, moving, moving, moving, still, still, still},
       TR_NONE},
      {"no minimum: the window's first sample",
       Past(2, 10, 0, 1),
       {moving, moving, moving, moving, moving},
       TR_ADVANCE},
      {"minimum over maximum", Past(0, 10, 4, 3), std::vector<Coordinate3>(12, still), TR_NONE},
      {"history too short", Past(8, 20, 3, 5), {still, still, still}, TR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the reset, samples of earlier cases would lie behind the new ones, and the last case
    // would have enough history to be judged.
    TarvoHistory::GetInstance()->ResetController(kChannel);
    // The lists start with the newest sample, so they are pushed backwards: index 4 of a list ends
    // up as sample 4 of the history.
    for (auto it = c.newestFirst.rbegin(); it != c.newestFirst.rend(); ++it) Push(*it);
    AccelerometerAtRestInPast past = c.past;
    EXPECT_EQ(c.result, past.Run(kChannel, &data));
    past.mRejectWhenNotTriggered = true;
    past.mAcceptWhenTriggered = false;
    // "history too short" waits whatever the flags say.
    const bool waits = std::string(c.what) == "history too short";
    // With the flags swapped, a found stretch no longer advances and gives TR_NONE, while a
    // stretch not found gives TR_REJECT instead of TR_NONE.
    EXPECT_EQ(waits ? TR_NONE : c.result == TR_ADVANCE ? TR_NONE : TR_REJECT, past.Run(kChannel, &data));
  }
}

// The pressed buttons, less the ignored ones, must equal the mask exactly. With A wanted and B
// ignored, A and B together match, but A and C do not. An empty mask matches only when nothing
// outside the ignore mask is down.
TEST_F(PrimitivesTest, ButtonEditorMatchesThePressedButtonsOutsideItsIgnoreMask) {
  struct Case {
    std::uint32_t mask, ignore;
    std::vector<Button> down;
    TransitionResult result;
  };
  const Case cases[] = {
      {0, 0, {}, TR_ADVANCE},
      {0, 0, {BUTTON_Z}, TR_NONE},
      {1u << BUTTON_A, 1u << BUTTON_B, {BUTTON_A, BUTTON_B}, TR_ADVANCE},
      {1u << BUTTON_A, 1u << BUTTON_B, {BUTTON_A, BUTTON_C}, TR_NONE},
      {1u << BUTTON_A | 1u << BUTTON_Z, 0, {BUTTON_A}, TR_NONE},
  };
  for (const Case& c : cases) {
    Input input = Sample(0, 0, 0);
    // Push takes an initializer_list, which the table's vector cannot be passed as, so the entry
    // is filled and added by hand.
    for (Button b : c.down) input.digital[b] = 1;
    TarvoHistory* history = TarvoHistory::GetInstance();
    input.tick = history->GetNewTimestamp(kChannel);
    history->NewEntry(kChannel, input);
    ButtonEditorTransition t;
    t.mButtonMask = c.mask;
    t.mButtonIgnoreMask = c.ignore;
    EXPECT_EQ(c.result, t.Run(kChannel, &data)) << std::hex << c.mask << " " << c.ignore;
  }
}

TEST_F(PrimitivesTest, AtRestCriteriaAndResetDelayChangeOnlyTheirOwnFields) {
  AtRestSetCriteria criteria;
  criteria.mDeviceId = DV_SECONDARY_ACCELEROMETER;
  criteria.mMagnitude = 12.5f;
  criteria.mTicksAtOrBelowMagnitude = 4;
  // A count left over from the old criteria. Setting new ones must bring it back to 0, or samples
  // counted under the old level would count towards the new limit.
  data.mAccelerometerAtRestCount[DV_SECONDARY_ACCELEROMETER] = 9;
  EXPECT_EQ(TR_ADVANCE, criteria.Run(kChannel, &data));
  EXPECT_EQ(1, data.mUsingCustomAccelerometerAtRestTriggerLevel[DV_SECONDARY_ACCELEROMETER]);
  EXPECT_EQ(12.5f, data.mAccelerometerAtRestTriggerLevel[DV_SECONDARY_ACCELEROMETER]);
  EXPECT_EQ(4, data.mAccelerometerAtRestCountLimit[DV_SECONDARY_ACCELEROMETER]);
  EXPECT_EQ(0, data.mAccelerometerAtRestCount[DV_SECONDARY_ACCELEROMETER]);
  EXPECT_EQ(0, data.mUsingCustomAccelerometerAtRestTriggerLevel[DV_PRIMARY_ACCELEROMETER]);
  EXPECT_EQ(0.0f, data.mAccelerometerAtRestTriggerLevel[DV_PRIMARY_ACCELEROMETER]);
  // The magnitude and tick count are still set on the object, yet restoring takes precedence and
  // clears the custom-level flag.
  criteria.mRestoreToDefault = true;
  criteria.Run(kChannel, &data);
  EXPECT_EQ(0, data.mUsingCustomAccelerometerAtRestTriggerLevel[DV_SECONDARY_ACCELEROMETER]);

  AtRestResetDelay delay;
  delay.mDelay = 7;
  EXPECT_EQ(TR_ADVANCE, delay.Run(kChannel, &data));
  EXPECT_EQ(7, data.mAtRestResetLimit);
  // `mDelay` is still 7 here; the restore flag overrides it and the limit returns to 0.
  delay.mRestoreToDefault = true;
  delay.Run(kChannel, &data);
  EXPECT_EQ(0, data.mAtRestResetLimit);
}

// Rest needs a count above the limit, not equal to it: 3 against 3 waits, 4 against 3 advances.
// With `mTriggerOnRest` off the same resting device is the untriggered case, which the reject flag
// turns into TR_REJECT.
TEST_F(PrimitivesTest, AtRestAnswersByTheMotilesTestOfItsDevice) {
  AccelerometerAtRest rest;
  rest.mDeviceId = DV_SECONDARY_ACCELEROMETER;
  data.mAccelerometerAtRestCount[DV_SECONDARY_ACCELEROMETER] = 3;
  data.mAccelerometerAtRestCountLimit[DV_SECONDARY_ACCELEROMETER] = 3;
  EXPECT_EQ(TR_NONE, rest.Run(kChannel, &data));
  data.mAccelerometerAtRestCount[DV_SECONDARY_ACCELEROMETER] = 4;
  EXPECT_EQ(TR_ADVANCE, rest.Run(kChannel, &data));
  rest.mTriggerOnRest = false;
  rest.mRejectWhenNotTriggered = true;
  EXPECT_EQ(TR_REJECT, rest.Run(kChannel, &data));
  rest.mDeviceId = DV_NONE;  // always at rest
  EXPECT_EQ(TR_REJECT, rest.Run(kChannel, &data));
}

// A pair of at-rest children whose answers the test steers through the
// runtime data's counts.
class DualDeviceTest : public PrimitivesTest {
 protected:
  void SetUp() override {
    PrimitivesTest::SetUp();
    first.mDeviceId = DV_PRIMARY_ACCELEROMETER;
    second.mDeviceId = DV_SECONDARY_ACCELEROMETER;
    // The pair holds plain pointers to the fixture's own members. They stay valid for the pair's
    // whole life because `pair` is declared after both children and is therefore destroyed first.
    pair.mDevice1Transition = &first;
    pair.mDevice2Transition = &second;
    pair.Enter(kChannel, &data);
  }
  // The count limits in `data` stay at zero, so a count of 1 is above the limit and means rest,
  // and 0 means movement.
  void Rest(bool remote, bool nunchuk) {
    data.mAccelerometerAtRestCount[DV_PRIMARY_ACCELEROMETER] = remote ? 1 : 0;
    data.mAccelerometerAtRestCount[DV_SECONDARY_ACCELEROMETER] = nunchuk ? 1 : 0;
  }

  AccelerometerAtRest first, second;
  DualDeviceTransition pair;
};

// Successes are kept in the runtime data between runs. The remote's counts from the first run
// although it no longer rests in the second and third, so the nunchuk's success alone completes
// the pair. Enter clears the memory, and must be called before the pair is used again.
TEST_F(DualDeviceTest, AdvancesWhenBothHaveSucceededInAnyOrder) {
  Rest(true, false);
  EXPECT_EQ(TR_NONE, pair.Run(kChannel, &data));
  Rest(false, false);
  EXPECT_EQ(TR_NONE, pair.Run(kChannel, &data));
  Rest(false, true);
  EXPECT_EQ(TR_ADVANCE, pair.Run(kChannel, &data));
  pair.Enter(kChannel, &data);
  EXPECT_EQ(0, data.mDualDeviceTransitionSuccess[DV_PRIMARY_ACCELEROMETER]);
}

// The remote rests in two runs in a row, and its second success before the nunchuk's first is what
// rejects. With repeats allowed for device 1 the pair keeps waiting, and a further repeat does not
// stop it advancing once the nunchuk succeeds.
TEST_F(DualDeviceTest, ARepeatedSuccessRejectsUnlessAllowed) {
  Rest(true, false);
  EXPECT_EQ(TR_NONE, pair.Run(kChannel, &data));
  EXPECT_EQ(TR_REJECT, pair.Run(kChannel, &data));
  pair.Enter(kChannel, &data);
  pair.mDevice1AllowRepeatedSuccesses = true;
  EXPECT_EQ(TR_NONE, pair.Run(kChannel, &data));
  EXPECT_EQ(TR_NONE, pair.Run(kChannel, &data));
  Rest(true, true);
  EXPECT_EQ(TR_ADVANCE, pair.Run(kChannel, &data));
}

TEST_F(DualDeviceTest, APairOnOneDeviceOrWithAMissingChildRejectsAtOnce) {
  second.mDeviceId = DV_PRIMARY_ACCELEROMETER;
  // Neither child succeeds, so the rejections come from how the pair is set up and not from a
  // repeated success.
  Rest(false, false);
  EXPECT_EQ(TR_REJECT, pair.Run(kChannel, &data));
  second.mDeviceId = DV_SECONDARY_ACCELEROMETER;
  pair.mDevice2Transition = nullptr;
  EXPECT_EQ(TR_REJECT, pair.Run(kChannel, &data));
  // A null child is not counted, so the children that remain are numbered from 0.
  EXPECT_EQ(1, pair.GetNumberOfChildren());
  EXPECT_EQ(&first, pair.GetChild(0));
}

}  // namespace

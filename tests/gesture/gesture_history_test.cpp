/*
 * Feeds hand-made controller samples through Update and checks the records the history keeps for
 * each channel, then tests the ring buffer and the adaptive filter on their own. Sample places the
 * two accelerations in the analog array, and Feed passes the input on and returns the newest
 * record. Filters, integrations and at-rest times carry over from sample to sample, so the number
 * and order of feeds decide the expected values. Tests that run several cases on one channel call
 * ResetController where a case needs a fresh start.
 */
#include "gesture/gesture_history.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gesture/gesture.h"
#include "gesture_test_platform.h"

namespace {

using namespace KZ::Tarvo;

constexpr float kHalfPi = Math::kPi / 2.0f;

// Slots 2 to 4 carry the remote and 5 to 7 the nunchuk; the stick in 0 and 1 and the buttons stay
// zero. Fractions are cut off by the cast. The default nunchuk value never changes, so it counts
// as lying still.
Input Sample(Math::Coordinate3 remote, Math::Coordinate3 nunchuk = {0.0f, 0.0f, 100.0f}) {
  Input input{};
  input.analog[2] = static_cast<std::int16_t>(remote.x);
  input.analog[3] = static_cast<std::int16_t>(remote.y);
  input.analog[4] = static_cast<std::int16_t>(remote.z);
  input.analog[5] = static_cast<std::int16_t>(nunchuk.x);
  input.analog[6] = static_cast<std::int16_t>(nunchuk.y);
  input.analog[7] = static_cast<std::int16_t>(nunchuk.z);
  return input;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(1, Initialize(&gesture_test::Shared()));
    history = TarvoHistory::GetInstance();
    ASSERT_NE(nullptr, history);
  }
  // Works only for valid channels: for others Newest returns null, which is dereferenced here. The
  // result refers to the history's own record, so a test that needs values beyond later feeds
  // copies them.
  const TarvoOutput& Feed(Input input, int channel = 0) {
    EXPECT_EQ(1, Update(channel, input));
    return *history->Newest(channel);
  }
  TarvoHistory* history = nullptr;
};

TEST_F(HistoryTest, SampleNumbersGrowPerChannelAndSurviveAFilterReset) {
  Input input = Sample({0, 0, 100});
  EXPECT_EQ(0, Feed(input).mTicks);
  EXPECT_EQ(1, Feed(input).mTicks);
  EXPECT_EQ(0, Feed(input, 3).mTicks);
  // Only the filters restart. The next record still gets number 2, and the two earlier records
  // stay, which makes the size 3 below.
  history->ResetFilters(0);  // what a machine reset does
  const TarvoOutput& after = Feed(input);
  EXPECT_EQ(2, after.mTicks);
  EXPECT_EQ(1, after.mIsValid);
  EXPECT_EQ(0, after.mControllerId);
  EXPECT_EQ(1, after.mPrimaryControllerOutput.mAccelerometerFiltersReset);
  EXPECT_EQ(3, history->GetNewTimestamp(0));
  EXPECT_EQ(3, history->Size(0));
}

TEST_F(HistoryTest, ChannelsOutsideTheRangeRecordNothing) {
  for (int channel : {-1, 17}) {
    Input input = Sample({0, 0, 100});
    // A nonzero value, so that the 0 expected after the refused Update shows that the call
    // overwrote it.
    input.tick = 42;
    EXPECT_EQ(0, Update(channel, input));
    EXPECT_EQ(0, input.tick);
    EXPECT_EQ(0, history->Size(channel));
    EXPECT_EQ(nullptr, history->Newest(channel));
    EXPECT_EQ(0, history->GetNewTimestamp(channel));
  }
  // Makes sure the refused samples did not land in a neighbouring channel.
  for (int channel = 0; channel < kNumChannels; ++channel) EXPECT_EQ(0, history->Size(channel));
}

TEST_F(HistoryTest, TheRingKeepsTheLastSixtyRecords) {
  for (int i = 0; i < 75; ++i) Feed(Sample({0, 0, 100}));
  EXPECT_EQ(kHistoryLength, history->Size(0));
  EXPECT_EQ(74, history->GetRecord(0, 0)->mTicks);
  // The 75 records are numbered 0 to 74, and the oldest of the last sixty is 74 - 59 = 15.
  EXPECT_EQ(15, history->GetRecord(0, kHistoryLength - 1)->mTicks);
  EXPECT_EQ(nullptr, history->GetRecord(0, kHistoryLength));
  EXPECT_TRUE(history->DidAccelerometerFiltersResetAtSomePoint(0, kHistoryLength + 1));  // a missing record counts
}

TEST_F(HistoryTest, FiltersGravityAndIntegrationsFollowAStep) {
  // Four still samples in all, one fewer than coming to rest takes, so no filter reset gets in
  // before the step.
  for (int i = 0; i < 3; ++i) Feed(Sample({0, 0, 100}));
  const PrimaryControllerOutput rest = Feed(Sample({0, 0, 100})).mPrimaryControllerOutput;
  EXPECT_FLOAT_EQ(100.0f, rest.mApproximateGravityVector.z);
  EXPECT_FLOAT_EQ(0.0f, rest.mGravityCorrectedFilteredVelocity.z);

  const PrimaryControllerOutput& step = Feed(Sample({0, 0, 200})).mPrimaryControllerOutput;
  EXPECT_FLOAT_EQ(200.0f, step.mAcceleration.z);
  EXPECT_FLOAT_EQ(200.0f, step.mGestureFilteredAcceleration.z);      // the gesture chain passes the input
  // From 100 towards 200 the filter goes a quarter, to 125, and gravity a fiftieth, to 102. The
  // corrected values are the differences: 125 - 102 = 23 and, for the unfiltered gesture chain,
  // 200 - 102 = 98.
  EXPECT_FLOAT_EQ(125.0f, step.mFilteredAcceleration.z);             // a quarter of the way
  EXPECT_FLOAT_EQ(102.0f, step.mApproximateGravityVector.z);         // gravity moves slowly
  EXPECT_FLOAT_EQ(23.0f, step.mGravityCorrectedFilteredAcceleration.z);
  EXPECT_FLOAT_EQ(98.0f, step.mGestureGravityCorrectedAcceleration.z);
  // velocity(n) = velocity(n-1) + a(n)/4, position likewise from velocity.
  EXPECT_FLOAT_EQ(23.0f * 0.25f, step.mGravityCorrectedFilteredVelocity.z);
  // After the step the velocity is 23 / 4 = 5.75. In the next sample the filter reaches 143.75 and
  // gravity 103.96, so 39.79 / 4 is added and the velocity becomes about 15.7. The position then
  // uses this new velocity, not the old one.
  const float velocity = step.mGravityCorrectedFilteredVelocity.z;
  const float position = step.mGravityCorrectedFilteredPosition.z;
  const PrimaryControllerOutput& next = Feed(Sample({0, 0, 200})).mPrimaryControllerOutput;
  const float a = next.mFilteredAcceleration.z - next.mApproximateGravityVector.z;
  EXPECT_FLOAT_EQ(velocity + 0.25f * a, next.mGravityCorrectedFilteredVelocity.z);
  EXPECT_FLOAT_EQ(position + 0.25f * next.mGravityCorrectedFilteredVelocity.z,
                  next.mGravityCorrectedFilteredPosition.z);
  EXPECT_EQ(0, next.mAtRest);
}

TEST_F(HistoryTest, AtRestNeedsFiveStillSamplesAndClearsTheVelocity) {
  // A swing, then stillness at a new level: the first still samples still
  // see the filter settle.
  for (int i = 0; i < 6; ++i) Feed(Sample({0, static_cast<float>(i % 2 ? 300 : -300), 100}));
  int stillFrom = -1;
  for (int i = 0; i < 30 && stillFrom < 0; ++i) {
    const PrimaryControllerOutput& out = Feed(Sample({0, 0, 100})).mPrimaryControllerOutput;
    if (out.mAtRest) {
      stillFrom = i;
      EXPECT_FLOAT_EQ(0.0f, out.mGravityCorrectedFilteredVelocity.y);
    }
  }
  // The index counts from 0, so 4 is the fifth still sample. The initial -1 also fails here if
  // rest never came within the 30 samples.
  ASSERT_GE(stillFrom, 4);
  EXPECT_GE(history->GetInternalData(0)->mPrimaryAxisAtRestTime, 5);
  // Coming to rest reset the accelerometer filters; two samples pass before
  // the at-rest filters see raw changes again.
  for (int i = 0; i < 2; ++i) Feed(Sample({0, 0, 100}));
  // One strong change ends it at once.
  EXPECT_EQ(0, Feed(Sample({0, 200, 100})).mPrimaryControllerOutput.mAtRest);
  EXPECT_EQ(0, history->GetInternalData(0)->mPrimaryAxisAtRestTime);
}

TEST_F(HistoryTest, BothControllersComingToRestResetTheFiltersOnce) {
  struct Case {
    const char* name;
    int nunchukMovesUntil;  // samples in which the nunchuk still swings
  };
  const Case cases[] = {{"together", 0}, {"nunchuk later", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history->ResetController(0);
    int resets = 0;
    int resetAt = -1;
    int laterArrivedAt = -1;  // the sample in which the later one reaches 5 still samples
    for (int i = 0; i < 40; ++i) {
      // Swings between -300 and 300 until the case's limit. With a limit of 10 the first still
      // sample is 10 and the fifth is 14, hence the limit plus 4 as the lower bound below.
      const float swing = i < c.nunchukMovesUntil ? (i % 2 ? 300.0f : -300.0f) : 0.0f;
      const TarvoOutput& out = Feed(Sample({0, 0, 100}, {0, swing, 100}));
      if (history->GetInternalData(0)->mSecondaryAxisAtRestTimeGesture == 5) laterArrivedAt = i;
      // Sample 0 follows ResetController and may carry the flag for that reason, so it is not
      // counted.
      if (i > 0 && out.mPrimaryControllerOutput.mAccelerometerFiltersReset) {
        ++resets;
        resetAt = i;
        EXPECT_EQ(1, out.mSecondaryControllerOutput.mAccelerometerFiltersReset);
        EXPECT_EQ(1, out.mPrimaryControllerOutput.mApproximateGravityVectorReset);
      }
    }
    EXPECT_EQ(1, resets);
    EXPECT_EQ(laterArrivedAt, resetAt);
    EXPECT_GE(resetAt, c.nunchukMovesUntil + 4);
    // The reset keeps the at-rest state and times.
    EXPECT_GT(history->GetInternalData(0)->mPrimaryAxisAtRestTimeGesture, 5);
    // The last n of the 40 samples start at 40 - n. If the reset came at 14, the last 26 begin
    // exactly with it and the last 25 just miss it.
    EXPECT_TRUE(history->DidAccelerometerFiltersResetAtSomePoint(0, 40 - resetAt));
    EXPECT_FALSE(history->DidAccelerometerFiltersResetAtSomePoint(0, 39 - resetAt));
  }
}

TEST_F(HistoryTest, AFilterResetFeedsZeroIntoTheAtRestFiltersForTwoSamples) {
  // Coming to rest resets the filters by itself, so that has to be over before the explicit reset
  // below starts the count of two samples.
  for (int i = 0; i < 10; ++i) Feed(Sample({0, 0, 100}));  // past coming to rest
  history->ResetAccelerometerFilters(0);
  EXPECT_FLOAT_EQ(0.0f, Feed(Sample({0, 400, 100})).mPrimaryControllerOutput.mGestureAtRestSignals.y);
  EXPECT_FLOAT_EQ(0.0f, Feed(Sample({0, -400, 100})).mPrimaryControllerOutput.mGestureAtRestSignals.y);
  // The third sees the raw change, a quarter of it through the filter.
  EXPECT_FLOAT_EQ(0.25f * 800.0f, Feed(Sample({0, 400, 100})).mPrimaryControllerOutput.mGestureAtRestSignals.y);
}

TEST_F(HistoryTest, PitchAndRollOfTheOrientation) {
  struct Case {
    Math::Coordinate3 acceleration;
    float pitch;
    float roll;
  };
  // The expected rolls agree with atan2(-x, z): for -70, 0, -70 that is atan2(70, -70), or three
  // quarters of pi.
  const Case cases[] = {
      {{0, 100, 0}, -kHalfPi, 0.0f},       // pointing up (y forward reads +g)
      {{0, -100, 0}, kHalfPi, 0.0f},       // pointing down
      {{0, 0, 100}, 0.0f, 0.0f},           // flat, buttons up
      {{0, 0, -100}, 0.0f, -Math::kPi},    // upside down
      {{100, 0, 0}, 0.0f, -kHalfPi},       // on its side
      {{-100, 0, 0}, 0.0f, kHalfPi},
      {{-70, 0, -70}, 0.0f, 3.0f * Math::kPi / 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.acceleration.x << " " << c.acceleration.y << " " << c.acceleration.z);
    // Fresh filters take the first sample as it is; otherwise the previous orientation would still
    // be mixed into the angles.
    history->ResetController(0);
    const PrimaryControllerOutput& out = Feed(Sample(c.acceleration)).mPrimaryControllerOutput;
    EXPECT_NEAR(c.pitch, out.mAccelerometerPitch, 1e-5);
    // Pi and -pi are the same orientation, so either sign is accepted. The exact comparison holds
    // because the table uses the same constant.
    if (std::fabs(c.roll) == Math::kPi)
      EXPECT_NEAR(Math::kPi, std::fabs(out.mAccelerometerRoll), 1e-5);
    else
      EXPECT_NEAR(c.roll, out.mAccelerometerRoll, 1e-5);
  }
}

TEST_F(HistoryTest, ButtonsArePressedAndHeld) {
  struct Step {
    bool down;
    std::uint8_t pressed;
    std::uint8_t held;
  };
  // Held means that the state is the same as in the previous sample, up as well as down: the
  // second step has the button up and held at 1. The first sample after a change has it at 0.
  const Step steps[] = {{false, 0, 0}, {false, 0, 1}, {true, 1, 0}, {true, 1, 1}, {false, 0, 0}, {false, 0, 1}};
  for (const Step& s : steps) {
    Input input = Sample({0, 0, 100});
    input.digital[BUTTON_B] = s.down ? 7 : 0;  // any nonzero value is down
    const ButtonOutput& out = Feed(input).mButtonOutput;
    EXPECT_EQ(s.pressed, out.mPressed[BUTTON_B]);
    EXPECT_EQ(s.held, out.mHeld[BUTTON_B]);
    EXPECT_EQ(0, out.mPressed[BUTTON_A]);
  }
}

TEST_F(HistoryTest, TheNunchukStickAndAccelerationLandInItsPart) {
  Input input = Sample({1, 2, 3}, {4, 5, 6});
  input.analog[0] = -72;
  input.analog[1] = 50;
  const SecondaryControllerOutput& out = Feed(input).mSecondaryControllerOutput;
  EXPECT_FLOAT_EQ(-72.0f, out.mAnalogStickVector.x);
  EXPECT_FLOAT_EQ(50.0f, out.mAnalogStickVector.y);
  EXPECT_FLOAT_EQ(4.0f, out.mAcceleration.x);
  EXPECT_FLOAT_EQ(6.0f, out.mAcceleration.z);
  EXPECT_FLOAT_EQ(3.0f, history->Newest(0)->mPrimaryControllerOutput.mAcceleration.z);
}

TEST(CircularBufferTest, PushGetAndClear) {
  CircularBuffer<int, 3> ring{};
  EXPECT_TRUE(ring.Empty());
  // Four values go into three places, so the 1 is overwritten and 4, 3, 2 remain, newest first.
  for (int v : {1, 2, 3, 4}) ring.Push(v);
  EXPECT_EQ(3, ring.Size());
  EXPECT_EQ(4, ring.Start());
  EXPECT_EQ(3, ring.Get(1));
  EXPECT_EQ(2, ring.Get(2));
  ring.Clear();
  EXPECT_EQ(0, ring.Size());
  EXPECT_EQ(ring.mBuffer[0], ring.Start());  // an empty ring reads slot 0 as left
}

TEST(FilterTest, AdaptiveFilterSticksWhileTheInputBarelyMoves) {
  MouseStickyFilter f{};
  f.mRate = 1.0f;
  f.mStickRate = 0.0f;
  f.mRange = 0.007f;
  f.mAdaptRate = 0.1f;
  // Both blend values start at 1, where the filter follows its input at mRate; at 0 it uses
  // mStickRate, which is 0 here and holds the output still.
  f.mCurrentBlendValue = f.mTargetBlendValue = 1.0f;
  f.Push(0.2f);
  EXPECT_FLOAT_EQ(0.2f, f.Newest());
  // The first output leaves the last raw value at 0, so the next input
  // counts as a large move.
  f.Push(0.203f);
  EXPECT_FLOAT_EQ(1.0f, f.mCurrentBlendValue);
  // Small moves: the blend falls by 0.1 a sample, so the output lags more
  // and more.
  f.Push(0.203f);
  EXPECT_FLOAT_EQ(0.9f, f.mCurrentBlendValue);
  // Nine more steps of 0.1 bring the blend from 0.9 to 0; the remaining three show that it stops
  // there and does not go negative.
  for (int i = 0; i < 12; ++i) f.Push(0.203f);
  EXPECT_FLOAT_EQ(0.0f, f.mCurrentBlendValue);
  const float stuck = f.Newest();
  // A move of 0.002 is within the range of 0.007, so the blend stays at 0 and the output does not
  // change.
  f.Push(0.205f);
  EXPECT_FLOAT_EQ(stuck, f.Newest());
  // A large move takes the blend back up.
  f.Push(0.4f);
  // The move from 0.205 to 0.4 is far beyond the range, yet the blend rises by only one step of
  // 0.1.
  EXPECT_FLOAT_EQ(0.1f, f.mCurrentBlendValue);
}

}  // namespace

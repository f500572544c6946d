/*
 * Checks how a sample's camera points and accelerations become a pointer position, distance and
 * roll. The fixture tests feed whole samples to channel 0 through Update, then read the newest
 * history record and, where needed, the channel's ring of earlier pointer lines. Results depend on
 * the samples fed before, so fixture tests that loop over cases reset the controller for each
 * case. The last test checks the frame rectangle's geometry alone.
 */
#include "gesture/gesture_pointer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "gesture/gesture_history.h"
#include "gesture_test_platform.h"

namespace {

using namespace KZ::Tarvo;
using Observation::ACC_HIGH;
using Observation::ACC_LOW;
using Observation::ACC_MEDIUM;
using Observation::ACC_UNKNOWN;

using Points = std::vector<std::pair<int, int>>;
// Far from any count a test claims; -3 is itself a claim under test, so a negative number alone
// cannot mean "not given".
constexpr int kAllPoints = -1000;  // claim as many points as are given

// Camera pixels to the normalised pointer position.
Math::Coordinate2 Normalised(float x, float y) { return {(x - 512.0f) * (-1.0f / 1024.0f), (y - 384.0f) / 768.0f}; }

class PointerTest : public ::testing::Test {
 protected:
  // Tests here count on Initialize leaving channel 0 without pointer lines, although the history
  // is a singleton shared by all of them.
  void SetUp() override {
    ASSERT_EQ(1, Initialize(&gesture_test::Shared()));
    history = TarvoHistory::GetInstance();
  }
  // The result refers to the record inside the history, not to a copy. A test that compares it
  // after feeding further samples takes it by value instead.
  const PrimaryControllerOutput& Feed(const Points& points, Math::Coordinate3 acceleration = {0, 0, 100},
                                      int claimed = kAllPoints) {
    Input input{};
    input.analog[2] = static_cast<std::int16_t>(acceleration.x);
    input.analog[3] = static_cast<std::int16_t>(acceleration.y);
    input.analog[4] = static_cast<std::int16_t>(acceleration.z);
    // Slots 2 to 4 are the remote's x, y and z, and slot 7 is the nunchuk's z, held at 100 in
    // every sample.
    input.analog[7] = 100;
    // At most four points are stored, while the count below is set on its own, so a test can claim
    // more or fewer points than the array holds.
    for (std::size_t i = 0; i < points.size() && i < 4; ++i)
      input.sensorPoints[i] = {points[i].first, points[i].second};
    input.numSensorPoints = claimed != kAllPoints ? claimed : static_cast<int>(points.size());
    EXPECT_EQ(1, Update(0, input));
    return history->Newest(0)->mPrimaryControllerOutput;
  }
  TarvoHistory* history = nullptr;
};

// One pixel is about 0.001 in normalised units, so this tolerance is about a hundredth of a pixel.
void ExpectPoint(Math::Coordinate2 expected, Math::Coordinate2 actual) {
  EXPECT_NEAR(expected.x, actual.x, 1e-5);
  EXPECT_NEAR(expected.y, actual.y, 1e-5);
}

TEST_F(PointerTest, TwoPointsAHundredPixelsApart) {
  // The midpoint is (512, 384), the centre of the frame, which normalises to (0, 0). Distance
  // falls as the points spread: 400 / 100 gives 4 here, and 400 / 200 gives 2 in the last check.
  const PrimaryControllerOutput& out = Feed({{562, 384}, {462, 384}});
  EXPECT_EQ(ACC_HIGH, out.mMousePointAccuracy);
  EXPECT_EQ(ACC_HIGH, out.mMouseDistanceAccuracy);
  EXPECT_NEAR(4.0f, out.mMouseDistance, 0.01f);
  ExpectPoint({0.0f, 0.0f}, out.mMousePoint);
  ExpectPoint({0.0f, 0.0f}, out.mStickyMousePoint);
  EXPECT_NEAR(0.0f, out.mMouseRoll, 1e-6);  // ordered by x: the line runs left to right
  EXPECT_NEAR(2.0f, Feed({{462, 384}, {662, 384}}).mMouseDistance, 0.01f);
}

TEST_F(PointerTest, OfFourPointsTheTwoNearestThePreviousLineAreKept) {
  // Fed twice because a line must be followed by another before it serves as the previous one.
  Feed({{400, 300}, {500, 300}});
  Feed({{400, 300}, {500, 300}});
  // (420, 290) and (480, 310) each lie about 22 pixels from an end of the previous line, and their
  // midpoint is (450, 300). The other two points are far off, and the order given does not matter,
  // since the line is sorted by x.
  const PrimaryControllerOutput& out = Feed({{1000, 700}, {480, 310}, {10, 10}, {420, 290}});
  EXPECT_EQ(ACC_HIGH, out.mMousePointAccuracy);
  ExpectPoint(Normalised(450, 300), out.mMousePoint);
  const Math::Line2& line = history->GetInternalData(0)->mMousePointLineBuffer.Start();
  EXPECT_FLOAT_EQ(420.0f, line.start.x);
  EXPECT_FLOAT_EQ(480.0f, line.end.x);
}

TEST_F(PointerTest, OnePointIsBridgedWithThePreviousLine) {
  struct Case {
    const char* name;
    float previousStart, previousEnd;  // x of a horizontal previous line at y 384
    int point;
    float start, end;  // x of the line made
  };
  // The previous line lends its length, and the single point may be either end. In the first case
  // the length is 200, so the partner of 950 is at 750 or 1150; 750 would be in view, so the one
  // past the edge is taken. With both candidates inside, the side of the centre the old line lies
  // on decides. When it straddles the centre the nearer old end does: 460 is 10 from 450 but 90
  // from 550, so it is the start.
  const Case cases[] = {
      {"partner off the right edge", 800, 1000, 950, 950, 1150},
      {"partner off the left edge", 20, 220, 60, -140, 60},
      {"both inside, line right of centre", 600, 700, 650, 650, 750},
      {"both inside, line left of centre", 200, 300, 250, 150, 250},
      {"straddling the centre, nearer the start", 450, 550, 460, 460, 560},
      {"straddling the centre, nearer the end", 450, 550, 540, 440, 540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history->ResetController(0);
    const int a = static_cast<int>(c.previousStart), b = static_cast<int>(c.previousEnd);
    Feed({{a, 384}, {b, 384}});
    Feed({{a, 384}, {b, 384}});
    const PrimaryControllerOutput& out = Feed({{c.point, 384}});
    EXPECT_EQ(ACC_MEDIUM, out.mMousePointAccuracy);
    // A borrowed length is no measurement, so the distance is unknown although the position is
    // still usable.
    EXPECT_EQ(ACC_UNKNOWN, out.mMouseDistanceAccuracy);
    const Math::Line2& line = history->GetInternalData(0)->mMousePointLineBuffer.Start();
    EXPECT_FLOAT_EQ(c.start, line.start.x);
    EXPECT_FLOAT_EQ(c.end, line.end.x);
    ExpectPoint(Normalised((c.start + c.end) / 2.0f, 384), out.mMousePoint);
  }
}

TEST_F(PointerTest, ALostPointerIsPinnedWhereItsMovementLeavesTheFrame) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;  // line centres of the last two samples (lines 100 wide)
    float edgeX, edgeY;
  };
  // The last centre is carried on along its last movement until it meets the frame. Moving by (50,
  // -20) from (450, 380), it has 574 pixels left to x 1024, which is 11.48 such steps, so y ends
  // at 380 - 229.6 = 150.4.
  const Case cases[] = {
      {"moving right", 400, 400, 450, 400, 1024.0f, 400.0f},
      {"moving up and right", 400, 400, 450, 380, 1024.0f, 380.0f - 20.0f * 574.0f / 50.0f},
      {"moving down", 500, 600, 500, 650, 500.0f, 768.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history->ResetController(0);
    Feed({{c.x0 - 50, c.y0}, {c.x0 + 50, c.y0}});
    Feed({{c.x1 - 50, c.y1}, {c.x1 + 50, c.y1}});
    // Repeated empty samples must keep the same edge point and not push the pointer on further.
    for (int i = 0; i < 3; ++i) {
      const PrimaryControllerOutput& out = Feed({});
      EXPECT_EQ(ACC_LOW, out.mMousePointAccuracy);
      ExpectPoint(Normalised(c.edgeX, c.edgeY), out.mMousePoint);
      EXPECT_EQ(1, history->GetInternalData(0)->mMousePointPinned);
    }
    // A single visible point is enough to release the pin.
    Feed({{c.x1, c.y1}});
    EXPECT_EQ(0, history->GetInternalData(0)->mMousePointPinned);
  }
}

TEST_F(PointerTest, WithoutTwoLinesNoOrOnePointIsUnknown) {
  const PrimaryControllerOutput first = Feed({{300, 200}});
  EXPECT_EQ(ACC_UNKNOWN, first.mMousePointAccuracy);
  EXPECT_EQ(0, history->GetInternalData(0)->mMousePointLineBuffer.Size());
  ExpectPoint({0.0f, 0.0f}, first.mMousePoint);  // the default line's centre
  EXPECT_FLOAT_EQ(10.0f, first.mMouseDistance);
  EXPECT_EQ(ACC_LOW, first.mMouseRollAccuracy);
  EXPECT_EQ(ACC_UNKNOWN, Feed({}).mMousePointAccuracy);
  // One line in the ring is not yet a previous line.
  const PrimaryControllerOutput seen = Feed({{300, 200}, {400, 200}});
  EXPECT_EQ(ACC_HIGH, seen.mMousePointAccuracy);
  const PrimaryControllerOutput& lost = Feed({{350, 200}});
  EXPECT_EQ(ACC_UNKNOWN, lost.mMousePointAccuracy);
  ExpectPoint(seen.mMousePoint, lost.mMousePoint);  // the last known position stays
  EXPECT_FLOAT_EQ(seen.mMouseDistance, lost.mMouseDistance);
}

TEST_F(PointerTest, ClaimedPointCountsAreBounded) {
  struct Case {
    int claimed;
    Observation::Accuracy accuracy;
  };
  // Counts above the four slots behave as four, and a negative count behaves as no points.
  for (const Case& c : {Case{1000, ACC_HIGH}, Case{5, ACC_HIGH}, Case{-3, ACC_UNKNOWN}}) {
    SCOPED_TRACE(c.claimed);
    history->ResetController(0);
    EXPECT_EQ(c.accuracy, Feed({{100, 100}, {200, 100}, {300, 100}, {400, 100}}, {0, 0, 100}, c.claimed)
                              .mMousePointAccuracy);
  }
}

// The line has no length, so dividing by it would give infinity. The position is still known
// exactly.
TEST_F(PointerTest, TwoPointsOnOnePixelGiveNoDistance) {
  const PrimaryControllerOutput& out = Feed({{300, 300}, {300, 300}});
  EXPECT_EQ(ACC_HIGH, out.mMousePointAccuracy);
  EXPECT_EQ(ACC_UNKNOWN, out.mMouseDistanceAccuracy);
  EXPECT_TRUE(std::isfinite(out.mMouseDistance));
}

// The camera line is level in both cases and cannot tell up from down; the resting acceleration
// chooses between 0 and pi. Only the magnitude is compared, because pi and -pi are the same roll.
TEST_F(PointerTest, RollUpsideDownAtRestIsNearPi) {
  struct Case {
    const char* name;
    Math::Coordinate3 acceleration;
    float roll;  // magnitude
  };
  const Case cases[] = {{"upside down", {0, 0, -100}, Math::kPi}, {"right side up", {0, 0, 100}, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history->ResetController(0);
    // Samples without points let the remote come to rest first, which the assertion below makes
    // sure of.
    for (int i = 0; i < 8; ++i) Feed({}, c.acceleration);
    ASSERT_EQ(1, history->Newest(0)->mPrimaryControllerOutput.mAtRest);
    for (int i = 0; i < 12; ++i) {
      const PrimaryControllerOutput& out = Feed({{400, 384}, {600, 384}}, c.acceleration);
      EXPECT_EQ(ACC_HIGH, out.mMouseRollAccuracy);
      EXPECT_NEAR(c.roll, std::fabs(out.mMouseRoll), 1e-4);
    }
  }
}

TEST_F(PointerTest, RollMovesToANewSourceOverTenSamples) {
  // These samples settle the roll at 0 from the acceleration alone, before the camera line takes
  // over as its source.
  for (int i = 0; i < 8; ++i) Feed({});
  EXPECT_NEAR(0.0f, history->Newest(0)->mPrimaryControllerOutput.mMouseRoll, 1e-6);
  // The line from (400, 300) to (500, 400) slopes at pi / 4, about 0.785. Sample i shows i tenths
  // of the way there, so the third gives about 0.236, and from the tenth on the roll is the full
  // angle.
  const float target = std::atan2(100.0f, 100.0f);
  for (int i = 1; i <= 12; ++i) {
    const PrimaryControllerOutput& out = Feed({{400, 300}, {500, 400}});
    EXPECT_NEAR(target * (i < 10 ? static_cast<float>(i) / 10.0f : 1.0f), out.mMouseRoll, 1e-5) << i;
  }
}

TEST_F(PointerTest, ResetFiltersForgetsThePointerLines) {
  Feed({{400, 300}, {500, 300}});
  Feed({{400, 300}, {500, 300}});
  history->ResetFilters(0);
  // Had the two lines been kept, this point would have been bridged with them and come out as
  // ACC_MEDIUM.
  EXPECT_EQ(ACC_UNKNOWN, Feed({{450, 300}}).mMousePointAccuracy);
}

TEST(RectTest, IncludesAndCollision) {
  const Math::Rect& frame = SENSOR_EXTENT;
  EXPECT_TRUE(frame.Includes({0, 0}, 0));
  EXPECT_TRUE(frame.Includes({1024, 768}, 0));
  EXPECT_FALSE(frame.Includes({1024.5f, 10}, 0));
  // The second argument is a margin inside the border: x is 5, less than the 6 asked for. With a
  // margin of 0 the border itself counts as inside.
  EXPECT_FALSE(frame.Includes({5, 10}, 6));

  struct Case {
    Math::Coordinate2 origin, direction;
    bool hit;
    Math::Coordinate2 at;
  };
  const Case cases[] = {
      {{512, 384}, {1, 0}, true, {1024, 384}},
      {{512, 384}, {-1, 0}, true, {0, 384}},
      {{512, 384}, {0, -2}, true, {512, 0}},
      {{512, 384}, {512, 384}, true, {1024, 768}},  // the corner: the vertical side is tried first
      {{512, 384}, {0, 0}, false, {7, 7}},
      {{2000, 384}, {1, 0}, false, {7, 7}},          // outside, pointing away
  };
  for (const Case& c : cases) {
    // The start value shows whether Collision wrote to its output: on a miss it must still be (7,
    // 7).
    Math::Coordinate2 hit{7, 7};
    EXPECT_EQ(c.hit, frame.Collision(c.origin, c.direction, hit));
    ExpectPoint(c.at, hit);
  }
}

}  // namespace

/*
 * Turns the camera points of one sample into the pointer values of the output record.
 * ProcessPointer calls ComputeLine twice on the same points, once for the plain pointer and once
 * for the roll-corrected one, with a separate ring and pinned flag for each. The second line also
 * feeds ComputeMouseRoll, whose blended roll then turns that line's centre upright. Rings, filters
 * and blend state live in InternalData, so samples have to be processed in order and once each.
 */
#include "gesture/gesture_pointer.h"

#include <cmath>

namespace KZ::Tarvo {

const Math::Rect SENSOR_EXTENT(0.0f, 0.0f, 1024.0f, 768.0f);

namespace {

using Math::Coordinate2;
using Math::Line2;
using Observation::Accuracy;

constexpr float kCentreX = 512.0f;
constexpr float kCentreY = 384.0f;
constexpr float kNearVertical = 1.335176944732666f;  // 76.5 degrees
constexpr float kDefaultDistance = 10.0f;

// Stands in for the previous line until a ring holds two lines. Its centre is (0, 0).
const Line2 kDefaultLine{{-5.0f, 0.0f}, {5.0f, 0.0f}};

float SquaredDistance(const Coordinate2& a, const Coordinate2& b) {
  const Coordinate2 d = b - a;
  return d.x * d.x + d.y * d.y;
}

bool SameLine(const Line2& a, const Line2& b) { return a.start == b.start && a.end == b.end; }

// Moves the frame centre to (0, 0) and mirrors x: pixel x 0 becomes 0.5 and 1024 becomes -0.5,
// while y 0 becomes -0.5 and 768 becomes 0.5.
Coordinate2 Normalised(const Coordinate2& p) { return {(p.x - kCentreX) * (-1.0f / 1024.0f), (p.y - kCentreY) * (1.0f / 768.0f)}; }

// Corrects by one turn at most, which is enough for the sum or difference of two angles that are
// each within pi of zero. For example 4.0 becomes about -2.28.
float Wrap(float angle) {
  if (angle > Math::kPi) return angle - 2.0f * Math::kPi;
  if (angle < -Math::kPi) return angle + 2.0f * Math::kPi;
  return angle;
}

// Roll of the remote and its accuracy: from the two camera points when both
// are seen (turned by pi when the remote is upside down), else from the
// accelerometer; blended over ten samples whenever the accuracy changes.
float ComputeMouseRoll(InternalData& d, const TarvoOutput* previous, const TarvoOutput& newest, int points,
                       const Line2& line, Accuracy accuracy, Accuracy* rollAccuracy) {
  const PrimaryControllerOutput& remote = newest.mPrimaryControllerOutput;
  float raw = remote.mAccelerometerRoll;
  // In this branch and the next, raw stays the accelerometer's roll; only the reported accuracy
  // differs.
  if (accuracy < Observation::ACC_MEDIUM) {
    *rollAccuracy = Observation::ACC_LOW;
  } else if (points != 2) {
    *rollAccuracy = accuracy;
  } else {
    const Coordinate2 v = line.end - line.start;
    // ComputeLine orders the two points by x, so this angle lies between -pi/2 and pi/2 and looks
    // the same when the remote is upside down. The steps below settle which of the two it is.
    raw = std::atan2(v.y, v.x);
    *rollAccuracy = accuracy;
    if (previous != nullptr) {
      bool rightSideUp = true;
      const bool nearVertical = std::fabs(raw) > kNearVertical;
      const PrimaryControllerOutput& before = previous->mPrimaryControllerOutput;
      // At rest the accelerometer can tell up from down, but near vertical a little noise would
      // flip the answer, so the previous roll decides there.
      if (remote.mAtRest && !nearVertical) {
        rightSideUp = std::fabs(remote.mAccelerometerRoll) < Math::kPi / 2.0f;
      } else if (before.mMouseRollAccuracy >= Observation::ACC_MEDIUM) {
        const float r = before.mMouseRoll;
        const bool wasRightSideUp = std::fabs(r) < Math::kPi / 2.0f;
        const bool wasFacingLeft = (r > 0.0f) != wasRightSideUp;
        const bool facingLeft = raw < 0.0f;
        rightSideUp = wasRightSideUp;
        // Passing vertical swaps the points' x order and makes raw jump sign. With a previous roll
        // of 1.4 and raw now -1.4, the facing differs and raw is steep, so the remote counts as
        // upside down and the result is -1.4 + pi, about 1.74, which continues the turn. Below
        // pi/4 a change of sign is only a small roll through level.
        if (facingLeft != wasFacingLeft && std::fabs(raw) > Math::kPi / 4.0f) rightSideUp = !rightSideUp;
      }
      if (!rightSideUp) raw = raw >= 0.0f ? raw - Math::kPi : raw + Math::kPi;
    }
  }

  const Accuracy before = previous != nullptr ? previous->mPrimaryControllerOutput.mMouseRollAccuracy
                                              : Observation::ACC_UNKNOWN;
  // A change of accuracy can mean a change of source, so the blend restarts from the last reported
  // roll to avoid a jump. With no known earlier roll the factor starts at 1 and raw is used at
  // once.
  if (*rollAccuracy != before) {
    if (previous == nullptr || before == Observation::ACC_UNKNOWN) {
      d.mMouseRollSmoothingFactor = 1.0f;
      d.mMouseRollSmoothingBase = 0.0f;
    } else {
      d.mMouseRollSmoothingFactor = 0.0f;
      d.mMouseRollSmoothingBase = previous->mPrimaryControllerOutput.mMouseRoll;
    }
  }
  d.mMouseRollSmoothingFactor += 0.1f;
  // The sum of ten steps of 0.1 need not be exactly 1 in floating point, hence the lower
  // threshold. Factor 1 with base 0 then passes raw straight through.
  if (d.mMouseRollSmoothingFactor > 0.999f) {
    d.mMouseRollSmoothingFactor = 1.0f;
    d.mMouseRollSmoothingBase = 0.0f;
  }
  // Wrapping the difference blends the short way round: from base 3.0 to raw -3.0 the step is
  // about +0.28 across pi, not -6.
  const float delta = Wrap(raw - d.mMouseRollSmoothingBase);
  return Wrap(d.mMouseRollSmoothingBase + delta * d.mMouseRollSmoothingFactor);
}

}  // namespace

float ComputeDistanceFromSeparatedPointPair(const Coordinate2& a, const Coordinate2& b) {
  const float separation = std::sqrt(SquaredDistance(a, b));
  // Distance is inversely proportional to the separation: 100 pixels give about 4.0 and 200 pixels
  // about 2.0. The points must differ, or this divides by zero; ProcessPointer tests that first.
  return 1024.0f * (0.15f / std::tan(0.36651915311813354f)) / separation;
}

Accuracy ComputeLine(CircularBuffer<Line2, 3>& ring, std::uint8_t& pinned, const Coordinate2* points, int count,
                     Line2* line, int* kept) {
  // Until two lines are stored, a single point or none gives ACC_UNKNOWN and is not pushed, so
  // only samples with two or more points can start a ring.
  const bool havePrevious = ring.Size() >= 2;
  const Line2 previous = havePrevious ? ring.Start() : kDefaultLine;
  const Coordinate2 previousCentre = previous.Centre();

  // More than two points: keep the two nearest the previous line's centre.
  Coordinate2 p[2] = {};
  int n = count < 0 ? 0 : (count > 4 ? 4 : count);
  for (int i = 0; i < n && i < 2; ++i) p[i] = points[i];
  if (n > 2) {
    float distance[2] = {SquaredDistance(p[0], previousCentre), SquaredDistance(p[1], previousCentre)};
    // The kept pair starts nearest first, so inserting keeps the two nearest.
    if (distance[1] < distance[0]) {
      const Coordinate2 t = p[0];
      p[0] = p[1];
      p[1] = t;
      const float dt = distance[0];
      distance[0] = distance[1];
      distance[1] = dt;
    }
    for (int i = 2; i < n; ++i) {
      const float di = SquaredDistance(points[i], previousCentre);
      // Goes through the slots nearest first. With kept distances 4 and 9, a point at 6 replaces
      // the second, while a point at 1 moves the first down and takes its place. On a tie the
      // point already kept stays.
      for (int slot = 0; slot < 2; ++slot) {
        if (distance[slot] <= di) continue;
        for (int later = 1; later > slot; --later) {
          p[later] = p[later - 1];
          distance[later] = distance[later - 1];
        }
        p[slot] = points[i];
        distance[slot] = di;
        break;
      }
    }
    n = 2;
  }
  // Start is the left end from here on; the one-point case below and the roll computation both
  // depend on this order.
  if (n == 2 && p[1].x < p[0].x) {
    const Coordinate2 t = p[0];
    p[0] = p[1];
    p[1] = t;
  }
  *kept = n;

  Accuracy accuracy = Observation::ACC_UNKNOWN;
  // Stays in force when no case below replaces it: with an unknown accuracy it is the default
  // line, and with a pinned pointer it is the line pinned earlier.
  Line2 result = previous;
  if (n == 2) {
    result = {p[0], p[1]};
    accuracy = Observation::ACC_HIGH;
    pinned = 0;
  } else if (n == 1) {
    if (havePrevious) {
      // The single point may be either end of the line, so the previous span is laid off on both
      // sides of it to get the two candidate partners.
      const Coordinate2 v = previous.end - previous.start;
      const Coordinate2 a = p[0] - v;
      const Coordinate2 b = p[0] + v;
      const bool aInside = SENSOR_EXTENT.Includes(a, 0.0f);
      const bool bInside = SENSOR_EXTENT.Includes(b, 0.0f);
      // The partner point the camera missed is the one outside the frame.
      if (aInside && !bInside) {
        result = {p[0], b};
      } else if (bInside && !aInside) {
        result = {a, p[0]};
      } else if (previous.start.x > kCentreX) {
        // When the frame test does not decide, position does: a previous line wholly in the right
        // half most likely lost its right end, so the seen point is the start. The next case
        // mirrors this, and after that the nearer previous end wins.
        result = {p[0], b};
      } else if (previous.end.x < kCentreX) {
        result = {a, p[0]};
      } else if (SquaredDistance(p[0], previous.start) < SquaredDistance(p[0], previous.end)) {
        result = {p[0], b};
      } else {
        result = {a, p[0]};
      }
      accuracy = Observation::ACC_MEDIUM;
      pinned = 0;
    }
  } else if (havePrevious) {
    accuracy = Observation::ACC_LOW;
    // The edge is worked out once per loss. Later samples without points push the same line again
    // until a seen point clears the flag.
    if (!pinned) {
      // The pointer left the frame: pin the line to the edge where the
      // movement's ray leaves it.
      const Coordinate2 span = previous.end - previous.start;
      const float length = std::sqrt(span.x * span.x + span.y * span.y);
      const Coordinate2 half{length / 2.0f, 0.0f};
      Line2 reference{{-half.x, 0.0f}, half};
      const int back = (ring.Size() < 5 ? ring.Size() : 5) - 1;
      for (int k = 1; k <= back; ++k) {
        // Entries equal to the latest line would give a ray of no direction, so the search goes on
        // to one that differs. If none does, the reference stays centred on (0, 0).
        if (!SameLine(ring.Get(k), ring.Start())) {
          reference = ring.Get(k);
          break;
        }
      }
      // Collision leaves its output alone on a miss, so the previous centre is the fallback.
      Coordinate2 edge = previousCentre;
      SENSOR_EXTENT.Collision(previousCentre, previousCentre - reference.Centre(), edge);
      // The pinned line is horizontal and keeps the previous length. Moving from centre (980, 384)
      // to (1000, 384) with length 100 hits the edge at (1024, 384) and gives (974, 384) to (1074,
      // 384).
      result = {edge - half, edge + half};
      pinned = 1;
    }
  }
  if (accuracy != Observation::ACC_UNKNOWN) ring.Push(result);
  *line = result;
  return accuracy;
}

// ComputeMouseRoll reads the accelerometer roll and the at-rest flag from `out`, so both must be
// filled in before this call.
void ProcessPointer(InternalData& d, const Input& input, const TarvoOutput* previous, TarvoOutput& out) {
  PrimaryControllerOutput& remote = out.mPrimaryControllerOutput;
  Coordinate2 points[4];
  const int count = input.numSensorPoints < 0 ? 0 : (input.numSensorPoints > 4 ? 4 : input.numSensorPoints);
  for (int i = 0; i < count; ++i)
    points[i] = {static_cast<float>(input.sensorPoints[i].x), static_cast<float>(input.sensorPoints[i].y)};

  // Plain form.
  Line2 line{};
  int kept = 0;
  const Accuracy accuracy = ComputeLine(d.mMousePointLineBuffer, d.mMousePointPinned, points, count, &line, &kept);
  Coordinate2 position = line.Centre();
  // An unknown accuracy comes with the default line, whose centre (0, 0) is already the middle of
  // the normalised range. Normalising it would move it to (0.5, -0.5).
  if (accuracy != Observation::ACC_UNKNOWN) position = Normalised(position);
  // The last values are carried over first, so a sample without a usable line holds the pointer
  // still while its accuracy reads unknown.
  if (previous != nullptr) {
    const PrimaryControllerOutput& before = previous->mPrimaryControllerOutput;
    remote.mMousePoint = before.mMousePoint;
    remote.mMousePointSmoothed = before.mMousePointSmoothed;
    remote.mStickyMousePoint = before.mStickyMousePoint;
    remote.mMouseDistance = before.mMouseDistance;
  } else {
    remote.mMousePoint = remote.mMousePointSmoothed = remote.mStickyMousePoint = position;
    remote.mMouseDistance = kDefaultDistance;
  }
  remote.mMousePointAccuracy = Observation::ACC_UNKNOWN;
  remote.mMouseDistanceAccuracy = Observation::ACC_UNKNOWN;
  if (accuracy != Observation::ACC_UNKNOWN) {
    d.mSmoothedMouseX.Push(position.x);
    d.mSmoothedMouseY.Push(position.y);
    // The sticky filters take the smoothed output, not the raw position, so the smoothing filters
    // must be pushed first.
    d.mStickMouseX.Push(d.mSmoothedMouseX.Newest());
    d.mStickMouseY.Push(d.mSmoothedMouseY.Newest());
    remote.mMousePoint = position;
    remote.mMousePointSmoothed = {d.mSmoothedMouseX.Newest(), d.mSmoothedMouseY.Newest()};
    remote.mStickyMousePoint = {d.mStickMouseX.Newest(), d.mStickMouseY.Newest()};
    remote.mMousePointAccuracy = accuracy;
  } else {
    d.mStickMouseX.Clear();
    d.mStickMouseY.Clear();
  }
  // Two points on one pixel give no distance.
  if (kept == 2 && !(line.start == line.end)) {
    // Uses the line in pixels, before normalisation. With fewer than two points the carried-over
    // distance stays.
    remote.mMouseDistance = ComputeDistanceFromSeparatedPointPair(line.start, line.end);
    remote.mMouseDistanceAccuracy = Observation::ACC_HIGH;
  }

  // Rotationally corrected form.
  Line2 corrected{};
  int correctedKept = 0;
  const Accuracy correctedAccuracy =
      ComputeLine(d.mRotationallyCorrectedMousePointLineBuffer, d.mRotationallyCorrectedMousePointPinned, points,
                  count, &corrected, &correctedKept);
  Accuracy rollAccuracy = Observation::ACC_LOW;
  const float roll =
      ComputeMouseRoll(d, previous, out, correctedKept, corrected, correctedAccuracy, &rollAccuracy);
  Coordinate2 turned = corrected.Centre();
  if (correctedAccuracy != Observation::ACC_UNKNOWN) {
    // The turn is made in pixels about the frame centre, before scaling, because x and y scale
    // differently and a rotation afterwards would skew. With a roll of pi/2, a point 100 pixels
    // below the centre ends up at x of about -0.098 and y of 0.
    const float x = turned.x - kCentreX;
    const float y = turned.y - kCentreY;
    const float c = std::cos(-roll);
    const float s = std::sin(-roll);
    turned = {(x * c - y * s) * (-1.0f / 1024.0f), (x * s + y * c) * (1.0f / 768.0f)};
  }
  if (previous != nullptr) {
    remote.mMousePointRotationallyCorrected = previous->mPrimaryControllerOutput.mMousePointRotationallyCorrected;
    remote.mMousePointSmoothedRotationallyCorrected =
        previous->mPrimaryControllerOutput.mMousePointSmoothedRotationallyCorrected;
  } else {
    remote.mMousePointRotationallyCorrected = remote.mMousePointSmoothedRotationallyCorrected = turned;
  }
  remote.mMousePointRotationallyCorrectedAccuracy = Observation::ACC_UNKNOWN;
  if (correctedAccuracy != Observation::ACC_UNKNOWN) {
    d.mSmoothedRotationallyCorrectedMouseX.Push(turned.x);
    d.mSmoothedRotationallyCorrectedMouseY.Push(turned.y);
    remote.mMousePointRotationallyCorrected = turned;
    remote.mMousePointSmoothedRotationallyCorrected = {d.mSmoothedRotationallyCorrectedMouseX.Newest(),
                                                       d.mSmoothedRotationallyCorrectedMouseY.Newest()};
    remote.mMousePointRotationallyCorrectedAccuracy = correctedAccuracy;
  }
  remote.mMouseRoll = roll;
  remote.mMouseRollAccuracy = rollAccuracy;
}

}  // namespace KZ::Tarvo

/*
 * Reads three motion primitives from a definition and tests each against the recorded samples of
 * one controller. Serialize fills the fields in stored order and must have run before Run gives a
 * meaningful answer. Run then looks back through HistoryRecord, where index 0 is the newest
 * sample, picks a signal by device id and, for the peak and the threshold, constrains signal and
 * target alike before comparing them. The objects keep no state between samples: what a peak must
 * remember is written to the caller's TransitionRuntimeData, so one definition can serve several
 * runners.
 */
#include "gesture/motion_primitives.h"

#include <cmath>

#include "gesture/serializer.h"

namespace KZ::Tarvo {
namespace {

// A peak is at least this long and stands out by this much at both ends.
constexpr float kMinPeakMagnitude = 15.0f;
// Compared with each end of the window separately, so a plateau does not pass as a peak.
constexpr float kMinPeakDrop = 0.48f;
// Samples a peak looks at, and the samples after an accepted peak on the
// same device before the next can be found.
constexpr int kPeakWindow = 4;
constexpr int kPeakGap = 4;
// Samples a threshold compares.
constexpr int kThresholdWindow = 2;

// The length is not stored in the file: it is worked out here from the vector just read, and stays
// untouched when the read fails.
int SerializeVectorWithLength(Serializer& serializer, Math::Coordinate3* v, float* length) {
  if (serializer.SerializeVec3(v) == 0) return 0;
  *length = v->Length();
  return 1;
}

}  // namespace

Math::Coordinate3 ConstrainVector(const Math::Coordinate3& v, bool constrainToVector, bool constrainToPlane,
                                  const Math::Coordinate3& axis, const char*) {
  if (!constrainToVector && !constrainToPlane) return v;
  // For v = (3, 4, 0) and the x axis, along is (3, 0, 0). constrainToVector returns that;
  // constrainToPlane returns the rest, (0, 4, 0).
  const Math::Coordinate3 along = v.Project(axis);
  if (constrainToVector) return along;
  return Math::Coordinate3{v.x - along.x, v.y - along.y, v.z - along.z};
}

const Math::Coordinate3& SwingSignal(const TarvoOutput& record, DeviceType device, bool gravityIncluded) {
  if (device == DV_PRIMARY_ACCELEROMETER) {
    const PrimaryControllerOutput& remote = record.mPrimaryControllerOutput;
    return gravityIncluded ? remote.mGestureFilteredAcceleration
                           : remote.mGestureGravityCorrectedAcceleration;
  }
  const SecondaryControllerOutput& nunchuk = record.mSecondaryControllerOutput;
  return gravityIncluded ? nunchuk.mGestureFilteredAcceleration
                         : nunchuk.mGestureGravityCorrectedAcceleration;
}

const Math::Coordinate3& OrientationVector(const TarvoOutput& record, DeviceType device) {
  if (device == DV_PRIMARY_ACCELEROMETER)
    return record.mPrimaryControllerOutput.mAccelerometerOrientationVector;
  return record.mSecondaryControllerOutput.mAccelerometerOrientationVector;
}

// The order of this chain is the file layout, so a field cannot be moved without misreading those
// after it. It stops at the first failed read, and later fields keep their defaults.
int MagnitudePeak::Serialize(Serializer& s) {
  return s.SerializeDevice(&mDeviceId) != 0 &&
                 SerializeVectorWithLength(s, &mVector, &mVectorMagnitude) != 0 &&
                 s.SerializeF32(&mMinMagnitude) != 0 && s.SerializeF32(&mMaxMagnitude) != 0 &&
                 s.SerializeF32(&mAngleTolerance) != 0 && s.SerializeBool(&mUseGravityIncludedSignals) != 0 &&
                 s.SerializeBool(&mConstrainToVector) != 0 && s.SerializeBool(&mConstrainToPlane) != 0 &&
                 SerializeVectorWithLength(s, &mConstraintVector, &mConstraintVectorMagnitude) != 0
             ? 1
             : 0;
}

TransitionResult MagnitudePeak::Run(int controllerId, TransitionRuntimeData* data) {
  // Run dereferences records 0 to 3 without a null test, so this size check has to come first.
  if (HistorySize(controllerId) < kPeakWindow || FiltersResetWithin(controllerId, kPeakWindow))
    return TR_NONE;
  const std::int32_t now = HistoryRecord(controllerId, 0)->mTicks;
  // The gap counts from the tick of acceptance, not from the peak itself: after one accepted at
  // tick 100, ticks 101 to 103 answer TR_NONE and 104 is examined again. The device id is an array
  // index here, kept in range by SerializeDevice.
  if (now - data->mTimestampOfLastMagnitudePeakEvent[mDeviceId] < kPeakGap) return TR_NONE;

  Math::Coordinate3 c[kPeakWindow];
  float m[kPeakWindow];
  for (int k = 0; k < kPeakWindow; ++k) {
    c[k] =
        ConstrainVector(SwingSignal(*HistoryRecord(controllerId, k), mDeviceId, mUseGravityIncludedSignals),
                        mConstrainToVector, mConstrainToPlane, mConstraintVector, "MagnitudePeak");
    m[k] = c[k].Length();
  }
  // The target goes through the same constraint as the samples; otherwise the angle test would
  // compare a projected vector with an unprojected one.
  const Math::Coordinate3 target =
      ConstrainVector(mVector, mConstrainToVector, mConstrainToPlane, mConstraintVector, "MagnitudePeak");

  // The peak must lie inside the window; on a tie the newer sample wins.
  int peak = 0;
  for (int k = 1; k < kPeakWindow; ++k) {
    if (m[k] > m[peak]) peak = k;
  }
  // A maximum at index 0 may still be rising, so the decision waits for a later sample. Only
  // indexes 1 and 2 pass.
  if (peak == 0 || peak == kPeakWindow - 1) return TR_NONE;
  if (m[peak] < kMinPeakMagnitude) return TR_NONE;
  if (std::fabs(m[0] - m[peak]) < kMinPeakDrop || std::fabs(m[kPeakWindow - 1] - m[peak]) < kMinPeakDrop)
    return TR_NONE;
  // Magnitudes must not rise again moving away from the peak, though equal neighbours are allowed.
  // Newest first, 10, 16, 15.2, 9 passes with its peak at index 1, while 14, 12, 16, 9 fails
  // because 14 exceeds 12.
  for (int k = peak - 1; k >= 0; --k) {
    if (m[k] > m[k + 1]) return TR_NONE;
  }
  for (int k = peak + 1; k < kPeakWindow; ++k) {
    if (m[k] > m[k - 1]) return TR_NONE;
  }
  // From here on the shape is a real peak, so a wrong strength or direction is TR_REJECT, where
  // the tests above only wait with TR_NONE. A rejected peak records no timestamp and so starts no
  // gap.
  if (m[peak] < mMinMagnitude || m[peak] > mMaxMagnitude) return TR_REJECT;
  if (Math::AngleBetweenDegrees(c[peak], target) > mAngleTolerance) return TR_REJECT;

  // The event is dated back to the peak sample: with now = 100 and peak = 2 it happened at tick
  // 98.
  data->mTimestampOfActualEvent = now - peak;
  data->mTimestampOfLastMagnitudePeakEvent[mDeviceId] = now;
  return TR_ADVANCE;
}

int MagnitudeThreshold::Serialize(Serializer& s) {
  // The two trigger flags are stored leaving-first.
  return s.SerializeDevice(&mDeviceId) != 0 &&
                 SerializeVectorWithLength(s, &mVector, &mVectorMagnitude) != 0 &&
                 s.SerializeBool(&mTriggerLeavingRegion) != 0 &&
                 s.SerializeBool(&mTriggerEverywhereInRegion) != 0 &&
                 s.SerializeF32(&mMagnitudeThreshold) != 0 && s.SerializeF32(&mAngleAccept) != 0 &&
                 s.SerializeF32(&mAngleReject) != 0 && s.SerializeBool(&mUseGravityIncludedSignals) != 0 &&
                 s.SerializeBool(&mConstrainToVector) != 0 && s.SerializeBool(&mConstrainToPlane) != 0 &&
                 SerializeVectorWithLength(s, &mConstraintVector, &mConstraintVectorMagnitude) != 0 &&
                 s.SerializeBool(&mUseIgnoreVector) != 0 && s.SerializeVec3(&mIgnoreVector) != 0
             ? 1
             : 0;
}

// Sorts one sample by strength, then angle. With accept 30 and reject 60, 20 degrees is correct,
// 45 indifferent and 70 wrong outside the ignore cone; exactly 30 or 60 is indifferent too. A
// signal no longer than the threshold is indifferent whatever its direction.
MagnitudeThresholdVectorRegionEnum MagnitudeThreshold::Region(const Math::Coordinate3& signal,
                                                              const Math::Coordinate3& target) const {
  if (!(signal.Length() > mMagnitudeThreshold)) return MTVRE_INDIFFERENT;
  const float angle = Math::AngleBetweenDegrees(signal, target);
  if (angle > mAngleReject) {
    const bool hasIgnoreVector =
        mIgnoreVector.x != 0.0f || mIgnoreVector.y != 0.0f || mIgnoreVector.z != 0.0f;
    // The ignore cone's angle is in radians, compared with the accept angle.
    if (mUseIgnoreVector && hasIgnoreVector && Math::AngleBetween(signal, mIgnoreVector) < mAngleAccept)
      return MTVRE_INDIFFERENT;
    return MTVRE_WRONG;
  }
  return angle < mAngleAccept ? MTVRE_CORRECT : MTVRE_INDIFFERENT;
}

TransitionResult MagnitudeThreshold::Run(int controllerId, TransitionRuntimeData*) {
  // Both the newest sample and the one before it are needed, since entering and leaving are
  // changes between the two.
  if (HistorySize(controllerId) < kThresholdWindow || FiltersResetWithin(controllerId, kThresholdWindow))
    return TR_NONE;
  const Math::Coordinate3 target = ConstrainVector(mVector, mConstrainToVector, mConstrainToPlane,
                                                   mConstraintVector, "MagnitudeThreshold");
  MagnitudeThresholdVectorRegionEnum region[kThresholdWindow];
  for (int k = 0; k < kThresholdWindow; ++k) {
    const Math::Coordinate3 c =
        ConstrainVector(SwingSignal(*HistoryRecord(controllerId, k), mDeviceId, mUseGravityIncludedSignals),
                        mConstrainToVector, mConstrainToPlane, mConstraintVector, "MagnitudeThreshold");
    region[k] = Region(c, target);
  }
  // Recomputed from history on each call, so a sample taken before this transition began can count
  // as the previous one.
  const bool wasCorrect = region[1] == MTVRE_CORRECT;
  switch (region[0]) {
    // Wrong rejects in every mode: a jump from correct straight to wrong is not accepted as
    // leaving.
    case MTVRE_WRONG:
      return TR_REJECT;
    case MTVRE_CORRECT:
      // Leaving takes precedence when both trigger flags are set. With neither set, only the step
      // into the region advances; a signal that was already inside waits.
      if (mTriggerLeavingRegion) return TR_NONE;
      if (mTriggerEverywhereInRegion) return TR_ADVANCE;
      return wasCorrect ? TR_NONE : TR_ADVANCE;
    case MTVRE_INDIFFERENT:
      // Falling from correct to indifferent completes a leaving trigger but rejects the other
      // modes, while staying indifferent just waits.
      if (mTriggerLeavingRegion) return wasCorrect ? TR_ADVANCE : TR_NONE;
      return wasCorrect ? TR_REJECT : TR_NONE;
  }
  Platform()->PlatformAssert(false, "Illogical case in regionOfVector tests in MagnitudeThreshold");
  return TR_NONE;
}

int AccelerometerOrientation::Serialize(Serializer& s) {
  return s.SerializeDevice(&mDeviceId) != 0 &&
                 SerializeVectorWithLength(s, &mVector, &mVectorMagnitude) != 0 &&
                 s.SerializeBool(&mTriggerOnEnteringOrientation) != 0 &&
                 s.SerializeBool(&mAcceptWhenTriggered) != 0 &&
                 s.SerializeBool(&mRejectWhenNotTriggered) != 0 &&
                 s.SerializeF32(&mMagnitudeThreshold) != 0 && s.SerializeF32(&mAngleTolerance) != 0
             ? 1
             : 0;
}

// Judges the newest sample alone, so despite the flag's name a controller already held in the
// direction advances at once, without having to enter it.
TransitionResult AccelerometerOrientation::Run(int controllerId, TransitionRuntimeData*) {
  const TarvoOutput* newest = HistoryRecord(controllerId, 0);
  if (newest == nullptr) return TR_NONE;
  const Math::Coordinate3& o = OrientationVector(*newest, mDeviceId);
  // Too short a vector is treated as giving no usable direction, so it neither accepts nor
  // rejects.
  if (o.Length() < mMagnitudeThreshold) return TR_NONE;
  const bool inOrientation = Math::AngleBetweenDegrees(o, mVector) <= mAngleTolerance;
  // The flag selects which side of the cone triggers. At 25 degrees with a tolerance of 20, a
  // false flag advances if accepting is on, and a true flag rejects if rejecting is on. With both
  // of those off the answer stays TR_NONE.
  if (mAcceptWhenTriggered && inOrientation == mTriggerOnEnteringOrientation) return TR_ADVANCE;
  if (mRejectWhenNotTriggered && inOrientation != mTriggerOnEnteringOrientation) return TR_REJECT;
  return TR_NONE;
}

}  // namespace KZ::Tarvo

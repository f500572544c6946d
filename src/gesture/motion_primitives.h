#pragma once
// The primitives that recognise motion: a short peak of acceleration in a
// direction (MagnitudePeak), the acceleration entering, leaving or staying in
// a direction cone (MagnitudeThreshold), and the controller held in a
// direction (AccelerometerOrientation); with the vector helpers they share.
#include "gesture/definitions.h"

namespace KZ::Tarvo {

// v along the axis (constrainToVector, which wins), v across it
// (constrainToPlane), or v unchanged.
Math::Coordinate3 ConstrainVector(const Math::Coordinate3& v, bool constrainToVector, bool constrainToPlane,
                                  const Math::Coordinate3& axis, const char* name);
// Fields of a record for a device id: the remote's for 1, the nunchuk's
// for any other value. The swing signal is the gesture-filtered
// acceleration with gravity included, or with gravity removed.
const Math::Coordinate3& SwingSignal(const TarvoOutput& record, DeviceType device, bool gravityIncluded);
const Math::Coordinate3& OrientationVector(const TarvoOutput& record, DeviceType device);

class MagnitudePeak : public TransitionDefinition {
 public:
  FactoryType GetRunTimeType() const override { return FT_MAGNITUDEPEAK; }
  DeviceType GetDevice() const override { return mDeviceId; }
  int Serialize(Serializer& serializer) override;
  TransitionResult Run(int controllerId, TransitionRuntimeData* data) override;

  DeviceType mDeviceId = DV_NONE;
  Math::Coordinate3 mVector{0.0f, 0.0f, 0.0f};
  float mVectorMagnitude = 0.0f;
  float mMinMagnitude = -1.0f;
  float mMaxMagnitude = -1.0f;
  float mAngleTolerance = -1.0f;
  bool mUseGravityIncludedSignals = false;
  bool mConstrainToVector = false;
  bool mConstrainToPlane = false;
  Math::Coordinate3 mConstraintVector{0.0f, 0.0f, 0.0f};
  float mConstraintVectorMagnitude = 0.0f;
};

enum MagnitudeThresholdVectorRegionEnum : std::int32_t {
  MTVRE_CORRECT = 0,
  MTVRE_INDIFFERENT = 1,
  MTVRE_WRONG = 2,
};

class MagnitudeThreshold : public TransitionDefinition {
 public:
  FactoryType GetRunTimeType() const override { return FT_MAGNITUDETHRESHOLD; }
  DeviceType GetDevice() const override { return mDeviceId; }
  int Serialize(Serializer& serializer) override;
  TransitionResult Run(int controllerId, TransitionRuntimeData* data) override;

  DeviceType mDeviceId = DV_NONE;
  Math::Coordinate3 mVector{0.0f, 0.0f, 0.0f};
  float mVectorMagnitude = 0.0f;
  bool mTriggerEverywhereInRegion = false;
  bool mTriggerLeavingRegion = false;
  float mMagnitudeThreshold = -1.0f;
  float mAngleAccept = -1.0f;
  float mAngleReject = -1.0f;
  bool mUseGravityIncludedSignals = false;
  bool mConstrainToVector = false;
  bool mConstrainToPlane = false;
  Math::Coordinate3 mConstraintVector{0.0f, 0.0f, 0.0f};
  float mConstraintVectorMagnitude = 0.0f;
  bool mUseIgnoreVector = false;
  Math::Coordinate3 mIgnoreVector{0.0f, 0.0f, 0.0f};

 private:
  MagnitudeThresholdVectorRegionEnum Region(const Math::Coordinate3& signal,
                                            const Math::Coordinate3& target) const;
};

class AccelerometerOrientation : public TransitionDefinition {
 public:
  FactoryType GetRunTimeType() const override { return FT_ACCELEROMETERORIENTATION; }
  DeviceType GetDevice() const override { return mDeviceId; }
  int Serialize(Serializer& serializer) override;
  TransitionResult Run(int controllerId, TransitionRuntimeData* data) override;

  DeviceType mDeviceId = DV_NONE;
  Math::Coordinate3 mVector{0.0f, 0.0f, 0.0f};
  float mVectorMagnitude = 0.0f;
  bool mTriggerOnEnteringOrientation = true;
  bool mAcceptWhenTriggered = true;
  bool mRejectWhenNotTriggered = false;
  float mMagnitudeThreshold = -1.0f;
  float mAngleTolerance = -1.0f;
};

}  // namespace KZ::Tarvo

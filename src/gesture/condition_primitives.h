#pragma once
// The primitives that wait for a controller to be still now or in the recent
// past, change the at-rest test or the at-rest reset of the running
// sequence, match a button pattern, or combine two primitives that must both
// succeed, one per controller.
#include "gesture/definitions.h"

namespace KZ::Tarvo {

class AccelerometerAtRest : public TransitionDefinition {
 public:
  FactoryType GetRunTimeType() const override { return FT_ACCELEROMETERATREST; }
  DeviceType GetDevice() const override { return mDeviceId; }
  int Serialize(Serializer& serializer) override;
  TransitionResult Run(int controllerId, TransitionRuntimeData* data) override;

  DeviceType mDeviceId = DV_NONE;
  bool mTriggerOnRest = true;
  bool mAcceptWhenTriggered = true;
  bool mRejectWhenNotTriggered = false;
  std::int32_t mTicksUntilTrigger = 0;
};

class AccelerometerAtRestInPast : public TransitionDefinition {
 public:
  FactoryType GetRunTimeType() const override { return FT_ACCELEROMETERATRESTINPAST; }
  DeviceType GetDevice() const override { return mDeviceId; }
  int Serialize(Serializer& serializer) override;
  TransitionResult Run(int controllerId, TransitionRuntimeData* data) override;

  DeviceType mDeviceId = DV_NONE;
  float mMagnitudeThreshold = 0.0f;
  bool mTriggerOnRest = false;
  bool mAcceptWhenTriggered = false;
  bool mRejectWhenNotTriggered = false;
  std::int32_t mMinTicks = 0;
  std::int32_t mMaxTicks = 0;
  // The window looked at, counted back from the newest sample: start
  // included, end excluded.
  std::int32_t mStartTickDelta = 0;
  std::int32_t mEndTickDelta = 0;
  bool mUseGravityIncludedSignals = false;
  bool mConstrainToVector = false;
  bool mConstrainToPlane = false;
  Math::Coordinate3 mConstraintVector{0.0f, 0.0f, 0.0f};
  float mConstraintVectorMagnitude = 0.0f;
};

class AtRestSetCriteria : public TransitionDefinition {
 public:
  FactoryType GetRunTimeType() const override { return FT_ATRESTSETCRITERIA; }
  DeviceType GetDevice() const override { return mDeviceId; }
  int Serialize(Serializer& serializer) override;
  TransitionResult Run(int controllerId, TransitionRuntimeData* data) override;

  DeviceType mDeviceId = DV_NONE;
  bool mRestoreToDefault = false;
  float mMagnitude = 0.0f;
  std::int32_t mTicksAtOrBelowMagnitude = 0;
};

class AtRestResetDelay : public TransitionDefinition {
 public:
  FactoryType GetRunTimeType() const override { return FT_ATRESTRESETDELAY; }
  int Serialize(Serializer& serializer) override;
  TransitionResult Run(int controllerId, TransitionRuntimeData* data) override;

  bool mRestoreToDefault = false;
  std::int32_t mDelay = 0;
};

class ButtonEditorTransition : public TransitionDefinition {
 public:
  FactoryType GetRunTimeType() const override { return FT_BUTTONEDITOR; }
  int Serialize(Serializer& serializer) override;
  TransitionResult Run(int controllerId, TransitionRuntimeData* data) override;

  // Bit i stands for Button i.
  std::uint32_t mButtonMask = 0;
  std::uint32_t mButtonIgnoreMask = 0;
};

class DualDeviceTransition : public TransitionDefinition {
 public:
  // The children belong to the sequence's list, which destroys them.
  ~DualDeviceTransition() override = default;
  FactoryType GetRunTimeType() const override { return FT_DUALDEVICETRANSITION; }
  int Serialize(Serializer& serializer) override;
  int Enter(int controllerId, TransitionRuntimeData* data) override;
  TransitionResult Run(int controllerId, TransitionRuntimeData* data) override;
  int GetNumberOfChildren() const override;
  TransitionDefinition* GetChild(int index) const override;

  TransitionDefinition* mDevice1Transition = nullptr;
  TransitionDefinition* mDevice2Transition = nullptr;
  bool mDevice1AllowRepeatedSuccesses = false;
  bool mDevice2AllowRepeatedSuccesses = false;

 private:
  static TransitionDefinition* SerializeChild(Serializer& serializer);
};

}  // namespace KZ::Tarvo

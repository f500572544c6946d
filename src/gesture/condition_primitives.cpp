/*
 * Reads the settings of gesture primitives in a fixed order and evaluates them against the
 * controller's sample history or the shared TransitionRuntimeData, answering advance, reject or
 * nothing yet. The two at-rest setters write into that data instead and always advance.
 * DualDeviceTransition builds two child primitives, runs both and keeps their successes in the
 * data until both controllers have one, so its Enter must clear them first.
 */
#include "gesture/condition_primitives.h"

#include "gesture/motion_primitives.h"
#include "gesture/serializer.h"

namespace KZ::Tarvo {
namespace {

// The answer of the at-rest primitives from whether their condition holds.
TransitionResult Decide(bool condition, bool triggerOn, bool acceptWhenTriggered,
                        bool rejectWhenNotTriggered) {
  // With triggerOn false, it is the condition failing that advances. With accept and reject both
  // off, the answer is TR_NONE whatever the condition.
  if (acceptWhenTriggered && condition == triggerOn) return TR_ADVANCE;
  if (rejectWhenNotTriggered && condition != triggerOn) return TR_REJECT;
  return TR_NONE;
}

bool Within(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

// Marks one child's success; false when it is a repeat that is not allowed
// or the result is not one a transition gives.
bool RecordChildResult(TransitionResult result, DeviceType device, bool allowRepeats,
                       TransitionRuntimeData* data, const char* badResult) {
  switch (result) {
    case TR_REJECT:
      return false;
    case TR_ADVANCE:
    case TR_ACCEPT:
      // The slot stays set from earlier runs since Enter, so this catches a second success by the
      // same controller.
      if (data->mDualDeviceTransitionSuccess[device] != 0 && !allowRepeats) return false;
      data->mDualDeviceTransitionSuccess[device] = 1;
      return true;
    case TR_NONE:
      return true;
  }
  Platform()->PlatformAssert(false, badResult);
  return false;
}

}  // namespace

int AccelerometerAtRest::Serialize(Serializer& s) {
  return s.SerializeDevice(&mDeviceId) != 0 && s.SerializeBool(&mTriggerOnRest) != 0 &&
                 s.SerializeBool(&mAcceptWhenTriggered) != 0 && s.SerializeBool(&mRejectWhenNotTriggered) != 0
             ? 1
             : 0;
}

TransitionResult AccelerometerAtRest::Run(int controllerId, TransitionRuntimeData* data) {
  // Without samples there is no verdict, even when mRejectWhenNotTriggered is set.
  if (HistorySize(controllerId) == 0) return TR_NONE;
  return Decide(data->IsAccelerometerAtRest(mDeviceId), mTriggerOnRest, mAcceptWhenTriggered,
                mRejectWhenNotTriggered);
}

int AccelerometerAtRestInPast::Serialize(Serializer& s) {
  if (s.SerializeDevice(&mDeviceId) == 0 || s.SerializeF32(&mMagnitudeThreshold) == 0 ||
      s.SerializeBool(&mTriggerOnRest) == 0 || s.SerializeBool(&mAcceptWhenTriggered) == 0 ||
      s.SerializeBool(&mRejectWhenNotTriggered) == 0 || s.SerializeI32(&mMinTicks) == 0 ||
      s.SerializeI32(&mMaxTicks) == 0 || s.SerializeI32(&mStartTickDelta) == 0 ||
      s.SerializeI32(&mEndTickDelta) == 0 || s.SerializeBool(&mUseGravityIncludedSignals) == 0 ||
      s.SerializeBool(&mConstrainToVector) == 0 || s.SerializeBool(&mConstrainToPlane) == 0 ||
      s.SerializeVec3(&mConstraintVector) == 0)
    return 0;
  mConstraintVectorMagnitude = mConstraintVector.Length();
  return 1;
}

TransitionResult AccelerometerAtRestInPast::Run(int controllerId, TransitionRuntimeData*) {
  // Waits until the history can hold the shortest run: a start of 10 and a minimum of 5 ticks need
  // 15 samples. The sum is 64-bit so that large settings can't overflow it.
  if (std::int64_t{HistorySize(controllerId)} < std::int64_t{mStartTickDelta} + mMinTicks) return TR_NONE;
  bool found = false;
  std::int32_t run = 0;
  // The history holds at most a ring of records, so the scan ends at the
  // first missing one whatever the window claims.
  for (std::int64_t k = mStartTickDelta; k < mEndTickDelta && !found; ++k) {
    const TarvoOutput* record = k >= 0 ? HistoryRecord(controllerId, static_cast<int>(k)) : nullptr;
    if (record == nullptr) break;
    const Math::Coordinate3 s =
        ConstrainVector(SwingSignal(*record, mDeviceId, mUseGravityIncludedSignals), mConstrainToVector,
                        mConstrainToPlane, mConstraintVector, "AccelerometerAtRestInPast");
    // Counts consecutive still samples going back in time. With mMinTicks 3 and mMaxTicks 10,
    // still samples at ages 2, 3 and 4 settle it at age 4, while a moving sample at age 3 would
    // restart the count.
    if (s.Length() < mMagnitudeThreshold) {
      ++run;
      found = Within(run, mMinTicks, mMaxTicks);
    } else if (Within(run, mMinTicks, mMaxTicks)) {
      found = true;
    } else {
      run = 0;
    }
  }
  // Also decides a scan that looked at no sample: a run of 0 is found when mMinTicks is 0 and
  // mMaxTicks is 0 or more.
  if (!found && Within(run, mMinTicks, mMaxTicks)) found = true;
  return Decide(found, mTriggerOnRest, mAcceptWhenTriggered, mRejectWhenNotTriggered);
}

int AtRestSetCriteria::Serialize(Serializer& s) {
  return s.SerializeDevice(&mDeviceId) != 0 && s.SerializeBool(&mRestoreToDefault) != 0 &&
                 s.SerializeF32(&mMagnitude) != 0 && s.SerializeI32(&mTicksAtOrBelowMagnitude) != 0
             ? 1
             : 0;
}

TransitionResult AtRestSetCriteria::Run(int, TransitionRuntimeData* data) {
  data->mUsingCustomAccelerometerAtRestTriggerLevel[mDeviceId] = mRestoreToDefault ? 0 : 1;
  data->mAccelerometerAtRestTriggerLevel[mDeviceId] = mMagnitude;
  data->mAccelerometerAtRestCountLimit[mDeviceId] = mTicksAtOrBelowMagnitude;
  // Ticks counted under the old criteria must not count toward the new limit.
  data->mAccelerometerAtRestCount[mDeviceId] = 0;
  return TR_ADVANCE;
}

int AtRestResetDelay::Serialize(Serializer& s) {
  return s.SerializeBool(&mRestoreToDefault) != 0 && s.SerializeI32(&mDelay) != 0 ? 1 : 0;
}

TransitionResult AtRestResetDelay::Run(int, TransitionRuntimeData* data) {
  data->mAtRestResetLimit = mRestoreToDefault ? 0 : mDelay;
  return TR_ADVANCE;
}

int ButtonEditorTransition::Serialize(Serializer& s) {
  return s.SerializeU32(&mButtonMask) != 0 && s.SerializeU32(&mButtonIgnoreMask) != 0 ? 1 : 0;
}

TransitionResult ButtonEditorTransition::Run(int controllerId, TransitionRuntimeData*) {
  const TarvoOutput* newest = HistoryRecord(controllerId, 0);
  if (newest == nullptr) return TR_NONE;
  std::uint32_t bits = 0;
  for (int i = 0; i < MAX_BUTTONS; ++i) {
    if (newest->mButtonOutput.mPressed[i] != 0) bits |= 1u << i;
  }
  // The match is exact outside the ignored bits. With mask 0101 and ignore mask 1000, buttons 0, 2
  // and 3 advance (1101 becomes 0101), but 0, 1 and 2 don't. A bit set in both masks can never
  // match.
  return (bits & ~mButtonIgnoreMask) == mButtonMask ? TR_ADVANCE : TR_NONE;
}

TransitionDefinition* DualDeviceTransition::SerializeChild(Serializer& serializer) {
  std::int32_t type = DefinitionFile::kNoChild;
  // Null means either no child or a failed read; Serialize tells them apart through Failed().
  if (serializer.SerializeI32(&type) == 0 || type == DefinitionFile::kNoChild) return nullptr;
  return SerializeTransitionRecord(serializer, type, "Couldn't make a new object in DualDeviceTransition");
}

int DualDeviceTransition::Serialize(Serializer& s) {
  // A child may itself be a dual-device transition, so the depth is bounded before recursing.
  // After this check there is a single exit, which keeps the ++ and -- on mNesting paired.
  if (s.mNesting >= DefinitionFile::kMaxDualDeviceNesting) {
    s.Fail("Dual-device transitions nest too deep.");
    return 0;
  }
  ++s.mNesting;
  mDevice1Transition = SerializeChild(s);
  if (!s.Failed()) mDevice2Transition = SerializeChild(s);
  const bool read = !s.Failed() && s.SerializeBool(&mDevice1AllowRepeatedSuccesses) != 0 &&
                    s.SerializeBool(&mDevice2AllowRepeatedSuccesses) != 0;
  --s.mNesting;
  return read ? 1 : 0;
}

int DualDeviceTransition::Enter(int, TransitionRuntimeData* data) {
  for (std::uint8_t& success : data->mDualDeviceTransitionSuccess) success = 0;
  return 1;
}

TransitionResult DualDeviceTransition::Run(int controllerId, TransitionRuntimeData* data) {
  if (mDevice1Transition == nullptr || mDevice2Transition == nullptr) return TR_REJECT;
  const DeviceType d1 = mDevice1Transition->GetDevice();
  const DeviceType d2 = mDevice2Transition->GetDevice();
  // Both children run before any result is judged, so a rejection by one doesn't keep the other
  // from running in this call.
  const TransitionResult r1 = mDevice1Transition->Run(controllerId, data);
  const TransitionResult r2 = mDevice2Transition->Run(controllerId, data);
  // Checked before recording, because the device indexes the success array and two equal devices
  // would share one slot.
  if (d1 == DV_NONE || d2 == DV_NONE || d1 == d2) return TR_REJECT;
  if (!RecordChildResult(r1, d1, mDevice1AllowRepeatedSuccesses, data,
                         "DualDeviceTransition got a bad transition result from device1Result"))
    return TR_REJECT;
  if (!RecordChildResult(r2, d2, mDevice2AllowRepeatedSuccesses, data,
                         "DualDeviceTransition got a bad transition result from device2Result"))
    return TR_REJECT;
  // Successes may come in different calls: if child 1 succeeds on call 3 and child 2 on call 5,
  // call 5 advances, provided child 1 doesn't succeed again on call 4 or 5 without leave to
  // repeat.
  return data->mDualDeviceTransitionSuccess[d1] != 0 && data->mDualDeviceTransitionSuccess[d2] != 0
             ? TR_ADVANCE
             : TR_NONE;
}

int DualDeviceTransition::GetNumberOfChildren() const {
  return (mDevice1Transition != nullptr ? 1 : 0) + (mDevice2Transition != nullptr ? 1 : 0);
}

TransitionDefinition* DualDeviceTransition::GetChild(int index) const {
  // The index counts only the children present, in step with GetNumberOfChildren: with just the
  // second one set, index 0 returns it.
  TransitionDefinition* children[2];
  int count = 0;
  if (mDevice1Transition != nullptr) children[count++] = mDevice1Transition;
  if (mDevice2Transition != nullptr) children[count++] = mDevice2Transition;
  if (index < 0 || index >= count) {
    Platform()->PlatformAssert(false, "Asked for an unknown child number.");
    return nullptr;
  }
  return children[index];
}

}  // namespace KZ::Tarvo

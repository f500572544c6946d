/*
 * Turns each raw controller sample into a record of derived motion values and keeps the records in
 * a ring per channel. NewEntry pushes an invalid record, runs the sample through the channel's
 * filter chains in a fixed order, hands the record to the pointer processing and returns it;
 * Commit then marks it valid. The stages share one InternalData per channel, and several read what
 * an earlier stage has just pushed, so their order matters. The resets empty the chains but keep
 * their rates, and leave flags that the next record to reach the flag step carries.
 */
#include "gesture/gesture_history.h"

#include <cmath>
#include <initializer_list>

#include "gesture/gesture_pointer.h"
#include "gesture/tarvo_vector.h"

namespace KZ::Tarvo {

// The blend steps towards its target by at most mAdaptRate and stops exactly on it. With rates 1
// and 0, range 0.007 and step 0.1, a previous output of 0.500 and two raw values of 0.503 in a row
// give d = 0.003, so a blend of 1.0 drops to 0.9 and the output is 0.503 * 0.9 + 0.500 * 0.1 =
// 0.5027.
template <typename T, int N>
void IIRAdaptiveFilter<T, N>::Push(T x) {
  if (mOutputs.Empty()) {
    mOutputs.Push(x);
    return;
  }
  const T previous = mOutputs.Start();
  // Measuring against the last output as well as the last raw value lets a slow drift through:
  // each step may be tiny, but once the input is 0.007 or more from a held output the blend rises
  // again.
  const float d = std::fmax(std::fabs(x - previous), std::fabs(x - mLastRawValue));
  mLastRawValue = x;
  mTargetBlendValue = d < mRange ? mStickRate : mRate;
  if (mCurrentBlendValue < mTargetBlendValue)
    mCurrentBlendValue = std::fmin(mCurrentBlendValue + mAdaptRate, mTargetBlendValue);
  else if (mCurrentBlendValue > mTargetBlendValue)
    mCurrentBlendValue = std::fmax(mCurrentBlendValue - mAdaptRate, mTargetBlendValue);
  mOutputs.Push(x * mCurrentBlendValue + previous * (1.0f - mCurrentBlendValue));
}

// The body of Push lives in this file, so other files can link just the combinations instantiated
// here; another T or N needs its own line.
template struct IIRAdaptiveFilter<float, 3>;

namespace {

constexpr float kStillThreshold = 7.0f;  // largest at-rest filter output of a still axis
constexpr std::int32_t kAtRestSamples = 5;

template <typename F>
void SetRate(F (&filters)[kNumSignals], float rate) {
  for (F& f : filters) f.mRate = rate;
}

// Runs once, from Create. Clear touches just the outputs, so these rates survive the resets and
// need no second setup.
void SetUpFilters(InternalData& d) {
  SetRate(d.mFilteredSignals, 0.25f);
  SetRate(d.mAtRestFilter, 0.25f);
  // At 0.02 the estimate follows slowly: a step of 100 moves it by 2 in the first sample, and
  // about 34 samples cover half of it.
  SetRate(d.mGravity, 0.02f);
  SetRate(d.mIntegratedFilteredSignals, 0.25f);
  SetRate(d.mIntegratedIntegratedFilteredSignals, 0.25f);
  // A rate of 1 passes the input through, since the previous output is weighted by 0.
  SetRate(d.mTarvoFilteredSignals, 1.0f);
  SetRate(d.mGestureAtRestFilter, 0.25f);
  SetRate(d.mDPDOrientationFilter, 1.0f / 15.0f);
  SetRate(d.mAccelerometerOrientationFilter, 1.0f / 3.0f);
  for (MouseFilter* f : {&d.mSmoothedMouseX, &d.mSmoothedMouseY, &d.mSmoothedRotationallyCorrectedMouseX,
                         &d.mSmoothedRotationallyCorrectedMouseY})
    f->mRate = 1.0f / 3.0f;
  for (MouseStickyFilter* f : {&d.mStickMouseX, &d.mStickMouseY}) {
    f->mRate = 1.0f;
    f->mStickRate = 0.0f;
    f->mRange = 0.007f;
    f->mAdaptRate = 0.1f;
    f->mCurrentBlendValue = 1.0f;
    f->mTargetBlendValue = 1.0f;
    f->mLastRawValue = 0.0f;
  }
}

template <typename F>
void ClearAll(F (&chains)[kNumSignals]) {
  for (F& f : chains) f.Clear();
}

Math::Coordinate3 Vector(const float (&v)[kNumSignals], int first) { return {v[first], v[first + 1], v[first + 2]}; }

// Pitch and roll of a controller from its orientation vector, in radians.
void PitchAndRoll(const Math::Coordinate3& o, float* pitch, float* roll) {
  *pitch = Math::AngleBetween(o, {0.0f, 1.0f, 0.0f}) - Math::kPi / 2.0f;
  // Roll is measured in the x-z plane. The angle to the x axis can't tell +z from -z, so the sign
  // of z picks the half turn. For (1, 0, 1) r is -pi/4 and is the roll; for (1, 0, -1) r is again
  // -pi/4 and the roll is -pi + pi/4 = -3pi/4; for (-1, 0, -1) r is pi/4 and the roll is 3pi/4.
  const float a = Math::AngleBetween({o.x, 0.0f, o.z}, {1.0f, 0.0f, 0.0f});
  const float r = a - Math::kPi / 2.0f;
  if (o.z >= 0.0f)
    *roll = r;
  else if (r <= 0.0f)
    *roll = -Math::kPi - r;
  else
    *roll = Math::kPi - r;
}

// Still-sample counting over one controller's three signals of an at-rest
// chain; returns whether the controller is still now.
bool CountStill(const AtRestFilter* chain, int first, std::int32_t* time) {
  // One moving axis sets the count back to 0. The negated comparison makes a NaN output count as
  // movement too.
  bool still = true;
  for (int i = first; i < first + 3; ++i)
    if (!(std::fabs(chain[i].Newest()) < kStillThreshold)) still = false;
  *time = still ? *time + 1 : 0;
  return still;
}

// Feeds each at-rest filter the raw change since the previous sample once
// `gate` holds two outputs, else 0.
template <typename G>
void FeedAtRest(InternalData& d, AtRestFilter (&chain)[kNumSignals], const G (&gate)[kNumSignals]) {
  // The gate keeps a reset from looking like movement, because it empties the raw rings and the
  // gate chains together. After a reset during sample k, sample k+1 still finds one gate output
  // and feeds 0; sample k+2 finds two and compares the raw values of k+2 and k+1.
  for (int i = 0; i < kNumSignals; ++i) {
    const float change = gate[i].Size() >= 2 ? d.mRawSignals[i].Start() - d.mRawSignals[i].Get(1) : 0.0f;
    chain[i].Push(change);
  }
}

}  // namespace

TarvoHistory* TarvoHistory::sInstance = nullptr;

TarvoHistory* TarvoHistory::Create() {
  // After a failed allocation sInstance stays null, so the next GetInstance tries again.
  sInstance = New<TarvoHistory>();
  if (sInstance != nullptr)
    for (InternalData& d : sInstance->mPrivateData) SetUpFilters(d);
  return sInstance;
}

void TarvoHistory::Reset() {
  for (int channel = 0; channel < kNumChannels; ++channel) ResetController(channel);
}

// The widest reset of a channel: besides the filters it drops the records, the button states and
// the still counts, so a controller needs five new still samples to be at rest again.
void TarvoHistory::ResetController(int channel) {
  if (!ValidChannel(channel)) return;
  InternalData& d = mPrivateData[channel];
  d.mTicks = 0;
  d.mPrimaryAxisAtRestTime = d.mSecondaryAxisAtRestTime = 0;
  d.mPrimaryAxisAtRestTimeGesture = d.mSecondaryAxisAtRestTimeGesture = 0;
  // A fresh channel has no button states either, as on a first start.
  for (CircularBuffer<bool, 3>& button : d.mButtons) button.Clear();
  ResetFilters(channel);
  ResetHistory(channel);
}

void TarvoHistory::ResetHistory(int channel) {
  if (ValidChannel(channel)) mHistories[channel].Clear();
}

// The resets nest: this one ends in ResetAccelerometerFilters, which calls ResetGravity, so it
// raises both reset flags. Still counts and button states stay.
void TarvoHistory::ResetFilters(int channel) {
  if (!ValidChannel(channel)) return;
  InternalData& d = mPrivateData[channel];
  ClearAll(d.mAtRestFilter);
  ClearAll(d.mGestureAtRestFilter);
  ClearAll(d.mDPDOrientationFilter);
  ClearAll(d.mAccelerometerOrientationFilter);
  d.mMousePointLineBuffer.Clear();
  d.mRotationallyCorrectedMousePointLineBuffer.Clear();
  d.mSmoothedMouseX.Clear();
  d.mSmoothedMouseY.Clear();
  d.mSmoothedRotationallyCorrectedMouseX.Clear();
  d.mSmoothedRotationallyCorrectedMouseY.Clear();
  d.mStickMouseX.Clear();
  d.mStickMouseY.Clear();
  d.mMousePointPinned = 0;
  d.mRotationallyCorrectedMousePointPinned = 0;
  d.mMouseRollSmoothingFactor = 1.0f;
  d.mMouseRollSmoothingBase = 0.0f;
  ResetAccelerometerFilters(channel);
}

// Leaves the at-rest chains and still counts alone. NewEntry calls this on arrival at rest, and
// clearing them here would restart the count and bring the same reset round again.
void TarvoHistory::ResetAccelerometerFilters(int channel) {
  if (!ValidChannel(channel)) return;
  InternalData& d = mPrivateData[channel];
  ResetGravity(channel);
  ClearAll(d.mRawSignals);
  ClearAll(d.mFilteredSignals);
  ClearAll(d.mIntegratedFilteredSignals);
  ClearAll(d.mIntegratedIntegratedFilteredSignals);
  ClearAll(d.mTarvoFilteredSignals);
  d.mAccelerometerFiltersReset = 1;
}

// The gravity-corrected rings go too, as they were computed from the old estimate. The next sample
// then seeds gravity with its own raw value.
void TarvoHistory::ResetGravity(int channel) {
  if (!ValidChannel(channel)) return;
  InternalData& d = mPrivateData[channel];
  ClearAll(d.mGravity);
  ClearAll(d.mGravityCorrectedFilteredSignals);
  ClearAll(d.mTarvoGravityCorrectedFilteredSignals);
  d.mGravityReset = 1;
}

TarvoOutput* TarvoHistory::NewEntry(int channel, const Input& input) {
  if (!ValidChannel(channel)) return nullptr;
  InternalData& d = mPrivateData[channel];
  RecordRing& ring = mHistories[channel];
  TarvoOutput fresh{};
  fresh.mIsValid = 0;
  fresh.mControllerId = channel;
  fresh.mTicks = input.tick;
  // Pushing a zeroed record wipes the one from 60 samples ago that held this slot. GetRecord
  // doesn't test mIsValid, so readers can reach the new record before Commit.
  ring.Push(fresh);
  TarvoOutput& out = ring.mBuffer[ring.mIndex];
  PrimaryControllerOutput& remote = out.mPrimaryControllerOutput;
  SecondaryControllerOutput& nunchuk = out.mSecondaryControllerOutput;
  float v[kNumSignals];

  // Capture.
  for (int i = 0; i < kNumSignals; ++i) {
    d.mRawSignals[i].Push(static_cast<float>(input.analog[i]));
    v[i] = d.mRawSignals[i].Start();
  }
  remote.mAcceleration = Vector(v, 2);
  nunchuk.mAcceleration = Vector(v, 5);
  nunchuk.mAnalogStickVector = {v[0], v[1]};
  for (int b = 0; b < MAX_BUTTONS; ++b) {
    d.mButtons[b].Push(input.digital[b] != 0);
    out.mButtonOutput.mPressed[b] = d.mButtons[b].Start() ? 1 : 0;
    // Buttons: held when the state is the same as in the previous sample.
    out.mButtonOutput.mHeld[b] = d.mButtons[b].Size() >= 2 && d.mButtons[b].Start() == d.mButtons[b].Get(1);
  }

  // At rest.
  FeedAtRest(d, d.mAtRestFilter, d.mFilteredSignals);
  // CountStill must stay on the left of the &&, so that the count advances on every sample. The
  // gate chain read above gets this sample's output further down, so it holds earlier samples
  // here.
  remote.mAtRest = CountStill(d.mAtRestFilter, 2, &d.mPrimaryAxisAtRestTime) &&
                   d.mPrimaryAxisAtRestTime >= kAtRestSamples;
  nunchuk.mAtRest = CountStill(d.mAtRestFilter, 5, &d.mSecondaryAxisAtRestTime) &&
                    d.mSecondaryAxisAtRestTime >= kAtRestSamples;
  FeedAtRest(d, d.mGestureAtRestFilter, d.mTarvoFilteredSignals);
  remote.mAtRestGesture = CountStill(d.mGestureAtRestFilter, 2, &d.mPrimaryAxisAtRestTimeGesture) &&
                          d.mPrimaryAxisAtRestTimeGesture >= kAtRestSamples;
  nunchuk.mAtRestGesture = CountStill(d.mGestureAtRestFilter, 5, &d.mSecondaryAxisAtRestTimeGesture) &&
                           d.mSecondaryAxisAtRestTimeGesture >= kAtRestSamples;
  // One reset when the later of the two controllers has just come to rest.
  const bool remoteArrived = d.mPrimaryAxisAtRestTimeGesture == kAtRestSamples;
  const bool nunchukArrived = d.mSecondaryAxisAtRestTimeGesture == kAtRestSamples;
  // Each count equals 5 for one sample per rest, so the reset fires once. If the remote gets there
  // at sample 5 and the nunchuk at sample 8, it happens at 8; if both arrive together, the
  // condition still holds once.
  if ((remoteArrived && nunchuk.mAtRestGesture) || (nunchukArrived && remote.mAtRestGesture))
    ResetAccelerometerFilters(channel);
  for (int i = 0; i < kNumSignals; ++i) v[i] = d.mGestureAtRestFilter[i].Newest();
  remote.mGestureAtRestSignals = Vector(v, 2);
  nunchuk.mGestureAtRestSignals = Vector(v, 5);

  // Resets.
  remote.mApproximateGravityVectorReset = nunchuk.mApproximateGravityVectorReset = d.mGravityReset;
  remote.mAccelerometerFiltersReset = nunchuk.mAccelerometerFiltersReset = d.mAccelerometerFiltersReset;
  d.mGravityReset = 0;
  d.mAccelerometerFiltersReset = 0;

  // Gravity and orientation.
  float raw[kNumSignals];
  for (int i = 0; i < kNumSignals; ++i) raw[i] = d.mRawSignals[i].Start();
  float gravity[kNumSignals];
  // Gravity comes before both filter stages because each subtracts this sample's estimate.
  for (int i = 0; i < kNumSignals; ++i) {
    d.mGravity[i].Push(raw[i]);
    gravity[i] = d.mGravity[i].Newest();
  }
  remote.mApproximateGravityVector = Vector(gravity, 2);
  nunchuk.mApproximateGravityVector = Vector(gravity, 5);
  for (int i = 0; i < kNumSignals; ++i) {
    d.mAccelerometerOrientationFilter[i].Push(raw[i]);
    v[i] = d.mAccelerometerOrientationFilter[i].Newest();
  }
  remote.mAccelerometerOrientationVector = Vector(v, 2);
  nunchuk.mAccelerometerOrientationVector = Vector(v, 5);
  PitchAndRoll(remote.mAccelerometerOrientationVector, &remote.mAccelerometerPitch, &remote.mAccelerometerRoll);
  PitchAndRoll(nunchuk.mAccelerometerOrientationVector, &nunchuk.mAccelerometerPitch, &nunchuk.mAccelerometerRoll);

  // Sensor filtering.
  float filtered[kNumSignals];
  for (int i = 0; i < kNumSignals; ++i) {
    d.mFilteredSignals[i].Push(raw[i]);
    filtered[i] = d.mFilteredSignals[i].Newest();
    // Signals 0 and 1 are the stick and carry no gravity. If a settled 100 jumps to 140, filtered
    // is 110 and gravity 100.8, so 9.2 remains; the gesture chain below, at rate 1, keeps 39.2.
    d.mGravityCorrectedFilteredSignals[i].Push(i >= 2 ? filtered[i] - gravity[i] : filtered[i]);
    v[i] = d.mGravityCorrectedFilteredSignals[i].Start();
  }
  remote.mFilteredAcceleration = Vector(filtered, 2);
  nunchuk.mFilteredAcceleration = Vector(filtered, 5);
  remote.mGravityCorrectedFilteredAcceleration = Vector(v, 2);
  nunchuk.mGravityCorrectedFilteredAcceleration = Vector(v, 5);

  // Gesture filtering.
  float gesture[kNumSignals];
  for (int i = 0; i < kNumSignals; ++i) {
    d.mTarvoFilteredSignals[i].Push(raw[i]);
    gesture[i] = d.mTarvoFilteredSignals[i].Newest();
    d.mTarvoGravityCorrectedFilteredSignals[i].Push(i >= 2 ? gesture[i] - gravity[i] : gesture[i]);
    v[i] = d.mTarvoGravityCorrectedFilteredSignals[i].Start();
  }
  remote.mGestureFilteredAcceleration = Vector(gesture, 2);
  nunchuk.mGestureFilteredAcceleration = Vector(gesture, 5);
  remote.mGestureGravityCorrectedAcceleration = Vector(v, 2);
  nunchuk.mGestureGravityCorrectedAcceleration = Vector(v, 5);

  // Integrations: velocity and position, restarted at rest.
  if (remote.mAtRest)
    for (int i = 2; i < 5; ++i) d.mIntegratedFilteredSignals[i].Clear();
  // Rest empties the velocity chains, which the loop below restarts at 0. The position chains
  // aren't cleared here: they add that 0 and hold their value.
  if (nunchuk.mAtRest)
    for (int i = 5; i < 8; ++i) d.mIntegratedFilteredSignals[i].Clear();
  for (int i = 0; i < kNumSignals; ++i) {
    SignalFilter& velocity = d.mIntegratedFilteredSignals[i];
    if (d.mRawSignals[i].Empty() || velocity.Empty()) {
      velocity.Clear();
      velocity.Push(0.0f);
    } else {
      // The sum passes through the 0.25 low-pass, so a quarter of the acceleration is added per
      // sample: velocity 4 and acceleration 8 push 12 and give 12 * 0.25 + 4 * 0.75 = 6.
      velocity.Push(velocity.Newest() + (filtered[i] - gravity[i]));
    }
    v[i] = velocity.Newest();
  }
  remote.mGravityCorrectedFilteredVelocity = Vector(v, 2);
  nunchuk.mGravityCorrectedFilteredVelocity = Vector(v, 5);
  for (int i = 0; i < kNumSignals; ++i) {
    SignalFilter& position = d.mIntegratedIntegratedFilteredSignals[i];
    if (d.mIntegratedFilteredSignals[i].Empty() || position.Empty()) {
      position.Clear();
      position.Push(0.0f);
    } else {
      // Uses the velocity just computed, and again a quarter of it counts: position 10 and
      // velocity 6 give 11.5.
      position.Push(position.Newest() + d.mIntegratedFilteredSignals[i].Newest());
    }
    v[i] = position.Newest();
  }
  remote.mGravityCorrectedFilteredPosition = Vector(v, 2);
  nunchuk.mGravityCorrectedFilteredPosition = Vector(v, 5);

  // Runs last, when the motion values in out are filled in. Get(1) is the previous record, as the
  // new one is already in the ring; a channel's first record passes null.
  ProcessPointer(d, input, ring.Size() >= 2 ? &ring.Get(1) : nullptr, out);
  return &out;
}

void TarvoHistory::Commit(int channel) {
  if (!ValidChannel(channel)) return;
  RecordRing& ring = mHistories[channel];
  // Marks whichever record is newest, so call it before the channel's next NewEntry; a record
  // passed over stays invalid.
  ring.mBuffer[ring.mIndex].mIsValid = 1;
}

std::int32_t TarvoHistory::GetNewTimestamp(int channel) const {
  if (!ValidChannel(channel) || mHistories[channel].Empty()) return 0;
  return mHistories[channel].Start().mTicks + 1;
}

// With n of 0 or less the result is false; with n above 60 it is true, because the ring can't hold
// that many records.
bool TarvoHistory::DidAccelerometerFiltersResetAtSomePoint(int channel, int n) const {
  for (int k = 0; k < n; ++k) {
    const TarvoOutput* record = GetRecord(channel, k);
    if (record == nullptr || record->mPrimaryControllerOutput.mAccelerometerFiltersReset ||
        record->mSecondaryControllerOutput.mAccelerometerFiltersReset)
      return true;
  }
  return false;
}

InternalData* TarvoHistory::GetInternalData(int channel) {
  return ValidChannel(channel) ? &mPrivateData[channel] : nullptr;
}

}  // namespace KZ::Tarvo

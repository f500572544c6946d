#pragma once
// The per-channel history: the last 60 records of derived motion, button and
// pointer values, and the filter chains that make them. One block for all 17
// channels, allocated once; a sample allocates nothing.
#include <cstdint>

#include "gesture/gesture.h"

namespace KZ::Tarvo {

// A fixed ring of N elements. Start() is the newest; Get(n) is n elements
// back in time. Clear() keeps the slots' contents, so the newest element of
// an empty ring is slot 0 as it was left.
template <typename T, int N>
struct CircularBuffer {
  T mBuffer[N];
  std::int32_t mIndex;
  std::int32_t mSize;

  void Push(const T& v) {
    mIndex = (mIndex + 1) % N;
    mBuffer[mIndex] = v;
    if (mSize < N) ++mSize;
  }
  void Clear() {
    mIndex = 0;
    mSize = 0;
  }
  int Size() const { return mSize; }
  bool Empty() const { return mSize == 0; }
  const T& Start() const { return mBuffer[mIndex]; }
  const T& Get(int n) const {
    int i = mIndex - n % N;
    if (i < 0) i += N;
    return mBuffer[i];
  }
};

// First-order low-pass: out = x * rate + previous * (1 - rate); the first
// output after a clear is the input itself.
template <typename T, int N>
struct IIRFilter {
  CircularBuffer<T, N> mOutputs;
  float mRate;
  float mStickRate;
  float mRange;
  float mCurBlendValue;

  void Push(T x) {
    if (mOutputs.Empty()) {
      mOutputs.Push(x);
      return;
    }
    mOutputs.Push(x * mRate + mOutputs.Start() * (1.0f - mRate));
  }
  void Clear() { mOutputs.Clear(); }
  int Size() const { return mOutputs.Size(); }
  bool Empty() const { return mOutputs.Empty(); }
  T Newest() const { return mOutputs.Start(); }
};

// A low-pass whose blend moves (by mAdaptRate a sample) to mStickRate while
// the input changes by less than mRange and to mRate otherwise.
template <typename T, int N>
struct IIRAdaptiveFilter {
  CircularBuffer<T, N> mOutputs;
  float mRate;
  float mStickRate;
  float mRange;
  float mAdaptRate;
  float mCurrentBlendValue;
  float mTargetBlendValue;
  float mLastRawValue;

  void Push(T x);
  void Clear() { mOutputs.Clear(); }
  int Size() const { return mOutputs.Size(); }
  bool Empty() const { return mOutputs.Empty(); }
  T Newest() const { return mOutputs.Start(); }
};

using SignalRing = CircularBuffer<float, 3>;
using SignalFilter = IIRFilter<float, 3>;                    // rate 0.25
using AtRestFilter = IIRFilter<float, 3>;                    // rate 0.25
using GravityFilter = IIRFilter<float, 3>;                   // rate 0.02
using SignalGestureFilter = IIRFilter<float, 3>;             // rate 1.0
using DPDOrientationFilter = IIRFilter<float, 3>;            // rate 1/15
using AccelerometerOrientationFilter = IIRFilter<float, 3>;  // rate 1/3
using MouseFilter = IIRFilter<float, 3>;                     // rate 1/3
using MouseStickyFilter = IIRAdaptiveFilter<float, 3>;

// The eight signals of a channel are the Input's analog values in order:
// 0-1 nunchuk stick, 2-4 remote acceleration, 5-7 nunchuk acceleration.
inline constexpr int kNumSignals = 8;
inline constexpr int kHistoryLength = 60;

// The filter state of one channel.
struct InternalData {
  std::int32_t mTicks;
  std::int32_t mPrimaryAxisAtRestTime;  // consecutive still samples of the remote
  std::int32_t mSecondaryAxisAtRestTime;
  std::int32_t mPrimaryAxisAtRestTimeGesture;  // the same for the gesture chain
  std::int32_t mSecondaryAxisAtRestTimeGesture;
  SignalRing mRawSignals[kNumSignals];
  SignalFilter mFilteredSignals[kNumSignals];
  AtRestFilter mAtRestFilter[kNumSignals];
  SignalRing mGravityCorrectedFilteredSignals[kNumSignals];
  GravityFilter mGravity[kNumSignals];
  SignalFilter mIntegratedFilteredSignals[kNumSignals];
  SignalFilter mIntegratedIntegratedFilteredSignals[kNumSignals];
  SignalGestureFilter mTarvoFilteredSignals[kNumSignals];
  AtRestFilter mGestureAtRestFilter[kNumSignals];
  SignalRing mTarvoGravityCorrectedFilteredSignals[kNumSignals];
  DPDOrientationFilter mDPDOrientationFilter[kNumSignals];  // cleared with the others, never fed
  AccelerometerOrientationFilter mAccelerometerOrientationFilter[kNumSignals];
  CircularBuffer<bool, 3> mButtons[MAX_BUTTONS];
  // Pointer state.
  CircularBuffer<Math::Line2, 3> mMousePointLineBuffer;
  CircularBuffer<Math::Line2, 3> mRotationallyCorrectedMousePointLineBuffer;
  MouseFilter mSmoothedMouseX;
  MouseFilter mSmoothedMouseY;
  MouseFilter mSmoothedRotationallyCorrectedMouseX;
  MouseFilter mSmoothedRotationallyCorrectedMouseY;
  MouseStickyFilter mStickMouseX;
  MouseStickyFilter mStickMouseY;
  std::uint8_t mMousePointPinned;
  std::uint8_t mRotationallyCorrectedMousePointPinned;
  float mMouseRollSmoothingFactor;
  float mMouseRollSmoothingBase;
  // Set by the resets, moved into the next record and cleared.
  std::uint8_t mGravityReset;
  std::uint8_t mAccelerometerFiltersReset;
};

using RecordRing = CircularBuffer<TarvoOutput, kHistoryLength>;

class TarvoHistory {
 public:
  // The singleton, made on first use from the platform's storage; null when
  // the platform has none.
  static TarvoHistory* GetInstance() { return sInstance != nullptr ? sInstance : Create(); }

  void Init() { Reset(); }
  void Reset();
  void ResetController(int channel);
  void ResetHistory(int channel);
  void ResetFilters(int channel);
  void ResetAccelerometerFilters(int channel);
  void ResetGravity(int channel);

  // Appends a record for the sample and processes it; returns the record
  // (null for a channel outside 0 to 16).
  TarvoOutput* NewEntry(int channel, const Input& input);
  // Marks the newest record complete.
  void Commit(int channel);
  // The newest record's sample number + 1, or 0 when the channel has none.
  std::int32_t GetNewTimestamp(int channel) const;
  // True when one of the newest n records is missing or has the filter
  // reset flag of the remote or the nunchuk.
  bool DidAccelerometerFiltersResetAtSomePoint(int channel, int n) const;

  // Records of a channel: how many, and the one n samples back (0 the
  // newest); null when there is no such record.
  int Size(int channel) const { return ValidChannel(channel) ? mHistories[channel].Size() : 0; }
  const TarvoOutput* GetRecord(int channel, int n) const {
    if (!ValidChannel(channel) || n < 0 || n >= mHistories[channel].Size()) return nullptr;
    return &mHistories[channel].Get(n);
  }
  const TarvoOutput* Newest(int channel) const { return GetRecord(channel, 0); }

  // Filter state of a channel (tests and the pointer processing).
  InternalData* GetInternalData(int channel);

 private:
  static bool ValidChannel(int channel) { return channel >= 0 && channel < kNumChannels; }
  static TarvoHistory* Create();
  static TarvoHistory* sInstance;

  RecordRing mHistories[kNumChannels];
  InternalData mPrivateData[kNumChannels];
};

}  // namespace KZ::Tarvo

#pragma once
// What every tracker shares: the three low-pass filter records, the catalogue
// of tracked variables, the fixed sample window and statistics history, and
// the watched variable on which the transmitters' watchers are built.
#include <cstdint>
#include <cstring>

#include "foundation/functor.h"
#include "framework/core/math_helpers.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

inline constexpr float kTrackingEpsilon = 1.1920929e-07f;  // FLT_EPSILON
// The trackers' periods and the transmitters' messages; silent unless a
// device is attached ("-trackinglog").
KZ::Core::Debug::Channel& TrackingReportChannel();

// The player's speed on foot is fed in miles per hour.
inline constexpr float kMetresPerSecondToMph = 2.236363649f;

// A sampled value, averaged over the period.
struct RealVariableFiltered {
  void AddValue(float v) {
    m_fValue = v;
    m_fValueSum += v;
    ++m_nCount;
  }
  void Compute() {
    const float input = m_nCount != 0 ? m_fValueSum / static_cast<float>(m_nCount) : m_fValue;
    m_fFiltered = PXD::LowPassFilter(input, m_fFiltered, m_fK);
  }
  void ResetValue() {
    m_nCount = 0;
    m_fValueSum = 0.0f;
  }
  void ResetFilter() {
    ResetValue();
    m_fValue = 0.0f;
    m_fFiltered = 0.0f;
  }
  float m_fValue = 0.0f;
  float m_fValueSum = 0.0f;
  std::uint32_t m_nCount = 0;
  float m_fK = 0.5f;
  float m_fFiltered = 0.0f;
  float m_fCoefficient = 1.0f;
};

// An event counter turned into a rate per second.
struct IntVariablePerSecondFiltered {
  void Compute(float inverseSeconds) {
    m_fCountPerSecond = static_cast<float>(m_nCount) * inverseSeconds;
    m_fFiltered = PXD::LowPassFilter(m_fCountPerSecond, m_fFiltered, m_fK);
  }
  void ResetFilter() {
    m_nCount = 0;
    m_fCountPerSecond = 0.0f;
    m_fFiltered = 0.0f;
  }
  std::uint32_t m_nCount = 0;
  float m_fCountPerSecond = 0.0f;
  float m_fK = 0.5f;
  float m_fFiltered = 0.0f;
  float m_fCoefficient = 1.0f;
};

// A weighted counter turned into a rate per second.
struct RealVariablePerSecondFiltered {
  void Compute(float inverseSeconds) {
    m_fCountPerSecond = m_fCount * inverseSeconds;
    m_fFiltered = PXD::LowPassFilter(m_fCountPerSecond, m_fFiltered, m_fK);
  }
  void ResetFilter() {
    m_fCount = 0.0f;
    m_fCountPerSecond = 0.0f;
    m_fFiltered = 0.0f;
  }
  float m_fCount = 0.0f;
  float m_fCountPerSecond = 0.0f;
  float m_fK = 0.5f;
  float m_fFiltered = 0.0f;
  float m_fCoefficient = 1.0f;
};

enum TrackingVariable : std::uint32_t {
  TV_ViolencePerSec, TV_Deprecated1, TV_Deprecated2, TV_Deprecated3, TV_FilteredViolence, TV_Deprecated4,
  TV_Deprecated5, TV_Deprecated6, TV_NoneSightedPerSec, TV_VantorreSightedPerSec, TV_MaldessiSightedPerSec,
  TV_OstarroSightedPerSec, TV_PelizzoSightedPerSec, TV_RubeccaSightedPerSec, TV_InnocentSightedPerSec,
  TV_LawSightedPerSec, TV_WorkerSightedPerSec, TV_GangsterSightedPerSec, TV_NonGangsterSightedPerSec,
  TV_NonInnocentSightedPerSec, TV_TotalNPCsSightedPerSec, TV_FilteredNoneSightedPerSec,
  TV_FilteredVantorreSightedPerSec, TV_FilteredMaldessiSightedPerSec, TV_FilteredOstarroSightedPerSec,
  TV_FilteredPelizzoSightedPerSec, TV_FilteredRubeccaSightedPerSec, TV_FilteredInnocentSightedPerSec,
  TV_FilteredLawSightedPerSec, TV_FilteredWorkerSightedPerSec, TV_FilteredGangsterSightedPerSec,
  TV_FilteredNonGangsterSightedPerSec, TV_FilteredNonInnocentSightedPerSec, TV_FilteredTotalNPCsSightedPerSec,
  TV_PlayerPedestrianSpeedMPH, TV_PlayerVehicleSpeedMPH, TV_PlayerNormalizedHealth, TV_PlayerVehicleNormalizedHealth,
  TV_PlayerVehicleCollisionsPerSecond, TV_FilteredPlayerPedestrianSpeedMPH, TV_FilteredPlayerVehicleSpeedMPH,
  TV_FilteredPlayerNormalizedHealth, TV_FilteredPlayerVehicleNormalizedHealth,
  TV_FilteredPlayerVehicleCollisionsPerSecond, TV_NoneViolencePerSec, TV_VantorreViolencePerSec,
  TV_MaldessiViolencePerSec, TV_OstarroViolencePerSec, TV_PelizzoViolencePerSec, TV_RubeccaViolencePerSec,
  TV_InnocentViolencePerSec, TV_LawViolencePerSec, TV_WorkerViolencePerSec, TV_GangsterViolencePerSec,
  TV_InnocentsViolencePerSec, TV_NonInnocentViolencePerSec, TV_FilteredNoneViolencePerSec,
  TV_FilteredVantorreViolencePerSec, TV_FilteredMaldessiViolencePerSec, TV_FilteredOstarroViolencePerSec,
  TV_FilteredPelizzoViolencePerSec, TV_FilteredRubeccaViolencePerSec, TV_FilteredInnocentViolencePerSec,
  TV_FilteredLawViolencePerSec, TV_FilteredWorkerViolencePerSec, TV_FilteredGangsterViolencePerSec,
  TV_FilteredInnocentsViolencePerSec, TV_FilteredNonInnocentViolencePerSec, TV_ZuzuzavSightedPerSec,
  TV_CriminalSightedPerSec, TV_FilteredZuzuzavSightedPerSec, TV_FilteredCriminalSightedPerSec,
  TV_ZuzuzavViolencePerSec, TV_CriminalViolencePerSec, TV_FilteredZuzuzavViolencePerSec,
  TV_FilteredCriminalViolencePerSec,
  TrackingVariable_MAX_VALUE
};
static_assert(TrackingVariable_MAX_VALUE == 76);

// A ring of 30 slots, newest first; one slot stays free, so it holds at most
// 29 elements.
template <typename T, int N = 30>
class CircularBuffer {
 public:
  static constexpr int kSize = N;
  void PushFront(const T& v) {
    m_nBegin = m_nBegin == 0 ? N - 1 : m_nBegin - 1;
    m_buffer[m_nBegin] = v;
    if (m_nEnd == m_nBegin) m_nEnd = m_nEnd == 0 ? N - 1 : m_nEnd - 1;
  }
  bool IsEmpty() const { return m_nBegin == m_nEnd; }
  int Size() const { return m_nEnd >= m_nBegin ? m_nEnd - m_nBegin : N - m_nBegin + m_nEnd; }
  // The i-th element, newest first.
  const T& At(int i) const { return m_buffer[(m_nBegin + i) % N]; }
  const T& Front() const { return m_buffer[m_nBegin]; }
  const T& Back() const { return At(Size() - 1); }

  std::int32_t m_nBegin = 0;
  std::int32_t m_nEnd = 0;
  T m_buffer[N] = {};
};

struct statistics {
  std::uint32_t n = 0;
  float sum = 0.0f;
  float mean = 0.0f;
  float sumsquared = 0.0f;
  float sumofsquares = 0.0f;
  float variance = 0.0f;
  float standarddeviation = 0.0f;
};

class SampleHistory {
 public:
  // Appends the statistics of the window as it is now. Each entry is
  // computed in full over the window, in double, so that it equals the
  // direct computation whatever came before.
  void Update(const CircularBuffer<float>& window);
  static statistics Compute(const CircularBuffer<float>& window);
  CircularBuffer<statistics> m_history;
};

class GameplayTrackingVariable {
 public:
  GameplayTrackingVariable() = default;
  virtual ~GameplayTrackingVariable() = default;
  GameplayTrackingVariable(const GameplayTrackingVariable&) = delete;
  GameplayTrackingVariable& operator=(const GameplayTrackingVariable&) = delete;

  virtual void Update(float) {}
  virtual void ComputeCycleNotify() {}
  virtual void PushSample() {}
  virtual bool IsTrackingThis(const void*) const { return false; }

  void SetName(const char* name);
  const char* GetName() const { return m_name; }

  UnaryFunctor<void, GameplayTrackingVariable&> m_PushSampleNotify;
  char m_name[40] = {};
  SampleHistory m_SampleHistory;
  CircularBuffer<float> m_SampleWindow;
};

class GameplayTrackingVariableReal : public GameplayTrackingVariable {
 public:
  GameplayTrackingVariableReal() = default;
  void Update(float) override { PushSample(); }
  void PushSample() override;
  bool IsTrackingThis(const void* p) const override { return p == m_pReal; }

  const float* m_pReal = nullptr;
};

}  // namespace TULM::Modules

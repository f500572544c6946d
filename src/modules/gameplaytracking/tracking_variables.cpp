/*
 * Samples a watched float into a window and keeps a history of statistics over that window.
 * PushSample copies the current value in first and updates the history second, so the newest entry
 * includes the newest sample. The bound notification runs last and sees both.
 */
#include "modules/gameplaytracking/tracking_variables.h"

#include <cmath>
#include <cstdio>

namespace TULM::Modules {

KZ::Core::Debug::Channel& TrackingReportChannel() {
  static KZ::Core::Debug::Channel channel("Tracking");
  return channel;
}

statistics SampleHistory::Compute(const CircularBuffer<float>& window) {
  statistics s;
  const int n = window.Size();
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < n; ++i) {
    const double v = window.At(i);
    sum += v;
    squares += v * v;
  }
  s.n = static_cast<std::uint32_t>(n);
  if (n == 0) return s;
  const double sumsquared = sum * sum;
  // Sample variance divides by n - 1: values 1, 2, 3 give (14 - 36 / 3) / 2 = 1. A single sample
  // gives 0.
  double variance = n > 1 ? (squares - sumsquared / n) / (n - 1) : 0.0;
  // Rounding can leave nearly equal samples slightly negative, and sqrt would then yield NaN.
  if (variance < 0.0) variance = 0.0;
  s.sum = static_cast<float>(sum);
  s.mean = static_cast<float>(sum / n);
  s.sumsquared = static_cast<float>(sumsquared);
  s.sumofsquares = static_cast<float>(squares);
  s.variance = static_cast<float>(variance);
  s.standarddeviation = static_cast<float>(std::sqrt(variance));
  return s;
}

void SampleHistory::Update(const CircularBuffer<float>& window) {
  if (window.IsEmpty()) return;
  m_history.PushFront(Compute(window));
}

void GameplayTrackingVariable::SetName(const char* name) {
  std::snprintf(m_name, sizeof m_name, "%s", name != nullptr ? name : "");
}

void GameplayTrackingVariableReal::PushSample() {
  if (m_pReal != nullptr) {
    m_SampleWindow.PushFront(*m_pReal);
    m_SampleHistory.Update(m_SampleWindow);
  }
  m_PushSampleNotify(*this);  // nothing while unbound
}

}  // namespace TULM::Modules

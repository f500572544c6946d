/*
 * Evaluates a three-channel curve: each channel finds the segment holding the time and runs its
 * cubic on the time since that segment's first knot.
 */
#include "effects/shapes/spline_path.h"

namespace TULM::Fulgor {

float EvaluateMayaHermiteChannel(const float (&c)[4], float dt) { return ((c[0] * dt + c[1]) * dt + c[2]) * dt + c[3]; }

float ChannelData::EvaluateChannelAtTime(float t) const {
  if (numCVs <= 0 || time == nullptr || value == nullptr) return 0.0f;
  if (t <= time[0]) return value[0];
  if (t >= time[numCVs - 1]) return value[numCVs - 1];
  // The first match is the right segment only if knot times ascend: with knots 0, 2, 5, t = 3
  // picks i = 1 and dt = 1.
  for (int i = 0; i + 1 < numCVs; ++i)
    if (t < time[i + 1]) return coefficients != nullptr ? EvaluateMayaHermiteChannel(coefficients[i], t - time[i]) : value[i];
  return value[numCVs - 1];
}

void SplinePath::EvaluateSplineAtTime(float t, float* out3) const {
  for (int c = 0; c < 3; ++c) out3[c] = animChannel[c].EvaluateChannelAtTime(t);
}

void SplinePath::GetSplineInterval(float* start, float* end) const {
  bool any = false;
  float lo = 0.0f, hi = 0.0f;
  for (const ChannelData& ch : animChannel) {
    // Skipping a channel without knots keeps it from pulling the interval to 0.
    if (ch.numCVs <= 0 || ch.time == nullptr) continue;
    const float first = ch.time[0], last = ch.time[ch.numCVs - 1];
    if (!any || first < lo) lo = first;
    if (!any || last > hi) hi = last;
    any = true;
  }
  if (start != nullptr) *start = lo;
  if (end != nullptr) *end = hi;
}

}  // namespace TULM::Fulgor

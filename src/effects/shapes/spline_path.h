#pragma once
// Spline paths: three channels (x, y, z) of Hermite segments over knot
// times, evaluated at any time.
#include "effects/core/vfx_name.h"

namespace TULM::Fulgor {

// ((c0 dt + c1) dt + c2) dt + c3.
float EvaluateMayaHermiteChannel(const float (&c)[4], float dt);

struct ChannelData {
  // The first value at or before the first knot, the last at or after the
  // last, else the segment the time falls in.
  float EvaluateChannelAtTime(float t) const;

  int numCVs = 0;
  const float (*coefficients)[4] = nullptr;  // numCVs - 1 segments
  const float* time = nullptr;               // numCVs knot times
  const float* value = nullptr;              // numCVs knot values
};

struct SplinePath {
  void EvaluateSplineAtTime(float t, float* out3) const;
  // The earliest first knot and the latest last knot of the three channels.
  void GetSplineInterval(float* start, float* end) const;

  VFXName name;
  ChannelData animChannel[3];
};

}  // namespace TULM::Fulgor

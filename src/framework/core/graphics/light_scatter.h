#pragma once
// Atmospheric light scattering: the time-of-day code hands it one block of
// parameters; the constants derived from them are rebuilt before the next
// draw (the renderer that draws with them comes later).
#include "foundation/singleton.h"

namespace TULM {

// Seven groups of four floats (112 bytes); a fourth component carries
// meaning only where named.
struct LightScatterParams {
  float AmbientScale[4];
  float FogSkyColor[4];
  float FogHazeColor[4];
  float SunColor[4];  // the fourth value: the sun's intensity
  float SunDir[4];
  float cloudIntensity[4];  // whispy, overcast
  float fog_g;
  float inScatter;
  float skyColorScale;
  float hazeColorScale;
};
static_assert(sizeof(LightScatterParams) == 112);

class LightScatter : public Singleton<LightScatter> {
 public:
  // Copies the block and marks the derived constants dirty.
  void SetLightScatterParams(const LightScatterParams& params) {
    m_params = params;
    m_bDirty = true;
  }
  const LightScatterParams& GetParams() const { return m_params; }
  bool IsDirty() const { return m_bDirty; }

 private:
  LightScatterParams m_params{};
  bool m_bDirty = false;
};

}  // namespace TULM

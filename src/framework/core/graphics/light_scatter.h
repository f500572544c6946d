#pragma once
// Atmospheric light scattering: the time-of-day code hands it one block of
// parameters; the constants derived from them are rebuilt before the next
// draw. Made and deleted by the shader engine plug-in.
#include "foundation/singleton.h"

namespace TULM {

// Four floats per group unless noted; a fourth component carries meaning only
// where named.
struct LightScatterParams {
  float AmbientScale[4]{0.2f, 0.2f, 0.2f, 0.2f};
  float FogSkyColor[4]{0.41960785f, 0.5f, 1.0f, 0.0f};
  float FogHazeColor[4]{0.41960785f, 0.5f, 1.0f, 0.0f};
  float SunColor[4]{1.0f, 1.0f, 1.0f, 1.0f};  // the fourth value: the sun's intensity
  float SunDir[4]{0.0f, 1.0f, 0.0f, 0.0f};
  float cloudIntensity[2]{0.5f, 0.5f};  // whispy, overcast
  float fog_g = 0.1f;
  float inScatter = 10.0f;
  float skyColorScale = 0.0001f;
  float hazeColorScale = 0.0001f;
};

struct LightScatterConstants {
  float Br_Plus_Bm[4];
  float One_Over_BrBm[4];
  float Fog_Const_1[4];
  float Fog_Const_2[4];
  float Fog_Const_3[4];
  float SunColor[4];
  float SunDir[4];
};

class LightScatter : public Singleton<LightScatter> {
 public:
  void GetLightScatterParams(LightScatterParams& params) const { params = currParams; }
  // Copies the block and marks the derived constants dirty.
  void SetLightScatterParams(const LightScatterParams& params) {
    currParams = params;
    constantsDirty = true;
  }
  const LightScatterParams& GetParams() const { return currParams; }
  bool IsDirty() const { return constantsDirty; }

  LightScatterParams currParams;
  LightScatterConstants currConstants{};
  bool constantsDirty = true;
  bool skyParamsSet = false;
};

}  // namespace TULM

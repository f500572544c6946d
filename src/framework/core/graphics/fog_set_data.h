#pragma once
// One fog set: its type, the values of the four time-of-day entries, and
// the current (final) values the time-of-day rendering update computes from
// them each frame.
#include <cstdint>

#include "engine/core/image.h"

namespace TULM::Modules {

enum eFogSet : std::int32_t {
  eFogSet_World = 0,
  eFogSet_Sky = 1,
  eFogSet_Pano = 2,
  eFogSet_MaxNumber = 3,
};

class FogSetData {
 public:
  static constexpr int kNumEntries = 4;

  void SetFinalFogValues(const ZwRGBA& colour, float start, float stop, float density) {
    m_sFogColorFinal = colour;
    m_fFogStartFinal = start;
    m_fFogStopFinal = stop;
    m_fFogDensityFinal = density;
  }
  void GetFinalFogValues(ZwRGBA& colour, float& start, float& stop, float& density) const {
    colour = m_sFogColorFinal;
    start = m_fFogStartFinal;
    stop = m_fFogStopFinal;
    density = m_fFogDensityFinal;
  }

  // 0 none, 1 linear, 2 exponential, 3 exponential squared, 4 inverse
  // exponential, 5 inverse exponential squared.
  std::int32_t m_eFogType = 1;
  float m_fpFogStart[kNumEntries] = {100.0f, 100.0f, 100.0f, 100.0f};
  float m_fpFogStop[kNumEntries] = {150.0f, 150.0f, 150.0f, 150.0f};
  float m_fpFogDensity[kNumEntries] = {0.0f, 0.0f, 0.0f, 0.0f};
  ZwRGBA m_fpFogColor[kNumEntries] = {
      {128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}};
  ZwRGBA m_sFogColorFinal{0, 0, 0, 255};
  float m_fFogStartFinal = 100.0f;
  float m_fFogStopFinal = 150.0f;
  float m_fFogDensityFinal = 0.0f;
};

}  // namespace TULM::Modules

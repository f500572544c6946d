#pragma once
// The impact effect's decal parameters: the fields of its parameter block
// that the decal manager reads (the impact type itself builds the record
// from its block).
#include <cstdint>

#include "effects/core/vfx_name.h"

namespace TULM::Fulgor {

struct TEffectImpactParams {
  static constexpr std::int16_t kRandomRotation = 0x1;
  static constexpr std::int16_t kRandomCell = 0x2;
  static constexpr std::int16_t kProjectionFlags = 0x4 | 0x8 | 0x10;  // entity projection options

  VFXName_ textureName;
  std::int16_t flags;
  std::uint8_t blendType;  // the primitive builder's blend value
  std::uint8_t AlphaTest;  // alpha reference; 0: no alpha test
  int framesU;
  int framesV;
  float lifetime;
  float size;
  float deltasize;
  float R, G, B;
  float AlphaIn;
  float AlphaInRate;
  float Alpha0;
  float AlphaDelta;
  float AlphaMin;
  float AlphaMax;
  float ooframesU;
  float ooframesV;
};

}  // namespace TULM::Fulgor

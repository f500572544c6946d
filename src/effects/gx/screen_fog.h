#pragma once
// Screen fog of the effects library: the frame's fog requests are blended
// into one set, a 256-entry ramp texture of fog amount by depth is rebuilt
// when the set moves, and the frame is fogged tile by tile from copies of
// the depth buffer looked up through the ramp.
#include <cstdint>

#include "console/gx.h"
#include "effects/gx/screen_blender.h"

struct ZwCamera;

namespace TULM::Fulgor {

class ScreenFog {
 public:
  enum FOG_TYPE : unsigned {
    FOG_NONE = 0,
    FOG_LINEAR = 1,
    FOG_EXP = 2,
    FOG_EXP2 = 3,
    FOG_32b = 0x40000000,
  };

  struct Params {
    FOG_TYPE type = FOG_NONE;
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float p0 = 0.0f;   // fog start distance
    float p1 = 0.0f;   // fog end distance
    float amb = 0.0f;  // constant fog amount
    float density = 0.0f;

    bool IsNull() const;
    // Same type, and distances, amount, density and colour within 0.01.
    bool Equals(const Params& other) const;
    // Fades the colour's alpha and the constant amount.
    void Scale(float k);
    // Blends the colour, the distances and the amount (not type or density).
    Params Lerp(const Params& p, float t) const;
  };

  static constexpr std::uint32_t kRampWidth = 256, kRampHeight = 4, kRampBytes = kRampWidth * kRampHeight;

  static void Init();
  static void Term();
  // Blends a request into this frame's fog.
  static void Add(ZwCamera* camera, const Params& params, float weight);
  // Fogs the frame with the blended requests; the weight starts again at 0.
  static void Render(ZwCamera* camera);

  // The set the ramp was last built from, and the ramp's texel memory
  // (256 x 4 intensity texels in the chip's tiles).
  static const Params& Current();
  static const std::uint8_t* RampTexels();
  // Entry i of the ramp built from `params` for a camera's near and far
  // planes, before it is stored in the tiles.
  static void BuildRamp(const Params& params, float zNear, float zFar, std::uint8_t entries[kRampWidth]);
};

}  // namespace TULM::Fulgor

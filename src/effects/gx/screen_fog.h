#pragma once
// Screen fog of the effects library: fog requests blended per camera and
// frame. The fog pass is not built yet; requests are accepted and dropped.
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
  };

  // Blends a request into the camera's fog of this frame.
  static void Add(ZwCamera* camera, const Params& params, float weight);
};

}  // namespace TULM::Fulgor

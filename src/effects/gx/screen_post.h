#pragma once
// The screen-space post passes of the effects library on the graphics chip:
// bloom, blur feedback, saturation, luminance curves, colour look-up tables,
// object glow, and depth of field and distortion (blended, not drawn here).
// Each module gathers the frame's requests with Add and draws them once in
// Render, at the glue's fixed points (the fog module is screen_fog.h).
#include <cstdint>

#include "console/gx.h"
#include "effects/gx/screen_blender.h"

struct ZwCamera;
struct ZwTexture;

namespace TULM::Fulgor {

// Texture coordinate i of each of the first n comes from vertex attribute i.
void SetNumTexGens(std::uint32_t n);
// r, g, b and a x 255.9, truncated (and kept to a byte), red in the high byte.
std::uint32_t color2rgba8(const float (&c)[4]);
GXColor ColorOf(std::uint32_t rgba);
// A screen quad with two coordinate sets: 0 runs 0..1 over the quad, 1 is
// (0, 0) at every corner.
void EmitTwoCoordQuad(float x0, float y0, float x1, float y1);

class ScreenBloom {
 public:
  struct Params {
    float bloomColor[4] = {0, 0, 0, 0};
    float subColor[4] = {0, 0, 0, 0};  // r, g, b and the tap width in pixels
    bool IsNull() const;
    void Add(const Params& p, float w);
  };
  static void Init();
  static void Add(ZwCamera* camera, const Params& params, float weight);
  // Requests wait to be drawn this frame.
  static bool Pending();
  static void Render(ZwCamera* camera);
  // One bloom at once; bit 0 of `mode` attenuates it by the corona
  // occlusion sample.
  static void RenderImmediate(ZwCamera* camera, const Params& params, int mode);
  // The colours last programmed into the chip.
  static const float* ParamColor();
  static const float* ParamSubColor();
};

class ScreenBlur {
 public:
  struct Params {
    float color[4] = {0, 0, 0, 0};
    void Add(const Params& p, float w);
  };
  static void Init();
  static void Add(ZwCamera* camera, const Params& params, float weight);
  // Requests wait to be drawn this frame.
  static bool Pending();
  static void Render(ZwCamera* camera);
  // The next drawn frame only captures.
  static bool Resetting();
};

class ScreenSaturate {
 public:
  struct Params {
    float color[4] = {1, 1, 1, 0};
    void Add(const Params& p, float w);
  };
  static void Init();
  static void Add(ZwCamera* camera, const Params& params, float weight);
  // Requests wait to be drawn this frame.
  static bool Pending();
  static void Render(ZwCamera* camera);
  // The material colour of the last pass.
  static std::uint32_t Rgba();
};

class ScreenDof {
 public:
  struct Params {
    float color[4] = {1, 1, 1, 0};
    float focalDist = 10.0f, dist2 = 10.0f, width = 3.0f;
    Params Lerp(const Params& p, float t) const;
  };
  static void Init();
  static void Add(ZwCamera* camera, const Params& params, float weight);
  static void Render(ZwCamera* camera);
  static const Params& Blended();
};

class ScreenDistort {
 public:
  static void Init();
  static void Start(ZwCamera* camera);
  static void Render(ZwCamera* camera);
  static std::uint32_t GetScratchSize();
};

class ScreenLuma {
 public:
  enum BlendType : std::int32_t { kAdd = 0, kLerp = 1, kSubtract = 2 };
  struct Params {
    float color[4] = {0, 0, 0, 0};
    float bias = 0.0f, gain = 0.0f;
    std::int32_t blendtype = kAdd;
    void Add(const Params& p, float w);
    void Scale(float k);
    Params Lerp(const Params& p, float t) const;
  };
  static constexpr std::uint32_t kCurveBytes = 256 * 4;
  static void Init();
  static void Term();
  static void Add(ZwCamera* camera, const Params& params, float weight);
  // Requests wait to be drawn this frame.
  static bool Pending();
  static void Render(ZwCamera* camera);
  static std::uint32_t GetScratchSize();
  // The curve of (gain, bias) at entries 0..255.
  static void RegenerateFilterTexture(std::uint8_t entries[256], float gain, float bias);
  // How often each filter's curve was rebuilt since Init (add, subtract, lerp).
  static std::uint32_t Rebuilds(BlendType type);
};

class ScreenLUTColor {
 public:
  struct Params {
    float scale = 0.0f;   // strength
    float weight = 0.0f;
    ZwTexture* texture = nullptr;
  };
  static constexpr int kRequests = 32, kTextures = 6;
  static void Init();
  static void Term();
  static void Restart();
  // A new request (index below 0) takes a slot and sets `index`; an index of
  // a slot overwrites it.
  static void Add(int& index, ZwCamera* camera, const Params& params);
  static void Remove(int index);
  static void Render(ZwCamera* camera);
  static std::uint32_t GetScratchSize();
  static int ActiveRequests();
  static int ActiveTextures();
  // How often the colour table was rebuilt.
  static std::uint32_t Rebuilds();
};

class ScreenGlow {
 public:
  static void Init();
  // Marks the objects' alpha: the caller draws them between Prep and Render.
  static void Prep(ZwCamera* camera);
  static void Render(ZwCamera* camera, const float (&colour)[4], float width, int blendtype, float, float,
                     int options);
};

}  // namespace TULM::Fulgor

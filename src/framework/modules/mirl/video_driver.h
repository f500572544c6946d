#pragma once
// The movie video driver for the console graphics chip: shows a decoded VP6
// frame (YUV 4:2:0 planes in the decoder's bordered block) as one screen
// quad. The planes go to the chip as 8-bit colour-index textures; lookup
// tables turn Y, Cb and Cr into partial colour terms that five texture
// environment stages sum into RGB (BT.601). On a 4:3 television the picture
// is letterboxed with black bars.
//
// The host's chip reads textures in tiles and has no indirect texturing to
// address line-ordered planes through lookup textures, so each drawn frame's
// visible planes are laid into tiles on the processor (a copy, no colour
// conversion) before the draw.
#include <cstdint>

#include "console/gx.h"

struct ZwCamera;

namespace MIRL {

class DECODER;
struct FRAME;

enum VD_TEXTURE_FORMAT : std::int32_t {
  VD_ARGB_8888 = 1,
  VD_ARGB_1555 = 2,
  VD_RGB_565 = 3,
  VD_YUY2 = 4,
  VD_TEX_DEFAULT = 2,
};

class VIDEO_DRIVER {
 public:
  virtual ~VIDEO_DRIVER() = default;
  virtual void SetPosition(float x, float y, float z) = 0;
  virtual void SetScale(float sx, float sy) = 0;
  virtual void Draw(FRAME* frame) = 0;
  virtual void ReDraw() = 0;
  virtual void CompleteDraw() = 0;

  DECODER* m_pdecoder = nullptr;
};

// The three lookup tables: 256 entries of two bytes (IA8: first byte alpha,
// second intensity).
struct tBigYUVSwizzler {
  std::uint8_t YClutData[512];
  std::uint8_t CrClutData[512];
  std::uint8_t CbClutData[512];
  GXTlutObj YClut, CrClut, CbClut;
};

// Fills the three tables: Y (255, n); Cr (0.701m + 128, -0.35705m + 85.33);
// Cb (-0.17205m + 42.67, 0.886m + 128) with m = n - 128, truncated to bytes.
void FillYUVTables(tBigYUVSwizzler* swizzler);

class ZW_VD_DRIVER_GC : public VIDEO_DRIVER {
 public:
  ZW_VD_DRIVER_GC(DECODER* decoder, FRAME* frame, ZwCamera* camera);
  ~ZW_VD_DRIVER_GC() override;
  bool IsValid() const { return m_pYUVSwizzler != nullptr && m_tiles != nullptr; }

  void SetPosition(float x, float y, float z) override;
  void SetScale(float sx, float sy) override;
  void Draw(FRAME* frame) override;
  void ReDraw() override { iDraw(); }
  void CompleteDraw() override {}

  // The letterbox inset in pixels for the current aspect setting.
  float LetterboxInset() const { return isWidescreen ? 0.0f : 0.125f * m_shph; }

  tBigYUVSwizzler* m_pYUVSwizzler = nullptr;
  GXTexObj YTexObj{}, CbTexObj{}, CrTexObj{};
  FRAME* m_CurrentFrame = nullptr;
  float m_shpw = 0, m_shph = 0;
  float o_x = 0, o_y = 0;
  float m_x = 0, m_y = 0;
  float m_sx = 1, m_sy = 1;
  const GXRenderModeObj* m_RenderMode = nullptr;
  ZwCamera* m_camera = nullptr;
  bool isWidescreen = false;

 private:
  void iDraw();
  void TilePlanes(const std::uint8_t* block);
  void Quad(float x0, float y0, float x1, float y1, bool textured);

  // The tiled Y, Cb and Cr images of the visible picture.
  std::uint8_t* m_tiles = nullptr;
  std::uint32_t m_ySize = 0, m_cSize = 0;
  std::uint16_t m_cw = 0, m_ch = 0;
};

// Null when memory or the frame's picture is missing.
VIDEO_DRIVER* ZW_VD_create(DECODER* decoder, FRAME* frame, VD_TEXTURE_FORMAT format, ZwCamera* camera);

}  // namespace MIRL

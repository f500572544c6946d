#pragma once
// The effects library's graphics-chip glue: the per-camera render record
// every effect renderer reads, the start of effect drawing for a camera, the
// screen-space bracket of the post passes, the scene and blur captures,
// screen quads and the chip state the library restores afterwards.
#include <cstdint>

#include "console/gx.h"

struct ZwCamera;
struct ZwTexture;

namespace TULM::Fulgor {

struct GlueClues {
  float matView[4][4];
  float matViewProj[4][4];
  float matProj[4][4];
  float matPostProj[4][4];
  float matInvView[4][4];
  float planes[4][4];  // the four side planes in view space (normal, 0)
  float zNear;
  float zFar;
  std::uint8_t* pBuffer;
  std::uint8_t* pScaledSceneBuffer;
  std::uint8_t* pVolatileScratchBuffer;
  std::uint8_t* pBlurBuffer;
  std::int16_t width;
  std::int16_t height;
  std::uint32_t mode;  // last builder mode programmed; 0 forces a reprogram
  ZwCamera* pCamera;
  float projection[7];
  float screen_space_projection[7];
  std::uint32_t sst;
  GXTexObj occl_tex;
};
extern GlueClues clues;

struct GlueTexture {
  GXTexObj tex;
  std::uint8_t* data;
  std::int16_t x;
  std::int16_t y;
  std::uint16_t width;
  std::uint16_t height;
  std::uint32_t format;
};
extern GlueTexture g_EFBTexture;
extern GlueTexture g_BlurTexture;

// Sizes from the video mode, the capture buffers; once from the type set-up.
void Glue_InitModule();
// Frees the capture buffers (the library's close of the run; tests).
void Glue_CloseModule();
// Restarts the colour lookup after the HOME menu or a reset.
void Glue_RestartModule();
std::uint32_t Glue_GetRestartCount();
void Glue_Start(ZwCamera* camera);
void Glue_Finish();
void Glue_Fog(ZwCamera* camera);
void Glue_Post(ZwCamera* camera, int pass);
// Whether the post pass has effects to draw this frame.
bool Glue_HasPostWork(int pass);
void Glue_DisableHardwareFog();
void Glue_RestoreHardwareFog();
void TurnOffHardwareFog();
void RestoreHardwareFog();

void BeginScreenSpace(ZwCamera* camera);
void EndScreenSpace(ZwCamera* camera);
void CaptureSceneTexture(bool clear, bool half, bool filter);
void CaptureSceneAlphaTexture(bool clear, bool half);
void CaptureBlurTexture();
void SetSceneTexture(GXTexMapID map);
void SetBlurTexture(GXTexMapID map);
std::uint8_t* GetScratchBuffer();

void EmitScreenQuad(float x0, float y0, float x1, float y1);
void EmitScreenQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1);
void EmitScreenQuadPosOnly(float x0, float y0, float x1, float y1);
void EmitFullScreenQuad(ZwCamera* camera);
void EmitFullScreenRGBQuad(ZwCamera* camera, const float (&rgba)[4]);
// Nothing when the alpha is below 1/127; blend 1 alpha, 0 additive, 2
// subtractive, other none; a texture is drawn with clamped addressing.
void Screen_RenderQuad(ZwCamera* camera, float x0, float y0, float x1, float y1, const float (&colour)[4], int blend,
                       ZwTexture* texture, float u0, float v0, float u1, float v1);

void SetRenderStateAlphaTest(bool on, GXCompare compare, std::uint8_t ref);
// Stores the two wrap modes (engine address modes) in the texture's
// filtering-and-addressing word; null is ignored.
void SetTextureAddress(ZwTexture* texture, std::int32_t wrapS, std::int32_t wrapT);
// Back to the engine's defaults: alpha blending, depth test less-or-equal
// with write, no alpha test, back-face culling.
void Flush_ZwDlStateCache();
std::uint8_t clampf2i8(float x);
std::uint32_t color2rgba(const float (&c)[4]);

}  // namespace TULM::Fulgor

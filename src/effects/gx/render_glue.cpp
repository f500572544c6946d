/*
 * Keeps the render record and capture buffers that the effect passes share, and brackets their
 * drawing on the chip. Set-up sizes the buffers from the video mode, and Glue_Start fills the
 * record's matrices and side planes for a camera. The post passes then enter pixel coordinates
 * through BeginScreenSpace, capture the frame, draw quads and leave through EndScreenSpace.
 * Flush_ZwDlStateCache comes last and puts the blend, depth and culling state back. The brackets,
 * the quad emitters and the flush zero clues.mode, because they change chip state that the
 * primitive builder would otherwise assume is still its own.
 */
#include "effects/gx/render_glue.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effects/core/vfx_handle.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/pbuilder.h"
#include "effects/gx/screen_fog.h"
#include "effects/gx/screen_post.h"
#include "effects/types/screen_effect.h"
#include "engine/core/camera.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_texture.h"

namespace TULM::Fulgor {

GlueClues clues;
GlueTexture g_EFBTexture;
GlueTexture g_BlurTexture;

namespace {

std::uint32_t s_restarts = 0;
// Whether the chip was handed the capture and scratch buffers: they are not
// freed before it has passed everything sent so far.
bool s_buffersUsed = false;
// One saved flag for each of the two public off/restore pairs, so the pairs can overlap each
// other. A pair must not be nested in itself: the second "off" would find fog already off and
// overwrite the flag with false, and fog would stay off after the restore.
bool s_glueFogWasOn = false;
bool s_fogWasOn = false;
constexpr std::uint32_t kVtxFmt = GX_VTXFMT7;

// The chip needs texture data and copy destinations on 32-byte boundaries.
std::uint8_t* Alloc32(std::uint32_t bytes) { return static_cast<std::uint8_t*>(VFX_MemAlloc(bytes, 32)); }

// Remembers the fog state and switches fog off; true when it was on.
bool FogOff() {
  std::uint32_t on = 0;
  _zwDlGetRenderState(zwDlRSFOGENABLE, &on);
  if (on != 0) {
    // The setter takes the value itself in the pointer argument, while the getter above takes an
    // address to write to.
    std::intptr_t off = 0;
    _zwDlSetRenderState(zwDlRSFOGENABLE, reinterpret_cast<void*>(off));
  }
  return on != 0;
}

// Takes the result of FogOff, so fog that was already off before the bracket is not switched on by
// it.
void FogOn(bool wasOn) {
  if (!wasOn) return;
  std::intptr_t on = 1;
  _zwDlSetRenderState(zwDlRSFOGENABLE, reinterpret_cast<void*>(on));
}

}  // namespace

void Glue_InitModule() {
  const GXRenderModeObj* mode = _ZwDlRenderMode;
  clues.width = static_cast<std::int16_t>(mode != nullptr ? mode->fbWidth : 640);
  clues.height = static_cast<std::int16_t>(mode != nullptr ? mode->efbHeight : 480);
  const auto w = static_cast<std::uint16_t>(clues.width);
  const auto h = static_cast<std::uint16_t>(clues.height);
  // The main buffer is either a 32x32 I8 image followed by a full-screen 16-bit one, or a single
  // 128x128 IA8 image, whichever is larger. At 640x480 that is 1024 + 614400 = 615424 bytes
  // against 32768. The first part is a multiple of 32 bytes, so the scene buffer behind it stays
  // aligned.
  const std::uint32_t a = GXGetTexBufferSize(32, 32, GX_TF_I8, 0, 0);
  const std::uint32_t b = GXGetTexBufferSize(w, h, GX_TF_RGB565, 0, 0);
  const std::uint32_t c = GXGetTexBufferSize(128, 128, GX_TF_IA8, 0, 0);
  // Frees what an earlier set-up left, so this function can run again. It must stay ahead of the
  // allocations and the Init calls below, since it also ends the fog, luma and colour lookup
  // passes.
  Glue_CloseModule();
  clues.pBuffer = Alloc32(c > a + b ? c : a + b);
  clues.pScaledSceneBuffer = clues.pBuffer != nullptr ? clues.pBuffer + a : nullptr;
  // One scratch buffer serves several passes and takes the largest of their sizes, so a pass
  // cannot count on finding its data there after another has run.
  std::uint32_t scratch = ScreenLuma::GetScratchSize();
  if (ScreenLUTColor::GetScratchSize() > scratch) scratch = ScreenLUTColor::GetScratchSize();
  if (ScreenDistort::GetScratchSize() > scratch) scratch = ScreenDistort::GetScratchSize();
  clues.pVolatileScratchBuffer = Alloc32(scratch);
  clues.pBlurBuffer = Alloc32(GXGetTexBufferSize(w / 2, h / 2, GX_TF_RGB565, 0, 0));
  g_EFBTexture = GlueTexture{};
  g_EFBTexture.data = clues.pScaledSceneBuffer;
  g_EFBTexture.width = w;
  g_EFBTexture.height = h;
  g_EFBTexture.format = GX_TF_RGB565;
  g_BlurTexture = GlueTexture{};
  g_BlurTexture.data = clues.pBlurBuffer;
  g_BlurTexture.width = static_cast<std::uint16_t>(w / 2);
  g_BlurTexture.height = static_cast<std::uint16_t>(h / 2);
  g_BlurTexture.format = GX_TF_RGB565;
  // A failed allocation leaves the texture object unset; Capture tests the same pointer and does
  // nothing.
  if (clues.pScaledSceneBuffer != nullptr)
    GXInitTexObj(&g_EFBTexture.tex, g_EFBTexture.data, w, h, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, 0);
  if (clues.pBlurBuffer != nullptr)
    GXInitTexObj(&g_BlurTexture.tex, g_BlurTexture.data, g_BlurTexture.width, g_BlurTexture.height, GX_TF_RGB565,
                 GX_CLAMP, GX_CLAMP, 0);
  clues.mode = 0;
  ScreenFog::Init();
  ScreenBloom::Init();
  ScreenSaturate::Init();
  ScreenLuma::Init();
  ScreenLUTColor::Init();
  ScreenDof::Init();
  ScreenDistort::Init();
  ScreenGlow::Init();
  ScreenBlur::Init();
}

void Glue_CloseModule() {
  if (s_buffersUsed) _zwDlTokenWait(_ZwDlTokenCurrent);
  s_buffersUsed = false;
  ScreenFog::Term();
  ScreenLuma::Term();
  ScreenLUTColor::Term();
  VFX_MemFree(clues.pBuffer);
  VFX_MemFree(clues.pVolatileScratchBuffer);
  VFX_MemFree(clues.pBlurBuffer);
  // Null pointers are what Capture and the fog pass test before they touch a buffer, so both stay
  // idle until the next set-up.
  clues.pBuffer = clues.pScaledSceneBuffer = clues.pVolatileScratchBuffer = clues.pBlurBuffer = nullptr;
  // The camera is the game's and may go once the module is closed.
  clues.pCamera = nullptr;
}

void Glue_RestartModule() {
  ScreenLUTColor::Restart();
  ++s_restarts;
}
std::uint32_t Glue_GetRestartCount() { return s_restarts; }

// Fills the record for one camera; a null camera leaves the previous record as it was. The
// projection is read back from the chip, so the camera's own must already be loaded there.
void Glue_Start(ZwCamera* camera) {
  if (camera == nullptr) return;
  Glows_Clear();  // a camera's glows are its own
  clues.pCamera = camera;
  SFX_RenderCtx_GetView2World(camera, clues.matInvView);
  SFX_RenderCtx_GetWorld2View(camera, clues.matView);
  SFX_RenderCtx_GetView2Screen(camera, clues.matProj);
  Mat44Mul(clues.matViewProj, clues.matView, clues.matProj);
  float p[7];
  GXGetProjectionv(p);
  // The chip returns its projection as seven packed floats, with the type first. Entries 1, 3 and
  // 5 are the x, y and z scales and entry 6 is the depth offset, which goes into the last row
  // here.
  Mat44Identity(clues.matPostProj);
  clues.matPostProj[0][0] = p[1];
  clues.matPostProj[1][1] = p[3];
  clues.matPostProj[2][2] = p[5];
  clues.matPostProj[3][2] = p[6];
  clues.zNear = camera->nearPlane;
  clues.zFar = camera->farPlane;
  const float w = camera->viewWindow.x;
  const float h = camera->viewWindow.y;
  const float ox = camera->viewOffset.x;
  const float oy = camera->viewOffset.y;
  // Each side plane through the eye and two frustum corners at distance 1.
  const float corners[4][3] = {{w + ox, h + oy, 1}, {w + ox, -h + oy, 1}, {-w + ox, -h + oy, 1}, {-w + ox, h + oy, 1}};
  // The cross product of two neighbouring corners is normal to the plane they span with the eye.
  // With w = h = 1 and no offset, (1,1,1) and (1,-1,1) give (2,0,-2), normalised to about
  // (0.707,0,-0.707). The view axis point (0,0,1) scores -0.707, so inside is negative and the
  // normals point outward.
  for (int i = 0; i < 4; ++i) {
    const float* a = corners[i];
    const float* b = corners[(i + 1) % 4];
    float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // An empty view window makes the corners coincide; dividing by 1 then leaves a zero normal
    // instead of dividing by zero.
    if (len <= 0.0f) len = 1.0f;
    for (int k = 0; k < 3; ++k) clues.planes[i][k] = n[k] / len;
    // The plane passes through the eye, the origin of view space, so it has no distance term.
    clues.planes[i][3] = 0.0f;
  }
}

void Glue_Finish() {}

void Glue_Fog(ZwCamera* camera) {
  ScreenFog::Render(camera);
  ScreenDof::Render(camera);
}

// A pass with nothing to draw leaves the chip alone instead of opening an
// empty screen-space bracket; the blur still learns that its trail broke.
void Glue_Post(ZwCamera* camera, int pass) {
  if (pass != 0 && pass != 1) return;
  if (!Glue_HasPostWork(pass)) {
    if (pass == 1) ScreenBlur::Render(camera);
    return;
  }
  if (pass == 0) {
    // The owners draw in the camera's projection between the glow's own
    // screen-space steps, so no bracket is kept open around them.
    const bool fog = FogOff();
    Glows_Render(camera);
    FogOn(fog);
    Flush_ZwDlStateCache();
    return;
  }
  BeginScreenSpace(camera);
  const bool fog = FogOff();
  // The passes share the frame buffer, so each works on the picture the earlier ones left;
  // changing their order changes the image.
  ScreenDistort::Render(camera);
  ScreenLuma::Render(camera);
  ScreenSaturate::Render(camera);
  ScreenBlur::Render(camera);
  ScreenBloom::Render(camera);
  ScreenLUTColor::Render(camera);
  FogOn(fog);
  EndScreenSpace(camera);
  Flush_ZwDlStateCache();
}

bool Glue_HasPostWork(int pass) {
  if (pass == 0) return Glows_Pending();
  if (pass != 1) return false;
  return ScreenLuma::Pending() || ScreenSaturate::Pending() || ScreenBlur::Pending() || ScreenBloom::Pending() ||
         ScreenLUTColor::ActiveTextures() > 0;
}

void Glue_DisableHardwareFog() { s_glueFogWasOn = FogOff(); }
void Glue_RestoreHardwareFog() {
  FogOn(s_glueFogWasOn);
  s_glueFogWasOn = false;
}
void TurnOffHardwareFog() { s_fogWasOn = FogOff(); }
void RestoreHardwareFog() {
  FogOn(s_fogWasOn);
  s_fogWasOn = false;
}

// Switches the chip to pixel coordinates with no culling, depth test or alpha test. The scene
// projection is saved in a single slot, so brackets must not nest: a second call would save the
// orthographic projection over it and EndScreenSpace could not bring the scene's back.
void BeginScreenSpace(ZwCamera* camera) {
  GXGetProjectionv(clues.projection);
  clues.pCamera = camera;
  // Maps pixels to the clip range with y pointing down. At 640x480, x = 0, 320, 640 becomes -1, 0,
  // 1, and y = 0, 480 becomes 1, -1.
  Mtx44 ortho = {};
  const float w = clues.width > 0 ? clues.width : 640.0f;
  const float h = clues.height > 0 ? clues.height : 480.0f;
  ortho[0][0] = 2.0f / w;
  ortho[0][3] = -1.0f;
  ortho[1][1] = -2.0f / h;
  ortho[1][3] = 1.0f;
  ortho[2][2] = -1.0f;
  ortho[2][3] = 0.0f;
  ortho[3][3] = 1.0f;
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  // Read back in packed form, which GXSetProjectionv accepts directly, as EndScreenSpace does with
  // the saved scene projection.
  GXGetProjectionv(clues.screen_space_projection);
  GXSetViewport(0.0f, 0.0f, w, h, 0.0f, 1.0f);
  Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(0, GX_ALWAYS, 0);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  clues.mode = 0;
}

// Restores the saved projection and a full-screen viewport, whatever viewport was set before.
// Blending, depth and culling are left to Flush_ZwDlStateCache, which the callers here run next.
// The identity position matrix stays loaded, so later drawing must load its own.
void EndScreenSpace(ZwCamera*) {
  s_buffersUsed = true;
  const float w = clues.width > 0 ? clues.width : 640.0f;
  const float h = clues.height > 0 ? clues.height : 480.0f;
  GXSetViewport(0.0f, 0.0f, w, h, 0.0f, 1.0f);
  GXSetProjectionv(clues.projection);
  GXSetClipMode(GX_CLIP_ENABLE);
  GXSetDither(TRUE);
  clues.mode = 0;
}

namespace {

// Copies the frame buffer into a texture and describes it in `t`. With `half`, the chip averages
// 2x2 pixels during the copy, so 640x480 arrives as 320x240. With `clear`, the copied area is
// cleared afterwards.
void Capture(GlueTexture& t, std::uint8_t* buffer, bool clear, bool half, GXTexFmt format, bool filter) {
  if (buffer == nullptr) return;
  s_buffersUsed = true;
  const auto w = static_cast<std::uint16_t>(clues.width);
  const auto h = static_cast<std::uint16_t>(clues.height);
  GXSetTexCopySrc(0, 0, w, h);
  t.width = half ? static_cast<std::uint16_t>(w / 2) : w;
  t.height = half ? static_cast<std::uint16_t>(h / 2) : h;
  t.format = format;
  t.data = buffer;
  GXSetTexCopyDst(t.width, t.height, format, half ? 1 : 0);
  GXCopyTex(buffer, clear ? 1 : 0);
  GXInitTexObj(&t.tex, buffer, t.width, t.height, format, GX_CLAMP, GX_CLAMP, 0);
  if (filter) GXInitTexObjFilter(&t.tex, GX_LINEAR, GX_LINEAR);
  // The copy must be ordered before later drawing that samples it, and the texture cache may still
  // hold texels of an earlier capture at the same address.
  GXPixModeSync();
  GXInvalidateTexAll();
}

}  // namespace

void CaptureSceneTexture(bool clear, bool half, bool filter) {
  Capture(g_EFBTexture, clues.pScaledSceneBuffer, clear, half, GX_TF_RGB565, filter);
}
void CaptureSceneAlphaTexture(bool clear, bool half) {
  // Shares buffer and texture object with the colour capture, so each replaces the other. IA8
  // takes 16 bits per texel like RGB565, so the buffer is large enough.
  Capture(g_EFBTexture, clues.pScaledSceneBuffer, clear, half, GX_TF_IA8, false);
}
// Half size is required here: the blur buffer was allocated for w/2 by h/2 texels.
void CaptureBlurTexture() { Capture(g_BlurTexture, clues.pBlurBuffer, false, true, GX_TF_RGB565, true); }
void SetSceneTexture(GXTexMapID map) { GXLoadTexObj(&g_EFBTexture.tex, map); }
void SetBlurTexture(GXTexMapID map) { GXLoadTexObj(&g_BlurTexture.tex, map); }
std::uint8_t* GetScratchBuffer() { return clues.pVolatileScratchBuffer; }

namespace {

// The attributes enabled here must match what the emitters send for each vertex, position first
// and then the texture coordinate; otherwise the chip misreads the command stream. Clearing first
// drops attributes left by earlier drawing.
void ScreenVertexFormat(bool uv) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  if (uv) {
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  }
}

float OriginX(ZwCamera*) { return 0.0f; }
float OriginY(ZwCamera*) { return 0.0f; }

}  // namespace

void EmitScreenQuad(float x0, float y0, float x1, float y1) { EmitScreenQuad(x0, y0, x1, y1, 0, 0, 1, 1); }

// Sends the corners as top left, top right, bottom left, bottom right, which a strip turns into
// two triangles. Coordinates are pixels, so this belongs inside the screen-space bracket.
void EmitScreenQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
  ScreenVertexFormat(true);
  GXBegin(GX_TRIANGLESTRIP, static_cast<GXVtxFmt>(kVtxFmt), 4);
  GXPosition3f32(x0, y0, 0.0f);
  GXTexCoord2f32(u0, v0);
  GXPosition3f32(x1, y0, 0.0f);
  GXTexCoord2f32(u1, v0);
  GXPosition3f32(x0, y1, 0.0f);
  GXTexCoord2f32(u0, v1);
  GXPosition3f32(x1, y1, 0.0f);
  GXTexCoord2f32(u1, v1);
  GXEnd();
  clues.mode = 0;
}

void EmitScreenQuadPosOnly(float x0, float y0, float x1, float y1) {
  ScreenVertexFormat(false);
  GXBegin(GX_TRIANGLESTRIP, static_cast<GXVtxFmt>(kVtxFmt), 4);
  GXPosition3f32(x0, y0, 0.0f);
  GXPosition3f32(x1, y0, 0.0f);
  GXPosition3f32(x0, y1, 0.0f);
  GXPosition3f32(x1, y1, 0.0f);
  GXEnd();
  clues.mode = 0;
}

void EmitFullScreenQuad(ZwCamera* camera) {
  const float x = OriginX(camera);
  const float y = OriginY(camera);
  EmitScreenQuad(x, y, x + clues.width, y + clues.height);
}

// Fills the screen with one colour from the material register, untextured. Blending is not set
// here, so the caller's mode decides how the colour meets the picture.
void EmitFullScreenRGBQuad(ZwCamera* camera, const float (&rgba)[4]) {
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{clampf2i8(rgba[0]), clampf2i8(rgba[1]), clampf2i8(rgba[2]), clampf2i8(rgba[3])});
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  const float x = OriginX(camera);
  const float y = OriginY(camera);
  EmitScreenQuadPosOnly(x, y, x + clues.width, y + clues.height);
}

void Screen_RenderQuad(ZwCamera* camera, float x0, float y0, float x1, float y1, const float (&colour)[4], int blend,
                       ZwTexture* texture, float u0, float v0, float u1, float v1) {
  if (colour[3] < 1.0f / 127.0f) return;
  BeginScreenSpace(camera);
  // A screen quad lies on no depth of the scene: the hardware fog would
  // paint it in the fog colour (a fade to black would end in fog).
  const bool fog = FogOff();
  // Blend 1 mixes by source alpha and 0 adds the source scaled by its alpha. For 2 the chip
  // subtracts the source from the picture and ignores the two factors, so alpha does not scale the
  // result.
  switch (blend) {
    case 1:
      GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
      break;
    case 0:
      GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
      break;
    case 2:
      GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
      break;
    default:
      GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
      break;
  }
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0,
                    GXColor{clampf2i8(colour[0]), clampf2i8(colour[1]), clampf2i8(colour[2]), clampf2i8(colour[3])});
  GXSetNumTevStages(1);
  const float ox = OriginX(camera);
  const float oy = OriginY(camera);
  if (texture != nullptr) {
    // The address modes have to be stored before the texture is set on the chip. They are written
    // into the texture itself and remain there for its later users.
    SetTextureAddress(texture, 3, 3);
    _zwDlTextureSet(texture, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    EmitScreenQuad(x0 + ox, y0 + oy, x1 + ox, y1 + oy, u0, v0, u1, v1);
  } else {
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    EmitScreenQuadPosOnly(x0 + ox, y0 + oy, x1 + ox, y1 + oy);
  }
  FogOn(fog);
  EndScreenSpace(camera);
  Flush_ZwDlStateCache();
}

// With the test on, depth is compared after texturing, so pixels rejected by alpha do not write
// depth. With it off, the earlier compare is restored. The engine's cache is not told, so a flush
// has to follow before the engine draws.
void SetRenderStateAlphaTest(bool on, GXCompare compare, std::uint8_t ref) {
  if (on) {
    GXSetZCompLoc(0);
    GXSetAlphaCompare(compare, ref, GX_AOP_AND, GX_ALWAYS, 0);
  } else {
    GXSetZCompLoc(1);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  }
}

void SetTextureAddress(ZwTexture* texture, std::int32_t wrapS, std::int32_t wrapT) {
  if (texture == nullptr) return;
  const std::uint32_t u = static_cast<std::uint32_t>(wrapS) & 0xF;
  const std::uint32_t v = static_cast<std::uint32_t>(wrapT) & 0xF;
  // S goes to bits 8 to 11 and T to bits 12 to 15, with the filter bits below untouched; wrap
  // modes 3 and 3 store 0x3300.
  texture->filterAddressing = (texture->filterAddressing & ~0xFF00u) | (u << 8) | (v << 12);
}

// The chip and the engine's cache agree afterwards, so the engine's next
// state changes are sent or skipped correctly.
void Flush_ZwDlStateCache() {
  ZwDlStateCache& c = _ZwDlStateCache;
  c.srcBlend = 5;   // source alpha
  c.destBlend = 6;  // inverse source alpha
  c.zTest = 1;
  c.zWrite = 1;
  c.zCompare = GX_LEQUAL;
  c.zCompLoc = 1;
  c.alphaFunction0 = GX_GREATER;
  c.alphaReference0 = 0;
  c.cullMode = 2;  // the engine's back-face culling
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXSetZMode(1, GX_LEQUAL, 1);
  GXSetZCompLoc(1);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  // The engine's cull numbers sit one above the chip's: its 2 becomes 1, GX_CULL_FRONT, because
  // the two count the opposite winding as front.
  GXSetCullMode(static_cast<GXCullMode>(c.cullMode - 1));
  clues.mode = 0;
}

std::uint8_t clampf2i8(float x) {
  // Written as a negated test so that NaN also gives 0.
  if (!(x > 0.0f)) return 0;
  if (x >= 1.0f) return 255;
  // The factor stays below 256, so the cast cannot wrap, and 255 is already reached just under 1.
  // For example, 0.5 gives 127.95, stored as 127.
  return static_cast<std::uint8_t>(x * 255.9f);
}

// Expects components from 0 to 255, unlike clampf2i8, and packs red in the top byte: {255, 128, 0,
// 255} becomes 0xFF8000FF.
std::uint32_t color2rgba(const float (&c)[4]) {
  auto b = [](float v) -> std::uint32_t { return v <= 0.0f ? 0u : v >= 255.0f ? 255u : static_cast<std::uint32_t>(v); };
  return (b(c[0]) << 24) | (b(c[1]) << 16) | (b(c[2]) << 8) | b(c[3]);
}

}  // namespace TULM::Fulgor

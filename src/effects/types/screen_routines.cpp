/*
 * Turns the resolved colours of a screen effect into either quads drawn on the spot or requests to
 * the post passes. Fade, letterbox, tiling and vignette size their quads with Screen_GetViewport
 * and draw them at once. The others copy their arguments into a pass's Params and add it to that
 * pass, except that bloom with a mode other than 0 is rendered immediately. Nothing is kept here
 * between calls; the look-up slot belongs to the caller.
 */
#include "effects/types/screen_routines.h"

#include "effects/gx/render_glue.h"
#include "effects/gx/screen_fog.h"
#include "effects/gx/screen_post.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"

namespace TULM::Fulgor {

namespace {

constexpr int kBlendAlpha = 1, kBlendNone = 3;

}  // namespace

void Screen_GetViewport(ZwCamera* camera, float& width, float& height) {
  const ZwRaster* raster = camera != nullptr ? camera->frameBuffer : nullptr;
  // Width and height fall back separately, so a missing buffer or a size of 0 still gives the
  // glue's value.
  width = raster != nullptr && raster->width > 0 ? static_cast<float>(raster->width) : clues.width;
  height = raster != nullptr && raster->height > 0 ? static_cast<float>(raster->height) : clues.height;
}

void ScreenFade_Render(ZwCamera* camera, const float (&colour)[4]) {
  if (colour[3] < 0.01f) return;
  float w, h;
  Screen_GetViewport(camera, w, h);
  Screen_RenderQuad(camera, 0.0f, 0.0f, w, h, colour, kBlendAlpha, nullptr, 0.0f, 0.0f, 1.0f, 1.0f);
}

void ScreenLetterBox_Render(ZwCamera* camera, const float (&colour)[4]) {
  if (colour[3] < 0.01f) return;
  float w, h;
  Screen_GetViewport(camera, w, h);
  // Alpha sets the bars' height, not their opacity: 0.1 on a height of 720 gives bars from 0 to 72
  // and from 648 to 720. At 0.5 they meet in the middle, hence the limit.
  const float k = colour[3] > 0.5f ? 0.5f : colour[3];
  const float bar[4] = {colour[0], colour[1], colour[2], 1.0f};
  Screen_RenderQuad(camera, 0.0f, 0.0f, w, k * h, bar, kBlendNone, nullptr, 0.0f, 0.0f, 1.0f, 1.0f);
  Screen_RenderQuad(camera, 0.0f, h - k * h, w, h, bar, kBlendNone, nullptr, 0.0f, 0.0f, 1.0f, 1.0f);
}

void Render_TileTexture(ZwCamera* camera, const float (&colour)[4], int blend, ZwTexture* texture, float du,
                        float dv) {
  if (texture == nullptr || texture->raster == nullptr || colour[3] < 1.0f / 127.0f) return;
  float w, h;
  Screen_GetViewport(camera, w, h);
  // The size of 1 for an empty raster avoids dividing by zero. A viewport 1280 wide and a texture
  // 256 wide span 5 repeats, from du to du + 5.
  const float tw = texture->raster->width > 0 ? static_cast<float>(texture->raster->width) : 1.0f;
  const float th = texture->raster->height > 0 ? static_cast<float>(texture->raster->height) : 1.0f;
  Screen_RenderQuad(camera, 0.0f, 0.0f, w, h, colour, blend, texture, du, dv, du + w / tw, dv + h / th);
}

void Render_Vignette(ZwCamera* camera, const float (&colour)[4], int blend, ZwTexture* texture) {
  if (texture == nullptr || colour[3] < 1.0f / 127.0f) return;
  float w, h;
  Screen_GetViewport(camera, w, h);
  Screen_RenderQuad(camera, 0.0f, 0.0f, w, h, colour, blend, texture, 0.0f, 0.0f, 1.0f, 1.0f);
}

void ScreenBloom_Render(ZwCamera* camera, const float (&colour)[4], const float (&second)[4], float width,
                        int mode) {
  ScreenBloom::Params p;
  for (int k = 0; k < 4; ++k) p.bloomColor[k] = colour[k];
  for (int k = 0; k < 3; ++k) p.subColor[k] = second[k];
  // The fourth value carries the glow width, so the caller's second[3] is not used.
  p.subColor[3] = width;
  if (mode != 0) {
    ScreenBloom::RenderImmediate(camera, p, mode);
  } else {
    ScreenBloom::Add(camera, p, 1.0f);
  }
}

void ScreenBlur_Render(ZwCamera* camera, const float (&colour)[4]) {
  if (colour[3] <= 1.0f / 127.0f) return;
  ScreenBlur::Params p;
  for (int k = 0; k < 4; ++k) p.color[k] = colour[k];
  ScreenBlur::Add(camera, p, 1.0f);
}

void ScreenDof_Render(ZwCamera* camera, const float (&colour)[4], float focalDist, float dist2, float width) {
  ScreenDof::Params p;
  for (int k = 0; k < 4; ++k) p.color[k] = colour[k];
  p.focalDist = focalDist;
  p.dist2 = dist2;
  p.width = width;
  ScreenDof::Add(camera, p, 1.0f);
}

void ScreenFog_Render(ZwCamera* camera, const float (&colour)[4], float start, float end, float amount) {
  ScreenFog::Params p;
  p.type = ScreenFog::FOG_LINEAR;
  for (int k = 0; k < 4; ++k) p.color[k] = colour[k];
  p.p0 = start;
  p.p1 = end;
  p.amb = amount;
  ScreenFog::Add(camera, p, 1.0f);
}

void ScreenLuma_Render(ZwCamera* camera, const float (&colour)[4], float bias, float gain, int blendtype) {
  ScreenLuma::Params p;
  for (int k = 0; k < 4; ++k) p.color[k] = colour[k];
  p.bias = bias;
  p.gain = gain;
  p.blendtype = blendtype;
  ScreenLuma::Add(camera, p, 1.0f);
}

void ScreenSaturate_Render(ZwCamera* camera, const float (&colour)[4]) {
  ScreenSaturate::Params p;
  for (int k = 0; k < 4; ++k) p.color[k] = colour[k];
  ScreenSaturate::Add(camera, p, 1.0f);
}

void ScreenLUTColor_Render(ZwCamera* camera, int& lutIndex, const float (&colour)[4], ZwTexture* texture) {
  // Only red and alpha matter here; green and blue are dropped. Add gets lutIndex by reference, so
  // the caller's copy can take the slot.
  ScreenLUTColor::Params p;
  p.scale = colour[3];
  p.weight = colour[0];
  p.texture = texture;
  ScreenLUTColor::Add(lutIndex, camera, p);
}

}  // namespace TULM::Fulgor

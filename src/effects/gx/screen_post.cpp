// The shared helpers of the post passes, and bloom, blur, saturation, depth
// of field and distortion.
#include "effects/gx/screen_post.h"

#include "effects/gx/render_glue.h"

namespace TULM::Fulgor {

namespace {

// Each effect keeps a static blender that Add feeds and Render empties: the weighted sum is
// divided by its weight, the chip's stages are set and one full-screen quad is drawn. Bloom and
// saturation add a processed copy of the scene to the frame, while blur also carries a picture
// over from one frame to the next. The colour packing, coordinate and quad helpers serve the glow,
// luminance and look-up passes as well.
constexpr float kVisible = 1.0f / 127.0f;
constexpr GXVtxFmt kScreenFmt = GX_VTXFMT7;

// Scaling by 255.9 and truncating makes 1.0 exactly 255 and 0.5 127. The negated test sends NaN to
// 0 along with negative values, so the conversion stays in range.
std::uint32_t Byte(float v) {
  const float x = v * 255.9f;
  if (!(x > 0.0f)) return 0;
  return x >= 255.0f ? 255u : static_cast<std::uint32_t>(x);
}

void AddColour(float (&to)[4], const float (&from)[4], float w) {
  for (int k = 0; k < 4; ++k) to[k] += w * from[k];
}

// Colour can be left unclamped, so a running sum may pass 255 between stages; alpha is clamped and
// added whatever the colour operator is.
void Stage(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d, bool clamp,
           GXTevAlphaArg aa, GXTevAlphaArg ab, GXTevAlphaArg ac, GXTevAlphaArg ad, GXTevOp op = GX_TEV_ADD,
           GXTevScale scale = GX_CS_SCALE_1, GXTevScale alphaScale = GX_CS_SCALE_1) {
  GXSetTevColorIn(stage, a, b, c, d);
  GXSetTevColorOp(stage, op, GX_TB_ZERO, scale, clamp ? 1 : 0, GX_TEVPREV);
  GXSetTevAlphaIn(stage, aa, ab, ac, ad);
  GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, alphaScale, 1, GX_TEVPREV);
}

// With lighting off, the register colour reaches the stages unchanged as the raster colour and
// alpha.
void MaterialChannel(std::uint32_t rgba) {
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, ColorOf(rgba));
}

}  // namespace

// Coordinate i comes from the vertex's own set i, so the quad drawn afterwards must supply n sets.
void SetNumTexGens(std::uint32_t n) {
  GXSetNumTexGens(static_cast<std::uint8_t>(n));
  for (std::uint32_t i = 0; i < n; ++i)
    GXSetTexCoordGen2(static_cast<GXTexCoordID>(i), GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + i),
                      GX_IDENTITY, 0, GX_PTIDENTITY);
}

// Red goes in the top byte: {1, 0.5, 0, 1} becomes 0xFF7F00FF. ColorOf takes such a value apart
// again.
std::uint32_t color2rgba8(const float (&c)[4]) {
  return (Byte(c[0]) << 24) | (Byte(c[1]) << 16) | (Byte(c[2]) << 8) | Byte(c[3]);
}

GXColor ColorOf(std::uint32_t rgba) {
  return GXColor{static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
                 static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
}

// The second coordinate is 0 at each corner, a fixed base to which a stage's indirect offset can
// be added. Corners go in strip order: top pair, then bottom pair.
void EmitTwoCoordQuad(float x0, float y0, float x1, float y1) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
  GXSetVtxAttrFmt(kScreenFmt, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(kScreenFmt, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetVtxAttrFmt(kScreenFmt, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
  GXBegin(GX_TRIANGLESTRIP, kScreenFmt, 4);
  const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1}, us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xs[i], ys[i], 0.0f);
    GXTexCoord2f32(us[i], vs[i]);
    GXTexCoord2f32(0.0f, 0.0f);
  }
  GXEnd();
  clues.mode = 0;
}

// Bloom.

namespace {

struct ScreenBloomImpl {
  AddBlender<ScreenBloom::Params> blender;
  float paramColor[4] = {};
  float paramSubColor[4] = {};
};
ScreenBloomImpl bloom;

// Five taps times the colour are summed, then the sub colour is taken off and the result clamped
// at 0, so only bright areas remain. What is left is added to the frame, scaled by the bloom
// alpha.
void BloomShaderBegin(int mode) {
  const bool occluded = (mode & 1) != 0;
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
  GXSetNumChans(0);
  GXSetTevColor(GX_TEVREG0, ColorOf(color2rgba8(bloom.paramColor)));
  GXSetTevColor(GX_TEVREG1, ColorOf(color2rgba8(bloom.paramSubColor)));
  SetSceneTexture(GX_TEXMAP0);
  SetNumTexGens(occluded ? 6 : 5);
  GXSetNumTevStages(static_cast<std::uint8_t>(occluded ? 7 : 6));
  for (std::uint32_t i = 0; i < 5; ++i) {
    const auto stage = static_cast<GXTevStageID>(i);
    GXSetTevOrder(stage, static_cast<GXTexCoordID>(i), GX_TEXMAP0, GX_COLOR_NULL);
    // The taps are summed unclamped: cutting the sum at 255 before stage 5 subtracts would lose
    // brightness that should survive the subtraction.
    Stage(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, i == 0 ? GX_CC_ZERO : GX_CC_CPREV, false, GX_CA_ZERO, GX_CA_ZERO,
          GX_CA_ZERO, GX_CA_ZERO);
  }
  GXSetTevOrder(GX_TEVSTAGE5, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  Stage(GX_TEVSTAGE5, GX_CC_C1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, true, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO,
        GX_CA_A0, GX_TEV_SUB);
  if (occluded) {
    GXLoadTexObj(&clues.occl_tex, GX_TEXMAP1);
    GXSetTevOrder(GX_TEVSTAGE6, static_cast<GXTexCoordID>(5), GX_TEXMAP1, GX_COLOR_NULL);
    // The occlusion texture is sampled at one fixed point, so it dims the whole bloom evenly.
    Stage(GX_TEVSTAGE6, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO, true, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO,
          GX_CA_APREV);
  }
}

// The bloom draw runs with no colour channels; this puts back the single one other passes may
// expect.
void ShaderEnd() {
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
}

}  // namespace

// The sub colour's fourth component is left out, as it is the tap distance and not a colour.
bool ScreenBloom::Params::IsNull() const {
  return bloomColor[3] < kVisible && subColor[0] < kVisible && subColor[1] < kVisible && subColor[2] < kVisible;
}

void ScreenBloom::Params::Add(const Params& p, float w) {
  AddColour(bloomColor, p.bloomColor, w);
  AddColour(subColor, p.subColor, w);
}

void ScreenBloom::Init() {}
bool ScreenBloom::Pending() { return bloom.blender.w != 0.0f; }

void ScreenBloom::Add(ZwCamera*, const Params& params, float weight) { bloom.blender.Add(params, weight); }

void ScreenBloom::Render(ZwCamera* camera) {
  Blender<Params>& b = bloom.blender;
  if (b.w == 0.0f || b.v.IsNull()) return;
  Params average = b.v;
  for (int k = 0; k < 4; ++k) {
    average.bloomColor[k] /= b.w;
    average.subColor[k] /= b.w;
  }
  // Mode 0 leaves out the occlusion stage; bit 0 turns it on for direct callers.
  RenderImmediate(camera, average, 0);
  b.v = Params{};
  b.w = 0.0f;
}

void ScreenBloom::RenderImmediate(ZwCamera*, const Params& p, int mode) {
  if (p.IsNull()) return;
  CaptureSceneTexture(false, true, false);
  // Each of the five taps carries a fifth of the colour. Packing clamps at 1 only after this, so
  // bloom colours up to 5 still make a difference.
  for (int k = 0; k < 3; ++k) bloom.paramColor[k] = p.bloomColor[k] * 0.2f;
  bloom.paramColor[3] = p.bloomColor[3];
  for (int k = 0; k < 4; ++k) bloom.paramSubColor[k] = p.subColor[k];
  BloomShaderBegin(mode);
  const bool occluded = (mode & 1) != 0;
  const float w = clues.width, h = clues.height;
  // The distance is in pixels across the screen, and the same fraction is used vertically: 4
  // pixels at 640 by 480 give 0.00625, which is 3 pixels down. A zero width gives no spread.
  const float d = w > 0.0f ? p.subColor[3] / w : 0.0f;
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(kScreenFmt, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  // Must match the coordinate count set in BloomShaderBegin, or the stages would read sets the
  // vertices don't supply.
  const int sets = occluded ? 6 : 5;
  for (int i = 0; i < sets; ++i) {
    const auto attr = static_cast<GXAttr>(GX_VA_TEX0 + i);
    GXSetVtxDesc(attr, GX_DIRECT);
    GXSetVtxAttrFmt(kScreenFmt, attr, GX_TEX_ST, GX_F32, 0);
  }
  GXBegin(GX_TRIANGLESTRIP, kScreenFmt, 4);
  const float xs[4] = {0, w, 0, w}, ys[4] = {0, 0, h, h}, us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const float u = us[i], v = vs[i];
    GXPosition3f32(xs[i], ys[i], 0.0f);
    GXTexCoord2f32(u, v);
    GXTexCoord2f32(u + d, v);
    GXTexCoord2f32(u - d, v);
    GXTexCoord2f32(u, v + d);
    GXTexCoord2f32(u, v - d);
    if (occluded) GXTexCoord2f32(1.0f / 32.0f, 1.0f / 32.0f);
  }
  GXEnd();
  clues.mode = 0;
  ShaderEnd();
}

const float* ScreenBloom::ParamColor() { return bloom.paramColor; }
const float* ScreenBloom::ParamSubColor() { return bloom.paramSubColor; }

// Blur.

namespace {

struct ScreenBlurImpl {
  AddBlender<ScreenBlur::Params> blender;
  // Set while there is no saved picture to blend in, so a blur that starts again does not show a
  // frame from long ago.
  std::uint8_t reset = 1;
  float ColorParam[4] = {};
};
ScreenBlurImpl blur;

}  // namespace

void ScreenBlur::Params::Add(const Params& p, float w) { AddColour(color, p.color, w); }

void ScreenBlur::Init() {
  blur = ScreenBlurImpl{};
  blur.reset = 1;
}

void ScreenBlur::Add(ZwCamera*, const Params& params, float weight) { blur.blender.Add(params, weight); }

bool ScreenBlur::Pending() { return blur.blender.w != 0.0f; }
bool ScreenBlur::Resetting() { return blur.reset != 0; }

// The saved picture is drawn over the new frame by the blended alpha, and the result is saved
// again, so older frames fade step by step. At alpha 0.5 with a white colour the new frame counts
// 1/2, the one before 1/4 and the next 1/8.
void ScreenBlur::Render(ZwCamera* camera) {
  Blender<Params>& b = blur.blender;
  if (b.w == 0.0f || b.v.color[3] < kVisible) {
    blur.reset = 1;
    return;
  }
  float average[4];
  for (int k = 0; k < 4; ++k) average[k] = b.v.color[k] / b.w;
  if (average[3] >= kVisible) {
    // The first visible frame has nothing to blend with, so it is only saved.
    if (blur.reset != 0) {
      blur.reset = 0;
    } else {
      for (int k = 0; k < 4; ++k) blur.ColorParam[k] = average[k];
      MaterialChannel(color2rgba8(blur.ColorParam));
      SetBlurTexture(GX_TEXMAP0);
      SetNumTexGens(1);
      GXSetNumTevStages(1);
      GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
      Stage(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, true, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO,
            GX_CA_RASA);
      GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
      EmitFullScreenQuad(camera);
    }
    // Saved after drawing, so the picture includes the trail so far; saving earlier would keep
    // just one frame of blur.
    CaptureBlurTexture();
  }
  b.v = Params{};
  b.w = 0.0f;
}

// Saturation.

namespace {

struct ScreenSaturateImpl {
  AddBlender<ScreenSaturate::Params> blender;
  std::uint32_t rgba = 0;
};
ScreenSaturateImpl saturate;

}  // namespace

void ScreenSaturate::Params::Add(const Params& p, float w) { AddColour(color, p.color, w); }

void ScreenSaturate::Init() {}
bool ScreenSaturate::Pending() { return saturate.blender.w != 0.0f; }

void ScreenSaturate::Add(ZwCamera*, const Params& params, float weight) { saturate.blender.Add(params, weight); }

std::uint32_t ScreenSaturate::Rgba() { return saturate.rgba; }

// Adds the scene times the colour back onto the frame, which brightens and tints it by the blended
// alpha.
void ScreenSaturate::Render(ZwCamera* camera) {
  Blender<Params>& b = saturate.blender;
  if (b.w == 0.0f || b.v.color[3] < kVisible) return;
  float average[4];
  for (int k = 0; k < 4; ++k) average[k] = b.v.color[k] / b.w;
  CaptureSceneTexture(false, false, true);
  const float a = average[3] < 0.0f ? 0.0f : (average[3] > 7.999f ? 7.999f : average[3]);
  // Alpha is packed at 32 per unit and the stage multiplies it by 4, while colour is doubled.
  // Alpha 1 gives 32 x 4 = 128, about half, and the doubled colour makes up the rest; from alpha 2
  // on the result stays at full. The clamp above keeps the product within a byte and away from a
  // negative conversion.
  const std::uint32_t alpha = static_cast<std::uint32_t>(32.0f * a);
  saturate.rgba = (color2rgba8(average) & 0xFFFFFF00u) | (alpha > 255 ? 255 : alpha);
  MaterialChannel(saturate.rgba);
  SetSceneTexture(GX_TEXMAP0);
  SetNumTexGens(1);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  Stage(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, true, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO,
        GX_CA_RASA, GX_TEV_ADD, GX_CS_SCALE_2, GX_CS_SCALE_4);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
  EmitFullScreenQuad(camera);
  for (float& c : b.v.color) c = 0.0f;
  b.w = 0.0f;
}

// Depth of field and distortion: blended, nothing drawn on this platform.

namespace {

LerpBlender<ScreenDof::Params> dof;

}  // namespace

// Extrapolates if t lies outside 0 to 1, as nothing is clamped here.
ScreenDof::Params ScreenDof::Params::Lerp(const Params& p, float t) const {
  Params r;
  for (int k = 0; k < 4; ++k) r.color[k] = color[k] + (p.color[k] - color[k]) * t;
  r.focalDist = focalDist + (p.focalDist - focalDist) * t;
  r.dist2 = dist2 + (p.dist2 - dist2) * t;
  r.width = width + (p.width - width) * t;
  return r;
}

void ScreenDof::Init() { dof = LerpBlender<Params>{}; }
void ScreenDof::Add(ZwCamera*, const Params& params, float weight) { dof.Add(params, weight); }
void ScreenDof::Render(ZwCamera*) {}
// Refers to the live blend, so its values change with later Add calls.
const ScreenDof::Params& ScreenDof::Blended() { return dof.v; }

void ScreenDistort::Init() {}
void ScreenDistort::Start(ZwCamera*) {}
void ScreenDistort::Render(ZwCamera*) {}
// No scratch memory is needed, as distortion draws nothing.
std::uint32_t ScreenDistort::GetScratchSize() { return 0; }

}  // namespace TULM::Fulgor

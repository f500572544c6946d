/*
 * Draws distance fog over the finished picture from the depth buffer. Add blends a frame's
 * requests into one parameter set; Render fades and clamps it, and rebuilds a 256-entry ramp from
 * depth to fog strength only when its shape has changed. The screen is then covered in tiles: each
 * tile's depth is copied to a texture, and an indirect lookup turns the depth into a ramp entry
 * that becomes the fog's alpha. The ramp lives in chip-read memory, so rewriting or freeing it
 * first waits for the last draw that used it.
 */
#include "effects/gx/screen_fog.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "effects/core/vfx_handle.h"
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_post.h"
#include "engine/core/camera.h"
#include "engine/driver/dl_frame.h"

namespace TULM::Fulgor {

namespace {

struct ScreenFogImpl {
  LerpBlender<ScreenFog::Params> blender;
  ScreenFog::Params params;  // the set the ramp was last built from
  std::int32_t FarFogValue = 0;
  std::uint8_t* pbuffer = nullptr;
  GXTexObj ramp_tex{};
  // The draw-sync stamp of the last pass that read the ramp; the ramp is not
  // rewritten before the chip has passed it.
  std::uint16_t lastToken = 0;
  bool drawn = false;
};
ScreenFogImpl fog;

// The tolerance keeps tiny changes in the blended values from causing a new ramp.
bool Near(float a, float b) { return std::fabs(a - b) <= 0.01f; }

void StoreRamp(const std::uint8_t entries[ScreenFog::kRampWidth]) {
  if (fog.drawn) _zwDlTokenWait(fog.lastToken);
  std::memset(fog.pbuffer, 0, ScreenFog::kRampBytes);
  // I8 textures are stored in 32-byte blocks of 8x4 texels, so the top row takes the first 8 bytes
  // of each block. Entry 10 lands at 1 * 32 + 2 = 34. The other rows stay zero.
  for (std::uint32_t i = 0; i < ScreenFog::kRampWidth; ++i) fog.pbuffer[(i >> 3) * 32 + (i & 7)] = entries[i];
  GXInitTexObj(&fog.ramp_tex, fog.pbuffer, ScreenFog::kRampWidth, ScreenFog::kRampHeight, GX_TF_I8, GX_CLAMP,
               GX_CLAMP, 0);
  // The indirect offset lands on the edge between two entries: sampled
  // nearest, each pixel reads the one entry of its depth (the last, empty
  // entry stays unblended for the far plane).
  GXInitTexObjLOD(&fog.ramp_tex, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, 0, 0, GX_ANISO_1);
  GXInvalidateTexAll();
}

}  // namespace

bool ScreenFog::Params::IsNull() const {
  // Fog counts as absent only when both its colour alpha and its constant part are too faint to
  // see.
  return type == FOG_NONE || (color[3] < 1.0f / 127.0f && amb < 1.0f / 127.0f);
}

bool ScreenFog::Params::Equals(const Params& o) const {
  if (type != o.type || !Near(p0, o.p0) || !Near(p1, o.p1) || !Near(amb, o.amb) || !Near(density, o.density))
    return false;
  for (int k = 0; k < 4; ++k)
    if (!Near(color[k], o.color[k])) return false;
  return true;
}

// Fades the strength only; scaling the distances as well would move the fog.
void ScreenFog::Params::Scale(float k) {
  color[3] *= k;
  amb *= k;
}

// Blends colour, distances and the constant part; type and density stay those of this set. At t =
// 1, which a frame's first request gets, the blended fields become those of `p`.
ScreenFog::Params ScreenFog::Params::Lerp(const Params& p, float t) const {
  Params r = *this;
  for (int k = 0; k < 4; ++k) r.color[k] = color[k] + (p.color[k] - color[k]) * t;
  r.p0 = p0 + (p.p0 - p0) * t;
  r.p1 = p1 + (p.p1 - p1) * t;
  r.amb = amb + (p.amb - amb) * t;
  return r;
}

void ScreenFog::Init() {
  fog.blender = LerpBlender<Params>{};
  // Lerp does not take over a type, so the blended set gets its type here; with FOG_NONE, Render
  // would see no fog at all.
  fog.blender.v.type = FOG_LINEAR;
  fog.params = Params{};
  // Differs from the type of a real fog, so the first one drawn builds its ramp.
  fog.params.type = FOG_NONE;
  fog.drawn = false;
  if (fog.pbuffer == nullptr) fog.pbuffer = static_cast<std::uint8_t*>(VFX_MemAlloc(kRampBytes, 32));
  if (fog.pbuffer != nullptr) {
    std::memset(fog.pbuffer, 0, kRampBytes);
    GXInitTexObj(&fog.ramp_tex, fog.pbuffer, kRampWidth, kRampHeight, GX_TF_I8, GX_CLAMP, GX_CLAMP, 0);
  }
}

void ScreenFog::Term() {
  if (fog.drawn) _zwDlTokenWait(fog.lastToken);
  VFX_MemFree(fog.pbuffer);
  fog.pbuffer = nullptr;
  fog.drawn = false;
}

void ScreenFog::Add(ZwCamera*, const Params& params, float weight) { fog.blender.Add(params, weight); }

const ScreenFog::Params& ScreenFog::Current() { return fog.params; }
const std::uint8_t* ScreenFog::RampTexels() { return fog.pbuffer; }

// Fills the ramp for one pair of clip distances. Entry 255, the far plane, stays empty, so a
// background at that depth gets no ramp fog.
void ScreenFog::BuildRamp(const Params& params, float zNear, float zFar, std::uint8_t entries[kRampWidth]) {
  const float p0 = std::fmin(params.p0, params.p1 - FLT_MIN);
  const float k = 1.0f / (params.p1 - p0);
  entries[255] = 0;
  for (int i = 254; i >= 16; --i) {
    // The ramp covers only depths whose top byte is 0xFF and is indexed by the middle byte, since
    // perspective packs most of the distance there. The next line turns the depth back into a
    // distance: with planes at 1 and 1000, entry 16 lies at about 215 and entry 254 at about 985.
    const float d = static_cast<float>(0xFF0000 + 256 * i + 0xFF) / 16777216.0f;
    const float z = zNear * zFar / (zFar - d * (zFar - zNear));
    const float f = (z - p0) * k;
    float value = 0.0f;
    // Anything nearer than p0 keeps 0. Linear fog reaches 1 at p1, and clampf2i8 holds it there
    // beyond.
    if (f > 0.0f) {
      switch (params.type) {
        case FOG_EXP:
          value = 1.0f - std::exp(-f * params.density);
          break;
        case FOG_EXP2: {
          const float fd = f * params.density;
          value = 1.0f - std::exp(-fd * fd);
          break;
        }
        default:
          value = f;
          break;
      }
    }
    entries[i] = clampf2i8(value);
  }
  // The first 16 entries fade down evenly instead of following the curve. If entry 16 is 40, the
  // step is 2, entry 15 is 38 and entry 0 is 8. Sixteen steps cannot exceed entry 16, so nothing
  // wraps below zero.
  const int step = entries[16] >> 4;
  for (int i = 15; i >= 0; --i) entries[i] = static_cast<std::uint8_t>(entries[i + 1] - step);
}

void ScreenFog::Render(ZwCamera* camera) {
  // A copy, so that the fading and clamping below do not feed into the blender's own set.
  Params v = fog.blender.v;
  const float w = fog.blender.w;
  if (w == 0.0f || v.IsNull()) {
    // Clears only the type; when fog returns, the type differs and the ramp is built again.
    fog.params.type = FOG_NONE;
  } else {
    // A total weight below 1 is a partial fade: weight 0.25 turns a colour alpha of 0.8 into 0.2.
    if (w < 1.0f) v.Scale(w);
    v.p0 = std::fmin(std::fmax(v.p0, 30.0f), 2000.0f);
    v.p1 = std::fmin(std::fmax(v.p1, 30.0f), 2000.0f);
    if (!v.Equals(fog.params)) {
      // Colour and constant part go into chip registers at each draw, so a change in them alone
      // needs no new ramp.
      const bool rebuild = v.type != FOG_NONE &&
                           (std::fabs(v.p0 - fog.params.p0) > 0.01f || std::fabs(v.p1 - fog.params.p1) > 0.01f ||
                            std::fabs(v.density - fog.params.density) > 0.01f || v.type != fog.params.type);
      fog.params = v;
      if (rebuild && fog.pbuffer != nullptr && camera != nullptr) {
        std::uint8_t entries[kRampWidth];
        BuildRamp(v, camera->nearPlane, camera->farPlane, entries);
        StoreRamp(entries);
      }
    }
  }
  // Only the weight is reset; at zero weight the next request replaces the blended fields anyway.
  fog.blender.w = 0.0f;
  if (fog.params.IsNull() || fog.pbuffer == nullptr || clues.pScaledSceneBuffer == nullptr) return;

  BeginScreenSpace(camera);
  const Params& p = fog.params;
  GXSetTevColor(GX_TEVREG0, ColorOf(color2rgba8(p.color)));
  GXSetTevColor(GX_TEVREG1, GXColor{255, 255, 255, 255});
  GXSetTevColor(GX_TEVREG2, GXColor{0, 0, 0, clampf2i8(p.amb)});
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXSetNumChans(0);
  SetNumTexGens(2);
  // The matrix entry 0.5 with exponent 1 gives a factor of 1, so a depth byte of 40 shifts the
  // ramp lookup by 40 texels.
  const float remap[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  const std::int32_t width = clues.width, height = clues.height;
  // Half-size tiles make four draws at even sizes; an odd size adds a one-pixel strip. The minimum
  // of 1 keeps the loops advancing.
  const std::int32_t tileW = width / 2 > 0 ? width / 2 : 1, tileH = height / 2 > 0 ? height / 2 : 1;
  for (std::int32_t y = 0; y < height; y += tileH) {
    for (std::int32_t x = 0; x < width; x += tileW) {
      const auto tw = static_cast<std::uint16_t>(x + tileW <= width ? tileW : width - x);
      const auto th = static_cast<std::uint16_t>(y + tileH <= height ? tileH : height - y);
      GXSetTexCopySrc(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), tw, th);
      GXSetTexCopyDst(tw, th, GX_TF_Z16, 0);
      // Overwrites any scene capture held in this buffer. The frame's depth is not cleared, and
      // the quads do not write depth, so later tiles still copy the scene's own.
      GXCopyTex(clues.pScaledSceneBuffer, 0);
      // The copy lands where the previous tile's was: the chip must read it afresh.
      GXInvalidateTexAll();
      GXTexObj depth;
      // The 16-bit depth is read as IA8 so that its two bytes arrive separately, one as intensity
      // and one as alpha.
      GXInitTexObj(&depth, clues.pScaledSceneBuffer, tw, th, GX_TF_IA8, GX_CLAMP, GX_CLAMP, 0);
      GXLoadTexObj(&depth, GX_TEXMAP0);
      GXLoadTexObj(&fog.ramp_tex, GX_TEXMAP1);

      GXSetNumTevStages(2);
      GXSetNumIndStages(1);
      // Copies green into every channel, so the combiner's alpha input receives the intensity byte
      // instead of the texture's alpha.
      GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
      GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
      GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP3);
      GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0);
      GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
      GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_TEXA, GX_CA_A1, GX_CA_A0, GX_CA_ZERO);
      GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
      GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
      GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP3);
      GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, GX_TEXMAP0);
      GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
      GXSetIndTexMtx(GX_ITM_0, remap, 1);
      GXSetTevIndirect(GX_TEVSTAGE1, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, 0, 0,
                       GX_ITBA_OFF);
      GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
      GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
      // The result is the first stage's alpha times the ramp entry, plus the constant part, which
      // therefore applies at every depth.
      GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_A2);
      GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
      EmitTwoCoordQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + tw),
                       static_cast<float>(y + th));

      // Puts the swap table, the stage swaps and the indirect stage back to their usual settings,
      // since Flush_ZwDlStateCache does not cover them and later draws would inherit the lookup.
      GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
      GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
      GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
      GXSetTevDirect(GX_TEVSTAGE1);
      GXSetNumIndStages(0);
    }
  }
  fog.lastToken = _ZwDlTokenCurrent;
  fog.drawn = true;
  GXSetTevColor(GX_TEVREG2, GXColor{255, 255, 255, 255});
  EndScreenSpace(camera);
  Flush_ZwDlStateCache();
}

}  // namespace TULM::Fulgor

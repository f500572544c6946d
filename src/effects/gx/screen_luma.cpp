// Luminance filters: the frame's luminance is drawn and copied into a
// texture, then each requested filter (add, subtract, lerp) looks up its
// curve at every pixel's luminance through an indirect stage.
#include <cmath>
#include <cstring>

#include "console/os.h"
#include "effects/core/vfx_handle.h"
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_post.h"
#include "engine/driver/dl_frame.h"

namespace TULM::Fulgor {

namespace {

// Requests gather by weight in three blenders until Render averages them, rebuilds the curve
// textures whose settings moved and draws two passes. The first pass replaces the frame with its
// luminance and copies that to the scratch buffer; the second redraws the captured scene and
// applies the filters on top. All state sits in one static object, and a token taken after drawing
// tells Rebuild and Term when the chip has finished with the curves.
constexpr float kVisible = 1.0f / 127.0f;
// As bytes these weights become 54, 183 and 18, which sum to 255, so white keeps full luminance.
constexpr float g_cLuminanceConv[4] = {0.2125f, 0.7154f, 0.0721f, 0.0f};
// Loaded with a scale exponent of 1, so 0.5 acts as 1: a luminance of 200 moves 200 texels along
// the 256-wide curve. The zero second row keeps the lookup in the top row.
constexpr float g_LuminanceFilterIndMtx[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};

// Holds one filter's settings and its curve. The filter owns the texel memory from Init to Term,
// and the texture object points into it.
struct Filter {
  float color[4] = {};
  float curve[2] = {};  // the (gain, bias) the texture was built from
  std::uint8_t* data = nullptr;
  GXTexObj tex{};
  bool apply = false;
  std::uint32_t rebuilds = 0;
};

struct ScreenLumaImpl {
  AddBlender<ScreenLuma::Params> add_blender, sub_blender;
  LerpBlender<ScreenLuma::Params> lerp_blender;
  Filter filters[3];  // add, subtract, lerp
  GXTexObj luminance{};
  std::uint16_t lastToken = 0;
  bool drawn = false;
};
ScreenLumaImpl luma;

enum { kAddFilter, kSubFilter, kLerpFilter };

// A zero weight is tested first, which also protects Render's division by it. For add and subtract
// the alpha tested is the weighted sum, not yet the average.
bool IsNull(const Blender<ScreenLuma::Params>& b) { return b.w == 0.0f || b.v.color[3] < kVisible; }

// The settings are stored before the memory check, so without curve memory the same request is not
// taken as a change again.
void Rebuild(Filter& f, const ScreenLuma::Params& p) {
  std::memcpy(f.color, p.color, sizeof f.color);
  f.curve[0] = p.gain;
  f.curve[1] = p.bias;
  if (f.data == nullptr) return;
  // The chip may still read the curve of an earlier frame.
  if (luma.drawn) _zwDlTokenWait(luma.lastToken);
  std::uint8_t entries[256];
  ScreenLuma::RegenerateFilterTexture(entries, p.gain, p.bias);
  // Intensity texels lie in 32-byte tiles of 8 by 4. Entry 19 falls in tile 2, column 3, and goes
  // to bytes 67, 75, 83 and 91, one for each row.
  for (std::uint32_t i = 0; i < 256; ++i)
    for (std::uint32_t row = 0; row < 4; ++row) f.data[(i >> 3) * 32 + row * 8 + (i & 7)] = entries[i];
  // The chip reads main memory, so the CPU's cached writes must be flushed first, and then the
  // chip's own texture cache dropped.
  DCFlushRange(f.data, ScreenLuma::kCurveBytes);
  GXInvalidateTexAll();
  ++f.rebuilds;
}

// Prepares a filter from its blended request: rebuilt on any exact change.
void Prepare(Filter& f, const ScreenLuma::Params& p) {
  // Init zeroes the stored settings, and a visible request has a non-zero alpha, so the first use
  // of a filter builds its curve.
  if (std::memcmp(f.color, p.color, sizeof f.color) != 0 || f.curve[0] != p.gain || f.curve[1] != p.bias)
    Rebuild(f, p);
  f.apply = true;
}

// The chip computes d plus or minus ((1 - c) x a + c x b). Colour follows that with the given
// operator, while alpha just passes its one argument through.
void Stage(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d, GXTevOp op,
           GXTevAlphaArg alpha, GXTevRegID out) {
  GXSetTevColorIn(stage, a, b, c, d);
  GXSetTevColorOp(stage, op, GX_TB_ZERO, GX_CS_SCALE_1, 1, out);
  GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, alpha);
  GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, out);
}

void LuminancePass(ZwCamera* camera) {
  // The scene must be captured before the quad below overwrites the frame with luminance;
  // FilterPass brings the picture back from this copy.
  CaptureSceneTexture(false, false, true);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, ColorOf(color2rgba8(g_cLuminanceConv)));
  SetSceneTexture(GX_TEXMAP0);
  SetNumTexGens(1);
  GXSetNumTevStages(3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto stage = static_cast<GXTevStageID>(i);
    // Stage i relies on swap tables 1 to 3 spreading red, green and blue over all channels. The
    // same table is used for texel and weight, so each stage adds one channel times its own
    // weight.
    const auto swap = static_cast<GXTevSwapSel>(GX_TEV_SWAP1 + i);
    GXSetTevOrder(stage, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevSwapMode(stage, swap, swap);
    Stage(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, i == 0 ? GX_CC_ZERO : GX_CC_CPREV, GX_TEV_ADD, GX_CA_ZERO,
          GX_TEVPREV);
  }
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  EmitFullScreenQuad(camera);
  // Swap modes stay set on the chip, so they go back to the plain order before FilterPass reuses
  // these stages.
  for (std::uint32_t i = 0; i < 3; ++i)
    GXSetTevSwapMode(static_cast<GXTevStageID>(i), GX_TEV_SWAP0, GX_TEV_SWAP0);
  const auto w = static_cast<std::uint16_t>(clues.width), h = static_cast<std::uint16_t>(clues.height);
  std::uint8_t* data = GetScratchBuffer();
  GXSetTexCopySrc(0, 0, w, h);
  // The three channels now hold the same value, so copying red alone is enough, and its 8-bit
  // tiles can be read back as intensity.
  GXSetTexCopyDst(w, h, GX_CTF_R8, 0);
  GXCopyTex(data, 0);
  GXInitTexObj(&luma.luminance, data, w, h, GX_TF_I8, GX_CLAMP, GX_CLAMP, 0);
  GXInvalidateTexAll();
}

// Stage 0 reloads the scene, and each active filter then works on the running result in register
// 0. Textures 0 and 1 are the scene and the luminance, so curves start at 2.
void FilterPass(ZwCamera* camera) {
  const Filter& add = luma.filters[kAddFilter];
  const Filter& sub = luma.filters[kSubFilter];
  const Filter& lerp = luma.filters[kLerpFilter];
  SetSceneTexture(GX_TEXMAP0);
  GXLoadTexObj(&luma.luminance, GX_TEXMAP1);
  SetNumTexGens(1);
  GXSetNumIndStages(1);
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, GX_TEXMAP1);
  GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
  GXSetIndTexMtx(GX_ITM_0, g_LuminanceFilterIndMtx, 1);
  GXSetNumChans(lerp.apply ? 2 : 1);
  // Lerp needs two stages, the others one each: with all three filters on there are 1 + 1 + 1 + 2
  // = 5.
  const int stages = 1 + (add.apply ? 1 : 0) + (sub.apply ? 1 : 0) + (lerp.apply ? 2 : 0);
  int stage = 0;
  // The last stage must write the previous-stage register, which is what the chip outputs. It
  // depends on the current stage number, so call it before the stage is advanced.
  auto out = [&]() { return stage + 1 == stages ? GX_TEVPREV : GX_TEVREG0; };
  bool indirect[GX_MAX_TEVSTAGE] = {};
  auto curveStage = [&](const Filter& f, std::uint32_t map, GXChannelID channel) {
    const auto st = static_cast<GXTevStageID>(stage);
    GXLoadTexObj(&f.tex, static_cast<GXTexMapID>(map));
    GXSetTevOrder(st, GX_TEXCOORD0, static_cast<GXTexMapID>(map), channel);
    // The warp replaces the normal coordinate instead of adding to it, so the curve lookup depends
    // on luminance alone and not on screen position.
    GXSetTevIndWarp(st, GX_INDTEXSTAGE0, 0, 1, GX_ITM_0);
    indirect[stage] = true;
    return st;
  };
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevDirect(GX_TEVSTAGE0);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, out());
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, out());
  ++stage;
  std::uint32_t map = 2;
  if (add.apply) {
    // Alpha is multiplied in here. Each filter keeps its colour in a different place (register 1,
    // channel 0, channel 1), so all three can be live in one draw.
    const float c[4] = {add.color[0] * add.color[3], add.color[1] * add.color[3], add.color[2] * add.color[3], 1.0f};
    GXSetTevColor(GX_TEVREG1, ColorOf(color2rgba8(c)));
    const GXTevStageID st = curveStage(add, map++, GX_COLOR_NULL);
    Stage(st, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_C0, GX_TEV_ADD, GX_CA_A0, out());
    ++stage;
  }
  if (sub.apply) {
    const float c[4] = {sub.color[0] * sub.color[3], sub.color[1] * sub.color[3], sub.color[2] * sub.color[3], 1.0f};
    GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, ColorOf(color2rgba8(c)));
    const GXTevStageID st = curveStage(sub, map++, GX_COLOR0A0);
    Stage(st, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_C0, GX_TEV_SUB, GX_CA_A0, out());
    ++stage;
  }
  if (lerp.apply) {
    const float a = lerp.color[3];
    // Alpha is kept beside the scaled colour because the first lerp stage uses it to fade the
    // scene. At alpha 0.25 about three quarters of the scene stay and a quarter of the tinted
    // curve is added.
    const float c[4] = {lerp.color[0] * a, lerp.color[1] * a, lerp.color[2] * a, a};
    GXSetChanCtrl(GX_COLOR1A1, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR1A1, ColorOf(color2rgba8(c)));
    // result x (1 - alpha), then + curve x colour x alpha.
    auto st = static_cast<GXTevStageID>(stage);
    GXSetTevOrder(st, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR1A1);
    GXSetTevDirect(st);
    Stage(st, GX_CC_C0, GX_CC_ZERO, GX_CC_RASA, GX_CC_ZERO, GX_TEV_ADD, GX_CA_A0, out());
    ++stage;
    st = curveStage(lerp, map++, GX_COLOR1A1);
    Stage(st, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_C0, GX_TEV_ADD, GX_CA_A0, out());
    ++stage;
  }
  GXSetNumTevStages(static_cast<std::uint8_t>(stages));
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  EmitFullScreenQuad(camera);
  // Stages left in indirect mode would still look for an indirect texture in later draws, after
  // the count has dropped to 0.
  for (int i = 0; i < stages; ++i)
    if (indirect[i]) GXSetTevDirect(static_cast<GXTevStageID>(i));
  GXSetNumIndStages(0);
  GXSetNumChans(1);
}

}  // namespace

void ScreenLuma::Params::Add(const Params& p, float w) {
  for (int k = 0; k < 4; ++k) color[k] += w * p.color[k];
  bias += w * p.bias;
  gain += w * p.gain;
}

void ScreenLuma::Params::Scale(float k) {
  for (float& c : color) c *= k;
  bias *= k;
  gain *= k;
}

// Starts from a copy, so the blend type stays that of this side.
ScreenLuma::Params ScreenLuma::Params::Lerp(const Params& p, float t) const {
  Params r = *this;
  for (int k = 0; k < 4; ++k) r.color[k] = color[k] + (p.color[k] - color[k]) * t;
  r.bias = bias + (p.bias - bias) * t;
  r.gain = gain + (p.gain - gain) * t;
  return r;
}

// Memory from an earlier call is kept and cleared, so calling this twice does not allocate twice.
// The screen size and scratch buffer must be set up beforehand.
void ScreenLuma::Init() {
  for (Filter& f : luma.filters) {
    if (f.data == nullptr) f.data = static_cast<std::uint8_t*>(VFX_MemAlloc(kCurveBytes, 32));
    std::memset(f.color, 0, sizeof f.color);
    f.curve[0] = f.curve[1] = 0.0f;
    f.apply = false;
    f.rebuilds = 0;  // counted since the curves were cleared
    if (f.data != nullptr) {
      std::memset(f.data, 0, kCurveBytes);
      GXInitTexObj(&f.tex, f.data, 256, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, 0);
    }
  }
  luma.add_blender = {};
  luma.sub_blender = {};
  luma.lerp_blender = {};
  luma.drawn = false;
  const auto w = static_cast<std::uint16_t>(clues.width), h = static_cast<std::uint16_t>(clues.height);
  GXInitTexObj(&luma.luminance, GetScratchBuffer(), w, h, GX_TF_I8, GX_CLAMP, GX_CLAMP, 0);
}

void ScreenLuma::Term() {
  // The curves cannot be freed while the chip may still be reading them for the last pass.
  if (luma.drawn) _zwDlTokenWait(luma.lastToken);
  for (Filter& f : luma.filters) {
    VFX_MemFree(f.data);
    f.data = nullptr;
  }
  luma.drawn = false;
}

void ScreenLuma::Add(ZwCamera*, const Params& params, float weight) {
  switch (params.blendtype) {
    case kAdd: luma.add_blender.Add(params, weight); break;
    case kLerp: luma.lerp_blender.Add(params, weight); break;
    case kSubtract: luma.sub_blender.Add(params, weight); break;
    default: break;  // other blend types are ignored
  }
}

// Looks at weights only; Render may still draw nothing if the blended alpha is too low.
bool ScreenLuma::Pending() {
  return luma.add_blender.w != 0.0f || luma.sub_blender.w != 0.0f || luma.lerp_blender.w != 0.0f;
}

// One byte per pixel, rounded up to whole 8 by 4 tiles: 640 by 480 needs 307200 bytes.
std::uint32_t ScreenLuma::GetScratchSize() {
  return GXGetTexBufferSize(static_cast<std::uint16_t>(clues.width), static_cast<std::uint16_t>(clues.height),
                            GX_TF_I8, 0, 0);
}

// Gain 0 and bias 0 give the straight line y = x. Gain 1 with bias 0 makes k0 -0.5 and k1 0, which
// flattens the curve to 0.5, while gain -1 gives 2x - 0.5, a steeper one. Bias 1 pushes each entry
// to 255.
void ScreenLuma::RegenerateFilterTexture(std::uint8_t entries[256], float gain, float bias) {
  const float a = gain, b = bias;
  const float b10 = 1.0f - std::pow(b, 10.0f);
  const float k0 = -0.5f * a * a * a * b10;
  const float k1 = -a * b10 * (0.25f - k0 * k0);
  const float b5 = std::pow(b, 5.0f);
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    float y = x + 2.0f * x * (1.0f - x) * b + b5 + (2.0f * x - 1.0f) * (4.0f * x * (1.0f - x) * k1 + k0);
    // The clamp keeps the value in byte range, since converting an out-of-range float is
    // undefined.
    y = y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);
    entries[i] = static_cast<std::uint8_t>(y * 255.0f);
  }
}

std::uint32_t ScreenLuma::Rebuilds(BlendType type) {
  switch (type) {
    case kAdd: return luma.filters[kAddFilter].rebuilds;
    case kSubtract: return luma.filters[kSubFilter].rebuilds;
    default: return luma.filters[kLerpFilter].rebuilds;
  }
}

void ScreenLuma::Render(ZwCamera* camera) {
  const bool addOn = !IsNull(luma.add_blender), subOn = !IsNull(luma.sub_blender),
             lerpOn = !IsNull(luma.lerp_blender);
  if (!addOn && !subOn && !lerpOn) return;
  for (Filter& f : luma.filters) f.apply = false;
  if (addOn) {
    Params p = luma.add_blender.v;
    // Add and subtract hold weighted sums and are divided by the weight here; the lerp blender's
    // value is used as it stands.
    p.Scale(1.0f / luma.add_blender.w);
    Prepare(luma.filters[kAddFilter], p);
  }
  if (subOn) {
    Params p = luma.sub_blender.v;
    p.Scale(1.0f / luma.sub_blender.w);
    Prepare(luma.filters[kSubFilter], p);
  }
  if (lerpOn) Prepare(luma.filters[kLerpFilter], luma.lerp_blender.v);
  // Without a scratch buffer nothing is drawn, but the requests are still dropped below.
  if (GetScratchBuffer() != nullptr) {
    LuminancePass(camera);
    FilterPass(camera);
    luma.lastToken = _ZwDlTokenCurrent;
    luma.drawn = true;
  }
  luma.add_blender = {};
  luma.sub_blender = {};
  // Clearing the weight is enough to empty the lerp blender, as both IsNull and Pending go by it.
  luma.lerp_blender.w = 0.0f;
}

}  // namespace TULM::Fulgor

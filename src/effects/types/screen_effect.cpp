// The screen effect: its load-time conversion and checks, its alpha ramp,
// the colours it hands on (context overrides, camera burn), the dispatch by
// kind, its part as a flare element, and the frame's glow list.
#include "effects/types/screen_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "effects/core/sequencer.h"
#include "effects/core/shaping_functions.h"
#include "effects/core/vec3.h"
#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_manager.h"
#include "effects/core/vfx_report.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_random.h"
#include "effects/glue/sfx_textures.h"
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_post.h"
#include "effects/types/light_format.h"
#include "effects/types/screen_routines.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/display_list.h"

namespace TULM::Fulgor {

namespace LF = LightFormat;
using Vec3::Dot;
using Vec3::Length;
using Vec3::Normalise;

TEffectScreen::TType TEffectScreen::s_type;
// The lists run through each effect's own pNext_Glow, so an effect must leave them before its
// memory goes; the destructor sees to that.
Glows glows;

namespace {

constexpr float kMinAlpha = 1.0f / 127.0f;
constexpr std::uint8_t kAlphaVariable = 0x1, kFocalVariable = 0x2, kWidthVariable = 0x4;
constexpr unsigned kGlowLayer = 17, kGlowSourceLayer = 5;

bool RefDefined(const TGlobalSourceRef& ref) {
  for (std::uint8_t b : ref.bytes)
    if (b != 0) return true;
  return false;
}

bool NeedsTexture(std::uint8_t kind) {
  return kind == LF::kTiledTexture || kind == LF::kVignette || kind == LF::kLookUpTable || kind == LF::kFilmGrain;
}

// The context attribute keys of the kinds that take overrides.
struct OverrideKeys {
  std::uint8_t kind;
  std::uint32_t colour[4];  // 0: not overridden
  std::uint32_t colourSwitch;
  std::uint32_t second[3];
  std::uint32_t secondSwitch;
};
// Luma needs no key for the first of its second values, since Render passes on just the other two.
// A secondSwitch of 0 leaves the second colour with the parameters, whatever the context holds.
constexpr OverrideKeys kOverrides[] = {
    {LF::kLuma, {1, 2, 3, 4}, 5, {0, 6, 7}, 8},
    {LF::kBloom, {0x11, 0x12, 0x13, 0x14}, 0x15, {0x16, 0x17, 0x18}, 0x19},
    {LF::kSaturation, {0x31, 0x32, 0x33, 0x34}, 0x35, {0, 0, 0}, 0},
    {LF::kLookUpTable, {0x41, 0, 0, 0x42}, 0x43, {0, 0, 0}, 0},
};

const OverrideKeys* OverridesOf(std::uint8_t kind) {
  for (const OverrideKeys& k : kOverrides)
    if (k.kind == kind) return &k;
  return nullptr;
}

// Key 0 skips the lookup; otherwise the fallback stands unless Get writes over it.
float AttrOr(const VFXAttrSet& set, std::uint32_t key, float fallback) {
  float v = fallback;
  if (key != 0) set.Get(key, &v);
  return v;
}

// Element remap while the owners draw: their opaque layer goes to the glow
// layer, every other element is dropped.
unsigned glow_aecb(unsigned layer) { return layer == kGlowSourceLayer ? kGlowLayer : kZpShaderDisplayListLayers; }

}  // namespace

// ---- the type ----

TEffectScreen::TType::TType() : TEffectType("Screen", VFXSequenceFormat::TypeCode(".scr"), 0, LF::kScreenVersion) {}

std::uint32_t TEffectScreen::TType::GetParamSize() { return LF::kScreenSize; }

int TEffectScreen::TType::GetEffectSize(void*, int& align) {
  align = 16;
  return static_cast<int>(sizeof(TEffectScreen));
}

// Returns null for a short block, an unknown kind or a failed allocation. The size test comes
// before the first field is read, so a short block is never read past its end.
void* TEffectScreen::TType::PatchInit(void* params, std::uint32_t bytes) {
  if (params == nullptr || bytes < LF::kScreenSize) return nullptr;
  const auto& s = *static_cast<const LF::Screen*>(params);
  if (s.type >= LF::kScreenKinds) {
    VFXReportChannel().Print("VFX: screen effect refused: kind %u is not one of the %d\n", unsigned{s.type},
                             int{LF::kScreenKinds});
    return nullptr;
  }
  void* memory = VFXManager_MemAlloc(sizeof(ScreenParams), 8);
  if (memory == nullptr) return nullptr;
  auto* p = new (memory) ScreenParams{};
  std::memcpy(p->textureName.m_bytes, s.textureName, 16);
  p->type = s.type;
  p->location = s.location;
  p->cameraburn = s.cameraburn;
  p->blendtype = s.blendtype;
  p->flags = s.flags;
  p->lifetime = s.lifetime;
  p->R = s.R;
  p->G = s.G;
  p->B = s.B;
  p->AlphaIn = s.AlphaIn;
  p->AlphaInRate = s.AlphaInRate;
  p->Alpha0 = s.Alpha0;
  p->AlphaDelta = s.AlphaDelta;
  p->AlphaMin = s.AlphaMin;
  p->AlphaMax = s.AlphaMax;
  p->DR = s.DR;
  p->DG = s.DG;
  p->DB = s.DB;
  p->GlowWidth = s.GlowWidth;
  std::memcpy(p->Variable_Alpha.bytes, s.Variable_Alpha, 16);
  std::memcpy(p->Variable_FocalDist.bytes, s.Variable_FocalDist, 16);
  std::memcpy(p->Variable_GlowWidth.bytes, s.Variable_GlowWidth, 16);
  return p;
}

void TEffectScreen::TType::UnpatchInit(void* converted) {
  if (converted == nullptr) return;
  static_cast<ScreenParams*>(converted)->~ScreenParams();
  VFXManager_MemFree(converted, sizeof(ScreenParams));
}

// These offsets belong to the converted ScreenParams, not to the loaded layout, so `converted` has
// to be what PatchInit returned.
void TEffectScreen::TType::LinkGlobalReadRefs(TSFXSequencerInit* init, void* converted) {
  const int offsets[] = {static_cast<int>(offsetof(ScreenParams, Variable_Alpha)),
                         static_cast<int>(offsetof(ScreenParams, Variable_FocalDist)),
                         static_cast<int>(offsetof(ScreenParams, Variable_GlowWidth))};
  SFXHub_PatchLocalGlobals(init, converted, sizeof(ScreenParams), offsets, 3);
}

TEffect* TEffectScreen::TType::MakeEffect(TEffectCtx& ctx, void* memory) {
  if (memory == nullptr || ctx.pEvent == nullptr || ctx.pEvent->pEffectInit == nullptr) return nullptr;
  return new (memory) TEffectScreen(ctx, static_cast<const ScreenParams*>(ctx.pEvent->pEffectInit));
}

// ---- the effect ----

TEffectScreen::TEffectScreen(TEffectCtx& ctx, const ScreenParams* params) : TFlare(ctx), pParams(params) {
  // The functor holds this object's address, so the effect must not move between the registration
  // below and the destructor's removal.
  m_unloadFN = TULM::Framework::TextureUnloadFunctor{&TEffectScreen::OnTextureUnload, this, nullptr};
  // Bails only when both the effect and the sequence name a location and the two differ: 3 against
  // 5 bails, 3 against 0 goes on. No variable is registered yet.
  if (params->location != 0 && pSeq != nullptr && pSeq->location != 0 && pSeq->location != params->location) {
    ctx.bailed = 1;
    return;
  }
  // Depth of field and fog take the highest layer the mask allows, the others the sequence's, or 0
  // without one. Layer 5 is stored as 0x1005.
  const int layer = params->type == LF::kDepthOfField || params->type == LF::kFog
                        ? 0x7FF
                        : (pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->Layer() : 0);
  dlayer = static_cast<std::int16_t>((layer & 0x7FF) | 0x1000);
  const struct {
    const TGlobalSourceRef& ref;
    TVariable& var;
    std::uint8_t bit;
  } vars[] = {{params->Variable_Alpha, Variable_Alpha, kAlphaVariable},
              {params->Variable_FocalDist, Variable_FocalDist, kFocalVariable},
              {params->Variable_GlowWidth, Variable_GlowWidth, kWidthVariable}};
  // A bit is set only along with its registration, so it tells the readers to use the variable and
  // the destructor to unregister it.
  for (const auto& v : vars) {
    if (!RefDefined(v.ref)) continue;
    SFXHub_Variable_Register(&v.var, &v.ref);
    definedVariables |= v.bit;
  }
  if ((params->flags & LF::kScreenFlareElement) != 0) effectFlags |= kNotDrawn;
  if (!params->textureName.IsNull()) {
    pTexture = SFX_GetTexture_FromName(params->textureName, pSeq != nullptr ? pSeq->pInit : nullptr);
    if (pTexture == nullptr) {
      ctx.bailed = 1;  // named, so required
      return;
    }
    TULM::Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
  }
}

// Gives back what the constructor, Render and Simulate took. The guards matter because a
// constructor that bailed took only part of it.
TEffectScreen::~TEffectScreen() {
  if (lutIndex >= 0) ScreenLUTColor::Remove(lutIndex);
  lutIndex = -1;
  if ((definedVariables & kAlphaVariable) != 0) SFXHub_Variable_UnRegister(&Variable_Alpha);
  if ((definedVariables & kFocalVariable) != 0) SFXHub_Variable_UnRegister(&Variable_FocalDist);
  if ((definedVariables & kWidthVariable) != 0) SFXHub_Variable_UnRegister(&Variable_GlowWidth);
  if (pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
  pTexture = nullptr;
  Glows_Remove(this);
  Remove();
}

// Clearing the pointer keeps the destructor from unregistering on a texture that is gone. Kinds
// that draw nothing without one end here.
void TEffectScreen::OnTextureUnload(ZwTexture*, void* user) {
  auto* self = static_cast<TEffectScreen*>(user);
  self->pTexture = nullptr;
  if (NeedsTexture(self->pParams->type)) self->effectFlags |= kDone;
}

void TEffectScreen::Reset() {
  time = 0.0f;
  effectFlags &= ~kDone;
}

float TEffectScreen::AlphaScale() const {
  return alphaScale * GetLODScale(pSeq != nullptr ? pSeq->currLOD : 1.0f);
}

// A 0 on either side, the effect's or the current location, matches anything.
bool TEffectScreen::CorrectLocation() const {
  const std::uint32_t current = SFX_GetCurrentLocation();
  return pParams->location == 0 || current == 0 || current == pParams->location;
}

float TEffectScreen::GetWidth(const ZwCamera* camera) const {
  float width = pParams->GlowWidth;
  if ((definedVariables & kWidthVariable) != 0) width = SFXHub_Variable_GetValue(pSeq, nullptr, &Variable_GlowWidth);
  // Narrows the width with depth along the view axis beyond 3 units: at depth 6, a width of 8
  // becomes 4. Nearer or behind the camera it stays whole.
  if ((pParams->flags & LF::kScreenWidthByDistance) != 0 && camera != nullptr) {
    float v2w[4][4];
    SFX_RenderCtx_GetView2World(camera, v2w);
    const float d[3] = {combinedMatrix[3][0] - v2w[3][0], combinedMatrix[3][1] - v2w[3][1],
                        combinedMatrix[3][2] - v2w[3][2]};
    const float depth = Dot(d, v2w[2]);
    if (depth > 3.0f) width *= 3.0f / depth;
  }
  return width;
}

void TEffectScreen::Simulate(float dt) {
  const ScreenParams& P = *pParams;
  const bool element = (P.flags & LF::kScreenFlareElement) != 0;
  // Tested before time advances, and strictly: with a lifetime of 1 and steps of 0.5, the third
  // call leaves time at 1.5 and the fourth ends the effect. A lifetime of 0 or less sets no end.
  if (P.lifetime > 0.0f && time > P.lifetime) effectFlags |= kDone;
  if ((effectFlags & kDone) != 0) {
    if (element) Remove();
    return;
  }
  if (element) {
    // The attachment is renewed or dropped on each step, so an element returns to the flare when
    // its location matches again.
    if ((P.flags & LF::kScreenLocationOnly) != 0 && !CorrectLocation()) {
      Remove();
    } else {
      Attach();
    }
  }
  time += dt;
  const float a = (definedVariables & kAlphaVariable) != 0
                      ? SFXHub_Variable_GetValue(pSeq, nullptr, &Variable_Alpha)
                      : sfx_func_ir0d_clamped(time, P.AlphaIn, P.AlphaInRate, P.Alpha0, P.AlphaDelta, P.AlphaMin,
                                              P.AlphaMax);
  alpha = a > 0.0f ? std::min(a, 1.0f) : 0.0f;  // NaN gives 0
}

// Computed afresh on each call, so scale, context and camera changes show without a Simulate. When
// it returns false, `second` has not been written.
bool TEffectScreen::GetColors(const ZwCamera* camera, float (&colour)[4], float (&second)[4]) const {
  const ScreenParams& P = *pParams;
  const float a = AlphaScale();
  const OverrideKeys* keys = OverridesOf(P.type);
  const VFXContext* context = pSeq != nullptr ? pSeq->pcontext.Get() : nullptr;
  // Both switches stay 0 without a table entry or a context, so the branches below may use the two
  // pointers untested.
  float on = 0.0f, secondOn = 0.0f;
  if (keys != nullptr && context != nullptr) {
    on = AttrOr(*context, keys->colourSwitch, 0.0f);
    secondOn = AttrOr(*context, keys->secondSwitch, 0.0f);
  }
  if (on != 0.0f) {
    for (int k = 0; k < 3; ++k) colour[k] = AttrOr(*context, keys->colour[k], 0.0f);
    // The override's alpha replaces the ramp's, so the fade in and out no longer shows; AlphaScale
    // still applies.
    colour[3] = a * AttrOr(*context, keys->colour[3], 0.0f);
  } else {
    colour[0] = P.R;
    colour[1] = P.G;
    colour[2] = P.B;
    colour[3] = alpha * a;
  }
  // Fades the effect as the camera turns away: k is 1 straight ahead and 0 at the half field of
  // view. With cosHalf 0.8 and a cosine of 0.9 towards the effect, k is 0.1 / 0.2 = 0.5. A
  // cameraburn of 51 makes b 0.2, so alpha is multiplied by 0.8 + 0.2 * 0.5 = 0.9.
  if (P.cameraburn != 0 && camera != nullptr) {
    float v2w[4][4];
    SFX_RenderCtx_GetView2World(camera, v2w);
    const float d[3] = {combinedMatrix[3][0] - v2w[3][0], combinedMatrix[3][1] - v2w[3][1],
                        combinedMatrix[3][2] - v2w[3][2]};
    const float c = Dot(d, v2w[2]);
    float k = 0.0f;
    // Behind the camera or level with it, k stays 0; the test also keeps Length(d) from being a
    // zero divisor.
    if (c > 0.01f) {
      const float cosHalf = SFX_RenderCtx_GetHalfFOVCos(camera);
      const float span = 1.0f - cosHalf;
      k = span > 0.0f ? std::clamp((c / Length(d) - cosHalf) / span, 0.0f, 1.0f) : 1.0f;
    }
    const float b = static_cast<float>(P.cameraburn) / 255.0f;
    colour[3] *= (1.0f - b) + b * k;
  }
  // The negated comparison refuses a NaN alpha too, which a plain < would let through.
  if (!(colour[3] >= kMinAlpha)) return false;
  if (secondOn != 0.0f) {
    for (int k = 0; k < 3; ++k) second[k] = AttrOr(*context, keys->second[k], 0.0f);
  } else {
    second[0] = P.DR;
    second[1] = P.DG;
    second[2] = P.DB;
  }
  second[3] = 0.0f;
  return true;
}

// Colours are worked out against the main camera, but the drawing and the width use the current
// one, which can be a different camera.
void TEffectScreen::Render() {
  const ScreenParams& P = *pParams;
  // A done effect keeps its last alpha; a persistent sequence still holds it.
  if ((effectFlags & kDone) != 0) return;
  if ((P.flags & LF::kScreenPlayerOnly) != 0) {
    VFXContext* context = pSeq != nullptr ? pSeq->pcontext.Get() : nullptr;
    if (context == nullptr || !context->IsValidPlayerID(SFX_GetCurrentPlayerID())) return;
  }
  if ((P.flags & LF::kScreenLocationOnly) != 0 && !CorrectLocation()) return;
  float colour[4], second[4];
  if (!GetColors(SFX_GetMainCamera(), colour, second)) {
    // A look-up too faint to show gives its slot back; the -1 lets the next visible draw take a
    // new one.
    if (P.type == LF::kLookUpTable && lutIndex >= 0) {
      ScreenLUTColor::Remove(lutIndex);
      lutIndex = -1;
    }
    return;
  }
  ZwCamera* camera = SFX_GetCurrentCamera();
  switch (P.type) {
    case LF::kFade:
      ScreenFade_Render(camera, colour);
      break;
    case LF::kBlur:
      ScreenBlur_Render(camera, colour);
      break;
    case LF::kBloom:
      ScreenBloom_Render(camera, colour, second, GetWidth(camera), 0);
      break;
    case LF::kGlow:
      // Only queued here: Glows_Render later asks the effect for its colour and width.
      Glows_Add(this);
      break;
    case LF::kDepthOfField: {
      const float focal = (definedVariables & kFocalVariable) != 0
                              ? SFXHub_Variable_GetValue(pSeq, nullptr, &Variable_FocalDist)
                              : 0.0f;
      ScreenDof_Render(camera, colour, focal, P.DR, GetWidth(camera));
      break;
    }
    case LF::kLetterbox:
      ScreenLetterBox_Render(camera, colour);
      break;
    case LF::kTiledTexture: {
      float du = 0.0f, dv = 0.0f;
      if ((P.flags & LF::kScreenJitter) != 0) {
        du = SFX_Misc_Rand2f();
        dv = SFX_Misc_Rand2f();
      }
      Render_TileTexture(camera, colour, P.blendtype, pTexture, du, dv);
      break;
    }
    case LF::kVignette:
      Render_Vignette(camera, colour, P.blendtype, pTexture);
      break;
    case LF::kLuma:
      // Mind the order: the third of the second values is the bias, the second the gain.
      ScreenLuma_Render(camera, colour, second[2], second[1], P.blendtype);
      break;
    case LF::kFog:
      ScreenFog_Render(camera, colour, second[0], second[1], second[2]);
      break;
    case LF::kLookUpTable:
      if (pTexture != nullptr) ScreenLUTColor_Render(camera, lutIndex, colour, pTexture);
      break;
    case LF::kSaturation:
      ScreenSaturate_Render(camera, colour);
      break;
    default:
      break;  // nothing (9); film grain draws nothing on this platform (12)
  }
}

// Fade and bloom are the only kinds that draw as flare elements. Location is not tested again,
// because Simulate detaches the element where it does not match.
void TEffectScreen::Flare_Render(ZwCamera* camera, const TSampleInfo& info) {
  if ((effectFlags & kDone) != 0) return;
  float colour[4], second[4];
  if (!GetColors(SFX_GetMainCamera(), colour, second)) return;
  const bool sampled = info.sampled != 0;
  if (pParams->type == LF::kFade) {
    if (!sampled) {
      ScreenFade_Render(camera, colour);
      return;
    }
    if (colour[3] < 0.01f) return;
    float x0, y0, w, h;
    Corona_GetViewport(camera, x0, y0, w, h);
    // A sampled fade goes out as a corona quad, given by centre and half extents: a 1280 by 720
    // viewport at 0, 0 gives 640, 360 for both.
    AddQuad(ColorOf(color2rgba8(colour)), nullptr, x0 + 0.5f * w, y0 + 0.5f * h, 0.5f * w, 0.5f * h, 0.0f, true,
            false);
  } else if (pParams->type == LF::kBloom) {
    ScreenBloom_Render(camera, colour, second, GetWidth(camera), sampled ? 3 : 0);
  }
}

// ---- glows ----

void Glows_Add(TEffectScreen* effect) {
  TFXSequencer* seq = effect->pSeq;
  if (seq == nullptr || seq->parenting.pActor.Get() == nullptr) return;
  for (int i = 0; i < glows.n; ++i) {
    Glows::GlowKind& kind = glows.kinds[i];
    // Kinds are told apart by the address of the parameter block, so equal values in two blocks
    // make two kinds.
    if (kind.pParams != effect->pParams) continue;
    // An effect can be drawn more than once before the clear; linking it twice would close its
    // list into a loop.
    for (TEffectScreen* s = kind.pFirst; s != nullptr; s = s->pNext_Glow)
      if (s == effect) return;
    // The newest goes to the front, and Glows_Render takes the kind's colour and width from the
    // front.
    effect->pNext_Glow = kind.pFirst;
    kind.pFirst = effect;
    return;
  }
  if (glows.n >= Glows::kMaxKinds) return;
  Glows::GlowKind& kind = glows.kinds[glows.n++];
  kind.pParams = effect->pParams;
  effect->pNext_Glow = nullptr;
  kind.pFirst = effect;
}

// The links are cut as well as the heads, so no effect carries an old neighbour into its next
// list.
void Glows_Clear() {
  for (int i = 0; i < glows.n; ++i) {
    for (TEffectScreen* s = glows.kinds[i].pFirst; s != nullptr;) {
      TEffectScreen* next = s->pNext_Glow;
      s->pNext_Glow = nullptr;
      s = next;
    }
    glows.kinds[i] = Glows::GlowKind{};
  }
  glows.n = 0;
}

// Counts kinds, not effects: a kind emptied by Glows_Remove still counts until the clear.
bool Glows_Pending() { return glows.n > 0; }

// Walks the links themselves, so the head needs no special case, and stops at the first hit
// because Glows_Add puts an effect into one list only. An emptied kind keeps its entry.
void Glows_Remove(TEffectScreen* effect) {
  for (int i = 0; i < glows.n; ++i) {
    TEffectScreen** link = &glows.kinds[i].pFirst;
    while (*link != nullptr) {
      if (*link == effect) {
        *link = effect->pNext_Glow;
        effect->pNext_Glow = nullptr;
        return;
      }
      link = &(*link)->pNext_Glow;
    }
  }
}

// Each kind goes through the whole sequence before the next: owners into the glow layer, Prep,
// execute, clear, Render. Without the clear, one kind's owners would be drawn again for the next.
void Glows_Render(ZwCamera* camera) {
  TULM::ZpDisplayList* list = TULM::ZpDisplayListGetCameraDisplayList(camera);
  for (int i = 0; i < glows.n; ++i) {
    TEffectScreen* first = glows.kinds[i].pFirst;
    if (first == nullptr) continue;
    // In force for the owners' drawing alone; left set, it would move or drop elements added
    // later.
    const TULM::ZpDisplayListAddElementCallBack previous = TULM::ZpDisplayListSetAddElementCallBack(&glow_aecb);
    for (TEffectScreen* s = first; s != nullptr; s = s->pNext_Glow)
      SFX_Actor_Render(s->pSeq != nullptr ? s->pSeq->parenting.pActor.Get() : nullptr);
    TULM::ZpDisplayListSetAddElementCallBack(previous);
    ScreenGlow::Prep(camera);
    if (list != nullptr) {
      TULM::ZpDisplayListExecuteLayer(list, kGlowLayer);
      TULM::ZpDisplayListClearLayer(list, kGlowLayer);
    }
    float colour[4] = {0, 0, 0, 0}, second[4] = {0, 0, 0, 0};
    // The front effect's colour stands for the whole kind. If it is too faint, Render is still
    // called, with an alpha of 0.
    if (!first->GetColors(SFX_GetMainCamera(), colour, second)) colour[3] = 0.0f;
    const std::uint32_t flags = first->pParams->flags;
    const int options = ((flags & LF::kScreenGlowOption1) != 0 ? 1 : 0) | ((flags & LF::kScreenGlowOption2) != 0 ? 2 : 0);
    ScreenGlow::Render(camera, colour, first->GetWidth(camera), first->pParams->blendtype, first->pParams->DR,
                       first->pParams->DG, options);
  }
  Glows_Clear();
}

}  // namespace TULM::Fulgor

// Coronas and lens-flare elements: the load-time conversion of their
// blocks, the corona's placement on screen, its fades and occlusion sample,
// and the drawing of its flares along the line through the screen centre.
#include "effects/types/corona.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "effects/core/sequencer.h"
#include "effects/core/shaping_functions.h"
#include "effects/core/vec3.h"
#include "effects/core/vfx_manager.h"
#include "effects/core/vfx_report.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_textures.h"
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_post.h"
#include "effects/types/corona_occlusion.h"
#include "effects/types/light_format.h"
#include "effects/types/screen_routines.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"

namespace TULM::Fulgor {

namespace LF = LightFormat;
using Vec3::Dot;
using Vec3::Length;
using Vec3::Normalise;

// The links live inside the coronas: the constructor inserts and the destructor removes. Coronas
// of all sequences share the list, so a search has to compare pSeq.
DLListST<TEffectCorona, &TEffectCorona::elem> coronas;
TEffectCorona::TType TEffectCorona::s_type;
TEffectFlare::TType TEffectFlare::s_type;

namespace {

constexpr float kTwoPi = 6.28318531f;

// The parameters are value-initialised, and a failed allocation gives null, which PatchInit passes
// on as a refused block.
template <class Native>
Native* NewParams() {
  void* memory = VFXManager_MemAlloc(sizeof(Native), 8);
  return memory != nullptr ? new (memory) Native{} : nullptr;
}

template <class Native>
void FreeParams(void* converted) {
  if (converted == nullptr) return;
  // Native must be the type NewParams was called with, since both the destructor and the freed
  // size depend on it.
  static_cast<Native*>(converted)->~Native();
  VFXManager_MemFree(converted, sizeof(Native));
}

void CopyName(VFXName_& out, const std::uint8_t (&in)[16]) { std::memcpy(out.m_bytes, in, 16); }

// One non-zero byte is enough to count as defined. The corona uses this to choose between the
// variable and the fixed alpha of its block.
bool RefDefined(const TGlobalSourceRef& ref) {
  for (std::uint8_t b : ref.bytes)
    if (b != 0) return true;
  return false;
}

// The chip's projection as the camera's list left it: pixels per unit at
// distance 1 are 0.5 x these x the viewport size.
void ProjectionScale(float& px, float& py) {
  // GX writes seven floats, the projection type first, so the x and y scales sit at 1 and 3. With
  // an x scale of 1.5 and a viewport 640 wide, one unit at distance 1 covers 0.5 x 1.5 x 640 = 480
  // pixels.
  float p[7];
  GXGetProjectionv(p);
  px = p[1];
  py = p[3];
}

}  // namespace

void Corona_GetViewport(ZwCamera* camera, float& x0, float& y0, float& w, float& h) {
  Screen_GetViewport(camera, w, h);
  const ZwRaster* raster = camera != nullptr ? camera->frameBuffer : nullptr;
  x0 = raster != nullptr ? static_cast<float>(raster->nOffsetX) : 0.0f;
  y0 = raster != nullptr ? static_cast<float>(raster->nOffsetY) : 0.0f;
}

// ---- flares ----

void TFlare::Attach() {
  if (corona != nullptr) return;
  TEffectCorona* best = nullptr;
  // With coronas at events 2 and 5, a flare at event 7 takes the one at 5, a flare at 4 takes the
  // one at 2, and a flare at 1 stays unattached.
  for (TEffectCorona* c = coronas.First(); c != nullptr; c = coronas.Next(c)) {
    if (c->pSeq != pSeq || c->iChannel >= iChannel) continue;
    if (best == nullptr || c->iChannel > best->iChannel) best = c;
  }
  if (best == nullptr) return;
  // The walk passes equal indices too, so flares with the same index keep the order in which they
  // attached. A null position puts the flare at the end.
  TFlare* at = best->flares.First();
  while (at != nullptr && at->iChannel <= iChannel) at = best->flares.Next(at);
  best->flares.Insert(this, at);
  corona = best;
}

// Clearing the corona pointer makes a second call harmless, which matters because the flare's end,
// its destructor and the corona's destructor can each get here.
void TFlare::Remove() {
  if (corona == nullptr) return;
  DLListST<TFlare, &TFlare::elem>::Remove(this);
  corona = nullptr;
}

void TFlare::Flare_Render_Begin(ZwCamera* camera) {
  Glue_DisableHardwareFog();
  BeginScreenSpace(camera);
  // Depth is neither tested nor written, and the blend adds colour times alpha to the picture, so
  // flares brighten whatever they cover.
  GXSetZMode(0, GX_ALWAYS, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
}

void TFlare::Flare_Render_End(ZwCamera* camera) {
  EndScreenSpace(camera);
  // The begin call set GX state directly, so the engine's state cache is flushed before other
  // drawing relies on it.
  Flush_ZwDlStateCache();
  Glue_RestoreHardwareFog();
}

// ---- the corona type ----

TEffectCorona::TType::TType() : TEffectType("Corona", VFXSequenceFormat::TypeCode(".flc"), 0, LF::kCoronaVersion) {}

std::uint32_t TEffectCorona::TType::GetParamSize() { return LF::kCoronaSize; }

int TEffectCorona::TType::GetEffectSize(void*, int& align) {
  align = 16;
  return static_cast<int>(sizeof(TEffectCorona));
}

// Refuses a block shorter than the format's size, then converts it field by field; only the name
// and the variable reference are copied as raw bytes. The result is allocated here and has to go
// back through UnpatchInit.
void* TEffectCorona::TType::PatchInit(void* params, std::uint32_t bytes) {
  if (params == nullptr || bytes < LF::kCoronaSize) return nullptr;
  const auto& s = *static_cast<const LF::Corona*>(params);
  auto* p = NewParams<CoronaParams>();
  if (p == nullptr) return nullptr;
  CopyName(p->textureName, s.textureName);
  p->camoffset = s.camoffset;
  p->flags = s.flags;
  p->lifetime = s.lifetime;
  p->radius = s.radius;
  p->r = s.r;
  p->g = s.g;
  p->b = s.b;
  p->a = s.a;
  for (int k = 0; k < 3; ++k) p->offset[k] = s.offset[k];
  p->rotation = s.rotation;
  p->fadeAngle = s.fadeAngle;
  p->fadeRate = s.fadeRate;
  std::memcpy(p->Variable_Alpha.bytes, s.Variable_Alpha, 16);
  return p;
}

void TEffectCorona::TType::UnpatchInit(void* converted) { FreeParams<CoronaParams>(converted); }

void TEffectCorona::TType::LinkGlobalReadRefs(TSFXSequencerInit* init, void* converted) {
  // The offset is that of the native struct, not of the file's block, so this works on the result
  // of PatchInit.
  const int offsets[] = {static_cast<int>(offsetof(CoronaParams, Variable_Alpha))};
  SFXHub_PatchLocalGlobals(init, converted, sizeof(CoronaParams), offsets, 1);
}

TEffect* TEffectCorona::TType::MakeEffect(TEffectCtx& ctx, void* memory) {
  if (memory == nullptr || ctx.pEvent == nullptr || ctx.pEvent->pEffectInit == nullptr) return nullptr;
  return new (memory) TEffectCorona(ctx, static_cast<const CoronaParams*>(ctx.pEvent->pEffectInit));
}

// ---- the corona ----

TEffectCorona::TEffectCorona(TEffectCtx& ctx, const CoronaParams* params) : TEffect(ctx), pParams(params) {
  // The functor is registered by address and carries `this`, so the destructor has to take it out
  // again while the texture is still loaded. If the texture goes first, the callback clears
  // pTexture and the destructor skips the removal.
  m_unloadFN = TULM::Framework::TextureUnloadFunctor{&TEffectCorona::OnTextureUnload, this, nullptr};
  const TSFXSequencerInit* seqInit = pSeq != nullptr ? pSeq->pInit : nullptr;
  if (!params->textureName.IsNull()) {
    pTexture = SFX_GetTexture_FromName(params->textureName, seqInit);
    if (pTexture != nullptr) TULM::Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
  }
  // If both flags are set, adding wins. With neither, the matrix stays as it is and GetPosition
  // applies the offset on each call.
  if ((params->flags & LF::kCoronaOffsetAdded) != 0) {
    for (int k = 0; k < 3; ++k) effectToWorld[3][k] += params->offset[k];
  } else if ((params->flags & LF::kCoronaOffsetWritten) != 0) {
    for (int k = 0; k < 3; ++k) effectToWorld[3][k] = params->offset[k];
  }
  ComputeCombinedMatrix(nullptr);
  hasAlphaVariable = RefDefined(params->Variable_Alpha);
  if (hasAlphaVariable) SFXHub_Variable_Register(&Variable_Alpha, &params->Variable_Alpha);
  coronas.Insert(this, nullptr);
}

TEffectCorona::~TEffectCorona() {
  // The corona leaves the list before it drops its flares, so none can find it again. Each Remove
  // takes the first flare off, which ends the loop, and a flare that is still running looks for
  // another corona in its next Simulate.
  DLListST<TEffectCorona, &TEffectCorona::elem>::Remove(this);
  while (TFlare* f = flares.First()) f->Remove();
  if (pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
  pTexture = nullptr;
  if (hasAlphaVariable) SFXHub_Variable_UnRegister(&Variable_Alpha);
}

void TEffectCorona::OnTextureUnload(ZwTexture*, void* user) { static_cast<TEffectCorona*>(user)->pTexture = nullptr; }

void TEffectCorona::Simulate(float dt) {
  const CoronaParams& P = *pParams;
  // Time is tested before dt is added. With a lifetime of 1 and steps of 0.5, the steps at 0, 0.5
  // and 1 still run and the one at 1.5 ends the corona. A lifetime of zero or less sets no limit.
  if (P.lifetime > 0.0f && time > P.lifetime) effectFlags |= kDone;
  if ((effectFlags & kDone) != 0) {
    effectFlags |= kNotDrawn;
    return;
  }
  effectFlags &= ~kNotDrawn;
  time += dt;
  const float a = hasAlphaVariable ? SFXHub_Variable_GetValue(pSeq, nullptr, &Variable_Alpha) : P.a;
  const float v = a * scaleAlpha * GetLODScale(pSeq != nullptr ? pSeq->currLOD : 1.0f);
  alpha = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN gives 0
}

void TEffectCorona::GetPosition(float (&pos)[4]) const {
  for (int k = 0; k < 3; ++k) pos[k] = combinedMatrix[3][k];
  pos[3] = 1.0f;
  if ((pParams->flags & (LF::kCoronaOffsetAdded | LF::kCoronaOffsetWritten)) != 0) return;
  // The offset lies in the effect's space, as at creation.
  const float* o = pParams->offset;
  // Vectors multiply from the left, so each offset component moves along one row: an offset of (0,
  // 2, 0) moves the point by twice row 1.
  for (int k = 0; k < 3; ++k)
    pos[k] += o[0] * combinedMatrix[0][k] + o[1] * combinedMatrix[1][k] + o[2] * combinedMatrix[2][k];
}

void TEffectCorona::FillInfo(ZwCamera* camera, TSampleInfo& info, float w, float h) const {
  const CoronaParams& P = *pParams;
  // The sprite turns as it crosses the screen: not at all at the centre, and by half a turn times
  // the rotation parameter at the left edge, where dx is w / 2.
  info.angle = P.rotation * kTwoPi * info.dx / w;
  // Falls from 1 at the centre to 0 in the corners. On 640 x 480, the middle of the left edge
  // gives 1 - 4 x 102400 / 640000 = 0.36, squared about 0.13.
  const float b = std::clamp(1.0f - 4.0f * (info.dx * info.dx + info.dy * info.dy) / (w * w + h * h), 0.0f, 1.0f);
  info.burn = b * b;
  info.dirburn = 1.0f;
  int axis = -1;
  // The first flag set wins, in the order X, Y, Z.
  if ((P.flags & LF::kCoronaFacingX) != 0) axis = 0;
  else if ((P.flags & LF::kCoronaFacingY) != 0) axis = 1;
  else if ((P.flags & LF::kCoronaFacingZ) != 0) axis = 2;
  if (axis < 0) return;
  float pos[4], cam[4];
  GetPosition(pos);
  SFX_RenderCtx_GetWorldPosition(camera, cam);
  const float d[3] = {cam[0] - pos[0], cam[1] - pos[1], cam[2] - pos[2]};
  // For a unit axis this is a cosine: 1 when the axis points away from the camera, -1 when it
  // points at it. FLT_MIN keeps the division defined when the camera sits on the corona.
  const float c = -Dot(d, combinedMatrix[axis]) / (Length(d) + FLT_MIN);
  // fadeAngle is compared with that cosine, so it is not in degrees or radians. At 0.5, a cosine
  // of 0.75 gives t = 0.5.
  const float span = 1.0f - P.fadeAngle;
  // A fade angle of 1 leaves no ramp: a step at the angle.
  const float t = span > 0.0f ? std::clamp((c - P.fadeAngle) / span, 0.0f, 1.0f) : (c >= P.fadeAngle ? 1.0f : 0.0f);
  info.dirburn = sfx_func_fade_soft(1.0f - t, P.fadeRate);
}

bool TEffectCorona::Corona_Render(ZwCamera* camera, TSampleInfo& info) {
  if (camera == nullptr) return false;
  const CoronaParams& P = *pParams;
  float a = alpha;
  // Written as a negated test so that a NaN is rejected as well.
  if (!(a >= kCoronaMinAlpha)) return false;
  float pos[4], cam[4], view[4][4];
  GetPosition(pos);
  SFX_RenderCtx_GetWorldPosition(camera, cam);
  float v[3] = {pos[0] - cam[0], pos[1] - cam[1], pos[2] - cam[2]};
  // Slides the point along the line of sight, so its size and depth change but not its place on
  // screen. At 10 units from the camera, an offset of -2 leaves 8.
  if (P.camoffset != 0.0f) {
    float n[3] = {v[0], v[1], v[2]};
    if (Normalise(n))
      for (int k = 0; k < 3; ++k) v[k] += n[k] * P.camoffset;
  }
  SFX_RenderCtx_GetWorld2View(camera, view);
  float p[3];
  // The vector already starts at the camera, so only the rotation part of the view matrix is
  // applied.
  for (int c = 0; c < 3; ++c) p[c] = v[0] * view[0][c] + v[1] * view[1][c] + v[2] * view[2][c];
  // Besides dropping points behind the near plane, this keeps the division by p[2] below away from
  // zero.
  if (!(p[2] > camera->nearPlane)) return false;
  // The chip's eye space has x and z turned from the camera's view.
  float proj[7];
  GXGetProjectionv(proj);
  const float ex = -p[0], ey = p[1], ez = -p[2];
  const float k = 1.0f / p[2];
  const float qx = (proj[1] * ex + proj[2] * ez) * k;
  const float qy = (proj[3] * ey + proj[4] * ez) * k;
  const float qz = (proj[5] * ez + proj[6]) * k;
  float x0, y0, w, h;
  Corona_GetViewport(camera, x0, y0, w, h);
  float sx = 0.5f * proj[1] * w, sy = 0.5f * proj[3] * h;
  // Without the constant-size flag the scale shrinks with distance: 480 pixels per unit become 48
  // at distance 10, and a radius of 0.5 then gives a half width of 24.
  if ((P.flags & LF::kCoronaConstantSize) == 0) {
    sx *= k;
    sy *= k;
  }
  // Maps -1..1 to pixels, with y turned over because screen rows count downwards. On a width of
  // 640, qx = 0.5 lands at 480.
  const float X = 0.5f * (1.0f + qx) * w, Y = 0.5f * (1.0f - qy) * h;
  const float hx = std::fabs(sx * P.radius), hy = std::fabs(sy * P.radius);
  // X and Y are still relative to the viewport here; its origin is added only afterwards, for the
  // drawing position.
  if (!(X + hx >= 0.0f && X - hx <= w && Y + hy >= 0.0f && Y - hy <= h)) return false;
  // Points from the corona to the screen centre, and is zero when the corona sits there.
  info.dx = 0.5f * w - X;
  info.dy = 0.5f * h - Y;
  info.x = X + x0;
  info.y = Y + y0;
  info.sx = sx;
  info.sy = sy;
  // Taken before the burns are applied, since each flare applies them by its own flags. Even with
  // this flag, a corona too faint to pass the alpha tests returns false and its flares are not
  // drawn.
  info.alpha = (P.flags & LF::kCoronaFlaresOpaque) != 0 ? 1.0f : a;
  FillInfo(camera, info, w, h);
  if ((P.flags & LF::kCoronaCentreBurn) != 0) a *= info.burn;
  if ((P.flags & (LF::kCoronaFacingX | LF::kCoronaFacingY | LF::kCoronaFacingZ)) != 0) a *= info.dirburn;
  if (!(a >= kCoronaMinAlpha)) return false;

  Glue_DisableHardwareFog();
  BeginScreenSpace(camera);
  info.sampled = 0;
  if ((P.flags & LF::kCoronaOcclusion) != 0) {
    // Samples before the sprite is drawn, inside the same screen-space bracket. GX depth after the
    // divide runs from -1 at the near plane to 0 at the far plane, so adding 1 gives 0..1.
    Corona_SampleOcclusion(info.x, info.y, qz + 1.0f, hx, hy, (P.flags & LF::kCoronaFixedRegion) != 0, x0 + w,
                           y0 + h);
    info.sampled = 1;
  }
  const float colour[4] = {P.r, P.g, P.b, a};
  AddQuad(ColorOf(color2rgba8(colour)), pTexture, info.x, info.y, hx, hy, info.angle, info.sampled != 0);
  EndScreenSpace(camera);
  Flush_ZwDlStateCache();
  Glue_RestoreHardwareFog();
  return true;
}

void TEffectCorona::Render() {
  if (!(alpha > 1.0f / 127.0f)) return;
  ZwCamera* camera = SFX_GetCurrentCamera();
  TSampleInfo info;
  // Flares depend on the info filled by the sprite's pass, including whether occlusion was
  // sampled, so they are skipped when that pass drew nothing.
  if (!Corona_Render(camera, info) || flares.Empty()) return;
  TFlare::Flare_Render_Begin(camera);
  for (TFlare* f = flares.First(); f != nullptr; f = flares.Next(f)) f->Flare_Render(camera, info);
  TFlare::Flare_Render_End(camera);
}

// ---- the flare type ----

TEffectFlare::TType::TType()
    : TEffectType("Flare", VFXSequenceFormat::TypeCode(".flr"), kNotSubmitted, LF::kFlareVersion) {}

std::uint32_t TEffectFlare::TType::GetParamSize() { return LF::kFlareSize; }

int TEffectFlare::TType::GetEffectSize(void*, int& align) {
  align = 16;
  return static_cast<int>(sizeof(TEffectFlare));
}

void* TEffectFlare::TType::PatchInit(void* params, std::uint32_t bytes) {
  if (params == nullptr || bytes < LF::kFlareSize) return nullptr;
  const auto& s = *static_cast<const LF::Flare*>(params);
  // Refusing other types at load lets Flare_Render treat whatever is not a sprite as a ring or a
  // star.
  if (s.type > LF::kFlareStar) {
    VFXReportChannel().Print("VFX: flare refused: type %u is not a sprite, ring or star\n", unsigned{s.type});
    return nullptr;
  }
  auto* p = NewParams<FlareParams>();
  if (p == nullptr) return nullptr;
  CopyName(p->textureName, s.textureName);
  p->type = s.type;
  p->resolution = s.resolution;
  p->flags = s.flags;
  p->lifetime = s.lifetime;
  p->radius0 = s.radius0;
  p->radius1 = s.radius1;
  p->flareRGBA0 = s.flareRGBA0;
  p->flareRGBA1 = s.flareRGBA1;
  p->flareOffset = s.flareOffset;
  p->scaleFactor = s.scaleFactor;
  p->angleOffset = s.angleOffset;
  p->angleScale = s.angleScale;
  return p;
}

void TEffectFlare::TType::UnpatchInit(void* converted) { FreeParams<FlareParams>(converted); }

TEffect* TEffectFlare::TType::MakeEffect(TEffectCtx& ctx, void* memory) {
  if (memory == nullptr || ctx.pEvent == nullptr || ctx.pEvent->pEffectInit == nullptr) return nullptr;
  return new (memory) TEffectFlare(ctx, static_cast<const FlareParams*>(ctx.pEvent->pEffectInit));
}

// ---- the flare ----

TEffectFlare::TEffectFlare(TEffectCtx& ctx, const FlareParams* params) : TFlare(ctx), pParams(params) {
  m_unloadFN = TULM::Framework::TextureUnloadFunctor{&TEffectFlare::OnTextureUnload, this, nullptr};
  pTexture = SFX_GetTexture_FromName(params->textureName, pSeq != nullptr ? pSeq->pInit : nullptr);
  if (pTexture == nullptr) {
    ctx.bailed = 1;  // the texture is required
    return;
  }
  TULM::Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
}

TEffectFlare::~TEffectFlare() {
  if (pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
  pTexture = nullptr;
}

void TEffectFlare::OnTextureUnload(ZwTexture*, void* user) {
  auto* self = static_cast<TEffectFlare*>(user);
  self->pTexture = nullptr;
  // Unlike a corona, a flare ends when its texture goes; its next Simulate then detaches it.
  self->effectFlags |= kDone;
}

void TEffectFlare::Simulate(float dt) {
  if (pParams->lifetime > 0.0f && time > pParams->lifetime) effectFlags |= kDone;
  if ((effectFlags & kDone) != 0) {
    Remove();
    return;
  }
  // Called on each step, so a flare that started before its corona, or has lost it, attaches as
  // soon as one fits.
  Attach();
  time += dt;
}

void TEffectFlare::Flare_Render(ZwCamera* camera, const TSampleInfo& info) {
  const FlareParams& P = *pParams;
  float a = info.alpha * GetLODScale(pSeq != nullptr ? pSeq->currLOD : 1.0f);
  if ((P.flags & LF::kFlareCentreBurn) != 0) a *= info.burn;
  if ((P.flags & LF::kFlareDirectionBurn) != 0) a *= info.dirburn;
  if (!(a >= kCoronaMinAlpha)) return;
  float x0, y0, w, h;
  Corona_GetViewport(camera, x0, y0, w, h);
  float sx, sy;
  // With this flag the size ignores the corona's distance. Otherwise it follows the corona's own
  // scale, which already holds the division by distance unless that corona has constant size.
  if ((P.flags & LF::kFlareScreenSize) != 0) {
    float px, py;
    ProjectionScale(px, py);
    sx = 0.5f * px * w;
    sy = 0.5f * py * h;
  } else {
    sx = info.sx * P.scaleFactor;
    sy = info.sy * P.scaleFactor;
  }
  float cx, cy;
  FlareCentre(info, P.flareOffset, cx, cy);
  const float r = P.type == LF::kFlareSprite ? std::fabs(P.radius0) : std::max(std::fabs(P.radius0), std::fabs(P.radius1));
  const float ex = std::fabs(r * sx), ey = std::fabs(r * sy);
  // The centre includes the viewport's origin here, so the bounds do too. A horizontal scale above
  // 512 also drops the flare, and the negated tests reject NaN.
  if (!(cx + ex >= x0 && cx - ex <= x0 + w && cy + ey >= y0 && cy - ey <= y0 + h) || !(sx <= 512.0f)) return;
  // The block's own angle is in degrees, while the corona's share is already in radians.
  const float angle = P.angleOffset * (kTwoPi / 360.0f) + P.angleScale * info.angle;
  const bool sampled = info.sampled != 0;
  if (P.type == LF::kFlareSprite) {
    const std::uint32_t c = P.flareRGBA0;
    // Red is in the top byte and alpha in the lowest. An alpha byte of 128 at a = 0.5 gives 64;
    // capping a at 1 keeps the product within a byte.
    const float alphaByte = static_cast<float>(c & 0xFF) * std::min(a, 1.0f);
    const GXColor colour{static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                         static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(alphaByte)};
    AddQuad(colour, pTexture, cx, cy, P.radius0 * sx, P.radius0 * sy, angle, sampled);
    return;
  }
  // Rings and stars hand over both colours unchanged, and the fade goes to FlareStrip as a
  // separate argument.
  FlareElement e;
  e.type = P.type;
  e.resolution = P.resolution;
  e.radius0 = P.radius0;
  e.radius1 = P.radius1;
  e.rgba0 = P.flareRGBA0;
  e.rgba1 = P.flareRGBA1;
  e.flareOffset = P.flareOffset;
  e.angle = angle;
  DrawFlareStrip(FlareStrip(e, cx, cy, sx, sy, a), sampled);
}

}  // namespace TULM::Fulgor

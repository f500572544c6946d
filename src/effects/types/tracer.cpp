/*
 * Moves a streak along a fixed line and draws it as one four-vertex strip. The constructor decodes
 * the block, takes both end points from the sequence's context and bails when the flight would be
 * too short. Each Simulate then works out the two ends of the stretch just covered, with their
 * alpha and radius, and Render only reads those results. An unload callback ends the effect if its
 * texture goes away first.
 */
#include "effects/types/tracer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "console/gx.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/glue/sfx_textures.h"
#include "effects/types/world_draw.h"
#include "foundation/endian.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM {

// Decodes big-endian floats at fixed byte offsets, while the name's bytes are copied as they are.
// The last four of the 64 bytes are not read. On a null block the output is left untouched.
bool TEffectTracerParams::Read(const void* stored, TEffectTracerParams& out) {
  if (stored == nullptr) return false;
  const auto* p = static_cast<const std::uint8_t*>(stored);
  std::memcpy(out.textureName.m_bytes, p, sizeof(out.textureName.m_bytes));
  const auto f = [p](std::size_t at) { return KZ::Endian::big_get_float(p + at); };
  out.speed = f(16);
  for (int i = 0; i < 4; ++i) out.color[i] = f(20 + 4 * static_cast<std::size_t>(i));
  out.alphaStart = f(36);
  out.alphaVel = f(40);
  out.alphaMin = f(44);
  out.alphaMax = f(48);
  out.radiusStart = f(52);
  out.radiusEnd = f(56);
  return true;
}

namespace Tracer {

TEffectTracer::TType TEffectTracer::type;
Fulgor::TEffectType* pEffectType_Tracer = &TEffectTracer::type;

TEffectTracer::TType::TType() : TEffectType("Tracer", Fulgor::VFXSequenceFormat::TypeCode(".tra"), 0, 0, 2048) {}

int TEffectTracer::TType::GetEffectSize(void*, int& alignment) {
  alignment = 16;
  return static_cast<int>(sizeof(TEffectTracer));
}

Fulgor::TEffect* TEffectTracer::TType::MakeEffect(Fulgor::TEffectCtx& ctx, void* memory) {
  if (memory == nullptr) return nullptr;
  const void* block = ctx.pEvent != nullptr ? ctx.pEvent->pEffectInit : nullptr;
  return new (memory) TEffectTracer(ctx, block);
}

void TEffectTracer::TType::FreeEffect(Fulgor::TEffect* effect) {
  // Only the destructor runs here, matching the placement new in MakeEffect; the memory itself is
  // not released.
  if (effect != nullptr) effect->~TEffect();
}

void Open() { Fulgor::TEffectType::AddType(pEffectType_Tracer); }

namespace {
float Distance(const float (&a)[4], const float (&b)[4]) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
}  // namespace

TEffectTracer::TEffectTracer(Fulgor::TEffectCtx& ctx, const void* storedParams) : TEffect(ctx) {
  m_unloadFN = Framework::TextureUnloadFunctor{&TEffectTracer::TextureUnloadFN, this, nullptr};
  Fulgor::VFXContext* context = pSeq != nullptr ? pSeq->pcontext.Get() : nullptr;
  if (context == nullptr || !TEffectTracerParams::Read(storedParams, params)) {
    ctx.bailed = 1;
    return;
  }
  context->GetStart(tracerStart);
  context->GetEnd(tracerEnd);
  startTime = Time::g_simTimeElapsedInSec;
  const float d = Distance(tracerStart, tracerEnd);
  // Written as a negated comparison so that a NaN distance bails too; the speed and lifetime tests
  // below use the same form.
  if (!(d >= kMinDistance)) {
    ctx.bailed = 1;
    return;
  }
  if (!(params.speed >= kMinSpeed)) params.speed = kMinSpeed;
  lifeTime = d / params.speed;
  // For example, 100 units at speed 2000 last 0.05 s and pass, while at speed 4000 they last 0.025
  // s and bail.
  if (!(lifeTime > kMinLifeTime)) {
    ctx.bailed = 1;
    return;
  }
  // A missing texture does not bail: the streak is then drawn with a null texture. The functor is
  // registered by its address inside this object, so the destructor must take it back.
  pTexture = Fulgor::SFX_GetTexture_FromName(params.textureName, pSeq->pInit);
  if (pTexture != nullptr) Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
  curTime = startTime;
}

TEffectTracer::~TEffectTracer() {
  if (pTexture != nullptr) Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
}

void TEffectTracer::TextureUnloadFN(ZwTexture*, void* effect) {
  auto* self = static_cast<TEffectTracer*>(effect);
  // Clearing the pointer also keeps the destructor from removing a functor for a texture that is
  // gone.
  self->pTexture = nullptr;
  self->effectFlags |= kDone;
}

void TEffectTracer::Simulate(float dt) {
  if ((effectFlags & kDone) != 0) return;
  curTime += dt;
  const float head = curTime - startTime;
  // The tail is where the head was one step earlier. With a lifetime of 0.05 s and steps of 0.016
  // s, the first step covers fractions 0 to 0.32 and the second 0.32 to 0.64. The fourth would
  // pass the end, so it stops the effect without drawing a last partial stretch.
  float tail = head - dt;
  if (tail < 0.0f) tail = 0.0f;
  const float headFraction = head / lifeTime;
  const float tailFraction = tail / lifeTime;
  if (headFraction >= kHeadDone) {
    Stop();
    return;
  }
  const TEffectTracerParams& P = params;
  // A linear ramp over flight time, held to the block's limits and then turned into a byte; 0.5
  // gives 127. The upper limit is applied last, so it wins if the two limits cross.
  const auto alpha = [&P](float t) {
    float a = P.alphaStart + P.alphaVel * t;
    if (a < P.alphaMin) a = P.alphaMin;
    if (a > P.alphaMax) a = P.alphaMax;
    const float scaled = 255.0f * a;
    return static_cast<std::uint8_t>(scaled <= 0.0f ? 0.0f : scaled >= 255.0f ? 255.0f : scaled);
  };
  fromColorAlpha = alpha(tail);
  toColorAlpha = alpha(head);
  for (int c = 0; c < 4; ++c) {
    from[c] = tracerStart[c] + (tracerEnd[c] - tracerStart[c]) * tailFraction;
    to[c] = tracerStart[c] + (tracerEnd[c] - tracerStart[c]) * headFraction;
  }
  fromRadius = P.radiusStart * (1.0f - tailFraction) + P.radiusEnd * tailFraction;
  toRadius = P.radiusStart * (1.0f - headFraction) + P.radiusEnd * headFraction;
}

void TEffectTracer::Render() {
  lastVertexCount = 0;
  if ((effectFlags & kDone) != 0) return;
  float eye[4];
  Fulgor::EyePosition(eye);
  const float a[3] = {from[0] - eye[0], from[1] - eye[1], from[2] - eye[2]};
  const float b[3] = {to[0] - eye[0], to[1] - eye[1], to[2] - eye[2]};
  // The cross product of the eye-to-end vectors is perpendicular to the plane through the eye and
  // the streak, so widening along it turns the strip's flat side to the camera.
  float w[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  // Seen end-on (or not moved) there is no direction across the streak.
  if (!(len > 0.0f) || !std::isfinite(len)) return;
  for (float& c : w) c /= len;
  const float wf[3] = {w[0] * fromRadius, w[1] * fromRadius, w[2] * fromRadius};
  const float wt[3] = {w[0] * toRadius, w[1] * toRadius, w[2] * toRadius};
  IM::BContext context;
  IM::PBuilderPCT builder(context, 0);
  builder.SetTexture(pTexture);
  builder.SetBlend(IM::PBuilder::kAdditive);
  builder.SetZWrite(false);
  builder.SetAlphaTest(true, 1);
  // The ramped alpha is given per vertex below, so the colour starts with alpha 1 and the block's
  // fourth colour value is not used here.
  float colour[4] = {params.color[0], params.color[1], params.color[2], 1.0f};
  if (Fulgor::VFXContext* ctx = pSeq != nullptr ? pSeq->pcontext.Get() : nullptr) {
    float scale[4];
    ctx->GetColorScale(scale);
    for (int c = 0; c < 4; ++c) colour[c] *= scale[c];
  }
  builder.SetColor(colour);
  Fulgor::SetBuilderIdentity(builder);
  const float fa = static_cast<float>(fromColorAlpha) / 255.0f, ta = static_cast<float>(toColorAlpha) / 255.0f;
  builder.Begin(GX_TRIANGLESTRIP);
  // Vertices go in pairs across the streak, as a strip needs: U runs from side to side, V from 0
  // at the tail to 1 at the head.
  builder.Vert(from[0] + wf[0], from[1] + wf[1], from[2] + wf[2], fa, 0.0f, 0.0f);
  builder.Vert(from[0] - wf[0], from[1] - wf[1], from[2] - wf[2], fa, 1.0f, 0.0f);
  builder.Vert(to[0] + wt[0], to[1] + wt[1], to[2] + wt[2], ta, 0.0f, 1.0f);
  builder.Vert(to[0] - wt[0], to[1] - wt[1], to[2] - wt[2], ta, 1.0f, 1.0f);
  lastVertexCount = builder.n;
  builder.End();
}

}  // namespace Tracer
}  // namespace TULM

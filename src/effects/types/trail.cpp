/*
 * Records a moving path as a ring of samples and draws it as a ribbon. Simulate ages the trail,
 * shrinks its allowed length and calls AddSample, which merges, appends and trims so that at most
 * trailRes samples stay live. Render walks the ring from newest to oldest and widens each sample
 * into two vertices. Sample lengths are running totals along the path, so merging, trimming,
 * fading and texturing all work on differences between them. The ring lies directly behind the
 * object in the same allocation, which ties EffectSize to the constructor.
 */
#include "effects/types/trail.h"

#include <cmath>

#include "console/gx.h"
#include "effects/core/sequencer.h"
#include "effects/core/shaping_functions.h"
#include "effects/glue/sfx_random.h"
#include "effects/glue/sfx_textures.h"
#include "effects/types/particle_system.h"
#include "effects/types/world_draw.h"
#include "effects/types/world_math.h"

namespace TULM::Fulgor {

namespace WM = WorldMath;
namespace WF = WorldFormat;

TEffectTrail::TType TEffectTrail::s_type("Trail", 0);

namespace {

// Moves a sample in place towards another, running length included, so the result still fits
// between its neighbours.
void Lerp(TSample& a, const TSample& b, float t) {
  for (int c = 0; c < 3; ++c) {
    a.p0[c] += t * (b.p0[c] - a.p0[c]);
    a.p1[c] += t * (b.p1[c] - a.p1[c]);
  }
  a.alpha += t * (b.alpha - a.alpha);
  a.length += t * (b.length - a.length);
}

float Distance(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return Vec3::Length(d);
}

}  // namespace

const char* TEffectTrail::CheckParams(Params& p) {
  if (p.trailRes < 2) return "a trail keeps at least 2 samples";
  // 3 lies past the three matrix rows that AddSample accepts as an axis, so it selects no edge.
  if (p.alignAxis < 0) p.alignAxis = 3;
  return nullptr;
}

int TEffectTrail::EffectSize(const Params& p) {
  // The record is rounded up to 16 bytes before the samples start. The constructor repeats this
  // rounding to find pSamples, so both must change together. The extra slot lets a new sample be
  // written while trailRes others are still live.
  const int record = (static_cast<int>(sizeof(TEffectTrail)) + 15) & ~15;
  return record + (p.trailRes + 1) * static_cast<int>(sizeof(TSample));
}

TEffectTrail::TEffectTrail(TEffectCtx& ctx, Params* params)
    : TEffect(ctx),
      pParams(params),
      pSamples(reinterpret_cast<TSample*>(reinterpret_cast<std::uint8_t*>(this) +
                                          ((sizeof(TEffectTrail) + 15) & ~std::size_t{15}))) {
  m_unloadFN = TULM::Framework::TextureUnloadFunctor{&TEffectTrail::OnTextureUnload, this, nullptr};
  m_unloadFN2 = TULM::Framework::TextureUnloadFunctor{&TEffectTrail::OnTexture2Unload, this, nullptr};
  for (int i = 0; i < Slots(); ++i) pSamples[i] = TSample{};
  const TSFXSequencerInit* init = pSeq != nullptr ? pSeq->pInit : nullptr;
  if (!pParams->textureName.IsNull()) {
    pTexture = SFX_GetTexture_FromName(pParams->textureName, init);
    // The main texture is required once it is named, whereas a missing second texture is
    // tolerated.
    if (pTexture == nullptr) {
      ctx.bailed = 1;
      return;
    }
    TULM::Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
  }
  if (!pParams->dualTextureName.IsNull()) {
    pTexture2 = SFX_GetTexture_FromName(pParams->dualTextureName, init);
    if (pTexture2 != nullptr) TULM::Framework::AddTextureUnloadFunctor(pTexture2, &m_unloadFN2);
  }
  Reset();
  curU_InitialUOffset = (pParams->flags & WF::kTrailRandomU) != 0 ? SFX_Misc_Rand2f() : 0.0f;
  Mat44Identity(effectToWorld);
  // With either flag the offset goes into the effect's own matrix, and AddSample then leaves it
  // out so that it is not applied twice.
  if ((pParams->flags & WF::kTrailOffsetAdded) != 0) {
    for (int c = 0; c < 3; ++c) effectToWorld[3][c] += pParams->offset[c];
  } else if ((pParams->flags & WF::kTrailOffsetWritten) != 0) {
    for (int c = 0; c < 3; ++c) effectToWorld[3][c] = pParams->offset[c];
  }
  SFXHub_Variable_Register(&Variable_Alpha, &pParams->Variable_Alpha);
  fadeOutRemainingTime = -1.0f;
}

TEffectTrail::~TEffectTrail() {
  if (pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
  if (pTexture2 != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture2, &m_unloadFN2);
  SFXHub_Variable_UnRegister(&Variable_Alpha);
}

void TEffectTrail::OnTextureUnload(ZwTexture*, void* user) {
  auto* self = static_cast<TEffectTrail*>(user);
  self->pTexture = nullptr;
  self->effectFlags |= kDone;
}

void TEffectTrail::OnTexture2Unload(ZwTexture*, void* user) {
  auto* self = static_cast<TEffectTrail*>(user);
  self->pTexture2 = nullptr;
  self->effectFlags |= kDone;
}

void TEffectTrail::Reset() {
  effectFlags &= ~kDone;
  time = 0.0f;
  // This is the empty ring: no samples, and no valid newest slot until AddSample stores one.
  iFirst = 0;
  iLast = -1;
  iNumber = 0;
  curU = 0.0f;
  totLength = pParams->length;
}

void TEffectTrail::HandleLostEmitter() {
  if ((pParams->flags & WF::kTrailFadeAtLoss) == 0) return;
  // Starts the countdown that Simulate runs down before ending the effect; the initial -1 means no
  // countdown is running.
  fadeOutRemainingTime = pParams->fadeOutTimeAtHeadLoss > 0.0f ? pParams->fadeOutTimeAtHeadLoss : 0.125f;
}

void TEffectTrail::Simulate(float dt) {
  const Params& P = *pParams;
  if ((effectFlags & kDone) != 0) return;
  time += dt;
  totLength -= P.lengthShrink * dt;
  if (fadeOutRemainingTime > 0.0f) {
    fadeOutRemainingTime -= dt;
    if (fadeOutRemainingTime < 0.0f) {
      fadeOutRemainingTime = 0.0f;
      effectFlags |= kDone;
    }
  }
  if ((P.lifetime > 0.0f && time > P.lifetime) || totLength <= kMinSegment) effectFlags |= kDone;
  if ((effectFlags & kDone) != 0) return;
  AddSample();
  curU = P.speedU * time + curU_InitialUOffset;
  if ((P.flags & WF::kTrailUScroll) == 0) {
    // Snaps U to whole texture frames. With nbFramesU 4 and oonbFramesU 0.25, a curU of 1.6 has
    // the fraction 0.6, gives frame 2 and becomes 0.5.
    curU = P.oonbFramesU * static_cast<float>(FloatToInt(P.nbFramesU * WM::Frac(curU)));
  }
  if ((P.flags & WF::kTrailFromContext) != 0 && pSeq != nullptr && iNumber > 0) {
    float pos[4];
    pSeq->GetPosition(pos);
    // Grows the sequence's radius to reach the farthest live sample, since the ribbon can stretch
    // well beyond the sequence's position.
    float r = pSeq->pInit != nullptr ? pSeq->pInit->MaxRadius() : 0.0f;
    for (int k = 0, i = iFirst; k < iNumber; ++k, i = Next(i)) {
      const float d = Distance(pos, pSamples[i].p0);
      if (d > r) r = d;
    }
    pSeq->rad = r;
  }
}

void TEffectTrail::AddSample() {
  const Params& P = *pParams;
  float minSeg = kMinSegment;
  if (iNumber < P.trailRes && iNumber > 1) {
    // Spreads the length still to be covered over the free samples, so that a slow mover does not
    // use up the ring on tiny steps. With totLength 10, a kept span of 4, trailRes 11 and 6
    // samples, the spacing is 6 / 5 = 1.2.
    const float m = (totLength - (Newest().length - Oldest().length)) / static_cast<float>(P.trailRes - iNumber);
    if (m > minSeg) minSeg = m;
  }
  TSample s{};
  s.alpha = 1.0f;
  if ((P.flags & WF::kTrailFromContext) != 0) {
    if (pSeq == nullptr || !pSeq->pcontext) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 1.0f}, b[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    s.alpha = pSeq->pcontext->GetTrailVerts(a, b);
    for (int c = 0; c < 3; ++c) {
      // Stores the middle and the half-width vector, so p0 plus and minus p1 give back the two
      // edge points.
      s.p0[c] = 0.5f * (a[c] + b[c]);
      s.p1[c] = b[c] - s.p0[c];
    }
  } else {
    const bool placed = (P.flags & (WF::kTrailOffsetAdded | WF::kTrailOffsetWritten)) != 0;
    for (int c = 0; c < 3; ++c) {
      s.p0[c] = combinedMatrix[3][c] + (placed ? 0.0f : P.offset[c]);
      s.p1[c] = P.alignAxis < 3 ? combinedMatrix[P.alignAxis][c] : 0.0f;
    }
  }
  const int next = iNumber == 0 ? 0 : Next(iLast);
  if (iNumber == 0) {
    iFirst = 0;
    iLast = -1;
  }
  TSample* newest = iNumber > 0 ? &pSamples[iLast] : nullptr;
  s.length = newest != nullptr ? newest->length + Distance(s.p0, newest->p0) : 0.0f;
  // Without a stored edge, p1 holds the path's direction instead. The newest sample gets the
  // vector from its previous neighbour to the new point, which smooths the bend; Render normalises
  // the result, so mostly the direction counts.
  if ((P.flags & WF::kTrailStoredEdge) == 0 && newest != nullptr) {
    if (iNumber >= 2) {
      const TSample& previous = pSamples[Prev(iLast)];
      for (int c = 0; c < 3; ++c) {
        s.p1[c] = s.p0[c] - newest->p0[c];
        newest->p1[c] = (newest->p0[c] - previous.p0[c]) + s.p1[c];
      }
    } else {
      for (int c = 0; c < 3; ++c) s.p1[c] = newest->p1[c] = s.p0[c] - newest->p0[c];
    }
  }
  // The newest sample stays provisional until it is minSeg beyond the one before it. While the new
  // point is also too close, it simply replaces the newest.
  if (iNumber >= 2) {
    const TSample& previous = pSamples[Prev(iLast)];
    if (newest->length < previous.length + minSeg) {
      if (s.length <= previous.length + minSeg) {
        *newest = s;
        return;
      }
      // The new point is far enough, so the newest slides towards it until it sits exactly minSeg
      // past its neighbour. With lengths 5, 5.4 and 6.4 and minSeg 1, t is 0.6 and the newest
      // moves to 6. The divisor is positive because the new length is beyond that mark and the
      // newest is short of it.
      const float t = (minSeg - (newest->length - previous.length)) / (s.length - newest->length);
      Lerp(*newest, s, t);
    }
    // Three invisible samples in a row need no extra slot, so the middle one is replaced.
    if (s.alpha < WM::kInvisible && newest->alpha < WM::kInvisible && previous.alpha < WM::kInvisible) {
      *newest = s;
      return;
    }
  }
  if ((P.flags & WF::kTrailStopAtLength) != 0 && iNumber > 0 && s.length - Oldest().length > totLength) return;
  pSamples[next] = s;
  iLast = static_cast<std::int16_t>(next);
  // Beyond trailRes the oldest sample gives way, which frees the spare slot for the next call.
  if (++iNumber > P.trailRes) {
    iFirst = static_cast<std::int16_t>(Next(iFirst));
    --iNumber;
  }
  // Keep the length: drop the oldest past it and revive the last dropped
  // as a partial sample.
  int dropped = -1;
  while (iNumber > 0 && Newest().length > Oldest().length + totLength) {
    dropped = iFirst;
    iFirst = static_cast<std::int16_t>(Next(iFirst));
    --iNumber;
  }
  if (dropped >= 0 && iNumber > 0) {
    TSample& d = pSamples[dropped];
    const float span = Oldest().length - d.length;
    // Dropping only moved iFirst, so the sample's data is still there to be moved to the exact
    // cut. With totLength 10, the newest at 25, the dropped one at 14 and the oldest at 16, t is
    // 0.5, which puts the tail at 15.
    const float t = span != 0.0f ? ((Newest().length - totLength) - d.length) / span : 0.0f;
    if (t > 0.001f && t < 0.999f) {
      Lerp(d, Oldest(), t);
      iFirst = static_cast<std::int16_t>(dropped);
      ++iNumber;
    }
  }
}

void TEffectTrail::Render() {
  lastVertexCount = 0;
  lastStripCount = 0;
  const Params& P = *pParams;
  if (iNumber < 2) return;
  float alpha = P.A;
  if (VariableDefined(Variable_Alpha)) alpha *= SFXHub_Variable_GetValue(pSeq, nullptr, &Variable_Alpha);
  if (fadeOutRemainingTime >= 0.0f && P.fadeOutTimeAtHeadLoss > 0.0f)
    alpha *= fadeOutRemainingTime / P.fadeOutTimeAtHeadLoss;
  if (!(alpha > WM::kInvisible)) return;
  IM::BContext context;
  IM::PBuilderPCT builder(context, static_cast<std::uint32_t>(P.flags) & 0x20u);
  builder.SetTexture(pTexture, pTexture2);
  const float colour[4] = {P.R, P.G, P.B, alpha};
  builder.SetColor(colour);
  SetBuilderIdentity(builder);
  SetBuilderBlend(builder, P.blendType);
  float eye[4];
  EyePosition(eye);
  const float head = Newest().length;
  const float span = head - Oldest().length;
  // Scales distance behind the head to 0 at the newest sample and 1 at the oldest; a trail of no
  // length uses 0 throughout.
  const float k = span > 0.0f ? 1.0f / span : 0.0f;
  const float u0 = curU, u1 = curU + P.oonbFramesU;
  float density = P.densityV;
  if ((P.flags & WF::kTrailVPerLength) != 0) density *= k;
  float offset = WM::Frac(P.speedV * time);
  // Subtracting this cancels the head's length in v below, so V follows each sample's own running
  // length. With kTrailVFree, V is measured from the moving head instead.
  if ((P.flags & WF::kTrailVFree) == 0) offset -= density * head;
  int slot = iLast;
  int remaining = iNumber;
  while (remaining > 1) {
    // Splits the ribbon into strips that share one sample, so there is no gap between them. 20
    // samples give runs of 8, 8 and 6, after which one remains and the loop ends.
    const int run = remaining < kRunSamples ? remaining : kRunSamples;
    builder.Begin(GX_TRIANGLESTRIP);
    int s = slot;
    for (int n = 0; n < run; ++n, s = Prev(s)) {
      const TSample& sample = pSamples[s];
      const float t = (head - sample.length) * k;
      const float v = density * (head - sample.length) + offset;
      const float a = sample.alpha * sfx_func_inout(t, P.fadeHeadEnd, P.fadeTailStart, 1.0f);
      const float r = (1.0f - t) * P.headRadius + t * P.tailRadius;
      float e[3];
      if ((P.flags & WF::kTrailStoredEdge) != 0) {
        for (int c = 0; c < 3; ++c) e[c] = sample.p1[c] * r;
      } else {
        const float toEye[3] = {sample.p0[0] - eye[0], sample.p0[1] - eye[1], sample.p0[2] - eye[2]};
        // The side vector is perpendicular to both the view ray and the path direction, which
        // turns the ribbon to the camera.
        Vec3::Cross(e, toEye, sample.p1);
        const float L = Vec3::Length(e);
        float scale = r;
        // Looking almost along the path leaves no clear side direction, so the width eases to zero
        // instead of jumping: L of 5e-7 gives x 0.5 and half the radius.
        if (L < 1e-6f) {
          const float x = 1e6f * L;
          scale = r * (3.0f - 2.0f * x) * x * x;
        }
        for (int c = 0; c < 3; ++c) e[c] = L > 0.0f ? e[c] / L * scale : 0.0f;
      }
      builder.Vert(sample.p0[0] + e[0], sample.p0[1] + e[1], sample.p0[2] + e[2], a, u0, v);
      builder.Vert(sample.p0[0] - e[0], sample.p0[1] - e[1], sample.p0[2] - e[2], a, u1, v);
    }
    lastVertexCount += builder.n;
    ++lastStripCount;
    builder.End();
    // The next run starts at this run's last sample.
    for (int n = 0; n < run - 1; ++n) slot = Prev(slot);
    remaining -= run - 1;
  }
}

}  // namespace TULM::Fulgor

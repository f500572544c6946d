/*
 * Works out the size and strength of a distortion over its life and links visible ones into a
 * shared singly linked list. Simulate computes the values, Render reads them to decide on linking,
 * and the destructor takes the object out again. A texture is optional; while one is held, an
 * unload callback ends the effect when it goes away.
 */
#include "effects/types/distortion.h"

#include "effects/core/sequencer.h"
#include "effects/core/shaping_functions.h"
#include "effects/glue/sfx_textures.h"
#include "effects/types/world_math.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;

TEffectDistortion::TType TEffectDistortion::s_type("Distortion", 0);
TEffectDistortion* TEffectDistortion::pFirst_Distort = nullptr;

TEffectDistortion::TEffectDistortion(TEffectCtx& ctx, Params* params)
    : TEffect(ctx), pParams(params), size(params->SizeInitial) {
  m_unloadFN = TULM::Framework::TextureUnloadFunctor{&TEffectDistortion::OnTextureUnload, this, nullptr};
  Mat44Identity(effectToWorld);
  if ((pParams->flags & WF::kDistortionOffsetAdded) != 0) {
    for (int c = 0; c < 3; ++c) effectToWorld[3][c] += pParams->offset[c];
  } else if ((pParams->flags & WF::kDistortionOffsetWritten) != 0) {
    for (int c = 0; c < 3; ++c) effectToWorld[3][c] = pParams->offset[c];
  }
  if (!pParams->textureName.IsNull()) {
    pTexture = SFX_GetTexture_FromName(pParams->textureName, pSeq != nullptr ? pSeq->pInit : nullptr);
    if (pTexture == nullptr) {
      // pTexture is still null here, so the destructor does not remove a functor that was never
      // added.
      ctx.bailed = 1;
      return;
    }
    TULM::Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
  }
}

TEffectDistortion::~TEffectDistortion() {
  if (pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
  // Nothing may find a freed request in the list.
  for (TEffectDistortion** p = &pFirst_Distort; *p != nullptr; p = &(*p)->pNext_Distort) {
    if (*p == this) {
      *p = pNext_Distort;
      break;
    }
  }
}

void TEffectDistortion::OnTextureUnload(ZwTexture*, void* user) {
  auto* self = static_cast<TEffectDistortion*>(user);
  // With the pointer cleared, the destructor no longer touches the unloaded texture.
  self->pTexture = nullptr;
  self->effectFlags |= kDone;
}

float TEffectDistortion::AlphaScale() const {
  return alphaScale * GetLODScale(pSeq != nullptr ? pSeq->currLOD : 1.0f);
}

void TEffectDistortion::Simulate(float dt) {
  const Params& P = *pParams;
  if (P.lifetime > 0.0f && time > P.lifetime) {
    effectFlags |= kDone;
    return;
  }
  // Values are taken before dt is added, so the first step uses time 0.
  size = sfx_func_isd(time, P.SizeInitial, P.SizeSpeed, P.SizeDrag);
  if (size > P.SizeMax) size = P.SizeMax;
  amp = sfx_func_ir0d_clamped(time, P.AmpIn, P.AmpInRate, P.Amp0, P.AmpDelta, 0.0f, P.AmpMax);
  time += dt;
}

void TEffectDistortion::Render() {
  // The negated comparison also rejects a NaN strength. Inserting an object twice could make the
  // list point back at itself, which linked prevents.
  if (linked || !(amp * AlphaScale() > WorldMath::kInvisible)) return;
  pNext_Distort = pFirst_Distort;
  pFirst_Distort = this;
  linked = true;
}

}  // namespace TULM::Fulgor

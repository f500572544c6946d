/*
 * Counts a lifetime down in Simulate and raises kDone once none is left; Stop forces that state
 * and Reset leaves it.
 */
#include "effects/types/template_effect.h"

#include <cstring>

namespace TULM::Fulgor {

TEffectTemplate::TType TEffectTemplate::s_type("Template", 0);

TEffectTemplate::TEffectTemplate(TEffectCtx& ctx, Params* params) : TEffect(ctx), lifetime(params->lifetime) {
  std::memcpy(printMsg, params->printMsg.c, sizeof printMsg);
  // The copy fills the whole array, so the last byte is overwritten to end the text.
  printMsg[sizeof printMsg - 1] = '\0';
}

void TEffectTemplate::Simulate(float dt) {
  if (lifetime > 0.0f) lifetime -= dt;
  if (lifetime <= 0.0f) effectFlags |= kDone;
}

void TEffectTemplate::Stop() {
  lifetime = 0.0f;
  effectFlags |= kDone;
}

void TEffectTemplate::Reset() {
  lifetime = 2.0f;
  effectFlags &= ~kDone;
}

}  // namespace TULM::Fulgor

/*
 * Converts the stored light block into LightParams and runs one engine light from it. MakeEffect
 * constructs a TEffectLight over the converted record, which the effect points to and doesn't
 * copy, so the record must outlive it. The constructor creates and places the light, Simulate
 * moves and recolours it as time advances, and the destructor gives it back.
 */
#include "effects/types/light_effect.h"

#include <cstring>
#include <new>

#include "effects/core/sequencer.h"
#include "effects/core/shaping_functions.h"
#include "effects/core/vfx_manager.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/glue/game_glue.h"
#include "effects/types/light_format.h"
#include "engine/core/light.h"

namespace TULM::Fulgor {

namespace LF = LightFormat;

TEffectLight::TType TEffectLight::s_type;

TEffectLight::TType::TType() : TEffectType("Light", VFXSequenceFormat::TypeCode(".lit"), 0, LF::kLightVersion) {}

std::uint32_t TEffectLight::TType::GetParamSize() { return LF::kLightSize; }

int TEffectLight::TType::GetEffectSize(void*, int& align) {
  align = 16;
  return static_cast<int>(sizeof(TEffectLight));
}

// The scalar fields are stored as BE values and become native on assignment, while the variable
// reference is a plain byte array and is copied as it stands. UnpatchInit frees the same size that
// is allocated here.
void* TEffectLight::TType::PatchInit(void* params, std::uint32_t bytes) {
  if (params == nullptr || bytes < LF::kLightSize) return nullptr;
  const auto& s = *static_cast<const LF::Light*>(params);
  void* memory = VFXManager_MemAlloc(sizeof(LightParams), 8);
  if (memory == nullptr) return nullptr;
  auto* p = new (memory) LightParams{};
  p->flags = s.flags;
  p->lifetime = s.lifetime;
  p->radius = s.radius;
  for (int k = 0; k < 3; ++k) p->offset[k] = s.offset[k];
  p->IntensityIn = s.IntensityIn;
  p->IntensityInRate = s.IntensityInRate;
  p->Intensity0 = s.Intensity0;
  p->IntensityDelta = s.IntensityDelta;
  p->IntensityMax = s.IntensityMax;
  p->red = s.red;
  p->green = s.green;
  p->blue = s.blue;
  std::memcpy(p->Variable_Intensity.bytes, s.Variable_Intensity, 16);
  p->falloff = s.falloff;
  return p;
}

void TEffectLight::TType::UnpatchInit(void* converted) {
  if (converted == nullptr) return;
  static_cast<LightParams*>(converted)->~LightParams();
  VFXManager_MemFree(converted, sizeof(LightParams));
}

// Works on the converted record, so the offset is that of LightParams and not of the stored block.
void TEffectLight::TType::LinkGlobalReadRefs(TSFXSequencerInit* init, void* converted) {
  const int offsets[] = {static_cast<int>(offsetof(LightParams, Variable_Intensity))};
  SFXHub_PatchLocalGlobals(init, converted, sizeof(LightParams), offsets, 1);
}

TEffect* TEffectLight::TType::MakeEffect(TEffectCtx& ctx, void* memory) {
  if (memory == nullptr || ctx.pEvent == nullptr || ctx.pEvent->pEffectInit == nullptr) return nullptr;
  return new (memory) TEffectLight(ctx, static_cast<const LightParams*>(ctx.pEvent->pEffectInit));
}

TEffectLight::TEffectLight(TEffectCtx& ctx, const LightParams* params) : TEffect(ctx), pParams(params) {
  // Either flag puts the offset into the matrix here, so GetPosition must not add it again; if
  // both are set, adding wins. With neither flag, GetPosition applies the offset along the
  // effect's own axes.
  if ((params->flags & LF::kLightOffsetAdded) != 0) {
    for (int k = 0; k < 3; ++k) effectToWorld[3][k] += params->offset[k];
  } else if ((params->flags & LF::kLightOffsetWritten) != 0) {
    for (int k = 0; k < 3; ++k) effectToWorld[3][k] = params->offset[k];
  }
  ComputeCombinedMatrix(nullptr);
  light = SFX_Light_Create(zpLIGHTPOINT, static_cast<int>(params->flags & LF::kLightOption));
  // Leaves before the variable is registered; hasVariable is still false, so the destructor
  // unregisters nothing.
  if (light == nullptr) {
    ctx.bailed = 1;
    return;
  }
  float pos[4];
  GetPosition(pos);
  SFX_Light_SetPosition(light, pos);
  radius = params->radius;
  SFX_Light_SetRadius(light, radius);
  SFX_Light_SetFalloff(light, params->falloff);
  for (const std::uint8_t b : params->Variable_Intensity.bytes) hasVariable = hasVariable || b != 0;
  if (hasVariable) SFXHub_Variable_Register(&Variable, &params->Variable_Intensity);
  colour[0] = params->red;
  colour[1] = params->green;
  colour[2] = params->blue;
  colour[3] = 1.0f;
  SFX_Light_SetColor(light, colour);
}

TEffectLight::~TEffectLight() {
  SFX_Light_Destroy(light);
  light = nullptr;
  if (hasVariable) SFXHub_Variable_UnRegister(&Variable);
}

void TEffectLight::GetPosition(float (&pos)[4]) const {
  for (int k = 0; k < 3; ++k) pos[k] = combinedMatrix[3][k];
  pos[3] = 1.0f;
  if ((pParams->flags & (LF::kLightOffsetAdded | LF::kLightOffsetWritten)) != 0) return;
  const float* o = pParams->offset;
  // The offset is turned by the combined matrix: (0, 2, 0) with row 1 at (0, 0, 1) moves the light
  // by (0, 0, 2).
  for (int k = 0; k < 3; ++k)
    pos[k] += o[0] * combinedMatrix[0][k] + o[1] * combinedMatrix[1][k] + o[2] * combinedMatrix[2][k];
}

void TEffectLight::Reset() {
  // Time has to go back along with the flag, or the next Simulate would find the lifetime exceeded
  // and set kDone again.
  time = 0.0f;
  effectFlags &= ~kDone;
}

void TEffectLight::Simulate(float dt) {
  const LightParams& P = *pParams;
  float pos[4];
  GetPosition(pos);
  SFX_Light_SetPosition(light, pos);
  // Compared before dt is added: with a lifetime of 1 and steps of 0.5, the calls at 0, 0.5 and 1
  // still run and the one at 1.5 ends it. A lifetime of 0 never expires. The position is set
  // above, so a finished light still follows its effect.
  if (P.lifetime > 0.0f && time > P.lifetime) effectFlags |= kDone;
  if ((effectFlags & kDone) != 0) return;
  float I = sfx_func_ir0d_clamped(time, P.IntensityIn, P.IntensityInRate, P.Intensity0, P.IntensityDelta, 0.0f,
                                  P.IntensityMax);
  if (hasVariable) I *= SFXHub_Variable_GetValue(pSeq, nullptr, &Variable);
  // Intensity reaches the light only through its colour; the radius stays fixed. With red 0.8, a
  // curve value of 0.5, a variable of 0.5 and a LOD scale of 1, the light gets red 0.2.
  I *= GetLODScale(pSeq != nullptr ? pSeq->currLOD : 1.0f);
  colour[0] = P.red * I;
  colour[1] = P.green * I;
  colour[2] = P.blue * I;
  SFX_Light_SetColor(light, colour);
  time += dt;
}

}  // namespace TULM::Fulgor

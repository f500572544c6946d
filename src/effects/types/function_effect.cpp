/*
 * Evaluates a curve over time and scales it into the range the parameters ask for. _Setup works
 * out the scale and shift once, Curve gives the raw shape, and _GetValue combines them for both
 * Simulate and GetValue. Simulate stores the value in a registered global, unless the block was
 * marked as written; then no global is held and readers call GetValue.
 */
#include "effects/types/function_effect.h"

#include <cmath>

#include "effects/core/shaping_functions.h"
#include "effects/glue/sfx_random.h"

namespace TULM::Fulgor {

namespace WF = WorldFormat;

TEffectFunction::TType TEffectFunction::s_type("Function", 0);

int TEffectFunction::TType::GetGlobalWriteRef(const VFXName_& name, void* params) {
  auto* p = static_cast<Params*>(params);
  if (p == nullptr || !(p->nameID == name)) return 0;
  // The constructor tests this mark, so it affects only effects created after it is set.
  p->Flags |= WF::kFunctionWritten;
  return 1;
}

TEffectFunction::TEffectFunction(TEffectCtx& ctx, Params* params) : TEffect(ctx), pParams(params) {
  if ((pParams->Flags & WF::kFunctionWritten) == 0) {
    pGlobal = SFXGlobal_Register(&pParams->nameID);
    if (pGlobal == nullptr) {
      ctx.bailed = 1;
      return;
    }
  }
  TimeOffset = pParams->TimeShift;
  if ((pParams->Flags & WF::kFunctionRandomStart) != 0) TimeOffset *= SFX_Misc_Rand2f();
  Time = TimeOffset;
  _Setup();
}

TEffectFunction::~TEffectFunction() {
  if (pGlobal != nullptr) SFXGlobal_UnRegister(pGlobal);
}

void TEffectFunction::_Setup() {
  const Params& P = *pParams;
  // The noise case below measures the raw curve through _GetValue, which needs scale 1 and shift 0
  // at that point.
  Amplitude = 1.0f;
  AmplitudeShift = 0.0f;
  switch (P.Type) {
    case kSine:
    case kTriangle:
      Amplitude = (P.fMax - P.fMin) * 0.5f;
      AmplitudeShift = P.fMin + Amplitude;
      break;
    case kNoise: {
      ParamA = 1.0f + P.TuneValue;
      ParamB = 2.0f + P.TuneValue;
      ParamC = 3.0f + P.TuneValue;
      if (P.TimeRange > 0.0f) {
        float lo = 100000.0f, hi = -100000.0f;
        // The range of the noise is found from 21 evenly spaced samples, so values between them
        // may go slightly past the limits. With lo -0.4, hi 0.6 and a target of 0..2, the scale is
        // 2 and the shift 0.8.
        for (int i = 0; i <= 20; ++i) {
          const float v = _GetValue(static_cast<float>(i) * P.TimeRange / 20.0f);
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
        if (hi > lo) {
          Amplitude = (P.fMax - P.fMin) / (hi - lo);
          AmplitudeShift = P.fMin - Amplitude * lo;
        }
      }
      break;
    }
    case kRamp:
      // Equal clamps keep the scale at 1 rather than dividing by zero, and the result is then
      // fMin.
      if (P.fClampMax != P.fClampMin) Amplitude = (P.fMax - P.fMin) / (P.fClampMax - P.fClampMin);
      AmplitudeShift = P.fMin - Amplitude * P.fClampMin;
      break;
    case kPower:
      Amplitude = P.fMax - P.fMin;
      AmplitudeShift = P.fMin;
      break;
    default:
      break;
  }
}

float TEffectFunction::Curve(float x) const {
  const Params& P = *pParams;
  switch (P.Type) {
    case kSine:
      return std::sin(6.28318531f * x);
    case kNoise:
      return SFX_PerlinNoise_ComputeABC(ParamA, ParamB, ParamC, x);
    case kTriangle:
      if (x <= 0.25f) return 4.0f * x;
      if (x <= 0.5f) return 1.0f - 4.0f * (x - 0.25f);
      if (x <= 0.75f) return -4.0f * (x - 0.5f);
      return 4.0f * (x - 0.75f) - 1.0f;
    case kRamp:
      return sfx_func_ir0d_clamped(x, P.fIn, P.fInRate, P.fOut, P.fOutRate, P.fClampMin, P.fClampMax);
    case kPower: {
      const float t = P.TuneValue;
      // Converting a float beyond the int range is undefined, so such values and NaN become 0. At
      // x = 0.5, a TuneValue of 1.7 gives n = 1 and 0.5 squared = 0.25, while -1 gives 1 - 0.25 =
      // 0.75.
      const int n = t >= -1e9f && t <= 1e9f ? static_cast<int>(t) : 0;
      if (t > 0.0f) return std::pow(1.0f - x, static_cast<float>(n + 1));
      return 1.0f - std::pow(x, static_cast<float>((n < 0 ? -n : n) + 1));
    }
    default:
      return 0.0f;
  }
}

float TEffectFunction::_GetValue(float t) const {
  const int kind = pParams->Type;
  if (kind < kSine || kind > kPower) return 0.0f;
  const float x = pParams->TimeRange != 0.0f ? t / pParams->TimeRange : 0.0f;
  return Amplitude * Curve(x) + AmplitudeShift;
}

void TEffectFunction::Simulate(float dt) {
  if ((effectFlags & kDone) != 0) return;
  const Params& P = *pParams;
  if (pGlobal != nullptr) pGlobal->fV = _GetValue(Time);
  if ((P.Flags & WF::kFunctionRandomFlow) != 0) {
    // The factor turns negative once the random number passes 2/3, so time can also run backwards.
    Time += P.TimeRange != 0.0f ? dt * (2.0f - 3.0f * SFX_Misc_Rand2f()) / P.TimeRange : 0.0f;
  } else {
    Time += dt;
  }
  if (Time > P.TimeRange) {
    if ((P.Flags & WF::kFunctionLoop) != 0 && P.TimeRange > 0.0f) {
      // Subtracting the range keeps the overshoot: 2.03 in a range of 2 continues at 0.03.
      Time -= P.TimeRange;
    } else {
      Time = P.TimeRange;
      effectFlags |= kDone;
    }
  }
}

void TEffectFunction::GetValue(float* phase, float& out) {
  float t = Time;
  const Params& P = *pParams;
  if (phase != nullptr) {
    t += *phase * P.TimeRange;
    if ((P.Flags & WF::kFunctionLoop) != 0 && P.TimeRange > 0.0f) {
      t = std::fmod(t, P.TimeRange);
      // fmod keeps the sign of its input: in a range of 2, time 0.5 with phase -0.5 gives -0.5,
      // which becomes 1.5.
      if (t < 0.0f) t += P.TimeRange;
    } else if (t > P.TimeRange) {
      t = P.TimeRange;
    }
  }
  out = _GetValue(t);
}

}  // namespace TULM::Fulgor

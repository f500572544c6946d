#pragma once
// The function type ('.fnc'): a scalar curve over time (sine, noise,
// triangle, ramp or power) written into a named global that other effects
// read, or handed to a reader of the same sequence through GetValue.
#include "effects/core/effect_type.h"
#include "effects/core/variables.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"

namespace TULM::Fulgor {

class TEffectFunction : public TEffect {
 public:
  using Params = WorldFormat::Function::Params;
  class TType : public TWorldEffectType<WorldFormat::Function, TEffectFunction> {
   public:
    using TWorldEffectType::TWorldEffectType;
    // Marks the block when it writes that name: its readers then ask it.
    int GetGlobalWriteRef(const VFXName_& name, void* params) override;
  };
  static TType s_type;
  enum Kind : int { kSine = 1, kNoise = 2, kTriangle = 3, kRamp = 4, kPower = 5 };

  static const char* CheckParams(Params&) { return nullptr; }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectFunction)); }

  TEffectFunction(TEffectCtx& ctx, Params* params);
  ~TEffectFunction() override;
  TEffectType* GetType() const override { return &s_type; }
  void Simulate(float dt) override;
  void Stop() override { effectFlags |= kDone; }
  void Reset() override { effectFlags &= ~kDone; }
  void GetValue(float* phase, float& out) override;

  // Amplitude x curve(t / TimeRange) + AmplitudeShift.
  float _GetValue(float t) const;

  Params* pParams;
  float Time;
  float TimeOffset;
  TSFXGlobal* pGlobal = nullptr;
  float ParamA = 0.0f, ParamB = 0.0f, ParamC = 0.0f;
  float Amplitude = 1.0f;
  float AmplitudeShift = 0.0f;

 private:
  void _Setup();
  float Curve(float x) const;
};

}  // namespace TULM::Fulgor

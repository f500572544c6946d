#pragma once
// The light effect ('.lit', version 2): drives a dynamic engine light at the
// effect's place whose intensity ramps in, decays and is clamped over the
// effect's time, optionally scaled by an effect variable. Main thread only.
#include <cstdint>

#include "effects/core/effect_type.h"
#include "effects/core/variables.h"

struct ZpLight;

namespace TULM::Fulgor {

// The light's parameters, native, converted once at load.
struct LightParams {
  std::uint32_t flags;
  float lifetime;
  float radius;
  float offset[3];
  float IntensityIn, IntensityInRate, Intensity0, IntensityDelta, IntensityMax;
  float red, green, blue;
  TGlobalSourceRef Variable_Intensity;
  float falloff;
};

class TEffectLight : public TEffect {
 public:
  class TType : public TEffectType {
   public:
    TType();
    std::uint32_t GetParamSize() override;
    int GetEffectSize(void* params, int& align) override;
    TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override;
    void* PatchInit(void* params, std::uint32_t bytes) override;
    void UnpatchInit(void* converted) override;
    void LinkGlobalReadRefs(TSFXSequencerInit* init, void* converted) override;
  };
  static TType s_type;

  TEffectLight(TEffectCtx& ctx, const LightParams* params);
  ~TEffectLight() override;

  TEffectType* GetType() const override { return &s_type; }
  void Simulate(float dt) override;
  void Stop() override { effectFlags |= kDone; }
  void Reset() override;

  // The light's place: the combined position, plus the offset unless it
  // was applied at creation.
  void GetPosition(float (&pos)[4]) const;
  // The colour the light was last given.
  const float* Colour() const { return colour; }

  const LightParams* pParams;
  ZpLight* light = nullptr;
  TVariable Variable{};
  bool hasVariable = false;
  float time = 0.0f;
  float radius = 0.0f;
  float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace TULM::Fulgor

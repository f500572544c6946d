#pragma once
// The motion type ('.mot'): moves its whole sequence instance along a
// procedural path (a line, a circle, noise or jitter per axis, bevelled
// within a box) or a spline path, or writes the motion as the shared
// offset of the instance's effects.
#include "effects/core/effect_type.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"

namespace TULM::Fulgor {

struct SplinePath;

class TEffectMotion : public TEffect {
 public:
  using Params = WorldFormat::Motion::Params;
  using TType = TWorldEffectType<WorldFormat::Motion, TEffectMotion>;
  static TType s_type;
  static const char* CheckParams(Params&) { return nullptr; }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectMotion)); }

  TEffectMotion(TEffectCtx& ctx, Params* params);
  TEffectType* GetType() const override { return &s_type; }
  void Simulate(float dt) override;
  void Stop() override { effectFlags |= kDone; }
  void Reset() override;

  float initialPos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float resultPos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  Params* pParams;
  const SplinePath* pPath = nullptr;
  float minTimePath = 0.0f;
  float maxTimePath = 0.0f;
  float time = 0.0f;
  float timeXZ = 0.0f;
  float FreqX, FreqY, FreqZ;
};

}  // namespace TULM::Fulgor

#pragma once
// The template type ('.tmp'): a timed placeholder that draws and prints
// nothing; a reset gives it two seconds whatever its block says.
#include "effects/core/effect_type.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"

namespace TULM::Fulgor {

class TEffectTemplate : public TEffect {
 public:
  using Params = WorldFormat::Template::Params;
  using TType = TWorldEffectType<WorldFormat::Template, TEffectTemplate>;
  static TType s_type;
  static const char* CheckParams(Params&) { return nullptr; }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectTemplate)); }

  TEffectTemplate(TEffectCtx& ctx, Params* params);
  TEffectType* GetType() const override { return &s_type; }
  void Render() override {}
  void Simulate(float dt) override;
  void Stop() override;
  void Reset() override;

  float lifetime;
  char printMsg[32];
};

}  // namespace TULM::Fulgor

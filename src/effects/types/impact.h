#pragma once
// The impact type ('.imp', version 9): lays one decal, on the world or on
// an entity, with the effect's chosen axis as its normal, and ends at once.
// The decal manager reads the block's decal record for the decal's life,
// so the record lives with the sequence.
#include <cstdint>

#include "effects/core/effect_type.h"
#include "effects/types/impact_params.h"
#include "effects/types/world_format.h"

namespace TULM::Fulgor {

struct TImpactInit {
  TEffectImpactParams decal;
  std::int8_t axis;  // 0..2, or 3: a random one
};

class TEffectImpact : public TEffect {
 public:
  class TType : public TEffectType {
   public:
    TType();
    std::uint32_t GetParamSize() override { return static_cast<std::uint32_t>(WorldFormat::Impact::kSize); }
    int GetEffectSize(void* params, int& align) override;
    TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override;
    // An axis outside 0..3 would index past the matrix rows: refused.
    void* PatchInit(void* params, std::uint32_t bytes) override;
    void UnpatchInit(void* converted) override;
  };
  static TType s_type;

  TEffectImpact(TEffectCtx& ctx, TImpactInit* init);
  TEffectType* GetType() const override { return &s_type; }
};

}  // namespace TULM::Fulgor

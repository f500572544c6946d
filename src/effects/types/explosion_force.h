#pragma once
// The explosion force type ('.efe', version 4): a sphere grows from its
// centre (or starts full grown); every entity its front passes is hit once,
// in the frame the front passes it (every frame while it lives when it does
// not grow): damage, camera shake and rumble go to the manager's damage
// processor, dynamic bodies are pushed, and the area events and the
// explosion knowledge hear of the blast.
#include "effects/core/effect_type.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Fulgor {

class TEffectEFE : public TEffect {
 public:
  using Params = WorldFormat::EFE::Params;
  using TType = TWorldEffectType<WorldFormat::EFE, TEffectEFE>;
  static TType s_type;
  static const char* CheckParams(Params&) { return nullptr; }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectEFE)); }

  TEffectEFE(TEffectCtx& ctx, Params* params);
  TEffectType* GetType() const override { return &s_type; }
  void Simulate(float dt) override;
  void Stop() override { effectFlags |= kDone; }
  void Reset() override;

  float ComputeIntensity(float d) const;
  // The intensity at p when the front passed it this frame, else 0.
  float HitIntensity(const float (&p)[4]) const;
  void HitEntity(TULM::Framework::Entity* entity, const float (&p)[4], float k);
  // The area-event kind of a damage type (0: none).
  static std::uint32_t AreaEventKind(int damageType);

  Params* pParams;
  float currRadius;
  float lifetime;
  float prevRadiusSquared = 0.0f;
  float currRadiusSquared = 0.0f;
  float centre[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace TULM::Fulgor

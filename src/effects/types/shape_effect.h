#pragma once
// The shape type ('.shp'): places a named shape container (its name made
// unique to the sequence instance) that other effects of the instance
// sample; it spins by its angular speeds and freezes when stopped.
#include "effects/core/effect_type.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"

namespace TULM::Fulgor {

class ShapeContainer;

class TEffectShape : public TEffect {
 public:
  using Params = WorldFormat::Shape::Params;
  using TType = TWorldEffectType<WorldFormat::Shape, TEffectShape>;
  static TType s_type;
  static const char* CheckParams(Params&) { return nullptr; }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectShape)); }

  TEffectShape(TEffectCtx& ctx, Params* params);
  ~TEffectShape() override;
  TEffectType* GetType() const override { return &s_type; }
  void Simulate(float dt) override;
  void Stop() override;
  void Reset() override;
  void HandleLostSkeleton() override;
  using Rows = const float (*)[4];
  Rows GetEffectTransform(const VFXName_& name) override;

  Params* pParams;
  ShapeContainer* pShapeContainer = nullptr;
  float fLifetime = 0.0f;
  float fTime = 0.0f;
  VFXName_ name;  // the container's name

 private:
  void SetRotation(float t);
};

}  // namespace TULM::Fulgor

#pragma once
// The child-sequence type ('.vfe', never drawn): spawns another effect
// sequence by name, optionally emitting from a shape of its own sequence
// instance, and keeps it attached: the child follows this effect (or the
// shape's transform) while it has no parent of its own, and is stopped,
// reset and killed with it.
#include <cstddef>

#include "effects/core/effect_type.h"
#include "effects/core/variables.h"
#include "effects/core/vfx_handle.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"

namespace TULM::Fulgor {

class ShapeInstance;
class ShapeInstanceGroup;
class TFXSequencer;

// Finds the sequence by packed name and spawns it with an owner id made
// from the parent; null when it is not loaded, when it is `spawner` itself
// (a sequence spawning itself would spawn without end within one step), or
// when the spawn declines.
TFXSequencer* SpawnByName(const VFXName_& name, const float (&matrix)[4][4], unsigned location, int hints,
                          const VFXParent& parent, const TSFXSequencerInit* spawner = nullptr);

class TEffectVFE : public TEffect {
 public:
  using Params = WorldFormat::VFE::Params;
  using TType = TWorldEffectType<WorldFormat::VFE, TEffectVFE>;
  static TType s_type;

  // The context a child emitting from a shape gets.
  class ChildContext : public VFXContext {
   public:
    explicit ChildContext(ShapeInstance* shape) : pShape(shape) {}
    VFXShape* GetShape() override;
    void Released() override;
    ShapeInstance* pShape;
  };

  static const char* CheckParams(Params&) { return nullptr; }
  static void LinkRefs(TSFXSequencerInit* init, Params& p) {
    LinkBlockRefs(init, p,
                  {static_cast<int>(offsetof(Params, Variable_Spread)), static_cast<int>(offsetof(Params, Variable_Speed)),
                   static_cast<int>(offsetof(Params, Variable_Alpha))});
  }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectVFE)); }

  TEffectVFE(TEffectCtx& ctx, Params* params);
  ~TEffectVFE() override;
  TEffectType* GetType() const override { return &s_type; }
  void Simulate(float dt) override;
  void Stop() override;
  void Reset() override;

  // The shape's transform when the instance has one of that name, else the
  // effect's world matrix.
  const float (*GetTransform())[4];
  TFXSequencer* Child() const;

  Params* pParams;
  std::uint32_t paramFlags;
  VFXHandle hFX;  // the child; empty once it died
  float fLifetime = 0.0f;
  ShapeInstanceGroup* pInstanceGroup = nullptr;
  VFXName_ shapeid;
  TVariable Variable_Spread{};
  TVariable Variable_Speed{};
  TVariable Variable_Alpha{};

 private:
  ShapeInstance* Shape() const;
};

}  // namespace TULM::Fulgor

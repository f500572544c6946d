#pragma once
// The light-beam type ('.lbm'): volumetric shafts from the effect's light
// through the outlines of nearby shapes of a name (windows, lamp shades),
// falling off with distance and angle and fading when seen edge-on, with a
// scrolling texture and an optional dust sequence fed by bursts.
#include <cstddef>

#include "effects/core/effect_type.h"
#include "effects/core/variables.h"
#include "effects/core/vfx_handle.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwTexture;

namespace TULM::Fulgor {

class ShapeInstance;
class ShapeInstanceGroup;

struct TRenderData {
  float pos[7][4];
  float UV[7][2];
  float alpha[7];
};

class TEffectLightBeam : public TEffect {
 public:
  using Params = WorldFormat::LightBeam::Params;
  using TType = TWorldEffectType<WorldFormat::LightBeam, TEffectLightBeam>;
  static TType s_type;
  static constexpr int kGroupSize = 10;
  static constexpr int kMaxNodes = 30;

  static const char* CheckParams(Params&) { return nullptr; }
  static void LinkRefs(TSFXSequencerInit* init, Params& p) {
    LinkBlockRefs(init, p,
                  {static_cast<int>(offsetof(Params, MaxLength)), static_cast<int>(offsetof(Params, MaxAlpha))});
  }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectLightBeam)); }

  TEffectLightBeam(TEffectCtx& ctx, Params* params);
  ~TEffectLightBeam() override;
  TEffectType* GetType() const override { return &s_type; }
  void Render() override;
  void Simulate(float dt) override;
  void Stop() override;
  void Reset() override;

  // One node's shaft: its far point, length and alpha (before the edge-on
  // fade), from the light at `o` in the shape's space.
  struct Shaft {
    float far[3];
    float length;
    float alpha;
    float dir[3];
  };
  Shaft ComputeShaft(const float* node, const float* normal, const float* o, float t) const;
  ShapeInstanceGroup* Group() const { return pInstanceGroup; }
  TFXSequencer* Dust() const { return static_cast<TFXSequencer*>(pFXHandle.Get()); }

  VFXName_ targetShapeID;
  float lifetime;
  Params* pParams;
  ZwTexture* pTexture = nullptr;
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};
  float falloffCos;
  TRenderData renderState{};
  TVariable MaxAlpha{};
  TVariable MaxLength{};
  float Time = 0.0f;
  float currU = 0.0f;
  float currV = 0.0f;
  ShapeInstanceGroup* pInstanceGroup = nullptr;
  VFXHandle pFXHandle;

  // Segments drawn by the last Render (tests).
  int lastSegmentCount = 0;

 private:
  void LightPosition(float (&out)[3]) const;
  void AddInstances();
  static void OnTextureUnload(ZwTexture* texture, void* user);
};

}  // namespace TULM::Fulgor

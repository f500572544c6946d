#pragma once
// The beam effect type ('.bem', version 2): a textured strip between two
// points of the effect's space, turned to face the camera, fading along its
// length and, optionally, when seen end-on.
#include <cstddef>

#include "effects/core/effect_type.h"
#include "effects/core/variables.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwTexture;

namespace TULM::Fulgor {

class TEffectBeam : public TEffect {
 public:
  using Params = WorldFormat::Beam::Params;
  using TType = TWorldEffectType<WorldFormat::Beam, TEffectBeam>;
  static TType s_type;

  // A projection axis outside 0..2 would index past the direction.
  static const char* CheckParams(Params& p);
  static void LinkRefs(TSFXSequencerInit* init, Params& p) {
    LinkBlockRefs(init, p, {static_cast<int>(offsetof(Params, Variable_Alpha))});
  }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectBeam)); }

  TEffectBeam(TEffectCtx& ctx, Params* params);
  ~TEffectBeam() override;
  TEffectType* GetType() const override { return &s_type; }
  void Render() override;
  void Simulate(float dt) override;
  void Stop() override { effectFlags |= kDone; }
  void Reset() override;
  void ScaleAlpha(float a) override { scaleAlpha = a; }

  Params* pParams;
  ZwTexture* pTexture = nullptr;
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};
  float time = 0.0f;
  float alpha = 0.0f;
  float scaleAlpha = 1.0f;
  TVariable Variable_Alpha{};

  // Vertices of the last Render (tests): eight, or none when nothing drew.
  int lastVertexCount = 0;

 private:
  static void OnTextureUnload(ZwTexture* texture, void* user);
};

}  // namespace TULM::Fulgor

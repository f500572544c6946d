#pragma once
// The distortion type ('.dst', version 2): a growing, fading heat-haze
// request. Each frame a visible distortion links itself into the frame's
// request list; this platform's distortion pass draws nothing from it.
#include "effects/core/effect_type.h"
#include "effects/types/world_format.h"
#include "effects/types/world_type.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwTexture;

namespace TULM::Fulgor {

class TEffectDistortion : public TEffect {
 public:
  using Params = WorldFormat::Distortion::Params;
  using TType = TWorldEffectType<WorldFormat::Distortion, TEffectDistortion>;
  static TType s_type;
  static const char* CheckParams(Params&) { return nullptr; }
  static int EffectSize(const Params&) { return static_cast<int>(sizeof(TEffectDistortion)); }

  TEffectDistortion(TEffectCtx& ctx, Params* params);
  ~TEffectDistortion() override;
  TEffectType* GetType() const override { return &s_type; }
  void Render() override;
  void Simulate(float dt) override;
  void Stop() override { effectFlags |= kDone; }
  void Reset() override { effectFlags &= ~kDone; }
  void ScaleAlpha(float a) override { alphaScale = a; }
  float AlphaScale() const;

  // The head of the frame's requests.
  static TEffectDistortion* pFirst_Distort;

  TEffectDistortion* pNext_Distort = nullptr;
  Params* pParams;
  float time = 0.0f;
  float amp = 0.0f;
  float size;
  float alphaScale = 1.0f;
  ZwTexture* pTexture = nullptr;
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};

 private:
  bool linked = false;
  static void OnTextureUnload(ZwTexture* texture, void* user);
};

}  // namespace TULM::Fulgor

#pragma once
// The screen effect ('.scr', version 3): an event that becomes one of
// fourteen full-screen effects (fades, blur, bloom, object glow, depth of
// field, letterbox bars, tiled or stretched overlays, luma curves, fog,
// colour look-up tables, film grain, saturation). Each time it is drawn it
// computes its colour pair and hands it to the screen routines or to the
// post passes, which blend a frame's requests and draw them once. It can
// also be a lens-flare element of the corona before it. Main thread only.
#include <cstdint>

#include "effects/core/effect_type.h"
#include "effects/core/variables.h"
#include "effects/core/vfx_name.h"
#include "effects/types/corona.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwCamera;
struct ZwTexture;

namespace TULM::Fulgor {

// The screen effect's parameters, native, converted once at load.
struct ScreenParams {
  VFXName_ textureName;
  std::uint8_t type;
  std::uint8_t location;
  std::uint8_t cameraburn;
  std::uint8_t blendtype;
  std::uint32_t flags;
  float lifetime;
  float R, G, B;
  float AlphaIn, AlphaInRate, Alpha0, AlphaDelta, AlphaMin, AlphaMax;
  float DR, DG, DB;
  float GlowWidth;
  TGlobalSourceRef Variable_Alpha;
  TGlobalSourceRef Variable_FocalDist;
  TGlobalSourceRef Variable_GlowWidth;
};

class TEffectScreen : public TFlare {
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

  TEffectScreen(TEffectCtx& ctx, const ScreenParams* params);
  ~TEffectScreen() override;

  TEffectType* GetType() const override { return &s_type; }
  void Render() override;
  void Simulate(float dt) override;
  void Stop() override { effectFlags |= kDone; }
  void Reset() override;
  void ScaleAlpha(float a) override { alphaScale = a; }
  void Flare_Render(ZwCamera* camera, const TSampleInfo& info) override;

  float AlphaScale() const;
  bool CorrectLocation() const;
  float GetWidth(const ZwCamera* camera) const;
  // The colour and the second colour as drawn now through `camera` (the
  // context's overrides, the camera burn); false when too faint to draw.
  bool GetColors(const ZwCamera* camera, float (&colour)[4], float (&second)[4]) const;

  TEffectScreen* pNext_Glow = nullptr;
  const ScreenParams* pParams;
  float time = 0.0f;
  float alpha = 0.0f;
  float alphaScale = 1.0f;
  ZwTexture* pTexture = nullptr;
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};
  TVariable Variable_Alpha{};
  TVariable Variable_FocalDist{};
  TVariable Variable_GlowWidth{};
  std::uint8_t definedVariables = 0;  // bit 0 alpha, 1 focal distance, 2 glow width
  int lutIndex = -1;

 private:
  static void OnTextureUnload(ZwTexture* texture, void* user);
};

// The frame's glows: up to four kinds (by parameter block), each a list of
// the screen effects that asked for their owner to glow.
struct Glows {
  static constexpr int kMaxKinds = 4;
  struct GlowKind {
    const ScreenParams* pParams = nullptr;
    TEffectScreen* pFirst = nullptr;
  };
  int n = 0;
  GlowKind kinds[kMaxKinds];
};
extern Glows glows;

// Adds the effect to its kind's list (the effect needs an owner entity; a
// fifth kind is ignored).
void Glows_Add(TEffectScreen* effect);
// Draws every kind's owners into destination alpha and the glow around
// them, then forgets the kinds (once a frame, the glue's pass 0).
void Glows_Render(ZwCamera* camera);
// Forgets the kinds without drawing (a new camera's drawing starts).
void Glows_Clear();
bool Glows_Pending();
// Takes the effect out of the lists (it goes away).
void Glows_Remove(TEffectScreen* effect);

}  // namespace TULM::Fulgor

#pragma once
// Coronas ('.flc', version 2) and lens-flare elements ('.flr', version 3).
// A corona is a glow sprite at a point whose visibility the chip measures
// in the same frame, faded by view angle and by its distance from the
// screen centre. Flare elements attach to the nearest corona before them in
// their sequence and are drawn by it, along the line from the corona
// through the screen centre; they are never submitted themselves. Every
// corona of the run is kept in one list. Main thread only.
#include <cstdint>

#include "effects/core/dl_list.h"
#include "effects/core/effect_type.h"
#include "effects/core/variables.h"
#include "effects/core/vfx_name.h"
#include "effects/types/flare_draw.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwCamera;
struct ZwTexture;

namespace TULM::Fulgor {

class TEffectCorona;

// What a lens-flare element shares: its link in its corona's list and the
// drawing call the corona makes.
class TFlare : public TEffect {
 public:
  explicit TFlare(const TEffectCtx& ctx) : TEffect(ctx) {}
  ~TFlare() override { Remove(); }
  // Among the coronas of its sequence before it, the one with the highest
  // event index takes it, in event order among its flares; nothing while
  // attached or with no such corona.
  void Attach();
  void Remove();
  TEffectCorona* Corona() const { return corona; }
  virtual void Flare_Render(ZwCamera*, const TSampleInfo&) {}

  static void Flare_Render_Begin(ZwCamera* camera);
  static void Flare_Render_End(ZwCamera* camera);

  DLLink elem;
  TEffectCorona* corona = nullptr;
};

// The corona's parameters, native, converted once at load.
struct CoronaParams {
  VFXName_ textureName;
  float camoffset;
  std::uint32_t flags;
  float lifetime;
  float radius;
  float r, g, b, a;
  float offset[3];
  float rotation;
  float fadeAngle;
  float fadeRate;
  TGlobalSourceRef Variable_Alpha;
};

struct FlareParams {
  VFXName_ textureName;
  std::uint8_t type;
  std::uint8_t resolution;
  std::uint32_t flags;
  float lifetime;
  float radius0, radius1;
  std::uint32_t flareRGBA0, flareRGBA1;
  float flareOffset;
  float scaleFactor;
  float angleOffset;
  float angleScale;
};

class TEffectCorona : public TEffect {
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

  TEffectCorona(TEffectCtx& ctx, const CoronaParams* params);
  ~TEffectCorona() override;

  TEffectType* GetType() const override { return &s_type; }
  void Render() override;
  void Simulate(float dt) override;
  void ScaleAlpha(float a) override { scaleAlpha = a; }

  // The combined position, plus the offset unless it was applied at creation.
  void GetPosition(float (&pos)[4]) const;
  // Places the corona on the camera's screen, fills `info` and draws the
  // sprite (with its occlusion sample); false when nothing was drawn.
  bool Corona_Render(ZwCamera* camera, TSampleInfo& info);
  void FillInfo(ZwCamera* camera, TSampleInfo& info, float w, float h) const;

  // The flare list: those attached, in event order.
  DLListST<TFlare, &TFlare::elem> flares;
  const CoronaParams* pParams;
  ZwTexture* pTexture = nullptr;
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};
  float time = 0.0f;
  float alpha = 1.0f;
  float scaleAlpha = 1.0f;
  TVariable Variable_Alpha{};
  bool hasAlphaVariable = false;
  DLLink elem;

 private:
  static void OnTextureUnload(ZwTexture* texture, void* user);
};

// Every corona of the run.
extern DLListST<TEffectCorona, &TEffectCorona::elem> coronas;

class TEffectFlare : public TFlare {
 public:
  class TType : public TEffectType {
   public:
    TType();
    std::uint32_t GetParamSize() override;
    int GetEffectSize(void* params, int& align) override;
    TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override;
    void* PatchInit(void* params, std::uint32_t bytes) override;
    void UnpatchInit(void* converted) override;
  };
  static TType s_type;

  TEffectFlare(TEffectCtx& ctx, const FlareParams* params);
  ~TEffectFlare() override;

  TEffectType* GetType() const override { return &s_type; }
  void Simulate(float dt) override;
  void Flare_Render(ZwCamera* camera, const TSampleInfo& info) override;

  const FlareParams* pParams;
  ZwTexture* pTexture = nullptr;
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};
  float time = 0.0f;

 private:
  static void OnTextureUnload(ZwTexture* texture, void* user);
};

// Colours below this alpha are not drawn (4/255).
inline constexpr float kCoronaMinAlpha = 0.0156863f;

// The viewport of a camera in pixels: origin and size.
void Corona_GetViewport(ZwCamera* camera, float& x0, float& y0, float& w, float& h);

}  // namespace TULM::Fulgor

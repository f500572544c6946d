#pragma once
// The framework HUD's manager: owns the root element tree of the last HUD
// resource loaded, updates it on every running and paused tick, draws it from
// layer 13 of each viewport camera's deferred draw list into that camera's
// safe-zone camera, and keeps the per-viewport name registries through which
// game code finds elements. Main thread only.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/reg_arr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/modules/hud/hud_element.h"

struct ZwCamera;
struct ZwTexture;
struct ZwFrame;
struct ZwLight;
struct ZpLight;
struct ZwSphere;

namespace TULM {
struct ZpDisplayList;
class LightingContext;
class SceneObj;
}

namespace TULM::Modules::HUD {

inline constexpr std::uint32_t kNumHudViewports = 4;
// The camera draw-list layer the HUD draws from, and the layers of the HUD's own list.
inline constexpr unsigned int kHudDrawLayer = 13;
inline constexpr unsigned int kHudVfxFirstLayer = 3, kHudVfxLastLayer = 12, kHudVfxHudLayer = 14;

using HudNameMap = RegArr<HUDElement*, std::uint32_t>;
// One map per viewport, made by the manager's constructor (null while no manager exists).
extern HudNameMap* g_NameMap[kNumHudViewports];

// Name key of a HUD element name: HashMem_SDBM over its bytes (case-sensitive).
std::uint32_t HudNameKey(const char* name);

class HUDResourceManager;

class HUDManager : public PXD::CEventHandler, public Singleton<HUDManager> {
 public:
  // The wide-screen layout choice lives with the resource handler; kept here for start-up.
  static bool& s_useHiDefWideScreen;

  HUDManager();
  ~HUDManager() override;

  void HandleEvents(PXD::CMsg& msg) override;

  void Show();
  void Hide();
  bool IsVisible() const { return m_visible; }

  void RegisterElement(HUDElement* element, std::uint32_t viewport);
  void UnregisterElement(HUDElement* element, std::uint32_t viewport);
  HUDElement* FindElement(const char* name, std::uint32_t viewport) const;
  HUDElement* FindElement(std::uint32_t key, std::uint32_t viewport) const;

  // Drawing primitives of every element, in screen fractions of m_pCurrCamera's raster.
  void DrawRect(const ZwV2d& pos, const ZwV2d& size, const unsigned char* rgba, ZwTexture* tex, const float* uv);
  void DrawWireRect(const ZwV2d& pos, const ZwV2d& size, const unsigned char* rgba);

  // Resolves the texture by name (only when the name is not empty and *tex is
  // still null) through the stream being dispatched, or the given stream.
  static void ResolveTexture(const char* name, ZwTexture** tex);
  static void ResolveTexture(std::uint32_t streamGuid, const char* name, ZwTexture** tex);

  void SaveRenderState(ZwCamera* camera);
  void RestoreRenderState(ZwCamera* camera);
  void SetupViewWindow(ZwCamera* camera);

  // Model elements drawn after the 2-D pass.
  bool Create3DModelElementArray(std::int32_t n);
  void AddElementTo3DRenderArray(HUDElement* element);
  void Clear3DRenderArray();
  std::int32_t GetNum3DModels() const;
  // The model elements' own light: a frame and a point light on it, each made
  // only when missing.
  bool Create3DModelLighting();
  // Makes the model camera on first use (the video mode's size, depth 32,
  // clip planes 0.5 and 5) with the light under it.
  void Update3DModelLighting(ZwSphere* sphere);
  void Destroy3DModelLighting();
  void ParentLightsTo3DModelCamera();
  std::int32_t GetNumVisible3DModelElements() const { return m_numVisible3DModelElements; }

  void Render(ZwCamera* camera);
  void Update();
  static int RenderCallback(void* camera);

  HUDElement* GetRoot() const { return m_rootElem; }
  void SetRoot(HUDElement* root) { m_rootElem = root; }
  ZwCamera* GetCurrentCamera() const { return m_pCurrCamera; }
  // Tests and tools draw without a camera manager: the camera elements draw into.
  void SetCurrentCamera(ZwCamera* camera) { m_pCurrCamera = camera; }

  ZwCamera* m_pCurrCamera = nullptr;
  ZwV2d m_viewWindowSaved{0.0f, 0.0f};
  float m_viewportXSaved = 0.0f, m_viewportYSaved = 0.0f, m_viewportWSaved = 0.0f, m_viewportHSaved = 0.0f;
  std::intptr_t m_alphaFlagSaved = 0, m_zFlagSaved = 0, m_zWriteSaved = 0, m_srcBlendSaved = 0, m_dstBlendSaved = 0;
  std::uint32_t m_alphaTestFuncRefSaved = 0;
  HUDElement* m_rootElem = nullptr;
  ZwV2d m_offset{0.0f, 0.0f};
  ZwCamera* m_p3DModelCamera = nullptr;
  // The lighting context model elements are drawn with (null: the atomics keep their own).
  TULM::LightingContext* m_p3DModelLightingContext = nullptr;
  ZpLight* m_p3DModelLight = nullptr;
  ZwFrame* m_p3DModelLightFrame = nullptr;
  TULM::SceneObj* m_p3DModelSceneObj = nullptr;
  TULM::ZpDisplayList* m_pVFXDisplayList = nullptr;
  HUDElement** m_ppHud3DModelElements = nullptr;
  std::int32_t m_maxVisible3DModelElements = 0;
  std::int32_t m_numVisible3DModelElements = 0;

 private:
  bool m_visible = true;
};

template <typename T>
inline T* FindTypedElement(const char* name) {
  HUDManager* manager = HUDManager::GetSingletonPtr();
  HUDElement* e = manager != nullptr ? manager->FindElement(name, 0) : nullptr;
  return (e != nullptr && (e->m_uiClassId & T::kClassBit) != 0) ? static_cast<T*>(e) : nullptr;
}

}  // namespace TULM::Modules::HUD

#pragma once
// HUD elements that draw 3-D content over the HUD: a model element shows
// clumps game code puts in it at its screen position (drawn in the HUD
// manager's 3-D pass after the 2-D walk); an effect element plays a named
// visual effect in front of the viewport camera at its screen position.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "framework/modules/hud/hud_element.h"

struct ZpClump;
struct ZwSphere;

namespace TULM {
class LightingContext;
}

namespace TULM::Modules::HUD {

class HUDModelElement : public HUDElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_MODEL;

  ~HUDModelElement() override;
  bool Read(HudReader& reader, const std::uint8_t* image) override;
  void DoRender(const ZwV2d& pos) override;

  // The element owns the clumps from now on (an array of `count` is copied).
  void Set3DModelClumps(ZpClump** clumps, std::uint32_t count, const ZwSphere* sphere, bool spin);
  ZpClump* Get3DModelClump(std::uint32_t i) const;
  void DestroyAssociatedClump();
  void Render3D();
  void Render3DModel();
  // Places clump i in front of the model camera (see the element's fields).
  void Update3DModelFrame(std::uint32_t i);
  // The clump's mesh alpha from the transition's fade; alpha-blended while
  // the fade point is below 1.
  void UpdateModelAlpha(std::uint32_t i);
  // Installs ModelRenderCB as the render callback of every atomic of the clumps.
  void SetModelRenderCallBack();
  // Swap each atomic's lighting context with the HUD manager's model
  // lighting context, and back (each atomic's own value is kept for it).
  void AttachLightingContextTo3DModel();
  void RemoveLightingContextFrom3DModel();
  void ResetStartingPosition() {
    m_screenRight = m_screenRightStart;
    m_screenUp = m_screenUpStart;
  }
  void ResetTransitionFrames() {
    if (m_shouldSpin) m_transitionFrames = 360.0f;
  }
  static HUDModelElement* FindElement(const char* name);

  std::uint32_t m_modelHash = 0;
  float m_screenIn = 0.0f;
  float m_screenRightStart = 0.0f, m_screenRight = 0.0f;
  float m_screenUpStart = 0.0f, m_screenUp = 0.0f;
  float m_modelScale = 1.0f;
  float m_modelAngleX = 0.0f, m_modelAngleY = 0.0f, m_modelAngleZ = 0.0f;
  ZpClump** m_pp3DModelClumps = nullptr;
  std::uint32_t m_numClumps = 0;
  bool m_inVolatileStream = false;
  float m_transitionFrames = 0.0f;  // remaining spin-in angle in degrees
  bool m_shouldSpin = false;
  float m_sphere[4] = {};  // centre x, y, z, radius
  // The atomics' own lighting contexts while the model's is swapped in, in
  // atomic order; room for every atomic of the clumps.
  TULM::LightingContext** m_savedLightingContexts = nullptr;
  std::uint32_t m_savedLightingCapacity = 0;
  std::uint32_t m_numSavedLightingContexts = 0;
  // Times Render3DModel drew the clumps (tests count draws).
  std::uint32_t m_drawCount = 0;
};

// The context HUD effects run under: they are drawn in UI layer 0, the layer
// the HUD manager renders.
class HUDVFXContext : public TULM::Fulgor::VFXContext {
 public:
  int GetUILayer() override { return 0; }
};

class HUDVFXElement : public HUDElement {
 public:
  static constexpr std::uint32_t kClassBit = ELEMENT_ID_VFX;
  // The view window of the camera the HUD's effects are drawn with.
  static const ZwV2d c_VFXViewWindow;

  ~HUDVFXElement() override;
  bool Read(HudReader& reader, const std::uint8_t* image) override;
  void DoRender(const ZwV2d& pos) override;
  void DoUpdate() override;
  void ChangeInVisibility(bool visible, bool siblingsToo) override;
  void SetCurrent(bool current) override;

  void CreateVFX();
  void Release();
  static void HUDPosToCameraOffset(ZwV3d& out, const ZwV2d& hudPos);
  static HUDVFXElement* FindElement(const char* name);

  const char* m_pVFXName = nullptr;
  HUDVFXContext* m_pVFXContext = nullptr;
  TULM::Fulgor::VFXHandle m_VFXHandle;
  std::uint32_t m_FrameCount = 0;
  // Effects created (tests count restarts).
  std::uint32_t m_createCount = 0;
};

}  // namespace TULM::Modules::HUD

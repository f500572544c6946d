#pragma once
// The control records of custom 3D controls in UI movies, which the custom
// handler makes from their control text (ui_custom_syntax.h) and keeps by
// name: a visual effect, a model of a stage entity, a light or the player's
// layout grid switch.
#include <cstdint>
#include <memory>

#include "effects/core/vfx_handle.h"
#include "engine/core/light.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "system/ui/ui_custom_syntax.h"

struct ZpClump;
struct ZwFrame;

namespace TULM::Framework {
class Entity;
}

namespace TULM::Vyx {

// The context the control's effect runs under: it names the UI layer that
// draws it. Its memory comes from the effects library (16-byte aligned) and
// goes back there with the last reference.
class UIEffectContext : public Fulgor::VFXContext {
 public:
  // Null when the effects library has no memory for it.
  static UIEffectContext* Create(int layer);
  int GetUILayer() override { return m_iLayer; }
  void Released() override;

  int m_iLayer = 0;

 private:
  explicit UIEffectContext(int layer) : m_iLayer(layer) {}
  ~UIEffectContext() override = default;
};

struct UIEffect {
  UIEffect() = default;
  UIEffect(const UIEffect&) = delete;
  UIEffect& operator=(const UIEffect&) = delete;
  // Kills the effect and releases its context.
  ~UIEffect();
  void Release();

  Fulgor::VFXHandle m_VFXHandle;
  UIEffectContext* m_VFXContext = nullptr;  // one reference held
  String m_VFXName;
  int m_iLayer = 0;
  // Effects started for the control (a restart counts again).
  std::uint32_t m_createCount = 0;
};

struct UIModel {
  static constexpr std::uint32_t kFlagSpawned = 0x1;
  static constexpr std::uint32_t kFlagCenterSpin = 0x2;
  static constexpr std::uint32_t kFlagCrop = 0x4;
  static constexpr std::uint32_t kFlagBoundingSphere = 0x8;

  UIModel() = default;
  UIModel(const UIModel&) = delete;
  UIModel& operator=(const UIModel&) = delete;
  // Destroys the model's own copy of a clump; deletes the entity when the
  // UI spawned it, hides its model otherwise.
  ~UIModel();

  Common::guid128_t m_guid;
  SafePtr<Framework::Entity> m_pEntity;
  float m_fScale = 1.0f;
  float m_fRotateX = 0.0f;  // degrees
  float m_fRotateY = 0.0f;
  float m_fOffsetX = 0.0f;
  float m_fOffsetY = 0.0f;
  float m_fRadius = 1.0f;
  ZwV3d m_vCentroid{0.0f, 0.0f, 0.0f};
  std::uint32_t m_Flags = 0;
  ZpClump* m_pClump = nullptr;  // owned copy of a model
  ZwFrame* m_pFrame = nullptr;
  // Frames the model was drawn (tests count draws).
  std::uint32_t m_drawCount = 0;
};

struct alignas(16) UILight {
  ZwRGBAReal m_cLightColor{1.0f, 1.0f, 1.0f, 1.0f};
  ZwRGBAReal m_cAmbientColor{1.0f, 1.0f, 1.0f, 1.0f};
  ZwV3d m_vLightPos{0.0f, 0.0f, 0.0f};
};

class UICustomControl {
 public:
  UICustomControl() = default;
  UICustomControl(const UICustomControl&) = delete;
  UICustomControl& operator=(const UICustomControl&) = delete;
  ~UICustomControl() = default;

  bool m_bVisible = true;
  UICustomControlType m_ControlType = CONTROL_TYPE_NONE;
  String m_ControlName;
  String m_ParentMenu;
  std::unique_ptr<UIEffect> m_EffectData;
  std::unique_ptr<UIModel> m_ModelData;
  std::unique_ptr<UILight> m_LightData;
};

}  // namespace TULM::Vyx

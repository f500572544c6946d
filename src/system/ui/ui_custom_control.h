#pragma once
// Custom 3D controls of UI movies: the short control text a movie gives a
// custom-control rectangle ("name=player;MODEL[entity=player_model;scale=2;]"),
// the keys read from it, and the control records the custom handler keeps
// by name: a visual effect, a model of a stage entity, a light or the
// player's layout grid switch.
//
// The text comes from movie data: every read stays inside its terminating
// zero, and numbers that do not read as finite values count as absent.
#include <cstdint>
#include <memory>

#include "effects/core/vfx_handle.h"
#include "engine/core/light.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/string.h"

struct ZpClump;
struct ZwFrame;

namespace TULM::Framework {
class Entity;
}

namespace TULM::Vyx {

// The keys of the control text, found case-insensitively anywhere in it.
inline constexpr const char* syntaxControlName = "name=";
inline constexpr const char* syntaxParentMenu = "menu=";
inline constexpr const char* syntaxVFXStart = "VFX[";
inline constexpr const char* syntaxModelStart = "MODEL[";
inline constexpr const char* syntaxLightStart = "LIGHT[";
inline constexpr const char* syntaxGridON = "GRIDON[";
inline constexpr const char* syntaxGridOFF = "GRIDOFF[";
inline constexpr const char* syntaxVFXName = "vfx=";
inline constexpr const char* syntaxLayer = "layer=";
inline constexpr const char* syntaxEntity = "entity=";
inline constexpr const char* syntaxScale = "scale=";
inline constexpr const char* syntaxRotateX = "rotatex=";
inline constexpr const char* syntaxRotateY = "rotatey=";
inline constexpr const char* syntaxOffsetX = "offsetx=";
inline constexpr const char* syntaxOffsetY = "offsety=";
inline constexpr const char* syntaxCenterSpin = "centerspin";
inline constexpr const char* syntaxRenderRegion = "crop";
inline constexpr const char* syntaxBoundingSphere = "boundingsphere";
inline constexpr const char* syntaxLightPositionX = "x=";
inline constexpr const char* syntaxLightPositionY = "y=";
inline constexpr const char* syntaxLightPositionZ = "z=";
inline constexpr const char* syntaxLightColorR = "lred=";
inline constexpr const char* syntaxLightColorG = "lgreen=";
inline constexpr const char* syntaxLightColorB = "lblue=";
inline constexpr const char* syntaxAmbientColorR = "ared=";
inline constexpr const char* syntaxAmbientColorG = "agreen=";
inline constexpr const char* syntaxAmbientColorB = "ablue=";
inline constexpr const char* syntaxEndProperty = ";";

// --- Reading the control text ---

// The text just after the first case-insensitive occurrence of the key;
// null when the key is absent (or either text is null or the key empty).
const char* FindCustomSyntax(const char* text, const char* key);
// True when the key occurs and at least one character follows it.
bool HasCustomSyntax(const char* text, const char* key);
// The key's value: from just after the key up to the next ";". False (and
// `out` emptied) when the key is absent, no ";" closes the value or the
// value is empty.
bool GetCustomSyntaxValue(const char* text, const char* key, String& out);
// The value read as a decimal number; false, `out` unchanged, when absent.
// A value that does not read as a finite number gives 0.
bool GetCustomSyntaxFloat(const char* text, const char* key, float& out);
// The UI effect layer: decimal digits only (leading spaces skipped), any
// other value, an absent one or one above the largest int gives 0.
int GetCustomSyntaxLayer(const char* text);

// --- Controls ---

enum UICustomControlType : std::int32_t {
  CONTROL_TYPE_VFX = 0,
  CONTROL_TYPE_MODEL = 1,
  CONTROL_TYPE_LIGHT = 2,
  CONTROL_TYPE_GRID_ON = 3,
  CONTROL_TYPE_GRID_OFF = 4,
  CONTROL_TYPE_NONE = -1,
};

// The kind keyword the text names first in the order VFX, MODEL, LIGHT,
// GRIDON, GRIDOFF (each counted only when a character follows it); NONE
// when it names none.
UICustomControlType GetCustomControlType(const char* text);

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

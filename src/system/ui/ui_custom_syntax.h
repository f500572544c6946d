#pragma once
// The control text of a custom 3D control in a UI movie, for example
//   name=rap;menu=rapsheets;MODEL[entity=player_model;scale=2;centerspin;]
// Each key is found by its first occurrence anywhere in the text, ignoring
// letter case; a value runs from just after its key up to the next ";", and
// a value that no ";" closes, or that is empty, counts as absent. The keys
// are shared by the reader below, the custom handler and the tools' writer.
//
// The text comes from movie data: every read stays inside its terminating
// zero, layers are digits only, and numbers that do not read as finite
// values give 0.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/vector.h"
#include "foundation/parse/number_reader.h"
#include "foundation/string.h"

namespace TULM::Vyx {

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

enum UICustomControlType : std::int32_t {
  CONTROL_TYPE_VFX = 0,
  CONTROL_TYPE_MODEL = 1,
  CONTROL_TYPE_LIGHT = 2,
  CONTROL_TYPE_GRID_ON = 3,
  CONTROL_TYPE_GRID_OFF = 4,
  CONTROL_TYPE_NONE = -1,
};

namespace custom_syntax_detail {
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// True when the key starts at p (ignoring letter case); stops at p's end.
inline bool StartsWith(const char* p, const char* key) {
  for (; *key != '\0'; ++p, ++key) {
    if (*p == '\0' || Lower(*p) != Lower(*key)) return false;
  }
  return true;
}
}  // namespace custom_syntax_detail

// The text just after the first case-insensitive occurrence of the key;
// null when the key is absent (or either text is null or the key empty).
inline const char* FindCustomSyntax(const char* text, const char* key) {
  if (text == nullptr || key == nullptr || *key == '\0') return nullptr;
  const std::size_t keyLength = std::strlen(key);
  for (const char* p = text; *p != '\0'; ++p) {
    if (custom_syntax_detail::StartsWith(p, key)) return p + keyLength;
  }
  return nullptr;
}

// True when the key occurs and at least one character follows it.
inline bool HasCustomSyntax(const char* text, const char* key) {
  const char* after = FindCustomSyntax(text, key);
  return after != nullptr && *after != '\0';
}

// The key's value: from just after the key up to the next ";". False (and
// `out` emptied) when the key is absent, no ";" closes the value or the
// value is empty. A value longer than a string holds keeps its first part.
inline bool GetCustomSyntaxValue(const char* text, const char* key, String& out) {
  out.clear();
  const char* start = FindCustomSyntax(text, key);
  if (start == nullptr) return false;
  const char* end = std::strchr(start, syntaxEndProperty[0]);
  if (end == nullptr || end == start) return false;
  const std::size_t length = static_cast<std::size_t>(end - start);
  out.append(start, 0, static_cast<unsigned int>(length < String::kMaxLength ? length : String::kMaxLength));
  return true;
}

// The value read as a decimal number; false, `out` unchanged, when absent.
// A value that does not read as a finite number gives 0.
inline bool GetCustomSyntaxFloat(const char* text, const char* key, float& out) {
  String value;
  if (!GetCustomSyntaxValue(text, key, value)) return false;
  float number = 0.0f;
  GetFloat(value.c_str(), &number);
  out = std::isfinite(number) ? number : 0.0f;
  return true;
}

// The UI effect layer: decimal digits only (leading spaces skipped); any
// other value, an absent one or one above the largest int gives 0.
inline int GetCustomSyntaxLayer(const char* text) {
  String value;
  if (!GetCustomSyntaxValue(text, syntaxLayer, value)) return 0;
  const char* p = value.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  long long layer = 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    layer = layer * 10 + (*p - '0');
    if (layer > INT_MAX) return 0;
  }
  return static_cast<int>(layer);
}

// The kind keyword found first in the order VFX, MODEL, LIGHT, GRIDON,
// GRIDOFF (each counted only when a character follows it); NONE when the
// text names none.
inline UICustomControlType GetCustomControlType(const char* text) {
  struct Kind {
    const char* key;
    UICustomControlType type;
  };
  static constexpr Kind kKinds[] = {
      {syntaxVFXStart, CONTROL_TYPE_VFX},     {syntaxModelStart, CONTROL_TYPE_MODEL},
      {syntaxLightStart, CONTROL_TYPE_LIGHT}, {syntaxGridON, CONTROL_TYPE_GRID_ON},
      {syntaxGridOFF, CONTROL_TYPE_GRID_OFF},
  };
  for (const Kind& kind : kKinds) {
    if (HasCustomSyntax(text, kind.key)) return kind.type;
  }
  return CONTROL_TYPE_NONE;
}

// Everything a control text says, as the custom handler uses it.
struct UICustomDefinition {
  String name;  // "name=", or the whole text without one
  String menu;
  UICustomControlType type = CONTROL_TYPE_NONE;
  // Effect (read after "VFX[").
  String vfxName;
  int layer = 0;
  // Model.
  String entity;
  float scale = 1.0f;  // negative values give 0
  float rotateX = 0.0f, rotateY = 0.0f, offsetX = 0.0f, offsetY = 0.0f;
  bool centerSpin = false, crop = false, boundingSphere = false;
  // Light (absent keys keep these).
  ZwV3d lightPos{0.0f, 0.0f, 0.0f};
  float lightColor[3] = {1.0f, 1.0f, 1.0f};
  float ambientColor[3] = {1.0f, 1.0f, 1.0f};
};

// The control's name: the value of "name=" when a character follows that
// key (empty when the value is absent), else the whole text.
inline void GetCustomControlName(const char* text, String& out) {
  if (text == nullptr) text = "";
  if (HasCustomSyntax(text, syntaxControlName)) {
    GetCustomSyntaxValue(text, syntaxControlName, out);
  } else {
    out.assign(text);
  }
}

// Reads the whole text; false when it names no kind of control.
inline bool ReadUICustomDefinition(const char* text, UICustomDefinition& out) {
  out = UICustomDefinition();
  if (text == nullptr) text = "";
  GetCustomControlName(text, out.name);
  GetCustomSyntaxValue(text, syntaxParentMenu, out.menu);
  out.type = GetCustomControlType(text);
  if (const char* effect = FindCustomSyntax(text, syntaxVFXStart)) {
    GetCustomSyntaxValue(effect, syntaxVFXName, out.vfxName);
    out.layer = GetCustomSyntaxLayer(effect);
  }
  GetCustomSyntaxValue(text, syntaxEntity, out.entity);
  GetCustomSyntaxFloat(text, syntaxScale, out.scale);
  if (out.scale < 0.0f) out.scale = 0.0f;
  GetCustomSyntaxFloat(text, syntaxRotateX, out.rotateX);
  GetCustomSyntaxFloat(text, syntaxRotateY, out.rotateY);
  GetCustomSyntaxFloat(text, syntaxOffsetX, out.offsetX);
  GetCustomSyntaxFloat(text, syntaxOffsetY, out.offsetY);
  out.centerSpin = HasCustomSyntax(text, syntaxCenterSpin);
  out.crop = HasCustomSyntax(text, syntaxRenderRegion);
  out.boundingSphere = HasCustomSyntax(text, syntaxBoundingSphere);
  GetCustomSyntaxFloat(text, syntaxLightPositionX, out.lightPos.x);
  GetCustomSyntaxFloat(text, syntaxLightPositionY, out.lightPos.y);
  GetCustomSyntaxFloat(text, syntaxLightPositionZ, out.lightPos.z);
  GetCustomSyntaxFloat(text, syntaxLightColorR, out.lightColor[0]);
  GetCustomSyntaxFloat(text, syntaxLightColorG, out.lightColor[1]);
  GetCustomSyntaxFloat(text, syntaxLightColorB, out.lightColor[2]);
  GetCustomSyntaxFloat(text, syntaxAmbientColorR, out.ambientColor[0]);
  GetCustomSyntaxFloat(text, syntaxAmbientColorG, out.ambientColor[1]);
  GetCustomSyntaxFloat(text, syntaxAmbientColorB, out.ambientColor[2]);
  return out.type != CONTROL_TYPE_NONE;
}

}  // namespace TULM::Vyx

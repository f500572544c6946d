#include "system/ui/ui_custom_control.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/parse/number_reader.h"
#include "framework/core/clump_helper.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"

namespace TULM::Vyx {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the key starts at p (ignoring letter case); stops at p's end.
bool StartsWith(const char* p, const char* key) {
  for (; *key != '\0'; ++p, ++key) {
    if (*p == '\0' || Lower(*p) != Lower(*key)) return false;
  }
  return true;
}

}  // namespace

const char* FindCustomSyntax(const char* text, const char* key) {
  if (text == nullptr || key == nullptr || *key == '\0') return nullptr;
  const std::size_t keyLength = std::strlen(key);
  for (const char* p = text; *p != '\0'; ++p) {
    if (StartsWith(p, key)) return p + keyLength;
  }
  return nullptr;
}

bool HasCustomSyntax(const char* text, const char* key) {
  const char* after = FindCustomSyntax(text, key);
  return after != nullptr && *after != '\0';
}

bool GetCustomSyntaxValue(const char* text, const char* key, String& out) {
  out.clear();
  const char* start = FindCustomSyntax(text, key);
  if (start == nullptr) return false;
  const char* end = std::strchr(start, syntaxEndProperty[0]);
  if (end == nullptr || end == start) return false;
  const std::size_t length = static_cast<std::size_t>(end - start);
  // A value longer than a string holds keeps its first part.
  out.append(start, 0, static_cast<unsigned int>(length < String::kMaxLength ? length : String::kMaxLength));
  return true;
}

bool GetCustomSyntaxFloat(const char* text, const char* key, float& out) {
  String value;
  if (!GetCustomSyntaxValue(text, key, value)) return false;
  float number = 0.0f;
  GetFloat(value.c_str(), &number);
  out = std::isfinite(number) ? number : 0.0f;
  return true;
}

int GetCustomSyntaxLayer(const char* text) {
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

UICustomControlType GetCustomControlType(const char* text) {
  struct Kind {
    const char* key;
    UICustomControlType type;
  };
  static constexpr Kind kKinds[] = {
      {syntaxVFXStart, CONTROL_TYPE_VFX},        {syntaxModelStart, CONTROL_TYPE_MODEL},
      {syntaxLightStart, CONTROL_TYPE_LIGHT},    {syntaxGridON, CONTROL_TYPE_GRID_ON},
      {syntaxGridOFF, CONTROL_TYPE_GRID_OFF},
  };
  for (const Kind& kind : kKinds) {
    if (HasCustomSyntax(text, kind.key)) return kind.type;
  }
  return CONTROL_TYPE_NONE;
}

// --- Effect ---

UIEffectContext* UIEffectContext::Create(int layer) {
  void* memory = Fulgor::VFX_MemAlloc(sizeof(UIEffectContext), 16);
  return memory != nullptr ? new (memory) UIEffectContext(layer) : nullptr;
}

void UIEffectContext::Released() {
  this->~UIEffectContext();
  Fulgor::VFX_MemFree(this);
}

UIEffect::~UIEffect() { Release(); }

void UIEffect::Release() {
  m_VFXHandle.Kill();
  if (m_VFXContext != nullptr) m_VFXContext->DeRef();
  m_VFXContext = nullptr;
}

// --- Model ---

UIModel::~UIModel() {
  Framework::Entity* entity = m_pEntity.Get();
  if (m_pClump != nullptr) {
    // The entity shows the copy (or its instance of it): it lets go of it
    // before the copy goes.
    if (entity != nullptr) {
      entity->DeleteMetaModelInstance();
      if (entity->GetClump() == m_pClump) {
        entity->RemoveFromScene();
        entity->SetClump(nullptr);
      }
    }
    PXD::ClumpHelper::Destroy(m_pClump);
    m_pClump = nullptr;
  }
  if (entity == nullptr) return;
  if ((m_Flags & kFlagSpawned) != 0) {
    PXD::CEventHandler::Delete(entity);
  } else {
    entity->HideModel();
  }
}

}  // namespace TULM::Vyx

#include "modules/hud/fanfares.h"

#include <cstdio>

#include "framework/modules/hud/hud_model_element.h"
#include "modules/hud/qmhud.h"

namespace TULM::Modules {

using HUD::HUDRectElement;
using HUD::HUDVFXElement;

Fanfare::Fanfare() {
  SetTimesToRepeat(2);
  SetTimeInterval(500);
}

HUDRectElement* Fanfare::Badge(std::uint32_t slot) {
  if (m_apBadges[slot] == nullptr) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%u", ELEMENT_NAME_PREFIX, slot + 1);
    m_apBadges[slot] = HUDRectElement::FindElement(name);
  }
  return m_apBadges[slot];
}

HUDVFXElement* Fanfare::Vfx(std::uint32_t slot, bool dim) {
  HUDVFXElement*& vfx = dim ? m_apDimVfx[slot] : m_apNormalVfx[slot];
  if (vfx == nullptr) {
    char name[48];
    std::snprintf(name, sizeof name, "%s%u%s", ELEMENT_NAME_PREFIX, slot + 1,
                  dim ? DIM_VFX_NAME_SUFFIX : NORMAL_VFX_NAME_SUFFIX);
    vfx = HUDVFXElement::FindElement(name);
  }
  return vfx;
}

bool Fanfare::SetNewLevel(std::uint32_t level) {
  // Five badges: a higher level would index past them.
  if (level > kNumBadges) level = kNumBadges;
  if (level == m_NewLevel) return false;
  m_NewLevel = level;
  return true;
}

void Fanfare::SetIsDimmed(bool dimmed) {
  if (dimmed == m_IsDimmed) return;
  m_IsDimmed = dimmed;
  for (std::uint32_t i = 0; i < kNumBadges; ++i) {
    if (HUDRectElement* badge = Badge(i)) badge->m_color[3] = dimmed ? kDimmedAlpha : kNormalAlpha;
  }
}

void Fanfare::InvalidatePointers() {
  for (std::uint32_t i = 0; i < kNumBadges; ++i) m_apBadges[i] = nullptr, m_apNormalVfx[i] = m_apDimVfx[i] = nullptr;
}

void Fanfare::InitFunction() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  for (std::uint32_t i = 0; i < m_CurrentLevel; ++i) hud->Show(Badge(i), 0, false);
  for (std::uint32_t i = m_CurrentLevel; i < m_NewLevel; ++i) {
    if (HUDVFXElement* vfx = Vfx(i, m_IsDimmed)) vfx->SetFlags(HUD::ELEMENT_FLAG_VFX_CREATE | HUD::ELEMENT_FLAG_VFX_NO_RESTART);
  }
  for (std::uint32_t i = m_NewLevel; i < m_CurrentLevel; ++i) {
    hud->Hide(Badge(i), false);
    Disable();
  }
  if (m_CurrentLevel == m_NewLevel) Disable();
}

void Fanfare::RepeatFunction() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  for (std::uint32_t i = m_CurrentLevel; i < m_NewLevel; ++i) hud->Show(Badge(i), kFlashShowMs, false);
}

void Fanfare::FinishFunction() {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    for (std::uint32_t i = 0; i < m_NewLevel; ++i) hud->Show(Badge(i), 0, false);
  }
  m_CurrentLevel = m_NewLevel;
}

}  // namespace TULM::Modules

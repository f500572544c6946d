#pragma once
// A fanfare: a repeater that animates a row of five level badges when a
// level changes (the controller's crime-watch level). Badges already earned
// stay lit, newly earned ones start their effect and flash, lost ones hide.
#include <cstdint>

#include "modules/hud/hudutils/repeating.h"

namespace TULM::Modules {

namespace HUD {
class HUDRectElement;
class HUDVFXElement;
}  // namespace HUD

class Fanfare : public Repeating {
 public:
  static constexpr const char* ELEMENT_NAME_PREFIX = "CrimewatchLevel";
  static constexpr const char* NORMAL_VFX_NAME_SUFFIX = "_vfx";
  static constexpr const char* DIM_VFX_NAME_SUFFIX = "_dim_vfx";
  static constexpr std::uint32_t kNumBadges = 5;
  static constexpr std::uint32_t kFlashShowMs = 250;
  static constexpr std::uint8_t kDimmedAlpha = 127;
  static constexpr std::uint8_t kNormalAlpha = 255;

  // 2 repeats 500 ms apart.
  Fanfare();
  void InitFunction() override;
  void RepeatFunction() override;
  void FinishFunction() override;
  // False when the level is the one already set; levels above 5 count as 5.
  bool SetNewLevel(std::uint32_t level);
  void SetIsDimmed(bool dimmed);
  // Forgets the HUD elements when the element tree goes.
  void InvalidatePointers();

  std::uint32_t m_CurrentLevel = 0;
  std::uint32_t m_NewLevel = 0;
  bool m_IsDimmed = false;
  HUD::HUDRectElement* m_apBadges[kNumBadges] = {};
  HUD::HUDVFXElement* m_apNormalVfx[kNumBadges] = {};
  HUD::HUDVFXElement* m_apDimVfx[kNumBadges] = {};

 private:
  // The badge and effects of a slot (level slot + 1), looked up on first use.
  HUD::HUDRectElement* Badge(std::uint32_t slot);
  HUD::HUDVFXElement* Vfx(std::uint32_t slot, bool dim);
};

}  // namespace TULM::Modules

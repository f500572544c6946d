#pragma once
// A fanfare: a repeater that animates a row of five level badges when a
// level changes (the controller's crime-watch level). Badges already earned
// stay lit, newly earned ones start their effect and flash, lost ones hide.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_id.h"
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

// One queued numeric-event fanfare. The type is a Qmhud::HudNumericEvent
// (0: an empty slot); type and description together are its identity.
struct FanfareInfo {
  std::uint32_t m_EventType = 0;
  std::uint32_t m_descriptions = 0;
  float m_newValue = 0.0f;
  float m_oldValue = 0.0f;
  std::int8_t m_newLvl = 0;
  std::uint8_t m_flags = 0;
};

// The per-level queue of the HUD's numeric-event fanfares, shown one at a
// time through the HUD controller; repeated gains of one kind merge.
class FanfareManager : public Repeating, public Singleton<FanfareManager> {
 public:
  static constexpr std::uint16_t kQueueSize = 12;
  static constexpr std::uint8_t kFlagShown = 0x1;
  static constexpr std::uint32_t kShowIntervalMs = 1800;
  static constexpr std::uint32_t kVendettaPollMs = 500;

  // Repeats without limit, interval 0, every slot empty; listens for the
  // player's reset.
  FanfareManager();
  ~FanfareManager() override;

  void HandleEvents(PXD::CMsg& msg) override;
  void InitFunction() override {}
  void RepeatFunction() override;
  void FinishFunction() override {}

  // Queues a fanfare or merges it into the queued one of the same type and
  // description. A new fanfare finding all 12 slots taken is dropped.
  void AddFanfare(std::uint32_t event, float newValue, float oldValue, std::int8_t newLevel,
                  std::uint32_t descriptions);
  // Empties the queue (and the mob-war display's vendetta queue) and stops.
  void ClearQueue();

  FanfareInfo m_fanfareQueue[kQueueSize];
  std::uint16_t m_fanfareQueueHead = 0;
  std::uint16_t m_fanfareCount = 0;
  // Raised while the HUD is suppressed.
  bool m_bSuppressed = false;

 private:
  PXD::CEventId m_iMsgPlayerReset;
};

}  // namespace TULM::Modules

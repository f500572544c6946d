#pragma once
// The HUD's countdowns and stopwatches. The timer manager, owned by the HUD
// controller, advances every timer each frame and shows the most urgent one
// in the timer panel (meter, digits, label, border).
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "platform/debug/debug_channel.h"
#include "modules/hud/hudutils/repeating.h"

namespace TULM::Modules {

namespace HUD {
class HUDElement;
class HUDMeterElement;
class HUDTextBoxElement;
class HUDRectElement;
}  // namespace HUD

class MissionTimer;

class HudTimer {
 public:
  static constexpr std::uint32_t kExclusive = 0x1;
  static constexpr std::uint32_t kShowDigits = 0x2;
  static constexpr std::uint32_t kCountUp = 0x4;
  static constexpr std::uint32_t kAlternateBorder = 0x8;
  static constexpr std::uint32_t kPaused = 0x10;
  static constexpr std::uint32_t kRemovalPending = 0x20;
  static constexpr std::uint32_t kInvalidHandle = 0xFFFFFFFFu;

  HudTimer(std::uint32_t elapsedMs, std::uint32_t endMs, std::uint32_t flags, const char* label,
           MissionTimer* owner, std::uint32_t handle);

  void Update(std::uint32_t dtMs);
  bool IsExpired() const;
  void UpdateTimerText();
  // Interrupts the owner unless it is the entity starting the new timer.
  void PassiveInterrupt(const MissionTimer* starter);
  // Milliseconds shown: elapsed for a count-up timer, else the time left.
  std::uint32_t ShownMs() const;

  std::uint32_t m_flags;
  std::uint32_t m_uElapsedTimeMs;
  std::uint32_t m_uEndTimeMs;
  std::uint32_t m_uHandle;
  String m_sLabelText;
  String m_sTimerText;
  SafePtr<MissionTimer> m_pMissionTimer;
};

class HudTimerManager : public Singleton<HudTimerManager> {
 public:
  static constexpr const char* ELEMENT_NAME_CONTAINER = "mission_timer";
  static constexpr const char* ELEMENT_NAME_METER = "mission_timer_meter";
  static constexpr const char* ELEMENT_NAME_DIGITAL = "mission_timer_digital";
  static constexpr const char* ELEMENT_NAME_LABEL = "mission_timer_Text";
  static constexpr const char* ELEMENT_NAME_BORDER = "mission_timer__border";
  // Each timer's whole seconds shown, as they change.
  static KZ::Core::Debug::Channel& ReportChannel();
  static constexpr const char* ELEMENT_NAME_SOUND = "missionTimer_Sound";
  static constexpr std::uint8_t METER_COLOR_GREEN[4] = {65, 78, 45, 255};
  static constexpr std::uint8_t METER_COLOR_YELLOW[4] = {155, 155, 0, 255};
  static constexpr std::uint8_t METER_COLOR_RED[4] = {105, 10, 21, 255};
  static constexpr std::uint8_t BORDER_COLOR_NORMAL[4] = {255, 255, 255, 255};
  static constexpr std::uint8_t BORDER_COLOR_ALTERNATE[4] = {100, 180, 65, 255};
  static constexpr std::uint32_t kNoTimer = 0xFFFFFFFFu;
  // Timers held at once; a start beyond it is refused (the invalid handle).
  static constexpr std::uint32_t kMaxTimers = 64;

  HudTimerManager();
  ~HudTimerManager() override;
  HudTimerManager(const HudTimerManager&) = delete;
  HudTimerManager& operator=(const HudTimerManager&) = delete;

  std::uint32_t StartTimer(std::uint32_t elapsedMs, std::uint32_t endMs, std::uint32_t flags, const char* label,
                           MissionTimer* owner);
  void ClearTimer(std::uint32_t handle);
  std::uint32_t GetTimerElapsed(std::uint32_t handle) const;
  void SetTimerLabel(std::uint32_t handle, const char* label);
  void PauseTimer(std::uint32_t handle, bool pause);
  void Update();
  void SetSuppress(bool suppress);
  void AcquireElements();
  void ReleaseElements();
  HudTimer* FindTimer(std::uint32_t handle) const;

  std::uint32_t GetNumTimers() const { return m_numTimers; }
  const HudTimer* GetActiveTimer() const {
    return m_uActiveTimerIndex < m_numTimers ? m_timers[m_uActiveTimerIndex] : nullptr;
  }

  bool m_bIsSuppressed = false;
  bool m_bInUpdate = false;
  std::uint32_t m_uNextHandle = 0;
  std::uint32_t m_uActiveTimerIndex = kNoTimer;
  HUD::HUDElement* m_pContainer = nullptr;
  HUD::HUDMeterElement* m_pMeter = nullptr;
  HUD::HUDTextBoxElement* m_pDigital = nullptr;
  HUD::HUDTextBoxElement* m_pLabel = nullptr;
  HUD::HUDRectElement* m_pBorder = nullptr;
  RepeatingSound m_repeatingSound;

 private:
  void RemoveAt(std::uint32_t index);
  void ChooseDisplayedTimer();
  void RefreshPanel();
  static void ShowText(HUD::HUDTextBoxElement* box, const String* text);

  HudTimer* m_timers[kMaxTimers] = {};
  std::uint32_t m_numTimers = 0;
};

}  // namespace TULM::Modules

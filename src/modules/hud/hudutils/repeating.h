#pragma once
// The HUD's timing base: a repeater starts, fires at a fixed interval a set
// number of times (or without limit) and finishes, all on the logic tick
// messages. Blinking flashes up to 16 HUD elements with an optional pair of
// sounds; RepeatingSound plays one HUD sound element on every repeat.
#include <cstdint>

#include "framework/core/event_handler.h"

namespace TULM::Modules {

namespace HUD {
class HUDElement;
class HUDSoundElement;
}  // namespace HUD

class Repeating : public PXD::CEventHandler {
 public:
  // Bits of m_Flags.
  static constexpr std::uint32_t kFlagForever = 0x1;
  static constexpr std::uint32_t kFlagFrozen = 0x2;
  static constexpr std::uint32_t kFlagWaitFirst = 0x4;
  static constexpr std::uint32_t kFlagRealTime = 0x8;

  enum State : std::uint32_t { State_Idle = 0, State_Init = 1, State_Repeat = 2, State_Finish = 3 };

  Repeating() = default;
  ~Repeating() override;
  Repeating(const Repeating&) = delete;
  Repeating& operator=(const Repeating&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  virtual void InitFunction() = 0;
  virtual void RepeatFunction() = 0;
  virtual void FinishFunction() = 0;

  // Start pending, linked to the running and paused ticks (once each).
  void Enable();
  // Finish at the next update; nothing on an idle repeater.
  void Disable();
  void SetTimesToRepeat(std::uint32_t n) {
    m_TimesToRepeat = n;
    m_TimesRepeated = 0;
  }
  void SetTimeInterval(std::uint32_t ms) {
    m_TimeInterval = ms;
    m_IntervalRemaining = ms;
  }
  std::uint32_t GetCurrentTime() const;
  void Update();
  // Idle and unlinked from both ticks.
  void Reset();

  std::uint32_t m_Flags = 0;
  std::uint32_t m_TimesRepeated = 0;
  std::uint32_t m_TimesToRepeat = 0;
  std::uint32_t m_TimeInterval = 0;
  std::uint32_t m_State = State_Idle;
  std::uint32_t m_IntervalRemaining = 0;
  std::uint32_t m_LastUpdateTime = 0;

 private:
  void StateInit();
  void StateRepeat();
};

// Plays a HUD sound element's sound with default options (nothing for null).
void PlayHudSound(const HUD::HUDSoundElement* sound);

class Blinking : public Repeating {
 public:
  static constexpr std::uint32_t kMaxElements = 16;

  void InitFunction() override {}
  void RepeatFunction() override;
  void FinishFunction() override;

  void SetBlinkingElement(HUD::HUDElement* element);
  void InvalidatePointers();

  HUD::HUDSoundElement* m_SoundElement_l = nullptr;
  HUD::HUDSoundElement* m_SoundElement_r = nullptr;
  HUD::HUDElement* m_BlinkingElement[kMaxElements] = {};
  std::uint32_t m_NumBlinkingElements = 0;
  std::uint32_t m_RepeatShowTime = 0;
  std::uint32_t m_ShowTime = 0;
};

class RepeatingSound : public Repeating {
 public:
  void InitFunction() override {}
  void RepeatFunction() override { PlayHudSound(m_SoundElement); }
  void FinishFunction() override {}

  HUD::HUDSoundElement* m_SoundElement = nullptr;
};

}  // namespace TULM::Modules

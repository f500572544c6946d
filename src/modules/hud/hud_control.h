#pragma once
// Placed HUD entities of level design: HudControl hides one named part of the
// HUD on one message and shows it on another; MissionTimer starts, pauses and
// interrupts a countdown on messages and sends a message when it runs out,
// through the HUD timer manager (shown) or on its own running tick (unseen).
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class HudControl : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("HudControl");
  enum Command : std::uint32_t { kHideMessage = 0, kShowMessage = 1, kControlType = 2 };
  static constexpr std::uint32_t kControlMinimap = 1;
  static constexpr int kNumControlTypes = 7;
  static const char* const kElementNames[kNumControlTypes];

  explicit HudControl(const PXD::CAttributePacket& packet);
  // Shows the element again and gives both messages back.
  ~HudControl() override;
  HudControl(const HudControl&) = delete;
  HudControl& operator=(const HudControl&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_HideEvent;
  PXD::CEventId m_ShowEvent;
  const char* m_ElementName = nullptr;
  std::uint32_t m_controlType = 0xFFFFFFFFu;
};

class MissionTimer : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("MissionTimer");
  enum Command : std::uint32_t {
    kStartMessage = 0,
    kInterruptMessage = 1,
    kTextHash = 2,
    kDisplayTime = 3,
    kIgnored = 4,
    kShowDigits = 5,
    kShowOnHud = 6,
    kExpiryMessage = 7,
    kInterruptOutputMessage = 8,
    kCurTime = 9,
    kPauseMessage = 10,
    kResumeMessage = 11,
    kPlainHudTimer = 12,
  };
  // Bits of m_missionTimerFlags.
  static constexpr std::uint32_t kShowOnHudFlag = 0x1;
  static constexpr std::uint32_t kShowDigitsFlag = 0x2;
  static constexpr std::uint32_t kPausedFlag = 0x4;
  static constexpr std::uint32_t kRunningFlag = 0x8;
  static constexpr std::uint32_t kExclusiveFlag = 0x10;
  static constexpr std::uint32_t kInvalidHandle = 0xFFFFFFFFu;

  explicit MissionTimer(const PXD::CAttributePacket& packet);
  ~MissionTimer() override;
  MissionTimer(const MissionTimer&) = delete;
  MissionTimer& operator=(const MissionTimer&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  void PassiveInterrupt();
  void DisableInterrupt();
  void ClearHudTimer();
  void TimeExpired();
  bool IsRunning() const { return (m_missionTimerFlags & kRunningFlag) != 0; }

  PXD::CEventId m_OutputEvent;
  PXD::CEventId m_InterruptOutputEvent;
  PXD::CEventId m_InputEvent;
  PXD::CEventId m_InterruptInputEvent;
  PXD::CEventId m_pauseTimerEvent;
  PXD::CEventId m_unpauseTimerEvent;
  std::uint32_t m_TextHash = 0;
  String m_pText;
  float m_curTime = 0.0f;
  float m_DisplayTime = 3.0f;
  std::uint32_t m_missionTimerFlags = kExclusiveFlag;
  std::uint32_t m_endTime = 0;
  std::uint32_t m_timerHandle = kInvalidHandle;

 private:
  void Start();
};

}  // namespace TULM::Modules

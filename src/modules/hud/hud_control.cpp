/*
 * Turns level messages into changes of the HUD. HudControl shows or hides one named element, while
 * MissionTimer runs a countdown in one of two ways. With the on-HUD flag set, Start hands the
 * countdown to HudTimerManager, which later calls DisableInterrupt and TimeExpired on this object.
 * Without it, Start computes an end time and links the running tick, and HandleEvents watches for
 * the end itself. Attributes have to arrive before the start message, because Start reads the
 * times, flags and text that HandleAttributes stored.
 */
#include "modules/hud/hud_control.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_element.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/hud_timer.h"
#include "modules/hud/hudutils/repeating.h"
#include "modules/hud/qmhud.h"
#include "system/ui/ui_tutorial_pip.h"

namespace TULM::Modules {

namespace {

// Seconds to whole milliseconds; negative and NaN give 0, huge values the top.
std::uint32_t ToMs(float seconds) {
  const float ms = seconds * 1000.0f;
  // Written as a negated test so that NaN, for which any comparison is false, also returns 0 here.
  if (!(ms > 0.0f)) return 0;
  // 4294967040 is the largest float below 2^32. Converting a larger one to 32 bits would be
  // undefined, so the result stops at that value; 2.5 seconds simply gives 2500.
  if (ms >= 4294967040.0f) return 0xFFFFFF00u;
  return static_cast<std::uint32_t>(ms);
}

}  // namespace

// Indexed by the control type attribute, so the order matters: index 1 has to stay the minimap to
// agree with kControlMinimap.
const char* const HudControl::kElementNames[kNumControlTypes] = {
    "hudcontrol_weapons", "hudcontrol_minimap",      "hudcontrol_playerhealth", "hudcontrol_targethealth",
    "hudcontrol_csa",     "hudcontrol_time",         "hudcontrol_neighborhood"};

HudControl::HudControl(const PXD::CAttributePacket& packet) : Base(packet) {}

// Undoes a hide that may still be in force, so neither the element nor the minimap suppression
// stays changed after the entity is gone. The HUD singleton may already be destroyed by then,
// hence the check.
HudControl::~HudControl() {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->Show(m_ElementName, 0, false);
  if (m_controlType == kControlMinimap) UI::UITutorialPiPScreen::SetMiniMapChangeSuppression(false);
  Framework::Modules::ReleaseLinkedId(*this, m_HideEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_ShowEvent);
}

PXD::CAttributeHandler* HudControl::MakeNew(const PXD::CAttributePacket& packet) { return new HudControl(packet); }

void HudControl::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kHideMessage:
        Framework::Modules::RelinkMsg(*this, m_HideEvent, it->GetAs_char_ptr());
        break;
      case kShowMessage:
        Framework::Modules::RelinkMsg(*this, m_ShowEvent, it->GetAs_char_ptr());
        break;
      case kControlType:
        m_controlType = it->GetAs_u32();
        // A type outside the table, such as 7, leaves the name null instead of reading past the
        // end.
        m_ElementName = m_controlType < kNumControlTypes ? kElementNames[m_controlType] : nullptr;
        break;
      default:
        break;
    }
  }
}

// Unset ids are skipped through IsValid before they are compared. Hide is tested first, so it wins
// if both attributes name the same message.
void HudControl::HandleEvents(PXD::CMsg& msg) {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (m_HideEvent.IsValid() && msg.IsMsg(m_HideEvent)) {
    if (hud != nullptr) hud->Hide(m_ElementName, false);
    if (m_controlType == kControlMinimap) UI::UITutorialPiPScreen::SetMiniMapChangeSuppression(true);
    return;
  }
  if (m_ShowEvent.IsValid() && msg.IsMsg(m_ShowEvent)) {
    if (hud != nullptr) hud->Show(m_ElementName, 0, false);
    if (m_controlType == kControlMinimap) UI::UITutorialPiPScreen::SetMiniMapChangeSuppression(false);
    return;
  }
  Base::HandleEvents(msg);
}

MissionTimer::MissionTimer(const PXD::CAttributePacket& packet) : Base(packet) {}

MissionTimer::~MissionTimer() {
  UnLinkMsg(PXD::iMsgRunningTick);
  ClearHudTimer();
  // These four ids were linked to this object as incoming messages, so the link goes with the id.
  // The two output ids below were only registered for sending.
  for (PXD::CEventId* id : {&m_InputEvent, &m_InterruptInputEvent, &m_pauseTimerEvent, &m_unpauseTimerEvent})
    Framework::Modules::ReleaseLinkedId(*this, *id);
  Framework::Modules::ReleaseRegisteredId(m_OutputEvent);
  Framework::Modules::ReleaseRegisteredId(m_InterruptOutputEvent);
}

PXD::CAttributeHandler* MissionTimer::MakeNew(const PXD::CAttributePacket& packet) { return new MissionTimer(packet); }

bool MissionTimer::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  out = nullptr;
  return false;
}

void MissionTimer::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kStartMessage:
        Framework::Modules::RelinkMsg(*this, m_InputEvent, it->GetAs_char_ptr());
        break;
      case kInterruptMessage:
        Framework::Modules::RelinkMsg(*this, m_InterruptInputEvent, it->GetAs_char_ptr());
        break;
      case kTextHash:
        // A zero hash is ignored and keeps the text set earlier.
        if (const std::uint32_t hash = it->GetAs_u32(); hash != 0) m_TextHash = hash;
        break;
      case kDisplayTime:
        m_DisplayTime = it->GetAs_f32();
        break;
      case kShowDigits:
        if (it->GetAs_bool()) {
          m_missionTimerFlags |= kShowDigitsFlag;
        } else {
          m_missionTimerFlags &= ~kShowDigitsFlag;
        }
        break;
      case kShowOnHud:
        if (it->GetAs_bool()) {
          m_missionTimerFlags |= kShowOnHudFlag;
        } else {
          m_missionTimerFlags &= ~kShowOnHudFlag;
        }
        break;
      case kExpiryMessage:
        Framework::Modules::ReplaceRegistration(m_OutputEvent, it->GetAs_char_ptr());
        break;
      case kInterruptOutputMessage:
        Framework::Modules::ReplaceRegistration(m_InterruptOutputEvent, it->GetAs_char_ptr());
        break;
      case kCurTime:
        m_curTime = it->GetAs_f32();
        break;
      case kPauseMessage:
        Framework::Modules::RelinkMsg(*this, m_pauseTimerEvent, it->GetAs_char_ptr());
        break;
      case kResumeMessage:
        Framework::Modules::RelinkMsg(*this, m_unpauseTimerEvent, it->GetAs_char_ptr());
        break;
      case kPlainHudTimer:
        // The attribute is the inverse of the flag: true clears kExclusiveFlag. A timer without
        // this attribute stays exclusive, the initial value of the flags.
        if (it->GetAs_bool()) {
          m_missionTimerFlags &= ~kExclusiveFlag;
        } else {
          m_missionTimerFlags |= kExclusiveFlag;
        }
        break;
      default:
        break;
    }
  }
  // Done after the loop because the two times may come in either order. It keeps the start point
  // from lying past the end: with a display time of 10 and a current time of 12, the current time
  // becomes 10 and nothing is left to run.
  if (m_curTime > m_DisplayTime) m_curTime = m_DisplayTime;
}

void MissionTimer::Start() {
  if ((m_missionTimerFlags & kShowOnHudFlag) != 0) {
    std::uint32_t flags = (m_missionTimerFlags & kShowDigitsFlag) != 0 ? HudTimer::kShowDigits : 0u;
    if ((m_missionTimerFlags & kExclusiveFlag) != 0) flags |= HudTimer::kExclusive | HudTimer::kAlternateBorder;
    m_pText.clear();
    if (m_TextHash != 0) Qmhud::Localize(m_pText, m_TextHash);
    HudTimerManager* timers = HudTimerManager::GetSingletonPtr();
    // Passing this as owner lets the manager recognise a restart: when it replaces an exclusive
    // timer of the same owner, it does not interrupt that owner.
    m_timerHandle = timers != nullptr
                        ? timers->StartTimer(ToMs(m_curTime), ToMs(m_DisplayTime), flags, m_pText.c_str(), this)
                        : kInvalidHandle;
    PlayHudSound(HUD::HUDSoundElement::FindElement("mission_timer_start"));
    m_missionTimerFlags |= kRunningFlag;
    return;
  }
  // Only the part still to run is added. With a current time of 2 s, a display time of 10 s and a
  // clock at 50000 ms, the end is 58000.
  m_endTime = Time::g_simTimeElapsedMSec + ToMs(m_DisplayTime - m_curTime);
  LinkMsgOnce(PXD::iMsgRunningTick);
  m_missionTimerFlags &= ~kPausedFlag;
  m_missionTimerFlags |= kRunningFlag;
}

void MissionTimer::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    if ((m_missionTimerFlags & kPausedFlag) != 0) {
      // The end moves on by the frame's time while paused, so the time left stays the same.
      m_endTime += Time::g_simFrameTimeMSec;
    } else if (m_endTime < Time::g_simTimeElapsedMSec) {
      // The tick is unlinked and the running flag cleared before the message goes out. If that
      // message leads back to Start, the new link and flag are not undone here.
      UnLinkMsg(PXD::iMsgRunningTick);
      m_missionTimerFlags &= ~kRunningFlag;
      TimeExpired();
    }
    return;
  }
  if (m_InputEvent.IsValid() && msg.IsMsg(m_InputEvent)) {
    Start();
    return;
  }
  if (m_InterruptInputEvent.IsValid() && msg.IsMsg(m_InterruptInputEvent)) {
    // The interrupt output is sent here and not in PassiveInterrupt, so a timer pushed out by
    // another exclusive timer ends without it.
    PassiveInterrupt();
    if (m_InterruptOutputEvent.IsValid()) PXD::SendMsg(m_InterruptOutputEvent);
    return;
  }
  // Both messages share one branch: if pause is false inside it, the message was the resume one. A
  // HUD timer is paused in the manager, an unseen one through its own flag.
  const bool pause = m_pauseTimerEvent.IsValid() && msg.IsMsg(m_pauseTimerEvent);
  if (pause || (m_unpauseTimerEvent.IsValid() && msg.IsMsg(m_unpauseTimerEvent))) {
    if ((m_missionTimerFlags & kShowOnHudFlag) != 0) {
      if (HudTimerManager* timers = HudTimerManager::GetSingletonPtr()) timers->PauseTimer(m_timerHandle, pause);
    } else if (pause) {
      m_missionTimerFlags |= kPausedFlag;
    } else {
      m_missionTimerFlags &= ~kPausedFlag;
    }
    return;
  }
  Base::HandleEvents(msg);
}

// Stops the countdown without sending a message. A HUD timer is cleared by its handle; otherwise
// the tick is unlinked. The manager also calls this when a new exclusive timer takes over, and by
// then the handle may match nothing, which ClearTimer tolerates.
void MissionTimer::PassiveInterrupt() {
  if (IsRunning() && m_timerHandle != kInvalidHandle) {
    ClearHudTimer();
  } else {
    UnLinkMsg(PXD::iMsgRunningTick);
  }
  m_missionTimerFlags &= ~kRunningFlag;
}

// HudTimer::Update calls this just before TimeExpired, so an interrupt message arriving afterwards
// does not report an interruption of a timer that has already run out.
void MissionTimer::DisableInterrupt() { UnLinkMsg(m_InterruptInputEvent); }

// The handle is reset after use, so a second call, such as the one from the destructor, returns at
// once.
void MissionTimer::ClearHudTimer() {
  if (m_timerHandle == kInvalidHandle) return;
  if (HudTimerManager* timers = HudTimerManager::GetSingletonPtr()) timers->ClearTimer(m_timerHandle);
  m_timerHandle = kInvalidHandle;
}

// Both kinds of countdown end here: the unseen one from the tick, the HUD one from
// HudTimer::Update.
void MissionTimer::TimeExpired() {
  if (m_OutputEvent.IsValid()) PXD::SendMsg(m_OutputEvent);
}

}  // namespace TULM::Modules

/*
 * Drives timed HUD effects from the logic ticks. Enabling links a repeater to the running and
 * paused ticks; a tick that counts runs a small state machine, which starts, repeats and finishes
 * through the virtual functions and then unlinks itself. Blinking builds on this to show elements
 * and play sounds, and it drops its elements at the finish, so they must be set again before
 * another run.
 */
#include "modules/hud/hudutils/repeating.h"

#include "audio/audio_system.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_element.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"

namespace TULM::Modules {

Repeating::~Repeating() {
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
}

void Repeating::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Update();
  } else if (msg.IsMsg(PXD::iMsgPausedTick) && (m_Flags & kFlagRealTime) != 0) {
    Update();
  }
}

void Repeating::Enable() {
  m_State = State_Init;
  LinkMsgOnce(PXD::iMsgRunningTick);
  LinkMsgOnce(PXD::iMsgPausedTick);
}

void Repeating::Disable() {
  if (m_State != State_Idle) m_State = State_Finish;
}

std::uint32_t Repeating::GetCurrentTime() const {
  return (m_Flags & kFlagRealTime) != 0 ? Time::g_elapsedTimeMSec : Time::g_simTimeElapsedMSec;
}

void Repeating::Update() {
  switch (m_State) {
    case State_Init:
      StateInit();
      break;
    case State_Repeat:
      StateRepeat();
      break;
    case State_Finish:
      // Reset comes before FinishFunction so that the hook can call Enable for a new run; the
      // other way round, Reset would cancel it.
      Reset();
      FinishFunction();
      break;
    default:
      break;
  }
}

void Repeating::Reset() {
  m_State = State_Idle;
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
}

void Repeating::StateInit() {
  m_LastUpdateTime = GetCurrentTime();
  m_State = State_Repeat;
  m_TimesRepeated = 0;
  InitFunction();
  // InitFunction may have restarted or finished the repeater.
  if (m_State != State_Repeat) return;
  if ((m_Flags & kFlagWaitFirst) != 0) {
    m_IntervalRemaining = m_TimeInterval;
    return;
  }
  // With nothing left to wait for, the first repeat fires in this same update.
  m_IntervalRemaining = 0;
  StateRepeat();
}

void Repeating::StateRepeat() {
  const std::uint32_t now = GetCurrentTime();
  // A wrapped counter counts one millisecond less than plain subtraction.
  const std::uint32_t elapsed =
      m_LastUpdateTime > now ? (0xFFFFFFFFu - m_LastUpdateTime) + now : now - m_LastUpdateTime;
  // Stored even while frozen, so frozen time does not count against the interval once the flag is
  // cleared.
  m_LastUpdateTime = now;
  if ((m_Flags & kFlagFrozen) != 0) return;
  if (m_IntervalRemaining > elapsed) {
    m_IntervalRemaining -= elapsed;
    return;
  }
  // Time beyond the interval is dropped, so one update fires at most once: with an interval of
  // 100, a gap of 250 gives one repeat and a full wait of 100. The finish takes an interval of its
  // own: three repeats without the initial wait come at about 0, 100 and 200, the finish at 300.
  m_IntervalRemaining = m_TimeInterval;
  if ((m_Flags & kFlagForever) != 0) {
    RepeatFunction();
  } else if (m_TimesRepeated < m_TimesToRepeat) {
    ++m_TimesRepeated;
    RepeatFunction();
  } else {
    m_State = State_Finish;
    Reset();
    FinishFunction();
  }
}

void PlayHudSound(const HUD::HUDSoundElement* sound) {
  if (sound == nullptr || sound->m_SoundFile == nullptr) return;
  Audio::SoundManager::Play(sound->m_SoundFile, Audio::PlaybackOpts());
}

void Blinking::RepeatFunction() {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    for (std::uint32_t i = 0; i < m_NumBlinkingElements && i < kMaxElements; ++i)
      hud->Show(m_BlinkingElement[i], m_RepeatShowTime, true);
  }
  PlayHudSound(m_SoundElement_l);
  PlayHudSound(m_SoundElement_r);
}

void Blinking::FinishFunction() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  for (std::uint32_t i = 0; i < m_NumBlinkingElements && i < kMaxElements; ++i) {
    if (hud != nullptr) hud->Show(m_BlinkingElement[i], m_ShowTime, false);
    m_BlinkingElement[i] = nullptr;
  }
  m_NumBlinkingElements = 0;
  PlayHudSound(m_SoundElement_l);
  PlayHudSound(m_SoundElement_r);
}

void Blinking::SetBlinkingElement(HUD::HUDElement* element) {
  m_BlinkingElement[0] = element;
  if (m_NumBlinkingElements == 0) m_NumBlinkingElements = 1;
}

void Blinking::InvalidatePointers() {
  m_SoundElement_l = nullptr;
  m_SoundElement_r = nullptr;
  // Unlike FinishFunction, this drops the elements without a last Show, so the old pointers are
  // not used again.
  for (std::uint32_t i = 0; i < m_NumBlinkingElements && i < kMaxElements; ++i) m_BlinkingElement[i] = nullptr;
  m_NumBlinkingElements = 0;
}

}  // namespace TULM::Modules

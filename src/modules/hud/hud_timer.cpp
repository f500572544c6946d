/*
 * Runs the HUD's countdowns and draws one of them in a shared panel. HudTimerManager owns the
 * HudTimer objects in a packed array; its Update advances them by the simulation frame time,
 * removes finished ones, picks the one with the least time left and redraws the panel. An expiring
 * timer calls back into its MissionTimer, whose messages may start or clear timers while the array
 * is being walked. During that walk m_bInUpdate makes removals wait as a mark, and new timers are
 * appended.
 */
#include "modules/hud/hud_timer.h"

#include "foundation/locale/locale_manager.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/hud_control.h"
#include "modules/hud/qmhud.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {
// The whole seconds a timer shows, rounded as its text is.
std::uint64_t ShownSeconds(std::uint32_t ms) { return (static_cast<std::uint64_t>(ms) + 500u) / 1000u; }
}  // namespace

using HUD::HUDElement;
using HUD::HUDMeterElement;
using HUD::HUDRectElement;
using HUD::HUDTextBoxElement;

// Only the low four bits of the caller's flags are kept, so 0x13 is stored as 0x3. A null label
// becomes an empty one.
HudTimer::HudTimer(std::uint32_t elapsedMs, std::uint32_t endMs, std::uint32_t flags, const char* label,
                   MissionTimer* owner, std::uint32_t handle)
    : m_flags(flags & 0xF), m_uElapsedTimeMs(elapsedMs), m_uEndTimeMs(endMs), m_uHandle(handle),
      m_sLabelText(label != nullptr ? label : "") {
  m_pMissionTimer = owner;
}

void HudTimer::Update(std::uint32_t dtMs) {
  if ((m_flags & kPaused) != 0) return;
  const std::uint64_t shownBefore = ShownSeconds(ShownMs());
  m_uElapsedTimeMs += dtMs;
  if (m_uEndTimeMs != 0 && m_uElapsedTimeMs >= m_uEndTimeMs) {
    // Held at the end so that end minus elapsed cannot wrap. With an end of 3000, 2990 elapsed and
    // a 16 ms frame, 3006 becomes 3000. An end of 0 means the timer has no expiry.
    m_uElapsedTimeMs = m_uEndTimeMs;
    if (MissionTimer* owner = m_pMissionTimer.Get()) {
      // The interrupt is unlinked first, so the owner cannot answer an interrupt message once its
      // expiry has been sent.
      owner->DisableInterrupt();
      owner->TimeExpired();
    }
  }
  // This object still exists even if the expiry message cleared it, because ClearTimer only marks
  // timers during the manager's update.
  UpdateTimerText();
  const std::uint64_t shown = ShownSeconds(ShownMs());
  if (shown != shownBefore)
    HudTimerManager::ReportChannel().Print("HudTimer %u: %u s\n", m_uHandle, static_cast<unsigned>(shown));
}

bool HudTimer::IsExpired() const {
  return (m_flags & kPaused) == 0 && m_uEndTimeMs != 0 && m_uElapsedTimeMs >= m_uEndTimeMs;
}

// The subtraction relies on elapsed never passing the end, which the clamp in Update maintains.
std::uint32_t HudTimer::ShownMs() const {
  return (m_flags & kCountUp) != 0 ? m_uElapsedTimeMs : m_uEndTimeMs - m_uElapsedTimeMs;
}

void HudTimer::UpdateTimerText() {
  // Rounded to the nearest second; 64 bits so a time near the top does not wrap.
  const std::uint64_t seconds = ShownSeconds(ShownMs());
  m_sTimerText.clear();
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr())
    locale->FormatTimeDurationMS(static_cast<unsigned>(seconds / 60u), static_cast<unsigned>(seconds % 60u),
                                 m_sTimerText);
}

// Tells the owner that its timer was replaced, unless the owner is the one starting the new timer:
// interrupting it would stop the countdown it is just beginning.
void HudTimer::PassiveInterrupt(const MissionTimer* starter) {
  MissionTimer* owner = m_pMissionTimer.Get();
  if (owner != nullptr && owner != starter) owner->PassiveInterrupt();
}

HudTimerManager::HudTimerManager() = default;

KZ::Core::Debug::Channel& HudTimerManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("HudTimer");
  return channel;
}

HudTimerManager::~HudTimerManager() {
  for (std::uint32_t i = 0; i < m_numTimers; ++i) delete m_timers[i];
  m_numTimers = 0;
}

HudTimer* HudTimerManager::FindTimer(std::uint32_t handle) const {
  if (handle == HudTimer::kInvalidHandle) return nullptr;
  for (std::uint32_t i = 0; i < m_numTimers; ++i)
    if (m_timers[i]->m_uHandle == handle) return m_timers[i];
  return nullptr;
}

std::uint32_t HudTimerManager::StartTimer(std::uint32_t elapsedMs, std::uint32_t endMs, std::uint32_t flags,
                                          const char* label, MissionTimer* owner) {
  // Keeps at most one exclusive timer live. One already marked for removal is passed over, as it
  // no longer counts as live.
  if ((flags & HudTimer::kExclusive) != 0) {
    for (std::uint32_t i = 0; i < m_numTimers; ++i) {
      HudTimer* old = m_timers[i];
      if ((old->m_flags & HudTimer::kExclusive) == 0 || (old->m_flags & HudTimer::kRemovalPending) != 0) continue;
      if (m_bInUpdate) {
        old->m_flags |= HudTimer::kRemovalPending;
        old->PassiveInterrupt(owner);
      } else {
        // Removed first: the interrupted owner clears its handle, which then
        // matches nothing.
        MissionTimer* oldOwner = old->m_pMissionTimer.Get();
        // The owner was read beforehand because this call deletes the timer that holds it.
        RemoveAt(i);
        if (oldOwner != nullptr && oldOwner != owner) oldOwner->PassiveInterrupt();
      }
      break;
    }
  }
  // Tested after the replacement, so outside an update an exclusive timer can take the slot it
  // just freed even when the array was full. During an update the marked timer still occupies its
  // slot.
  if (m_numTimers >= kMaxTimers) return HudTimer::kInvalidHandle;
  const std::uint32_t handle = m_uNextHandle;
  // The counter returns to 0 when the next value would be kInvalidHandle, so that value is never
  // handed out.
  m_uNextHandle = m_uNextHandle + 1 == HudTimer::kInvalidHandle ? 0u : m_uNextHandle + 1;
  HudTimer* timer = new HudTimer(elapsedMs, endMs, flags, label, owner, handle);
  timer->UpdateTimerText();
  m_timers[m_numTimers++] = timer;
  // During an update the panel is left alone, since Update chooses and redraws after its loop.
  if (!m_bInUpdate) {
    ChooseDisplayedTimer();
    RefreshPanel();
  }
  return handle;
}

// Fills the gap with the last timer, so order is not kept: removing index 0 of three moves index 2
// there. A loop has to look at the same index again, and the displayed index has to be chosen anew
// afterwards.
void HudTimerManager::RemoveAt(std::uint32_t index) {
  delete m_timers[index];
  m_timers[index] = m_timers[--m_numTimers];
  m_timers[m_numTimers] = nullptr;
}

void HudTimerManager::ClearTimer(std::uint32_t handle) {
  for (std::uint32_t i = 0; i < m_numTimers; ++i) {
    // An unknown handle passes through the loop without effect, so owners may clear a timer that
    // is already gone.
    if (m_timers[i]->m_uHandle != handle || handle == HudTimer::kInvalidHandle) continue;
    if (m_bInUpdate) {
      m_timers[i]->m_flags |= HudTimer::kRemovalPending;
    } else {
      RemoveAt(i);
      // The panel's boxes may point at the removed timer's texts.
      ChooseDisplayedTimer();
      RefreshPanel();
    }
    return;
  }
}

std::uint32_t HudTimerManager::GetTimerElapsed(std::uint32_t handle) const {
  const HudTimer* timer = FindTimer(handle);
  return timer != nullptr ? timer->m_uElapsedTimeMs : 0u;
}

void HudTimerManager::SetTimerLabel(std::uint32_t handle, const char* label) {
  HudTimer* timer = FindTimer(handle);
  if (timer == nullptr) return;
  timer->m_sLabelText.assign(label != nullptr ? label : "");
  // Other timers only store the label; it appears once they are chosen for display.
  if (GetActiveTimer() == timer) ShowText(m_pLabel, &timer->m_sLabelText);
}

void HudTimerManager::PauseTimer(std::uint32_t handle, bool pause) {
  HudTimer* timer = FindTimer(handle);
  if (timer == nullptr) return;
  if (pause) {
    timer->m_flags |= HudTimer::kPaused;
  } else {
    timer->m_flags &= ~HudTimer::kPaused;
  }
}

void HudTimerManager::Update() {
  m_bInUpdate = true;
  // Remembered before the loop, so the panel is still redrawn once after the last timer has gone.
  const bool hadTimers = m_numTimers > 0;
  std::uint32_t i = 0;
  // The count is read again on each turn: timers started by an expiry message are appended and get
  // their first step in this same pass.
  while (i < m_numTimers) {
    HudTimer* timer = m_timers[i];
    if ((timer->m_flags & HudTimer::kRemovalPending) != 0) {
      RemoveAt(i);
      continue;
    }
    timer->Update(Time::g_simFrameTimeMSec);
    // The expiry may have cleared this timer (marked) or started others (appended).
    if (timer->IsExpired() || (timer->m_flags & HudTimer::kRemovalPending) != 0) {
      RemoveAt(i);
      continue;
    }
    ++i;
  }
  if (hadTimers) {
    ChooseDisplayedTimer();
    RefreshPanel();
  }
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud != nullptr) {
    // Suppression only hides the panel. The timers above have been advanced all the same and can
    // expire unseen.
    if (m_numTimers == 0 || m_bIsSuppressed) {
      hud->Hide(m_pContainer, false);
    } else {
      hud->Show(m_pContainer, 0, false);
    }
  }
  m_bInUpdate = false;
}

void HudTimerManager::ChooseDisplayedTimer() {
  // A timer cleared during this frame's pass waits for the next pass to go;
  // it is not shown meanwhile.
  m_uActiveTimerIndex = kNoTimer;
  std::uint32_t bestLeft = 0;
  for (std::uint32_t i = 0; i < m_numTimers; ++i) {
    if ((m_timers[i]->m_flags & HudTimer::kRemovalPending) != 0) continue;
    const std::uint32_t left = m_timers[i]->m_uEndTimeMs - m_timers[i]->m_uElapsedTimeMs;
    // The strict comparison keeps the earlier slot on a tie: with 9000, 4000 and 4000 ms left,
    // index 1 is chosen.
    if (m_uActiveTimerIndex == kNoTimer || left < bestLeft) {
      m_uActiveTimerIndex = i;
      bestLeft = left;
    }
  }
}

void HudTimerManager::ShowText(HUDTextBoxElement* box, const String* text) {
  if (box == nullptr) return;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (text != nullptr && !text->empty()) {
    box->SetString(text->c_str());
    if (hud != nullptr) hud->Show(box, 0, false);
  } else {
    // The box is emptied as well as hidden, so it does not hold on to the text of a timer that may
    // be deleted.
    box->SetString("");
    if (hud != nullptr) hud->Hide(box, false);
  }
}

void HudTimerManager::RefreshPanel() {
  const HudTimer* timer = GetActiveTimer();
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (m_pMeter != nullptr) {
    const std::uint8_t* color = METER_COLOR_GREEN;
    if (timer != nullptr && (timer->m_flags & HudTimer::kCountUp) == 0) {
      const std::uint32_t left = timer->m_uEndTimeMs - timer->m_uElapsedTimeMs;
      const std::uint32_t eighth = timer->m_uEndTimeMs / 8;
      m_pMeter->m_max = static_cast<std::int32_t>(timer->m_uEndTimeMs);
      m_pMeter->SetCur(static_cast<std::int32_t>(left));
      // Red is tested before yellow because its range lies inside the yellow one. For an 80000 ms
      // timer the meter is green above 20000 left, yellow down to 10001 and red from 10000.
      if (left <= eighth) {
        color = METER_COLOR_RED;
      } else if (left <= 2 * eighth) {
        color = METER_COLOR_YELLOW;
      }
    } else {
      // With no timer, or one counting up, there is no remaining share to draw, so the meter
      // stands empty at 0 of 1.
      m_pMeter->m_max = 1;
      m_pMeter->SetCur(0);
    }
    m_pMeter->SetColor(color[0], color[1], color[2], color[3]);
    if (hud != nullptr) hud->Show(m_pMeter, 0, false);
  }
  if (m_pBorder != nullptr) {
    const std::uint8_t* color =
        timer != nullptr && (timer->m_flags & HudTimer::kAlternateBorder) != 0 ? BORDER_COLOR_ALTERNATE : BORDER_COLOR_NORMAL;
    m_pBorder->SetColor(color[0], color[1], color[2], color[3]);
    if (hud != nullptr) hud->Show(m_pBorder, 0, false);
  }
  ShowText(m_pDigital, timer != nullptr && (timer->m_flags & HudTimer::kShowDigits) != 0 ? &timer->m_sTimerText : nullptr);
  ShowText(m_pLabel, timer != nullptr ? &timer->m_sLabelText : nullptr);
}

void HudTimerManager::SetSuppress(bool suppress) {
  m_bIsSuppressed = suppress;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (suppress) {
    if (hud != nullptr) hud->Hide(m_pContainer, true);
  } else if (m_numTimers > 0) {
    // Redrawn before it is shown, so the panel comes back with the current timer's state. With no
    // timers it stays hidden.
    RefreshPanel();
    if (hud != nullptr) hud->Show(m_pContainer, 0, false);
  }
}

// Has to run once the HUD elements exist. Until then the meter, border and text pointers are null
// and RefreshPanel skips those parts. The sound is set to 3 repeats, 1000 ms apart.
void HudTimerManager::AcquireElements() {
  m_pContainer = HUDElement::FindElement(ELEMENT_NAME_CONTAINER);
  m_pMeter = HUDMeterElement::FindElement(ELEMENT_NAME_METER);
  m_pDigital = HUDTextBoxElement::FindElement(ELEMENT_NAME_DIGITAL);
  m_pLabel = HUDTextBoxElement::FindElement(ELEMENT_NAME_LABEL);
  m_pBorder = HUDRectElement::FindElement(ELEMENT_NAME_BORDER);
  m_repeatingSound.SetTimesToRepeat(3);
  m_repeatingSound.SetTimeInterval(1000);
  m_repeatingSound.m_SoundElement = HUD::HUDSoundElement::FindElement(ELEMENT_NAME_SOUND);
}

// Only forgets the pointers, which this class does not own; the timers keep counting. Call it when
// the elements go, or the next redraw would use dead ones.
void HudTimerManager::ReleaseElements() {
  m_pContainer = nullptr;
  m_pMeter = nullptr;
  m_pDigital = nullptr;
  m_pLabel = nullptr;
  m_pBorder = nullptr;
  m_repeatingSound.m_SoundElement = nullptr;
}

}  // namespace TULM::Modules

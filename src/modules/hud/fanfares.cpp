/*
 * Flashes level badges when a level changes and plays queued HUD announcements one after another.
 * A Fanfare keeps the level on display and the level wanted: its first step settles the old badges
 * and starts effects for the gained ones, its repeats flash those, and its finish makes the new
 * level current. The manager keeps a ring of announcements, merges repeats of the same kind and
 * leaves an entry at the head while it is showing, to be removed on a later tick. A running
 * vendetta holds the ring back, and a player reset empties it.
 */
#include "modules/hud/fanfares.h"

#include <cstdio>

#include "framework/modules/hud/hud_model_element.h"
#include "modules/hud/mob_war_manager.h"
#include "modules/hud/qmhud.h"

namespace TULM::Modules {

using HUD::HUDRectElement;
using HUD::HUDVFXElement;

// Two repeats half a second apart make up one run of the flashing.
Fanfare::Fanfare() {
  SetTimesToRepeat(2);
  SetTimeInterval(500);
}

// Slots count from 0 but element names from 1, so slot 0 looks for the prefix followed by "1".
// Only a found element is remembered; a failed search is tried again on the next call. The slot
// must be below kNumBadges.
HUDRectElement* Fanfare::Badge(std::uint32_t slot) {
  if (m_apBadges[slot] == nullptr) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%u", ELEMENT_NAME_PREFIX, slot + 1);
    m_apBadges[slot] = HUDRectElement::FindElement(name);
  }
  return m_apBadges[slot];
}

HUDVFXElement* Fanfare::Vfx(std::uint32_t slot, bool dim) {
  // A reference into the cache, so the assignment below stores the found element for next time.
  HUDVFXElement*& vfx = dim ? m_apDimVfx[slot] : m_apNormalVfx[slot];
  if (vfx == nullptr) {
    char name[48];
    std::snprintf(name, sizeof name, "%s%u%s", ELEMENT_NAME_PREFIX, slot + 1,
                  dim ? DIM_VFX_NAME_SUFFIX : NORMAL_VFX_NAME_SUFFIX);
    vfx = HUDVFXElement::FindElement(name);
  }
  return vfx;
}

// Only records the wanted level; m_CurrentLevel follows in FinishFunction. With five badges a
// level of 7 becomes 5, and asking for 7 again returns false because nothing changed.
bool Fanfare::SetNewLevel(std::uint32_t level) {
  // Five badges: a higher level would index past them.
  if (level > kNumBadges) level = kNumBadges;
  if (level == m_NewLevel) return false;
  m_NewLevel = level;
  return true;
}

// Changes the badges' alpha at once, but the choice between dim and normal effects is made in
// InitFunction, so effects already started are not swapped.
void Fanfare::SetIsDimmed(bool dimmed) {
  if (dimmed == m_IsDimmed) return;
  m_IsDimmed = dimmed;
  for (std::uint32_t i = 0; i < kNumBadges; ++i) {
    if (HUDRectElement* badge = Badge(i)) badge->m_color[3] = dimmed ? kDimmedAlpha : kNormalAlpha;
  }
}

// Elements are cached by address, so this has to run when the HUD's elements are replaced. The
// next Badge or Vfx call then searches by name again.
void Fanfare::InvalidatePointers() {
  for (std::uint32_t i = 0; i < kNumBadges; ++i) m_apBadges[i] = nullptr, m_apNormalVfx[i] = m_apDimVfx[i] = nullptr;
}

void Fanfare::InitFunction() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  // The loops split the badges by direction. Going from 2 to 4 shows slots 0 and 1 and starts
  // effects on 2 and 3, while the hiding loop is empty. Going from 4 to 2 starts no effects and
  // hides slots 2 and 3.
  for (std::uint32_t i = 0; i < m_CurrentLevel; ++i) hud->Show(Badge(i), 0, false);
  for (std::uint32_t i = m_CurrentLevel; i < m_NewLevel; ++i) {
    if (HUDVFXElement* vfx = Vfx(i, m_IsDimmed)) vfx->SetFlags(HUD::ELEMENT_FLAG_VFX_CREATE | HUD::ELEMENT_FLAG_VFX_NO_RESTART);
  }
  for (std::uint32_t i = m_NewLevel; i < m_CurrentLevel; ++i) {
    hud->Hide(Badge(i), false);
    // A drop in level has nothing to flash, so the repeats are stopped.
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
  // Taken over even without a HUD, so the next change is measured from the right level.
  m_CurrentLevel = m_NewLevel;
}

FanfareManager::FanfareManager() {
  m_Flags = kFlagForever;
  SetTimeInterval(0);
  RegisterMsg(m_iMsgPlayerReset, "iMsgPlayerReset");
  LinkMsg(m_iMsgPlayerReset);
}

FanfareManager::~FanfareManager() {
  UnLinkMsg(m_iMsgPlayerReset);
  UnRegisterMsg(m_iMsgPlayerReset);
}

void FanfareManager::HandleEvents(PXD::CMsg& msg) {
  // The reset empties the queue first, and the message still goes on to Repeating, which has its
  // own handling of events.
  if (!m_iMsgPlayerReset.IsNull() && msg.IsMsg(m_iMsgPlayerReset)) ClearQueue();
  Repeating::HandleEvents(msg);
}

void FanfareManager::AddFanfare(std::uint32_t event, float newValue, float oldValue, std::int8_t newLevel,
                                std::uint32_t descriptions) {
  // Event 0 marks an empty slot, so it cannot be queued.
  if (event == 0) return;
  // The queued entries, from the head.
  FanfareInfo* found = nullptr;
  std::uint16_t foundIndex = 0;
  for (std::uint16_t k = 0; k < m_fanfareCount; ++k) {
    // The ring wraps: with the head in the last slot, the second entry is in slot 0.
    const std::uint16_t i = static_cast<std::uint16_t>((m_fanfareQueueHead + k) % kQueueSize);
    FanfareInfo& e = m_fanfareQueue[i];
    if (e.m_EventType == event && e.m_descriptions == descriptions) {
      found = &e;
      foundIndex = i;
      break;
    }
  }
  if (found == nullptr) {
    // No free slot: a new kind of fanfare would overwrite the head.
    if (m_fanfareCount >= kQueueSize) return;
    FanfareInfo& e = m_fanfareQueue[(m_fanfareQueueHead + m_fanfareCount) % kQueueSize];
    e.m_EventType = event;
    e.m_newValue = newValue;
    e.m_oldValue = oldValue;
    e.m_newLvl = newLevel;
    e.m_descriptions = descriptions;
    e.m_flags = 0;
    ++m_fanfareCount;
    // A queue that is finishing (emptied or cleared) would go idle with this
    // entry still in it: it starts a fresh run as well.
    if (m_State == State_Idle || m_State == State_Finish) Enable();
    return;
  }
  if (m_fanfareCount >= kQueueSize) return;
  // Repeated gains count from the first old value to the latest new value.
  found->m_newValue = newValue;
  found->m_newLvl = newLevel;
  const MobWarManager* wars = MobWarManager::GetSingletonPtr();
  const bool vendettaShowing = wars != nullptr && wars->m_vendettaInProgress;
  // The head may be on screen already, so it is sent again with the merged values; entries further
  // back wait for their turn.
  if (foundIndex == m_fanfareQueueHead && !vendettaShowing) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr())
      (void)hud->FanfareManagerEvent(static_cast<Qmhud::HudNumericEvent>(found->m_EventType), found->m_newValue,
                                     found->m_oldValue, found->m_newLvl, found->m_descriptions);
  }
}

// Every slot is wiped, including its shown flag, so that a later entry is not taken for one
// already played. The mob war queue is emptied along with it.
void FanfareManager::ClearQueue() {
  for (FanfareInfo& e : m_fanfareQueue) {
    e.m_EventType = 0;
    e.m_descriptions = 0;
    e.m_flags = 0;
  }
  m_fanfareQueueHead = 0;
  m_fanfareCount = 0;
  if (MobWarManager* wars = MobWarManager::GetSingletonPtr()) wars->ClearQueue();
  Disable();
}

void FanfareManager::RepeatFunction() {
  if (const MobWarManager* wars = MobWarManager::GetSingletonPtr(); wars != nullptr && wars->m_vendettaInProgress) {
    // The head stays where it is and is looked at again after this interval.
    SetTimeInterval(kVendettaPollMs);
    return;
  }
  FanfareInfo* head = &m_fanfareQueue[m_fanfareQueueHead];
  // An entry is removed one tick after it was shown. With A and B queued, the first tick shows A,
  // the second drops A and shows B, and the third drops B and stops.
  if ((head->m_flags & kFlagShown) != 0) {
    head->m_EventType = 0;
    head->m_descriptions = 0;
    head->m_flags = 0;
    if (m_fanfareCount > 0) --m_fanfareCount;
    m_fanfareQueueHead = static_cast<std::uint16_t>((m_fanfareQueueHead + 1) % kQueueSize);
    head = &m_fanfareQueue[m_fanfareQueueHead];
  }
  if (m_fanfareCount == 0) {
    Disable();
    return;
  }
  Qmhud* hud = Qmhud::GetSingletonPtr();
  // Without a HUD the entry stays unmarked and is tried again on the next tick, as it is when the
  // HUD reports that it was not shown.
  if (hud == nullptr) return;
  const bool shown = hud->FanfareManagerEvent(static_cast<Qmhud::HudNumericEvent>(head->m_EventType),
                                              head->m_newValue, head->m_oldValue, head->m_newLvl,
                                              head->m_descriptions);
  // The show may have cleared the queue (a reset sent meanwhile): nothing
  // is left to mark.
  if (shown && m_fanfareCount > 0 && head == &m_fanfareQueue[m_fanfareQueueHead] && head->m_EventType != 0) {
    head->m_flags |= kFlagShown;
    // The level-up blinker carries that announcement: it leaves at the next update.
    SetTimeInterval(head->m_EventType == Qmhud::HUD_EVENT_RESPECT_LEVEL ? 0 : kShowIntervalMs);
  }
}

}  // namespace TULM::Modules

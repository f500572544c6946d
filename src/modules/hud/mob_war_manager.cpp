/*
 * Drives the war timers and the vendetta announcements from two clocks. On the running tick
 * HandleEvents refreshes the timers and drops an announcement whose family is no longer the HUD's
 * target, while the repeater's passes run RepeatFunction, which works through a ring of queued
 * changes. ShowVendettaChange files or merges a change and wakes the repeater if it is idle. From
 * pass to pass m_vendettaInProgress, m_playSound and m_currentFamily carry the state of the
 * announcement, so code that stops the repeater has to reset them too. The war slots record who is
 * at war and the points; the countdowns are read from FamilyManager on each refresh and do not
 * depend on the slots.
 */
#include "modules/hud/mob_war_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/array.h"
#include "foundation/locale/locale_manager.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/families/family_manager.h"
#include "modules/hud/fanfares.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"

namespace TULM::Modules {

using HUD::HUDRectElement;
using HUD::HUDTextBoxElement;
using HUD::HUDVFXElement;

namespace {
constexpr const char* kPersonalVendettaContainer = "mobWar_Personal_Vendetta_Container";
constexpr std::uint32_t kInitialIntervalMs = 5000;
constexpr std::uint32_t kAnnouncementStepMs = 2000;
constexpr std::uint32_t kRetryMs = 1000;
constexpr std::uint32_t kIdlePollMs = 250;
constexpr float kWarMessageSeconds = 3.0f;
// Message event types from 3 on count their time down.
constexpr std::uint8_t kTimedMessageEvent = 3;

// Without a HUD this gives FAMILY_TYPE_NONE, the same answer as a HUD that shows no family, so
// callers need no separate null check.
FamilyType HudTargetFamily() {
  const Qmhud* hud = Qmhud::GetSingletonPtr();
  return hud != nullptr ? hud->m_visibleFamilyCrestType : FAMILY_TYPE_NONE;
}

void PlaySound(const char* name) {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->PlaySoundFromElement(name);
}
}  // namespace

MobWarManager::MobWarManager() {
  for (VendettaChangeInfo& e : m_vendettaDeltaQueue) ClearEntry(e);
  m_Flags |= kFlagForever;
  SetTimeInterval(kInitialIntervalMs);
  LinkMsg(PXD::iMsgRunningTick);
}

MobWarManager::~MobWarManager() = default;

void MobWarManager::ClearEntry(VendettaChangeInfo& e) { e = VendettaChangeInfo{}; }

// The finders below look an element up only while its cached pointer is null, so clearing the
// pointers is enough to make them search again. Pointers kept past the life of the element tree
// would dangle.
void MobWarManager::InvalidatePointers() {
  for (int k = 0; k < kNumTimers; ++k) {
    m_apTimerText[k] = nullptr;
    m_apCrestPosition[k] = nullptr;
    m_apCrestTexture[k] = nullptr;
    m_apStartedVfx[k] = nullptr;
  }
}

const char* MobWarManager::CrestElementName(std::uint32_t family) {
  switch (family) {
    case FAMILY_TYPE_MALDESSI: return "mobwar_crest_maldessi";
    case FAMILY_TYPE_OSTARRO: return "mobwar_crest_ostarro";
    case FAMILY_TYPE_PELIZZO: return "mobwar_crest_pelizzo";
    case FAMILY_TYPE_RUBECCA: return "mobwar_crest_rubecca";
    case FAMILY_TYPE_ZUZUZAV: return "mobwar_crest_zuzuzav";
    case FAMILY_TYPE_CRIMINAL: return "mobwar_crest_criminal";
    default: return nullptr;
  }
}

HUDTextBoxElement* MobWarManager::TimerText(int k) {
  // A failed lookup leaves the slot null and is repeated on the next call, so an element that
  // appears later is still found. Callers must accept null. k counts from 0 while the element
  // names count from 1.
  if (m_apTimerText[k] == nullptr) {
    char name[32];
    std::snprintf(name, sizeof name, "mobwar_timer_%d", k + 1);
    m_apTimerText[k] = HUDTextBoxElement::FindElement(name);
  }
  return m_apTimerText[k];
}

HUDRectElement* MobWarManager::CrestPosition(int k) {
  if (m_apCrestPosition[k] == nullptr) {
    char name[40];
    std::snprintf(name, sizeof name, "mobwar_crest_position_%d", k + 1);
    m_apCrestPosition[k] = HUDRectElement::FindElement(name);
  }
  return m_apCrestPosition[k];
}

HUDRectElement* MobWarManager::CrestTexture(std::uint32_t family) {
  const char* name = CrestElementName(family);
  // Guards the index below as well: a family without a crest name would fall outside the array,
  // which starts at FAMILY_TYPE_MALDESSI.
  if (name == nullptr) return nullptr;
  // A reference to the cache slot, so that the lookup result is stored for later calls.
  HUDRectElement*& slot = m_apCrestTexture[family - FAMILY_TYPE_MALDESSI];
  if (slot == nullptr) slot = HUDRectElement::FindElement(name);
  return slot;
}

HUDVFXElement* MobWarManager::StartedVfx(int k) {
  if (m_apStartedVfx[k] == nullptr) {
    char name[32];
    std::snprintf(name, sizeof name, "mobwar_started_vfx_%d", k + 1);
    m_apStartedVfx[k] = HUDVFXElement::FindElement(name);
  }
  return m_apStartedVfx[k];
}

void MobWarManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    // The timers show whole seconds, so every fifth frame is often enough; at 60 frames a second
    // that is 12 refreshes.
    if (PXD::MainLoop::Render::GetFrameCount() % 5 == 0) (void)UpdateWarTimers();
    // FAMILY_TYPE_NONE means that nothing is being announced. AbortVendettaDisplay sets it, so the
    // abort runs once per announcement and not on each tick.
    if (m_currentFamily != FAMILY_TYPE_NONE && m_currentFamily != HudTargetFamily()) AbortVendettaDisplay();
  }
  Repeating::HandleEvents(msg);
}

void MobWarManager::ShowMobWarElement(FamilyType family, float startPoints, float) {
  // Picks the slot in three steps: the one the family already holds, else the first empty one,
  // else the last one, whose war is overwritten. Reusing the family's own slot keeps it from being
  // listed twice.
  int slot = -1;
  for (int i = 0; i < kNumSlots && slot < 0; ++i)
    if (m_WarCrestInfo[i].state != NONE && m_WarCrestInfo[i].crestType == family) slot = i;
  for (int i = 0; i < kNumSlots && slot < 0; ++i)
    if (m_WarCrestInfo[i].state == NONE) slot = i;
  if (slot < 0) slot = kNumSlots - 1;
  SetMobWarElement(slot, family, startPoints);
  if (m_State == State_Idle) Enable();
}

void MobWarManager::SetMobWarElement(int slot, FamilyType family, float startPoints) {
  if (slot < 0 || slot >= kNumSlots) return;
  WarCrestInfo& w = m_WarCrestInfo[slot];
  w.state = MOBWAR;
  w.crestType = static_cast<std::uint16_t>(family);
  // A restarted war begins again at zero points; the new start value replaces the old one.
  w.points = 0.0f;
  w.startPoints = startPoints;
  if (Player* player = GetFirstPlayer())
    player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::MOB_WAR_STARTED);
  (void)UpdateWarTimers();
}

// The value counts down from the start points: with startPoints 300 and a value of 120 the slot
// holds 180. A family without a war slot is ignored.
void MobWarManager::UpdateMobWarPoints(FamilyType family, float value) {
  for (WarCrestInfo& w : m_WarCrestInfo)
    if (w.state == MOBWAR && w.crestType == family) w.points = w.startPoints - value;
}

void MobWarManager::HideMobWarElement(FamilyType family) {
  for (int i = 0; i < kNumSlots; ++i) {
    if (m_WarCrestInfo[i].state == NONE || m_WarCrestInfo[i].crestType != family) continue;
    // Later slots move down one place, so the used slots stay packed at the front and keep their
    // order. The last slot must then be cleared, or it would remain as a copy of its neighbour.
    for (int j = i; j + 1 < kNumSlots; ++j) m_WarCrestInfo[j] = m_WarCrestInfo[j + 1];
    m_WarCrestInfo[kNumSlots - 1] = WarCrestInfo{};
    // Needed after the shift: slot i now holds the next war, which this pass has not looked at.
    break;
  }
  (void)UpdateWarTimers();
}

bool MobWarManager::IsInMobWar(FamilyType family) const {
  for (const WarCrestInfo& w : m_WarCrestInfo)
    if (w.state == MOBWAR && w.crestType == family) return true;
  return false;
}

void MobWarManager::ShowVendettaChange(FamilyType family, float newPoints, float oldPoints, std::uint8_t) {
  if (family < FAMILY_TYPE_MALDESSI || family > FAMILY_TYPE_ZUZUZAV) return;
  // A family that is already waiting gets its changes added up, so it is announced once with the
  // sum. The search starts at the front and wraps around the ring.
  VendettaChangeInfo* entry = nullptr;
  for (int k = 0; k < kNumSlots && entry == nullptr; ++k) {
    VendettaChangeInfo& e = m_vendettaDeltaQueue[(m_QueueFrontIndex + k) % kNumSlots];
    if (e.inUse && e.family == family) entry = &e;
  }
  if (entry != nullptr) {
    // oldPoints and oldLevel stay those of the first change, so a level gained over several
    // changes is still noticed. With 450 to 500 and then 500 to 620 the entry holds oldPoints 450,
    // oldLevel 2 and a delta of 170.
    entry->pointsDelta += newPoints - oldPoints;
  } else {
    // Taking the first free entry from the front on keeps the waiting entries contiguous, since
    // RepeatFunction frees them at the front. That is why an unused front entry can stand for an
    // empty queue there.
    for (int k = 0; k < kNumSlots && entry == nullptr; ++k) {
      VendettaChangeInfo& e = m_vendettaDeltaQueue[(m_QueueFrontIndex + k) % kNumSlots];
      if (!e.inUse) entry = &e;
    }
    // Five families and seven entries: one is always free.
    if (entry == nullptr) return;
    entry->oldPoints = oldPoints;
    // The fraction is cut off: 450 points at 200 a level give 2.
    entry->oldLevel = static_cast<std::uint16_t>(static_cast<int>(oldPoints / kPointsPerLevel));
    entry->pointsDelta = newPoints - oldPoints;
  }
  entry->family = family;
  entry->inUse = true;
  if (m_State == State_Idle) Enable();
}

void MobWarManager::ShowPersonalVendetta(FamilyType family, std::uint32_t) {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->Show(kPersonalVendettaContainer, 0, false);
  SetVendettaMeter(family);
  (void)UpdateWarTimers();
}

void MobWarManager::HidePersonalVendetta() {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->Hide(kPersonalVendettaContainer, false);
}

void MobWarManager::ClearQueue() {
  // The front index may stay where it is, because with all entries free the ring can start
  // anywhere.
  for (VendettaChangeInfo& e : m_vendettaDeltaQueue) e.inUse = false;
  m_currentFamily = FAMILY_TYPE_NONE;
  // A stopped repeater would never lower these: the fanfare queue would wait
  // on it for good, and a later run would open with a stale swoosh.
  m_vendettaInProgress = false;
  m_playSound = false;
  Disable();
  HidePersonalVendetta();
}

// Takes the text down but leaves m_playSound set, so the repeater still makes its closing pass.
// With m_currentFamily cleared, that pass plays the swoosh only if the HUD has no target by then.
void MobWarManager::AbortVendettaDisplay() {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->Hide("vendetta_Text", true);
  m_currentFamily = FAMILY_TYPE_NONE;
}

bool MobWarManager::UpdateWarTimers() {
  const FamilyManager* families = FamilyManager::GetSingletonPtr();
  WarTimer timers[kNumTimers];
  bool anyWar = false;
  for (int i = 0; i < kNumTimers; ++i) {
    timers[i].m_family = static_cast<std::uint32_t>(FAMILY_TYPE_MALDESSI + i);
    const float left = families != nullptr ? families->GetMobWarTimeRemainingInSeconds(static_cast<FamilyType>(timers[i].m_family)) : 0.0f;
    // Families without a war get the largest time, which sorts them behind the running wars and
    // marks their positions to be hidden below.
    timers[i].m_timeLeftSec = left > 0.0f ? left : kNoWarSec;
    anyWar = anyWar || left > 0.0f;
  }
  // Stable, so families with equal times, above all those without a war, keep their family order
  // and do not swap positions between refreshes. If only the second and fourth families are at
  // war, with 90 s and 30 s left, the fourth takes position 0 and the second position 1.
  std::stable_sort(timers, timers + kNumTimers,
                   [](const WarTimer& a, const WarTimer& b) { return a.m_timeLeftSec < b.m_timeLeftSec; });
  Qmhud* hud = Qmhud::GetSingletonPtr();
  // The answer is complete before the HUD is needed: RepeatFunction relies on it to decide whether
  // to stop, even when there is nothing to draw on.
  if (hud == nullptr) return anyWar;
  for (int k = 0; k < kNumTimers; ++k) {
    HUDTextBoxElement* text = TimerText(k);
    HUDRectElement* crest = CrestTexture(timers[k].m_family);
    if (timers[k].m_timeLeftSec < kNoWarSec) {
      // Rounded up, so a running war never reads 0:00: 0.3 s shows as one second, and 89.2 s
      // becomes 90, shown as 1 minute 30.
      const auto secs = static_cast<unsigned>(std::ceil(timers[k].m_timeLeftSec));
      if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
        locale->FormatTimeDurationMS(secs / 60, secs % 60, m_asTimerText[k]);
      } else {
        m_asTimerText[k].format("%u:%02u", secs / 60, secs % 60);
      }
      if (text != nullptr) text->SetString(m_asTimerText[k].c_str());
      if (const HUDRectElement* pos = CrestPosition(k); pos != nullptr && crest != nullptr) {
        // The crest belongs to the family and the place to the position k, so after a change in
        // the order the crest is moved and resized to its new place.
        crest->m_position = pos->m_position;
        crest->SetDimensions(pos->m_w, pos->m_h);
      }
      hud->Show(text, 0, false);
      hud->Show(crest, 0, false);
      // The flag is kept per position, not per family. It holds the start effect back on later
      // refreshes until the position has been empty once.
      if (!m_abMobWarWasActive[k]) {
        if (HUDVFXElement* vfx = StartedVfx(k))
          vfx->SetFlags(HUD::ELEMENT_FLAG_VFX_CREATE | HUD::ELEMENT_FLAG_VFX_NO_RESTART);
        m_abMobWarWasActive[k] = true;
      }
    } else {
      hud->Hide(text, false);
      hud->Hide(crest, false);
      if (text != nullptr) text->SetString(nullptr);
      m_asTimerText[k].clear();
      m_abMobWarWasActive[k] = false;
    }
  }
  return anyWar;
}

// Segments below the level are full, the one at the level is filled in part and the rest are
// empty. Level 2 with a fill of 0.25 gives 200, 200, 50, 0, 0; at level 5 all five are full.
// Without a FamilyManager the meter is empty.
void MobWarManager::SetVendettaMeter(FamilyType family) {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  const FamilyManager* families = FamilyManager::GetSingletonPtr();
  const int level = families != nullptr ? families->GetVendettaOppositionLevel(family) : 0;
  const float fill = families != nullptr ? families->GetVendettaLevelNormalizedSegment(family, level) : 0.0f;
  for (int n = 0; n < kNumMeterSegments; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "mobWar_Vendetta_Meter_P_%d", n + 1);
    std::uint32_t value = 0;
    if (n < level) {
      value = 200;
    } else if (n == level) {
      // A negative fill is raised to zero first, since converting a negative float to an unsigned
      // integer is undefined.
      value = static_cast<std::uint32_t>(std::max(0.0f, 200.0f * fill));
    }
    hud->SetBar(name, value);
  }
}

// Replaces the constructor's 5000 ms for the start of a run and drops the wait before the first
// pass; from then on RepeatFunction chooses the interval itself.
void MobWarManager::InitFunction() {
  SetTimeInterval(0);
  m_Flags &= ~kFlagWaitFirst;
}

void MobWarManager::RepeatFunction() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  const FamilyType target = HudTargetFamily();
  // 1. The closing swoosh of the announcement shown.
  if (m_playSound) {
    m_playSound = false;
    // The second of two steps: the pass that shows an entry sets one and this pass another, so
    // queued announcements follow each other about 4 s apart.
    SetTimeInterval(kAnnouncementStepMs);
    if (target == FAMILY_TYPE_NONE || target == m_currentFamily) PlaySound("animation_swoosh");
    return;
  }
  // A reference to the entry itself, not a copy: clearing inUse further down must reach the queue,
  // and the reference stays on this entry after the front index moves on.
  VendettaChangeInfo& front = m_vendettaDeltaQueue[m_QueueFrontIndex];
  const std::uint32_t hudFlags = hud != nullptr ? hud->m_flags : 0;
  // 2. Nothing to announce.
  if (!front.inUse) {
    // Lowered only once the queue has run dry, so a series of queued changes counts as one
    // announcement in progress.
    m_vendettaInProgress = false;
    m_currentFamily = FAMILY_TYPE_NONE;
    if ((hudFlags & (Qmhud::kFlagTargetActive | Qmhud::kFlagTargetPassive)) == 0) {
      SetTimeInterval(kIdlePollMs);
      HidePersonalVendetta();
      if (hud != nullptr) hud->Hide(hud->m_pTargetFamily, false);
      // The repeater keeps polling while a war is running and stops when there is neither an entry
      // nor a war nor a target panel.
      if (!UpdateWarTimers()) Disable();
    }
    return;
  }
  // 3. Wait for the fanfare queue and for the target panel.
  const FanfareManager* fanfares = FanfareManager::GetSingletonPtr();
  const bool fanfaresIdle = fanfares == nullptr || fanfares->m_State == State_Idle;
  // The first entry needs an idle fanfare queue and a target panel that is either inactive or
  // shows the same family. Once a series is in progress, its later entries skip both conditions.
  const bool allowed = (fanfaresIdle && (front.family == target || (hudFlags & Qmhud::kFlagTargetActive) == 0)) ||
                       m_vendettaInProgress;
  if (!allowed) {
    SetTimeInterval(kRetryMs);
    m_vendettaInProgress = false;
    return;
  }
  // 4. Show it.
  m_vendettaInProgress = true;
  if (hud != nullptr) {
    hud->Hide("pressureDelta_Text", false);
    hud->Hide("weakSpotFound_Text", false);
    if (target != front.family) hud->ClearTargetPanelForVendetta();
  }
  // Cut toward zero for display: 12.7 reads "+12 ". A negative number brings its own minus sign,
  // and zero is shown without a sign.
  const int delta = static_cast<int>(front.pointsDelta);
  m_VendettaDeltaString.format(delta > 0 ? "+%d " : "%d ", delta);
  String label;
  Qmhud::Localize(label, kVendettaTextHash);
  m_VendettaDeltaString.append(label);
  // Compared with the level before the first merged change: (450 + 170) / 200 gives 3, above the
  // stored 2, so the level-up sounds play in place of the normal ones.
  const int newLevel = static_cast<int>((front.oldPoints + front.pointsDelta) / kPointsPerLevel);
  if (IsInMobWar(front.family)) {
    PlaySound("fanfare_vendetta_mobwar_r");
    PlaySound("fanfare_vendetta_mobwar_l");
  }
  if (newLevel > static_cast<int>(front.oldLevel)) {
    PlaySound("fanfare_vendetta_lvl_up_l");
    PlaySound("fanfare_vendetta_lvl_up_r");
  } else {
    PlaySound("fanfare_vendetta_l");
    PlaySound("fanfare_vendetta_r");
    const float magnitude = std::fabs(front.pointsDelta);
    // Judged by size, so losses count like gains. The limits are exclusive: a change of exactly 25
    // gets the medium sound and one of exactly 10 gets no extra sound.
    if (magnitude > 25.0f) {
      PlaySound("fanfare_vendetta_high");
    } else if (magnitude > 10.0f) {
      PlaySound("fanfare_vendetta_med");
    }
  }
  if (hud != nullptr) {
    hud->SetText("vendetta_Text", m_VendettaDeltaString.c_str());
    hud->Show("vendetta_Text", kVendettaTextShowMs, false);
    hud->Show(kPersonalVendettaContainer, 0, false);
  }
  SetVendettaMeter(front.family);
  (void)UpdateWarTimers();
  if (hud != nullptr) hud->SetFamilyCrest(front.family, 0);
  // 5. Next entry after the swoosh.
  front.inUse = false;
  // From the next tick on HandleEvents compares this family with the HUD's target. It is read from
  // the entry just freed, which keeps its data until it is filled again.
  m_currentFamily = front.family;
  m_QueueFrontIndex = (m_QueueFrontIndex + 1) % kNumSlots;
  SetTimeInterval(kAnnouncementStepMs);
  // Makes the next pass play the closing swoosh instead of taking the next entry.
  m_playSound = true;
}

void MobWarManager::FinishFunction() {
  // The finished repeater let go of the running tick; the display keeps it
  // for the timers' refresh and the announcement's target check.
  LinkMsgOnce(PXD::iMsgRunningTick);
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  // An active target still uses the panel and the meter, so they stay up; the rebuild below is
  // requested in both cases.
  if ((hud->m_flags & Qmhud::kFlagTargetActive) == 0) {
    HidePersonalVendetta();
    hud->Hide(hud->m_pTargetFamily, false);
  }
  hud->m_flags |= Qmhud::kFlagTargetRebuild;
}

namespace {
// Without a HUD the name stays empty, and the callers below queue their message with that empty
// text.
String FamilyName(FamilyType family) {
  String name;
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->GetFamilyName(name, family);
  return name;
}

// A plain timed text for 3 s: no button dismisses it, no player move is awaited.
void QueueWarMessage(const String& text, const char* vfx) {
  if (auto* messages = TextMessageManager::GetSingletonPtr())
    messages->DisplayMessage(TEXT_MESSAGE, text, kWarMessageSeconds, 0, nullptr, TextMessageEntry::kNoButton,
                             kTimedMessageEvent, 0, false, false, 0, vfx);
}
}  // namespace

void MobWarManager::ShowStartMobWarText(FamilyType family, bool) {
  // Stays empty when there is no locale manager; the message is queued all the same.
  String text;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
    String format;
    // Unsigned: a hash above 2^31 printed signed would name no text.
    format.format("{f:#%u}{#%u}", Qmhud::GetFamilyNameStringID(family), kStartMobWarTextHash);
    locale->GetFormattedText(text, format.c_str());
  }
  QueueWarMessage(text, nullptr);
}

void MobWarManager::ShowMobWarSuccessText(FamilyType family) { QueueWarMessage(FamilyName(family), nullptr); }

void MobWarManager::ShowMobWarBuildingLostText(FamilyType family, std::uint32_t) {
  QueueWarMessage(FamilyName(family), "mob_war_building_bombed_vfx");
}

// Only the number of buildings matters here: two or more choose the large effect, one or none the
// small one.
void MobWarManager::ShowMobWarFailureText(FamilyType family, const Array<std::uint32_t>& buildings) {
  QueueWarMessage(FamilyName(family), buildings.size() > 1 ? "mob_war_lost_large_vfx" : "mob_war_lost_small_vfx");
}

}  // namespace TULM::Modules

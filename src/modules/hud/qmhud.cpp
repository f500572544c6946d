/*
 * Controls the in-game HUD: it caches pointers into the loaded element tree, shows, hides and
 * times elements, and feeds them texts and values. The constructor links messages and hands two
 * callbacks to the resource manager; init then looks up the elements and sets kFlagInitialised,
 * without which HandleEvents does nothing, and uninit drops the pointers again. The running tick
 * drives the regular updates, while rendering refreshes the targeting parts. Two sets of
 * suppressor bits, one for each root, decide whether that root may come back, and suppressing also
 * freezes the timed hides.
 */
#include "modules/hud/qmhud.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/locale/locale_manager.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/locale_services_adapter.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/tick_scheduler.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/hud_managers.h"
#include "modules/hud/hud_timer.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/popup_window.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "system/ui/pause_loader.h"
#include "system/ui/ui_game_data.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDMeterElement;
using HUD::HUDRectElement;
using HUD::HUDTextBoxElement;

namespace {

// Score hashes the controller reads.
constexpr std::uint32_t kScoreSkillPoints = 1223312689u;
constexpr std::uint32_t kNpcSubmissionMax = 100;
constexpr std::uint32_t kMobWarMeterMax = 200;

// The four frame messages the whole-HUD Show links.
PXD::CEventId* const kFrameMsgs[] = {&PXD::iMsgRunningTick, &PXD::iMsgDoRender, &PXD::iMsgRunningPostTick,
                                     &PXD::iMsgPausedPostTick};
constexpr std::uint16_t kPostTickPriority = 0x1008;

// The messages linked at construction besides the frame messages.
PXD::CEventId* const kLinkedMsgs[] = {&Framework::iMsgStreamLoadComplete, &Locale::iMsgLocalizedTextLoadRequested,
                                      &Locale::iMsgLocalizedTextLoadCompleted, &Locale::iMsgLanguageChanged};

// A missing score keeper or an unknown score counts as not reached.
bool ScoreAtLeastOne(std::uint32_t hash) {
  float value = 0.0f;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  return scores != nullptr && scores->GetScoreValue(hash, value) && value >= 1.0f;
}

void SetEffectCurrent(const char* name, bool current) {
  if (HUD::HUDVFXElement* vfx = HUD::HUDVFXElement::FindElement(name)) vfx->SetCurrent(current);
}

// Restarting an effect element sets its flags as a transition show does.
void RestartEffect(const char* name) {
  if (HUD::HUDVFXElement* vfx = HUD::HUDVFXElement::FindElement(name))
    vfx->SetFlagTransition(HUD::ELEMENT_FLAG_VISIBLE);
}

}  // namespace

Qmhud::Qmhud() {
  for (PXD::CEventId* id : kFrameMsgs) {
    if (id == &PXD::iMsgRunningPostTick || id == &PXD::iMsgPausedPostTick) {
      LinkMsg(*id, kPostTickPriority);
    } else {
      LinkMsg(*id);
    }
  }
  for (PXD::CEventId* id : kLinkedMsgs) LinkMsg(*id);
  RegisterMsg(m_iMsgHudShieldUpdate, "iMsgHudShieldUpdate");
  RegisterMsg(m_iMsgPlayerReset, "iMsgPlayerReset");
  RegisterMsg(m_iMsgHUDHide, "iMsgHUDHide");
  RegisterMsg(m_iMsgHUDShow, "iMsgHUDShow");
  RegisterMsg(m_iMsgRankIncrease, "iMsgRankIncrease");
  RegisterMsg(m_iMsgEnforcerRank, "iMsgEnforcerRank");
  for (PXD::CEventId* id : {&m_iMsgHudShieldUpdate, &m_iMsgPlayerReset, &m_iMsgHUDHide, &m_iMsgHUDShow,
                            &m_iMsgRankIncrease, &m_iMsgEnforcerRank})
    LinkMsg(*id);
  // These four ids are registered but not linked, so the controller does not receive them; the
  // destructor likewise only unregisters them.
  RegisterMsg(m_iMsgChaseTimerExpiredWhilePlayerOnFoot, "iMsgChaseTimerExpiredWhilePlayerOnFoot");
  RegisterMsg(m_iMsgLeftSaveGameArea, "iMsgLeftSaveGameArea");
  RegisterMsg(m_iMsgKillLevelUpTxt, "iMsgKillLevelUpTxt");
  RegisterMsg(m_iMsgPlayerExitedBuilding, "iMsgPlayerExitedBuilding");
  if (auto* resources = HUD::HUDResourceManager::GetSingletonPtr()) {
    resources->m_initFunc = &Qmhud::InitCallback;
    resources->m_unInitFunc = &Qmhud::UnInitCallback;
  }
  // The seven particle contexts live in effect memory, one reference held each.
  for (HUDParticleContext*& context : m_pParticleContexts) {
    // The block comes from the effect allocator and is built in place, so it is let go through
    // DeRef and not with delete. A failed allocation leaves a null slot, which the destructor
    // skips.
    void* block = Fulgor::VFX_MemAlloc(sizeof(HUDParticleContext), 16);
    context = block != nullptr ? new (block) HUDParticleContext : nullptr;
    if (context != nullptr) context->Ref();
  }
  RegisterTickFunctions(true);
  m_pTimerManager = new HudTimerManager;
}

Qmhud::~Qmhud() {
  if (auto* resources = HUD::HUDResourceManager::GetSingletonPtr()) {
    // The callbacks are cleared only when they are still this class's own, so a handler set by
    // someone else later stays.
    if (resources->m_initFunc == &Qmhud::InitCallback) resources->m_initFunc = nullptr;
    if (resources->m_unInitFunc == &Qmhud::UnInitCallback) resources->m_unInitFunc = nullptr;
  }
  for (PXD::CEventId* id : kFrameMsgs) UnLinkMsg(*id);
  for (PXD::CEventId* id : kLinkedMsgs) UnLinkMsg(*id);
  // init links this one, so it is still linked here when uninit has not run.
  UnLinkMsg(TULM::Modules::iMsgGameTimeUpdated);
  for (PXD::CEventId* id : {&m_iMsgHudShieldUpdate, &m_iMsgPlayerReset, &m_iMsgHUDHide, &m_iMsgHUDShow,
                            &m_iMsgRankIncrease, &m_iMsgEnforcerRank}) {
    UnLinkMsg(*id);
    UnRegisterMsg(*id);
  }
  UnRegisterMsg(m_iMsgChaseTimerExpiredWhilePlayerOnFoot);
  UnRegisterMsg(m_iMsgLeftSaveGameArea);
  UnRegisterMsg(m_iMsgKillLevelUpTxt);
  UnRegisterMsg(m_iMsgPlayerExitedBuilding);
  RegisterTickFunctions(false);
  delete m_pTimerManager;
  m_pTimerManager = nullptr;
  FreeHideList();
  // The targeting effects go before the contexts they are driven by.
  for (Fulgor::VFXHandle* h : {&m_hLockVFX, &m_hLockPipperVFX, &m_hNoTargetVFX, &m_hF2FVFX, &m_hReticuleInnerVFX,
                               &m_hReticuleOuterVFX, &m_hReticuleOuterPulseVFX, &m_hFreeAimOuterVFX,
                               &m_hFreeAimInnerVFX})
    h->Kill();
  for (HUDParticleContext*& context : m_pParticleContexts) {
    if (context != nullptr) context->DeRef();
    context = nullptr;
  }
}

void Qmhud::RegisterTickFunctions(bool on) {
  using Framework::TickScheduler;
  TickScheduler* scheduler = TickScheduler::GetSingletonPtr();
  if (scheduler == nullptr) return;
  struct Registration {
    void (Qmhud::*method)();
    TickScheduler::ePriority prio;
    unsigned int freq;
  };
  // One table serves both directions, so unregistering passes exactly the method, priority and
  // frequency that were registered.
  static constexpr Registration kTickFunctions[] = {
      {&Qmhud::UpdateExclusiveMarkers, TickScheduler::kTS_PriorityMed, 25},
      {&Qmhud::UpdateActionButton, TickScheduler::kTS_PriorityHigh, 6},
      {&Qmhud::UpdateMiniMapStreetNames, TickScheduler::kTS_PriorityHigh, kStreetNamesFreq},
  };
  for (const Registration& r : kTickFunctions) {
    const VoidFunctor<void> func(this, r.method);
    if (on) {
      scheduler->RegisterFunction(func, r.prio, r.freq);
    } else {
      scheduler->UnRegisterFunction(func, r.prio, r.freq);
    }
  }
}

void Qmhud::UpdateExclusiveMarkers() {
  // The scheduler calls this whether or not a HUD tree is loaded, hence the test.
  if (IsInitialised() && m_pMiniMap != nullptr) m_pMiniMap->UpdateExclusiveMarkers();
}

// The resource manager holds plain function pointers, so these static functions look up the
// instance and do nothing when there is none.
void Qmhud::InitCallback() {
  if (Qmhud* hud = GetSingletonPtr()) hud->init();
}

void Qmhud::UnInitCallback() {
  if (Qmhud* hud = GetSingletonPtr()) hud->uninit();
}

void Qmhud::init() {
  // uninit unlinks this message, so each loaded tree links it anew; linking once keeps a repeated
  // init from doubling it.
  if (!TULM::Modules::iMsgGameTimeUpdated.IsNull()) LinkMsgOnce(TULM::Modules::iMsgGameTimeUpdated);
  if (PopupWindow* popup = PopupWindow::GetSingletonPtr()) popup->Init();

  m_pRoot = GetElement("qmhud_root");
  m_pTopElement = GetElement("normal_HUD");
  // ReplaceTopElement changes m_pTopElement alone; this second pointer still leads to the normal
  // HUD.
  m_pNormalHUD = m_pTopElement;
  m_pNotebook = GetElement("notebook");
  for (int kind = 0; kind < kMessageBoxKinds; ++kind) m_messageBoxes[kind] = FindMessageBox(kind);
  m_pMiniMap = HUD::FindTypedElement<HUD::HUDMapElement>("miniMap");
  m_pHealthContainer = GetElement("healthContainer");
  m_pHealthMeter = HUDMeterElement::FindElement("healthMeter");
  m_pHealthRegenMeter = HUDMeterElement::FindElement("healthRegenMeter");
  m_pTargetPressureContainer = GetElement("targetPressureMeter");
  m_pTargetHealthContainer = GetElement("targetHealthContainer");
  m_pTargetHealthMeter = HUDMeterElement::FindElement("targetHealthMeter");
  if (m_pTimerManager != nullptr) m_pTimerManager->AcquireElements();
  m_pNotificationText = HUDTextBoxElement::FindElement("notification_Text");
  m_pCrewHealthContainer = GetElement("crewHealthContainer");
  m_pCrewHealthMeter = HUDMeterElement::FindElement("crewHealthMeter");
  m_pCrewHealthRegenMeter = HUDMeterElement::FindElement("crewHealthRegenMeter");
  m_pCrewRank = GetElement("crewRank");
  Show("NPCweaponDisplayIcon", 0, false);
  m_pPlayerRank = GetElement("playerRank");
  m_pTargetFamily = GetElement("targetFamily");
  m_pTargetRank = GetElement("targetRank");
  m_pTargetPressureMeter[0] = HUDMeterElement::FindElement("targetPressureMeterLow");
  m_pTargetPressureMeter[1] = HUDMeterElement::FindElement("targetPressureMeterMed");
  m_pTargetPressureMeter[2] = HUDMeterElement::FindElement("targetPressureMeterHigh");
  m_pTargetPressureThresholdLow = HUDRectElement::FindElement("targetPressureMeterThresholdLow");
  m_pTargetPressureThresholdHigh = HUDRectElement::FindElement("targetPressureMeterThresholdHigh");
  if (HUDElement* weaponIcon = GetElement("weaponDisplayIcon")) weaponIcon->MakeNoElementCurrent(false);

  HUD::HUDManager* manager = HUD::HUDManager::GetSingletonPtr();
  const std::int32_t models = manager != nullptr ? manager->GetNum3DModels() : 0;
  // A missing manager or a negative count becomes 0, so the branch below may use manager without a
  // test.
  m_num3DModelsInHud = models > 0 ? static_cast<std::uint32_t>(models) : 0u;
  if (m_num3DModelsInHud != 0) {
    m_pItemIcon = nullptr;
    manager->Create3DModelLighting();
    manager->Create3DModelElementArray(4);
  } else {
    m_pItemIcon = GetElement("weaponDisplayIcon_default");
    if (m_pItemIcon != nullptr) m_pItemIcon->SetCurrent(true);
  }
  // Targeting offsets and reticule colours.
  m_vChestOffset = {0.0f, 1.23f, 0.0f};
  m_vAnkleOffset = {0.0f, 0.08f, 0.0f};
  m_vTargetingCaretOffset = {0.0f, 0.6f, 0.09f};
  m_vTargetingCaretObjectOffset = {0.0f, 0.75f, 0.0f};
  static constexpr float kReticuleStateColors[4][4] = {
      {0.85f, 0.85f, 0.85f, 1.0f}, {0.6f, 0.6f, 0.7f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {0.941f, 0.098f, 0.098f, 1.0f}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m_vReticuleStateColors[i][j] = kReticuleStateColors[i][j];
  m_bShowTargetingCircles = 1;
  // The box is given the controller's own buffer, which SetText for HUDITEM_AMMO_COUNT later
  // rewrites in place.
  if (HUDTextBoxElement* ammo = HUDTextBoxElement::FindElement("weaponDisplayAmmo_Text")) ammo->SetString(m_ammoCount);
  if (m_pMiniMap != nullptr) {
    // The marker is placed so far out along negative z that its direction stays practically the
    // same wherever the map is centred.
    const ZwV3d northPole{0.0f, 0.0f, -5000000000.0f};
    m_northPoleMarkerIndex = AddMarker(m_pMiniMap->GetMarkerType("north"), &northPole, 0, nullptr, nullptr);
  }

  SetBarMax("AttributeMeter", 100);
  ShowRespectFromScores();
  Show("RespectContainer", 0, false);
  for (HUDMeterElement* meter : m_pTargetPressureMeter) SetBarMax(meter, kNpcSubmissionMax);
  // Meters 1 to 5 are found by built names; each has 25 characters plus the terminator and fits
  // the 32 bytes.
  for (int n = 1; n <= 5; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "mobWar_Vendetta_Meter_P_%d", n);
    SetBarMax(name, kMobWarMeterMax);
    SetBar(name, 0);
  }
  m_respectLevelUp.m_RepeatShowTime = 500;
  m_respectLevelUp.SetTimesToRepeat(3);
  m_respectLevelUp.SetTimeInterval(1000);
  SetEffectCurrent("SkillPoints_vfx", false);
  SetEffectCurrent("response_crew_vfx", false);

  if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr()) messages->EmptyQueue(true);
  // A freshly loaded tree's chevrons stand as authored: lay them out for the
  // player's rank even when it equals the rank shown before.
  m_iDisplayedPlayerRank = -1;
  UpdatePlayerRank();
  // Set after the elements are cached, because from here on HandleEvents lets messages through to
  // code that uses them.
  m_flags |= kFlagInitialised;
  if (UI::UIPersistableGameData* data = UI::UIPersistableGameData::GetSingletonPtr()) data->SetHudPlayerSettableMarker();
  UpdateCrewHud(nullptr);
}

// The mirror of init: the elements belong to a tree that is going away, so a pointer added to init
// has to be cleared here too.
void Qmhud::uninit() {
  UnLinkMsg(TULM::Modules::iMsgGameTimeUpdated);
  // The markers go from the map while it is still held.
  RemoveMarker(m_northPoleMarkerIndex);
  m_northPoleMarkerIndex = -1;
  TurnOffPlayerSettableMarker();
  if (ButtonAnimManager* anims = ButtonAnimManager::GetSingletonPtr()) anims->DisableAllAnimations();
  if (PopupWindow* popup = PopupWindow::GetSingletonPtr()) popup->UnInit();
  m_crimewatchFanfare.InvalidatePointers();
  m_respectLevelUp.InvalidatePointers();
  if (MobWarManager* wars = MobWarManager::GetSingletonPtr()) wars->InvalidatePointers();
  m_visibleFamilyCrestType = FAMILY_TYPE_NONE;
  if (m_pTimerManager != nullptr) m_pTimerManager->ReleaseElements();
  // The hiding list and the caller texts point at elements of the tree that goes.
  FreeHideList();
  // A null box marks the slot as free for CallerTextFor, so the next tree starts with all slots
  // available.
  for (CallerText& t : m_callerTexts) t.box = nullptr;
  m_pRoot = m_pTopElement = m_pHealthContainer = m_pTargetPressureContainer = m_pTargetHealthContainer = nullptr;
  m_pNormalHUD = m_pNotebook = nullptr;
  for (MessageBoxElements& boxes : m_messageBoxes) boxes = MessageBoxElements{};
  m_pCrewHealthContainer = m_pCrewRank = m_pPlayerRank = m_pTargetFamily = m_pTargetRank = nullptr;
  m_pItemIcon = m_visibleFamilyCrestElement = nullptr;
  m_pCurrentDisplayedNPCWeapon = m_hudVisibleItemIcon = m_F2FBuyInterfaceInfo.visibleIcon = nullptr;
  m_pMiniMap = nullptr;
  m_pHealthMeter = m_pHealthRegenMeter = m_pTargetHealthMeter = m_pCrewHealthMeter = m_pCrewHealthRegenMeter = nullptr;
  for (HUDMeterElement*& meter : m_pTargetPressureMeter) meter = nullptr;
  m_pTargetPressureThresholdLow = m_pTargetPressureThresholdHigh = nullptr;
  m_pNotificationText = nullptr;
  m_flags &= ~kFlagInitialised;
}

// The constructor has already linked these messages, so linking once avoids a second link when
// Show comes without an earlier Hide.
void Qmhud::Show() {
  m_flags |= kFlagRunning;
  for (PXD::CEventId* id : kFrameMsgs) LinkMsgOnce(*id);
}

// Stops the HUD's frame work by unlinking its messages; the elements' own visibility is not
// changed here.
void Qmhud::Hide() {
  m_flags &= ~kFlagRunning;
  for (PXD::CEventId* id : kFrameMsgs) UnLinkMsg(*id);
}

// Ends a pause held by the tutorial texts and makes HandleEvents ignore messages, while the cached
// element pointers stay until uninit.
void Qmhud::ShutDown() {
  m_flags &= ~kFlagInitialised;
  m_tutorialTextManager.ForceUnPause();
  m_playerMarkerIndex = -1;
}

HUDElement* Qmhud::GetElement(const char* name) {
  if (name == nullptr) return nullptr;
  return HUDElement::FindElement(name);
}

void Qmhud::Show(const char* name, std::uint32_t timeToShowMs, bool immediate) {
  Show(GetElement(name), timeToShowMs, immediate);
}

// The time is set even when the element is already visible, so a repeated Show restarts its
// countdown: 500 ms asked for again after 300 ms runs the full 500, and a time of 0 makes it stay
// until hidden.
void Qmhud::Show(HUDElement* element, std::uint32_t timeToShowMs, bool immediate) {
  if (element == nullptr) return;
  if (!element->IsVisible()) element->ChangeInVisibility(true, false);
  if (immediate) {
    element->SetFlags(HUD::ELEMENT_FLAG_VISIBLE);
  } else {
    element->SetFlagTransition(HUD::ELEMENT_FLAG_VISIBLE);
  }
  SetTimeToShow(element, timeToShowMs);
}

void Qmhud::Hide(const char* name, bool immediate) { Hide(GetElement(name), immediate); }

void Qmhud::Hide(HUDElement* element, bool immediate) {
  if (element == nullptr) return;
  // The record goes even if the element is already invisible; left in the list it could later hide
  // an element that was shown by other means.
  if (ElementToHide* record = FindHideRecord(element)) RemoveHideRecord(record);
  if (!element->IsVisible()) return;
  element->ChangeInVisibility(false, false);
  if (immediate) {
    element->ClearFlags(HUD::ELEMENT_FLAG_VISIBLE);
  } else {
    element->ClearFlagTransition(HUD::ELEMENT_FLAG_VISIBLE);
  }
}

Qmhud::ElementToHide* Qmhud::FindHideRecord(const HUDElement* element) const {
  for (ElementToHide* r = firstElementToHide; r != nullptr; r = r->next)
    if (r->m_element == element) return r;
  return nullptr;
}

// Joins the neighbours and frees the record, so callers must not touch it afterwards; a record
// without prev is the head of the list.
void Qmhud::RemoveHideRecord(ElementToHide* record) {
  if (record->prev != nullptr) {
    record->prev->next = record->next;
  } else {
    firstElementToHide = record->next;
  }
  if (record->next != nullptr) record->next->prev = record->prev;
  delete record;
}

// Drops the pending hides without hiding the elements.
void Qmhud::FreeHideList() {
  while (firstElementToHide != nullptr) RemoveHideRecord(firstElementToHide);
}

std::uint32_t Qmhud::GetNumTimedHides() const {
  std::uint32_t n = 0;
  for (const ElementToHide* r = firstElementToHide; r != nullptr; r = r->next) ++n;
  return n;
}

// Keeps at most one record per element: a known element only gets a new deadline, and 0 cancels
// the hide. At simulation time 10000 a request for 500 ms gives 10500.
void Qmhud::SetTimeToShow(HUDElement* element, std::uint32_t ms) {
  if (element == nullptr) return;
  ElementToHide* record = FindHideRecord(element);
  if (ms == 0) {
    if (record != nullptr) RemoveHideRecord(record);
    return;
  }
  if (record == nullptr) {
    record = new ElementToHide;
    record->m_element = element;
    record->next = firstElementToHide;
    if (firstElementToHide != nullptr) firstElementToHide->prev = record;
    firstElementToHide = record;
  }
  record->m_hideTime = Time::g_simTimeElapsedMSec + ms;
}

// An unknown name leaves the present top element in place, so the screen is not left without one.
void Qmhud::ReplaceTopElement(const char* name) {
  HUDElement* next = GetElement(name);
  if (next == nullptr) return;
  Hide(m_pTopElement, true);
  Show(next, 0, true);
  m_pTopElement = next;
}

bool Qmhud::isVisible(const HUDElement* element) { return element != nullptr && element->IsVisible(); }

bool Qmhud::isVisible(const char* name) { return isVisible(GetElement(name)); }

bool Qmhud::RootVisible() const { return isVisible("qmhud_root"); }

String* Qmhud::CallerTextFor(HUDTextBoxElement* box) {
  CallerText* freeSlot = nullptr;
  // The scan runs on past the first free slot, because the box may already own a later one. A slot
  // stays with its box until uninit, so the number of different boxes per tree is limited.
  for (CallerText& t : m_callerTexts) {
    if (t.box == box) return &t.text;
    if (t.box == nullptr && freeSlot == nullptr) freeSlot = &t;
  }
  if (freeSlot == nullptr) return nullptr;
  freeSlot->box = box;
  return &freeSlot->text;
}

void Qmhud::SetText(const char* textBoxName, const char* text) { SetText(HUDTextBoxElement::FindElement(textBoxName), text); }

void Qmhud::SetText(HUDTextBoxElement* box, const char* text) {
  if (box == nullptr) return;
  // The box keeps pointing at the controller's copy; when every slot is taken
  // the box is emptied rather than left on a text that may go away.
  String* copy = CallerTextFor(box);
  if (copy == nullptr) {
    box->SetString("");
    return;
  }
  // Assigning may move the string's buffer, so the box is given the pointer again each time. Null
  // text counts as empty.
  copy->assign(text != nullptr ? text : "");
  box->SetString(copy->c_str());
}

void Qmhud::SetText(HUDItem item, const char* text) {
  if (item != HUDITEM_AMMO_COUNT) return;
  if (text == nullptr) {
    m_ammoCount[0] = '\0';
    return;
  }
  // strncpy writes no terminator when the text fills the count, so the last byte is set by hand
  // and a longer text is cut.
  std::strncpy(m_ammoCount, text, sizeof m_ammoCount - 1);
  m_ammoCount[sizeof m_ammoCount - 1] = '\0';
}

void Qmhud::SetBar(const char* meterName, std::uint32_t value) {
  if (HUDMeterElement* meter = HUDMeterElement::FindElement(meterName)) meter->SetCur(static_cast<std::int32_t>(value));
}

void Qmhud::SetBarMax(const char* meterName, std::uint32_t max) { SetBarMax(HUDMeterElement::FindElement(meterName), max); }

// Changes only the scale; the current value is neither adjusted nor limited to the new maximum.
void Qmhud::SetBarMax(HUDMeterElement* meter, std::uint32_t max) {
  if (meter != nullptr) meter->m_max = static_cast<std::int32_t>(max);
}

void Qmhud::SetFontColorFromElement(HUDTextBoxElement* box, const HUDRectElement* rect) {
  if (box == nullptr || rect == nullptr) return;
  std::uint8_t r, g, b, a;
  rect->GetColor(r, g, b, a);
  box->SetFontColor(r, g, b, a);
}

void Qmhud::Localize(String& out, std::uint32_t stringId) {
  if (const auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->GetLocalizedText(stringId, out);
  } else {
    // Emptied so that the caller does not go on showing an earlier text.
    out.clear();
  }
}

void Qmhud::LocalizeMoneyAmount(String& out, std::uint32_t labelHash, std::int32_t amount) {
  // Localize replaces what out held, then a space and the formatted amount follow the label.
  Localize(out, labelHash);
  String money;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatMoney(amount, money);
  out.append(" ");
  out.append(money);
}

// Any root but the pause one maps to qmhud_root, so Suppress checks the value first.
HUDElement* Qmhud::RootElement(SuppressableRoot root) const {
  return GetElement(root == SUPPRESSROOT_PAUSE ? "qmhud_pause_root" : "qmhud_root");
}

// Each suppressor owns a bit, so a root hidden for two reasons stays hidden until both are lifted.
// A value that names neither root skips the hiding but still freezes the timed hides and the
// fanfares.
void Qmhud::Suppress(SuppressableRoot root, HUDSuppressor suppressor) {
  if (root == SUPPRESSROOT_QMROOT || root == SUPPRESSROOT_PAUSE) {
    (root == SUPPRESSROOT_PAUSE ? m_suppress_pauseroot_flags : m_suppress_qmroot_flags) |= suppressor;
    Hide(RootElement(root), true);
  }
  // Without the freeze a text shown for a short time would run out behind a hidden root.
  m_flags |= kFlagTimedHidingFrozen;
  if (FanfareManager* fanfares = FanfareManager::GetSingletonPtr()) fanfares->m_bSuppressed = true;
}

void Qmhud::UnSuppress(SuppressableRoot root, HUDSuppressor suppressor, bool immediate) {
  // While a fade is under way and not going out, the pause root gets the fade bit, so it cannot
  // appear yet; LiftFadeSuppressors clears it once the direction is out.
  if (const auto* fx = ScreenFX::GetSingletonPtr()) {
    if (fx->fade.GetCompletion() > 0.0f && fx->fade.direction != ScreenFX::DIRECTION_OUT)
      m_suppress_pauseroot_flags |= HUDSUPPRESSOR_FADE;
  }
  if (root == SUPPRESSROOT_PAUSE) {
    m_suppress_pauseroot_flags &= ~static_cast<std::uint32_t>(suppressor);
  } else if (root == SUPPRESSROOT_QMROOT) {
    m_suppress_qmroot_flags &= ~static_cast<std::uint32_t>(suppressor);
  }
  // Both roots are looked at whichever one was named, and a root is shown only when its last bit
  // is gone.
  if (m_suppress_pauseroot_flags == 0) Show("qmhud_pause_root", 0, immediate);
  if (m_suppress_qmroot_flags == 0) Show("qmhud_root", 0, immediate);
  // Timed hides and fanfares resume only when neither root is suppressed, as one hidden root is
  // enough to hold them.
  if (m_suppress_pauseroot_flags == 0 && m_suppress_qmroot_flags == 0) {
    m_flags &= ~kFlagTimedHidingFrozen;
    if (FanfareManager* fanfares = FanfareManager::GetSingletonPtr()) fanfares->m_bSuppressed = false;
  }
}

std::uint32_t Qmhud::GetSuppressors(SuppressableRoot root) const {
  if (root == SUPPRESSROOT_PAUSE) return m_suppress_pauseroot_flags;
  if (root == SUPPRESSROOT_QMROOT) return m_suppress_qmroot_flags;
  return 0;
}

void Qmhud::OnEnteredPauseMenu() { Suppress(SUPPRESSROOT_QMROOT, HUDSUPPRESSOR_PAUSE_MENU); }

void Qmhud::OnExitPauseMenu() {
  UnSuppress(SUPPRESSROOT_QMROOT, HUDSUPPRESSOR_PAUSE_MENU, false);
  // The effects restart only where their condition still holds after the pause.
  if (ScoreAtLeastOne(kScoreSkillPoints)) RestartEffect("SkillPoints_vfx");
  if (const Player* player = GetFirstPlayer(); player != nullptr && player->CanSummonResponseTeamCrew())
    RestartEffect("response_crew_vfx");
}

bool Qmhud::ExpectsPausedState() const { return m_tutorialTextManager.IsPaused(); }

// A missing screen or popup singleton does not block the pause; one that is open does.
bool Qmhud::IsSafeToPause() const {
  if (ExpectsPausedState()) return false;
  if (const MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr();
      screen != nullptr && screen->IsInProgress()) {
    return false;
  }
  const PopupWindow* popup = PopupWindow::GetSingletonPtr();
  if (popup != nullptr && popup->IsActive()) return false;
  if (UI::PauseLoader::IsPauseScreenCurrentlyLoaded()) return false;
  return (m_flags & kFlagSpecialScreen) == 0;
}

void Qmhud::RestoreHudStates() {
  if (ExpectsPausedState()) PXD::MainLoop::Logic::Paused(0);
}

void Qmhud::HideNotification() {
  ++m_notificationsHidden;
  Hide(m_pNotificationText, false);
}

void Qmhud::UpdateGameTime() {
  // Without a time manager the zeroed value is shown: day 0, hour 0, minute 0.
  TimeOfDayManager::GameTime t{};
  if (TimeOfDayManager* tod = TimeOfDayManager::GetSingletonPtr()) tod->GetGameTime(&t);
  ShowClock(t.iDay, t.iHour, t.iMin);
}

void Qmhud::ShowClock(std::int32_t day, std::int32_t hour, std::int32_t minute) {
  // Normally the clock changes only on a quarter hour, so 14:07 leaves the text as it was. The
  // forced bit works once and rounds down: 14:07 becomes 14:00 and 14:52 becomes 14:45.
  if ((m_flags & kFlagGameTimeForced) == 0) {
    if (minute % 15 != 0) return;
  } else {
    m_flags &= ~kFlagGameTimeForced;
    minute -= minute % 15;
  }
  String time;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr())
    locale->FormatTimeOfDayHM(static_cast<unsigned>(hour), static_cast<unsigned>(minute), time);
  // The second addition keeps a negative day in range: day 9 gives 2, and day -1 gives -1, then 6.
  const std::int32_t weekDay = ((day % 7) + 7) % 7;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s, %s ", m_WeekDays[weekDay].c_str(), time.c_str());
  m_TimeString.assign(buffer);
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement("mapTime")) box->SetString(m_TimeString.c_str());
}

void Qmhud::UpdateTimedVisibility() {
  const bool frozen = (m_flags & kFlagTimedHidingFrozen) != 0;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  ElementToHide* r = firstElementToHide;
  while (r != nullptr) {
    // Hide deletes the record, so the successor is read beforehand.
    ElementToHide* next = r->next;
    if (frozen) {
      // Moving the deadline by the frame time keeps the remainder: 300 ms left before a 16 ms
      // frame are still 300 ms after it.
      r->m_hideTime += Time::g_simFrameTimeMSec;
    } else if (r->m_hideTime < now) {
      Hide(r->m_element, false);
    }
    r = next;
  }
}

void Qmhud::LiftFadeSuppressors() {
  const auto* fx = ScreenFX::GetSingletonPtr();
  // Waits for direction out, because UnSuppress could otherwise put the fade bit straight back on
  // the pause root.
  if (fx == nullptr || fx->fade.direction != ScreenFX::DIRECTION_OUT) return;
  if ((m_suppress_pauseroot_flags & HUDSUPPRESSOR_FADE) != 0)
    UnSuppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_FADE, false);
  if ((m_suppress_qmroot_flags & HUDSUPPRESSOR_FADE) != 0)
    UnSuppress(SUPPRESSROOT_QMROOT, HUDSUPPRESSOR_FADE, false);
}

void Qmhud::RunningTick() {
  UpdateItemInfo();
  UpdateDisplayMessage();
  if (m_pTimerManager != nullptr) m_pTimerManager->Update();
  UpdateMiniMapMarkers();
  UpdateMiniMapCameraPosition();
  UpdateTimedVisibility();
  // The meters are shown again only when no blinking is on, so this does not work against the
  // blink.
  if ((m_flags & kFlagHealthBlinking) != 0) {
    BlinkPlayerHealth();
  } else if (!isVisible(m_pHealthMeter)) {
    Show(m_pHealthMeter, 0, false);
    Show(m_pHealthRegenMeter, 0, false);
  }
  if ((m_flags & kFlagCrewBlinking) != 0) {
    BlinkCrewHealth();
  } else {
    const Player* player = GetFirstPlayer();
    if (player != nullptr && player->TestPlayerFlag(PlayerFlags::CrewEnabled)) {
      if (!isVisible(m_pCrewHealthContainer)) Show(m_pCrewHealthContainer, 0, false);
      if (!isVisible(m_pCrewHealthMeter)) {
        Show(m_pCrewHealthMeter, 0, false);
        Show(m_pCrewHealthRegenMeter, 0, false);
      }
    }
  }
  // Either bit alone keeps the blink updates going.
  if ((m_flags & (kFlagTargetHealthBlinking | kFlagTargetHealthBlinkRunning)) != 0) blinkTargetHealth();
  LiftFadeSuppressors();
}

void Qmhud::HandleEvents(PXD::CMsg& msg) {
  // Messages before init are dropped, so text loads requested by then are not counted.
  if ((m_flags & kFlagInitialised) == 0) return;
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    RunningTick();
    // The notepad button, right after the frame's update.
    ListenForKeyPresses();
  } else if (msg.IsMsg(PXD::iMsgDoRender)) {
    // The final update, then the effects' sizes for this frame's camera.
    if ((m_flags & kFlagTargetingHidden) == 0) {
      // Skipped while the pressure tutorial holds the targeting display, whose values these
      // updates could replace.
      UpdateTargetInfo(true);
      UpdateReticule();
      UpdateHealthBars();
      SetVFXScalingLimit();
    }
  } else if (msg.IsMsg(PXD::iMsgRunningPostTick) || msg.IsMsg(PXD::iMsgPausedPostTick)) {
    PositionNPCCaret();
  } else if (msg.IsMsg(m_iMsgPlayerReset)) {
    for (const char* name : {"weaponDisplay", "item_pickup", "weaponDisplayIcon", "crimewatch_Text", "respect_Text",
                             "respect_Description", "Respect_LevelUp_Text"})
      Hide(name, true);
    ShowVenueName(0);
  } else if (msg.IsMsg(m_iMsgHudShieldUpdate)) {
    // A message without data is ignored.
    if (const auto* shown = static_cast<const HudShieldEventData*>(msg.pData))
      UpdateCrimeWatchFanfare(shown->iShieldsToShow);
  } else if (msg.IsMsg(Locale::iMsgLocalizedTextLoadRequested)) {
    ++m_LocalizationStreamsLoading;
  } else if (msg.IsMsg(Locale::iMsgLocalizedTextLoadCompleted)) {
    // The test keeps the count from going below zero when a completion arrives whose request came
    // before initialisation.
    if (m_LocalizationStreamsLoading > 0) --m_LocalizationStreamsLoading;
    // Overlapping loads resolve the texts once: two requests count 2, the completions bring 1 and
    // 0, and only 0 goes on.
    if (m_LocalizationStreamsLoading == 0) {
      m_flags |= kFlagTextsResolved;
      ResolveStringIDs();
      if (const Player* player = GetFirstPlayer()) ShowNewMaxHealth(player->GetMaxHealth());
    }
  } else if (msg.IsMsg(Locale::iMsgLanguageChanged)) {
    // The texts count as unresolved until the next load completes.
    m_flags &= ~kFlagTextsResolved;
  } else if (msg.IsMsg(TULM::Modules::iMsgGameTimeUpdated)) {
    UpdateGameTime();
  } else if (msg.IsMsg(m_iMsgHUDHide)) {
    // The designer's bit is separate, so iMsgHUDShow cannot lift a suppression set for a fade or
    // the pause menu.
    Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_LEVEL_DESIGNER);
  } else if (msg.IsMsg(m_iMsgHUDShow)) {
    UnSuppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_LEVEL_DESIGNER, false);
  } else if (msg.IsMsg(m_iMsgRankIncrease) || msg.IsMsg(m_iMsgEnforcerRank)) {
    UpdatePlayerRank();
  } else if (msg.IsMsg(Framework::iMsgStreamLoadComplete)) {
    if (m_pMiniMap != nullptr) m_pMiniMap->FindLostMarkerEntities();
  }
}

}  // namespace TULM::Modules

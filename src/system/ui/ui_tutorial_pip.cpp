/*
 * Runs practice lessons shown in a small movie: a lesson counts the player's moves and a screen
 * displays the count. An activation message opens the lesson, which links the messages of its
 * tested move; a match raises the count and updates the movie, and the running tick carries out
 * refreshes, delayed closes and retries. Static pointers name the one active and the one paused
 * lesson, while the screen's permission flags and frame times decide when it may next turn on or
 * off. OpenPiPScreen and ClosePiPScreen keep pointers, links and the HUD text box in step.
 */
#include "system/ui/ui_tutorial_pip.h"

#include <cstdio>
#include <cstring>

#include "foundation/locale/locale_manager.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_weapon_wheel_screen.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Modules {

namespace {

using Framework::Modules::ReleaseLinkedId;
using Framework::Modules::ReleaseRegisteredId;
using Framework::Modules::RelinkMsg;
using Framework::Modules::ReplaceRegistration;

struct MoveName {
  const char* name;
  std::uint32_t type;
};
// Messages sharing a number count for the same lesson type: a lesson of type 5 accepts both the
// quick and the power grab attack, and one of type 15 accepts either iMsgGrabbedFront or
// iMsgGrabbedBack.
constexpr MoveName kMoves[UITutorialPiP::kMovesUsed] = {
    {"iMsgSingleJabAttack", 1},        {"iMsgSingleHookAttack", 2},      {"iMsgSinglePowerAttack", 3},
    {"iMsgGrabbedPulledUp", 4},        {"iMsgSingleGrabQuickAttack", 5}, {"iMsgSingleGrabPowerAttack", 5},
    {"iMsgTableSlam", 6},              {"iMsgWallSlam", 7},              {"iMsgLeanOverEdge", 8},
    {"iMsgThrowOverEdge", 9},          {"iMsgOpenDoor", 10},             {"iMsgMeleeAttackAny", 11},
    {"iMsgSwingNPC", 12},              {"iMsgThrowNPCAny", 13},          {"iMsgWeaponReloaded", 14},
    {"iMsgGrabbedFront", 15},          {"iMsgGrabbedBack", 15},
};

constexpr const char* kTextBox = "pip_tutorial_text";

Qmhud* Hud() { return Qmhud::GetSingletonPtr(); }

// The notepad is up only where the HUD has one and shows it.
bool NotepadUp() {
  const HUD::HUDElement* notebook = Qmhud::GetSingletonPtr() != nullptr ? Qmhud::GetElement("notebook") : nullptr;
  return notebook != nullptr && Qmhud::isVisible(notebook);
}

void HideTextBox() {
  Qmhud* hud = Hud();
  if (hud == nullptr) return;
  if (HUD::HUDTextBoxElement* box = HUD::HUDTextBoxElement::FindElement(kTextBox)) hud->Hide(box, false);
}

}  // namespace

// Registers the move names once but links none: OpenPiPScreen links just those of the lesson's
// gesture type, and closing unlinks them.
UITutorialPiP::UITutorialPiP(const PXD::CAttributePacket& packet) : Base(packet) {
  for (int i = 0; i < kMovesUsed; ++i) {
    PXD::CEventHandler::RegisterMsg(m_eventtogesturetypearray[i].id, kMoves[i].name);
    m_eventtogesturetypearray[i].gestureType = kMoves[i].type;
  }
}

// A lesson destroyed while shown is closed by force, since a refused close would wait for a tick
// it can no longer receive. Links are undone before the ids they use are unregistered.
UITutorialPiP::~UITutorialPiP() {
  if (s_pActiveInstance == this) ClosePiPScreen(true);
  if (s_pPausedInstance.Get() == this) s_pPausedInstance = nullptr;
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(Vyx::iMsgVyxTick);
  UnlinkMoves();
  for (MoveEntry& move : m_eventtogesturetypearray) {
    if (!move.id.IsNull()) PXD::CEventHandler::UnRegisterMsg(move.id);
  }
  ReleaseLinkedId(*this, m_activateEvent);
  ReleaseLinkedId(*this, m_deactivateEvent);
  ReleaseRegisteredId(m_oneTestCompletedEvent);
  ReleaseRegisteredId(m_allTestsCompletedEvent);
  ReleaseRegisteredId(m_unsupportedPlatformEvent);
}

PXD::CAttributeHandler* UITutorialPiP::MakeNew(const PXD::CAttributePacket& packet) {
  return new UITutorialPiP(packet);
}

bool UITutorialPiP::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void UITutorialPiP::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    // Commands 0 and 1 name messages the lesson listens to, so they are relinked; 2 to 4 name
    // messages it sends, so registration is enough.
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_activateEvent, it->GetAs_char_ptr());
        break;
      case 1:
        RelinkMsg(*this, m_deactivateEvent, it->GetAs_char_ptr());
        break;
      case 2:
        ReplaceRegistration(m_oneTestCompletedEvent, it->GetAs_char_ptr());
        break;
      case 3:
        ReplaceRegistration(m_allTestsCompletedEvent, it->GetAs_char_ptr());
        break;
      case 4:
        ReplaceRegistration(m_unsupportedPlatformEvent, it->GetAs_char_ptr());
        break;
      case 5:
        m_supportedPlatforms = it->GetAs_u32();
        break;
      case 6:
        m_bodyTextHashID = it->GetAs_u32();
        // Emptied first so that an id of 0 or a missing locale manager leaves no text from an
        // earlier packet.
        m_bodyTextString.assign("");
        if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
            locale != nullptr && m_bodyTextHashID != 0) {
          locale->GetLocalizedText(m_bodyTextHashID, m_bodyTextString);
        }
        break;
      case 7: {
        const char* name = it->GetAs_char_ptr();
        m_tutorialAnimName.assign(name != nullptr ? name : "");
        break;
      }
      case 8:
        m_gestureTestType = it->GetAs_u32();
        break;
      case 9:
        m_optionalTargetNPCGuid = it->GetAs_PXDGUID();
        break;
      case 10:
        m_numTests = it->GetAs_u32();
        break;
      case 11:
        m_userFlags = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
}

// --- class operations ---

bool UITutorialPiP::TutorialPiPIsActive() { return s_pActiveInstance != nullptr || s_active; }

bool UITutorialPiP::TutorialPipIsPaused() { return s_pPausedInstance.Get() != nullptr; }

bool UITutorialPiP::IsExecutionPiP() {
  if (s_pActiveInstance != nullptr) return (s_pActiveInstance->m_userFlags & kUserFlagExecution) != 0;
  return s_execution;
}

// Drops the paused lesson as well, so a later UnPauseActivePiP finds nothing to reopen. True means
// that a shown lesson was closed; dropping just a paused one gives false.
bool UITutorialPiP::ForceCloseActivePiP() {
  s_pPausedInstance = nullptr;
  if (s_pActiveInstance == nullptr) return false;
  s_pActiveInstance->ClosePiPScreen(true);
  return true;
}

// The lesson is remembered as paused and closed with its count intact. A lesson already paused is
// not displaced, and s_pauses rises even when there is nothing to pause.
void UITutorialPiP::PauseActivePiP() {
  ++s_pauses;
  if (s_pActiveInstance == nullptr || s_pPausedInstance.Get() != nullptr) return;
  UITutorialPiP* lesson = s_pActiveInstance;
  s_pPausedInstance = lesson;
  lesson->ClosePiPScreen(true);
}

void UITutorialPiP::UnPauseActivePiP() {
  ++s_unpauses;
  UITutorialPiP* lesson = s_pPausedInstance.Get();
  if (lesson == nullptr || s_pActiveInstance != nullptr) return;
  // Cleared before the reopening, which stores the lesson as paused again if the screen is still
  // blocked. A lesson paused after 2 of 5 moves goes on from 2.
  s_pPausedInstance = nullptr;
  lesson->OpenPiPScreen(lesson->m_numTestsDone);
}

// --- one lesson ---

bool UITutorialPiP::SetRunningTickMode(std::uint32_t mode) {
  if (mode != kModeRetryOpen && mode != kModeCloseNext &&
      (m_runningTickMode == kModeRetryOpen || m_runningTickMode == kModeCloseAfterCompletion ||
       m_runningTickMode == kModeCloseNext)) {
    return false;
  }
  m_runningTickMode = mode;
  return true;
}

void UITutorialPiP::LinkRunningTickOnce() { LinkMsgOnce(PXD::iMsgRunningTick); }

void UITutorialPiP::UnlinkMoves() {
  for (MoveEntry& move : m_eventtogesturetypearray) {
    if (!move.id.IsNull() && IsLinked(move.id)) UnLinkMsg(move.id);
  }
}

// False means blocked: the lesson is stored as paused with its count, and HandleEvents then starts
// the retry. True means that no retry is needed, which covers both a lesson now shown and one
// turned away because another is active or paused.
bool UITutorialPiP::OpenPiPScreen(std::uint32_t done) {
  const Qmhud* hud = Hud();
  if ((hud != nullptr && hud->IsShowingMessageText()) || !UI::UITutorialPiPScreen::OkayToTurnPiPOn() ||
      UI::UIWeaponWheelScreen::isActive || NotepadUp()) {
    s_pPausedInstance = this;
    m_numTestsDone = done;
    return false;
  }
  UITutorialPiP* paused = s_pPausedInstance.Get();
  if (s_pActiveInstance != nullptr || (paused != nullptr && paused != this)) return true;
  // Opened directly while it was the paused lesson: it is shown now.
  if (paused == this) s_pPausedInstance = nullptr;

  UI::UITutorialPiPScreen::ShowTutorialPiPScreen(this);
  s_pActiveInstance = this;
  m_numTestsDone = done;
  for (MoveEntry& move : m_eventtogesturetypearray) {
    if (!move.id.IsNull() && move.gestureType == m_gestureTestType) LinkMsgOnce(move.id);
  }
  if (Qmhud* shownHud = Hud(); shownHud != nullptr && m_bodyTextHashID != 0) {
    if (HUD::HUDTextBoxElement* box = HUD::HUDTextBoxElement::FindElement(kTextBox)) {
      shownHud->Show(box, 0, false);
      shownHud->SetText(box, m_bodyTextString.c_str());
    }
  }
  LinkRunningTickOnce();
  LinkMsgOnce(Vyx::iMsgVyxTick);
  // The movie may still be streaming in at this point, so the count is sent again on each of the
  // next kRefreshTicks ticks. With a close pending the mode is refused and the counter stays
  // untouched.
  if (SetRunningTickMode(kModeRefresh)) m_runningTickCounter = kRefreshTicks;
  return true;
}

void UITutorialPiP::ClosePiPScreen(bool force) {
  if (s_pActiveInstance != this) return;
  // An unforced close that comes too early is turned into kModeCloseNext, which RunningTick tries
  // again each tick until the screen permits it.
  if (!force && !UI::UITutorialPiPScreen::OkayToTurnPiPOff()) {
    SetRunningTickMode(kModeCloseNext);
    LinkRunningTickOnce();
    return;
  }
  if (UI::UIScreenManager* manager = UI::UIScreenManager::GetSingletonPtr()) manager->CloseTutorialPiPScreen();
  // The mode is left alone here, so that a completion delay survives a pause and resumes with the
  // lesson.
  s_pActiveInstance = nullptr;
  UnlinkMoves();
  HideTextBox();
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(Vyx::iMsgVyxTick);
}

void UITutorialPiP::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (msg.Id == nullptr) return;
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    RunningTick();
    return;
  }
  if (msg.IsMsg(Vyx::iMsgVyxTick)) return;  // the UI tick only keeps the lesson linked
  if (m_activateEvent.IsValid() && msg.IsMsg(m_activateEvent)) {
    // The platform mask is tested before anything is closed, so an unsupported lesson leaves the
    // one now shown undisturbed.
    if ((m_supportedPlatforms & kPlatformThisConsole) == 0) {
      // A report under the lesson's own activation name would activate it
      // again for ever: it is not sent.
      if (m_unsupportedPlatformEvent.IsValid() && m_unsupportedPlatformEvent.pEventId != m_activateEvent.pEventId)
        PXD::SendMsg(m_unsupportedPlatformEvent);
      return;
    }
    ForceCloseActivePiP();
    // A new activation starts the lesson afresh: a close left pending from
    // an earlier run must not end it at once.
    m_runningTickMode = kModeNone;
    UnLinkMsg(PXD::iMsgRunningTick);
    if (!OpenPiPScreen(0)) {
      // Blocked for now: the running tick retries for up to kRetryTicks ticks, after which the
      // lesson stays paused until UnPauseActivePiP.
      SetRunningTickMode(kModeRetryOpen);
      m_runningTickCounter = kRetryTicks;
      LinkRunningTickOnce();
    }
    return;
  }
  if (m_deactivateEvent.IsValid() && msg.IsMsg(m_deactivateEvent)) {
    ClosePiPScreen(false);
    return;
  }
  for (const MoveEntry& move : m_eventtogesturetypearray) {
    if (!move.id.IsNull() && msg.IsMsg(move.id)) {
      OnMove(msg, move.gestureType);
      return;
    }
  }
}

// Without a target guid every move counts. With one, the message must carry an object, and that
// must be either the player or the target NPC within kTargetRange of the player; a message without
// data does not count.
bool UITutorialPiP::MoveCounts(const PXD::CMsg& msg) const {
  if (!m_optionalTargetNPCGuid.IsValid() || m_optionalTargetNPCGuid.IsZero()) return true;
  const auto* data = static_cast<const Framework::BasePtrMsgData*>(msg.pData);
  Framework::Base* named = data != nullptr ? data->GetBase() : nullptr;
  if (named == nullptr) return false;
  Player* player = GetFirstPlayer();
  if (player != nullptr && named == static_cast<Framework::Base*>(player)) return true;
  const NPC* npc = Framework::_QueryInterface<NPC>(named, NPC::kInterfaceId);
  if (npc == nullptr || player == nullptr || !(npc->GetInstanceId() == m_optionalTargetNPCGuid)) return false;
  const ZwV3d a = player->GetPosition();
  const ZwV3d b = npc->GetPosition();
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  // Squares are compared to spare a square root: an offset of (3, 4, 0) gives 25, so it counts
  // from a range of 5 upward.
  return dx * dx + dy * dy + dz * dz <= kTargetRange * kTargetRange;
}

void UITutorialPiP::OnMove(const PXD::CMsg& msg, std::uint32_t gestureType) {
  if (s_pActiveInstance != this || gestureType != m_gestureTestType || !MoveCounts(msg)) return;
  // At the full count further moves are ignored, so the completion delay is not restarted. A test
  // count of 0 accepts no move at all.
  if (m_numTestsDone >= m_numTests) return;
  ++m_numTestsDone;
  UI::UITutorialPiPScreen::UpdateTutorialPiPScreen();
  UI::UITutorialPiPScreen::ShowSuccess();
  if (m_oneTestCompletedEvent.IsValid()) {
    // The message's handlers may destroy the lesson.
    const SafePtr<UITutorialPiP> self(this);
    PXD::SendMsg(m_oneTestCompletedEvent);
    if (self.Get() == nullptr) return;
  }
  if (m_numTestsDone == m_numTests) {
    m_runningTickTimer = kCloseDelaySeconds;
    LinkRunningTickOnce();
    SetRunningTickMode(kModeCloseAfterCompletion);
  }
}

void UITutorialPiP::RunningTick() {
  if (s_pActiveInstance == this) {
    switch (m_runningTickMode) {
      case kModeRefresh:
        if (m_runningTickCounter > 0) {
          UI::UITutorialPiPScreen::UpdateTutorialPiPScreen();
          --m_runningTickCounter;
        } else {
          UnLinkMsg(PXD::iMsgRunningTick);
          m_runningTickMode = kModeNone;
        }
        return;
      case kModeCloseAfterCompletion:
        // Counts down in seconds, not ticks: with 0.05 left and frames of 0.033 the timer reaches
        // 0.017, then -0.016, and the second tick goes on to the close.
        m_runningTickTimer -= Time::g_frameTimeSec;
        if (m_runningTickTimer <= 0.0f) {
          // Cleared before the message is sent, so the completion is reported once even when the
          // close is deferred: that deferral goes on as kModeCloseNext, which sends nothing.
          m_runningTickMode = kModeNone;
          if (m_allTestsCompletedEvent.IsValid()) {
            // The message's handlers may destroy the lesson (closing it).
            const SafePtr<UITutorialPiP> self(this);
            PXD::SendMsg(m_allTestsCompletedEvent);
            if (self.Get() == nullptr) return;
          }
          ClosePiPScreen(false);
          // Not allowed to close yet: the close waits for the next tick (mode 4).
          if (s_pActiveInstance != this) UnLinkMsg(PXD::iMsgRunningTick);
        }
        return;
      case kModeCloseNext:
        m_runningTickMode = kModeNone;
        UnLinkMsg(PXD::iMsgRunningTick);
        ClosePiPScreen(false);
        return;
      default:
        UnLinkMsg(PXD::iMsgRunningTick);
        m_runningTickMode = kModeNone;
        return;
    }
  }
  if (s_pPausedInstance.Get() == this && m_runningTickMode == kModeRetryOpen) {
    if (UI::UITutorialPiPScreen::OkayToTurnPiPOn()) {
      UnLinkMsg(PXD::iMsgRunningTick);
      m_runningTickMode = kModeNone;
      UnPauseActivePiP();
    } else if (m_runningTickCounter == 0 || --m_runningTickCounter == 0) {
      m_runningTickMode = kModeNone;
      UnLinkMsg(PXD::iMsgRunningTick);
    }
    return;
  }
  // Not shown and not retrying: nothing runs until the lesson is shown
  // again (a pending completion close then goes on).
  UnLinkMsg(PXD::iMsgRunningTick);
  if (m_runningTickMode == kModeRetryOpen) m_runningTickMode = kModeNone;
}

}  // namespace TULM::Modules

namespace TULM::UI {

using Vyx::VyxValue;
using Ext = Vyx::VyxExtObject;

namespace {

std::uint32_t Frame() { return Time::g_elapsedFrameCount; }

String LocalizedText(std::uint32_t id) {
  String out;
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr(); locale != nullptr && id != 0) {
    locale->GetLocalizedText(id, out);
  }
  return out;
}

VyxValue* Text(const char* text) { return Vyx::VyxString::Create(text != nullptr ? text : ""); }

}  // namespace

UITutorialPiPScreen::UITutorialPiPScreen() : UISubScreen("tutorialpip", 2, 0, false) {
  s_pSingleton = this;
  GetListener().SetEvent(Vyx::UI_EVENT_Z, 0);
  // Neither switch is allowed while the screen is still coming up: OnShowComplete grants turning
  // off, and OnHideComplete grants turning on.
  s_bOkayToTurnPiPOn = false;
  s_bOkayToTurnPiPOff = false;
  s_lastTimeTurnedOn = Frame();
  s_bEverTurnedOn = true;
}

UITutorialPiPScreen::~UITutorialPiPScreen() {
  // A newer screen already opening keeps its own permissions.
  if (s_pSingleton != this) return;
  s_pSingleton = nullptr;
  // A screen that goes without completing its show or hide, such as one whose stream brought no
  // movie, would otherwise leave both permissions off and block later lessons.
  s_bOkayToTurnPiPOn = true;
  s_bOkayToTurnPiPOff = true;
  s_bShowing = false;
}

void UITutorialPiPScreen::Initialize() {
  UISubScreen::Initialize();
  SetFunction("GetInitialTestCount", CreateNewVyxFunction(&NativeGetInitialTestCount));
  SetFunction("GetTitleText", CreateNewVyxFunction(&NativeGetTitleText));
  SetFunction("GetBodyText", CreateNewVyxFunction(&NativeGetBodyText));
  SetFunction("GetSuccessText", CreateNewVyxFunction(&NativeGetSuccessText));
  SetFunction("GetAnimName", CreateNewVyxFunction(&NativeGetAnimName));
  SetFunction("LoadPiPMovie", CreateNewVyxFunction(&NativeLoadPiPMovie));
}

// Besides the flag, more than kMinFramesBetween frames must have passed since the last close:
// after a close at frame 100 the first possible frame is 101 plus that number. s_bEverTurnedOff
// skips the wait before the first close, when the stored frame means nothing.
bool UITutorialPiPScreen::OkayToTurnPiPOn() {
  return s_bOkayToTurnPiPOn && (!s_bEverTurnedOff || Frame() - s_lastTimeTurnedOff > kMinFramesBetween);
}

bool UITutorialPiPScreen::OkayToTurnPiPOff() {
  return s_bOkayToTurnPiPOff && (!s_bEverTurnedOn || Frame() - s_lastTimeTurnedOn > kMinFramesBetween);
}

void UITutorialPiPScreen::ResetPermissions() {
  s_bOkayToTurnPiPOn = true;
  s_bOkayToTurnPiPOff = true;
  s_bEverTurnedOn = false;
  s_bEverTurnedOff = false;
  s_lastTimeTurnedOn = 0;
  s_lastTimeTurnedOff = 0;
  s_bShowing = false;
  s_bSuppressMiniMapChanges = false;
}

void UITutorialPiPScreen::ShowTutorialPiPScreen(Modules::UITutorialPiP* lesson) {
  // Stored before the screen is created, because the movie's natives read the lesson through it.
  s_pPiPEntity = lesson;
  if (!OkayToTurnPiPOn()) return;
  // OnHideComplete asks the movie player to stop after a lesson, so the service may have to be
  // started again.
  UIScreenManager::StartService();
  if (UIScreenManager* manager = UIScreenManager::GetSingletonPtr()) manager->OpenTutorialPiPScreen();
  if (s_pSingleton != nullptr && s_pSingleton->IsVisible()) s_bShowing = true;
}

void UITutorialPiPScreen::Close(unsigned flags) {
  s_bOkayToTurnPiPOn = false;
  s_bOkayToTurnPiPOff = false;
  s_lastTimeTurnedOff = Frame();
  s_bEverTurnedOff = true;
  s_bShowing = false;
  // Dropped ahead of the base close, so that the steps which the close itself queues are kept.
  GetSequence().DropStepsOf(this);
  UISubScreen::Close(flags);
}

void UITutorialPiPScreen::OnShowComplete() {
  if (!s_bSuppressMiniMapChanges) {
    if (Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr()) hud->HideMiniMap();
  }
  UISubScreen::OnShowComplete();
  s_bOkayToTurnPiPOff = true;
}

void UITutorialPiPScreen::OnHideComplete() {
  if (!s_bSuppressMiniMapChanges) {
    if (Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr()) hud->ShowMiniMap();
  }
  UISubScreen::OnHideComplete();
  if (Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr()) movies->RequestStopService();
  s_bOkayToTurnPiPOn = true;
}

void UITutorialPiPScreen::CallWithDone(const char* function) {
  const Modules::UITutorialPiP* lesson = s_pPiPEntity.Get();
  if (s_pSingleton == nullptr || lesson == nullptr) return;
  char done[16];
  std::snprintf(done, sizeof done, "%02u", static_cast<unsigned>(lesson->GetNumTestsDone()));
  CallMovieFunction(function, s_pSingleton->GetPath(), {done});
}

void UITutorialPiPScreen::UpdateTutorialPiPScreen() { CallWithDone("ShowDots"); }

void UITutorialPiPScreen::ShowSuccess() { CallWithDone("BlinkSuccess"); }

// --- natives ---

VyxValue* UITutorialPiPScreen::NativeGetInitialTestCount(VyxValue*, int) {
  const Modules::UITutorialPiP* lesson = s_pPiPEntity.Get();
  if (lesson == nullptr) return Ext::GetUndefinedValue();
  return Vyx::VyxInteger::Create(static_cast<int>(lesson->GetNumTests()));
}

VyxValue* UITutorialPiPScreen::NativeGetTitleText(VyxValue*, int) { return Text("null"); }

VyxValue* UITutorialPiPScreen::NativeGetBodyText(VyxValue*, int) {
  const Modules::UITutorialPiP* lesson = s_pPiPEntity.Get();
  return Text(lesson != nullptr ? LocalizedText(lesson->GetBodyTextHashID()).c_str() : "");
}

VyxValue* UITutorialPiPScreen::NativeGetSuccessText(VyxValue*, int) {
  return Text(LocalizedText(Common::HashString_SDBM("ui_moves_practice_success")).c_str());
}

VyxValue* UITutorialPiPScreen::NativeGetAnimName(VyxValue*, int) {
  const Modules::UITutorialPiP* lesson = s_pPiPEntity.Get();
  // The movie gets the lesson's name behind a w, so jab becomes wjab, and a bare w when no lesson
  // is set.
  String name("w");
  if (lesson != nullptr) name.append(lesson->GetTutorialAnimName().c_str());
  return Text(name.c_str());
}

VyxValue* UITutorialPiPScreen::NativeLoadPiPMovie(VyxValue*, int argumentCount) {
  UITutorialPiPScreen* self = s_pSingleton;
  VyxValue* argument = argumentCount > 0 ? Ext::GetParam(0) : nullptr;
  if (self == nullptr || !self->IsVisible() || argument == nullptr) return Vyx::VyxBoolean::Create(false);
  char name[64];
  argument->toString(name, sizeof name);
  // Cut at the first dot: swing.swf becomes swing, the name under which the child screen looks for
  // its movie and stream. A name that starts with a dot ends up empty and is refused.
  if (char* dot = std::strchr(name, '.')) *dot = '\0';
  if (name[0] == '\0') return Vyx::VyxBoolean::Create(false);
  auto* child = Ext::Create<UISubScreen>(name, 0u, 0u, false);
  if (child == nullptr) return Vyx::VyxBoolean::Create(false);
  child->Initialize();
  child->GetListener().SetEvent(Vyx::UI_EVENT_Z, 0);
  // The child is an ordinary sub-screen, whose movie is streamed in when missing; the true
  // returned below means that opening was requested, not that the movie is showing.
  self->OpenChild(child, "gesture_movie_spot", 0);
  return Vyx::VyxBoolean::Create(true);
}

}  // namespace TULM::UI

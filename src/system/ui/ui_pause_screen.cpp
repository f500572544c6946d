/*
 * Runs the pause menu from its opening to the return to the game. Opening pauses the simulation
 * and suspends the world graph, and OnHideComplete undoes both once the menu is hidden. The movie
 * drives the screen through static natives, which reach it by g_pPauseScreen and leave it alone
 * when that is null. A movie started from a sub-menu is followed by a polled sequence step, which
 * reopens the sub-menu at the end. Quit questions go to the popup screen, and their callbacks
 * close the menu before they quit the mission or leave for the front end.
 */
#include "system/ui/ui_pause_screen.h"

#include "effects/core/vfx_manager.h"
#include "foundation/parse/string_compare.h"
#include "framework/core/animated_entity.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "framework/toolkits/controller_manager.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/zid_avo_challenge/zid_avo_challenge.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "savedata/memcard_handler.h"
#include "system/ui/pause_unloader.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_interfaces.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_pause_tutorial.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_sub_screen.h"
#include "system/ui/ui_tutorial_pip.h"
#include "system/ui/ui_video_interface.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_value.h"

namespace TULM::UI {

using Vyx::VyxSequence;
using Vyx::VyxValue;

UIPauseScreen* g_pPauseScreen = nullptr;

namespace {

constexpr std::uint32_t kMissionFlagNoQuit = 0x4;

void SuspendWorld(bool suspend) {
  Modules::WorldGraph* graph = Modules::WorldGraphManager::GetGraph();
  if (graph == nullptr) return;
  if (suspend) {
    graph->Suspend();
  } else {
    graph->Resume();
  }
}

void EnablePopupWindowControl(bool enable) {
  if (Modules::PopupWindow* window = Modules::PopupWindow::GetSingletonPtr()) window->EnableControl(enable);
}

// A missing argument reads as 0, which is not the -1 that stands for no jump target.
int IntegerArgument(int argumentCount) {
  VyxValue* value = argumentCount > 0 ? Vyx::VyxExtObject::GetParam(0) : nullptr;
  return value != nullptr ? value->toInteger() : 0;
}

// The first argument as text; false without one.
bool TextArgument(int argumentCount, char* buffer, std::size_t size) {
  VyxValue* value = argumentCount > 0 ? Vyx::VyxExtObject::GetParam(0) : nullptr;
  if (value == nullptr) return false;
  value->toString(buffer, size);
  return true;
}

// A newly pressed movie-skip button on the locked controller.
bool SkipButtonPressed() {
  const Modules::ControllerManager* pads = Modules::ControllerManager::GetSingletonPtr();
  if (pads == nullptr) return false;
  const std::uint32_t port = UILockedControllerId();
  for (std::uint32_t b = 0; b < Modules::ControllerManager::BUTTON_TYPE_COUNT; ++b) {
    // The mask holds one bit per button type: with only bits 3 and 5 set, just buttons 3 and 5 are
    // asked for.
    if ((Vyx::UIVideoInterface::s_uMovieSkipButtons & (1u << b)) != 0 &&
        pads->IsButtonPressed(port, static_cast<Modules::ControllerManager::eButtonType>(b))) {
      return true;
    }
  }
  return false;
}

// Yes and no, yes selected; the popup screen owns the question (nothing is
// asked without one).
void AskQuestion(const char* description, UIPopupInfo::Callback callback) {
  if (UIPopupScreen::GetSingletonPtr() == nullptr) return;
  // The info outlives this function: QuitGameCallback and QuitMissionCallback each delete it,
  // whatever the answer, so a new callback must do the same.
  auto* info = new UIPopupInfo;
  info->SetDescription(description);
  info->AddOption("$frontend_overlay_03", true);
  info->AddOption("$frontend_overlay_02", false);
  info->SetCallback(callback);
  info->Show();
}

}  // namespace

// --- UIMoviePlaybackEventHandler ---

UIMoviePlaybackEventHandler::UIMoviePlaybackEventHandler(const char* screenName) {
  m_ScreenName.assign(screenName != nullptr ? screenName : "");
  if (Modules::ZoneWorld* world = Modules::ZoneWorld::GetSingletonPtr()) {
    // The earlier state is kept so that the destructor gives back what was found here, and
    // rendering that was already off stays off after the movie.
    m_WasRenderEnabled = world->m_bRenderEnabled;
    world->m_bRenderEnabled = false;
  }
  Fulgor::VFXManager::HideAll(nullptr);
  LinkMsgOnce(Framework::Modules::iMsgMovieEnded);
}

UIMoviePlaybackEventHandler::~UIMoviePlaybackEventHandler() {
  UnLinkMsg(Framework::Modules::iMsgMovieEnded);
  Fulgor::VFXManager::ShowAll(nullptr);
  if (Modules::ZoneWorld* world = Modules::ZoneWorld::GetSingletonPtr()) world->m_bRenderEnabled = m_WasRenderEnabled;
}

void UIMoviePlaybackEventHandler::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(Framework::Modules::iMsgMovieEnded)) return;
  // Only the flag changes here. EndMoviePlaybackCheck polls it and deletes this object later, so
  // the object is not destroyed inside its own message handler.
  UnLinkMsg(Framework::Modules::iMsgMovieEnded);
  m_IsMoviePlaying = false;
}

// --- UIPauseScreen ---

UIPauseScreen::UIPauseScreen() : VyxScreen("pause", kNumNatives, 0, Vyx::PRIORITY_SCREEN) {
  g_pPauseScreen = this;
  SetScreen("pause");
  GetListener().m_EventMask = 0xFFFF;
  GetListener().SetController(Vyx::UI_CONTROLLER_ONE, 1);
}

UIPauseScreen::~UIPauseScreen() {
  if (Framework::Animated* arms = mWiiArmsEntity.Get()) arms->HideModel();
  mWiiArmsEntity = nullptr;
  // Deleting the handler restores rendering and the effects if the screen goes away in the middle
  // of a movie; without a movie the pointer is null and the delete does nothing.
  delete m_pMoviePlaybackEventHandler;
  m_pMoviePlaybackEventHandler = nullptr;
  if (g_pPauseScreen == this) g_pPauseScreen = nullptr;
}

UIPauseScreen* UIPauseScreen::GetSingletonPtr() { return g_pPauseScreen; }

bool UIPauseScreen::IsShowingPauseTutorialScreen() {
  return g_pPauseScreen != nullptr && g_pPauseScreen->mUIPauseTutorial != nullptr;
}

void UIPauseScreen::Initialize() {
  VyxScreen::Initialize();
  SetFunction("ResumePlay", CreateNewVyxFunction(&NativeResumePlay));
  SetFunction("QuitGame", CreateNewVyxFunction(&NativeQuitGame));
  SetFunction("OpenSubMenu", CreateNewVyxFunction(&NativeOpenSubMenu));
  SetFunction("CanQuitMission", CreateNewVyxFunction(&NativeCanQuitMission));
  SetFunction("QuitMission", CreateNewVyxFunction(&NativeQuitMission));
  SetFunction("StartMoviePlayback", CreateNewVyxFunction(&NativeStartMoviePlayback));
  SetFunction("ShowBlade", CreateNewVyxFunction(&NativeShowBlade));
  SetFunction("IsUserSignedIn", CreateNewVyxFunction(&NativeIsUserSignedIn));
  SetFunction("SetJumpToSubMenu", CreateNewVyxFunction(&NativeSetJumpToSubMenu));
  SetFunction("SetJumpToSubMenuIndex1", CreateNewVyxFunction(&NativeSetJumpToSubMenuIndex1));
  SetFunction("SetJumpToSubMenuIndex2", CreateNewVyxFunction(&NativeSetJumpToSubMenuIndex2));
  SetFunction("GetJumpToSubMenu", CreateNewVyxFunction(&NativeGetJumpToSubMenu));
  SetFunction("GetJumpToSubMenuIndex1", CreateNewVyxFunction(&NativeGetJumpToSubMenuIndex1));
  SetFunction("GetJumpToSubMenuIndex2", CreateNewVyxFunction(&NativeGetJumpToSubMenuIndex2));
  SetFunction("FindAnimatedWiiArmsEntity", CreateNewVyxFunction(&NativeFindAnimatedWiiArmsEntity));
  SetFunction("PlayAnimation", CreateNewVyxFunction(&NativePlayAnimation));
  SetFunction("CloseTutorialTryItNowScreen", CreateNewVyxFunction(&NativeCloseTutorialTryItNowScreen));
}

void UIPauseScreen::NotifyOpenScreen() {
  if (Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr()) hud->OnEnteredPauseMenu();
  EnablePopupWindowControl(false);
  // The pause, the suspended world and the disabled popup control are each undone in
  // OnHideComplete. The two methods must change together, or the game stays stopped after the menu
  // closes.
  PauseSim();
  SuspendWorld(true);
}

void UIPauseScreen::OnShowComplete() {
  GetSequence().AddFramesDelay(30);
  Modules::UITutorialPiP::PauseActivePiP();
}

void UIPauseScreen::BuildCustomCloseScreenSequence() {
  CallMovieFunction("onClose", GetPath());
  if (Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr()) hud->OnExitPauseMenu();
}

void UIPauseScreen::OnHideComplete() {
  EnablePopupWindowControl(true);
  if (Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr())
    custom->DeleteAllMenuControls(String(GetName()));
  UnPauseSim();
  SuspendWorld(false);
  if (Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr()) hud->RestoreHudStates();
  if (Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr()) movies->RequestStopService();
  Modules::UITutorialPiP::UnPauseActivePiP();
}

// The common way out for the pause and cancel events, the movie's ResumePlay and both quit
// answers. The unloader is started before the close is requested.
void UIPauseScreen::CloseForResume() {
  PauseUnloader::Execute(false);
  Close(kFlagUnload);
}

void UIPauseScreen::HandleInput(Vyx::eUIController, Vyx::eUIEvent event) {
  Vyx::UIInputInterface* input = Vyx::UIInputInterface::GetSingletonPtr();
  if (event == Vyx::UI_EVENT_PAUSE || event == Vyx::UI_EVENT_CANCEL) {
    if (event == Vyx::UI_EVENT_CANCEL && input != nullptr) input->DisableEventButtonUntilReleased(event);
    CloseForResume();
    if (event == Vyx::UI_EVENT_PAUSE && input != nullptr) input->DisableEventButtonUntilReleased(event);
    // A tutorial that opened the menu learns here that the player has left it; without one the
    // call does nothing. The screen's members are still used after CloseForResume, so closing must
    // not delete the screen at once.
    HandlePauseTutorialOuputMsg();
    return;
  }
  // Other events go to the movie as codes counted from 600: an event of value 5 is queued as 605,
  // for gamepad 0 whichever controller sent it.
  Vyx::VyxAddToInputQueue(600 + static_cast<int>(event), Vyx::VyxInputState_Pressed, Vyx::VyxInputController_Gamepad0);
}

bool UIPauseScreen::OpenSubMenu(const char* name) {
  if (name == nullptr) return true;
  if (SafeStricmp(name, "bonus") == 0) {
    const UIFrontEndScreen* frontEnd = UIFrontEndScreen::GetSingletonPtr();
    UIPersistableGameData* data = UIPersistableGameData::GetSingletonPtr();
    if (frontEnd != nullptr && data != nullptr && frontEnd->BonusMoviesNeedSubtitles()) {
      data->SetSubtitleVisibility(true);
      // Remembers that the setting was forced here, so that OnCloseChild switches subtitles off
      // again only in that case and otherwise leaves the setting alone.
      m_bSubtitlesForcedOn = true;
    }
  }
  // A hidden menu opens no child, yet the result is still true. Every path returns true, so the
  // result does not tell whether a sub-menu opened.
  if (!IsVisible()) return true;
  auto* child = Vyx::VyxExtObject::Create<UISubScreen>(name, 0u, 0u, mUIPauseTutorial != nullptr);
  if (child == nullptr) return true;
  child->Initialize();
  OpenChild(child, "mc_submenu", 0);
  return true;
}

void UIPauseScreen::OnCloseChild(Vyx::VyxScreen*) {
  // During a movie the main menu must not return, because EndMoviePlaybackCheck opens the sub-menu
  // again afterwards. Leaving early also keeps forced subtitles on for the movie.
  if (m_pMoviePlaybackEventHandler != nullptr) return;
  if (m_bSubtitlesForcedOn) {
    if (UIPersistableGameData* data = UIPersistableGameData::GetSingletonPtr()) data->SetSubtitleVisibility(false);
    m_bSubtitlesForcedOn = false;
  }
  CallMovieFunction("ReturnToMainMenu", GetPath());
}

void UIPauseScreen::StartMoviePlayback(const char* name) {
  // One movie at a time: a second handler would overwrite the pointer to the first, and with it
  // the saved render state.
  if (m_pMoviePlaybackEventHandler != nullptr) return;
  m_pMoviePlaybackEventHandler = new UIMoviePlaybackEventHandler(name);
  // Raised once for each movie started and lowered by EndMoviePlaybackCheck when the movie ends,
  // so that the listener's count balances.
  ++GetListener().m_DisableCount;
  GetSequence().AddToSequence(this, &EndMoviePlaybackCheck, nullptr);
}

// The sequence step queued by StartMoviePlayback, which passes the screen as the untyped pointer.
// It answers WAIT until HandleEvents has cleared m_IsMoviePlaying, then takes down the playback
// and reopens the sub-menu whose name the handler kept.
VyxSequence::eVyxSequenceStatus UIPauseScreen::EndMoviePlaybackCheck(void* screen, unsigned, void*) {
  auto* self = static_cast<UIPauseScreen*>(screen);
  UIMoviePlaybackEventHandler* playback = self->m_pMoviePlaybackEventHandler;
  if (playback == nullptr) return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  if (playback->m_IsMoviePlaying) {
    const Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr();
    const bool menuLoaded = movies != nullptr && movies->IsAnimationLoaded(playback->m_ScreenName.c_str());
    // A skip press only asks the menu's movie to end the playback. The step goes on waiting for
    // the ended message, so a skipped movie and a finished one take the same path. Presses count
    // only while the animation named by m_ScreenName is not loaded.
    if (!menuLoaded && SkipButtonPressed()) CallMovieFunction("EndMovie", self->GetPath());
    return VyxSequence::VYXSEQUENCE_WAIT;
  }
  CallMovieFunction("ShowBlackGel", self->GetPath());
  // The handler goes first, so that the sub-menu reopening below sees no movie playing.
  String name(playback->m_ScreenName);
  // The name is copied above because the delete destroys the handler's own string. The handler's
  // destructor also turns the effects back on and restores rendering before the sub-menu opens.
  self->m_pMoviePlaybackEventHandler = nullptr;
  delete playback;
  self->OpenSubMenu(name.c_str());
  Vyx::VyxScreenListener& listener = self->GetListener();
  if (listener.m_DisableCount > 0) --listener.m_DisableCount;
  return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
}

void UIPauseScreen::FindAnimatedWiiArms() {
  // Cleared first, so that a failed search leaves no old entity behind and PlayAnimation does
  // nothing.
  mWiiArmsEntity = nullptr;
  Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr();
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Common::guid128_t id;
  if (custom == nullptr || sim == nullptr || !custom->FindEntityGuidByName("wiiarms", id)) return;
  auto* object = static_cast<Framework::Base*>(sim->Find(id));
  if (object != nullptr)
    mWiiArmsEntity = Framework::_QueryInterface<Framework::Animated>(object, Framework::Animated::kClassId);
}

void UIPauseScreen::PlayAnimation(const char* name) {
  Framework::Animated* arms = mWiiArmsEntity.Get();
  if (arms == nullptr || name == nullptr) return;
  int id = 0;
  if (!arms->StateIdFromName(name, id)) id = 0;
  arms->SetAnimation(id, true, false);
}

void UIPauseScreen::HandlePauseTutorialOuputMsg() {
  if (mUIPauseTutorial == nullptr) return;
  // The reference is dropped after the message, so a page is progressed at most once each time it
  // is set, even if both the movie and the cancel event ask for it.
  mUIPauseTutorial->ProgressOut();
  mUIPauseTutorial = nullptr;
}

bool UIPauseScreen::CanQuitMission() {
  const Modules::MissionManager* missions = Modules::MissionManager::GetSingletonPtr();
  const Modules::CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  // The flag test rejects a mission with bit 2 set: flags 0x5 leave 0x4 and forbid quitting, while
  // flags 0x3 leave 0 and allow it if the other conditions hold.
  return mission != nullptr && mission->IsActive() && mission->ShouldReturnOnFailure() &&
         (mission->m_bmMissionFlags & kMissionFlagNoQuit) == 0 && !mission->IsComplete();
}

void UIPauseScreen::QuitGameCallback(int choice, UIPopupInfo* info, bool aborted) {
  // Only choice 1 of a question that was not aborted quits. The screen is checked as well, since
  // it may have gone while the question was open.
  if (!aborted && choice == 1 && g_pPauseScreen != nullptr) {
    g_pPauseScreen->CloseForResume();
    Modules::UITutorialPiP::ForceCloseActivePiP();
    const Modules::ZidAvoChallengeManager* challenges = Modules::ZidAvoChallengeManager::GetSingletonPtr();
    if (Modules::ZidAvoChallenge* challenge = challenges != nullptr ? challenges->GetActiveChallenge() : nullptr) {
      challenge->EndChallenge();
    }
    // The front end goes on from its face-creation loading state to the title.
    UIFrontEndScreen::SetNextStateToPelvanLoadingScreen();
    if (Persist::MemcardHandler* memcard = Persist::MemcardHandler::GetSingletonPtr()) {
      memcard->ResetMemoryCardAssosciation();
      memcard->ForgetBootupSuccess();
    }
    // The port lock and the game loop are the start-up code's.
    UILeaveGameForFrontEnd();
  }
  delete info;
}

void UIPauseScreen::QuitMissionCallback(int choice, UIPopupInfo* info, bool aborted) {
  if (!aborted && choice == 1 && g_pPauseScreen != nullptr) {
    g_pPauseScreen->CloseForResume();
    Modules::UITutorialPiP::ForceCloseActivePiP();
    // Asked again, because the mission may have ended since the question was put. A true answer
    // also proves that the manager and the active mission exist, which the unchecked call chain
    // relies on.
    if (CanQuitMission()) Modules::MissionManager::GetSingletonPtr()->GetActiveCheckpointMission()->Quit();
  }
  delete info;
}

// --- Natives ---

VyxValue* UIPauseScreen::NativeResumePlay(VyxValue*, int) {
  if (g_pPauseScreen != nullptr) g_pPauseScreen->CloseForResume();
  return GetUndefinedValue();
}

VyxValue* UIPauseScreen::NativeQuitGame(VyxValue*, int) {
  AskQuestion("$frontend_overlay_quitgame", &QuitGameCallback);
  return GetUndefinedValue();
}

VyxValue* UIPauseScreen::NativeOpenSubMenu(VyxValue*, int argumentCount) {
  char name[64];
  if (g_pPauseScreen != nullptr && TextArgument(argumentCount, name, sizeof name)) g_pPauseScreen->OpenSubMenu(name);
  return Vyx::VyxBoolean::Create(true);
}

VyxValue* UIPauseScreen::NativeCanQuitMission(VyxValue*, int) { return Vyx::VyxBoolean::Create(CanQuitMission()); }

VyxValue* UIPauseScreen::NativeQuitMission(VyxValue*, int) {
  AskQuestion("$frontend_overlay_quitmission", &QuitMissionCallback);
  return GetUndefinedValue();
}

VyxValue* UIPauseScreen::NativeStartMoviePlayback(VyxValue*, int argumentCount) {
  char name[64];
  if (g_pPauseScreen != nullptr && TextArgument(argumentCount, name, sizeof name)) {
    g_pPauseScreen->StartMoviePlayback(name);
  }
  return GetUndefinedValue();
}

VyxValue* UIPauseScreen::NativeShowBlade(VyxValue*, int) { return GetUndefinedValue(); }

// No online services run on this console: nobody is signed in.
VyxValue* UIPauseScreen::NativeIsUserSignedIn(VyxValue*, int) { return Vyx::VyxBoolean::Create(false); }

VyxValue* UIPauseScreen::NativeSetJumpToSubMenu(VyxValue*, int argumentCount) {
  // The jump variables belong to no screen, so they keep their values after the menu closes.
  // UIPauseTutorial writes the same three before it opens the menu, and the movie reads them back
  // through the getters below.
  jumpToSubMenu = IntegerArgument(argumentCount);
  return GetUndefinedValue();
}

VyxValue* UIPauseScreen::NativeSetJumpToSubMenuIndex1(VyxValue*, int argumentCount) {
  jumpToSubMenuIndex1 = IntegerArgument(argumentCount);
  return GetUndefinedValue();
}

VyxValue* UIPauseScreen::NativeSetJumpToSubMenuIndex2(VyxValue*, int argumentCount) {
  jumpToSubMenuIndex2 = IntegerArgument(argumentCount);
  return GetUndefinedValue();
}

VyxValue* UIPauseScreen::NativeGetJumpToSubMenu(VyxValue*, int) { return Vyx::VyxInteger::Create(jumpToSubMenu); }

VyxValue* UIPauseScreen::NativeGetJumpToSubMenuIndex1(VyxValue*, int) {
  return Vyx::VyxInteger::Create(jumpToSubMenuIndex1);
}

VyxValue* UIPauseScreen::NativeGetJumpToSubMenuIndex2(VyxValue*, int) {
  return Vyx::VyxInteger::Create(jumpToSubMenuIndex2);
}

VyxValue* UIPauseScreen::NativeFindAnimatedWiiArmsEntity(VyxValue*, int) {
  if (g_pPauseScreen != nullptr) g_pPauseScreen->FindAnimatedWiiArms();
  return GetUndefinedValue();
}

VyxValue* UIPauseScreen::NativePlayAnimation(VyxValue*, int argumentCount) {
  char name[64];
  if (g_pPauseScreen != nullptr && TextArgument(argumentCount, name, sizeof name)) g_pPauseScreen->PlayAnimation(name);
  return GetUndefinedValue();
}

VyxValue* UIPauseScreen::NativeCloseTutorialTryItNowScreen(VyxValue*, int) {
  // The movie can end the tutorial without closing the menu; a later cancel then finds the
  // reference already cleared.
  if (g_pPauseScreen != nullptr) g_pPauseScreen->HandlePauseTutorialOuputMsg();
  return GetUndefinedValue();
}

}  // namespace TULM::UI

/*
 * Creates and opens the menu screens shown over the game and decides when one may appear. A single
 * manager, built by StartService, holds the front end, pause and popup screens for its whole life
 * and makes the others on demand. At most one main child is tracked at a time: openers check that
 * the place is free, MakeMainChild fills it and OnCloseChild empties it. The tutorial picture has
 * its own place and can be open beside a main child. The event handler at the end pauses the
 * logic, fades the picture and opens the pelvan or apparel screen when the fade completes.
 */
#include "system/ui/ui_screen_manager.h"

#include <cstring>

#include "cinematics/quorl.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/string.h"
#include "framework/core/logic.h"
#include "framework/core/graphics/screen_fx.h"
#include "modules/hud/qmhud.h"
#include "modules/ingamevideo/in_game_video_player.h"
#include "modules/player/player.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/shutdown/shutdown_manager.h"
#include "savedata/save_game.h"
#include "system/ui/pause_loader.h"
#include "system/ui/pause_unloader.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_game_data_natives.h"
#include "system/ui/ui_interfaces.h"
#include "system/ui/ui_pause_screen.h"
#include "system/ui/ui_pelvan_screen.h"
#include "system/ui/ui_save_load_screen.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_sub_screen.h"
#include "system/ui/ui_tutorial_pip.h"
#include "system/ui/ui_weapon_wheel_screen.h"
#include "uiplayer/game/ui_listener.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_value.h"

namespace TULM::UI {

using Vyx::VyxValue;

// Searched by GetMenuGuidStr, which passes each name to strcmp, so kNumSubMenus must equal the
// number of rows: a spare row would hold a null name. The pelvan and apparel rows share one stream
// id.
const SubMenuInfo g_SubMenuInfo[kNumSubMenus] = {
    {"maps", "{8F6D1EE2-F01F-4977-8F15-C5C2B4D506BE}"},
    {"yarbs_report", "{FE82D987-3ACE-416E-83A3-8F46C94BEC0B}"},
    {"rapsheets", "{DAB63B12-C527-4F41-A73C-13888DB10AB6}"},
    {"missions", "{E80A3BB5-3F8F-49D5-A6A1-0463CAE1E8F7}"},
    {"inventory", "{6093BF5E-DA91-4113-A9B1-43AE18F4AFE6}"},
    {"books", "{33A54BB0-560E-4639-93E4-22022C4C02AC}"},
    {"options", "{E2980F3A-B440-4CDE-9E24-42DC13AC1489}"},
    {"savegame", "{A91F985C-7767-4529-9025-72DF32D9E101}"},
    {"bonus", "{FBAB6020-EC5A-4C63-A11C-C1188E060FC5}"},
    {"pelvan", "{3D150C1B-32C6-464E-91D4-8F851B21639B}"},
    {"apparel", "{3D150C1B-32C6-464E-91D4-8F851B21639B}"},
    {"teleport", "{A296FA88-618E-4995-9BE7-AD0F4548B9D9}"},
    {"tutorials", "{EB8A4AAF-5F59-4E8C-BB44-BADE1795F3BE}"},
    {"leaderboards", "{27A28D51-3612-400C-88C3-BE4A33CC4D40}"},
};

UIScreenManager* UIScreenManager::s_singleton = nullptr;
KZ::Allocator::IAllocator* UIScreenManager::m_pAllocator = nullptr;
// True only after the manager has been created and opened; it is what keeps StartService from
// building a second one.
bool UIScreenManager::s_bServiceStarted = false;

namespace {

// A screen from the movie player's value pool, initialised.
template <class T, class... Args>
T* MakeScreen(Args&&... args) {
  // For screens made on demand. The screens made in the manager's constructor do not come through
  // here, because registering them as extensions already initialises them.
  T* screen = Vyx::VyxExtObject::Create<T>(std::forward<Args>(args)...);
  if (screen != nullptr) screen->Initialize();
  // Null when creation failed; MakeMainChild accepts that and leaves the main child as it was.
  return screen;
}

constexpr std::uint32_t kPlayerTeleporting = 0x200;
// The logic's pause reason of the fade into face creation, and its length.
constexpr unsigned int kFacePauseReason = 0x10;
constexpr float kFaceFadeSeconds = 0.5f;

// The count is tested before the parameter is fetched, and a missing argument reads as 0.
int ArgumentInteger(int argumentCount, int i) {
  VyxValue* value = i < argumentCount ? Vyx::VyxExtObject::GetParam(i) : nullptr;
  return value != nullptr ? value->toInteger() : 0;
}

}  // namespace

// --- Service ---

void UIScreenManager::InitializeService(KZ::Allocator::IAllocator* allocator) { m_pAllocator = allocator; }

// May be called at any time and repeatedly: it returns early when the manager is already running,
// and a call that fails part way leaves the flag false so that the next one tries again.
void UIScreenManager::StartService() {
  Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr();
  if (movies == nullptr) return;
  if (!movies->IsServiceStarted()) movies->StartService();
  // Asked a second time because the movie service may have failed to start just above.
  if (s_bServiceStarted || !movies->IsServiceStarted()) return;
  UIScreenManager* manager = Vyx::VyxExtObject::Create<UIScreenManager>();
  if (manager == nullptr) return;
  manager->Open(nullptr, nullptr);
  // Must follow the creation, since the manager's constructor sets this flag to false.
  s_bServiceStarted = true;
}

UIScreenManager::UIScreenManager() : VyxScreen("screen", kNumNatives, kSequenceCapacity, Vyx::PRIORITY_SCREEN) {
  s_singleton = this;
  GetListener().m_EventMask = 0xFFFF;
  GetListener().SetController(Vyx::UI_CONTROLLER_ONE, 1);
  GetListener().ControllerListen();
  // Registering a screen as an extension initialises it.
  m_pFrontEndScreen = Vyx::VyxExtObject::Create<UIFrontEndScreen>();
  m_pPauseScreen = Vyx::VyxExtObject::Create<UIPauseScreen>();
  m_pPopupScreen = Vyx::VyxExtObject::Create<UIPopupScreen>();
  // The manager holds its three screens for its whole life.
  for (Vyx::VyxScreen* screen : {static_cast<Vyx::VyxScreen*>(m_pFrontEndScreen),
                                 static_cast<Vyx::VyxScreen*>(m_pPauseScreen),
                                 static_cast<Vyx::VyxScreen*>(m_pPopupScreen)}) {
    // Creation can fail for one screen and not the others, so each pointer is tested here, at
    // registration and wherever it is opened.
    if (screen != nullptr) screen->AddRef();
  }
  Vyx::VyxRegisterExtension(this);
  if (m_pFrontEndScreen != nullptr) Vyx::VyxRegisterExtension(m_pFrontEndScreen);
  if (m_pPauseScreen != nullptr) Vyx::VyxRegisterExtension(m_pPauseScreen);
  if (m_pPopupScreen != nullptr) Vyx::VyxRegisterExtension(m_pPopupScreen);
  // The movies' global "gamedata" object.
  if (auto* gameData = Vyx::VyxExtObject::Create<UIGameData>()) Vyx::VyxRegisterExtension(gameData);
  s_bServiceStarted = false;
}

UIScreenManager::~UIScreenManager() {
  // The player's shutdown takes every screen, these among them, in its own order.
  if (s_singleton == this) s_singleton = nullptr;
  // Lets a later StartService build a new manager.
  s_bServiceStarted = false;
  // Pairs with the ControllerListen call in the constructor.
  GetListener().ControllerRelease();
}

// Binds the names that movies call to the static natives below. The strings are the contract with
// the movies, so renaming one here breaks its callers there.
void UIScreenManager::Initialize() {
  VyxScreen::Initialize();
  SetFunction("DeleteAllMenuControls", CreateNewVyxFunction(&NativeDeleteAllMenuControls));
  SetFunction("RestartEffect", CreateNewVyxFunction(&NativeRestartEffect));
  SetFunction("HideControl", CreateNewVyxFunction(&NativeHideControl));
  SetFunction("ShowControl", CreateNewVyxFunction(&NativeShowControl));
  SetFunction("RotateModelX", CreateNewVyxFunction(&NativeRotateModelX));
  SetFunction("RotateModelY", CreateNewVyxFunction(&NativeRotateModelY));
  SetFunction("SetModelRotationX", CreateNewVyxFunction(&NativeSetModelRotationX));
  SetFunction("SetModelRotationY", CreateNewVyxFunction(&NativeSetModelRotationY));
  SetFunction("SetModelScale", CreateNewVyxFunction(&NativeSetModelScale));
  SetFunction("GetBuildVersion", CreateNewVyxFunction(&NativeGetBuildVersion));
  SetFunction("FormatMoney", CreateNewVyxFunction(&NativeFormatMoney));
  SetFunction("FormatNumber", CreateNewVyxFunction(&NativeFormatNumber));
  SetFunction("FormatTimeHMS", CreateNewVyxFunction(&NativeFormatTimeHMS));
  SetFunction("GetIsWidescreen", CreateNewVyxFunction(&NativeGetIsWidescreen));
  SetFunction("GetIsAcceptButtonCircle", CreateNewVyxFunction(&NativeGetIsAcceptButtonCircle));
}

// --- Opening ---

void UIScreenManager::MakeMainChild(Vyx::VyxScreen* child, const char* level) {
  // Takes the result of MakeScreen directly, so a failed creation ends here. It does not check
  // whether another main child is open; the openers do that first.
  if (child == nullptr) return;
  // Recorded before the child is opened, so OnCloseChild can recognise it even if it closes during
  // opening.
  m_pChildScreen = child;
  OpenChild(child, level, 0);
}

// The front end is not recorded as the main child, so while it shows, other screens can still take
// that place.
void UIScreenManager::OpenFrontEnd() {
  if (m_pFrontEndScreen != nullptr && !m_pFrontEndScreen->IsVisible()) OpenChild(m_pFrontEndScreen, "_level1", 0);
}

void UIScreenManager::OpenPauseMenuScreen(Modules::UIPauseTutorial* uiPauseTutorial) {
  if (m_pChildScreen != nullptr || m_pPauseScreen == nullptr) return;
  MakeMainChild(m_pPauseScreen, "_level2");
  // May be null, as it is when the pause button opens the menu.
  m_pPauseScreen->SetUIPauseTutorialReference(uiPauseTutorial);
}

// Has three outcomes. While pause data is being loaded or unloaded, the request is dropped. If the
// data is not loaded, this call can only start the load and returns without opening anything. Only
// with the data present and no main child open does it create the teleport screen.
void UIScreenManager::OpenTeleportScreen() {
  if (PauseLoader::Active() || PauseUnloader::Active()) return;
  if (!PauseLoader::IsPauseScreenCurrentlyLoaded()) {
    if (IsAbleToShowPauseMenu()) PauseLoader::Execute(true);
    return;
  }
  if (m_pChildScreen != nullptr) return;
  UISubScreen* teleport = MakeScreen<UISubScreen>("teleport", 0u, 0u, false);
  MakeMainChild(teleport, "_level2");
}

void UIScreenManager::OpenSaveLoadScreen() {
  if (!IsAbleToShowPauseMenu() || m_pChildScreen != nullptr) return;
  // Dialogs are held before the screen exists, so none can come up while it opens; the save screen
  // allows them again when its listing ends or it is destroyed.
  UISetIsDialogAllowed(false);
  // Type 0 is TYPE_IN_GAME_SAVE, so on this screen LoadSlot does nothing and IsLoadFlow answers
  // false.
  MakeMainChild(MakeScreen<UISaveLoadScreen>(0), "_level2");
}

void UIScreenManager::OpenTutorialPiPScreen() {
  if (m_pTutorialPiPScreen != nullptr) return;
  m_pTutorialPiPScreen = MakeScreen<UITutorialPiPScreen>();
  if (m_pTutorialPiPScreen != nullptr) OpenChild(m_pTutorialPiPScreen, "_level3", 0);
}

// A picture that has been created but is not yet visible is left alone.
void UIScreenManager::CloseTutorialPiPScreen() {
  if (m_pTutorialPiPScreen == nullptr || !m_pTutorialPiPScreen->IsVisible()) return;
  m_pTutorialPiPScreen->Close(kFlagUnload);
  // Forgotten at once rather than in OnCloseChild, so a new one can be opened while the old one is
  // still closing.
  m_pTutorialPiPScreen = nullptr;
}

// Accepts exactly two names; any other, or null, is ignored. The screen goes on level 1, while the
// other main children use level 2.
void UIScreenManager::OpenPelvanScreen(const char* pScreenName) {
  if (pScreenName == nullptr || m_pChildScreen != nullptr) return;
  if (std::strcmp(pScreenName, "pelvan") != 0 && std::strcmp(pScreenName, "apparel") != 0) return;
  MakeMainChild(MakeScreen<UIPelvanScreen>(pScreenName), "_level1");
}

// The pointer is left set: the main place stays taken until OnCloseChild reports that the child
// has closed, and openers are refused until then.
void UIScreenManager::CloseChildScreen() {
  if (m_pChildScreen != nullptr && m_pChildScreen->IsVisible()) m_pChildScreen->Close(kFlagUnload);
}

// Compares exactly, case included. The result points into the static table, so callers must not
// free it; null means the menu is unknown.
const char* UIScreenManager::GetMenuGuidStr(const char* menu) {
  if (menu == nullptr) return nullptr;
  for (const SubMenuInfo& info : g_SubMenuInfo) {
    if (std::strcmp(info.menu, menu) == 0) return info.streamId;
  }
  return nullptr;
}

// Only forgets the pointers and releases nothing. A child in neither place, such as the front end,
// changes nothing.
void UIScreenManager::OnCloseChild(Vyx::VyxScreen* child) {
  if (child == m_pChildScreen) m_pChildScreen = nullptr;
  if (child == m_pTutorialPiPScreen) m_pTutorialPiPScreen = nullptr;
}

void UIScreenManager::HandleInput(Vyx::eUIController, Vyx::eUIEvent event) {
  if (event == Vyx::UI_EVENT_PAUSE) {
    // Presses during a load or unload are discarded, not remembered.
    if (PauseLoader::Active() || PauseUnloader::Active()) return;
    StartService();
    if (!PauseLoader::IsPauseScreenCurrentlyLoaded()) {
      // When the pause data is missing, the press starts the load and opens nothing itself; the
      // menu is opened directly only when the data is already there.
      PauseLoader::Execute(false);
    } else {
      OpenPauseMenuScreen(nullptr);
    }
  }
  // The wheel takes the main place, so it cannot open over the pause menu, nor the pause menu over
  // it.
  if (event == Vyx::UI_EVENT_Z && IsAbleToShowWeaponWheelMenu() && m_pChildScreen == nullptr) {
    MakeMainChild(MakeScreen<UIWeaponWheelScreen>(), "_level2");
  }
}

// --- Conditions ---

bool UIScreenManager::IsAbleToShowPauseMenu() {
  // Every test below can refuse and none changes state, so this may be asked freely. An absent
  // screen effect, HUD, player or event handler raises no objection, whereas an absent movie
  // manager refuses.
  if (!UIAreLevelServicesOpen()) return false;
  if (const Modules::ScreenFX* fx = Modules::ScreenFX::GetSingletonPtr(); fx != nullptr && fx->fade.active) return false;
  // The mere existence of a shutdown manager means the game is going down.
  if (Modules::ShutdownManager::GetSingletonPtr() != nullptr) return false;
  const Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr();
  if (movies == nullptr || !movies->IsSafeToActivate()) return false;
  const Modules::QuorlInterfaceProject& igc = Modules::QuorlInterfaceProject::smInterface;
  // Three separate signs of a cinematic are tested: one running, a flag bit on the interface, and
  // an object waiting to start one.
  if (Quorl::Quorl::smbIsIGCRunning || (igc.muiFlags & 0x20) != 0 || igc.mpIGCStartingObj != nullptr) return false;
  if (const Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr(); hud != nullptr && !hud->IsSafeToPause()) return false;
  if (const Modules::Player* player = Modules::GetFirstPlayer()) {
    // Written as a negated comparison, so a health of exactly 0, a negative one or a NaN all
    // refuse.
    if ((player->m_PlayerFlags[0] & kPlayerTeleporting) != 0 || !(player->GetHealth() > 0.0f)) return false;
  }
  // Set and cleared by messages in HandleEvents, which lets other game code block the menu.
  if (const auto* handler = UIScreenManagerEventHandler::GetSingletonPtr();
      handler != nullptr && (handler->m_flags & UIScreenManagerEventHandler::kPauseMenuDisabled) != 0) {
    return false;
  }
  if (Modules::InGameVideoPlayer::s_isPlaying) return false;
  if (UIPauseScreen::IsShowingPauseTutorialScreen()) return false;
  if (!UITutorialPiPScreen::OkayToTurnPiPOff()) return false;
  return !Modules::SaveGame::m_bSavingProcessCompleted;
}

// Stricter than the pause menu: any one of three behaviour bits on the player also refuses. With
// no player there are no bits to test and the general answer stands.
bool UIScreenManager::IsAbleToShowWeaponWheelMenu() {
  if (!IsAbleToShowPauseMenu()) return false;
  if (const Modules::Player* player = Modules::GetFirstPlayer()) {
    return (player->m_behaviorFlags[0] & 0x8) == 0 && (player->m_behaviorFlags[1] & 0x20) == 0 &&
           (player->m_behaviorFlags[2] & 0x1) == 0;
  }
  return true;
}

// --- Natives ---

namespace {

// The control-name (or menu) argument as text; empty when absent.
String ArgumentString(int argumentCount, int i) {
  String out;
  VyxValue* value = i < argumentCount ? Vyx::VyxExtObject::GetParam(i) : nullptr;
  if (value != nullptr) {
    Vyx::KZStringC text;
    value->toString(text);
    // Text that did not convert is treated like a missing argument.
    out.assign(text.IsValid() ? text.c_str() : "");
  }
  return out;
}

// A missing number reads as 0.0, so SetModelScale called with only a control name passes on a
// scale of 0.0.
float ArgumentFloat(int argumentCount, int i) {
  VyxValue* value = i < argumentCount ? Vyx::VyxExtObject::GetParam(i) : nullptr;
  return value != nullptr ? value->toFloat() : 0.0f;
}

Vyx::UICustomInterface* Custom() { return Vyx::UICustomInterface::GetSingletonPtr(); }

}  // namespace

VyxValue* UIScreenManager::NativeDeleteAllMenuControls(VyxValue*, int argumentCount) {
  if (Vyx::UICustomInterface* custom = Custom()) custom->DeleteAllMenuControls(ArgumentString(argumentCount, 0));
  return GetUndefinedValue();
}

VyxValue* UIScreenManager::NativeRestartEffect(VyxValue*, int argumentCount) {
  if (Vyx::UICustomInterface* custom = Custom()) custom->DeleteControl(ArgumentString(argumentCount, 0));
  return GetUndefinedValue();
}

VyxValue* UIScreenManager::NativeHideControl(VyxValue*, int argumentCount) {
  if (Vyx::UICustomInterface* custom = Custom()) custom->HideControl(ArgumentString(argumentCount, 0));
  return GetUndefinedValue();
}

VyxValue* UIScreenManager::NativeShowControl(VyxValue*, int argumentCount) {
  if (Vyx::UICustomInterface* custom = Custom()) custom->ShowControl(ArgumentString(argumentCount, 0));
  return GetUndefinedValue();
}

// Argument 0 names the control and argument 1 is the amount. The X and Y natives differ only in
// the axis they pass; the SetModelRotation pair takes the same arguments but goes through
// SetModelAngle.
VyxValue* UIScreenManager::NativeRotateModelX(VyxValue*, int argumentCount) {
  if (Vyx::UICustomInterface* custom = Custom())
    custom->RotateModel(ArgumentString(argumentCount, 0), ArgumentFloat(argumentCount, 1), Vyx::ROTATEAXISX);
  return GetUndefinedValue();
}

VyxValue* UIScreenManager::NativeRotateModelY(VyxValue*, int argumentCount) {
  if (Vyx::UICustomInterface* custom = Custom())
    custom->RotateModel(ArgumentString(argumentCount, 0), ArgumentFloat(argumentCount, 1), Vyx::ROTATEAXISY);
  return GetUndefinedValue();
}

VyxValue* UIScreenManager::NativeSetModelRotationX(VyxValue*, int argumentCount) {
  if (Vyx::UICustomInterface* custom = Custom())
    custom->SetModelAngle(ArgumentString(argumentCount, 0), ArgumentFloat(argumentCount, 1), Vyx::ROTATEAXISX);
  return GetUndefinedValue();
}

VyxValue* UIScreenManager::NativeSetModelRotationY(VyxValue*, int argumentCount) {
  if (Vyx::UICustomInterface* custom = Custom())
    custom->SetModelAngle(ArgumentString(argumentCount, 0), ArgumentFloat(argumentCount, 1), Vyx::ROTATEAXISY);
  return GetUndefinedValue();
}

VyxValue* UIScreenManager::NativeSetModelScale(VyxValue*, int argumentCount) {
  if (Vyx::UICustomInterface* custom = Custom())
    custom->SetModelScale(ArgumentString(argumentCount, 0), ArgumentFloat(argumentCount, 1));
  return GetUndefinedValue();
}

VyxValue* UIScreenManager::NativeGetBuildVersion(VyxValue*, int) { return Vyx::VyxString::Create(""); }

// The amount is read as a whole number, so a fraction does not reach the formatter. Without a
// locale manager the text stays as constructed, and the movie still receives a string.
VyxValue* UIScreenManager::NativeFormatMoney(VyxValue*, int argumentCount) {
  String out;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatMoney(ArgumentInteger(argumentCount, 0), out);
  return Vyx::VyxString::Create(out.c_str());
}

VyxValue* UIScreenManager::NativeFormatNumber(VyxValue*, int argumentCount) {
  String out;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatNumber(ArgumentInteger(argumentCount, 0), out);
  return Vyx::VyxString::Create(out.c_str());
}

VyxValue* UIScreenManager::NativeFormatTimeHMS(VyxValue*, int argumentCount) {
  String out;
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
    // The three arguments are passed on in the order given. The casts do not clamp: with a 32-bit
    // unsigned, -1 becomes 4294967295.
    locale->FormatTimeDurationHMS(static_cast<unsigned>(ArgumentInteger(argumentCount, 0)),
                                  static_cast<unsigned>(ArgumentInteger(argumentCount, 1)),
                                  static_cast<unsigned>(ArgumentInteger(argumentCount, 2)), out);
  }
  return Vyx::VyxString::Create(out.c_str());
}

VyxValue* UIScreenManager::NativeGetIsWidescreen(VyxValue*, int) {
  return Vyx::VyxBoolean::Create(s_useHiDefWideScreen);
}

VyxValue* UIScreenManager::NativeGetIsAcceptButtonCircle(VyxValue*, int) {
  const Vyx::UIInputInterface* input = Vyx::UIInputInterface::GetSingletonPtr();
  // Without an input interface the answer is false, meaning the buttons are not swapped.
  return Vyx::VyxBoolean::Create(input != nullptr && input->m_bIsMenuSelectButtonSwapped);
}

// --- UIScreenManagerEventHandler ---

UIScreenManagerEventHandler::UIScreenManagerEventHandler() {
  // Each message is registered before it is linked, and the destructor undoes this in reverse:
  // unlinked first, then unregistered.
  RegisterMsg(m_disablePauseMenu, "iMsgDisablePauseMenu");
  RegisterMsg(m_enablePauseMenu, "iMsgEnablePauseMenu");
  LinkMsg(m_disablePauseMenu);
  LinkMsg(m_enablePauseMenu);
}

UIScreenManagerEventHandler::~UIScreenManagerEventHandler() {
  // The fade message is linked only while a fade is under way, hence the test. It is not
  // registered by this class, so it is unlinked but not unregistered.
  if (!Modules::iMsgFadeComplete.IsNull() && IsLinked(Modules::iMsgFadeComplete)) UnLinkMsg(Modules::iMsgFadeComplete);
  UnLinkMsg(m_disablePauseMenu);
  UnLinkMsg(m_enablePauseMenu);
  UnRegisterMsg(m_disablePauseMenu);
  UnRegisterMsg(m_enablePauseMenu);
}

void UIScreenManagerEventHandler::HandleEvents(PXD::CMsg& msg) {
  // A single bit, not a count: after two disable messages one enable message is enough to allow
  // the menu again.
  if (msg.IsMsg(m_disablePauseMenu)) m_flags |= kPauseMenuDisabled;
  if (msg.IsMsg(m_enablePauseMenu)) m_flags &= ~kPauseMenuDisabled;
  // The link exists only between StartFadeToPelvan and the completion, so the end of an unrelated
  // fade at other times is ignored.
  if (!Modules::iMsgFadeComplete.IsNull() && msg.IsMsg(Modules::iMsgFadeComplete) && IsLinked(Modules::iMsgFadeComplete)) {
    OnFadeToPelvanComplete();
  }
}

// Takes kFadeToPelvan or kFadeToApparel. All refusals come before the first change, so a refused
// request leaves the flags, the pause and the HUD as they were.
void UIScreenManagerEventHandler::StartFadeToPelvan(std::uint32_t flag) {
  if (!UIScreenManager::IsAbleToShowPauseMenu()) return;
  if (const UIScreenManager* manager = UIScreenManager::GetSingletonPtr();
      manager != nullptr && manager->GetChildScreen() != nullptr) {
    return;
  }
  if (const Vyx::VyxManager* movies = Vyx::VyxManager::GetSingletonPtr();
      movies != nullptr && movies->IsStopServiceRequested()) {
    return;
  }
  if (auto* listeners = Vyx::VyxListenerManager::GetSingletonPtr()) listeners->ClearInput();
  // Both fade bits are cleared before the new one goes in, so a leftover apparel bit cannot remain
  // beside a pelvan request. The pause menu bit is kept.
  m_flags = (m_flags & ~(kFadeToPelvan | kFadeToApparel)) | flag;
  // Holds the logic for the length of the fade; OnFadeToPelvanComplete does not lift this reason
  // itself.
  PXD::MainLoop::Logic::Paused(kFacePauseReason);
  if (auto* hud = Modules::Qmhud::GetSingletonPtr()) hud->m_flags |= Modules::Qmhud::kFlagSpecialScreen;
  // Linked before the fade starts, so its completion cannot be missed. The IsLinked test avoids a
  // second link, as the completion unlinks only once.
  if (!Modules::iMsgFadeComplete.IsNull() && !IsLinked(Modules::iMsgFadeComplete)) LinkMsg(Modules::iMsgFadeComplete);
  if (auto* fx = Modules::ScreenFX::GetSingletonPtr()) {
    // Black at full alpha, over half a second.
    fx->ScreenFadeIn(ZwRGBA{0, 0, 0, 255}, kFaceFadeSeconds, false, Modules::CONTEXT_FACE_CREATION);
  }
}

void UIScreenManagerEventHandler::OnFadeToPelvanComplete() {
  // Makes the completion one-shot: later fades no longer reach this method until StartFadeToPelvan
  // links the message again.
  UnLinkMsg(Modules::iMsgFadeComplete);
  if (auto* hud = Modules::Qmhud::GetSingletonPtr()) {
    hud->Suppress(Modules::SUPPRESSROOT_PAUSE, Modules::HUDSUPPRESSOR_PELVAN);
  }
  if (Modules::SubtitleManager* subtitles = Modules::SubtitleManager::GetSingletonPtr()) subtitles->SetSuppress(true);
  // The manager may not exist yet, so the service is started before the singleton is fetched.
  UIScreenManager::StartService();
  if (UIScreenManager* manager = UIScreenManager::GetSingletonPtr()) {
    // Anything but the pelvan bit opens the apparel screen. If a main child was opened during the
    // fade, OpenPelvanScreen does nothing.
    manager->OpenPelvanScreen((m_flags & kFadeToPelvan) != 0 ? "pelvan" : "apparel");
  }
  // Cleared last, because the choice of screen above still reads these bits.
  m_flags &= ~(kFadeToPelvan | kFadeToApparel);
}

}  // namespace TULM::UI

/*
 * Runs the front end as a numbered state machine, from the boot notices through the title and main
 * menu to the launch of a level. A change of state stores a number in s_NextState and queues
 * GoToNextStateStep, which waits for an open popup to go away and then has ExecuteNextState make
 * that number current and do its entry work. Entry work often presets the follow-up state and
 * queues a waiting step, which queues the next change when its time, button or flag comes. The
 * movie's script drives the same machine through the native functions, and popup callbacks drive
 * it through the Forward functions. State numbers and flags are static and shared with the
 * file-local helpers, while timers and the child screen belong to the one screen object.
 */
#include "system/ui/ui_front_end_screen.h"

#include <cstring>
#include <iterator>

#include "console/sc.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/parse/string_compare.h"
#include "framework/core/input_device_manager.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "framework/toolkits/font_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/zid_avo_challenge/zid_avo_challenge.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "modules/scoring/score_keeper.h"
#include "modules/worldgraph/world_graph.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "platform/debug/debug_channel.h"
#include "platform/startup_hooks.h"
#include "savedata/memcard_handler.h"
#include "system/ui/front_end_event_handler.h"
#include "system/ui/loading.h"
#include "system/ui/pelvan_event_handler.h"
#include "system/ui/ui_custom_interface.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_game_data_natives.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_pelvan_screen.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_save_load_screen.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_sub_screen.h"
#include "system/ui/ui_typewriter_screen.h"
#include "uiplayer/game/ui_memory.h"
#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_player.h"

namespace TULM::UI {
namespace {

using Vyx::VyxSequence;

// Built on first use, so the hooks can be set before this file's own globals are initialised. A
// hook left null is legal: each use in this file tests its pointer first.
FrontEndHooks& Hooks() {
  static FrontEndHooks hooks;
  return hooks;
}

// Used when the start-up code gave no variable of its own.
std::uint32_t g_ownCriticalWristStrapEndTime = 0;
// Gives a reference so that state 23 can write the end time and CriticalWristStrapWaitFinished can
// read it from the same place. Set the hooks before state 23 runs: a variable supplied later does
// not hold the time already stored.
std::uint32_t& CriticalEnd() {
  std::uint32_t* p = Hooks().criticalWristStrapEndTime;
  return p != nullptr ? *p : g_ownCriticalWristStrapEndTime;
}

// The clock is 32 bits wide and wraps, so compare end times through Reached. With now 5 and end
// 0xFFFFFFF0 the difference is 21, which counts as reached, where a plain now >= end would say no.
std::uint32_t Now() { return Time::g_elapsedTimeMSec; }

// The state changes go to the UI's report channel, for the boot's log.
KZ::Core::Debug::Channel& ReportChannel() { return Vyx::UiReportChannel(); }
// Wrap-safe "now has reached `end`".
bool Reached(std::uint32_t end) { return static_cast<std::int32_t>(Now() - end) >= 0; }

bool HomeMenuShowing() { return KZ::StartupIsHBMActive(); }

void SetFlag(std::uint32_t bits) { UIFrontEndScreen::s_Flags.mFlags |= bits; }
void ClearFlag(std::uint32_t bits) { UIFrontEndScreen::s_Flags.mFlags &= ~bits; }
// With several bits this is true when at least one of them is set, not only when all are. State 10
// relies on that for its choice of frame.
bool HasFlag(std::uint32_t bits) { return (UIFrontEndScreen::s_Flags.mFlags & bits) != 0; }

// Sets the next state and appends the step that goes there.
void GoTo(std::int32_t state) {
  // The number is stored even when there is no screen object; in that case no step is queued and
  // the state does not change yet.
  UIFrontEndScreen::SetNextState(state);
  if (UIFrontEndScreen* self = UIFrontEndScreen::GetSingletonPtr()) self->AddNextStateSequence();
}

void EndMovie() {
  if (UIFrontEndScreen* self = UIFrontEndScreen::GetSingletonPtr()) CallMovieFunction("endMovie", self->GetPath());
}

// Falls back to an empty string, so callers can compare the name or pass it to the movie without a
// null test.
const char* CurrentLanguageName() {
  const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  const char* name = locale != nullptr ? locale->GetLanguageTextName(locale->GetCurrentLanguage()) : nullptr;
  return name != nullptr ? name : "";
}

void SetSubtitles(bool on) {
  if (UIPersistableGameData* data = UIPersistableGameData::GetSingletonPtr()) data->SetSubtitleVisibility(on);
}
bool SubtitlesOn() {
  const UIPersistableGameData* data = UIPersistableGameData::GetSingletonPtr();
  return data != nullptr && data->GetSubtitleVisibility();
}

// Subtitles visible exactly when text and speech differ, and the language
// counts as chosen.
void ApplyLanguageChoice() {
  Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  if (locale == nullptr) return;
  SetSubtitles(!locale->TextLanguageMatchesAudioLanguage());
  locale->SetFlags(locale->GetFlags() | 0x1);
}

// A missing handler counts as not ready, so callers that got true may use the singleton without a
// further null test.
bool PelvanReady() {
  const PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr();
  return handler != nullptr && handler->IsPelvanReady();
}

// The popup is allocated here and passes to the callback, which must delete it. A null description
// sets none, and an empty option list lets the caller add its own options afterwards. The back
// button is off unless the caller turns it on again, as the challenge menu does.
UIPopupInfo* NewPopup(const char* description, std::initializer_list<const char*> options, std::size_t selected,
                      UIPopupInfo::Callback callback) {
  auto* info = new UIPopupInfo;
  if (description != nullptr) info->SetDescription(description);
  std::size_t i = 0;
  for (const char* option : options) info->AddOption(option, i++ == selected);
  info->SetAllowBackButton(false);
  info->SetCallback(callback);
  return info;
}

// Shows the popup; without a popup screen it is answered at once as aborted,
// so its memory is never left behind.
void ShowPopup(UIPopupInfo* info) {
  if (UIPopupScreen::GetSingletonPtr() == nullptr) {
    // Each callback in this file deletes info first, so neither this function nor its caller may
    // touch info after the call.
    info->m_cbFunc(-1, info, true);
    return;
  }
  info->Show();
}

// The order is tied to the kForward tables in GameFlowCallbackFunc and GameLoadedCallbackFunc,
// which are indexed by the chosen option. Moving an entry here means moving it in both tables.
constexpr const char* kFlowOptions[] = {"$frontend_title_playgame", "$frontend_overlay_05", "$frontend_overlay_04",
                                        "$frontend_extras", "$frontend_training_videos"};

// The return state of the bonus screen for movies chosen from a game menu.
std::uint32_t MenuReturnState() { return HasFlag(UIFrontEndScreen::kFlagSavedGameLoaded) ? 8u : 18u; }

// --- natives ---
using Vyx::VyxValue;
using Ext = Vyx::VyxExtObject;

// An argument the script left out reads as 0, so a native cannot tell a missing number from a real
// 0.
int IntParam(int index, int argumentCount) {
  VyxValue* v = index < argumentCount ? Ext::GetParam(index) : nullptr;
  return v != nullptr ? v->toInteger() : 0;
}
VyxValue* Int(int v) { return Vyx::VyxInteger::Create(v); }
VyxValue* Bool(bool v) { return Vyx::VyxBoolean::Create(v); }
VyxValue* Text(const char* v) { return Vyx::VyxString::Create(v != nullptr ? v : ""); }
VyxValue* Undefined() { return Ext::GetUndefinedValue(); }
UIFrontEndScreen* Self() { return UIFrontEndScreen::GetSingletonPtr(); }

void SetMember(Vyx::VyxObject* object, const char* name, VyxValue* value) {
  const Vyx::KZStringC key(name);
  Ext::SetVariable(object, &key, value);
}

// Returns the fallback when there is no score keeper or it has no value for the hash. The stored
// float is cut towards zero, so 54.9 gives 54.
int Score(std::uint32_t hash, int fallback) {
  float value = 0.0f;
  const Modules::ScoreKeeper* scores = Modules::ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr || !scores->GetScoreValue(hash, value)) return fallback;
  return static_cast<int>(value);
}

VyxValue* NGetIsSavedGameLoaded(VyxValue*, int) { return Bool(HasFlag(UIFrontEndScreen::kFlagSavedGameLoaded)); }
VyxValue* NGetCurrentState(VyxValue*, int) { return Int(UIFrontEndScreen::s_CurrentState); }
VyxValue* NGetNextState(VyxValue*, int) { return Int(UIFrontEndScreen::s_NextState); }
// Only stores the number; the script must also call GoToNextState to run the change. A missing
// argument gives state 0, which ExecuteNextState answers by closing the front end.
VyxValue* NSetNextState(VyxValue*, int n) {
  UIFrontEndScreen::SetNextState(IntParam(0, n));
  return Undefined();
}
VyxValue* NGoToNextState(VyxValue*, int) {
  if (UIFrontEndScreen* self = Self()) self->AddNextStateSequence();
  return Undefined();
}
VyxValue* NGetNumOfLanguages(VyxValue*, int) {
  const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  return Int(locale != nullptr ? static_cast<int>(locale->GetNumUserSelectableLanguages()) : 0);
}
VyxValue* NGetLanguageInfo(VyxValue*, int n) {
  const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  const char* code = nullptr;
  std::uint32_t index = 0;
  const int i = IntParam(0, n);
  // A negative index would become a huge unsigned one, so it is not looked up; code then stays
  // null and marks the failure for the lines below.
  if (locale != nullptr && i >= 0) locale->GetUserSelectableLanguageCode(static_cast<std::uint32_t>(i), &code, &index);
  // An index outside the table answers an empty code with id -1.
  Vyx::VyxObject* info = Ext::CreateNewVyxObject(2);
  SetMember(info, "code", Text(code));
  SetMember(info, "id", Int(code != nullptr ? static_cast<int>(index) : -1));
  return info;
}
VyxValue* NSetLanguage(VyxValue*, int n) {
  Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  const int id = IntParam(0, n);
  // The id -1 that NGetLanguageInfo gives for an unknown index fails this test, so handing it back
  // leaves the language as it was.
  if (locale != nullptr && id >= 0) {
    locale->SetCurrentLanguage(static_cast<std::uint32_t>(id));
    ApplyLanguageChoice();
  }
  return Undefined();
}
VyxValue* NGetCurrentLanguage(VyxValue*, int) { return Text(CurrentLanguageName()); }
VyxValue* NGetCurrentLanguageWristStrap(VyxValue*, int) {
  return Text(UIFrontEndScreen::WristStrapLanguage(SCGetLanguage()));
}
VyxValue* NSetMainMenuOption(VyxValue*, int n) {
  if (UIFrontEndScreen* self = Self()) self->SetMainMenuOption(IntParam(0, n));
  return Undefined();
}
VyxValue* NSetChangesMade(VyxValue*, int) {
  SetFlag(UIFrontEndScreen::kFlagChangesMade);
  return Undefined();
}
VyxValue* NGetIsChangesMade(VyxValue*, int) { return Bool(HasFlag(UIFrontEndScreen::kFlagChangesMade)); }
VyxValue* NSetChangesMadeInOptionsScreen(VyxValue*, int) {
  SetFlag(UIFrontEndScreen::kFlagOptionsChanged);
  return Undefined();
}
VyxValue* NGetFilmCanisterBonusMaterial(VyxValue*, int) {
  struct Member {
    const char* name;
    std::uint32_t hash;
    int fallback;
  };
  static constexpr Member kMembers[] = {
      {"reelsCollected", 0xD1515D40, 0}, {"totalReels", 0x451AB5A2, 0}, {"t_0", 0xDCE91DEA, 10},
      {"t_1", 0xF3157F29, 20},           {"t_2", 0x0941E068, 30},       {"t_3", 0x1F6E41A7, 40},
      {"t_4", 0x359AA2E6, 55},           {"t_5", 0x4BC70425, 70},       {"t_6", 0x61F36564, 85},
      {"t_7", 0x781FC6A3, 100},
  };
  // The 10 equals the number of entries in kMembers, just as the other natives pass the number of
  // members they set. Keep the two in step.
  Vyx::VyxObject* object = Ext::CreateNewVyxObject(10);
  for (const Member& m : kMembers) SetMember(object, m.name, Int(Score(m.hash, m.fallback)));
  return object;
}
VyxValue* NGetMissionBonusMaterial(VyxValue*, int) {
  Vyx::VyxObject* object = Ext::CreateNewVyxObject(1);
  SetMember(object, "moviesUnlocked", Int(Score(0xF8AAFEEC, 0)));
  return object;
}
VyxValue* NSetBonusMaterialCurrentMovie(VyxValue*, int n) {
  if (UIFrontEndScreen* self = Self()) self->m_BonusMaterialCurrentMovie = static_cast<std::uint32_t>(IntParam(0, n));
  return Undefined();
}
VyxValue* NGetBonusMaterialCurrentMovie(VyxValue*, int) {
  return Int(Self() != nullptr ? static_cast<int>(Self()->m_BonusMaterialCurrentMovie) : 0);
}
VyxValue* NGetMovieScreenMovieType(VyxValue*, int) {
  return Int(Self() != nullptr ? static_cast<int>(Self()->m_MovieScreenMovieType) : 0);
}
VyxValue* NSetMovieScreenMovieType(VyxValue*, int n) {
  if (UIFrontEndScreen* self = Self()) self->m_MovieScreenMovieType = static_cast<std::uint32_t>(IntParam(0, n));
  return Undefined();
}
VyxValue* NIsPalTvMode(VyxValue*, int) {
  // Without the hook the console counts as North American, so the script gets 0.
  const bool northAmerican = Hooks().isNorthAmericanSku == nullptr || Hooks().isNorthAmericanSku();
  return Int(northAmerican ? 0 : 1);
}
VyxValue* NIsFrontEndOpened(VyxValue*, int) { return Bool(Self() != nullptr && Self()->IsVisible()); }
VyxValue* NEnablePlasma(VyxValue*, int) { return Undefined(); }
VyxValue* NIsPlasmaEnabled(VyxValue*, int) { return Bool(false); }

}  // namespace

void SetFrontEndHooks(const FrontEndHooks& hooks) { Hooks() = hooks; }

UIFrontEndScreen* UIFrontEndScreen::s_singleton = nullptr;

// The end times start at the present moment and so count as reached at once. InLBNWait and
// InLegalWait therefore report no wait until a state has set a time of its own.
UIFrontEndScreen::UIFrontEndScreen()
    : VyxScreen("frontend", kNumNatives, kSequenceCapacity, Vyx::PRIORITY_SCREEN),
      m_FolderName(kNewGameFolder),
      m_StreamList(kDefaultStreams),
      m_AttractLoopStartTime(Now()),
      m_LegalTextEndTime(Now()),
      m_WristStrapTextEndTime(Now()) {
  s_singleton = this;
  SetScreen("frontend");
  GetListener().m_EventMask = 0xFFFF;
  GetListener().SetController(Vyx::UI_CONTROLLER_ONE, 1);
  PXD::CEventHandler::RegisterMsg(m_startUiMusic, "iMsgStartUiMusic");
  PXD::CEventHandler::RegisterMsg(m_stopUiMusic, "iMsgStopUiMusic");
}

UIFrontEndScreen::~UIFrontEndScreen() {
  PXD::CEventHandler::UnRegisterMsg(m_startUiMusic);
  PXD::CEventHandler::UnRegisterMsg(m_stopUiMusic);
  // Cleared only while it still points here, so destroying an older screen does not unhook a newer
  // one that has taken over the singleton.
  if (s_singleton == this) s_singleton = nullptr;
}

void UIFrontEndScreen::Initialize() {
  VyxScreen::Initialize();
  struct Native {
    const char* name;
    Vyx::VyxNativeCallback callback;
  };
  // More entries than kNumNatives fail to compile, but fewer leave null names and callbacks at the
  // end, which the loop below would still register. Change the constant together with the list.
  static constexpr Native kNatives[kNumNatives] = {
      {"GetIsSavedGameLoaded", &NGetIsSavedGameLoaded},
      {"GetCurrentState", &NGetCurrentState},
      {"GetNextState", &NGetNextState},
      {"SetNextState", &NSetNextState},
      {"GoToNextState", &NGoToNextState},
      {"GetNumOfLanguages", &NGetNumOfLanguages},
      {"GetLanguageInfo", &NGetLanguageInfo},
      {"SetLanguage", &NSetLanguage},
      {"GetCurrentLanguage", &NGetCurrentLanguage},
      {"GetCurrentLanguageWristStrap", &NGetCurrentLanguageWristStrap},
      {"SetMainMenuOption", &NSetMainMenuOption},
      {"SetChangesMade", &NSetChangesMade},
      {"GetIsChangesMade", &NGetIsChangesMade},
      {"SetChangesMadeInOptionsScreen", &NSetChangesMadeInOptionsScreen},
      {"GetFilmCanisterBonusMaterial", &NGetFilmCanisterBonusMaterial},
      {"GetMissionBonusMaterial", &NGetMissionBonusMaterial},
      {"SetBonusMaterialCurrentMovie", &NSetBonusMaterialCurrentMovie},
      {"GetBonusMaterialCurrentMovie", &NGetBonusMaterialCurrentMovie},
      {"GetMovieScreenMovieType", &NGetMovieScreenMovieType},
      {"SetMovieScreenMovieType", &NSetMovieScreenMovieType},
      {"IsPalTvMode", &NIsPalTvMode},
      {"IsFrontEndOpened", &NIsFrontEndOpened},
      {"EnablePlasma", &NEnablePlasma},
      {"IsPlasmaEnabled", &NIsPlasmaEnabled},
  };
  for (const Native& n : kNatives) SetFunction(n.name, CreateNewVyxFunction(n.callback));
}

// Maps the console's language number to the name the movie uses. The names ge, sp and du are not
// the ISO codes de, es and nl, so a locale code cannot stand in for them. English, number 1, comes
// from the default, as does every unknown number.
const char* UIFrontEndScreen::WristStrapLanguage(int consoleLanguage) {
  switch (consoleLanguage) {
    case 0:
      return "ja";
    case 2:
      return "ge";
    case 3:
      return "fr";
    case 4:
      return "sp";
    case 5:
      return "it";
    case 6:
      return "du";
    default:
      return "en";
  }
}

void UIFrontEndScreen::Call(const char* function, std::initializer_list<const char*> arguments) {
  CallMovieFunction(function, GetPath(), arguments);
}

// The step later gets this screen as a void pointer and casts it back, so a function queued here
// must expect a UIFrontEndScreen.
void UIFrontEndScreen::AddStep(VyxSequence::StepFunction step) { GetSequence().AddToSequence(this, step, nullptr); }

void UIFrontEndScreen::AddNextStateSequence() { AddStep(&GoToNextStateStep); }

// Stores the map that OnHideComplete launches once the screen is hidden, except after state 9,
// which has a fixed one. The strings are copied, and null becomes an empty name.
void UIFrontEndScreen::SetMapName(const char* folder, const char* streams) {
  m_FolderName.assign(folder != nullptr ? folder : "");
  m_StreamList.assign(streams != nullptr ? streams : "");
}

void UIFrontEndScreen::RestartBackgroundMovie(bool resetTimers) {
  Call("playBackgroundMovie");
  backgroundMoviePlaying = true;
  // Only the title, state 4, counts down to the attract movie. In another state the background
  // movie restarts and no countdown is queued, even when resetTimers is true.
  if (resetTimers && s_CurrentState == 4) {
    m_AttractLoopStartTime = Now() + kAttractDelayMs;
    SetFlag(kFlagAttractWait);
    ClearFlag(kFlagOptionsChanged);
    AddStep(&AttractLoopCountDown);
  }
}

void UIFrontEndScreen::StopBackgroundMovie() {
  PXD::SendMsg(Framework::Modules::iMsgAbortMovie);
  backgroundMoviePlaying = false;
}

// State 4 reuses m_LegalTextEndTime as the end of its opening lock. The same field times the legal
// text in state 21 and the legal movie in state 3, so its meaning depends on the current state.
bool UIFrontEndScreen::InLBNWait() const { return s_CurrentState == 4 && !Reached(m_LegalTextEndTime); }

bool UIFrontEndScreen::InLegalWait() const {
  return (s_CurrentState == 3 || s_CurrentState == 21) && !Reached(m_LegalTextEndTime);
}

bool UIFrontEndScreen::CriticalWristStrapWaitFinished() const {
  const std::uint32_t end = CriticalEnd();
  // An end time of 0 means that the strap notice has not been shown yet, which must not count as a
  // finished wait.
  return end != 0 && Reached(end);
}

void UIFrontEndScreen::OpenChildScreen(Vyx::VyxScreen* pNextScreen) {
  if (pNextScreen == nullptr) return;
  pNextScreen->Initialize();
  if (m_pChildScreen != nullptr && m_pChildScreen->IsVisible()) {
    m_pChildScreen->CloseAndOpen(pNextScreen, 0);
  } else {
    OpenChild(pNextScreen, "mc_submenu", 0);
  }
  // The pointer moves on to the new child here. OnCloseChild clears it only for the child it
  // points to, so a late close of the old child leaves the new one in place.
  m_pChildScreen = pNextScreen;
}

void UIFrontEndScreen::CloseChildFlagged() {
  // The pointer is left as it is; OnCloseChild clears it when the child reports that it has
  // closed.
  if (m_pChildScreen != nullptr && m_pChildScreen->IsVisible()) m_pChildScreen->Close(kFlagUnload);
}

// States 7, 10, 11, 12 and 13 use this to avoid opening a second copy of a child that is already
// there. Both 7 and 13 look for the name savegame, although they open that screen with different
// modes.
bool UIFrontEndScreen::ChildNamed(const char* name) const {
  return m_pChildScreen != nullptr && std::strcmp(m_pChildScreen->GetName(), name) == 0;
}

// A count rather than a switch: each call needs one matching decrement, which
// EndMoviePlaybackCheck makes when the movie has ended.
void UIFrontEndScreen::InputOff() { ++GetListener().m_DisableCount; }

void UIFrontEndScreen::StartFullScreenMovie() {
  InputOff();
  // The flag goes up before the step is queued, because EndMoviePlaybackCheck takes a clear flag
  // as the end of the movie and would move on at once.
  SetFlag(kFlagMoviePlaying);
  if (FrontEndEventHandler* handler = FrontEndEventHandler::GetSingletonPtr()) handler->LinkEndMovieMsg();
  AddStep(&EndMoviePlaybackCheck);
}

bool UIFrontEndScreen::BonusMoviesNeedSubtitles() const {
  // A movie type other than 0 needs subtitles when they are off and the text language is not
  // English. Type 1 in French gives true, while type 0 in French or type 1 in English gives false.
  // The comparison ignores case.
  return m_MovieScreenMovieType != 0 && !SubtitlesOn() && SafeStricmp(CurrentLanguageName(), "EN") != 0;
}

void UIFrontEndScreen::SwitchForcedSubtitlesOff() {
  // Undoes only what state 14 switched on. Subtitles that were on already never set this mark, so
  // they stay on when the player leaves the movies.
  if (!m_SubtitlesForcedOnForUnlockableMovie) return;
  m_SubtitlesForcedOnForUnlockableMovie = false;
  SetSubtitles(false);
}

void UIFrontEndScreen::EndPrelude() {
  ClearFlag(kFlagSavedGameLoaded | kFlagChangesMade);
  SetFlag(kFlagPreludeEnded);
  if (Hooks().menuExit != nullptr) Hooks().menuExit();
}

// Makes s_NextState current and runs its entry work. Many cases preset the follow-up, so a waiting
// step only has to queue a change without knowing the target. With several languages or one,
// entering at 1 runs 1, 25, 23, 24, 2, 21, 3, 19 and then the title, 4. Menu states such as 4, 6,
// 8 and 18 preset nothing and leave the target to the input or popup callback that leaves them.
void UIFrontEndScreen::ExecuteNextState() {
  if (HomeMenuShowing() && s_CurrentState == 4) return;
  // Kept before it is overwritten, since some entry work depends on the origin: 4 looks for 5, 6
  // for 20, 14 for 22 and 19 for 3.
  const std::int32_t previous = s_CurrentState;
  s_CurrentState = s_NextState;
  if (Hooks().validateDriveStatus != nullptr) Hooks().validateDriveStatus(true);
  ReportChannel().Print("front end: state %d -> %d at %u ms\n", static_cast<int>(previous),
                        static_cast<int>(s_CurrentState), static_cast<unsigned>(Now()));
  // States 4, 6 and 29 set this to keep backgroundMoviePlaying as it stands. After any other state
  // the last line of the method sets it to false.
  bool keepMovieFlag = false;
  switch (s_CurrentState) {
    case 1: {
      const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
      if (locale != nullptr && locale->GetNumUserSelectableLanguages() > 1) {
        GotoFrame("frm_black");
        OpenChildScreen(Vyx::VyxExtObject::Create<UISubScreen>("language", 0u, 0u, false));
      } else {
        ApplyLanguageChoice();
        // Relies on the queued step running later: it reads s_NextState only then, after the
        // assignment below has made it 25.
        AddNextStateSequence();
      }
      s_NextState = 25;
      break;
    }
    case 25:
      AddStep(&TextLoadCheck);
      s_NextState = 23;
      break;
    case 23: {
      GotoFrame("frm_strap");
      m_WristStrapTextEndTime = Now() + kWristStrapMs;
      const std::uint32_t critical = Now() + kCriticalWristStrapMs;
      // The value 0 is reserved for a wait that never began, so an end time that lands on 0 when
      // the clock wraps is stored as 1, a millisecond late.
      CriticalEnd() = critical != 0 ? critical : 1;
      AddStep(&WristStrapTextCountDown);
      SetFlag(kFlagNoticeShown);
      s_NextState = 24;
      break;
    }
    case 24:
      GotoFrame("frm_nunchuck");
      m_WristStrapTextEndTime = Now() + kNunchukMs;
      AddStep(&WristStrapTextCountDown);
      SetFlag(kFlagNoticeShown);
      s_NextState = 2;
      break;
    case 2:
      // Set before the check starts, because without a save-data handler BootupDoneCallbackFunc is
      // called straight away and queues the change to this state.
      s_NextState = 21;
      ShowMemcardBlade();
      break;
    case 21:
      GotoFrame("frm_legal_text");
      m_LegalTextEndTime = Now() + kLegalTextMs;
      AddStep(&LegalTextCountDown);
      SetFlag(kFlagNoticeShown);
      s_NextState = 3;
      break;
    case 3:
      GotoFrame("frm_empty");
      m_LegalTextEndTime = Now() + kLegalMovieMs;
      Call("playLegalMovie", {"", CurrentLanguageName()});
      StartFullScreenMovie();
      // States 23, 24 and 21 set the flag, so after a notice the movie leads to 19 and on to the
      // title. With the flag clear it leads to 9 and so to the new-game map.
      s_NextState = HasFlag(kFlagNoticeShown) ? 19 : 9;
      break;
    case 4:
      // State 5 does not stop the music, so coming back from the attract movie must not start it
      // again.
      if (previous != 5) PXD::SendMsg(m_startUiMusic);
      GotoFrame("frm_title");
      Call("playBackgroundMovie");
      keepMovieFlag = true;
      backgroundMoviePlaying = true;
      m_LegalTextEndTime = Now() + kTitleLockMs;
      m_AttractLoopStartTime = Now() + kAttractDelayMs;
      SetFlag(kFlagAttractWait);
      ClearFlag(kFlagOptionsChanged);
      AddStep(&AttractLoopCountDown);
      break;
    case 5:
      GotoFrame("frm_empty");
      Call("playAttractMovie");
      ClearFlag(kFlagAttractWait);
      StartFullScreenMovie();
      UISetIsDialogAllowed(false);
      s_NextState = 4;
      break;
    case 26:
      m_PostTitleScreenFramesDelayRemaining = kPostTitleTicks;
      AddStep(&PostTitleScreenDelayForAudio);
      s_NextState = 6;
      break;
    case 6:
      CloseChildFlagged();
      if (Persist::MemcardHandler* memcard = Persist::MemcardHandler::GetSingletonPtr()) {
        memcard->ClearPendingRestore();
        memcard->ResetFrontend();
      }
      // The sound belongs to leaving the options, state 20; other ways into the main menu are
      // silent here.
      if (previous == 20) CallMovieFunction("playPopSound", "_level0");
      // The main menu forgets the loaded game and its unsaved changes. That is why BackToMainMenu
      // offers to save before it comes here.
      ClearFlag(kFlagSavedGameLoaded | kFlagChangesMade);
      GotoFrame("frm_main");
      Call("playBackgroundMovie");
      keepMovieFlag = true;
      backgroundMoviePlaying = true;
      break;
    case 7:
      if (!ChildNamed("savegame")) {
        UISetIsDialogAllowed(false);
        GotoFrame("frm_saveload");
        OpenChildScreen(Vyx::VyxExtObject::Create<UISaveLoadScreen>(3));
      }
      break;
    case 8:
      SwitchForcedSubtitlesOff();
      if (ChildNamed("savegame")) CloseChildFlagged();
      // While this is set, MenuReturnState sends the bonus movies back to 8 and not to 18, so the
      // player returns to the menu for a loaded game.
      SetFlag(kFlagSavedGameLoaded);
      ShowGameLoadedPopup();
      break;
    case 9:
      // The current state stays 9 while the screen hides, and OnHideComplete reads it to pick the
      // new-game map over the one from SetMapName.
      CloseFrontEnd();
      s_NextState = 10;
      break;
    case 10:
      if (!ChildNamed("pelvan")) {
        GotoFrame(HasFlag(kFlagSavedGameLoaded | kFlagChangesMade) ? "frm_pelvan" : "frm_empty");
        OpenChildScreen(Vyx::VyxExtObject::Create<UIPelvanScreen>("pelvan"));
      }
      break;
    case 11:
      if (!ChildNamed("apparel")) {
        GotoFrame("frm_pelvan");
        OpenChildScreen(Vyx::VyxExtObject::Create<UIPelvanScreen>("apparel"));
      }
      break;
    case 12:
      if (!ChildNamed("type_writer")) {
        GotoFrame("frm_pelvan");
        OpenChildScreen(Vyx::VyxExtObject::Create<UITypewriterScreen>());
      }
      break;
    case 13:
      // Takes over the target that ShowSaveChangesPopup stored and clears it, so it serves one
      // save only. Entering 13 without a stored target leaves 0 as the next state, which closes
      // the front end.
      s_NextState = s_NextStateAfterSave;
      s_NextStateAfterSave = 0;
      m_FrontendSaveCancelled = false;
      if (!ChildNamed("savegame")) {
        GotoFrame("frm_saveload");
        OpenChildScreen(Vyx::VyxExtObject::Create<UISaveLoadScreen>(2));
      }
      break;
    case 14:
      // State 22 stopped the music for its movie, so it is started again only on the way back from
      // there.
      if (previous == 22) PXD::SendMsg(m_startUiMusic);
      if (BonusMoviesNeedSubtitles()) {
        SetSubtitles(true);
        m_SubtitlesForcedOnForUnlockableMovie = true;
      }
      GotoFrame("frm_empty");
      OpenChildScreen(Vyx::VyxExtObject::Create<UISubScreen>("bonus", 0u, 0u, false));
      s_NextState = static_cast<std::int32_t>(m_MovieScreenReturnState);
      break;
    case 15:
      GotoFrame("frm_empty");
      OpenChildScreen(Vyx::VyxExtObject::Create<UISubScreen>("credits", 0u, 0u, false));
      s_NextState = 6;
      break;
    case 16:
      UISetIsDialogAllowed(false);
      // Synched before CloseFrontEnd, because closing queues WaitForPelvanUnload, which ends the
      // handler and deletes it.
      if (PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr(); handler != nullptr && PelvanReady())
        handler->SynchPelvanConfiguration(true);
      ClearFlag(kFlagSavedGameLoaded | kFlagChangesMade);
      CloseFrontEnd();
      s_NextState = 19;
      break;
    case 18:
      SwitchForcedSubtitlesOff();
      SetFlag(kFlagChangesMade);
      ShowGameFlowPopup();
      break;
    case 19: {
      // Back from a level the movie stands on its opening menu: the loading
      // screen fades in over black instead (after the legal movie the
      // screen is empty already).
      if (previous != 3) GotoFrame("frm_black");
      Loading::FadeIn(kLoadingFadeInSeconds);
      PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr();
      // No owner is kept here: the waiting steps find the handler through its singleton pointer,
      // and WaitForPelvanUnload deletes it when the front end closes.
      if (handler == nullptr) handler = new PelvanEventHandler;
      handler->InitializePelvan();
      AddStep(&WaitForPelvanLoad);
      s_NextState = 4;
      break;
    }
    case 20:
      GotoFrame("frm_pelvan");
      OpenChildScreen(Vyx::VyxExtObject::Create<UISubScreen>("options", 0u, 0u, false));
      s_NextState = 6;
      break;
    case 22:
      // Unlike 3 and 5 this state does not call the movie itself; it only locks input and waits
      // for the end. It then goes back to 14, which restarts the music stopped here.
      StartFullScreenMovie();
      PXD::SendMsg(m_stopUiMusic);
      s_NextState = 14;
      break;
    case 29:
      keepMovieFlag = true;
      break;
    case 30:
      GotoFrame("frm_empty");
      s_NextState = 8;
      break;
    default:
      // 0, 17, 27, 28, above 30 and every unknown state.
      CloseFrontEnd();
      break;
  }
  if (!keepMovieFlag) backgroundMoviePlaying = false;
}

// --- steps ---

UIFrontEndScreen::Status UIFrontEndScreen::GoToNextStateStep(void* screen, unsigned, void*) {
  const UIPopupScreen* popup = UIPopupScreen::GetSingletonPtr();
  // Popup callbacks queue their change while the popup may still be on screen, so the entry work
  // is held until it is gone.
  if (popup != nullptr && popup->IsVisible()) return VyxSequence::VYXSEQUENCE_WAIT;
  static_cast<UIFrontEndScreen*>(screen)->ExecuteNextState();
  return VyxSequence::VYXSEQUENCE_COMPLETE;
}

// Holds the strap notice back until no text load is pending and the button font can be found,
// since InitButtonFont runs right after. A missing event handler counts as nothing pending, but a
// missing font manager keeps the step waiting.
UIFrontEndScreen::Status UIFrontEndScreen::TextLoadCheck(void* screen, unsigned, void*) {
  const FrontEndEventHandler* handler = FrontEndEventHandler::GetSingletonPtr();
  if (handler != nullptr && handler->m_iNumTextLoadsPending > 0) return VyxSequence::VYXSEQUENCE_WAIT;
  const Framework::FontManager* fonts = Framework::FontManager::GetSingletonPtr();
  if (fonts == nullptr || fonts->FindFont(Modules::Qmhud::kButtonFontId) == nullptr) return VyxSequence::VYXSEQUENCE_WAIT;
  Modules::Qmhud::InitButtonFont();
  static_cast<UIFrontEndScreen*>(screen)->AddNextStateSequence();
  return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
}

bool UIFrontEndScreen::NewPress(std::uint16_t mask) {
  const Framework::InputDeviceManager* input = Framework::InputDeviceManager::GetSingletonPtr();
  // Without the hook, port 0 is read. Without an input manager there is never a press.
  const unsigned port = Hooks().lockedPort != nullptr ? Hooks().lockedPort() : 0;
  return input != nullptr && input->CheckButtonsANY(port, mask, 2);
}

// Times the notices of states 23 and 24, which share the end time. A notice ends on a new press or
// when its time is up, and a dialog on screen blocks both.
UIFrontEndScreen::Status UIFrontEndScreen::WristStrapTextCountDown(void* screen, unsigned, void*) {
  auto* self = static_cast<UIFrontEndScreen*>(screen);
  if (UIIsDialogShowing()) {
    // Renewed on each run while the dialog is up, so the notice gets a full kWristStrapMs after it
    // closes, in state 24 as well as in 23.
    self->m_WristStrapTextEndTime = Now() + kWristStrapMs;
    self->m_LastDialogTime = Now();
    self->m_bDialogSeen = true;
    return VyxSequence::VYXSEQUENCE_WAIT;
  }
  // For kDialogSettleMs after a dialog neither a press nor the end time counts, so a button
  // pressed just as the dialog closes does not also skip the notice.
  if (self->m_bDialogSeen && !Reached(self->m_LastDialogTime + kDialogSettleMs)) return VyxSequence::VYXSEQUENCE_WAIT;
  if (Now() >= kProgramStartMs && NewPress(kAnyButtonMask)) {
    self->AddNextStateSequence();
    return VyxSequence::VYXSEQUENCE_COMPLETE;
  }
  // The home menu holds back the timed end only; the end time stays in the past, so the notice
  // goes as soon as that menu closes.
  if (Reached(self->m_WristStrapTextEndTime) && !HomeMenuShowing()) {
    self->AddNextStateSequence();
    return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  }
  return VyxSequence::VYXSEQUENCE_WAIT;
}

// Reads no buttons, so the legal text cannot be skipped; only the time ends it, and not while the
// home menu is showing.
UIFrontEndScreen::Status UIFrontEndScreen::LegalTextCountDown(void* screen, unsigned, void*) {
  auto* self = static_cast<UIFrontEndScreen*>(screen);
  if (Reached(self->m_LegalTextEndTime) && !HomeMenuShowing()) {
    self->AddNextStateSequence();
    return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  }
  return VyxSequence::VYXSEQUENCE_WAIT;
}

UIFrontEndScreen::Status UIFrontEndScreen::AttractLoopCountDown(void* screen, unsigned, void*) {
  auto* self = static_cast<UIFrontEndScreen*>(screen);
  // HandleInput clears the flag when the player leaves the title. The countdown then finishes
  // without choosing state 5, and the change queued behind it can run.
  if (!HasFlag(kFlagAttractWait)) return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  if (Reached(self->m_AttractLoopStartTime)) {
    self->Call("endMovie");
    SetNextState(5);
    self->AddNextStateSequence();
    return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  }
  // Each new press starts the delay afresh, so the attract movie comes only after kAttractDelayMs
  // without one.
  if (NewPress(kAnyButtonMask)) self->m_AttractLoopStartTime = Now() + kAttractDelayMs;
  return VyxSequence::VYXSEQUENCE_WAIT;
}

UIFrontEndScreen::Status UIFrontEndScreen::EndMoviePlaybackCheck(void* screen, unsigned, void*) {
  auto* self = static_cast<UIFrontEndScreen*>(screen);
  if (!HasFlag(kFlagMoviePlaying)) {
    unsigned& count = self->GetListener().m_DisableCount;
    // The count is unsigned, so taking one from 0 would wrap to a huge value and keep input
    // disabled.
    if (count > 0) --count;
    self->AddNextStateSequence();
    return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  }
  // Only the movies of states 5 and 22 can be skipped; the legal movie of state 3 cannot. Skipping
  // just asks the movie to end, and the step goes on waiting until kFlagMoviePlaying is clear.
  if ((s_CurrentState == 5 || s_CurrentState == 22) && NewPress(kMovieSkipButtons)) {
    UISetIsDialogAllowed(true);
    self->Call("endMovie");
  }
  return VyxSequence::VYXSEQUENCE_WAIT;
}

UIFrontEndScreen::Status UIFrontEndScreen::PostTitleScreenDelayForAudio(void* screen, unsigned, void*) {
  auto* self = static_cast<UIFrontEndScreen*>(screen);
  // Counts runs of the step, not milliseconds. Starting from 3, the runs leave 2, 1 and 0 and
  // wait, and the fourth reaches -1 and moves on.
  if (--self->m_PostTitleScreenFramesDelayRemaining >= 0) return VyxSequence::VYXSEQUENCE_WAIT;
  self->AddNextStateSequence();
  return VyxSequence::VYXSEQUENCE_COMPLETE;
}

UIFrontEndScreen::Status UIFrontEndScreen::WaitForPelvanLoad(void* screen, unsigned, void*) {
  if (!PelvanReady()) return VyxSequence::VYXSEQUENCE_WAIT;
  Loading::FadeOut();
  static_cast<UIFrontEndScreen*>(screen)->AddNextStateSequence();
  return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
}

// Runs while the front end closes. EndPelvan is asked for only once the handler is ready, so
// closing in the middle of a load waits for the load first. The handler is deleted only after it
// reports that it has ended.
UIFrontEndScreen::Status UIFrontEndScreen::WaitForPelvanUnload(void*, unsigned, void*) {
  PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr();
  if (handler == nullptr) return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  if (PelvanReady()) handler->EndPelvan();
  if (handler->IsEnded()) {
    delete handler;
    return VyxSequence::VYXSEQUENCE_COMPLETEANDCONTINUE;
  }
  return VyxSequence::VYXSEQUENCE_WAIT;
}

// The result code is ignored, so the boot goes on whatever the check found. The handlers
// registered for the check are removed first, and the queued change goes to the state that case 2
// preset, 21.
void UIFrontEndScreen::BootupDoneCallbackFunc(std::uint16_t) {
  if (Persist::MemcardHandler* memcard = Persist::MemcardHandler::GetSingletonPtr()) {
    memcard->ClearMessage();
    memcard->RegisterGUIStatusHandler(nullptr);
    memcard->RegisterGUIChoiceHandler(nullptr);
  }
  if (UIFrontEndScreen* self = Self()) self->AddNextStateSequence();
}

void UIFrontEndScreen::ShowMemcardBlade() {
  Persist::MemcardHandler* memcard = Persist::MemcardHandler::GetSingletonPtr();
  // Without a save-data handler there is nothing to check: the boot goes on.
  if (memcard == nullptr) {
    BootupDoneCallbackFunc(0);
    return;
  }
  // The save-data handler shows its messages and questions through the UI
  // game data's handlers, and runs no request while it has none.
  memcard->RegisterGUIChoiceHandler(&ChoiceHandlerFunc);
  memcard->RegisterGUIStatusHandler(&StatusHandlerFunc);
  memcard->BootupCheck(&BootupDoneCallbackFunc);
}

// --- input, closing, children ---

void UIFrontEndScreen::HandleInput(Vyx::eUIController, Vyx::eUIEvent event) {
  // On the title, pause and accept leave for the main menu by way of 26, but only once the opening
  // lock is over; before that they are swallowed. Other input goes to the movie as a key code, so
  // event 3 arrives as 603.
  if (s_CurrentState == 4 && (event == Vyx::UI_EVENT_PAUSE || event == Vyx::UI_EVENT_ACCEPT)) {
    if (Reached(m_LegalTextEndTime)) {
      CallMovieFunction("playPushSound", "_level0");
      Call("endMovie");
      SetNextState(26);
      // AttractLoopCountDown is still in the sequence. Without this it would keep waiting, or
      // later replace state 26 with 5.
      ClearFlag(kFlagAttractWait);
      AddNextStateSequence();
    }
  } else {
    Vyx::VyxAddToInputQueue(600 + static_cast<int>(event), Vyx::VyxInputState_Pressed,
                            Vyx::VyxInputController_Gamepad0);
  }
  // The change queued above has not run yet, so this also holds for the press that leaves the
  // title. It lifts the ban on dialogs that state 5 set for the attract movie.
  if (s_CurrentState == 4) UISetIsDialogAllowed(true);
}

void UIFrontEndScreen::OnCloseChild(Vyx::VyxScreen* child) {
  if (child == m_pChildScreen) m_pChildScreen = nullptr;
  // In these two states the close of the child is itself the signal to go on, to the preset 6
  // after 20 and 8 after 30. Children of other states have to ask for their change by other means.
  if (s_CurrentState == 20 || s_CurrentState == 30) AddNextStateSequence();
}

void UIFrontEndScreen::BuildCustomCloseScreenSequence() {
  Call("onClose");
  // Queued only when there is a handler to end. The stop message below goes out at once and does
  // not wait for this step.
  if (PelvanEventHandler::GetSingletonPtr() != nullptr) AddStep(&WaitForPelvanUnload);
  PXD::SendMsg(m_stopUiMusic);
}

void UIFrontEndScreen::OnHideComplete() {
  if (Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr()) custom->ClearEffectsList();
  // Without the launch hook the screen just stays hidden and no map is started.
  if (Hooks().launchMap == nullptr) return;
  if (s_CurrentState == 9) {
    if (Modules::WorldGraph* graph = Modules::WorldGraphManager::GetGraph()) graph->Suspend();
    Hooks().launchMap(kNewGameFolder, kNewGameStream);
  } else {
    Hooks().launchMap(m_FolderName.c_str(), m_StreamList.c_str());
  }
}

// --- menus ---

void UIFrontEndScreen::SetMainMenuOption(int option) {
  switch (option) {
    case 0:
      EndMovie();
      m_BonusMaterialCurrentMovie = 0;
      m_MovieScreenMovieType = 0;
      // Stored before GoTo, because state 14 copies it into s_NextState on entry and so knows
      // where closing the movies leads.
      m_MovieScreenReturnState = 6;
      GoTo(14);
      break;
    case 1:
      ClearFlag(kFlagSavedGameLoaded);
      UISetIsDialogAllowed(false);
      EndMovie();
      GoTo(9);
      break;
    case 2:
      // Changed options are asked about first. The background movie is not ended here, since the
      // player may decline; LoadGameCallbackFunc ends it on a yes.
      if (HasFlag(kFlagOptionsChanged)) {
        ShowLoadGamePopup();
      } else {
        EndMovie();
        GoTo(7);
      }
      break;
    case 3:
      EndMovie();
      GoTo(20);
      break;
    case 4:
      EndMovie();
      GoTo(15);
      break;
    case kMainMenuChallenges:
      // The menu opens over the running main menu, so the background movie is ended only when a
      // challenge is picked.
      ShowChallengeMenu();
      break;
    default:
      break;
  }
}

// Option 0, which is preselected, stays in the menu and option 1 loads. ShowSaveChangesPopup lists
// the same two texts the other way round, so the two callbacks read the indexes differently.
void UIFrontEndScreen::ShowLoadGamePopup() {
  ShowPopup(NewPopup("$frontend_overlay_continue", {"$frontend_overlay_03", "$frontend_overlay_02"}, 0,
                     &LoadGameCallbackFunc));
}

void UIFrontEndScreen::ShowGameFlowPopup() {
  // The options are added afterwards because an initializer list cannot be made from the
  // kFlowOptions array.
  UIPopupInfo* info = NewPopup(nullptr, {}, 0, &GameFlowCallbackFunc);
  for (std::size_t i = 0; i < std::size(kFlowOptions); ++i) info->AddOption(kFlowOptions[i], i == 0);
  ShowPopup(info);
}

void UIFrontEndScreen::ShowGameLoadedPopup() {
  UIPopupInfo* info = NewPopup(nullptr, {}, 0, &GameLoadedCallbackFunc);
  for (std::size_t i = 0; i < std::size(kFlowOptions); ++i) info->AddOption(kFlowOptions[i], i == 0);
  // Becomes option 5, after the five shared ones, and matches BackToMainMenu at the end of the
  // table in GameLoadedCallbackFunc.
  info->AddOption("$frontend_title_backtomenu", false);
  ShowPopup(info);
}

// Brings the current changes to the save-data handler before asking, the pelvan configuration
// first, so that a save started from the popup has them. The target is kept in
// s_NextStateAfterSave for both the save and the no-save answer.
void UIFrontEndScreen::ShowSaveChangesPopup(std::int32_t nextStateAfterSave) {
  if (PelvanEventHandler* handler = PelvanEventHandler::GetSingletonPtr(); handler != nullptr && PelvanReady())
    handler->SynchPelvanConfiguration(false);
  if (Persist::MemcardHandler* memcard = Persist::MemcardHandler::GetSingletonPtr()) memcard->SynchFrontendChanges();
  s_NextStateAfterSave = nextStateAfterSave;
  ShowPopup(NewPopup("$TRC_save_changes", {"$frontend_overlay_02", "$frontend_overlay_03", "$pause_attributes_35_cancel"},
                     0, &SaveChangesCallbackFunc));
}

void UIFrontEndScreen::ForwardToPlayGame() {
  if (HasFlag(kFlagChangesMade)) {
    // State 16 clears the change mark as it closes the front end, so the question has to come
    // before it. The popup carries 16 along as the state to reach after the answer.
    ShowSaveChangesPopup(16);
    return;
  }
  GoTo(16);
}
void UIFrontEndScreen::ForwardToTypewriter() { GoTo(12); }
void UIFrontEndScreen::ForwardToTailorShop() { GoTo(11); }
void UIFrontEndScreen::ForwardToPelvan() { GoTo(10); }
void UIFrontEndScreen::ForwardToMovieClips() {
  if (UIFrontEndScreen* self = Self()) {
    // Type 1 makes state 14 consider forced subtitles, while the training movies use 0 and never
    // do.
    self->m_MovieScreenMovieType = 1;
    self->m_BonusMaterialCurrentMovie = 0;
    self->m_MovieScreenReturnState = MenuReturnState();
  }
  GoTo(14);
}
void UIFrontEndScreen::ForwardToTrainingMovies() {
  if (UIFrontEndScreen* self = Self()) {
    self->m_MovieScreenMovieType = 0;
    self->m_BonusMaterialCurrentMovie = 0;
    self->m_MovieScreenReturnState = MenuReturnState();
  }
  GoTo(14);
}
void UIFrontEndScreen::BackToMainMenu() {
  if (HasFlag(kFlagChangesMade)) {
    ShowSaveChangesPopup(6);
    return;
  }
  GoTo(6);
}

void UIFrontEndScreen::GameFlowCallbackFunc(int choice, UIPopupInfo* info, bool aborted) {
  delete info;
  if (aborted) return;
  // Here the first option leads through the typewriter, state 12. In the menu for a loaded game
  // the same option goes straight to play.
  static constexpr void (*kForward[])() = {&ForwardToTypewriter, &ForwardToTailorShop, &ForwardToPelvan,
                                           &ForwardToMovieClips, &ForwardToTrainingMovies};
  // A choice outside the table does nothing more; the popup has already been deleted.
  if (choice >= 0 && choice < static_cast<int>(std::size(kForward))) kForward[choice]();
}

void UIFrontEndScreen::GameLoadedCallbackFunc(int choice, UIPopupInfo* info, bool aborted) {
  delete info;
  if (aborted) return;
  static constexpr void (*kForward[])() = {&ForwardToPlayGame,   &ForwardToTailorShop,     &ForwardToPelvan,
                                           &ForwardToMovieClips, &ForwardToTrainingMovies, &BackToMainMenu};
  if (choice >= 0 && choice < static_cast<int>(std::size(kForward))) kForward[choice]();
}

void UIFrontEndScreen::LoadGameCallbackFunc(int choice, UIPopupInfo* info, bool aborted) {
  delete info;
  if (aborted || choice == 0) return;
  EndMovie();
  GoTo(7);
}

void UIFrontEndScreen::SaveChangesCallbackFunc(int choice, UIPopupInfo* info, bool aborted) {
  delete info;
  if (aborted) return;
  if (choice == 0) {
    // s_NextStateAfterSave is left alone here, because state 13 picks it up and clears it when it
    // opens the save screen.
    GoTo(13);
  } else if (choice == 1) {
    const std::int32_t next = s_NextStateAfterSave;
    s_NextStateAfterSave = 0;
    // Goes to the state directly: kFlagChangesMade is still set, so ForwardToPlayGame or
    // BackToMainMenu would put the same question again.
    GoTo(next);
  } else {
    ShowGameLoadedPopup();
  }
}

// --- the challenge menu ---

namespace {

// The category the path of names leads to from the root, or null when the
// tree has changed under it.
Modules::ChallengeCategory* FindCategory(Modules::ChallengeCategory& root, const std::vector<String>& path) {
  // An empty path gives the root itself, so null can only come from a name that is no longer
  // found.
  Modules::ChallengeCategory* category = &root;
  for (const String& name : path) {
    std::uint32_t index = 0;
    if (!category->FindSubcategory(name.c_str(), index)) return nullptr;
    category = category->m_apSubcategories[index].get();
  }
  return category;
}

// Menu entries hold ids and not pointers, so a challenge that was removed while its page was open
// yields null here.
Modules::ZidAvoChallenge* FindRegisteredChallenge(const Modules::ZidAvoChallengeManager& manager,
                                                  const Common::guid128_t& id) {
  for (std::uint32_t i = 0; i < manager.GetNumChallenges(); ++i) {
    Modules::ZidAvoChallenge* challenge = manager.GetChallenge(i);
    if (challenge != nullptr && challenge->m_instanceID == id) return challenge;
  }
  return nullptr;
}

}  // namespace

void UIFrontEndScreen::ShowChallengeMenu() {
  s_challengeMenuPath.clear();
  Modules::ZidAvoChallengeManager* manager = Modules::ZidAvoChallengeManager::GetSingletonPtr();
  if (manager == nullptr) return;
  // The tree is keyed by the localised names.
  manager->Localize();
  ShowChallengeCategory(manager->GetRootCategory());
}

// Fills the popup and s_challengeMenuEntries in step, so the chosen option is also the index of
// its entry. With 3 subcategories and 4 challenges that all fit, options 0 to 2 are categories and
// 3 to 6 challenges. Subcategories come first, and what exceeds kMaxOptions is left out.
void UIFrontEndScreen::ShowChallengeCategory(const Modules::ChallengeCategory& category) {
  s_challengeMenuEntries.clear();
  UIPopupInfo* info = NewPopup(nullptr, {}, 0, &ChallengeMenuCallbackFunc);
  info->SetAllowBackButton(true);
  for (const auto& child : category.m_apSubcategories) {
    if (s_challengeMenuEntries.size() == UIPopupInfo::kMaxOptions) break;
    // The list is still empty for the first entry only, so exactly that one is preselected, be it
    // a category or a challenge.
    info->AddOption(child->m_sName.c_str(), s_challengeMenuEntries.empty());
    s_challengeMenuEntries.push_back({true, child->m_sName, Common::guid128_t(Common::kClear)});
  }
  for (const Modules::ZidAvoChallenge* challenge : category.m_apChallenges) {
    if (s_challengeMenuEntries.size() == UIPopupInfo::kMaxOptions) break;
    info->AddOption(challenge->m_sTitleText.c_str(), s_challengeMenuEntries.empty());
    s_challengeMenuEntries.push_back({false, String(), challenge->m_instanceID});
  }
  ReportChannel().Print("front end: challenge menu \"%s\" with %u entries\n", category.m_sName.c_str(),
                        static_cast<unsigned>(s_challengeMenuEntries.size()));
  ShowPopup(info);
}

// The menu left (a pick, back from the root, an abort): its page and path go
// with it, so no name outlives the menu.
void UIFrontEndScreen::ForgetChallengeMenu() {
  s_challengeMenuPath.clear();
  s_challengeMenuEntries.clear();
}

void UIFrontEndScreen::ChallengeMenuCallbackFunc(int choice, UIPopupInfo* info, bool aborted) {
  delete info;
  Modules::ZidAvoChallengeManager* manager = Modules::ZidAvoChallengeManager::GetSingletonPtr();
  if (aborted || manager == nullptr) {
    ForgetChallengeMenu();
    return;
  }
  Modules::ChallengeCategory* category = FindCategory(manager->GetRootCategory(), s_challengeMenuPath);
  if (category == nullptr) {
    // The tree changed under the open page: start again from the root.
    ShowChallengeMenu();
    return;
  }
  if (choice < 0 || choice >= static_cast<int>(s_challengeMenuEntries.size())) {
    // Back: to the parent category, from the root to the main menu.
    if (s_challengeMenuPath.empty()) {
      ForgetChallengeMenu();
      ReportChannel().Print("front end: challenge menu closed\n");
      return;
    }
    s_challengeMenuPath.pop_back();
    // The whole path was found just above, so the shorter one is found too and the result is not
    // null.
    ShowChallengeCategory(*FindCategory(manager->GetRootCategory(), s_challengeMenuPath));
    return;
  }
  // Copied, because the calls below clear the vector it comes from.
  const ChallengeMenuEntry entry = s_challengeMenuEntries[static_cast<std::size_t>(choice)];
  if (entry.isCategory) {
    std::uint32_t index = 0;
    // The subcategory has gone since the page was built, so the current page is shown again with
    // fresh entries and the path stays as it is.
    if (!category->FindSubcategory(entry.name.c_str(), index)) {
      ShowChallengeCategory(*category);
      return;
    }
    s_challengeMenuPath.push_back(entry.name);
    ShowChallengeCategory(*category->m_apSubcategories[index]);
    return;
  }
  const Modules::ZidAvoChallenge* challenge = FindRegisteredChallenge(*manager, entry.id);
  if (challenge == nullptr) {
    ShowChallengeCategory(*category);
    return;
  }
  manager->SetPendingChallenge(challenge);
  ForgetChallengeMenu();
  ReportChannel().Print("front end: challenge \"%s\" chosen\n", challenge->m_sTitleText.c_str());
  EndMovie();
  // Leads to 16 and not 9, so OnHideComplete launches the map from SetMapName and not the fixed
  // new-game one. Changes still marked as unsaved bring up the save question first.
  ForwardToPlayGame();
}

}  // namespace TULM::UI

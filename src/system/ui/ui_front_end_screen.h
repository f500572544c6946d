#pragma once
// The front-end screen: the "frontend" movie at "_level1" under the screen
// manager and the numbered state machine that leads the player from the
// language choice through the notices, the save-data check, the legal text
// and movie, the title with its attract movie and the main menu to the
// launch of the game loop. The movie moves the machine through the screen's
// natives; each state change runs on a later UI tick (the GoToNextState
// step) and only once no popup is open. Menus are asked as popups.
//
// The program's start-up code sits above the UI, so it hands its part in as
// hooks: the disc-drive check, the map launch, the leave of the game loop,
// the edition and the locked controller port.
#include <cstdint>
#include <vector>

#include "foundation/flags32.h"
#include "foundation/guid.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "uiplayer/game/ui_screen.h"

namespace TULM::Modules {
class ChallengeCategory;
}

namespace TULM::UI {

class UIPopupInfo;

struct FrontEndHooks {
  // Validates the drive status (disc errors handled there).
  bool (*validateDriveStatus)(bool handleMovies) = nullptr;
  // Launches the map with its streams and makes the game loop the front-end
  // loop's next loop.
  void (*launchMap)(const char* folder, const char* streams) = nullptr;
  // Leaves the game loop for the front end.
  bool (*menuExit)() = nullptr;
  bool (*isNorthAmericanSku)() = nullptr;
  // The controller port start-up locked.
  unsigned (*lockedPort)() = nullptr;
  // The HOME-menu code's critical wrist-strap end time (0: not set).
  std::uint32_t* criticalWristStrapEndTime = nullptr;
};
// A null member leaves that step out (the edition counts as North American).
void SetFrontEndHooks(const FrontEndHooks& hooks);

class UIFrontEndScreen : public Vyx::VyxScreen {
 public:
  // The screen state (visible) in which the HOME-menu and disc-error glue
  // read the front end's waits.
  static constexpr std::int32_t kFirstState = Vyx::VyxScreen::STATE_VISIBLE;
  static constexpr unsigned kNumNatives = 24;
  static constexpr unsigned kSequenceCapacity = 32;

  // s_Flags bits.
  static constexpr std::uint32_t kFlagSavedGameLoaded = 0x1;
  static constexpr std::uint32_t kFlagNoticeShown = 0x2;
  static constexpr std::uint32_t kFlagAttractWait = 0x4;
  static constexpr std::uint32_t kFlagMoviePlaying = 0x8;
  static constexpr std::uint32_t kFlagChangesMade = 0x10;
  static constexpr std::uint32_t kFlagOptionsChanged = 0x200;
  static constexpr std::uint32_t kFlagPreludeEnded = 0x400;

  // Times in milliseconds of the framework's clock.
  static constexpr std::uint32_t kWristStrapMs = 15000;
  static constexpr std::uint32_t kCriticalWristStrapMs = 1000;
  static constexpr std::uint32_t kNunchukMs = 10000;
  static constexpr std::uint32_t kLegalTextMs = 4000;
  static constexpr std::uint32_t kLegalMovieMs = 34000;
  static constexpr std::uint32_t kTitleLockMs = 1500;
  static constexpr std::uint32_t kAttractDelayMs = 100000;
  static constexpr std::uint32_t kDialogSettleMs = 1000;
  static constexpr std::uint32_t kProgramStartMs = 1000;
  static constexpr std::uint16_t kAnyButtonMask = 0x30FF;
  static constexpr std::uint16_t kMovieSkipButtons = 0x30F0;
  static constexpr std::int32_t kPostTitleTicks = 3;
  static constexpr float kLoadingFadeInSeconds = 1.0f;
  static constexpr const char* kNewGameFolder = "quillmoor_v4";
  static constexpr const char* kNewGameStream = "quillmoor.str";
  static constexpr const char* kDefaultStreams =
      "quillmoor.str hells_kitchen.str midtown.str brooklyn_grid.str new_jersey.str westside_pkwy_v9.str soho.str "
      "holland_tunnel_v2.str lincoln_tunnel.str pardell_compound.str";

  UIFrontEndScreen();
  ~UIFrontEndScreen() override;
  UIFrontEndScreen(const UIFrontEndScreen&) = delete;
  UIFrontEndScreen& operator=(const UIFrontEndScreen&) = delete;

  // Null while no front-end screen exists.
  static UIFrontEndScreen* GetSingletonPtr() { return s_singleton; }
  static UIFrontEndScreen& GetSingleton() { return *s_singleton; }

  const char* GetName() override { return "frontend"; }
  void Initialize() override;
  void BuildCustomCloseScreenSequence() override;
  void OnHideComplete() override;
  void OnCloseChild(Vyx::VyxScreen* child) override;
  void HandleInput(Vyx::eUIController controller, Vyx::eUIEvent event) override;

  static std::int32_t GetCurrentState() { return s_CurrentState; }
  static std::int32_t GetNextState() { return s_NextState; }
  static void SetNextState(std::int32_t state) { s_NextState = state; }
  static void SetNextStateToPelvanLoadingScreen() { s_NextState = 19; }
  void AddNextStateSequence();
  void ExecuteNextState();
  void SetMapName(const char* folder, const char* streams);
  void RestartBackgroundMovie(bool resetTimers);
  void StopBackgroundMovie();
  bool IsBackgroundMoviePlaying() const { return backgroundMoviePlaying; }
  bool IsRestartMovieNeeded() const { return s_CurrentState == 4 || s_CurrentState == 6; }
  bool InLBNWait() const;
  bool InLegalWait() const;
  bool CriticalWristStrapWaitFinished() const;
  // Opens the screen as the child in "mc_submenu", or replaces the open one.
  void OpenChildScreen(Vyx::VyxScreen* pNextScreen);
  Vyx::VyxScreen* GetChildScreen() const { return m_pChildScreen; }
  void ForgetChildScreen() { m_pChildScreen = nullptr; }
  static void EndPrelude();

  // Menus (popups).
  static void ShowGameLoadedPopup();
  static void ShowSaveChangesPopup(std::int32_t nextStateAfterSave);
  static void ShowGameFlowPopup();
  static void ShowLoadGamePopup();
  static void ShowMemcardBlade();
  static void ForwardToPlayGame();
  static void ForwardToTypewriter();
  static void ForwardToPelvan();
  static void ForwardToTailorShop();
  static void ForwardToMovieClips();
  static void ForwardToTrainingMovies();
  static void BackToMainMenu();
  // The challenge menu: the challenge manager's localised category tree, one
  // popup per category (its child categories, then its challenges). A pick
  // makes the challenge the pending one and starts the game; back climbs to
  // the parent category and from the root to the main menu.
  static void ShowChallengeMenu();
  static void ChallengeMenuCallbackFunc(int choice, UIPopupInfo* info, bool aborted);
  static void GameFlowCallbackFunc(int choice, UIPopupInfo* info, bool aborted);
  static void GameLoadedCallbackFunc(int choice, UIPopupInfo* info, bool aborted);
  static void LoadGameCallbackFunc(int choice, UIPopupInfo* info, bool aborted);
  static void SaveChangesCallbackFunc(int choice, UIPopupInfo* info, bool aborted);
  static void BootupDoneCallbackFunc(std::uint16_t result);

  // "SetMainMenuOption".
  static constexpr int kMainMenuChallenges = 5;
  void SetMainMenuOption(int option);
  // The two-letter notice language of a console language.
  static const char* WristStrapLanguage(int consoleLanguage);

  // Movie clips chosen for the bonus menu play with subtitles forced on when
  // subtitles are off and the text language is not English.
  bool BonusMoviesNeedSubtitles() const;

  std::uint32_t m_BonusMaterialCurrentMovie = 0;
  std::uint32_t m_MovieScreenMovieType = 0;
  std::uint32_t m_MovieScreenReturnState = 6;
  bool m_SubtitlesForcedOnForUnlockableMovie = false;

  static inline std::int32_t s_CurrentState = 0;
  static inline std::int32_t s_NextState = 1;
  static inline std::int32_t s_NextStateAfterSave = 0;
  static inline Flags32 s_Flags;
  static inline bool m_FrontendSaveCancelled = false;

 private:
  using Status = Vyx::VyxSequence::eVyxSequenceStatus;
  void Call(const char* function, std::initializer_list<const char*> arguments = {});
  void GotoFrame(const char* frame) { Call("gotoAndStop", {frame}); }
  void CloseFrontEnd() { Close(kFlagUnload); }
  void CloseChildFlagged();
  bool ChildNamed(const char* name) const;
  void AddStep(Vyx::VyxSequence::StepFunction step);
  void InputOff();
  void StartFullScreenMovie();
  void SwitchForcedSubtitlesOff();
  static bool NewPress(std::uint16_t mask);

  static Status GoToNextStateStep(void* screen, unsigned count, void* data);
  static Status TextLoadCheck(void* screen, unsigned count, void* data);
  static Status WristStrapTextCountDown(void* screen, unsigned count, void* data);
  static Status LegalTextCountDown(void* screen, unsigned count, void* data);
  static Status AttractLoopCountDown(void* screen, unsigned count, void* data);
  static Status EndMoviePlaybackCheck(void* screen, unsigned count, void* data);
  static Status PostTitleScreenDelayForAudio(void* screen, unsigned count, void* data);
  static Status WaitForPelvanLoad(void* screen, unsigned count, void* data);
  static Status WaitForPelvanUnload(void* screen, unsigned count, void* data);

  bool backgroundMoviePlaying = false;
  Vyx::VyxScreen* m_pChildScreen = nullptr;
  String m_FolderName;
  String m_StreamList;
  std::uint32_t m_AttractLoopStartTime;
  std::uint32_t m_LegalTextEndTime;
  std::uint32_t m_WristStrapTextEndTime;
  std::int32_t m_PostTitleScreenFramesDelayRemaining = kPostTitleTicks;
  // When a system dialog was last seen up during a notice.
  std::uint32_t m_LastDialogTime = 0;
  bool m_bDialogSeen = false;
  PXD::CEventId m_startUiMusic;
  PXD::CEventId m_stopUiMusic;

  // The challenge menu's open page, by names and ids rather than pointers:
  // the tree may change under an open popup, so a pick finds its entry again.
  struct ChallengeMenuEntry {
    bool isCategory;
    String name;            // a category's name
    Common::guid128_t id;  // a challenge's instance id
  };
  static void ShowChallengeCategory(const Modules::ChallengeCategory& category);
  static void ForgetChallengeMenu();
  static inline std::vector<String> s_challengeMenuPath;
  static inline std::vector<ChallengeMenuEntry> s_challengeMenuEntries;

  static UIFrontEndScreen* s_singleton;
};

}  // namespace TULM::UI

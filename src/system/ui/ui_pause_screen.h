#pragma once
// The in-game pause menu: the "pause" movie at "_level2" under the screen
// manager, opened once the pause loader has made room for it. Sub-menus
// open as its children into "mc_submenu" from their own world streams; it
// asks through popups whether to quit the game or the mission, plays movies
// from its sub-menus and drives the menu's animated arms. Every close hands
// over to the pause unloader, which brings the game back.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "uiplayer/game/ui_screen.h"

namespace TULM::Framework {
class Animated;
}
namespace TULM::Modules {
class UIPauseTutorial;
}

namespace TULM::UI {

class UIPopupInfo;

// The sub-menu and the two entries the pause movie opens at (-1: none).
inline int jumpToSubMenu = -1;
inline int jumpToSubMenuIndex1 = -1;
inline int jumpToSubMenuIndex2 = -1;

// Lives while a movie started from a sub-menu plays: the zone world's
// rendering is off and the visual effects hidden meanwhile.
class UIMoviePlaybackEventHandler : public PXD::CEventHandler {
 public:
  explicit UIMoviePlaybackEventHandler(const char* screenName);
  ~UIMoviePlaybackEventHandler() override;
  UIMoviePlaybackEventHandler(const UIMoviePlaybackEventHandler&) = delete;
  UIMoviePlaybackEventHandler& operator=(const UIMoviePlaybackEventHandler&) = delete;
  void HandleEvents(PXD::CMsg& msg) override;

  bool m_IsMoviePlaying = true;
  bool m_WasRenderEnabled = true;
  String m_ScreenName;
};

class UIPauseScreen : public Vyx::VyxScreen {
 public:
  static constexpr unsigned kNumNatives = 8;

  UIPauseScreen();
  ~UIPauseScreen() override;

  static UIPauseScreen* GetSingletonPtr();

  const char* GetName() override { return "pause"; }
  void Initialize() override;
  void NotifyOpenScreen() override;
  void OnShowComplete() override;
  void BuildCustomCloseScreenSequence() override;
  void OnHideComplete() override;
  void OnCloseChild(Vyx::VyxScreen* child) override;
  void HandleInput(Vyx::eUIController controller, Vyx::eUIEvent event) override;

  void SetUIPauseTutorialReference(Modules::UIPauseTutorial* tutorial) { mUIPauseTutorial = tutorial; }
  // The instance exists and a pause tutorial opened it.
  static bool IsShowingPauseTutorialScreen();
  Modules::UIPauseTutorial* GetPauseTutorial() const { return mUIPauseTutorial; }

  bool OpenSubMenu(const char* name);
  void StartMoviePlayback(const char* name);
  void FindAnimatedWiiArms();
  void PlayAnimation(const char* name);
  void HandlePauseTutorialOuputMsg();
  bool IsMoviePlaying() const { return m_pMoviePlaybackEventHandler != nullptr; }

  // Whether "QuitMission" may be offered now.
  static bool CanQuitMission();
  static void QuitGameCallback(int choice, UIPopupInfo* info, bool aborted);
  static void QuitMissionCallback(int choice, UIPopupInfo* info, bool aborted);

 private:
  // Starts the unloader and closes with the movie unloaded.
  void CloseForResume();
  static Vyx::VyxSequence::eVyxSequenceStatus EndMoviePlaybackCheck(void* screen, unsigned count, void* data);

  static Vyx::VyxValue* NativeResumePlay(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeQuitGame(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeOpenSubMenu(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeCanQuitMission(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeQuitMission(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeStartMoviePlayback(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeShowBlade(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeIsUserSignedIn(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetJumpToSubMenu(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetJumpToSubMenuIndex1(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetJumpToSubMenuIndex2(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetJumpToSubMenu(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetJumpToSubMenuIndex1(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetJumpToSubMenuIndex2(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeFindAnimatedWiiArmsEntity(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativePlayAnimation(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeCloseTutorialTryItNowScreen(Vyx::VyxValue* self, int argumentCount);

  UIMoviePlaybackEventHandler* m_pMoviePlaybackEventHandler = nullptr;
  bool m_bSubtitlesForcedOn = false;
  Modules::UIPauseTutorial* mUIPauseTutorial = nullptr;
  SafePtr<Framework::Animated> mWiiArmsEntity;
};

// The instance, set by the constructor and cleared by the destructor.
extern UIPauseScreen* g_pPauseScreen;

}  // namespace TULM::UI

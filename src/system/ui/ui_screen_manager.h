#pragma once
// The root of every game screen on the UI movie player: a screen without a
// movie of its own named "screen". It owns the front-end, pause and popup
// screens, opens every other game screen as its child into a fixed movie
// level, decides whether the pause menu or the weapon wheel may open now,
// maps menu names to the world streams carrying their movies and offers its
// natives to every movie. The companion event handler lets game code
// disable the pause menu by message.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "platform/allocator/allocator.h"
#include "uiplayer/game/ui_screen.h"

namespace TULM::Modules {
class UIPauseTutorial;
}

namespace TULM::UI {

class UIFrontEndScreen;
class UIPauseScreen;
class UIPopupScreen;
class UISubScreen;

// A menu and the text form of the 128-bit id of the stream holding its movie.
struct SubMenuInfo {
  const char* menu;
  const char* streamId;
};
inline constexpr int kNumSubMenus = 14;
extern const SubMenuInfo g_SubMenuInfo[kNumSubMenus];

class UIScreenManager : public Vyx::VyxScreen {
 public:
  static constexpr unsigned kNumNatives = 15;
  static constexpr unsigned kSequenceCapacity = 32;

  // Made by StartService only.
  UIScreenManager();
  ~UIScreenManager() override;

  static void InitializeService(KZ::Allocator::IAllocator* allocator);
  // Starts the movie-player service when needed, then creates and opens the
  // manager once; later calls do nothing while it lives.
  static void StartService();
  static UIScreenManager* GetSingletonPtr() { return s_singleton; }
  static UIScreenManager& GetSingleton() { return *s_singleton; }
  static bool IsServiceStarted() { return s_bServiceStarted; }
  static KZ::Allocator::IAllocator* GetServiceAllocator() { return m_pAllocator; }

  const char* GetName() override { return "screen"; }
  void Initialize() override;
  void OnCloseChild(Vyx::VyxScreen* child) override;
  void HandleInput(Vyx::eUIController controller, Vyx::eUIEvent event) override;

  void OpenFrontEnd();
  void OpenPauseMenuScreen(Modules::UIPauseTutorial* uiPauseTutorial);
  void OpenSaveLoadScreen();
  void OpenTeleportScreen();
  void OpenTutorialPiPScreen();
  void CloseTutorialPiPScreen();
  // "pelvan" or "apparel".
  void OpenPelvanScreen(const char* pScreenName);
  void CloseChildScreen();

  // The stream-id text of a menu, null when it is not listed.
  static const char* GetMenuGuidStr(const char* menu);
  static bool IsAbleToShowPauseMenu();
  static bool IsAbleToShowWeaponWheelMenu();

  UIFrontEndScreen* GetFrontEndScreen() const { return m_pFrontEndScreen; }
  UIPauseScreen* GetPauseScreen() const { return m_pPauseScreen; }
  UIPopupScreen* GetPopupScreen() const { return m_pPopupScreen; }
  Vyx::VyxScreen* GetChildScreen() const { return m_pChildScreen; }
  UISubScreen* GetTutorialPiPScreen() const { return m_pTutorialPiPScreen; }

  // Set at start-up when the console runs in 16:9.
  static inline bool s_useHiDefWideScreen = false;

 private:
  void MakeMainChild(Vyx::VyxScreen* child, const char* level);

  // The custom 3D controls of movies (UICustomInterface).
  static Vyx::VyxValue* NativeDeleteAllMenuControls(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeRestartEffect(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeHideControl(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeShowControl(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeRotateModelX(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeRotateModelY(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetModelRotationX(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetModelRotationY(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetModelScale(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetBuildVersion(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeFormatMoney(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeFormatNumber(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeFormatTimeHMS(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetIsWidescreen(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetIsAcceptButtonCircle(Vyx::VyxValue* self, int argumentCount);

  UIPopupScreen* m_pPopupScreen = nullptr;
  UIFrontEndScreen* m_pFrontEndScreen = nullptr;
  UIPauseScreen* m_pPauseScreen = nullptr;
  UISubScreen* m_pTutorialPiPScreen = nullptr;
  Vyx::VyxScreen* m_pChildScreen = nullptr;

  static UIScreenManager* s_singleton;
  static KZ::Allocator::IAllocator* m_pAllocator;
  static bool s_bServiceStarted;
};

// Lets game code disable the pause menu by message, and fades the game to
// black into the face-creation or apparel screen.
class UIScreenManagerEventHandler : public PXD::CEventHandler, public Singleton<UIScreenManagerEventHandler> {
 public:
  static constexpr std::uint32_t kPauseMenuDisabled = 0x1;
  static constexpr std::uint32_t kFadeToPelvan = 0x2;
  static constexpr std::uint32_t kFadeToApparel = 0x4;

  UIScreenManagerEventHandler();
  ~UIScreenManagerEventHandler() override;
  UIScreenManagerEventHandler(const UIScreenManagerEventHandler&) = delete;
  UIScreenManagerEventHandler& operator=(const UIScreenManagerEventHandler&) = delete;
  void HandleEvents(PXD::CMsg& msg) override;

  // Called from dialogue scripts: StartFadeToPelvan with the screen's bit.
  void FadeToPelvanScreen() { StartFadeToPelvan(kFadeToPelvan); }
  void FadeToApparelScreen() { StartFadeToPelvan(kFadeToApparel); }
  // When the game may pause, no main child is open and the movie player is
  // not stopping: pauses the logic, makes the HUD unsafe to pause and fades
  // to black; the completed fade opens the screen of `flag`.
  void StartFadeToPelvan(std::uint32_t flag);

  std::uint32_t m_flags = 0;

 private:
  // The fade is complete: the HUD's pause root and the screen of the fade.
  void OnFadeToPelvanComplete();

  PXD::CEventId m_disablePauseMenu;
  PXD::CEventId m_enablePauseMenu;
};

}  // namespace TULM::UI

#pragma once
// The front-end screen: the "frontend" movie at "_level1" under the screen
// manager. Its menus, background movie and waits come with the front end;
// until then it keeps the state and the waits that the HOME-menu and
// disc-error glue read, and the base screen's behaviour.
#include <cstdint>

#include "foundation/singleton.h"
#include "uiplayer/game/ui_screen.h"

namespace TULM::UI {

class UIFrontEndScreen : public Vyx::VyxScreen {
 public:
  static constexpr std::int32_t kFirstState = 1;

  UIFrontEndScreen();
  ~UIFrontEndScreen() override;

  // Null while no front-end screen exists.
  static UIFrontEndScreen* GetSingletonPtr() { return s_pInstance; }
  static UIFrontEndScreen& GetSingleton() { return *s_pInstance; }

  const char* GetName() override { return "frontend"; }

  bool CriticalWristStrapWaitFinished() const { return true; }
  bool InLBNWait() const { return false; }
  bool InLegalWait() const { return false; }
  bool IsBackgroundMoviePlaying() const { return false; }
  bool IsRestartMovieNeeded() const { return false; }
  void RestartBackgroundMovie(bool) {}
  void StopBackgroundMovie() {}
  std::int32_t GetState() const { return m_state; }

 private:
  std::int32_t m_state = 0;
  static UIFrontEndScreen* s_pInstance;
};

// Message handler of the face-creation screen; created with that screen.
class PelvanEventHandler : public Singleton<PelvanEventHandler> {
 public:
  void EndPelvan() {}
};

}  // namespace TULM::UI

#pragma once
// The pause screen: the "pause" movie at "_level2" under the screen
// manager. Its menus and jumps come with the pause screen; until then it has
// the base screen's behaviour and the jump values the input handler resets.
#include <cstdint>

#include "uiplayer/game/ui_screen.h"

namespace TULM::UI {

class UIPauseTutorial;

class UIPauseScreen : public Vyx::VyxScreen {
 public:
  UIPauseScreen();
  ~UIPauseScreen() override;

  static UIPauseScreen* GetSingletonPtr() { return s_pInstance; }

  const char* GetName() override { return "pause"; }
  // The pause tutorial shown, null for an ordinary pause.
  void SetPauseTutorial(UIPauseTutorial* tutorial) { m_pPauseTutorial = tutorial; }
  bool IsShowingPauseTutorial() const { return IsVisible() && m_pPauseTutorial != nullptr; }

  // The sub-menu and entries the next pause jumps to (-1: none).
  static inline std::int32_t jumpToSubMenu = -1;
  static inline std::int32_t jumpToSubMenuIndex1 = -1;
  static inline std::int32_t jumpToSubMenuIndex2 = -1;

 private:
  UIPauseTutorial* m_pPauseTutorial = nullptr;
  static UIPauseScreen* s_pInstance;
};

}  // namespace TULM::UI

#include "system/ui/ui_pause_screen.h"

namespace TULM::UI {

UIPauseScreen* UIPauseScreen::s_pInstance = nullptr;

UIPauseScreen::UIPauseScreen() : VyxScreen("pause", 0, 0, Vyx::PRIORITY_SCREEN) {
  s_pInstance = this;
  SetScreen("pause");
  GetListener().m_EventMask = 0xFFFF;
  GetListener().SetController(Vyx::UI_CONTROLLER_ONE, 1);
}

UIPauseScreen::~UIPauseScreen() {
  if (s_pInstance == this) s_pInstance = nullptr;
}

}  // namespace TULM::UI

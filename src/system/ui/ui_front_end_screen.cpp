#include "system/ui/ui_front_end_screen.h"

namespace TULM::UI {

UIFrontEndScreen* UIFrontEndScreen::s_pInstance = nullptr;

UIFrontEndScreen::UIFrontEndScreen() : VyxScreen("frontend", 0, 0, Vyx::PRIORITY_SCREEN) {
  s_pInstance = this;
  SetScreen("frontend");
  GetListener().m_EventMask = 0xFFFF;
  GetListener().SetController(Vyx::UI_CONTROLLER_ONE, 1);
}

UIFrontEndScreen::~UIFrontEndScreen() {
  if (s_pInstance == this) s_pInstance = nullptr;
}

}  // namespace TULM::UI

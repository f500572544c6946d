#pragma once
// The UI's menu-select button on the controller, which the HUD's boxes close
// and answer with.
#include "framework/toolkits/controller_manager.h"
#include "system/ui/ui_interfaces.h"

namespace TULM::Modules {

// The right pad's down button, its right button when the UI swapped them.
inline ControllerManager::eButtonType MenuSelectButton() {
  const auto* input = Vyx::UIInputInterface::GetSingletonPtr();
  return input != nullptr && input->m_bIsMenuSelectButtonSwapped ? ControllerManager::BUTTON_RIGHT_DPAD_RIGHT
                                                                  : ControllerManager::BUTTON_RIGHT_DPAD_DOWN;
}

}  // namespace TULM::Modules

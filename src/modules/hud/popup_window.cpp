#include "modules/hud/popup_window.h"

namespace TULM::Modules {

void PopupWindow::EnableControl(bool enable) {
  if (enable) {
    m_flags &= ~kFlagControlDisabled;
  } else {
    m_flags |= kFlagControlDisabled;
  }
}

}  // namespace TULM::Modules

#pragma once
// The face-creation and apparel screen ("pelvan" or "apparel") at "_level1".
// Its face-creation flow comes with the screen; until then it has the
// sub-screen's behaviour.
#include "system/ui/ui_sub_screen.h"

namespace TULM::UI {

class UIPelvanScreen : public UISubScreen {
 public:
  explicit UIPelvanScreen(const char* name) : UISubScreen(name, 8, 0x20, false) { GetListener().m_EventMask = 0xFFFF; }
};

}  // namespace TULM::UI

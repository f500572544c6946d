#pragma once
// The weapon wheel: the "weaponwheel" movie at "_level2", opened by the
// screen manager on the Z event. Its slots and natives come with the wheel;
// until then it has the sub-screen's behaviour.
#include "system/ui/ui_sub_screen.h"

namespace TULM::UI {

class UIWeaponWheelScreen : public UISubScreen {
 public:
  // The pause event is taken after all, so it does not reach the manager while the wheel is up.
  UIWeaponWheelScreen() : UISubScreen("weaponwheel", 4, 0, false) { GetListener().SetEvent(Vyx::UI_EVENT_PAUSE, 1); }
  // Whether the wheel is open, as the HUD asks.
  static inline bool isActive = false;
};

}  // namespace TULM::UI

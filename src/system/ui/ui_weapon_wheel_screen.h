#pragma once
// The weapon-wheel screen as the HUD sees it: whether it is open. The screen
// itself comes with the game's UI screens.
namespace TULM::UI {

class UIWeaponWheelScreen {
 public:
  static inline bool isActive = false;
};

}  // namespace TULM::UI

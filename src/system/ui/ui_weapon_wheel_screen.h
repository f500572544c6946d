#pragma once
// The weapon wheel: the "weaponwheel" movie at "_level2", opened by the
// screen manager on the Z event while the left shoulder button is held.
// Every tick it is shown it maps the d-pad, or the left stick's heading in
// sectors of pi/32, to a wheel position 0 to 11 and tells the movie
// ("selectSlot"); the movie answers through "SetCurrentWeapon". It closes on
// release; a wheel gone within 100 ms holsters or draws the active item.
#include <cstdint>

#include "system/ui/ui_sub_screen.h"

namespace TULM::Modules {
class Item;
class Player;
}  // namespace TULM::Modules

namespace TULM::UI {

class UIWeaponWheelScreen : public UISubScreen {
 public:
  static constexpr std::uint32_t kFlagShortTutorialHidden = 0x1;
  static constexpr float kQuickTapMs = 100.0f;
  static constexpr float kStickThreshold = 0.75f;
  // The sector unit, pi/32.
  static constexpr float kSector = 0.0981748f;
  static constexpr int kNoPosition = -1;

  UIWeaponWheelScreen();
  ~UIWeaponWheelScreen() override;

  void Initialize() override;
  void NotifyOpenScreen() override;
  void OnShowComplete() override;
  void OnHideComplete() override;

  // The level is going, the player may not use the wheel now, pausing is
  // unsafe or a cinematic runs.
  static bool ShouldCloseWeaponWheel();
  // The wheel position of the d-pad (first of left, right, up, down) or of a
  // stick past the threshold; kNoPosition for none.
  static int WheelPosition(bool left, bool right, bool up, bool down, float magnitude, float heading);
  // Makes the item the player's active item and draws it, with the item HUD
  // refreshed (the wheel's choice and the quick tap).
  static void EquipAndDraw(Modules::Player& player, Modules::Item* item);

  // A wheel exists and is shown or opening.
  static inline bool isActive = false;
  // Millisecond clock when the current wheel was made (0 once it is gone),
  // and when the last one went.
  static inline float WWVisibleTimeStart = 0.0f;
  static inline float WWVisibleTimeStop = 0.0f;

  std::uint32_t m_Flags = 0;

 private:
  static Vyx::VyxSequence::eVyxSequenceStatus ControllerStep(void* screen, unsigned count, void* data);
  static Vyx::VyxValue* NativeGetCurrentWeapon(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSetCurrentWeapon(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeCanSummonCrew(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeSummonCrew(Vyx::VyxValue* self, int argumentCount);
};

}  // namespace TULM::UI

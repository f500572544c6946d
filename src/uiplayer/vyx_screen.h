#pragma once
// UI screens. Screens themselves come with the movie player; their pause of
// the game simulation is already in use by the HOME-menu and disc-error glue.

namespace TULM::Vyx {

class VyxScreen {
 public:
  // Pause bit of the main loop's logic that UI screens hold.
  static constexpr unsigned int kPauseSimMask = 0x01;

  // One pause level on the game logic while a screen is up.
  static void PauseSim();
  // Takes that level off again.
  static void UnPauseSim();
};

}  // namespace TULM::Vyx

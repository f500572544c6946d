#pragma once
// The typewriter screen of the front end's game-flow menu: the
// "type_writer" movie does all the showing and input itself; the screen
// stays alive until the movie has hidden it. The sub-screen base leaves
// system dialogs forbidden after it hides.
#include "system/ui/ui_sub_screen.h"

namespace TULM::UI {

class UITypewriterScreen : public UISubScreen {
 public:
  UITypewriterScreen() : UISubScreen("type_writer", 5, 16, false) {}

  void OnShowComplete() override;

 private:
  // Complete once the screen is hidden; wait otherwise.
  static Vyx::VyxSequence::eVyxSequenceStatus CheckKeyboardInput(void* screen, unsigned count, void* data);
};

}  // namespace TULM::UI

#pragma once
// The picture-in-picture tutorial as the gesture executions see it. Until
// the tutorial screens arrive no picture is shown and the screen lets it be
// turned on or off at any time; tests set what the tutorial shows.
#include "system/ui/ui_sub_screen.h"

namespace TULM::Modules {

class UITutorialPiP {
 public:
  static bool TutorialPiPIsActive() { return s_active; }
  // The picture shows an execution.
  static bool IsExecutionPiP() { return s_execution; }
  // Pause and resume the running picture, if any (none runs yet: counted).
  static void PauseActivePiP() { ++s_pauses; }
  static void UnPauseActivePiP() { ++s_unpauses; }
  static bool ForceCloseActivePiP() { return false; }

  static inline bool s_active = false;
  static inline bool s_execution = false;
  static inline int s_pauses = 0;
  static inline int s_unpauses = 0;
};

}  // namespace TULM::Modules

namespace TULM::UI {

// The tutorial picture-in-picture screen ("tutorialpip" at "_level3"). Its
// lessons come with the screen; until then it has the sub-screen's
// behaviour, and the permissions are what tests and the tutorial set.
class UITutorialPiPScreen : public UISubScreen {
 public:
  UITutorialPiPScreen() : UISubScreen("tutorialpip", 2, 0, false) { GetListener().SetEvent(Vyx::UI_EVENT_Z, 0); }

  static bool OkayToTurnPiPOn() { return s_okayOn; }
  static bool OkayToTurnPiPOff() { return s_okayOff; }

  // Whether the tutorial screen is showing (set by the screen when it comes).
  static bool IsShowing() { return s_bShowing; }

  static inline bool s_okayOn = true;
  static inline bool s_okayOff = true;
  static inline bool s_bShowing = false;
};

}  // namespace TULM::UI

#pragma once
// The picture-in-picture tutorial as the gesture executions see it. Until
// the tutorial screens arrive no picture is shown and the screen lets it be
// turned on or off at any time; tests set what the tutorial shows.
namespace TULM::Modules {

class UITutorialPiP {
 public:
  static bool TutorialPiPIsActive() { return s_active; }
  // The picture shows an execution.
  static bool IsExecutionPiP() { return s_execution; }
  // Pause and resume the running picture, if any (none runs yet: counted).
  static void PauseActivePiP() { ++s_pauses; }
  static void UnPauseActivePiP() { ++s_unpauses; }

  static inline bool s_active = false;
  static inline bool s_execution = false;
  static inline int s_pauses = 0;
  static inline int s_unpauses = 0;
};

}  // namespace TULM::Modules

namespace TULM::UI {

class UITutorialPiPScreen {
 public:
  static bool OkayToTurnPiPOn() { return s_okayOn; }
  static bool OkayToTurnPiPOff() { return s_okayOff; }

  static inline bool s_okayOn = true;
  static inline bool s_okayOff = true;
};

}  // namespace TULM::UI

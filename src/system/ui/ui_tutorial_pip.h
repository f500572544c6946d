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

  static inline bool s_active = false;
  static inline bool s_execution = false;
};

}  // namespace TULM::Modules

namespace TULM::UI {

class UITutorialPiPScreen {
 public:
  static bool OkayToTurnPiPOn() { return s_okayOn; }
  static bool OkayToTurnPiPOff() { return s_okayOff; }

  // Whether the tutorial screen is showing (set by the screen when it comes).
  static bool IsShowing() { return s_bShowing; }

  static inline bool s_okayOn = true;
  static inline bool s_okayOff = true;
  static inline bool s_bShowing = false;
};

}  // namespace TULM::UI

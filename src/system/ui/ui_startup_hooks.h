#pragma once
// Questions the UI screens ask of the program's start-up code: whether the
// per-level services are open, and the controller port lock's system
// dialogs. The start-up code sits above the UI libraries, so it registers
// its answers here when the global services open; until it does, no level
// is open, no dialog shows and the dialog switch goes nowhere.
namespace TULM::UI {

struct UIStartupHooks {
  bool (*areLevelServicesOpen)() = nullptr;
  void (*setIsDialogAllowed)(bool allowed) = nullptr;
  bool (*isDialogShowing)() = nullptr;
  // The controller of the locked port (0 until registered).
  unsigned (*lockedControllerId)() = nullptr;
  // The pause menu's quit: front end next at its face-creation loading
  // state, port lock released, the game loop left for the front end.
  void (*leaveGameForFrontEnd)() = nullptr;
};

// A null member keeps that question's default.
void SetUIStartupHooks(const UIStartupHooks& hooks);

bool UIAreLevelServicesOpen();
void UISetIsDialogAllowed(bool allowed);
bool UIIsDialogShowing();
unsigned UILockedControllerId();
void UILeaveGameForFrontEnd();

}  // namespace TULM::UI

#pragma once
// Questions the platform layer asks of the program's start-up code (the HOME
// menu glue and the disc-status glue above it). The platform cannot call
// upwards, so start-up registers answers here; until it does, the defaults
// hold: the HOME menu is closed, the wrist-strap warning has finished and
// battery checks are on.
//
// The answers are read from the main thread and from the remote library's
// callback context, so each hook must be safe to call from any thread.

namespace KZ {

struct StartupHooks {
  // HomeButton::isHBMActive(): the game is paused for the HOME menu.
  bool (*isHBMActive)() = nullptr;
  // HomeButton::criticalWristStrapDisplayFinished(): false while the front
  // end still shows its start-up wrist-strap warning.
  bool (*criticalWristStrapDisplayFinished)() = nullptr;
  // KZ::DVD_Status::CheckBatteryStatus(): low-battery messages may be shown.
  bool (*checkBatteryStatus)() = nullptr;
};

// Installs the hooks; a null member keeps that question's default answer.
void SetStartupHooks(const StartupHooks& hooks);
// Back to the defaults.
void ClearStartupHooks();

bool StartupIsHBMActive();
bool StartupCriticalWristStrapDisplayFinished();
bool StartupCheckBatteryStatus();

}  // namespace KZ

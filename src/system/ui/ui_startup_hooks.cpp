/*
 * Forwards each UI question to a function pointer registered at start-up, testing it for null on
 * every call, so an unregistered question yields false, 0 or no action.
 */
#include "system/ui/ui_startup_hooks.h"

namespace TULM::UI {
namespace {
UIStartupHooks s_hooks;
}  // namespace

// Replaces the whole table, so a member left null drops an earlier registration.
void SetUIStartupHooks(const UIStartupHooks& hooks) { s_hooks = hooks; }

bool UIAreLevelServicesOpen() { return s_hooks.areLevelServicesOpen != nullptr && s_hooks.areLevelServicesOpen(); }

void UISetIsDialogAllowed(bool allowed) {
  if (s_hooks.setIsDialogAllowed != nullptr) s_hooks.setIsDialogAllowed(allowed);
}

bool UIIsDialogShowing() { return s_hooks.isDialogShowing != nullptr && s_hooks.isDialogShowing(); }

unsigned UILockedControllerId() { return s_hooks.lockedControllerId != nullptr ? s_hooks.lockedControllerId() : 0; }

void UILeaveGameForFrontEnd() {
  if (s_hooks.leaveGameForFrontEnd != nullptr) s_hooks.leaveGameForFrontEnd();
}

}  // namespace TULM::UI

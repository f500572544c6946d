#include "system/ui/ui_startup_hooks.h"

namespace TULM::UI {
namespace {
UIStartupHooks s_hooks;
}  // namespace

void SetUIStartupHooks(const UIStartupHooks& hooks) { s_hooks = hooks; }

bool UIAreLevelServicesOpen() { return s_hooks.areLevelServicesOpen != nullptr && s_hooks.areLevelServicesOpen(); }

void UISetIsDialogAllowed(bool allowed) {
  if (s_hooks.setIsDialogAllowed != nullptr) s_hooks.setIsDialogAllowed(allowed);
}

bool UIIsDialogShowing() { return s_hooks.isDialogShowing != nullptr && s_hooks.isDialogShowing(); }

}  // namespace TULM::UI

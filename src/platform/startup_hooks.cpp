/*
 * Holds three optional start-up callbacks in atomics, so they can be installed on one thread and
 * queried on another. Each query goes through Ask, which calls the hook or returns that question's
 * default when the pointer is null.
 */
#include "platform/startup_hooks.h"

#include <atomic>

namespace KZ {
namespace {

using Hook = bool (*)();

std::atomic<Hook> sIsHBMActive{nullptr};
std::atomic<Hook> sWristStrapFinished{nullptr};
std::atomic<Hook> sCheckBattery{nullptr};

bool Ask(const std::atomic<Hook>& hook, bool fallback) {
  // Loaded once, so the pointer tested is the pointer called even if the hooks are cleared in
  // between.
  const Hook fn = hook.load(std::memory_order_acquire);
  return fn ? fn() : fallback;
}

}  // namespace

void SetStartupHooks(const StartupHooks& hooks) {
  sIsHBMActive.store(hooks.isHBMActive, std::memory_order_release);
  sWristStrapFinished.store(hooks.criticalWristStrapDisplayFinished, std::memory_order_release);
  sCheckBattery.store(hooks.checkBatteryStatus, std::memory_order_release);
}

void ClearStartupHooks() { SetStartupHooks(StartupHooks{}); }

bool StartupIsHBMActive() { return Ask(sIsHBMActive, false); }
bool StartupCriticalWristStrapDisplayFinished() { return Ask(sWristStrapFinished, true); }
bool StartupCheckBatteryStatus() { return Ask(sCheckBattery, true); }

}  // namespace KZ

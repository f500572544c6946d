/*
 * Entry points of the gesture library, which check their arguments and pass the work to the
 * history, callback, definition and machine code. They share one platform pointer that is never
 * null, falling back to an empty platform that has no memory or files. Initialize has to run
 * before loading or updating.
 */
#include "gesture/gesture.h"

#include "gesture/gesture_callbacks.h"
#include "gesture/gesture_factory.h"
#include "gesture/gesture_history.h"
#include "gesture/gesture_machine.h"

namespace KZ::Tarvo {
namespace {

EmptyPlatform g_emptyPlatform;
IPlatform* g_platform = &g_emptyPlatform;

bool ValidChannel(int channel) { return channel >= 0 && channel < kNumChannels; }

}  // namespace

IPlatform* Platform() { return g_platform; }

int Initialize(IPlatform* platform) {
  // Must come first, since everything made below takes its storage from the platform.
  g_platform = platform != nullptr ? platform : &g_emptyPlatform;
  FactoryInitialize();
  TarvoHistory* history = TarvoHistory::GetInstance();
  if (history != nullptr) history->Init();
  CallbackManager* callbacks = CallbackManager::GetInstance();
  if (callbacks != nullptr) callbacks->Init();
  const bool machines = InitializeMachines();
  return history != nullptr && callbacks != nullptr && machines ? 1 : 0;
}

int LoadFromFiles(const char* path) {
  if (path == nullptr) return 0;
  return LoadDefinitionFile(path);
}

int SetActiveConfig(int channel, const char* machineDefinitionName) {
  return SetActiveConfigOnChannel(channel, machineDefinitionName);
}

int Update(int channel, Input& input) {
  if (!ValidChannel(channel)) {
    input.tick = 0;
    return 0;
  }
  const bool machines = MachinesExist();
  g_platform->PlatformAssert(machines, "Could not find a machine instance.");
  if (!machines) return 0;
  // The sample is numbered before the machine runs, so the machine receives it already stamped.
  input.tick = TarvoHistory::GetInstance()->GetNewTimestamp(channel);
  return UpdateMachineOnChannel(channel, input);
}

}  // namespace KZ::Tarvo

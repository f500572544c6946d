#include "gesture/gesture.h"

namespace KZ::Tarvo {
namespace {

constexpr int kNumChannels = 17;

EmptyPlatform g_emptyPlatform;
IPlatform* g_platform = &g_emptyPlatform;
std::int32_t g_nextTick[kNumChannels] = {};

bool ValidChannel(int channel) { return channel >= 0 && channel < kNumChannels; }

}  // namespace

IPlatform* Platform() { return g_platform; }

int Initialize(IPlatform* platform) {
  g_platform = platform != nullptr ? platform : &g_emptyPlatform;
  for (std::int32_t& tick : g_nextTick) tick = 0;
  return 1;
}

int LoadFromFiles(const char* path) {
  if (path == nullptr) return 0;
  const int handle = g_platform->fopen(path, OPEN_READ);
  if (handle < 0) return 0;
  g_platform->fclose(handle);
  g_platform->PlatformAssert(false, "Gesture definitions are not read by this build.");
  return 0;
}

int SetActiveConfig(int channel, const char* machineDefinitionName) {
  if (!ValidChannel(channel)) return 0;
  g_platform->PlatformAssert(machineDefinitionName == nullptr, "Unknown machine definition.");
  return 1;
}

int Update(int channel, Input& input) {
  if (!ValidChannel(channel)) {
    input.tick = 0;
    return 0;
  }
  input.tick = g_nextTick[channel]++;
  return 1;
}

void LocalInit() {}
void GestureUpdate() {}

}  // namespace KZ::Tarvo

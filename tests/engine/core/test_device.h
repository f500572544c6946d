#pragma once
// A host test device for the engine core: answers the system requests and
// the standard functions the core relies on, records what it was asked, and
// refuses requests on demand.
#include <cstdint>
#include <set>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/memory_functions.h"

namespace enginetest {

struct StandardCall {
  std::int32_t slot;
  void* out;
  void* inOut;
  std::int32_t number;
};

struct TestDeviceState {
  // Configuration.
  std::set<std::int32_t> refuse;        // system requests answered with 0
  bool answerSubSystems = false;        // answer 13 to 16 with two sub-systems
  bool registerPluginFails = false;     // the driver's plug-in attach fails
  std::vector<ZwVideoMode> modes{{640, 480, 24, zwVIDEOMODEEXCLUSIVE, 60, 0}};

  // What happened.
  std::vector<std::int32_t> requests;   // every request, answered or not
  void* openParams = nullptr;           // input/output of request 0
  ZwMemoryFunctions* registerMemory = nullptr;  // input/output of request 4
  std::int32_t standardsCount = 0;      // integer of request 11
  std::int32_t currentMode = 0;
  std::int32_t currentSubSystem = 0;
  std::int32_t driverPluginOffset = -1;
  std::vector<StandardCall> standardCalls;
};

inline constexpr std::uint32_t kTestDevicePluginID = 0x40C;
inline constexpr float kTestDeviceGamma = 1.5f;

TestDeviceState& Device();

// Registers the test device as the engine's driver with a fresh state.
void InstallTestDevice();
void RemoveTestDevice();

// The device record the driver hands out.
ZwDevice* TestDeviceRecord();

}  // namespace enginetest

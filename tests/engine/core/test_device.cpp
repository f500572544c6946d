#include "test_device.h"

#include <cstring>
#include <utility>

#include "engine/core/engine.h"

namespace enginetest {
namespace {

std::int32_t System(std::int32_t request, void* out, void* inOut, std::int32_t number);

ZwDevice record = {kTestDeviceGamma, &System, 0.0f, 0.99999994f, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, {nullptr, nullptr, nullptr, nullptr}};

const char* const kSubSystems[] = {"Test screen A", "Test screen B"};

template <std::int32_t Slot>
std::int32_t Standard(void* out, void* inOut, std::int32_t number) {
  Device().standardCalls.push_back({Slot, out, inOut, number});
  return Slot == zwSTANDARDHINTRENDERF2B ? 0 : 1;  // 22 is the do-nothing function
}

template <std::int32_t... Slots>
void FillStandards(ZwStandardFunc* table, std::int32_t count, std::integer_sequence<std::int32_t, Slots...>) {
  const ZwStandardFunc all[] = {&Standard<Slots>...};
  for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(sizeof all / sizeof all[0]); ++i) {
    table[i] = all[i];
  }
}

std::int32_t System(std::int32_t request, void* out, void* inOut, std::int32_t number) {
  TestDeviceState& d = Device();
  d.requests.push_back(request);
  if (d.refuse.count(request) != 0) return 0;
  const auto modeCount = static_cast<std::int32_t>(d.modes.size());
  switch (request) {
    case zwDEVICESYSTEMOPEN:
      d.openParams = inOut;
      return 1;
    case zwDEVICESYSTEMCLOSE:
    case zwDEVICESYSTEMSTART:
    case zwDEVICESYSTEMSTOP:
    case zwDEVICESYSTEMFINALIZESTART:
    case zwDEVICESYSTEMINITIATESTOP:
      return 1;
    case zwDEVICESYSTEMREGISTER:
      d.registerMemory = static_cast<ZwMemoryFunctions*>(inOut);
      std::memcpy(out, &record, sizeof record);
      return 1;
    case zwDEVICESYSTEMGETNUMMODES:
      *static_cast<std::int32_t*>(out) = modeCount;
      return 1;
    case zwDEVICESYSTEMGETMODEINFO:
      if (number < 0 || number >= modeCount) return 0;
      *static_cast<ZwVideoMode*>(out) = d.modes[static_cast<std::size_t>(number)];
      return 1;
    case zwDEVICESYSTEMUSEMODE:
      if (number < 0 || number >= modeCount) return 0;
      d.currentMode = number;
      return 1;
    case zwDEVICESYSTEMGETMODE:
      *static_cast<std::int32_t*>(out) = d.currentMode;
      return 1;
    case zwDEVICESYSTEMSTANDARDS:
      d.standardsCount = number;
      FillStandards(static_cast<ZwStandardFunc*>(out), number,
                    std::make_integer_sequence<std::int32_t, zwSTANDARDNUMOFSTANDARD>());
      return 1;
    case zwDEVICESYSTEMGETNUMSUBSYSTEMS:
      if (!d.answerSubSystems) return 0;
      *static_cast<std::int32_t*>(out) = 2;
      return 1;
    case zwDEVICESYSTEMGETSUBSYSTEMINFO:
      if (!d.answerSubSystems || number < 0 || number > 1) return 0;
      std::strcpy(static_cast<ZwSubSystemInfo*>(out)->name, kSubSystems[number]);
      return 1;
    case zwDEVICESYSTEMGETCURRENTSUBSYSTEM:
      if (!d.answerSubSystems) return 0;
      *static_cast<std::int32_t*>(out) = d.currentSubSystem;
      return 1;
    case zwDEVICESYSTEMSETSUBSYSTEM:
      if (!d.answerSubSystems || number < 0 || number > 1) return 0;
      d.currentSubSystem = number;
      return 1;
    case zwDEVICESYSTEMGETID:
      *static_cast<std::uint16_t*>(out) = 11;
      return 1;
    default:
      return 0;
  }
}

ZwDevice* GetHandle() { return &record; }

// The driver's own engine plug-in, as a real driver registers its extensions.
void* DriverPluginOpen(void* instance, std::int32_t, std::int32_t) { return instance; }
void* DriverPluginClose(void* instance, std::int32_t, std::int32_t) { return instance; }

std::int32_t RegisterPlugin() {
  if (Device().registerPluginFails) return 0;
  Device().driverPluginOffset = ZwEngineRegisterPlugin(16, kTestDevicePluginID, &DriverPluginOpen, &DriverPluginClose);
  return Device().driverPluginOffset >= 0 ? 1 : 0;
}

}  // namespace

TestDeviceState& Device() {
  static TestDeviceState state;
  return state;
}

void InstallTestDevice() {
  Device() = TestDeviceState();
  ZwDeviceDriver driver{};
  driver.deviceGetHandle = &GetHandle;
  driver.deviceRegisterPlugin = &RegisterPlugin;
  ZwRegisterDeviceDriver(&driver);
}

void RemoveTestDevice() { ZwRegisterDeviceDriver(nullptr); }

ZwDevice* TestDeviceRecord() { return &record; }

}  // namespace enginetest

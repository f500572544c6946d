// Fuzz target for the light-table reader ("LightTOC", version 1): the input
// is the resource image. A table the reader accepts makes its game lights;
// an object is lit among them, and unloading the table must leave no light.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/lighting_manager.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A device that opens, starts and answers nothing else.
std::int32_t Standard(void*, void*, std::int32_t) { return 0; }
std::int32_t System(std::int32_t request, void* out, void*, std::int32_t);
ZwDevice record = {1.0f, &System, 0.0f, 0.99999994f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
std::int32_t System(std::int32_t request, void* out, void*, std::int32_t) {
  switch (request) {
    case zwDEVICESYSTEMOPEN:
    case zwDEVICESYSTEMCLOSE:
    case zwDEVICESYSTEMSTART:
    case zwDEVICESYSTEMSTOP:
      return 1;
    case zwDEVICESYSTEMREGISTER:
      std::memcpy(out, &record, sizeof record);
      return 1;
    case zwDEVICESYSTEMSTANDARDS:
      for (std::int32_t i = 0; i < zwSTANDARDNUMOFSTANDARD; ++i) static_cast<ZwStandardFunc*>(out)[i] = &Standard;
      return 1;
    case zwDEVICESYSTEMGETID:
      *static_cast<std::uint16_t*>(out) = 11;
      return 1;
    default:
      return 0;
  }
}
ZwDevice* Handle() { return &record; }
void* Malloc(std::size_t size, unsigned) { return std::malloc(size == 0 ? 1 : size); }
void Free(void* p) { std::free(p); }
void* Realloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
void* Calloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }
void* MallocAligned(std::size_t size, std::size_t alignment) {
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void FreeAligned(void* p, std::size_t, std::size_t) { std::free(p); }

bool Setup() {
  ZwDeviceDriver driver{};
  driver.deviceGetHandle = &Handle;
  ZwRegisterDeviceDriver(&driver);
  ZwMemoryFunctions memory{};
  memory.zwmalloc = &Malloc;
  memory.zwfree = &Free;
  memory.zwrealloc = &Realloc;
  memory.zwcalloc = &Calloc;
  memory.zwmallocaligned = &MallocAligned;
  memory.zwfreealigned = &FreeAligned;
  if (!ZwEngineInit(&memory, 0, 0)) return false;
  if (!TULM::TULMLightingPlugin_Attach()) return false;
  TULM::Framework::ZpLightRefPlugin_Attach();
  int display = 0;
  ZwEngineOpenParams params{&display};
  return ZwEngineOpen(&params) && ZwEngineStart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  Check(ready);
  static TULM::LightingManager manager;
  // An exactly sized copy, so any read past the input is seen.
  std::vector<std::uint8_t> image(data, data + size);
  TULM::LightTocListNode* list = manager.LoadLightTable(image.data(), image.size());
  TULM::LightingContext context(TULM::LightingContext::kStaticLit);
  context.SetBoundingSphere(ZwSphere{{1.0f, 2.0f, 3.0f}, 2.0f});
  manager.CalcObjectLighting(&context, nullptr);
  Check(context.m_LightCount <= TULM::LightingContext::kMaxLights);
  manager.UnloadLightTable(list);
  Check(manager.GetNumLights() == 0);
  Check(manager.GetAmbientLight() == nullptr && manager.GetNumDirectionalLights() == 0);
  return 0;
}

#pragma once
// Starts the rendering engine once for a benchmark program: a device that
// answers every system request and memory functions over the C library.
#include <cstdlib>
#include <cstring>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/memory_functions.h"

namespace bench_engine {
namespace detail {

// A device that answers every system request, enough to start the engine.
inline std::int32_t System(std::int32_t request, void* out, void*, std::int32_t);

inline ZwDevice deviceRecord = {1.0f, &System, 0.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}};

inline std::int32_t System(std::int32_t request, void* out, void*, std::int32_t) {
  if (request == zwDEVICESYSTEMREGISTER) std::memcpy(out, &deviceRecord, sizeof deviceRecord);
  return 1;
}

inline ZwDevice* GetHandle() { return &deviceRecord; }

inline void* Malloc(std::size_t size, unsigned) { return std::malloc(size); }
inline void Free(void* p) { std::free(p); }
inline void* Realloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
inline void* Calloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }
inline void* MallocAligned(std::size_t size, std::size_t alignment) {
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
inline void FreeAligned(void* p, std::size_t, std::size_t) { std::free(p); }
inline std::int32_t RegisterNothing() { return 1; }

}  // namespace detail

// The engine's memory functions over the C library's heap.
inline ZwMemoryFunctions CLibraryMemory() {
  using namespace detail;
  ZwMemoryFunctions memory{};
  memory.zwmalloc = &Malloc;
  memory.zwfree = &Free;
  memory.zwrealloc = &Realloc;
  memory.zwcalloc = &Calloc;
  memory.zwmallocaligned = &MallocAligned;
  memory.zwfreealigned = &FreeAligned;
  return memory;
}

// Starts the engine over the answering device and the C library's heap:
// `attach` registers plug-ins between its initialisation and its opening,
// `resourceArena` sizes its resource arena, `worldDevice` attaches the
// driver's world plug-in.
template <class Attach>
bool StartEngine(Attach attach, std::uint32_t resourceArena = 0, std::int32_t (*worldDevice)() = nullptr) {
  using namespace detail;
  ZwDeviceDriver driver{};
  driver.deviceGetHandle = &GetHandle;
  driver.deviceRegisterPlugin = &RegisterNothing;
  driver.worldDeviceAttach = worldDevice;
  ZwRegisterDeviceDriver(&driver);
  ZwMemoryFunctions memory = CLibraryMemory();
  if (!ZwEngineInit(&memory, 0, resourceArena) || !attach()) return false;
  int display = 0;
  ZwEngineOpenParams params{&display};
  return ZwEngineOpen(&params) && ZwEngineStart();
}

// True once the engine has started (it stays started for the whole run).
inline bool EngineReady() {
  static const bool ok = StartEngine([] { return true; });
  return ok;
}

}  // namespace bench_engine

#pragma once
// Shared set-up of the engine plug-in chunk targets: the engine initialised
// over counting malloc-based memory functions (no device is needed to read
// extension payloads; targets that open the engine register a device that
// answers nothing), a sub-chunk payload read from an exactly sized copy of
// the input, and the checks every such reader must pass.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/stream.h"

namespace pluginfuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

inline std::int64_t liveBlocks = 0;

inline void* Malloc(std::size_t size, unsigned) {
  ++liveBlocks;
  return std::malloc(size == 0 ? 1 : size);
}
inline void Free(void* p) {
  if (p != nullptr) --liveBlocks;
  std::free(p);
}

// Growing a block keeps its count; memory streams grow their block so.
inline void* Realloc(void* p, std::size_t size, unsigned) {
  if (p == nullptr) ++liveBlocks;
  return std::realloc(p, size == 0 ? 1 : size);
}

inline void* Calloc(std::size_t count, std::size_t size, unsigned) {
  ++liveBlocks;
  return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}
inline void* MallocAligned(std::size_t size, std::size_t alignment) {
  ++liveBlocks;
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
inline void FreeAligned(void* p, std::size_t, std::size_t) { Free(p); }

inline bool InitEngine() {
  ZwMemoryFunctions memory{};
  memory.zwmalloc = &Malloc;
  memory.zwfree = &Free;
  memory.zwrealloc = &Realloc;
  memory.zwcalloc = &Calloc;
  memory.zwmallocaligned = &MallocAligned;
  memory.zwfreealigned = &FreeAligned;
  return ZwEngineInit(&memory, 0, 0) != 0;
}

// A device that opens, starts and stops and answers nothing else, for
// targets whose readers need an opened engine.
inline std::int32_t NoStandard(void*, void*, std::int32_t) { return 0; }
inline std::int32_t NullDeviceSystem(std::int32_t request, void* out, void*, std::int32_t);
inline ZwDevice nullDevice = {1.0f, &NullDeviceSystem, 0.0f, 0.99999994f, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, {}};
inline std::int32_t NullDeviceSystem(std::int32_t request, void* out, void*, std::int32_t) {
  switch (request) {
    case zwDEVICESYSTEMOPEN:
    case zwDEVICESYSTEMCLOSE:
    case zwDEVICESYSTEMSTART:
    case zwDEVICESYSTEMSTOP:
      return 1;
    case zwDEVICESYSTEMREGISTER:
      std::memcpy(out, &nullDevice, sizeof nullDevice);
      return 1;
    case zwDEVICESYSTEMSTANDARDS:
      for (std::int32_t i = 0; i < zwSTANDARDNUMOFSTANDARD; ++i) static_cast<ZwStandardFunc*>(out)[i] = &NoStandard;
      return 1;
    case zwDEVICESYSTEMGETID:
      *static_cast<std::uint16_t*>(out) = 11;
      return 1;
    default:
      return 0;
  }
}
inline ZwDevice* NullDeviceHandle() { return &nullDevice; }
inline void RegisterNullDevice() {
  ZwDeviceDriver driver{};
  driver.deviceGetHandle = &NullDeviceHandle;
  ZwRegisterDeviceDriver(&driver);
}

// Opens and starts an initialised engine on the registered device.
inline bool OpenEngine() {
  int display = 0;
  ZwEngineOpenParams params{&display};
  return ZwEngineOpen(&params) && ZwEngineStart();
}

using ReadFn = ZwStream* (*)(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset,
                             std::int32_t size);

// Reads `data` as the payload of one sub-chunk into `object` (its plug-in data
// at offset 0). The reader must hand back the stream at the payload's end.
// A reader that may fail (`mayFail`) returns null or the stream; either way
// it consumes the payload.
inline void ReadPayload(ReadFn read, void* object, std::int32_t size, const std::uint8_t* data, std::size_t bytes,
                        bool mayFail = false) {
  auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (bytes != 0) std::memcpy(copy, data, bytes);
  ZwMemory memory{copy, static_cast<std::uint32_t>(bytes)};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Check(s != nullptr);
  ZwStream* result = read(s, static_cast<std::int32_t>(bytes), object, 0, size);
  Check(result == s || (mayFail && result == nullptr));
  Check(s->Type.memory.position == bytes);
  ZwStreamClose(s, nullptr);
  std::free(copy);
}

}  // namespace pluginfuzz

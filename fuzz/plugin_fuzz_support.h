#pragma once
// Shared set-up of the engine plug-in chunk targets: the engine initialised
// over counting malloc-based memory functions (no device is needed to read
// extension payloads), a sub-chunk payload read from an exactly sized copy of
// the input, and the checks every such reader must pass.
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

inline bool InitEngine() {
  ZwMemoryFunctions memory{};
  memory.zwmalloc = &Malloc;
  memory.zwfree = &Free;
  memory.zwrealloc = &Realloc;
  return ZwEngineInit(&memory, 0, 0) != 0;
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

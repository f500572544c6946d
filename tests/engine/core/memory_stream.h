#pragma once
// Engine memory streams over byte vectors, for tests that read what a writer
// made or collect what the engine writes.
#include <cstdint>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/stream.h"

namespace enginetest {

// Runs read(stream) over the bytes; returns the stream position afterwards.
template <typename Read>
std::uint32_t ReadThroughStream(const std::vector<std::uint8_t>& bytes, Read read) {
  ZwMemory memory{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  read(s);
  const std::uint32_t position = s->Type.memory.position;
  ZwStreamClose(s, nullptr);
  return position;
}

// The bytes write(stream) puts on a memory stream.
template <typename Write>
std::vector<std::uint8_t> WriteThroughStream(Write write) {
  ZwMemory out{nullptr, 0};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
  write(s);
  ZwStreamClose(s, &out);
  std::vector<std::uint8_t> bytes(out.start, out.start + out.length);
  if (out.start != nullptr) ZwEngineInstance->memoryFunctions.zwfree(out.start);
  return bytes;
}

}  // namespace enginetest

#pragma once
// Reads a plug-in's sub-chunk payload within the sub-chunk's length. Every
// read checks the bytes left first, so a damaged payload never makes a reader
// allocate beyond what the chunk can hold or run into the chunks that follow;
// Finish skips what is left, leaving the stream at the sub-chunk's end.
#include <cstdint>

#include "engine/core/stream.h"

class ZwChunkPayloadReader {
 public:
  ZwChunkPayloadReader(ZwStream* stream, std::int32_t length)
      : stream_(stream), remaining_(length > 0 ? static_cast<std::uint32_t>(length) : 0u) {}

  std::uint32_t Remaining() const { return remaining_; }
  // True when `count` items of `size` bytes are still in the payload.
  bool Holds(std::uint64_t count, std::uint64_t size) const { return count * size <= remaining_; }

  bool Int32(std::int32_t* value) { return Int32s(value, 1); }
  // Little-endian words in stream order, converted to native order.
  bool Int32s(std::int32_t* values, std::uint32_t count) {
    if (!Holds(count, 4) || !Raw(values, count * 4)) return false;
    ZwMemNative32(values, count * 4);
    return true;
  }
  bool UInt32(std::uint32_t* value) { return Int32s(reinterpret_cast<std::int32_t*>(value), 1); }
  bool Reals(float* values, std::uint32_t count) { return Int32s(reinterpret_cast<std::int32_t*>(values), count); }
  // A short read of the stream fails too.
  bool Raw(void* buffer, std::uint32_t bytes) {
    if (!Take(bytes)) return false;
    return bytes == 0 || ZwStreamRead(stream_, buffer, bytes) == bytes;
  }

  // Skips the rest of the payload; the stream, or null when it ends early.
  ZwStream* Finish() {
    const std::uint32_t left = remaining_;
    remaining_ = 0;
    if (left == 0) return stream_;
    return ZwStreamSkip(stream_, left);
  }

 private:
  bool Take(std::uint64_t bytes) {
    if (bytes > remaining_) return false;
    remaining_ -= static_cast<std::uint32_t>(bytes);
    return true;
  }

  ZwStream* stream_;
  std::uint32_t remaining_;
};

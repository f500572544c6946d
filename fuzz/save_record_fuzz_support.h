#pragma once
// Shared by the fuzz targets over saved records: the message pools opened
// once for the whole run, and the walk over a save-point blob's blocks.
#include <cstddef>
#include <cstdint>

#include "foundation/endian.h"
#include "framework/core/event_handler.h"
#include "framework/core/save_point.h"
#include "fuzz_check.h"

namespace qmfuzz {

inline void OpenEventsOnce() {
  static const bool opened = [] {
    PXD::CEventHandler::Open(512, 512);
    return true;
  }();
  (void)opened;
}

// Hands each block of a well-formed blob to body(key, data, size); any other
// input goes whole under `wholeKey` (null for an empty one). Inputs over a
// MiB are skipped.
template <typename Body>
void ForEachSaveBlock(const std::uint8_t* data, std::size_t size, std::uint32_t wholeKey, Body body) {
  if (size > 1u << 20) return;
  const auto n = static_cast<std::uint32_t>(size);
  if (!TULM::Framework::SavePoint::IsWellFormed(data, n)) {
    body(wholeKey, size == 0 ? nullptr : data, n);
    return;
  }
  for (std::uint32_t at = 4; at < n;) {
    const std::uint32_t key = KZ::Endian::big_get(data + at, 4);
    const std::uint32_t blockSize = KZ::Endian::big_get(data + at + 8, 4);
    body(key, data + at + 12, blockSize);
    at += 12 + ((blockSize + 3) & ~3u);
  }
}

}  // namespace qmfuzz

#pragma once
// Writer of the blind data of partial instances (one block per placed
// object): the buffer count, the buffers' offsets, then each buffer record
// (data offset, size, capacity) and its colour bytes, big-endian. The layout
// constants come from framework/core/graphics/partial_instance.h, which the
// binder shares.
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmoor::writers {

// One entry per buffer index; an empty optional writes offset 0 (none).
using PartialInstanceBuffers = std::vector<std::optional<std::vector<std::uint8_t>>>;

std::vector<std::uint8_t> WritePartialInstanceData(const PartialInstanceBuffers& buffers);

}  // namespace quillmoor::writers

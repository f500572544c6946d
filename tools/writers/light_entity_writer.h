#pragma once
// Writer of placed light entities: compact attribute packets of the classes
// "TULMLight" and "TULMBoxLight" with their placement, light and box
// sections (framework/core/graphics/light_entity_format.h, which the
// lighting manager shares). A light is described as a light-table record
// (writers/light_table_writer.h): angles go back to degrees, the flags byte
// to its index; a box light's box-to-world matrix is the inverse of its
// world-to-box transform, which the reader orthonormalises (so only the
// box's placement, not its size, survives).
#include <cstdint>
#include <vector>

#include "foundation/guid.h"
#include "writers/light_table_writer.h"

namespace quillmoor::writers {

std::vector<std::uint8_t> WriteLightEntityPacket(const LightRecordDesc& light, const TULM::Common::guid128_t& instanceId);
std::vector<std::uint8_t> WriteBoxLightEntityPacket(const BoxLightRecordDesc& box,
                                                    const TULM::Common::guid128_t& instanceId);

}  // namespace quillmoor::writers

#pragma once
// Writer of "UIE" UI entity tables: one 20-byte record per entity, the name
// hash of its name and its 128-bit instance id, every word little-endian.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct UIEntityRecordDesc {
  std::uint32_t nameHash = 0;
  TULM::Common::guid128_t instanceId{TULM::Common::kClear};
};

// A record naming the entity by its name (hashed with the name hash).
UIEntityRecordDesc UIEntityRecord(const char* name, const TULM::Common::guid128_t& id);

std::vector<std::uint8_t> BuildUIEntityTable(const std::vector<UIEntityRecordDesc>& records);

// Sample tables (named files) for the fuzz corpus and tools: the sample
// disc's "player_model" entry, a table with a repeated name, an empty one,
// and one with trailing bytes after its last record.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> UIEntityTableSamples();

}  // namespace quillmoor::writers

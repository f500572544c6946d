#pragma once
// Writer of "UIE" UI entity tables: one 20-byte record per entity, the name
// hash of its name and its 128-bit instance id, every word little-endian.
#include <cstdint>
#include <string>
#include <string_view>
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

// The text form of a table (the disc builder's "uie" assets), one record a
// line in table order ('#' comments):
//   entity "NAME" {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
// False with "line N: message" for the first bad line.
bool ParseUIEntityTableDescription(std::string_view text, std::vector<UIEntityRecordDesc>* out,
                                   std::string* error);

// Sample tables (named files) for the fuzz corpus and tools: the sample
// disc's "player_model" entry, a table with a repeated name, an empty one,
// and one with trailing bytes after its last record.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> UIEntityTableSamples();

}  // namespace quillmoor::writers

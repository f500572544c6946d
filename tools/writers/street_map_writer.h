#pragma once
// Writer of street maps ("Streetmap"), from a description in memory or in
// text. The layout and the node packing come from
// modules/hud/street_map_format.h, which the reader shares; every value is
// big-endian. The names follow the 40-byte header, the nodes follow the
// names at the next 4-byte boundary.
//
// Text description: blank-separated words, '#' comments, numbers decimal or
// 0x hexadecimal (description_words.h).
//
//   version N               2 (the default): offset-table names; any other: 24-byte records
//   id N                    the four identification bytes as a 32-bit number
//   scale X Y Z W           world units per step of X, Y, Z and W (default 1 1 1 1)
//   street NAME             the next street name (numbered from 0)
//   node X Y Z W [link STREET NODE]...
//                           the next node (numbered from 0) in steps of the
//                           scales; up to four links, STREET a name given
//                           before or its number. Nodes are written in the
//                           order given, which must be ascending X for a
//                           usable map.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/hud/street_map_format.h"

namespace quillmoor::writers {

struct StreetMapDesc {
  std::uint32_t id = 0x53544D50;  // "STMP"
  std::int32_t version = TULM::StreetMapFormat::kOffsetTableVersion;
  float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<std::string> names;
  std::vector<TULM::StreetMapFormat::NodeFields> nodes;
  // Header words written in place of the computed ones (damaged fixtures).
  std::optional<std::int32_t> nameOffset;
  std::optional<std::int32_t> nameCount;
  std::optional<std::int32_t> nodeOffset;
  std::optional<std::int32_t> nodeCount;
};

// Where BuildStreetMap put the parts, for tests that damage them.
struct StreetMapLayout {
  std::uint32_t names = 0;  // the offset table (version 2) or the first record
  std::uint32_t nodes = 0;
};

// Names longer than a record holds are cut to 23 characters in the record layout.
std::vector<std::uint8_t> BuildStreetMap(const StreetMapDesc& desc, StreetMapLayout* layout = nullptr);

// False with "line N: message" in `error` for the first fault.
bool ParseStreetMapDescription(std::string_view text, StreetMapDesc* out, std::string* error);

}  // namespace quillmoor::writers

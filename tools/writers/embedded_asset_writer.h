#pragma once
// Writer of the framework's embedded-asset chunks: the full form 0x716 (name,
// id, type name, two free blocks, a free word and the data size) and the
// compact form 0x723 (id, type id, data size, name), each followed by the
// asset's bytes. The layout comes from framework/core/embedded_asset_format.h,
// which the resource manager's readers share. Header words are big-endian.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/guid.h"

namespace writers {

struct EmbeddedAsset {
  std::string name;
  TULM::Common::guid128_t id;
  std::string typeName;
  std::vector<std::uint8_t> data;
  // Contents of the two length-prefixed blocks and the word the reader does not use.
  std::vector<std::uint8_t> block3;
  std::vector<std::uint8_t> block4;
  std::uint32_t word = 0;
  // Bytes of padding at the end of the header block, and after the data.
  std::uint32_t headerPadding = 0;
  std::uint32_t trailingPadding = 0;
};

// Payload of a 0x716 chunk (the name is zero-terminated and padded to 4 bytes).
std::vector<std::uint8_t> BuildEmbeddedAssetPayload(const EmbeddedAsset& asset);
// Payload of a 0x723 chunk; the type id is the name hash of asset.typeName.
std::vector<std::uint8_t> BuildCompactEmbeddedAssetPayload(const EmbeddedAsset& asset);

}  // namespace writers

#pragma once
// Writer of panorama tables ("PanoResource"), from a description in memory
// or in text. The layout constants come from
// modules/timeofday/pano_resource_format.h, which the reader shares; every
// value is big-endian.
//
// Text description: blank-separated words, '#' comments, numbers decimal or
// 0x hexadecimal (description_words.h); GUIDs are 32-bit stream ids.
//
//   pano GUID [day GUID] [night GUID] [parent GUID]
//                           a panorama and its streams (0 or absent: none)
//   add GUID                raise the panorama while the table is loaded
//   remove GUID             lower it
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

struct PanoRecordDesc {
  std::uint32_t guid = 0;
  std::uint32_t dayGuid = 0;
  std::uint32_t nightGuid = 0;
  std::uint32_t parentGuid = 0;
};

struct PanoTableDesc {
  std::vector<PanoRecordDesc> records;
  std::vector<std::uint32_t> adds;
  std::vector<std::uint32_t> removes;
  // Header words written in place of the computed ones (damaged fixtures).
  std::optional<std::uint32_t> version;
  std::optional<std::uint32_t> recordCount;
  std::optional<std::uint32_t> addCount;
  std::optional<std::uint32_t> removeCount;
};

std::vector<std::uint8_t> BuildPanoTable(const PanoTableDesc& desc);

// False with "line N: message" in `error` for the first fault.
bool ParsePanoTableDescription(std::string_view text, PanoTableDesc* out, std::string* error);

}  // namespace quillmoor::writers

#pragma once
// The panorama table ("PanoResource"): a header of four big-endian words
// (version, record count, add-request count, remove-request count), the
// 16-byte records {panorama, day stream, night stream, parent} and the
// request lists of 32-bit panorama GUIDs. Shared by the reader and the writer.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::Modules::PanoResourceFormat {

inline constexpr const char* kResourceType = "PanoResource";
inline constexpr std::uint32_t kVersion = 0xA4DC64A8;
inline constexpr std::uint32_t kHeaderSize = 16;
inline constexpr std::uint32_t kRecordSize = 16;
inline constexpr std::uint32_t kRequestSize = 4;

struct Header {
  BE<std::uint32_t> version;
  BE<std::uint32_t> nPanoResource;
  BE<std::uint32_t> nPanoRequestResourceAdd;
  BE<std::uint32_t> nPanoRequestResourceRemove;
};
static_assert(sizeof(Header) == kHeaderSize);

struct PanoResource {
  BE<std::uint32_t> guid;
  BE<std::uint32_t> dayGuid;  // 0: none
  BE<std::uint32_t> nightGuid;
  BE<std::uint32_t> parentGuid;
};
static_assert(sizeof(PanoResource) == kRecordSize);

struct PanoRequestResource {
  BE<std::uint32_t> guid;
};
static_assert(sizeof(PanoRequestResource) == kRequestSize);

// A checked table over loaded bytes.
struct Table {
  const Header* header = nullptr;
  const PanoResource* records = nullptr;
  const PanoRequestResource* adds = nullptr;
  const PanoRequestResource* removes = nullptr;
  std::uint32_t nRecords = 0;
  std::uint32_t nAdds = 0;
  std::uint32_t nRemoves = 0;
};

// The table over `size` bytes at `data` (4-byte aligned); false with a
// message in `error` for a wrong version or counts that do not fit the size.
bool Read(const void* data, std::size_t size, Table* out, char* error, std::size_t errorSize);

}  // namespace TULM::Modules::PanoResourceFormat

#pragma once
// Writer of save-point blobs (big-endian words): the category mask, then per
// persistable a block {key, 0, size n, n data bytes, zero padding to 4}; and
// of the entity data manager's data: the record count, then per chunk {guid
// as four words, sub-id, size n, flags, n bytes, zero padding to 4}. Inline
// so that tests of any subsystem can build them in memory.
#include <cstdint>
#include <vector>

#include "foundation/endian.h"

namespace quillmoor::writers {

struct SavePointBlockDesc {
  std::uint32_t key = 0;
  std::vector<std::uint8_t> data;
  int sizeOverride = -1;  // writes this size instead (damaged blobs)
};

inline std::vector<std::uint8_t> WriteSavePoint(std::uint32_t mask, const std::vector<SavePointBlockDesc>& blocks) {
  using KZ::Endian::big_put;
  std::vector<std::uint8_t> out(4, 0);
  big_put(&out[0], mask, 4);
  for (const SavePointBlockDesc& b : blocks) {
    const std::size_t at = out.size();
    const std::size_t padded = (b.data.size() + 3) & ~std::size_t{3};
    out.resize(at + 12 + padded, 0);
    big_put(&out[at], b.key, 4);
    big_put(&out[at + 8], b.sizeOverride >= 0 ? static_cast<std::uint32_t>(b.sizeOverride)
                                              : static_cast<std::uint32_t>(b.data.size()), 4);
    for (std::size_t i = 0; i < b.data.size(); ++i) out[at + 12 + i] = b.data[i];
  }
  return out;
}

struct EntityDataRecordDesc {
  std::uint32_t guid[4] = {0, 0, 0, 0};
  std::int32_t subID = 0;
  std::uint32_t flags = 1;  // persistable
  std::vector<std::uint8_t> data;
};

inline std::vector<std::uint8_t> WriteEntityData(const std::vector<EntityDataRecordDesc>& records,
                                                 int countOverride = -1) {
  using KZ::Endian::big_put;
  std::vector<std::uint8_t> out(4, 0);
  big_put(&out[0], countOverride >= 0 ? static_cast<std::uint32_t>(countOverride)
                                      : static_cast<std::uint32_t>(records.size()), 4);
  for (const EntityDataRecordDesc& r : records) {
    const std::size_t at = out.size();
    const std::size_t padded = (r.data.size() + 3) & ~std::size_t{3};
    out.resize(at + 28 + padded, 0);
    for (int w = 0; w < 4; ++w) big_put(&out[at + 4 * static_cast<std::size_t>(w)], r.guid[w], 4);
    big_put(&out[at + 16], static_cast<std::uint32_t>(r.subID), 4);
    big_put(&out[at + 20], static_cast<std::uint32_t>(r.data.size()), 4);
    big_put(&out[at + 24], r.flags, 4);
    for (std::size_t i = 0; i < r.data.size(); ++i) out[at + 28 + i] = r.data[i];
  }
  return out;
}

}  // namespace quillmoor::writers

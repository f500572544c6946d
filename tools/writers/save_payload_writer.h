#pragma once
// Writer of the save file's payload: the 440-byte head of five slot entries
// and the 0xA0000-byte body of five slot areas, each holding a save-point
// blob (save_point_writer.h) and zeros. The overrides make damaged payloads
// for the tests and the fuzz seeds. Inline, header-only; the whole file is
// WriteSaveContainer(payload.head, payload.body).
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "savedata/save_file_layout.h"

namespace quillmoor::writers {

struct SavePayloadSlot {
  std::uint32_t slot = 1;  // 1 to 5
  std::string name;
  std::uint32_t secondsPlayed = 0;
  std::uint8_t rank = 0;
  std::uint16_t persistableCount = 0;
  std::vector<std::uint8_t> blob;
  int versionOverride = -1;          // writes this version instead of 14
  bool offsetOverridden = false;     // writes `offsetOverride` as the body offset
  std::int32_t offsetOverride = 0;
  std::int64_t actualSizeOverride = -1;  // writes this uiActualSize instead
};

struct SavePayload {
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> body;
};

inline SavePayload WriteSavePayload(const std::vector<SavePayloadSlot>& slots) {
  namespace P = TULM::Persist;
  using KZ::Endian::big_put;
  SavePayload out;
  out.head.assign(P::kTocHeaderSize, 0);
  out.body.assign(P::kSaveBodySize, 0);
  for (std::uint32_t i = 0; i < P::kNumSaveSlots; ++i) {
    big_put(&out.head[P::kBodyOffsetTable + 4 * i], 0xFFFFFFFFu, 4);
    big_put(&out.head[P::kBodySizeTable + 4 * i], 0, 4);
  }
  for (const SavePayloadSlot& s : slots) {
    if (!P::IsSlotNumber(s.slot)) continue;
    const std::uint32_t i = s.slot - 1;
    std::uint8_t* e = &out.head[i * P::kHeaderInitialBlockSize];
    e[P::kEntryVersion] = static_cast<std::uint8_t>(s.versionOverride >= 0 ? s.versionOverride : P::kSaveVersion);
    for (std::size_t c = 0; c < s.name.size() && c < P::kMaxNameChars; ++c)
      e[P::kEntryName + c] = static_cast<std::uint8_t>(s.name[c]);
    big_put(e + P::kEntrySecondsPlayed, s.secondsPlayed, 4);
    e[P::kEntryPlayerRank] = s.rank;
    e[P::kEntrySlot] = static_cast<std::uint8_t>(s.slot);
    big_put(e + P::kEntryPersistableCount, s.persistableCount, 2);
    const std::uint32_t blobSize = static_cast<std::uint32_t>(s.blob.size() < P::kSlotAreaSize ? s.blob.size()
                                                                                                : P::kSlotAreaSize);
    big_put(e + P::kEntryActualSize,
            s.actualSizeOverride >= 0 ? static_cast<std::uint32_t>(s.actualSizeOverride) : blobSize, 4);
    const std::int32_t offset = s.offsetOverridden ? s.offsetOverride : P::SlotAreaOffset(s.slot);
    big_put(&out.head[P::kBodyOffsetTable + 4 * i], static_cast<std::uint32_t>(offset), 4);
    big_put(&out.head[P::kBodySizeTable + 4 * i], P::kSlotAreaSize, 4);
    const std::size_t area = static_cast<std::size_t>(i) * P::kSlotAreaSize;
    for (std::uint32_t b = 0; b < blobSize; ++b) out.body[area + b] = s.blob[b];
  }
  return out;
}

}  // namespace quillmoor::writers

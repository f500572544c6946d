#pragma once
// The save file's payload (every integer big-endian): a 440-byte head, the
// table of contents of five slots, then a body of five 0x20000-byte areas.
//
// Head (TOCHeaderBlock):
//   0    5 x 80  fileBlockHeaders, one HeaderInitialBlock per slot, slot 1 first
//   400  5 x 4   fileBodyOffset (signed; -1 when the slot has no area)
//   420  5 x 4   fileBodySize (0x20000 with an area, else 0)
// HeaderInitialBlock:
//   0 uiVersion (14 for a save), 1 name[64], 65 padding[3],
//   68 uiSecondsPlayed, 72 uiPlayerRank, 73 uiSlot, 74 uiPersistableCount,
//   76 uiActualSize (bytes of the save-point blob in the area)
// Slot n owns the body area at (n - 1) x 0x20000: the blob, then zeros.
//
// Shared by the memcard handler, the payload writer, the dump and the fuzz
// target, so the layout has one home.
#include <cstddef>
#include <cstdint>

namespace TULM::Persist {

inline constexpr std::uint32_t kNumSaveSlots = 5;
inline constexpr std::uint32_t kTocHeaderSize = 440;
inline constexpr std::uint32_t kSlotAreaSize = 0x20000;
inline constexpr std::uint32_t kSaveBodySize = kNumSaveSlots * kSlotAreaSize;  // 0xA0000
inline constexpr std::uint8_t kSaveVersion = 14;
inline constexpr std::uint32_t kSaveMask = 7;  // categories 1, 2 and 4

inline constexpr std::uint32_t kHeaderInitialBlockSize = 80;
inline constexpr std::uint32_t kBodyOffsetTable = 400;
inline constexpr std::uint32_t kBodySizeTable = 420;
inline constexpr std::uint32_t kEntryVersion = 0;
inline constexpr std::uint32_t kEntryName = 1;
inline constexpr std::uint32_t kEntryNameSize = 64;
inline constexpr std::uint32_t kMaxNameChars = kEntryNameSize - 1;
inline constexpr std::uint32_t kEntrySecondsPlayed = 68;
inline constexpr std::uint32_t kEntryPlayerRank = 72;
inline constexpr std::uint32_t kEntrySlot = 73;
inline constexpr std::uint32_t kEntryPersistableCount = 74;
inline constexpr std::uint32_t kEntryActualSize = 76;

// The body offset that slot n (1 to 5) owns.
constexpr std::int32_t SlotAreaOffset(std::uint32_t slot) {
  return static_cast<std::int32_t>((slot - 1) * kSlotAreaSize);
}
constexpr bool IsSlotNumber(std::uint32_t slot) { return slot >= 1 && slot <= kNumSaveSlots; }
// Whether a head and body of these sizes are the payload; any other sizes
// mean a damaged file.
constexpr bool IsPayloadSized(std::uint32_t headSize, std::uint32_t bodySize) {
  return headSize == kTocHeaderSize && bodySize == kSaveBodySize;
}

// One slot's entry as read from the head. The name always ends within its
// 64 bytes, however the stored bytes look.
struct HeaderInitialBlock {
  std::uint8_t uiVersion = 0;
  char name[kEntryNameSize] = {};
  std::uint32_t uiSecondsPlayed = 0;
  std::uint8_t uiPlayerRank = 0;
  std::uint8_t uiSlot = 0;
  std::uint16_t uiPersistableCount = 0;
  std::uint32_t uiActualSize = 0;
};

// Reading and writing the head's fields; `slot` is 1 to 5 (the caller checks).
HeaderInitialBlock ReadSlotEntry(const std::uint8_t* head, std::uint32_t slot);
// Writes the entry whole; the name is cut to 63 characters and zero-filled.
void WriteSlotEntry(std::uint8_t* head, std::uint32_t slot, const HeaderInitialBlock& entry);
std::int32_t SlotBodyOffset(const std::uint8_t* head, std::uint32_t slot);
std::uint32_t SlotBodySize(const std::uint8_t* head, std::uint32_t slot);
void SetSlotArea(std::uint8_t* head, std::uint32_t slot, std::int32_t offset, std::uint32_t size);

// A new head: all entries zero, every slot without an area.
void InitEmptyHead(std::uint8_t head[kTocHeaderSize]);

// Whether the slot holds a save that may be listed and loaded: version 14,
// its area where slot n's area lies, and a blob that fits the area.
bool SlotHoldsSave(const std::uint8_t* head, std::uint32_t slot);

// The blob a valid slot holds, inside `body`: false (and nothing set) when
// the payload is not 440 / 0xA0000 bytes or the slot holds no save.
bool SlotBlob(const std::uint8_t* head, std::uint32_t headSize, const std::uint8_t* body, std::uint32_t bodySize,
              std::uint32_t slot, const std::uint8_t** blob, std::uint32_t* blobSize);

// What the merge writes into a slot for a save.
struct SlotSave {
  std::uint32_t slot = 0;
  const char* name = nullptr;  // null: empty
  std::uint8_t rank = 0;
  std::uint16_t persistableCount = 0;
  std::uint32_t secondsPlayed = 0;
  const std::uint8_t* blob = nullptr;
  std::uint32_t blobSize = 0;
};

enum class SlotWriteResult {
  kOk,
  kBadSlot,      // not 1 to 5; nothing written
  kBlobTooLarge  // the blob does not fit the area; nothing written
};

// Writes a save into the slot's entry and area of a payload already sized
// 440 / 0xA0000; `hadSave` tells whether the slot held a save before. A blob
// larger than the area changes neither head nor body.
SlotWriteResult WriteSaveIntoSlot(std::uint8_t* head, std::uint8_t* body, const SlotSave& save, bool* hadSave);
// Empties the slot: entry zeros, area zeros, offset -1, size 0.
SlotWriteResult DeleteSlot(std::uint8_t* head, std::uint8_t* body, std::uint32_t slot);

}  // namespace TULM::Persist

/*
 * Reads and writes the head and the slot areas of a save payload in place, in buffers that the
 * caller owns and has sized. A slot is described three times in the head, by its entry, its body
 * offset and its body size, and WriteSaveIntoSlot and DeleteSlot change all three together with
 * the slot's area. Readers go through SlotHoldsSave first, and SlotBlob hands out a pointer into
 * the body only when that test passes. No state is kept between calls.
 */
#include "savedata/save_file_layout.h"

#include <cstring>

#include "foundation/endian.h"

namespace TULM::Persist {
namespace {
using KZ::Endian::big_get;
using KZ::Endian::big_put;

// Slot 3's entry starts at (3 - 1) x 80 = byte 160. Slot 0 would wrap the unsigned subtraction, so
// the number has to be in range already.
std::uint8_t* Entry(std::uint8_t* head, std::uint32_t slot) { return head + (slot - 1) * kHeaderInitialBlockSize; }
const std::uint8_t* Entry(const std::uint8_t* head, std::uint32_t slot) {
  return head + (slot - 1) * kHeaderInitialBlockSize;
}
}  // namespace

HeaderInitialBlock ReadSlotEntry(const std::uint8_t* head, std::uint32_t slot) {
  const std::uint8_t* e = Entry(head, slot);
  HeaderInitialBlock out;
  out.uiVersion = e[kEntryVersion];
  // Copies at most 63 characters; the last byte of out.name keeps its initial zero, which ends a
  // stored name that has no terminator.
  for (std::uint32_t i = 0; i < kMaxNameChars && e[kEntryName + i] != 0; ++i)
    out.name[i] = static_cast<char>(e[kEntryName + i]);
  out.uiSecondsPlayed = big_get(e + kEntrySecondsPlayed, 4);
  out.uiPlayerRank = e[kEntryPlayerRank];
  out.uiSlot = e[kEntrySlot];
  out.uiPersistableCount = static_cast<std::uint16_t>(big_get(e + kEntryPersistableCount, 2));
  out.uiActualSize = big_get(e + kEntryActualSize, 4);
  return out;
}

void WriteSlotEntry(std::uint8_t* head, std::uint32_t slot, const HeaderInitialBlock& entry) {
  std::uint8_t* e = Entry(head, slot);
  // Clears the padding and the whole name field first, so the end of a longer earlier name does
  // not survive.
  std::memset(e, 0, kHeaderInitialBlockSize);
  e[kEntryVersion] = entry.uiVersion;
  for (std::uint32_t i = 0; i < kMaxNameChars && entry.name[i] != 0; ++i)
    e[kEntryName + i] = static_cast<std::uint8_t>(entry.name[i]);
  big_put(e + kEntrySecondsPlayed, entry.uiSecondsPlayed, 4);
  e[kEntryPlayerRank] = entry.uiPlayerRank;
  e[kEntrySlot] = entry.uiSlot;
  big_put(e + kEntryPersistableCount, entry.uiPersistableCount, 2);
  big_put(e + kEntryActualSize, entry.uiActualSize, 4);
}

std::int32_t SlotBodyOffset(const std::uint8_t* head, std::uint32_t slot) {
  // The cast turns a stored 0xFFFFFFFF back into -1.
  return static_cast<std::int32_t>(big_get(head + kBodyOffsetTable + 4 * (slot - 1), 4));
}

std::uint32_t SlotBodySize(const std::uint8_t* head, std::uint32_t slot) {
  return big_get(head + kBodySizeTable + 4 * (slot - 1), 4);
}

void SetSlotArea(std::uint8_t* head, std::uint32_t slot, std::int32_t offset, std::uint32_t size) {
  big_put(head + kBodyOffsetTable + 4 * (slot - 1), static_cast<std::uint32_t>(offset), 4);
  big_put(head + kBodySizeTable + 4 * (slot - 1), size, 4);
}

void InitEmptyHead(std::uint8_t head[kTocHeaderSize]) {
  std::memset(head, 0, kTocHeaderSize);
  // A zero offset is slot 1's real area, so clearing the head is not enough to mark a slot as
  // empty.
  for (std::uint32_t slot = 1; slot <= kNumSaveSlots; ++slot) SetSlotArea(head, slot, -1, 0);
}

bool SlotHoldsSave(const std::uint8_t* head, std::uint32_t slot) {
  // Comes first because a number out of range would address bytes outside the table.
  if (!IsSlotNumber(slot)) return false;
  const std::uint8_t* e = Entry(head, slot);
  // The offset must be the one derived from the slot number, 0x40000 for slot 3, so a damaged head
  // cannot lead a reader elsewhere in the body.
  return e[kEntryVersion] == kSaveVersion && SlotBodyOffset(head, slot) == SlotAreaOffset(slot) &&
         big_get(e + kEntryActualSize, 4) <= kSlotAreaSize;
}

bool SlotBlob(const std::uint8_t* head, std::uint32_t headSize, const std::uint8_t* body, std::uint32_t bodySize,
              std::uint32_t slot, const std::uint8_t** blob, std::uint32_t* blobSize) {
  // SlotHoldsSave reads the head, so the pointers and sizes are tested before it.
  if (head == nullptr || body == nullptr || !IsPayloadSized(headSize, bodySize) || !SlotHoldsSave(head, slot))
    return false;
  *blob = body + SlotAreaOffset(slot);
  *blobSize = big_get(Entry(head, slot) + kEntryActualSize, 4);
  return true;
}

SlotWriteResult WriteSaveIntoSlot(std::uint8_t* head, std::uint8_t* body, const SlotSave& save, bool* hadSave) {
  if (!IsSlotNumber(save.slot)) return SlotWriteResult::kBadSlot;
  // Checked before anything is touched, so a blob that cannot be stored
  // leaves the file as it was.
  if (save.blobSize > kSlotAreaSize) return SlotWriteResult::kBlobTooLarge;
  const std::uint8_t* old = Entry(head, save.slot);
  // Has to run before the entry and the offset are overwritten below. It asks less than
  // SlotHoldsSave: any offset of 0 or more will do.
  if (hadSave != nullptr) *hadSave = SlotBodyOffset(head, save.slot) >= 0 && old[kEntryVersion] == kSaveVersion;

  HeaderInitialBlock entry;
  entry.uiSecondsPlayed = save.secondsPlayed;
  entry.uiPersistableCount = save.persistableCount;
  entry.uiSlot = static_cast<std::uint8_t>(save.slot);
  entry.uiPlayerRank = save.rank;
  if (save.name != nullptr) {
    for (std::uint32_t i = 0; i < kMaxNameChars && save.name[i] != 0; ++i) entry.name[i] = save.name[i];
  }
  entry.uiVersion = kSaveVersion;
  entry.uiActualSize = save.blobSize;
  WriteSlotEntry(head, save.slot, entry);

  const std::int32_t offset = SlotAreaOffset(save.slot);
  SetSlotArea(head, save.slot, offset, kSlotAreaSize);
  std::uint8_t* area = body + offset;
  // save.blob may be null when the size is 0, and memcpy must not be given a null pointer even for
  // no bytes.
  if (save.blobSize != 0) std::memcpy(area, save.blob, save.blobSize);
  std::memset(area + save.blobSize, 0, kSlotAreaSize - save.blobSize);
  return SlotWriteResult::kOk;
}

SlotWriteResult DeleteSlot(std::uint8_t* head, std::uint8_t* body, std::uint32_t slot) {
  if (!IsSlotNumber(slot)) return SlotWriteResult::kBadSlot;
  std::memset(Entry(head, slot), 0, kHeaderInitialBlockSize);
  // Only the slot's own area is cleared, whatever offset the head held: a
  // damaged offset or size must not reach outside the body.
  if (SlotBodyOffset(head, slot) >= 0) std::memset(body + SlotAreaOffset(slot), 0, kSlotAreaSize);
  // Must follow the offset test above, which needs the old value.
  SetSlotArea(head, slot, -1, 0);
  return SlotWriteResult::kOk;
}

}  // namespace TULM::Persist

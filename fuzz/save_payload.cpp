// Fuzz target for the save payload's head and slot reader: the input is a
// 440-byte head followed by the bytes of one slot area, which are laid at
// the start of all five areas of a 0xA0000-byte body (an input shorter than
// the head is a head of the wrong size). A slot the reader accepts has its
// blob inside its own area; saving into a slot and deleting it keep the
// other slots as they were.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/save_point.h"
#include "savedata/save_file_layout.h"
#include "fuzz_check.h"

namespace {
using qmfuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace P = TULM::Persist;
  const std::uint32_t headSize = size < P::kTocHeaderSize ? static_cast<std::uint32_t>(size) : P::kTocHeaderSize;
  std::vector<std::uint8_t> head(P::kTocHeaderSize, 0);
  if (headSize != 0) std::memcpy(head.data(), data, headSize);
  std::vector<std::uint8_t> body(P::kSaveBodySize, 0);
  const std::size_t rest = size - headSize;
  const std::size_t areaBytes = rest < P::kSlotAreaSize ? rest : P::kSlotAreaSize;
  for (std::uint32_t slot = 1; slot <= P::kNumSaveSlots && areaBytes != 0; ++slot)
    std::memcpy(body.data() + P::SlotAreaOffset(slot), data + headSize, areaBytes);

  bool valid[P::kNumSaveSlots + 1] = {};
  for (std::uint32_t slot = 0; slot <= P::kNumSaveSlots + 1; ++slot) {
    const std::uint8_t* blob = nullptr;
    std::uint32_t blobSize = 0;
    const bool ok = P::SlotBlob(head.data(), headSize, body.data(), P::kSaveBodySize, slot, &blob, &blobSize);
    if (slot == 0 || slot > P::kNumSaveSlots || headSize != P::kTocHeaderSize) {
      Check(!ok);
      continue;
    }
    valid[slot] = ok;
    if (!ok) continue;
    Check(blob == body.data() + P::SlotAreaOffset(slot));
    Check(blobSize <= P::kSlotAreaSize);
    (void)TULM::Framework::SavePoint::IsWellFormed(blob, blobSize);
    const P::HeaderInitialBlock e = P::ReadSlotEntry(head.data(), slot);
    Check(std::memchr(e.name, 0, sizeof e.name) != nullptr);
  }
  if (headSize != P::kTocHeaderSize) return 0;

  // A save into slot 1 and a delete of slot 2 leave the other slots' entries and areas alone.
  const std::uint8_t blob[8] = {0, 0, 0, 7, 1, 2, 3, 4};
  std::vector<std::uint8_t> h = head, b = body;
  P::SlotSave save;
  save.slot = 1;
  save.name = "fuzz";
  save.blob = blob;
  save.blobSize = sizeof blob;
  Check(P::WriteSaveIntoSlot(h.data(), b.data(), save, nullptr) == P::SlotWriteResult::kOk);
  Check(P::SlotHoldsSave(h.data(), 1));
  Check(P::DeleteSlot(h.data(), b.data(), 2) == P::SlotWriteResult::kOk);
  Check(!P::SlotHoldsSave(h.data(), 2));
  for (std::uint32_t slot = 3; slot <= P::kNumSaveSlots; ++slot) {
    Check(P::SlotHoldsSave(h.data(), slot) == valid[slot]);
    Check(std::memcmp(h.data() + (slot - 1) * P::kHeaderInitialBlockSize,
                      head.data() + (slot - 1) * P::kHeaderInitialBlockSize, P::kHeaderInitialBlockSize) == 0);
    Check(std::memcmp(b.data() + P::SlotAreaOffset(slot), body.data() + P::SlotAreaOffset(slot), P::kSlotAreaSize) ==
          0);
  }
  return 0;
}

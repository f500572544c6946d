/*
 * A UI container is assembled as a run of tagged blocks: a bare head, then title, image, constants
 * and, if there are shapes, their rendering units. PutBlock appends each block and fills in its
 * size afterwards, while PaddedFillRecords prepares the data of one unit. Padding is measured from
 * the start of the buffer being filled, so alignment holds because each block and unit ends on a
 * 4-byte boundary.
 */
#include "ui_container_writer.h"

#include "uiplayer/game/render_fill_records.h"
#include "uiplayer/game/ui_container_format.h"

namespace quillmoor::writers {

namespace F = TULM::Vyx::UixFormat;

namespace {

void Put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

// Overwrites four bytes that must already exist; the buffer is not grown.
void Set32(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void Pad4(std::vector<std::uint8_t>* out) {
  while (out->size() % F::kPayloadAlignment != 0) out->push_back(0);
}

// A block: tag, size (set once the payload is in), payload, padding.
void PutBlock(std::vector<std::uint8_t>* out, std::uint32_t tag, const std::vector<std::uint8_t>& payload) {
  const std::size_t start = out->size();
  Put32(out, tag);
  Put32(out, 0);
  out->insert(out->end(), payload.begin(), payload.end());
  Pad4(out);
  // The size covers the 8-byte head, the payload and the padding: 5 payload bytes give 8 + 5 + 3 =
  // 16.
  Set32(out, start + 4, static_cast<std::uint32_t>(out->size() - start));
}

// The unit's fill records with the last one padded to 4 bytes (its length
// counts the padding, which follows its end word), so every sub-block and
// the block's end stay 4-aligned.
std::vector<std::uint8_t> PaddedFillRecords(const std::vector<UiFillRecordDesc>& records) {
  std::vector<std::uint8_t> data = WriteUiFillRecords(records);
  if (data.empty() || data.size() % F::kPayloadAlignment == 0) return data;
  std::size_t last = 0;
  // Each record starts with its own big-endian length, which has to be its full, nonzero size for
  // the walk to land on the next record. Records of 12 and 10 bytes leave last at 12; padding then
  // grows the data from 22 to 24 and the last length from 10 to 12.
  for (std::size_t at = 0; at < data.size();) {
    last = at;
    at += (std::size_t{data[at]} << 24) | (std::size_t{data[at + 1]} << 16) | (std::size_t{data[at + 2]} << 8) | data[at + 3];
  }
  Pad4(&data);
  Set32(&data, last + TULM::Vyx::FillRecord::kLength, static_cast<std::uint32_t>(data.size() - last));
  return data;
}

}  // namespace

std::vector<std::uint8_t> WriteUiContainer(const UiContainerDesc& desc) {
  std::vector<std::uint8_t> out;
  Put32(&out, F::kTagContainer);
  // The first block counts just its own head, not the blocks that follow, so it is never updated.
  Put32(&out, F::kBlockHeadSize);
  std::vector<std::uint8_t> title(desc.title.begin(), desc.title.end());
  // The terminating zero belongs to the payload, so an empty title still has one byte before
  // padding.
  title.push_back(0);
  PutBlock(&out, F::kTagTitle, title);
  PutBlock(&out, F::kTagImage, desc.image);
  PutBlock(&out, F::kTagConstants, desc.table);
  if (!desc.units.empty()) {
    std::vector<std::uint8_t> units;
    for (const UiRenderingUnit& unit : desc.units) {
      const std::vector<std::uint8_t> data = PaddedFillRecords(unit.records);
      Put32(&units, unit.character);
      // The unit's size includes its head, so a shape without records gets kUnitHeadSize alone.
      Put32(&units, static_cast<std::uint32_t>(F::kUnitHeadSize + data.size()));
      units.insert(units.end(), data.begin(), data.end());
    }
    PutBlock(&out, F::kTagRenderingUnits, units);
  }
  return out;
}

}  // namespace quillmoor::writers

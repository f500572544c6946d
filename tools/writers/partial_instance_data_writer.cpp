/*
 * Lays out optional byte buffers as one block: a count, an offset per buffer, then a record and
 * data for each buffer present. The block grows as buffers are added, and each offset is filled in
 * afterwards.
 */
#include "writers/partial_instance_data_writer.h"

#include "framework/core/graphics/partial_instance.h"

namespace quillmoor::writers {

namespace {

// Overwrites four existing bytes, highest first: 0x01020304 becomes 01 02 03 04.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

std::vector<std::uint8_t> WritePartialInstanceData(const PartialInstanceBuffers& buffers) {
  namespace F = TULM::PartialInstance::BlindDataFormat;
  std::size_t at = F::kCountBytes + F::kOffsetBytes * buffers.size();
  std::vector<std::uint8_t> out(at, 0);
  Put32(out, 0, static_cast<std::uint32_t>(buffers.size()));
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    // The slot keeps its zero offset.
    if (!buffers[i]) continue;
    const std::vector<std::uint8_t>& bytes = *buffers[i];
    at = out.size();
    out.resize(at + F::kBufferRecordBytes + bytes.size(), 0);
    Put32(out, F::kCountBytes + F::kOffsetBytes * i, static_cast<std::uint32_t>(at));
    const std::size_t data = at + F::kBufferRecordBytes;
    // A present but empty buffer still gets a record, with data offset 0.
    Put32(out, at, bytes.empty() ? 0 : static_cast<std::uint32_t>(data));
    Put32(out, at + 4, static_cast<std::uint32_t>(bytes.size()));
    Put32(out, at + 8, static_cast<std::uint32_t>(bytes.size()));
    for (std::size_t k = 0; k < bytes.size(); ++k) out[data + k] = bytes[k];
  }
  return out;
}

}  // namespace quillmoor::writers

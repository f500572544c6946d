/*
 * Builds a mesh image in two passes: the first fixes the offset and size of each record, the
 * second writes the records and turns pointer targets into offsets, which needs the places of
 * later records too. The positions of the pointer words are collected on the way, sorted and
 * packed by EncodeMeshImagePatchTable. Header, body and table are then joined; image words are
 * big-endian.
 */
#include "writers/mesh_image_writer.h"

#include <algorithm>

#include "framework/core/graphics/mesh_image_format.h"

namespace writers {
namespace {

namespace mi = TULM::MeshImage;

void PutBe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

std::vector<std::uint8_t> EncodeMeshImagePatchTable(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> out;
  std::uint32_t previous = 0;
  for (std::uint32_t w : words) {
    const std::uint32_t d = w - previous;
    previous = w;
    if (d <= mi::kDeltaByteMax) {
      out.push_back(static_cast<std::uint8_t>(d));
    } else if (d < mi::kDeltaPairStep * (mi::kDeltaPairLast - mi::kDeltaByteMax + 1)) {
      // The bound above keeps this first byte at or below kDeltaPairLast; the second byte holds
      // the remainder of the division by the step.
      out.push_back(static_cast<std::uint8_t>(mi::kDeltaByteMax + d / mi::kDeltaPairStep));
      out.push_back(static_cast<std::uint8_t>(d % mi::kDeltaPairStep));
    } else {
      const int bytes = d <= 0xFFFF ? 2 : (d <= 0xFFFFFF ? 3 : 4);
      out.push_back(bytes == 2 ? mi::kDelta16 : (bytes == 3 ? mi::kDelta24 : mi::kDelta32));
      // Low byte first, unlike the words of the image: a three-byte delta 0x012345 is stored as 45
      // 23 01.
      for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(d >> (8 * k)));
    }
  }
  out.push_back(mi::kEnd);
  return out;
}

std::vector<std::uint8_t> WriteMeshImage(const MeshImageDesc& desc) {
  // Record offsets: each after the last, chip data and textures on 32-byte offsets.
  std::vector<std::uint32_t> offsets, sizes;
  std::uint32_t at = 0;
  for (const MeshImageRecordDesc& r : desc.records) {
    const std::uint32_t bytes =
        mi::kRecordHeaderBytes + static_cast<std::uint32_t>((r.fields.size() + 3) / 4 * 4);
    // The pad puts the record header just before an aligned offset, so that the fields, not the
    // header, start on it. The record before grows by the pad, which keeps the records free of
    // gaps; a first record has none before it and stays at 0.
    if (mi::FieldsOn32Bytes(r.kind) && !sizes.empty()) {
      const std::uint32_t want = mi::kChipDataAlignment - mi::kRecordHeaderBytes;
      const std::uint32_t pad =
          (want + mi::kChipDataAlignment - at % mi::kChipDataAlignment) % mi::kChipDataAlignment;
      sizes.back() += pad;
      at += pad;
    }
    offsets.push_back(at);
    sizes.push_back(bytes);
    at += bytes;
  }
  const std::uint32_t bodySize = at;
  std::vector<std::uint8_t> body(bodySize, 0);
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < desc.records.size(); ++i) {
    const MeshImageRecordDesc& r = desc.records[i];
    PutBe32(body, offsets[i], r.kind);
    PutBe32(body, offsets[i] + 4, sizes[i]);
    std::copy(r.fields.begin(), r.fields.end(), body.begin() + offsets[i] + mi::kRecordHeaderBytes);
    for (const auto& [field, target] : r.pointers) {
      const std::uint32_t word = offsets[i] + mi::kRecordHeaderBytes + field;
      PutBe32(body, word, target < offsets.size() ? offsets[target] : 0xFFFFFFF0u);
      words.push_back(word / 4);
    }
  }
  // The encoder takes unsigned differences between neighbours, so the indices must rise.
  std::sort(words.begin(), words.end());
  const std::vector<std::uint8_t> table = EncodeMeshImagePatchTable(words);
  std::vector<std::uint8_t> image(mi::kHeaderBytes + body.size() + table.size(), 0);
  PutBe32(image, mi::kSignatureAt, mi::kSignature);
  // Counted from the start of the image, while record offsets count from the start of the body.
  PutBe32(image, mi::kPatchTableAt, mi::kHeaderBytes + bodySize);
  auto offsetOf = [&](std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < offsets.size() ? offsets[index] : mi::kNone;
  };
  PutBe32(image, mi::kDictionaryAt, offsetOf(desc.dictionary));
  PutBe32(image, mi::kClumpAt, offsetOf(desc.clump));
  std::copy(body.begin(), body.end(), image.begin() + mi::kHeaderBytes);
  std::copy(table.begin(), table.end(), image.begin() + static_cast<std::ptrdiff_t>(mi::kHeaderBytes + body.size()));
  return image;
}

}  // namespace writers

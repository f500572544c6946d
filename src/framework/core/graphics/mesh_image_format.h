#pragma once
// Layout of mesh images (resources of type "TULM_MESH"), shared by the
// loader and the writer of tools/ (docs/formats/mesh_image.md): a 16-byte
// big-endian header, the body of records, and the patch table that lists
// the body's pointer words.
#include <cstdint>

namespace TULM::MeshImage {

inline constexpr std::uint32_t kSignature = 0xE9B66DEC;
inline constexpr std::uint32_t kHeaderBytes = 16;
inline constexpr std::uint32_t kSignatureAt = 0;
inline constexpr std::uint32_t kPatchTableAt = 4;  // from the image start
inline constexpr std::uint32_t kDictionaryAt = 8;  // from the body start, kNone for none
inline constexpr std::uint32_t kClumpAt = 12;      // from the body start, kNone for none
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Patch-table entries by their first byte b: 0-239 a delta of b; 240-251 a
// delta of 240 (b - 239) plus the next byte; 252, 253 and 254 a delta in the
// next 2, 3 or 4 bytes, little-endian; 255 ends the table.
inline constexpr std::uint8_t kDeltaByteMax = 239;
inline constexpr std::uint8_t kDeltaPairFirst = 240;
inline constexpr std::uint8_t kDeltaPairLast = 251;
inline constexpr std::uint32_t kDeltaPairStep = 240;
inline constexpr std::uint8_t kDelta16 = 252;
inline constexpr std::uint8_t kDelta24 = 253;
inline constexpr std::uint8_t kDelta32 = 254;
inline constexpr std::uint8_t kEnd = 255;

// The body: records one after another, each on a 4-byte boundary, each a
// big-endian kind and byte size (the eight header bytes included, a
// multiple of 4) followed by its fields. Pointers are body offsets of
// records, in words the patch table lists.
inline constexpr std::uint32_t kRecordHeaderBytes = 8;
enum RecordKind : std::uint32_t {
  kRecordClump = 1,
  kRecordFrame = 2,
  kRecordAtomic = 3,
  kRecordGeometry = 4,
  kRecordMaterial = 5,
  kRecordShader = 6,
  kRecordSkin = 7,
  kRecordMorph = 8,
  kRecordChipData = 9,  // display lists and vertex arrays, on 32-byte body offsets
  kRecordUVDictionary = 10,
  kRecordUVAnimation = 11,
  kRecordTintTable = 12,
  kRecordSwapTable = 13,
  kRecordKinds = 14,  // kinds are below this
};
inline constexpr std::uint32_t kChipDataAlignment = 32;

}  // namespace TULM::MeshImage

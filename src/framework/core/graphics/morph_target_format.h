#pragma once
// Layout of the morph-target chunk (id 0xC392, a geometry extension), in
// the console's byte order (big-endian) as stored, shared by the chunk
// reader and the writer of tools/.
//
// The record: version (s32), present flag (u32). With data: the 80-byte
// serialized record (twenty 32-bit words: counts, and for each array a word
// that is 0 when absent and anything else when present), the leading
// padding, the morph-target keys, then (version 6 and later, with a part
// table) the part slots and each present part's 28-byte record followed by
// its vertex indices, morph indices, morph counts and morph entries (32
// bytes each), then the original vertices and normals (3 floats a vertex),
// the compressed-index mapping, three arrays carried for another platform
// and the trailing padding. The two paddings add up to 16 bytes.
#include <cstdint>

namespace TULM::Framework::MorphChunk {

inline constexpr std::int32_t kVersion = 7;           // constructed and written
inline constexpr std::int32_t kFirstPartVersion = 6;  // versions with a part table
inline constexpr std::uint32_t kRecordBytes = 8;
inline constexpr std::uint32_t kDataBytes = 80;
inline constexpr std::uint32_t kPartBytes = 28;
inline constexpr std::uint32_t kMorphVertexBytes = 32;
inline constexpr std::uint32_t kPaddingTotal = 16;

// Word offsets of the serialized record.
inline constexpr std::uint32_t kNumMorphTargetsAt = 0;
inline constexpr std::uint32_t kNumVerticesAt = 4;
inline constexpr std::uint32_t kNumTexCoordsAt = 8;
inline constexpr std::uint32_t kGeometryAt = 12;
inline constexpr std::uint32_t kNumPartsAt = 16;
inline constexpr std::uint32_t kPartInfoAt = 20;
inline constexpr std::uint32_t kMorphTargetHashAt = 24;
inline constexpr std::uint32_t kTotalGeometriesAt = 28;
inline constexpr std::uint32_t kOriginalVerticesAt = 32;
inline constexpr std::uint32_t kOriginalNormalsAt = 36;
inline constexpr std::uint32_t kIndexMappingAt = 40;
inline constexpr std::uint32_t kOtherVertexIndexAt = 44;
inline constexpr std::uint32_t kNumOtherBinariesAt = 48;
inline constexpr std::uint32_t kOtherBinaryVertexAt = 52;
inline constexpr std::uint32_t kOtherBinaryMaterialAt = 56;
inline constexpr std::uint32_t kTempIndexAt = 60;
inline constexpr std::uint32_t kPadAt = 64;      // two words
inline constexpr std::uint32_t kPadSizeAt = 72;  // two s32

// Word offsets of a part record.
inline constexpr std::uint32_t kPartNumVerticesAt = 0;
inline constexpr std::uint32_t kPartVertexIndicesAt = 4;
inline constexpr std::uint32_t kPartMorphCountsAt = 8;
inline constexpr std::uint32_t kPartMorphVerticesAt = 12;
inline constexpr std::uint32_t kPartNumMorphsAt = 16;
inline constexpr std::uint32_t kPartMorphIndicesAt = 20;
inline constexpr std::uint32_t kPartStateAt = 24;

// A present array's word as the writer stores it.
inline constexpr std::uint32_t kPresent = 1;

}  // namespace TULM::Framework::MorphChunk

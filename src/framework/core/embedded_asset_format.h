#pragma once
// Layout of the embedded-asset stream chunks (payload after the engine chunk
// header; every word big-endian). Shared by the resource manager's readers
// and the writer in tools/writers.
//
// 0x716:  u32 H; header block of H bytes {u32 L1, name[L1] (zero-terminated,
//         padding included), id[16], u32 L2, type name[L2] (zero-terminated),
//         u32 L3, block[L3], u32 L4, block[L4], u32 word, u32 data size, ...};
//         the asset data follows the header block.
// 0x723:  u32 H; header block of H bytes {id[16], u32 type id, u32 data size,
//         name (zero-terminated)}; the asset data follows the header block.
#include <cstdint>

namespace PXD::EmbeddedAssetFormat {

inline constexpr std::uint32_t kChunkType = 0x716;
inline constexpr std::uint32_t kCompactChunkType = 0x723;

inline constexpr std::uint32_t kWordSize = 4;
inline constexpr std::uint32_t kGuidSize = 16;
// Bytes of the length word H in front of the header block.
inline constexpr std::uint32_t kHeaderLengthSize = 4;
// Compact header block: id, type id and data size before the name.
inline constexpr std::uint32_t kCompactFixedSize = kGuidSize + 2 * kWordSize;

}  // namespace PXD::EmbeddedAssetFormat

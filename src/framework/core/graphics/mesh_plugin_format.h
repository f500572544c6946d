#pragma once
// Layout of the mesh plug-in's stream chunks (id 0xC316) in engine streams,
// little-endian, shared by the chunk readers and the writers of tools/.
#include <cstdint>

namespace TULM::Framework::MeshChunk {

// Geometry chunk: version 1, then flags (u16), a pad (u16), priority (u8),
// stream-info flags (u8), a pad (u16), and with stream-info bit 0 a
// bounding box of six floats. A first word other than 1 is the older record
// of four bytes b0 b1 b2 b3 alone: priority b1, flags b3 + 256 b2.
inline constexpr std::uint32_t kGeometryVersion = 1;
inline constexpr std::uint32_t kGeometryFlagsAt = 4;
inline constexpr std::uint32_t kGeometryPriorityAt = 8;
inline constexpr std::uint32_t kGeometryStreamInfoAt = 9;
inline constexpr std::uint32_t kGeometryBytes = 12;
inline constexpr std::uint8_t kGeometryHasBox = 0x01;
inline constexpr std::uint32_t kGeometryBoxBytes = 24;
inline constexpr std::uint32_t kGeometryOldBytes = 4;

// Clump chunk: version (int32, 1), flags (u8); with the tint-table flag three
// counts (u8) and the tint entries of groups 0, 1, 2 (int32 key, r, g, b, a);
// with the swap-table flag three counts and the swap entries (int32 key,
// int32 texture name hash).
inline constexpr std::int32_t kClumpVersion = 1;
inline constexpr std::uint32_t kClumpHeaderBytes = 5;
inline constexpr std::uint32_t kClumpCountsBytes = 3;
inline constexpr std::uint32_t kClumpEntryBytes = 8;
inline constexpr std::uint8_t kClumpTintTable = 0x04;  // the clump flags that bring the tables
inline constexpr std::uint8_t kClumpSwapTable = 0x08;

}  // namespace TULM::Framework::MeshChunk

#pragma once
// Byte layout of attribute packets, shared by the reader (attribute_packet.h)
// and the writer (tools/writers/attribute_packet_writer.h). All multi-byte
// values are big-endian.
//
// A packet image starts with 16 bytes of run-time fields (written zero; the
// host keeps those fields in the CAttributePacket record instead), then the
// flags byte at 16.
//   chunked form: 3 pad bytes, then from 20 a list of chunks {u32 size, u32 type,
//                 data}, size counting the 8 header bytes; a size of 0 (4 bytes)
//                 ends the list.
//   compact form: {u8 flags, u8 spawnMask, u8 R, u8 N, s32 guid offset,
//                 u32 class id, s32 x R resource offsets, u32 x N block offsets},
//                 every offset counted from its own position; per-class block
//                 {u32 class id, u16 n, ceil(n/8) zero bits, pad to 4, words}.
#include <cstdint>

namespace PXD::AttributePacketFormat {

inline constexpr std::uint32_t kRunTimeHeadSize = 16;
inline constexpr std::uint32_t kFlagsOffset = 16;
inline constexpr std::uint8_t kFlagCompact = 0x01;
inline constexpr std::uint8_t kFlagDynamic = 0x04;

// Chunked form.
inline constexpr std::uint32_t kFirstChunkOffset = 20;
inline constexpr std::uint32_t kChunkHeaderSize = 8;
inline constexpr std::uint32_t kTerminatorSize = 4;
inline constexpr std::uint32_t kChunkCreateClass = 0x20000000;
inline constexpr std::uint32_t kChunkInstanceId = 0x40000000;
inline constexpr std::uint32_t kChunkClassSection = 0x80000000;
inline constexpr std::uint32_t kGuidSize = 16;
inline constexpr std::uint32_t kInstanceIdChunkSize = kChunkHeaderSize + kGuidSize;

// Compact form.
inline constexpr std::uint32_t kCompactSpawnMaskOffset = 17;
inline constexpr std::uint32_t kCompactNumResOffset = 18;
inline constexpr std::uint32_t kCompactNumBlocksOffset = 19;
inline constexpr std::uint32_t kCompactGuidOffset = 20;
inline constexpr std::uint32_t kCompactBehaviorIdOffset = 24;
inline constexpr std::uint32_t kCompactTablesOffset = 28;
inline constexpr std::uint32_t kBlockHeaderSize = 6;  // u32 class id, u16 n
inline constexpr std::uint16_t kCompactTag = 0x25E3;

// The class section that lists attached resources (command id 0, 16-byte id).
inline constexpr const char kSystemCommandsName[] = "CSystemCommands";

constexpr std::uint32_t RoundUp4(std::uint32_t n) { return (n + 3u) & ~3u; }
// Class-name chunks take 2 x (length + 9) bytes rounded up to 4, more than the
// name needs; the data depend on this size, so it is kept.
constexpr std::uint32_t ClassChunkSize(std::uint32_t nameLength) { return RoundUp4(2u * (nameLength + 9u)); }
constexpr std::uint32_t CommandChunkSize(std::uint32_t dataLength) { return RoundUp4(dataLength + kChunkHeaderSize); }
constexpr std::uint32_t ZeroBitBytes(std::uint32_t numAttrs) { return (numAttrs + 7u) / 8u; }

}  // namespace PXD::AttributePacketFormat

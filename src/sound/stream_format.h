#pragma once
// Layout of sound stream files, shared by the library's chunk parser and the
// project's stream writer.
//
// A stream is a sequence of chunks: a 4-byte id in file order and a 4-byte
// little-endian size that counts the 8-byte head, then the payload. A header
// chunk (SCHl) holds a patch in native ("PT") or generic ("GSTR") tagged form
// from offset 8 (layout in bank_format.h); data chunks (SCDl) hold, from
// offset 8, the frame count (big-endian) for every channel, one big-endian
// offset per channel, and the channels' sample data, channel i's from
// offset 12 + 4 x channels + offset i; the end chunk (SCEl) closes the
// stream. Any other chunk is skipped.
#include <cstddef>
#include <cstdint>

namespace snd_stream {

// Ids as read big-endian from the first four bytes.
inline constexpr std::uint32_t kHeaderId = 0x5343486C;  // "SCHl"
inline constexpr std::uint32_t kDataId = 0x5343446C;    // "SCDl"
inline constexpr std::uint32_t kEndId = 0x5343456C;     // "SCEl"
// The end chunk's id as the streamer reads chunk ids (little-endian).
inline constexpr std::uint32_t kEndIdLittle = 0x6C454353;

inline constexpr std::uint32_t kChunkHeadBytes = 8;
inline constexpr std::uint32_t kPatchOffset = 8;         // header chunk: the patch
inline constexpr std::uint32_t kFramesOffset = 8;        // data chunk: frame count
inline constexpr std::uint32_t kChannelOffsetsOffset = 12;  // data chunk: per-channel offsets
inline constexpr int kMaxChannels = 6;

// The generic patch form's version bytes as the writer stores them.
inline constexpr std::uint8_t kGenericMajor = 1, kGenericMinor = 0, kGenericPatch = 0;

// Where channel data starts in a data chunk of `channels` channels.
constexpr std::uint32_t DataStart(int channels) { return kChannelOffsetsOffset + 4u * static_cast<std::uint32_t>(channels); }

// Sample representations a stream header names (tag 160).
inline constexpr std::int32_t kRepVorne = 4;
inline constexpr std::int32_t kRepPcm16 = 7;
inline constexpr std::int32_t kRepKzxa = 10;
inline constexpr std::int32_t kRepNone = 16;
inline constexpr std::int32_t kRepVorneB = 22;
inline constexpr std::int32_t kRepKzLayer3 = 23;

}  // namespace snd_stream

#pragma once
// Layout of a Vornic stream: the header and the command bytes. The encoder,
// the decoder and the dump tool all read and write the format through these
// constants and helpers, so there is one definition of every field.
//
// Stream = header, commands, end command. Multi-byte integers are big-endian.
#include <cstddef>
#include <cstdint>

namespace KZ::Core::Codec::Vornic {

// Header flags (first byte).
inline constexpr std::uint8_t kFlagWideSizes = 0x80;       // size fields are 4 bytes, else 3
inline constexpr std::uint8_t kFlagSmallWindow = 0x40;     // written at level 1; the decoder ignores it
inline constexpr std::uint8_t kFlagEncoder = 0x10;         // always set by the encoder
inline constexpr std::uint8_t kFlagCompressedSize = 0x01;  // a compressed-size field follows
inline constexpr std::uint8_t kHeaderMarker = 0xFB;        // second byte; never checked

// Inputs of this size and above get 4-byte size fields.
inline constexpr std::uint64_t kWideSizeThreshold = 0x1000000;
inline constexpr std::size_t kMinHeaderSize = 5;
inline constexpr std::size_t kMaxHeaderSize = 10;

// Command classes by first byte.
inline constexpr std::uint8_t kCmdMedium = 0x80;   // 0x80-0xBF: 3 bytes
inline constexpr std::uint8_t kCmdLong = 0xC0;     // 0xC0-0xDF: 4 bytes
inline constexpr std::uint8_t kCmdLiteral = 0xE0;  // 0xE0-0xFB: 1 byte, literals only
inline constexpr std::uint8_t kCmdEnd = 0xFC;      // 0xFC-0xFF: 1 byte, last literals

// Ranges each command can carry.
inline constexpr std::uint32_t kShortMinLength = 3, kShortMaxLength = 10, kShortMaxDistance = 1024;
inline constexpr std::uint32_t kMediumMinLength = 4, kMediumMaxLength = 67, kMediumMaxDistance = 16384;
inline constexpr std::uint32_t kLongMinLength = 5, kLongMaxLength = 1028, kLongMaxDistance = 131072;
inline constexpr std::uint32_t kMaxLiteralRun = 112;  // literal-run commands carry multiples of 4
inline constexpr std::uint32_t kMaxCommandLiterals = 3;

struct Header {
  std::uint8_t flags = 0;
  std::size_t size = 0;  // bytes the header occupies
  bool hasCompressedSize = false;
  std::uint32_t compressedSize = 0;  // only meaningful with hasCompressedSize
  std::uint32_t uncompressedSize = 0;
};

inline std::uint32_t ReadBigEndian(const std::uint8_t* p, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

inline void WriteBigEndian(std::uint8_t* p, std::uint32_t v, std::size_t width) {
  for (std::size_t i = width; i-- > 0; v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// Reads the header from the first `available` bytes; false when they do not
// hold a whole header.
inline bool ReadHeader(const std::uint8_t* p, std::size_t available, Header* out) {
  if (p == nullptr || available < 2) return false;
  Header h;
  h.flags = p[0];
  const std::size_t width = (h.flags & kFlagWideSizes) ? 4 : 3;
  h.hasCompressedSize = (h.flags & kFlagCompressedSize) != 0;
  h.size = 2 + (h.hasCompressedSize ? width : 0) + width;
  if (available < h.size) return false;
  std::size_t at = 2;
  if (h.hasCompressedSize) {
    h.compressedSize = ReadBigEndian(p + at, width);
    at += width;
  }
  h.uncompressedSize = ReadBigEndian(p + at, width);
  *out = h;
  return true;
}

// Size of the header the encoder writes for rawSize input bytes.
inline std::size_t HeaderSizeFor(std::uint64_t rawSize) { return rawSize < kWideSizeThreshold ? 5 : 6; }

// Writes the encoder's header for rawSize bytes at `level`; returns its size,
// or 0 when `room` is too small.
inline std::size_t WriteHeader(std::uint8_t* p, std::size_t room, std::uint32_t rawSize, int level) {
  const bool wide = rawSize >= kWideSizeThreshold;
  const std::size_t size = HeaderSizeFor(rawSize);
  if (p == nullptr || room < size) return 0;
  p[0] = static_cast<std::uint8_t>(kFlagEncoder | (wide ? kFlagWideSizes : 0) |
                                   (level == 1 ? kFlagSmallWindow : 0));
  p[1] = kHeaderMarker;
  WriteBigEndian(p + 2, rawSize, wide ? 4 : 3);
  return size;
}

// One decoded command. `size` is the number of command bytes before the
// literals; a literal-only command has length 0.
struct Command {
  std::uint32_t size;
  std::uint32_t literals;
  std::uint32_t length;
  std::uint32_t distance;
  bool end;
};

// Bytes of the command that starts with b0.
inline std::uint32_t CommandSize(std::uint8_t b0) {
  if (b0 < kCmdMedium) return 2;
  if (b0 < kCmdLong) return 3;
  if (b0 < kCmdLiteral) return 4;
  return 1;
}

// Decodes the command at p; p must hold CommandSize(p[0]) bytes.
inline Command ParseCommand(const std::uint8_t* p) {
  const std::uint32_t b0 = p[0];
  if (b0 < kCmdMedium) {
    return {2, b0 & 3, ((b0 >> 2) & 7) + 3, (((b0 >> 5) & 3) << 8 | p[1]) + 1, false};
  }
  if (b0 < kCmdLong) {
    const std::uint32_t b1 = p[1];
    return {3, b1 >> 6, (b0 & 0x3F) + 4, ((b1 & 0x3F) << 8 | p[2]) + 1, false};
  }
  if (b0 < kCmdLiteral) {
    return {4, b0 & 3, (((b0 >> 2) & 3) << 8 | p[3]) + 5,
            (((b0 >> 4) & 1) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]) + 1, false};
  }
  if (b0 < kCmdEnd) return {1, ((b0 & 0x1F) + 1) * 4, 0, 0, false};
  return {1, b0 & 3, 0, 0, true};
}

// Command bytes that carry a match (lengths and distances within the ranges
// above); returns the bytes written (2, 3 or 4).
inline std::uint32_t WriteMatchCommand(std::uint8_t* p, std::uint32_t literals, std::uint32_t length,
                                       std::uint32_t distance) {
  const std::uint32_t d = distance - 1;
  if (d < kShortMaxDistance && length <= kShortMaxLength) {
    p[0] = static_cast<std::uint8_t>(((d >> 8) << 5) | ((length - 3) << 2) | literals);
    p[1] = static_cast<std::uint8_t>(d);
    return 2;
  }
  if (d < kMediumMaxDistance && length <= kMediumMaxLength) {
    p[0] = static_cast<std::uint8_t>(kCmdMedium | (length - 4));
    p[1] = static_cast<std::uint8_t>((literals << 6) | (d >> 8));
    p[2] = static_cast<std::uint8_t>(d);
    return 3;
  }
  const std::uint32_t l = length - 5;
  p[0] = static_cast<std::uint8_t>(kCmdLong | ((d >> 16) << 4) | ((l >> 8) << 2) | literals);
  p[1] = static_cast<std::uint8_t>(d >> 8);
  p[2] = static_cast<std::uint8_t>(d);
  p[3] = static_cast<std::uint8_t>(l);
  return 4;
}

// Bytes of the command WriteMatchCommand picks for this match.
inline std::uint32_t MatchCommandSize(std::uint32_t length, std::uint32_t distance) {
  const std::uint32_t d = distance - 1;
  if (d < kShortMaxDistance && length <= kShortMaxLength) return 2;
  if (d < kMediumMaxDistance && length <= kMediumMaxLength) return 3;
  return 4;
}

// A literal-run command for `count` literals (a multiple of 4, 4..112).
inline std::uint8_t LiteralRunCommand(std::uint32_t count) {
  return static_cast<std::uint8_t>(kCmdLiteral | (count / 4 - 1));
}

inline std::uint8_t EndCommand(std::uint32_t literals) {
  return static_cast<std::uint8_t>(kCmdEnd | literals);
}

}  // namespace KZ::Core::Codec::Vornic

#pragma once
// Layout of an archive file's header and directory. The reader, the archive
// device and the archive writer all go through these constants and helpers,
// so every field has one definition. All integers are big-endian.
//
// Full form:    "BIG", field-width byte ('F' = 4, or '1'..'4'), 8 bytes the
//               reader ignores, u32 header size at 12, entries from 16.
// Compact form: u16 0xC0FB, u16 (header size - 4) at 2, 2 ignored bytes,
//               entries from 6; offsets and sizes are 3 bytes.
// Entry:        member offset (field width), member size (field width),
//               member name up to and including a zero byte.
// The header size counts from the start of the file to the end of the
// directory; when its last 8 bytes begin with an ASCII letter and three
// decimal digits they are a version trailer, not part of the directory.
#include <cstddef>
#include <cstdint>

namespace KZ::Core::BigFormat {

enum HeaderType {
  kHeaderFull = 0,
  kHeaderCompact = 1,
  kHeaderUnknown = 2,
};

// Full form.
inline constexpr std::uint8_t kFullMagic[3] = {0x42, 0x49, 0x47};
inline constexpr std::size_t kFullWidthOffset = 3;
inline constexpr char kFullWidthFour = 'F';  // width byte meaning 4
inline constexpr std::size_t kFullSizeOffset = 12;
inline constexpr std::size_t kFullEntriesOffset = 16;

// Compact form.
inline constexpr std::uint16_t kCompactMagic = 0xC0FB;
inline constexpr std::size_t kCompactSizeOffset = 2;
inline constexpr std::uint32_t kCompactSizeBias = 4;  // stored value = header size - 4
inline constexpr std::size_t kCompactEntriesOffset = 6;
inline constexpr int kCompactFieldWidth = 3;
inline constexpr std::uint32_t kCompactMaxHeaderSize = 0xFFFF + kCompactSizeBias;

// Version trailer at the end of the header.
inline constexpr std::size_t kTrailerSize = 8;
inline constexpr std::size_t kTrailerDigits = 3;

// Mounting reads this many bytes first, then the header rounded up to
// kHeaderRounding into a buffer aligned to kHeaderAlignment.
inline constexpr std::size_t kProbeSize = 64;
inline constexpr std::uint32_t kHeaderRounding = 32;
inline constexpr std::size_t kHeaderAlignment = 64;

inline constexpr int kMinFieldWidth = 1;
inline constexpr int kMaxFieldWidth = 4;

// Field width of a full header's width byte: 'F' is 4, '1'..'4' that many
// bytes; 0 for anything else.
constexpr int FieldWidthFromByte(std::uint8_t b) {
  if (b == static_cast<std::uint8_t>(kFullWidthFour)) return 4;
  if (b >= '1' && b <= '4') return b - '0';
  return 0;
}

constexpr bool IsAsciiLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Whether the 8 bytes at p read as a version trailer (letter, three digits).
constexpr bool LooksLikeTrailer(const std::uint8_t* p) {
  return IsAsciiLetter(p[0]) && IsAsciiDigit(p[1]) && IsAsciiDigit(p[2]) && IsAsciiDigit(p[3]);
}

// Largest value a field of `width` bytes holds.
constexpr std::uint64_t FieldMax(int width) { return (std::uint64_t{1} << (8 * width)) - 1; }

}  // namespace KZ::Core::BigFormat

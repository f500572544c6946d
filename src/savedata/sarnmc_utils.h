#pragma once
// The save library's small helpers: its CRC-32 (used for every signature of
// the save file), name patterns, ASCII to UTF-16 conversion and a reverse
// character search. The CRC is inline so the file writers share it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace SarnmcUtils {

// Entry i is i * x^32 modulo the polynomial 0x04C11DB7 (MSB first).
constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}
inline constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

// The augmented-message form: the first four bytes (big-endian, inverted)
// start the register and every further byte is shifted in; the result is
// inverted. Below four bytes the result is 0.
inline std::uint32_t Crc32(const void* data, std::size_t length) {
  if (data == nullptr || length < 4) return 0;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t r = ~((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]);
  for (std::size_t i = 4; i < length; ++i) r = kCrc32Table[r >> 24] ^ ((r << 8) | p[i]);
  return ~r;
}

// Whether `name` matches `pattern`: the rightmost of '&', '|', '!', '~' and
// '^' splits the pattern ('&' both halves, '|' '!' '~' either, '^' exactly
// one); without one, '*' matches any run (shortest first), '?' any character,
// '#' a decimal digit, anything else itself, and both must end together.
bool Wildcard(const char* name, const char* pattern);
// ASCII to UTF-16, one unit per character; "\xHHHH" (four digits 0-9, a-f)
// gives the one unit it names. `dst` needs room for strlen(src) + 1 units.
void Ascii2Unicode(std::uint16_t* dst, const char* src);
// The rightmost position in `text` of any character of `set`, or null.
const char* strrstr(const char* text, const char* set);

}  // namespace SarnmcUtils

#pragma once
// The save library's small helpers: its CRC-32 (used for every signature of
// the save file), name patterns, ASCII to UTF-16 conversion and a reverse
// character search. The CRC is inline so the file writers share it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace SarnmcUtils {

// Entry i of table n is i * x^(32 + 8n) modulo the polynomial 0x04C11DB7
// (MSB first); table 0 is the classic one.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeCrc32Tables() {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    tables[0][i] = r;
  }
  for (int n = 1; n < 4; ++n) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t v = tables[n - 1][i];
      tables[n][i] = tables[0][v >> 24] ^ (v << 8);
    }
  }
  return tables;
}
inline constexpr std::array<std::array<std::uint32_t, 256>, 4> kCrc32Tables = MakeCrc32Tables();
inline constexpr const std::array<std::uint32_t, 256>& kCrc32Table = kCrc32Tables[0];

// The augmented-message form: the first four bytes (big-endian, inverted)
// start the register and every further byte b is shifted in as
// r = table[r >> 24] ^ ((r << 8) | b); the result is inverted. Below four
// bytes the result is 0. Four bytes at a time: shifting in 32 bits is
// r * x^32 modulo the polynomial, one table per byte of r, XOR the next word.
inline std::uint32_t Crc32(const void* data, std::size_t length) {
  if (data == nullptr || length < 4) return 0;
  const auto* p = static_cast<const std::uint8_t*>(data);
  const auto word = [](const std::uint8_t* q) {
    return (std::uint32_t{q[0]} << 24) | (std::uint32_t{q[1]} << 16) | (std::uint32_t{q[2]} << 8) | q[3];
  };
  std::uint32_t r = ~word(p);
  std::size_t i = 4;
  for (; i + 4 <= length; i += 4) {
    r = kCrc32Tables[3][r >> 24] ^ kCrc32Tables[2][(r >> 16) & 0xFF] ^ kCrc32Tables[1][(r >> 8) & 0xFF] ^
        kCrc32Tables[0][r & 0xFF] ^ word(p + i);
  }
  for (; i < length; ++i) r = kCrc32Table[r >> 24] ^ ((r << 8) | p[i]);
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

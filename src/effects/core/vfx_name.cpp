/*
 * Packs text into 16-byte names and unpacks, compares and orders them. A table built at compile
 * time decides which characters are kept and how each byte decodes. VFXName_::Pack shortens
 * over-long text, then Encode writes a plain or a packed layout; Decode tells them apart by the
 * first byte that is not plain text.
 */
#include "effects/core/vfx_name.h"

#include <cstdio>
#include <cstring>

#include "foundation/hash.h"

namespace TULM::Fulgor {
namespace Primitive {
namespace {

constexpr char kAlphabet[Pack<16>::kAlphabetSize + 1] = "0123456789abcdefghijklmnopqrstuvwxyz_-";

// Above the last alphabet index (37) but below 40, so Decode counts such a byte as plain text.
// Encode does not write one, because its stored entry is 0.
constexpr std::uint8_t kPlainOther = 39;

// Input filter: the stored character, or 0 for a character that ends the name.
struct Filter {
  std::uint8_t stored[256] = {};
  // Index of a stored character; markers (0x80 + index) decode above 39.
  // Other printable bytes decode as plain bytes too (39): data may store a
  // text such as a variable's " 2.5" in the short form byte for byte.
  std::uint8_t index[256] = {};
  constexpr Filter() {
    for (int i = 0; i < 256; ++i) index[i] = i >= 0x20 && i < 0x7F ? kPlainOther : 0xFF;
    for (int i = 0; i < Pack<16>::kAlphabetSize; ++i) {
      const auto c = static_cast<std::uint8_t>(kAlphabet[i]);
      stored[c] = c;
      index[c] = static_cast<std::uint8_t>(i);
      index[Pack<16>::kMarker + i] = static_cast<std::uint8_t>(40 + i);
    }
    for (int c = 'A'; c <= 'Z'; ++c) stored[c] = static_cast<std::uint8_t>(c - 'A' + 'a');
  }
};

constexpr Filter kFilter;

}  // namespace

void Pack<16>::Encode(std::uint8_t (&out)[kBytes], const char* text) {
  std::memset(out, 0, sizeof(out));
  if (text == nullptr) return;
  char chars[kMaxChars];
  int n = 0;
  while (n < kMaxChars) {
    const std::uint8_t c = kFilter.stored[static_cast<std::uint8_t>(text[n])];
    if (c == 0) break;
    chars[n++] = static_cast<char>(c);
  }
  if (n <= kBytes) {
    std::memcpy(out, chars, static_cast<std::size_t>(n));
    return;
  }
  // For n = 20 this gives 7 plain characters; with the marker and four 2-byte words that fills 7 +
  // 1 + 8 = 16 bytes and covers 7 + 1 + 12 = 20 characters.
  const int plain = 47 - 2 * n;  // the last `plain` characters
  std::memcpy(out, chars + (n - plain), static_cast<std::size_t>(plain));
  out[plain] = static_cast<std::uint8_t>(kMarker + kFilter.index[static_cast<std::uint8_t>(chars[0])]);
  int o = plain + 1;
  for (int t = 0; t < n - 16; ++t) {
    const int c = 1 + 3 * t;
    // The largest word is 37 + 40 * 37 + 1600 * 37 = 60717, so three indices fit 16 bits.
    const unsigned word = kFilter.index[static_cast<std::uint8_t>(chars[c])] +
                          40u * kFilter.index[static_cast<std::uint8_t>(chars[c + 1])] +
                          1600u * kFilter.index[static_cast<std::uint8_t>(chars[c + 2])];
    out[o++] = static_cast<std::uint8_t>(word & 0xFF);
    out[o++] = static_cast<std::uint8_t>(word >> 8);
  }
}

void Pack<16>::Decode(const std::uint8_t (&in)[kBytes], char* out) {
  int plain = 0;
  while (plain < kBytes && in[plain] != 0 && kFilter.index[in[plain]] < 40) ++plain;
  // The full-length test comes first, because in[plain] would lie past the array when all 16 bytes
  // are plain. A zero or an undecodable byte ends a plain name.
  if (plain == kBytes || in[plain] == 0 || kFilter.index[in[plain]] == 0xFF) {
    std::memcpy(out, in, static_cast<std::size_t>(plain));
    out[plain] = '\0';
    return;
  }
  // Packed: n follows from the plain count (plain = 47 - 2n).
  const int n = (47 - plain) / 2;
  // A packed name has an odd plain count from 1 to 13. A count of 15 gives n = 16, and a count of
  // 4 gives n = 21 but 47 - 42 = 5, so both yield an empty text.
  if (n < 17 || n > kMaxChars || 47 - 2 * n != plain) {
    out[0] = '\0';
    return;
  }
  out[0] = kAlphabet[kFilter.index[in[plain]] - 40];
  int o = plain + 1;
  for (int t = 0; t < n - 16; ++t) {
    unsigned word = in[o] | (static_cast<unsigned>(in[o + 1]) << 8);
    o += 2;
    for (int k = 0; k < 3; ++k) {
      const unsigned idx = word % 40;
      word /= 40;
      out[1 + 3 * t + k] = idx < static_cast<unsigned>(kAlphabetSize) ? kAlphabet[idx] : '?';
    }
  }
  std::memcpy(out + (n - plain), in, static_cast<std::size_t>(plain));
  out[n] = '\0';
}

}  // namespace Primitive

void VFXName_::Pack(const char* text) {
  if (text != nullptr && std::strlen(text) > static_cast<std::size_t>(Primitive::Pack<16>::kMaxChars)) {
    const std::size_t length = std::strlen(text);
    // 8 hex digits, 15 characters and the terminator fill these 24 bytes exactly. The hash covers
    // the whole text, so long names with the same ending normally still differ.
    char shortened[Primitive::Pack<16>::kMaxChars + 1];
    std::snprintf(shortened, sizeof(shortened), "%08x%s", TULM::Common::HashString_SDBM(text), text + length - 15);
    Primitive::Pack<16>::Encode(m_bytes, shortened);
    return;
  }
  Primitive::Pack<16>::Encode(m_bytes, text);
}

void VFXName_::Unpack(char* out) const { Primitive::Pack<16>::Decode(m_bytes, out); }

std::uint32_t VFXName_::Word(int i) const {
  const std::uint8_t* b = m_bytes + 4 * i;
  return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | b[3];
}

bool VFXName_::IsNull() const { return (Word(0) | Word(1) | Word(2) | Word(3)) == 0; }

bool VFXName_::operator==(const VFXName_& other) const {
  return std::memcmp(m_bytes, other.m_bytes, sizeof(m_bytes)) == 0;
}

// Bytes 8 to 15 decide first: "zz" sorts before "a12345678", because its last eight bytes are
// zero.
bool VFXName_::operator<(const VFXName_& other) const {
  auto high = [](const VFXName_& n) { return (static_cast<std::uint64_t>(n.Word(2)) << 32) | n.Word(3); };
  auto low = [](const VFXName_& n) { return (static_cast<std::uint64_t>(n.Word(0)) << 32) | n.Word(1); };
  if (high(*this) != high(other)) return high(*this) < high(other);
  return low(*this) < low(other);
}

}  // namespace TULM::Fulgor

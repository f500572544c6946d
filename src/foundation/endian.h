#pragma once
// Byte-order readers and writers for loaded data, and four-character codes.
#include <cstdint>
#include <cstring>

namespace KZ::Endian {

// The n bytes at p (n from 1 to 4) as an unsigned big-endian value; 0 for
// any other n.
inline std::uint32_t big_get(const void* p, int n) {
  if (n < 1 || n > 4) return 0;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

// The n bytes at p (n from 1 to 4) as an unsigned little-endian value; 0 for
// any other n.
inline std::uint32_t little_get(const void* p, int n) {
  if (n < 1 || n > 4) return 0;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

// Writes the low n bytes (n from 1 to 4) of value at p, most significant
// first; writes nothing for any other n.
inline void big_put(void* p, std::uint32_t value, int n) {
  if (n < 1 || n > 4) return;
  unsigned char* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(value >> (8 * (n - 1 - i)));
}

// The big-endian 32-bit float at p, and its writer.
inline float big_get_float(const void* p) {
  const std::uint32_t bits = big_get(p, 4);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline void big_put_float(void* p, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  big_put(p, bits, 4);
}

// The four-character code of a chunk or file tag: a is the high byte.
constexpr std::uint32_t make_id32(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | std::uint32_t{d};
}

}  // namespace KZ::Endian

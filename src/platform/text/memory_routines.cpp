/*
 * Copies and fills memory, moving bytes singly up to a 4-byte boundary and larger units after it.
 * Both routines finish the remainder bytewise, so lengths need not be multiples of four.
 */
#include "platform/text/memory_routines.h"

#include <cstring>

namespace KZ::Core::Std {

namespace {
bool Aligned4(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 3u) == 0; }
}  // namespace

void* MemCopy(void* dst, const void* src, std::size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  if (n >= 64) {
    // Takes at most 3 bytes, so n cannot run out here.
    while (!Aligned4(s)) {
      *d++ = *s++;
      --n;
    }
    // Holds only if both pointers started at the same offset within a word; otherwise the byte
    // loop copies the rest.
    if (Aligned4(d)) {
      // Four words at a time, each moved through memcpy (no aliasing games).
      for (; n >= 16; n -= 16, d += 16, s += 16) {
        std::uint32_t w[4];
        std::memcpy(w, s, 16);
        std::memcpy(d, w, 16);
      }
    }
  }
  while (n-- > 0) *d++ = *s++;
  return dst;
}

void* MemFill32(void* dst, std::uint32_t pattern, std::size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char bytes[4] = {static_cast<unsigned char>(pattern >> 24), static_cast<unsigned char>(pattern >> 16),
                                  static_cast<unsigned char>(pattern >> 8), static_cast<unsigned char>(pattern)};
  std::size_t i = 0;
  // The pattern's phase follows i, not the address. With 0x11223344 and dst one past a boundary,
  // this writes 11 22 33 and the word below becomes 44 11 22 33.
  for (; i < n && !Aligned4(d + i); ++i) d[i] = bytes[i & 3];
  if (i + 4 <= n) {
    // The word that starts at byte i of the area, in memory order.
    const unsigned char word[4] = {bytes[i & 3], bytes[(i + 1) & 3], bytes[(i + 2) & 3], bytes[(i + 3) & 3]};
    std::uint32_t w;
    std::memcpy(&w, word, 4);
    // Steps of 4 leave i & 3 unchanged, so one word serves the whole loop and the tail continues
    // in phase.
    for (; i + 4 <= n; i += 4) std::memcpy(d + i, &w, 4);
  }
  for (; i < n; ++i) d[i] = bytes[i & 3];
  return dst;
}

}  // namespace KZ::Core::Std

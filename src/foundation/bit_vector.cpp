/*
 * Whole-word loops that share one rounding helper, so bits past n in the last word are written
 * too.
 */
#include "foundation/bit_vector.h"

namespace {
// Words holding n bits: ceil(n / 32), none for n <= 0.
unsigned int WordsFor(int n) { return n <= 0 ? 0u : (static_cast<unsigned int>(n) + 31u) >> 5; }
}  // namespace

void BitVector_Reset(std::uint32_t* bits, int n) {
  for (unsigned int i = 0, words = WordsFor(n); i < words; ++i) bits[i] = 0;
}

void BitVector_Invert(std::uint32_t* bits, int n) {
  // For n = 40 two words are complemented, so bits 40 to 63 flip as well.
  for (unsigned int i = 0, words = WordsFor(n); i < words; ++i) bits[i] = ~bits[i];
}

void BitVector_Copy(std::uint32_t* dst, const std::uint32_t* src, int n) {
  for (unsigned int i = 0, words = WordsFor(n); i < words; ++i) dst[i] = src[i];
}

#pragma once
// Fixed bit set that hands out free slots (runtime ids of game objects).
// Owners set and clear bits through m_bits.m_arr with the BitVector_ calls.
#include <cstdint>

#include "foundation/static_array.h"

template <unsigned int kNumBits, typename Word>
class BitArray {
 public:
  static constexpr unsigned int kBitsPerWord = sizeof(Word) * 8;
  static constexpr unsigned int kNumWords = (kNumBits + kBitsPerWord - 1) / kBitsPerWord;

  BitArray() : m_nShiftBits(GetMinBitsToContain(kBitsPerWord - 1)), m_filledValue(static_cast<Word>(~Word(0))) {
    for (unsigned int i = 0; i < kNumWords; ++i) m_bits.m_arr[i] = 0;
    m_bits.m_size = kNumWords;
  }

  // Number of significant bits of v (0 for 0, 5 for 31, 7 for 127).
  static constexpr unsigned int GetMinBitsToContain(unsigned int v) {
    unsigned int n = 0;
    for (; v != 0; v >>= 1) ++n;
    return n;
  }

  // Lowest clear bit of the first word that is not full, searching the words
  // cyclically from the one holding start (its bits below start count too).
  // False when every word is full or start lies outside the set.
  bool FindNextClearBit(unsigned int start, unsigned int& index) const {
    const unsigned int first = start >> m_nShiftBits;
    if (first >= kNumWords) return false;
    unsigned int w = first;
    do {
      const Word word = m_bits.m_arr[w];
      if (word != m_filledValue) {
        unsigned int j = 0;
        while ((word >> j) & 1u) ++j;
        const unsigned int found = (w << m_nShiftBits) + j;
        if (found > kNumBits - 1) return false;
        index = found;
        return true;
      }
      w = (w + 1 == kNumWords) ? 0 : w + 1;
    } while (w != first);
    return false;
  }

  std::uint32_t m_nShiftBits;
  Word m_filledValue;
  StaticArray<Word, kNumWords> m_bits;
};

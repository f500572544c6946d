/*
 * Checks bit operations on plain arrays of 32-bit words, and the search for a free index in
 * BitArray. Bit n lives in word n / 32 under the mask 1 << (n % 32), so expectations are written
 * as whole words. The BitArray tests write m_bits.m_arr directly to make words full or partly
 * full, then ask FindNextClearBit for an index.
 */
#include "foundation/bit_vector.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/bit_array.h"

namespace {

TEST(BitVector, SetClearTestOverWords) {
  std::uint32_t bits[3] = {0, 0, 0};
  BitVector_Set(bits, 0);
  BitVector_Set(bits, 31);
  BitVector_Set(bits, 32);
  BitVector_Set(bits, 95);
  EXPECT_EQ(bits[0], 0x80000001u);
  EXPECT_EQ(bits[1], 0x00000001u);
  EXPECT_EQ(bits[2], 0x80000000u);
  EXPECT_EQ(BitVector_Test(bits, 31), 0x80000000u);  // the masked bit, not 1
  EXPECT_EQ(BitVector_Test(bits, 32), 1u);
  EXPECT_EQ(BitVector_Test(bits, 33), 0u);
  BitVector_Clear(bits, 31);
  BitVector_Clear(bits, 30);  // already clear
  EXPECT_EQ(bits[0], 1u);
}

TEST(BitVector, WordRangeOperations) {
  std::uint32_t bits[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  BitVector_Reset(bits, 0);
  EXPECT_EQ(bits[0], 0xFFFFFFFFu);
  // A bit count is rounded up to whole words: 33 bits take two, so bits 33 to 63 are cleared as
  // well.
  BitVector_Reset(bits, 33);  // two words
  EXPECT_EQ(bits[0], 0u);
  EXPECT_EQ(bits[1], 0u);
  EXPECT_EQ(bits[2], 0xFFFFFFFFu);

  BitVector_Invert(bits, 32);  // exactly one word
  EXPECT_EQ(bits[0], 0xFFFFFFFFu);
  EXPECT_EQ(bits[1], 0u);
  // A negative count covers no words, so nothing changes.
  BitVector_Invert(bits, -5);
  EXPECT_EQ(bits[0], 0xFFFFFFFFu);

  std::uint32_t copy[3] = {7, 7, 7};
  BitVector_Copy(copy, bits, 64);
  EXPECT_EQ(copy[0], 0xFFFFFFFFu);
  EXPECT_EQ(copy[1], 0u);
  EXPECT_EQ(copy[2], 7u);
}

using SlotSet = BitArray<4096, unsigned int>;

TEST(BitArray, ConstructionAndBitCounts) {
  SlotSet set;
  EXPECT_EQ(set.m_nShiftBits, 5u);
  EXPECT_EQ(set.m_filledValue, 0xFFFFFFFFu);
  for (unsigned int w = 0; w < 128; ++w) ASSERT_EQ(set.m_bits.m_arr[w], 0u);
  static_assert(SlotSet::GetMinBitsToContain(0) == 0);
  static_assert(SlotSet::GetMinBitsToContain(1) == 1);
  // The result is the bit width of the value: 31 is 11111 in binary and needs 5 bits, while 32
  // needs a sixth.
  static_assert(SlotSet::GetMinBitsToContain(31) == 5);
  static_assert(SlotSet::GetMinBitsToContain(32) == 6);
  static_assert(SlotSet::GetMinBitsToContain(127) == 7);
  static_assert(SlotSet::GetMinBitsToContain(0xFFFFFFFF) == 32);
}

TEST(BitArray, FindNextClearBitSearchesWordsCyclically) {
  unsigned int index = 12345;
  {
    SlotSet set;
    EXPECT_TRUE(set.FindNextClearBit(0, index));
    EXPECT_EQ(index, 0u);
    set.m_bits.m_arr[0] = 0xFFFFFFFF;
    EXPECT_TRUE(set.FindNextClearBit(0, index));
    EXPECT_EQ(index, 32u);
    set.m_bits.m_arr[1] = 0xFFFFFFFF & ~(1u << 9);
    EXPECT_TRUE(set.FindNextClearBit(0, index));
    // Words 0 is full and word 1 has only bit 9 clear, so the answer is 32 + 9.
    EXPECT_EQ(index, 41u);
  }
  {
    // Bits of the starting word below start are candidates too.
    SlotSet set;
    set.m_bits.m_arr[2] = 0xFFFF0000;
    // 90 / 32 selects word 2, which is searched from its lowest bit. The result can therefore be
    // smaller than the start.
    EXPECT_TRUE(set.FindNextClearBit(90, index));
    EXPECT_EQ(index, 64u);
  }
  {
    SlotSet set;
    for (unsigned int w = 125; w < 128; ++w) set.m_bits.m_arr[w] = 0xFFFFFFFF;
    // 4000 / 32 is 125, the first of the three full words at the end.
    EXPECT_TRUE(set.FindNextClearBit(4000, index));
    EXPECT_EQ(index, 0u);  // wrapped round to word 0
    EXPECT_TRUE(set.FindNextClearBit(3999, index));
    EXPECT_EQ(index, 3968u);  // word 124 still has room
  }
  {
    SlotSet set;
    for (unsigned int w = 0; w < 128; ++w) set.m_bits.m_arr[w] = 0xFFFFFFFF;
    index = 777;
    EXPECT_FALSE(set.FindNextClearBit(0, index));
    EXPECT_FALSE(set.FindNextClearBit(4095, index));
    // A failed search leaves the caller's index as it was.
    EXPECT_EQ(index, 777u);
    BitVector_Clear(set.m_bits.m_arr, 4095);
    // The one clear bit is the top bit of word 127, so the search has to go through all the words
    // before it.
    EXPECT_TRUE(set.FindNextClearBit(17, index));
    EXPECT_EQ(index, 4095u);
  }
  {
    SlotSet set;
    EXPECT_FALSE(set.FindNextClearBit(4096, index));  // outside the set
  }
}

TEST(BitArray, SizesThatAreNotWholeWords) {
  BitArray<40, unsigned int> set;
  set.m_bits.m_arr[0] = 0xFFFFFFFF;
  set.m_bits.m_arr[1] = 0x000000FF;  // bits 32..39 taken: the set is full
  unsigned int index = 0;
  // Forty bits occupy two words. Bits 40 to 63 of the second are clear but lie outside the set, so
  // they must not be offered as free.
  EXPECT_FALSE(set.FindNextClearBit(0, index));
}

}  // namespace

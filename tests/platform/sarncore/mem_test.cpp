/*
 * Compares MEM_fill and MEM_copy with contents worked out separately, byte by byte or with the
 * standard library, and geti with a table. The sweeps over offsets and lengths put a guard byte
 * everywhere first and then check the whole buffer, so a stray write fails just like a missing
 * one. The tests share no state but the guard value.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sarncore/mem.h"

namespace {

constexpr unsigned char kGuard = 0x5A;

TEST(SarnMemFill, WritesExactlyTheRangeAtEveryAlignment) {
  alignas(64) unsigned char buffer[192];
  for (int offset = 0; offset < 32; ++offset) {
    // Lengths -2 to 0 must write nothing: inside is then false for every byte.
    for (int n = -2; n <= 100; ++n) {
      std::memset(buffer, kGuard, sizeof buffer);
      MEM_fill(buffer + offset, 0x41414141u, n);
      for (int i = 0; i < static_cast<int>(sizeof buffer); ++i) {
        const bool inside = i >= offset && i < offset + n;
        ASSERT_EQ(buffer[i], inside ? 0x41 : kGuard) << "offset " << offset << " n " << n << " byte " << i;
      }
    }
  }
}

TEST(SarnMemFill, PatternHoldsInAlignedWordsAndClearZeroes) {
  alignas(32) std::uint32_t words[12];
  std::memset(words, 0, sizeof words);
  // Forty bytes are ten words, 1 to 10, starting 4 bytes past a 32-byte boundary; words 0 and 11
  // must stay zero.
  MEM_fill(words + 1, 0xDEADBEEFu, 40);
  EXPECT_EQ(words[0], 0u);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(words[i], 0xDEADBEEFu) << i;
  EXPECT_EQ(words[11], 0u);
  MEM_clear(words, static_cast<int>(sizeof words));
  for (std::uint32_t w : words) EXPECT_EQ(w, 0u);
}

TEST(SarnMemCopy, MatchesAPlainCopyForEveryAlignmentPair) {
  alignas(64) unsigned char src[128], dst[128], expected[128];
  // Since 7 is odd, the 128 values all differ modulo 256, so a copy from the wrong offset shows.
  for (int i = 0; i < 128; ++i) src[i] = static_cast<unsigned char>(i * 7 + 3);
  for (int so = 0; so < 8; ++so)
    for (int d = 0; d < 8; ++d)
      for (int n = 0; n <= 70; ++n) {
        std::memset(dst, kGuard, sizeof dst);
        std::memcpy(expected, dst, sizeof dst);
        std::memcpy(expected + d, src + so, static_cast<std::size_t>(n));
        MEM_copy(dst + d, src + so, n);
        ASSERT_EQ(std::memcmp(dst, expected, sizeof dst), 0) << "src+" << so << " dst+" << d << " n " << n;
      }
}

TEST(SarnMemCopy, OverlapWithTheDestinationBelowTheSourceIsCorrect) {
  for (int distance : {1, 2, 3, 4, 5, 8, 17}) {
    for (int start = 0; start < 4; ++start) {
      alignas(32) unsigned char buffer[96];
      unsigned char expected[96];
      for (int i = 0; i < 96; ++i) buffer[i] = static_cast<unsigned char>(i);
      std::memcpy(expected, buffer, sizeof buffer);
      // The ranges overlap at every distance, as 60 exceeds 17, so the reference needs memmove.
      std::memmove(expected + start, expected + start + distance, 60);
      MEM_copy(buffer + start, buffer + start + distance, 60);
      EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0) << "distance " << distance;
    }
  }
  unsigned char same[4] = {1, 2, 3, 4};
  MEM_copy(same, same, 4);
  EXPECT_EQ(same[3], 4);
}

TEST(SarnGeti, ReadsLittleEndianOfOneToFourBytes) {
  const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  const struct {
    int n;
    // Lengths outside 1 to 4 give 0.
    unsigned expected;
  } cases[] = {{1, 0x01}, {2, 0x0201}, {3, 0x030201}, {4, 0x04030201}, {5, 0}, {0, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(geti(bytes, c.n), c.expected) << "n " << c.n;
}

}  // namespace

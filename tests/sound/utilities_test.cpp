// Rounding, series functions, primes, the random generator, the quarter-sine
// table, block copy and the lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/snd_internal.h"

namespace {

// The 2.5 rows tell this rule from rounding to even, which would give 2 and -2.
TEST(SoundUtilities, RoundingIsHalfAwayFromZero) {
  const struct {
    float in;
    int out;
  } cases[] = {{2.5f, 3}, {-2.5f, -3}, {-0.4f, 0}, {0.4f, 0}, {1.49f, 1}, {-1.5f, -2}};
  for (const auto& c : cases) EXPECT_EQ(SNDI_ftoiround(c.in), c.out) << c.in;
  EXPECT_EQ(SNDI_clipint32(-5, 0, 10), 0);
  EXPECT_EQ(SNDI_clipint32(50, 0, 10), 10);
}

TEST(SoundUtilities, IntegerSquareRootAndPrimes) {
  // The exact squares 4 and 1 answer one less than their root, while 6 gives 2; callers get an
  // approximation.
  EXPECT_EQ(SNDI_cheapsqrt(4), 1);
  EXPECT_EQ(SNDI_cheapsqrt(6), 2);
  EXPECT_EQ(SNDI_cheapsqrt(1), 0);
  EXPECT_EQ(SNDI_cheapsqrt(0), 0);
  // 2 divides 1000 and 3 does not, which fits the first answer. From 24 upwards the next prime is
  // 29.
  EXPECT_EQ(SNDI_findprime(1000, 1), 3);
  EXPECT_EQ(SNDI_findprime(1000, 24), 29);
  // 32000 * 160 / 1000 = 5120 = 16 * 320, and the first prime from 320 upwards is 331.
  EXPECT_EQ(SNDI_findmult16(32000, 160), 16 * 331);
}

TEST(SoundUtilities, SeriesFunctionsMatchTheLibrary) {
  // 7.0 lies beyond a full turn of about 6.283, so the argument range is tested as well as the
  // series.
  for (float x : {0.0f, 0.3f, 1.0f, 1.5707964f, 3.0f, 7.0f}) {
    EXPECT_NEAR(SNDI_sin(x), std::sin(x), 2e-3) << x;
    EXPECT_NEAR(SNDI_cos(x), std::cos(x), 2e-3) << x;
  }
  EXPECT_NEAR(SNDI_rootof1plusx(0.21f), 1.1f, 1e-4);
}

// A turn is 1024 steps, with the peak at 256. Entry 128 is 45 degrees: 65535 * 0.70711 = 46340.
// Larger phases wrap round.
TEST(SoundUtilities, QuarterSineTableTurnsIntoAFullWave) {
  EXPECT_EQ(iSNDsin(0), 0);
  EXPECT_EQ(iSNDsin(256), 65535);
  EXPECT_EQ(iSNDsin(512), 0);
  EXPECT_EQ(iSNDsin(768), -65535);
  EXPECT_EQ(sndsintbl[128], 46340);
  EXPECT_EQ(iSNDsin(1024 + 256), iSNDsin(256));
}

TEST(SoundUtilities, RandomSequenceRepeatsFromTheSameSeedAndRangesAreBounded) {
  SNDI_randomseed(1234);
  std::vector<std::uint32_t> first;
  for (int i = 0; i < 16; ++i) first.push_back(iSNDrandom());
  SNDI_randomseed(1234);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(iSNDrandom(), first[static_cast<std::size_t>(i)]);
  SNDI_randomseed(1235);
  EXPECT_NE(iSNDrandom(), first[0]);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(randrange(0), 0);
  SNDI_randomseed(7);
  std::vector<int> wide, clamped;
  for (int i = 0; i < 50; ++i) wide.push_back(randrange(0x20000));
  // Reseeding makes both runs draw the same numbers, so equal results show that 0x20000 is treated
  // as 0x10000.
  SNDI_randomseed(7);
  for (int i = 0; i < 50; ++i) clamped.push_back(randrange(0x10000));
  EXPECT_EQ(wide, clamped);
  for (int v : clamped) {
    EXPECT_GE(v, -0x10000);
    EXPECT_LT(v, 0x10000);
  }
}

TEST(SoundUtilities, BlockCopyHandlesEveryRelativeAlignment) {
  alignas(16) unsigned char source[64];
  // No value in this pattern is zero and all 64 differ, so misplaced bytes show up and a stray
  // write cannot pass for the cleared target.
  for (int i = 0; i < 64; ++i) source[i] = static_cast<unsigned char>(i * 7 + 1);
  for (int from = 0; from < 4; ++from)
    for (int to = 0; to < 4; ++to)
      for (unsigned long n : {0ul, 1ul, 2ul, 3ul, 5ul, 17ul, 40ul}) {
        alignas(16) unsigned char target[64] = {};
        Snd::Util::MemCpy(target + to, source + from, n);
        EXPECT_EQ(std::memcmp(target + to, source + from, n), 0) << from << " " << to << " " << n;
        // The longest case ends at 3 + 40 = 43, so the byte after the copy is always inside the
        // buffer.
        if (to + n < 64) {
          EXPECT_EQ(target[to + n], 0) << "wrote past the end";
        }
      }
}

TEST(SoundUtilities, ListsKeepHeadTailAndCount) {
  SNDLINKLIST list;
  SNDLINKI_init(&list);
  EXPECT_EQ(SNDLINKI_pop(&list), nullptr);
  EXPECT_EQ(list.items, 0);
  SNDLINKNODE a{}, b{}, c{};
  // The order becomes b, a, c. Removing c must move the tail back to a, and emptying the list must
  // clear both ends.
  SNDLINKI_pushtail(&list, &a);
  SNDLINKI_push(&list, &b);
  SNDLINKI_pushtail(&list, &c);
  EXPECT_EQ(list.phead, &b);
  EXPECT_EQ(list.ptail, &c);
  SNDLINKI_remove(&list, &c);
  EXPECT_EQ(list.ptail, &a);
  EXPECT_EQ(SNDLINKI_pop(&list), &b);
  EXPECT_EQ(SNDLINKI_pop(&list), &a);
  EXPECT_EQ(list.items, 0);
  EXPECT_EQ(list.phead, nullptr);
  EXPECT_EQ(list.ptail, nullptr);

  CListDStack stack;
  CListDNode x, y;
  stack.Push(&x);
  stack.Push(&y);
  // y is the head here, so removing it must promote x and clear its back link.
  stack.Remove(&y);
  EXPECT_EQ(stack.phead, &x);
  EXPECT_EQ(x.pprev, nullptr);
}

}  // namespace

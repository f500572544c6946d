/*
 * Checks byte copying and filling on buffers whose surroundings hold a guard value, so wrong
 * content and writes outside the requested range both show up. Start offsets are combined with
 * empty, short and longer lengths to reach misaligned heads and leftover tails.
 */
#include "platform/text/memory_routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace KZ::Core::Std;

namespace {

TEST(MemCopy, EverySizeAndAlignment) {
  alignas(16) unsigned char src[200];
  // Seven is odd, so i * 7 + 1 modulo 256 gives 200 different bytes, and a copy taken from a
  // shifted source cannot match.
  for (int i = 0; i < 200; ++i) src[i] = static_cast<unsigned char>(i * 7 + 1);
  for (std::size_t srcOff = 0; srcOff < 4; ++srcOff) {
    for (std::size_t dstOff = 0; dstOff < 4; ++dstOff) {
      for (std::size_t n : {0u, 1u, 15u, 63u, 64u, 65u, 100u, 150u}) {
        alignas(16) unsigned char dst[200];
        std::memset(dst, 0xEE, sizeof dst);
        EXPECT_EQ(MemCopy(dst + dstOff, src + srcOff, n), dst + dstOff);
        EXPECT_EQ(std::memcmp(dst + dstOff, src + srcOff, n), 0) << srcOff << " " << dstOff << " " << n;
        for (std::size_t i = 0; i < dstOff; ++i) EXPECT_EQ(dst[i], 0xEE);
        for (std::size_t i = dstOff + n; i < sizeof dst; ++i) ASSERT_EQ(dst[i], 0xEE);
      }
    }
  }
}

TEST(MemFill32, BigEndianPatternFromTheFirstByte) {
  for (std::size_t off = 0; off < 4; ++off) {
    for (std::size_t n : {0u, 1u, 3u, 4u, 7u, 40u, 41u}) {
      alignas(16) unsigned char buf[64];
      std::memset(buf, 0x11, sizeof buf);
      EXPECT_EQ(MemFill32(buf + off, 0xDEADBEEF, n), buf + off);
      // The pattern counts from buf + off, not from an aligned address: with n = 7 the bytes are
      // DE AD BE EF DE AD BE.
      const unsigned char expected[4] = {0xDE, 0xAD, 0xBE, 0xEF};
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(buf[off + i], expected[i % 4]) << off << " " << n << " " << i;
      for (std::size_t i = 0; i < off; ++i) EXPECT_EQ(buf[i], 0x11);
      for (std::size_t i = off + n; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x11);
    }
  }
  unsigned char buf[9];
  std::memset(buf, 0x5A, sizeof buf);
  MemClear(buf + 1, 7);
  const unsigned char cleared[9] = {0x5A, 0, 0, 0, 0, 0, 0, 0, 0x5A};
  EXPECT_EQ(std::memcmp(buf, cleared, 9), 0);
}

}  // namespace

/*
 * Checks reading and writing integers of one to four bytes in either byte order, and packing four
 * characters into a 32-bit id. Widths outside 1 to 4 read as 0 and write nothing.
 */
#include "foundation/endian.h"

#include <gtest/gtest.h>

namespace {

using namespace KZ::Endian;

TEST(Endian, GetAndPutByWidth) {
  const unsigned char bytes[4] = {0x12, 0x34, 0x56, 0x78};
  struct Case {
    int n;
    std::uint32_t big;
    std::uint32_t little;
  };
  const Case cases[] = {
      {1, 0x12, 0x12},           {2, 0x1234, 0x3412},         {3, 0x123456, 0x563412},
      {4, 0x12345678, 0x78563412}, {0, 0, 0},                 {5, 0, 0},
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(big_get(bytes, c.n), c.big) << c.n;
    EXPECT_EQ(little_get(bytes, c.n), c.little) << c.n;
  }
  const unsigned char high[2] = {0xFF, 0x80};
  EXPECT_EQ(big_get(high, 2), 0xFF80u);  // bytes are unsigned

  unsigned char out[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  // A narrow write keeps the low bytes of the value: three bytes of 0xDEADBEEF drop 0xDE, and the
  // fourth output byte stays untouched.
  big_put(out, 0xDEADBEEF, 3);
  EXPECT_EQ(out[0], 0xAD);
  EXPECT_EQ(out[1], 0xBE);
  EXPECT_EQ(out[2], 0xEF);
  EXPECT_EQ(out[3], 0xAA);
  big_put(out, 0x01020304, 4);
  EXPECT_EQ(big_get(out, 4), 0x01020304u);
  big_put(out, 0x55555555, 0);
  big_put(out, 0x55555555, 5);
  EXPECT_EQ(big_get(out, 4), 0x01020304u);
  EXPECT_EQ(out[4], 0xAA);
}

TEST(Endian, FourCharacterCodes) {
  static_assert(make_id32('S', 'T', 'o', 'c') == 0x53546F63);
  // Characters count as unsigned; a sign-extended 0x80 would spill into the higher bytes.
  EXPECT_EQ(make_id32(0xFF, 0, 0, 0x80), 0xFF000080u);
  const unsigned char tag[4] = {'L', 'H', '2', 0};
  // The id equals a big-endian read of the same four bytes, so ids can be compared with data read
  // that way.
  EXPECT_EQ(big_get(tag, 4), make_id32('L', 'H', '2', 0));
}

}  // namespace

/*
 * Pins down the exact text and returned pointers of the number conversions, and the split of a
 * double into mantissa and decimal exponent. The conversions write into the caller's buffer; the
 * integer ones return the text, while ConvertfToA returns its end, which RemoveLeadingZeros takes
 * to trim backwards.
 */
#include "platform/text/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace KZ::Core::Std;

namespace {

TEST(NumberText, Integers) {
  char out[80];
  EXPECT_STREQ(ConvertIToA(0, out, 10), "0");
  EXPECT_STREQ(ConvertIToA(-305, out, 10), "-305");
  EXPECT_STREQ(ConvertIToA(INT_MIN, out, 10), "-2147483648");
  // In base 8 a negative number is read as its unsigned bits: 32 ones make ten digits of 7, and
  // the two bits left over give the leading 3.
  EXPECT_STREQ(ConvertIToA(-1, out, 8), "37777777777");
  EXPECT_STREQ(ConvertIToA(255, out, 2), "11111111");
  EXPECT_STREQ(ConvertIToA(26, out, 16), "1:");  // digits are '0' + digit, no letters
  EXPECT_STREQ(ConvertIToA(5, out, 0), "");
  EXPECT_STREQ(ConvertI64ToA(INT64_MIN, out, 10), "-9223372036854775808");
  EXPECT_STREQ(ConvertI64ToA(-1, out, 8), "1777777777777777777777");
  EXPECT_STREQ(ConvertUI64ToA(18446744073709551615ull, out), "18446744073709551615");
  EXPECT_STREQ(ConvertXToA(0xDEADBEEF, out, HEX_CAPITAL), "DEADBEEF");
  EXPECT_STREQ(ConvertXToA(0x0BAD, out, static_cast<HexFormat>(7)), "bad");
  EXPECT_STREQ(ConvertX64ToA(0x100000000ull, out, HEX_SMALL), "100000000");
  EXPECT_STREQ(ConvertXToA(0, out, HEX_SMALL), "0");
}

TEST(NumberText, ExponentSplit) {
  struct Case {
    double x;
    double mantissa;
    int exponent;
  };
  const Case cases[] = {
      {0.0, 0.0, 0},        {1500.0, 1.5, 3},     {-1500.0, -1.5, 3},    {1.0, 1.0, 0},
      {9.5, 9.5, 0},        {0.25, 2.5, -1},      {1e22, 1.0, 22},       {3e-12, 3.0, -12},
      {1.75e308, 0.0, 999}, {-1.75e308, 0.0, 999},   {1e-308, 0.0, 999},    {2e-307, 2.0, -307},
  };
  for (const Case& c : cases) {
    // Values no case expects, so a call that leaves an output unwritten fails.
    double mantissa = 123.0;
    int exponent = 123;
    GetExpValue(c.x, mantissa, exponent);
    EXPECT_NEAR(mantissa, c.mantissa, 1e-9) << c.x;
    EXPECT_EQ(exponent, c.exponent) << c.x;
  }
  double mantissa = 1.0;
  int exponent = 0;
  GetExpValue(__builtin_nan(""), mantissa, exponent);
  EXPECT_EQ(exponent, kExpValueOutOfRange);
}

TEST(NumberText, FixedNotationEnds) {
  char out[80];
  char* end = ConvertfToA(out, 2.5, 3);
  EXPECT_STREQ(out, "2.500");
  EXPECT_EQ(end, out + 5);
  // Trimming works back from the terminator, so "2.500" becomes "2.5"; when only zeros follow the
  // point, as in "4.00", the point goes too.
  EXPECT_STREQ(RemoveLeadingZeros(end), "");
  EXPECT_STREQ(out, "2.5");
  ConvertfToA(out, 4.0, 2);
  EXPECT_EQ(RemoveLeadingZeros(out + std::strlen(out)), out + 1);
  EXPECT_STREQ(out, "4");
  ConvertfToA(out, 0.999999, 4);
  EXPECT_STREQ(out, "1.0000");
  ConvertfToA(out, 0.125, 2);  // an exact half rounds up (the C library gives 0.12)
  EXPECT_STREQ(out, "0.13");
  // 1e44 needs 45 digits and still prints, while 1e45 gives a '?' instead.
  ConvertfToA(out, 1e44, 0);
  EXPECT_EQ(std::strlen(out), 45u);
  ConvertfToA(out, 1e45, 0);
  EXPECT_STREQ(out, "?");
  ConvertfToA(out, __builtin_inf(), 2);
  EXPECT_STREQ(out, "?.??");
}

}  // namespace

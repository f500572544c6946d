#include "platform/text/formatter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

using KZ::Core::Std::Snprintf;
using KZ::Core::Std::Sprintf;

namespace {

// Formats with Sprintf and checks the count against the text; the same
// format through a roomy Snprintf must agree.
template <typename... A>
std::string Fmt(const char* format, A... args) {
  char out[512];
  std::memset(out, 'Z', sizeof out);
  const int n = Sprintf(out, format, args...);
  EXPECT_EQ(n, static_cast<int>(std::strlen(out))) << format;
  char bounded[512];
  EXPECT_EQ(Snprintf(bounded, sizeof bounded, format, args...), n) << format;
  EXPECT_STREQ(bounded, out) << format;
  return out;
}

TEST(Formatter, IntegerConversionsAndPadding) {
  EXPECT_EQ(Fmt("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042");
  EXPECT_EQ(Fmt("%d %i", INT_MIN, INT_MAX), "-2147483648 2147483647");
  EXPECT_EQ(Fmt("%u", 4294967295u), "4294967295");
  EXPECT_EQ(Fmt("%o %o", 8, -1), "10 37777777777");
  EXPECT_EQ(Fmt("%x %X %x", 0xABCDEFu, 0xABCDEFu, 0u), "abcdef ABCDEF 0");
  EXPECT_EQ(Fmt("%08x|%-6X|", 0xBEEFu, 0xBEEFu), "0000beef|BEEF  |");
  EXPECT_EQ(Fmt("%I64d %I64u", static_cast<long long>(INT64_MIN), 18446744073709551615ull),
            "-9223372036854775808 18446744073709551615");
  EXPECT_EQ(Fmt("%I64x|%I64X", 0x123456789ABCDEFull, 0xFEDCBA987654321ull), "123456789abcdef|FEDCBA987654321");
  // "I" alone and "I6" before another character are skipped.
  EXPECT_EQ(Fmt("%Id|%I6d", 7, 8), "7|8");
  // ' ', '#' and '+' are accepted without effect; precision does not apply.
  EXPECT_EQ(Fmt("%+d|% d|%#x|%.3d", 5, 5, 255u, 5), "5|5|ff|5");
  // Zeros go between sign and digits only for d and i.
  EXPECT_EQ(Fmt("%06d|%6d|%-6d|", -7, -7, -7), "-00007|    -7|-7    |");
  EXPECT_EQ(Fmt("%2d", 12345), "12345");
}

TEST(Formatter, PointersCharactersAndStrings) {
  EXPECT_EQ(Fmt("%p", reinterpret_cast<void*>(0x1234)), "00001234");
  EXPECT_EQ(Fmt("%p", static_cast<void*>(nullptr)), "00000000");
  // Host addresses wider than 8 digits print in full.
  EXPECT_EQ(Fmt("%p", reinterpret_cast<void*>(std::uintptr_t{0x7F12345678AB})), "7F12345678AB");
  EXPECT_EQ(Fmt("%12p|", reinterpret_cast<void*>(0xABC)), "    00000ABC|");
  EXPECT_EQ(Fmt("%012p|", reinterpret_cast<void*>(0xABC)), "    00000ABC|");  // spaces, not zeros
  EXPECT_EQ(Fmt("%c%c|%3c|%03c|%-3c|", 'o', 'k', 'A', 'A', 'A'), "ok|  A|  A|A  |");
  EXPECT_EQ(Fmt("%s|%6s|%-6s|%06s", "ab", "ab", "ab", "ab"), "ab|    ab|ab    |0000ab");
  EXPECT_EQ(Fmt("%05s", "-ab"), "00-ab");
  EXPECT_EQ(Fmt("%s", static_cast<const char*>(nullptr)), "(null)");
  const std::uint16_t wide[] = {'H', 'i', 0x141, 0};  // low 8 bits of 0x141 is 'A'
  EXPECT_EQ(Fmt("%S|%5S|%05S", wide, wide, wide), "HiA|  HiA|00HiA");
}

TEST(Formatter, FloatingPoint) {
  EXPECT_EQ(Fmt("%.2f", 3.14159), "3.14");
  EXPECT_EQ(Fmt("%.2f", 2.999), "3.00");
  EXPECT_EQ(Fmt("%.0f", 0.5), "1");
  EXPECT_EQ(Fmt("%f", 1.0), "1.000000");
  EXPECT_EQ(Fmt("%.f", 2.5), "3");  // "." alone is precision 0
  EXPECT_EQ(Fmt("%.12f", 1.0), "1.0000000000");  // precision stops at 10
  EXPECT_EQ(Fmt("%.1f", 9.96), "10.0");           // carry out of the top digit
  EXPECT_EQ(Fmt("%f", -1.25), "-1.250000");
  EXPECT_EQ(Fmt("%.3f", 0.0005), "0.001");
  EXPECT_EQ(Fmt("%.2f", -0.0), "0.00");
  EXPECT_EQ(Fmt("%08.2f|%-8.2f|", -1.25, 1.5), "   -1.25|1.50    |");
  EXPECT_EQ(Fmt("%.0f", 123456789012.0), "123456789012");
  EXPECT_EQ(Fmt("%.0f", 1e20), "100000000000000000000");  // digits past 9.22e18 print as 0
  EXPECT_EQ(Fmt("%f", 1e50), "?.??????");                  // more than 45 digits
  EXPECT_EQ(Fmt("%.0f", -1e50), "-?");

  EXPECT_EQ(Fmt("%e", 1500.0), "1.500000e3");
  EXPECT_EQ(Fmt("%E", -2.5e-5), "-2.500000E-5");
  EXPECT_EQ(Fmt("%.2e", 0.0), "0.00e0");
  EXPECT_EQ(Fmt("%e", 1e-308), "0.000000e??");  // below 1e-307
  EXPECT_EQ(Fmt("%e", 1e308 * 10.0), "0.000000e??");

  EXPECT_EQ(Fmt("%g", 0.0001), "0.0001");
  EXPECT_EQ(Fmt("%g", 1500000.0), "1.5e6");
  EXPECT_EQ(Fmt("%G", 1500000.0), "1.5E6");
  EXPECT_EQ(Fmt("%g|%g|%g", 100.0, 0.0, 123456.0), "100|0|123456");
  EXPECT_EQ(Fmt("%g", 0.00001), "1e-5");
  EXPECT_EQ(Fmt("%g", -2.5), "-2.5");
  // Without decimals nothing is stripped: no '.', so the zeros are digits.
  EXPECT_EQ(Fmt("%.0g|%.0g|%.0g", 0.3, 100.0, 0.0), "0|1e2|0e0");
}

TEST(Formatter, PercentCountsAndUnknownConversions) {
  int count = -1;
  EXPECT_EQ(Fmt("abc%n|%d", &count, 5), "abc|5");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Fmt("100%%|%5%|"), "100%|%|");
  // An unknown conversion consumes its argument and prints nothing.
  EXPECT_EQ(Fmt("%q|%d", 1, 2), "|2");
  EXPECT_EQ(Fmt("abc%"), "abc");  // a lone '%' at the end stops the format
  EXPECT_EQ(Fmt(""), "");
}

TEST(Formatter, SnprintfStopsAtTheBufferSize) {
  char out[16];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(Snprintf(out, 4, "abcdef"), -1);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'Z');

  EXPECT_EQ(Snprintf(out, 7, "abcdef"), 6);
  EXPECT_STREQ(out, "abcdef");
  EXPECT_EQ(Snprintf(out, 6, "abcdef"), -1);
  EXPECT_STREQ(out, "abcde");

  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(Snprintf(out, 0, "abc"), -1);
  EXPECT_EQ(out[0], 'Z');

  // Padding and conversions stop at the limit too.
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(Snprintf(out, 8, "%20d", 5), -1);
  EXPECT_STREQ(out, "       ");
  EXPECT_EQ(out[8], 'Z');
  EXPECT_EQ(Snprintf(out, 8, "%s%s", "abcd", "efghij"), -1);
  EXPECT_STREQ(out, "abcdefg");
  EXPECT_EQ(Snprintf(out, 1, "x"), -1);
  EXPECT_STREQ(out, "");
}

TEST(Formatter, LongOutputWithoutLimit) {
  std::string expected;
  char big[3000];
  const std::string part(1000, 'x');
  expected = part + part + "!";
  EXPECT_EQ(Sprintf(big, "%s%s%c", part.c_str(), part.c_str(), '!'), 2001);
  EXPECT_EQ(std::string(big), expected);
  EXPECT_EQ(Sprintf(big, "%2500d", 1), 2500);
  EXPECT_EQ(big[2498], ' ');
  EXPECT_EQ(big[2499], '1');
}

}  // namespace

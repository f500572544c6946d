/*
 * Exercises copying, joining, measuring, searching and case-blind comparison of zero-terminated
 * strings. Copy targets are filled with 'z' beforehand, so a terminator that was written can be
 * told from a byte left alone.
 */
#include "platform/text/string_routines.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace KZ::Core::Std;

namespace {

// Reduces a comparison result to -1, 0 or 1, so the cases do not depend on the size of the
// difference returned.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(StringRoutines, CopyCatLengthAndSearch) {
  char buf[16] = "zzzzzzzzzzzzzzz";
  EXPECT_EQ(StringCopy(buf, "big:"), buf);
  EXPECT_EQ(StringCat(buf, "data"), buf);
  EXPECT_STREQ(buf, "big:data");
  EXPECT_EQ(StringLength(buf), 8u);
  EXPECT_EQ(StringLength(""), 0u);

  EXPECT_EQ(FindFirstCharInString(buf, ':'), buf + 3);
  EXPECT_EQ(FindFirstCharInString(buf, '\0'), buf + 8);
  EXPECT_EQ(FindFirstCharInString(buf, 'q'), nullptr);
  const char* constText = "a/b";
  EXPECT_EQ(FindFirstCharInString(constText, '/'), constText + 1);

  const std::uint16_t wide[] = {'a', 0x3042, 'c', 0};
  EXPECT_EQ(WStringLength(wide), 3u);
}

TEST(StringRoutines, BoundedCopyTerminatesOnlyWhenShort) {
  char buf[8];
  std::fill(buf, buf + 8, 'z');
  // Four bytes are written, "abc" and its terminator; the fifth keeps its 'z' because the rest is
  // not zero-padded as strncpy would do.
  StringnCopy(buf, "abc", 5);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'z');

  std::fill(buf, buf + 8, 'z');
  StringnCopy(buf, "abcdef", 3);
  EXPECT_EQ(std::string(buf, 4), "abcz");  // n reached: no terminator

  std::fill(buf, buf + 8, 'z');
  StringnCopy(buf, "abc", 3);
  EXPECT_EQ(buf[3], 'z');
  // A count of zero writes nothing, not even a terminator, so the 'a' of the copy before stays.
  StringnCopy(buf, "", 0);
  EXPECT_EQ(buf[0], 'a');
}

TEST(StringRoutines, NoCaseCompare) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"Heap", "hEAP", 0}, {"abc", "abd", -1}, {"ABC", "abd", -1}, {"b", "A", 1},
      {"ab", "abc", -1},   {"abc", "ab", 1},   {"", "", 0},
      // Only a capital against a small letter converts, so '_' keeps its place.
      {"_", "a", -1},      {"_", "A", 1},
      {"\xC0", "a", -1},   // signed 8-bit: 0xC0 is negative
  };
  for (const Case& c : cases) EXPECT_EQ(Sign(StringNoCaseCompare(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
}

}  // namespace

#include "foundation/parse/string_compare.h"

#include <gtest/gtest.h>

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(SafeStricmp, NullAndEmptyRulesAndFolding) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {nullptr, "", 0},      {"", nullptr, 0},    {nullptr, nullptr, 0}, {"", "a", -1},
      {nullptr, "a", -1},    {"a", nullptr, 1},   {"a", "", 1},          {"ABC", "abc", 0},
      {"abc", "abd", -1},    {"abc", "ab", 1},    {"ab", "abc", -1},     {"Zebra", "apple", 1},
      {"_", "A", -1},  // '_' (95) sorts below the folded 'a' (97)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(SafeStricmp(c.a, c.b)), c.sign)
        << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
  }
  EXPECT_EQ(SafeStricmp("abc", "abd"), 'c' - 'd');
  // Bytes above 127 compare as signed values.
  EXPECT_LT(SafeStricmp("\xE9", "a"), 0);
}

TEST(Stristr, FindsTheFirstCaseInsensitiveMatch) {
  const char* text = "Path/To/TEXTURES/tex.bin";
  EXPECT_EQ(stristr(text, "textures"), text + 8);
  EXPECT_EQ(stristr(text, "T"), text + 2);
  EXPECT_EQ(stristr(text, ".BIN"), text + 20);
  EXPECT_EQ(stristr(text, "bins"), nullptr);
  EXPECT_EQ(stristr(text, ""), nullptr);
  EXPECT_EQ(stristr("", "a"), nullptr);
  EXPECT_EQ(stristr(static_cast<const char*>(nullptr), "a"), nullptr);
  EXPECT_EQ(stristr(text, nullptr), nullptr);
  char mutableText[] = "aAb";
  EXPECT_EQ(stristr(mutableText, "ab"), mutableText + 1);
}

}  // namespace

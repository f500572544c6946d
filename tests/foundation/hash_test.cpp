/*
 * Checks the SDBM hash functions and the character helpers that go with them. Known ids pin exact
 * values, while other tests rebuild the expected value with a small loop, h = h * 65599 + byte
 * modulo 2^32, and compare. String hashes fold 'A'..'Z' to lower case unless a flag changes that;
 * the memory hash takes bytes as they are. The tests share no state and can run in any order.
 */
#include "foundation/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using TULM::Common::HashMem_SDBM;
using TULM::Common::HashString_SDBM;
using TULM::Common::HashStringEnd_SDBM;

// Ids of this hash are stored in data, so they may be used as case labels.
static_assert(HashString_SDBM("LHR") == 0x3596A476u);

TEST(CharHelpers, FoldOnlyAsciiLettersAndKnowSixSpaces) {
  EXPECT_EQ(TOLOWER('A'), 'a');
  EXPECT_EQ(TOLOWER('Z'), 'z');
  EXPECT_EQ(TOLOWER('@'), '@');
  EXPECT_EQ(TOLOWER('['), '[');
  EXPECT_EQ(TOLOWER(0xC4), 0xC4);
  EXPECT_EQ(TOUPPER('a'), 'A');
  EXPECT_EQ(TOUPPER('z'), 'Z');
  EXPECT_EQ(TOUPPER('`'), '`');
  EXPECT_EQ(TOUPPER('{'), '{');
  EXPECT_EQ(TOUPPER(0xE4), 0xE4);
  // Negative values and values above 255 must come back unchanged too, so the argument may not
  // simply be cut down to a byte: 321 is 'A' + 256 and has to stay 321.
  for (int ch = -300; ch < 600; ++ch) {
    EXPECT_EQ(TOLOWER(ch), (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch) << ch;
    EXPECT_EQ(TOUPPER(ch), (ch >= 'a' && ch <= 'z') ? ch - 32 : ch) << ch;
  }
  for (int ch = -256; ch < 256; ++ch) {
    const bool expected = ch == 9 || ch == 10 || ch == 11 || ch == 12 || ch == 13 || ch == 32;
    EXPECT_EQ(ISSPACE(ch), expected) << ch;
  }
}

TEST(NameHash, KnownIds) {
  EXPECT_EQ(HashString_SDBM(static_cast<const char*>(nullptr)), 0u);
  EXPECT_EQ(HashString_SDBM(""), 0u);
  EXPECT_EQ(HashString_SDBM("A"), 97u);
  EXPECT_EQ(HashString_SDBM("a"), 97u);
  EXPECT_EQ(HashString_SDBM("LHR"), 0x3596A476u);
  EXPECT_EQ(HashString_SDBM("lhr"), 0x3596A476u);
  // Only the last character differs from "LHR": 'r' is 114 and '2' is 50, so the hash drops by 64,
  // from 0x3596A476 to 0x3596A436.
  EXPECT_EQ(HashString_SDBM("LH2"), 0x3596A436u);
  EXPECT_EQ(HashString_SDBM("vornic"), 0x9A8EBD2Fu);
  EXPECT_EQ(HashString_SDBM("Main"), HashString_SDBM("MAIN"));
}

TEST(NameHash, HighBytesEnterUnfoldedAndWrap) {
  // 0xC4 is not folded (only 'A'..'Z' are), and is read as 196, not -60.
  EXPECT_EQ(HashString_SDBM("\xC4"), 0xC4u);
  // The two bytes lie 32 apart, like 'A' and 'a', so equal hashes would mean that folding reached
  // beyond ASCII.
  EXPECT_NE(HashString_SDBM("\xC4"), HashString_SDBM("\xE4"));
  // A long text wraps modulo 2^32 the same way a reference loop does.
  const std::string text(300, '\xFF');
  std::uint32_t expected = 0;
  for (unsigned char c : text) expected = c + expected * 65599u;
  EXPECT_EQ(HashString_SDBM(text.c_str()), expected);
}

TEST(NameHash, EndPointerStopsBeforeItOrAtTheNul) {
  const char* text = "abcdef";
  EXPECT_EQ(HashStringEnd_SDBM(text, text + 3), HashString_SDBM("abc"));
  EXPECT_EQ(HashStringEnd_SDBM(text, nullptr), HashString_SDBM(text));
  EXPECT_EQ(HashStringEnd_SDBM(text, text), 0u);
  EXPECT_EQ(HashStringEnd_SDBM(nullptr, text), 0u);
  // A name without a terminator is read up to its end and no further.
  const auto unterminated = std::make_unique<char[]>(3);
  std::memcpy(unterminated.get(), "abc", 3);
  // The block holds exactly three bytes, so the hash has to compare its position with the end
  // before it reads a fourth.
  EXPECT_EQ(HashStringEnd_SDBM(unterminated.get(), unterminated.get() + 3), HashString_SDBM("abc"));
  // An end pointer past the NUL stops at the NUL.
  const char buffer[] = "ab\0cd";
  EXPECT_EQ(HashStringEnd_SDBM(buffer, buffer + 5), HashString_SDBM("ab"));
}

struct FlagCase {
  const char* text;
  std::uint32_t flags;
  const char* equivalent;  // text whose plain raw hash (from `start`) it must equal
  // true if the reference starts from 0xFFFFFFFF instead of 0
  bool allOnes;
};

// Reference: h = h * 65599 + byte from the given start, no folding.
std::uint32_t Raw(const char* text, std::uint32_t start) {
  std::uint32_t h = start;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) h = h * 65599u + *p;
  return h;
}

TEST(ConfigurableHash, EachFlagAndCombinations) {
  using namespace TULM::Common;
  // Raw wins over upper case when both are set. The file name starts after the last slash of
  // either kind, and a dot before that point does not count: "a.b\c.d" gives "c" with both flags,
  // but "a" when only the stop at a dot is asked for.
  const FlagCase cases[] = {
      {"Data\\Sub/File.Ext", 0, "data\\sub/file.ext", false},
      {"Data\\Sub/File.Ext", kHashRaw, "Data\\Sub/File.Ext", false},
      {"Data\\Sub/File.Ext", kHashUpperCase, "DATA\\SUB/FILE.EXT", false},
      {"Data\\Sub/File.Ext", kHashUpperCase | kHashRaw, "Data\\Sub/File.Ext", false},
      {"Data\\Sub/File.Ext", kHashFileNameOnly, "file.ext", false},
      {"Data/Sub\\File.Ext", kHashFileNameOnly, "file.ext", false},
      {"Data\\Sub/File.Ext", kHashStopAtDot, "data\\sub/file", false},
      {"Data\\Sub/File.Ext", kHashBackslashAsSlash, "data/sub/file.ext", false},
      {"Data\\Sub/File.Ext", kHashStartAllOnes, "data\\sub/file.ext", true},
      {"a.b\\c.d", kHashFileNameOnly | kHashStopAtDot, "c", false},
      {"a.b\\c.d", kHashStopAtDot, "a", false},
      {"dir\\", kHashFileNameOnly, "", false},
      {"X\\Y", kHashBackslashAsSlash | kHashRaw | kHashStartAllOnes, "X/Y", true},
  };
  for (const FlagCase& c : cases) {
    EXPECT_EQ(HashString_SDBM(c.text, c.flags), Raw(c.equivalent, c.allOnes ? 0xFFFFFFFFu : 0u))
        << c.text << " flags " << c.flags;
  }
  EXPECT_EQ(HashString_SDBM("LHR", 0u), 0x3596A476u);
  EXPECT_EQ(HashString_SDBM(nullptr, 0u), 0u);
  // With nothing to hash, the start value itself comes back, for null as for an empty text.
  EXPECT_EQ(HashString_SDBM(nullptr, kHashStartAllOnes), 0xFFFFFFFFu);
  EXPECT_EQ(HashString_SDBM("", kHashStartAllOnes), 0xFFFFFFFFu);
}

TEST(MemHash, RawBytesWithoutFolding) {
  const unsigned char bytes[] = {'A', 0x00, 0xFF, 'b'};
  EXPECT_EQ(HashMem_SDBM(bytes, 1), 65u);
  std::uint32_t expected = 0;
  for (unsigned char b : bytes) expected = b + expected * 65599u;
  // The zero byte does not end the input: it still multiplies the hash, turning 65 into 65 * 65599
  // = 4263935.
  EXPECT_EQ(HashMem_SDBM(bytes, sizeof bytes), expected);
  EXPECT_EQ(HashMem_SDBM(nullptr, 4), 0u);
  EXPECT_EQ(HashMem_SDBM(bytes, 0), 0u);
}

}  // namespace

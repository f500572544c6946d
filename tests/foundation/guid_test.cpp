/*
 * Checks 128-bit ids held as four 32-bit words: their invalid and clear states, ordering, text
 * form, and the hashes made from paths and ids. Printing and parsing use different word layouts,
 * so an id that went through text needs SwapEndianness before it equals the original. Input that
 * cannot be parsed gives the invalid marker, while a failed FromPath leaves the id alone.
 */
#include "foundation/guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/hash.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Common::guid32_t;
using TULM::Common::guidstr_t;

constexpr const char* kSample = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

// The sixteen bytes of an id, word 0's most significant byte first.
std::vector<std::uint8_t> Bytes(const guid128_t& id) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : id.m_data) {
    // Shifting gives the same byte order on every machine, which copying the words' memory would
    // not.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  return out;
}

TEST(Guid128, DefaultIsInvalidClearIsValid) {
  const guid128_t def;
  EXPECT_FALSE(def.IsValid());
  // Invalid and clear are separate states: a default id holds a marker pattern, and an all-zero id
  // is valid.
  EXPECT_FALSE(def.IsClear());
  EXPECT_EQ(def.m_data[0], 0xBADBADBAu);
  EXPECT_EQ(def.m_data[1], 0xBEEFBEEFu);
  EXPECT_EQ(def.m_data[2], 0xC3C15A55u);
  EXPECT_EQ(def.m_data[3], 0x91100911u);

  const guid128_t clear(TULM::Common::kClear);
  EXPECT_TRUE(clear.IsValid());
  EXPECT_TRUE(clear.IsClear());
  EXPECT_TRUE(clear.IsZero());
  EXPECT_EQ(clear, guid128_t::ZERO_GUID());
  // Both calls return the same object, so the reference can be kept.
  EXPECT_EQ(&guid128_t::ZERO_GUID(), &guid128_t::ZERO_GUID());

  guid128_t id(1, 2, 3, 4);
  EXPECT_TRUE(id.IsValid());
  id.Invalidate();
  EXPECT_EQ(id, def);
  id.Zero();
  EXPECT_TRUE(id.IsClear());
  id.Set(0, 0, 0, 1);
  EXPECT_FALSE(id.IsClear());
}

TEST(Guid128, ComparisonsAreUnsignedAndLexicographic) {
  // As signed numbers 0x80000000 would be negative and sort first.
  EXPECT_TRUE(guid128_t(0x7FFFFFFF, 0, 0, 0) < guid128_t(0x80000000, 0, 0, 0));
  EXPECT_FALSE(guid128_t(0x80000000, 0, 0, 0) < guid128_t(0x7FFFFFFF, 0, 0, 0));
  // The first differing word decides, however large the later words are.
  EXPECT_TRUE(guid128_t(1, 0xFFFFFFFF, 0, 0) < guid128_t(2, 0, 0, 0));
  EXPECT_TRUE(guid128_t(1, 2, 3, 4) < guid128_t(1, 2, 3, 5));
  EXPECT_FALSE(guid128_t(1, 2, 3, 4) < guid128_t(1, 2, 3, 4));
  EXPECT_TRUE(guid128_t(1, 2, 3, 4) != guid128_t(1, 2, 3, 5));
  // Word 0 is left out of this comparison, so 9 against 1 does not matter.
  EXPECT_TRUE(guid128_t(9, 2, 3, 4).EqualLow96(guid128_t(1, 2, 3, 4)));
  EXPECT_FALSE(guid128_t(1, 2, 3, 4).EqualLow96(guid128_t(1, 2, 0, 4)));

  EXPECT_EQ(guid32_t().m_data, 0xBADBADBAu);
  EXPECT_TRUE(guid32_t(0x7FFFFFFF) < guid32_t(0x80000000));
}

TEST(Guid32, IsTheSumOfTheFirstTwoWordsWrapping) {
  EXPECT_EQ(TULM::Common::ToGuid32(guid128_t(0xC17E0200, 1, 7, 9)).m_data, 0xC17E0201u);
  // 0xFFFFFFFF + 2 exceeds 32 bits and wraps to 1.
  EXPECT_EQ(TULM::Common::ToGuid32(guid128_t(0xFFFFFFFF, 2, 0, 0)).m_data, 1u);
  // The invalid marker folds to a value of its own, not to the default 32-bit id.
  EXPECT_EQ(TULM::Common::ToGuid32(guid128_t()).m_data, 0xBADBADBAu + 0xBEEFBEEFu);
  EXPECT_EQ(TULM::Common::ToGuid32(guid128_t(TULM::Common::kClear)), guid32_t(0));
}

TEST(GuidStr, TextFormOfTheInvalidMarkerAndUpperCase) {
  EXPECT_STREQ(guid128_t().guid_str().c_str(), "{BADBADBA-BEEF-BEEF-555A-C1C311091091}");
  EXPECT_STREQ(guid128_t().guid_str().c_str(), TULM::Common::g_strInvalidGuid);
  // Word 0 prints as it stands, word 1 prints its low half first, and words 2 and 3 print from
  // their lowest byte up. So 0x66774455 gives 4455-6677, and 0xBBAA9988 gives 8899-AABB.
  EXPECT_STREQ(guid128_t(0x00112233, 0x66774455, 0xBBAA9988, 0xFFEEDDCC).guid_str().c_str(), kSample);
  EXPECT_STREQ(guid128_t(0xabcdef01, 0, 0, 0).guid_str().c_str(), "{ABCDEF01-0000-0000-0000-000000000000}");
}

TEST(GuidStr, IsGuidMatchesTheTemplate) {
  // Accepted text has exactly 38 characters: two braces, four dashes in fixed places and 32 hex
  // digits in either case.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {kSample, true},
      {"{00112233-4455-6677-8899-aabbccddeeff}", true},
      {"{00112233-4455-6677-8899-AABBCCDDEEF}", false},    // 37 characters
      {"{00112233-4455-6677-8899-AABBCCDDEEFF0}", false},  // 39 characters
      {"{00112233-4455-6677-8899-AABBCCDDEEFF} ", false},
      {"00112233-4455-6677-8899-AABBCCDDEEFF}", false},    // missing brace
      {"(00112233-4455-6677-8899-AABBCCDDEEFF)", false},
      {"{00112233-4455-6677-8899-AABBCCDDEEFG}", false},   // a 'G'
      {"{0011223-34455-6677-8899-AABBCCDDEEFF}", false},   // misplaced '-'
      {"{00112233-4455-6677-8899-AABB-CDDEEFF}", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guidstr_t::IsGUID(c.text), c.ok) << (c.text ? c.text : "null");
  }
}

TEST(GuidStr, SetAndValidity) {
  guidstr_t text;
  EXPECT_FALSE(text.IsValid());  // starts as the invalid text
  text.Set(kSample);
  EXPECT_TRUE(text.IsValid());
  EXPECT_STREQ(text.c_str(), kSample);
  // Rejected text replaces the previous value with the invalid text instead of keeping the old
  // one.
  text.Set("junk");
  EXPECT_STREQ(text.c_str(), TULM::Common::g_strInvalidGuid);
  EXPECT_FALSE(text.IsValid());
  // This has the form of an id, so IsGUID alone would accept it. Validity has to recognise the
  // marker whatever the case of its letters.
  text.Set("{badbadba-beef-beef-555a-c1c311091091}");  // the invalid text in small letters
  EXPECT_FALSE(text.IsValid());
  text.Set(nullptr);
  EXPECT_FALSE(text.IsValid());
}

TEST(Guid128, ParsingFillsTheStandardByteLayout) {
  guid128_t id;
  id.Set(kSample);
  // The first three groups are stored low byte first, so 00112233 becomes 33 22 11 00. The last
  // two keep their reading order.
  const std::vector<std::uint8_t> expected = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(Bytes(id), expected);
  // Parsing does not invert printing...
  EXPECT_STRNE(id.guid_str().c_str(), kSample);
  // ...until the words are byte-reversed.
  id.SwapEndianness();
  // Each word is reversed on its own: word 1 goes from 0x55447766 to 0x66774455, the layout that
  // printing expects.
  EXPECT_EQ(id, guid128_t(0x00112233, 0x66774455, 0xBBAA9988, 0xFFEEDDCC));
  EXPECT_STREQ(id.guid_str().c_str(), kSample);

  guid128_t lower;
  lower.Set("{00112233-4455-6677-8899-aabbccddeeff}");
  lower.SwapEndianness();
  EXPECT_EQ(lower, id);

  // Starts as a valid id, so the check fails if a rejected parse leaves the old words in place.
  guid128_t bad(1, 2, 3, 4);
  bad.Set("{00112233-4455-6677-8899-AABBCCDDEEF}");
  EXPECT_FALSE(bad.IsValid());
  bad.Set(static_cast<const char*>(nullptr));
  EXPECT_FALSE(bad.IsValid());

  // From a text object: parsed when valid, invalid otherwise.
  guid128_t fromText{guidstr_t(kSample)};
  fromText.SwapEndianness();
  EXPECT_EQ(fromText, id);
  EXPECT_FALSE(guid128_t(guidstr_t("junk")).IsValid());
}

TEST(Guid128, PrintThenParseRoundTripsThroughSwap) {
  const guid128_t ids[] = {{0, 0, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                           {0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321}};
  for (const guid128_t& id : ids) {
    guid128_t back;
    // The last id shows the order best, as the first two read the same in any byte order. It
    // prints as {12345678-DEF0-9ABC-A9CB-ED0F21436587}; parsing makes word 0 0x78563412, and the
    // swap turns that back into 0x12345678.
    back.Set(id.guid_str().c_str());
    back.SwapEndianness();
    EXPECT_EQ(back, id) << id.guid_str().c_str();
  }
}

TEST(Guid128, FromPathNormalisesBeforeHashing) {
  guid128_t quoted;
  // Outer blanks and quotes are removed, slashes become backslashes and letters become small
  // before hashing.
  ASSERT_TRUE(quoted.FromPath("  \"A/B.txt\" "));
  guid128_t plain;
  ASSERT_TRUE(plain.FromPath("a\\b.TXT"));
  EXPECT_EQ(quoted, plain);
  const std::uint32_t h = TULM::Common::HashString_SDBM("a\\b.txt");
  // One 32-bit hash fills all four words, so two paths with equal hashes get equal ids.
  EXPECT_EQ(plain, guid128_t(h, h, h, h));

  guid128_t stepped;
  // The doubled slash collapses, "." disappears and "y/.." cancels out, leaving data\x\b.txt.
  ASSERT_TRUE(stepped.FromPath("data//x/./y/../B.txt"));
  guid128_t direct;
  ASSERT_TRUE(direct.FromPath("DATA\\X\\b.txt"));
  EXPECT_EQ(stepped, direct);

  guid128_t untouched(1, 2, 3, 4);
  EXPECT_FALSE(untouched.FromPath(""));
  EXPECT_FALSE(untouched.FromPath(nullptr));
  // Nothing remains once the blanks and quotes are gone, so this fails just like an empty path.
  EXPECT_FALSE(untouched.FromPath("  ''  "));
  EXPECT_EQ(untouched, guid128_t(1, 2, 3, 4));
}

TEST(Guid128, HashGuidHashesTheBigEndianBytes) {
  const guid128_t id(0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF);
  const std::uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(TULM::Common::HashGuid(id), TULM::Common::HashMem_SDBM(bytes, sizeof bytes));
  std::uint32_t expected = 0;
  // Each step multiplies the hash by 65599 and adds a byte, wrapping at 32 bits. Zero bytes keep a
  // zero hash at zero, which is why the clear id hashes to 0.
  for (std::uint8_t b : bytes) expected = b + expected * 65599u;
  EXPECT_EQ(TULM::Common::HashGuid(id), expected);
  EXPECT_EQ(TULM::Common::HashGuid(guid128_t(TULM::Common::kClear)), 0u);
}

}  // namespace

// KZStringC: sharing and copy-on-write, the byte and character edits at
// their edges, the case-folding hash, the 65535-byte limit and the shared
// empty block.
#include <gtest/gtest.h>

#include <string>

#include "uiplayer/kz_string.h"
#include "vyx_test_support.h"

namespace {

using TULM::Vyx::KZStringC;
using TULM::Vyx::gpNonGCPoolManager;

// The fixture adds nothing to PlayerTest; the derived class gives these tests a suite name of
// their own.
class StringTest : public vyx_test::PlayerTest {};

TEST_F(StringTest, CopiesShareUntilOneIsEdited) {
  KZStringC first("hello");
  KZStringC copy(first);
  EXPECT_EQ(first.GetData(), copy.GetData());
  // Two handles, one block. The append below must therefore move the second handle to a block of
  // its own, or the first would also read "hello world".
  EXPECT_EQ(first.GetData()->m_uRefCount, 2);
  copy += " world";
  EXPECT_STREQ(first.c_str(), "hello");
  EXPECT_STREQ(copy.c_str(), "hello world");
  EXPECT_NE(first.GetData(), copy.GetData());
  // A private string with room is edited in place, without an allocation.
  KZStringC own("abc");
  own.Reserve(40);
  const auto* block = own.GetData();
  // Both the block address and the pool's count are sampled after Reserve, which may itself
  // allocate. The edits that follow need 6 bytes at most, well within the 40 reserved, so neither
  // value may change.
  const int allocated = gpNonGCPoolManager->GetItemsAllocated();
  own += "def";
  own.MakeLower();
  own.Delete(0, 1);
  EXPECT_EQ(own.GetData(), block);
  EXPECT_EQ(gpNonGCPoolManager->GetItemsAllocated(), allocated);
  EXPECT_STREQ(own.c_str(), "bcdef");
}

TEST_F(StringTest, AppendingGrowsByAnEighthOverTheNeed) {
  KZStringC text("x");
  text.Append("0123456789012345678901234567890123456789", 40);  // shared? no: private, too small
  EXPECT_EQ(text.GetLength(), 41);
  // The need is 41 bytes and an eighth of it is 5, so the capacity must be at least 46. It may be
  // larger because the block is rounded up to the pool's size step.
  EXPECT_GE(text.GetCapacity(), 41 + 41 / 8);
  // The block size is the pool's rounding of capacity plus header and terminator.
  EXPECT_EQ((text.GetCapacity() + KZStringC::kBlockOverhead) % 8, 0u);
  KZStringC a("ab");
  // An empty text and a null pointer, even with a count of 5, leave "ab" as it is. The third
  // append takes 2 of the 4 bytes offered, which gives "abcd".
  a += "";
  a.Append(nullptr, 5);
  a.Append("cdef", 2);
  EXPECT_STREQ(a.c_str(), "abcd");
  // Appending to an empty string shares.
  KZStringC empty;
  empty += a;
  EXPECT_EQ(empty.GetData(), a.GetData());
}

TEST_F(StringTest, DeleteLeftAndMidAtTheirEdges) {
  struct DeleteCase {
    int start;
    int count;
    const char* result;
  };
  // A negative start is taken off the count: -3 with 5 covers positions -3 to 1, so bytes 0 and 1
  // go. A count of 0, or one that the negative start uses up (-5 with 3), empties the whole string
  // instead of leaving it alone. A start equal to the length, 10, changes nothing.
  const DeleteCase deletes[] = {{2, 0, ""},       {-3, 5, "cdefghij"}, {1, 100, "a"}, {0, 10, ""},
                                {-5, 3, ""},      {3, 2, "abcfghij"},  {10, 2, "abcdefghij"}};
  for (const DeleteCase& c : deletes) {
    KZStringC text("abcdefghij");
    text.Delete(c.start, c.count);
    EXPECT_STREQ(text.c_str(), c.result) << c.start << "," << c.count;
  }
  const KZStringC ten("abcdefghij");
  struct MidCase {
    int start;
    int count;  // -100: the one-argument form
    const char* bytes;
  };
  // Mid clips in the same way: -2 with 5 leaves 3 bytes, "abc", and 8 with 5 stops at the end with
  // "ij". Unlike Delete, a count of 0 here simply gives no bytes. The one-argument form treats a
  // negative start as 0.
  const MidCase mids[] = {{-2, 5, "abc"}, {0, 3, "abc"}, {8, 5, "ij"}, {10, 1, ""}, {3, 0, ""},
                          {-2, -100, "abcdefghij"}, {4, -100, "efghij"}, {10, -100, ""}};
  for (const MidCase& c : mids) {
    const KZStringC mid = c.count == -100 ? ten.Mid(c.start) : ten.Mid(c.start, c.count);
    EXPECT_STREQ(mid.c_str(), c.bytes) << c.start << "," << c.count;
  }
  EXPECT_EQ(ten.Mid(0).GetData(), ten.GetData());  // the whole string, shared
  EXPECT_STREQ(ten.Left(3).c_str(), "abc");
  EXPECT_STREQ(ten.Left(0).c_str(), "");
  // A length past the end asks for the whole string, so the block is shared as with Mid(0) and not
  // copied.
  EXPECT_EQ(ten.Left(20).GetData(), ten.GetData());
}

TEST_F(StringTest, CharacterEditsCountUtf8Characters) {
  const KZStringC ten("abcdefghij");
  // Here 5 + 2 = 7 characters come back, where the byte version with the same arguments gives 3.
  // The two methods can't be swapped for each other even on pure ASCII text.
  EXPECT_STREQ(ten.UTF8_Mid(-2, 5).c_str(), "abcdefg");  // the count grows by the negative start
  // "é" is two bytes, "€" three, "𝄞" four.
  const KZStringC mixed("a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9D\x84\x9E" "d");
  // The bytes add up as 1 + 2 + 1 + 3 + 1 + 4 + 1 = 13 for 7 characters.
  EXPECT_EQ(mixed.GetLength(), 13);
  EXPECT_EQ(mixed.UTF8_Size(), 7);
  struct Case {
    int start;
    int count;  // -100: the one-argument form
    const char* result;
  };
  // Character indices are a 0, é 1, b 2, € 3, c 4, 𝄞 5, d 6. The pair -1, 2 becomes a count of 3
  // from the front, "aéb". A start of 7 or 9 lies past the last character and gives an empty
  // string.
  const Case cases[] = {
      {1, 1, "\xC3\xA9"},  {3, 2, "\xE2\x82\xAC" "c"}, {5, 10, "\xF0\x9D\x84\x9E" "d"}, {7, 1, ""},
      {2, 0, ""},          {-1, 2, "a\xC3\xA9" "b"},  {5, -100, "\xF0\x9D\x84\x9E" "d"}, {9, -100, ""},
      {-3, -100, "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9D\x84\x9E" "d"},
  };
  for (const Case& c : cases) {
    const KZStringC mid = c.count == -100 ? mixed.UTF8_Mid(c.start) : mixed.UTF8_Mid(c.start, c.count);
    EXPECT_STREQ(mid.c_str(), c.result) << c.start << "," << c.count;
  }
  // Finding after a multi-byte character gives the character index from the start.
  EXPECT_EQ(mixed.UTF8_Find("c", 2), 4);
  // The search includes the character at the start index, so "b" is found at 2 itself, while "a"
  // lies before a start of 1 and is missed.
  EXPECT_EQ(mixed.UTF8_Find("b", 2), 2);
  EXPECT_EQ(mixed.UTF8_Find("a", 1), -1);
  EXPECT_EQ(mixed.UTF8_Find("d", 9), -1);
  // Find counts bytes where UTF8_Find counts characters: "c" is character 4 but byte 7, after 1 +
  // 2 + 1 + 3 bytes.
  EXPECT_EQ(mixed.Find("c", 0), 7);
  EXPECT_EQ(mixed.Find('d', 20), -1);
  // A negative start searches from the front, and a start past the end finds nothing.
  EXPECT_EQ(mixed.Find('a', -4), 0);
  int code = 0;
  // Byte 8 is where the four-byte character begins, directly after "c" at byte 7. The pointer must
  // stand on the first byte of a sequence.
  KZStringC::UTF8_ReadCharacter(mixed.c_str() + 8, &code);
  EXPECT_EQ(code, 0x1D11E);
  char bytes[4];
  EXPECT_EQ(KZStringC::UTF8_SetCharacter(bytes, 0x20AC), 3);
  EXPECT_EQ(std::string(bytes, 3), "\xE2\x82\xAC");
  // -56 is 0xFFFFFFC8 as a 32-bit pattern, so the byte kept is 0xC8, written raw and not as a
  // two-byte sequence.
  EXPECT_EQ(KZStringC::UTF8_SetCharacter(bytes, -56), 1);  // a negative code keeps its low byte
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xC8);
  // A sequence cut by the terminator ends there.
  EXPECT_EQ(KZStringC::UTF8_GetSize("a\xE2"), 2);
  // An index equal to the character count points at the terminator, and one further gives null.
  EXPECT_EQ(KZStringC::UTF8_GetBuffer("ab", 2)[0], 0);
  EXPECT_EQ(KZStringC::UTF8_GetBuffer("ab", 3), nullptr);
  KZStringC upper("Stra\xC3\x9F" "e");
  upper.UTF8_MakeUpper();
  // The two bytes of "ß" pass through unchanged; the ASCII letters on both sides of it are raised.
  EXPECT_STREQ(upper.c_str(), "STRA\xC3\x9F" "E");
}

TEST_F(StringTest, TheHashFoldsAsciiCaseAndNeverStoresZero) {
  struct Case {
    const char* text;
    std::uint16_t hash;
  };
  // FNV-1a 32 of "a" is 0xE40C292C, of "foobar" 0xBF9CF968: the low 16 bits.
  const Case cases[] = {{"a", 0x292C}, {"A", 0x292C}, {"foobar", 0xF968}, {"FooBar", 0xF968},
                        {"prototype", 1689}, {"__proto__", 27581}, {"dkis", 0x4567}};
  for (const Case& c : cases) {
    KZStringC text(c.text);
    // The member CalculateHashValue returns the hash and also stores it in the string, which is
    // what GetHashValue reads back on the next line.
    EXPECT_EQ(text.CalculateHashValue(), c.hash) << c.text;
    EXPECT_EQ(text.GetHashValue(), c.hash);
  }
  // Bytes from 0x80 count as negative values.
  EXPECT_NE(KZStringC::CalculateHashValue("\xC3\xA9"), KZStringC::CalculateHashValue("\xE3\xA9"));
  KZStringC edited("Name");
  edited.CalculateHashValue();
  edited += "s";
  // An edit resets the stored hash to 0, which stands for "not calculated". UpdateHashValue then
  // fills it in again, and "Names" gives the hash of "names".
  EXPECT_EQ(edited.GetHashValue(), 0);
  EXPECT_EQ(edited.UpdateHashValue(), KZStringC::CalculateHashValue("names"));
}

TEST_F(StringTest, ComparisonsWithAndWithoutCase) {
  KZStringC a("Member");
  KZStringC b("MEMBER");
  a.CalculateHashValue();
  b.CalculateHashValue();
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.EqualNoCase(b));
  EXPECT_TRUE(a.EqualNoCaseHash(b));
  EXPECT_TRUE(a == "Member");
  EXPECT_TRUE(a.EqualNoCase("member"));
  // With case ignored "c" against "d" decides. A plain byte comparison would give the opposite
  // sign, since "a" is greater than "A".
  EXPECT_LT(KZStringC("abc").CompareNoCase(KZStringC("ABD")), 0);
}

TEST_F(StringTest, AStringNeverGrowsPast65535Bytes) {
  KZStringC big(65530u, 'x');
  ASSERT_EQ(big.GetLength(), 65530);
  // 65530 + 10 is over the limit, so the whole append is refused and no part of it is written.
  // Five bytes reach 65535 exactly and are accepted.
  EXPECT_FALSE(big.Append("0123456789", 10));
  EXPECT_EQ(big.GetLength(), 65530);
  EXPECT_TRUE(big.Append("01234", 5));
  EXPECT_EQ(big.GetLength(), 65535);
  EXPECT_FALSE(big += "z");
  EXPECT_EQ(big.GetLength(), 65535);
  KZStringC copy(big);
  EXPECT_FALSE(copy.Append("a", 1));
  // A refused append must not separate a shared handle from its block, so the limit has to hold
  // without leaving a copy behind.
  EXPECT_EQ(copy.GetData(), big.GetData());
  // The padded number would be 65536 characters, one too many. Format then keeps the previous
  // text.
  EXPECT_FALSE(big.Format("%65536d", 1));
  EXPECT_EQ(big.GetLength(), 65535);
}

TEST_F(StringTest, BlockCountsSaturateAndTheEmptyBlockIsShared) {
  KZStringC empty;
  KZStringC alsoEmpty("");
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetData(), alsoEmpty.GetData());
  EXPECT_EQ(empty.GetData(), KZStringC::GetEmptyBlock());
  EXPECT_EQ(KZStringC(0u).GetData(), KZStringC::GetEmptyBlock());
  // Many handles on one block: the count saturates, and the block outlives them.
  KZStringC text("shared");
  auto* copies = new KZStringC[70000];
  for (int i = 0; i < 70000; ++i) copies[i] = text;
  EXPECT_EQ(text.GetData()->m_uRefCount, KZStringC::kSaturatedCount);
  delete[] copies;
  // A saturated count no longer falls: 70000 handles let go and it still reads the same. It can't
  // tell how many handles are left, so the block must stay.
  EXPECT_EQ(text.GetData()->m_uRefCount, KZStringC::kSaturatedCount);
  EXPECT_STREQ(text.c_str(), "shared");
  // Emptying and invalidating.
  KZStringC handle("x");
  handle.Invalidate();
  EXPECT_FALSE(handle.IsValid());
  // Validate makes the handle usable again but does not bring back "x"; the string is empty.
  handle.Validate();
  EXPECT_TRUE(handle.IsEmpty());
}

TEST_F(StringTest, SmallEditsAtTheirEdges) {
  KZStringC trimmed("value \t\n");
  trimmed.TrimRight(" \t\n");
  EXPECT_STREQ(trimmed.c_str(), "value");
  KZStringC file("movie.swf");
  EXPECT_TRUE(file.EndWithRemove(".swf"));
  // The suffix is already gone, so the second call answers false and leaves "movie" alone.
  EXPECT_FALSE(file.EndWithRemove(".swf"));
  EXPECT_STREQ(file.c_str(), "movie");
  KZStringC formatted;
  formatted.Format("%s-%03d", "id", 7);
  EXPECT_STREQ(formatted.c_str(), "id-007");
  KZStringC one;
  one.UTF8_Initialize(0xE9);
  EXPECT_STREQ(one.c_str(), "\xC3\xA9");
  // The 2 counts characters, not bytes: "€" and "x" are taken, 4 bytes in all, and "yz" is left
  // out.
  one.UTF8_Append("\xE2\x82\xAC" "xyz", 2);
  EXPECT_STREQ(one.c_str(), "\xC3\xA9\xE2\x82\xAC" "x");
  KZStringC filled(3u, static_cast<unsigned>('z'));
  EXPECT_STREQ(filled.c_str(), "zzz");
  KZStringC joined = "pre" + filled;
  EXPECT_STREQ(joined.c_str(), "prezzz");
  KZStringC dup;
  KZStringC source("Hash");
  source.CalculateHashValue();
  dup.Duplicate(source);
  // Duplicate makes a separate block where a plain copy would share, and it carries the stored
  // hash over, so the duplicate needs no new calculation.
  EXPECT_NE(dup.GetData(), source.GetData());
  EXPECT_EQ(dup.GetHashValue(), source.GetHashValue());
}

}  // namespace

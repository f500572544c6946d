/*
 * Checks String, a text class whose 16-bit-sized length is capped at kMaxLength and whose buffers
 * come from the global StringAllocator. The fixture sets that allocator to unpooled mode on a
 * counting heap, so each capacity is exactly the size requested, and it checks after each test
 * that all buffers went back. Many tests compare c_str() before and after a call to tell work in
 * place from a reallocation. ExpectSound holds the invariants that link buffer, length and
 * capacity.
 */
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/string_allocator.h"

namespace {

// The heap String buffers come from in these tests; never destroyed, since
// the global string allocator holds a reference until program end.
qmtest::CountingAllocator& Heap() {
  static auto* heap = new qmtest::CountingAllocator;
  return *heap;
}

// Start-up's configuration: no pooling, every buffer an exact allocation.
class StringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StringAllocator::InitializeUnpooled(&Heap())) << "string buffers still live from an earlier test";
    // Taken after the allocator is set up, since that step can itself return or take blocks. The
    // cleared log then makes request 0 the test's own first one.
    liveAtStart_ = Heap().LiveBlocks();
    Heap().ClearLog();
  }
  void TearDown() override {
    // The test body's strings are already destroyed when this runs, so the count must be back at
    // its starting value.
    EXPECT_EQ(Heap().LiveBlocks(), liveAtStart_) << "a buffer was not returned";
    EXPECT_EQ(Heap().ForeignFrees(), 0) << "a buffer was freed twice or to the wrong place";
  }
  // The size of the last buffer returned to the heap.
  std::size_t LastFreeSize() const { return Heap().Frees().empty() ? 0 : Heap().Frees().back().size; }

  std::size_t liveAtStart_ = 0;
};

std::string Str(const String& s) { return std::string(s.c_str(), s.length()); }

// Checks the invariants every operation keeps.
void ExpectSound(const String& s) {
  // Without a buffer, c_str() still gives a readable empty text, not null.
  if (!s.has_buffer()) {
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_STREQ(s.c_str(), "");
    return;
  }
  // Capacity includes the NUL, so the length has to stay strictly below it.
  EXPECT_LT(s.length(), s.capacity());
  EXPECT_EQ(s.c_str()[s.length()], '\0');
}

TEST_F(StringTest, EmptyStringsOwnNoBuffer) {
  const String a;
  const String b("");
  const String c(static_cast<const char*>(nullptr));
  const String d("abc", 0);
  const String e(b);
  // Empty, null and zero-length sources, and a copy of an empty string, all do without an
  // allocation.
  for (const String* s : {&a, &b, &c, &d, &e}) {
    EXPECT_FALSE(s->has_buffer());
    ExpectSound(*s);
  }
  EXPECT_TRUE(Heap().Requests().empty());
  EXPECT_FALSE(String::s_NullString.has_buffer());
  EXPECT_STREQ(String::s_NullStr, "");
}

TEST_F(StringTest, ConstructionCopiesExactly) {
  const String a("hello");
  EXPECT_EQ(Str(a), "hello");
  // Five characters plus the NUL.
  EXPECT_EQ(a.capacity(), 6);
  ASSERT_EQ(Heap().Requests().size(), 1u);
  EXPECT_EQ(Heap().Requests()[0].size, 6u);
  EXPECT_TRUE(Heap().Requests()[0].tags.empty());

  const String b("hello world", 5);
  EXPECT_EQ(Str(b), "hello");
  String c(a);
  EXPECT_EQ(Str(c), "hello");
  EXPECT_NE(c.c_str(), a.c_str());

  const char* buffer = c.c_str();
  const String moved(std::move(c));  // takes the buffer over
  EXPECT_EQ(Str(moved), "hello");
  EXPECT_EQ(moved.c_str(), buffer);
  EXPECT_FALSE(c.has_buffer());  // NOLINT(bugprone-use-after-move)
}

TEST_F(StringTest, IntegersPrintInDecimal) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {1234567890, "1234567890"}, {INT_MAX, "2147483647"},
               {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Str(String(c.value)), c.text);
    // Room for the longest result in this test: INT_MIN in base 2 takes a sign, 32 digits and a
    // NUL, 34 in all.
    char buffer[40];
    EXPECT_EQ(String::Itoa(c.value, buffer, 10), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buffer, c.text);
  }
  char buffer[40];
  EXPECT_EQ(String::Itoa(255, buffer, 16), 2);
  EXPECT_STREQ(buffer, "ff");
  String::Itoa(-8, buffer, 2);
  EXPECT_STREQ(buffer, "-1000");
  String::Itoa(INT_MIN, buffer, 2);
  // The magnitude of INT_MIN is a 1 followed by 31 zeros in binary and does not fit an int, so
  // plain negation would overflow.
  EXPECT_EQ(std::string(buffer), "-1" + std::string(31, '0'));
}

TEST_F(StringTest, AssignKeepsOrReplacesTheBuffer) {
  String s("abcdef");
  const char* buffer = s.c_str();

  s.assign("");
  EXPECT_EQ(s.c_str(), buffer);  // emptied, buffer kept
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.capacity(), 7);
  s.assign(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.c_str(), buffer);

  s.assign("xyz");  // fits: in place
  EXPECT_EQ(s.c_str(), buffer);
  EXPECT_EQ(Str(s), "xyz");

  s.assign(s.c_str());  // its own buffer: unchanged
  EXPECT_EQ(Str(s), "xyz");

  s.assign("abcdef");  // strlen 6 < capacity 7: still in place
  EXPECT_EQ(s.c_str(), buffer);
  // Source bytes 2 to 6, NUL included, overlap destination bytes 0 to 4, so the copy has to
  // tolerate overlap.
  s.assign(s.c_str() + 2);  // overlapping source inside the buffer
  EXPECT_EQ(Str(s), "cdef");

  s.assign("abcdefg");  // 7 >= capacity: a new exact buffer
  EXPECT_EQ(Str(s), "abcdefg");
  EXPECT_EQ(s.capacity(), 8);
  // The old buffer goes back with its full capacity of 7, not with the length of the text it held.
  EXPECT_EQ(LastFreeSize(), 7u);

  // The last two arguments are a start offset and a count: three characters from offset 1.
  s.assign("hello", 1, 3);
  EXPECT_EQ(Str(s), "ell");
  s.assign("hello", 0);
  EXPECT_EQ(s.length(), 0);
  EXPECT_TRUE(s.has_buffer());

  String t("q");
  t.assign('z');  // capacity 2 > 1: in place
  EXPECT_EQ(Str(t), "z");
  String u;
  u.assign('k');
  EXPECT_EQ(Str(u), "k");
  EXPECT_EQ(u.capacity(), 2);

  String v("other");
  v.assign(v);  // self-assignment does nothing
  EXPECT_EQ(Str(v), "other");
  // Assigning an empty string empties v but keeps its buffer, even though the source has none.
  v = String();
  EXPECT_EQ(v.length(), 0);
  EXPECT_TRUE(v.has_buffer());
  ExpectSound(v);
}

TEST_F(StringTest, AppendGrowsExactly) {
  String s;
  s.append("ab");
  EXPECT_EQ(s.capacity(), 3);
  s.append("cd");
  EXPECT_EQ(Str(s), "abcd");
  EXPECT_EQ(s.capacity(), 5);  // exact, not doubled
  EXPECT_EQ(LastFreeSize(), 3u);
  s.append("");
  s.append(static_cast<const char*>(nullptr));
  EXPECT_EQ(Str(s), "abcd");

  // Takes three characters from offset 2, giving 234.
  s.append("0123456789", 2, 3);
  EXPECT_EQ(Str(s), "abcd234");
  s.append(String("!"));
  EXPECT_EQ(Str(s), "abcd234!");
  // The source is the buffer being replaced, so the old one must stay alive until its eight
  // characters have been copied twice.
  s.append(s);  // itself, through a reallocation
  EXPECT_EQ(Str(s), "abcd234!abcd234!");

  String fits;
  // reserve counts characters without the NUL, so 10 gives a capacity of 11.
  fits.reserve(10);
  const char* buffer = fits.c_str();
  fits.append("abc");
  fits.append("def");
  EXPECT_EQ(fits.c_str(), buffer);  // in place while it fits
  fits.append("ghij");  // 10 characters still fit capacity 11
  EXPECT_EQ(fits.c_str(), buffer);
  // The eleventh character needs 12 bytes with its NUL, one more than the buffer has.
  fits.append("k");
  EXPECT_EQ(Str(fits), "abcdefghijk");
  EXPECT_EQ(fits.capacity(), 12);
  EXPECT_EQ(LastFreeSize(), 11u);

  String pushed;
  for (char ch : std::string("push")) pushed.push_back(ch);
  EXPECT_EQ(Str(pushed), "push");
  // Each push_back that does not fit grows the buffer by one byte, so four characters end with a
  // capacity of 5.
  EXPECT_EQ(pushed.capacity(), 5);
  ExpectSound(pushed);
}

TEST_F(StringTest, ReserveAndResize) {
  String r;
  r.reserve(10);
  ASSERT_TRUE(r.has_buffer());
  EXPECT_EQ(r.c_str()[0], '\0');
  EXPECT_EQ(r.length(), 0);
  EXPECT_EQ(r.capacity(), 11);
  String kept("abc");
  kept.reserve(8);
  EXPECT_EQ(Str(kept), "abc");
  const char* buffer = kept.c_str();
  kept.reserve(4);  // capacity 9 is not below 4
  EXPECT_EQ(kept.c_str(), buffer);

  String a("abcdef");
  // The second argument is the fill character for any added length.
  a.resize(3, 0);
  EXPECT_EQ(Str(a), "abc");

  String b("abc");
  b.resize(8, 0);  // a zero fill never lengthens
  EXPECT_EQ(Str(b), "abc");
  // The buffer still grows to hold eight characters and a NUL, though the text stays at three.
  EXPECT_EQ(b.capacity(), 9);

  String c("abc");
  c.resize(5, 'x');
  EXPECT_EQ(Str(c), "abcxx");

  String d("abcd");  // capacity 5
  d.assign("abc");
  ASSERT_EQ(d.capacity(), 5);
  // Five characters need six bytes; the present five hold four characters and the NUL.
  d.resize(5, 'x');  // n equals the capacity: reallocates
  EXPECT_EQ(Str(d), "abcxx");
  EXPECT_EQ(d.capacity(), 6);

  String e("abcdefgh");
  e.resize(5, 'x');  // shorter with a fill: truncates
  EXPECT_EQ(Str(e), "abcde");
  e.resize(6, 'y');
  EXPECT_EQ(Str(e), "abcdey");
  ExpectSound(e);
}

TEST_F(StringTest, InsertAndErase) {
  String s("hello");
  // Arguments are the position, the text, the offset into that text and the count taken from it.
  s.insert(0, "say ", 0, 4);
  EXPECT_EQ(Str(s), "say hello");
  // Offset 2 with count 1 picks the x out of --xyz.
  s.insert(3, "--xyz", 2, 1);
  EXPECT_EQ(Str(s), "sayx hello");
  s.insert(99, "!", 0, 1);  // past the end: append
  EXPECT_EQ(Str(s), "sayx hello!");
  s.insert(2, "abc", 0, 0);
  EXPECT_EQ(Str(s), "sayx hello!");

  String inPlace;
  inPlace.reserve(20);
  inPlace.assign("ad");
  const char* buffer = inPlace.c_str();
  inPlace.insert(1, "bc", 0, 2);
  EXPECT_EQ(Str(inPlace), "abcd");
  EXPECT_EQ(inPlace.c_str(), buffer);
  // Opening the gap turns abcd into ababcd, so offset 2 would then read ab; the wanted cd has to
  // be followed to its new place.
  inPlace.insert(0, inPlace.c_str(), 2, 2);  // the source moves with the tail
  EXPECT_EQ(Str(inPlace), "cdabcd");

  String empty;
  // A position past the end of an empty string also appends; offset 1 and count 2 take yz.
  empty.insert(5, "xyz", 1, 2);
  EXPECT_EQ(Str(empty), "yz");

  String e("0123456789");
  e.erase(2, 3);
  EXPECT_EQ(Str(e), "0156789");
  // The count is cut to the three characters that remain after position 4.
  e.erase(4, 100);
  EXPECT_EQ(Str(e), "0156");
  e.erase(1, 0);
  EXPECT_EQ(Str(e), "0156");
  e.erase(0, 4);
  EXPECT_EQ(e.length(), 0);
  ExpectSound(e);
  String none;
  none.erase(0, 3);
  EXPECT_FALSE(none.has_buffer());
}

TEST_F(StringTest, CopyNarrowsSixteenBitText) {
  // Each unit keeps its low byte, so 0x0141 becomes 0x41, the letter A.
  const std::uint16_t wide[] = {'H', 'i', 0x0141, '!', 0};
  String s("longer text here");
  EXPECT_EQ(s.copy(wide), 4);
  EXPECT_EQ(Str(s), std::string("Hi\x41!"));
  const std::uint16_t none[] = {0};
  EXPECT_EQ(s.copy(none), 0);
  // Null counts as empty text and gives length 0.
  EXPECT_EQ(s.copy(nullptr), 0);
  ExpectSound(s);
}

TEST_F(StringTest, CompareSignsForEmptyTexts) {
  // An empty text orders after a non-empty one, the reverse of strcmp, and a null argument counts
  // as empty. Sorting with compare would therefore put empty strings last.
  const struct {
    const char* self;
    const char* text;
    int sign;
  } cases[] = {
      {"", "", 0},     {"", nullptr, 0}, {"a", "", -1}, {"a", nullptr, -1}, {"", "a", 1},
      {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ABC", "abc", -1},
  };
  // Reduces results to -1, 0 or 1, since the size of a non-zero result is not part of what is
  // checked.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(String(c.self).compare(c.text)), c.sign) << c.self << " vs " << (c.text ? c.text : "null");
  }
  EXPECT_EQ(String("ABC").case_compare("abc"), 0);
  EXPECT_EQ(String("abc").case_compare(String("ABD")) < 0, true);
  EXPECT_EQ(String("").case_compare("a"), 1);
  EXPECT_EQ(String("a").case_compare(""), -1);
  EXPECT_EQ(String("").case_compare(static_cast<const char*>(nullptr)), 0);
}

TEST_F(StringTest, EqualityAndConcatenation) {
  EXPECT_TRUE(String("abc") == String("abc"));
  EXPECT_FALSE(String("abc") == String("abC"));
  EXPECT_FALSE(String("abc") == String("abcd"));
  String emptyWithBuffer("x");
  emptyWithBuffer.assign("");
  // Equality looks at the text, so an emptied string that kept its buffer equals one that has
  // none.
  EXPECT_TRUE(emptyWithBuffer == String());
  EXPECT_TRUE(String("abc") == "abc");
  EXPECT_TRUE(String() == static_cast<const char*>(nullptr));

  EXPECT_EQ(Str(String("ab") + String("cd")), "abcd");
  EXPECT_EQ(Str(String("ab") + "cd"), "abcd");
  EXPECT_EQ(Str("ab" + String("cd")), "abcd");
  const String both = String() + "";
  // Joining two empty texts allocates nothing.
  EXPECT_FALSE(both.has_buffer());
  const String one = String() + "xy";
  EXPECT_EQ(Str(one), "xy");
  EXPECT_EQ(one.capacity(), 3);
}

TEST_F(StringTest, FindAndStristr) {
  const String s("one two one");
  EXPECT_EQ(s.find("one"), s.c_str());
  // The second argument is where the search starts; from offset 1 the next match is at 8.
  EXPECT_EQ(s.find("one", s.c_str() + 1), s.c_str() + 8);
  EXPECT_EQ(s.find("ONE"), nullptr);
  // Unlike strstr, an empty pattern finds nothing.
  EXPECT_EQ(s.find(""), nullptr);
  EXPECT_EQ(s.find(nullptr), nullptr);
  EXPECT_EQ(String().find("a"), nullptr);

  const char* text = "Path\\To\\FILE.txt";
  EXPECT_EQ(String::Stristr(text, "file"), text + 8);
  EXPECT_EQ(String::Stristr(text, "TO\\f"), text + 5);
  EXPECT_EQ(String::Stristr(text, ""), nullptr);
  EXPECT_EQ(String::Stristr(text, "txt!"), nullptr);
  EXPECT_EQ(String::Stristr(nullptr, "a"), nullptr);
  EXPECT_EQ(String::Stristr("\xC4x", "\xE4x"), nullptr);  // only A..Z fold
}

TEST_F(StringTest, Replace) {
  // A match is not searched again after it is used: aaa with the pattern aa has one match, and the
  // last a stays. Null as the replacement deletes the matches, and an empty pattern changes
  // nothing.
  const struct {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* result;
  } cases[] = {
      {"abcab", "ab", "xyz", "xyzcxyz"},
      {"abcab", "ab", "", "c"},
      {"abcab", "ab", nullptr, "c"},
      {"abcab", "ab", "XY", "XYcXY"},
      {"aaaa", "aa", "b", "bb"},  // non-overlapping, left to right
      {"aaa", "aa", "xyz", "xyza"},
      {"abc", "x", "yy", "abc"},
      {"abc", "", "yy", "abc"},
      {"Abc", "a", "b", "Abc"},  // case-sensitive
      {"abc", "abc", "", ""},
  };
  for (const auto& c : cases) {
    String s(c.text);
    s.replace(c.pattern, c.replacement);
    EXPECT_EQ(Str(s), c.result) << c.text << " " << c.pattern;
    ExpectSound(s);
  }

  String shorter("a--b--c");
  const char* buffer = shorter.c_str();
  // Each match shrinks by one, so the text goes from 7 to 5 characters and needs no new buffer.
  shorter.replace("--", "+");
  EXPECT_EQ(Str(shorter), "a+b+c");
  EXPECT_EQ(shorter.c_str(), buffer);  // compacted in place

  String longer("a.b.c");
  longer.replace(".", "::");
  EXPECT_EQ(Str(longer), "a::b::c");
  // Five characters plus two matches that grow by one each make seven, and the NUL makes eight.
  EXPECT_EQ(longer.capacity(), 8);  // exactly length + count x difference

  String self("abab");
  // Writing the first x already changes the buffer the pattern points into, so the pattern must be
  // secured before rewriting starts.
  self.replace(self.c_str() + 2, "x");  // the pattern lives in the buffer being rewritten
  EXPECT_EQ(Str(self), "xx");

  String none;
  none.replace("a", "b");
  EXPECT_FALSE(none.has_buffer());
}

TEST_F(StringTest, PiecesAroundASeparator) {
  const String s("Key=Value=More");
  // before and after split at the first match, after_last at the final one. A separator that is
  // not found gives an empty result, not the whole string.
  EXPECT_EQ(Str(s.before("=")), "Key");
  EXPECT_EQ(Str(s.after("=")), "Value=More");
  EXPECT_EQ(Str(s.after_last("=")), "More");
  EXPECT_EQ(Str(s.before("value")), "Key=");  // case-insensitive
  EXPECT_EQ(Str(s.after("VALUE")), "=More");
  EXPECT_EQ(Str(s.before("Key")), "");  // at the start
  EXPECT_EQ(Str(s.before("#")), "");
  EXPECT_EQ(Str(s.after("#")), "");
  EXPECT_EQ(Str(s.after("More")), "");  // nothing follows
  // An empty or null separator matches at the start, so everything follows it.
  EXPECT_EQ(Str(s.after("")), "Key=Value=More");
  EXPECT_EQ(Str(s.after(nullptr)), "Key=Value=More");
  EXPECT_EQ(Str(s.after_last("#")), "");
  EXPECT_EQ(Str(s.after_last("More")), "");
  // The last match ignores case and starts at 3; it ends at the end of the text, so nothing is
  // left.
  EXPECT_EQ(Str(String("aXaXa").after_last("xa")), "");
  EXPECT_EQ(Str(String("a.b.c").after_last(".")), "c");
  EXPECT_EQ(Str(String().before("a")), "");

  // Old contents show whether split replaces its outputs in both the success and the failure case.
  String before("stale");
  String after("stale");
  EXPECT_TRUE(s.split("=", before, after));
  EXPECT_EQ(Str(before), "Key");
  EXPECT_EQ(Str(after), "Value=More");
  EXPECT_FALSE(s.split("#", before, after));
  EXPECT_FALSE(before.has_buffer());  // both outputs cleared
  EXPECT_FALSE(after.has_buffer());

  String self("left|right");
  String rest;
  // Storing left in self destroys the text that right comes from, so both pieces must be taken
  // before either output is written.
  EXPECT_TRUE(self.split("|", self, rest));  // an output is the string itself
  EXPECT_EQ(Str(self), "left");
  EXPECT_EQ(Str(rest), "right");
}

TEST_F(StringTest, TrimAndDequote) {
  String t("\\\\dir\\file\\\\");
  // Strips the run of the given character at both ends; the backslash between dir and file stays.
  t.trim('\\');
  EXPECT_EQ(Str(t), "dir\\file");
  String only("xxxx");
  only.trim('x');
  // When nothing is left, the buffer is released as well.
  EXPECT_FALSE(only.has_buffer());
  String inner("axa");
  inner.trim('x');
  EXPECT_EQ(Str(inner), "axa");

  // Outer white space is skipped to find the quotes, and it is dropped with them only if the first
  // and last characters left are the same kind of quote. A lone quote cannot serve as both, so it
  // stays.
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"  'abc'  ", "abc"},
      {"  abc  ", "  abc  "},  // no quotes: unchanged, white space included
      {"  \"abc", "  \"abc"},  // opening quote without its partner
      {"\"abc'", "\"abc'"},    // different quotes
      {"\t\"a b\"\r\n", "a b"},
      {"\v'x'\f", "x"},
      {"\"\"", ""},
      {"\"", "\""},
      {"'a'b'", "a'b"},  // the last non-space character closes
      {"   ", "   "},
  };
  for (const auto& c : cases) {
    String s(c.text);
    s.dequote();
    EXPECT_EQ(Str(s), c.result) << "[" << c.text << "]";
    ExpectSound(s);
  }
}

TEST_F(StringTest, Extensions) {
  // The cut falls at the first dot after any leading dots, not at the last one: a.b.c becomes a,
  // and dir.a/file.txt becomes dir. The result tells whether anything was cut.
  const struct {
    const char* text;
    bool cut;
    const char* result;
  } cases[] = {
      {"dir.a/file.txt", true, "dir"},
      {"../x.txt", true, "../x"},
      {"..\\x.txt", true, "..\\x"},
      {"./a", false, "./a"},
      {"name", false, "name"},
      {"name.", true, "name"},
      {"a.b.c", true, "a"},
  };
  for (const auto& c : cases) {
    String s(c.text);
    EXPECT_EQ(s.strip_extension(), c.cut) << c.text;
    EXPECT_EQ(Str(s), c.result) << c.text;
  }
  String s("model.dff");
  // The new extension brings its own dot; a name without an extension simply gets it appended.
  s.set_extension(".txd");
  EXPECT_EQ(Str(s), "model.txd");
  String bare("model");
  bare.set_extension(".txd");
  EXPECT_EQ(Str(bare), "model.txd");
  EXPECT_STREQ(bare.get_extension(), ".txd");
  const String noDot("abc");
  // Without a dot the result points at the closing NUL and reads as an empty text.
  EXPECT_EQ(noDot.get_extension(), noDot.c_str() + 3);
  // A string with no buffer gives null here, so callers have to check before reading.
  EXPECT_EQ(String().get_extension(), nullptr);

  String slashes("a\\b/c\\d");
  slashes.to_fwd_slash();
  EXPECT_EQ(Str(slashes), "a/b/c/d");
  slashes.to_back_slash();
  EXPECT_EQ(Str(slashes), "a\\b\\c\\d");
}

TEST_F(StringTest, FixFilePath) {
  // Slashes become backslashes, doubled separators shrink, a single-dot part vanishes and a
  // double-dot part removes the name before it. In the first row x//y loses one separator, the dot
  // part goes, and z is taken out by the part after it. A leading double dot has no name before it
  // and stays.
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"data/x//y/./z/../w.txt", "data\\x\\y\\w.txt"},
      {"abc:/d", "c:\\d"},
      {"ab:/c", "ab:\\c"},
      {"a\\..\\c", "\\c"},
      {"..\\a", "..\\a"},
      {"\\\\server\\share", "\\\\server\\share"},  // a doubled separator at the start stays
      {"a\\\\\\b", "a\\\\b"},                       // three leave two
      {"a\\\\b", "a\\b"},
      {"a/./././b", "a\\b"},
      {"a/b/c/../../d", "a\\d"},
      {"a/b/../../c", "\\c"},
      {"a/b/.../c", "a\\b\\...\\c"},  // a run of three dots is a name
      {"a/b/c/..", "a\\b"},
      {"data:/cars/../x.dff", "a:\\x.dff"},
      {"plain.txt", "plain.txt"},
      {"", ""},
  };
  for (const auto& c : cases) {
    String s(c.text);
    s.fix_file_path();
    EXPECT_EQ(Str(s), c.result) << c.text;
    ExpectSound(s);
  }
  String none;
  none.fix_file_path();
  EXPECT_FALSE(none.has_buffer());
}

TEST_F(StringTest, ParentDir) {
  // The last separator goes together with the run of legal file name characters after it. Space,
  // parentheses, tilde and dot count as legal; the asterisk does not, so from a/b*c just the
  // separator and b are removed. The separators that remain come out as backslashes.
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"data/cars/taxi.dff", "data\\cars"},
      {"data\\cars\\", "data\\cars"},
      {"file.txt", "file.txt"},  // no separator: unchanged
      {"a/b c(1)~.x", "a"},
      {"a/b*c", "a*c"},  // the run stops at the first illegal character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(String(c.text).get_parent_dir()), c.result) << c.text;
  }
}

TEST_F(StringTest, Formatting) {
  String s("old text");
  const char* buffer = s.c_str();
  // The result is the length of the whole text after the call, which for format_append includes
  // what was there before.
  EXPECT_EQ(s.format("%d-%s", 42, "x"), 4);
  EXPECT_EQ(Str(s), "42-x");
  EXPECT_EQ(s.c_str(), buffer);  // emptied, buffer kept
  // The number is padded to five places as 002.3; with the slash that adds six characters to the
  // four present.
  EXPECT_EQ(s.format_append("/%05.1f", 2.3), 10);
  EXPECT_EQ(Str(s), "42-x/002.3");

  // Longer than the 1023 characters the scratch buffer holds.
  std::string big;
  // Gives 2290 characters: 300 times the word and a space, plus 790 digits.
  for (int i = 0; i < 300; ++i) big += "word" + std::to_string(i) + " ";
  ASSERT_GT(big.size(), 1023u);
  String f;
  // The four extra characters are the angle brackets, the bar and the 7; the capacity below adds
  // one for the NUL.
  EXPECT_EQ(f.format("<%s|%d>", big.c_str(), 7), static_cast<int>(big.size() + 4));
  EXPECT_EQ(Str(f), "<" + big + "|7>");
  EXPECT_EQ(f.capacity(), big.size() + 5);
  EXPECT_EQ(f.format_append("%s", big.c_str()), static_cast<int>(2 * big.size() + 4));
  EXPECT_EQ(Str(f), "<" + big + "|7>" + big);

  String boundary;
  // Exactly fills the scratch buffer; the second format below is one character longer and has to
  // take the path for long text.
  const std::string exact(1023, 'q');
  boundary.format("%s", exact.c_str());
  EXPECT_EQ(Str(boundary), exact);
  boundary.format("%s!", exact.c_str());
  EXPECT_EQ(Str(boundary), exact + "!");

  String self("abc");
  // The argument points into the buffer that this call must replace, as capacity 4 cannot hold six
  // characters. The text has to be formatted before the old buffer is given up.
  self.format_append("%s", self.c_str());  // its own text as an argument
  EXPECT_EQ(Str(self), "abcabc");
  ExpectSound(self);
}

TEST_F(StringTest, LengthLimitTruncatesAndNeverWraps) {
  // With the NUL, the largest capacity is 65535, the highest value of an unsigned 16-bit number.
  const std::size_t max = String::kMaxLength;
  ASSERT_EQ(max, 65534u);
  const std::string near(max - 2, 'a');

  String a(near.c_str());
  // Two places are left, so bc is kept and the rest is dropped.
  a.append("bcdef");
  EXPECT_EQ(a.length(), max);
  EXPECT_EQ(a.capacity(), max + 1);
  EXPECT_EQ(Str(a), near + "bc");
  a.append("more");
  a.push_back('z');
  EXPECT_EQ(a.length(), max);
  ExpectSound(a);

  const std::string huge(70000, 'h');
  const String b(huge.c_str());
  EXPECT_EQ(b.length(), max);
  // An explicit count is cut to the limit like a measured length.
  const String c(huge.c_str(), huge.size());
  EXPECT_EQ(c.length(), max);

  String f;
  f.format("%s%s", huge.c_str(), "tail");
  EXPECT_EQ(f.length(), max);
  EXPECT_EQ(Str(f), huge.substr(0, max));
  // The text is already at the limit, so nothing is added and the length stays put.
  f.format_append("%d", 12345);
  EXPECT_EQ(f.length(), max);
  ExpectSound(f);

  String r(std::string(40000, 'x').c_str());
  r.replace("x", "yy");  // 80000 characters would not fit
  EXPECT_EQ(r.length(), max);
  EXPECT_EQ(Str(r), std::string(max, 'y'));
  ExpectSound(r);

  String i(near.c_str());
  // The four characters go in whole and the tail pays for them: 65532 plus 4 is two over the
  // limit, so the last two are lost.
  i.insert(1, "1234", 0, 4);
  EXPECT_EQ(i.length(), max);
  EXPECT_EQ(Str(i).substr(0, 6), "a1234a");
  ExpectSound(i);

  String z("x");
  // Both resize and reserve cut the request to the limit, and the capacity stops one above it.
  z.resize(100000, 'r');
  EXPECT_EQ(z.length(), max);
  z.reserve(100000);
  EXPECT_EQ(z.capacity(), max + 1);
  ExpectSound(z);

  const String sum = String(near.c_str()) + String(near.c_str());
  EXPECT_EQ(sum.length(), max);

  std::vector<std::uint16_t> wide(70000, 'w');
  // copy takes no length and reads up to a zero unit, so the vector needs this terminator.
  wide.push_back(0);
  String w;
  EXPECT_EQ(w.copy(wide.data()), max);
  ExpectSound(w);
}

}  // namespace

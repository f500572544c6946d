/*
 * Exercises the multi-language string table reader and the TextData wrapper over it, with images
 * that a writer builds from ids, texts and language codes. Typically a test builds the bytes,
 * copies them into an aligned Image and has Init check them; lookups then hand out pointers into
 * that Image, so it must outlive them. The chosen column is state kept between calls: SetLanguage
 * decides what later lookups by id or index return. Malformed tables are mostly good ones with
 * big-endian fields overwritten at fixed offsets, which ties those tests to the order header, ids,
 * offsets, codes, strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_format.h"
#include "foundation/locale/tamsel_hasho2_file.h"
#include "foundation/locale/text_data.h"
#include "foundation/string.h"
#include "foundation/locale/locale_test_support.h"
#include "writers/string_table_writer.h"

namespace {

namespace F = TULM::Locale::Format;
namespace W = quillmoor::writers;
using qmtest::locale::Image;
using qmtest::locale::ReportCapture;
using TULM::Locale::TamselHasho2_File;
using TULM::Locale::TextData;

// A writer failure is recorded with EXPECT, since the ASSERT macros need a function that returns
// void. The caller therefore carries on with whatever bytes the writer left.
std::vector<std::uint8_t> Build(const W::StringTableContents& contents) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(W::BuildStringTable(contents, &bytes, &error)) << error;
  return bytes;
}

// Three languages with codes; ids include both ends of the unsigned range so
// a signed comparison would misplace them.
W::StringTableContents ThreeLanguages() {
  W::StringTableContents contents;
  contents.numLanguages = 3;
  contents.languageCodes = {"en", "fr", "de"};
  // The ids stand here in no ascending order, yet lookups must find each of them. The texts of an
  // entry follow the order of languageCodes, so column 1 is French.
  contents.entries = {{TULM::Common::HashString_SDBM("GREETING"), {"Hello", "Bonjour", "Hallo"}, {}},
                  {0x80000000u, {"high", "haut", "hoch"}, {}},
                  {0, {"zero", "zero-fr", "null"}, {}},
                  {0xFFFFFFFFu, {"last", "dernier", "letzter"}, {}},
                  {12, {"twelve", "douze", "zwoelf"}, {}}};
  return contents;
}

// Looks the id up in the column selected at the moment and reads the text as zero-terminated
// chars, which suits narrow tables. A miss gives a marker that cannot be confused with an empty
// text.
std::string Text(const TamselHasho2_File* file, std::uint32_t id) {
  const void* text = nullptr;
  if (!file->GetTextByHashID(id, &text)) return "<absent>";
  return static_cast<const char*>(text);
}

TEST(StringTable, EveryIdInEveryLanguage) {
  const W::StringTableContents contents = ThreeLanguages();
  Image image(Build(contents));
  // Starts as the opposite of the expected answer, so the check below shows that Init wrote it.
  bool wide = true;
  TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), &wide);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(wide);
  EXPECT_EQ(file->GetNumStrings(), 5u);
  EXPECT_EQ(file->GetNumLanguages(), 3u);
  for (std::uint32_t column = 0; column < 3; ++column) {
    ASSERT_TRUE(file->SetLanguage(column));
    EXPECT_EQ(file->GetCurrentColumn(), column);
    for (const W::StringTableEntry& e : contents.entries) EXPECT_EQ(Text(file, e.id), e.texts[column]) << e.id;
    // These are direct neighbours of the stored ids 0, 12, 0x80000000 and 0xFFFFFFFF, where a
    // search that is off by one or compares signed values would go wrong.
    for (std::uint32_t absent : {1u, 11u, 13u, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFEu})
      EXPECT_EQ(Text(file, absent), "<absent>") << absent;
  }
}

// The ids run from 0x7FFF0000 in steps of 4099 and pass 0x80000000 at i = 16 (16 * 4099 = 65584,
// more than 0x10000), so the search must order them as unsigned values across the sign bit.
TEST(StringTable, BinarySearchOverManyIds) {
  W::StringTableContents contents;
  for (std::uint32_t i = 0; i < 1000; ++i)
    contents.entries.push_back({i * 4099u + 0x7FFF0000u, {std::to_string(i)}, {}});
  Image image(Build(contents));
  TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), nullptr);
  ASSERT_NE(file, nullptr);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    std::uint32_t index = 0;
    const std::uint32_t id = i * 4099u + 0x7FFF0000u;
    ASSERT_TRUE(file->FindHashID(id, &index)) << i;
    // The index is judged by reading the id back, which leaves the position of an entry in the
    // table open.
    EXPECT_EQ(file->GetHashID(index), id);
    // The step of 4099 leaves a gap after each id, so id + 1 is never in the table.
    EXPECT_FALSE(file->FindHashID(id + 1, &index));
  }
}

// With no entries, a count minus one would wrap to 0xFFFFFFFF in unsigned arithmetic, so a search
// must handle the empty range before it reads an id.
TEST(StringTable, EmptyTableFindsNothing) {
  W::StringTableContents contents;
  contents.languageCodes = {"en"};
  Image image(Build(contents));
  TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), nullptr);
  ASSERT_NE(file, nullptr);
  for (std::uint32_t id : {0u, 1u, 0xFFFFFFFFu}) {
    // A failed search must leave the caller's index alone; 77 is an arbitrary value to recognise
    // that by.
    std::uint32_t index = 77;
    EXPECT_FALSE(file->FindHashID(id, &index));
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(Text(file, id), "<absent>");
  }
  EXPECT_EQ(file->GetTextByIndex(0), nullptr);
}

TEST(StringTable, LanguageCodeChoosesColumn) {
  Image image(Build(ThreeLanguages()));
  TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), nullptr);
  ASSERT_NE(file, nullptr);
  const std::uint32_t greeting = TULM::Common::HashString_SDBM("GREETING");
  // The code wins over the index, in any letter case.
  EXPECT_TRUE(file->SetLanguage(0, "FR"));
  EXPECT_EQ(Text(file, greeting), "Bonjour");
  EXPECT_TRUE(file->SetLanguage(2, "Fr"));
  EXPECT_EQ(Text(file, greeting), "Bonjour");
  // An unknown code (or a longer one sharing the prefix) falls back to the index.
  EXPECT_TRUE(file->SetLanguage(2, "xx"));
  EXPECT_EQ(Text(file, greeting), "Hallo");
  // Matching just the length of the stored code would take "frr" for "fr" and choose column 1.
  EXPECT_TRUE(file->SetLanguage(0, "frr"));
  EXPECT_EQ(Text(file, greeting), "Hello");
  // A column outside the table changes nothing.
  EXPECT_FALSE(file->SetLanguage(3));
  EXPECT_EQ(Text(file, greeting), "Hello");
  std::uint32_t column = 9;
  EXPECT_TRUE(file->FindLanguageCode("DE", &column));
  EXPECT_EQ(column, 2u);
  // An empty code must not match, although a comparison over zero characters would succeed for any
  // entry.
  EXPECT_FALSE(file->FindLanguageCode("", &column));
}

TEST(StringTable, EightCharacterCodesAndNoCodeTable) {
  W::StringTableContents contents;
  contents.numLanguages = 2;
  // Each code takes 8 bytes in the table, so these fill their slots with no room for a terminator.
  // They differ in the last character alone, so a comparison that stops at seven would choose
  // column 0.
  contents.languageCodes = {"abcdefgh", "abcdefgi"};
  contents.entries = {{5, {"first", "second"}, {}}};
  Image image(Build(contents));
  TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->SetLanguage(0, "ABCDEFGI"));
  EXPECT_EQ(Text(file, 5), "second");
  // Cut to eight characters this would equal the second code and give "second"; getting "first"
  // shows that the whole length counts.
  EXPECT_TRUE(file->SetLanguage(0, "abcdefgix"));  // longer than any code: the index
  EXPECT_EQ(Text(file, 5), "first");

  contents.languageCodes.clear();
  Image plain(Build(contents));
  TamselHasho2_File* noCodes = TamselHasho2_File::Init(plain.data(), plain.size(), nullptr);
  ASSERT_NE(noCodes, nullptr);
  EXPECT_TRUE(noCodes->SetLanguage(1, "abcdefgh"));  // no code table: the index
  EXPECT_EQ(Text(noCodes, 5), "second");
}

TEST(StringTable, WideStringsAreBigEndianUnits) {
  W::StringTableContents contents;
  contents.wide = true;
  contents.numLanguages = 2;
  contents.languageCodes = {"en", "ja"};
  // The texts now sit in the second list, the 16-bit one, and the narrow list stays empty. Entry 9
  // has an empty Japanese text, which must be found as a text of length 0 and not reported as
  // absent.
  contents.entries = {{7, {}, {u"seven", u"\u4E03"}}, {9, {}, {u"A\u0142", u""}}};
  Image image(Build(contents));
  // The top bit of the version marks 16-bit text; the low bits still hold 1.
  EXPECT_EQ(KZ::Endian::big_get(image.data() + F::kLh2VersionOffset, 4), 0x80000001u);
  bool wide = false;
  TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), &wide);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(wide);
  const void* text = nullptr;
  // No language has been set yet, so this reads column 0.
  ASSERT_TRUE(file->GetTextByHashID(9, &text));
  EXPECT_EQ(TULM::Locale::WideTextLength(text), 2u);
  // The two bytes of 0x0142 differ, so reading the unit in the wrong byte order would give 0x4201.
  EXPECT_EQ(TULM::Locale::WideTextUnit(text, 1), 0x0142);
  // The capacity counts the terminator: two units and a zero fit in 4, while a capacity of 2
  // leaves room for 'A' and the zero.
  std::uint16_t native[4];
  EXPECT_TRUE(TULM::Locale::WideTextToNative(text, native, 4));
  EXPECT_EQ(native[0], u'A');
  EXPECT_EQ(native[1], 0x0142);
  EXPECT_EQ(native[2], 0);
  EXPECT_FALSE(TULM::Locale::WideTextToNative(text, native, 2));  // does not fit: cut and ended
  EXPECT_EQ(native[1], 0);
  file->SetLanguage(0, "JA");
  ASSERT_TRUE(file->GetTextByHashID(7, &text));
  EXPECT_EQ(TULM::Locale::WideTextUnit(text, 0), 0x4E03);
  ASSERT_TRUE(file->GetTextByHashID(9, &text));
  EXPECT_EQ(TULM::Locale::WideTextLength(text), 0u);
}

// A table built by the writer, then damaged one field at a time.
struct Damage {
  // Names the case in failure messages; one case is also recognised by this text in the loop.
  const char* what;
  std::size_t at;  // byte offset of a big-endian u32 to overwrite
  std::uint32_t value;
  const char* message;  // part of the report
};

// Each case changes one field and expects a null result, an untouched image and exactly one report
// that names the broken rule.
TEST(StringTable, DamagedTablesAreRejectedUnchanged) {
  // S = 2, L = 2 with codes: ids at 32, offsets at 40, codes at 56, strings from 72.
  W::StringTableContents contents;
  contents.numLanguages = 2;
  contents.languageCodes = {"en", "fr"};
  contents.entries = {{1, {"one", "un"}, {}}, {2, {"two", "deux"}, {}}};
  const std::vector<std::uint8_t> good = Build(contents);
  // The cases below use the literal offsets 40 to 52, so the layout is pinned here first: 32 + 4 *
  // 2 bytes of ids + 4 * 2 * 2 bytes of offsets = 56.
  ASSERT_EQ(KZ::Endian::big_get(good.data() + F::kLh2LanguageCodesOffset, 4), 56u);
  const std::size_t size = good.size();
  // Some values catch 32-bit sums: 4 * 0x40000000 and 4 * 2 * 0x80000000 both wrap to 0 and would
  // seem to fit. Nine languages need no wrap, since their offsets would end at 40 + 4 * 2 * 9 =
  // 112, past the end of the file. Codes at size - 8 have room for one 8-byte code where two are
  // needed.
  const Damage cases[] = {
      {"strings beyond the file", F::kLh2NumStringsOffset, 0x40000000u, "cannot hold the ids"},
      {"strings wrapping 4S", F::kLh2NumStringsOffset, 0xFFFFFFFFu, "cannot hold the ids"},
      {"languages beyond the file", F::kLh2NumLanguagesOffset, 9, "cannot hold the offsets"},
      {"languages wrapping 4SL", F::kLh2NumLanguagesOffset, 0x80000000u, "cannot hold the offsets"},
      {"codes outside", F::kLh2LanguageCodesOffset, static_cast<std::uint32_t>(size), "codes of 2 languages"},
      {"codes past the end", F::kLh2LanguageCodesOffset, static_cast<std::uint32_t>(size - 8), "codes of 2 languages"},
      {"offset outside", 40, static_cast<std::uint32_t>(size), "lies outside"},
      {"offset far outside", 44, 0xFFFFFFF0u, "lies outside"},
      {"offset into the header", 48, 4, "lies outside"},
      {"offset into the offset tables", 52, 40, "overlaps the offset tables"},
      {"unterminated last string", 52, static_cast<std::uint32_t>(size - 1), "no terminator"},
  };
  for (const Damage& d : cases) {
    std::vector<std::uint8_t> bytes = good;
    KZ::Endian::big_put(bytes.data() + d.at, d.value, 4);
    // At size - 1 the offset points at the final terminator, which alone would be a valid empty
    // string. Overwriting that byte leaves a string that runs to the end of the file.
    if (std::string(d.what) == "unterminated last string") bytes.back() = 'x';
    Image image(bytes);
    // Made anew for each case: its constructor clears the messages, so the count below belongs to
    // this case alone.
    ReportCapture reports;
    EXPECT_EQ(TamselHasho2_File::Init(image.data(), image.size(), nullptr), nullptr) << d.what;
    // Init gets writable memory, so this comparison holds it to finishing its checks before it
    // changes anything.
    EXPECT_EQ(image.bytes(), bytes) << d.what << ": a rejected image must be left as it was";
    ASSERT_EQ(reports.messages().size(), 1u) << d.what;
    EXPECT_NE(reports.last().find(d.message), std::string::npos) << d.what << ": " << reports.last();
  }
  // Every truncation of the good table (its last byte is the last string's
  // terminator) is rejected too, without reading past it.
  ASSERT_EQ(good.back(), 0);
  for (std::size_t n = 0; n < size; ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    // Image storage continues with one to four zero bytes after the cut. A check that read beyond
    // n could take one of them for the missing terminator and accept the table.
    Image image(cut);
    EXPECT_EQ(TamselHasho2_File::Init(image.data(), image.size(), nullptr), nullptr) << n;
  }
  EXPECT_EQ(TamselHasho2_File::Init(nullptr, 0, nullptr), nullptr);
}

// Uses one string in one column, so its single offset lies at 32 + 4 = 36.
TEST(StringTable, WideStringsMustEndWithAZeroUnitOnAnEvenOffset) {
  W::StringTableContents contents;
  contents.wide = true;
  contents.entries = {{1, {}, {u"ab"}}};
  const std::vector<std::uint8_t> good = Build(contents);
  const std::uint32_t at = KZ::Endian::big_get(good.data() + 36, 4);  // S = 1: offsets at 36
  {
    std::vector<std::uint8_t> bytes = good;
    // An odd offset is refused even though it lies inside the strings.
    KZ::Endian::big_put(bytes.data() + 36, at + 1, 4);
    Image image(bytes);
    EXPECT_FALSE(TamselHasho2_File::Validate(image.data(), image.size()));
  }
  {
    // A 0 byte that straddles two units is not a terminator.
    std::vector<std::uint8_t> bytes(good.begin(), good.begin() + at);
    // Read as units these are 0x0041, 0x4200 and 0x0043, none of them zero, although the fourth
    // and fifth bytes are both 0. A byte-wise search for two zeros would stop there.
    for (std::uint8_t b : {0x00, 0x41, 0x42, 0x00, 0x00, 0x43}) bytes.push_back(b);
    KZ::Endian::big_put(bytes.data() + 36, at, 4);
    Image image(bytes);
    char error[160] = "";
    EXPECT_FALSE(TamselHasho2_File::Validate(image.data(), image.size(), error, sizeof error));
    EXPECT_NE(std::string(error).find("no terminator"), std::string::npos) << error;
  }
}

TEST(StringTable, OffsetsMayShareText) {
  // Strings "anywhere": entries pointing at the same text or into its tail.
  for (const bool wide : {false, true}) {
    W::StringTableContents contents;
    contents.wide = wide;
    contents.numLanguages = 1;
    contents.entries = {{1, {"abcdef"}, {u"abcdef"}}, {2, {"x"}, {u"x"}}, {3, {"y"}, {u"y"}}};
    // An entry keeps the list that matches the table's width and the other is emptied.
    if (!wide) {
      for (auto& e : contents.entries) e.wideTexts.clear();
    } else {
      for (auto& e : contents.entries) e.texts.clear();
    }
    std::vector<std::uint8_t> bytes = Build(contents);
    const std::size_t unit = wide ? 2 : 1;
    const std::uint32_t first = KZ::Endian::big_get(bytes.data() + 44, 4);  // S = 3: offsets at 44
    // Ids 1, 2 and 3 have their offsets at 44, 48 and 52. Id 2 now starts two units into the first
    // text and reads "cdef"; id 3 gets the same start as id 1.
    KZ::Endian::big_put(bytes.data() + 48, first + 2 * static_cast<std::uint32_t>(unit), 4);
    KZ::Endian::big_put(bytes.data() + 52, first, 4);
    Image image(bytes);
    TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), nullptr);
    ASSERT_NE(file, nullptr) << wide;
    const void* text = nullptr;
    ASSERT_TRUE(file->GetTextByHashID(2, &text));
    // Comparing addresses rather than contents proves that the returned pointer lies in the image
    // at the stored offset.
    EXPECT_EQ(static_cast<const unsigned char*>(text) - image.data(), first + 2 * unit);
    ASSERT_TRUE(file->GetTextByHashID(3, &text));
    EXPECT_EQ(static_cast<const unsigned char*>(text) - image.data(), first);
    if (wide) {
      // An odd step into the last text is a misaligned unit, not a shared tail.
      std::vector<std::uint8_t> odd = bytes;
      KZ::Endian::big_put(odd.data() + 48, first + 1, 4);
      Image oddImage(odd);
      EXPECT_FALSE(TamselHasho2_File::Validate(oddImage.data(), oddImage.size()));
    }
  }
}

// One id in 4M columns whose offsets alternate between two strings of 8 MiB:
// checking each offset by scanning its string would read 32 TB, so the
// check must find every terminator from what it learnt once. The table is
// laid out by hand because no writer makes 4M columns of two shared strings.
TEST(StringTable, CheckingIsLinearInTheTableSize) {
  constexpr std::uint32_t kColumns = 1u << 22;
  constexpr std::uint32_t kStringBytes = 8u << 20;  // each, terminator included
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    // The ids of one string take 4 bytes and the offsets 4 per column. The result is a multiple of
    // 4, and so is the second start, which keeps wide units aligned.
    const std::uint32_t first = F::kLh2HeaderSize + 4 + 4 * kColumns;
    const std::uint32_t second = first + kStringBytes;
    // The zero fill supplies the rest of the table: the single id is 0, the language codes offset
    // is 0, which is accepted as having no codes, and the last unit of each string is its
    // terminator.
    std::vector<std::uint8_t> bytes(second + kStringBytes, 0);
    KZ::Endian::big_put(bytes.data() + F::kLh2VersionOffset, wide ? F::VERSION_WIDE_CHAR_BIT | 1 : 1, 4);
    KZ::Endian::big_put(bytes.data() + F::kLh2NumStringsOffset, 1, 4);
    KZ::Endian::big_put(bytes.data() + F::kLh2NumLanguagesOffset, kColumns, 4);
    for (std::uint32_t c = 0; c < kColumns; ++c)
      KZ::Endian::big_put(bytes.data() + F::kLh2HeaderSize + 4 + 4 * c, c % 2 == 0 ? first : second, 4);
    const std::uint32_t unit = wide ? 2 : 1;
    // Writes the low byte of each big-endian unit, so a wide unit becomes 0x0061. The loop ends
    // one unit before the second string, so the first one has its zero there and nowhere earlier.
    for (std::uint32_t at = first; at + unit < second; at += unit) bytes[at + unit - 1] = 'a';
    for (std::uint32_t at = second; at + unit < bytes.size(); at += unit) bytes[at + unit - 1] = 'b';
    Image image(bytes);
    TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), nullptr);
    ASSERT_NE(file, nullptr);
    // The last column has an odd number, so its offset is that of the second string.
    ASSERT_TRUE(file->SetLanguage(kColumns - 1));
    EXPECT_EQ(static_cast<const unsigned char*>(file->GetTextByIndex(0)) - image.data(), second);
  }
}

// The width follows from the top bit alone: 0x7FFFFFFF with all other bits set is still narrow,
// and the remaining bits do not cause a rejection.
TEST(StringTable, VersionTopBitSelectsWidth) {
  for (const auto& [version, wide] : {std::pair{0x80000001u, true}, std::pair{0x00000001u, false},
                                      std::pair{0xFFFFFFFFu, true}, std::pair{0x7FFFFFFFu, false}}) {
    W::StringTableContents contents;  // no strings, so either width is a valid table
    std::vector<std::uint8_t> bytes = Build(contents);
    KZ::Endian::big_put(bytes.data() + F::kLh2VersionOffset, version, 4);
    Image image(bytes);
    bool isWide = !wide;
    ASSERT_NE(TamselHasho2_File::Init(image.data(), image.size(), &isWide), nullptr);
    EXPECT_EQ(isWide, wide) << std::hex << version;
  }
}

TEST(TextData, FindsTextsAndFollowsTheLanguage) {
  qmtest::CountingAllocator allocator;
  Image image(Build(ThreeLanguages()));
  {
    TextData data(image.data(), image.size(), true, "texts", &allocator);
    EXPECT_EQ(allocator.RefCount(), 1);
    ASSERT_TRUE(data.IsValid());
    EXPECT_FALSE(data.IsWideChars());  // from the table, not the argument
    EXPECT_EQ(data.GetResourceData(), image.data());
    const void* text = nullptr;
    ASSERT_TRUE(data.FindText(12, &text));
    EXPECT_STREQ(static_cast<const char*>(text), "twelve");
    // Index 1 alone would give "douze"; the code "de" overrides it.
    data.SetLanguage(1, "de");
    ASSERT_TRUE(data.FindText(12, &text));
    EXPECT_STREQ(static_cast<const char*>(text), "zwoelf");
    data.SetLanguage(3, "fr");  // index outside the table: ignored, code and all
    ASSERT_TRUE(data.FindText(12, &text));
    EXPECT_STREQ(static_cast<const char*>(text), "zwoelf");
    EXPECT_FALSE(data.FindText(13, &text));
  }
  EXPECT_EQ(allocator.RefCount(), 0);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(TextData, RejectedTableFindsNothing) {
  qmtest::CountingAllocator allocator;
  // The 32 bytes are a header and nothing more, while the count of 3 strings calls for 12 bytes of
  // ids behind it.
  std::vector<std::uint8_t> bytes(32, 0);
  KZ::Endian::big_put(bytes.data() + F::kLh2NumStringsOffset, 3, 4);
  Image image(bytes);
  ReportCapture reports;
  TextData data(image.data(), image.size(), false, "bad", &allocator);
  EXPECT_FALSE(data.IsValid());
  const void* text = nullptr;
  EXPECT_FALSE(data.FindText(0, &text));
  data.SetLanguage(0, nullptr);
  // The one report comes from the constructor; lookups and language changes on a rejected table
  // stay silent, also with a null code.
  EXPECT_EQ(reports.messages().size(), 1u);
}

// The fixture sets up the string allocator before the test body creates a String.
class WideNarrowing : public qmtest::locale::StringFixture {};

TEST_F(WideNarrowing, KeepsTheLowByteOfEachUnit) {
  W::StringTableContents contents;
  contents.wide = true;
  contents.entries = {{1, {}, {u"Gr\u00FC\u00DF \u4E03"}}};
  Image image(Build(contents));
  TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), nullptr);
  ASSERT_NE(file, nullptr);
  const void* text = nullptr;
  ASSERT_TRUE(file->GetTextByHashID(1, &text));
  String out("old");
  TULM::Locale::NarrowWideText(text, out);
  // 0x00FC, 0x00DF and 0x4E03 become FC, DF and 03, so characters above 0xFF lose their high byte.
  // The old content is replaced, not appended to.
  EXPECT_EQ(std::string(out.c_str(), out.length()), std::string("Gr\xFC\xDF \x03"));
}

}  // namespace

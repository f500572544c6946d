/*
 * Checks how a text buffer is cut into lines and how a LanguageTable is built from such text,
 * either straight from memory or through the registered file reader. Well-formed text comes from
 * Contents by way of the table writer, while the odd cases are spelled out line by line. Tables
 * live in inner scopes, so that the allocator's live blocks can be checked after they are
 * destroyed. An index without a language must give the shared s_NullLanguageEntry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/locale/language_table.h"
#include "foundation/locale/locale_services.h"
#include "foundation/locale/simple_text.h"
#include "foundation/locale/locale_test_support.h"
#include "writers/string_table_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Locale::LanguageEntry;
using TULM::Locale::LanguageTable;
using TULM::Locale::SimpleText;

// The language that users cannot select sits in the middle, so the second selectable one has table
// index 2 and not 1. Its empty audio directory is read back as null.
W::LanguageTableContents Contents() {
  W::LanguageTableContents contents;
  contents.productCode = "QMR01";
  contents.skuName = "Europe";
  contents.npCommunicationId = "NPWR01234";
  contents.npCommerceId = "NPCM01234";
  contents.languages = {{"en", "en", "English", true, "english"},
                    {"dbg", "en", "Debug", false, ""},
                    {"fr", "fr", "French", true, "french"}};
  return contents;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a writer
// failure the test therefore goes on with whatever text was produced.
std::string Text(const W::LanguageTableContents& contents) {
  std::string text, error;
  EXPECT_TRUE(W::BuildLanguageTable(contents, &text, &error)) << error;
  return text;
}

TEST(SimpleText, LinesAreRunsBetweenLineEnds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // The last case holds a zero byte, so its length of 5 is given explicitly; without it the string
  // would end after x. The zero byte separates lines just as a line end does.
  const Case cases[] = {
      {"", {}},
      {"\r\n\n\r", {}},
      {"one", {"one"}},
      {"one\r\ntwo\n\nthree\r", {"one", "two", "three"}},
      {"\n\n a \r\rb", {" a ", "b"}},
      {std::string("x\0y\nz", 5), {"x", "y", "z"}},
  };
  for (const Case& c : cases) {
    // The text is changed in place, so each case works on its own copy.
    std::string buffer = c.text;
    // This call has to come first: it overwrites the line ends and returns the count that
    // GetLineStarts is then given. Empty runs are not counted, so "one\r\ntwo\n\nthree\r" gives 3.
    const unsigned n = SimpleText::BreakLinesIntoStrings(buffer.data(), buffer.size());
    ASSERT_EQ(n, c.lines.size()) << c.text;
    for (char ch : buffer) EXPECT_TRUE(ch != '\r' && ch != '\n');
    // The extra slot also keeps the array from being empty when a case has no lines.
    std::vector<char*> starts(n + 1, nullptr);
    EXPECT_EQ(SimpleText::GetLineStarts(buffer.data(), buffer.size(), starts.data(), n), n);
    for (unsigned i = 0; i < n; ++i) EXPECT_STREQ(starts[i], c.lines[i].c_str());
    EXPECT_EQ(starts[n], nullptr) << "more starts stored than asked for";
  }
}

TEST(LanguageTable, ReadsHeaderAndEntries) {
  qmtest::CountingAllocator allocator;
  {
    const std::string text = Text(Contents());
    LanguageTable table(text.data(), text.size(), &allocator);
    EXPECT_EQ(allocator.RefCount(), 1);
    ASSERT_EQ(table.GetNumLanguages(), 3u);
    EXPECT_STREQ(table.GetProductCode(), "QMR01");
    EXPECT_STREQ(table.GetSkuName(), "Europe");
    EXPECT_STREQ(table.GetNpCommunicationID(), "NPWR01234");
    EXPECT_STREQ(table.GetNpCommerceID(), "NPCM01234");
    const LanguageEntry& en = table.GetEntry(0);
    EXPECT_STREQ(en.m_pTextLanguage, "en");
    EXPECT_STREQ(en.m_pAudioLanguage, "en");
    EXPECT_STREQ(en.m_pDebugName, "English");
    EXPECT_STREQ(en.m_pAudioSubDir, "english");
    EXPECT_TRUE(en.m_bUserSelectable);
    EXPECT_EQ(table.GetEntry(1).m_pAudioSubDir, nullptr);  // "(none)"
    EXPECT_FALSE(table.GetEntry(1).m_bUserSelectable);

    EXPECT_EQ(table.GetNumUserSelectableLanguages(), 2u);
    const char* code = nullptr;
    std::uint32_t index = 99;
    // Position 1 counts selectable languages only: the debug entry is passed over, which gives
    // French and its index 2 in the whole table.
    table.GetUserSelectableLanguageCode(1, &code, &index);
    EXPECT_STREQ(code, "fr");
    EXPECT_EQ(index, 2u);
    code = "untouched";
    index = 99;
    // Past the last selectable language neither output is written, so a caller has to preset both
    // to notice.
    table.GetUserSelectableLanguageCode(2, &code, &index);
    EXPECT_STREQ(code, "untouched");
    EXPECT_EQ(index, 99u);

    const LanguageEntry& none = table.GetEntry(3);
    EXPECT_EQ(&none, &LanguageTable::s_NullLanguageEntry);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_EQ(allocator.RefCount(), 0);
}

// Five lines, the version and four header strings, come first, and each language takes five more.
// Ten lines thus make one language, and thirteen still make one, because the remaining three do
// not fill another. Blank lines do not count.
TEST(LanguageTable, LineCountingRules) {
  struct Case {
    const char* what;
    std::string text;
    std::uint32_t languages;
    bool header;
  };
  const std::string thirteen = "5\nP\nS\nC\nM\nen\nen\nEnglish\n1\n(none)\nx\ny\nz\n";
  // A first line other than 5 gives neither header nor languages. Five lines alone give a header
  // with no languages, but the version by itself gives nothing.
  const Case cases[] = {
      {"version 4", "4\nP\nS\nC\nM\nen\nen\nEnglish\n1\n(none)\n", 0, false},
      {"version not a number", "five\nP\nS\nC\nM\nen\nen\nEnglish\n1\n(none)\n", 0, false},
      {"thirteen lines", thirteen, 1, true},
      {"blank lines anywhere", "\r\n5\r\n\r\nP\nS\n\n\nC\nM\nen\n\nen\nEnglish\n1\n\n(none)\n\n", 1, true},
      {"only the version", "5\n", 0, false},
      {"header only", "5\nP\nS\nC\nM", 0, true},
      {"empty file", "", 0, false},
      {"selectable flag is any text but 0", "5\nP\nS\nC\nM\nen\nen\nE\nno\n(none)\n", 1, true},
  };
  for (const Case& c : cases) {
    qmtest::CountingAllocator allocator;
    {
      LanguageTable table(c.text.data(), c.text.size(), &allocator);
      EXPECT_EQ(table.GetNumLanguages(), c.languages) << c.what;
      // The product code stands for the header as a whole: it stays null when the header was not
      // accepted.
      EXPECT_EQ(table.GetProductCode() != nullptr, c.header) << c.what;
      EXPECT_EQ(&table.GetEntry(0), c.languages == 0 ? &LanguageTable::s_NullLanguageEntry : &table.GetEntry(0));
      if (c.languages == 1) {
        EXPECT_TRUE(table.GetEntry(0).m_bUserSelectable) << c.what;
      }
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0u) << c.what;
  }
}

// A file reader over one in-memory file, standing in for the framework's.
class OneFileReader : public TULM::Locale::ILocaleFileReader {
 public:
  OneFileReader(std::string name, std::string text) : m_name(std::move(name)), m_text(std::move(text)) {}
  // Returns null for a name it does not serve; otherwise the block comes from the caller's
  // allocator and *size receives the text length without padding. The caller has to give the block
  // back.
  void* ReadTextFile(const char* fileName, KZ::Allocator::IAllocator& allocator, std::size_t* size) override {
    asked.push_back(fileName);
    if (m_name != fileName) return nullptr;
    // Makes room for one byte past the text and rounds up to a multiple of 32: 31 bytes of text
    // ask for 32, but 32 bytes ask for 64.
    char* block = static_cast<char*>(allocator.Alloc((m_text.size() + 1 + 31) / 32 * 32, KZ::TagValuePair{}));
    std::memcpy(block, m_text.data(), m_text.size());
    *size = m_text.size();
    return block;
  }
  // Records each name asked for, including those answered with null.
  std::vector<std::string> asked;

 private:
  std::string m_name;
  std::string m_text;
};

TEST(LanguageTable, ReadsThroughTheRegisteredFileReader) {
  qmtest::CountingAllocator allocator;
  OneFileReader reader("text\\localetable.txt", Text(Contents()));
  TULM::Locale::SetLocaleFileReader(&reader);
  {
    LanguageTable table("text\\localetable.txt", &allocator);
    EXPECT_EQ(table.GetNumLanguages(), 3u);
    // Capturing starts after the good table has been read, so the single report belongs to the
    // missing file.
    qmtest::locale::ReportCapture reports;
    LanguageTable missing("text\\other.txt", &allocator);
    EXPECT_EQ(missing.GetNumLanguages(), 0u);
    EXPECT_EQ(&missing.GetEntry(0), &LanguageTable::s_NullLanguageEntry);
    EXPECT_EQ(reports.messages().size(), 1u);
  }
  // The reader is a local object registered by pointer, so it has to be unregistered before this
  // function ends.
  TULM::Locale::SetLocaleFileReader(nullptr);
  {
    // Without a reader the table is simply empty. The two recorded names checked below show that
    // the old reader was not asked a third time.
    LanguageTable noReader("text\\localetable.txt", &allocator);
    EXPECT_EQ(noReader.GetNumLanguages(), 0u);
  }
  EXPECT_EQ(reader.asked.size(), 2u);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_EQ(allocator.RefCount(), 0);
}

TEST(LanguageTable, FailedAllocationsLeaveNoLanguages) {
  const std::string text = Text(Contents());
  // The limit takes the values 0, 1 and 2. For each, text that otherwise loads in full must give
  // an empty table, and whatever was obtained before the failure must be given back.
  for (int okBefore = 0; okBefore < 3; ++okBefore) {
    qmtest::CountingAllocator allocator;
    allocator.FailAfter(okBefore);
    {
      LanguageTable table(text.data(), text.size(), &allocator);
      EXPECT_EQ(table.GetNumLanguages(), 0u) << okBefore;
      EXPECT_EQ(&table.GetEntry(0), &LanguageTable::s_NullLanguageEntry);
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0u) << okBefore;
  }
}

}  // namespace

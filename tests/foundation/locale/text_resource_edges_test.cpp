// Text resources at the edges of their counts and sizes: string tables with
// no strings or no columns, and empty resources handed to the locale manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/locale/locale_format.h"
#include "foundation/locale/locale_manager_fixture.h"
#include "foundation/locale/tamsel_hasho2_file.h"
#include "foundation/locale/text_data.h"
#include "writers/string_table_writer.h"

namespace {

namespace F = TULM::Locale::Format;
using qmtest::locale::FakeLoadInfo;
using qmtest::locale::Id;
using qmtest::locale::Image;
using qmtest::locale::ReportCapture;
using TULM::Locale::TamselHasho2_File;
using TULM::Locale::TextData;
namespace W = quillmoor::writers;

std::vector<std::uint8_t> Table(const W::StringTableContents& contents) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(W::BuildStringTable(contents, &bytes, &error)) << error;
  return bytes;
}

TEST(StringTableCounts, TablesWithoutStringsOrWithoutColumnsFindNothing) {
  // Two ids, no columns: the ids are there, but no string for any of them.
  {
    W::StringTableContents contents;
    contents.entries = {{1, {"one"}, {}}, {2, {"two"}, {}}};
    std::vector<std::uint8_t> bytes = Table(contents);
    KZ::Endian::big_put(bytes.data() + F::kLh2NumLanguagesOffset, 0, 4);
    Image image(bytes);
    TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), nullptr);
    ASSERT_NE(file, nullptr);
    const void* text = nullptr;
    EXPECT_FALSE(file->GetTextByHashID(1, &text));
    EXPECT_EQ(file->GetTextByIndex(0), nullptr);
    EXPECT_FALSE(file->SetLanguage(0));
  }
  // No strings and no code table: any column count fits the file (4 x S x L
  // is 0), every column can be chosen, and nothing is found in any of them.
  {
    W::StringTableContents contents;
    std::vector<std::uint8_t> bytes = Table(contents);
    KZ::Endian::big_put(bytes.data() + F::kLh2NumLanguagesOffset, 0xFFFFFFFFu, 4);
    Image image(bytes);
    Image copy(bytes);
    TamselHasho2_File* file = TamselHasho2_File::Init(image.data(), image.size(), nullptr);
    ASSERT_NE(file, nullptr);
    for (std::uint32_t column : {0u, 1u, 0xFFFFFFFEu}) {
      ASSERT_TRUE(file->SetLanguage(column)) << column;
      for (std::uint32_t id : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        std::uint32_t index = 99;
        EXPECT_FALSE(file->FindHashID(id, &index));
        EXPECT_EQ(index, 99u);
      }
    }
    TextData data(copy.data(), copy.size(), false, "empty", nullptr);
    data.SetLanguage(0xFFFFFFFEu, "en");
    const void* text = nullptr;
    EXPECT_FALSE(data.FindText(0xFFFFFFFFu, &text));
  }
  // The same column count with a code table: the codes cannot fit.
  {
    W::StringTableContents contents;
    contents.languageCodes = {"en"};
    std::vector<std::uint8_t> bytes = Table(contents);
    KZ::Endian::big_put(bytes.data() + F::kLh2NumLanguagesOffset, 0xFFFFFFFFu, 4);
    Image image(bytes);
    ReportCapture reports;
    EXPECT_EQ(TamselHasho2_File::Init(image.data(), image.size(), nullptr), nullptr);
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_NE(reports.last().find("the codes of 4294967295 languages"), std::string::npos) << reports.last();
  }
}

using EmptyResourceTest = qmtest::locale::LocaleManagerFixture;

TEST_F(EmptyResourceTest, EmptyResourcesLoadAndUnloadWithoutEffect) {
  Make();
  AddTable({{5, {"five", "cinq", "fuenf"}, {}}});
  host.log.clear();

  // A text reference of 0 bytes names no stream: nothing is asked for.
  Image emptyReference(std::vector<std::uint8_t>{});
  FakeLoadInfo referenceInfo("LHR", emptyReference, &host);
  EXPECT_EQ(manager->LoadResource(referenceInfo), emptyReference.data());
  EXPECT_EQ(manager->GetNumTextReferences(), 1u);
  EXPECT_EQ(manager->GetNumTextLoadsPending(), 0);
  EXPECT_TRUE(host.log.empty());
  manager->SetCurrentLanguage(1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"language changed"}));
  manager->UnloadResource(Id("LHR"), emptyReference.data());
  EXPECT_EQ(manager->GetNumTextReferences(), 0u);

  // A string table of 0 bytes is refused with a message; the texts loaded
  // before it still answer.
  Image emptyTable(std::vector<std::uint8_t>{});
  FakeLoadInfo tableInfo("LH2", emptyTable, &host);
  ReportCapture reports;
  EXPECT_EQ(manager->LoadResource(tableInfo), emptyTable.data());
  ASSERT_EQ(reports.messages().size(), 1u);
  EXPECT_NE(reports.last().find("smaller than its 32-byte header"), std::string::npos) << reports.last();
  EXPECT_EQ(Localized(5), "cinq");
  manager->UnloadResource(Id("LH2"), emptyTable.data());
  EXPECT_EQ(manager->GetNumTextData(), 1u);
  EXPECT_EQ(Localized(5), "cinq");
}

}  // namespace

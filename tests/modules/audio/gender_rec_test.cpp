// Gender-recording tables written by the project's writer and read back by
// their resource handler: a sound's variant by column (column 0 the key
// itself), names compared within their 24-byte cells, lookups outside the
// table, tables whose cells do not fit their bytes, and the unload of a
// table that is not the one in use.
#include "modules/audio/gender_rec_resource_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/audio/gender_rec_format.h"
#include "writers/gender_rec_table_writer.h"

namespace {

using TULM::Modules::GenderRecResourceHandler;
namespace W = quillmoor::writers;
namespace F = TULM::GenderRecFormat;
using Bytes = std::vector<std::uint8_t>;

// Turns a text description into table bytes. The checks are EXPECT because ASSERT cannot be used
// in a function that returns a value; on an error the test is marked failed and goes on with
// whatever bytes there are.
Bytes Table(std::string_view text) {
  W::GenderRecTableContents contents;
  std::string error;
  EXPECT_TRUE(W::ParseGenderRecTableDescription(text, &contents, &error)) << error;
  Bytes bytes;
  EXPECT_TRUE(W::WriteGenderRecTable(contents, &bytes, &error)) << error;
  return bytes;
}

// Four rows and three columns. The second row is one name short, the third repeats the key of the
// first, and the fourth has names of exactly 24 characters, which fill a cell and leave no room
// for a terminating zero.
const char* const kGreetings = R"(
row "greet_m_01" "greet_f_01" "greet_k_01"
row "greet_m_02" "greet_f_02"
row "greet_m_01" "second_f"
row "a_name_of_twenty_four_ch" "its_variant" "variant_of_twenty_four_c"
)";

TEST(GenderRecTables, AVariantByColumnOfTheFirstMatchingRow) {
  Bytes image = Table(kGreetings);
  GenderRecResourceHandler handler(nullptr);
  ImageView view(image.data(), image.size());
  ASSERT_TRUE(handler.SetTable(view)) << view.Error();
  struct Case {
    const char* name;
    std::uint32_t column;
    const char* expected;  // null: none
  };
  // Three answers are told apart: a name, an empty string for a cell left blank, and null where
  // there is no match or no such column. A key without a terminator can still be compared within
  // its 24 bytes, but such a variant cannot be returned as a C string, since a reader would run on
  // into the next cell.
  const Case cases[] = {
      {"greet_m_01", 0, "greet_m_01"},
      {"greet_m_01", 1, "greet_f_01"},
      {"greet_m_01", 2, "greet_k_01"},
      {"greet_m_02", 2, ""},  // an empty cell
      {"greet_m_01", 3, nullptr},
      {"GREET_M_01", 1, nullptr},  // case counts
      {"greet_m", 1, nullptr},     // a prefix is no match
      {"greet_m_01x", 1, nullptr},
      {"", 1, nullptr},
      {"a_name_of_twenty_four_ch", 1, "its_variant"},  // a key that fills its cell
      {"a_name_of_twenty_four_ch", 2, nullptr},        // a variant without an end
      {"a_name_of_twenty_four_chars", 1, nullptr},
  };
  for (const Case& c : cases) {
    const char* found = handler.FilterGenderSound(c.name, c.column);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << c.name << " " << c.column;
    } else {
      // ASSERT, as the string comparison that follows needs a pointer that is not null.
      ASSERT_NE(found, nullptr) << c.name << " " << c.column;
      EXPECT_STREQ(found, c.expected) << c.name << " " << c.column;
    }
  }
  EXPECT_EQ(handler.FilterGenderSound(nullptr, 0), nullptr);
}

TEST(GenderRecTables, TablesWhoseCellsDoNotFitAreRefusedAndTheTableInUseKept) {
  Bytes good = Table(kGreetings);
  GenderRecResourceHandler handler(nullptr);
  ImageView first(good.data(), good.size());
  ASSERT_TRUE(handler.SetTable(first));
  struct Case {
    const char* what;
    std::int32_t cols, rows;
    std::size_t size;
    const char* reason;
  };
  // The good table holds 4 * 3 * 24 = 288 bytes of cells, and a fifth row would need 360. The huge
  // counts multiplied with the cell size do not fit into 64 bits, so a plain product could wrap
  // round to a small number. Six bytes are less than the two 4-byte counts of the header.
  const Case cases[] = {
      {"one row more than the bytes", 3, 5, good.size(), "do not fit"},
      {"a huge product", 0x7FFFFFFF, 0x7FFFFFFF, good.size(), "do not fit"},
      {"negative rows", 3, -1, good.size(), "-1 rows"},
      {"negative columns", -2, 1, good.size(), "-2 columns"},
      {"a short header", 3, 4, 6, "outside the image"},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    // The counts are changed while the header is still whole; the resize comes after that because
    // it may cut into the header.
    auto* h = reinterpret_cast<F::Header*>(bad.data());
    h->cols = c.cols;
    h->rows = c.rows;
    bad.resize(c.size);
    ImageView view(bad.data(), bad.size());
    EXPECT_FALSE(handler.SetTable(view)) << c.what;
    // The reason is compared too, so a table refused by a different check than the intended one
    // fails the test.
    EXPECT_NE(std::string(view.Error()).find(c.reason), std::string::npos) << c.what << ": " << view.Error();
    // A refused table must leave the handler as it was, so a known name is looked up in the first
    // table after each attempt.
    EXPECT_STREQ(handler.FilterGenderSound("greet_m_02", 1), "greet_f_02") << c.what << ": the table in use stays";
  }
  // An empty table answers nothing; columns 0 make no rows to walk.
  W::GenderRecTableContents noColumns;
  // Two rows of no columns need no cell bytes and the table is accepted. It replaces the one in
  // use, and even column 0, the key itself, lies outside it.
  noColumns.columns = 0;
  noColumns.rows = {{}, {}};
  Bytes empty;
  std::string error;
  ASSERT_TRUE(W::WriteGenderRecTable(noColumns, &empty, &error)) << error;
  ImageView none(empty.data(), empty.size());
  ASSERT_TRUE(handler.SetTable(none));
  EXPECT_EQ(handler.FilterGenderSound("greet_m_01", 0), nullptr);
}

// A new table can be set before the old one is unloaded. The handler tells them apart by the data
// pointer, so the late unload of a must not clear b.
TEST(GenderRecTables, UnloadingAnotherTableKeepsTheOneInUse) {
  Bytes a = Table(kGreetings);
  Bytes b = Table("row \"x\" \"y\"\n");
  GenderRecResourceHandler handler(nullptr);
  ImageView va(a.data(), a.size());
  ImageView vb(b.data(), b.size());
  ASSERT_TRUE(handler.SetTable(va));
  ASSERT_TRUE(handler.SetTable(vb));
  PXD::CResourceHandler::CResourceUnloadInfo info;
  info.m_pData = a.data();
  handler.UnloadResource(info);
  EXPECT_STREQ(handler.FilterGenderSound("x", 1), "y");
  info.m_pData = b.data();
  handler.UnloadResource(info);
  EXPECT_EQ(handler.FilterGenderSound("x", 1), nullptr);
}

// The name has 25 characters, one more than a cell holds; 24 would still fit, as the greetings
// table shows. The second case has two names in a row of a one-column table, which is refused as
// well.
TEST(GenderRecTables, TheWriterRefusesNamesLongerThanACell) {
  W::GenderRecTableContents contents;
  contents.rows = {{"a_name_of_twenty_five_chr"}};
  Bytes bytes;
  std::string error;
  EXPECT_FALSE(W::WriteGenderRecTable(contents, &bytes, &error));
  EXPECT_NE(error.find("longer than a cell"), std::string::npos) << error;
  contents.columns = 1;
  contents.rows = {{"a", "b"}};
  EXPECT_FALSE(W::WriteGenderRecTable(contents, &bytes, &error));
}

}  // namespace

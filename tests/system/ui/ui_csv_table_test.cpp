// UI tables: the cell encoding, string padding, refusal of resources whose
// parts do not fit, the manager's lookups and its drop-all unload, and the
// CSV writer's choice of numbers and texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "system/ui/ui_csv_resource_manager.h"
#include "system/ui/ui_csv_table.h"
#include "support/qmtool_run.h"
#include "writers/save_game_script.h"
#include "writers/uic_writer.h"

namespace {

using quillmoor::writers::UicCell;
using quillmoor::writers::UicTableDesc;
using quillmoor::writers::WriteUicTable;
using TULM::Modules::UICSVResourceManager;
using TULM::Modules::UICSVTable;
using Allocator = quillmoor::writers::SaveRunAllocator;

// Two rows under three fields, holding five distinct strings: "name", "cost", "pistol", "" and
// "abcde". "pistol" stands in both rows so that sharing shows, and the third field is a number.
// Tests below patch bytes at fixed offsets, so changing these cells moves what they patch.
UicTableDesc Weapons(const char* name = "weapons") {
  return {name,
          {UicCell::Text("name"), UicCell::Text("cost"), UicCell::Number(5)},
          {{UicCell::Text("pistol"), UicCell::Number(150), UicCell::Text("")},
           {UicCell::Text("abcde"), UicCell::Number(0x7FFFFFFF), UicCell::Text("pistol")}}};
}

bool Build(UICSVTable& table, const std::vector<std::uint8_t>& bytes, Allocator& allocator) {
  return table.Create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()), &allocator);
}

TEST(UICSVTable, CellsAreNumbersOrStringsAndStringsArePaddedToFour) {
  const std::vector<std::uint8_t> bytes = WriteUicTable(Weapons());
  // Strings in order: "name", "cost", "pistol", "", "abcde".
  // head 20, 3 field + 6 data cells, then 4+4, 4+4, 4+6+2, 4+0, 4+5+3.
  ASSERT_EQ(bytes.size(), 20u + 36 + 8 + 8 + 12 + 4 + 12);
  // Words are big-endian. After 56 bytes of head and cells, "name" and "cost" take 16 and "pistol"
  // 12, so the length word of "" is bytes 84 to 87 and its lowest byte comes last.
  EXPECT_EQ(bytes[20 + 36 + 16 + 12 + 3], 0);   // the 0-length string has no pad bytes: its length word
  EXPECT_EQ(bytes[bytes.size() - 4], 'e');      // "abcde" then three pad bytes
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  Allocator allocator;
  {
    // The inner scope ends the table before the allocator's count of live blocks is checked.
    UICSVTable table;
    ASSERT_TRUE(Build(table, bytes, allocator));
    EXPECT_EQ(table.GetHashName(), TULM::Common::HashString_SDBM("weapons"));
    EXPECT_EQ(table.GetNumRows(), 2u);
    EXPECT_EQ(table.GetNumColumns(), 3u);
    EXPECT_STREQ(table.GetFieldName(0), "name");
    EXPECT_EQ(table.GetFieldName(2), nullptr);  // numeric: "NULL" in row objects
    EXPECT_TRUE(table.IsFieldNumeric(2));
    EXPECT_STREQ(table.GetString(0, 0), "pistol");
    EXPECT_STREQ(table.GetString(0, 2), "");
    EXPECT_STREQ(table.GetString(1, 0), "abcde");
    EXPECT_STREQ(table.GetString(1, 2), "pistol");  // shared string
    EXPECT_TRUE(table.IsNumeric(1, 1));
    EXPECT_EQ(table.GetNumeric(1, 1), 2147483647);
    EXPECT_EQ(table.GetString(1, 1), nullptr);
    // A real zero reads the same, so IsNumeric is what tells the two apart.
    EXPECT_EQ(table.GetNumeric(0, 0), 0);  // a string cell has no number
    // Cells outside the table read as 0 without text.
    EXPECT_EQ(table.GetString(2, 0), nullptr);
    EXPECT_EQ(table.GetNumeric(0, 3), 0);
    EXPECT_EQ(table.GetFieldName(3), nullptr);
  }
  EXPECT_EQ(allocator.live, 0);
}

TEST(UICSVTable, ACellOfMinusOneIsStringZero) {
  // The cell held the number 150 at byte 36: 20 of head, 12 of field cells and 4 for the cell
  // before it. With all its bits set it must read as a string, not as the number -1.
  std::vector<std::uint8_t> bytes = WriteUicTable(Weapons());
  // Data cell (0, 1) rewritten to -1: string 0 is "name".
  for (int i = 0; i < 4; ++i) bytes[20 + 12 + 4 + static_cast<std::size_t>(i)] = 0xFF;
  Allocator allocator;
  UICSVTable table;
  ASSERT_TRUE(Build(table, bytes, allocator));
  EXPECT_STREQ(table.GetString(0, 1), "name");
}

TEST(UICSVTable, ResourcesWhosePartsDoNotFitAreRefusedWhole) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  UicTableDesc rows = Weapons();
  // 0x40000000 rows of 3 cells of 4 bytes make 0x300000000 bytes. The low 32 bits of that are 0,
  // so a size kept in 32 bits would seem to fit.
  rows.numRowsOverride = 0x40000000;  // rows x columns overflows 32 bits
  UicTableDesc moreStrings = Weapons();
  // Five strings are stored, so a sixth would be read past the end.
  moreStrings.numStringsOverride = 6;
  UicTableDesc fewerStrings = Weapons();
  fewerStrings.numStringsOverride = 4;  // a cell refers to string 4
  std::vector<std::uint8_t> cutString = WriteUicTable(Weapons());
  // Takes off the three pad bytes and "de": the length word still says 5 while three characters
  // are left.
  cutString.resize(cutString.size() - 5);
  std::vector<std::uint8_t> longLength = WriteUicTable(Weapons());
  // This is the highest byte of the length, which becomes 0x7F000005.
  longLength[longLength.size() - 12] = 0x7F;  // "abcde"'s length word
  std::vector<std::uint8_t> badCell = WriteUicTable(Weapons());
  for (int i = 0; i < 4; ++i) badCell[20 + static_cast<std::size_t>(i)] = 0xF0;  // field 0: a string far past the list
  // numRows 0xFFFFFFFF x numColumns 0x40000000 cells: the byte count passes 2^64.
  const std::vector<std::uint8_t> huge = {0, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0, 0, 0, 0, 0, 0, 0};
  // The field row counts in huge as well: (0xFFFFFFFF + 1) x 0x40000000 cells x 4 bytes is exactly
  // 2^64, which wraps to 0 in 64 bits.
  const Case cases[] = {
      {"shorter than the head", std::vector<std::uint8_t>(19, 0)},
      {"cell counts whose bytes overflow", huge},
      {"rows past the end", WriteUicTable(rows)},
      {"more strings than stored", WriteUicTable(moreStrings)},
      {"a reference past numStrings", WriteUicTable(fewerStrings)},
      {"a string cut off", cutString},
      {"a string length past the end", longLength},
      {"a field cell past the strings", badCell},
  };
  // Each case is refused twice, by a bare table and through the manager, and both times the
  // allocator must end with no live block.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Allocator allocator;
    {
      UICSVTable table;
      EXPECT_FALSE(Build(table, c.bytes, allocator));
      // After a refusal the table must still answer reads, as an empty one.
      EXPECT_EQ(table.GetString(0, 0), nullptr);
    }
    EXPECT_EQ(allocator.live, 0);
    Allocator managerHeap;
    {
      UICSVResourceManager manager(&managerHeap);
      EXPECT_EQ(manager.LoadTable(reinterpret_cast<const char*>(c.bytes.data()), static_cast<unsigned>(c.bytes.size())),
                nullptr);
      EXPECT_EQ(manager.GetNumTables(), 0u);
    }
    EXPECT_EQ(managerHeap.live, 0);
  }
  // Without memory nothing is kept either.
  Allocator refusing;
  // The bytes are good here, so the refusal can come from the allocator alone.
  refusing.refuse = true;
  UICSVTable table;
  EXPECT_FALSE(Build(table, WriteUicTable(Weapons()), refusing));
}

TEST(UICSVResourceManager, LookupsFindTheEarliestTableAndAnUnloadDropsAll) {
  Allocator allocator;
  {
    UICSVResourceManager manager(&allocator);
    // The count is back at 1 once the manager is gone, so the second reference is the manager's.
    EXPECT_EQ(allocator.refs, 2);
    // The bytes die when the lambda returns, so the lookups below must work without them.
    const auto load = [&](const UicTableDesc& d) {
      const std::vector<std::uint8_t> bytes = WriteUicTable(d);
      return manager.LoadTable(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    };
    UICSVTable* first = load(Weapons("weapons"));
    UicTableDesc second = Weapons("WEAPONS");  // the same name hash
    second.rows.pop_back();
    UICSVTable* duplicate = load(second);
    UICSVTable* other = load(Weapons("cars"));
    UicTableDesc version = Weapons("future");
    version.version = 2;
    // A table of another version is refused on loading and not counted, which leaves the three
    // loaded before it.
    EXPECT_EQ(load(version), nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(duplicate, nullptr);
    // "weapons" and "WEAPONS" both match this hash. The one loaded first is returned, though the
    // later one is kept too.
    EXPECT_EQ(manager.GetUICSVTable("Weapons"), first);
    EXPECT_EQ(manager.GetUICSVTable("cars"), other);
    EXPECT_EQ(manager.GetUICSVTable("future"), nullptr);
    EXPECT_EQ(manager.GetUICSVTable("missing"), nullptr);
    EXPECT_EQ(manager.GetNumTables(), 3u);
    PXD::CResourceHandler::CResourceUnloadInfo unload;
    // The unload names one table, yet all three go: first, duplicate and other must not be used
    // after the call.
    unload.m_pData = other;
    manager.UnloadResource(unload);
    EXPECT_EQ(manager.GetNumTables(), 0u);
    EXPECT_EQ(manager.GetUICSVTable("weapons"), nullptr);
    EXPECT_NE(load(Weapons("again")), nullptr);  // loads work again after the drop
  }
  EXPECT_EQ(allocator.live, 0);
  EXPECT_EQ(allocator.refs, 1);
}

TEST(UicWriter, CsvCellsBecomeNumbersOnlyWhenTheyAreWholeNonNegativeNumbers) {
  // Mixes CRLF and LF line ends, a comma and doubled quotes inside quoted cells, and an empty cell
  // at the start of a line.
  const std::string csv =
      "id,\"label, long\",7\r\n"
      "0,\"say \"\"hi\"\"\",2147483647\n"
      "-1,007,2147483648\n"
      ",\"12\",x\n";
  UicTableDesc desc;
  std::string error;
  ASSERT_TRUE(quillmoor::writers::ParseUicCsv(csv, "t", &desc, &error)) << error;
  const std::vector<std::uint8_t> bytes = WriteUicTable(desc);
  Allocator allocator;
  UICSVTable table;
  ASSERT_TRUE(Build(table, bytes, allocator));
  ASSERT_EQ(table.GetNumRows(), 3u);
  EXPECT_STREQ(table.GetFieldName(1), "label, long");
  EXPECT_TRUE(table.IsFieldNumeric(2));
  EXPECT_EQ(table.GetNumeric(0, 0), 0);
  // Needed beside the value check, since a string cell also gives 0 as its number.
  EXPECT_TRUE(table.IsNumeric(0, 0));
  EXPECT_STREQ(table.GetString(0, 1), "say \"hi\"");
  EXPECT_EQ(table.GetNumeric(0, 2), 2147483647);
  // A sign, a leading zero or a value above 2147483647 keeps the cell a text, so these three come
  // back exactly as written.
  EXPECT_STREQ(table.GetString(1, 0), "-1");
  EXPECT_STREQ(table.GetString(1, 1), "007");
  EXPECT_STREQ(table.GetString(1, 2), "2147483648");
  EXPECT_STREQ(table.GetString(2, 0), "");
  EXPECT_STREQ(table.GetString(2, 1), "12");  // quoted: a text
  // A quote left open is refused, and so is a text without a field row.
  EXPECT_FALSE(quillmoor::writers::ParseUicCsv("a,\"b\n", "t", &desc, &error));
  EXPECT_FALSE(quillmoor::writers::ParseUicCsv("", "t", &desc, &error));
}

TEST(UicTool, BuildsFromCsvAndDumpsEveryCell) {
  namespace fs = std::filesystem;
  // The process id keeps runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("uic_tool_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary closed at the end of the statement, so the file is complete before
  // the tool reads it.
  std::ofstream(dir / "shop.csv") << "item,price,5\npistol,150,\nrifle,2147483647,abcde\n";
  const qmtest::ToolRun build = qmtest::Qmtool({"uic", "build", (dir / "shop.csv").string(), (dir / "shop.uic").string()});
  EXPECT_EQ(build.status, 0) << build.output;
  const qmtest::ToolRun dump = qmtest::Qmtool({"uic", "dump", (dir / "shop.uic").string()});
  EXPECT_EQ(dump.status, 0) << dump.output;
  // "0x", eight digits and the terminator need 11 bytes.
  char hash[16];
  std::snprintf(hash, sizeof hash, "0x%08X", TULM::Common::HashString_SDBM("shop"));
  EXPECT_NE(dump.output.find(std::string("hashName ") + hash), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("  field 2: 5\n"), std::string::npos) << dump.output;
  // Strings are numbered as they are first met: item 0, price 1, pistol 2, the empty cell 3, rifle
  // 4, abcde 5. The third field is a number, so its values are listed under NULL.
  EXPECT_NE(dump.output.find("  row 1\n    item: string 4 \"rifle\"\n    price: 2147483647\n"
                             "    NULL: string 5 \"abcde\"\n"),
            std::string::npos)
      << dump.output;
  // A damaged table is refused with the reader's message.
  std::vector<std::uint8_t> bytes = WriteUicTable(Weapons());
  // Cuts the three pad bytes and "cde", leaving two characters of a string whose length says 5.
  bytes.resize(bytes.size() - 6);
  std::ofstream(dir / "cut.uic", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const qmtest::ToolRun cut = qmtest::Qmtool({"uic", "dump", (dir / "cut.uic").string()});
  EXPECT_NE(cut.status, 0);
  EXPECT_NE(cut.output.find("a string runs past the resource"), std::string::npos) << cut.output;
  // The checks above let the test go on when they fail, so the directory is removed either way.
  fs::remove_all(dir);
}

}  // namespace

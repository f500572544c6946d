// qmtool uic: "build CSV OUT [--name NAME]" writes a UI table from CSV (the
// first row names the columns; the name defaults to the file's stem);
// "dump FILE" prints every field and cell; "sample DIR" writes sample
// tables (the fuzz seeds in fuzz/corpus/ui_csv_table).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "qmtool/command.h"
#include "system/ui/ui_csv_table.h"
#include "writers/save_game_script.h"
#include "writers/uic_writer.h"

namespace {

// Turns CSV text into a UI table and prints such tables back. Build parses the CSV into a
// UicTableDesc and has the writer produce the bytes. Dump first checks the raw bytes, then builds
// a UICSVTable from them, and uses both: the cell words come from the bytes, the texts and field
// names from the table. Sample feeds the same writer with small descriptions, some of which
// contradict themselves.
constexpr const char* kCmd = "uic";
using quillmoor::writers::UicCell;
using quillmoor::writers::UicTableDesc;
using TULM::Modules::UICSVTable;

// One cell as the movies see it: a number, or the quoted text.
void PrintCell(std::int32_t cell, const char* text) {
  // The sign tells the two kinds apart: zero and above is the number itself, a negative word
  // stands for a string. The text is not used for numbers.
  if (cell >= 0) {
    std::printf("%d", cell);
  } else {
    std::printf("string %lld \"%s\"", static_cast<long long>(TULM::Modules::UICSVStringIndex(cell)), text);
  }
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  const char* why = nullptr;
  // Has to come first: the word reads below index the raw bytes with the header's counts and do no
  // bounds check of their own.
  if (!TULM::Modules::CheckUICSVResource(bytes.data(), bytes.size(), &why)) return qmtool::Fail(kCmd, "%s: %s", path, why);
  // The allocator outlives the table that frees into it.
  quillmoor::writers::SaveRunAllocator allocator;
  TULM::Modules::UICSVTable table;
  if (!table.Create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()), &allocator))
    return qmtool::Fail(kCmd, "%s: the table could not be built", path);
  const TULM::Modules::UICSVCTableHeader& h = table.Header();
  std::printf("UIC table, %zu bytes\n  version %u\n  hashName 0x%08X\n  numRows %u\n  numColumns %u\n  numStrings %u\n",
              bytes.size(), h.version, h.hashName, h.numRows, h.numColumns, h.numStrings);
  // Reads the i-th big-endian word after the header. Field names take words 0 to numColumns - 1
  // and the cells follow row by row. With 3 columns, row 1, column 2 is word 3 + 1 * 3 + 2 = 8, 32
  // bytes past the header. The index is 64-bit so that the product of rows and columns cannot
  // wrap.
  const auto word = [&](std::uint64_t i) {
    return static_cast<std::int32_t>(KZ::Endian::big_get(&bytes[TULM::Modules::kUICSVHeaderSize + 4 * i], 4));
  };
  for (std::uint32_t c = 0; c < h.numColumns; ++c) {
    std::printf("  field %u: ", c);
    PrintCell(word(c), table.GetFieldName(c));
    std::printf("\n");
  }
  for (std::uint32_t r = 0; r < h.numRows; ++r) {
    std::printf("  row %u\n", r);
    for (std::uint32_t c = 0; c < h.numColumns; ++c) {
      // A column headed by a number has no text name, so NULL is printed in its place.
      std::printf("    %s: ", table.IsFieldNumeric(c) ? "NULL" : table.GetFieldName(c));
      PrintCell(word(h.numColumns + std::uint64_t{r} * h.numColumns + c), table.GetString(r, c));
      std::printf("\n");
    }
  }
  // Tested last so that a table of another version is still printed in full, but the command ends
  // in failure.
  if (h.version != TULM::Modules::kUICSVVersion)
    return qmtool::Fail(kCmd, "%s: version %u is not %u; the game discards this table", path, h.version,
                        TULM::Modules::kUICSVVersion);
  return 0;
}

int Build(int argc, char** argv) {
  if (argc < 4) return qmtool::Fail(kCmd, "usage: uic build CSV OUT [--name NAME]");
  // The default name drops folder and extension: "data/weapons.csv" gives "weapons".
  std::string name = std::filesystem::path(argv[2]).stem().string();
  // Stops one short of the end so that --name always has a value after it; a trailing --name is
  // passed over. If it is given twice, the last one counts.
  for (int i = 4; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--name") == 0) name = argv[++i];
  }
  std::vector<std::uint8_t> csv;
  if (!qmtool::ReadFile(kCmd, argv[2], &csv)) return 1;
  UicTableDesc desc;
  std::string error;
  if (!quillmoor::writers::ParseUicCsv(std::string_view(reinterpret_cast<const char*>(csv.data()), csv.size()), name,
                                       &desc, &error))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
  const std::vector<std::uint8_t> out = quillmoor::writers::WriteUicTable(desc);
  if (!qmtool::WriteFile(kCmd, argv[3], out.data(), out.size())) return 1;
  std::printf("%s: table \"%s\", %zu columns, %zu rows, %zu bytes\n", argv[3], name.c_str(), desc.columns.size(),
              desc.rows.size(), out.size());
  return 0;
}

int Sample(const char* dir) {
  // Covers both cell kinds in header and body: a numeric column name, an empty text, and
  // 0x7FFFFFFF, the largest value that still counts as a number.
  UicTableDesc weapons{"weapons",
                       {UicCell::Text("name"), UicCell::Text("cost"), UicCell::Number(7)},
                       {{UicCell::Text("pistol"), UicCell::Number(150), UicCell::Text("")},
                        {UicCell::Text("rifle"), UicCell::Number(0x7FFFFFFF), UicCell::Text("abcde")}}};
  UicTableDesc empty{"empty", {}, {}};
  UicTableDesc version = weapons;
  version.version = 2;
  UicTableDesc rows = weapons;
  // Claims 1000 rows while the description holds two.
  rows.numRowsOverride = 1000;
  UicTableDesc strings = weapons;
  // Claims 2 strings while the cells use six different texts.
  strings.numStringsOverride = 2;
  std::vector<std::uint8_t> cut = quillmoor::writers::WriteUicTable(weapons);
  // Drops the last six bytes of an otherwise sound table.
  cut.resize(cut.size() - 6);
  const qmtool::Seed seeds[] = {
      {"weapons.uic", quillmoor::writers::WriteUicTable(weapons)},
      {"empty.uic", quillmoor::writers::WriteUicTable(empty)},
      {"version2.uic", quillmoor::writers::WriteUicTable(version)},
      {"rows_past_end.uic", quillmoor::writers::WriteUicTable(rows)},
      {"string_past_count.uic", quillmoor::writers::WriteUicTable(strings)},
      {"cut_string.uic", cut},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int RunUic(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  // Accepts a bare "build" too, so that Build can answer with its own usage line.
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  return qmtool::Fail(kCmd, "usage: uic build CSV OUT [--name NAME] | uic dump FILE | uic sample DIR");
}

qmtool::Command command{"uic", "build CSV OUT | dump FILE | sample DIR", "build or check a UI table", &RunUic};

}  // namespace

// qmtool grt: `grt build DESC OUT` writes the gender-recording table ("GRT")
// of a text description (writers/gender_rec_table_writer.h); `grt dump FILE`
// checks a table as the gender-recording resource handler does and prints
// its counts and every row's cells; a damaged table is refused with the
// reader's reason. `grt seeds DIR` writes the fuzz seeds
// (fuzz/corpus/gender_rec_table).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modules/audio/gender_rec_format.h"
#include "qmtool/command.h"
#include "writers/gender_rec_table_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::GenderRecFormat;

constexpr const char* kCmd = "grt";

int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  ImageView image(data.data(), data.size());
  if (!F::Check(image)) return qmtool::Fail(kCmd, "%s: not a usable gender-recording table: %s", path, image.Error());
  const auto* h = reinterpret_cast<const F::Header*>(data.data());
  const std::int32_t cols = h->cols.get();
  const std::int32_t rows = h->rows.get();
  std::printf("%s: gender-recording table, %zu bytes\ncols %d\nrows %d\n", path, data.size(), cols, rows);
  const char* cells = reinterpret_cast<const char*>(data.data() + sizeof(F::Header));
  for (std::int32_t r = 0; r < rows; ++r) {
    std::printf("row %d:", r);
    for (std::int32_t c = 0; c < cols; ++c) {
      const char* cell = cells + (static_cast<std::size_t>(r) * cols + c) * F::kCellSize;
      const std::size_t n = F::CellLength(cell);
      std::printf(" \"%.*s\"%s", static_cast<int>(n), cell, n == F::kCellSize ? " (fills its cell)" : "");
    }
    std::printf("\n");
  }
  return 0;
}

int Build(const char* descPath, const char* outPath) {
  W::GenderRecTableContents contents;
  std::string error;
  if (!W::ReadGenderRecTableDescriptionFile(descPath, &contents, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  std::vector<std::uint8_t> bytes;
  if (!W::WriteGenderRecTable(contents, &bytes, &error)) return qmtool::Fail(kCmd, "%s: %s", descPath, error.c_str());
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu rows, %zu bytes\n", outPath, contents.rows.size(), bytes.size());
  return 0;
}

// The seeds: an empty table, a table of greetings with a name that fills its
// cell, and that table claiming more rows than its bytes hold.
int Seeds(const char* dir) {
  W::GenderRecTableContents table;
  table.rows = {{"greet_m_01", "greet_f_01"}, {"insult_m_02", "insult_f_02"}, {"a_name_of_twenty_four_ch", "short"}};
  std::vector<std::uint8_t> good, empty;
  std::string error;
  if (!W::WriteGenderRecTable(table, &good, &error) || !W::WriteGenderRecTable({}, &empty, &error))
    return qmtool::Fail(kCmd, "%s", error.c_str());
  std::vector<std::uint8_t> tooMany = good;
  reinterpret_cast<F::Header*>(tooMany.data())->rows = 4;
  const qmtool::Seed seeds[] = {
      {"empty.grt", empty},
      {"greetings.grt", good},
      {"rows_past_end.grt", tooMany},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: grt build DESC OUT | dump FILE | seeds DIR");
}

}  // namespace

static qmtool::Command grt{"grt", "build DESC OUT | dump FILE | seeds DIR",
                           "build a gender-recording table from a description, check and print one", &Run};

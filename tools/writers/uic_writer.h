#pragma once
// Writer of "UIC" UI tables (layout in system/ui/ui_csv_table.h): from a
// description of cells, or from CSV text whose first row names the columns.
// A CSV cell that is a whole number from 0 to 2147483647 is stored as that
// number, anything else as a string; equal texts share one string.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

struct UicCell {
  bool isNumber = false;
  std::int32_t number = 0;  // 0 to 0x7FFFFFFF
  std::string text;
  static UicCell Number(std::int32_t n) { return {true, n, {}}; }
  static UicCell Text(std::string t) { return {false, 0, std::move(t)}; }
};

struct UicTableDesc {
  std::string name;  // hashed into hashName
  std::vector<UicCell> columns;
  std::vector<std::vector<UicCell>> rows;  // each numColumns cells (short rows are padded with 0)
  std::uint32_t version = 1;
  // Damaged forms: counts written in place of the real ones (-1: the real one).
  std::int64_t numRowsOverride = -1;
  std::int64_t numStringsOverride = -1;
};

std::vector<std::uint8_t> WriteUicTable(const UicTableDesc& desc);

// Parses CSV (commas, double-quoted cells with "" for a quote, CR LF or LF
// line ends) into a table description; false with `error` set when a quote
// is not closed or there is no header row.
bool ParseUicCsv(std::string_view csv, const std::string& name, UicTableDesc* out, std::string* error);

}  // namespace quillmoor::writers

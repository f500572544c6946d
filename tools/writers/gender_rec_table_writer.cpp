/*
 * Produces gender-recording tables from rows of names, and reads those rows from a text
 * description. The file reader loads the text and hands it to the parser, whose result is the
 * input of WriteGenderRecTable. Both the writer and the parser build their result locally and move
 * it to the output only on success, so a failure leaves the caller's object as it was.
 */
#include "writers/gender_rec_table_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "modules/audio/gender_rec_format.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace F = TULM::GenderRecFormat;

bool WriteGenderRecTable(const GenderRecTableContents& contents, std::vector<std::uint8_t>* out, std::string* error) {
  std::size_t widest = 0;
  for (const auto& row : contents.rows) widest = std::max(widest, row.size());
  const std::size_t cols = contents.columns >= 0 ? static_cast<std::size_t>(contents.columns) : widest;
  // Can only trigger when a column count was given, as cols is the widest row otherwise.
  if (widest > cols) {
    *error = "a row of " + std::to_string(widest) + " names in a table of " + std::to_string(cols) + " columns";
    return false;
  }
  // Zero-filled, so short names and short rows need no padding of their own.
  std::vector<std::uint8_t> bytes(sizeof(F::Header) + contents.rows.size() * cols * F::kCellSize, 0);
  auto* h = reinterpret_cast<F::Header*>(bytes.data());
  h->cols = static_cast<std::int32_t>(cols);
  h->rows = static_cast<std::int32_t>(contents.rows.size());
  for (std::size_t r = 0; r < contents.rows.size(); ++r) {
    for (std::size_t c = 0; c < contents.rows[r].size(); ++c) {
      const std::string& name = contents.rows[r][c];
      if (name.size() > F::kCellSize) {
        *error = "\"" + name + "\" is longer than a cell of 24 bytes";
        return false;
      }
      // Cells lie row after row: in a table of 4 columns, row 1, column 2 is cell 6, 144 bytes
      // past the header.
      std::memcpy(bytes.data() + sizeof(F::Header) + (r * cols + c) * F::kCellSize, name.data(), name.size());
    }
  }
  *out = std::move(bytes);
  return true;
}

bool ParseGenderRecTableDescription(std::string_view text, GenderRecTableContents* out, std::string* error) {
  GenderRecTableContents table;
  int line = 0;
  // Handles one line's tokens and reads w[0] unchecked, so it must be called with at least one
  // token.
  const auto statement = [&](const std::vector<DescriptionToken>& w, std::string* e) -> bool {
    if (w[0].text == "columns" && w.size() == 2) {
      std::uint32_t n = 0;
      // The upper limit keeps the signed count from turning negative, where -1 would mean the
      // widest row.
      if (!ParseDescriptionU32(w[1].text, &n) || n > 0x7FFFFFFF) {
        *e = "\"" + w[1].text + "\" is no column count";
        return false;
      }
      table.columns = static_cast<std::int32_t>(n);
      return true;
    }
    if (w[0].text == "row" && w.size() >= 2) {
      std::vector<std::string> row;
      for (std::size_t i = 1; i < w.size(); ++i) row.push_back(w[i].text);
      table.rows.push_back(std::move(row));
      return true;
    }
    *e = "unknown statement \"" + w[0].text + "\"";
    return false;
  };
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  *out = std::move(table);
  return true;
}

bool ReadGenderRecTableDescriptionFile(const std::string& path, GenderRecTableContents* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string fault;
  if (ParseGenderRecTableDescription(text, out, &fault)) return true;
  *error = fault.rfind("line ", 0) == 0 ? path + ":" + fault.substr(5) : path + ": " + fault;
  return false;
}

}  // namespace quillmoor::writers

/*
 * CSV text is parsed into a table description, and a description is written as a big-endian binary
 * table: five header words, one word per cell, then the string pool. Numbers sit directly in their
 * cell word, while texts are stored once in the pool and referred to by index. Cells have to be
 * encoded before the header is written, because encoding them is what fills the pool whose size
 * the header states.
 */
#include "writers/uic_writer.h"

#include <charconv>
#include <map>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "system/ui/ui_csv_table.h"

namespace quillmoor::writers {
namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  KZ::Endian::big_put(&out[at], value, 4);
}

UicCell ParseCell(const std::string& text, bool quoted) {
  // Ten characters are enough for 2147483647, the largest number accepted, and the 64-bit value
  // holds any ten digits without overflow. The whole text must be used up: "12" is a number, while
  // "12a", "-5", "007" and a quoted "12" stay text. A lone "0" passes the leading-zero test.
  if (!quoted && !text.empty() && text.size() <= 10) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc{} && end == text.data() + text.size() && value >= 0 && value <= 0x7FFFFFFF &&
        (text.size() == 1 || text[0] != '0'))
      return UicCell::Number(static_cast<std::int32_t>(value));
  }
  return UicCell::Text(text);
}

}  // namespace

std::vector<std::uint8_t> WriteUicTable(const UicTableDesc& desc) {
  std::vector<std::string> strings;
  std::map<std::string, std::uint32_t> index;
  const auto cellWord = [&](const UicCell& cell) -> std::uint32_t {
    if (cell.isNumber) return static_cast<std::uint32_t>(cell.number);
    auto [it, added] = index.try_emplace(cell.text, static_cast<std::uint32_t>(strings.size()));
    if (added) strings.push_back(cell.text);
    // Pool index 0 becomes 0xFFFFFFFF, index 1 becomes 0xFFFFFFFE and so on. Parsed numbers never
    // exceed 0x7FFFFFFF, so the top bit tells a text from a number.
    return static_cast<std::uint32_t>(-1 - static_cast<std::int64_t>(it->second));
  };
  const std::size_t cols = desc.columns.size();
  std::vector<std::uint32_t> cells;
  for (const UicCell& c : desc.columns) cells.push_back(cellWord(c));
  for (const std::vector<UicCell>& row : desc.rows) {
    // Rows are forced to the header's width: missing cells become the number 0, and surplus cells
    // are dropped before their text can enter the pool.
    for (std::size_t c = 0; c < cols; ++c) cells.push_back(c < row.size() ? cellWord(row[c]) : 0);
  }
  std::vector<std::uint8_t> out;
  Put(out, desc.version);
  Put(out, TULM::Common::HashString_SDBM(desc.name.c_str()));
  // A negative override means the real count. A given one changes this header word alone, not the
  // cells that follow.
  Put(out, desc.numRowsOverride >= 0 ? static_cast<std::uint32_t>(desc.numRowsOverride)
                                     : static_cast<std::uint32_t>(desc.rows.size()));
  Put(out, static_cast<std::uint32_t>(cols));
  Put(out, desc.numStringsOverride >= 0 ? static_cast<std::uint32_t>(desc.numStringsOverride)
                                        : static_cast<std::uint32_t>(strings.size()));
  for (std::uint32_t w : cells) Put(out, w);
  for (const std::string& s : strings) {
    // The stored length leaves out the padding, and no terminator is added: 5 characters are
    // followed by three zero bytes, 4 by none.
    Put(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

// Walks the text once, collecting characters into cell, cells into line and lines into lines. On
// failure it sets the error and leaves *out as it was.
bool ParseUicCsv(std::string_view csv, const std::string& name, UicTableDesc* out, std::string* error) {
  std::vector<std::vector<UicCell>> lines;
  std::vector<UicCell> line;
  std::string cell;
  bool wasQuoted = false, inQuotes = false;
  const auto endCell = [&] {
    line.push_back(ParseCell(cell, wasQuoted));
    cell.clear();
    wasQuoted = false;
  };
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char ch = csv[i];
    if (inQuotes) {
      // A doubled quote inside quotes stands for one quote character. Commas and line breaks in
      // here are kept as text too.
      if (ch == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (ch == '"') {
        inQuotes = false;
      } else {
        cell += ch;
      }
      continue;
    }
    // A quote opens a quoted cell only while the cell is empty; in ab"c it is an ordinary
    // character.
    if (ch == '"' && cell.empty()) {
      inQuotes = wasQuoted = true;
    } else if (ch == ',') {
      endCell();
    } else if (ch == '\n' || ch == '\r') {
      if (ch == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') ++i;
      // Blank lines are skipped, but a line holding just "" counts as a row with one empty text
      // cell, which is why wasQuoted is tested.
      if (!line.empty() || !cell.empty() || wasQuoted) {
        endCell();
        lines.push_back(std::move(line));
        // Brings the moved-from vector back to a known empty state before the next row.
        line.clear();
      }
    } else {
      cell += ch;
    }
  }
  if (inQuotes) {
    *error = "a quoted cell is not closed";
    return false;
  }
  // Takes in a last row that has no line break after it.
  if (!line.empty() || !cell.empty() || wasQuoted) {
    endCell();
    lines.push_back(std::move(line));
  }
  if (lines.empty()) {
    *error = "no header row";
    return false;
  }
  *out = UicTableDesc{};
  out->name = name;
  out->columns = std::move(lines[0]);
  out->rows.assign(std::make_move_iterator(lines.begin() + 1), std::make_move_iterator(lines.end()));
  return true;
}

}  // namespace quillmoor::writers

#pragma once
// Gender-recording tables (resource type "GRT"): a big-endian image of two
// words, the column and row counts, then the rows of 24-byte cells, each a
// sound name ended by a zero unless it fills the cell. Column 0 of a row is
// the key, the other columns its variants recorded by speakers of other
// genders. Shared by the resource handler and the project's writer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/image.h"

namespace TULM::GenderRecFormat {

inline constexpr const char* kTypeName = "GRT";
inline constexpr std::size_t kCellSize = 24;

struct Header {
  BE<std::int32_t> cols;
  BE<std::int32_t> rows;
};
static_assert(sizeof(Header) == 8);

// The name in a cell: its length within the cell.
inline std::size_t CellLength(const char* cell) { return strnlen(cell, kCellSize); }

// Checks the counts against the image: the cells must fit in the bytes
// there are. False with the failure recorded in the image.
inline bool Check(ImageView& image) {
  const auto* h = image.At<const Header>(0);
  if (h == nullptr) return false;
  const std::int64_t cols = h->cols.get();
  const std::int64_t rows = h->rows.get();
  if (cols < 0 || rows < 0) {
    image.Fail("%lld columns and %lld rows", static_cast<long long>(cols), static_cast<long long>(rows));
    return false;
  }
  const std::uint64_t cells = static_cast<std::uint64_t>(cols) * static_cast<std::uint64_t>(rows);
  if (cells > (image.Size() - sizeof(Header)) / kCellSize) {
    image.Fail("%lld rows of %lld cells do not fit in %zu bytes", static_cast<long long>(rows),
               static_cast<long long>(cols), image.Size());
    return false;
  }
  return true;
}

}  // namespace TULM::GenderRecFormat

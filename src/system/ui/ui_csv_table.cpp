/*
 * Checks a big-endian table image and unpacks it into native arrays. Create runs
 * CheckUICSVResource first, and its copy loops do no bounds checks of their own because they rely
 * on that pass. Strings are packed into one block with terminators added, and an offset array
 * leads from string index to text. The readers all go through DataCell and CellString, which turn
 * bad positions into 0 and null.
 */
#include "system/ui/ui_csv_table.h"

#include <cstring>

#include "foundation/endian.h"
#include "framework/core/resource_handler.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
namespace {
using KZ::Endian::big_get;

std::uint32_t Word(const std::uint8_t* p) { return big_get(p, 4); }
std::int32_t Cell(const std::uint8_t* p) { return static_cast<std::int32_t>(big_get(p, 4)); }
// Rounds up to a multiple of 4: 109 becomes 112 and 112 stays 112.
std::uint64_t Pad4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

bool Fail(const char** why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

// Where the string list starts, or 0 when the cell arrays do not fit.
// (numRows + 1) x numColumns cells are compared by division, so counts near
// 2^32 cannot overflow the product.
std::uint64_t StringsAt(const UICSVCTableHeader& h, std::uint64_t size) {
  // A valid result is at least 20, so 0 is free to mean failure. Example: 100 bytes leave room for
  // 20 cells; with 4 columns numRows + 1 may be at most 5, so 4 rows fit and the strings start at
  // 20 + 5 * 4 * 4 = 100.
  if (size < kUICSVHeaderSize) return 0;
  const std::uint64_t room = (size - kUICSVHeaderSize) / kUICSVCellSize;
  if (h.numColumns != 0 && std::uint64_t{h.numRows} + 1 > room / h.numColumns) return 0;
  return kUICSVHeaderSize + (std::uint64_t{h.numRows} + 1) * h.numColumns * kUICSVCellSize;
}

UICSVCTableHeader ReadHeader(const std::uint8_t* p) {
  return {Word(p), Word(p + 4), Word(p + 8), Word(p + 12), Word(p + 16)};
}
}  // namespace

bool CheckUICSVResource(const std::uint8_t* data, std::uint64_t size, const char** why) {
  if (data == nullptr || size < kUICSVHeaderSize) return Fail(why, "shorter than the 20-byte head");
  const UICSVCTableHeader h = ReadHeader(data);
  const std::uint64_t stringsAt = StringsAt(h, size);
  if (stringsAt == 0) return Fail(why, "the field and data cells run past the resource");
  // Each string takes at least its 4-byte length.
  if (std::uint64_t{h.numStrings} * 4 > size - stringsAt) return Fail(why, "more strings than the resource holds");
  std::uint64_t at = stringsAt;
  for (std::uint32_t i = 0; i < h.numStrings; ++i) {
    if (size - at < 4) return Fail(why, "a string length runs past the resource");
    // The length is held in 64 bits and compared with the bytes left, so a huge value cannot wrap
    // the position. A 5-byte string whose length word is at 100 ends at 109, and the next one
    // starts at 112.
    const std::uint64_t length = Word(data + at);
    at += 4;
    if (length > size - at) return Fail(why, "a string runs past the resource");
    at += length;
    // The last string's padding may be cut off by the end of the resource.
    at = Pad4(at) <= size ? Pad4(at) : size;
  }
  // Field cells and data cells lie back to back, so one loop covers both. StringsAt has already
  // shown that they all fit.
  const std::uint64_t cells = std::uint64_t{h.numColumns} + std::uint64_t{h.numRows} * h.numColumns;
  for (std::uint64_t c = 0; c < cells; ++c) {
    // The comparison is signed: a numeric cell gives -1 and passes even when numStrings is 0,
    // while cell -3 means string 2 and needs at least 3 strings.
    if (UICSVStringIndex(Cell(data + kUICSVHeaderSize + c * kUICSVCellSize)) >= std::int64_t{h.numStrings})
      return Fail(why, "a cell refers to a string past numStrings");
  }
  return true;
}

bool UICSVTable::Create(const char* data, unsigned int size, KZ::Allocator::IAllocator* allocator) {
  // A table can be created again; the old arrays must go before m_Header is replaced, because
  // Release works out their sizes from it.
  Release();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  const char* why = nullptr;
  if (allocator == nullptr) why = "no allocator";
  if (why == nullptr) CheckUICSVResource(bytes, size, &why);
  if (why != nullptr) {
    PXD::CResourceHandler::ReportChannel().Print("UIC: table refused: %s (%u bytes)\n", why, size);
    return false;
  }
  m_pAllocator = allocator;
  m_Header = ReadHeader(bytes);
  const std::uint32_t cols = m_Header.numColumns;
  const std::uint64_t dataCells = std::uint64_t{m_Header.numRows} * cols;
  const KZ::TagValuePair tags{};
  bool ok = true;
  // An empty array stays null without counting as a failure; only a refused allocation clears ok.
  // The four results are then judged together, and Release frees those that did succeed.
  const auto alloc = [&](std::uint64_t n) -> void* {
    if (n == 0) return nullptr;
    void* p = m_pAllocator->Alloc(static_cast<std::size_t>(n), tags);
    if (p == nullptr) ok = false;
    return p;
  };
  m_pFields = static_cast<std::int32_t*>(alloc(std::uint64_t{cols} * 4));
  m_pData = static_cast<std::int32_t*>(alloc(dataCells * 4));
  // The string lengths add up to less than size, and each string gains one terminator. The value
  // is stored because Free needs the same size later.
  m_stringBytes = size + m_Header.numStrings;
  m_pStrings = static_cast<char*>(alloc(m_stringBytes));
  m_pStringOffsets = static_cast<std::uint32_t*>(alloc(std::uint64_t{m_Header.numStrings} * 4));
  if (!ok) {
    PXD::CResourceHandler::ReportChannel().Print("UIC: table refused: no memory for %u bytes\n", size);
    Release();
    return false;
  }
  for (std::uint32_t c = 0; c < cols; ++c) m_pFields[c] = Cell(bytes + kUICSVHeaderSize + 4 * c);
  const std::uint8_t* cells = bytes + kUICSVHeaderSize + 4 * std::uint64_t{cols};
  for (std::uint64_t i = 0; i < dataCells; ++i) m_pData[i] = Cell(cells + 4 * i);
  std::uint64_t at = StringsAt(m_Header, size);
  std::uint32_t out = 0;
  for (std::uint32_t i = 0; i < m_Header.numStrings; ++i) {
    const std::uint32_t length = Word(bytes + at);
    at += 4;
    m_pStringOffsets[i] = out;
    std::memcpy(m_pStrings + out, bytes + at, length);
    out += length;
    m_pStrings[out++] = '\0';
    // After the last string this may point past the resource when its padding was cut off, but
    // nothing is read from there.
    at = Pad4(at + length);
  }
  return true;
}

void UICSVTable::Release() {
  // Members are nulled below, so a second call, such as the destructor's after an explicit
  // Release, frees nothing.
  if (m_pAllocator != nullptr) {
    const std::uint64_t cols = m_Header.numColumns;
    if (m_pFields != nullptr) m_pAllocator->Free(m_pFields, static_cast<std::size_t>(cols * 4));
    if (m_pData != nullptr) m_pAllocator->Free(m_pData, static_cast<std::size_t>(cols * m_Header.numRows * 4));
    if (m_pStrings != nullptr) m_pAllocator->Free(m_pStrings, m_stringBytes);
    if (m_pStringOffsets != nullptr) m_pAllocator->Free(m_pStringOffsets, std::size_t{m_Header.numStrings} * 4);
  }
  m_pFields = nullptr;
  m_pData = nullptr;
  m_pStrings = nullptr;
  m_pStringOffsets = nullptr;
  m_stringBytes = 0;
}

std::int32_t UICSVTable::DataCell(std::uint32_t row, std::uint32_t column) const {
  // m_Header keeps its counts after Release, so the null test is needed besides the range tests.
  if (m_pData == nullptr || row >= m_Header.numRows || column >= m_Header.numColumns) return 0;
  return m_pData[std::uint64_t{row} * m_Header.numColumns + column];
}

const char* UICSVTable::CellString(std::int32_t cell) const {
  // Cell -1 is string 0 and cell -2 is string 1. Numeric cells give index -1 and so return null.
  const std::int64_t index = UICSVStringIndex(cell);
  if (index < 0 || index >= std::int64_t{m_Header.numStrings} || m_pStrings == nullptr) return nullptr;
  return m_pStrings + m_pStringOffsets[index];
}

bool UICSVTable::IsNumeric(std::uint32_t row, std::uint32_t column) const { return DataCell(row, column) >= 0; }

std::int32_t UICSVTable::GetNumeric(std::uint32_t row, std::uint32_t column) const {
  const std::int32_t cell = DataCell(row, column);
  return cell >= 0 ? cell : 0;
}

const char* UICSVTable::GetString(std::uint32_t row, std::uint32_t column) const {
  return CellString(DataCell(row, column));
}

bool UICSVTable::IsFieldNumeric(std::uint32_t column) const {
  // A column outside the table counts as numeric, which makes GetFieldName return null before it
  // touches m_pFields.
  return m_pFields == nullptr || column >= m_Header.numColumns || m_pFields[column] >= 0;
}

const char* UICSVTable::GetFieldName(std::uint32_t column) const {
  if (IsFieldNumeric(column)) return nullptr;
  return CellString(m_pFields[column]);
}

}  // namespace TULM::Modules

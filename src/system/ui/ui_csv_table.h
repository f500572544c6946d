#pragma once
// A UI table ("UIC" resource): rows of named columns holding numbers or
// texts. The resource, every word big-endian:
//   0  version (1), 4 hashName (name hash of the table's name),
//   8  numRows, 12 numColumns, 16 numStrings,
//   20 numColumns field cells (the column names),
//      numRows x numColumns data cells, row by row,
//      numStrings strings {length L, L bytes without terminator, pad to 4}.
// A cell read as a signed word is a number when >= 0, else string (-1 - v).
// The table copies everything it keeps; it holds no pointer into the image.
#include <cstdint>

#include "platform/allocator/allocator.h"

namespace TULM::Modules {

inline constexpr std::uint32_t kUICSVVersion = 1;
inline constexpr std::uint32_t kUICSVHeaderSize = 20;
inline constexpr std::uint32_t kUICSVCellSize = 4;
inline constexpr char kUICSVResourceType[] = "UIC";

struct UICSVCTableHeader {
  std::uint32_t version = 0;
  std::uint32_t hashName = 0;
  std::uint32_t numRows = 0;
  std::uint32_t numColumns = 0;
  std::uint32_t numStrings = 0;
};

// The string a negative cell refers to; -1 for a numeric cell.
constexpr std::int64_t UICSVStringIndex(std::int32_t cell) { return cell >= 0 ? -1 : -1 - std::int64_t{cell}; }

class UICSVTable {
 public:
  UICSVTable() = default;
  ~UICSVTable() { Release(); }
  UICSVTable(const UICSVTable&) = delete;
  UICSVTable& operator=(const UICSVTable&) = delete;

  // Builds the table from a resource of `size` bytes. Everything is checked
  // against the size first: cell arrays and strings that do not fit, a
  // string reference past numStrings, or no memory refuse the table whole
  // (false, nothing kept, reported on the resource channel).
  bool Create(const char* data, unsigned int size, KZ::Allocator::IAllocator* allocator);
  // Frees the arrays through the table's allocator.
  void Release();

  const UICSVCTableHeader& Header() const { return m_Header; }
  std::uint32_t GetNumRows() const { return m_Header.numRows; }
  std::uint32_t GetNumColumns() const { return m_Header.numColumns; }
  std::uint32_t GetHashName() const { return m_Header.hashName; }

  // Cells outside the table read as the number 0 (no text).
  bool IsNumeric(std::uint32_t row, std::uint32_t column) const;
  std::int32_t GetNumeric(std::uint32_t row, std::uint32_t column) const;
  const char* GetString(std::uint32_t row, std::uint32_t column) const;
  const char* GetFieldName(std::uint32_t column) const;
  bool IsFieldNumeric(std::uint32_t column) const;

 private:
  const char* CellString(std::int32_t cell) const;
  std::int32_t DataCell(std::uint32_t row, std::uint32_t column) const;

  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  UICSVCTableHeader m_Header;
  std::int32_t* m_pFields = nullptr;
  std::int32_t* m_pData = nullptr;
  char* m_pStrings = nullptr;
  std::uint32_t* m_pStringOffsets = nullptr;
  std::uint32_t m_stringBytes = 0;
};

// Whether `size` bytes hold a well-formed table (what Create and the dump
// check); on false `why` names the first fault.
bool CheckUICSVResource(const std::uint8_t* data, std::uint64_t size, const char** why);

}  // namespace TULM::Modules

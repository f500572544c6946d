#pragma once
// A "UIE" UI entity table: records of 20 bytes, a hashed entity name (the
// name hash) and the 128-bit instance id of the entity it names, every
// word little-endian. The record count is the resource size / 20; bytes
// after the last whole record are ignored. Fields are read one by one, so
// the table may sit at any address.
#include <cstddef>
#include <cstdint>

#include "foundation/guid.h"

namespace TULM::Vyx {

namespace UIEntityTableFormat {
inline constexpr char kResourceType[] = "UIE";
inline constexpr std::size_t kRecordSize = 20;
inline constexpr std::size_t kNameHashOffset = 0;
// Words 0 to 3 of the instance id, each little-endian.
inline constexpr std::size_t kInstanceIdOffset = 4;
}  // namespace UIEntityTableFormat

struct UIEntityTableRecord {
  std::uint32_t m_uNameHash = 0;
  Common::guid128_t m_InstanceId{Common::kClear};
};

class UIEntityTable {
 public:
  UIEntityTable() = default;
  // A view over size bytes at data (kept by the caller); null data is an
  // empty table.
  UIEntityTable(const void* data, std::size_t size);

  std::uint32_t GetNumRecords() const { return m_uNumRecords; }
  // Record i; false (out untouched) past the last record.
  bool GetRecord(std::uint32_t i, UIEntityTableRecord& out) const;
  // The instance id of the first record with the name hash; false when no
  // record has it.
  bool Find(std::uint32_t nameHash, Common::guid128_t& id) const;
  bool Find(const char* name, Common::guid128_t& id) const;

 private:
  const std::uint8_t* m_pData = nullptr;
  std::uint32_t m_uNumRecords = 0;
};

}  // namespace TULM::Vyx

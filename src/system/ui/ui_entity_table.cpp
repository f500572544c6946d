/*
 * Decodes a packed table in place: the constructor turns the byte size into a record count, and
 * lookups scan that many records from the front, so they take linear time and need no sorted
 * input.
 */
#include "system/ui/ui_entity_table.h"

#include "foundation/endian.h"
#include "foundation/hash.h"

namespace TULM::Vyx {

namespace F = UIEntityTableFormat;

UIEntityTable::UIEntityTable(const void* data, std::size_t size) : m_pData(static_cast<const std::uint8_t*>(data)) {
  if (m_pData == nullptr) return;
  // Null data has returned above with the count still 0, which keeps the readers off the null
  // pointer.
  const std::size_t records = size / F::kRecordSize;
  m_uNumRecords = records > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(records);
}

bool UIEntityTable::GetRecord(std::uint32_t i, UIEntityTableRecord& out) const {
  if (i >= m_uNumRecords) return false;
  const std::uint8_t* r = m_pData + std::size_t{i} * F::kRecordSize;
  out.m_uNameHash = KZ::Endian::little_get(r + F::kNameHashOffset, 4);
  const std::uint8_t* id = r + F::kInstanceIdOffset;
  out.m_InstanceId.Set(KZ::Endian::little_get(id, 4), KZ::Endian::little_get(id + 4, 4),
                       KZ::Endian::little_get(id + 8, 4), KZ::Endian::little_get(id + 12, 4));
  return true;
}

bool UIEntityTable::Find(std::uint32_t nameHash, Common::guid128_t& id) const {
  for (std::uint32_t i = 0; i < m_uNumRecords; ++i) {
    const std::uint8_t* r = m_pData + std::size_t{i} * F::kRecordSize;
    // Only the hash is decoded until one matches; id keeps its old value when the scan finds
    // nothing.
    if (KZ::Endian::little_get(r + F::kNameHashOffset, 4) != nameHash) continue;
    UIEntityTableRecord record;
    GetRecord(i, record);
    id = record.m_InstanceId;
    return true;
  }
  return false;
}

bool UIEntityTable::Find(const char* name, Common::guid128_t& id) const {
  return Find(Common::HashString_SDBM(name), id);
}

}  // namespace TULM::Vyx

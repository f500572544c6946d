// Fuzz target for the UI entity table ("UIE") reader. The table holds
// exactly size / 20 records, each read little-endian field by field at any
// address (the input is used one byte past a malloc boundary), nothing
// past the last whole record is read, and a lookup by name hash answers
// the first record that has it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/endian.h"
#include "locale_fuzz_support.h"
#include "system/ui/ui_entity_table.h"

namespace {

namespace F = TULM::Vyx::UIEntityTableFormat;
using locale_fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Only the whole records are copied: a read of the trailing bytes would
  // run past the block.
  const std::size_t whole = size / F::kRecordSize * F::kRecordSize;
  auto* block = static_cast<std::uint8_t*>(std::malloc(whole + 1));
  Check(block != nullptr);
  std::uint8_t* table = block + 1;
  if (whole != 0) std::memcpy(table, data, whole);
  const TULM::Vyx::UIEntityTable view(table, size);
  Check(view.GetNumRecords() == size / F::kRecordSize);
  TULM::Vyx::UIEntityTableRecord r;
  for (std::uint32_t i = 0; i < view.GetNumRecords(); ++i) {
    Check(view.GetRecord(i, r));
    const std::uint8_t* bytes = data + std::size_t{i} * F::kRecordSize;
    Check(r.m_uNameHash == KZ::Endian::little_get(bytes, 4));
    for (int w = 0; w < 4; ++w) Check(r.m_InstanceId.m_data[w] == KZ::Endian::little_get(bytes + 4 + 4 * w, 4));
    TULM::Common::guid128_t id;
    Check(view.Find(r.m_uNameHash, id));
    std::uint32_t first = 0;
    while (KZ::Endian::little_get(data + std::size_t{first} * F::kRecordSize, 4) != r.m_uNameHash) ++first;
    TULM::Vyx::UIEntityTableRecord firstRecord;
    Check(view.GetRecord(first, firstRecord) && firstRecord.m_InstanceId == id);
  }
  Check(!view.GetRecord(view.GetNumRecords(), r));
  std::free(block);
  return 0;
}

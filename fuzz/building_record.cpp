// Fuzz target for the building manager's saved record (key 0x32B7D463): the
// input is the record, restored over three businesses of the world data. A
// record too short for a section stops there; whatever is restored stores
// back into a record of the size the manager reports.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/buildings/building_manager.h"
#include "save_record_fuzz_support.h"
#include "writers/bnm_writer.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace M = TULM::Modules;
  qmfuzz::OpenEventsOnce();
  if (size > (1u << 20)) return 0;
  std::vector<quillmoor::writers::BnmRecord> records(3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    records[i].id = TULM::Common::guid128_t(0x100 + 2 * i, 0, 0, 0);
    records[i].family = 2;
    records[i].venue = 27 + i;
    records[i].neighborhood = 3;
  }
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteBnm(records);
  M::BuildingManager manager(1);
  Check(manager.LoadBusinessRecords(image.data(), image.size()));
  PXD::CEventId done;
  Check(manager.PersistableRestore(M::BuildingManager::kPersistKey, size != 0 ? data : nullptr,
                                   static_cast<std::uint32_t>(size), done));
  Check(manager.GetNumStores() == 3);
  const std::uint32_t n = manager.PersistableGetSize(M::BuildingManager::kPersistKey);
  Check(n == 20 + 12 * 3);  // no scheduler: no queued events
  std::vector<std::uint8_t> out(n);
  manager.PersistableStore(M::BuildingManager::kPersistKey, out.data(), n);
  return 0;
}

// Fuzz target for the business records of a level ("BricknMortarRes"): the
// input is the image, loaded into a building manager. An image is used
// exactly when its header and count fit; nothing past it is read, no record
// of a family past the last is kept, and every kept record answers its
// lookups.
#include <cstddef>
#include <cstdint>

#include "modules/buildings/bnm_format.h"
#include "modules/buildings/building_manager.h"
#include "save_record_fuzz_support.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace M = TULM::Modules;
  qmfuzz::OpenEventsOnce();
  if (size > (1u << 20)) return 0;
  std::uint32_t count = 0;
  const bool fits = M::BnM::Open(data, size, count) == M::BnM::Result::kOk;
  M::BuildingManager manager(1);
  Check(manager.LoadBusinessRecords(data, size) == fits);
  Check(manager.GetNumStores() <= count);
  for (unsigned int i = 0; i < manager.GetNumStores(); ++i) {
    M::BuildingStore* record = manager.GetStoreByIndex(i);
    Check(record != nullptr && manager.GetStoreByGUID(record->m_GUID, false) == record);
    Check(record->GetDifficultyLevel() <= 4);
    (void)record->GetVisualState();
    (void)manager.ShouldVenueIDAppearClosed(record->m_VenueID);
  }
  return 0;
}

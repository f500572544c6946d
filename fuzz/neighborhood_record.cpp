// Fuzz target for the neighbourhood manager's record restore. The input is
// a save-point blob: each block under either of the manager's keys is
// restored into a fresh manager (anything not a well-formed blob is
// restored whole under the version 3 key). A record the reader refuses
// changes nothing; an accepted one gives the masks, and with its units each
// neighbourhood's crime watch within 0 to 1000 and its bribe within 0 to
// the time stored.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/neighborhoods/neighborhood_manager.h"
#include "save_record_fuzz_support.h"

namespace {
using qmfuzz::Check;

void RestoreOne(std::uint32_t key, const std::uint8_t* data, std::uint32_t size) {
  namespace R = TULM::Modules::NeighborhoodRecord;
  using namespace TULM::Modules;
  NeighborhoodManager hoods(1u);
  PXD::CEventId done;
  R::Contents contents;
  const bool accepted = R::Read(key, data, size, contents);
  Check(hoods.PersistableRestore(key, data, size, done));
  Check(hoods.m_visitedMask == (accepted ? contents.visitedMask : NeighborhoodManager::kNewGameVisitedMask));
  for (unsigned int n = 0; n < NeighborhoodManager::kNumNeighborhoods; ++n) {
    const Neighborhood& hood = hoods.m_Neighborhoods[n];
    Check(hood.m_CrimeWatchLevel >= 0.0f && hood.m_CrimeWatchLevel <= 1000.0f);
    Check(hood.m_RemainingBribedStateSeconds >= 0.0f);
    if (!accepted || !contents.hasUnits) {
      Check(hood.m_CrimeWatchLevel == 0.0f && hood.m_RemainingBribedStateSeconds == 0.0f);
      continue;
    }
    const float bribe = contents.units[n].remainingBribedSeconds;
    Check(hood.m_RemainingBribedStateSeconds == (bribe > 0.0f ? bribe : 0.0f));
  }
  std::vector<std::uint8_t> again(hoods.PersistableGetSize(R::kPersistKeyV3));
  hoods.PersistableStore(R::kPersistKeyV3, again.data(), static_cast<std::uint32_t>(again.size()));
  R::Contents stored;
  Check(R::Read(R::kPersistKeyV3, again.data(), static_cast<std::uint32_t>(again.size()), stored) && stored.hasUnits);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace R = TULM::Modules::NeighborhoodRecord;
  qmfuzz::OpenEventsOnce();
  qmfuzz::ForEachSaveBlock(data, size, R::kPersistKeyV3, [](std::uint32_t key, const std::uint8_t* p, std::uint32_t n) {
    if (R::UnitSize(key) != 0) RestoreOne(key, p, n);
  });
  return 0;
}

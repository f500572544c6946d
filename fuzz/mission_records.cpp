// Fuzz target for the mission and safehouse managers' record restores. The
// input is a save-point blob: each block under either key is restored into
// fresh managers (anything not a well-formed blob is restored whole under
// both); mission_record_fuzz_support.h holds the checks.
#include <cstddef>
#include <cstdint>

#include "mission_record_fuzz_support.h"
#include "save_record_fuzz_support.h"

namespace M = TULM::Modules;
using missionfuzz::RestoreMissions;
using missionfuzz::RestoreSafehouses;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::OpenEventsOnce();
  qmfuzz::ForEachSaveBlock(data, size, M::MissionRecord::kPersistKey,
                           [](std::uint32_t key, const std::uint8_t* p, std::uint32_t n) {
                             if (key == M::MissionRecord::kPersistKey) RestoreMissions(p, n);
                           });
  qmfuzz::ForEachSaveBlock(data, size, M::SafeHouseRecord::kPersistKey,
                           [](std::uint32_t key, const std::uint8_t* p, std::uint32_t n) {
                             if (key == M::SafeHouseRecord::kPersistKey) RestoreSafehouses(p, n);
                           });
  return 0;
}

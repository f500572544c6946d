#pragma once
// The mission and safehouse managers' record restores, each into fresh
// managers. Nothing is read past a record: a record too short for its counts
// changes nothing; a restore that finishes leaves no copy behind; the
// safehouse slots only ever hold states 0 to 3.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "modules/missions/mission_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "save_record_fuzz_support.h"

namespace missionfuzz {
using qmfuzz::Check;
namespace M = TULM::Modules;

inline void RestoreMissions(const std::uint8_t* data, std::uint32_t size) {
  M::MissionManager missions(8u, nullptr, 1u);
  // Missions of the sample's ids, one of them a checkpoint mission.
  M::Mission done(TULM::Common::guid128_t(0x417, 0, 0, 1));
  M::Mission locked(TULM::Common::guid128_t(0xFA, 0, 0, 1));
  done.Unlock(false);
  PXD::CEventId finished;
  std::uint16_t plain = 0, checkpoints = 0;
  const bool fits = M::MissionRecord::ReadCounts(data, size, plain, checkpoints);
  const bool complete = missions.PersistableRestore(M::MissionRecord::kPersistKey, data, size, finished);
  if (!fits) {
    Check(complete && done.IsUnlocked() && !missions.IsRestoring());
    return;
  }
  Check(complete != missions.IsRestoring());
  std::vector<std::uint8_t> again(missions.PersistableGetSize(M::MissionRecord::kPersistKey));
  missions.PersistableStore(M::MissionRecord::kPersistKey, again.data(), static_cast<std::uint32_t>(again.size()));
  Check(again.size() == 4u + 20u * 2u);
}

inline void RestoreSafehouses(const std::uint8_t* data, std::uint32_t size) {
  M::SafeHouseManager houses(1u);
  PXD::CEventId finished;
  Check(houses.PersistableRestore(M::SafeHouseRecord::kPersistKey, data, size, finished));
  for (std::uint32_t i = 0; i < M::SafeHouseRecord::kNumSlots; ++i) Check(houses.GetSafeHouseState(i) < 4u);
  std::vector<std::uint8_t> again(M::SafeHouseRecord::kSize);
  houses.PersistableStore(M::SafeHouseRecord::kPersistKey, again.data(), M::SafeHouseRecord::kSize);
  Check(again[100] == 0 && again[101] == 0 && again[102] == 0xAB && again[103] == 0xBA);
}
}  // namespace missionfuzz

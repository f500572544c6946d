#pragma once
// The score events of beaten gangsters by rank and by family, and the rows
// a death's score is looked up in.
#include <cstdint>

#include "framework/core/msg.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_sense_events.h"

namespace TULM::Modules {

// 0 for no event: ranks 1 to 5, families Maldessi to Rubecca.
std::uint32_t GetRankDefeatedScoreEvent(std::uint8_t rank);
std::uint32_t GetFamilyMemberDefeatedScoreEvent(FamilyType family);

// The ordered rows the death score tests (the first set bit wins), and the
// gun kill scored beside them.
struct ExecutionScoreRow {
  std::uint8_t word;
  std::uint32_t bit;
  std::uint32_t gangsterTextId;
  std::uint32_t gangsterEvent;
  std::uint32_t innocentEvent;
  std::uint32_t lawEvent;
};
inline constexpr int kNumExecutionScoreRows = 51;
extern const ExecutionScoreRow kExecutionScoreRows[kNumExecutionScoreRows];
extern const ExecutionScoreRow kGunKillScoreRow;

}  // namespace TULM::Modules

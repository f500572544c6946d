#pragma once
// What an NPC's death tells the world, and the score events of beaten
// gangsters by rank and by family.
#include <cstdint>

#include "framework/core/msg.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

// The payload of the see-death message ("SeeDeathEventData*"): the NPC
// that died.
class SeeDeathEventData : public PXD::IMsgData {
 public:
  explicit SeeDeathEventData(NPC* dead) : m_deadNPC(dead) {}
  ~SeeDeathEventData() override { m_deadNPC.ClearSafePtr(); }
  SafePtr<NPC> m_deadNPC;
};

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

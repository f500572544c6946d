#pragma once
// The pedestrians' root machine, as far as the common states take it: the
// 29 common states with the innocent handled set and safety distances. Until
// the pedestrian's own walking arrives its default state is "idle", so an
// innocent NPC with nothing decided stands rather than entering a walk that
// ends at once.
#include <cstdint>

#include "modules/npc/state_machines/npc_state_machine.h"

namespace TULM::Modules {

class InnocentStateMachine : public NPCStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x6CA4B24F;
  static constexpr const char* kTableName = "innocentMainTable";
  static constexpr std::uint32_t kHandledInterrupts = 0x0F0D;
  static const float sConfigOptions[CONFIG_COUNT];

  InnocentStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  float GetConfigOptions(int index) const override;

  // Registers the table unless it is; false without a manager or memory.
  static bool BuildInnocentMainStateTable();
  static StateMachineSys::StateMachine* S_InnocentStateMachine_FactoryFn(std::uint32_t tableId,
                                                                        StateMachineSys::StateMachineParams* params);
};

}  // namespace TULM::Modules

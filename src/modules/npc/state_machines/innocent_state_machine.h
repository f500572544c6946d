#pragma once
// The civilians' root machine: the 29 common states with the innocent
// handled set and safety distances, "pedestrian" as the default, and four
// states of its own through which a civilian is drawn into a fist fight
// ("preMelee", "melee", "kungFu") or plays a help gesture.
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
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  void CombatInit() override;

  // Own states after the 29 common ones.
  enum : std::uint32_t { STATE_HELP = 29, STATE_PRE_MELEE = 30, STATE_MELEE = 31, STATE_KUNG_FU = 32 };
  enum : std::uint32_t { kTestNoOwnTarget = 33, kTestClaimRefused = 34, kTestClaimAccepted = 35 };
  enum : std::uint32_t { kMsgClaimTarget = 47, kMsgReleaseClaim = 48, kMsgClaimAndFace = 49 };
  static constexpr std::uint32_t kAnimHelp = 0xD698CF7C;
  static constexpr std::uint32_t kMeleeSMID = 0x592231DA;

  // Registers the table unless it is; false without a manager or memory.
  static bool BuildInnocentMainStateTable();
  static StateMachineSys::StateMachine* S_InnocentStateMachine_FactoryFn(std::uint32_t tableId,
                                                                        StateMachineSys::StateMachineParams* params);

 private:
  // Message 47: the NPC's own target becomes this machine's; true when a
  // claim was made on a character.
  bool ClaimTarget();
};

}  // namespace TULM::Modules

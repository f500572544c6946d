/*
 * Registers one state table whose single state, start, has five other player tables as children,
 * so this machine gathers them under one root. The factory passed along with the table lets a
 * PlayerMasterSM be made later from a table id and its parameters.
 */
#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"

namespace TULM::Modules {

PlayerMasterSM::PlayerMasterSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  // Two secondary animation layers for the upper body and the other machines.
  if (m_pPlayer != nullptr) m_pPlayer->SetSecondaryAnimSlots(2);
}

StateMachineSys::StateMachine* S_PlayerMasterSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerMasterSM>(tableId, params);
}

void PlayerMasterSM::BuildStateMachine() {
  // The guard comes before the builder, so when it returns true nothing is built or registered.
  if (StateTableBuiltOrNoManager("playerMasterStateTable")) return;
  Framework::SMBuilder builder("playerMasterStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* start = builder.AddState("start", -1);
  if (start == nullptr) return;
  start->AddChild("playerLogicalStateTable", true);
  start->AddChild("playerLowerBodyStateTable", true);
  start->AddChild("playerUpperBodyStateTable", true);
  start->AddChild("playerCameraStateTable", true);
  start->AddChild("playerF2FStateTable", true);
  // Comes last because the children must be in place before the table is compiled.
  builder.CompileAndRegister(kStateMachineID, &S_PlayerMasterSM_FactoryFn, "PlayerMasterSM");
}

}  // namespace TULM::Modules

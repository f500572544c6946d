/*
 * Runs the builders of the player's state tables one after another, and supplies a test that tells
 * a builder whether there is anything left to build. The sequence of calls fixes the order in
 * which the tables are registered, with the master table first, so a new machine's builder needs a
 * deliberate place in it.
 */
#include "modules/player/player_state_machines.h"

#include <cmath>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

using StateMachineSys::StateMachineManager;

bool StateTableBuiltOrNoManager(const char* tableName) {
  const StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  // The null test must come first, because the table lookup goes through the manager. Only an
  // existing manager without the named table gives false, so a builder can return at once on true
  // and needs no separate check for the manager before it registers anything.
  return manager == nullptr ||
         manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(tableName)) != nullptr;
}

void BuildPlayerStateMachines() {
  PlayerMasterSM::BuildStateMachine();
  PlayerLowerBodySM::BuildStateMachine();
  PlayerUpperBodySM::BuildStateMachine();
  PlayerLogicalSM::BuildStateMachine();
  PlayerCameraSM::BuildStateMachine();
  PlayerF2FSM::BuildStateMachine();
  PlayerTargetingSM::BuildStateMachine();
  PlayerInventoryBrowserSM::BuildStateMachine();
  PlayerActionableTargetSM::BuildStateMachine();
  PlayerGroundSM::BuildStateMachine();
  PlayerWallCoverSM::BuildStateMachine();
  PlayerVehicleSM::BuildStateMachine();
  PlayerH2HSM::BuildStateMachine();
  PlayerGrappleSM::BuildStateMachine();
  PlayerGarotteSM::BuildStateMachine();
  PlayerBlockSM::BuildStateMachine();
  PlayerDeathSM::BuildStateMachine();
  PlayerHoldThrowSM::BuildStateMachine();
  PlayerThrowItemSM::BuildStateMachine();
  PlayerSlamSM::BuildStateMachine();
  PlayerPainStateMachine::BuildPainStateTable();
  PlayerRecoverStateMachine::BuildRecoverStateTable();
  PlayerVaultSM::BuildStateMachine();
  PlayerPhoneSM::BuildStateMachine();
  PlayerPlantSM::BuildStateMachine();
  PlayerCarBombSM::BuildStateMachine();
  PlayerUseItemSM::BuildStateMachine();
  PlayerSwitchItemSM::BuildStateMachine();
  PlayerRevealItemSM::BuildStateMachine();
  PlayerConcealItemSM::BuildStateMachine();
  PlayerReloadSM::BuildStateMachine();
  PlayerUseDisposableItemSM::BuildStateMachine();
}

}  // namespace TULM::Modules

/*
 * Registers ten combat state tables in one call and reports whether all succeeded.
 */
#include "modules/npc/state_machines/combat_seams_sm.h"

#include "framework/core/statemachine/state_machine_manager.h"

namespace TULM::Modules {

bool BuildCombatSeamStateTables() {
  if (StateMachineSys::StateMachineManager::GetSingletonPtr() == nullptr) return false;
  // Stops at the first failure: if the third builder returns false, the first two have already run
  // and the other seven are skipped.
  return CoverSM::BuildCoverStateTable() && CoverDashSM::BuildCoverDashStateTable() &&
         CoverIdleSM::BuildCoverIdleStateTable() && CoverPeekSM::BuildCoverPeekStateTable() &&
         CoverShotSM::BuildCoverShotStateTable() && BackupSM::BuildBackupStateTable() &&
         BackupSM::BuildBackupTerminateStateTable() && AmbushSM::BuildAmbushStateTable() &&
         SearchSM::BuildSearchStateTable() && ChaseSM::BuildChaseStateTable();
}

}  // namespace TULM::Modules

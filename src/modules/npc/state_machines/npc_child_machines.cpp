/*
 * Registers the state tables of the NPC child machines in a single chain of builder calls and
 * reports whether all of them succeeded.
 */
#include "modules/npc/state_machines/npc_child_machines.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/npc/state_machines/fall_sm.h"
#include "modules/npc/state_machines/npc_f2f_state_machine.h"
#include "modules/npc/state_machines/npc_melee_supporter_sm.h"
#include "modules/npc/state_machines/npc_patrol_sm.h"
#include "modules/npc/state_machines/npc_vehicle_pickup_sm.h"
#include "modules/npc/state_machines/scripted_sequence_sm.h"
#include "modules/npc/state_machines/stumble_sm.h"
#include "modules/npc/state_machines/take_hostage_state_machine.h"

namespace TULM::Modules {

// The manager is checked first so that no builder runs without one. The && chain stops at the
// first builder that returns false: the ones after it are not called, and what earlier ones
// registered is not undone here. If ChaseSM fails, for instance, the pedestrian, gather, pain and
// recover builders have already run, while melee and everything later has not. A new child machine
// needs its builder added to this chain to be registered by this call.
bool BuildNPCChildStateMachines() {
  if (StateMachineSys::StateMachineManager::GetSingletonPtr() == nullptr) return false;
  return PedestrianStateMachine::BuildPedestrianMainStateTable() && GatherStateMachine::BuildGatherStateTable() &&
         PainStateMachine::BuildPainStateTable() && RecoverStateMachine::BuildRecoverStateTable() &&
         ChaseSM::BuildChaseStateTable() && MeleeStateMachine::BuildMeleeStateTable() &&
         NPCGrappleStateMachine::BuildGrappleStateTable() && NPCF2FStateMachine::BuildStateMachine() &&
         TakeHostageStateMachine::BuildTakeHostageStateTables() &&
         VehicleDodgeStateMachine::BuildVehicleDodgeStateTable() && FollowSM::BuildFollowStateTable() &&
         TurnSeekStateMachine::BuildAllStateTables() && FollowPathStateMachine::BuildFollowPathToPositionTable() &&
         MustFollowPathStateMachine::BuildStateMachine() && ScriptedSequenceSM::BuildScriptedSeqStateTable() &&
         NPCMeleeSupporterSM::BuildNPCMeleeSupporterStateTable() &&
         NPCPatrolSM::BuildNPCPatrolStateTable() &&
         GuardObjectSM::BuildGuardObjectStateTable() &&
         GetToAndIntoVehicleSM::BuildGetToAndIntoVehicleTable() &&
         GetToAndPickupWeaponSM::BuildGetToAndPickupWeaponTable() && FallSM::BuildStateMachine() &&
         StumbleSM::BuildStateMachine();
}

}  // namespace TULM::Modules

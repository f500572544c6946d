#include "modules/npc/state_machines/npc_child_machines.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/npc/state_machines/fall_sm.h"
#include "modules/npc/state_machines/scripted_sequence_sm.h"
#include "modules/npc/state_machines/stumble_sm.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachine;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMachineParams;

template <typename T>
StateMachine* Make(std::uint32_t tableId, StateMachineParams* params) {
  return new T(tableId, params);
}

bool Registered(const char* name) {
  return StateMachineManager::GetSingletonPtr()->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(name)) !=
         nullptr;
}

// One state that ends the machine on its first update.
template <typename T>
bool BuildEndsAtOnce() {
  if (Registered(T::kTableName)) return true;
  Framework::SMBuilder builder(T::kTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* run = builder.AddState("run", -1);
  if (run == nullptr) return false;
  run->AddUpdateMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(T::kStateMachineID, &Make<T>, T::kTableName);
}

}  // namespace

bool BuildNPCChildStateMachines() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  return PedestrianStateMachine::BuildPedestrianMainStateTable() && GatherStateMachine::BuildGatherStateTable() &&
         PainStateMachine::BuildPainStateTable() && RecoverStateMachine::BuildRecoverStateTable() &&
         ChaseSM::BuildChaseStateTable() && MeleeStateMachine::BuildMeleeStateTable() &&
         BuildEndsAtOnce<NPCGrappleStateMachine>() &&
         VehicleDodgeStateMachine::BuildVehicleDodgeStateTable() && BuildEndsAtOnce<FollowSM>() &&
         TurnSeekStateMachine::BuildAllStateTables() && FollowPathStateMachine::BuildFollowPathToPositionTable() &&
         MustFollowPathStateMachine::BuildStateMachine() && ScriptedSequenceSM::BuildScriptedSeqStateTable() &&
         FallSM::BuildStateMachine() && StumbleSM::BuildStateMachine();
}

}  // namespace TULM::Modules

#include "modules/npc/state_machines/combat_seams_sm.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

template <typename T>
StateMachineSys::StateMachine* Make(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new T(tableId, params);
}

template <typename T>
bool BuildEndsAtOnce(const char* tableName, const char* className) {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(tableName)) != nullptr) return true;
  Framework::SMBuilder builder(tableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* run = builder.AddState("run", -1);
  if (run == nullptr) return false;
  run->AddUpdateMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(T::kStateMachineID, &Make<T>, className);
}

}  // namespace

bool BuildCombatSeamStateTables() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  return BuildEndsAtOnce<CoverSeamSM>(kCoverTableName, "CoverSM") &&
         BuildEndsAtOnce<AmbushSeamSM>(kAmbushTableName, "AmbushSM") &&
         BuildEndsAtOnce<SearchSM>(SearchSM::kTableName, SearchSM::kClassName) &&
         ChaseSM::BuildChaseStateTable();
}

}  // namespace TULM::Modules

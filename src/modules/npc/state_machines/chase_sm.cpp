#include "modules/npc/state_machines/chase_sm.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"

namespace TULM::Modules {

using StateMachineSys::StateMachineManager;

bool ChaseSM::BuildChaseStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* run = b.AddState("run", -1);
  if (run == nullptr) return false;
  run->AddUpdateMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(
      kStateMachineID,
      [](std::uint32_t id, StateMachineSys::StateMachineParams* p) -> StateMachineSys::StateMachine* {
        return new ChaseSM(id, p);
      },
      kClassName);
}

}  // namespace TULM::Modules

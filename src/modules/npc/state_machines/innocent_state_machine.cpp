#include "modules/npc/state_machines/innocent_state_machine.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"

namespace TULM::Modules {

const float InnocentStateMachine::sConfigOptions[CONFIG_COUNT] = {80.0f, 60.0f};

InnocentStateMachine::InnocentStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : NPCStateMachine(tableId, params) {
  m_defaultState = STATE_IDLE;
  m_defaultAction = NPCDecisionMaking::ACTION__IDLE;
  InitInterruptsHandled(kHandledInterrupts);
}

float InnocentStateMachine::GetConfigOptions(int index) const {
  return index >= 0 && index < CONFIG_COUNT ? sConfigOptions[index] : 0.0f;
}

StateMachineSys::StateMachine* InnocentStateMachine::S_InnocentStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new InnocentStateMachine(tableId, params);
}

bool InnocentStateMachine::BuildInnocentMainStateTable() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineSys::StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* states[kNumCommonStates] = {};
  StartStateTable(builder, states, kHandledInterrupts, sConfigOptions);
  for (Framework::SMBuilderState* s : states)
    if (s == nullptr) return false;
  return builder.CompileAndRegister(kStateMachineID, &S_InnocentStateMachine_FactoryFn, kTableName);
}

}  // namespace TULM::Modules

#include "modules/npc/state_machines/scripted_sequence_sm.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/scripted_sequence.h"

namespace TULM::Modules {

bool ScriptedSequenceSM::BuildScriptedSeqStateTable() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  const std::uint32_t id = StateMachineSys::StateMachineManager::GetStateTableIDFromName(kTableName);
  if (manager->GetStateTableFromID(id) != nullptr) return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  return builder.AddState("idle", -1) != nullptr &&
         builder.CompileAndRegister(kStateMachineID, &S_ScriptedSequenceSM_FactoryFn, "ScriptedSequenceSM");
}

StateMachineSys::StateMachine* ScriptedSequenceSM::S_ScriptedSequenceSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new ScriptedSequenceSM(tableId, params);
}

void ScriptedSequenceSM::SetScriptedSeq(ScriptedSequence* seq) { m_pScriptedSeq = seq; }

ScriptedSequence* ScriptedSequenceSM::GetScriptedSeq() const { return m_pScriptedSeq.Get(); }

}  // namespace TULM::Modules

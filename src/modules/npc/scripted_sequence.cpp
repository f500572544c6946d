#include "modules/npc/scripted_sequence.h"

#include "modules/sentient/scripted_sequence_target.h"

namespace TULM::Modules {

ScriptedSequence::~ScriptedSequence() {
  IScriptedSequenceTarget* target = GetTarget();
  if (target != nullptr && target->IsScriptedSequenceRunning(this)) target->EndScriptedSequence(this);
}

PXD::CAttributeHandler* ScriptedSequence::MakeNew(const PXD::CAttributePacket& packet) {
  return new ScriptedSequence(packet);
}

bool ScriptedSequence::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void ScriptedSequence::SetTargetInterfaceHandle(IScriptedSequenceTarget* target, Base* targetBase) {
  m_pTarget = target;
  m_pTargetBase = targetBase;
}

void ScriptedSequence::Activate(bool) { ++m_numActivations; }

void ScriptedSequence::Done(bool completed) {
  ++m_numDone;
  m_bLastDoneCompleted = completed;
  m_pTarget = nullptr;
  m_pTargetBase = nullptr;
}

}  // namespace TULM::Modules

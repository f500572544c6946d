#include "modules/npc/scripted_sequence.h"

#include "framework/core/entity.h"
#include "framework/core/simulation_manager.h"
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
  // A completed sequence ends on its character; one kept for another run
  // starts its action state over.
  IScriptedSequenceTarget* target = GetTarget();
  if (completed && target != nullptr && target->IsScriptedSequenceRunning(this)) target->EndScriptedSequence(this);
  if ((m_settingsFlags & kSettingKeepAfterDone) != 0) m_actionStateFlags &= ~(kActionInPosition | kActionStarted);
  m_pTarget = nullptr;
  m_pTargetBase = nullptr;
}

bool ScriptedSequence::GetReferenceTagPositionAngles(ZwMatrix& out) const {
  if (m_refObj == Common::guid128_t(0, 0, 0, 0)) return false;
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const Framework::Entity* tag =
      sim != nullptr ? Framework::_QueryInterface<Framework::Entity>(sim->FindBase(m_refObj), Framework::Entity::kClassId)
                     : nullptr;
  const ZwMatrix* m = tag != nullptr ? tag->GetMatrix() : nullptr;
  if (m == nullptr) return false;
  out = *m;
  return true;
}

void ScriptedSequence::ProcessInPosition() {
  ++m_numInPosition;
  if ((m_actionStateFlags & kActionInPosition) == 0) {
    m_actionStateFlags |= kActionInPosition;
    m_actionStateFlags &= ~kActionStarted;
  }
}

void ScriptedSequence::CleanupScriptedSequence() {
  ++m_numCleanups;
  if (IScriptedSequenceTarget* target = GetTarget()) target->CleanupScriptedSequence(this);
}

}  // namespace TULM::Modules

// The sentient's side of scripted sequences: starting, interrupting, ending
// and cleaning up the sequence it runs, and the queue through which a
// sequence given by id takes the character later.
#include "framework/core/simulation_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/scripted_sequence_sm.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

// The NPC flag cleared when a queued sequence refuses its character.
constexpr std::uint32_t kNPCFlagSequenceRefused = 0x4000;

// The ID comparison is what makes the static_cast valid. A null pointer or a machine of another
// kind gives null, so callers need to test only the result.
ScriptedSequenceSM* AsSequenceSM(StateMachineSys::StateMachine* sm) {
  return sm != nullptr && sm->GetStateMachineID() == ScriptedSequenceSM::kStateMachineID
             ? static_cast<ScriptedSequenceSM*>(sm)
             : nullptr;
}

}  // namespace

ScriptedSequence* Sentient::GetScriptedSequence() const { return m_pScriptedSequence.Get(); }

StateMachineSys::StateMachine* Sentient::FindScriptedSequenceSM() const {
  // A machine started this frame waits to replace the tree: it is the one
  // that will run.
  if (ScriptedSequenceSM* waiting = AsSequenceSM(m_pStateMachineInit)) return waiting;
  return m_smTree.FindStateMachine(ScriptedSequenceSM::kStateMachineID);
}

// A different sequence that is running must be interruptible, or the request is dropped and the
// current one goes on. If it is, it is interrupted first, which clears kSequenceRunning so that
// the test below can let the new one in. Asking again for the sequence already running creates no
// second machine; at most it adds kFlagKeepRunning to the existing one.
bool Sentient::StartScriptedSequence(ScriptedSequence* seq, bool keepRunning) {
  std::uint32_t& flags = m_scriptedSequenceTargetFlags.mFlags;
  ScriptedSequence* current = m_pScriptedSequence.Get();
  if ((flags & kSequenceRunning) != 0 && current != nullptr && current != seq) {
    if ((current->m_settingsFlags & ScriptedSequence::kSettingInterruptible) == 0) return false;
    InterruptScriptedSequence(current);
  }
  if ((flags & (kSequenceRunning | kSequenceStartedThisFrame)) == 0) {
    m_pScriptedSequence = seq;
    SpawnScriptedSMChild(seq, keepRunning);
    flags |= kSequenceStartedThisFrame;
  } else if (keepRunning) {
    if (ScriptedSequenceSM* sm = AsSequenceSM(FindScriptedSequenceSM()))
      sm->m_flags.mFlags |= ScriptedSequenceSM::kFlagKeepRunning;
  }
  return false;
}

void Sentient::SpawnScriptedSMChild(ScriptedSequence* seq, bool keepRunning) {
  m_scriptedSequenceTargetFlags.mFlags |= kSequenceRunning;
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr || !ScriptedSequenceSM::BuildScriptedSeqStateTable()) return;
  // The table is looked up by name, so the build step above has to succeed first.
  const std::uint32_t tableId =
      StateMachineSys::StateMachineManager::GetStateTableIDFromName(ScriptedSequenceSM::kTableName);
  Framework::AnimateStateMachineParams params;
  params.m_classID = Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = this;
  ScriptedSequenceSM* sm =
      AsSequenceSM(manager->CreateStateMachine(ScriptedSequenceSM::kStateMachineID, tableId, &params));
  if (sm == nullptr) return;
  // The machine is given its sequence before it is handed over to the sentient, so it is never
  // installed without one.
  sm->SetScriptedSeq(seq);
  SetInitStateMachine(sm);
  if (keepRunning) sm->m_flags.mFlags |= ScriptedSequenceSM::kFlagKeepRunning;
}

bool Sentient::StartScriptedSequenceAction(ScriptedSequence*) {
  if (ScriptedSequenceSM* sm = AsSequenceSM(FindScriptedSequenceSM()))
    sm->m_flags.mFlags |= ScriptedSequenceSM::kFlagActionMayStart;
  return false;
}

// Only the running flag and the pointer are reset: Done is not called, and the argument is not
// compared with the current sequence.
bool Sentient::EndScriptedSequence(ScriptedSequence*) {
  m_scriptedSequenceTargetFlags.mFlags &= ~kSequenceRunning;
  m_pScriptedSequence = nullptr;
  return false;
}

// A null argument asks whether any sequence is running; otherwise it must be the one held now.
bool Sentient::IsScriptedSequenceRunning(const ScriptedSequence* seq) {
  const std::uint32_t flags = m_scriptedSequenceTargetFlags.mFlags;
  return (flags & (kSequenceRunning | kSequenceStartedThisFrame)) != 0 &&
         (seq == nullptr || seq == m_pScriptedSequence.Get());
}

void Sentient::InterruptScriptedSequence(ScriptedSequence* seq) {
  std::uint32_t& flags = m_scriptedSequenceTargetFlags.mFlags;
  if ((flags & kSequenceRunning) == 0 || seq == nullptr || seq != m_pScriptedSequence.Get()) return;
  // The state is settled before Done is called: the flag is swapped, the machine loses its
  // sequence and the pointer is cleared. If Done leads back here, the guard above returns at once
  // and Done is not called twice.
  flags = (flags & ~kSequenceRunning) | kSequenceInterrupted;
  if (ScriptedSequenceSM* sm = AsSequenceSM(FindScriptedSequenceSM())) sm->SetScriptedSeq(nullptr);
  m_pScriptedSequence = nullptr;
  seq->Done(false);
}

void Sentient::CleanupScriptedSequence(ScriptedSequence* seq) {
  // InterruptScriptedSequence has already called Done for an interrupted sequence, so the mark it
  // left suppresses a second call here. Reading the mark also consumes it, even when seq is null.
  if (!GetAndClearScriptedSequenceInterrupted() && seq != nullptr) seq->Done(false);
  m_scriptedSequenceTargetFlags.mFlags &= ~kSequenceRunning;
}

bool Sentient::GetAndClearScriptedSequenceInterrupted() {
  std::uint32_t& flags = m_scriptedSequenceTargetFlags.mFlags;
  const bool interrupted = (flags & kSequenceInterrupted) != 0;
  flags &= ~kSequenceInterrupted;
  return interrupted;
}

void Sentient::UpdateScriptedSequenceQueue() {
  std::uint32_t& flags = m_scriptedSequenceTargetFlags.mFlags;
  if ((flags & kSequenceQueued) == 0) return;
  // The request is taken off before the lookup, so it is tried once: an id that finds no sequence
  // is dropped, not retried on the next update.
  flags &= ~kSequenceQueued;
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_scriptedSequenceID) : nullptr;
  ScriptedSequence* seq = Framework::_QueryInterface<ScriptedSequence>(found, ScriptedSequence::kClassId);
  if (seq == nullptr) return;
  // The target has to be set before Activate, since the sequence acts on the character it is given
  // here.
  if (seq->OKToSetTargetInterface()) {
    seq->SetTargetInterfaceHandle(this, this);
    seq->Activate(false);
  } else if (NPC* npc = Framework::_QueryInterface<NPC>(this, NPC::kInterfaceId)) {
    npc->m_flags &= ~kNPCFlagSequenceRefused;
  }
}

}  // namespace TULM::Modules

#pragma once
// The machine a character runs a scripted sequence in. Its table is one
// empty state until the sequences' own states arrive; the character sets
// bit 0x1 (keep running) and bit 0x2 (the action may start) of its flag
// word and gives it the sequence.
#include <cstdint>

#include "foundation/flags32.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class ScriptedSequence;

class ScriptedSequenceSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xE8B1C0E8;
  static constexpr const char* kTableName = "scriptedSequenceTable";
  // m_flags.
  static constexpr std::uint32_t kFlagKeepRunning = 0x1;
  static constexpr std::uint32_t kFlagActionMayStart = 0x2;

  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  // Builds and registers the table once; false without a manager.
  static bool BuildScriptedSeqStateTable();
  static StateMachineSys::StateMachine* S_ScriptedSequenceSM_FactoryFn(std::uint32_t tableId,
                                                                       StateMachineSys::StateMachineParams* params);

  void SetScriptedSeq(ScriptedSequence* seq);
  ScriptedSequence* GetScriptedSeq() const;

  Flags32 m_flags;

 private:
  SafePtr<ScriptedSequence> m_pScriptedSeq;
};

}  // namespace TULM::Modules

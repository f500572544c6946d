#pragma once
// The character's side of a face-to-face conversation, as far as the player's
// side needs it until the NPCs' conversations arrive: it runs while the
// character is interrupted for a talk, marks the character as talking, tells
// the player's machine it has taken over, and reports each line handed to it
// done on its next update without playing anything.
#include <cstdint>

#include "framework/toolkits/interruptable_state_machine.h"

namespace TULM::Modules {

struct VoiceOver;

class NPCF2FSM : public Framework::InterruptableStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x187B7E2B;
  static constexpr const char* kTableName = "npcF2FStateTable";
  enum : std::uint32_t { kMsgTakeOver = 38, kMsgReport = 39 };
  // The interrupts that start and end the talk.
  static constexpr std::uint32_t kInterruptStart = 8, kInterruptEnd = 16;

  NPCF2FSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~NPCF2FSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  // Registers the table once; false without a state-machine manager.
  static bool BuildStateMachine();

  void DoDialogAction(VoiceOver* line, std::uint16_t column, bool bSpeaker, bool animsDisabled);
  void DoReputationAction(VoiceOver* line, std::uint16_t column, bool animsDisabled);
  void StopAudio() {}

  int m_linesHanded = 0;
  bool m_linePending = false;

 private:
  void TellPlayerDone();
  class NPC* m_pNPC = nullptr;
};

}  // namespace TULM::Modules

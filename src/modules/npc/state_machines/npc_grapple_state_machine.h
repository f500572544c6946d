#pragma once
// The NPC's side of a paired animation in which the player holds it: the
// matching animation for each state of the player's move, the grab told to
// decision making once per hold, death by fire at the end of a burning
// move, and the grab undone on both characters when the pair ends.
#include <cstdint>

#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class Sentient;
class NPC;

class NPCGrappleStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x3E04343C;
  static constexpr const char* kTableName = "npcGrappleStateTable";

  static constexpr int kNumPostures = 2;
  static constexpr int kNumPartnerStates = 92;
  static constexpr int kNumCombatTypes = 2;
  // The NPC's animation for posture (0 standing, 1 kneeling), the partner's
  // state and its paired combat type; 0 for none.
  static const std::uint32_t GrabStateArray[kNumPostures][kNumPartnerStates][kNumCombatTypes];
  // The table's entry, or 0 (no animation) outside its bounds.
  static std::uint32_t GrabStateAnim(int posture, int partnerState, int combatType);

  static constexpr std::uint32_t kAnimGrabbedKneelType0 = 0xE1E25BE9;
  static constexpr std::uint32_t kAnimGrabbedKneelType1 = 0x60CDFAA6;
  static constexpr std::uint32_t kAnimGrabbedCrawling = 0x9D4E8047;
  static constexpr std::uint32_t kAnimState48Standing = 0xE0CA36ED;
  static constexpr int kPartnerStateGrab = 0;
  static constexpr int kPartnerState48 = 48;
  static constexpr int kOwnStateBurning = 40;
  static constexpr std::uint32_t kInterruptsHandled = 0x4 | 0x8 | 0x10;

  enum : std::uint32_t {
    kMsgEnterHold = 11,
    kMsgHoldUpdate = 12,
    kMsgNothing = 13,
    kMsgEnterF2FHold = 14,
    kMsgFireDialogEvents = 15,
    kMsgEndHold = 16,
    kMsgEmotionalAnim = 17,
    kMsgFireDialogEventsAgain = 18,
  };
  enum : std::uint32_t { kTestNotPaired = 9, kTestNoConversation = 10 };

  NPCGrappleStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~NPCGrappleStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  static StateMachineSys::StateMachine* S_NPCGrappleStateMachine_FactoryFn(std::uint32_t tableId,
                                                                           StateMachineSys::StateMachineParams* params);
  static bool BuildGrappleStateTable();

  void ProcessEnterPaired(bool wasF2F);
  void ProcessPairedStimuli();

  Sentient* m_pSentient = nullptr;
  std::uint8_t m_bWasInPaired = 0;
  std::uint8_t m_bInPairedF2F = 0;

 private:
  void EnterHold(bool f2f);
  void HoldUpdate();
  void EndHold();
  // After a hold, a living standing NPC's emotional animation, its dialog
  // manager's choice.
  void EmotionalAnimAfterHold();
  void FireDialogEvents();
  // The character's in-paired flag, records and collision back to normal.
  static void UndoPair(Sentient& who);
  NPC* GetNPC() const;
  void Play(std::uint32_t anim);
};

}  // namespace TULM::Modules

#pragma once
// Carries one scripted sequence out on a character (an NPC or the player):
// it idles until the sequence starts, gets the character into position by
// placing or teleporting it, walking it there or turning it, waits, plays
// the action as often as asked and tells the sequence it is done. The
// character sets bit 0x1 (start) and bit 0x2 (the action is requested).
#include <cstdint>

#include "foundation/flags32.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class IScriptedSequenceTarget;
class ScriptedSequence;

class ScriptedSequenceSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xE8B1C0E8;
  static constexpr const char* kTableName = "scriptedSequenceTable";
  static constexpr std::uint32_t kTargetInterfaceId = 0x3A8FDA85;
  // m_flags.
  static constexpr std::uint32_t kFlagKeepRunning = 0x1;
  static constexpr std::uint32_t kFlagActionMayStart = 0x2;
  static constexpr std::uint32_t kFlagTagNotFound = 0x4;
  static constexpr std::uint32_t kFlagIsPlayer = 0x8;
  static constexpr std::uint32_t kFlagDoneTold = 0x10;
  // Move-to bits of the sequence.
  static constexpr std::uint32_t kMoveWait = 0x1;
  static constexpr std::uint32_t kMoveTurn = 0x2;
  static constexpr std::uint32_t kMoveWalk = 0x4;
  static constexpr std::uint32_t kMovePlace = 0x8;
  static constexpr std::uint32_t kMovePlaceMatrix = 0x10;
  static constexpr std::uint32_t kMoveReferenceTag = 0x20;
  static constexpr std::uint32_t kMoveRotate = 0x40;
  static constexpr std::uint32_t kMovePlayerTeleport = 0x100;
  static constexpr std::uint32_t kMoveWaitBits = 0x79;

  enum : std::uint32_t {
    kMsgInit = 11,
    kMsgPlacing = 12,
    kMsgActionStart = 13,
    kMsgWaitAnim = 14,
    kMsgInPosition = 15,
    kMsgFinish = 16,
    kMsgTurn = 17,
  };
  enum : std::uint32_t {
    kTestStart = 9,
    kTestShouldWait = 10,
    kTestShouldWalk = 11,
    kTestShouldTurn = 12,
    kTestActionOver = 13,
    kTestActionAgain = 14,
    kTestActionRequested = 15,
    kTestStarted = 16,
    kTestSequenceGone = 17,
    kTestTeleportUnderWay = 18,
    kTestTeleportOver = 19,
  };

  ScriptedSequenceSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~ScriptedSequenceSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  // Builds and registers the table once; false without a manager.
  static bool BuildScriptedSeqStateTable();
  static StateMachineSys::StateMachine* S_ScriptedSequenceSM_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  void SetScriptedSeq(ScriptedSequence* seq);
  ScriptedSequence* GetScriptedSeq() const;
  // Tells the sequence Done(completed), once.
  void CleanupSSSM(bool completed);
  void NotifyOfTeleportation(Framework::Entity* character);
  void DetermineAnimPosture(std::uint32_t crouchFlag);
  void ProcessMoveToPosType();
  Framework::Entity* GetOrientationTarget() const { return m_pOrientationTarget.Get(); }
  std::int32_t GetCount() const { return m_count; }

  IScriptedSequenceTarget* m_pSSTarget = nullptr;
  Flags32 m_flags;

 private:
  // The player's teleport for a placing bit is still under way.
  bool PlayerTeleportUnderWay() const;
  bool ActionAnimDone() const;

  SafePtr<Framework::Entity> m_pOrientationTarget;
  SafePtr<ScriptedSequence> m_pScriptedSeq;
  std::int32_t m_count = 0;
};

}  // namespace TULM::Modules

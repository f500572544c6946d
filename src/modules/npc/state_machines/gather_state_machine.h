#pragma once
// Makes an NPC gather at something worth looking at: a placed interesting
// object, a character, a burning building or a wrecked car. It turns to the
// target, walks or runs there over the pedestrian graph, turns to face it
// (a bribed NPC turns its back on the player), loops gathering animations
// with chatter, uses the object and may hand over to its scripted sequence.
#include <cstdint>

#include "foundation/guid.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/decision_making/npc_decision_making.h"

namespace TULM::Modules {

class NPC;

class GatherStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xB27D7B9B;
  static constexpr const char* kTableName = "gatherStateTable";

  // Bits of m_Flags.
  static constexpr std::uint32_t kFlagInterestingObject = 0x1;
  static constexpr std::uint32_t kFlagTurnAway = 0x2;
  static constexpr int kMaxFailedGatherAttempts = 3;

  enum : std::uint32_t {
    kTestTargetNear = 9,
    kTestNearTetherEdge = 10,
    kTestTurnAwayNear = 11,
    kTestNoChildNear = 12,
    kTestNoChildTurnAwayNear = 13,
    kTestNoTargetPosition = 14,
    kTestArrivedNotNear = 15,
    kTestScriptedSequence = 16,
    kTestGraphNotLoaded = 17,
    kTestLoopsDone = 18,
    kTestIsObject = 19,
    kTestNotObject = 20,
    kTestFacingAway = 21,
  };
  enum : std::uint32_t {
    kMsgStartSequence = 11,
    kMsgFirstAnimation = 12,
    kMsgLoop = 13,
    kMsgDoneUsing = 14,
    kMsgTurnAway = 15,
    kMsgNothing = 16,
    kMsgIdle = 17,
    kMsgChatter = 18,
  };

  static constexpr std::uint32_t kAnimBurning = 0xEC284F6A;
  static constexpr std::uint32_t kAnimTurnedAway = 0x57715D33;
  static constexpr std::uint32_t kAnimPoint = 0xAC07A64B;
  static constexpr std::uint32_t kAnimTalk = 0x566E617D;
  static constexpr std::uint32_t kAnimStareFacing = 0x2D217E1A;
  static constexpr std::uint32_t kAnimWatch = 0xDEC36F72;
  static constexpr std::uint32_t kAnimWatchDesigner = 0xAEC6023B;

  GatherStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~GatherStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  static bool BuildGatherStateTable();
  static StateMachineSys::StateMachine* S_GatherStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  void SetTarget(NPCDecisionMaking::EntityOrInterestingObject& target);
  bool TargetIsNear();
  bool ShouldRunToTarget() const;
  // The chatter event the gathering plays on arriving (0: none).
  std::uint32_t GatherChatterEvent() const;
  void PlayGatherChatter();
  void ChooseGatherAnimation();

  NPC* m_pNPC = nullptr;
  Common::guid128_t m_scriptedSequenceGUID{0, 0, 0, 0};
  std::uint32_t m_Flags = 0;
  int m_numAnimLoops = 0;
  float m_targetDistanceSq = 0.0f;
  int m_numFailedGatherAttempts = 0;
  NPCDecisionMaking::EntityOrInterestingObject m_EOITarget;

  // The last gathering animation asked for, and whether it could not play
  // (then it counts as done at once).
  std::uint32_t m_lastAnim = 0;
  bool m_animMissing = false;

 private:
  NPCDecisionMaking::NPCDM_InterestingObject* Object() const;
  void Play(std::uint32_t hash);
};

}  // namespace TULM::Modules

#pragma once
// Turns a character towards an entity or a position: nine small tables that
// differ in what they turn to, whether they snap the heading, turn with the
// turn-in-place animations or turn the body only, and whether they end once
// the character faces the target.
#include <cstdint>

#include "engine/core/vector.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/decision_making/npc_decision_making.h"

namespace TULM::Modules {

class TurnSeekStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x1B2D5C51;
  static constexpr const char* kSetHeadingToEntityTable = "setHeadingToEntityTable";
  static constexpr const char* kSetHeadingToPositionTable = "setHeadingToPositionTable";
  static constexpr const char* kTurnToEntityTable = "turnToEntityTable";
  static constexpr const char* kTurnToEntityTerminateTable = "turnToEntityTerminateTable";
  static constexpr const char* kTurnToPositionTable = "turnToPositionTable";
  static constexpr const char* kTurnToPositionTerminateTable = "turnToPositionTerminateTable";
  static constexpr const char* kSeekTargetTable = "seekTargetTable";
  static constexpr const char* kSeekTargetTerminateTable = "seekTargetTerminateTable";
  static constexpr const char* kSeekToPositionTerminateTable = "seekToPositionTerminateTable";

  // m_turnSeekFlags.
  static constexpr std::uint8_t kFlagTurning = 0x1;
  static constexpr std::uint8_t kFlagCrouched = 0x2;
  static constexpr std::uint8_t kFlagUseIdleAnim = 0x4;

  enum : std::uint32_t {
    kMsgTurnToTarget = 11,
    kMsgTurnToPos = 12,
    kMsgSeekTarget = 13,
    kMsgSeekPos = 14,
    kMsgSetHeadingToPos = 15,
    kMsgSetHeadingToTarget = 16,
  };
  enum : std::uint32_t { kTestTargetLost = 10, kTestFacing = 11 };

  // Turn animations, standing and crouched.
  static constexpr std::uint32_t kAnimStandIdle = 0x46F5C7B4;
  static constexpr std::uint32_t kAnimCrouchIdle = 0x05485E39;
  static constexpr std::uint32_t kAnimStandTurnPositive = 0x8DC409B2;
  static constexpr std::uint32_t kAnimCrouchTurnPositive = 0xA03D6A86;
  static constexpr std::uint32_t kAnimStandTurnNegative = 0x8DC409B8;
  static constexpr std::uint32_t kAnimCrouchTurnNegative = 0x2BBAC0FD;

  TurnSeekStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~TurnSeekStateMachine() override = default;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  static StateMachineSys::StateMachine* S_TurnSeekStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static bool BuildSetHeadingToEntityStateTable();
  static bool BuildSetHeadingToPositionStateTable();
  static bool BuildTurnToEntityStateTable();
  static bool BuildTurnToEntityTerminateStateTable();
  static bool BuildTurnToPositionStateTable();
  static bool BuildTurnToPositionTerminateStateTable();
  static bool BuildSeekTargetStateTable();
  static bool BuildSeekTargetTerminateStateTable();
  static bool BuildSeekToPositionTerminateStateTable();
  // All nine; false without a manager or memory.
  static bool BuildAllStateTables();

  void SetTargetPos(const ZwV3d& position) { m_targetPos = position; }
  // One turn step with the turn animations.
  void ProcessTurnToPos(const ZwV3d& position, float dt);
  // Plays the animation for a step that turned by `turned` radians.
  void SetTurnAnimation(Framework::AnimateStateMachine& machine, float turned);
  // The animation SetTurnAnimation plays; idleAnim is the NPC's own.
  static std::uint32_t TurnAnimation(std::uint8_t flags, bool crouched, float turned, std::uint32_t idleAnim);

  std::uint8_t m_turnSeekFlags = kFlagTurning;
  float m_turnRate = 12.566371f;
  float m_closeEnoughCos = 0.999f;
  NPCDecisionMaking::EntityOrInterestingObject m_EOITarget;
  ZwV3d m_targetPos{0.0f, 0.0f, 0.0f};
};

}  // namespace TULM::Modules

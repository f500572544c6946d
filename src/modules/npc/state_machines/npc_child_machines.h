#pragma once
// The children the NPC root machines start, as far as their parents need
// them until their own behaviours arrive: each holds the fields its parent
// writes before it starts, and most end at their first update, so the
// parent's "no children" test moves on. Two do a little real work: the turn
// machines turn the NPC towards their target at a fixed rate until it faces
// it closely enough, and the set-heading tables face it at once.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/state_machines/gather_state_machine.h"
#include "modules/npc/state_machines/melee_state_machine.h"
#include "modules/npc/state_machines/pain_state_machine.h"
#include "modules/npc/state_machines/recover_state_machine.h"

namespace TULM::Modules {

class NPC;

// Registers every table below unless already registered; false without a
// state-machine manager or memory.
bool BuildNPCChildStateMachines();

class PedestrianStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x4DE8953A;
  static constexpr const char* kTableName = "pedestrianMainTable";
  enum Interrupt : std::uint32_t { INTERRUPT_NONE = 0, INTERRUPT_FLEE = 1 };
  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  Interrupt m_Interrupt = INTERRUPT_NONE;
  NPCDecisionMaking::EntityOrInterestingObject m_EOITarget;
  std::uint32_t m_Flags = 0;  // 0x200: run instead of walk
};

class NPCGrappleStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x3E04343C;
  static constexpr const char* kTableName = "npcGrappleStateTable";
  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
};

class VehicleDodgeStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xBD0065C8;
  static constexpr const char* kTableName = "vehicleDodgeStateTable";
  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  SafePtr<Framework::Entity> m_pTargetEntity;
};

class FollowSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x1AF80831;
  static constexpr const char* kTableName = "FollowST";
  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  SafePtr<NPC> m_pNPC;
  SafePtr<Framework::Entity> m_pFollowTarget;
  std::uint8_t m_slowMode = 0;
};

class TurnSeekStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x1B2D5C51;
  static constexpr const char* kTurnTable = "turnToEntityTable";
  static constexpr const char* kTurnTerminateTable = "turnToEntityTerminateTable";
  static constexpr const char* kTurnToPositionTable = "turnToPositionTable";
  static constexpr const char* kSetHeadingTable = "setHeadingToEntityTable";
  // Radians per second of the seam's turn.
  static constexpr float kTurnRate = 6.2831855f;
  enum : std::uint32_t { kMsgTurn = 11, kMsgSetHeading = 12 };
  enum : std::uint32_t { kTestNoTarget = 10, kTestFacing = 11 };

  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  // A world position as the target.
  void SetTargetPos(const ZwV3d& position) {
    m_EOITarget.ClearTarget();
    m_EOITarget.m_lastKnownPos = position;
  }
  // Whether the owner faces the target within m_closeEnoughCos (true with
  // no owner or no valid target position).
  bool IsFacingTarget();

  NPCDecisionMaking::EntityOrInterestingObject m_EOITarget;
  static constexpr float kDefaultCloseEnoughCos = 0.9848077f;  // 10 degrees
  float m_closeEnoughCos = kDefaultCloseEnoughCos;
  std::uint32_t m_turnSeekFlags = 0;
};

}  // namespace TULM::Modules

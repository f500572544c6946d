#pragma once
// Brings an NPC to a target entity (a bone of it, or a point offset from
// it): along a planned path through the path follower, straight at it when
// it is directly reachable, strafing while it faces it when armed and close.
// It gives up when the target cannot be chased or the NPC stays stuck, and
// passes the failure (interrupt 0x20) up to its nearest ancestor that takes it.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class NPC;
class CombatNPC;

class ChaseSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x9B7B892D;
  static constexpr const char* kTableName = "ChaseST";
  static constexpr const char* kClassName = "ChaseSM";
  // Bits of m_flags: the first four the parent sets, the last two the machine.
  static constexpr std::uint32_t CHASE_FLAG_WALK = 0x01;
  static constexpr std::uint32_t CHASE_FLAG_TARGET_BONE = 0x02;
  static constexpr std::uint32_t CHASE_FLAG_TARGET_OFFSET = 0x04;
  static constexpr std::uint32_t CHASE_FLAG_MAY_STRAFE = 0x08;
  static constexpr std::uint32_t CHASE_FLAG_CREW_REPATH = 0x10;
  static constexpr std::uint32_t CHASE_FLAG_LKG_VALID = 0x20;
  static constexpr std::uint32_t kInterruptNoPath = 0x20;
  static constexpr unsigned int kReachLayers = 0x42102;
  static constexpr float kReachRefresh = 0.2f;          // seconds
  static constexpr float kRepathFarSq = 9.290304f;      // 3.048 m
  static constexpr float kRepathNearSq = 0.09290304f;   // 0.3048 m
  static constexpr float kRepathPeriod = 1.0f;          // seconds
  static constexpr float kStuckLimit = 1.0f;            // seconds
  static constexpr float kStrafeRefresh = 1.1f;         // seconds
  static constexpr float kCrewStrafeRangeSq = 100.0f;
  static constexpr float kTurnRate = 12.566371f;        // rad/s

  enum : std::uint32_t {
    kMsgChaseInit = 11,
    kMsgFollowPathEnter = 12,
    kMsgPathUpdate = 13,
    kMsgSeekEnter = 14,
    kMsgSeekUpdate = 15,
    kMsgNoPathEnter = 17,
    kMsgChaseDone = 18,
  };
  enum : std::uint32_t {
    kTestChaseAlways = 9,
    kTestNoTarget = 10,
    kTestSeekToTarget = 11,
    kTestNoTargetOnPath = 12,
    kTestRepath = 13,
    kTestPathLost = 14,
    kTestInterruptNoPath = 15,
    kTestNoChildRunning = 16,
    kTestSeekFromPath = 17,
    kTestStrafe = 18,
    kTestCannotSeek = 19,
    kTestNoTargetOnSeek = 20,
    kTestNoStrafe = 21,
    kTestStuck = 22,
    kTestStrafeRefresh = 23,
    kTestCrewRepathAgain = 24,
  };

  ChaseSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
      : AnimateStateMachine(tableId, params) {}
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  // Registers "ChaseST" unless it is registered already.
  static bool BuildChaseStateTable();
  static StateMachine* S_ChaseSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  void GetChasePosition(ZwV3d& out) const;
  bool ShouldSeekToTarget();
  bool ShouldRecalculatePath();
  bool ShouldCrewRecalculatePath();
  bool IsHiredCrewFollowingPlayerInCombat() const;
  bool ShouldStrafe() const;

  ZwV3d m_lastTargetPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_LKGTargetPos{0.0f, 0.0f, 0.0f};
  float m_lastCanReachCheckTime = -1.0f;
  float m_lastPathCheckTime = -1.0f;
  bool m_lastCanReachCheckResult = false;
  std::uint32_t m_flags = 0;
  float m_stuckTime = 0.0f;
  Framework::BoneInfo m_ChaseTargetBoneInfo;
  ZwV3d m_ChaseTargetOffset{0.0f, 0.0f, 0.0f};
  SafePtr<NPC> m_pNPC;
  SafePtr<Framework::Entity> m_pChaseTarget;

 private:
  CombatNPC* Combatant() const;
  // The guarded entity of a combat NPC (for hired crew the player it follows).
  Framework::Entity* GuardedEntity() const;
};

}  // namespace TULM::Modules

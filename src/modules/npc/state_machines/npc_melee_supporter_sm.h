#pragma once
// What a fighter does around a melee while others hold the right to strike:
// it keeps a ring round its target, closing in (a chase) when too far,
// backing off when too close, circling left or right now and then while the
// sector beside it is free, and idling in a fighter's pose between moves. It
// ends only when the NPC's target changes.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "modules/npc/npc_off_graph_bumper.h"
#include "modules/npc/state_machines/combat_sm.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class NPCMeleeSupporterSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x48F032EC;
  static constexpr const char* kTableName = "NPCMeleeSupporterST";
  static constexpr const char* kClassName = "NPCMeleeSupporterSM";
  // m_flags
  static constexpr std::uint32_t kFlagAdvance = 0x1;
  static constexpr std::uint32_t kFlagRetreat = 0x2;
  static constexpr std::uint32_t kFlagCircleLeft = 0x4;
  static constexpr std::uint32_t kFlagCircleRight = 0x8;
  static constexpr std::uint32_t kFlagTargetIsCharacter = 0x10;
  static constexpr std::uint32_t kMoveFlags = 0xF;
  // Own messages, numbered from 11.
  enum : std::uint32_t {
    kMsgSupporterInitBumper = 11,
    kMsgSupporterInitIdle = 12,
    kMsgSupporterUpdateIdle = 13,
    kMsgSupporterInitRetreat = 14,
    kMsgSupporterInitCircleLeft = 15,
    kMsgSupporterInitCircleRight = 16,
    kMsgSupporterUpdateMove = 17,
  };
  enum : std::uint32_t {
    kTestSupporterTargetChanged = 9,
    kTestSupporterAdvanceWanted = 10,
    kTestSupporterRetreatWanted = 11,
    kTestSupporterCircleLeftWanted = 12,
    kTestSupporterCircleRightWanted = 13,
    kTestSupporterLeftTaken = 14,
    kTestSupporterRightTaken = 15,
    kTestSupporterStopAdvance = 16,
    kTestSupporterStopRetreat = 17,
    kTestSupporterMovingIntoCollision = 18,
    kTestSupporterAdvanceOrRetreat = 19,
    kTestSupporterCircleOver = 20,
  };
  // Speed above which a colliding probe ends a move (m/s).
  static constexpr float kMovingSpeed = 0.11178862f;

  // The band round the target (squared metres), one setting for all.
  static inline float s_minDistanceSq = 9.0f;
  static inline float s_avgDistanceSq = 16.0f;
  static inline float s_maxDistanceSq = 25.0f;
  static inline float s_runDistanceSq = 64.0f;
  static const ZwV3d s_bboxSize;
  static const ZwV3d s_bboxOffset_Retreat;
  static const ZwV3d s_bboxOffset_CircleLeft;
  static const ZwV3d s_bboxOffset_CircleRight;
  static const std::uint32_t s_idleAnimIDs[7];
  static const std::uint32_t s_idleArmedAnimIDs[3];

  // Metres.
  static void SetSupporterDistRange(float minDist, float maxDist) {
    s_minDistanceSq = minDist * minDist;
    s_maxDistanceSq = maxDist * maxDist;
    s_runDistanceSq = (minDist + maxDist) * (minDist + maxDist);
    const float avg = (minDist + maxDist) * 0.5f;
    s_avgDistanceSq = avg * avg;
  }

  static bool BuildNPCMeleeSupporterStateTable();
  static StateMachine* S_NPCMeleeSupporterSM_FactoryFn(std::uint32_t tableId,
                                                       StateMachineSys::StateMachineParams* params);

  NPCMeleeSupporterSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~NPCMeleeSupporterSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  // To the target, or to its car's closest attack position.
  float GetTargetDistanceSq() const;
  bool ShouldStartAdvance(float dSq) const;
  bool ShouldContinueAdvance(float dSq) const;
  bool ShouldStartRetreat(float dSq) const;
  bool ShouldContinueRetreat(float dSq) const;
  bool IsLeftBlocked() const;
  bool IsRightBlocked() const;
  bool IsBackBlocked() const;
  std::uint32_t GetMeleeSupporterIdleAnim() const;
  bool IsPlayingIdleAnim() const;
  void InitBumper();
  void InitSupporterIdle();
  void UpdateSupporterIdle();
  void InitStrafe(const ZwV3d& offset, std::uint32_t dirType);
  void UpdateTurnToTarget();

  SafePtr<Framework::Entity> m_pTarget;
  std::uint32_t m_flags = 0;
  float m_circleDurationSec = 0.0f;
  NPCOffGraphBumper m_bumper;
  unsigned int m_bumperExclude = 0;

 private:
  bool SideBlocked(bool left) const;
};

}  // namespace TULM::Modules

#pragma once
// Open ranged combat away from cover: the NPC idles standing or crouched
// with its gun raised, draws when needed, fires bursts where it stands,
// strafes a few metres while firing, chases an enemy out of reach and
// reloads. The strafe attack walks to one strafe goal facing the target,
// bursting on the move, with a probe towards the goal that ends it as soon
// as the way is blocked.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc_off_graph_bumper.h"
#include "modules/npc/state_machines/combat_sm.h"
#include "navigation/graph.h"

namespace TULM::Modules {

class GunCombatSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xBF5FBA7D;
  static constexpr const char* kTableName = "GunCombatST";
  static constexpr const char* kClassName = "GunCombatSM";
  // The path follower's class (it runs under the strafe attack).
  static constexpr std::uint32_t kFollowPathClassId = 0x6862A74C;
  static constexpr const char* kFollowPathTableName = "FollowPathST";
  static constexpr int kBehaviorIdlingInCombat = 58;
  enum : std::uint32_t {
    kMsgInit = 13,
    kMsgEnterStand = 14,
    kMsgIdleUpdate = 15,
    kMsgExitStand = 16,
    kMsgEnterCrouch = 17,
    kMsgExitCrouch = 18,
    kMsgPreStationary = 19,
    kMsgExitStationary = 20,
    kMsgExitStrafe = 21,
    kMsgEnterReload = 22,
    kMsgEnterIdle = 23,
    kMsgDone = 25,
    kMsgSteerStrafe = 26,
  };
  enum : std::uint32_t {
    kTestCrouched = 9,
    kTestAlways = 10,
    kTestDraw = 12,
    kTestStationaryAttack = 13,
    kTestStrafe = 14,
    kTestChase = 16,
    kTestReloadIdle = 17,
    kTestEnd = 18,
    kTestEndCrouched = 19,
    kTestStandUp = 20,
    kTestDrawCrouched = 21,
    kTestCrouchShoot = 22,
    kTestReloadCrouched = 23,
    kTestPreStationaryDone = 24,
    kTestDrawnStanding = 25,
    kTestDrawnCrouched = 26,
    kTestAttackDoneStanding = 27,
    kTestAttackDoneCrouched = 28,
    kTestReloadAfterAttack = 29,
    kTestLeaveStrafe = 30,
    kTestStrafeOver = 31,
    kTestStopStrafing = 32,
    kTestReloadedStanding = 33,
    kTestReloadedCrouched = 34,
    kTestChaseOver = 35,
    kTestNewEnemy = 36,
  };

  static bool BuildGunCombatStateTable();
  static StateMachine* S_GunCombatSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  using CombatSM::CombatSM;
  ~GunCombatSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  // Strafe helpers.
  ZwV3d FindDesiredDirection();
  void UpdateStrafeDir(ZwV3d& v);
  bool WantToStrafe(std::uint32_t time, float frameTime);
  bool WantToStrafeToPos(const ZwV3d& pos, const ZwV3d& dir);
  bool CanForceStrafe(std::uint32_t time) const;
  void ResetStrafing(std::uint32_t time);
  void ResetStrafeDir() { m_strafeDir = ZwV3d{0.0f, 0.0f, 0.0f}; }
  bool WasStrafeCompletelyBlocked() const;
  float GetStrafeDistance() const;
  bool IsReloadSituation() const;
  bool IsShootSituation() const;

  std::uint32_t m_lastCrouchTime = 0;
  std::uint32_t m_lastStandTime = 0;
  std::uint32_t m_lastStationaryShootTime = 0;
  std::uint32_t m_lastStrafeShootTime = 0;
  float m_nextStationaryShootTime = 0.0f;
  float m_nextStrafeShootTime = 0.0f;
  std::uint32_t m_lastBackupTime = 0;
  Framework::Navigation::Graph::NodeHandle m_strafeNodeHandle;
  ZwV3d m_strafePos{0.0f, 0.0f, 0.0f};
  ZwV3d m_strafeDir{0.0f, 0.0f, 0.0f};
  SituationFlag m_strafeDirSituation = SIT_STRAFE_BLOCKED_FORWARD;
  bool m_strafingToDir = false;
  // The path follower under the strafe attack: looked up in the tree at each
  // steering update (a machine holds no safe pointer).
  StateMachineSys::StateMachine* FindPathSM() const;
};

class StrafeAttackSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x8F1A76EC;
  static constexpr const char* kTableName = "StrafeAttackST";
  static constexpr const char* kClassName = "StrafeAttackSM";
  static constexpr std::uint32_t kMovementBlocked = 0x1000000;
  enum : std::uint32_t { kMsgUpdateAttack = 13, kMsgDone = 14, kMsgBlocked = 15, kMsgStand = 16 };
  enum : std::uint32_t { kTestNoPathFollower = 9, kTestBumped = 11, kTestMovementBlocked = 17 };

  static bool BuildStrafeAttackStateTable();
  static StateMachine* S_StrafeAttackSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  // Locks torso and head from head tracking; a two-handed gun bends
  // horizontally towards the target.
  StrafeAttackSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~StrafeAttackSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  // The goal, and the probe set towards it (it ignores the NPC itself).
  void SetTargetPos(const ZwV3d& pos);
  void UpdateAttack(std::uint32_t time, float frameTime);

  ZwV3d m_targetPos{0.0f, 0.0f, 0.0f};
  SituationFlag m_FailFlags = SIT_STRAFE_BLOCKED_FORWARD;
  NPCOffGraphBumper m_bumper;
  unsigned int m_bumperExclude = 0;
};

}  // namespace TULM::Modules

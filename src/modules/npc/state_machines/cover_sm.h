#pragma once
// Cover combat: "CoverST" takes a combat NPC to a cover hint node and keeps
// it there, idling, peeking and shooting, until the node is lost, blown or
// no longer wanted; "CoverDashST" moves it to the chosen node along a path,
// firing bursts on the way when it can.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/npc/state_machines/combat_sm.h"

namespace TULM::Framework::Navigation {
class DynamicBlocker;
}

namespace TULM::Modules {

class CoverHintNode;

class CoverSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x38A54FB1;
  static constexpr const char* kTableName = "CoverST";
  static constexpr const char* kClassName = "CoverSM";
  // Behaviour flags.
  static constexpr int kBehaviorInCover = 35;
  static constexpr int kBehaviorForcedBlindFire = 69;
  // Metres along a node's right axis.
  static inline float c_LeftCornerOffset = 0.04f;
  static inline float c_RightCornerOffset = -0.04f;
  static inline float c_StandingForwardOffset = 0.09f;
  // Written by the combat constants; nothing reads them.
  static inline float s_fStrafePeekChance = 0.0f;
  static inline float s_fPeekDistanceSq = 1.21f;  // squared metres

  enum : std::uint32_t {
    kMsgCoverInit = 13,
    kMsgCoverDone = 14,
    kMsgStalkUpdate = 15,
    kMsgShotExit = 16,
    kMsgPeekExit = 17,
    kMsgIdleEnter = 18,
    kMsgDashEnter = 20,
  };
  enum : std::uint32_t {
    kTestClipEmpty = 10,
    kTestShootFromCover = 11,
    kTestPeek = 12,
    kTestNoNodeOrRunToBlown = 13,
    kTestNodeLost = 14,
    kTestBetterCover = 16,
    kTestNoCoverNode = 18,
    kTestNoCoverWish = 19,
    kTestBlindFire = 20,
  };

  static bool BuildCoverStateTable();
  static StateMachine* S_CoverSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static void SetCoverStrafeUse(float chance) { s_fStrafePeekChance = chance; }
  static void SetCoverStrafeDistance(float distance) { s_fPeekDistanceSq = distance * distance; }
  // The node's position moved to the corner and forward for standing types.
  static void CalculateStandPosition(const CoverHintNode& node, ZwV3d& out);

  CoverSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~CoverSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  // 7 s (a recent sighting is enough for a shot) unless the peek
  // probability wins the draw, then 0.
  float PickPeekKnowTime() const;
  // The node's geometry lets the NPC fire blind at its target.
  bool BlindFireGeometryOk(const CoverHintNode& node, const ZwV3d& target) const;

  float m_lastChargeTime = -1.0f;
  float m_nextShotTime = 0.0f;
  float m_nextPeekTime = -1.0f;
  float m_delayTime = 0.0f;
  bool m_stalkingTarget = false;

 private:
  bool GunReadyToShoot() const;
  bool TargetOnCorrectSide() const;
};

class CoverDashSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x992D4546;
  static constexpr const char* kTableName = "CoverDashST";
  static constexpr const char* kClassName = "CoverDashSM";
  static constexpr float s_fStuckTime = 1.0f;
  static constexpr float s_fRunVelocity = 4.0f;  // squared speed
  static constexpr float kBurstAfter = 0.5f;     // seconds of possible shooting

  enum : std::uint32_t {
    kMsgDashInit = 13,
    kMsgDashEnter = 14,
    kMsgDashUpdate = 15,
    kMsgSnapShotEnter = 16,
    kMsgOccupyNode = 19,
    kMsgGiveUpNode = 20,
    kMsgRollUpdate = 21,
    kMsgDashExit = 22,
  };
  enum : std::uint32_t {
    kTestShouldBackup = 9,
    kTestDashAlways = 10,
    kTestSnapShotWhileDashing = 11,
    kTestPathFailed = 12,
    kTestNodeTaken = 13,
    kTestDashChildDone = 15,
    kTestOnRunToNode = 18,
    kTestPathErrorAlways = 19,
    kTestBackupOver = 20,
    kTestSnapShotDone = 21,
    kTestSnapShotFirst = 22,
    kTestNoRunToNode = 23,
  };

  static bool BuildCoverDashStateTable();
  static StateMachine* S_CoverDashSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  CoverDashSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  bool ShouldBackup() const;
  bool ShouldSnapShot() const;
  bool ShouldRollIntoCover() const;
  bool ShouldCrouchWalkToNode(const CoverHintNode* node) const;
  void ShootWhileDashing(StateMachineSys::Context context, float frameTime);

  float m_canShootTime = -1.0f;
  float m_stuckTime = 0.0f;
  bool m_targetLocked = false;
  Framework::Navigation::DynamicBlocker* m_pBlocker = nullptr;

 private:
  // Marks the run-to node failed, asks for a regroup and ends the machine.
  void GiveUpNode();
};

}  // namespace TULM::Modules

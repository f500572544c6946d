#pragma once
// Walks or runs a character to a target position: straight when the way is
// clear, else along a path from the time-sliced path finder, following the
// graph client's moving reference point, steering round dynamic blockers and,
// when asked, strafing while it faces a look-at target. It ends when the
// target is reached or no path can be had (interrupt 0x20), and with
// interrupt 0x2000 when the target lay inside the blocker it steered round.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "navigation/graph_client.h"
#include "navigation/path_finder.h"

namespace TULM::Havok {
class CharacterProxy;
}

namespace TULM::Modules {

class Sentient;

enum StrafeMoveDirType : std::uint32_t {
  STRAFEMOVEDIR_FORWARD = 0,
  STRAFEMOVEDIR_BACK = 1,
  STRAFEMOVEDIR_LEFT = 2,
  STRAFEMOVEDIR_RIGHT = 3,
  STRAFEMOVEDIR_FORWARD_LEFT = 4,
  STRAFEMOVEDIR_FORWARD_RIGHT = 5,
  STRAFEMOVEDIR_BACK_LEFT = 6,
  STRAFEMOVEDIR_BACK_RIGHT = 7,
  STRAFEMOVEDIR_LAST = 8,
};

enum SmoothStrafeDirType : std::uint32_t {
  SMOOTHSTRAFEDIR_NONE = 0,
  SMOOTHSTRAFEDIR_FRONT_LEFT = 1,
  SMOOTHSTRAFEDIR_FRONT_RIGHT = 2,
  SMOOTHSTRAFEDIR_BACK_LEFT = 3,
  SMOOTHSTRAFEDIR_BACK_RIGHT = 4,
  SMOOTHSTRAFENUM_DIRS = 5,
};

enum ScriptedSeqCrouchCtrlFlags : std::uint32_t {
  SSEQ_IS_ACTION_ANIM_CROUCHED = 1,
  SSEQ_IS_RUN_ANIM_CROUCHED = 2,
  SSEQ_IS_WAIT_ANIM_CROUCHED = 4,
  SSEQ_IS_IDLE_ANIM_CROUCHED = 8,
};

// The strafe animation for a gun animation type and direction (a type above
// 3 uses row 0).
std::uint32_t GetStrafeAnim(const Framework::Entity* entity, std::uint32_t gunAnimType,
                            StrafeMoveDirType dir);
// The smooth strafe animation for a combat animation type (above 4: row 0).
std::uint32_t GetSmoothStrafeAnim(const Framework::Entity* entity, std::uint32_t combatAnimType,
                                  SmoothStrafeDirType dir);
// The strafe direction from the look and move directions; `angle` gets the
// body's yaw relative to the look direction (unchanged without a look-at
// target).
StrafeMoveDirType GetStrafeMoveDirection(const Framework::Entity* entity, std::uint32_t gunAnimType,
                                         const Framework::Entity* lookAt, const ZwV3d& target, float& angle,
                                         StrafeMoveDirType lastDir);
SmoothStrafeDirType GetSmoothStrafeDir(const Framework::Entity* entity, const Framework::Entity* lookAt,
                                       const ZwV3d& target);
// True when `point` lies in the corridor between the two segments offset
// sideways from a-b by the radii.
bool WithinLineRadius(ZwV3d point, const ZwV3d& a, const ZwV3d& b, float radiusA, float radiusB,
                      const ZwV3d& up);

// The graph client's straight-move checks of the player and of NPCs.
bool PlayerPathingTraceCallback(const Framework::Navigation::GraphClient& client, float (&from)[4],
                                float (&to)[4]);
bool NPCPathingTraceCallback(const Framework::Navigation::GraphClient& client, float (&from)[4],
                             float (&to)[4]);

class FollowPathStateMachine : public Framework::AnimateStateMachine, public SafeObj {
 public:
  using GraphClient = Framework::Navigation::GraphClient;
  using PathFinder = Framework::Navigation::PathFinder;
  using NodeHandle = Framework::Navigation::NodeHandle;
  using GraphClientMoveStatus = GraphClient::GraphClientMoveStatus;

  static constexpr std::uint32_t kStateMachineID = 0x6862A74C;
  static constexpr const char* kTableName = "FollowPathST";

  // m_pathSMFlags.
  static constexpr std::uint32_t kFlagStrafe = 0x4;
  static constexpr std::uint32_t kFlagSeekSet = 0x8;
  static constexpr std::uint32_t kFlagFirstStrafe = 0x20;
  static constexpr std::uint32_t kFlagPauseOnRepath = 0x40;
  static constexpr std::uint32_t kFlagDoneAfterPause = 0x80;
  static constexpr std::uint32_t kFlagPlayerTrace = 0x200;
  static constexpr std::uint32_t kFlagHiredCrew = 0x400;

  static constexpr std::uint32_t kInterruptNoPath = 0x20;
  static constexpr std::uint32_t kInterruptTargetInBlocker = 0x2000;
  static constexpr std::uint32_t kAnimIdlePause = 0x46F5C7B4;
  static constexpr unsigned int kCastLayers = 0x42102;
  static constexpr float kLift = 0.45731708f;

  enum : std::uint32_t {
    kMsgSearch = 11,
    kMsgProcessSearch = 12,
    kMsgReleaseSearch = 13,
    kMsgSeekTarget = 14,
    kMsgSeekUpdate = 15,
    kMsgFollowUpdate = 18,
    kMsgInitRefPoint = 19,
    kMsgGiveUp = 20,
    kMsgSeekFirstNode = 21,
    kMsgIdlePause = 24,
    kMsgTurnToSeek = 25,
    kMsgWaitGeo = 26,
    kMsgUnlockTracking = 28,
    kMsgLockTracking = 29,
    kMsgCheckBlockerAtEnd = 30,
    kMsgStopStrafing = 31,
  };
  enum : std::uint32_t {
    kTestPathFound = 9,
    kTestNearPathEnd = 10,
    kTestStraightWay = 11,
    kTestAlways = 12,
    kTestNoPath = 16,
    kTestEmptyPathClear = 17,
    kTestReachedSeek = 20,
    kTestFacingShortPath = 21,
    kTestShortPathDoneClear = 22,
    kTestReachedSeekPoint = 23,
    kTestPathUnusable = 24,
    kTestRepathPause = 25,
    kTestIdleOver = 26,
    kTestRepath = 27,
    kTestFacingSeek = 28,
    kTestEndAfterPause = 29,
    kTestNoSupport = 30,
    kTestSupport = 31,
    kTestNodesGone = 32,
    kTestMovementBlocked = 33,
    kTestBlockedWhileStrafing = 34,
  };

  FollowPathStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~FollowPathStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  static StateMachineSys::StateMachine* S_FollowPathStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  // Registers "FollowPathST" unless it is registered already.
  static bool BuildFollowPathToPositionTable();

  void SetFinalTargetPos(const ZwV3d& position, float proximity) {
    m_finalTargetPos = position;
    m_fDesiredProximity = proximity;
  }
  void SetLookAtTarget(Framework::Entity* entity) { m_pLookAtTarget = entity; }
  void SetStrafeWhilePathing(bool on);
  bool IsStrafing() const { return (m_pathSMFlags & kFlagStrafe) != 0 && m_pLookAtTarget.Get() != nullptr; }
  bool IsPathSearchComplete() const { return m_pSearch == nullptr || m_pSearch->IsComplete(); }
  const Framework::Navigation::DynamicBlocker* GetBlocker() const { return m_pBlocker.Get(); }

  void SearchForPathToPos();
  void ProcessPathSearch();
  std::uint32_t GetPathStartIdx() const;
  void InitRefPoint(float dt);
  void UpdateRefPoint(float dt, ZwV3d& target);
  void SeekUpdate(float dt);
  bool ModTargetPoint(ZwV3d& target, const ZwV3d& goal, float dt, bool& blocked);
  void MoveUpdate(float dt, const ZwV3d& target);
  void StrafeMoveUpdate(float dt, const ZwV3d& target);
  void SmoothStrafeMoveUpdate(float dt, const ZwV3d& target);
  void SmoothStrafeAimGun();
  void SetSSPosture(ScriptedSeqCrouchCtrlFlags flag);
  bool ReachedTarget(const ZwV3d& point) const;
  bool FacingTarget(const ZwV3d& point, float dt) const;
  bool CollisionBetweenUsAndPoint(const ZwV3d& point) const;

  Sentient* m_pSentient = nullptr;
  Havok::CharacterProxy* m_pProxy = nullptr;
  PathFinder::Search* m_pSearch = nullptr;
  SafePtr<PathFinder::Path> m_pPath;
  std::uint32_t m_firstPathIndex = 0;
  NodeHandle m_startNode;
  NodeHandle m_endNode;
  std::uint32_t m_idleAnim = 0;
  GraphClientMoveStatus m_graphClientMoveStatus = GraphClient::STATUS__NOT_MOVED;
  std::uint32_t m_curPathIndex = 0;
  ZwV3d m_finalTargetPos{0.0f, 0.0f, 0.0f};
  float m_turnRate = 12.566371f;
  std::uint32_t m_runAnim = 0;
  SafePtr<Framework::Entity> m_pLookAtTarget;
  std::uint32_t m_gunAnimType = 0;
  std::uint8_t m_combatAnimType = 0;
  float m_curStrafeAngle = 0.0f;
  ZwV3d m_seekTarget{0.0f, 0.0f, 0.0f};
  std::uint32_t m_idleCount = 0;
  std::uint32_t m_traceFailCount = 0;
  ZwV3d m_lastPos{0.0f, 0.0f, 0.0f};
  float m_fDesiredProximity = 0.0f;
  SafePtr<Framework::Navigation::DynamicBlocker> m_pBlocker;
  StrafeMoveDirType m_lastStrafeDir = STRAFEMOVEDIR_LAST;
  float m_fStrafeAnimSpeed = 1.0f;
  float m_closestDistance = 0.0f;
  float m_timeStuckByBlocker = 0.0f;
  std::uint32_t m_pathSMFlags = kFlagFirstStrafe;
  std::uint8_t m_goLeft = 0;

 private:
  // The move towards `target` of the seek and follow updates.
  void MoveTowards(float dt, const ZwV3d& target);
  // UpdateRefPoint; true when it stopped at the path's end.
  bool UpdateRefPointStops(float dt, ZwV3d& target);
  Framework::Navigation::PathfindingOptions Options(Framework::Entity** excludes) const;
  bool PathNodesValid() const;
};

}  // namespace TULM::Modules

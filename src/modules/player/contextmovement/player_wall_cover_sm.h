#pragma once
// Wall cover: the player with his back against a wall, sliding along it,
// stopping at its ends and leaning out at a corner. This is the machine's
// data and the geometry its states call every frame: the entry tests, the
// stick in cover, the corner, boundary and cover probes, the snap onto the
// wall, the movement tests and the roll-out point; and the machine itself:
// its table, tests, state messages, track-child set-ups, camera, head
// tracking and clips.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "modules/player/contextmovement/wall_cover_start_data.h"
#include "modules/player/player_sm.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class EnvCollisionCache;
class Player;
class WallCoverCameraInfo;
struct PlayerActionableInfo;

class PlayerWallCoverSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xDA3329F2;

  // The side the player looks and moves towards.
  enum Dir : int { DIR_NONE = 0, DIR_LEFT = 1, DIR_RIGHT = 2 };

  // Bits of m_flags.
  static constexpr std::uint32_t kFlagCornerFound = 0x1;
  static constexpr std::uint32_t kFlagValidCoverPos = 0x2;
  static constexpr std::uint32_t kFlagWantsMove = 0x4;
  static constexpr std::uint32_t kFlagFirstCornerCheckDone = 0x8;
  static constexpr std::uint32_t kFlagEnteringCover = 0x10;
  static constexpr std::uint32_t kFlagEnteringCoverAtCorner = 0x20;
  static constexpr std::uint32_t kFlagAtBoundary = 0x40;
  static constexpr std::uint32_t kFlagLockedAtBoundary = 0x80;
  static constexpr std::uint32_t kFlagReenteringCoverAtCorner = 0x100;
  static constexpr std::uint32_t kFlagShootingFromCorner = 0x200;
  static constexpr std::uint32_t kFlagTargetAttempt = 0x400;
  static constexpr std::uint32_t kFlagCoverLost = 0x800;
  static constexpr std::uint32_t kFlagSnapped = 0x1000;

  // The player's behaviour flags that cover owns or reads.
  static constexpr int kBehaviorInWallCover = 16;
  static constexpr int kBehaviorAtCorner = 17;
  static constexpr int kBehaviorCornerAction = 18;
  static constexpr int kBehaviorMayFireFromCorner = 19;
  static constexpr int kBehaviorFacingLeft = 20;
  static constexpr int kBehaviorFacingRight = 21;
  static constexpr int kBehaviorFreeAiming = 55;

  // Material flags: the surface takes cover; the outer mask of the surface
  // probes; materials a corner sight line passes.
  static constexpr std::uint32_t kMaterialWallCover = 0x8;
  static constexpr std::uint32_t kMaterialOuterMask = 0x10000;
  static constexpr std::uint32_t kMaterialSeeThrough = 0xE0;
  // World, object and large-object layers.
  static constexpr unsigned int kProbeLayerMask = 0x40102;

  // The controller events read: "block" starts cover, "targetLock".
  static constexpr int kEventBlock = 18;
  static constexpr int kEventTargetLock = 74;

  // A stick pushed harder than this within kDisengageAngle degrees of
  // straight away from the wall counts a disengage frame.
  static constexpr float kDisengageMagnitude = 0.75f;
  static constexpr float kDisengageAngle = 20.0f;
  // The player's distance from the wall plane once snapped.
  static constexpr float kSnapDistance = 0.43f;
  // Squared distance within which a corner locks the player.
  static constexpr float kCornerLockDistanceSq = 0.05f;

  // The player flags cover reads or sets.
  static constexpr int kPlayerFlagShootingFromCorner = 6;
  static constexpr int kPlayerFlagNoCoverExit = 24;
  static constexpr int kPlayerFlagCoverDamaged = 25;
  static constexpr int kPlayerFlagEnterFoundVehicle = 32;
  static constexpr int kPlayerFlagCornerTargetLock = 44;
  // The controller event "useItem" and the throwing gesture.
  static constexpr int kEventUseItem = 69;
  static constexpr int kGestureThrow = 0x615AE10C;
  static constexpr std::uint8_t kCategoryThrowable = 5;

  // The machine's own transition tests and state messages.
  enum : std::uint32_t {
    kTestExit = 15,
    kTestMoveStart = 16,
    kTestMoveStop = 17,
    kTestLockToCorner = 18,
    kTestAtBoundary = 19,
    kTestArrivedAtCorner = 20,
    kTestShoot = 21,
    kTestShootAgain = 22,
    kTestShootArrived = 23,
    kTestShootDone = 24,
    kTestShootExitArrived = 25,
    kTestThrowableItem = 26,
    kTestExitAnimDone = 27,
  };
  enum : std::uint32_t {
    kMsgProcessMovement = 39,
    kMsgInterpretControls = 40,
    kMsgFirstCornerCheckDone = 41,
    kMsgEnteringCover = 42,
    kMsgEnteringCoverAtCorner = 43,
    kMsgReenteringCoverAtCorner = 44,
    kMsgShootingFromCorner = 45,
    kMsgCornerCheck = 46,
    kMsgCornerCheckBothSides = 47,
    kMsgSetAtCorner = 48,
    kMsgCornerAction = 49,
    kMsgBoundaryCheck = 50,
    kMsgSetAtBoundary = 51,
    kMsgCreateCamera = 52,
    kMsgUpdateCornerCamera = 53,
    kMsgPlayEnter = 56,
    kMsgHidePromptPlayIdle = 57,
    kMsgPlayIdle = 58,
    kMsgPlayStarting = 59,
    kMsgPlayStopping = 60,
    kMsgPlayMoving = 61,
    kMsgPlayShootEnter = 62,
    kMsgShootIdleWhenDone = 63,
    kMsgShot = 64,
    kMsgShootIdleAfterShot = 65,
    kMsgShootExit = 66,
    kMsgClearCoverFlags = 67,
    kMsgSnap = 68,
    kMsgValidCoverPos = 69,
    kMsgRefineStart = 70,
    kMsgSetHeadTrack = 71,
    kMsgClearHeadTrack = 72,
    kMsgPlayThrow = 73,
    kMsgStoreUpperBody = 74,
    kMsgRestoreUpperBody = 75,
    kMsgCornerTargetLock = 76,
    kMsgCoverCheck = 77,
    kMsgWallMaterialOn = 78,
    kMsgWallMaterialOff = 79,
  };
  // The throw clips by facing side.
  static constexpr std::uint32_t kClipThrowRight = 0xF8FC2C91;
  static constexpr std::uint32_t kClipThrowLeft = 0x8AC7672E;
  // The head-track turn of the entry direction (radians), and the track
  // times.
  static constexpr float kEntryTurn = 0.1745329201221466f;
  static constexpr float kShortTrack = 0.08f;
  static constexpr float kCornerTrack = 0.25f;
  static constexpr float kRolloutUndershoot = 0.05f;
  static constexpr float kCameraBlend = 1.0f;

  PlayerWallCoverSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerWallCoverSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  // Reports each change of state.
  StateMachineSys::StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                       std::uint32_t& changedDepth, std::uint32_t depth) override;

  void ProcessMovement();
  void CreateCamera(float blendTime, Framework::CameraInterpType interpType);
  void UpdateCornerCamera() { m_prevFacingDir = m_facingDir; }
  void SetHeadTrack();
  void ClearHeadTrack();
  void PlayEnterAnim();
  void PlayIdleAnim(bool restart);
  void PlayStartingAnim() { PlayMovingAnim(); }
  void PlayStoppingAnim() { PlayIdleAnim(true); }
  void PlayMovingAnim();
  void PlayShootEnterAnim();
  void PlayShootIdleAnim();
  void PlayShootExitAnim();
  bool CheckExitWallCover() const;
  bool CheckShoot() const;
  bool CheckShootDone(std::uint32_t simTime) const;
  bool CheckShootAgain(std::uint32_t simTime) const;
  bool CheckThrowableItem() const;

  // Whether a coverable wall is in front of the player; fills `out`.
  static bool CheckWallCoverPossible(const Player& player, EnvCollisionCache& cache, WallCoverStartData& out);
  // The player asks for cover now: "block" just pressed and cover offered.
  static bool CheckWallCoverStart(const Player& player, const PlayerActionableInfo* actionable);
  // The target is not well behind the wall the player covers at.
  static bool ShouldTargetBreakPlayerFromCornerCover(const Framework::Entity* target, const Player* player);
  // The point the player leans out to at a corner.
  static void FillInRolloutDestinationPos(ZwV3d& pos, const Player* player);

  void SetWallCoverStartData(const WallCoverStartData& data);
  void InterpretControls();
  void GetCornerCheckInputs(EnvCollisionCache& cache, ZwV3d& start, ZwV3d& end) const;
  void PerformCornerCheck();
  void PerformCornerCheckFromBothSides();
  void UpdateCornerFireInfo();
  bool ShouldLockToCorner() const;
  void GetBoundaryCheckInputs(EnvCollisionCache& cache, ZwV3d& start, ZwV3d& end) const;
  void PerformBoundaryCheck();
  void PerformCoverCheck();
  void CheckTargetAttemptMade();
  void SnapToCorrectPosAndDir();
  bool CheckMoveStart() const;
  bool CheckMoveStop() const;
  void FillInRolloutDestination(ZwV3d& pos, ZwV3d& dir) const;

  void SetEnteringCover(bool on) { SetFlag(kFlagEnteringCover, on); }
  void SetEnteringCoverAtCorner(bool on) { SetFlag(kFlagEnteringCoverAtCorner, on); }
  void SetReenteringCoverAtCorner(bool on) { SetFlag(kFlagReenteringCoverAtCorner, on); }
  void SetAtBoundary(bool on) { SetFlag(kFlagLockedAtBoundary, on); }
  void SetAtCorner(bool on);

  WallCoverStartData m_wallCoverStartData;
  ZwV3d m_wallCoverStartPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_wallCoverStartDir{0.0f, 0.0f, 0.0f};
  ZwV3d m_cornerPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_lastValidCoverPos{0.0f, 0.0f, 0.0f};
  std::uint32_t m_lastShootTime = 0;
  SafePtr<WallCoverCameraInfo> m_pWallCoverCameraInfo;
  std::uint32_t m_disengageTicks = 0;
  Dir m_facingDir = DIR_NONE;
  Dir m_prevFacingDir = DIR_NONE;
  Dir m_boundaryDir = DIR_NONE;
  std::uint32_t m_flags = 0;
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  int m_cachedWallMaterialType = 0;
  std::uint32_t m_lastCoverCheckSimFrameNum = 0;
  std::uint32_t m_coverCheckBeginRenderFrameNum = 0;

 private:
  // Whether a drawn two-handed gun is the active item.
  bool DrawnTwoHanded() const;
  void SetFlag(std::uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
  // Behaviour flags 20 and 21 for the side.
  void WriteFacingFlags(Dir side);
  // The unit vector of a side from the player's right axis.
  ZwV3d SideVector(Dir side) const;
  // The facing side as the corner probe takes it: from the wall's normal on
  // the first probe (the player may still face the wall, his right axis the
  // wall's left), else from the player's right axis.
  ZwV3d CornerProbeSide() const;
};
StateMachineSys::StateMachine* S_PlayerWallCoverSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules

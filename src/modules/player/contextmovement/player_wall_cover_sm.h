#pragma once
// Wall cover: the player with his back against a wall, sliding along it,
// stopping at its ends and leaning out at a corner. This is the machine's
// data and the geometry its states call every frame: the entry tests, the
// stick in cover, the corner, boundary and cover probes, the snap onto the
// wall, the movement tests and the roll-out point. Its table is a single
// state until the states arrive.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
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

  PlayerWallCoverSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerWallCoverSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();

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
  void SetFlag(std::uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
  // Behaviour flags 20 and 21 for the side.
  void WriteFacingFlags(Dir side);
  // The unit vector of a side from the player's right axis.
  ZwV3d SideVector(Dir side) const;
};
StateMachineSys::StateMachine* S_PlayerWallCoverSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules

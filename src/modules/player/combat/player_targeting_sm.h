#pragma once
// The player's lock-on: the passive target and the free-aim ray while
// nothing is locked; locking, keeping, switching and flicking targets; the
// gun eased onto the target, the pressure-point pip and strafing around it.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/player/player_sm.h"
#include "modules/weapons/targeting_manager.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class NPC;

class PlayerTargetingSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x9099D271;
  // The lock survives releases of the input this long (ms).
  static constexpr std::uint32_t kReleaseGrace = 200;
  static constexpr std::uint32_t kInitialLockTime = 0xFFFFFF;
  // Controller events asked for by hash.
  static constexpr std::uint32_t kEventFlickLeft = 0xCFD0F663;
  static constexpr std::uint32_t kEventFlickRight = 0x6CE72C60;
  static constexpr std::uint32_t kEventConfirmSwitch = 0xB301FB70;
  // Lost pointer packets after which the pointer is off screen.
  static constexpr std::uint32_t kLostPacketsOffScreen = 60;
  static constexpr float kFreeAimLength = 300.0f;
  static constexpr float kFreeAimThrowLength = 20.0f;
  static constexpr std::uint32_t kFreeAimLayerMask = 0x64122;
  static constexpr std::uint32_t kFreeAimMaterialMask = 0x100001;

  static inline bool UseDpdTargeting = true;
  static inline float MaximumMovementPerFrame = 0.14f;
  static inline float TimeToImposeMaximumMovementAfterStateChange = 0.5f;

  PlayerTargetingSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerTargetingSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();

  void InitTargetLockOn();
  void UpdateTargetLockOn();
  void HandleTargetSwitch();
  void TrackActiveTarget();
  void HandleImpossibleTarget();
  void InformOwnerOfActiveTarget();
  void ShowWeakSpotTextForSkill(NPC* npc) const;
  void ExitTargetLockOn();
  void UpdateNoTarget();
  void InformOwnerOfPassiveTarget();
  void AimGun();
  void UpdatePlayerHeadTracking();
  bool CheckTargetLockPressed() const;
  bool CheckTargetLockReleased() const;
  bool CheckNoTarget() const;
  // Both target pointers of the record are set.
  bool HasTarget() const;
  // The score event of a weak-spot type; 0 for none.
  static std::uint32_t WeakSpotScoreEvent(int weakSpotType);

  // Pip, free aim, strafing.
  void UpdatePip();
  void PipPositionAsSteered(float& x, float& y) const;
  void MovePipBy(float x, float y, Gun* pGun);
  void WorldToCameraOrientedOffsetRelativeToCurrentBone(ZwV3d& worldPosition, ZwV2d& outRelativeCoordinates);
  static void CalculateFreeAimStart(ZwV3d& freeAimStart, const ZwV3d& eyePosition, const ZwV3d& eyeFwd,
                                    const Player* player);
  static void CalculateFreeAimEnd(ZwV3d& freeAimEnd, const ZwV3d& freeAimStart, const ZwV3d& eyeFwd,
                                  const Player* player);
  static void CalculateFreeAimHit(ZwV3d& freeAimHit, const ZwV3d& freeAimEnd, const ZwV3d& freeAimStart,
                                  const Player* player);
  static void PerformFreeAimCast(const ZwV3d& targetPosition, const ZwV3d& eyePosition, const ZwV3d& eyeFwd,
                                 const Player* player, ZwV3d& outTargetPosition);
  void ProcessStrafeMovement(float frameTime);
  void UpdateStrafeAnim(PlayerStrafeMovement::Direction eDir, float rate);
  float GetRangedAnimSpeed(const Framework::Entity* target) const;
  // The strafe clip for a row (crouched or not), direction and hands.
  static std::uint32_t StrafeClip(int table, bool crouched, int dir);

  float mLastStateChange = 0.0f;
  TargetingInfo m_TargetingInfo;
  std::uint32_t m_LastLockButtonTime = kInitialLockTime;
  std::uint32_t m_ChangeTargetTime = 0;
  std::uint32_t m_pipLockTime = 0;
  std::uint32_t m_pressureShotTutorialMessageTime = 0;
  PlayerStrafeMovement m_StrafeMovement;
  bool m_delayedTargetSwitchPending = false;
  bool mJustEnteredTargetingMode = false;

 private:
  // What the aiming log last said of the pip, so it speaks of changes only.
  std::uint32_t m_loggedPipIndex = 0xFFFFFFFFu;
  std::uint32_t m_loggedPipFlags = 0;
  bool m_loggedOnPoint = false;

  // Applies a pip delta (step 5); pointer marks pointer steering and
  // pointerInput whether it counts as the player's input.
  void ApplyPipDelta(float dx, float dy, Gun* gun, bool pointer, bool pointerInput);
};
StateMachineSys::StateMachine* S_PlayerTargetingSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules

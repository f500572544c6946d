#pragma once
// The player's state-machine classes and the builders of their tables, run
// once per level by the level services in a fixed order (master first).
#include <cstdint>
#include <initializer_list>

#include "modules/player/combat/player_block_sm.h"
#include "modules/player/combat/player_garotte_sm.h"
#include "modules/player/combat/player_grapple_sm.h"
#include "modules/player/combat/player_h2h_sm.h"
#include "modules/player/combat/player_targeting_sm.h"
#include "modules/player/contextmovement/player_hold_throw_sm.h"
#include "modules/player/contextmovement/player_phone_sm.h"
#include "modules/player/contextmovement/player_plant_sm.h"
#include "modules/player/contextmovement/player_shopping_sm.h"
#include "modules/player/contextmovement/player_slam_sm.h"
#include "modules/player/contextmovement/player_vault_sm.h"
#include "modules/player/contextmovement/player_wall_cover_sm.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/player/player_inventory_browser_sm.h"
#include "modules/player/player_reload_reveal_switch_sm.h"
#include "modules/player/player_use_item_sm.h"
#include "modules/player/facetoface/player_f2f_sm.h"
#include "modules/player/player_camera_sm.h"
#include "modules/player/vehicle/player_vehicle_sm.h"
#include "modules/player/groundmovement/player_movement.h"
#include "foundation/safe_ptr.h"
#include "modules/player/player_sm.h"

namespace TULM::Vehicles {
class WhiteboxCar;
}

namespace TULM::Modules {

class Player;
class NPC;

// The root of the player's tree: one state that runs the logical, lower
// body, upper body, camera and face-to-face machines side by side.
class PlayerMasterSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xB08AE1F6;
  PlayerMasterSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();
};
StateMachineSys::StateMachine* S_PlayerMasterSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params);

// The player's bookkeeping that belongs to no body part, run every frame
// by messages 39 to 47, beside the inventory browser, targeting and
// actionable-target machines.
class PlayerLogicalSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x44B1DFAF;
  enum : std::uint32_t {
    kMsgEngagement = 39,
    kMsgCrouch = 40,
    kMsgFreeAim = 41,
    kMsgSprintRecovery = 42,
    kMsgPressure = 43,
    kMsgExclusionTimers = 44,
    kMsgFacing = 45,
    kMsgMovementTest = 46,
    kMsgDistanceStatistic = 47,
  };
  // The walked-distance score value.
  static constexpr std::uint32_t kDistanceWalkedScore = 0x42993D1E;
  // Wall-clock ms an engagement lasts.
  static constexpr std::uint32_t kEngageDuration = 1000;
  // Half-angle of the facing cone, radians.
  static constexpr float kFacingAngle = 0.4f;
  // How far the movement test tries to step.
  static constexpr float kMovementTestDistance = 0.1f;
  // How long a press of the D-pad down delays free aim (ms).
  static constexpr std::uint32_t kFreeAimDelay = 500;
  // The pressure limit when the target has no settings of its own (s).
  static constexpr float kDefaultPressureLimit = 100.0f;

  PlayerLogicalSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildStateMachine();

  void UpdateFreeAim(std::uint32_t simTime);

 private:
  void UpdateEngagement();
  void UpdateSprintRecovery(float dt);
  void UpdatePressure(float dt);
  void UpdateExclusionTimers(float dt);
  void UpdateFacing();
  void UpdateMovementTest();
  void UpdateDistanceStatistic(float dt);
};
StateMachineSys::StateMachine* S_PlayerLogicalSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params);

// The lower body: what the body as a whole does, each of its 27 states
// played in place or handed to a child machine.
class PlayerLowerBodySM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x14C85830;
  PlayerLowerBodySM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerLowerBodySM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildStateMachine();

  // The child about to run its first update: the vault takes the vault the
  // search found, hand to hand its target and start.
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  // Input checks of the context actions: the button's event just triggered
  // after the state's first frame, for the action the record would start;
  // those whose actions nothing offers yet answer false.
  // The action button (or the get-into-car gesture) with the car offered and
  // the stick at rest: the offered car becomes the player's found vehicle;
  // true when there is one.
  bool IsEnterVehicleButtonPressed() const;
  // The action button with the hijack offered: the offered car becomes the
  // player's found vehicle; true when there is one.
  bool IsHijackVehicleButtonPressed() const;
  bool IsOpenDoorButtonPressed() const;
  bool IsSaveGameButtonPressed() const;
  bool IsCSAPhoneButtonPressed() const;
  bool IsBuySafeHouseButtonPressed() const;
  bool IsGenericCSAButtonPressed() const;
  bool IsCSAPlantButtonPressed();
  bool CheckWallCoverStart() const;
  bool CheckVaultStart() const;

  std::uint32_t m_plantType = 0;
  int m_bAutomatedItemThrow = 0;

 private:
  bool ThrowRequested();
  bool ButtonPressedFor(std::uint32_t event, std::initializer_list<PlayerActions> actions) const;
  // Reports the use of an action spot when its test holds; gives the test.
  bool ReportSpotUse(bool taken, const char* spot) const;
  // Opens the actionable door at the player's speed.
  void OpenActionableDoor();
};
StateMachineSys::StateMachine* S_PlayerLowerBodySM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);

// The upper body: which item action the arms take (use, reload, switch,
// reveal, conceal, use a disposable item), each done by a child machine.
class PlayerUpperBodySM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x73B715D2;
  using PlayerSM::PlayerSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();

  bool IsUseItemEnabled() const;
  bool IsReloadEnabled() const;
  bool IsSwitchItemEnabled() const;
  bool IsRevealItemEnabled() const;
  bool IsConcealItemEnabled() const;
  bool CheckUseItemInitiated();
  bool CheckAutoUseItemInitiated();
  bool CheckReloadInitiated();
  bool CheckSwitchInitiated() const;
  bool CheckRevealInitiated() const;
  bool CheckConcealInitiated() const;
  bool CheckUseDisposableItemInitiated() const;

 private:
  bool F2FAllows() const;
};
StateMachineSys::StateMachine* S_PlayerUpperBodySM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);

// The player on foot: idle, walk and run, sprint and turning on the spot.
class PlayerGroundSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xF1A2C8FE;
  PlayerGroundSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerGroundSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildStateMachine();

  bool IsCrouched() const;
  bool IsArmed2HFirearm() const;
  bool IsArmed2HMelee() const;
  bool IsStickNeutral() const;
  bool IsStickRun() const;
  bool CanEnterSprint();
  bool ShouldExitSprint();
  void ProcessSprint();
  void ProcessIdle(float frameTime);
  void ProcessGroundMovement(float frameTime);
  void InitUpperBody();

  PlayerGroundMovement m_GroundMovement;
  int m_CurrentTransitionTime = 0;
  bool m_GoToIdle = false;
  float m_Average = 0.0f;
  float m_NewDeadZone = 0.0f, m_OldDeadZone = 0.0f;
  float m_idleTime = 0.0f;
  float m_idleThreshold = 0.0f;
  int m_bPlayingIdleLastFrame = 0;
  std::uint32_t m_storedLogicalBehaviors = 0;

 private:
  bool Gated() const;
  bool SprintTapped(float now);
  // Plays a clip (blend, no restart) and reports each change of clip.
  void PlayClip(std::uint32_t clip, float speed);
  // Whether the stretch the bored player plays has reached its end.
  bool AmbientIdleDone() const;
  std::uint32_t m_reportedClip = 0;
};
StateMachineSys::StateMachine* S_PlayerGroundSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params);

// The hit reaction: a clip by posture, body location and facing, a
// knock-down for explosions, or the death clip.
class PlayerPainStateMachine : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x3A36526D;
  PlayerPainStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerPainStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildPainStateTable();

  // The clip PlayHitAnim or PlayDeathAnim plays (0: none), for the player's
  // state and last hit.
  std::uint32_t ChooseHitAnim();
  std::uint32_t ChooseDeathAnim();
  void PlayHitAnim();
  void PlayDeathAnim();
  bool IsFacingAttacker() const;

  Player* m_pPlayerOwner = nullptr;
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  std::uint32_t m_storedLogicalBehaviors = 0;
  // The state's clip could not play (none chosen, or the player has no such
  // clip): the reaction counts as played out.
  bool m_clipMissing = false;
};
StateMachineSys::StateMachine* S_PlayerPainStateMachine_FactoryFn(std::uint32_t tableId,
                                                                  StateMachineSys::StateMachineParams* params);

// Getting a lying or kneeling player back on his feet.
class PlayerRecoverStateMachine : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x0BABF279;
  PlayerRecoverStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerRecoverStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildRecoverStateTable();

  std::uint32_t m_storedUpperBodyBehaviors = 0;
  float m_stunTime = 0.0f;
  std::uint32_t m_storedLogicalBehaviors = 0;
};
StateMachineSys::StateMachine* S_PlayerRecoverStateMachine_FactoryFn(std::uint32_t tableId,
                                                                     StateMachineSys::StateMachineParams* params);

// Death or arrest: the fine, a second's wait, revival and the respawn.
class PlayerDeathSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x3018ACC3;
  PlayerDeathSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerDeathSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildStateMachine();
  void Revive();
  // The arrest fine for money m: the rate and cap from the score keeper
  // (0.5 and 500 without them), clamped to the ledger's range.
  static int ArrestFine(int money);

  std::uint32_t m_ReviveTime = 0;
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  std::uint8_t m_bNeedsRivive = 0;
  std::uint32_t m_storedLogicalBehaviors = 0;
};
StateMachineSys::StateMachine* S_PlayerDeathSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params);

// Planting a bomb on the car the actionable record offers: the planting
// clip for at most 0.5 s, then the bomb leaves the inventory and the car is
// armed for 20 s with a HUD countdown.
class PlayerCarBombSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x864EA6CF;
  static constexpr std::uint32_t kClipPlant = 0x9C3D372F;
  static constexpr std::uint32_t kScoreEventPlanted = 0xE3264E1A;
  static constexpr float kDetonationDelay = 20.0f;
  // The longest the planting state lasts (s).
  static constexpr float kPlantTime = 0.5f;

  using PlayerSM::PlayerSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();
  // Consumes the active throwable item; with a target car, arms it and
  // starts the countdown.
  void PlantCarBomb();

  // Held safely: the car may be deleted while the clip plays.
  SafePtr<Vehicles::WhiteboxCar> m_pTargetVehicle;
};
StateMachineSys::StateMachine* S_PlayerCarBombSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params);

// Putting the drawn item away: the holster clip on the secondary layer,
// for at most 3 s.
class PlayerConcealItemSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xFCC7F42F;
  static constexpr std::uint32_t kClipHolster = 0x537AD9E5;
  // The longest concealing lasts (s).
  static constexpr float kConcealTime = 3.0f;
  // Sentient behaviour flag set while concealing: no grab starts.
  static constexpr int kBehaviorConcealing = 28;

  using PlayerSM::PlayerSM;
  ~PlayerConcealItemSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();
  void ConcealItem();
  // The clip is done, nothing plays on its layer or the time is up; the
  // concealing flag is cleared then.
  bool IsDoneConcealing();
};
StateMachineSys::StateMachine* S_PlayerConcealItemSM_FactoryFn(std::uint32_t tableId,
                                                               StateMachineSys::StateMachineParams* params);

// Registers the player's 32 state tables, in their building order (the
// level services' start-up order).
void BuildPlayerStateMachines();

}  // namespace TULM::Modules

namespace KZ::Tarvo {
// Set by the grapple state machine: the head-butt suppresses itself.
inline bool checkHeadButtSelfSuppression = false;
}  // namespace KZ::Tarvo

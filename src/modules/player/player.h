#pragma once
// The player: the one character the person at the controller drives. A
// sentient made from the level's "Player" packet that registers as the game's
// only player, reads its tuning section, asks its controller port through
// gated queries, rumbles by profile and runs the player's state-machine tree
// whose root is the master table.
#include <cstdint>
#include <iterator>

#include "audio/audio_options.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "framework/core/graphics/shadow_manager.h"
#include "framework/core/input_device_manager.h"
#include "framework/toolkits/controller_manager.h"
#include "effects/core/vfx_manager.h"
#include "modules/camera/shake_camera.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/item/inventory_manager.h"
#include "modules/player/player_cheats.h"
#include "modules/player/player_controls.h"
#include "modules/player/player_records.h"
#include "modules/player/player_reputation_tracker.h"
#include "modules/player/player_settings.h"
#include "modules/player/player_teleport.h"
#include "modules/player/player_wqt_variables.h"
#include "modules/sentient/sentient.h"
#include "modules/weapons/damage_data.h"
#include "modules/weapons/damage_over_time_tracker.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Vehicles {
class WhiteboxCar;
}
namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Player;
class ChaseManager;
class CombatNPC;
class NPC;
class Qmhud;
struct TargetInfo;
using WeaponUtils::DamageData;

// The notifications the machines send through the player (the tutorial and
// the combat notifications).
enum TutorialMessageType : int {
  TUTORIALMSGTYPE_TARGET_LOCKED = 0,
  TUTORIALMSGTYPE_TARGET_UNLOCKED,
  TUTORIALMSGTYPE_GRABBED_NPC_FRONT,
  TUTORIALMSGTYPE_GRABBED_NPC_BACK,
  TUTORIALMSGTYPE_GRAB_RELEASED,
  TUTORIALMSGTYPE_QUICK_ATTACK_COMBO,
  TUTORIALMSGTYPE_BLOCKED_PUNCH,
  TUTORIALMSGTYPE_CROUCHED,
  TUTORIALMSGTYPE_UNCROUCHED,
  TUTORIALMSGTYPE_GRABBED_PULLED_UP,
  TUTORIALMSGTYPE_CORNER_SHOT,
  TUTORIALMSGTYPE_PRESSURE_POINT_TARGETED,
  TUTORIALMSGTYPE_SINGLE_QUICK_ATTACK,
  TUTORIALMSGTYPE_SINGLE_POWER_ATTACK,
  TUTORIALMSGTYPE_WALL_SLAM,
  TUTORIALMSGTYPE_TABLE_SLAM,
  TUTORIALMSGTYPE_SINGLE_GRAB_QUICK_ATTACK,
  TUTORIALMSGTYPE_SINGLE_GRAB_POWER_ATTACK,
  TUTORIALMSGTYPE_PRESSURE_POINT_SHOT,
  TUTORIALMSGTYPE_ENTER_FREE_AIM,
  TUTORIALMSGTYPE_ENTER_WALL_WALK,
  TUTORIALMSGTYPE_TARGET_SWITCHED,
  TUTORIALMSGTYPE_TARGET_FLICKED_LEFT,
  TUTORIALMSGTYPE_TARGET_FLICKED_RIGHT,
  TUTORIALMSGTYPE_GRAB_WALK,
  TUTORIALMSGTYPE_THROW_LEFT_OR_RIGHT,
  TUTORIALMSGTYPE_THROW_INTO_STUMBLE,
  TUTORIALMSGTYPE_STRANGLED_TO_DEATH,
  TUTORIALMSGTYPE_LEAN_OVER_EDGE,
  TUTORIALMSGTYPE_LEAN_NPC_OVER_LEDGE,
  TUTORIALMSGTYPE_THROW_NPC_OVER_LEDGE,
  TUTORIALMSGTYPE_OPEN_DOOR,
  TUTORIALMSGTYPE_SWING_NPC,
  TUTORIALMSGTYPE_THROW_NPC_ANY,
  TUTORIALMSGTYPE_WEAPON_RELOADED,
  TUTORIALMSGTYPE_JAB_ATTACK,
  TUTORIALMSGTYPE_HOOK_ATTACK,
  TUTORIALMSGTYPE_MELEE_ATTACK_ANY,
};

// Where a respawn puts the player.
enum PlayerSpawnType : int {
  PLAYER_SPAWN_HOSPITAL = 0,
  PLAYER_SPAWN_JAIL = 1,
  PLAYER_SPAWN_INITIAL = 2,
  PlayerSpawnType_MAX_VALUE = 3,
};

enum PlayerModelType : int {
  ePLAYER_MODEL_UNDEF = 0,
  ePLAYER_MODEL_NORMAL = 1,
  ePLAYER_MODEL_FATHER = 2,
};


// The player flags (bits of m_PlayerFlags, flag n is bit n mod 32 of word
// n / 32); unnamed flags belong to the machines that use them.
namespace PlayerFlags {
enum : int {
  Initialised = 0,
  ControlEnabled = 1,
  ChaseCameraControl = 2,
  TargetLockedOn = 4,
  TargetTeleported = 5,
  FreeAiming = 8,
  TeleportPending = 9,
  InfiniteAmmo = 11,
  BeingArrested = 12,
  PressureFirst = 13,  // 13 to 18: the six face-to-face pressure kinds
  ReactedToDamage = 19,
  RevealRequested = 20,
  ConcealingItem = 21,
  InChase = 22,
  CrimeWatchDisabled = 23,
  TargetingSpreadState = 27,
  Vaulting = 34,  // the environment cache may use old results
  InNavZoneType3 = 37,
  MovementBlocked = 38,
  KillAfterTeleport = 39,
  MovedThisFrame = 40,
  MovedWhileWeaponBlocked = 41,
  SupportCheckSuspended = 42,
  TeleportInProgress = 45,
  Dead = 46,
  StopUIService = 48,
  CrewEnabled = 49,
  HasPrimaryCrew = 57,
  ResponseCrewReady = 58,
  ResponseCrewSummonRequested = 62,
  ResponseCrewSummonable = 67,
  LitAsInsideValid = 55,
  WeaponWheelShowing = 61,
  ResponseCrewHired = 63,
  FamilyScoringBarred = 64,
  LeftStickPushed = 68,
};
inline constexpr int kNumFlags = 69;
inline constexpr int kNumWords = 3;
}  // namespace PlayerFlags

// The player registry's entry for the player. The framework's player
// interface is a full object of its own on this host, so the player holds
// one and it answers every interface question as the player does.
class PlayerRegistryEntry : public Framework::BasePlayer {
 public:
  explicit PlayerRegistryEntry(Player& owner);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

 private:
  Player& m_owner;
};

// The player's listener on his character proxy.
// Bumping into steep geometry faster than walking plays an impact effect,
// at most once every two seconds.
struct PlayerProxyListener : KZ_hkCharacterProxyListener {
  static constexpr std::uint32_t kBumpIntervalMSec = 2000;
  void contactPointAddedCallback(const hkRootCdPoint& point) override;
  Player* m_pOwner = nullptr;
  std::uint32_t m_time = 0;
  float m_squaredSpeed = 0.0f;
};

class Player : public Sentient {
 public:
  static constexpr std::uint32_t kInterfaceId = 0x383225A1;  // "Player"
  static constexpr std::uint32_t kClassId = kInterfaceId;
  static constexpr std::uint32_t kMasterClassId = 0xB08AE1F6;
  // The sentient part: allocation class index and inventory capacity.
  static constexpr std::uint16_t kSentientClassIndex = 0x6000;
  static constexpr int kInventoryCapacity = 32;
  // How far the frame position may move per axis without counting as moved.
  static constexpr float kMoveTolerance = 0.01f;
  static constexpr int kNumPlayerMessages = 30;
  // Seconds in the car before the exit button is taken.
  static inline float MinimumAmountOfTimeInCar = 1.0f;
  // The notifications of the player's combat moves and the tutorial's.
  static constexpr int kNumNotificationMessages = 41;
  // The controller port that start-up locked; installed by the level services.
  using LockedPortFn = unsigned int (*)();
  static void SetLockedPortQuery(LockedPortFn fn) { s_lockedPort = fn; }
  // The reputation event a command of 66 to 142 sets, or -1.
  static int ReputationEventOfCommand(std::uint32_t command);

  explicit Player(const PXD::CAttributePacket& packet);
  ~Player() override;
  // The class factory function: a player only while the registry has none.
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // The messages the player handles after the sentient has.
  void HandleOwnEvents(PXD::CMsg& msg);
  void LinkTick() override;
  void UnLinkTick() override;
  void InitStateMachine() override;
  // The player's seven interest points, and head tracking of others'.
  void AddInterestPointsToManager() override;

  // The per-frame entry points of the live-object registry (services 0 and 9).
  static void PlayerPreTick(Framework::Base& object);
  static void PlayerTick(Framework::Base& object);
  void PlayerPreTick();
  void PlayerTick();
  virtual void Simulate(unsigned int simTimeMSec, float dt);
  void Init(bool bInitHealth);
  void InitHealth();
  void EndSloMo();
  void InitEnvCollisionCache();
  // Reports the cache's fresh hits when they change.
  void ReportEnvCollisionCache();
  // The cache's rays start at the centroid, at most 0.5 above the position.
  static void EnvCollisionCacheStartPoint(Framework::Entity* owner, ZwV3d& out);

  // The player interface.
  unsigned int GetControllerID() const { return m_ControllerID; }
  // The port stays the one locked when the player was made.
  void SetControllerID(unsigned int port) { (void)port; }
  Framework::Entity* GetEntity();
  Framework::BasePlayer* GetBasePlayer() { return &m_basePlayer; }

  // The face-to-face target: the conversation's partner while one runs,
  // otherwise the sentient target or else the passive target, when it is
  // an NPC.
  NPC* F2FTarget() const;
  // The last character the player talked to face to face (null once gone).
  void SetLastF2FTarget(NPC* npc);
  NPC* GetLastF2FTarget() const;
  SafePtr<Sentient> m_lastF2FTarget;
  // The face-to-face category of that target (0 for none): none for a
  // character who worked with the player. The conversation's own permission
  // test comes with the face-to-face machine.
  std::uint32_t CanActionFaceToFace() const;
  // The prompt text id of the face-to-face action on the NPC.
  static std::uint32_t GetActionableFaceToFaceClass(NPC* npc);

  // Controller events and vibration profiles by table index; 0 outside the
  // tables.
  // Virtual so that tests of the machines' callers can script events.
  virtual std::uint32_t GetEventHash(int index) const;
  std::uint32_t GetVibrationHash(int index) const;

  // Gated controller queries: neutral answers while control is disabled,
  // and zero sticks while the weapon wheel shows.
  using eStickIndex = ControllerManager::eStickIndex;
  using eButtonType = ControllerManager::eButtonType;
  virtual bool IsEventHappening(std::uint32_t hash) const;
  bool IsEventJustTriggered(std::uint32_t hash) const;
  bool IgnoreMinorVariants(int value) const;
  void GetRawStickDir(eStickIndex stick, float& x, float& y) const;
  bool GetStickDir(eStickIndex stick, float& x, float& y, bool liveZone, bool remap, float deadZone = -1.0f,
                   float slope = -1.0f, float exponent = -1.0f) const;
  float GetStickMag(eStickIndex stick, bool remapped) const;
  float GetStickHeading(eStickIndex stick, bool remapped) const;
  bool IsStickCentered(eStickIndex stick) const;
  bool IsStickPressed(eStickIndex stick) const;
  bool IsButtonPressed(eButtonType button) const;
  bool IsButtonHeld(eButtonType button) const;

  // Nested disabling of control: a disabled player cannot be hurt.
  void DisablePlayerControl();
  void EnablePlayerControl();
  int GetPlayerDisableCount() const { return m_playerDisableCount; }

  // Vibration.
  void ShakeController(unsigned int profile, const ZwV3d& dir, float scale);
  void ProcessWQTVibrationEvent(const char* name);
  void ProcessAttackVibrations(signed char attackCollLoc, Framework::Entity* pHitEntity, WeaponUtils::DamageLevel level);
  void ProcessDamagedVibrations(const DamageData& damage);

  // Player flags 0 to 95 (69 used); out of range: false, nothing set.
  bool TestPlayerFlag(int flag) const;
  // Free-aim behaviour and free-aim mode, with a drawn weapon or a
  // disposable attack item.
  bool IsFreeAiming() const;
  void SetPlayerFlag(int flag, bool value = true);
  void ClearPlayerFlag(int flag) { SetPlayerFlag(flag, false); }

  // The machines' tutorial and combat notifications: sent while a combat
  // notification object exists or the tutorial picture-in-picture shows.
  // The last type is kept, and the character a combat move concerned (on
  // the host the entity of `param` travels as a pointer).
  void SendTutorialMsgCallback(int type, unsigned int param, Framework::Entity* entity = nullptr);
  void SetLastCombatTime();
  float GetLastCombatTime() const { return m_lastCombatTime; }

  // Damage, health and death: the sentient's rules with the player's
  // scaling, filters and reactions around them.
  void ProcessDamage(std::uint32_t time, DamageData& d) override;
  bool IsDamageable() const override { return (m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) == 0; }
  float IsHostile(const Framework::Entity&) const override { return 1.0f; }
  float IsFriend(const Framework::Entity&) const override { return 0.0f; }
  void SetHealth(float h) override;
  void SetBruise(float b) override;
  void MarkReputation(PlayerReputationTracker::ReputationType type, bool holds);
  float GetBruiseAmount() const override { return m_BruiseAmount; }
  void ForceKill(WeaponUtils::DamageType type, Framework::Entity* killer) override;
  void KillIfFallingFromWorld();
  void TriggerDeathTarget() override;
  void TriggerStunTarget() override;
  // The sentient's footstep, and in wall cover the scuff of a hard step
  // against the wall's material.
  void HandleFootstep(bool right, const char* name) override;
  std::uint32_t GetDeathScoreEvent(float& penalty) const;
  std::uint32_t GetLawDeathPenalty(float& penalty) const;
  std::uint32_t GetMobsterDeathPenalty(float& penalty) const;
  // Asks for a respawn at the level's spawn point; it happens at the end of
  // this frame's tick (the machine tree is rebuilt there).
  void Respawn(PlayerSpawnType spawnLoc, bool bAllowQuit);
  void DealPunchDamage(Framework::Entity* target, WeaponUtils::DamageLevel level, unsigned int boneHit,
                       const ZwV3d& hitLocation, bool bPlayNoPainReactAnim, Item* pItem,
                       bool bConsiderNotAsGreyGlove) override;
  void PlayerShotWithGun();
  void PlayerHitWithGun();
  void ResetDamageOverTimeTracking() { m_damageOverTimeTracker.Reset(); }
  float GetDamageOverTime(unsigned int ms) const { return m_damageOverTimeTracker.GetDamage(ms); }
  bool HasRecentlyBeenInCombat(float seconds) const;
  void StartAttackRecoveryPeriod(unsigned int type);

  // The crew: five slots of hired crew members and five of those suspended
  // while crew is disabled; a count is always its occupied slots, and a
  // sixth member is refused.
  static constexpr int kMaxCrew = 5;
  void SetHiredCrew(CombatNPC* npc);
  void SetSuspendedHiredCrew(CombatNPC* npc);
  bool RemoveHiredCrew(CombatNPC* npc);
  bool RemoveSuspendedCrew(CombatNPC* npc);
  const SafePtr<CombatNPC> (&GetHiredCrew() const)[kMaxCrew] { return m_pHiredCrew; }
  const SafePtr<CombatNPC> (&GetSuspendedHiredCrew() const)[kMaxCrew] { return m_pSuspendedHiredCrew; }
  bool IsAHiredCrewMember(const Framework::Entity* entity) const;
  CombatNPC* GetPrimaryHiredCrew() const;
  CombatNPC* GetPrimarySuspendedHiredCrew() const;
  void SendChatterEventToCrew(std::uint32_t chatterEvent);
  // A place near the player (or his car) for a crew member: the nearest to
  // the crew member of eight candidates at m_fCrewTeleportDistFromPlayer,
  // on foot leaving out those the cache sees blocked; false without one.
  bool GetCrewTeleportLocation(const NPC* pCrew, ZwV3d& teleportLoc, bool bCameraCheck) const;
  // Moves the crew member there, fading in; false for none or no place.
  bool TeleportCrewNearPlayer(bool bCameraCheck, CombatNPC* pCombatNPC);
  // The crew messages: suspended crew hired again, hired crew suspended,
  // hired crew deleted.
  void EnableCrew();
  void DisableCrew();
  void DespawnCrew();
  // The rank's level-up: a larger maximum health, a living player healed to it.
  void RespectLevelUp();
  SafePtr<CombatNPC> m_pHiredCrew[kMaxCrew];
  int m_numHiredCrew = 0;
  SafePtr<CombatNPC> m_pSuspendedHiredCrew[kMaxCrew];
  int m_numSuspendedCrew = 0;
  void H2HMoveLock(std::uint32_t flag) { m_H2HUnlockedMoveBitfield &= ~flag; }
  void H2HMoveUnlock(std::uint32_t flag) { m_H2HUnlockedMoveBitfield |= flag; }
  bool IsH2HMoveUnlocked(std::uint32_t flag) const { return (m_H2HUnlockedMoveBitfield & flag) != 0; }
  void SetMostRecentGrabbeeAndTime(Sentient* grabbee);
  // Remember the grabbee (or keep the previous one when there is none) and
  // the time, then end the grab as every character does.
  void GrabEnd(signed char grabEvent) override;
  void GrabEndMasterOnly(signed char grabEvent) override;
  void RememberGrabbee();
  float GetKneelTime() const override { return m_playerSettings.m_KneelTime; }
  float GetKOTime() const override { return m_playerSettings.m_KOTime; }
  float GetStunTime() const override { return m_playerSettings.m_StunTime; }
  void EnableCollision();
  // Headings in degrees (0 along +z) and turning about the world's y axis:
  // towards a yaw by at most the rate this frame (the short way unless a
  // direction is forced); answers the wanted rotation before the limit.
  float GetPlayerHeading() const;
  float GetHeadingToTarget(const ZwV3d& pos) const;
  float TurnPlayer(float fDesiredYaw, float fMaxTurnDegPerSec, float frameTime, float& fActualRotThisFrame,
                   int forcedRotationDirection);
  // The look-around once the bored timer (armed at 0) reaches 3 seconds.
  void CheckBored(float dt);
  // The fatigue breathing while sprinting, in two parts, and its volume.
  // Asked to start, it plays its first part whenever none plays; the end of
  // the first part starts the second, the end of the second falls silent.
  static constexpr const char* kFatigueFirstPart = "sx_vox_dask_fatigue_01.emx";
  static constexpr const char* kFatigueSecondPart = "sx_vox_dask_fatigue_02.emx";
  static constexpr float kFatigueFirstVolume = 0.2f;
  static constexpr float kFatigueSecondVolume = 0.67f;
  void PlayFatigueAudio(bool start);
  void SetFatigueSoundVolume(float volume);
  // Whether the breathing is asked for, and its volume as last set.
  bool IsFatigueAudioPlaying() const { return m_fatigueAudioPlaying; }
  float GetFatigueSoundVolume() const { return m_fatigueSoundVolume; }
  std::uint32_t GetFatigueSoundHandle() const { return m_hFatigueSound; }
  void AudioStatusCallback(std::uint32_t handle, Audio::TrackCallbackReason reason);
  // The HUD's feed, each tick: the item box, the health bars (the defended
  // character's when there is one), the crew bar and the target box.
  void UpdateHUD();
  // Camera shakes: a profile shake (an override's values for this shake
  // only), the active gun's shake on each use, and a melee hit's by level.
  void ShakeCamera(std::uint32_t profile, const ZwV3d& dir, float scale, Fulgor::CameraShakeOverride* override);
  void ShakeCameraForGun();
  void PerformMeleeCameraShake(WeaponUtils::DamageLevel level);

  // A drawn gun, a throwable or disposable attack item, or the target
  // within range: the player strafes.
  bool ShouldBeStrafing(float range) const;

  // The last steps of the tick.
  void RegenerateOutOfCombat(float dt);
  // The level's spawn point: where the player was placed.
  const ZwMatrix& GetSpawnMatrix() const { return m_spawnMatrix; }

  // Cheats of the pause menu on the one player (false without one), each
  // resting 300 s after it worked.
  static bool RefillHealth(void*);
  static bool FullAmmo(void*);
  static bool AddSomeMoney(void*);
  PlayerCheats m_cheats;

  // An in-game cinematic runs or the cinematic interface holds its blocking
  // bit.
  static bool IsCinematicBlocking();

  // Teleports: the request is queued and its first step runs at once;
  // the tick runs the rest while player flag 9 is set.
  void Teleport(const ZwMatrix& destination, std::uint32_t options, PXD::CEventId* pCompletionMsg);
  void UpdateTeleport();
  // The player's sentient target was teleported: the targeting drops or
  // re-acquires it.
  void NotifyOfTeleportation(Framework::Entity* entity);

  // Inside: the surface below has material flag 0x800 (the down test is
  // refreshed first unless vaulting). The supporting surface's material
  // flags, 0 without one.
  bool IsInside() const override;
  std::uint32_t GetEnvCacheSupportingMaterialFlags() const;
  // While the player stands where lighting treats him as indoors: an inside
  // material without 0x4000, or a marked box light around the point 2.0
  // above him. Computed once a frame (flags 54 and 55).
  bool IsWhereLitAsInside() const;
  void ResolveSupportingSurfaceSlopeComponent(const ZwV3d& in, ZwV3d& out) override;
  // The support check runs while player flag 42 is set; after a grapple
  // (flag 56) a missing ground is looked for below the player once more.
  bool ShouldCheckForMissingSupportGeometry(bool defaultValue) override;
  void ReactToStateOfSupportGeometry(bool& isSupportGeoPresent) override;
  // The chase manager is a level service: held as it is.
  void SetChaseManager(ChaseManager* manager) { m_pCurrentChaseManager = manager; }
  ChaseManager* GetChaseManager() const { return m_pCurrentChaseManager; }
  void SetFoundVehicle(Vehicles::WhiteboxCar* car);
  Vehicles::WhiteboxCar* GetFoundVehicle() const;
  void CleanupMissionResidues();
  // A friend of the face-to-face target: the passive pressure character
  // within 5 m, when it is not the character itself.
  bool IsNPCFriendOfF2FTarget(const NPC* npc);
  // Whether geometry tagged with the material mask stands between the
  // player and the sentient: the cache's closest hit in the direction the
  // sentient lies, nearer than the sentient.
  bool IsCollisionBlockingTarget(const Sentient* pSentient, float maxDist, float maxAngle,
                                 std::uint32_t materialMask) const;
  // The cache direction that probes towards a target at the projection
  // on the forward axis and the side projection on the right axis.
  static std::uint32_t ProbeDirection(float projection, float side);
  bool IsNeckSnapEnabled() const { return m_playerSettings.m_neckSnapTuner == 1.0f; }
  // Frames until gravity comes back after a grapple.
  int m_ReenableGravityAfterGrappleTimer = 0;
  ChaseManager* m_pCurrentChaseManager = nullptr;
  SafePtr<Vehicles::WhiteboxCar> m_pFoundVehicle;

  // --- fields (12.101 order where they are built) ---
  std::uint8_t mCanRotateCameraInFreeAim = 0;
  std::uint8_t mFollowRemoteInFreeAim = 0;
  float mTimeFirstEnteredScreenInFreeAim = 0.0f;
  float m_EngageTimeout = 0.0f;
  float m_MinRotDegPerSec = 0.0f, m_MaxRotDegPerSec = 0.0f;
  float m_MinRotDegPerSecCrouch = 0.0f, m_MaxRotDegPerSecCrouch = 0.0f;
  float m_RotSpeedMult = 0.0f;
  float m_TargetCamBlendIn = 0.0f, m_TargetCamBlendOut = 0.0f;
  float m_TargetCamMinDist = 0.0f, m_TargetCamMaxDist = 0.0f;
  float m_MeleeCamBlendIn = 0.0f, m_MeleeCamBlendOut = 0.0f;
  float m_TransitionTime = 1.0f;       // milliseconds
  float m_SlowdownPercentage = 0.1f;   // per elapsed millisecond
  int m_ViewTurnAnims = 1;
  float m_ActionableItemDistance = 0.0f, m_ActionableItemAngle = 0.0f;
  float m_ActionableVehicleDistance = 0.0f, m_ActionableVehicleAngle = 0.0f;
  float m_ActionableHijackVehicleDistance = 3.0f, m_ActionableHijackVehicleAngle = 1.5707964f;
  float m_BombableVehicleDistance = 0.0f, m_BombableVehicleAngle = 0.0f;
  float m_WallWalkEngageRange = 0.0f, m_WallWalkEngageAngle = 0.0f;
  float m_WallWalkSurfaceDistance = 0.0f, m_WallWalkCornerDistance = 0.0f;
  float m_HoldThrowEngageRange = 0.0f, m_HoldThrowEngageAngle = 0.0f, m_HoldThrowSurfaceDistance = 0.0f;
  float m_SlamEngageRange = 0.0f, m_SlamForwardEngageAngle = 0.0f, m_SlamForwardSurfaceDistance = 0.0f;
  float m_SlamSidewaysEngageAngle = 0.0f, m_SlamSidewaysSurfaceDistance = 0.0f;
  float m_StrangleShakeBlendLimit = 0.0f;
  float m_maxVaultAngle = 0.0f, m_maxVaultDist = 0.0f;
  float m_trackMaxAngle = 0.0f, m_trackMaxDistance = 0.0f, m_trackOffsetNear = 0.0f, m_trackOffsetMid = 0.0f;
  float m_trackOffsetFar = 0.0f, m_trackBlendTime = 0.0f;
  float m_strafeCloseRangeMin = 0.0f, m_strafeCloseRangeMax = 0.0f, m_strafeCloseRangeRate = 0.0f;
  float m_meleeTargetingStrafeRangeStart = 0.0f, m_meleeTargetingStrafeRangeStop = 0.0f;
  float m_constrainMoveAngleCosine = 0.0f;
  float m_lowRpmRumbleRange = 0.0f, m_mediumRpmRumbleRange = 0.0f, m_highRpmRumbleRange = 0.0f;
  float m_gunDamageVsPlayerVehicle = 0.0f;
  float m_attackRecoveryTimeLength = 0.0f, m_minAttackSpeedPercent = 0.0f;
  float m_ambientIdleThreshold = 10.0f, m_ambientIdleRepeatThreshold = 5.0f;
  float m_offCameraGunDamageMultiplier = 1.0f;
  ShakeCameraSettings m_lightHitShakeCamSettings, m_mediumHitShakeCamSettings, m_heavyHitShakeCamSettings;

  PlayerSettings m_playerSettings;
  PlayerWQTVariables m_WQTVariables;

  float m_lastDamagedTimer = 0.0f;
  float m_regenTimer = 0.0f;
  float m_responseCrewTimer = 0.0f;
  float m_fResponseCrewHireTimeTotal = 0.0f;
  PlayerModelType m_currentModelType = ePLAYER_MODEL_UNDEF;
  // Switches to the normal or the father's model; whether it changed.
  bool SetPlayerModel(PlayerModelType type);
  // The created face's blob shadow (submitted on render while it is worn).
  Graphics::ShadowInfo m_shadow;
  Framework::BoneInfo m_shadowBone;
  // Takes the player's model out of the world (face creation shows the face on its own entity).
  void RemovePlayerModelClump() { AttachModel(static_cast<ZpClump*>(nullptr)); }
  std::uint32_t m_PlayerID = 0;
  std::uint32_t m_ControllerID = 0;
  std::uint32_t m_PlayerFlags[PlayerFlags::kNumWords] = {};
  ZwV3d m_prevFramePos{0.0f, 0.0f, 0.0f};
  std::uint8_t m_ItemFirstUse = 1;
  std::uint32_t m_ItemUseDelayTime = 0;
  std::uint32_t m_ItemUseStartTime = 0;
  SafePtr<Framework::Base> m_pDesiredItem;
  SafePtr<Framework::Base> m_pHUDItem;
  // The wheel slots of the inventory.
  InventoryManager m_inventoryManager;
  InventoryManager& GetInventoryManager() { return m_inventoryManager; }
  // The drawn weapon as a point nearby characters notice; until the
  // weapon interest point comes with the items, only whether it is up.
  void AddRevealedWeaponAsInterestPoint();
  void RemoveRevealedWeaponAsInterestPoint();
  SafePtr<InterestPoint> m_weaponInterestPoint;
  // The strafe quadrant (a PlayerStrafeMovement::Direction).
  int m_strafeDir = 0;
  // The item box: the HUD item, else the active item, with its ammunition;
  // each refresh is counted.
  void UpdateItemHUD() const;
  void UpdateReticuleHUD(Qmhud& hud, TargetInfo& box) const;
  mutable int m_itemHUDUpdates = 0;

  // Items: the pickups of health packs, money and film canisters (and any
  // other item, taken in hand), the desired item switched to, throws and
  // plants refilled from the inventory, one use per simulation millisecond,
  // the ammunition a gun execution needs, the aim and reticule bookkeeping.
  bool PickupItem(Item* item) override { return PickupItem(item, true); }
  bool PickupItem(Item* item, bool bIssueScoreEvents);
  void SetActiveItem(Item* item) override;
  void EquipItem(Item* item) override;
  void RemoveItem(Item* item) override;
  void RevealActiveItem() override;
  void ConcealActiveItem() override { ConcealActiveItem(false); }
  void ConcealActiveItem(bool bConcealHUDDisplay);
  void Disable() override;
  float GetFistModifier() const override;
  std::uint8_t GetActiveCombatAnimType() const override;
  void SetPreviouslyHeldItem(Item* item) { m_pPreviouslyHeldItem = item; }
  SafePtr<Framework::Base> m_pPreviouslyHeldItem;
  // Ammunition of every type to 99999 and the throwables' slots refilled.
  void GiveFullAmmo();
  // The held disposable attack item into the right hand.
  void AttachDisposableItem();
  void SwitchItem();
  void ThrowActiveItem() override;
  void ReplenishPlantItem();
  void EquipReplacement(int slot);
  // The receiver event of a phone call: the running phone machine lifts or
  // hangs up the receiver (nothing without one).
  void UsePhone();
  void UseActiveItem() override;
  bool HasAmmoReqForExecution(const Sentient* target) const;
  bool ShouldUseAimPos() const override;
  float GetReticuleElapsedShrinkTime() const override;
  void SetReticuleElapsedShrinkTime(float t) override;
  void ResetReticuleElapsedShrinkTime();
  void SetPassiveAimPos(const ZwV3d& pos) { m_PassiveAimPos = pos; }
  void GetPassiveAimPos(ZwV3d& out) const { out = m_PassiveAimPos; }
  void SetAimBracketPos(const ZwV3d& pos) { m_AimBracketPos = pos; }
  void GetAimBracketPos(ZwV3d& out) const { out = m_AimBracketPos; }
  std::uint32_t m_ReticuleShrinkStartTime = 0;
  float m_ReticuleTimeOffset = 0.0f;
  // The response team: up to four crew summoned for money once the charge
  // is full. The price is the score table's at the player's rank, else the
  // attribute's default.
  static constexpr std::uint32_t kResponseTeamPriceTable = 0xF1039CE2;
  static constexpr int kMaxResponseTeam = 4;
  bool CanSummonResponseTeamCrew() const;
  bool CanAffordResponseTeamCrew() const;
  float GetResponseTeamCrewPrice() const;
  void SummonResponseTeamCrew(bool spawnNow);
  void SpawnResponseTeamNPCs();
  // The i-th spawn id of the list the team's chooser picks; null for none.
  const Common::guid128_t* GetCrewSpawnGuid(int i);
  void HandleSpawnedCrew(CombatNPC* npc);
  void HandleCrewSpawnFailure() {}
  // The charge, the HUD's meter and the summonable flag, every Simulate.
  void UpdateResponseTeamCrew(unsigned int simTimeMSec, float dt);
  SafePtr<Framework::Base> m_pResponseTeamVehicle;
  SafePtr<Framework::Base> m_pPassiveTarget;
  ZwV3d m_PassiveAimPos{0.0f, 0.0f, 0.0f}, m_AimBracketPos{0.0f, 0.0f, 0.0f};
  SafePtr<Framework::Base> m_pFreeAimTarget;
  SafePtr<Framework::Base> m_pDisposableAttackItem;

  PlayerLowerBodyInfo m_LowerBodyInfo;
  PlayerGroundMovementInfo m_GroundMovementInfo;
  PlayerUpperBodyInfo m_UpperBodyInfo;
  PlayerF2FInfo m_F2FInfo;
  PlayerLogicalInfo m_LogicalInfo;
  PlayerCameraInfo m_CameraInfo;
  PlayerActionableInfo m_ActionableInfo;
  std::uint32_t m_lockedBribeAmount = 0;  // the bribe offered, locked in

  PXD::CEventId m_iMsgDisablePlayer, m_iMsgEnablePlayer, m_iMsgSaveAndRemoveInventory;
  PXD::CEventId m_iMsgRemoveInventory, m_iMsgRestoreInventory, m_advertiseForMicrophone;
  // The AI sound module's movement noise, which the player passes on as a
  // sound the characters hear unless he is crouched.
  PXD::CEventId m_iMsgAISoundMovement, m_iMsgAISound;
  // The mission module's quit, which ends the player's burning.
  PXD::CEventId m_iMsgMissionQuit;
  // The NPC manager's answers to the response team's spawn requests.
  PXD::CEventId m_iMsgManagedEntityCreated, m_iMsgManagedEntityCancelled;
  // The bribe prop the next bribe uses (0 to 6).
  int m_currentBribePropIndex = 0;

  // Saved in the same category as the player's own record.
  PlayerReputationTracker m_reputationTracker{1u};
  // Every hired response-team member is dismissed (wages due, scripts).
  void DismissResponseTeamCrew();
  Common::guid128_t m_modelGUID{0, 0, 0, 0};
  std::uint32_t m_modelStreamHandle = 0xFFFFFFFF;
  Common::guid128_t m_playerRCB_GUID{0, 0, 0, 0}, m_fatherModelGUID{0, 0, 0, 0}, m_fatherRCB_GUID{0, 0, 0, 0};
  int m_playerDisableCount = 0;
  std::uint32_t m_eventHashNames[kNumPlayerEvents] = {};
  std::uint32_t m_vibrationHashNames[kNumPlayerVibrations] = {};
  // Camera infos of the camera machine: chase, driving, targeting, melee,
  // wall cover, rail shooting, locked-on rail shooting, free aim.
  Common::guid128_t m_cameraInfoReferenceGUIDs[8] = {};
  float m_fDoorAudioFactor = 3.0f, m_fWindowAudioFactor = 2.0f;
  float m_boredTimer = 0.0f;
  Common::guid128_t m_ResponseTeamVehicleGUID{0, 0, 0, 0}, m_ResponseTeamNPCListGUID{0, 0, 0, 0};
  float m_ResponseTeamCrewThresholdTimer = 0.0f, m_ResponseTeamCrewThresholdPrice = 0.0f;
  float m_ResponseTeamCrewThresholdWages = 0.0f;
  // The three shake-camera infos the player owns (general, gun, melee).
  ShakeCameraInfo* m_pShakeCameraInfo = nullptr;
  ShakeCameraInfo* m_pGunShakeCameraModifier = nullptr;
  ShakeCameraInfo* m_pH2HShakeCameraModifier = nullptr;
  std::uint32_t m_gangsterDeathScoreEvent = 0x366E8F8A, m_gangsterStunScoreEvent = 0x0D326CA8;
  std::uint32_t m_lawDeathScoreEvent = 0xD63872B9, m_lawStunScoreEvent = 0x3856101B;
  std::uint32_t m_SloMoInitTime = 0, m_SloMoTotalTime = 0;
  float m_SloMoTimeScale = 0.0f;
  Common::guid128_t m_allWeaponsCheatGUIDs[11] = {};
  // The player's item id for an inventory slot (the invalid id past the 11).
  const Common::guid128_t& GetAllWeaponsCheatGUID(unsigned int slot) const {
    static const Common::guid128_t none;
    return slot < std::size(m_allWeaponsCheatGUIDs) ? m_allWeaponsCheatGUIDs[slot] : none;
  }
  Common::guid128_t m_bribePropGUIDList[7] = {};
  const Common::guid128_t& GetPrimaryPropGUID() const { return m_bribePropGUIDList[0]; }
  Common::guid128_t m_gunUpgradeCheatGUIDs[3][5] = {};  // levels 2, 3 and 4
  float m_lastCombatTime = 0.0f;
  int m_consequtiveAttackType = -1;
  float m_fMinPlayerRespawnHealth = 0.0f;
  PlayerProxyListener m_playerProxyListener;
  // What surrounds the player: nine 2.0 rays through the phantom, one per
  // direction, over four frames.
  EnvCollisionCache m_envCollisionCache;
  // The cache's directions with a hit when last reported.
  std::uint32_t m_envCacheReportedHits = 0;
  float m_fCrewHiredTime = 3.4028235e38f;
  float m_fCrewMaxOutOfRangeTimeLimit = 15.0f;
  float m_fCrewMaxOutOfRangeRangeDistSqred = 400.0f;
  float m_fCrewTeleportDistFromPlayer = 10.0f;
  float m_fActiveItemDrawnTimer = 0.0f, m_fActiveItemRevealTimer = 0.0f;
  float m_NearbyDisturbancePlayerRangeDistSqred = 900.0f, m_NearbyDisturbanceNPCRangeDistSqred = 400.0f;
  float m_NearbyDisturbanceMaxTime = 5.0f;
  ZwV3d m_LastNearbyDisturbanceLocation{0.0f, 0.0f, 0.0f};
  float m_LastNearbyDisturbanceTime = -1.0f;
  float m_fStrangleBreakerDamageAmount = 0.0f;
  std::uint32_t m_uStrangleBreakerTimeIntervalMS = 0;
  int m_lastTutorialMsgType = -1;
  SafePtr<Framework::Entity> m_lastTutorialMsgEntity;

  float m_BruiseAmount = 0.0f;
  float m_lastElectrocutionDamageTime = -1.0f;
  DamageOverTimeTracker<16> m_damageOverTimeTracker;
  float m_attackRecoveryPeriod[6] = {};
  int m_attackCounter[6] = {};
  std::uint32_t m_H2HUnlockedMoveBitfield = 0;
  SafePtr<Sentient> m_mostRecentGrabbee;
  std::uint32_t m_mostRecentGrabEndTime = 0;
  std::uint32_t m_uiTimeAtLastGunHit = 0xFFFFFFFFu;
  bool m_fatigueAudioPlaying = false;
  float m_fatigueSoundVolume = 0.0f;
  std::uint32_t m_hFatigueSound = 0;  // 0: none plays
  std::uint8_t m_bIsFirstFatigueSoundDone = 0;
  // The material type of the wall the player takes cover at (0: none).
  int m_wallCoverMaterialType = 0;
  // The character whose health the HUD shows instead of the player's.
  SafePtr<Sentient> m_pDefended;
  // The level's spawn point, where the player was placed.
  ZwMatrix m_spawnMatrix;
  PlayerTeleport m_playerTeleport;

 private:
  static void FatigueSoundStatus(std::uint32_t handle, Audio::TrackCallbackReason reason, void* context);
  std::uint32_t PlayFatigueSound(const char* name);
  void StopFatigueSound();
  void BuildEventHashTable();
  void BuildCtrlVibrationHashTable();
  void ReadPlayerSection(const PXD::CAttributePacket& packet);
  void RequestModel();
  bool HandleModelStreamEvent(PXD::CMsg& msg);
  // The controller manager while control is enabled, else null.
  ControllerManager* GatedControls() const;

  static inline LockedPortFn s_lockedPort = nullptr;

  PlayerRegistryEntry m_basePlayer;
  PXD::CEventId m_playerMessages[kNumPlayerMessages];
  PXD::CEventId m_notificationMessages[kNumNotificationMessages];
  bool m_configurationPushed = false;
};

// The player behind the player manager's first entry, or null.
Player* GetFirstPlayer();

// Where the player reports what it does and refuses (a channel named
// "Player"); the program attaches it to its log.
KZ::Core::Debug::Channel& PlayerReportChannel();

}  // namespace TULM::Modules

#pragma once
// The non-player character: a sentient built from its packet's NPC section,
// with its decision making, designer records resolved by instance id after
// spawning, a tether, target registration and a look-ahead phantom from its
// first frame, and the three passes of the live-object registry (pre-tick
// suspension test, tick, post-tick). Far from viewport 0's camera it sheds
// model, animation, collision and ticks, and asks the NPC manager for its
// model again when the camera comes near. Combat NPCs keep the combatant
// groups of the families; law officers answer their own interface. Its
// damage, death, drops and melee answers are in npc_damage.cpp; its
// face-to-face pressure, zone, weak spot and bribes in npc_f2f_pressure.cpp.
#include <cstdint>
#include <vector>

#include "foundation/hash.h"
#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "foundation/string.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/designer_controls/combat_behavior.h"
#include "modules/npc/designer_controls/f2f_pressure_settings.h"
#include "modules/npc/designer_controls/sell_item.h"
#include "modules/npc/melee_pattern.h"
#include "modules/npc/npc_action_request.h"
#include "modules/npc/wqt/npc_wqt_variables.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player_reputation_tracker.h"
#include "modules/scoring/money_ledger.h"
#include "modules/sentient/sentient.h"
#include "modules/weapons/pip_targeting_parameters.h"
#include "modules/weapons/targeting_manager.h"

class hkAabbPhantom;

namespace TULM::AISound {
struct AISoundData;
}
namespace TULM::Vehicles {
class WhiteboxCar;
class AICarBehavior;
}

namespace TULM::Modules {

class NPCDialogManager;
class NPCStateMachine;
struct DialogTree;
class Door;
class CombatNPC;
class NPCActionRequestData;
struct ApplyPlayerInViewPressureData;
class Player;
class Knowledge;
class IPerception;
class ScoreContext;

class NPC : public Sentient {
 public:
  using Action = NPCDecisionMaking::Action;
  using Stimulus = NPCDecisionMaking::Stimulus;
  using EntityOrInterestingObject = NPCDecisionMaking::EntityOrInterestingObject;

  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("NPC");
  static constexpr std::uint32_t kPedestrianProxyClassId = Common::HashString_SDBM("PedestrianProxy");
  static constexpr std::uint32_t kPedestrianStateMachineId = 0x4DE8953A;
  static constexpr int kInventoryCapacity = 3;
  // The idle tree every NPC runs until its kind's root machine comes.
  static constexpr const char* kIdleTableName = "npcIdleStateTable";
  // While false the live-object registry runs none of the NPC passes.
  static inline bool s_bThink = true;
  static constexpr float c_fSubmissionMin = 0.0f;
  static constexpr float c_fSubmissionMax = 100.0f;
  static constexpr float PRESSURE_DIFFERENCE_TO_IGNORE_MOBSTERS = 0.8f;
  static constexpr float HEIGHT_OFFSET = 1.1f;
  static constexpr float CLIPPING_DISTANCE_SQUARED = 1.0f;
  static constexpr std::uint32_t MAX_AVOIDSTREET_TIME = 2000;
  // Suspension distances, squared: interior, then exterior.
  static constexpr float kInteriorEnableDistanceSq = 900.0f;
  static constexpr float kEnableDistanceSq = 3600.0f;
  static constexpr float kInteriorDisableDistanceSq = 1600.0f;
  static constexpr float kDisableDistanceSq = 6400.0f;
  // Below this height an NPC is deleted.
  static constexpr float kDeleteHeight = -200.0f;
  // The look-ahead box's corners in the NPC's frame.
  static const ZwV3d kLookaheadPhantomBox[8];

  // Designer flags (m_PXDflags).
  static constexpr std::uint32_t kPXDFemale = 0x1;
  static constexpr std::uint32_t kPXDKeepBody = 0x8;
  static constexpr std::uint32_t kPXDTethered = 0x10;
  static constexpr std::uint32_t kPXDHouseNPC = 0x100;
  static constexpr std::uint32_t kPXDNeverSuspend = 0x400;
  static constexpr std::uint32_t kPXDAltCollisionFilter = 0x4000;
  static constexpr std::uint32_t kPXDCannotBeBribed = 0x80000;
  // Run-time flags (m_flags).
  static constexpr std::uint32_t kFlagFirstFrameDone = 0x1;
  static constexpr std::uint32_t kFlagProxySpawned = 0x2;
  static constexpr std::uint32_t kFlagTouched = 0x4;
  static constexpr std::uint32_t kFlagTargetCacheStale = 0x8;
  static constexpr std::uint32_t kFlagNoGraphNode = 0x10;
  static constexpr std::uint32_t kFlagResetGraph = 0x20;
  static constexpr std::uint32_t kFlagDesignerSwitch = 0x40;
  static constexpr std::uint32_t kFlagAvoidStreet = 0x80;
  static constexpr std::uint32_t kFlagTouchedThisFrame = 0x200;
  static constexpr std::uint32_t kFlagDisarmed = 0x800;
  // Set at a combat NPC's post-spawn when its graph carries the patrol flag
  // (cleared for pedestrians): the NPC patrols its graph, and its knowledge
  // keeps the disturbances it hears to search them out.
  static constexpr std::uint32_t kFlagPatrolGraph = 0x1000;
  static constexpr std::uint16_t kGraphFlagPatrol = 0x2;
  static constexpr std::uint32_t kFlagRacketBag = 0x40000;
  // Killed in the car it sat in (the car's explosion): no corpse is made, the
  // NPC is deleted instead.
  static constexpr std::uint32_t kFlagKilledInVehicle = 0x01000000;
  // Turns on the player once out of the car it sat in (set by the chase
  // car's brain as it lets its occupants out).
  static constexpr std::uint32_t kFlagRespondOnVehicleExit = 0x00800000;
  static constexpr std::uint32_t kFlagSuspended = 0x02000000;
  static constexpr std::uint32_t kFlagUnsuspending = 0x04000000;
  static constexpr std::uint32_t kFlagInterior = 0x40000000;
  // Run-time flags (m_flags2).
  static constexpr std::uint32_t kFlags2InteriorType3 = 0x80;
  static constexpr std::uint32_t kFlags2HiddenByCamera = 0x100;
  static constexpr std::uint32_t kFlags2HostileOption1 = 0x4000;
  static constexpr std::uint32_t kFlags2HostileOption2 = 0x8000;
  static constexpr std::uint32_t kFlags2DueForRemoval = 0x00200000;
  static constexpr std::uint32_t kFlags2MaySpawnAlert = 0x00400000;
  static constexpr std::uint32_t kFlags2LookingForTaxi = 0x01000000;
  static constexpr std::uint32_t kFlags2CannotBeExecuted = 0x02000000;
  static constexpr std::uint32_t kFlags2QuickRespawn = 0x08000000;
  // Character flags of the sentient the tick clears.
  static constexpr std::uint32_t kCharMovementBlocked = 0x01000000;
  static constexpr std::uint32_t kCharStrafeForbidden = 0x20000000;
  // The sentient behaviour flag that keeps a character shown near the
  // camera (word 1, bit 0x20: in a face-to-face conversation).
  static constexpr int kBehaviorKeepVisible = 37;
  static constexpr int kBehaviorInCover = 16;
  // The character proxy's ray-cast bit.
  static constexpr std::uint32_t kProxyRaycastCharacter = 0x80;

  // Commands of the NPC section (table 1 and the overrideable table 2).
  enum Command : std::uint32_t {
    kCmdCreatePriority = 0,
    kCmdGraphID = 2,
    kCmdPutInSubmissionZone = 3,
    kCmdSubmissionMin = 4,
    kCmdSubmissionMax = 5,
    kCmdF2FCategory = 6,
    kCmdReputationChatterProbability = 7,
    kCmdDialogTreeStream = 8,
    kCmdDialogBroadcastRadius = 9,
    kCmdSellableItem = 10,
    kCmdBribeAmountNeeded = 11,
    kCmdPXDFlags = 12,
    kCmdCannotBeExecuted = 13,
    kCmdMaySpawnAlert = 14,
    kCmdTetherRadius = 15,
    kCmdAvoidProbability = 16,
    kCmdOgleProbability = 17,
    kCmdPairedAmbientAnimProbability = 18,
    kCmdCombatBehavior = 19,
    kCmdGroupName = 20,
    kCmdF2FPressureSettings = 21,
    kCmdPipTargetingParameters = 22,
    kCmdInitItem = 23,
    kCmdRewardItem = 24,
    kCmdLivingWorldProp = 25,
    kCmdDeathVFX = 26,
    kCmdBuilding = 27,
    kCmdHudStringID = 28,
    kCmdCashItem = 29,
    kCmdCashProbability = 30,
    kCmdCashMin = 31,
    kCmdCashMax = 32,
    kCmdHealthItem = 33,
    kCmdHealthProbability = 34,
    kCmdHealthMin = 35,
    kCmdHealthMax = 36,
    kCmdSurrenderTarget = 37,
    kCmdTauntTarget = 38,
    kCmdF2FSuccessTarget = 39,
    kCmdF2FCompleteTarget = 44,
    kCmdDamageModifier0 = 45,
    kCmdGraphTargetType = 50,
    kCmdGraphTargetEntity = 51,
    kCmdGraphRandomTurn = 52,
    kCmdDesignerSwitch = 53,
    kCmdDecisionTable = 54,
    kCmdMotive0 = 55,
    kCmdMotiveWeight0 = 60,
    kCmdGunfireReactTarget = 65,
    kCmdSeeWeaponStimuliTarget = 72,
    kCmdFirstTimeDamagedScoreEvent = 73,
    kCmdHudIndicatorType = 74,
    kCmdHostility = 75,
  };
  // Values of command 50 (GraphAttribute_TargetType).
  enum GraphAttribute_TargetType : int {
    TARGET_TYPE_ATTRIBUTE__RANDOM = 0,
    TARGET_TYPE_ATTRIBUTE__SEEK_ENTITY = 1,
    TARGET_TYPE_ATTRIBUTE__AVOID_ENTITY = 2,
  };

  explicit NPC(const PXD::CAttributePacket& packet, std::uint16_t linkPriority = 0);
  ~NPC() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  NPC(const NPC&) = delete;
  NPC& operator=(const NPC&) = delete;

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void InitStateMachine() override;
  // With an NPC root machine the sequence interrupts it; without one its id
  // is queued and the sequence takes the character at the next proxy pass.
  void SpawnScriptedSMChild(ScriptedSequence* seq, bool triggered) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleAttributesFromProxy(const PXD::CAttributePacket& packet) override;
  void HandleOverrideableAttributes(const PXD::CAttributePacket& packet, bool fromPedestrianProxy);
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;

  // Lifecycle.
  void PostSpawnInitialize();
  virtual bool IsProtectorate(const Framework::Entity&) const { return false; }
  // Empty hook of the first frame.
  virtual void Init() {}
  // Looked for every tick; the kinds with chatter friends answer it.
  virtual void CheckForNearbyChatterFriends() {}
  void InitFirstFrame();
  void Suspend();
  void UnSuspend();
  // The NPC manager's answers to an unsuspension.
  void FinishUnSuspend();
  static void NPCPreTick(Framework::Base& object);
  static void NPCTick(Framework::Base& object);
  static void NPCPostTick(Framework::Base& object);
  void NPCPreTick();
  void NPCTick(float dt);
  void NPCPostTick();
  float GetEnableDistanceSquared() const {
    return (m_flags & kFlagInterior) != 0 ? kInteriorEnableDistanceSq : kEnableDistanceSq;
  }
  float GetDisableDistanceSquared() const {
    return (m_flags & kFlagInterior) != 0 ? kInteriorDisableDistanceSq : kDisableDistanceSq;
  }
  bool IsSuspended() const { return (m_flags & kFlagSuspended) != 0; }
  // The registry service of the kind's state machines (pedestrians 6,
  // gangsters 7, law officers 8).
  virtual unsigned int GetStateMachineService() const;
  void RegisterNPCAsTarget();
  void RemoveNPCAsTarget();
  bool IsRegisteredAsTarget() const { return m_pTargetRecord.Get() != nullptr; }
  void UseRaycastCollision(bool on);
  // The look-ahead box, made or moved in front of the NPC and put in the
  // physics world; taken out of it again.
  void UpdateLookaheadPhantom();
  void MoveLookaheadPhantom();
  void ActivateLookaheadPhantom();
  void DeactivateLookaheadPhantom();

  // Data.
  void SetNPCProperty(std::uint32_t property, std::uint32_t value) {
    if (property < 3) m_properties[property] = value;
  }
  bool IsHouseNPC() const { return m_homeBuilding.Get() != nullptr; }
  Framework::Entity* GetParentBuilding() const { return m_homeBuilding.Get(); }
  void SetParentBuilding(Framework::Entity* building) { m_homeBuilding = building; }
  // At post-spawn: the building named by m_buildingGUID becomes the home
  // building, and with designer flag 0x100 the NPC its owner.
  void BindToBuilding();
  bool WithInTetherRegion(const ZwV3d& point) const;
  virtual ZwV3d GetTetherPosition() const { return m_tetherPoint; }
  bool HasItems() const;
  const PipTargetingParameters* GetPipTargetingParameters() const { return m_pPipTargetingParameters.Get(); }
  // The pedestrian graph reset (hard: the node is dropped as well).
  void ResetPedestrianGraph(bool hard);

  // Run-time flags; bit 0x80000000 lets a strangled character break free.
  static constexpr std::uint32_t kFlagStrangleBreakable = 0x80000000u;
  std::uint32_t m_flags = 0;
  // How the character was killed: 64 bits in two words, as numbered (word 0
  // bit 0x10: a forward slam, 0x20: a side slam).
  std::uint32_t m_executionFlags[2] = {};
  int m_numConsecutiveIdenticalAttacks = 0;
  std::uint32_t m_numConsecutiveQuickAttacks = 0;
  std::int32_t m_lastConsecutiveIdenticalAttackType = -1;
  // Motives, stimuli and the current action.
  NPCDecisionMaking::NPCDecisionMaking m_decisionMaking;
  // What the root machine asks of its NPC.
  virtual void HandleAction(NPCDecisionMaking::Action, NPCDecisionMaking::EntityOrInterestingObject&, float,
                            NPCDecisionMaking::Stimulus, bool /*force*/, bool) {}
  virtual bool IsCombatNPC() const { return false; }

  // --- Actions, items, vehicles, dialog tree, HUD indicator, animations ---
  // Whether decision making's proposed action can be taken now.
  virtual bool EvaluateDecisionForNewAction(Action action, EntityOrInterestingObject& target, float timeLimit,
                                            Stimulus stimulus);
  // A designer's or a script's request: an action or a flag change.
  virtual void HandleActionRequestEvent(NPCActionRequestData* data);
  // The root machine when it is an NPC machine (the kinds' roots), else null.
  virtual NPCStateMachine* GetNPCStateMachine(StateMachineSys::StateMachineTree* tree);
  virtual void ExitVehicle();
  virtual void ResetCombat();
  virtual bool ChaseableTarget(const Framework::Entity& e) const;
  // Within the home building's radius, measured horizontally.
  virtual bool ChaseablePoint(const ZwV3d* p) const;
  virtual bool ValidCombat(const Framework::Entity& e);
  virtual std::uint32_t GetRunAnim() const;
  virtual std::uint32_t GetWalkAnim() const;
  virtual std::uint32_t GetSlowWalkAnim() const;
  virtual std::uint32_t GetToughWalkAnim() const;
  virtual std::uint32_t GetIdleAnim() const;
  virtual std::uint32_t GetRunCowerAnim() const;
  // Movement into a wall is cut when a combat NPC's step would hit it.
  void ApplyGameMovement() override;
  void SetPosture(std::int8_t posture) override;
  bool PickupItem(Item* item) override;
  void SetActiveItem(Item* item) override;
  void EquipItem(Item* item) override;
  void RevealActiveItem() override;
  void ConcealActiveItem() override;
  // The first carried item held in both hands that is a melee weapon, or null.
  Item* HasMeleeWeapon() const;
  bool SetEmotionFromFlag(std::uint32_t flag, bool force) override;
  void Enable() override;
  void Disable() override;
  // Seated: the proxy keeps to triggers and the overhead effect goes.
  void EnterVehicle(Vehicles::WhiteboxCar* car, bool seated);
  bool DecideOutOfCombat(Framework::Entity* target);
  bool BroadlyInCombat() const;
  bool F2FCombatBlocked(Framework::Entity* e) const;
  bool IsTargetPlayerAndIsPlayerBeingArrested(Framework::Entity* e) const;
  bool IsNearEdgeOfTether() const;
  // The cached distance and angle to m_EOITarget, refreshed once a frame.
  float GetDistanceToTarget();
  float GetRelativeAngleToTarget();
  void UpdateTargetInfo();
  void SetCrouching(bool crouch) { SetPosture(crouch ? 4 : 0); }
  Item* SpawnAndEquipItem(const guid128_t& id);
  // The dialog tree: its stream name, loaded on request through the tree
  // manager, which answers with the two notifications.
  void SetDialogTree(const char* streamName);
  bool HasDialogTree() const { return !m_dialogTreeStreamName.empty(); }
  void RequestDialogTreeLoad(bool lock);
  void RequestDialogTreeUnload();
  void UnlockDialogTree();
  void DialogTreeLoadedNotification(DialogTree* tree, const char* name);
  void DialogTreeUnloadedNotification();
  // The overhead indicator of a kind (0 to 6); enabling shows the stored
  // kind again, disabling kills the effect but keeps kind and active bit.
  void ActivateHudIndicator(std::uint32_t kind);
  // The effect a kind shows over the NPC now; null for none.
  const char* GetHudIndicatorEffectName(std::uint32_t kind) const;
  void EnableHudIndicator();
  void DisableHudIndicator();
  bool IsPlayerHigherEqualRank(const Player* player) const;
  float GetReputationLevel(PlayerReputationTracker::ReputationType& type);
  void UpdateAnimationForIdleState();
  std::uint32_t GetRandomThreateningAnimationName() const;
  void AdjustPedestrianBehavior();
  // Character flags, behaviour flags and bits the operations above use.
  static constexpr std::uint32_t kCharForceKneel = 0x8080;
  static constexpr std::uint32_t kCharFightOnlyByPlayer = 0x00800000;
  static constexpr std::uint32_t kCharInVehicle = 0x08000000;
  static constexpr std::uint32_t kPXDPlainWalk = 0x2000;
  static constexpr std::uint32_t kPXDChaseOutside = 0x10000;
  static constexpr std::uint32_t kPXDIgnoreDamage = 0x00200000;
  static constexpr std::uint32_t kPXDKeepHudIndicator = 0x02000000;
  static constexpr std::uint32_t kFlagLeavingVehicle = 0x2000;
  static constexpr std::uint32_t kFlagSubmitted = 0x20000000;
  static constexpr std::uint32_t kFlags2PickUpBeforeDraw = 0x20000;
  static constexpr std::uint32_t kFlags2NoOwnDeathAnim = 0x04000000;
  static constexpr std::uint32_t kScoreValueRankOne = 0x7589BA59;
  // --- Face-to-face categories, pressure, the submission zone and bribes
  // (npc_f2f_pressure.cpp) ---
  static bool CanF2FCategoryBroadcast(std::uint32_t word) { return (word & kF2FCatBroadcast) != 0; }
  bool CanF2FCategoryBroadcast() const { return CanF2FCategoryBroadcast(GetF2FCategory()); }
  static bool IsF2FCategoryBribeable(std::uint32_t word) { return (word & kF2FCatBribeable) != 0; }
  static bool IsF2FCategoryBreakable(std::uint32_t word) { return (word & kF2FCatBreakable) != 0; }
  static constexpr std::uint32_t kF2FCatBroadcast = 0xFCFD9E00;
  static constexpr std::uint32_t kF2FCatPressureMeter = 0x20318000;
  static constexpr std::uint32_t kF2FCatPassiveMeter = 0x20210000;
  static constexpr std::uint32_t kF2FCatWeakSpot = 0x20218000;
  static constexpr std::uint32_t kF2FCatMobWarBribe = 0x400;
  static constexpr std::uint32_t kF2FCatPoliceOfficer = 0x800;
  static constexpr std::uint32_t kF2FCatWorkedWithExempt = 0x1000;
  static constexpr std::uint32_t kF2FCatPoliceChief = 0x80000;
  static constexpr std::uint32_t kF2FCatRacket = 0x200000;
  static constexpr std::uint32_t kF2FCatDetective = 0x10000000;
  static constexpr std::uint32_t kF2FCatBusiness = 0x60010000;
  static constexpr std::uint32_t kF2FCatBusinessOrRacket = 0x60210000;
  static constexpr std::uint32_t kF2FCatNoIncome = 0x40000000;
  static constexpr std::uint32_t kFlags2WeakSpotReaction = 0x40000;
  static constexpr std::uint32_t kPXDIgnorePressure = 0x20;
  static constexpr int kBehaviorPlayF2FAnim = 36;
  static constexpr int kBehaviorInF2F = 37;
  static constexpr float PRESSURE_CHATTER_SUPPRESSION_TIME = 5.0f;
  static constexpr float kPressureEpsilon = 1.1920929e-07f;
  void SetPressure(float value);
  void SetInitialPressure(float value);
  bool IsInSubmissionZone() const;
  bool IsBelowSubmissionZone() const;
  bool IsAboveSubmissionZone() const;
  bool IsNearSubmissionZone() const;
  float GetSubmissionMin() const;
  float GetSubmissionMax() const;
  // Called by the dialogue's variables.
  void PutInSubmissionZone();
  void SqueezeLowerSubmissionThreshold();
  void SqueezeUpperSubmissionThreshold();
  void InitializePressure(bool direct);
  void UpdateDelayedPressure(float dt);
  float GetF2FSuccessMultiplier(bool current) const;
  void SuppressPressureChatterTemporarily();
  void WeakSpotFound();
  void SetRacketBagWorth(std::uint32_t worth) { m_uiRacketBagDropAmount = worth; }
  void BribeDetectiveSuccess();
  void SetF2FSuccessTarget(const char* name);
  std::uint32_t GetShieldsBribeWouldRemove() const;
  void ExtortBusinessSuccess();
  std::uint32_t GetMoneyEarnedFromF2FBusiness(bool useCurrent) const;
  // Its pressure tuning, or null; the NPCs' own data gives none yet, a
  // level or test may set one.
  const F2FPressureSettings* GetF2FPressureSettings() const { return m_pF2FPressureSettings.Get(); }
  SafePtr<F2FPressureSettings> m_pF2FPressureSettings;
  DialogTree* m_pDialogTree = nullptr;
  String m_dialogTreeStreamName;
  // The bit of a face-to-face category number: category c (1 to 32) is bit
  // c - 1; 0 and numbers past 32 give no bit.
  static std::uint32_t ConvertF2FCatToBit(std::uint32_t category) {
    return category >= 1 && category <= 32 ? 1u << (category - 1) : 0u;
  }
  void IncreasePressure(float value, bool direct, bool sendPressureStimulus);
  void DecreasePressure(float value, bool direct);
  // Finds the weak spot when the kind of pressure matches it.
  void TestWeakSpot(int weakSpotType);
  static constexpr std::uint32_t kF2FCatPressureChatter = 0x20010000;
  bool CanPlayPressureChatter() const;
  // Frames in which the player's lock told this NPC it is targeted.
  int m_framesTargetedByPlayer = 0;

  // Face-to-face categories: property 0 holds one category bit.
  static constexpr std::uint32_t kF2FCatBribeable = 0x18280E00;
  static constexpr std::uint32_t kF2FCatAlwaysException = 0x0400003F;
  static constexpr std::uint32_t kF2FCatExceptionWhenPressured = 0x00080800;
  // Designer flag: the face-to-face action shows its plain prompt.
  static constexpr std::uint32_t kPXDFlagPlainF2FPrompt = 0x01000000;
  std::uint32_t GetF2FCategory() const { return m_properties[0]; }
  bool IsF2FCategoryBribeable() const { return (GetF2FCategory() & kF2FCatBribeable) != 0; }
  static constexpr std::uint32_t kF2FCatBreakable = 0xA0798E00;
  bool IsF2FCategoryBreakable() const { return (GetF2FCategory() & kF2FCatBreakable) != 0; }
  // The player's respect (0.0 without a score) and its maximum (50.0).
  static float GetPlayerRespectLevel();
  static float GetMaxRespectLevel();
  // Pressure risen above where it started.
  bool IsPressured() const { return m_pressure - m_initialPressure > 1.1920929e-07f; }
  bool IsF2Fexception() const;
  // The money a bribe costs, a multiple of 5; `lock` keeps a mob-war
  // amount offered.
  std::uint32_t GetBribeAmount(bool lock) const;
  // The text ids of the persuasion and intimidation choices of a category
  // word; 0 for none.
  static std::uint32_t LookupF2FCategoryPersuasionText(std::uint32_t word);
  static std::uint32_t LookupF2FCategoryIntimidationText(std::uint32_t word);
  // The prompt text id of the face-to-face action on this NPC.
  static std::uint32_t LookupF2FCategoryActionButtonName(const NPC* npc);

  // Designer flags: 0x20 marks a thrown character, whom the player's blows
  // do not bruise.
  static constexpr std::uint32_t kPXDFlagThrown = 0x20;
  // Run-time flags: bit 15 is cleared when this character hurts the living
  // player (its decision making reads it once it arrives).
  static constexpr std::uint32_t kFlags2HurtPlayerClears = 1u << 15;
  Flags32 m_PXDflags;
  std::uint32_t m_flags2 = 0;

  NPC_WQTVariables m_WQTVariables;
  float m_pressure = 0.0f;
  float m_initialPressure = 0.0f;
  // Every pressure change and weak-spot test asked of this NPC, newest last
  // (what the player's moves asked, whether or not it counted).
  std::vector<float> m_pressureChanges;
  std::vector<int> m_weakSpotTests;
  guid128_t m_livingWorldPropId{0, 0, 0, 0};

  // What the HUD's target panel reads of a character. Until the NPCs' own
  // data arrives these are plain values the level or a test sets.
  static constexpr std::uint32_t kFlags2WeakSpotFound = 0x800;
  // The behaviour flag that keeps the pressure meter off this character.
  static constexpr int kBehaviorHidePressureMeter = 52;
  // The name the HUD shows: the text of the NPC's HUD string, or without
  // one a name generated for its family and gender, made on first use.
  const String& GetHudDisplayName() const;
  bool ShouldDisplayPressureMeter() const;
  bool ShouldDisplayPassivePressureMeter() const;
  // Within this radius its dialog manager counts the player as in range of
  // its broadcast.
  float m_fDialogBroadcastRadius = 4.0f;
  // The submission zone in force: the placed one, widened or narrowed by
  // respect when the score document says so.
  void GetAdjustedSubmissionZone(float& low, float& high) const;
  int GetWeakSpotType() const;
  // An officer (family 9) standing in a neighbourhood that is bribed, unless
  // the designer says he cannot be bribed.
  bool IsBribed() const;
  // The chance (percent) of reputation chatter, and when the last was said
  // (simulation milliseconds, 0 for never).
  std::uint32_t m_reputationChatterProbability = 0;
  std::uint32_t m_lastReputationChatterTime = 0;
  // Its face-to-face dialogue manager: the one it owns unless a level or a
  // test points it at another.
  NPCDialogManager* m_pDialogManager = nullptr;
  NPCDialogManager* m_pOwnDialogManager = nullptr;
  // The face-to-face outcome messages, each sent with the NPC as data.
  PXD::CEventId m_faceToFaceSuccessTarget;
  PXD::CEventId m_faceToFaceFailureIntimidatedTarget;
  PXD::CEventId m_faceToFaceFailureNegotiatedTarget;
  PXD::CEventId m_abovePressureThresholdTarget;
  PXD::CEventId m_faceToFaceCompleteTarget;
  PXD::CEventId m_faceToFaceInitiatedTarget;
  // Face-to-face payouts, fired by the dialogue; each call is also counted.
  void RewardPlayerForF2FSuccess();
  void BribeOfficerSuccess();
  void BribePoliceChiefSuccess();
  void DebitPlayerAccount();
  struct Payouts {
    int reward = 0;
    int bribeOfficer = 0;
    int bribePoliceChief = 0;
    int debit = 0;
  } m_payouts;
  // The overhead indicator's effect.
  Fulgor::VFXHandle m_myHudIndicator;
  // The car the character dives away from (the root machine's target too).
  SafePtr<Framework::Entity> m_pVehicleDodgeObject;
  std::uint8_t m_hudIndicatorActive = 0;
  // Property bits of word 0 that dialogue events read.
  static constexpr std::uint32_t kPropertyBribeOfficer = 0x800;
  static constexpr std::uint32_t kPropertyPoliceChief = 0x80000;
  mutable String m_hudDisplayName;
  bool m_pressureMeterShownOnce = false;
  float m_submissionThresholdMin = c_fSubmissionMin;
  float m_submissionThresholdMax = c_fSubmissionMax;

  // The rest of the data model, in the order of its description.
  Knowledge* m_pKnowledge = nullptr;
  IPerception* m_pPerception = nullptr;
  std::uint32_t m_bribeAmountNeeded = 0;
  std::uint32_t m_lastMovementBlockedTime = 0;
  String m_hudName;
  std::uint32_t m_hudStringID = 0;
  guid128_t m_GraphID{0, 0, 0, 0};
  float m_directPressure = 0.0f;
  float m_indirectPressure = 0.0f;
  float m_delayedPressure = 0.0f;
  float m_damageModifiers[5] = {};
  std::int32_t m_currentDamageLocation = -1;
  float m_avoidProbability = 0.0f;
  float m_ogleProbability = 0.0f;
  float m_pairedAmbientAnimProbability = 0.0f;
  PXD::CEventId m_putInSubmissionZone;
  PXD::CEventId m_surrenderTarget;
  PXD::CEventId m_tauntTarget;
  PXD::CEventId m_healthBelowFiftyPercent;
  PXD::CEventId m_seePlayerFirstTime;
  float m_lastCollidedTime = 0.0f;
  SafePtr<CombatBehavior> m_pCombatBehavior;
  SafePtr<SellItem> m_pSellableItem;
  SafePtr<PipTargetingParameters> m_pPipTargetingParameters;
  guid128_t m_combatBehaviorGUID{0, 0, 0, 0};
  guid128_t m_f2fPressureSettingsGUID{0, 0, 0, 0};
  guid128_t m_pipTargetingParametersGUID{0, 0, 0, 0};
  guid128_t m_sellableItemGUID{0, 0, 0, 0};
  float m_distanceToTarget = 0.0f;
  float m_relativeAngleToTarget = 0.0f;
  std::uint32_t m_lastGatherTime = 0;
  std::uint32_t m_lastAvoidStreetTime = 0;
  float m_recoverFromDisarmTime = 0.0f;
  guid128_t m_initItemGUID{0, 0, 0, 0};
  guid128_t m_rewardItemGUID{0, 0, 0, 0};
  guid128_t m_cashItemGUID{0, 0, 0, 0};
  guid128_t m_healthItemGUID{0, 0, 0, 0};
  guid128_t m_decisionTableGUID{0, 0, 0, 0};
  float m_cashDropProbability = 0.0f;
  std::uint32_t m_cashMinDropAmount = 0;
  std::uint32_t m_cashMaxDropAmount = 0;
  float m_healthDropProbability = 0.0f;
  std::uint32_t m_healthMinDropAmount = 0;
  std::uint32_t m_healthMaxDropAmount = 0;
  std::uint32_t m_groupID = 0xFFFFFFFF;
  hkAabbPhantom* m_pLookaheadPhantom = nullptr;
  float m_tetherDistanceSqred = 0.0f;
  ZwV3d m_tetherPoint{0.0f, 0.0f, 0.0f};
  ZwV3d m_recoverPoint{0.0f, 0.0f, 0.0f};
  Fulgor::VFXGUID m_deathVFXEffect;
  float m_beMercifulUntilTime = 0.0f;
  PXD::CEventId m_gunfireReactTarget;
  PXD::CEventId m_damageAnyReactTarget;
  PXD::CEventId m_damageGunReactTarget;
  PXD::CEventId m_damageNonGunReactTarget;
  PXD::CEventId m_seeFightingStimuliTarget;
  PXD::CEventId m_seeWeaponStimuliTarget;
  std::uint32_t m_firstTimeDamagedScoreEvent = 0;
  std::uint32_t m_hudIndicatorType = 0;
  guid128_t m_buildingGUID{0, 0, 0, 0};
  guid128_t m_modelGuid{0, 0, 0, 0};
  guid128_t m_rcbGuid{0, 0, 0, 0};
  CreationPriority m_createPriority = kPriorityMedium;
  std::uint32_t m_suspendedAnimation = 0;
  SafePtr<Framework::Entity> m_homeBuilding;
  std::uint32_t m_uiRacketBagDropAmount = 0;
  float m_lastPressureChatterSuppressionRequest = -1.0f;
  float m_lastOnFireStimulusSent = -1.0f;
  // The target record handed out by the targeting manager while registered.
  SafePtr<RegisteredTarget> m_pTargetRecord;
  // Counter of the three visibility points (0, 1, 2).
  std::uint32_t m_visibilityPointCounter = 0;
  // Time of the last move into cover (ms), read by the visibility width.
  std::uint32_t m_lastCoverTime = 0;

  // Damage, death, disarm, drops and execution scoring (npc_damage.cpp).
  void ProcessDamage(std::uint32_t time, WeaponUtils::DamageData& d) override;
  void TriggerDeathTarget() override;
  void TriggerStunTarget() override;
  float GetStunTime() const override;
  float GetKneelTime() const override;
  float GetKOTime() const override;
  float GetGrabEscapeTime() const override;
  float GetStrangleEscapeTime() const override;
  bool CanBeExecuted(bool bNeckSnap) const override;
  bool ShouldICounter() override;
  virtual void CombatStun();
  void TakeHitChatter(std::uint32_t firstFlag, std::uint32_t firstChatter, std::uint32_t againFlag,
                      std::uint32_t hurtChatter, std::uint32_t healthyChatter, std::uint32_t fleeChatter);
  void SetNPCDamageLocation(WeaponUtils::DamageData& d);
  void DiscardWeapon(int meleeDrops, int firearmDrops, float clipFraction);
  void DiscardWeaponForDisarm(WeaponUtils::DamageData& d, bool byMelee);
  void DiscardInventoryForDeath();
  void RandomDrop(const guid128_t& item, float probability, int min, int max);
  void SpawnCorpseAndInActive();
  float GetKneesShotOffTime() const;
  void IssueGangsterKilledScoreEvents(const ScoreContext& context);
  void ProcessGangsterExecutionFlagsForScoring();
  void ProcessInnocentExecutionFlagsForScoring();
  void ProcessLawExecutionFlagsForScoring();
  void PlayerKilledNPCReputation(Player* player);

  // Message ids the class owns; RegisterNPCEvents registers them once.
  static PXD::CEventId iMsgAvoidStreetEvent;
  static PXD::CEventId iMsgNPCActionRequest;
  static PXD::CEventId iMsgSendStimulusHearPressure;
  static PXD::CEventId iMsgPressureNearSubmissionZone;
  static PXD::CEventId iMsgPressureInSubmissionZone;
  static PXD::CEventId iMsgPressureAboveSubmissionZone;
  static PXD::CEventId iMsgApplyPlayerInViewPressure;
  static PXD::CEventId iMsgHearDamageEvent;
  static PXD::CEventId iMsgHearHijackEvent;
  static PXD::CEventId iMsgHitByCarEvent;
  static PXD::CEventId iMsgSeeDeathEvent;
  static PXD::CEventId iMsgHearCarEvent;
  static PXD::CEventId iMsgPoliceBribed;
  static PXD::CEventId iMsgMerchantNPCH2HDamagedByPlayer;
  static PXD::CEventId iMsgFuelTruckExploded;
  static PXD::CEventId iMsgAttractEvent;
  // Registered again by every NPC.
  PXD::CEventId iMsgVoxPlayWQT;

  // ---------------------------------------------------------------------------
  // Senses and event handling (npc_senses.cpp): news from messages, the
  // look-ahead phantom and collisions becomes stimuli, chatter and the
  // designer's messages.
  static constexpr std::uint32_t kFlagSeenPlayer = 0x80000000u;
  static constexpr std::uint32_t kFlagRacketTruckThug = 0x08000000u;
  static constexpr std::uint32_t kFlags2SeenBombFirstTime = 0x1;
  static constexpr std::uint32_t kFlags2SeenGunFirstTime = 0x2;
  static constexpr std::uint32_t kFlags2TruckChaseTriggered = 0x1000;
  static constexpr std::uint32_t kFlags2RacketPayoffDone = 0x10000;
  // The Sentient behaviour flag the pedestrian machine reads after a door
  // was opened (word 1, bit 0x800).
  static constexpr int kBehaviorOpenedDoor = 43;
  // The family the NPC acts for (a worker: its building's controller).
  FamilyType GetEffectiveFamily(bool useNeighborhoodControllerForInnocentsAndLaw) const;
  // Sight.
  virtual void HandleEntitySighting(Framework::Entity* entity);
  bool EntityIsValidDoor(Framework::Entity* entity) const;
  virtual void HandleDoorSighting(Door* door);
  void HandleSentientSighting(Sentient* s);
  void HandleNPCSighting(NPC* npc);
  void HandlePlayerWeaponSighting(Player* player);
  void HandlePlayerPressurePointTargeting(Player* player);
  void HandleCombatNPCWeaponSighting(CombatNPC* npc);
  void HandleSeeFight(Sentient* a, Sentient* b);
  void HandleSeeDeathEvent(NPC* dead);
  // Told every frame of a lock that the player targets it.
  virtual void TargetedByPlayer(Player* player);
  // Hearing.
  virtual void ProcessHeardSound(AISound::AISoundData* data);
  void HandleHearCarEvent(Vehicles::WhiteboxCar* car, bool moving);
  void HandleHearHijackEvent(Vehicles::WhiteboxCar* car);
  void HandleNearbyCarBomb();
  void HandleFuelTruckExplosion(const ZwV3d& position);
  // Touch and cars.
  bool Touch(Framework::Entity* entity, int, const hkRootCdPoint&) override;
  void HandleHitByCarEvent(Sentient* first, Sentient* second);
  void HandleAvoidStreetEvent(Framework::Entity* entity, ZwV3d* position);
  virtual void ResponseToPlayerOnVehicleExit();
  void SetVehicleDodgeInterrupt(Framework::Entity* car);
  // A taxi offers itself to this NPC while it looks for one; the pedestrian
  // machine takes the offer.
  virtual bool NoticeTaxi(Vehicles::AICarBehavior& car);
  // Others.
  virtual void HandleInterestingObjectAdvertisementEvent(NPCDecisionMaking::NPCDM_InterestingObject* object);
  void SendPeriodicOnFireStimulus();
  // The designer's output message of a stimulus decision making took.
  virtual void SendStimulusOutputMessage(NPCDecisionMaking::Stimulus stimulus);
  void LookAtStimulusSource(float duration, NPCDecisionMaking::Stimulus stimulus,
                            NPCDecisionMaking::EntityOrInterestingObject& target);
  void UpdateLivingWorldHeadtrackingAttitude(bool force);
  // The attitude of the tables for a family (and gender), reputation level
  // r, crime-watch level w and vendetta level v.
  static AttitudeType LivingWorldAttitude(int family, bool female, int r, int w, int v);
  // The NPC's own say on whether it may bark now (combat chatter or not,
  // and two more of the event's flags).
  virtual bool AbleToChatterNow(Player* player, bool f, bool a, bool i);
  bool HasChatterFriendNearby() const { return false; }
  void PlayVox(const char* name);
  // Message rows of the handler (npc_senses.cpp): those handled before the
  // sentient's (true when one matched) and those after it.
  bool HandleSenseEvent(PXD::CMsg& msg);
  void HandleSenseEventAfterSentient(PXD::CMsg& msg);
  void RegisterSenseMessages();
  void UnregisterSenseMessages();
  void HandleRacketTruckPayoff();
  void HandleDangerEvent(Framework::Entity* source, bool chatter);
  void HandleFightSightingEvent(Framework::Entity* fighter);
  void HandleHearPressureEvent(NPC* pressured);
  void HandleInViewPressureEvent(const ApplyPlayerInViewPressureData& data);
  // The submission zone's entry and the player's reset, asked of the NPC's
  // pressure rules; counted until those arrive.
  // The player's reset: combat, machines, motives, stimuli and posture.
  void Reset();
  struct SenseCalls {
    int reset = 0;
  } m_senseCalls;
  // The messages of the world the NPC hears besides its class's own.
  PXD::CEventId iMsgAISound, iMsgInterestingObjectAdvertisementEvent, iMsgPlayerReset, iMsgSeeCarBombPlanted;
  // Eye rays cast by every NPC's sight tests so far.
  static inline std::uint64_t s_numSightRays = 0;
  // The fight sighting test: height, squared distance, the cone, the ray.
  bool CanSeeFightAt(const ZwV3d& fighter) const;
  bool EyeRayClear(const ZwV3d& to) const;

 protected:
  guid128_t GetLivingWorldPropId() const override { return m_livingWorldPropId; }

 private:
  // The messages every NPC listens to, and the designer messages it
  // registered for sending.
  static std::vector<PXD::CEventId*> ListenedMessages();
  std::vector<PXD::CEventId*> DesignerMessages();
  // Replaces a designer message this NPC sends by the named one.
  static void ReplaceMessage(PXD::CEventId& id, const char* name);
  void ResolveDesignerRecords();
  // Post-spawn's alert start: near the player's last disturbance the NPC
  // hears it as a gunshot and says so.
  void SpawnAlert();
  static constexpr std::uint32_t kChatterSpawnedInAlertState = 195;
};

// The squared distance from a character's position raised 1.1 m to the
// active camera of viewport 0; -1 without an active camera.
float GetCharacterDistanceFromCameraSquared(const ZwV3d& position);
// Whether the zone (and, for a stream, any of its parents) is an interior:
// its flag byte has bit 0x02 or its type is 3 (`type3` set).
bool TestIsInterior(Common::guid32_t zone, bool& type3);
bool StreamIsInterior(Common::guid32_t stream, bool& type3);
bool ShouldNPCExpandVisibilityWidth(const NPC* npc, std::uint32_t time);
// The HUD indicator kind an NPC starts with.
std::uint32_t getInitialNPCHudIndicatorType(const NPC* npc);
// The targeting callbacks of an NPC's target record: the valid point raised
// 1.4 m; the visibility point, one of three in turn (left of the body or the
// gun hand, right of it, the lumbar bone) at 1.9 m; the aim point halfway
// between the lumbar and neck bones. Nothing for anything but an NPC.
void TM_ModifyTargetValidPointCallbackFn_NPC(Framework::Entity* target, ZwV3d& point);
void TM_ModifyTargetVisPointCallbackFn_NPC(Framework::Entity* target, ZwV3d& point);
void TM_ModifyTargetAimPointCallbackFn_NPC(Framework::Entity* target, ZwV3d& point);

class CombatPerception;
class CombatKnowledge;
class CombatControl;
struct CombatDanger_MsgData;

class CombatNPC : public NPC {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("CombatNPC");
  static constexpr std::uint32_t kStateMachineClassId = 0x0C61ECA3;  // CombatNPCStateMachine
  // Bits of m_combatNPCFlags.
  static constexpr std::uint32_t kFlagCrew = 0x00000002;
  static constexpr std::uint32_t kFlagResponseTeamCrew = 0x00000004;
  static constexpr std::uint32_t kFlagScriptedCrew = 0x00800000;
  static constexpr std::uint32_t kFlagTetherChanged = 0x04000000;
  // Asks for a hired crew member's teleport near the player (set by its knowledge).
  static constexpr std::uint32_t kCombatFlagCrewTeleport = 0x08000000;
  static constexpr std::uint32_t kFlagChatterFriend = 0x10000000;
  static constexpr std::uint32_t kFlagHiredCrew = 0x20000000;
  static constexpr std::uint32_t kFlagConcealWeapon = 0x40000000;
  // The properties that make an NPC flee every danger and that mark a worker (Part of the pressure rules).
  static constexpr std::uint32_t kTimidProperties = 0x00010000 | 0x00200000 | 0x20000000;
  static constexpr std::uint32_t kScoreCrewHired = 0x9A4606F2;
  static constexpr std::uint32_t kScoreCrewKilledRival = 0x9B38EA6D;
  static constexpr std::uint32_t kScoreBestCrewTime = 0xAB9E53CC;
  // The combatant group of each family, indexed as the family groups; the
  // level services set them.
  static inline int m_combatantHandles[Sentient::kNumFamilies] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  static inline PXD::CEventId iMsgRepeatGuardObjectSearch, iMsgCombatDanger, iMsgHireCrew, iMsgDismissCrew,
      iMsgCrewHired, iMsgCrewDismissed;

  explicit CombatNPC(const PXD::CAttributePacket& packet);
  ~CombatNPC() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  bool IsCombatNPC() const override { return true; }
  unsigned int GetStateMachineService() const override;
  float IsFriend(const Framework::Entity&) const override { return 1.0f; }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleAttributesFromProxy(const PXD::CAttributePacket& packet) override;
  void HandleCombatOverrideableAttributes(const PXD::CAttributePacket& packet);
  void HandleEvents(PXD::CMsg& msg) override;
  float IsHostile(const Framework::Entity& other) const override;
  void ProcessDamage(std::uint32_t time, WeaponUtils::DamageData& d) override;
  void HandleActionRequestEvent(NPCActionRequestData* data) override;
  bool ValidCombat(const Framework::Entity& e) override;
  void ResetCombat() override;
  // Fighting: the combat machine stands in "preMelee", "melee", "combatAIInit" or "kungFu", or the NPC is in a
  // grab; false without the machine.
  bool InCombat() const override;
  // The root is the combat main machine once its table is registered.
  void InitStateMachine() override;
  void HandleAction(NPCDecisionMaking::Action action, NPCDecisionMaking::EntityOrInterestingObject& target,
                    float timeLimit, NPCDecisionMaking::Stimulus stimulus, bool disableNewDecisions,
                    bool forceAction) override;

  // The owned knowledge (with its combat control) and perception.
  CombatKnowledge& GetCombatKnowledge() const { return *m_pCombatKnowledge; }
  CombatPerception& GetCombatPerception() const { return *m_pCombatPerception; }
  CombatControl& GetCombatControl() const;
  // Combat-control flag 0x4000: a grabbed character pushes off.
  bool IsGuardingPlayer() const;

  // Crew membership.
  bool IsCrew() const override { return (m_combatNPCFlags & kFlagCrew) != 0; }
  bool IsHiredCrew() const override { return (m_combatNPCFlags & kFlagHiredCrew) != 0; }
  bool IsResponseTeamCrew() const override { return (m_combatNPCFlags & kFlagResponseTeamCrew) != 0; }
  bool IsScriptedCrew() const override { return (m_combatNPCFlags & kFlagScriptedCrew) != 0; }
  bool IsPrimaryHiredCrew() const override { return IsHiredCrew() && !IsResponseTeamCrew(); }
  void HireCrew(bool bUnsuspend, bool bScripted);
  void DismissCrew();
  void SuspendCrew();
  void CheckForBestCrewHireTime(bool bResetHireTime);
  // Places the crew member near the player (faded in again, its out-of-range
  // record restarted); when there is no place, hired crew say so. The
  // requests are counted.
  void HandleCrewTeleport();
  float GetCrewRunSpeed(std::uint32_t moveAnim) const;
  // The in-car part of the run speed: faster behind a car above 5.25.
  static float CrewRunSpeedInVehicle(float playerSpeed) { return playerSpeed > 5.25f ? 1.6f : 1.0f; }
  static void GlobalCrewDeletionPolicyCallbackFn(Framework::Entity& entity);
  static void GlobalDismissedCrewDeletionPolicyCallbackFn(Framework::Entity& entity);
  static void GlobalDismissedResponseCrewDeletionPolicyCallbackFn(Framework::Entity& entity);

  // Danger nearby: whether a danger of radius squared r2 at squared
  // distance d2 and height difference dy is fled, for a roll in [0, 1).
  static bool ShouldReactToDanger(float d2, float r2, float dy, bool alwaysFlee, float roll);
  void HandleCombatDangerEvent(CombatDanger_MsgData& data);
  void SetCombatFleeInterrupt(Framework::Entity* ent);

  // Guard object and tether.
  void SetTether(float distanceSqred, const ZwV3d& offset, Framework::Entity* pObject, bool hardTether);
  void SetupGuardObject();
  void SetUpGuardInfo(bool bFirstTry);

  // Team: the family's combatant group.
  void SetTeam(std::uint32_t teamHandle);
  void SetFamily(FamilyType family) override;

  // Weapons.
  // Whether the gun choice prefers guns usable from a car seat; the choice
  // does not read a preference yet.
  void SetWeaponPreference(bool) {}
  Gun* GetBestGun() const;
  bool HasPrimaryGun() const;
  bool HasEffectiveGun() const;
  bool ValidRangedAttack() const;
  bool ShouldCrewDrawWeapon() const;
  bool ShouldDrawGun() const;
  // Aims at the knowledge's target position while the item is used (flag kFlagAim).
  void UseActiveItem() override;
  static constexpr std::uint32_t kFlagAim = 0x400000;
  bool ShouldUseAimPos() const override { return (m_flags & kFlagAim) != 0; }
  // The gun animations by the drawn gun's type and posture (combat_npc_weapons.cpp).
  std::uint32_t GetIdleAnim() const override;
  // The walk: with an active enemy the gun's walk (unarmed "walk"), without
  // one the gun's walk or, unarmed, the tough walk (the pedestrian's walk
  // while leaving a car).
  std::uint32_t GetWalkAnim() const override;
  std::uint32_t GetShootAnim() const;
  virtual std::uint32_t GetFireIdleAnim() const;
  std::uint32_t GetReloadAnim() const;
  std::uint32_t GetHolsterGunAnim() const;
  std::uint32_t GetCrouchWalkAnim() const;
  bool WasMeleeAttackedRecently() const;
  bool WasShotRecently() const;
  void GetTargetingPosition(ZwV3d& out, Framework::Entity* target) const;
  void GetMissTargetingPosition(ZwV3d& out, Framework::Entity* target) const;

  bool MoreEnemiesThanFriends() const;
  bool PlayerCausedVantorreAlertness() const;
  bool IsNPCChatterFriend(const NPC* other) const;
  void SetHasChatterFriend();
  bool HasChatterFriendNearby() const { return (m_combatNPCFlags & kFlagChatterFriend) != 0; }
  void CheckForNearbyChatterFriends() override;
  // The knowledge's cover search is asked again (a designer's fight request).
  void ForceCoverSearch() { ++m_coverSearchRequests; }
  int m_coverSearchRequests = 0;

  virtual bool IsPolice() const { return false; }
  virtual int GetAggressionLevel() const { return -1; }
  virtual void AttackAppropriately(Framework::Entity* pTarget);

  std::uint32_t m_teamHandle = 0xFF;
  std::uint32_t m_curAIType = 0;
  ZwV3d m_vRequestedTrans{0.0f, 0.0f, 0.0f};
  guid128_t m_combatRangedBehaviorGUID;
  guid128_t m_initialWeaponGuid;
  guid128_t m_secondaryWeaponGuid;
  guid128_t m_guardObject;
  SafePtr<Gun> m_pSecondaryGun;
  std::uint8_t m_matchSetting = 0;
  std::uint32_t m_combatNPCFlags = 0;
  std::int32_t m_framesTillNextChatterFriendCheck = 0;
  int m_crewTeleports = 0;

 private:
  CombatPerception* m_pCombatPerception = nullptr;
  CombatKnowledge* m_pCombatKnowledge = nullptr;
};

// A member of a crime family (or of the workers).
class Gangster : public CombatNPC {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("Gangster");
  static constexpr std::uint32_t kDeathScoreVantorre = 0x7C860E1F;
  static constexpr std::uint32_t kDeathScore = 0xCF672436;
  static constexpr std::uint32_t kStunScore = 0x1DEA3158;
  // [family - 1][rank - 1]: the first of three consecutive tint hashes.
  static const std::uint32_t g_GangsterTintFamilyNames[7][5][3];

  explicit Gangster(const PXD::CAttributePacket& packet) : CombatNPC(packet) {}
  ~Gangster() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  float IsFriend(const Framework::Entity& other) const override;
  bool IsProtectorate(const Framework::Entity& other) const override;
  void SetFamily(FamilyType family) override;
  virtual void SetTint(FamilyType family);
  int GetAggressionLevel() const override;
  // The tint a draw u in [0, 1) picks for family and rank; 0 when they have none.
  static std::uint32_t TintFor(int family, std::uint32_t rank, float u);
};

// A police officer: can be put on the player's payroll and follows the
// neighbourhood's crime watch.
class LawOfficer : public CombatNPC {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("LawOfficer");
  static constexpr std::uint32_t kDeathScore = 0xB4BAEAB7;
  static constexpr std::uint32_t kStunScore = 0x9537BA97;
  static const std::uint32_t g_LawOfficerTintFamilyNames[4];
  static inline PXD::CEventId iMsgCrimewatchLevelChangeEvent;

  explicit LawOfficer(const PXD::CAttributePacket& packet);
  ~LawOfficer() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  unsigned int GetStateMachineService() const override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  float IsFriend(const Framework::Entity& other) const override;
  bool IsProtectorate(const Framework::Entity& other) const override;
  void SetFamily(FamilyType family) override;
  virtual void SetTint(FamilyType family);
  bool IsPolice() const override { return true; }
  int GetAggressionLevel() const override;
  virtual void AddToPayroll();
  virtual std::uint32_t GetLedgerCost() const { return m_LedgerItem.m_amount; }
  // The tint of a rank; 0 when it has none.
  static std::uint32_t TintFor(std::uint32_t rank) { return rank >= 1 && rank <= 4 ? g_LawOfficerTintFamilyNames[rank - 1] : 0; }

  LedgerItem m_LedgerItem;
  std::uint32_t m_DontArrestTimer = 0;
  // Re-evaluations of the pedestrian behaviour on a crime-watch change here.
  int m_crimewatchChanges = 0;
};

}  // namespace TULM::Modules

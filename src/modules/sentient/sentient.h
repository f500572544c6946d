#pragma once
// The character base shared by the player and every non-player character:
// an animated entity built from its attribute packet that owns a tree of
// running state machines, a character proxy, a navigation client, an
// inventory with at most one active item, health, two chatter channels and
// the registrations that let the rest of the game find it (entity group 3,
// the post-tick service 23, its messages). It is never created on its own:
// the player and NPC classes derive from it and pass it their packet.
//
// Per frame, from the live-object registry: the state-machine pass (the
// first-frame initialisation, then the tree), the character-proxy pass, the
// update pass and, in the post-tick, the collision-volume update. Each pass
// is reported on the "Sentient" channel.
//
// Class-wide state that the level services set: the handles of the eleven
// family groups reserved for each level, indexed by family type (0 none,
// 1 Vantorre, 2 Maldessi, 3 Ostarro, 4 Pelizzo, 5 Rubecca, 6 Zuzuzav,
// 7 criminal, 8 innocent, 9 law, 10 worker).
#include <cstdint>
#include <vector>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "effects/core/vfx_handle.h"
#include "foundation/flags32.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/animated_entity.h"
#include "framework/core/event_id.h"
#include "framework/core/statemachine/state_machine.h"
#include "modules/dialog/cooperative_chatter.h"
#include "modules/item/inventory.h"
#include "modules/item/item.h"
#include "modules/weapons/ammo_store.h"
#include "modules/sentient/attacker_info.h"
#include "modules/sentient/attitude.h"
#include "modules/sentient/scripted_sequence_target.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/sentient/sentient_bone_mods.h"
#include "modules/weapons/damage_data.h"
#include "navigation/graph.h"
#include "navigation/graph_client.h"
#include "physics/base_vehicle.h"
#include "physics/character_proxy.h"
#include "physics/havok_binding.h"
#include "physics/shape_query_object.h"
#include "physics/collision_filter.h"

namespace KZ::Core::Debug {
class Channel;
}
class KZMaterial;
namespace TULM::Framework::Navigation {
class DynamicBlocker;
}

namespace TULM::Modules {

class Sentient;

// Crime family or class of person.
enum FamilyType : std::int32_t {
  FAMILY_TYPE_NONE = 0,
  FAMILY_TYPE_VANTORRE = 1,
  FAMILY_TYPE_MALDESSI = 2,
  FAMILY_TYPE_OSTARRO = 3,
  FAMILY_TYPE_PELIZZO = 4,
  FAMILY_TYPE_RUBECCA = 5,
  FAMILY_TYPE_ZUZUZAV = 6,
  FAMILY_TYPE_CRIMINAL = 7,
  FAMILY_TYPE_INNOCENT = 8,
  FAMILY_TYPE_LAW = 9,
  FAMILY_TYPE_WORKER = 10,
  FAMILY_TYPE_ALL = 11,
};

// Bits of m_GameplayFlags.
enum SentientGameplayFlags : std::uint32_t {
  SENTIENT_FLAG_ISINVULNERABLE = 1,
  SENTIENT_FLAG_SPAWN_VISIBLE = 2,
  SENTIENT_FLAG_ALLOW_INVULNERABLE_GRABS = 4,
  SENTIENT_FLAG_NO_BLOOD = 8,
  SENTIENT_FLAG_MUST_EXIT_VEHICLE = 16,
};

enum VehicleSeatPreference : std::int32_t {
  SEAT_DRIVER = 0,
  SEAT_PASSENGER = 1,
  SEAT_REAR_LEFT = 2,
  SEAT_REAR_RIGHT = 3,
  SEAT_CLOSEST_FRONT = 4,
  SEAT_CLOSEST_REAR = 5,
  SEAT_CLOSEST = 6,
};
enum HeadingAlignment : std::int32_t { HA_AT = 0 };

// A character's hold on another (a grab or a strangle).
// Where a grabber holds the grabbee.
enum GrabLocation : signed char { GRAB_LOCATION_FRONT = 0, GRAB_LOCATION_BACK = 1 };

struct GrabInfo {
  // The partner of the grab; reads null once the partner is deleted.
  SafePtr<Sentient> m_pGrabbedSentient;
  std::int32_t m_grabType = 0;
  // GRAB_LOCATION_FRONT or GRAB_LOCATION_BACK, -1 while undecided.
  signed char m_grabPosition = -1;
};

// A character's part in a paired animation: m_Type 1 master, 2 slave, 0 or
// -1 none. Both characters hold the same pairing data but for the type, the
// partner and the snap.
struct PairedInfo {
  std::int32_t m_Type = 0;
  std::int32_t m_InitMasterState = 0;
  std::int32_t m_MasterState = 0;
  std::int32_t m_SlaveState = 0;
  SafePtr<Sentient> m_pPairedAnimEntity;
  float m_InterpolationTime = 0.0f;
  float m_TotalTime = 0.0f;
  float m_MaxTurnRate = 0.4f;
  std::int32_t m_InPairedAnim = 0;
  // Non-zero while this character is snapped onto the partner every frame.
  std::int32_t m_snapToPaired = 0;
  std::int32_t m_InterpolationType = -1;
  ZwV3d m_desiredGrabbeeHeading{0.0f, 0.0f, 0.0f};
  // The master's pairing point and the slave's bone that must lie on it.
  Framework::BoneInfo m_masterLocator{Framework::BoneInfo::kRoot};
  Framework::BoneInfo m_slaveLocator{Framework::BoneInfo::kRoot};
};

// The four matrices from which the slave's root is placed so that its
// locator lies on the master's.
struct AttachmentInfo {
  float (*m_pMasterMatrix)[4];
  float (*m_pMasterLocatorMatrix)[4];
  float (*m_pSlaveMatrix)[4];
  float (*m_pSlaveLocatorMatrix)[4];
};


// The payload of iMsgBroadcastTemporaryInterestPoint: a point worth a look
// for those within the radius.
struct BroadcastTemporaryInterestPointData : PXD::IMsgData {
  InterestPoint interestPoint;
  float duration = 0.0f;  // seconds
  float radiusSquared = 0.0f;
  float turnAngleMultiplier = 1.0f;
  float turnVelMultiplier = 1.0f;
};

// Head-tracking limits of one part in radians, and the part of a turn it takes.
struct HeadTrackingPhysics {
  float m_maxHorAngle, m_maxVerAngle, m_turnPortion;
};
struct HeadTrackingEmotion {
  HeadTrackingPhysics m_head, m_torso, m_eyes;
};
// Following the animation; casual interest; in a cinematic sequence.
extern const HeadTrackingEmotion HTE_NoTracking;
extern const HeadTrackingEmotion HTE_CasualInterest;
extern const HeadTrackingEmotion HTE_IGC;

// The working record of one eye's tracking.
struct EyeTrackData {
  float m_neckFacing = 0.0f, m_neckPitch = 0.0f;
  Framework::BoneInfo m_eyeBoneInfo;
  BoneMod_Transform* m_pBoneMod = nullptr;
  HeadTrackAngleInfo* m_pHTAI = nullptr;
  const ZwMatrix* m_pEyeMat = nullptr;
  const ZwMatrix* m_pNeckMat = nullptr;
  const ZwV3d* m_pDirToTarget = nullptr;
  const HeadTrackingPhysics* m_pHTP = nullptr;
  float* m_pDestQuat = nullptr;
  float m_modAttenuation = 1.0f;
  float m_eyeFacingLocal = 0.0f, m_eyePitchLocal = 0.0f;
};

// Angles of head tracking: a matrix's pitch (its facing into *yaw2pi), an
// at axis turned towards a direction, and the fixes for upside-down bones.
float ZwV3dGetPitchFromZwMatrix(const ZwMatrix* mat, float* yaw2pi);
void PointMatInDirection(ZwMatrix& newmat, const ZwMatrix* mat, const ZwV3d* dir);
float FixDifferentPitchProblem(float parentFacing, float parentPitch, float childPitch);
bool isInPIRange(float angle);
float PutPitchInRange(float pitch);

// The shape queries of the character's ten attack volumes, each following
// its bone (which volumes are on is the sentient's m_CollisionFlags).
struct CollisionShapes {
  static constexpr int kNumVolumes = 10;
  // Puts volume `index`'s shape on its bone: a sphere takes the bone's
  // position, a capsule its position and rotation; any other index or
  // shape (or a query without an owner) is left.
  void UpdateCollisionShapePos(std::int8_t index);

  Havok::ShapeQueryObject m_collQueryObjects[kNumVolumes];
};

struct BlockDamage {
  std::int32_t m_isHit = 0;
  std::uint8_t m_numHits = 0;
  std::uint8_t m_numHitsTowardsBlockBreak = 0;
  float m_lastBlockedTime = 0.0f;
  float m_punchBlockDamage[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
};

struct TimestampBucket {
  std::uint32_t timestamp = 0;  // simulation milliseconds
  float damageAccumulated = 0.0f;
};

struct VehicleLocator {
  std::uint32_t m_LocatorID = 0;
  Framework::BoneInfo m_BoneInfo;
};

// Combat tuning: the values the game uses, the same values as authored, and
// the multipliers the score keeper applies.
struct SentientSettings {
  float m_LightPunchDamage = 0.0f, m_MediumPunchDamage = 0.0f, m_HardPunchDamage = 0.0f;
  float m_WindowDamage = 0.0f, m_SlamDamage = 0.0f, m_FallDamage = 0.0f, m_FallTerminalHeight = 0.0f;
  float m_regHealthPerSec = 0.0f;
  float m_stunThreshold = 0.0f;
  float m_GrabTime = 0.0f, m_GrabBreakThreshold = 0.0f, m_StrangleBreakThreshold = 0.0f;
  float m_kneelPercentage = 0.0f, m_knockOutPercentage = 0.0f;
  float m_painThreshold = 0.0f;
  float m_LightPunchDamageClean = 0.0f, m_MediumPunchDamageClean = 0.0f, m_HardPunchDamageClean = 0.0f;
  float m_WindowDamageClean = 0.0f, m_SlamDamageClean = 0.0f, m_FallDamageClean = 0.0f,
        m_FallTerminalHeightClean = 0.0f;
  float m_regHealthPerSecClean = 0.0f;
  float m_stunThresholdClean = 0.0f;
  float m_GrabTimeClean = 0.0f, m_GrabBreakThresholdClean = 0.0f, m_StrangleBreakThresholdClean = 0.0f;
  float m_kneelPercentageClean = 0.0f, m_knockOutPercentageClean = 0.0f;
  float m_painThresholdClean = 0.0f;
  float m_LightPunchDamageTuner = 1.0f, m_MediumPunchDamageTuner = 1.0f, m_HardPunchDamageTuner = 1.0f;
  float m_regHealthPerSecTuner = 1.0f, m_stunThresholdTuner = 1.0f, m_GrabTimeTuner = 1.0f;
  float m_GrabBreakThresholdTuner = 1.0f, m_StrangleBreakThresholdTuner = 1.0f;
  float m_kneelPercentageTuner = 1.0f, m_knockOutPercentageTuner = 1.0f, m_blockDamageAbsorbTuner = 1.0f;
  std::uint8_t m_numberOfBlocksTuner = 4;
  float m_painThresholdTuner = 1.0f;
};

// The proxy listener of a sentient: before the proxy's planes are solved it
// may append planes (at most four per step) that keep a grabbed partner off
// walls and the character off the slopes of bodies, and lets the player
// push through another character with the stick well over.
class SentientProxyListener : public KZ_hkCharacterProxyListener {
 public:
  static constexpr int kMaxAppended = 4;
  void processConstraintsCallback(const std::vector<hkRootCdPoint>& manifold, hkSimplexSolverInput& input) override;

  Sentient* m_pOwner = nullptr;
  Havok::CharacterProxy* m_pCharacterProxy = nullptr;
};

class Sentient : public Framework::Animated, public IScriptedSequenceTarget {
 public:
  using guid128_t = Common::guid128_t;
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("Sentient");
  static constexpr std::uint32_t kSectionId = Common::HashString_SDBM("Sentient");
  static constexpr int kNumFamilies = 11;
  static inline int m_familyHandles[kNumFamilies] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // The framework's reserved group of all sentients.
  static constexpr int kSentientGroupHandle = 3;
  static constexpr int kNumBodyLocations = 23;
  static constexpr int kNumAnimationEvents = 27;
  static constexpr float kDeadHealth = 1.1920929e-07f;
  static constexpr float STUN_TIME = 2.0f;
  static constexpr float KNEEL_TIME = 2.0f;
  static constexpr float KNOCKDOWN_TIME = 8.0f;
  static constexpr float kDegToRad = 0.017453292f;
  static constexpr int kHeadMaterialType = 100;
  static constexpr int kTorsoMaterialType = 101;
  static constexpr std::uint32_t kNoBone = Framework::BoneInfo::kRoot;
  static bool HasBone(Framework::BoneInfo bone) { return (bone.m_word & kNoBone) == 0; }

  // Bits of m_characterFlags.
  static constexpr std::uint32_t kCharInitialised = 0x1;
  static constexpr std::uint32_t kCharNotTargetable = 0x20;
  static constexpr std::uint32_t kCharBoxCompensation = 0x100;
  static constexpr std::uint32_t kCharBoxCompensationNPC = 0x200;
  static constexpr std::uint32_t kCharCapsuleOneHanded = 0x400;
  static constexpr std::uint32_t kCharCapsuleTwoHanded = 0x800;
  static constexpr std::uint32_t kCharBoxBones = 0x1000;
  static constexpr std::uint32_t kCharCompensationApplied = 0x4000;
  static constexpr std::uint32_t kCharLongCastFalling = 0x20000;
  static constexpr std::uint32_t kCharLongSupportCast = 0x40000;
  static constexpr std::uint32_t kCharRightFoot = 0x100000;
  static constexpr std::uint32_t kCharLeftFoot = 0x200000;
  static constexpr std::uint32_t kCharAnyStreamSupports = 0x2000000;
  static constexpr std::uint32_t kCharNoShadow = 0x8000000;
  // Bits of the proxy's own flags this class reads and sets.
  static constexpr std::uint32_t kProxyGroundMissing = 0x1;
  static constexpr std::uint32_t kProxyNoContactModification = 0x4;
  static constexpr std::uint32_t kProxyRaycast = 0x40;
  static constexpr std::uint32_t kCharDeathSpray = 0x4000000;
  // Bits of m_scriptedSequenceTargetFlags: a sequence runs, the running one
  // was interrupted, one is queued by id, one started this frame.
  static constexpr std::uint32_t kSequenceRunning = 0x1;
  static constexpr std::uint32_t kSequenceInterrupted = 0x2;
  static constexpr std::uint32_t kSequenceQueued = 0x4;
  static constexpr std::uint32_t kSequenceStartedThisFrame = 0x8;

  // The chatter flags of PlayChatterEvent.
  static constexpr std::uint32_t kChatterStopFirst = 0x1;
  static constexpr std::uint32_t kChatterForcedF2F = 0x2;
  static constexpr std::uint32_t kChatterRaised = 0x4;
  static constexpr std::uint32_t kChatterVoiceFlag40 = 0x40;

  // Behaviour flags the core reads and sets.
  static constexpr int kBehaviorInVehicle = 3;
  static constexpr int kBehaviorItemDrawn = 9;
  static constexpr int kBehaviorInCombat = 11;
  static constexpr int kBehaviorHitReactLight = 25;
  static constexpr int kBehaviorHitReactHeavy = 26;
  static constexpr int kBehaviorInF2F = 37;
  static constexpr int kBehaviorDamagePoint = 40;
  static constexpr int kBehaviorFleeing = 42;
  // Set by a non-player character's melee machine while it counters: its
  // blows then interrupt the player into pain and the player's own blows on
  // it are silenced.
  static constexpr int kBehaviorCountering = 65;

  // Commands of the Sentient section.
  enum Command : std::uint32_t {
    kCmdProxyFlag = 0,
    kCmdProperty0 = 1,
    kCmdProperty1 = 2,
    kCmdFamily = 3,
    kCmdTargetable = 4,
    kCmdPhysicsResource = 5,
    kCmdChatter1 = 6,
    kCmdChatter2 = 7,
    kCmdChatterPitchMin = 8,
    kCmdChatterPitchMax = 9,
    kCmdProxyFirst = 10,
    kCmdProxyLast = 17,
    kCmdDeathTarget = 51,
    kCmdUnlockHeadtrackingTorso = 62,
    kCmdDeathScoreEvent = 63,
    kCmdStunScoreEvent = 64,
    kCmdGameplayFlags = 75,
  };

  // The messages the sentient owns, registered by its constructor: the three
  // paired and falling messages, then the 27 animation events.
  static PXD::CEventId iMsgPairedAnimChange;
  static PXD::CEventId iMsgFallingInterrupt;
  static PXD::CEventId iMsgClearFallingFlag;
  static PXD::CEventId iMsgBroadcastTemporaryInterestPoint;
  // The animation events in their order of registration.
  static const char* const kAnimationEventNames[kNumAnimationEvents];

  // Passes of the live-object registry, over a member of a category.
  static void SentientUpdateStateMachine(Framework::Base& object);
  static void SentientUpdateCharacterProxy(Framework::Base& object);
  static void SentientUpdate(Framework::Base& object);
  static void SentientPostTick(Framework::Base& object);
  static KZ::Core::Debug::Channel& ReportChannel();

  ~Sentient() override;
  Sentient(const Sentient&) = delete;
  Sentient& operator=(const Sentient&) = delete;

  // Inherited slots.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleAttributesFromProxy(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool IsDamageable() const override { return true; }
  float GetHealth() const override { return m_health; }
  float GetMaxHealth() const override { return m_initialHealth; }
  void SetInitialHealth(float health) { m_initialHealth = health; }
  // A character's collision part is always a lazy shape on the character
  // body layer.
  bool GetCollisionPartCInfo(std::int32_t& creationType, std::int32_t& layer) const override {
    creationType = kCreateLazyShape;
    layer = kLayerCharBody;
    return true;
  }

  // The sentient's own virtual operations.
  virtual bool IsCrew() const { return false; }
  virtual bool IsResponseTeamCrew() const { return false; }
  virtual bool IsScriptedCrew() const { return false; }
  virtual bool IsHiredCrew() const { return false; }
  virtual bool IsPrimaryHiredCrew() const { return false; }
  virtual float IsFriend(const Framework::Entity&) const { return 0.0f; }
  virtual void SetFamily(FamilyType family);
  virtual void TriggerDeathTarget() {}
  virtual void TriggerStunTarget() { SendMsgWithSelfAsData(m_stunTarget); }
  virtual bool InCombat() const { return GetBehaviorFlag(kBehaviorInCombat); }
  virtual bool InFlee() const { return GetBehaviorFlag(kBehaviorFleeing); }
  virtual float GetStunTime() const { return STUN_TIME; }
  virtual float GetKneelTime() const { return KNEEL_TIME; }
  virtual float GetKOTime() const { return KNOCKDOWN_TIME; }
  virtual float GetGrabEscapeTime() const { return m_sentientSettings.m_GrabBreakThreshold; }
  virtual float GetStrangleEscapeTime() const { return m_sentientSettings.m_StrangleBreakThreshold; }
  virtual float GetMaxGrabFacingAngle() const { return m_MaxGrabAngle; }
  virtual float GetMaxGrabDistance() const { return m_MaxGrabDist; }
  virtual float GetMaxH2HFacingAngle() const { return m_MaxH2HFacingAngle; }
  virtual float GetMaxH2HDistance() const { return m_MaxH2HDist; }
  virtual bool CanBeExecuted(bool) const { return false; }
  virtual void SetHealth(float health) { m_health = health; }
  // Swaps the prone and kneeling phantoms and the proxy's crouch.
  virtual void SetPosture(std::int8_t posture);
  virtual bool ShouldUseAimPos() const { return false; }
  // The gun's spread clock and the holder's say on a shot's spread; a
  // character that keeps no clock always fires at the widest spread.
  virtual float GetReticuleElapsedShrinkTime() const { return 0.0f; }
  virtual void SetReticuleElapsedShrinkTime(float) {}
  virtual void ModifySpread(const Gun*, float&) {}
  virtual float GetInitialThrowSpeedModifier() const { return 1.0f; }
  virtual bool PickupItem(Item*) { return false; }
  virtual void SetActiveItem(Item*) {}
  virtual void EquipItem(Item* item);
  virtual void RemoveItem(Item* item);
  virtual void ThrowActiveItem() { UseActiveItem(); }
  virtual void UseActiveItem();
  virtual void RevealActiveItem();
  virtual void ConcealActiveItem();
  virtual float GetFistModifier() const { return 0.0f; }
  virtual std::uint8_t GetActiveCombatAnimType() const;
  virtual void StopChatter();
  virtual void FadeoutChatter(float seconds);
  virtual bool IsInside() const;
  // The character's own interest points (its face and hands, among others),
  // registered with the interest-point manager, and their removal.
  static constexpr int kNumMyInterestPoints = 7;
  virtual void AddInterestPointsToManager();
  void RemoveInterestPointsFromManager();
  // One of those points, in registration order: a point on the character
  // (at its bone, if any) in the given slot.
  struct MyInterestPoint {
    int slot;
    const char* bone;  // null: the whole character
    float radius, factor, minTime, maxTime;
    std::uint32_t type;
  };
  // Registers the points, each slot giving back a point it held before.
  void RegisterMyInterestPoints(const MyInterestPoint (&points)[kNumMyInterestPoints]);
  // Head tracking follows interest points (always while behaviour flag 37
  // is set).
  void SetInterestPointHeadtracking(bool on);
  // The points this character considers, asked of the manager afresh.
  static constexpr int kNumInterestPoints = 8;
  static constexpr std::uint32_t kTemporaryInterestPointIndex = 8;
  void UpdateInterestPointSet();
  // The next point by weighted chance, steered by fear; its position into
  // `pos`. A set with an empty entry is refreshed instead (no choice).
  void FindNewInterestPoint(ZwV3d* pos, float fear);
  void InitializeLookatInterestPoint(InterestPoint* ip, float scale, std::uint32_t index);
  // The gaze log's line for a glance begun.
  void ReportGlance(const InterestPoint& point, std::uint32_t index, float duration);
  // Fear and attitude of an emotion flag (8, 16, ... 88); false for the
  // neutral row. Other flags change nothing and answer false.
  virtual bool SetEmotionFromFlag(std::uint32_t flag, bool force);
  // A point broadcast to this character: looked at for `time` seconds with
  // the head's angles and accelerations scaled; kept as an owned copy.
  void LookAtTemporaryInterestPoint(const InterestPoint& point, float time, float angleMultiplier,
                                    float velMultiplier);
  void RemoveTemporaryInterestPoint();
  // The most interesting of the considered points, for two minutes.
  void LookAtMIPE();
  // The claim of this character on a target was granted or taken away.
  virtual void HandleAttackClaimStatusChange() {}
  virtual bool ShouldICounter() { return false; }
  virtual bool ShouldActivateDynamicBlocker() const { return !GetBehaviorFlag(kBehaviorInVehicle); }
  virtual float GetDynamicBlockerRadius() const { return 0.44f; }
  // The derived class builds its tree here.
  virtual void InitStateMachine() {}

  // Scripted sequences: the sequence runs in a machine that replaces the
  // character's tree at the next state-machine pass. A start while one runs
  // interrupts it only when it may be interrupted (its settings bit 0x8);
  // the answers of the bool operations are always false.
  bool StartScriptedSequence(ScriptedSequence* seq, bool keepRunning) override;
  virtual void SpawnScriptedSMChild(ScriptedSequence* seq, bool keepRunning);
  bool StartScriptedSequenceAction(ScriptedSequence* seq) override;
  bool EndScriptedSequence(ScriptedSequence* seq) override;
  bool IsScriptedSequenceRunning(const ScriptedSequence* seq) override;
  bool IsScriptable(ScriptedSequence*) override { return true; }
  void InterruptScriptedSequence(ScriptedSequence* seq) override;
  void CleanupScriptedSequence(ScriptedSequence* seq) override;
  bool GetAndClearScriptedSequenceInterrupted();
  void SetScriptedSequence(const guid128_t* id) { m_scriptedSequenceID = *id; }
  // A queued sequence takes this character as its target (character-proxy pass).
  void UpdateScriptedSequenceQueue();
  ScriptedSequence* GetScriptedSequence() const;
  // The scripted-sequence machine waiting to become the tree's root, else
  // the one in the tree; null when neither is one.
  StateMachineSys::StateMachine* FindScriptedSequenceSM() const;
  // What the animation's footstep and body-fall events say.
  virtual void HandleFootstep(bool right, const char* name);
  virtual void HandleBodyfall(const char* name);

  // Damage, health and bruising. ProcessDamage modifies the record in place
  // (its amount after the reductions) and keeps a copy as the last hit.
  virtual void ProcessDamage(std::uint32_t simTime, WeaponUtils::DamageData& damage);
  void TakeDamage(float amount, WeaponUtils::DamageType type, Framework::Entity* inflictor,
                  bool bConsiderNotAsGreyGlove);
  virtual void ForceKill(WeaponUtils::DamageType type, Framework::Entity* inflictor);
  void CalculateBlockDamage(float timeSec, WeaponUtils::DamageData& damage);
  void InitializeBlockDamage() { m_blockDamage = BlockDamage{}; }
  void RegisterDamageForDamageOverTime(float amount, std::uint32_t simTime);
  float GetAccumulatedDamage(std::uint32_t simTime) const;
  void ClearDamageOverTime();
  // The per-frame steps of the character-proxy pass.
  void RegenerateHealth();
  void ProcessBurnDamage();
  void ProcessFireLiteDamage();
  void ProcessElectrocutionDamage();
  void HealBruising();
  // The bruise is the first float of the clump's shader-parameter extension
  // (nothing without one).
  virtual void SetBruise(float amount);
  virtual float GetBruiseAmount() const;
  void AddBruise(float delta);
  static void SetBruiseOnIGCActorClump(ZpClump* clump, float amount);
  // Immunity to the members of one group (by group id; 0 none).
  void SetImperviousToGroup(std::uint32_t group) { m_imperviousToGroups = group; }
  void ClearImperviousToGroup() { m_imperviousToGroups = 0; }
  bool IsImperviousTo(const Framework::Entity* entity) const;
  bool IsDead() const { return m_health <= kDeadHealth; }

  // Attack volumes and punch damage.
  void InitializeAttackCollision();
  void SetAttackSphereCollisionRadius(signed char index, float radius);
  bool IsWeaponCollisionEnabled(signed char location) const;
  void DisableAllWeaponCollision();
  // The sweep of the volumes that are on, in the post-tick.
  void UpdateCollision();
  void PerformAttackLinearCast(Havok::ShapeQueryObject& queryObj, const ZwV3d& oldPosition,
                               hkAllCdPointCollector& castCollector);
  // The cast itself in `world`: the volume put back at the old position,
  // cast to where it is, both tolerances 1.1920929e-07, one collector for
  // the cast and its start points, and the volume left where it is.
  static void LinearCastVolume(hkWorld& world, Havok::ShapeQueryObject& queryObj, const ZwV3d& oldPosition,
                               hkAllCdPointCollector& castCollector);
  virtual void DealPunchDamage(Framework::Entity* pHitEntity, WeaponUtils::DamageLevel level, unsigned int boneHit,
                               const ZwV3d& hitLocation, bool bPlayNoPainReactAnim, Item* pItem,
                               bool bConsiderNotAsGreyGlove);
  void DealStrangleDamage(Framework::Entity* pHitEntity, float healthPercentDamage);
  void PlayImpactTableVFX(const char* impactName, int surfaceType, const ZwV3d& location, int boneid);
  // The material of a body shape (its user data), or null.
  static const KZMaterial* GetCharacterMaterialHit(const hkShape* shape);
  // The body materials of heads and of everything else.
  static KZMaterial& HeadMaterial();
  static KZMaterial& TorsoMaterial();
  // The ids the attack filter ignores: own id first, then each one hit.
  const std::uint32_t* GetAttackExcludeIds() const { return m_attackCollExcludeIds; }
  std::uint32_t GetNumAttackExcludeIds() const { return m_numAttackCollExcludeIds; }

  // The first-frame initialisation and the post-spawn initialisation.
  void Init();
  void PerformPostSpawnInitialize();
  void InitializeAABBBoneTags();
  // Creates or re-creates the character proxy at the matrix, or only moves it.
  void InitCharacterProxy(const ZwMatrix& matrix, bool forceInit);

  // The proxy's size by posture (0 standing, 1 prone, 2 kneeling, 3
  // crouching) and dimension (0 height, 1 radius); 0.0 outside the table.
  float GetProxyInfo(std::int8_t posture, std::int8_t dimension) const;
  void UsePlayerCollision();
  void UseNPCCollision();
  void CollideWithOtherSentients(bool collide);
  void CreatePronePhantom();
  void DestroyPronePhantom();
  void CreateKneelingPhantom();
  void DestroyKneelingPhantom();

  // Box compensation, counted: every enable is matched by a disable with
  // the same NPC-layer choice.
  void SetAABBCollCompFlag(bool enable, bool layerNPC, float rampSpeed);
  void StopAllAABBCollComp();
  void SetFirearmCollCompFlag(bool enable, bool oneHanded);
  void CalculateAnimAABB(ZwV3d& centroid, ZwV3d& halfExtents) const;
  void ApplyAABBCollisionCompensation(bool layerNPC);
  // A contact on anything but a mesh triangle is valid; on a triangle only
  // when it lies on the face (not an edge or corner) of a sound triangle.
  bool TestValidAABBContactPt(const hkRootCdPoint& point) const;
  bool TestContactPtSlope(const hkRootCdPoint& point) const;
  // In an execution with either character on a surface of material flag
  // 0x100: up-facing slopes push the box too, not only walls.
  bool CompensatesOnSlopes() const;
  void CalculateFirearmCapsule(ZwV3d& startPt, ZwV3d& endPt, ZwV3d& centroid, bool oneHanded) const;
  void ApplyFirearmCapsuleCollisionCompensation(bool oneHanded);

  // The binding's ray-cast culling: the bones bound to the 23 body
  // locations and three volumes over them, registered only when every
  // location maps to a binding shape.
  void InitializeBindingCollision();
  // The binding indices of the locations in `mask` as a bit mask (indices
  // beyond the mask's 32 bits are left out).
  static std::uint32_t ConvertCollMaskToBindingIndices(const std::int8_t* bindingIndices, unsigned int mask);
  bool IsBindingCullingRegistered() const { return m_bindingCullingRegistered; }

  // Spatial tests: 1 or 0 (a null entity gives 0).
  int CheckAlignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2, float maxAngle) const;
  float GetAlignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2) const;
  int CheckEntityAlignment(const Framework::Entity* entity, float maxAngle) const;
  int CheckParentEntityAlignment(const Framework::Entity* entity, float maxAngle) const;
  int CheckTargetRangeSq(float maxRangeSq) const;
  int CheckEntityGroundDiff(const Framework::Entity* entity, float maxDiff) const;
  void GetEyePositionWithinPhantom(ZwV3d& eyePos) const;

  // Movement: root motion becomes proxy velocity, pressed onto downhill
  // slopes unless the ground is missing; a frame time of 0 or less (time
  // scale 0) leaves the velocity as it is.
  void ApplyGameMovement() override;
  // Placement moves the proxy with the entity (a possessed character's
  // translation leaves it); the velocity is the car's in a vehicle, else
  // the proxy's.
  void SetPosition(const ZwV3d& pos) override;
  void Translate(const ZwV3d& v) override;
  void SetMatrix(const ZwMatrix& matrix) override;
  void SetMatrixNoScale(const ZwMatrix& matrix) override;
  void GetVelocity(ZwV3d& out) const override;
  // The proxy's box and its centre (the entity's own without a proxy object).
  void GetAABBMinsMaxs(ZwV3d& mins, ZwV3d& maxs) const override;
  void GetAABBMinsMaxsRelative(ZwV3d& mins, ZwV3d& maxs) const override;
  void GetCentroid(ZwV3d& out) const override;
  // Around the pelvis with the cached radius once the model's own sphere
  // has given one.
  void CalcWorldBoundingSphere(ZwSphere& out) const override;
  // Turns the frame so that its up axis is `up`, keeping the heading.
  void MakeUpright(const ZwV3d& up);
  // The entity's lighting, then the character shadow (on unless switched
  // off or out of the scene's shadow range), no environment shadow, and the
  // active item's shadow as the character's.
  void UpdateLighting() override;
  // Sets or clears `flag` in m_GameplayFlags.
  void SetGameplayFlag(SentientGameplayFlags flag, bool on) {
    m_GameplayFlags = on ? m_GameplayFlags | flag : m_GameplayFlags & ~static_cast<std::uint32_t>(flag);
  }
  // Removes `flag` from m_GameplayFlags.
  void ClearGameplayFlag(std::uint32_t flag) { m_GameplayFlags &= ~flag; }
  // The nearest navigation node the proxy can reach, cached for 500 ms
  // while the character stays within 0.5 of where it was found.
  Framework::Navigation::Graph::NodeHandle GetNearestPathingNode();
  Havok::CharacterProxy& GetCharacterProxy() { return m_characterProxy; }
  void ClearVelocity() { m_characterProxy.m_vLinearVelocity = ZwV3d{0.0f, 0.0f, 0.0f}; }
  virtual void ResolveSupportingSurfaceSlopeComponent(const ZwV3d& in, ZwV3d& out);
  // The material type of the surface under the proxy (0 when none).
  virtual int GetSupportingSurfaceType() const { return m_characterProxy.m_supportingKZMaterialType; }
  // The proxy step, the entity placed at the proxy, the missing-ground check.
  void UpdateCharacterProxy(float dt);
  bool ShouldCheckForMissingSupportGeometry(bool defaultValue) override;
  bool CheckForSupportGeometry() override;
  void ReactToStateOfSupportGeometry(bool& found) override;
  void TempEnableLongCastFalling();
  // Living sentients other than this one within range of pos (the
  // character's position when null): all for hostile < 0, those hostile to
  // it for > 0, the others for 0.
  std::uint32_t NumSentientsInRange(float range, const ZwV3d* pos, int hostile) const;
  bool SentientAppliesFullInViewPressure() const;

  void SendMsgWithSelfAsData(const PXD::CEventId& id);
  void TriggerGrabbedTarget() { SendMsgWithSelfAsData(m_grabbedTarget); }
  void TriggerFellToKneesTarget() { SendMsgWithSelfAsData(m_fallToKneesTarget); }
  Vehicles::BaseVehicle* GetVehicle() const { return m_spVehicle.Get(); }
  void SetVehicle(Vehicles::BaseVehicle* vehicle) { m_spVehicle = vehicle; }
  // 1 when the entity lies within range of the character, else 0.
  virtual bool CheckEntityRange(const Framework::Entity* entity, float range) const;
  bool IsInPairedAnim() const { return m_pPairedInfo.m_Type > 0; }
  // Paired and the partner still exists.
  bool IsInPaired() const { return m_pPairedInfo.m_InPairedAnim != 0 && m_pPairedInfo.m_pPairedAnimEntity.Get() != nullptr; }
  // Starts a pairing of the two characters (called on either); ignored
  // while this one is paired. The slave is snapped onto the master every
  // frame; at the start the blending one moves into place over interpTime.
  void PairedBegin(Sentient* pMaster, Sentient* pSlave, const Framework::BoneInfo& masterLocator,
                   const Framework::BoneInfo& slaveLocator, int masterState, int slaveState, float interpTime,
                   signed char forcedInterpType, float maxTurnRate);
  // Each frame of the update pass: the blend into place, then the snap.
  void UpdatePaired(float frameTime);
  // Forgets the car whose navigation blocker this character ignores once it
  // is more than a blocker's radius away from the car's nearest blocker.
  void CheckIgnoreEntityBlocker();
  // The snappee's root that puts its locator bone on the anchor's; the two
  // locators' root-to-bone matrices are written out.
  static void FindSnapPoint(float (&resultMat)[4][4], Framework::Entity* anchor, float (&anchorMatrix)[4][4],
                            float (&anchorLocator)[4][4], const Framework::BoneInfo& anchorBones,
                            Framework::Entity* snappee, float (&snappeeMatrix)[4][4], float (&snappeeLocator)[4][4],
                            const Framework::BoneInfo& snappeeBones);
  static void CalcAttachedSlaveLocation(const AttachmentInfo* info, float (*out)[4][4]);
  // The proxy's exclusions of a pairing: the two paired proxies never push
  // each other.
  virtual void ResetPairedExclusions();
  virtual void SetExcludeEntity(Framework::Entity* entity);
  virtual void SetPairedProxyExclusions();
  // Grabs: a pairing whose two characters also keep a grab record (set up
  // by the grapple machine). GrabBegin is false unless the two records
  // point at each other as grabbee and grabber.
  bool GrabBegin(signed char grabEvent, float interpTime, signed char forcedInterpType);
  virtual void GrabEnd(signed char);
  virtual void GrabEndMasterOnly(signed char);
  void ResetGrabInfo();
  // GRAB_LOCATION_BACK when the grabbee's back grab point is strictly
  // nearer the grabber than its front one, else GRAB_LOCATION_FRONT.
  signed char GetGrabPosition() const;
  Sentient* GetGrabber();
  Sentient* GetGrabbee();
  Sentient* GetGrabPartner() const { return m_pGrabInfo.m_pGrabbedSentient.Get(); }
  static bool CheckGrabberGrabbeeValidity(Sentient* grabbee, Sentient* grabber, GrabInfo* grabbeeInfo,
                                          GrabInfo* grabberInfo);
  void StartGrabResistantPeriod();
  bool IsInGrab() const { return m_pGrabInfo.m_grabType > 0; }
  bool IsBeingStrangled() const;
  bool IsInHoldThrow() const;
  bool IsInExecution() const;
  // The paired state a grab event starts (-1 for none).
  static int GrabEventPairedState(signed char grabEvent);
  // Ends the pairing on both characters, and their hold on head tracking.
  void PairedEnd();
  // Ends it on this character; the partner only drops its exclusions.
  void PairedEndMasterOnly();
  void ResetPairedInfo();
  static void SendPairedAnimChangeMessage(Framework::Animated* entity);
  static void SendFallingInterruptMessage(Framework::Animated* entity);
  bool IsInVehicle() const { return GetBehaviorFlag(kBehaviorInVehicle); }
  // The machine waiting to become the root (one waiting before is deleted).
  void SetInitStateMachine(StateMachineSys::StateMachine* sm);
  // Clears the tree and inserts the waiting machine as its root; false
  // while the tree is busy (the machine waits for the next pass).
  bool ClearAndInitStateMachine();
  StateMachineSys::StateMachine* GetRootStateMachine() const { return m_smTree.GetRoot(); }
  // The new paired master state on both; `send` tells the partner's machines.
  void PairedChangeMasterState(int state, bool send);
  void LockHeadFromHeadTracking() { m_pBoneMods.m_htInfo.m_flags |= HeadTrackInfo::kHeadLocked; }
  void LockTorsoFromHeadTracking() { m_pBoneMods.m_htInfo.m_flags |= HeadTrackInfo::kTorsoLocked; }
  // Only a set lock of a living character; the tracking bones then reset.
  void UnlockHeadFromHeadTracking();
  void UnlockTorsoFromHeadTracking();

  // Head and eye tracking: the head, torso and eyes turn within limits
  // towards the target, the camera's look or an interest point, by level of
  // detail of the camera distance, and fade out over 0.8 s.
  void ActivateHeadTracking();
  // Ignored while behaviour flag 37 holds it on (unless forced) or fading.
  void DeactivateHeadTracking(bool force);
  bool IsHeadTracking() const;
  void SetHeadTrackingLookAtPos(const ZwV3d* pos) { m_pBoneMods.m_htInfo.m_lookAt = *pos; }
  void LookInCameraDirection(bool on);
  void SetHeadTrackingLookAtInterestPoint(ZwV3d* worldPos, float frameTime, float fearFactor);
  bool CalculateHeadTrackingTargetPosition(float frameTime, ZwV3d* targetPosition);
  void UpdateHeadTracking(float frameTime);
  void UpdateEyes(float frameTime, const ZwMatrix* neckMat, const HeadTrackingEmotion* pHTE, float attenuation);
  void UpdateEyeTracking(float frameTime, EyeTrackData* data);
  // One follower axis: parent, current and target angles; the new bend.
  float UpdateHorBendAngle(float parent, float current, float target, float frameTime, float maxAccel,
                           const HeadTrackingPhysics& physics, HeadTrackAngleInfo& record) const;
  float UpdateVerBendAngle(float parent, float current, float target, float frameTime, float maxAccel,
                           const HeadTrackingPhysics& physics, HeadTrackAngleInfo& record) const;
  static float GetHeadTrackingAngleDelta(float parent, float current, float target, float maxAngle, float bend,
                                         float velocity, float frameTime, float maxAccel);
  // Moves one bend angle and its velocity a frame towards the target.
  static float StepBendAngle(float parent, float current, float target, float frameTime, float maxAccel,
                             float maxAngle, float& angle, float& velocity);
  static float HeadTrackingGetMaxVel(float delta, float maxAccel, float velocity, float frameTime);
  static float ReduceJitter(float delta, float velocity);
  void ResetHeadTrackingBones();
  void CheckBodyAngles(const ZwMatrix& thoracic, const ZwMatrix& pelvis);
  // The attitude's own turn taken out of measured angles.
  static void CancelEmotionalPerformance(const float (&offset)[4], float pitch, float facing, float* pPitchDest,
                                         float* pFacingDest);
  // The camera distance (0.0 without one), its level of detail applied.
  virtual float UpdateHeadtrackingLOD();
  // 1 beyond 14 m, 2 beyond 6 m, else 3.
  static signed char HeadtrackingLODForDistance(float distance);
  virtual void SetHeadtrackingLOD(signed char lodLevel);

  // Named bones and the bone modifiers. The bones are looked up once per
  // model; the modifiers register only on a skeleton with lumbar, thoracic
  // and neck bones (the count registered is kept).
  void InitializeBones();
  void InitializeBoneMods();
  void UnregisterBoneMods();
  int GetNumRegisteredBoneMods() const { return m_numBoneModsRegistered; }
  void UpdateBoneMods(float frameTime);
  void FinalizeBoneMods(float frameTime);
  void UpdateLumbarPos();
  // The midpoint of a character's two eye bones in the world (this
  // character's bone slots used on its skeleton); the own eye point.
  void GetHeadTrackPosFromSentient(const Sentient* pSentient, ZwV3d* pos) const;
  void GetEyePosition(ZwV3d& pos) const { GetHeadTrackPosFromSentient(this, &pos); }
  void SetHeadTrackingBoneModsEnable();
  // The procedural attitude, made with the character; flag 0x400000 while
  // it is registered.
  static constexpr std::uint32_t kCharProceduralAttitude = 0x400000;
  void RegisterProceduralAttitude();
  void UnregisterProceduralAttitude();
  // A new preset, queued behind a running blend.
  void SetAttitude(AttitudeType type);
  void EnableJawFlapping(JawFlapType type);
  void DisableJawFlapping();
  void StartVertTargetBend() { m_pBoneMods.m_tbInfo.m_activeVert = 1; }
  void EndVertTargetBend() { m_pBoneMods.m_tbInfo.m_activeVert = 0; }
  void StartHorTargetBend() { m_pBoneMods.m_tbInfo.m_activeHor = 1; }
  void EndHorTargetBend() { m_pBoneMods.m_tbInfo.m_activeHor = 0; }
  void ResetHorTargetBend() { m_pBoneMods.m_tbInfo.m_curHorBendAngle = TargetBendInfo::kReset; }
  void UpdateTargetBender(float frameTime);
  // The target's lumbar (a sentient) or nothing written (another entity):
  // true for any target entity, false without one.
  bool GetTargetCenter(ZwV3d* pos) const;
  void StartBackBend(float heading, float maxAngle, float maxTime) {
    m_pBoneMods.m_bbInfo.Start(heading, maxAngle, maxTime);
  }
  void UpdateBackBender(float frameTime);
  // Attack volumes (0 to 9); out-of-range volumes are refused. Switching on
  // resets the exclude list; the item volume (9) needs a held item of a
  // melee combat type and stays off without one.
  void EnableWeaponCollision(int volume, WeaponUtils::DamageLevel level, std::uint32_t exclusion);
  void DisableWeaponCollision(int volume);
  void DetachProp();

  // Behaviour flags: flag n is bit n mod 32 of word n / 32.
  bool GetBehaviorFlag(int n) const {
    return n >= 0 && n < 128 && (m_behaviorFlags[n / 32] & (1u << (n % 32))) != 0;
  }
  void SetBehaviorFlag(int n, bool on);
  void ClearAllBehaviorFlags();

  // Items.
  Item* SpawnItem(const guid128_t& guid);
  void DropActiveItem();
  virtual Gun* GetActiveGun() const;
  Item* GetActiveThrowableItem() const;
  int GetActiveGunAnimType() const;
  int GetActivePairedCombatType() const;
  std::uint8_t GetActiveItemType() const;
  virtual bool IsStranglerEquipped() const;
  void EnableActiveItemShadow(bool on);
  // False (nothing stored) when the list already holds four ids.
  bool AddBulletExclude(std::uint32_t uid);
  void RemoveBulletExclude(std::uint32_t uid);

  // Chatter.
  bool PlayChatterEvent(std::uint32_t ce, std::uint32_t chatterflags, const VoiceoverStatusCallbackFunctor& callback);
  bool SayChatter(std::uint32_t chatterHash, std::uint32_t priority, bool ordinary,
                  const VoiceoverStatusCallbackFunctor& callback, std::uint32_t flags, bool bNonInterupt,
                  bool playInF2F);
  void SetChatterAsset(std::uint32_t channel, const guid128_t* guid);
  bool IsSayingChatter() const { return m_chatter1.IsSayingChatter() || m_chatter2.IsSayingChatter(); }
  bool IsSayingChatterAtHigherPriorityThanF2F() const {
    return m_chatter1.IsSayingChatterAtHigherPriorityThanF2F() || m_chatter2.IsSayingChatterAtHigherPriorityThanF2F();
  }
  // Whether either chatter channel has the line of a reputation event.
  bool DoesSentientHaveReputationEvent(int type) const;
  bool IsNonInteruptChatter() const { return m_chatter1.m_bNonInterupt || m_chatter2.m_bNonInterupt; }

  // Attributes.
  void HandleOverrideableAttributes(const PXD::CAttributePacket& packet);

  // Fields, in declaration order.
  StateMachineSys::StateMachineTree m_smTree;
  Havok::CharacterProxy m_characterProxy;
  Framework::Navigation::GraphClient m_GraphClient;
  Flags32 m_CollisionFlags;
  Flags32 m_PreviousCollisionFlags;
  Flags32 m_CollisionExclusionFlags;
  BlockDamage m_blockDamage;
  std::int8_t m_collisionBindingIndex[kNumBodyLocations];
  HeadTrackingEmotion m_headTrackingEmotion;
  Inventory m_inventory;
  AmmoStore m_ammoStore;
  SafePtr<Item> m_pActiveItem;
  std::uint32_t m_deathScoreEvent = 0;
  std::uint32_t m_stunScoreEvent = 0;
  std::uint32_t m_GameplayFlags = 0;
  float m_grabResistantPeriod = 0.0f;
  PXD::CEventId m_deathTarget;
  Havok::DetailedFilterInfo m_detailedFilterInfo;
  std::uint32_t m_lastStrafeForbidTime = 0;
  std::uint8_t m_bPerformPostSpawnProxyInit = 0;
  float m_fInterestPointFear = 0.58f;
  SafePtr<InterestPoint> m_myInterestPoints[kNumMyInterestPoints];
  SafePtr<InterestPoint> m_interestPoints[kNumInterestPoints];
  std::uint32_t m_currentInterestPoint = 0;
  float m_currentTrackingDuration = 0.0f;
  InterestPoint* m_temporaryInterestPoint = nullptr;
  float m_temporaryInterestPointTime = -1.0f;
  float m_temporaryTurnAngleMultiplier = 1.0f;
  float m_temporaryTurnVelocityMultiplier = 1.0f;
  Attitude* m_pAttitude = nullptr;
  // Who attacks this character, and this character's own claim.
  AttackerInfo m_attackerInfo;
  AttackerClaim m_attackerClaim;
  VehicleSeatPreference m_vehicleSeatPreference = SEAT_CLOSEST_FRONT;
  VehicleSeatPreference m_vehicleBestAvailableSeat = SEAT_CLOSEST_FRONT;
  HeadingAlignment m_vehicleDoorHeadingAxis = HA_AT;
  VehicleLocator m_vehicleDoorLocator;
  TimestampBucket m_timestampBuckets[5];
  std::uint32_t m_currentBucket = 0;
  Flags32 m_scriptedSequenceTargetFlags;
  SafePtr<ScriptedSequence> m_pScriptedSequence;
  // A car whose navigation blocker this character's path following ignores.
  SafePtr<Framework::Entity> m_pIgnoreEntityBlocker;
  StateMachineSys::StateMachine* m_pStateMachineInit = nullptr;
  std::uint32_t m_excludeEntityIds[4] = {};
  std::uint32_t m_behaviorFlags[4] = {};
  ZwV3d m_AimPos{0.0f, 0.0f, 0.0f};
  std::uint32_t m_bulletExcludes[4] = {};
  std::uint32_t m_numBulletExcludes = 0;
  BoneMods m_pBoneMods;
  GrabInfo m_pGrabInfo;
  PairedInfo m_pPairedInfo;
  CollisionShapes m_pCollisionShapes;
  ZwV3d m_LumbarPos{0.0f, 0.0f, 0.0f};
  std::int8_t m_posture = 0;
  WeaponUtils::DamageLevel m_DamageLevel = WeaponUtils::DAMAGE_LEVEL_UNDEF;
  Flags32 m_characterFlags;
  guid128_t m_scriptedSequenceID{0, 0, 0, 0};
  float m_health = 0.0f;
  float m_initialHealth = 100.0f;
  float m_regenHealth = 100.0f;
  WeaponUtils::DamageData m_lastDamageRecord;
  std::uint32_t m_properties[3] = {0, 0, kNumFamilies};
  std::uint32_t m_familyHandle = 0xFF;
  FamilyType m_familyType = FAMILY_TYPE_NONE;
  // The current target of interest.
  SafePtr<Framework::Entity> m_EOITarget;
  std::uint32_t m_currentZoneGuid = 0xBADBADBA;
  float m_ProxyDimensions[4][2] = {{1.88f, 0.38f}, {1.88f, 0.38f}, {1.3f, 0.25f}, {1.3f, 0.64f}};
  float m_WeaponRadius = 0.0f;
  float m_MaxH2HDist = 0.0f;
  float m_MaxH2HFacingAngle = 0.0f;
  float m_MaxGrabDist = 0.0f;
  float m_MaxGrabAngle = 0.0f;
  PXD::CEventId m_stunTarget, m_grabbedTarget, m_fallToKneesTarget, m_hitSomeoneTarget, m_killedTargetTarget;
  PXD::CEventId m_stopHeadtrackingMsg, m_startHeadtrackingMsg, m_lockHeadtrackingHeadMsg,
      m_lockHeadtrackingTorsoMsg, m_unlockHeadtrackingHeadMsg, m_unlockHeadtrackingTorsoMsg;
  float m_MinHeadtrackRecalcTime = 0.0f;
  float m_MaxHeadtrackRecalcTime = 0.0f;
  float m_BackBendAngle = 0.0f;
  float m_BackBendTime = 0.0f;
  float m_TargetBendVelocity = 0.0f;
  float m_BurnDamage = 0.0f;
  float m_burnProximity = -1.0f;
  float m_FireLiteDamage = 0.0f;
  float m_FireLiteProximity = -1.0f;
  float m_ElectrocutionDamage = 0.0f;
  float m_grabResistanceTimeLength = 0.0f;
  float m_BruiseLightPerc = 0.0f;
  float m_BruiseHeavyPerc = 0.0f;
  float m_BruiseRegenPerc = 0.0f;
  std::int32_t m_BruiseRegenHour = 0;
  SentientSettings m_sentientSettings;
  std::int8_t m_corpsePose = 0;
  SafePtr<Vehicles::BaseVehicle> m_spVehicle;
  std::uint32_t m_imperviousToGroups = 0;
  CooperativeChatter m_chatter1;
  CooperativeChatter m_chatter2;
  float m_chatterPitch = 1.0f;
  Framework::BoneInfo m_AABBBoneInfo[5];
  // The named bones (kNoBone until found).
  Framework::BoneInfo m_rightFootBoneInfo{kNoBone};
  Framework::BoneInfo m_leftFootBoneInfo{kNoBone};
  Framework::BoneInfo m_neckBoneInfo{kNoBone};
  Framework::BoneInfo m_pelvisBoneInfo{kNoBone};
  Framework::BoneInfo m_lumbarBoneInfo{kNoBone};
  Framework::BoneInfo m_thoracicBoneInfo{kNoBone};
  Framework::BoneInfo m_grabberBoneInfo{kNoBone};
  Framework::BoneInfo m_grabFrontLocatorInfo{kNoBone};
  Framework::BoneInfo m_grabBackLocatorInfo{kNoBone};
  Framework::BoneInfo m_leftShoulderInfo{kNoBone};
  Framework::BoneInfo m_rightShoulderInfo{kNoBone};
  Framework::BoneInfo m_leftKneeInfo{kNoBone};
  Framework::BoneInfo m_rightKneeInfo{kNoBone};
  Framework::BoneInfo m_leftWeaponInfo{kNoBone};
  Framework::BoneInfo m_rightWeaponInfo{kNoBone};
  Framework::BoneInfo m_rightEyeBoneInfo{kNoBone};
  Framework::BoneInfo m_leftEyeBoneInfo{kNoBone};
  int m_numBoneModsRegistered = 0;
  Framework::BoneInfo m_collisionBoundBone[kNumBodyLocations] = {};
  Havok::HavokBinding::DynamicCullingVolumeDef m_havokBindingDynamicCullingVolumeDefsBuffer[3];
  bool m_bindingCullingRegistered = false;
  Havok::CharacterPhantom* m_pPronePhantom = nullptr;
  Havok::CharacterPhantom* m_pKneelingPhantom = nullptr;
  // The proxy's contact modification; made with the proxy, owned here.
  SentientProxyListener* m_sentListener = nullptr;
  std::uint32_t m_timeAtWhichSupportGeoCheckFailed = Framework::Entity::LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN;
  guid128_t m_burnVFXguid{0, 0, 0, 0};
  guid128_t m_FireLiteVFXguid{0, 0, 0, 0};
  Fulgor::VFXHandle m_burnVFXHandle;
  Fulgor::VFXHandle m_FireLiteVFXHandle;
  std::uint32_t m_attackCollExcludeIds[5] = {};
  std::uint32_t m_numAttackCollExcludeIds = 0;
  Havok::DetailedFilterInfo m_attackCollFilterInfo;
  // The one sphere of the nine body volumes (the query objects hold it).
  hkSphereShape* m_pAttackSphere = nullptr;
  SafePtr<Framework::Navigation::DynamicBlocker> m_pDynamicBlocker;
  mutable float m_boundingSphereRadius = 0.0f;
  // The nearest-node cache: the node, the simulation time it was found
  // (ms) and the position it was found for.
  Framework::Navigation::Graph::NodeHandle m_cachedNearestNode;
  std::uint32_t m_nearestPathingNodeTime = 0;
  ZwV3d m_nearestPathingNodePos{0.0f, 0.0f, 0.0f};
  SafePtr<Item> m_pSpawnedProp;
  float m_prevAABBCompX = 0.0f;
  float m_prevAABBCompZ = 0.0f;
  float m_AABBCompRampUpSpeed = 0.05f;
  std::int32_t m_AABBCompSetCount = 0;
  std::uint32_t m_lastF2FTime = 0;

 protected:
  // Called only by the derived classes; the capacity sizes the inventory.
  Sentient(const PXD::CAttributePacket& packet, std::uint16_t classIndex, int inventoryCapacity);

  // The living-world prop of a non-player character (clear: none).
  virtual guid128_t GetLivingWorldPropId() const { return guid128_t{0, 0, 0, 0}; }

 private:
  // False when the message is none of the animation events.
  bool HandleAnimationEvent(PXD::CMsg& msg);
  // The action of animation event `e`.
  void DoAnimationEvent(int e, PXD::CMsg& msg);
  // One hit of volume `volume`'s sweep.
  void HandleAttackHit(int volume, const hkRootCdPoint& hit);
  void AttachProp(const guid128_t& id, bool rightHand);
  void SetMessageTarget(PXD::CEventId& id, const char* name, bool linked);
  void UpdateStateMachine();
  void UpdateCharacterProxyPass();
  void Update(float dt);
  void PostTick();
  void ReportPass(const char* pass);

  static PXD::CEventId s_animationEvents[kNumAnimationEvents];
  static inline int s_numLive = 0;
};

}  // namespace TULM::Modules

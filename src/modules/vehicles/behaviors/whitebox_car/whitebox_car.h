#pragma once
// The game's car: the four-wheeled automobile with the damage half, the
// car's own attribute section (locators, cover and blocker geometry, effect
// ids and health thresholds, police lights and siren, family, handbrake
// tuning), its per-frame update and tick (fade-in, damage bands and their
// effects, the burn-out countdown and explosion, fade-out and deletion,
// siren broadcasts), its four seats and doors, and its two drivers.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"
#include "modules/vehicles/car_audio.h"
#include "modules/vehicles/vehicle_damage.h"
#include "physics/automobile.h"

class hkRigidBody;
class hkCachingShapePhantom;
struct hkRootCdPoint;
struct hkContactPointAddedEvent;
struct hkContactPointConfirmedEvent;
struct hkContactPointRemovedEvent;
class KZPhysicsSystem;
class KZMaterial;

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Framework::Navigation {
class DynamicBlocker;
}
namespace TULM::Modules {
class CoverHintNode;
class NPC;
}

namespace TULM::Vehicles {

class PlayerWheeledVehicleDriver;
class AIWheeledVehicleDriver;

enum WhiteboxCarLocatorID : std::uint32_t {
  WhiteboxCar_Locator_Start = 6,
  WhiteboxCar_Locator_Seat_First = 6,
  WhiteboxCar_Locator_Seat_Front_Left = 6,
  WhiteboxCar_Locator_Seat_Front_Right = 7,
  WhiteboxCar_Locator_Seat_Rear_Left = 8,
  WhiteboxCar_Locator_Seat_Rear_Right = 9,
  WhiteboxCar_Locator_Seat_Last = 9,
  WhiteboxCar_Locator_Door_First = 10,
  WhiteboxCar_Locator_Door_Front_Left = 10,
  WhiteboxCar_Locator_Door_Front_Right = 11,
  WhiteboxCar_Locator_Door_Rear_Left = 12,
  WhiteboxCar_Locator_Door_Rear_Right = 13,
  WhiteboxCar_Locator_Door_Last = 13,
  WhiteboxCar_Locator_End = 14,
};

enum VehicleGameplayFlags : std::uint32_t {
  VEHICLE_FLAG_ISINVULNERABLE = 0x1,
  VEHICLE_FLAG_SPAWN_VISIBLE = 0x2,
  VEHICLE_FLAG_IS_TRUCK = 0x4,
  VEHICLE_FLAG_SIMPLEPHYSICS_IFUNSUPPORTED = 0x8,
  VEHICLE_FLAG_IS_PATROLLER = 0x10,
  VEHICLE_FLAG_INITIALLY_PARKED = 0x20,
  VEHICLE_FLAG_OCCUPANTS_USE_VEHICLE_FAMILY = 0x40,
  VEHICLE_FLAG_HAS_REAR_SEATING = 0x80,
  VEHICLE_FLAG_IS_TINTED_BY_FAMILY = 0x100,
  VEHICLE_FLAG_IS_FUEL_TRUCK = 0x200,
  VEHICLE_FLAG_ALLOW_TAXI_PICKUP = 0x400,
  VEHICLE_FLAG_ALLOW_TAXI_DROPOFF = 0x800,
};

enum CoverType : std::uint32_t {
  COVER_TYPE_NONE = 0,
  COVER_TYPE_CROUCH = 1,
  COVER_TYPE_LEFT_STANDING = 2,
  COVER_TYPE_RIGHT_STANDING = 3,
};

// The seven handbrake values the player's driver takes.
struct TuningModifiersForBraking {
  float frontWheelViscosityFriction = 0.0f;
  float rearWheelViscosityFriction = 0.0f;
  float collisionSpinDampening = 0.0f;
  std::uint32_t resetTime = 0;
  float frontWheelFriction = 0.0f;
  float rearWheelFriction = 0.0f;
  float torqueRollFactor = 1.0f;
};

class WhiteboxCar : public Automobile, public VehicleDamage {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("WhiteboxCar");
  static constexpr std::uint32_t kPlayerDriverInterfaceId = 0x7C32D73B;
  static constexpr std::uint32_t kAIDriverInterfaceId = 0xFB67A6E2;
  static constexpr unsigned int WHITEBOX_CAR_NUM_SEATS = 4;
  static constexpr unsigned int WHITEBOX_CAR_NUM_LOCATORS = 8;
  static constexpr int MAX_NUM_WINDOW_SHAPES = 6;
  static constexpr float WHITEBOX_CAR_DELETE_FADE_TIME = 5.0f;
  static constexpr std::uint32_t LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN = 0xFFFFFFFFu;
  // Attribute commands beyond this are ignored.
  static constexpr std::uint32_t kLastAttributeCommand = 79;
  // Metamodel variables the car writes.
  static constexpr std::uint32_t kSpeedVariable = 0x09E5DAE3;
  static constexpr std::uint32_t kDamageStateVariable = 0xDD62B865;
  static constexpr std::uint32_t kFrontLightsVariable = 0xE143E67D;
  static constexpr std::uint32_t kRearLightsVariable = 0xBE171EFB;
  static constexpr std::uint32_t kExplodedVariable = 0x39D41D0F;
  static constexpr std::uint32_t kIdleAnim = 0x46F5C7B4;
  static constexpr std::uint32_t kPlayerClassId = 0x383225A1;

  // m_VehicleFlags.
  static constexpr std::uint32_t kVehicleFlagStealable = 0x1;
  static constexpr std::uint32_t kVehicleFlagPlayerAboard = 0x4;
  static constexpr std::uint32_t kVehicleFlagExitRequested = 0x8;
  static constexpr std::uint32_t kVehicleFlagWreck = 0x10;
  static constexpr std::uint32_t kVehicleFlagPlayerDamageEmpties = 0x20;
  static constexpr std::uint32_t kVehicleFlagHasSiren = 0x40;
  static constexpr std::uint32_t kVehicleFlagSirenOn = 0x80;
  static constexpr std::uint32_t kVehicleFlagEnteredByPlayer = 0x200;
  static constexpr std::uint32_t kVehicleFlagChaseCar = 0x800;
  static constexpr std::uint32_t kVehicleFlagRoadBlocker = 0x1000;
  static constexpr std::uint32_t kVehicleFlagBelowMinHealthSent = 0x2000;
  static constexpr std::uint32_t kVehicleFlagParked = 0x4000;
  static constexpr std::uint32_t kVehicleFlagHijackFailed = 0x8000;
  static constexpr std::uint32_t kVehicleFlagHijackUnderWay = 0x10000;
  static constexpr std::uint32_t kVehicleFlagPlayerHijackMove = 0x20000;
  static constexpr std::uint32_t kVehicleFlagSkidMarks = 0x40000;
  static constexpr std::uint32_t kVehicleFlagPlacedParked = 0x80000;
  static constexpr std::uint32_t kVehicleFlagTinted = 0x100000;

  // The damage bands by health fraction, as the tick last found them.
  enum DamageBand : int { kBandNone = 0, kBandLightSmoke = 1, kBandDarkSmoke = 2, kBandBurning = 3 };

  WhiteboxCar(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~WhiteboxCar() override;

  // Registers the car's message ids once when the global services open.
  static void RegisterWhiteboxCarBehaviorMessages();
  static void UnRegisterWhiteboxCarBehaviorMessages();
  // Where the car reports refused data (a channel named "Vehicles").
  static KZ::Core::Debug::Channel& ReportChannel();

  // The live-object registry's two car passes.
  static void WhiteboxCarUpdate(Framework::Base& object);
  static void WhiteboxCarTick(Framework::Base& object);
  void WhiteboxCarUpdate();
  void WhiteboxCarTick();

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;
  void HideModel() override;
  void ShowModel() override;
  void ApplyAlpha(bool force) override;
  float GetHealth() const override { return m_Health; }
  float GetMaxHealth() const override { return m_MaxHealth; }
  void Enable() override;
  void Disable() override;
  bool IsPhysicsSimEnabled() const override;
  void Update(float dt) override;
  void TakeDamage(WeaponUtils::DamageData& damage) override;
  unsigned int GetMaterialCollisionFlagId() const override { return 31; }
  void BuildHavokVehicle() override;
  void DestroyHavokVehicle() override;
  bool IsPartOfChassis(const hkRigidBody* body) const override;
  BaseVehicle* GetBaseVehiclePtr() override { return this; }

  // Seats and doors.
  bool GetFirstEntryLocator(VehicleLocator& out) const override;
  bool GetNextEntryLocator(VehicleLocator& inOut) const override;
  bool GetFirstSeatLocator(VehicleLocator& out) const override;
  bool GetNextSeatLocator(VehicleLocator& inOut) const override;
  bool GetEntryLocatorAssociatedSeatLocator(const VehicleLocator& entry, VehicleLocator& seat) const override;
  bool GetSeatLocatorAssociatedExitLocator(const VehicleLocator& seat, VehicleLocator& exit) const override;
  bool ConvertSeatLocatorToSeatIndex(const VehicleLocator& seat, unsigned int& index) const override;
  bool ConvertSeatIndexToSeatLocator(unsigned int index, VehicleLocator& out) const override;
  // A character seated is bound to the seat's bone so that it rides with
  // the car.
  bool AssignSeatLocator(Framework::Entity* entity, const VehicleLocator& seat) override;
  bool CanEnterVehicle(const Framework::Entity& entity) const override;
  // Getting in: the player switches the car to full physics, keeps it from
  // deletion and takes its player damage tuning; a driver always sits front
  // left. Getting out undoes the player's part.
  bool EnterVehicle(Framework::Entity& entity, bool asDriver, const VehicleLocator& entry,
                    VehicleLocator& seatOut) override;
  bool ExitVehicle(Framework::Entity& entity, VehicleLocator& exitOut) override;
  // Seats a rail shooter in the seat of the entry locator (written to
  // seatOut): one already in the car moves to it. A driver needs a car
  // without one; the player takes the car as on an ordinary entry, without
  // its physics and deletion changes.
  bool RailShooterEnterVehicle(Framework::Entity& entity, bool asDriver, const VehicleLocator& entry,
                               VehicleLocator& seatOut);
  void GenerateVehicleLocator(std::uint32_t id, VehicleLocator& out) const;
  // The world position of a locator: its bone's; a locator still on the
  // root bone (a car without its model's locator bones) stands beside the
  // car at its door's side. False for an id outside 6-13.
  bool GetLocatorWorldPosition(const VehicleLocator& locator, ZwV3d& out) const;
  // How far beside the car a door without its bone lets a character out.
  static constexpr float kDoorSideOffset = 1.2f;

  // Added operations.
  // Sends iMsgExitedVehicleEvent once the character stands outside.
  virtual void ExitedVehicle(Framework::Entity& entity);
  virtual void PlayIdleAnim();
  // The car's door animation (speed first; entries blended, exits not);
  // the answer is the character's matching animation, 0 for no such door.
  virtual int PlayEnterAnim(const VehicleLocator& door, bool isDriver, float speed);
  virtual int PlayExitAnim(const VehicleLocator& door, float speed);
  // The character animations that go with a door, as PlayEnterAnim and
  // PlayExitAnim answer them; car animation hashes through carAnim.
  static int EnterAnimFor(std::uint32_t door, bool isDriver, bool truck, std::uint32_t& carAnim);
  static int ExitAnimFor(std::uint32_t door, bool truck, std::uint32_t& carAnim);
  void AssignDriver(Framework::Entity* entity) { AssignVehicleDriver(entity); }
  virtual std::uint32_t GetIdleAnim(const VehicleLocator& seat) const;
  virtual void SetStealable(bool stealable) {
    m_VehicleFlags = stealable ? (m_VehicleFlags | kVehicleFlagStealable) : (m_VehicleFlags & ~kVehicleFlagStealable);
  }
  // Moves the position down (or up) onto the ground under it: a ray cast
  // down past the car itself; unchanged when nothing is below.
  void InitializeVehicleHeight(ZwV3d& position) const;
  virtual bool HasOccupants() const { return m_NumOccupants != 0 || GetNumContainedEntities() != 0; }
  virtual void StopVehicleAndHaveOccupantsExit() {}
  virtual bool CanHijackVehicle(const Framework::Entity& entity) const;
  virtual void HandleLastOccupantExit() {}
  virtual bool DeleteWhenNoSupportingGeo() const { return false; }
  virtual void HandleHijackFailure() { m_VehicleFlags |= kVehicleFlagHijackFailed; }
  virtual void HandleLastOccupantSpawnFailure() {}

  bool SetNumOccupants(unsigned int n);
  // The occupants the car only counts are requested from its traffic
  // manager (now and then its mobster one) until `keep` are left, rail
  // shooters when asked; the answer is the number of requests accepted.
  int SpawnOccupants(bool railShooter, int keep);
  // A delivered occupant: placed at the car, given its family, seated and
  // sent out (or kept as the rear shooter) and handed to the occupant
  // traffic manager; one that cannot be seated or handed over is deleted and
  // counted back as a virtual occupant.
  virtual void HandleSpawnedNPC(Modules::NPC* npc, bool assignFamily);
  // The first free seat from the driver's (a pedestrian, a taxi's fare,
  // from the front passenger's); no free seat deletes the NPC.
  bool PutSpawnedNPCInSeat(Modules::NPC* npc);
  // Seats the NPC visibly and starts its way out at once.
  void NPCExitVehicle(Modules::NPC& npc, const VehicleLocator& seat);
  // A combat NPC kept in the rear left seat to shoot at the player.
  void NPCRailShooterSetup(Modules::NPC& npc);
  // Everyone seated is sent out and the counted ones are requested; true
  // when anybody is getting out.
  virtual bool OccupantsExitVehicle();
  // The answers of the budget managers to the car's requests: a delivered
  // entity (deleted when it is no NPC or the car is dead) and a refusal,
  // which turns the request back into a counted occupant.
  void HandleOccupantCreated(Framework::Base* created);
  void OccupantRequestFailed();
  // The hijack: heard around; fails on 2 % of attempts (the car is then
  // never hijackable again), else the occupants are made to get out.
  void AttemptHijackVehicle();
  // Every seated character out of the car (its vehicle reset), or killed
  // where he sits (marked first, the player hidden).
  void ExitContainedEntities();
  void KillContainedEntities();
  void SendVehicleHijackedMessage();
  bool HasRearSeating() const { return (m_GameplayFlags & VEHICLE_FLAG_HAS_REAR_SEATING) != 0; }
  void SetGameplayFlag(VehicleGameplayFlags flag, bool on) {
    m_GameplayFlags = on ? (m_GameplayFlags | flag) : (m_GameplayFlags & ~static_cast<std::uint32_t>(flag));
  }
  bool IsPlayingScriptedSequence() const;
  // The car's normalised forward axis, backward while the AI's driver
  // reverses; the ground point ahead of the car by the front offset.
  void GetHeadingVector(ZwV3d& out) const;
  void GetGroundPosition(ZwV3d& out, ZwV3d* heading) const;
  static float getRelativeAngleToPositionFromVehicle(const WhiteboxCar& car, const ZwV3d& target);
  // The steering (-1 to 1) that points the car at the target, and the angle.
  void CalculateSteering(const ZwV3d& target, float& steer, float& angle) const;
  // Counts down a pending return to simple physics; at 0 the car goes back
  // to simple physics unless the player is aboard.
  void UpdateSimpleVehicleRestoreCounter();
  void FillInTuningModifiersForBraking(TuningModifiersForBraking& out) const;
  void ScaleWheelFriction(float factor);
  // The explosion (once): score, occupants, the wreck's die fade. Refused
  // without an effect id.
  void Explode(bool issueScore, const Fulgor::VFXGUID& effectId, bool carBomb);
  void IssueExplosionScore(bool issueScore, bool carBomb) const;
  bool IsExploding() const { return m_hasExploded; }
  bool IsExplosionEffectLive() const { return m_hasExploded; }
  // Whether "iMsgCarBomb" has reached the car.
  bool IsCarBombed() const { return m_carBombed; }
  void EnableSiren(bool on);
  void EnablePoliceLight(bool on);
  // Whether the police light shows: switched on and neither switched off
  // (which only stops its effect) nor killed since.
  bool IsPoliceLightRunning() const { return m_policeLightOn && !m_policeLightVfxHandle.IsEmpty(); }
  void EnableExhaust(bool on);
  void StopDamageVfx();
  void StopExhaustVfx();
  void StopPolicelightVfx();
  void StopAllRunningVfx();
  // The wreck thrown up (once): a lighter chassis, free of its wheels,
  // pushed up at a random point off its centre.
  void ApplyExplosionForce();
  int m_explosionForces = 0;
  // "iMsgCombatDanger" for the burning car's surroundings.
  void WarnCombatNPCsOfDanger();
  // A fuel truck's explosion told to the NPCs.
  void SendFuelTruckExploded();
  // The score event (0: none) of the player dying in this car, by who hurt it last.
  std::uint32_t GetDeathScoreEvent(float& penalty) const;
  void DisableRunningVfx();
  void EnableRunningVfx();
  void SetTimeLimit();
  // "iMsgAvoidStreetEvent" from the car, and for a police car also
  // "iMsgHearCarEvent".
  void SendAvoidStreetMessage();
  // The band the health is in now (each band includes its upper bound).
  DamageBand BandOfHealth() const;

  // Contacts of the chassis. An added point gets (or shares) a counted
  // record of both bodies in its slot and, touching a damageable entity that
  // is not a car, goes on to Touch; the confirmed point (after the step)
  // does the car-to-car rules, wreck impacts and collision damage; the
  // removed point ends its scrape and releases its record.
  void contactPointAddedCallback(hkContactPointAddedEvent& event) override;
  void contactPointConfirmedCallback(hkContactPointConfirmedEvent& event) override;
  void contactPointRemovedCallback(hkContactPointRemovedEvent& event) override;
  // The record a contact point's slot holds while cars touch it.
  struct ContactProperties {
    const hkCollidable* m_rootCollidableA = nullptr;
    hkShapeKey m_shapeKeyA = 0;
    const hkCollidable* m_rootCollidableB = nullptr;
    hkShapeKey m_shapeKeyB = 0;
    int m_references = 1;
    static void Release(void* record);
  };
  // Records alive across all cars (tests check that none leak).
  static int s_liveContactProperties;
  // A car of 3 mph or more hurts a character within 36 degrees of its
  // travel; never consumes the contact.
  bool Touch(Framework::Entity* entity, int part, const hkRootCdPoint& point) override;
  // "iMsgHearDamageEvent" with this car (counted).
  void SendVehicleDamagedMessage();
  int m_damagedAnnouncements = 0;
  int m_wreckImpactEffects = 0;

  // The ground under the car: two rays down from above the axles.
  bool ShouldCheckForMissingSupportGeometry(bool force) override;
  bool CheckForSupportGeometry() override;
  void ReactToStateOfSupportGeometry(bool& supported) override;
  bool IsSupportedByGeo() const;
  static void CalcSupportGeometryRay(ZwV3d& start, ZwV3d& end, const ZwV3d& position, const ZwMatrix& rotation,
                                     const ZwV3d& offset);

  // Three navigation blockers that follow the car; the nearest point on
  // them is where an attacker stands next to the car.
  void CreateBlockers();
  void UpdateBlockers();
  void DeleteBlockers();
  Framework::Navigation::DynamicBlocker* GetClosestDynamicBlocker(const ZwV3d& position, ZwV3d* point,
                                                                  float* distSq) const;
  bool GetClosestAttackPos(const ZwV3d& position, ZwV3d& point, float* distSq) const;
  Framework::Navigation::DynamicBlocker* m_pBlocker[3] = {};

  // Cover nodes round a standing car.
  // Both answer how many nodes they placed or removed.
  int GenerateCoverNodes();
  void CreateCoverNode(int index, const ZwV3d& local, float yawDegrees, float rangeMin, float rangeMax, float angle,
                       CoverType type);
  int DeleteCoverNodes();
  SafePtr<Modules::CoverHintNode> m_coverNodes[8];

  // The cars that draw skid marks this frame: the player's, and the four
  // nearest in the camera's cone.
  struct VehicleForSkidMarks {
    WhiteboxCar* pVehicle;
    float curDistSq;  // the distance itself
  };
  static void ComputeVehicleListForSkidMarks();
  static void SelectSkidMarkCars(bool cameraValid, const ZwV3d& camera, const ZwV3d& view, float fov);

  // Deletion policies.
  static void NullDeletionPolicyCallbackFn(Framework::Entity&) {}
  static void GlobalVehicleDeletionPolicyCallbackFn(Framework::Entity& entity);

  static inline std::uint32_t m_vehicleCount = 0;
  static inline std::uint32_t m_WreckedVFXTimer = 0;

  float m_minHealthThreshold = 0.0f;
  Fulgor::VFXGUID m_OnExhaustVFXguid;
  Fulgor::VFXGUID m_PoliceLightVFXguid;
  Fulgor::VFXGUID m_OnPedImpactVFXguid;
  Fulgor::VFXHandle m_exhaustVfxHandle;
  Framework::BoneInfo m_exhaustBone{Framework::BoneInfo::kRoot};
  Fulgor::VFXHandle m_policeLightVfxHandle;
  Framework::BoneInfo m_policeLightBone{Framework::BoneInfo::kRoot};
  bool m_policeLightOn = false;
  float m_MsPedImpactDelayTime = 0.0f;
  float m_CurMsPedImpactDelayTime = 0.0f;
  std::uint32_t m_GameplayFlags = 0;
  std::int32_t m_vehicleTypeRestoreTimer = -1;
  std::uint8_t m_vehicleShouldRevertToSimple = 0;
  float m_VehicleDamageFleeChance = 0.0f;
  float m_AvoidStreetMessageInterval = 0.0f;
  float m_CollisionTimer = -1.0f;
  ZwV3d m_CollisionLocation{0.0f, 0.0f, 0.0f};
  PlayerWheeledVehicleDriver* m_pPlayerDriver = nullptr;
  AIWheeledVehicleDriver* m_pAIDriver = nullptr;
  std::uint32_t m_timeAtWhichSupportGeoCheckFailed = LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN;
  float m_ExtraCameraPitch = 0.0f;
  float m_ExtraCameraDistance = 0.0f;
  Framework::BoneInfo m_LocatorBoneInfo[WHITEBOX_CAR_NUM_LOCATORS];
  Fulgor::VFXGUID m_OnLightSmokeVFXguid, m_OnDarkSmokeVFXguid, m_OnBurnVFXguid, m_OnExplodeVFXguid, m_OnCarBombVFXguid,
      m_OnWreckedSmallImpactVFXguid, m_OnWreckedMediumImpactVFXguid, m_OnWreckedLargeImpactVFXguid;
  float m_LightSmokeVfxThreshold = 0.0f;
  float m_DarkSmokeVfxThreshold = 0.0f;
  float m_BurnVfxThreshold = 0.0f;
  float m_WreckedSmallImpactVfxThreshold = 1.0f;
  float m_WreckedMediumImpactVfxThreshold = 2.0f;
  float m_WreckedLargeImpactVfxThreshold = 5.0f;
  Fulgor::VFXHandle m_lightSmokeVfxHandle, m_darkSmokeVfxHandle, m_burnVfxHandle, m_explodeVfxHandle;
  float m_cycleTime = 1.0f;
  float m_timeLimit = 3.0f;
  float m_curTime = 1.0f;
  float m_dieFadeTimer = -1.0f;
  float m_fadeOutDeleteTimer = -1.0f;
  std::int32_t m_ControllingFamily = 0;
  // Paints the car in a family's tint; the tints come with the car's paint: the family is kept.
  void InitializeTintByFamily(std::int32_t family) { m_tintFamily = family; }
  std::int32_t m_tintFamily = 0;
  PXD::CEventId m_iMsgTurnStealableOn, m_iMsgTurnStealableOff;
  PXD::CEventId m_iMsgForcePlayerExit;
  PXD::CEventId m_belowMinHealthTarget;
  PXD::CEventId m_EventExplode;
  std::uint16_t m_blockerUpdateTimerMark = 0;
  std::uint16_t m_blockerUpdateTimer = 0;
  std::int32_t m_numWindows = 0;
  hkRigidBody* m_pWindow[MAX_NUM_WINDOW_SHAPES] = {};
  hkCachingShapePhantom* m_pWindowPhantom[MAX_NUM_WINDOW_SHAPES] = {};
  Common::guid128_t m_OccupantTrafficManagerGUID{Common::kClear};
  Common::guid128_t m_MobsterTrafficManagerGUID{Common::kClear};
  std::uint8_t m_NumOccupants = 1;
  std::uint8_t m_NumRailShooterOccupants = 0;
  float m_AvoidStreetMessageTimer = 0.0f;
  std::uint32_t m_VehicleFlags = 0;
  Common::guid128_t m_pipTargetingParametersGUID{Common::kClear};
  float m_fullDamageRadius = 0.0f;
  float m_explosionDamageRadius = 0.0f;
  float m_explosionDamageValue = 0.0f;
  std::uint32_t m_oldDamageState = 0;
  ZwV3d m_initRotation{0.0f, 0.0f, 0.0f};
  ZwV3d m_initTranslation{0.0f, 0.0f, 0.0f};
  ZwV3d m_blockerInfo[3] = {};
  ZwV3d m_coverInfo[8] = {};
  ZwV3d m_coverCone[8] = {};
  CoverType m_coverType[8] = {};
  std::uint16_t m_frontCoverType = 0, m_rearCoverType = 0;
  ZwV3d m_coverLoc{0.0f, 0.0f, 0.0f};
  float m_coverTime = 0.0f;
  std::int32_t m_createPriority = 0;
  std::uint32_t m_PendingOccupants = 0;
  float m_OriginalWheelFriction[4] = {};
  float m_PlayerMaxSteeringAngle = -1.0f;
  float m_handBrakeFrontWheelViscocityFriction = 0.0f;
  float m_handBrakeRearWheelViscocityFriction = 0.0f;
  float m_handBrakeCollisionSpinDampening = 0.0f;
  std::uint32_t m_handBrakeResetTime = 0;
  float m_handBrakeFrontWheelFriction = 0.0f;
  float m_handBrakeRearWheelFriction = 0.0f;
  float m_handbrakeTorqueRollFactor = 1.0f;
  // The car's engine, tyre, skid and horn sounds.
  CarAudio m_CarAudio;
  // Characters within 5 m look at the car for 1.5 s; the audio's answer.
  bool HonkHorn();
  // The HUD countdown of a bomb planted on the car.
  std::uint32_t m_timerHandle = 0xFFFFFFFFu;

  // What the tick records where effects have no id or are not loaded: the
  // band it last entered, how often each band was entered, and whether the
  // car exploded (once).
  DamageBand m_damageBand = kBandNone;
  int m_bandEntries[4] = {};
  bool m_hasExploded = false;
  bool m_carBombed = false;
  // Requests to play the seated idle.
  int m_idleAnimPlays = 0;
  // Window bodies beyond the six kept (reported).
  int m_windowsLeftOut = 0;

 private:
  void ReadCarSection(const PXD::CAttributePacket& packet);
  void CollectWindows(const PXD::CAttributePacket& packet);
  void CreateWindowPhantoms();
  void DestroyWindowPhantoms();
  void EnterBand(DamageBand band);
  void StartEffect(const Fulgor::VFXGUID& id, Fulgor::VFXHandle& handle);
  void TriggerBelowMinHealth();
  void OnPostSpawnInitialize();
  void OnDamageMessage(const WeaponUtils::DamageData& damage);
  void DeleteSelf();
  void ApplyForceAtPoint(const hkVector4& force, const hkVector4& point);
  void LinkIntoCarList();
  void UnLinkFromCarList();
  WhiteboxCar* m_pNextCar = nullptr;

  // The resource's physics system while the first attribute pass reads it.
  const KZPhysicsSystem* m_pPhysicsSystem = nullptr;
  PXD::CEventId m_iMsgCarBomb;
  bool m_warnLinked = false;
  bool m_sirenLinked = false;
  bool m_policeLinked = false;
  bool m_deleted = false;
};

// A value in [-1, -0.5) or [0.5, 1).
float RandomOffset();

// The payload of the three occupancy messages: who and which car.
class VehicleOccupancyEventData : public PXD::IMsgData {
 public:
  VehicleOccupancyEventData(Framework::Entity* entity, Framework::Entity* vehicle)
      : m_Entity(entity), m_Vehicle(vehicle) {}
  SafePtr<Framework::Entity> m_Entity;
  SafePtr<Framework::Entity> m_Vehicle;
};

// The car's messages (registered by RegisterWhiteboxCarBehaviorMessages).
namespace WhiteboxCarMessages {
inline PXD::CEventId iMsgSetPoliceLightOn, iMsgSetPoliceLightOff, iMsgSetEnablePoliceVehicleSpawning,
    iMsgSetDisablePoliceVehicleSpawning, iMsgDespawnAllPoliceVehicles, iMsgEnterVehicleEvent, iMsgExitVehicleEvent,
    iMsgExitedVehicleEvent, iMsgPlayerAsDriverEnterVehicle, iMsgPlayerAsPassengerEnterVehicle, iMsgPlayerExitVehicle,
    iMsgSetFamilyToVantorre, iMsgInternalWarnAIPeriodicBroadcast;
// Registered by the AI car; the plain car links them for its siren.
inline PXD::CEventId iMsgSetVehicleSirenOn, iMsgSetVehicleSirenOff;
}  // namespace WhiteboxCarMessages

}  // namespace TULM::Vehicles

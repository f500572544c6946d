#pragma once
// The player's targeting manager: everything that can be targeted registers
// a TargetInfo in the list of its target type; every player tick the
// player's TargetingInfo is filled with the view frame and Update filters
// the current mode's targets, scores them (lower is better), sorts them and
// locks the best one it can see, or keeps, cycles, flicks and loses a lock.
// The pip fields serve the pointer aiming inside a locked target.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/array.h"
#include "foundation/mem_pool.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/attribute_packet.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Destructible;
class NPC;
class Player;
class Sentient;
struct RegisteredTarget;
struct TargetingInfo;

enum TARGETING_MODE : int {
  TARGETING_MODE_SHOOT_3RDPERSON = 0,
  TARGETING_MODE_HANDTOHAND = 1,
  TARGETING_MODE_VEHICLES = 2,
  TARGETING_MODE_DOORS = 3,
  TARGETING_MODE_MAX_VALUE = 4,
};

enum TARGET_TYPE : std::int8_t {
  TARGET_TYPE_NONE = 0,
  TARGET_TYPE_SHOOTABLE = 1,
  TARGET_TYPE_RAPPEL = 2,
  TARGET_TYPE_ITEM = 3,
  TARGET_TYPE_VEHICLE = 4,
  TARGET_TYPE_DOOR = 5,
  TARGET_TYPE_MAX_VALUE = 6,
};

enum TMMP_SCORE_MODE : int {
  TMMP_SCORING_AHEAD_OF_EYE = 0,
  TMMP_SCORING_DISTANCE_PLUS_AHEAD = 1,
};

enum TARGET_NPCSUBTYPE : int {
  TARGET_NPCSUBTYPE_INNOCENT = 0,
  TARGET_NPCSUBTYPE_LAW = 1,
  TARGET_NPCSUBTYPE_GANGSTER = 2,
  TARGET_NPCSUBTYPE_MAX = 3,
};
enum TARGET_NPCARMAMENT : int { TARGET_NPCARMAMENT_MELEE = 0, TARGET_NPCARMAMENT_FIREARM = 1, TARGET_NPCARMAMENT_MAX = 2 };
enum TARGET_NPCAGGRESSION : int { TARGET_NPCAGGRESSION_NO = 0, TARGET_NPCAGGRESSION_YES = 1, TARGET_NPCAGGRESSION_MAX = 2 };
enum TARGET_NPCPOSTURE : int {
  TARGET_NPCPOSTURE_CRAWLING = 0,
  TARGET_NPCPOSTURE_KNEELING = 1,
  TARGET_NPCPOSTURE_STANDING = 2,
  TARGET_NPCPOSTURE_MAX = 3,
};

// Score modifier tables: written by the tuning attributes, read by the score
// callbacks, kept for the whole run.
extern float g_TargetingScoreModifersNPC[TARGET_NPCSUBTYPE_MAX][TARGET_NPCARMAMENT_MAX][TARGET_NPCAGGRESSION_MAX]
                                        [TARGET_NPCPOSTURE_MAX];
extern float g_TargetingScoreModiferPipVehicle;
extern float g_TargetingScoreModiferTypicalVehicle;
extern float g_TargetingScoreModiferVantorre;
extern float g_TargetingScoreModiferDestructible;
extern float g_TargetingFreeAimScoreModifierNonVantorreNPC;
extern float g_TargetingFreeAimAngularScoreScale;
extern float g_TargetingFreeAimAngularThreshold;

// One pressure point of a target: the bone it sits on and how the pip
// moves around it.
struct PressurePoint {
  const char* boneName = nullptr;
  float snapRadius = 0.0f;
  float gravityWellRadius = 0.0f;
  float gravity = 0.0f;
  float moveSpeed = 0.0f;
  std::uint32_t priority = 0;
  std::uint32_t postSnapTimeout = 0;  // milliseconds
  std::uint32_t flags = 0;             // bit 0: positional movement
  std::uint32_t boneType = 0;          // a PipBoneType
};

struct PipConfigParameters {
  static constexpr std::uint32_t kMaxPips = 8;
  float horizontalMargin = 0.0f, verticalMargin = 0.0f;  // metres around the bones' extent
  std::uint32_t numPips = 0;
  // The point used while the pip is on none of the others.
  PressurePoint initialPressurePoint;
  PressurePoint pressurePoints[kMaxPips];
};

// The built-in configurations: 0 none, 1 people, 2 cars.
inline constexpr std::uint32_t kNumPipConfigs = 3;
extern const PipConfigParameters gTargetingPipConfigParameters[kNumPipConfigs];

class PipTargetingParameters;

class TargetingManager : public Singleton<TargetingManager> {
 public:
  static constexpr std::uint32_t kClassId = 0x63BDAB9Cu;  // the player's targeting section
  static constexpr float ReticuleRotationSpeed = 0.2f;

  struct TargetInfo;

  // Supplied by the registering object; any member may be null.
  struct TM_CallbackBlock {
    void (*pModifyTargetValidPointCallbackFn)(Framework::Entity*, ZwV3d&) = nullptr;
    std::uint32_t (*pModifyTargetScoreCallbackFn)(Framework::Entity*, const TargetingInfo&, float&) = nullptr;
    void (*pModifyTargetVisPointCallbackFn)(TargetInfo&, ZwV3d&) = nullptr;
    void (*pModifyTargetAimPointCallbackFn)(Framework::Entity*, ZwV3d&) = nullptr;
  };
  static const TM_CallbackBlock s_defaultCallbackBlock;
  // The built-in pip configuration: no pressure points (configuration 0).
  static const PipConfigParameters& s_defaultPipConfig;

  struct TargetInfo : SafeObj {
    static constexpr std::uint8_t kFlagBatchRemovable = 0x2;
    TargetInfo() = default;
    explicit TargetInfo(Framework::Entity* entity);
    TargetInfo(const TargetInfo& other);
    TargetInfo& operator=(const TargetInfo& other);
    ~TargetInfo() override = default;

    // The entity's position through the valid-point callback; the same
    // then through the visibility-point callback.
    void GetValidityAndScorePosition(ZwV3d& out) const;
    void GetAndAdvanceVisibilityPosition(ZwV3d& out);
    // The given pressure points, or the built-in configuration `index`
    // without them (configuration 0 for an index out of range).
    void SetPipConfig(const PipConfigParameters* params, std::uint32_t index);
    void SetPipConfig(const PipTargetingParameters* params, std::uint32_t index);

    SafePtr<Framework::Entity> pTarget;
    std::int8_t type = TARGET_TYPE_NONE;
    std::int8_t rank = 0;
    std::uint8_t visPointIndex = 0;
    std::uint8_t flags = 0;
    float maxValidDistanceSq = -1.0f;
    const PipConfigParameters* pPipConfigParameters = &s_defaultPipConfig;
    const TM_CallbackBlock* pCallbackBlock = &s_defaultCallbackBlock;
    float targetFlickScore = 0.0f;
    std::uint32_t lastVisTime = 0;
  };

  struct CulledTargetInfo {
    static constexpr std::uint32_t kFlagOutsideCone = 0x1;
    RegisteredTarget* pTargetInfo = nullptr;
    float score = 0.0f;
    std::uint32_t flags = 0;
  };
  using SortFn = bool (*)(const CulledTargetInfo&, const CulledTargetInfo&);

  struct TargetingManagerModeParameters {
    std::int8_t targetType = TARGET_TYPE_NONE;
    float maxDistance = 0.0f;
    float maxYawAngle = 0.0f, maxPitchAngle = 0.0f;  // half-angles, radians
    std::int32_t loseLockNoVisTime = 0;             // ms; -1 never
    TMMP_SCORE_MODE scoreMode = TMMP_SCORING_AHEAD_OF_EYE;
    std::uint32_t flags = 0;  // bit 0 ahead of the eye, bit 1 behind, bit 2 no sight test
    SortFn pSortFn = nullptr;
  };

  struct DistanceScoringParams {
    float m_nearDistForScoring = 0.1f, m_farDistForScoring = 0.2f;
    float m_nearDistScore = 0.0f, m_farDistScore = 0.0f;
    float m_nearDistScoreSlope = 0.0f, m_farDistScoreSlope = 0.0f;
    void Precalculate();
    // The distance term at range r.
    float Score(float r) const;
  };
  struct ThreatScoringParams {
    float m_damagerScoreChange = 0.0f;
    std::uint32_t m_damagerTimeLimitMsec = 2000;
    float m_shooterScoreChange = 0.0f, m_shooterTimeLimitSecs = 0.0f;
    float m_shooterNearDist = 0.1f, m_shooterFarDist = 0.2f;
    float m_shooterScoreSlope = 0.0f;
    void Precalculate();
  };
  static ThreatScoringParams s_threatScoringParams;
  static const TargetingManagerModeParameters gTargetingModeParameters[TARGETING_MODE_MAX_VALUE];

  // The level services' manager: the built-in mode table.
  TargetingManager();
  TargetingManager(std::uint32_t maxTargetTypes, const TargetingManagerModeParameters* modes,
                   std::uint32_t maxTargetingModes, std::uint32_t extra, std::uint32_t maxCulledTargets);
  ~TargetingManager() override;
  TargetingManager(const TargetingManager&) = delete;
  TargetingManager& operator=(const TargetingManager&) = delete;

  // ---- registry ----
  // Appends a copy to the list of its type; null (once reported) when the
  // node pool is exhausted or the type has no list.
  RegisteredTarget* RegisterTarget(const TargetInfo& info);
  // A sentient's shootable entry with its callbacks and the eight-point
  // body pip configuration; its existing entry when already registered.
  RegisteredTarget* RegisterTarget(Framework::Entity* entity);
  bool IsTargetRegistered(const Framework::Entity* entity) const;
  // Removes the first entry of the entity (lists in type order).
  void DeRegisterTarget(const Framework::Entity* entity);
  // A destructible's entry from its target type and radius (type 0: a
  // shootable, radius 1.5, removable in batch).
  void RegisterDestructible(Destructible* destructible);
  void DeregisterDestructible(const Destructible* destructible);
  bool IsDestructibleRegistered(const Destructible* destructible) const;
  // Drops every batch-removable destructible entry whose destructible is no
  // longer temporarily targeted.
  void BatchDeregisterDestructibles();
  std::uint32_t GetNumTargets(int type) const;
  std::uint32_t GetNumDestructibleTargets() const;
  // Drops the lock when its entity is no longer registered.
  static void ClearUnregisteredTarget(TargetingInfo& ti);

  // ---- tuning ----
  void HandleExportedAttributes(const PXD::CAttributePacket& packet);
  static void TuneScoreModifier(float value, TARGET_NPCSUBTYPE subtype, TARGET_NPCARMAMENT armament,
                                TARGET_NPCAGGRESSION aggression, TARGET_NPCPOSTURE posture);
  TargetingManagerModeParameters& GetMode(int mode);
  const TargetingManagerModeParameters* FindMode(int mode) const;

  // ---- the query ----
  static void FillPositionAndAngles(const Player& player, TargetingInfo& ti, bool useCamera);
  static void Update(TargetingInfo& ti);
  void UpdateNoTarget(TargetingInfo& ti);
  void UpdateLockedOn(TargetingInfo& ti);
  void FlickTarget(TargetingInfo& ti);
  void PopulatedCulledTargetList(TargetingInfo& ti);
  bool IsValidTarget(const TargetInfo& info, const TargetingInfo& ti, std::uint32_t& outFlags) const;
  bool CanSeeTarget(TargetInfo& info, TargetingInfo& ti, std::uint32_t testFlags);
  float GetTargetScore(TargetInfo& info, const TargetingInfo& ti) const;
  void SortTargetList(SortFn fn);
  bool TryToPickTarget(RegisteredTarget& info, TargetingInfo& ti, std::uint32_t testFlags);
  void SelectTargetFromCulledList(TargetingInfo& ti);
  static bool ClassifyNPC(const NPC* npc, TARGET_NPCSUBTYPE& subtype, TARGET_NPCARMAMENT& armament,
                          TARGET_NPCAGGRESSION& aggression, TARGET_NPCPOSTURE& posture);
  // Where the lock's aim point and bracket are; the previous one is kept.
  static void SetTargetPosition(TargetingInfo& ti);
  const Array<CulledTargetInfo>& GetCulledTargets() const { return m_culledTargetList; }
  // Snaps a pip moved by the player onto its point when it lies within
  // `radius`: flag 0x1 set, 0x2 cleared, the offset kept as the previous one
  // and zeroed. True when it snapped.
  static bool SnapPip(TargetingInfo& ti, float radius);
  // A new target's pip: on no point, no offset, no flags, an empty box.
  static void InitPip(TargetingInfo& ti);
  // One tick of the locked target's pip: snaps, gravity wells and the box
  // around the bones.
  static void UpdatePip(TargetingInfo& ti);

  // Sort orders: default (inside the cone first, higher rank, lower score)
  // and the two flick orders.
  static bool DefaultSort(const CulledTargetInfo& a, const CulledTargetInfo& b);
  static bool FlickRightSort(const CulledTargetInfo& a, const CulledTargetInfo& b);
  static bool FlickLeftSort(const CulledTargetInfo& a, const CulledTargetInfo& b);

  // Score callbacks of the registering objects' blocks.
  static std::uint32_t ModifyTargetScoreCallbackFn_NPC(Framework::Entity* e, const TargetingInfo& ti, float& score);
  static std::uint32_t ModifyTargetScoreCallbackFn_PipCar(Framework::Entity* e, const TargetingInfo& ti, float& score);
  static std::uint32_t ModifyTargetScoreCallbackFn_TypicalCar(Framework::Entity* e, const TargetingInfo& ti,
                                                              float& score);
  static std::uint32_t ModifyTargetScoreCallbackFn_Destructible(Framework::Entity* e, const TargetingInfo& ti,
                                                                float& score);

  float m_pipSpeedTuner = 1.0f;
  std::uint32_t m_pipSnapTimeoutTuner = 1;
  float m_pipGravityTuner = 1.0f;
  float m_pipGravityWellRadiusTuner = 1.0f;

  // The free-aim reticule and the pointer this frame, in pointer units from
  // the screen centre, and where the pointer's edge gradients start and end.
  ZwV3d mFreeAimCursorPosition{0.0f, 0.0f, 0.0f};
  ZwV3d mRelativeFreeAimCursorPosition{0.0f, 0.0f, 0.0f};
  struct DPDPosition {
    float x = 0.0f;
    float y = 0.0f;
  };
  DPDPosition mCurrentFrameDPD, mLastFrameDPD;
  static constexpr float gradientStartHorizontal = 200.0f;
  static constexpr float gradientStartVertical = 500.0f;
  static constexpr float gradientEndHorizontal = 850.0f;
  static constexpr float gradientEndVertical = 850.0f;

  float m_playerFacingInfluence = 0.0f;
  float m_playerStickDisplacementForUse = 1.0f;
  float m_stickDisplacementInfluence = 0.0f;
  float m_playerFacingInfluenceFreeAim = 0.0f;
  float m_playerStickDisplacementForUseFreeAim = 1.0f;
  float m_stickDisplacementInfluenceFreeAim = 0.0f;
  std::uint32_t m_cameraRelativeTimeout = 500;
  float m_unarmedSwitchRange = 100.0f;
  float m_typicalVehicleRangeSq = -1.0f;
  bool m_topTargetOnlyCycling = true;
  float m_violenceCutoff = -1.0f, m_violenceCutoffMelee = -1.0f;
  DistanceScoringParams m_firearmDistanceScoringParams, m_meleeDistanceScoringParams;

  // The node pool ran out once (reported then, not again).
  bool PoolExhaustionReported() const { return m_poolExhaustedReported; }

 private:
  void Unlink(RegisteredTarget* node);
  void Init(std::uint32_t maxTargetTypes, const TargetingManagerModeParameters* modes,
            std::uint32_t maxTargetingModes, std::uint32_t extra, std::uint32_t maxCulledTargets);

  MemPoolSized* m_pTargetListAllocator = nullptr;
  std::uint32_t m_nodeCapacity = 0, m_nodesInUse = 0;
  std::int32_t m_maxTargetTypes = 0;
  struct TargetList {
    RegisteredTarget* head = nullptr;
    RegisteredTarget* tail = nullptr;
    std::uint32_t count = 0;
  };
  TargetList* m_targetList = nullptr;
  Array<CulledTargetInfo> m_culledTargetList;
  std::uint32_t m_maxCulledTargets = 0;
  std::int32_t m_maxTargetingModes = 0;
  TargetingManagerModeParameters* m_targetingModes = nullptr;
  bool m_poolExhaustedReported = false;
};

// A registered entry: the TargetInfo in its type's list.
struct RegisteredTarget : TargetingManager::TargetInfo {
  using TargetInfo::TargetInfo;
  explicit RegisteredTarget(const TargetInfo& info) : TargetInfo(info) {}
  // The registered entity (the same as pTarget).
  Framework::Entity* GetEntity() const { return pTarget.Get(); }
  RegisteredTarget* m_pPrev = nullptr;
  RegisteredTarget* m_pNext = nullptr;
};

// One player's targeting record: how to look, from where, and what was found.
struct TargetingInfo {
  static constexpr std::uint32_t kNoPip = 8;
  // m_inputFlags.
  static constexpr std::uint32_t kInputSwitch = 0x1;
  static constexpr std::uint32_t kInputFlickLeft = 0x2;
  static constexpr std::uint32_t kInputFlickRight = 0x4;
  static constexpr std::uint32_t kInputPassive = 0x8;  // re-acquire
  static constexpr std::uint32_t kInputLockPressed = 0x10;
  // m_computedFlags.
  static constexpr std::uint32_t kComputedStickUsed = 0x1;
  static constexpr std::uint32_t kComputedNoCone = 0x2;
  static constexpr std::uint32_t kComputedArmed = 0x4;
  static constexpr std::uint32_t kComputedThreatsOnly = 0x8;
  static constexpr std::uint32_t kComputedNoOwnFamily = 0x10;
  static constexpr std::uint32_t kComputedOutsideConeValid = 0x20;
  static constexpr std::uint32_t kComputedViolent = 0x40;
  static constexpr std::uint32_t kComputedLockNotAggressive = 0x80;
  // m_outputFlags.
  static constexpr std::uint32_t kOutputNewTarget = 0x1;
  static constexpr std::uint32_t kOutputSeen = 0x2;
  static constexpr std::uint32_t kOutputNoSecondLevel = 0x4;
  static constexpr std::uint32_t kOutputSecondLevelOnly = 0x8;
  // m_pipFlags.
  static constexpr std::uint32_t kPipSnapped = 0x1;
  static constexpr std::uint32_t kPipMoved = 0x2;
  static constexpr std::uint32_t kPipBoxValid = 0x4;
  static constexpr std::uint32_t kPipPulled = 0x8;  // gravity wells are off

  std::uint32_t mLastTimeInterpolationCoefficientSet = 0;
  float mTargetingPositionInterpolationCoefficient = 0.0f;
  int m_mode = -1;
  float m_maxDistanceModifier = -1.0f;
  const Player* m_pPlayer = nullptr;
  ZwV3d m_eyePosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_eyeFwd{0.0f, 0.0f, 1.0f};
  ZwV3d m_eyeUp{0.0f, 1.0f, 0.0f};
  ZwV3d m_eyeRight{1.0f, 0.0f, 0.0f};
  ZwV3d m_playerEyePos{0.0f, 0.0f, 0.0f};
  ZwV3d m_playerEyeFwd{0.0f, 0.0f, 1.0f};
  ZwV3d m_freeAimScaledFwd{0.0f, 0.0f, 0.0f};
  ZwV3d m_playerStickFwd{0.0f, 0.0f, 1.0f};
  std::uint32_t m_computedFlags = 0;
  std::uint32_t m_inputFlags = 0;
  float m_cameraToPlayerLerpParam = 0.0f;
  std::int32_t m_forceCameraRelative = 0;
  std::uint32_t m_pipIndex = kNoPip;
  float m_pipOffsetHorizontal = 0.0f, m_pipOffsetVertical = 0.0f;
  float m_pipOffsetHorizontalPrev = 0.0f, m_pipOffsetVerticalPrev = 0.0f;
  std::uint32_t m_pipFlags = 0;
  float m_pipBoxXMin = 0.0f, m_pipBoxXMax = 0.0f, m_pipBoxYMin = 0.0f, m_pipBoxYMax = 0.0f;
  SafePtr<Framework::Entity> m_pTarget;
  SafePtr<RegisteredTarget> m_pTargetInfo;
  ZwV3d m_targetPosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_prevTargetPosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_targetBracketPosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_predictedGunPosition{0.0f, 0.0f, 0.0f};
  std::uint32_t m_outputFlags = 0;
  std::uint32_t m_lastVisTime = 0;
  std::uint32_t m_lastCamMoveTime = 0;
  float m_maxDistSquared = 3.4028235e38f;
  std::uint16_t m_visTestedFlags = 0, m_visTestPassedFlags = 0;
  std::uint16_t m_prevVisTestedFlags = 0, m_prevVisTestPassedFlags = 0;
  SafePtr<Framework::Entity> m_recentTargets[2];
  std::int32_t m_numRecentTargets = 0;
  std::int32_t m_nextRecentTargetIndex = 0;
  std::uint32_t m_numVisibilityRaycasts = 0;
  bool m_visibilityTestToggle = false;

  // The current pressure point's values (the initial point's while none is
  // current), scaled by the manager's tuners; 0 without a target record.
  float GetPipSpeed() const;
  float GetPipGravity() const;
  float GetPipGravityWellRadius() const;
  std::uint32_t GetPipSnapTimeout() const;
  bool IsPipMovementPositional() const;
  std::uint32_t GetPipBoneType() const;
  bool IsPipOfType(std::uint32_t type) const { return GetPipBoneType() == type; }
  // The current point's bone on the target (point 0 while none is current);
  // `out` is left alone without a target or bone.
  void GetCurrentBoneWorldPosition(ZwV3d& out) const;

  // The aim point: the bone of the pressure point the pip is on, else the
  // target's aim point; then moved by the pip's offsets.
  void SetTargetPosition(const TargetingManager::TargetInfo& info);
  void AdjustTargetPositionFromPip(const TargetingManager::TargetInfo& info);
  // Moves the offsets, kept inside the pip box; the old ones become the
  // previous ones.
  void MoveAndClipPip(float dx, float dy);
  // The offsets.
  void GetPipPosition(float& x, float& y) const {
    x = m_pipOffsetHorizontal;
    y = m_pipOffsetVertical;
  }
  // A pointer position (-1..1 on both axes) as a point of the pip box.
  void ConvertNormalizedToPipPosition(float nx, float ny, float& x, float& y) const;

 private:
  const PressurePoint* CurrentPoint() const;
};

}  // namespace TULM::Modules

/*
 * Holds one NPC's view of a fight as records, bit flags and numeric levels that the rest of its
 * combat code can query. The Observe, damage, sound and event calls work on Enemy records reached
 * through m_enemyList; ProcessSituation and the virtual steps beside it deal with the assessment,
 * whose results sit in m_situationFlags. One record can also be the target, with m_pTargetEnemy
 * naming the record and m_pSentTarget the being. The static pools serve all NPCs, so StartupModule
 * has to run before records are made, and ShutdownModule after the last one is used.
 */
#pragma once
// A fighting NPC's memory of its enemies: one record per enemy, learnt by
// sight, sound, damage, combat events and dangers, from two level-wide
// pools; and the assessment of the fight built from them each update.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/list.h"
#include "foundation/safe_ptr.h"
#include "modules/npc/combat_control.h"
#include "modules/npc/disturbance_manager.h"
#include "modules/utils/ai_sound.h"
#include "modules/npc/knowledge.h"
#include "modules/cover/cover_hint_node.h"
#include "navigation/graph.h"

namespace TULM::Framework {
class Entity;
class FastPool;
class FastPoolIAllocator;
}  // namespace TULM::Framework

namespace TULM::WeaponUtils {
class DamageData;
}

namespace TULM::Modules {

class CombatNPC;
class CombatPerception;
class Sentient;
struct AICombatEventData;
struct CombatDanger_MsgData;

using AISound::AISoundData;

// The situation flags of an assessment: flag n is bit n % 32 of word n / 32.
enum SituationFlag : std::int32_t {
  // Lies outside the accepted range of 0 to 127, so testing it gives false, and setting or
  // clearing it does nothing.
  SIT_BOGUS = -1,
  SIT_HASENEMY = 0,
  SIT_CANSEEENEMY,
  SIT_ENEMYREACHABLE,
  SIT_NEARBYENEMY,
  SIT_FARAWAYENEMY,
  SIT_THREATNINGENEMY,
  SIT_INACTIVEENEMY,
  SIT_ENEMYUNARMED,
  SIT_ENEMYINVEHICLE,
  SIT_ENEMYINVEHICLEONFIRE,
  SIT_ENEMYCROUCHCOVER,
  SIT_ENEMYLOST,
  SIT_ENEMYWALLCOVER,
  SIT_ENEMYSTATIONARY,
  SIT_ENEMYRELOADING,
  SIT_ENEMYWOUNDED,
  SIT_CROWDED,
  SIT_ENEMYCROWDED,
  SIT_ENEMYABOVE,
  SIT_ENEMYBELOW,
  SIT_ENEMYINSIDE,
  SIT_MOVEDRECENTLY,
  SIT_SEARCHER,
  SIT_ENEMYONMOVINGOBJECT,
  SIT_FRESHCORPSE,
  SIT_HASTHREAT,
  SIT_NEARBYTHREAT,
  SIT_FARTHREAT,
  SIT_CANSEETHREAT,
  SIT_HTHITEMTHREAT,
  SIT_EXPLOSIVEOBJTHREAT_NEARENEMY,
  SIT_MULTIPLECLOSEENEMIES,
  SIT_COVERBLOWN,
  SIT_RUNTOCOVERBLOWN,
  SIT_AVAILCOVERNODE,
  SIT_AVAILCOVERNODE_CLOSE,
  SIT_CLOSEENEMY,
  SIT_HASACTIVEENEMY,
  SIT_HASATTACKABLEENEMY,
  SIT_WANTSCOVER,
  SIT_BEINGCHARGED,
  SIT_ENEMYLOCKEDON,
  SIT_OVERSHOOTENEMY,
  SIT_CHARGEENEMY,
  SIT_SUPPORTERATTACKER,
  SIT_UNSHOOTABLEENEMY,
  SIT_NEWDISTURBANCE,
  SIT_NEWENEMY,
  SIT_SHOOTINTOMELEE,
  SIT_UNITIALIZED,
  SIT_NEEDREGROUP,
  SIT_SENTIENTENEMY,
  SIT_OWNERINSIDE,
  SIT_STRAFE_BLOCKED_LEFT,
  SIT_STRAFE_BLOCKED_RIGHT,
  SIT_STRAFE_BLOCKED_FORWARD,
  SIT_STRAFE_BLOCKED_BACKWARD,
  SIT_AMBUSHABLE,
  SIT_UNABLETOCOMBAT,
  SIT_CANH2HENEMY,
  SIT_STRATEGIC_COVER,
  SIT_FLEE_ENEMY,
  SIT_ENEMYTARGETING,
  SIT_INGUARDRANGE,
  SIT_LOSTGUARDPOINT,
  SIT_GUNREADY,
  SIT_GUNREADYFORBURST,
  SIT_ENEMYSHOOTABLE,
  SIT_CANNOT_REACH_GUARD_OBJECT,
  SIT_END,
};
// Pins the numbering at two points: a flag added or removed without matching changes here stops
// the build instead of silently shifting later bits. The 69 flags fill words 0 and 1 and the five
// lowest bits of word 2, leaving 59 of the 128 bits spare.
static_assert(SIT_UNITIALIZED == 49 && SIT_END == 69);

// The values rise with the alert level needed, but search and combat search share the level 0.6,
// so alertness alone can't tell those two apart.
enum AlertState : std::int32_t {
  ALERTSTATE_NONE = 0,
  ALERTSTATE_INVESTIGATE,
  ALERTSTATE_SEARCH,
  ALERTSTATE_COMBATSEARCH,
  ALERTSTATE_COMBAT,
};

// Times in the records start at -1 and count as unset while negative. Zero is a valid time, so
// tests must use the sign and not compare with zero for equality.
class KnowledgeRecord {
 public:
  float m_lastObservedTime = -1.0f;
};

class Enemy : public KnowledgeRecord {
 public:
  // Record flags.
  static constexpr std::uint8_t kThreateningNow = 0x1;
  // A separate bit from kThreateningNow in the same byte, so either can be set or cleared with a
  // mask without losing the other. Assigning m_flags outright would drop both.
  static constexpr std::uint8_t kForcedTarget = 0x2;
  // Weapon kinds.
  static constexpr std::uint32_t kWeaponNone = 0;
  // Shares one number range with the values 3 and 4 that WeaponIsMeleeItem tests, so a new kind
  // must not reuse any of them.
  static constexpr std::uint32_t kWeaponInVehicle = 5;
  static constexpr float ENEMY_LOST_TIME_MIN_SECS = 5.0f;
  // A squared distance: 100 stands for 10 m. Compare it with a squared length, or the limit is
  // wrong by a wide margin.
  static constexpr float ENEMY_LOST_DISTANCE_SQ = 100.0f;
  static constexpr float ENEMY_LOST_TIME_SECS = 15.0f;
  static constexpr float ENEMY_LOST_NO_COVER_TIME_SECS = 2.0f;
  static constexpr float ENEMY_WEAPON_CHANGED_RECENTLY = 1.5f;
  static constexpr float kWeaponMemory = 180.0f;

  void Observe(CombatNPC* owner, Framework::Entity* e, float t);
  // Takes position, velocity and node from the caller, for an observation whose place is not
  // simply read from the entity.
  void Observe(CombatNPC* owner, Framework::Entity* e, float t, const ZwV3d& pos, const ZwV3d& vel,
               const Framework::Navigation::Graph::NodeHandle& node);
  // The pointer carries no length, so the caller must supply enough room; the record's own store,
  // m_lastObservedBehavior, has four words.
  static void GetBehavior(Framework::Entity* e, std::uint32_t* words);
  void GuessPositionAndObserve(CombatNPC* owner, Framework::Entity* e);
  bool IsLost(bool inCover) const;
  bool NearLastObserved(float r) const;
  bool CanSee(float t) const;
  // A record in the list is no proof of sight, since sounds and damage can create one too. This
  // reads the first sighting time, and a sighting at exactly 0.0 counts.
  bool HasSeen() const { return m_firstObservedTime >= 0.0f; }
  bool IsReachable() const;
  void UpdateCoverInformation(const CombatNPC& owner, float t);
  void UpdateWeaponInformation(const CombatNPC& owner, float t, float delay, bool seenNow);
  void SetWeaponType(Sentient* s);
  bool SeenWeapon() const;
  bool HasWeaponChangedRecently() const;
  bool IsInPain() const;
  // Keeps the first time and ignores later ones: calls at 12.0 and then 15.0 leave 12.0.
  // IsNewThreat tests the same field, so ask it before marking, as afterwards it answers false.
  void MarkAsThreat(float t) {
    if (m_threatTime < 0.0f) m_threatTime = t;
  }
  // The range leaves out prev and includes t, so back-to-back updates report an event once. With a
  // threat time of 10.0, the update from 9.9 to 10.0 gives true and the one from 10.0 to 10.1
  // false. An unset -1 fails for any prev of zero or more.
  bool IsFirstThreatTime(float t, float prev) const { return prev < m_threatTime && m_threatTime <= t; }
  bool IsFirstSeeTime(float t, float prev) const { return prev < m_firstObservedTime && m_firstObservedTime <= t; }
  unsigned int NumFriendsCanSee(const CombatNPC* owner) const;
  // Judges by the kind last stored in the record, not by what the enemy holds at this moment; a
  // fresh record has kWeaponNone and gives false.
  bool WeaponIsMeleeItem() const { return m_weaponType == 3 || m_weaponType == 4; }
  Framework::Entity* GetEntity() const { return m_pEnemy.Get(); }

  float m_firstObservedTime = -1.0f;
  float m_curObservedTime = -1.0f;
  // Stored by value, apart from the entity pointer, so the last known place can still be read when
  // GetEntity returns null.
  ZwV3d m_lastObservedPosition{0.0f, 0.0f, 0.0f};
  Framework::Navigation::Graph::NodeHandle m_lastObservedNearNodeHandle;
  std::uint32_t m_lastObservedBehavior[4] = {0, 0, 0, 0};
  SafePtr<Framework::Entity> m_pEnemy;
  float m_totalDamage = 0.0f;
  float m_lastDamageTime = -1.0f;
  float m_lastUnreachableTime = -1.0f;
  float m_lastStunTime = -1.0f;
  float m_fireTime = -1.0f;
  float m_coverTime = -1.0f;
  float m_weaponSeenTime = -1.0f;
  float m_weaponExistTime = -1.0f;
  float m_lastInfoTime = -1.0f;
  float m_threatTime = -1.0f;
  std::uint8_t m_flags = 0;
  std::uint32_t m_weaponType = kWeaponNone;
  float m_weaponChangedTime = -1.0f;
};

class CombatKnowledge : public Knowledge {
 public:
  using EnemyList = List<Enemy*>;

  static constexpr unsigned int kNumEnemyRecords = 468;
  // Bits of m_combatKnowledgeFlags.
  static constexpr std::uint32_t kProcessEnemies = 0x1;
  // These are masks to combine, not numbers to count up: the next free values must be single bits.
  // The default 0x17 is 0x10 + 0x4 + 0x2 + 0x1, so all three processing bits start on.
  static constexpr std::uint32_t kProcessTarget = 0x2;
  static constexpr std::uint32_t kProcessCover = 0x4;
  static constexpr std::uint32_t kDefaultKnowledgeFlags = 0x17;
  static constexpr float c_fDRTime = 2.0f;
  static constexpr float kCheapLOSAge = 0.5f;
  static constexpr float kSameFloorHeight = 2.0f;

  // Tuning of alertness and the desire levels; per 1/60 s frame unless
  // said otherwise. The designer ones are written by the combat constants
  // (combat_knowledge_desire.cpp).
  static constexpr float ALERT_LEVEL_INVESTIGATE = 0.4f;
  static constexpr float ALERT_LEVEL_SEARCH = 0.6f;
  static constexpr float ALERT_LEVEL_COMBAT_SEARCH = 0.6f;
  // With the 0.8 share below, combat is kept while alertness stays above 0.8 * 0.8 = 0.64. The gap
  // between 0.64 and 0.8 stops the state from flickering when alertness hovers near the level.
  static constexpr float ALERT_LEVEL_COMBAT = 0.8f;
  // A state is kept while alertness stays above this share of its level.
  static constexpr float kAlertHysteresis = 0.8f;
  // The frame that the per-frame rates refer to, whatever the real update rate. A rate of -0.001
  // means -0.06 over a second, or -0.002 for an update that spans 1/30 s.
  static constexpr float mc_FearFrameTime = 1.0f / 60.0f;
  static constexpr float m_gunshotNoiseFearJump = 0.09f;
  static constexpr float m_gunshotImpactFearJump = 0.09f;
  static constexpr float m_gunshotHitFearJump = 0.4f;
  static constexpr float INITIAL_WEAPON_FEAR_JUMP = 0.2f;
  static constexpr float mc_painFearDrop = -0.001f;
  static constexpr float mc_coverHysteresis = 1.2f;
  static constexpr float INITATIVE_PAIN_JUMP = 0.5f;
  static constexpr float FRUSTRATION_SEARCHER_LEVEL = 1.0f;
  static constexpr float FRUSTRATION_ENEMY_PAIN_DROP = -0.001f;
  static constexpr float FRUSTRATION_MY_PAIN_DROP = -0.14f;
  // Not const and shared by every instance, so a change made through the setters affects all NPCs
  // at once.
  static float c_fAlertDropPerSec;  // per second
  static float m_timeFearDrop;
  static float INITATIVE_RISE;
  static float FRUSTRATION_LOST_JUMP;
  // Taken once from the start values of the designer ones.
  static const float ATTACK_FAMILY_FEAR_JUMP;
  // Being const, these keep their starting values when a setter later changes the tuning they were
  // taken from.
  static const float LOCKEDON_FEAR_JUMP;
  static const float mc_enemyDownDrop;

  static void SetFearDecreaseTime(float seconds);
  static void SetInitiativeRiseTime(float seconds);
  static void SetFrustrationLevel(unsigned int n);

  // The two pools of the level: made when its services open, freed when
  // they close.
  static void StartupModule();
  // Records come from these pools, so a pointer to one must not be used once the pools are freed.
  static void ShutdownModule();
  static unsigned int NumFreeEnemyRecords();

  CombatKnowledge(CombatNPC* owner, CombatPerception* perception);
  ~CombatKnowledge() override;

  // Records.
  Enemy* MakeEmptyEnemy();
  Enemy* MakeAndObserveEnemy(Framework::Entity* e, float t);
  Enemy* InEnemyList(const Framework::Entity* e) const;
  // Takes the iterator by reference, so the call can move it. A loop that frees while walking the
  // list must go on from the iterator as the call leaves it.
  void FreeEnemy(EnemyList::Iterator& it);
  void ResetEnemyHistory();
  void RemoveThisTruckAsEnemy(Framework::Entity* truck);
  int NumEnemyRecords() const { return m_enemyList.Size(); }

  // Observation.
  void Observe(float t) override;
  Enemy* ObserveEnemy(Framework::Entity* e, float t);
  Enemy* ForceObserveEnemy(Framework::Entity* e, float t);
  void ForceObserveAll(float t) override;
  bool IsPlayerStandingOnFirmGround() const;
  bool CanUseRecordAsCheapLOS(Framework::Entity* e) const override;

  // Damage, sounds and events.
  void CreateEnemyFromDamage(float t, const WeaponUtils::DamageData& d);
  bool IsHostileRacketTruck(Framework::Entity& e) const;
  void ProcessPain(float t, const WeaponUtils::DamageData& d);
  void ProcessImpact(float t, const AISoundData* s);
  void ReactToImpact(const AISoundData* s);
  bool ImpactNearOwner(float maxAge, float radius) const;
  void ProcessEnemyGunshot(float t, const AISoundData* s, Framework::Entity* shooter);
  void ProcessFriendlyGunshot(float t, const AISoundData* s, Framework::Entity* friendEntity);
  void ProcessEnemyMovement(float t, const AISoundData* s, Framework::Entity* mover);
  void ProcessBroadcastEnemy(float t, Framework::Entity* enemy);
  void ProcessCombatEvent(float t, AICombatEventData* ev);
  void ForceThreateningEnemy(Enemy* rec);
  void HandleCombatDanger(CombatDanger_MsgData* m);

  // Team.
  void BroadcastEnemy(Framework::Entity* e);
  void BroadcastCombatEvent(Framework::Entity* e, AISound::AISoundTypes type);
  unsigned int NumFriendsUnAlerted() const;

  // Target.
  void SetTargetEnemy(Enemy* rec, Sentient* s);
  // Takes an entity, whereas SetTargetEnemy wants the record and the being together.
  // ClearForceTarget is the separate way back from a forced choice, next to ClearTarget.
  void ForceTarget(Framework::Entity* e);
  void SetCurrentTarget(Framework::Entity* e);
  void ClearTarget();
  void ClearForceTarget();
  Framework::Entity* GetTargetEntity() const;
  bool CanStillSeeTarget() const;
  bool IsEnemyVisible(Framework::Entity* e) const;
  bool ObservedTargetInTime(float x) const;
  bool EnemyWeaponIsGun() const;

  // Lifecycle.
  void CloseCombat();
  void CleanUpCombat();
  void RestoreCombat();
  CombatControl& GetCombatControl() { return m_CombatControl; }

  // The assessment.
  void ProcessSituation() override;
  virtual void ProcessSituationEnemies();
  virtual void ProcessSituationEnemy();
  virtual void ProcessSituationCover();
  virtual void ProcessAmbushCover();
  void ResetSituationFlags();
  // For flag 39, SIT_WANTSCOVER, this reads word 39 / 32 = 1 and bit 39 % 32 = 7, mask 0x80. The
  // range check must come first: -1 % 32 is -1, and shifting by a negative count is undefined.
  bool TestSituationFlag(int n) const { return n >= 0 && n < 128 && (m_situationFlags[n / 32] & (1u << (n % 32))) != 0; }
  // The same layout and range check on the second set of words, so one flag number can be looked
  // up in both and the answers compared to spot a change.
  bool TestLastSituationFlag(int n) const {
    return n >= 0 && n < 128 && (m_lastsituationFlags[n / 32] & (1u << (n % 32))) != 0;
  }
  void SetSituationFlag(int n) {
    if (n >= 0 && n < 128) m_situationFlags[n / 32] |= 1u << (n % 32);
  }
  // The inverted mask touches a single bit: clearing flag 1 in a word of 0x6 leaves 0x4, with flag
  // 2 still set.
  void ClearSituationFlag(int n) {
    if (n >= 0 && n < 128) m_situationFlags[n / 32] &= ~(1u << (n % 32));
  }
  unsigned int FindFriendsInRange(float range, ZwV3d* pushDir) const;
  bool IsThreatening(Enemy* rec, float now) const;
  // A null record gives false, so callers need no check of their own, but false therefore does not
  // prove that a known threat exists.
  bool IsNewThreat(const Enemy* rec) const { return rec != nullptr && rec->m_threatTime < 0.0f; }
  bool IsAttackable(Enemy* rec);
  void SetAttackStatus();
  static float CalculateAttackClaim(Sentient* owner, Sentient* target);
  bool IsHandToHandable(const Enemy* rec, float now) const;
  // Returns a square, to be compared with squared distances; this spares a square root for each
  // check.
  float GetEffectiveWeaponRangeSq() const;
  void ProcessGuardObject(float now);
  void ProcessVehicle(float now);
  void ProcessCrewProximity(float now);
  void ReInitCrewGuardOutOfRange();
  void ReportShotAtEnemy();
  void ReportTargetEnemyUnreachable(Framework::Entity* e);
  bool CanShootTargetEnemy() const;

  // Desire levels (combat_knowledge_desire.cpp).
  static float AddDesireLevel(float level, float delta);
  // AddDesireLevel is static and returns the new level, which has to be stored back as here. No
  // frame time is passed in, so a per-frame rate must be scaled before it is given as delta.
  void AddFearLevel(float delta) { m_fearLevel = AddDesireLevel(m_fearLevel, delta); }
  void AddFrustrationLevel(float delta);
  void AddInitiativeLevelTime(float perFrame);
  float GetKnowledgeFrameTime() const;
  float ScaleDesireJumpToTime(float perFrame) const;
  // Alertness and disturbances (combat_knowledge_desire.cpp).
  void UpdateDesireLevel();
  void ProcessAlertLevel();
  void AddAlertness(float amount);
  void ResetAlertness();
  float GetAlertnessFraction() const { return m_alertness; }
  void RecordDisturbance(Disturbance::Type type, const ZwV3d& pos, float time, float alertValue);
  bool AcknowledgeDisturbance();
  void ClearDisturbance();
  bool DisturbanceMoreInterestingThanEnemy() const;
  float CalculateTargetWeaponScariness() const;
  bool UseCover();
  // Cover, bursts, strafing, aim and positions (combat_knowledge_cover.cpp).
  static constexpr unsigned int MIN_AMMO_SIZE = 3;
  static constexpr float mc_fireTime = 1.0f;
  static constexpr float INITATIVE_MISSING_ENEMY = 0.6f;
  // Squared metres: 900 is a 30 m search radius, and kCloseCoverSq below, at 64, is 8 m.
  static constexpr float kCoverSearchRadiusSq = 900.0f;
  static constexpr float kCoverSearchPeriod = 4.0f;
  static constexpr float kCloseCoverSq = 64.0f;
  // Also squared: its root is about 0.61 m.
  static constexpr float kStrafeSnapSq = 0.371612f;
  bool ShouldCheckForCover() const;
  bool ShouldForceNewCover() const;
  bool TryBetterCover() const;
  void SetCoverSitFlags();
  void ForceSearchForCover();
  void SetCoverNode(CoverHintNode* n);
  void SetRunToCoverNode(CoverHintNode* n);
  void SetFailedCoverNode(CoverHintNode* n);
  // Asks the safe pointer on each call instead of keeping a separate flag, so the answer can't
  // drift from the pointer itself.
  bool HasCoverNode() const { return m_pCoverNode.Get() != nullptr; }
  bool NeedToReload();
  unsigned int GetBurstSize() const;
  unsigned int GetCoverBurstSize() const;
  Framework::Navigation::Graph::NodeHandle GetStrafeNode();
  bool IsFacingEnemy(float cosine) const;
  bool OkToShootWhileAdvancing();
  bool IsBeingShotAt();
  // e null: the target's entity; without one out is left alone.
  void GetTargetPosition(ZwV3d& out, Framework::Entity* e = nullptr);
  ZwV3d GetSearchPos() const;
  // A reachable node near the search position, within the guard range.
  Framework::Navigation::Graph::NodeHandle GetSearchNode();
  // `to` when the way from `from` is clear; else a point 2 m short of the
  // hit, or a navigation node, within rangeSq of `to` (false with the point
  // short of the hit when none qualifies).
  bool FindPointInRange(const ZwV3d& from, ZwV3d to, ZwV3d& out, float rangeSq);

  // Holds pointers, not the records themselves, so taking an entry out of the list does not by
  // itself give its record back to the pool.
  EnemyList m_enemyList;
  CombatNPC* m_pOwner = nullptr;
  CombatPerception* m_pCombatPerception = nullptr;
  // Plain pointers to records, here and in m_pPlayerEnemy, with no way of noticing that a record
  // has been freed. Any code that frees a record must first reset whichever of them points to it.
  Enemy* m_pTargetEnemy = nullptr;
  Enemy* m_pPlayerEnemy = nullptr;
  SafePtr<Sentient> m_pSentTarget;
  SafePtr<Sentient> m_pSecondaryTarget;  // nothing here sets it
  float m_lastImpactTime = -1.0f;
  ZwV3d m_lastImpactPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_lastSeenTargetPos{0.0f, 0.0f, 0.0f};
  std::uint32_t m_combatKnowledgeFlags = kDefaultKnowledgeFlags;
  // Four words give the 128 bits that the flag methods check against. Change the size and that
  // limit together, here and in m_lastsituationFlags.
  std::uint32_t m_situationFlags[4] = {0, 0, 0, 0};
  std::uint32_t m_lastsituationFlags[4] = {0, 0, 0, 0};
  float m_nextCoverDashTime = -1.0f;
  float m_fLastLostGuardPointTime = -1.0f;
  // Unsigned and starting at 0, unlike the float times around it, so the negative-means-unset test
  // can't be used on it.
  std::uint32_t m_lastPainTargetTime = 0;
  float m_prevUpdateTime = 0.0f;
  float m_lastCheckedAttackStatus = 0.0f;
  bool m_shootPainedTarget = false;
  // Compared with the ALERT_LEVEL constants, so it must stay on their scale, where 0.4 is the
  // lowest level and 0.8 the highest.
  float m_alertness = 0.0f;
  float m_nextAttackTime = 0.0f;
  float m_lastMoveTime = -1.0f;
  float m_lastFireTime = -1.0f;
  float m_lastDashTime = -1.0f;
  float m_fCrewGuardOutOfRangeTimer = 0.0f;
  CombatControl m_CombatControl;
  AlertState m_alertState = ALERTSTATE_NONE;
  bool m_attackOn = false;
  ZwV3d m_vCrowdedDir{0.0f, 0.0f, 0.0f};
  float m_chargeValue = 0.0f;
  float m_fearLevel = 0.0f;
  float m_frustrationLevel = 0.0f;
  std::uint32_t m_numDisturbances = 0;
  Disturbance* m_pCurDisturbance = nullptr;
  bool m_bDisturbancePerceived = true;
  float m_disturbanceTime = 0.0f;
  float m_pendingAlertVals = 0.0f;
  float m_initiativeLevel = 0.0f;
  std::int32_t m_lastAggressionLevel = 0;
  bool m_bCrewRadiusIncreased = false;
  SafePtr<CoverHintNode> m_pCoverNode;
  SafePtr<CoverHintNode> m_pRunToCoverNode;
  SafePtr<CoverHintNode> m_pNearbyCoverNode;
  SafePtr<CoverHintNode> m_pFailedCoverNode;
};

// A door (reserved group 9) stands within 2.5 m of p, less than 2 m above or below.
bool IsDoorTooCloseToLocation(const ZwV3d& p);

}  // namespace TULM::Modules

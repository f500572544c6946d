#pragma once
// NPC decision making: a small utility-based chooser. An NPC has five
// motives (0 to 100, higher is more content) and remembers up to ten stimuli
// with their sources. A decision scores the candidate actions its kind's
// decision table offers for each remembered stimulus and for the rows that
// need none, by the wellness the NPC would have after the reward; the best
// one that beats the present wellness and that the NPC can perform wins.
// Unforced decisions come at most every 0.75 s.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"

namespace TULM::Framework {
class Base;
class Entity;
}  // namespace TULM::Framework

namespace TULM::Modules {
class NPC;
class Sentient;
}  // namespace TULM::Modules

namespace TULM::Modules::NPCDecisionMaking {

class NPCDM_InterestingObject;
class NPCDM_DecisionInfo;
struct MotiveModifier;
struct DecisionTable;

enum Action : int {
  ACTION__UNDEFINED = -1,
  ACTION__FLEE = 0,
  ACTION__SURRENDER = 1,
  ACTION__PEDESTRIAN = 2,
  ACTION__COMBAT = 3,
  ACTION__GATHER = 4,
  ACTION__IDLE = 5,
  ACTION__SHOW_REPUTATION = 6,
  ACTION__ACT_THREATENING = 7,
  ACTION__AVOID = 8,
  ACTION__TAKE_COVER = 9,
  ACTION__PATROL = 10,
  ACTION__COMBAT_STUN = 11,
  ACTION__COMBAT_KILL = 12,
  ACTION_COUNT = 13,
};

enum Stimulus : int {
  STIMULUS__UNDEFINED = -1,
  STIMULUS__HEAR_GUNSHOT = 0,
  STIMULUS__SEE_WEAPON = 1,
  STIMULUS__TARGETED_BY_WEAPON = 2,
  STIMULUS__SEE_INTERESTING_OBJECT = 3,
  STIMULUS__SEE_FIGHTING = 4,
  STIMULUS__SEE_FLEEING = 5,
  STIMULUS__HEAR_DANGER = 6,
  STIMULUS__PAIN = 7,
  STIMULUS__GRABBED = 8,
  STIMULUS__SEE_FRIENDLY_PLAYER = 9,
  STIMULUS__SEE_ENEMY_PLAYER = 10,
  STIMULUS__SEE_FRIENDLY_NPC = 11,
  STIMULUS__SEE_ENEMY_NPC = 12,
  STIMULUS__COLLISION_WITH_FRIEND = 13,
  STIMULUS__COLLISION_WITH_ENEMY = 14,
  STIMULUS__F2F_SUCCESS = 15,
  STIMULUS__F2F_FAILED_ABOVE_SUBMIT = 16,
  STIMULUS__F2F_FAILED_BELOW_SUBMIT = 17,
  STIMULUS__EXIT_COMBAT_WIN = 18,
  STIMULUS__EXIT_COMBAT_LOST = 19,
  STIMULUS__ON_FIRE = 20,
  STIMULUS__HEAR_PRESSURE = 21,
  STIMULUS__HEAR_FOOTSTEPS = 22,
  STIMULUS__HEAR_DAMAGE = 23,
  STIMULUS__ABOUT_TO_TALK = 24,
  STIMULUS__SEE_DEATH = 25,
  STIMULUS__HEAR_CAR = 26,
  STIMULUS_COUNT = 27,
  STIMULUS__NONE_REQUIRED = 27,
  STIMULUS_COUNT_FOR_DECISION_TABLE = 28,
};

// The stimuli's names without their prefix, by value, with NONE_REQUIRED last
// (the decision table's rows).
inline constexpr const char* kStimulusNames[STIMULUS_COUNT_FOR_DECISION_TABLE] = {
    "HEAR_GUNSHOT",         "SEE_WEAPON",          "TARGETED_BY_WEAPON",     "SEE_INTERESTING_OBJECT",
    "SEE_FIGHTING",         "SEE_FLEEING",         "HEAR_DANGER",            "PAIN",
    "GRABBED",              "SEE_FRIENDLY_PLAYER", "SEE_ENEMY_PLAYER",       "SEE_FRIENDLY_NPC",
    "SEE_ENEMY_NPC",        "COLLISION_WITH_FRIEND", "COLLISION_WITH_ENEMY", "F2F_SUCCESS",
    "F2F_FAILED_ABOVE_SUBMIT", "F2F_FAILED_BELOW_SUBMIT", "EXIT_COMBAT_WIN", "EXIT_COMBAT_LOST",
    "ON_FIRE",              "HEAR_PRESSURE",       "HEAR_FOOTSTEPS",         "HEAR_DAMAGE",
    "ABOUT_TO_TALK",        "SEE_DEATH",           "HEAR_CAR",               "NONE_REQUIRED"};

enum MotiveUpdateType : int {
  MOTIVE_UPDATE_TYPE__ONGOING = 0,
  MOTIVE_UPDATE_TYPE__ONCE = 1,
};

enum MotiveModiferType : int {
  MODIFIER__REPUTATION = 0,
  MODIFIER__CRIMEWATCH = 1,
  MODIFIER__NPC_VENDETTA = 2,
  MODIFIER__NEIGHBERHOOD_VENDETTA = 3,
  MODIFIER__NPC_FAMILY_STRENGTH = 4,
  MODIFIER__NEIGHBERHOOD_FAMILY_STRENGTH = 5,
  MODIFIER_COUNT = 6,
};

inline constexpr int kNumMotives = 5;
inline constexpr int kNumDecisionRows = 3;

// The target of stimuli, actions and decisions: an entity or an interesting
// object (setting one clears the other), and the last position known.
class EntityOrInterestingObject {
 public:
  EntityOrInterestingObject() = default;
  explicit EntityOrInterestingObject(Framework::Entity* entity) { SetTarget(entity); }
  explicit EntityOrInterestingObject(NPCDM_InterestingObject* object) { SetTarget(object); }
  EntityOrInterestingObject(const EntityOrInterestingObject& other) { SetTarget(other); }
  EntityOrInterestingObject& operator=(const EntityOrInterestingObject& other) {
    if (this != &other) SetTarget(other);
    return *this;
  }
  ~EntityOrInterestingObject() = default;

  void SetTarget(Framework::Entity* entity);
  void SetTarget(NPCDM_InterestingObject* object);
  void SetTarget(const EntityOrInterestingObject& other);
  void ClearTarget();
  // The entity, else the interesting object, else null.
  Framework::Base* GetBasePtr() const;
  // The entity's position (kept as the last known), else the object's,
  // else the last known position.
  ZwV3d GetPosition();
  ZwV3d GetPositionNoUpdate() const;
  bool HasValidPosition() const;

  SafePtr<Framework::Entity> m_pentity;
  SafePtr<NPCDM_InterestingObject> m_pintobj;
  ZwV3d m_lastKnownPos{0.0f, 0.0f, 0.0f};
};

// The distance multiplier of a candidate: 1 within a quarter of the
// distance limit, 0 at the limit and negative beyond it.
float Decide_GetDistanceMultiplier(NPC* npc, EntityOrInterestingObject& target, float maxDistance);

class NPCDecisionMaking {
 public:
  static constexpr int kMaxStimuli = 10;
  // Seconds between unforced decisions.
  static constexpr float kDecisionInterval = 0.75f;

  struct StimulusListEntry {
    Stimulus stimulusID = STIMULUS__UNDEFINED;
    float timeRemaining = 0.0f;
    EntityOrInterestingObject EOITarget;
  };

  NPCDecisionMaking();
  NPCDecisionMaking(const NPCDecisionMaking&) = delete;
  NPCDecisionMaking& operator=(const NPCDecisionMaking&) = delete;

  // Nothing to open or close level-wide.
  static void Open() {}
  static void Close() {}

  Action Decide(NPC* npc, EntityOrInterestingObject& TargetForAction, float& timeLimitForAction,
                Stimulus& stimulusThatLeadToAction, bool forceDecision);
  bool ReportStimulus(NPC* npc, Stimulus stimulus, EntityOrInterestingObject& source);
  bool ReportStimulus(NPC* npc, Stimulus stimulus, Framework::Entity* source);
  bool ReportStimulus(NPC* npc, Stimulus stimulus, NPCDM_InterestingObject* source);
  void Update(NPC* npc, float simTime, bool doNotUpdateMotives);
  void SetAction(NPC* npc, Action newAction, EntityOrInterestingObject& TargetForNewAction, Stimulus newStimulus);
  void SetAction(NPC* npc, Action newAction, Stimulus newStimulus);
  void ClearCurrentAction();
  void ReportActionCompleted(NPC* npc);
  void ResetAllMotives();

  float GetWellness() const;
  float GetAdvertisedScore(Action action, const float* motiveModifiers, const float* gameModifiers,
                           float distanceMultiplier, const NPCDM_InterestingObject* object) const;
  void GetGameModifiers(float* pModifiers, const NPC* npc) const;
  bool StimulusIsValid(NPC* npc, Stimulus stimulus, EntityOrInterestingObject& source) const;
  static float MaxDistForDetectAdjustedIfNeeded(float maxDistance, EntityOrInterestingObject& target);
  void DeleteStimulus(int index);

  // The NPC's own modifier records (6) and decision table (28 x 3), or null.
  const MotiveModifier* GetMotiveModifiers() const;
  const DecisionTable (*GetDecisionTable() const)[kNumDecisionRows];

  Action m_action = ACTION__UNDEFINED;
  Stimulus m_stimulus = STIMULUS__UNDEFINED;
  EntityOrInterestingObject m_EOITarget;
  float m_motives[kNumMotives];
  float m_motiveWeights[kNumMotives];
  float m_timeUntilNextDecisionCheck = 0.0f;
  std::uint8_t m_newDecisionsDisabled = 0;
  int m_stimulusListSize = 0;
  StimulusListEntry m_stimulusList[kMaxStimuli];
  SafePtr<NPCDM_DecisionInfo> m_pDecisionInfo;

 private:
  // Adds each motive's modifier (times scale) and clamps to [0, 100].
  void ApplyActionModifiers(float simTime, bool completion);
};

// Registers "iMsgInterestingObjectAdvertisementEvent" (once).
void RegisterInterestingObjectAdvertisementEvent();

}  // namespace TULM::Modules::NPCDecisionMaking

/*
 * Keeps an NPC's motives, its remembered stimuli and its current action, and picks the next action
 * from them. A reported stimulus changes the motives at once and stays in a list until its time
 * runs out. Update ages that list, applies the current action's effect and counts down to the next
 * decision. Decide then scores the table rows against the present motives but only returns its
 * choice; the motives and the stored action change elsewhere, the action through SetAction or
 * ClearCurrentAction. Unforced decisions depend on Update being called, since nothing else runs
 * the timer down.
 */
#include "modules/npc/decision_making/npc_decision_making.h"

#include <cmath>

#include "framework/core/entity.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/math_helpers.h"
#include "modules/families/family_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc.h"

namespace TULM::Modules::NPCDecisionMaking {

namespace {

// Below this size a remembered coordinate counts as zero, which HasValidPosition reads as no
// position.
constexpr float kEpsilon = 1.1920929e-07f;

// A motive stays within [0, 100]; a sum that is not a number (from data that
// is not one) counts as the lower bound.
float Clamp100(float value) { return !(value >= 0.0f) ? 0.0f : (value > 100.0f ? 100.0f : value); }

// Must be asked before an action indexes the action table, because ACTION__UNDEFINED is -1.
bool IsActionRow(Action action) { return action >= 0 && action < ACTION_COUNT; }

// STIMULUS__NONE_REQUIRED shares its value, 27, with STIMULUS_COUNT, so it is refused here. It has
// a row in the decision table but does not count as a stimulus that can be reported.
bool IsStimulusRow(Stimulus stimulus) { return stimulus >= 0 && stimulus < STIMULUS_COUNT; }

// The first local player as an entity, or null.
Framework::Entity* LocalPlayer() {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::BasePlayer* player = players != nullptr ? players->GetPlayer(0) : nullptr;
  void* entity = nullptr;
  if (player == nullptr || !player->QueryInterface(Framework::Entity::kClassId, entity)) return nullptr;
  return static_cast<Framework::Entity*>(entity);
}

// Other values, such as the 0 used below for no primary family, give no family level.
bool IsFamily(int family) { return family >= 1 && family <= 7; }

}  // namespace

// --- target handle ---

void EntityOrInterestingObject::SetTarget(Framework::Entity* entity) {
  m_pentity = entity;
  m_pintobj = nullptr;
  m_lastKnownPos = entity != nullptr ? entity->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
}

void EntityOrInterestingObject::SetTarget(NPCDM_InterestingObject* object) {
  m_pintobj = object;
  m_pentity = nullptr;
  m_lastKnownPos = object != nullptr ? object->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
}

// Copying goes through the live target, so the copy's last known position is read afresh and may
// differ from the one stored in the source. Only when both pointers are empty is the stored
// position carried over.
void EntityOrInterestingObject::SetTarget(const EntityOrInterestingObject& other) {
  if (Framework::Entity* entity = other.m_pentity.Get()) {
    SetTarget(entity);
  } else if (NPCDM_InterestingObject* object = other.m_pintobj.Get()) {
    SetTarget(object);
  } else {
    m_pentity = nullptr;
    m_pintobj = nullptr;
    m_lastKnownPos = other.m_lastKnownPos;
  }
}

void EntityOrInterestingObject::ClearTarget() {
  m_pentity = nullptr;
  m_pintobj = nullptr;
  m_lastKnownPos = ZwV3d{0.0f, 0.0f, 0.0f};
}

Framework::Base* EntityOrInterestingObject::GetBasePtr() const {
  if (Framework::Entity* entity = m_pentity.Get()) return entity;
  if (NPCDM_InterestingObject* object = m_pintobj.Get()) return object;
  return nullptr;
}

// Only an entity refreshes the stored position. For an interesting object it stays as it was when
// the target was set, and that older position is the one used once the object no longer resolves.
ZwV3d EntityOrInterestingObject::GetPosition() {
  if (const Framework::Entity* entity = m_pentity.Get()) {
    m_lastKnownPos = entity->GetPosition();
    return m_lastKnownPos;
  }
  return GetPositionNoUpdate();
}

ZwV3d EntityOrInterestingObject::GetPositionNoUpdate() const {
  if (const Framework::Entity* entity = m_pentity.Get()) return entity->GetPosition();
  if (const NPCDM_InterestingObject* object = m_pintobj.Get()) return object->GetPosition();
  return m_lastKnownPos;
}

// A handle without a live target still counts while it remembers a place other than the origin. A
// stimulus can thus outlast its source, until its time is up.
bool EntityOrInterestingObject::HasValidPosition() const {
  if (m_pentity.Get() != nullptr || m_pintobj.Get() != nullptr) return true;
  return std::fabs(m_lastKnownPos.x) > kEpsilon || std::fabs(m_lastKnownPos.y) > kEpsilon ||
         std::fabs(m_lastKnownPos.z) > kEpsilon;
}

// With a limit of 20, a target at 5 gives 1, at 12.5 gives 1 - 7.5 / 15 = 0.5, and at 35 gives -1,
// which turns a reward into a penalty. A limit of zero or less, as in the pass without a stimulus,
// means no falloff.
float Decide_GetDistanceMultiplier(NPC* npc, EntityOrInterestingObject& target, float maxDistance) {
  if (maxDistance <= 0.0f || !target.HasValidPosition() || npc == nullptr) return 1.0f;
  const float d = npc->DistanceToPosition(target.GetPosition());
  const float quarter = 0.25f * maxDistance;
  if (d <= quarter) return 1.0f;
  return 1.0f - (d - quarter) / (0.75f * maxDistance);
}

// --- decision making ---

NPCDecisionMaking::NPCDecisionMaking() {
  // The random factor staggers the first unforced decision of NPCs created together.
  m_timeUntilNextDecisionCheck = kDecisionInterval * PXD::RealRand();
  for (int k = 0; k < kNumMotives; ++k) {
    m_motives[k] = 100.0f;
    m_motiveWeights[k] = 1.0f;
  }
}

const MotiveModifier* NPCDecisionMaking::GetMotiveModifiers() const {
  const NPCDM_DecisionInfo* info = m_pDecisionInfo.Get();
  return info != nullptr ? info->m_MotiveModifiers : nullptr;
}

// The result points to rows of kNumDecisionRows entries, so it is indexed by stimulus first and by
// candidate second.
const DecisionTable (*NPCDecisionMaking::GetDecisionTable() const)[kNumDecisionRows] {
  const NPCDM_DecisionInfo* info = m_pDecisionInfo.Get();
  return info != nullptr ? info->m_DecisionTable : nullptr;
}

// With the constructor's values this is 5 * 100 * 1 = 500. Decide uses the sum as the score to
// beat, so it must be weighted in the same way as GetAdvertisedScore.
float NPCDecisionMaking::GetWellness() const {
  float wellness = 0.0f;
  for (int k = 0; k < kNumMotives; ++k) wellness += m_motives[k] * m_motiveWeights[k];
  return wellness;
}

// Predicts the wellness after an action without touching the motives. Each reward shrinks as its
// motive fills up: a motive of 40 with a modifier of 50, and both multipliers at 1, becomes 40 +
// 50 * 0.6 = 70, while a motive of 100 does not move at all. For a gather action the object's own
// advertised modifiers replace those of the table row.
float NPCDecisionMaking::GetAdvertisedScore(Action action, const float* motiveModifiers, const float* gameModifiers,
                                            float distanceMultiplier, const NPCDM_InterestingObject* object) const {
  const float* modifiers =
      action == ACTION__GATHER && object != nullptr ? object->m_advertisedMotiveModifiers : motiveModifiers;
  float score = 0.0f;
  for (int k = 0; k < kNumMotives; ++k) {
    float s = m_motives[k];
    if (modifiers[k] != 0.0f) {
      s += modifiers[k] * distanceMultiplier * (0.01f * (100.0f - m_motives[k])) * gameModifiers[k];
      s = Clamp100(s);
    }
    score += s * m_motiveWeights[k];
  }
  return score;
}

// Fills pModifiers, which must hold kNumMotives floats, with one factor per motive. They stay at 1
// when the decision info or the NPC is absent. Each record that has a level multiplies the motives
// named in its flags, so several records can compound on one motive.
void NPCDecisionMaking::GetGameModifiers(float* pModifiers, const NPC* npc) const {
  for (int k = 0; k < kNumMotives; ++k) pModifiers[k] = 1.0f;
  const MotiveModifier* records = GetMotiveModifiers();
  if (records == nullptr || npc == nullptr) return;
  const NeighborhoodManager* neighborhoods = NeighborhoodManager::GetSingletonPtr();
  const FamilyManager* families = FamilyManager::GetSingletonPtr();
  const int neighborhood =
      neighborhoods != nullptr ? static_cast<int>(neighborhoods->FindNeighborhood(npc->GetPosition())) : -1;
  // True only if the manager exists, since the index is -1 otherwise; the calls through
  // neighborhoods below rely on this.
  const bool inNeighborhood = neighborhood >= 0 && neighborhood <= 10;
  const int primaryFamily =
      inNeighborhood ? static_cast<int>(neighborhoods->FindNeighborhoodPrimaryFamily(static_cast<NeighborhoodType>(neighborhood)))
                     : 0;
  const int ownFamily = static_cast<int>(npc->m_familyType);
  auto vendetta = [families](int family) {
    return families != nullptr ? families->GetVendettaOppositionLevel(static_cast<FamilyType>(family)) : 0;
  };
  auto strength = [families](int family) {
    return families != nullptr ? families->GetFamilyStrengthOppositionLevel(static_cast<FamilyType>(family)) : 0;
  };
  for (int i = 0; i < MODIFIER_COUNT; ++i) {
    // A negative level means the record does not apply and is skipped. Level 0 is different: it
    // still applies minModifier, as crime watch does outside any neighborhood.
    float level = -1.0f;
    switch (i) {
      case MODIFIER__CRIMEWATCH:
        level = inNeighborhood ? static_cast<float>(neighborhoods->GetCrimeWatchOppositionLevel(
                                     static_cast<NeighborhoodType>(neighborhood)))
                               : 0.0f;
        break;
      case MODIFIER__NPC_VENDETTA:
        if (IsFamily(ownFamily)) level = static_cast<float>(vendetta(ownFamily));
        break;
      case MODIFIER__NEIGHBERHOOD_VENDETTA:
        if (inNeighborhood && IsFamily(primaryFamily)) level = static_cast<float>(vendetta(primaryFamily));
        break;
      case MODIFIER__NPC_FAMILY_STRENGTH:
        if (IsFamily(ownFamily)) level = static_cast<float>(strength(ownFamily));
        break;
      case MODIFIER__NEIGHBERHOOD_FAMILY_STRENGTH:
        if (inNeighborhood && IsFamily(primaryFamily)) level = static_cast<float>(strength(primaryFamily));
        break;
      default:  // reputation has no level
        break;
    }
    if (level < 0.0f) continue;
    if (level > 4.0f) level = 4.0f;
    const MotiveModifier& record = records[i];
    // Interpolates over levels 0 to 4: with a minimum of 1 and a maximum of 2, level 2 gives 1.5.
    const float m = record.minModifier + level * (record.maxModifier - record.minModifier) / 4.0f;
    if (m == 1.0f) continue;
    for (int k = 0; k < kNumMotives; ++k)
      if ((record.motiveFlags & (1u << k)) != 0) pModifiers[k] *= m;
  }
}

// An interesting object brings its own radius, which replaces the stimulus table's limit.
float NPCDecisionMaking::MaxDistForDetectAdjustedIfNeeded(float maxDistance, EntityOrInterestingObject& target) {
  const NPCDM_InterestingObject* object = target.m_pintobj.Get();
  return object != nullptr ? object->m_maxAdvertisementRadius : maxDistance;
}

bool NPCDecisionMaking::StimulusIsValid(NPC* npc, Stimulus stimulus, EntityOrInterestingObject& source) const {
  const StimulusInfo* table = NPCDM_DataManager::StimulusRows();
  if (table == nullptr || !IsStimulusRow(stimulus) || npc == nullptr) return false;
  const float maxDistance = MaxDistForDetectAdjustedIfNeeded(table[stimulus].maxDistanceForDetection, source);
  // A limit of exactly -1 means no limit, and then even a source without a live target is
  // accepted. Otherwise the source must be live and in range.
  if (maxDistance == -1.0f) return true;
  if (source.m_pentity.Get() == nullptr && source.m_pintobj.Get() == nullptr) return false;
  return npc->DistanceToPositionSq(source.GetPosition()) <= maxDistance * maxDistance;
}

// A null entity passes only for a stimulus without a distance limit. Its entry has no valid
// position, so the next Update removes it.
bool NPCDecisionMaking::ReportStimulus(NPC* npc, Stimulus stimulus, Framework::Entity* source) {
  EntityOrInterestingObject target(source);
  return ReportStimulus(npc, stimulus, target);
}

bool NPCDecisionMaking::ReportStimulus(NPC* npc, Stimulus stimulus, NPCDM_InterestingObject* source) {
  EntityOrInterestingObject target(source);
  return ReportStimulus(npc, stimulus, target);
}

// Adds or refreshes an entry and moves the motives. It returns false, with the motives unchanged,
// if the stimulus is invalid or no room can be made. The pair of stimulus and source identifies an
// entry, so one stimulus from two sources takes two places.
bool NPCDecisionMaking::ReportStimulus(NPC* npc, Stimulus stimulus, EntityOrInterestingObject& source) {
  const StimulusInfo* table = NPCDM_DataManager::StimulusRows();
  if (table == nullptr || !StimulusIsValid(npc, stimulus, source)) return false;
  const StimulusInfo& info = table[stimulus];

  StimulusListEntry* entry = nullptr;
  // A stimulus without a duration is not matched against the list. Every report of it counts as
  // new, and its entry goes at the next Update.
  if (info.timeForStimulus > 0.0f) {
    const Framework::Base* base = source.GetBasePtr();
    for (int i = 0; i < m_stimulusListSize && entry == nullptr; ++i)
      if (m_stimulusList[i].stimulusID == stimulus && m_stimulusList[i].EOITarget.GetBasePtr() == base)
        entry = &m_stimulusList[i];
  }
  const bool isNew = entry == nullptr;
  if (isNew) {
    // When the list is full, one sighting of an interesting object gives way, unless it is the
    // object of the current action. Other stimuli are not pushed out.
    if (m_stimulusListSize == kMaxStimuli) {
      const Framework::Base* current = m_EOITarget.m_pintobj.Get();
      for (int i = 0; i < m_stimulusListSize; ++i) {
        const StimulusListEntry& e = m_stimulusList[i];
        if (e.stimulusID == STIMULUS__SEE_INTERESTING_OBJECT &&
            (e.EOITarget.m_pintobj.Get() == nullptr || e.EOITarget.m_pintobj.Get() != current)) {
          DeleteStimulus(i);
          break;
        }
      }
    }
    if (m_stimulusListSize == kMaxStimuli) return false;
    StimulusListEntry& added = m_stimulusList[m_stimulusListSize++];
    added.stimulusID = stimulus;
    added.timeRemaining = info.timeForStimulus;
    added.EOITarget.SetTarget(source);
  }

  // A repeated report only renews the time, unless its table row asks for the motives to be
  // updated on every report.
  if (isNew || info.alwaysUpdateMotivesWhenReported != 0) {
    float distMult = 1.0f;
    const float D = MaxDistForDetectAdjustedIfNeeded(info.maxDistanceForDetection, source);
    if (D > 0.0f) {
      const float d = npc->DistanceToPosition(source.GetPosition());
      if (d > 0.25f * D) distMult = 1.0f - (d - 0.25f * D) / (0.75f * D);
    }
    float timeFactor = 1.0f;
    // A repeat counts for the share of the duration that has passed since the last report. With 3
    // of 10 seconds remaining the factor is 0.7, so rapid reports cannot pile up the full effect
    // each time.
    if (!isNew && info.timeForStimulus != 0.0f) timeFactor = 1.0f - entry->timeRemaining / info.timeForStimulus;
    for (int k = 0; k < kNumMotives; ++k) {
      if (info.motiveModifiers[k] == 0.0f) continue;
      float amount = info.motiveModifiers[k] * distMult;
      if (!isNew && info.timeForStimulus != 0.0f) amount *= timeFactor;
      m_motives[k] = Clamp100(m_motives[k] + amount);
    }
  }
  // Must follow the motive update, because the factor above needs the old remaining time; renewed
  // earlier, it would always be 0.
  if (!isNew) entry->timeRemaining = info.timeForStimulus;
  npc->SendStimulusOutputMessage(stimulus);
  return true;
}

// Fills the gap with the last entry, so the order is not kept and an index may name another
// stimulus afterwards. An index out of range is ignored.
void NPCDecisionMaking::DeleteStimulus(int index) {
  if (index < 0 || index >= m_stimulusListSize) return;
  const int last = m_stimulusListSize - 1;
  if (index != last) {
    m_stimulusList[index].stimulusID = m_stimulusList[last].stimulusID;
    m_stimulusList[index].timeRemaining = m_stimulusList[last].timeRemaining;
    m_stimulusList[index].EOITarget = m_stimulusList[last].EOITarget;
  }
  // Releases the handle in the unused slot, so that it no longer refers to a target.
  m_stimulusList[last].EOITarget.ClearTarget();
  m_stimulusListSize = last;
}

// Modifiers are rates per second during Update: -4 over a step of 0.5 s takes 2 from the motive.
// Rows marked for completion only are left out until completion is true.
void NPCDecisionMaking::ApplyActionModifiers(float simTime, bool completion) {
  const ActionInfo* table = NPCDM_DataManager::ActionRows();
  if (table == nullptr || !IsActionRow(m_action)) return;
  const ActionInfo& info = table[m_action];
  if (info.updateAtCompletionOnly != 0 && !completion) return;
  for (int k = 0; k < kNumMotives; ++k)
    if (info.motiveModifiers[k] != 0.0f) m_motives[k] = Clamp100(m_motives[k] + info.motiveModifiers[k] * simTime);
}

void NPCDecisionMaking::Update(NPC*, float simTime, bool doNotUpdateMotives) {
  for (int i = 0; i < m_stimulusListSize;) {
    StimulusListEntry& entry = m_stimulusList[i];
    entry.timeRemaining -= simTime;
    if (entry.timeRemaining <= 0.0f || !entry.EOITarget.HasValidPosition()) {
      DeleteStimulus(i);  // the last entry moved here is examined next
    } else {
      ++i;
    }
  }
  if (!doNotUpdateMotives) ApplyActionModifiers(simTime, false);
  // The countdown stops once it is below zero, which is the state Decide takes as due.
  if (m_timeUntilNextDecisionCheck >= 0.0f) m_timeUntilNextDecisionCheck -= simTime;
}

// A scale of 1 applies each modifier once in full, whatever the length of the frame.
void NPCDecisionMaking::ReportActionCompleted(NPC*) { ApplyActionModifiers(1.0f, true); }

void NPCDecisionMaking::ResetAllMotives() {
  for (float& motive : m_motives) motive = 50.0f;
}

void NPCDecisionMaking::SetAction(NPC*, Action newAction, EntityOrInterestingObject& TargetForNewAction,
                                  Stimulus newStimulus) {
  // Targets are compared by object and not by position, so repeating the current action leaves the
  // stored target as it is.
  if (newAction == m_action && newStimulus == m_stimulus && TargetForNewAction.GetBasePtr() == m_EOITarget.GetBasePtr())
    return;
  m_action = newAction;
  m_stimulus = newStimulus;
  if (TargetForNewAction.GetBasePtr() != nullptr) {
    m_EOITarget = TargetForNewAction;
  } else {
    // A target that has only a remembered position is not kept with the action.
    m_EOITarget.ClearTarget();
  }
}

void NPCDecisionMaking::SetAction(NPC* npc, Action newAction, Stimulus newStimulus) {
  EntityOrInterestingObject none;
  SetAction(npc, newAction, none, newStimulus);
}

void NPCDecisionMaking::ClearCurrentAction() {
  m_action = ACTION__UNDEFINED;
  m_stimulus = STIMULUS__UNDEFINED;
  m_EOITarget.ClearTarget();
}

// Returns the chosen action with its target, time limit and stimulus; the caller has to store it
// with SetAction. When no decision is due, the current action and target come back and
// timeLimitForAction is left as the caller set it. ACTION__UNDEFINED means that nothing suitable
// was found, or that the NPC is hired crew or null.
Action NPCDecisionMaking::Decide(NPC* npc, EntityOrInterestingObject& TargetForAction, float& timeLimitForAction,
                                 Stimulus& stimulusThatLeadToAction, bool forceDecision) {
  const DecisionTable(*table)[kNumDecisionRows] = GetDecisionTable();
  if (table == nullptr || (!forceDecision && (m_newDecisionsDisabled != 0 || m_timeUntilNextDecisionCheck >= 0.0f))) {
    TargetForAction = m_EOITarget;
    stimulusThatLeadToAction = STIMULUS__UNDEFINED;
    return m_action;
  }
  if (npc == nullptr || npc->IsHiredCrew()) {
    TargetForAction = m_EOITarget;
    stimulusThatLeadToAction = STIMULUS__UNDEFINED;
    return ACTION__UNDEFINED;
  }
  // A forced decision made while the timer is still running does not restart it.
  if (m_timeUntilNextDecisionCheck < 0.0f) m_timeUntilNextDecisionCheck = kDecisionInterval;

  float gameMods[kNumMotives];
  GetGameModifiers(gameMods, npc);
  const StimulusInfo* stimulusTable = NPCDM_DataManager::StimulusRows();
  // Starting from the present wellness means an action must promise a real gain; a row without any
  // effect only ties and loses.
  float bestScore = GetWellness();
  int bestStimulus = -1;
  int bestRow = -1;
  EntityOrInterestingObject bestTarget;
  EntityOrInterestingObject candidate;
  // The extra pass at the end handles the rows that need no stimulus, with an empty target and no
  // distance limit.
  for (int i = 0; i <= m_stimulusListSize; ++i) {
    int s = STIMULUS__NONE_REQUIRED;
    float maxDistance = -1.0f;
    const bool noStimulusPass = i == m_stimulusListSize;
    if (noStimulusPass) {
      candidate.ClearTarget();
    } else {
      s = m_stimulusList[i].stimulusID;
      if (!IsStimulusRow(static_cast<Stimulus>(s))) continue;
      candidate = m_stimulusList[i].EOITarget;
      if (stimulusTable != nullptr)
        maxDistance = MaxDistForDetectAdjustedIfNeeded(stimulusTable[s].maxDistanceForDetection, candidate);
    }
    const DecisionTable* rows = table[s];
    if (rows[0].actionID == ACTION__UNDEFINED) continue;
    const float distMult = Decide_GetDistanceMultiplier(npc, candidate, maxDistance);
    for (int j = 0; j < kNumDecisionRows; ++j) {
      const DecisionTable& row = rows[j];
      // The first undefined action ends a row list, so entries after a gap are not considered.
      if (row.actionID == ACTION__UNDEFINED) break;
      const NPCDM_InterestingObject* object = candidate.m_pintobj.Get();
      if (object != nullptr && !object->CheckAvailability(npc)) continue;
      const float score = GetAdvertisedScore(row.actionID, row.motiveModifiers, gameMods, distMult, object);
      // Ties keep the earlier candidate, and a score that is not a number fails the comparison
      // too.
      if (!(score > bestScore)) continue;
      const Stimulus passedOn = IsStimulusRow(static_cast<Stimulus>(s)) ? static_cast<Stimulus>(s) : STIMULUS__UNDEFINED;
      if (noStimulusPass && row.actionID == ACTION__FLEE) candidate.SetTarget(LocalPlayer());
      // The NPC is asked only about candidates that beat the best so far. If it refuses, the
      // earlier best stands and the search goes on.
      if (npc->EvaluateDecisionForNewAction(row.actionID, candidate, row.timeLimit, passedOn)) {
        bestScore = score;
        bestStimulus = s;
        bestRow = j;
        bestTarget = candidate;
      }
    }
  }
  if (bestRow < 0) {
    timeLimitForAction = 0.0f;
    TargetForAction.ClearTarget();
    stimulusThatLeadToAction = STIMULUS__UNDEFINED;
    return ACTION__UNDEFINED;
  }
  if (bestStimulus == STIMULUS__NONE_REQUIRED) {
    TargetForAction.ClearTarget();
    stimulusThatLeadToAction = STIMULUS__UNDEFINED;
    // Fleeing without a stimulus has no source to run from, so the first local player, if there is
    // one, becomes the target.
    if (table[bestStimulus][bestRow].actionID == ACTION__FLEE) TargetForAction.SetTarget(LocalPlayer());
  } else {
    TargetForAction = bestTarget;
    stimulusThatLeadToAction = static_cast<Stimulus>(bestStimulus);
  }
  timeLimitForAction = table[bestStimulus][bestRow].timeLimit;
  return table[bestStimulus][bestRow].actionID;
}

}  // namespace TULM::Modules::NPCDecisionMaking

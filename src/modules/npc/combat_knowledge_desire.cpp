// Alertness, disturbances and the desire levels of the combat knowledge.
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_knowledge_desire_log.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"

namespace TULM::Modules {

namespace {
// Fear lost per frame, hence negative. At 60 frames a second it would take away a whole 1.0 in
// about 5.2 seconds.
constexpr float kStartFearDrop = -0.0032f;
constexpr int kBehaviorInCoverFlag = 35;
}

// Alertness lost per second, not per frame: a full 1.0 fades in 5 seconds.
float CombatKnowledge::c_fAlertDropPerSec = 0.2f;
float CombatKnowledge::m_timeFearDrop = kStartFearDrop;
// Initiative gained per frame, the value SetInitiativeRiseTime would give for about 5.1 seconds.
float CombatKnowledge::INITATIVE_RISE = 0.0019444446f;
float CombatKnowledge::FRUSTRATION_LOST_JUMP = 0.25f;
const float CombatKnowledge::ATTACK_FAMILY_FEAR_JUMP = 0.4f * 0.25f;
// Works out at 0.032. It derives from the starting constant, so a later SetFearDecreaseTime
// doesn't change it.
const float CombatKnowledge::LOCKEDON_FEAR_JUMP = -10.0f * kStartFearDrop;
const float CombatKnowledge::mc_enemyDownDrop = -0.4f / 15.0f;

// Turns the time for losing a full 1.0 of fear into a step per frame at 60 frames a second.
// seconds must be above zero, or the step is infinite or turns into a gain.
void CombatKnowledge::SetFearDecreaseTime(float seconds) { m_timeFearDrop = -(1.0f / 60.0f) / seconds; }

// 0.6 is the level at which ShouldForceNewCover gives up the present cover, so seconds is roughly
// the patience of an NPC in cover. It must be above zero.
void CombatKnowledge::SetInitiativeRiseTime(float seconds) { INITATIVE_RISE = 0.6f / (seconds * 60.0f); }

// n = 2 gives the starting jump of 0.25. Zero would divide by zero, so it leaves the old value in
// place.
void CombatKnowledge::SetFrustrationLevel(unsigned int n) {
  if (n != 0) FRUSTRATION_LOST_JUMP = 0.5f / static_cast<float>(n);
}

}  // namespace TULM::Modules

namespace TULM::Modules {

float CombatKnowledge::AddDesireLevel(float level, float delta) {
  // A rise takes a share of what is left up to 1: 0.8 plus 0.5 gives 0.9, so levels approach 1
  // without passing it for a delta of at most 1. A fall is subtracted in full and stops at 0.
  const float result = delta > 0.0f ? level + delta * (1.0f - level) : level + delta;
  return result < 0.0f ? 0.0f : result;
}

void CombatKnowledge::AddFrustrationLevel(float delta) {
  // Frustration builds only in NPCs told to flush their target; for the others it stays out of the
  // cover decision. The random factor varies each jump between half and one and a half times
  // delta.
  if (!m_CombatControl.TestFlag(CombatControl::kFlushTarget)) return;
  m_frustrationLevel = AddDesireLevel(m_frustrationLevel, delta * (0.5f + PXD::RealRand()));
}

float CombatKnowledge::GetKnowledgeFrameTime() const {
  // Measures from m_prevUpdateTime, which must therefore still hold the earlier update's time when
  // the desire levels are updated. If it lies ahead of the clock, the standard frame time stands
  // in, so levels can't run backwards.
  const float dt = Time::g_simTimeElapsedInSec - m_prevUpdateTime;
  return dt < 0.0f ? mc_FearFrameTime : dt;
}

float CombatKnowledge::ScaleDesireJumpToTime(float perFrame) const {
  // The rates are per standard frame: an update that took two such frames gets twice the step,
  // which makes growth independent of the update rate.
  return perFrame * GetKnowledgeFrameTime() / mc_FearFrameTime;
}

void CombatKnowledge::AddInitiativeLevelTime(float perFrame) {
  // Added directly rather than through AddDesireLevel, so the level can pass 1 and reach the 1.8
  // needed against several close enemies. The random factor of 0.8 to 1.2 keeps NPCs from moving
  // in step.
  m_initiativeLevel +=
      ScaleDesireJumpToTime(perFrame * (0.8f + 0.4f * PXD::RealRand()) * m_CombatControl.GetInitiativeRiseScalar());
}

void CombatKnowledge::UpdateDesireLevel() {
  const float c = m_CombatControl.GetCoverThreshold();
  float drop = m_timeFearDrop;
  // With a threshold c of 0.5, fear 1.0 fades at 0.55 / 0.6, about 92% of the full rate, and fear
  // 0.56 at about 18%. Fear up to 1 gets here only if c is below 0.95, so the divisor stays above
  // 0.15.
  if (m_fearLevel > c + 0.05f) {
    // High fear fades fast, fear just above the threshold slowly.
    drop *= (m_fearLevel - c + 0.05f) / (1.1f - c);
  } else {
    // At or just above the threshold fear stops fading, so time alone doesn't carry it below the
    // point where cover is wanted.
    drop = 0.0f;
  }
  AddFearLevel(ScaleDesireJumpToTime(drop));
  AddInitiativeLevelTime(INITATIVE_RISE);
}

// --- Wanting cover ---

float CombatKnowledge::CalculateTargetWeaponScariness() const {
  float w = 0.0f;
  Framework::Entity* e = GetTargetEntity();
  // A weapon the enemy hasn't been seen with adds nothing, so only fear speaks for cover then.
  if (e != nullptr && m_pTargetEnemy->SeenWeapon()) {
    if (Sentient* s = AsSentient(e)) {
      if (Item* item = s->m_pActiveItem.Get()) w = item->m_itemScariness;
    }
  }
  const float p = m_CombatControl.GetFearPercentage();
  // Fear and weapon are weighted to a total of 1: with fear 0.4, p 0.75 and scariness 0.8 the
  // result is 0.3 + 0.2 = 0.5.
  const float v = m_fearLevel * p + w * (1.0f - p);
  return v < 1.0f ? v : 1.0f;
}

bool CombatKnowledge::UseCover() {
  float s = CalculateTargetWeaponScariness();
  if (m_CombatControl.TestFlag(CombatControl::kFlushTarget)) {
    // Only frustration above 0.5 counts: at 0.7 it takes 0.2 off the score, pushing an NPC that
    // should flush its target out of cover.
    const float over = m_frustrationLevel - 0.5f;
    s -= over > 0.0f ? over : 0.0f;
  }
  // Having wanted cover last time rescales the score, so the answer depends on the previous one
  // and not on the score alone.
  if (TestLastSituationFlag(SIT_WANTSCOVER)) s *= mc_coverHysteresis;
  if (TestSituationFlag(SIT_AMBUSHABLE)) return true;
  const bool inCover = m_pOwner != nullptr && m_pOwner->GetBehaviorFlag(kBehaviorInCoverFlag);
  const bool coverAtHand = TestLastSituationFlag(SIT_AVAILCOVERNODE_CLOSE) || inCover ||
                           m_pCoverNode.Get() != nullptr || m_pRunToCoverNode.Get() != nullptr;
  // Cover close by, held or being run to is kept regardless of the score, until frustration
  // reaches 0.5.
  if (coverAtHand && m_frustrationLevel < 0.5f) return true;
  if (NeedToReload()) return true;
  if (TestSituationFlag(SIT_FLEE_ENEMY) || TestSituationFlag(SIT_BEINGCHARGED)) return true;
  // The score matters only here, once none of the fixed reasons above has applied.
  return m_CombatControl.UseCover(s);
}

// --- Alertness ---

void CombatKnowledge::AddAlertness(float amount) {
  // Only the upper end is limited here; ProcessAlertLevel brings a value below zero back to 0.
  m_alertness += amount;
  if (m_alertness > 1.0f) m_alertness = 1.0f;
}

void CombatKnowledge::ResetAlertness() {
  m_alertState = ALERTSTATE_NONE;
  m_alertness = 0.0f;
  ClearDisturbance();
}

// --- Disturbances ---

void CombatKnowledge::RecordDisturbance(Disturbance::Type type, const ZwV3d& pos, float time, float alertValue) {
  ++m_numDisturbances;
  DisturbanceManager* manager = DisturbanceManager::GetSingletonPtr();
  if (m_pCurDisturbance != nullptr) {
    // If one of 0.2 goes unnoticed and one of 0.3 follows, noticing the second adds 0.5. Keeping
    // the first one's time means a series of noises can't put off the reaction forever.
    if (!m_bDisturbancePerceived) {
      // Not noticed yet: its alert value waits for the next one, whose
      // reaction time runs from the first.
      m_pendingAlertVals += m_pCurDisturbance->m_alertValue;
    } else {
      m_disturbanceTime = time;
      m_pendingAlertVals = 0.0f;
    }
    // The old reference is given back before the pointer is replaced, or the manager would go on
    // counting a holder that is gone.
    if (manager != nullptr) manager->DecrementRefCount(m_pCurDisturbance);
    m_pCurDisturbance = nullptr;
  } else {
    m_disturbanceTime = time;
  }
  if (manager != nullptr) {
    m_pCurDisturbance = manager->GetDisturbance(type, pos, time, alertValue);
    // One reference is held for as long as the pointer is set; ClearDisturbance or the next record
    // gives it back.
    if (m_pCurDisturbance != nullptr) manager->IncrementRefCount(m_pCurDisturbance);
  }
  m_bDisturbancePerceived = false;
}

bool CombatKnowledge::AcknowledgeDisturbance() {
  float p = 0.0f;
  if (m_pCurDisturbance != nullptr) {
    if (m_bDisturbancePerceived) {
      p = 1.0f;
    } else {
      const float delay = m_pCombatPerception != nullptr ? m_pCombatPerception->GetPerceptionTimeSecs()
                                                         : CombatPerception::COMBAT_REACTION_DELAY;
      const float speed = m_alertState != ALERTSTATE_NONE ? 3.0f : 1.0f;
      // The chance grows with the time waited: 1 s into a 2 s delay it is 0.5. An NPC already
      // alerted counts time three times as fast, giving 1.5, which is certain.
      p = delay > 0.0f ? (Time::g_simTimeElapsedInSec - m_disturbanceTime) * speed / delay : 1.0f;
    }
  }
  // Rolled anew on each call, so noticing can come well before the full delay. Without a
  // disturbance p is 0 and the roll fails.
  return PXD::RealRand() < p;
}

void CombatKnowledge::ClearDisturbance() {
  if (m_pCurDisturbance == nullptr) return;
  if (DisturbanceManager* manager = DisturbanceManager::GetSingletonPtr()) manager->DecrementRefCount(m_pCurDisturbance);
  m_pCurDisturbance = nullptr;
}

bool CombatKnowledge::DisturbanceMoreInterestingThanEnemy() const {
  if (m_pCurDisturbance == nullptr || m_CombatControl.TestFlag(CombatControl::kDisturbancesNeverWin)) return false;
  Framework::Entity* target = GetTargetEntity();
  // With no target, or one out of sight, any disturbance wins.
  if (target == nullptr || !TestSituationFlag(SIT_CANSEEENEMY) || m_pOwner == nullptr) return true;
  const ZwV3d at = m_pOwner->GetPosition();
  const float toTarget = std::sqrt(ZwV3dDistanceBetweenSq(at, target->GetPosition()));
  const float toDisturbance = std::sqrt(ZwV3dDistanceBetweenSq(at, m_pCurDisturbance->m_position));
  // A visible enemy loses only when clearly farther away: with the disturbance at 10 m, an enemy
  // at 20 m gives way but one at 14 m doesn't.
  return toTarget > 1.5f * toDisturbance;
}

// --- The alert state ---

void CombatKnowledge::ProcessAlertLevel() {
  if (AcknowledgeDisturbance()) {
    // The alert value is added only on first noticing; later calls succeed too and would otherwise
    // add it on every update.
    if (!m_bDisturbancePerceived && m_pCurDisturbance != nullptr) {
      AddAlertness(m_pCurDisturbance->m_alertValue + m_pendingAlertVals);
      SetSituationFlag(SIT_NEWDISTURBANCE);
    }
    m_bDisturbancePerceived = true;
  }
  // Taken after the disturbance is added and before the decay, so the state answers to this
  // update's peak.
  const float a = m_alertness;
  const AlertState was = m_alertState;
  AlertState next = ALERTSTATE_NONE;
  // Tested from the highest state down, so one loud disturbance can skip steps. The searching
  // states, once entered, last down to kAlertHysteresis times their entry level, which stops
  // flicker at the border; combat has no such margin and ends as soon as the active enemy is gone.
  if (a > ALERT_LEVEL_COMBAT && TestSituationFlag(SIT_HASACTIVEENEMY) && !TestSituationFlag(SIT_SEARCHER)) {
    next = ALERTSTATE_COMBAT;
  } else if (a > ALERT_LEVEL_COMBAT_SEARCH ||
             (was == ALERTSTATE_COMBATSEARCH && a > kAlertHysteresis * ALERT_LEVEL_COMBAT_SEARCH)) {
    next = ALERTSTATE_COMBATSEARCH;
  } else if (a > ALERT_LEVEL_SEARCH || (was == ALERTSTATE_SEARCH && a > kAlertHysteresis * ALERT_LEVEL_SEARCH)) {
    next = ALERTSTATE_SEARCH;
  } else if (a > ALERT_LEVEL_INVESTIGATE ||
             (was == ALERTSTATE_INVESTIGATE && a > kAlertHysteresis * ALERT_LEVEL_INVESTIGATE)) {
    next = ALERTSTATE_INVESTIGATE;
  }
  m_alertState = next;
  const bool mayInvestigate = (m_pOwner != nullptr && (m_pOwner->m_flags & NPC::kFlagPatrolGraph) != 0) ||
                              m_CombatControl.TestFlag(CombatControl::kTetheredGuard);
  // A disturbance is dropped once noticed without raising the alert state, or when the NPC neither
  // patrols a graph nor is a tethered guard. Alertness it has already added stays.
  if ((next == ALERTSTATE_NONE && m_bDisturbancePerceived) || !mayInvestigate) {
    ClearDisturbance();
    m_bDisturbancePerceived = false;
  }
  if (a > 0.0f) {
    // This step may end slightly below zero; the next call then sets it to 0.
    m_alertness -= c_fAlertDropPerSec * GetKnowledgeFrameTime();
  } else {
    m_alertness = 0.0f;
  }
  // Comes last, so the log shows the new state together with the alertness left after the decay.
  if (m_pOwner != nullptr) CombatKnowledgeDesireLog::Update(*this, m_pOwner->GetUID());
}

}  // namespace TULM::Modules

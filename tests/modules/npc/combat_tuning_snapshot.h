/*
 * Copies fourteen static values of the knowledge, perception, cover and melee classes when
 * constructed and writes the copies back when destroyed, so the protected span is the object's
 * lifetime. It has to be created before a test changes any of them, since one created later would
 * keep the changed values.
 */
#pragma once
// Keeps the process-wide combat tuning the combat constants overwrite and
// puts it back, so that a test's packet does not reach the next test.
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/state_machines/cover_sm.h"
#include "modules/npc/state_machines/npc_melee_supporter_sm.h"

namespace combattest {

class CombatTuningSnapshot {
 public:
  CombatTuningSnapshot() { Take(); }
  ~CombatTuningSnapshot() { Restore(); }
  // A copy would restore the same values a second time, at the end of its own life, and could undo
  // changes made in between.
  CombatTuningSnapshot(const CombatTuningSnapshot&) = delete;
  CombatTuningSnapshot& operator=(const CombatTuningSnapshot&) = delete;

 private:
  using K = TULM::Modules::CombatKnowledge;
  using P = TULM::Modules::CombatPerception;
  using C = TULM::Modules::CoverSM;
  using M = TULM::Modules::NPCMeleeSupporterSM;
  // Take and Restore have to list the same statics. A value added to one alone is either never put
  // back or overwritten with a member's initial 0.
  void Take() {
    sounds_ = P::m_ssoundAlertValues;
    reaction_ = P::COMBAT_REACTION_DELAY;
    alertDrop_ = K::c_fAlertDropPerSec;
    fearDrop_ = K::m_timeFearDrop;
    rise_ = K::INITATIVE_RISE;
    lost_ = K::FRUSTRATION_LOST_JUMP;
    right_ = C::c_RightCornerOffset;
    left_ = C::c_LeftCornerOffset;
    strafe_ = C::s_fStrafePeekChance;
    peek_ = C::s_fPeekDistanceSq;
    min_ = M::s_minDistanceSq;
    avg_ = M::s_avgDistanceSq;
    max_ = M::s_maxDistanceSq;
    run_ = M::s_runDistanceSq;
  }
  void Restore() {
    P::m_ssoundAlertValues = sounds_;
    P::COMBAT_REACTION_DELAY = reaction_;
    K::c_fAlertDropPerSec = alertDrop_;
    K::m_timeFearDrop = fearDrop_;
    K::INITATIVE_RISE = rise_;
    K::FRUSTRATION_LOST_JUMP = lost_;
    C::c_RightCornerOffset = right_;
    C::c_LeftCornerOffset = left_;
    C::s_fStrafePeekChance = strafe_;
    C::s_fPeekDistanceSq = peek_;
    M::s_minDistanceSq = min_;
    M::s_avgDistanceSq = avg_;
    M::s_maxDistanceSq = max_;
    M::s_runDistanceSq = run_;
  }
  decltype(P::m_ssoundAlertValues) sounds_{};
  float reaction_ = 0, alertDrop_ = 0, fearDrop_ = 0, rise_ = 0, lost_ = 0, right_ = 0, left_ = 0, strafe_ = 0, peek_ = 0;
  float min_ = 0, avg_ = 0, max_ = 0, run_ = 0;
};

}  // namespace combattest

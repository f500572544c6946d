// Alertness, disturbances and the desire levels of the combat knowledge.
#include "modules/npc/combat_knowledge.h"

#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules {

namespace {
constexpr float kStartFearDrop = -0.0032f;
}

float CombatKnowledge::c_fAlertDropPerSec = 0.2f;
float CombatKnowledge::m_timeFearDrop = kStartFearDrop;
float CombatKnowledge::INITATIVE_RISE = 0.0019444446f;
float CombatKnowledge::FRUSTRATION_LOST_JUMP = 0.25f;
const float CombatKnowledge::ATTACK_FAMILY_FEAR_JUMP = 0.4f * 0.25f;
const float CombatKnowledge::LOCKEDON_FEAR_JUMP = -10.0f * kStartFearDrop;
const float CombatKnowledge::mc_enemyDownDrop = -0.4f / 15.0f;

void CombatKnowledge::SetFearDecreaseTime(float seconds) { m_timeFearDrop = -(1.0f / 60.0f) / seconds; }

void CombatKnowledge::SetInitiativeRiseTime(float seconds) { INITATIVE_RISE = 0.6f / (seconds * 60.0f); }

void CombatKnowledge::SetFrustrationLevel(unsigned int n) {
  if (n != 0) FRUSTRATION_LOST_JUMP = 0.5f / static_cast<float>(n);
}

}  // namespace TULM::Modules

namespace TULM::Modules {

float CombatKnowledge::AddDesireLevel(float level, float delta) {
  const float result = delta > 0.0f ? level + delta * (1.0f - level) : level + delta;
  return result < 0.0f ? 0.0f : result;
}

void CombatKnowledge::AddFrustrationLevel(float delta) {
  if (!m_CombatControl.TestFlag(CombatControl::kFlushTarget)) return;
  m_frustrationLevel = AddDesireLevel(m_frustrationLevel, delta * (0.5f + PXD::RealRand()));
}

float CombatKnowledge::GetKnowledgeFrameTime() const {
  const float dt = Time::g_simTimeElapsedInSec - m_prevUpdateTime;
  return dt < 0.0f ? mc_FearFrameTime : dt;
}

float CombatKnowledge::ScaleDesireJumpToTime(float perFrame) const {
  return perFrame * GetKnowledgeFrameTime() / mc_FearFrameTime;
}

void CombatKnowledge::AddInitiativeLevelTime(float perFrame) {
  m_initiativeLevel +=
      ScaleDesireJumpToTime(perFrame * (0.8f + 0.4f * PXD::RealRand()) * m_CombatControl.GetInitiativeRiseScalar());
}

// The decay of fear and the rise of initiative, the alert state and the
// disturbances come with the alertness behaviour; until then the levels
// change only through the jumps above.
void CombatKnowledge::UpdateDesireLevel() {}
void CombatKnowledge::ProcessAlertLevel() {}
void CombatKnowledge::AddAlertness(float) {}
void CombatKnowledge::RecordDisturbance(Disturbance::Type, const ZwV3d&, float, float) {}

}  // namespace TULM::Modules

/*
 * Holds plain numbers with their starting values; the one calculation is the progress of the punch
 * charge. The struct never applies a tuner to its clean value, so whoever changes either must also
 * bring the value in use up to date. The reload, draw and switch machines read their clip speeds
 * from here when a clip starts.
 */
#pragma once
// The player's tuning record: the values in use, the values the player's
// attributes gave (…Clean) and the multipliers and switches (…Tuner) that
// the progression system changes at run time.
#include <cstdint>

namespace TULM::Modules {

struct PlayerSettings {
  std::uint32_t m_GrabbedFallDownHitMin = 0;
  // The divisor in GetSpecialAttackChance, so it has to stay above zero.
  float m_punchChargeTimeNeededForSpecialAttack = 4.0f;
  float m_punchChargeTime = 0.0f;
  // How far the punch charge has come towards the special attack, 0 to 1.
  float GetSpecialAttackChance() const {
    // A charge of 3 against the default 4 gives 0.75; a charge of 6 gives 1.5 and is cut to 1.
    const float chance = m_punchChargeTime / m_punchChargeTimeNeededForSpecialAttack;
    return chance < 0.0f ? 0.0f : chance > 1.0f ? 1.0f : chance;
  }
  float m_StunTime = 0.0f;
  float m_KOTime = 0.0f;
  float m_KneelTime = 0.0f;
  float m_FatigueTime = 0.0f;
  float m_SprintTime = 0.0f;
  float m_F2FPressureRecoveryTime = 0.0f;
  std::uint32_t m_GrabbedFallDownHitMinClean = 0;
  float m_StunTimeClean = 0.0f;
  float m_KOTimeClean = 0.0f;
  float m_KneelTimeClean = 0.0f;
  float m_FatigueTimeClean = 0.0f;
  float m_SprintTimeClean = 0.0f;
  float m_MaxHealthClean = 0.0f;
  // Defaults differ from here on: many tuners start at 1, which changes nothing as a factor, while
  // others start at 0, so check each before resetting them together.
  float m_BreakingPointTimeTuner = 0.5f;
  float m_F2FDirectPressureTuner = 1.0f;
  std::uint32_t m_GrabbedFallDownHitMinTuner = 1;
  float m_StunTimeTuner = 1.0f;
  float m_KOTimeTuner = 1.0f;
  float m_KneelTimeTuner = 1.0f;
  float m_SprintTimeTuner = 1.0f;
  float m_MaxHealthTuner = 1.0f;
  float m_reticuleElapsedShrinkTimeTuner = 1.0f;
  float m_reticuleMaxSizeTuner = 1.0f;
  float m_reticuleMinSizeTuner = 1.0f;
  float m_rivalKnowledgeTuner = 1.0f;
  float m_lawKnowledgeTuner = 1.0f;
  float m_vaultAnimationTuner = 1.0f;
  float m_sprintRunWalkAnimationTuner = 1.0f;
  float m_strafeCrouchwalkAnimationTuner = 1.0f;
  float m_evadeAnimationTuner = 1.0f;
  float m_recoveryAnimationTuner = 1.0f;
  float m_attackAnimationTuner = 1.0f;
  // Also the clip speed for drawing and switching items, not just for shooting.
  float m_shootingAnimationTuner = 1.0f;
  // This and the next three are reload clip speeds, chosen by the gun's reload type; the pistol's
  // also serves when there is no gun.
  float m_pistolAnimationTuner = 1.0f;
  float m_revolverAnimationTuner = 1.0f;
  float m_tommygunAnimationTuner = 1.0f;
  float m_shotgunAnimationTuner = 1.0f;
  float m_disarmTuner = 1.0f;
  float m_grabHoldTuner = 1.0f;
  float m_hotWiringTuner = 0.0f;
  float m_executionThresholdTuner = 1.0f;
  float m_copBribeTuner = 1.0f;
  float m_fbiBribeTuner = 1.0f;
  float m_chiefBribeTuner = 1.0f;
  float m_weakSpotRevealerTuner = 0.0f;
  float m_crewDamageTuner = 1.0f;
  float m_crewHealthClean = 0.0f;
  float m_crewHealthTuner = 1.0f;
  float m_oocHealthCapTuner = 0.0f;
  float m_oocTimeDefinitionTuner = 5.0f;
  float m_oocRegenPerSecTuner = 0.0f;
  float m_carBombTuner = 0.0f;
  float m_backupChargeTuner = 1.0f;
  float m_neckSnapTuner = 0.0f;
  int m_safehouseSelection = -1;
  float m_meleeDisarmTuner = 0.0f;
  float m_overheadSmashTuner = 0.0f;
  float m_pistolWhipTuner = 0.0f;
};

}  // namespace TULM::Modules

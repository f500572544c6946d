#pragma once
// A placed profile of how a kind of fighter fights hand to hand and what it
// drops: the odds of each melee attack, random timing ranges, mercy, block,
// counter and evade chances, how soon it recognises a repeated attack, the
// drop rules on death and disarm, and up to three melee patterns. Many NPCs
// share one profile by safe pointer.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"
#include "modules/npc/melee_pattern.h"

namespace TULM::Modules {

class CombatBehavior : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CombatBehavior");
  // Commands of the section that are not plain floats in array order.
  static constexpr std::uint32_t kCmdGrab = 6;
  static constexpr std::uint32_t kCmdPattern1Odds = 7;
  static constexpr std::uint32_t kCmdPattern1GUID = 8;
  static constexpr std::uint32_t kCmdPattern2Odds = 9;
  static constexpr std::uint32_t kCmdPattern2GUID = 10;
  static constexpr std::uint32_t kCmdBlockHoldTime = 40;
  static constexpr std::uint32_t kCmdCounterPatternGUID = 41;
  static constexpr std::uint32_t kCmdQuickPatternLimit = 42;
  static constexpr std::uint32_t kCmdChargedPatternLimit = 43;
  static constexpr std::uint32_t kCmdLast = 57;

  // Index of the attack odds.
  enum AttackProbabilities : int {
    IDLE = 0,
    QUICK_ATTACK = 1,
    POWER_ATTACK = 2,
    COMBO_2 = 3,
    COMBO_3 = 4,
    FINISH = 5,
    GRAB = 6,
    PATTERN1 = 7,
    PATTERN2 = 8,
    NUM_ATTACK_PROBABILITIES = 9,
  };

  enum MeleeTimeRanges : int {
    TIME_BETWEEN_ATTACKS = 0,
    GRAB_ESCAPE_HIGH_HEALTH = 1,
    GRAB_ESCAPE_MEDIUM_HEALTH = 2,
    GRAB_ESCAPE_LOW_HEALTH = 3,
    STRANGLE_ESCAPE = 4,
    STUN_TIME = 5,
    KO_TIME = 6,
    KNEEL_TIME = 7,
    KNEES_SHOT_OFF_TIME = 8,
    DISARM_TIME = 9,
    COMBAT_IDLE_TIME = 10,
    NUM_MELEE_TIME_RANGES = 11,
  };

  CombatBehavior();
  explicit CombatBehavior(const PXD::CAttributePacket& packet);
  ~CombatBehavior() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  // Post-spawn initialisation only: resolves the pattern GUIDs once.
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // Scales the values to sum 1; all 0 makes the first one (IDLE) certain.
  static void FixupProbabilities(float* values, unsigned int count);
  // Seconds between the range's low and high ends (the high end when low is
  // not below it), the player's grab-hold tuner added for the escapes.
  float GetMeleeTimeRandom(MeleeTimeRanges range) const;
  // The value plus the local player's grab-hold tuner (nothing without one).
  static float GetGrabTimeFromAttribute(float value);
  // 0 the first pattern, 1 the second, -1 the counter pattern; else null.
  const MeleePattern* GetMeleePattern(int index) const;
  bool ShouldMeleeDropOnDeath() const;
  bool ShouldFirearmDropOnDeath() const;
  bool ShouldMeleeDropOnDisarm(bool forced) const;
  bool ShouldFirearmDropOnDisarm(bool forced) const;
  float PercentageOfClipInDeathWeapon() const;
  float PercentageOfClipInDisarmedWeapon() const;

  float m_attackProbabilities[NUM_ATTACK_PROBABILITIES] = {0.4f, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f};
  float m_meleeTimeRangeLow[NUM_MELEE_TIME_RANGES] = {1, 0, 2, 10, 7, 2, 10, 4, 0, 0, 0.5f};
  float m_meleeTimeRangeHigh[NUM_MELEE_TIME_RANGES] = {1, 0, 5, 20, 12, 2, 10, 4, 0, 0, 0.5f};
  float m_mercyProbabilities[3] = {0.0f, 0.0f, 0.0f};
  // [0] and [1] choose between the high, medium and low grab-escape ranges,
  // [2] bounds execution.
  float m_healthPercentages[4] = {0.75f, 0.33f, 0.5f, 0.33f};
  float m_blockProbability = 0.5f;
  std::uint32_t m_maxQuickAttacksBeforeBlock = 5;
  std::uint32_t m_blockHoldTime = 2000;  // milliseconds
  // Kept one below the designer's number: countering starts once the count
  // of identical attacks exceeds the limit.
  std::uint32_t m_quickPatternRecognitionLimit = 3;
  std::uint32_t m_chargedPatternRecognitionLimit = 2;
  float m_counterProbability = 0.5f;
  float m_firearmDropOnDeathProbability = 1.0f;
  float m_firearmMinimumAmmoPercentageOnDeath = 0.0f;
  float m_firearmMaximumAmmoPercentageOnDeath = 1.0f;
  float m_firearmDropOnDisarmProbability = 1.0f;
  float m_firearmMinimumAmmoPercentageOnDisarm = 0.0f;
  float m_firearmMaximumAmmoPercentageOnDisarm = 1.0f;
  float m_meleeDropOnDeathPercentage = 1.0f;
  float m_meleeDropOnDisarmPercentage = 1.0f;
  float m_weaponPickupDelaySec = 2.0f;
  float m_weaponPickupRadius = 5.0f;  // metres
  float m_evadeProbability = 0.5f;
  SafePtr<MeleePattern> m_pPattern1;
  Common::guid128_t m_pattern1GUID = Common::guid128_t(0, 0, 0, 0);
  SafePtr<MeleePattern> m_pPattern2;
  Common::guid128_t m_pattern2GUID = Common::guid128_t(0, 0, 0, 0);
  SafePtr<MeleePattern> m_pCounterPattern;
  Common::guid128_t m_counterPatternGUID = Common::guid128_t(0, 0, 0, 0);

  // Looks up (or creates) the three patterns; a clear first or second GUID
  // drops that pattern's odds, and the odds are normalised again.
  void PostSpawnInitialize();
};

}  // namespace TULM::Modules

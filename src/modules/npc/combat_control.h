#pragma once
// The per-NPC combat settings inside every combat knowledge: a flag word of
// behaviours, the melee range, the guarded entity or guard point with its
// range, and the NPC's combat initializer, from which the tuning questions
// of the state machines are answered (with defaults when there is none).
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "modules/npc/npc_casts.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

class NPCCombatInitializer;

class CombatControl {
 public:
  // Bits of m_Flags.
  static constexpr std::uint32_t kStationaryAttack = 0x1;
  static constexpr std::uint32_t kTetheredGuard = 0x2;
  static constexpr std::uint32_t kUseCover = 0x8;
  static constexpr std::uint32_t kOnlyTrueThreats = 0x10;
  static constexpr std::uint32_t kMayCharge = 0x20;
  static constexpr std::uint32_t kOvershoot = 0x80;
  static constexpr std::uint32_t kFlushTarget = 0x100;
  static constexpr std::uint32_t kGuardPointActive = 0x200;
  static constexpr std::uint32_t kGuardPointIsTether = 0x400;
  static constexpr std::uint32_t kAmbush = 0x800;
  static constexpr std::uint32_t kDisturbancesNeverWin = 0x1000;
  static constexpr std::uint32_t kAlwaysHandToHand = 0x2000;
  static constexpr std::uint32_t kGuardingPlayer = 0x4000;
  static constexpr std::uint32_t kDefaultFlags = kUseCover | kOnlyTrueThreats | kFlushTarget;
  // The guard range a guard request without a range gets (squared metres).
  static constexpr float DEFAULT_GUARD_RANGE_SQRED = 100.0f;
  static constexpr float kMinGuardRangeSq = 4.0f;

  CombatControl();
  ~CombatControl();
  CombatControl(const CombatControl&) = delete;
  CombatControl& operator=(const CombatControl&) = delete;

  void SetInitializer(NPCCombatInitializer* init);
  NPCCombatInitializer* GetInitializer() const { return m_pInitializer; }
  void SetGuardObject(Framework::Entity* e);
  Framework::Entity* GetGuardObject() const { return m_guardObject.Get(); }
  Sentient* GetSentGuardObject() const { return m_pSentGuardObject.Get(); }
  bool GetGuardPoint(ZwV3d& out) const;
  bool IsInGuardRange(const ZwV3d& p) const;
  bool IsInGuardRangeCombat(const ZwV3d& p) const;
  void SetGuardRangeSquared(float r);
  float GetGuardRangeSquared() const { return m_guardRangeSq; }
  bool IsTetheredGuard() const;
  bool UseCover(float scariness) const;
  // x within +/- variance x, uniform (RealRand).
  float RandomizeNumber(float x, float variance) const;

  float GetGunCombatRangeSq() const;
  unsigned int GetMeleeCoverLevel() const;
  float GetChargeThreshold() const;
  float GetPainShootProbability() const;
  float GetFearPercentage() const;
  float GetCoverThreshold() const;
  float GetInitiativeRiseScalar() const;
  int GetBurstSize(unsigned int i) const;
  int GetCoverBurstSize(unsigned int i) const;
  float GetCoverDistanceScale() const;
  float GetPeekFromCoverProbability() const;
  float GetTotalFearThreshold() const;
  float GetBlindFirePercent() const;
  float GetRunToCoverFirstPercentage() const;
  float GetCoverShotDelay() const;
  float GetDashShotDelay() const;
  float GetStandingShotDelay() const;
  // Milliseconds.
  std::uint32_t GetPeekLength() const;

  bool TestFlag(std::uint32_t bits) const { return (m_Flags & bits) != 0; }
  void SetFlag(std::uint32_t bits, bool on) { m_Flags = on ? (m_Flags | bits) : (m_Flags & ~bits); }

  std::uint32_t m_Flags = kDefaultFlags;
  float m_gunCombatRange = 225.0f;
  float m_meleeRangeSq = 9.0f;
  ZwV3d m_guardOffset{0.0f, 0.0f, 0.0f};
  bool m_rangedAllowed = true;
  SafePtr<Framework::Entity> m_guardObject;
  SafePtr<Sentient> m_pSentGuardObject;
  float m_guardRangeSq = 400.0f;
  NPCCombatInitializer* m_pInitializer = nullptr;
  Common::guid128_t m_waitNodeGUID;
};

}  // namespace TULM::Modules

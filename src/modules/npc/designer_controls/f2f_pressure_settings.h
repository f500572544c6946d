#pragma once
// A placed record of face-to-face pressure tuning: what each kind of
// intimidation adds ("OverTime" amounts per second while it lasts,
// "ExclusionTime" seconds during which the same kind does not count again),
// the squeezes of the submission zone, the reward multipliers and the weak
// spot. NPCs name one by instance id and share it.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "modules/hud/target_panel.h"

namespace TULM::Modules {


class F2FPressureSettings : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("F2FPressureSettings");
  static_assert(kClassId == 0x06B1F4E2);
  static constexpr std::uint32_t kCmdWeakSpot = 0;
  static constexpr std::uint32_t kNumFloatCommands = 53;  // commands 1 to 53
  static constexpr std::uint32_t kCmdSqueezeLow = 48;     // percent on disc
  static constexpr std::uint32_t kCmdSqueezeHigh = 49;    // percent on disc

  F2FPressureSettings() : Base(nullptr, 0) {}
  explicit F2FPressureSettings(const PXD::CAttributePacket& packet) : Base(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new F2FPressureSettings(packet); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg&) override {}
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // The member a float command (1 to 53) sets; null for other commands.
  float* FloatForCommand(std::uint32_t command);

  WeakSpotType m_weakSpot = WEAK_SPOT_NONE;
  float m_F2FPressureGreyGloveAttackHit = 0.01f;
  float m_F2FPressureUnarmedAttackChargeOverTime = 0.01f;
  float m_F2FPressure1HMeleeAttackChargeOverTime = 0.01f;
  float m_F2FPressure2HMeleeAttackChargeOverTime = 0.01f;
  float m_F2FPressureGrabAttackChargeOverTime = 0.01f;
  float m_F2FPressureGrabOverTime = 0.01f;
  float m_F2FPressureStrangleOverTime = 0.01f;
  float m_F2FPressureThrownIntoStumble = 1.0f;
  float m_F2FPressureHoldThrowLowActivate = 1.0f;
  float m_F2FPressureHoldThrowLowThrow = 1.0f;
  float m_F2FPressureHoldThrowHighActivate = 1.0f;
  float m_F2FPressureHoldThrowHighThrow = 1.0f;
  float m_F2FPressureHoldThrowLeanOverTime = 0.01f;
  float m_F2FPressureFallOverTime = 0.01f;
  float m_F2FPressureForwardSlam = 1.0f;
  float m_F2FPressureSideSlam = 1.0f;
  float m_F2FPressurePutInStun = 1.0f;
  float m_F2FPressurePutInKneel = 1.0f;
  float m_F2FPressurePutInCrawl = 1.0f;
  float m_F2FPressureDestroyPropertyItem = 1.0f;
  float m_F2FPressureKillInView = 1.0f;
  float m_F2FPressureBeatenInView = 1.0f;
  float m_F2FPressureFirstF2F = 0.0f;
  float m_F2FPressure1HFirearmWieldOverTime = 0.01f;
  float m_F2FPressure2HFirearmWieldOverTime = 0.01f;
  float m_F2FPressure1HMeleeWieldOverTime = 0.01f;
  float m_F2FPressure2HMeleeWieldOverTime = 0.01f;
  float m_F2FPressureUnarmedTargetLockOverTime = 0.01f;
  float m_F2FPressure1HFirearmTargetLockOverTime = 0.01f;
  float m_F2FPressure2HFirearmTargetLockOverTime = 0.01f;
  float m_F2FPressure1HMeleeTargetLockOverTime = 0.01f;
  float m_F2FPressure2HMeleeTargetLockOverTime = 0.01f;
  float m_F2FPressurePropertyTargetLockOverTime = 0.01f;
  float m_F2FPressureAllyTargetLockOverTime = 0.01f;
  float m_F2FPressureShotHead = 5.0f;
  float m_F2FPressureShotGroin = 4.0f;
  float m_F2FPressureShotKnees = 3.0f;
  float m_F2FPressureShotArms = 2.0f;
  float m_F2FPressureShotTorso = 1.0f;
  float m_F2FPressureAttackCharge2HMeleeExclusionTime = 3.0f;
  float m_F2FPressureGrabExclusionTime = 3.0f;
  float m_F2FPressureGrabAttackChargeExclusionTime = 3.0f;
  float m_F2FPressureTargetLock1HFirearmExclusionTime = 3.0f;
  float m_F2FPressureTargetLock2HFirearmExclusionTime = 3.0f;
  float m_F2FPressureLeanOverEdgeExclusionTime = 3.0f;
  float m_F2FPressureDestructibleExclusionTime = 3.0f;
  float m_F2FNegativePressureEnterEnemyVenue = 1.0f;
  float m_F2FSqueezeLow = 0.0f;   // fraction
  float m_F2FSqueezeHigh = 0.0f;  // fraction
  float m_F2FMaxRewardMultiplier = 2.0f;
  float m_F2FBaseRewardMultiplier = 1.0f;
  float m_F2FPressureHitByDestructible = 1.0f;
  float m_F2FPressureCrewNearby = 0.0f;
};

}  // namespace TULM::Modules

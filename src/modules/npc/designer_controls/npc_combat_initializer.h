#pragma once
// A placed record of per-behaviour combat tuning (cover preference, fear,
// shot delays and bursts, peeking, blind fire, melee cover level). Combat
// NPCs name one by GUID and their combat control answers from it; any number
// of NPCs may share one, and it must outlive them.
#include <array>
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"

namespace TULM::Modules {

class NPCCombatInitializer : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NPCCombatInitializer");
  static constexpr std::size_t kNumBurstSizes = 4;

  NPCCombatInitializer();
  explicit NPCCombatInitializer(const PXD::CAttributePacket& packet);
  ~NPCCombatInitializer() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg&) override {}
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  float m_coverPref = 0.0f;
  int m_stationaryAttack = 0;
  int m_flushTarget = 0;
  float m_chargeThreshold = 1.0f;
  float m_coverScalar = 1.0f;
  float m_gunCombatRange = 324.0f;  // squared metres
  std::uint32_t m_peekTimeMSecs = 2000;
  float m_coverShotDelay = 1.0f;
  float m_standingShotDelay = 1.0f;
  float m_dashShotDelay = 1.0f;
  float m_shotDelayVariance = 0.1f;
  float m_painFireProbability = 0.1f;
  float m_meleeFireExpectedShots = 0.1f;
  float m_grabFireExpectedShots = 0.5f;
  float m_fearWeighting = 0.0f;
  float m_totalFearThreshold = 0.9f;
  float m_initiativeRiseScalar = 1.0f;
  float m_peekFromCoverProbability = 0.5f;
  float m_coverFirstChance = 0.5f;
  float m_blindFirePercent = 0.5f;
  std::uint8_t m_meleeCoverLevel = 1;
  // Indexed by the gun's animation type; entry 0 is never written.
  std::array<std::int32_t, kNumBurstSizes> m_burstSizes{0, 1, 10, 1};
  std::array<std::int32_t, kNumBurstSizes> m_coverBurstSizes{0, 1, 10, 1};

 private:
  // Made from level data (reported when made and freed), not by code.
  bool m_placed = false;
};

}  // namespace TULM::Modules

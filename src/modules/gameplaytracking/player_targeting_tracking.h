/*
 * The tracker keeps one record per family and four group records, and the tweaker mirrors their
 * settings. CountNPCsAwareOfPlayer feeds the counters, Compute refreshes the fields the getters
 * point at, and the static message tells listeners when to read them. The getters return addresses
 * rather than values, so a watcher can keep one pointer and read it again each period.
 */
#pragma once
// How many characters of each family become aware of the player per
// second, weighted per family, with group sums and a total, filtered each
// period and announced with iMsgPlayerTargetingComputed. Families outside
// 0..10 are not counted.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "modules/gameplaytracking/tracking_variables.h"
#include "modules/gameplaytracking/violence_tracking.h"

namespace TULM::Modules {

// Copying is deleted because the object is linked to messages and hands out pointers into itself.
class PlayerTargetingTracking : public PXD::CEventHandler, public Singleton<PlayerTargetingTracking> {
 public:
  struct FamilyInfo {
    IntVariablePerSecondFiltered m_AwareOfPlayer;
  };

  PlayerTargetingTracking();
  ~PlayerTargetingTracking() override;
  PlayerTargetingTracking(const PlayerTargetingTracking&) = delete;
  PlayerTargetingTracking& operator=(const PlayerTargetingTracking&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  void CountNPCsAwareOfPlayer(int family, std::uint32_t n);

  // Null for a family that is not tracked; otherwise the pointer leads into m_NPCData and holds
  // only as long as the tracker exists.
  float* GetNPCsAwareOfPlayer(int family) {
    return IsTrackedFamily(family) ? &m_NPCData[family].m_AwareOfPlayer.m_fCountPerSecond : nullptr;
  }
  float* GetGangstersAwareOfPlayer() { return &m_Gangsters.m_fCountPerSecond; }
  float* GetInnocentsAwareOfPlayer() { return &m_Innocents.m_fCountPerSecond; }
  float* GetNonInnocentsAwareOfPlayer() { return &m_NonInnocents.m_fCountPerSecond; }
  float* GetTotalNPCsAwareOfPlayer() { return &m_TotalNPCs.m_fCountPerSecond; }
  float* GetFilteredNPCsAwareOfPlayer(int family) {
    return IsTrackedFamily(family) ? &m_NPCData[family].m_AwareOfPlayer.m_fFiltered : nullptr;
  }
  float* GetFilteredGangstersAwareOfPlayer() { return &m_Gangsters.m_fFiltered; }
  float* GetFilteredInnocentsAwareOfPlayer() { return &m_Innocents.m_fFiltered; }
  float* GetFilteredNonInnocentsAwareOfPlayer() { return &m_NonInnocents.m_fFiltered; }
  float* GetFilteredTotalNPCsAwareOfPlayer() { return &m_TotalNPCs.m_fFiltered; }

  // Public steps of one period, run from HandleEvents. Calling Compute alone refreshes the rates
  // without clearing the counts, so the same characters would be counted again in the next period.
  void Update(float dt);
  void Compute();
  void ResetCounters();
  void ResetFilters();

  // One id for the whole program, which watchers bind by reference; the tracker's constructor
  // registers it and its destructor gives it back.
  static inline PXD::CEventId iMsgPlayerTargetingComputed;

  // Time since the last computed period, set back to zero rather than reduced by the granularity,
  // so any overshoot is not carried over.
  float m_TimeElapsedSeconds = 0.0f;
  float m_TimeGranularitySeconds = 0.33f;
  // Indexed directly by family number, which is why the index has to pass IsTrackedFamily first.
  FamilyInfo m_NPCData[kTrackedFamilies];
  RealVariablePerSecondFiltered m_Gangsters;
  // Each counted character lands in exactly one of m_Innocents and m_NonInnocents, so these two
  // share out m_TotalNPCs.
  RealVariablePerSecondFiltered m_Innocents;
  RealVariablePerSecondFiltered m_NonInnocents;
  RealVariablePerSecondFiltered m_TotalNPCs;

 private:
  PXD::CEventId m_playerReset;
};

// Holds its own copy of the settings, so reading the attributes changes nothing in the tracker
// until the named message comes in.
class PlayerTargetingTrackingTweaker : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x484607F2;  // "PlayerTargetingTrackingTweaker"
  struct FamilyFactors {
    // These defaults are written to the tracker too: a family whose commands are absent from the
    // packet still gets 0.5 and 1.0, replacing what the tracker had.
    float k = 0.5f;
    float coefficient = 1.0f;
  };

  explicit PlayerTargetingTrackingTweaker(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~PlayerTargetingTrackingTweaker() override;
  PlayerTargetingTrackingTweaker(const PlayerTargetingTrackingTweaker&) = delete;
  PlayerTargetingTrackingTweaker& operator=(const PlayerTargetingTrackingTweaker&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  float m_TimeGranularitySeconds = 0.33f;
  float m_TotalNPCsK = 0.5f;
  float m_GangstersK = 0.5f;
  float m_InnocentsK = 0.5f;
  float m_NonInnocentsK = 0.5f;
  FamilyFactors m_FamilyFactors[kTrackedFamilies];
};

}  // namespace TULM::Modules

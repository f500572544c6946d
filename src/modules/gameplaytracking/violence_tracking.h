/*
 * Declares the tracker that accumulates violence and the tweaker that retunes it at run time.
 * Callers feed the Count methods, and HandleEvents drives the periods. The getters return pointers
 * into the tracker's own fields, so a reader follows the values without asking again, but must not
 * use the pointers after the tracker is gone.
 */
#pragma once
// Violence around the player: the player's shots, the shots and
// hand-to-hand frames of each family, weighted and summed per family, per
// group (gangsters, innocents, non-innocents) and in total, turned into
// filtered rates each period and announced with iMsgViolenceComputed.
// Families outside 0..10 are not counted.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "modules/gameplaytracking/tracking_variables.h"

namespace TULM::Modules {

// Sizes m_All and the first dimension of m_ViolenceCounters, so IsTrackedFamily has to guard each
// index that comes from outside.
inline constexpr int kTrackedFamilies = 11;

// The groups of families: gangsters 2..7, innocents 8 and 10, the rest
// non-innocents.
inline bool IsGangsterFamily(int f) { return f >= 2 && f <= 7; }
// Family 9 is not in this group; like 0 and 1 it is neither gangster nor innocent and goes to the
// non-innocent sum.
inline bool IsInnocentFamily(int f) { return f == 8 || f == 10; }
inline bool IsTrackedFamily(int f) { return f >= 0 && f < kTrackedFamilies; }

class ViolenceTracking : public PXD::CEventHandler, public Singleton<ViolenceTracking> {
 public:
  // Second index of m_ViolenceCounters, and the order of the tweaker's two-element arrays.
  enum { kShots = 0, kHandToHand = 1 };

  ViolenceTracking();
  ~ViolenceTracking() override;
  ViolenceTracking(const ViolenceTracking&) = delete;
  ViolenceTracking& operator=(const ViolenceTracking&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  void CountGunshotsFromPlayer(int n);
  void CountGunshotsFromNPCs(int family, int n);
  void CountHandToHandEngagementFrame(int family);
  // The two-party form: counts for fa when both are given, fb differs from
  // fa and is not innocent, and one of them is the player.
  void CountHandToHandEngagementFrame(const Framework::Entity* a, int fa, const Framework::Entity* b, int fb);

  // Points at the weighted sum of the open period, not at m_fCountPerSecond: it grows with each
  // count and returns to 0 when the period closes.
  float* GetViolencePerSecond() { return &m_ViolencePerSecond.m_fCount; }
  // Null for a family outside 0..10, so the result needs a check before use.
  float* GetViolencePerSecond(int family) { return IsTrackedFamily(family) ? &m_All[family].m_fCount : nullptr; }
  float* GetViolencePerSecondForGangsters() { return &m_Gangsters.m_fCount; }
  float* GetViolencePerSecondForInnocents() { return &m_Innocents.m_fCount; }
  float* GetViolencePerSecondForNonInnocents() { return &m_NonInnocents.m_fCount; }
  // Changes when a period is computed or the filters are reset, and holds its value in between.
  float* GetFilteredViolencePerSecond() { return &m_ViolencePerSecond.m_fFiltered; }
  float* GetFilteredViolencePerSecond(int family) {
    return IsTrackedFamily(family) ? &m_All[family].m_fFiltered : nullptr;
  }
  float* GetFilteredViolencePerSecondForGangsters() { return &m_Gangsters.m_fFiltered; }
  float* GetFilteredViolencePerSecondForInnocents() { return &m_Innocents.m_fFiltered; }
  float* GetFilteredViolencePerSecondForNonInnocents() { return &m_NonInnocents.m_fFiltered; }

  void Update(float dt);
  void Compute();
  void ResetTimer() { m_TimeElapsedSeconds = 0.0f; }
  void ResetCounters();
  void ResetFilters();
  void ResetFilterDefaults();
  void ResetCoefficientDefaults();
  void RegisterEventListeners();
  void DeregisterEventListeners();

  static inline PXD::CEventId iMsgViolenceComputed;

  float m_TimeElapsedSeconds = 0.0f;
  // The shortest length of a period in seconds; the real length is rounded up to a whole frame.
  float m_TimeGranularitySeconds = 0.33f;
  IntVariablePerSecondFiltered m_GunshotsPlayer;
  IntVariablePerSecondFiltered m_ViolenceCounters[kTrackedFamilies][2];
  RealVariablePerSecondFiltered m_Gangsters;
  RealVariablePerSecondFiltered m_Innocents;
  RealVariablePerSecondFiltered m_NonInnocents;
  RealVariablePerSecondFiltered m_All[kTrackedFamilies];
  RealVariablePerSecondFiltered m_ViolencePerSecond;

 private:
  void Add(int family, float weight);
  // This id and m_missionQuit are registered in RegisterEventListeners and released in
  // DeregisterEventListeners, so those two calls must stay paired.
  PXD::CEventId m_playerReset;
  PXD::CEventId m_missionQuit;
};

// Holds tuning values until the message named by m_targetName arrives, then copies all of them at
// once. Attributes that were not given are copied too, with the defaults below, so they replace
// earlier tuning in the tracker.
class ViolenceTrackingTweaker : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0xC4751187;  // "ViolenceTrackingTweaker"

  explicit ViolenceTrackingTweaker(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~ViolenceTrackingTweaker() override;
  ViolenceTrackingTweaker(const ViolenceTrackingTweaker&) = delete;
  ViolenceTrackingTweaker& operator=(const ViolenceTrackingTweaker&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  float m_TimeGranularitySeconds = 0.33f;
  float m_ViolenceK = 0.5f;
  float m_GangstersViolenceK = 0.5f;
  float m_InnocentsViolenceK = 0.5f;
  float m_NonInnocentsViolenceK = 0.5f;
  // Goes to each entry of m_All except family 1, which takes m_VantorreFamilyViolenceK.
  float m_OtherFamilyViolenceK = 0.5f;
  float m_VantorreFamilyViolenceK = 0.5f;
  float m_PlayerGunshotsK = 0.5f;
  float m_PlayerGunshotsCoefficient = 1.0f;
  // Indexed by kShots and kHandToHand; the same pair is applied to all families.
  float m_ViolenceFactorKs[2] = {0.5f, 0.5f};
  float m_ViolenceCoefficients[2] = {1.0f, 1.0f};
};

}  // namespace TULM::Modules

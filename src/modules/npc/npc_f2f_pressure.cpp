// An NPC's face-to-face categories, pressure and its submission zone, the
// weak spot, bribes, business extortion and the face-to-face reward.
#include <algorithm>
#include <cmath>

#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/building_store.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/families/family_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc_f2f_pressure_log.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/player/player.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/mru_manager.h"

namespace TULM::Modules {

namespace {

// Rises below this count as nothing, and a squeeze factor has to be above it to take effect.
constexpr float kEpsilon = NPC::kPressureEpsilon;
constexpr std::uint32_t kChatterFlagsPressure = 0x74;

// The fallback serves both when there is no keeper and when the keeper doesn't know the value. It
// is assigned again after a failed lookup so that nothing the lookup may have written gets
// through.
float ScoreValueOr(std::uint32_t name, float fallback) {
  float value = fallback;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
    if (!scores->GetScoreValue(name, value)) value = fallback;
  }
  return value;
}

// An event about the NPC, or without one the keeper's own form: a context
// built from the player.
void IssueEvent(std::uint32_t event, const NPC* npc) {
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr) return;
  if (npc == nullptr) {
    scores->IssueScoreEvent(event);
    return;
  }
  ScoreContext context(0);
  context.BuildContext(*npc, 1);
  scores->IssueScoreEvent(event, context);
}

// Pressure stays on its scale; a value that is not a number (from data)
// counts as none.
float Clamp100(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 100.0f); }

// Without a dialog manager the answer is no, so such an NPC is treated as outside the player's
// family.
bool BuildingOfPlayerFamily(const NPC& npc) {
  const NPCDialogManager* dm = npc.m_pDialogManager;
  return dm != nullptr && dm->IsNPCBuildingVantorreControlled();
}

// Null stands for a missing manager as well as for an unset or invalid building id, so callers
// must test the result before use.
Building* BuildingOf(const NPC& npc) {
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  if (buildings == nullptr || !npc.m_buildingGUID.IsValid() || npc.m_buildingGUID.IsClear()) return nullptr;
  return buildings->LookupBuilding(ToGuid32(npc.m_buildingGUID));
}

void SendWithNPC(PXD::CEventId& id, NPC* npc) {
  if (id.IsNull()) return;
  // The message data lives on this stack frame, so its address is good only until the function
  // returns.
  Framework::BasePtrMsgData data(npc);
  PXD::SendMsg(id, &data);
}

}  // namespace

// --- Prompts ---

std::uint32_t NPC::LookupF2FCategoryPersuasionText(std::uint32_t word) {
  // The first row that shares a bit with the word wins, so the order of the rows is part of the
  // result. The leading row has text 0 and silences its categories whatever else is set:
  // 0x00004001 gives 0, although 0x00004000 alone gives 0x8563F710.
  struct Row {
    std::uint32_t mask, text;
  };
  static constexpr Row kRows[] = {
      {0x450201FF, 0},          {0x00004000, 0x8563F710}, {0x80100000, 0x8562F6CE}, {0x00080000, 0x8562F6D1},
      {0x08000000, 0xCA4C312B}, {0x00008000, 0x8563F711}, {0x00001000, 0x8562F6D2}, {0x00000200, 0x8562F6CF},
      {0x00002000, 0x8564F750}, {0x00440000, 0x868A38C7}, {0x00200000, 0x8562F6D5}, {0x20010000, 0x8563F714},
      {0x10000C00, 0x8562F6CF}, {0x00800000, 0x8563F713},
  };
  for (const Row& r : kRows)
    if ((word & r.mask) != 0) return r.text;
  // No match gives the same 0 as the silenced row, so a caller can't tell the two apart.
  return 0;
}

// Scans like the persuasion lookup, first match first, but its rows are grouped differently:
// 0x00080000, 0x08000000 and 0x00400000 have separate texts there and share one here. A new
// category bit needs a place in both tables.
std::uint32_t NPC::LookupF2FCategoryIntimidationText(std::uint32_t word) {
  struct Row {
    std::uint32_t mask, text;
  };
  static constexpr Row kRows[] = {
      {0x450201FF, 0},          {0x00004000, 0x8563F715}, {0x80100000, 0x8563F711}, {0x00008000, 0x8564F74D},
      {0x00001000, 0x8564F74D}, {0x00000200, 0x8563F711}, {0x00002000, 0x8564F74F}, {0x084C0000, 0x8564F74F},
      {0x00200000, 0x8563F711}, {0x20010000, 0x8563F70E}, {0x10000C00, 0x8563F711}, {0x00800000, 0x8563F711},
  };
  for (const Row& r : kRows)
    if ((word & r.mask) != 0) return r.text;
  return 0;
}

// --- Meter, chatter and weak spot ---

bool NPC::IsBribed() const {
  // The bribe is held by the neighborhood and not by the NPC: the area is looked up from where he
  // stands now, so the answer can change as he moves.
  if ((m_PXDflags.mFlags & kPXDCannotBeBribed) != 0 || m_familyType != FAMILY_TYPE_LAW) return false;
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  return hoods != nullptr && hoods->IsInBribedState(hoods->FindNeighborhood(GetPosition()));
}

bool NPC::ShouldDisplayPressureMeter() const {
  // The category only permits the meter; having worked with the player, a building of the player's
  // family, a bribe in force or no health left each take it away.
  return (GetF2FCategory() & kF2FCatPressureMeter) != 0 && !IsNPCInMRUList(this, MRULIST_WorkedWithPlayer) &&
         !BuildingOfPlayerFamily(*this) && !IsBribed() && m_health > 0.0f;
}

bool NPC::ShouldDisplayPassivePressureMeter() const {
  return (GetF2FCategory() & kF2FCatPassiveMeter) != 0 && ShouldDisplayPressureMeter();
}

void NPC::SuppressPressureChatterTemporarily() { m_lastPressureChatterSuppressionRequest = Time::g_simTimeElapsedInSec; }

bool NPC::CanPlayPressureChatter() const {
  if ((GetF2FCategory() & kF2FCatPressureChatter) == 0) return false;
  // A negative stamp lets chatter through at once, without measuring any elapsed time.
  return m_lastPressureChatterSuppressionRequest < 0.0f ||
         Time::g_simTimeElapsedInSec - m_lastPressureChatterSuppressionRequest >= PRESSURE_CHATTER_SUPPRESSION_TIME;
}

int NPC::GetWeakSpotType() const {
  const F2FPressureSettings* s = GetF2FPressureSettings();
  return s != nullptr ? s->m_weakSpot : WEAK_SPOT_NONE;
}

void NPC::TestWeakSpot(int weakSpotType) {
  // Each test is recorded before the checks, so the list also holds those that had no effect.
  m_weakSpotTests.push_back(weakSpotType);
  const F2FPressureSettings* s = GetF2FPressureSettings();
  // The found flag makes the discovery happen once; later tests of the same spot stop here.
  if ((GetF2FCategory() & kF2FCatWeakSpot) == 0 || s == nullptr || (m_flags2 & kFlags2WeakSpotFound) != 0) return;
  // The test against WEAK_SPOT_NONE keeps a call with that type from "finding" the spot of an NPC
  // who has none.
  if (s->m_weakSpot != WEAK_SPOT_NONE && weakSpotType == s->m_weakSpot) {
    NPCPressureLog::WeakSpot(*this, weakSpotType);
    WeakSpotFound();
  }
}

void NPC::WeakSpotFound() {
  // Set ahead of the building check, so the spot counts as found, with its 1.25 income factor,
  // even where the reaction, chatter and HUD effects are skipped.
  m_flags2 |= kFlags2WeakSpotFound;
  if (BuildingOfPlayerFamily(*this)) return;
  m_flags2 |= kFlags2WeakSpotReaction;
  SetBehaviorFlag(kBehaviorPlayF2FAnim, true);
  PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_WEAK_SPOT_DISCOVERED, kChatterFlagsPressure,
                   VoiceoverStatusCallbackFunctor());
  SuppressPressureChatterTemporarily();
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->PlaySoundFromElement("pressure_weak_spot_found_l");
    hud->PlaySoundFromElement("pressure_weak_spot_found_r");
    hud->RequestVfxFromElement("weak_spot_found_vfx");
  }
}

// --- Initial, delayed and set pressure ---

void NPC::SetPressure(float value) { m_pressure = Clamp100(value); }
void NPC::SetInitialPressure(float value) { m_initialPressure = Clamp100(value); }

// Derives a starting pressure from respect: the highest level in a building of the player's
// family, otherwise the player's present level. The direct form writes only the current pressure,
// the other only the initial one. Without a player the value is 0.
void NPC::InitializePressure(bool direct) {
  const Player* player = GetFirstPlayer();
  float v = 0.0f;
  if (player != nullptr) {
    const float perRespect = ScoreValueOr(0x1076DD34, 1.2f);
    v = BuildingOfPlayerFamily(*this) ? perRespect * GetMaxRespectLevel() : perRespect * GetPlayerRespectLevel();
    // Replaces the respect value with the top of the scale, which in practice asks for the cap
    // below.
    if (direct) v = 100.0f;
    // Start just inside the bottom of the zone at most.
    float lo = 0.0f, hi = 0.0f;
    GetAdjustedSubmissionZone(lo, hi);
    // The cap lies one hundredth of the zone's width above its bottom. For a zone of 20 to 60 that
    // is 20.4: a respect value of 12 stays 12, while the direct 100 becomes 20.4.
    v = std::min(v, lo + 0.01f * (hi - lo));
  }
  if (direct)
    m_pressure = v;
  else
    m_initialPressure = Clamp100(v);
}

void NPC::UpdateDelayedPressure(float dt) {
  if (!IsPressured()) return;
  // The delayed value follows the real one by at most 10 points a second and lands on it exactly
  // once the gap is smaller than a step. With dt 0.1, a pressure of 30 and a delayed 20 give 21. A
  // negative dt must not be passed, since std::clamp needs its bounds in order.
  const float step = 10.0f * dt;
  m_delayedPressure += std::clamp(m_pressure - m_delayedPressure, -step, step);
}

// Maps pressure linearly onto the zone, the base multiplier at its bottom and the maximum at its
// top. The current form reads live pressure, the other what the dialog manager kept from the last
// talk, but both use the zone as it is now.
float NPC::GetF2FSuccessMultiplier(bool current) const {
  const F2FPressureSettings* s = GetF2FPressureSettings();
  const float top = s != nullptr ? s->m_F2FMaxRewardMultiplier : 2.0f;
  const float base = s != nullptr ? s->m_F2FBaseRewardMultiplier : 1.0f;
  float p = m_pressure;
  bool pressured = IsPressured();
  if (!current) {
    const NPCDialogManager* dm = m_pDialogManager;
    p = dm != nullptr ? dm->m_fPressureAtLastF2F : 0.0f;
    pressured = dm != nullptr && dm->WasPressuredAtLastF2F();
  }
  float lo = 0.0f, hi = 0.0f;
  GetAdjustedSubmissionZone(lo, hi);
  // With 1 and 2 as multipliers and a zone of 20 to 60, a pressure of 50 gives 1 + 30 / 40 = 1.75.
  // The result is not held to that range: 70 gives 2.25. An NPC who was not pressured, or a zone
  // without width, gets the maximum.
  if (pressured && hi - lo > 0.0f) return base + (top - base) * (p - lo) / (hi - lo);
  return top;
}

// --- The zone ---

void NPC::GetAdjustedSubmissionZone(float& low, float& high) const {
  // The stored thresholds are the answer as they stand when the keeper, its value or the player is
  // absent.
  low = m_submissionThresholdMin;
  high = m_submissionThresholdMax;
  float k = 0.0f;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr || !scores->GetScoreValue(0x903E83DD, k) || GetFirstPlayer() == nullptr) return;
  const float maxRespect = GetMaxRespectLevel();
  // Respect scales the zone's width about its centre. With k 0.5 and half the maximum respect the
  // factor is 1.25, so 20 to 60 becomes 15 to 65. A maximum of zero leaves the width alone and
  // avoids the division.
  const float factor = maxRespect != 0.0f ? 1.0f + k * GetPlayerRespectLevel() / maxRespect : 1.0f;
  const float centre = (low + high) * 0.5f;
  // Taken before high is overwritten, because both new edges are built from the old half width.
  const float half = high - centre;
  high = centre + factor * half;
  low = centre - factor * half;
  // Each edge is cut to the scale on its own, so a widened zone may no longer be centred on the
  // stored one.
  if (low < 0.0f) low = 0.0f;
  if (high > 100.0f) high = 100.0f;
}

float NPC::GetSubmissionMin() const {
  float lo = 0.0f, hi = 0.0f;
  GetAdjustedSubmissionZone(lo, hi);
  return lo;
}

float NPC::GetSubmissionMax() const {
  float lo = 0.0f, hi = 0.0f;
  GetAdjustedSubmissionZone(lo, hi);
  return hi;
}

bool NPC::IsInSubmissionZone() const {
  float lo = 0.0f, hi = 0.0f;
  GetAdjustedSubmissionZone(lo, hi);
  // Both edges belong to the zone, while the below and above tests are strict, so a pressure on an
  // edge counts as inside and as nothing else.
  return lo <= m_pressure && m_pressure <= hi;
}

bool NPC::IsBelowSubmissionZone() const { return m_pressure < GetSubmissionMin(); }
bool NPC::IsAboveSubmissionZone() const { return m_pressure > GetSubmissionMax(); }

bool NPC::IsNearSubmissionZone() const {
  const float lo = GetSubmissionMin();
  // Near means the last tenth before the bottom edge: for an edge at 20, from 18 up to but not
  // including 20. With the edge at 0, a pressure of 0 or more fails the first test and the
  // division is never reached.
  return m_pressure < lo && m_pressure / lo >= 0.9f;
}

// Moves the pressure to one point above the bottom edge, up or down, and shifts the initial
// pressure equally. The gap between them, which decides whether a later rise shows on the HUD, is
// thus kept: pressure 10 and initial 5 with the edge at 20 become 21 and 16.
void NPC::PutInSubmissionZone() {
  const float target = Clamp100(GetSubmissionMin() + 1.0f);
  const float d = target - m_pressure;
  m_pressure += d;
  m_initialPressure += d;
}

void NPC::SqueezeLowerSubmissionThreshold() {
  const F2FPressureSettings* s = GetF2FPressureSettings();
  // Written as a negated comparison so that a factor that is not a number is refused too.
  if (s == nullptr || !(s->m_F2FSqueezeLow > kEpsilon)) return;
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Hide("targetPressureMeterThresholdLow", true);
    hud->m_flags |= Qmhud::kFlagTargetRebuild;
  }
  // Works on the stored thresholds, before respect widens them. A factor of 0.25 moves the bottom
  // of 20 to 60 up to 25. Calls add up, since the next one starts from the moved edge and its new
  // centre.
  const float centre = (m_submissionThresholdMin + m_submissionThresholdMax) * 0.5f;
  m_submissionThresholdMin += (centre - m_submissionThresholdMin) * s->m_F2FSqueezeLow;
}

void NPC::SqueezeUpperSubmissionThreshold() {
  const F2FPressureSettings* s = GetF2FPressureSettings();
  if (s == nullptr || !(s->m_F2FSqueezeHigh > kEpsilon)) return;
  // The submitted state is dropped along with the old upper edge, as it is when pressure climbs
  // past the zone.
  m_flags &= ~kFlagSubmitted;
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Hide("targetPressureMeterThresholdHigh", true);
    hud->m_flags |= Qmhud::kFlagTargetRebuild;
  }
  // The centre comes from both edges as they are now, so the order of the two squeezes matters: at
  // 0.25 the top of 20 to 60 goes to 55, but to 55.625 if the lower edge was already squeezed to
  // 25.
  const float centre = (m_submissionThresholdMin + m_submissionThresholdMax) * 0.5f;
  m_submissionThresholdMax -= (m_submissionThresholdMax - centre) * s->m_F2FSqueezeHigh;
}

// --- Raising pressure ---

void NPC::DecreasePressure(float value, bool) { m_pressureChanges.push_back(-value); }

// Runs a rise through its refusals, tunes it, applies it, then compares the zone before and after
// to fire the HUD, chatter and messages. A refused rise changes no pressure and sends no stimulus.
void NPC::IncreasePressure(float value, bool direct, bool sendPressureStimulus) {
  // Recorded as asked, ahead of the refusals and the tuning.
  m_pressureChanges.push_back(value);
  if ((m_PXDflags.mFlags & kPXDIgnorePressure) != 0) return;
  const std::uint32_t word = GetF2FCategory();
  NPCDialogManager* dm = m_pDialogManager;
  Player* player = GetFirstPlayer();
  // During a face-to-face the pressure stops rising once it is in the zone, so the talk itself
  // can't push it step by step out of the top.
  if (GetBehaviorFlag(kBehaviorInF2F) && IsInSubmissionZone()) return;
  if ((word & kF2FCatWeakSpot) != 0 && BuildingOfPlayerFamily(*this)) return;
  if (IsNPCInMRUList(this, MRULIST_WorkedWithPlayer) && (word & kF2FCatWorkedWithExempt) == 0) return;
  if (!(value >= kEpsilon)) return;  // zero, negative and not a number
  // The player has to be on about the same level: a height difference above 2.0 refuses the rise.
  if (player != nullptr && std::fabs(player->GetPosition().y - GetPosition().y) > 2.0f) return;

  // These must be read before m_pressure changes; the crossings further down are found by
  // comparing them with the state afterwards.
  const bool wasIn = IsInSubmissionZone();
  const bool wasBelow = IsBelowSubmissionZone();
  const float pressure = m_pressure;
  const bool displayMeter = ShouldDisplayPressureMeter();

  if (direct) {
    if (player != nullptr) value *= player->m_playerSettings.m_F2FDirectPressureTuner;
    m_directPressure += value;
  } else {
    if (wasIn) {
      // Respect takes part of indirect pressure away, more towards the top.
      const float maxFractionLost = ScoreValueOr(0xD4FED3E0, 0.5f);
      const float maxRespect = GetMaxRespectLevel();
      // With a fraction of 0.5 and half the maximum respect this is 0.25. Halfway through the zone
      // the rise is then scaled by 1 - 0.25 * 0.5 = 0.875, so 8 becomes 7; at the bottom edge
      // nothing is lost.
      const float minMultiplier =
          maxRespect != 0.0f ? (1.0f - maxFractionLost) * GetPlayerRespectLevel() / maxRespect : 0.0f;
      float lo = 0.0f, hi = 0.0f;
      GetAdjustedSubmissionZone(lo, hi);
      const float through = hi - lo > 0.0f ? (pressure - lo) / (hi - lo) : 0.0f;
      value *= 1.0f - minMultiplier * through;
    }
    m_indirectPressure += value;
    if (dm != nullptr) dm->WasRecentlyIndirectlyPressured();
    if (ShouldDisplayPassivePressureMeter()) {
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->SetTemporaryPassivePressureMeter(this);
    }
  }
  // Only the pressure is held to the scale: a rise of 15 from 95 ends at 100, while the direct or
  // indirect total has already grown by the full 15.
  m_pressure = Clamp100(pressure + value);
  NPCPressureLog::Raised(*this, pressure, m_pressure, direct, value);

  Qmhud* hud = Qmhud::GetSingletonPtr();
  // The HUD stays quiet until the pressure is more than 0.8 above where it started. The money and
  // shield figures are worked out from live pressure, so this has to follow the assignment above.
  if (displayMeter && hud != nullptr && m_pressure - m_initialPressure > 0.8f) {
    if (IsBelowSubmissionZone())
      hud->HudShowPressure(value, this);
    else if ((word & kF2FCatPassiveMeter) != 0)
      hud->HudShowPressureMoney(GetMoneyEarnedFromF2FBusiness(true), this, IsAboveSubmissionZone());
    else if ((word & kF2FCatPoliceOfficer) != 0)
      hud->HudShowPressureShields(GetShieldsBribeWouldRemove(), this, IsAboveSubmissionZone());
    else
      hud->HudShowPressure(value, this);
  }

  // The dialog manager's flag keeps the cue from repeating with each small rise. A rise that jumps
  // from 10 to 25 over an edge at 20 is never near and skips it.
  if (displayMeter && IsNearSubmissionZone() && dm != nullptr &&
      (dm->m_dialogFlags & NPCDialogManager::kNearSubZoneMusic) == 0) {
    NPCPressureLog::Zone(*this, "near");
    SendWithNPC(iMsgPressureNearSubmissionZone, this);
    dm->SetHasPlayedNearSubZoneMusic(true);
  }

  const bool nowIn = IsInSubmissionZone();
  // Only coming from below counts as entering; further rises inside the zone don't repeat the
  // breaking point.
  if (wasBelow && nowIn) {
    NPCPressureLog::Zone(*this, "in");
    PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_BREAKING_POINT, kChatterFlagsPressure, VoiceoverStatusCallbackFunctor());
    SuppressPressureChatterTemporarily();
    if (dm != nullptr) dm->TriggerBroadcast();
    if (CanF2FCategoryBroadcast()) m_flags |= kFlagSubmitted;
    if (displayMeter) {
      SendWithNPC(iMsgPressureInSubmissionZone, this);
      if (hud != nullptr) hud->RequestVfxFromElement("submission_point_reached_vfx");
    }
  } else if ((wasBelow || wasIn) && IsAboveSubmissionZone()) {
    // Reached both by leaving the zone and by jumping over it in one rise, in which case the
    // breaking point never plays. An NPC already above it gets no second round.
    NPCPressureLog::Zone(*this, "above");
    if (dm != nullptr) dm->TriggerBroadcast();
    // This NPC's own target is told whether or not his meter is displayed, unlike the general
    // message that follows.
    SendWithNPC(m_abovePressureThresholdTarget, this);
    if (displayMeter) SendWithNPC(iMsgPressureAboveSubmissionZone, this);
    if ((m_PXDflags.mFlags & kPXDHouseNPC) != 0) {
      if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) {
        // The store is found through the building this NPC owns, by instance id, and not through
        // m_buildingGUID.
        if (Building* owned = buildings->GetOwnedBuilding(GetInstanceId()); owned != nullptr && owned->HasStore())
          owned->GetStore().SetBuildingFlags(BUILDING_FLAG_OWNER_SUBDUED);
      }
    }
    if (CanF2FCategoryBroadcast()) m_flags &= ~kFlagSubmitted;
  }

  // Sent for an accepted rise wherever it ends, even if the pressure was already at 100.
  if (sendPressureStimulus && !IsBeingStrangled() && !iMsgSendStimulusHearPressure.IsNull()) {
    Stimulus_HearPressure_MsgData data;
    data.m_pNPC = this;
    PXD::SendMsg(iMsgSendStimulusHearPressure, &data);
  }
}

// --- Bribes and rewards ---

std::uint32_t NPC::GetBribeAmount(bool lock) const {
  // Picks the price by category, the first match winning. With lock set, detective and mob war
  // categories also store a price on the player, where 0 means none is stored yet, so this const
  // method can change the player.
  const std::uint32_t word = GetF2FCategory();
  Player* player = GetFirstPlayer();
  float amount = static_cast<float>(m_bribeAmountNeeded);
  if ((word & kF2FCatDetective) != 0) {
    // The crackdown cost is asked and the amount needed is what is paid.
    if (lock && player != nullptr && player->m_lockedBribeAmount == 0) player->m_lockedBribeAmount = GetBribeAmount(false);
  } else if ((word & kF2FCatMobWarBribe) != 0) {
    if (player != nullptr) {
      if (lock) {
        // The inner call passes false and so computes the price without coming back here. Once
        // stored, that price is returned even if the war's costs have changed since.
        if (player->m_lockedBribeAmount == 0) player->m_lockedBribeAmount = GetBribeAmount(false);
        amount = static_cast<float>(player->m_lockedBribeAmount);
      } else {
        const FamilyManager* families = FamilyManager::GetSingletonPtr();
        const std::uint32_t costs = families != nullptr ? families->CalculateMobwarCosts() : 0;
        // Costs below 500 are raised to it before tuning: costs of 320 with a tuner of 1.2 ask
        // 600.
        amount = static_cast<float>(std::max<std::uint32_t>(costs, 500)) * player->m_playerSettings.m_fbiBribeTuner;
      }
    }
  } else if ((word & kF2FCatPoliceOfficer) != 0) {
    if (player != nullptr) amount *= player->m_playerSettings.m_copBribeTuner;
  } else if ((word & kF2FCatPoliceChief) != 0) {
    if (player != nullptr) amount *= player->m_playerSettings.m_chiefBribeTuner;
  }
  // Amounts past what a ledger word holds are held at its top.
  const double clamped = std::clamp(static_cast<double>(amount), 0.0, 2147483647.0);
  // An infinite or undefined amount becomes 0 instead of reaching the integer conversion, which
  // has no defined result for it.
  const auto whole = static_cast<std::int32_t>(std::isfinite(amount) ? clamped : 0.0);
  return static_cast<std::uint32_t>(MoneyLedger::RoundToHighest(whole));
}

void NPC::DebitPlayerAccount() {
  ++m_payouts.debit;
  MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  if (ledger == nullptr) return;
  // Charges the locked price, so in a mob war the player pays what he was first asked.
  const std::int64_t amount = GetBribeAmount(true);
  // A debt counts as no money, and the payment below never exceeds what is held: a bribe of 150
  // with 100 in hand takes 100.
  const std::int64_t money = std::max<std::int64_t>(ledger->GetMoney(), 0);
  ledger->RemoveMoney(static_cast<std::int32_t>(std::min(amount, money)));
  // Logged after the removal, because the log reads the remaining balance itself.
  NPCPressureLog::Bribe(*this, std::min(amount, money));
}

std::uint32_t NPC::GetShieldsBribeWouldRemove() const {
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  if (hoods == nullptr) return 0;
  const float reduction = ScoreValueOr(0x8D899336, 0.0f) * GetF2FSuccessMultiplier(true);
  ScoreContext context(0);
  context.BuildContext(*this, 1);
  const float raw = hoods->GetRawCrimeWatchLevel(context.m_neighborhoodType);
  // Counts the levels lost between the watch value now and after the reduction, which grows with
  // the success multiplier at the live pressure.
  const int shields = hoods->GetLevelFromCrimewatchValue(raw) - hoods->GetLevelFromCrimewatchValue(raw - reduction);
  // One more shield goes when the value ends below the threshold, 50 by default: a raw 70 less 30
  // is 40 and adds one to the level difference.
  const int extra = raw - reduction < ScoreValueOr(0x12E39F7A, 50.0f) ? 1 : 0;
  return static_cast<std::uint32_t>(std::max(0, shields + extra));
}

namespace {

void BribePolice(NPC& npc, std::uint32_t event) {
  IssueEvent(event, &npc);
  if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr()) hoods->InvokeBribedState(npc);
  if (!NPC::iMsgPoliceBribed.IsNull()) PXD::SendMsg(NPC::iMsgPoliceBribed);
  if (Player* player = GetFirstPlayer())
    player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::BRIBE_A_COP);
}

}  // namespace

void NPC::BribeOfficerSuccess() {
  ++m_payouts.bribeOfficer;
  BribePolice(*this, 0x049A4733);
}

void NPC::BribePoliceChiefSuccess() {
  ++m_payouts.bribePoliceChief;
  BribePolice(*this, 0x200F56E2);
  ScoreContext context(0);
  context.BuildContext(*this, 1);
  // The context may yield no neighborhood; the chief's bribe then still counts, but no area is
  // flagged.
  if (context.m_neighborhoodType != NEIGHBORHOOD_NONE) {
    if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr())
      hoods->SetFlag(context.m_neighborhoodType, POLICE_CHIEF_ON_PAYROLL);
  }
}

// Passing no NPC selects the player's context for this event.
void NPC::BribeDetectiveSuccess() { IssueEvent(0x40068D92, nullptr); }

void NPC::RewardPlayerForF2FSuccess() {
  ++m_payouts.reward;
  const std::uint32_t word = GetF2FCategory();
  // The call has been counted by now, but categories that can't broadcast, or that share a bit
  // with this mask, earn nothing here.
  if (!CanF2FCategoryBroadcast(word) || (word & 0x8CDC0800) != 0) return;
  IssueEvent(0xEFF2C39E, this);
  // A mob war bribe takes precedence over the business reward, whereas the detective test stands
  // apart and can add to either.
  if ((word & kF2FCatMobWarBribe) != 0) {
    if (FamilyManager* families = FamilyManager::GetSingletonPtr()) families->BribeFBI(*this);
  } else if ((word & kF2FCatBusinessOrRacket) != 0) {
    ExtortBusinessSuccess();
  }
  if ((word & kF2FCatDetective) != 0) BribeDetectiveSuccess();
}

void NPC::ExtortBusinessSuccess() {
  Building* building = BuildingOf(*this);
  if (building == nullptr) return;
  const std::uint32_t word = GetF2FCategory();
  // Uses the pressure kept from the last talk, since the live value may have moved since.
  float m = GetF2FSuccessMultiplier(false);
  // Judged before the weak spot factor, so the bonus can't earn this event: 0.7 stays below 0.8
  // although it becomes 0.875 afterwards.
  if (m >= 0.8f) IssueEvent(0xD1A7F352, this);
  if ((m_flags2 & kFlags2WeakSpotFound) != 0) {
    m *= 1.25f;
    IssueEvent(0x63650A64, this);
  }
  // Comes before the payout on purpose of order: the ledger amount below is read from the building
  // as the takeover leaves it.
  building->HandleTakeOver(m);
  const NPCDialogManager* dm = m_pDialogManager;
  const bool pressuredAtLast = dm != nullptr && dm->WasPressuredAtLastF2F();
  // A racket pays at once only if its owner was pressured at the last talk; other businesses pay
  // either way, unless the category bars income.
  if ((word & kF2FCatNoIncome) == 0 && (pressuredAtLast || (word & kF2FCatRacket) == 0)) {
    if (MoneyLedger* ledger = MoneyLedger::GetSingletonPtr()) {
      const float income = ledger->m_businessIncomeTuner * static_cast<float>(building->m_LedgerItem.m_amount);
      // The bounds lie inside the 32-bit range, so the conversion from float is always defined for
      // a finite or infinite income.
      const std::int32_t pay = MoneyLedger::RoundToHighest(static_cast<std::int32_t>(std::clamp(income, -2.1e9f, 2.1e9f)));
      ledger->AddMoney(pay);
      NPCPressureLog::Business(*this, pay);
    }
  }
  if ((word & kF2FCatRacket) != 0 && !pressuredAtLast) IssueEvent(0xC2370D9E, this);
  ResetCombat();
}

// Works out the figure without paying it; IncreasePressure shows it on the HUD from live pressure.
// An amount of 200 with multiplier 1.5 and the weak spot found is 375 before the tuner and
// rounding.
std::uint32_t NPC::GetMoneyEarnedFromF2FBusiness(bool useCurrent) const {
  const Building* building = BuildingOf(*this);
  if (building == nullptr) return 0;
  float m = GetF2FSuccessMultiplier(useCurrent);
  if ((m_flags2 & kFlags2WeakSpotFound) != 0) m *= 1.25f;
  float amount = static_cast<float>(building->m_LedgerItem.m_amount) * m;
  const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  const std::uint32_t word = GetF2FCategory();
  if (ledger != nullptr) {
    if ((word & kF2FCatBusiness) != 0)
      amount *= ledger->m_businessIncomeTuner;
    else if ((word & kF2FCatRacket) != 0)
      amount *= ledger->m_racketIncomeTuner;
  }
  // The negated test also turns a result that is not a number into 0.
  if (!(amount > 0.0f)) return 0;
  const auto whole = static_cast<std::int32_t>(std::min(amount, 2.1e9f));
  return static_cast<std::uint32_t>(MoneyLedger::RoundToHighest(whole));
}

void NPC::Reset() {
  ++m_senseCalls.reset;
  ResetCombat();
  m_smTree.Clear();
  m_decisionMaking.ResetAllMotives();
  // Only the count is cleared here; the list's entries are not touched.
  m_decisionMaking.m_stimulusListSize = 0;
  SetPosture(0);
}

void NPC::SetF2FSuccessTarget(const char* name) {
  // A null name leaves the present target in place.
  if (name == nullptr) return;
  PXD::CEventHandler::ReplaceRegisteredMsg(m_faceToFaceSuccessTarget, name);
  ReplaceLinkedMsg(m_faceToFaceSuccessTarget, name);
}

}  // namespace TULM::Modules

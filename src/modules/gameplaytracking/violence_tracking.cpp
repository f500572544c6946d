/*
 * Collects weighted violence over a period and turns it into filtered rates per second. The Count
 * methods raise a raw counter and pass the weighted amount to Add, which spreads it over the
 * family, group and total sums. Each post-tick message advances the timer through Update; once the
 * period is long enough, it computes the rates, sends iMsgViolenceComputed and clears the counts,
 * in that order. A player reset or mission quit discards the current period and the filter state
 * but keeps the tuning. The tweaker writes its stored tuning into the live tracker when its own
 * message arrives.
 */
#include "modules/gameplaytracking/violence_tracking.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player.h"

namespace TULM::Modules {

ViolenceTracking::ViolenceTracking() {
  ResetTimer();
  ResetCounters();
  ResetFilters();
  ResetFilterDefaults();
  ResetCoefficientDefaults();
  m_TimeGranularitySeconds = 0.33f;
  // Must precede RegisterEventListeners, which links this id.
  RegisterMsg(iMsgViolenceComputed, "iMsgViolenceComputed");
  RegisterEventListeners();
}

ViolenceTracking::~ViolenceTracking() {
  DeregisterEventListeners();
  UnRegisterMsg(iMsgViolenceComputed);
}

void ViolenceTracking::RegisterEventListeners() {
  RegisterMsg(m_playerReset, "iMsgPlayerReset");
  RegisterMsg(m_missionQuit, "iMsgMissionQuit");
  LinkMsg(PXD::iMsgRunningPostTick);
  LinkMsg(iMsgViolenceComputed);
  LinkMsg(m_playerReset);
  LinkMsg(m_missionQuit);
}

void ViolenceTracking::DeregisterEventListeners() {
  // Repeats for each id until no link remains, so an id linked more than once is fully detached
  // before its registration is released.
  for (PXD::CEventId* id : {&PXD::iMsgRunningPostTick, &iMsgViolenceComputed, &m_playerReset, &m_missionQuit})
    while (IsLinked(*id)) UnLinkMsg(*id);
  UnRegisterMsg(m_playerReset);
  UnRegisterMsg(m_missionQuit);
}

// Indexes m_All without a check, so family must be 0..10; callers test it or pass a constant.
// Family 3 with weight 2 adds 2 to the gangsters, the non-innocents, m_All[3] and the total, while
// family 8 adds to the innocents, m_All[8] and the total.
void ViolenceTracking::Add(int family, float weight) {
  if (IsGangsterFamily(family)) m_Gangsters.m_fCount += weight;
  if (IsInnocentFamily(family)) {
    m_Innocents.m_fCount += weight;
  } else {
    m_NonInnocents.m_fCount += weight;
  }
  m_All[family].m_fCount += weight;
  m_ViolencePerSecond.m_fCount += weight;
}

void ViolenceTracking::CountGunshotsFromPlayer(int n) {
  m_GunshotsPlayer.m_nCount += static_cast<std::uint32_t>(n);
  // The player's shots are charged to family 1. With a coefficient of 1.5, 4 shots raise the raw
  // count by 4 and the sums by 6.
  Add(1, static_cast<float>(n) * m_GunshotsPlayer.m_fCoefficient);
}

void ViolenceTracking::CountGunshotsFromNPCs(int family, int n) {
  if (!IsTrackedFamily(family)) return;
  IntVariablePerSecondFiltered& c = m_ViolenceCounters[family][kShots];
  c.m_nCount += static_cast<std::uint32_t>(n);
  Add(family, static_cast<float>(n) * c.m_fCoefficient);
}

void ViolenceTracking::CountHandToHandEngagementFrame(int family) {
  if (!IsTrackedFamily(family)) return;
  IntVariablePerSecondFiltered& c = m_ViolenceCounters[family][kHandToHand];
  ++c.m_nCount;
  Add(family, c.m_fCoefficient);
}

void ViolenceTracking::CountHandToHandEngagementFrame(const Framework::Entity* a, int fa, const Framework::Entity* b,
                                                      int fb) {
  if (a == nullptr || b == nullptr || fb == fa || fb == 8) return;
  const bool player = Framework::_QueryInterface<Player>(a, Player::kClassId) != nullptr ||
                      Framework::_QueryInterface<Player>(b, Player::kClassId) != nullptr;
  // The frame is credited to fa whichever of the two entities is the player.
  if (player) CountHandToHandEngagementFrame(fa);
}

void ViolenceTracking::Update(float dt) {
  m_TimeElapsedSeconds += dt;
  // The second test means a zero or negative granularity never closes a period. With 0.33 and
  // frames of 0.1 s, the fourth frame closes it at 0.4 s.
  if (m_TimeElapsedSeconds >= m_TimeGranularitySeconds && m_TimeGranularitySeconds > kTrackingEpsilon) {
    Compute();
    TrackingReportChannel().Print(
        "Tracking: violence period of %.3f s: %.2f/s (%.2f), player's shots %.2f/s (%.2f), innocents %.2f/s (%.2f)\n",
        static_cast<double>(m_TimeElapsedSeconds), static_cast<double>(m_ViolencePerSecond.m_fCountPerSecond),
        static_cast<double>(m_ViolencePerSecond.m_fFiltered), static_cast<double>(m_GunshotsPlayer.m_fCountPerSecond),
        static_cast<double>(m_GunshotsPlayer.m_fFiltered), static_cast<double>(m_Innocents.m_fCountPerSecond),
        static_cast<double>(m_Innocents.m_fFiltered));
    // Sent between Compute and ResetCounters, so a handler that runs during the send finds both
    // the new rates and the raw sums they came from.
    PXD::SendMsg(iMsgViolenceComputed);
    ResetCounters();
    // The overshoot is not carried over; Compute has already divided by the full elapsed time.
    m_TimeElapsedSeconds = 0.0f;
  }
}

void ViolenceTracking::Compute() {
  if (m_TimeElapsedSeconds <= kTrackingEpsilon) return;
  // Uses the time that really passed, not the granularity: a sum of 6 over 0.4 s is 15 per second.
  const float inv = 1.0f / m_TimeElapsedSeconds;
  for (auto& family : m_ViolenceCounters)
    for (IntVariablePerSecondFiltered& c : family) c.Compute(inv);
  for (RealVariablePerSecondFiltered& s : m_All) s.Compute(inv);
  m_Gangsters.Compute(inv);
  m_Innocents.Compute(inv);
  m_NonInnocents.Compute(inv);
  m_ViolencePerSecond.Compute(inv);
  m_GunshotsPlayer.Compute(inv);
}

// Clears only the inputs of the next period. The rates and filtered values stay readable until the
// next Compute, and the filters go on from their last output.
void ViolenceTracking::ResetCounters() {
  for (auto& family : m_ViolenceCounters)
    for (IntVariablePerSecondFiltered& c : family) c.m_nCount = 0;
  for (RealVariablePerSecondFiltered& s : m_All) s.m_fCount = 0.0f;
  m_Gangsters.m_fCount = m_Innocents.m_fCount = m_NonInnocents.m_fCount = m_ViolencePerSecond.m_fCount = 0.0f;
  m_GunshotsPlayer.m_nCount = 0;
}

// Also clears the counts, through ResetFilter, but leaves m_fK and m_fCoefficient as they were
// tuned.
void ViolenceTracking::ResetFilters() {
  for (auto& family : m_ViolenceCounters)
    for (IntVariablePerSecondFiltered& c : family) c.ResetFilter();
  for (RealVariablePerSecondFiltered& s : m_All) s.ResetFilter();
  for (RealVariablePerSecondFiltered* s : {&m_Gangsters, &m_Innocents, &m_NonInnocents, &m_ViolencePerSecond})
    s->ResetFilter();
  m_GunshotsPlayer.ResetFilter();
}

void ViolenceTracking::ResetFilterDefaults() {
  for (auto& family : m_ViolenceCounters)
    for (IntVariablePerSecondFiltered& c : family) c.m_fK = 0.5f;
  for (RealVariablePerSecondFiltered& s : m_All) s.m_fK = 0.5f;
  for (RealVariablePerSecondFiltered* s : {&m_Gangsters, &m_Innocents, &m_NonInnocents, &m_ViolencePerSecond})
    s->m_fK = 0.5f;
  m_GunshotsPlayer.m_fK = 0.5f;
}

void ViolenceTracking::ResetCoefficientDefaults() {
  for (auto& family : m_ViolenceCounters)
    for (IntVariablePerSecondFiltered& c : family) c.m_fCoefficient = 1.0f;
  for (RealVariablePerSecondFiltered& s : m_All) s.m_fCoefficient = 1.0f;
  for (RealVariablePerSecondFiltered* s : {&m_Gangsters, &m_Innocents, &m_NonInnocents, &m_ViolencePerSecond})
    s->m_fCoefficient = 1.0f;
  m_GunshotsPlayer.m_fCoefficient = 1.0f;
}

void ViolenceTracking::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningPostTick)) {
    Update(Time::g_frameTimeSec);
  } else if (msg.IsMsg(m_playerReset) || msg.IsMsg(m_missionQuit)) {
    // Timer and counts are cleared together; old counts divided by a restarted timer would give
    // inflated rates.
    ResetTimer();
    ResetCounters();
    ResetFilters();
  }
}

ViolenceTrackingTweaker::~ViolenceTrackingTweaker() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* ViolenceTrackingTweaker::MakeNew(const PXD::CAttributePacket& packet) {
  return new ViolenceTrackingTweaker(packet);
}

void ViolenceTrackingTweaker::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // The order is the attribute numbering: command n writes fields[n - 1], so 3 sets
  // m_GangstersViolenceK and 11 sets m_PlayerGunshotsCoefficient. Command 0 is the message name. A
  // new entry must also raise the limit of 13 below.
  float* fields[] = {&m_TimeGranularitySeconds, &m_ViolenceK, &m_GangstersViolenceK, &m_InnocentsViolenceK,
                     &m_NonInnocentsViolenceK, &m_OtherFamilyViolenceK, &m_VantorreFamilyViolenceK,
                     &m_PlayerGunshotsK, &m_ViolenceFactorKs[0], &m_ViolenceFactorKs[1],
                     &m_PlayerGunshotsCoefficient, &m_ViolenceCoefficients[0], &m_ViolenceCoefficients[1]};
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == 0) {
      Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
    } else if (id <= 13) {
      *fields[id - 1] = it->GetAs_f32();
    }
  }
}

void ViolenceTrackingTweaker::HandleEvents(PXD::CMsg& msg) {
  if (m_targetName.IsNull() || !msg.IsMsg(m_targetName)) {
    Base::HandleEvents(msg);
    return;
  }
  ViolenceTracking* t = ViolenceTracking::GetSingletonPtr();
  // Without a live tracker the message is consumed and the values have no effect.
  if (t == nullptr) return;
  t->m_TimeGranularitySeconds = m_TimeGranularitySeconds;
  t->m_GunshotsPlayer.m_fK = m_PlayerGunshotsK;
  t->m_GunshotsPlayer.m_fCoefficient = m_PlayerGunshotsCoefficient;
  t->m_Gangsters.m_fK = m_GangstersViolenceK;
  t->m_Innocents.m_fK = m_InnocentsViolenceK;
  t->m_NonInnocents.m_fK = m_NonInnocentsViolenceK;
  for (int f = 0; f < kTrackedFamilies; ++f) {
    for (int kind = 0; kind < 2; ++kind) {
      t->m_ViolenceCounters[f][kind].m_fK = m_ViolenceFactorKs[kind];
      t->m_ViolenceCounters[f][kind].m_fCoefficient = m_ViolenceCoefficients[kind];
    }
    t->m_All[f].m_fK = m_OtherFamilyViolenceK;
  }
  // Must follow the loop, which has just given family 1 the constant of the other families.
  t->m_All[1].m_fK = m_VantorreFamilyViolenceK;
  t->m_ViolencePerSecond.m_fK = m_ViolenceK;
}

}  // namespace TULM::Modules

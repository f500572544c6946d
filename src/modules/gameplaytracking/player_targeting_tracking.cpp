/*
 * Characters reported as aware of the player pile up in per-family counters and group sums until a
 * period has passed; Update, driven by the running post-tick message, then turns them into rates,
 * announces them and starts the next period from zero. A player reset clears the filters but
 * leaves the running period alone. The tweaker works separately: it reads its settings from an
 * attribute packet and writes them into the singleton tracker when its named message arrives.
 */
#include "modules/gameplaytracking/player_targeting_tracking.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules {

PlayerTargetingTracking::PlayerTargetingTracking() {
  // Registering comes before linking because m_playerReset is only tied to its message name by
  // RegisterMsg.
  RegisterMsg(iMsgPlayerTargetingComputed, "iMsgPlayerTargetingComputed");
  RegisterMsg(m_playerReset, "iMsgPlayerReset");
  LinkMsg(PXD::iMsgRunningPostTick);
  LinkMsg(m_playerReset);
}

PlayerTargetingTracking::~PlayerTargetingTracking() {
  // The loop repeats the unlink until no link to the message is left, so the handler is out of
  // both messages before the registrations below are given back.
  for (PXD::CEventId* id : {&PXD::iMsgRunningPostTick, &m_playerReset})
    while (IsLinked(*id)) UnLinkMsg(*id);
  UnRegisterMsg(m_playerReset);
  UnRegisterMsg(iMsgPlayerTargetingComputed);
}

void PlayerTargetingTracking::CountNPCsAwareOfPlayer(int family, std::uint32_t n) {
  if (!IsTrackedFamily(family)) return;
  // The family counter keeps the plain number, while the group sums take the weighted one: n = 2
  // with a coefficient of 1.5 adds 2 to the family and 3.0 to the sums.
  IntVariablePerSecondFiltered& c = m_NPCData[family].m_AwareOfPlayer;
  c.m_nCount += n;
  const float w = static_cast<float>(n) * c.m_fCoefficient;
  m_TotalNPCs.m_fCount += w;
  // Gangsters are counted here in addition to the innocent or non-innocent sum below, so adding
  // all three groups can exceed the total.
  if (IsGangsterFamily(family)) m_Gangsters.m_fCount += w;
  if (IsInnocentFamily(family)) {
    m_Innocents.m_fCount += w;
  } else {
    m_NonInnocents.m_fCount += w;
  }
}

void PlayerTargetingTracking::Update(float dt) {
  m_TimeElapsedSeconds += dt;
  // A granularity at or below kTrackingEpsilon turns the periods off altogether: counts and time
  // keep growing and nothing is announced.
  if (m_TimeElapsedSeconds >= m_TimeGranularitySeconds && m_TimeGranularitySeconds > kTrackingEpsilon) {
    Compute();
    TrackingReportChannel().Print(
        "Tracking: targeting period of %.3f s: %.2f characters/s (%.2f), gangsters %.2f/s (%.2f), innocents %.2f/s "
        "(%.2f)\n",
        static_cast<double>(m_TimeElapsedSeconds), static_cast<double>(m_TotalNPCs.m_fCountPerSecond),
        static_cast<double>(m_TotalNPCs.m_fFiltered), static_cast<double>(m_Gangsters.m_fCountPerSecond),
        static_cast<double>(m_Gangsters.m_fFiltered), static_cast<double>(m_Innocents.m_fCountPerSecond),
        static_cast<double>(m_Innocents.m_fFiltered));
    // The order matters: Compute has to run before the message so that listeners find this
    // period's values, and the elapsed time may be cleared only after Compute and the print have
    // used it. ResetCounters touches the counts, not the rates or filtered values.
    PXD::SendMsg(iMsgPlayerTargetingComputed);
    ResetCounters();
    m_TimeElapsedSeconds = 0.0f;
  }
}

void PlayerTargetingTracking::Compute() {
  if (m_TimeElapsedSeconds <= kTrackingEpsilon) return;
  // Rates are taken over the time that really passed, not the nominal granularity. With frames of
  // 0.1 s and a granularity of 0.33 s the period closes at 0.4 s, so inv is 2.5 and a count of 6
  // stands for 15 per second. The check above keeps the division away from zero.
  const float inv = 1.0f / m_TimeElapsedSeconds;
  for (FamilyInfo& f : m_NPCData) f.m_AwareOfPlayer.Compute(inv);
  for (RealVariablePerSecondFiltered* s : {&m_Gangsters, &m_Innocents, &m_NonInnocents, &m_TotalNPCs}) s->Compute(inv);
}

void PlayerTargetingTracking::ResetCounters() {
  for (FamilyInfo& f : m_NPCData) f.m_AwareOfPlayer.m_nCount = 0;
  for (RealVariablePerSecondFiltered* s : {&m_Gangsters, &m_Innocents, &m_NonInnocents, &m_TotalNPCs})
    s->m_fCount = 0.0f;
}

void PlayerTargetingTracking::ResetFilters() {
  for (FamilyInfo& f : m_NPCData) f.m_AwareOfPlayer.ResetFilter();
  for (RealVariablePerSecondFiltered* s : {&m_Gangsters, &m_Innocents, &m_NonInnocents, &m_TotalNPCs}) s->ResetFilter();
}

void PlayerTargetingTracking::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningPostTick)) {
    Update(Time::g_frameTimeSec);
  } else if (msg.IsMsg(m_playerReset)) {
    ResetFilters();
  }
}

PlayerTargetingTrackingTweaker::~PlayerTargetingTrackingTweaker() {
  Framework::Modules::ReleaseLinkedId(*this, m_targetName);
}

PXD::CAttributeHandler* PlayerTargetingTrackingTweaker::MakeNew(const PXD::CAttributePacket& packet) {
  return new PlayerTargetingTrackingTweaker(packet);
}

void PlayerTargetingTrackingTweaker::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    switch (id) {
      // RelinkMsg gets the stored id along with the new name, and the destructor releases that
      // same id.
      case 0: Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case 1: m_TimeGranularitySeconds = it->GetAs_f32(); break;
      case 2: m_TotalNPCsK = it->GetAs_f32(); break;
      case 3: m_GangstersK = it->GetAs_f32(); break;
      case 4: m_InnocentsK = it->GetAs_f32(); break;
      case 5: m_NonInnocentsK = it->GetAs_f32(); break;
      default:
        // Two commands per family, factor k on even offsets and the coefficient on odd ones: id 9
        // gives (9 - 6) / 2 = 1 with remainder 1, the coefficient of family 1. The bounds 6 to 27
        // cover eleven families and keep the index inside the array.
        if (id >= 6 && id <= 27) {
          FamilyFactors& f = m_FamilyFactors[(id - 6) / 2];
          ((id - 6) % 2 == 0 ? f.k : f.coefficient) = it->GetAs_f32();
        }
        break;
    }
  }
}

void PlayerTargetingTrackingTweaker::HandleEvents(PXD::CMsg& msg) {
  // With no name set, every message goes on to the base class; the tweaker's own message is
  // consumed here, even when there is no tracker to write to.
  if (m_targetName.IsNull() || !msg.IsMsg(m_targetName)) {
    Base::HandleEvents(msg);
    return;
  }
  PlayerTargetingTracking* t = PlayerTargetingTracking::GetSingletonPtr();
  if (t == nullptr) return;
  // The granularity is stored but not applied.
  t->m_TotalNPCs.m_fK = m_TotalNPCsK;
  t->m_Gangsters.m_fK = m_GangstersK;
  t->m_Innocents.m_fK = m_InnocentsK;
  t->m_NonInnocents.m_fK = m_NonInnocentsK;
  for (int f = 0; f < kTrackedFamilies; ++f) {
    t->m_NPCData[f].m_AwareOfPlayer.m_fK = m_FamilyFactors[f].k;
    t->m_NPCData[f].m_AwareOfPlayer.m_fCoefficient = m_FamilyFactors[f].coefficient;
  }
}

}  // namespace TULM::Modules

/*
 * Gathers samples of the player's speed, health and car collisions and turns them into filtered
 * figures once per period. The running post-tick drives Update, which computes, reports, announces
 * and clears the counters last, because the report still reads them. A player reset or a quit
 * mission resets the filters without ending the period. The tweaker entity reaches the tracker
 * only through the singleton, writing filter constants into it when its target message arrives.
 */
#include "modules/gameplaytracking/gameplay_tracking.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules {

GameplayTracking::GameplayTracking() {
  // Health is a ratio with 1.0 as full; a filtered value starting at 0 would read as a dying
  // player until later periods pulled it up.
  m_PlayerHealth.m_fFiltered = 1.0f;
  m_VehicleHealth.m_fFiltered = 1.0f;
  RegisterMsg(iMsgGameplayTrackingComputed, "iMsgGameplayTrackingComputed");
  RegisterEventListeners();
}

GameplayTracking::~GameplayTracking() {
  DeregisterEventListeners();
  UnRegisterMsg(iMsgGameplayTrackingComputed);
}

void GameplayTracking::RegisterEventListeners() {
  RegisterMsg(m_playerReset, "iMsgPlayerReset");
  RegisterMsg(m_missionQuit, "iMsgMissionQuit");
  LinkMsg(PXD::iMsgRunningPostTick);
  LinkMsg(m_playerReset);
  LinkMsg(m_missionQuit);
}

void GameplayTracking::DeregisterEventListeners() {
  // The loop runs until no link is left, so an id linked more than once is also released. It comes
  // before the unregistering because the link calls still need valid ids.
  for (PXD::CEventId* id : {&PXD::iMsgRunningPostTick, &m_playerReset, &m_missionQuit})
    while (IsLinked(*id)) UnLinkMsg(*id);
  UnRegisterMsg(m_playerReset);
  UnRegisterMsg(m_missionQuit);
}

void GameplayTracking::Update(float dt) {
  m_TimeElapsedSeconds += dt;
  // With 0.1 s frames and a granularity of 0.33 the period closes at 0.4 s. A granularity at or
  // below the epsilon switches the periods off altogether.
  if (m_TimeElapsedSeconds >= m_TimeGranularitySeconds && m_TimeGranularitySeconds > kTrackingEpsilon) {
    Compute();
    TrackingReportChannel().Print(
        "Tracking: gameplay period of %.3f s: on foot %.2f mph (%.2f), car %.2f mph (%.2f), health %.2f (%.2f), car "
        "health %.2f (%.2f), collisions %.2f/s (%.2f)\n",
        static_cast<double>(m_TimeElapsedSeconds), static_cast<double>(m_PedSpeed.m_fValue),
        static_cast<double>(m_PedSpeed.m_fFiltered), static_cast<double>(m_VehicleSpeed.m_fValue),
        static_cast<double>(m_VehicleSpeed.m_fFiltered), static_cast<double>(m_PlayerHealth.m_fValue),
        static_cast<double>(m_PlayerHealth.m_fFiltered), static_cast<double>(m_VehicleHealth.m_fValue),
        static_cast<double>(m_VehicleHealth.m_fFiltered), static_cast<double>(m_VehicleCollisions.m_fCountPerSecond),
        static_cast<double>(m_VehicleCollisions.m_fFiltered));
    PXD::SendMsg(iMsgGameplayTrackingComputed);
    ResetCounters();
    // The overshoot, 0.07 s in that example, is dropped and not carried over; rates stay right
    // because Compute divides by the time that really elapsed.
    m_TimeElapsedSeconds = 0.0f;
  }
}

void GameplayTracking::Compute() {
  // Compute is public and may be called right after a period was cleared; this keeps the division
  // below from a zero time.
  if (m_TimeElapsedSeconds <= kTrackingEpsilon) return;
  for (RealVariableFiltered* r : {&m_PedSpeed, &m_VehicleSpeed, &m_PlayerHealth, &m_VehicleHealth}) r->Compute();
  m_VehicleCollisions.Compute(1.0f / m_TimeElapsedSeconds);
}

void GameplayTracking::ResetCounters() {
  for (RealVariableFiltered* r : {&m_PedSpeed, &m_VehicleSpeed, &m_PlayerHealth, &m_VehicleHealth}) r->ResetValue();
  m_VehicleCollisions.m_nCount = 0;
}

void GameplayTracking::ResetFilters() {
  for (RealVariableFiltered* r : {&m_PedSpeed, &m_VehicleSpeed, &m_PlayerHealth, &m_VehicleHealth}) r->ResetFilter();
  m_VehicleCollisions.ResetFilter();
}

void GameplayTracking::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningPostTick)) {
    Update(Time::g_frameTimeSec);
  } else if (msg.IsMsg(m_playerReset) || msg.IsMsg(m_missionQuit)) {
    ResetFilters();
  }
}

GameplayTrackingTweaker::~GameplayTrackingTweaker() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* GameplayTrackingTweaker::MakeNew(const PXD::CAttributePacket& packet) {
  return new GameplayTrackingTweaker(packet);
}

void GameplayTrackingTweaker::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case 1: m_TimeGranularitySeconds = it->GetAs_f32(); break;
      case 2: m_PlayerSpeedK = it->GetAs_f32(); break;
      case 3: m_PlayerVehicleSpeedK = it->GetAs_f32(); break;
      case 4: m_PlayerHealthK = it->GetAs_f32(); break;
      case 5: m_PlayerVehicleHealthK = it->GetAs_f32(); break;
      case 6: m_VehicleCollisionK = it->GetAs_f32(); break;
      default: break;
    }
  }
}

void GameplayTrackingTweaker::HandleEvents(PXD::CMsg& msg) {
  // A tweaker without a target name skips the comparison and hands every message to the base.
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    // The granularity is read but not applied.
    if (GameplayTracking* t = GameplayTracking::GetSingletonPtr()) {
      // The constants stay in the tracker after this, so the last tweaker triggered wins.
      t->m_PedSpeed.m_fK = m_PlayerSpeedK;
      t->m_VehicleSpeed.m_fK = m_PlayerVehicleSpeedK;
      t->m_PlayerHealth.m_fK = m_PlayerHealthK;
      t->m_VehicleHealth.m_fK = m_PlayerVehicleHealthK;
      t->m_VehicleCollisions.m_fK = m_VehicleCollisionK;
    }
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules

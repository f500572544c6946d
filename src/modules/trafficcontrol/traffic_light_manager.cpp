/*
 * Runs one shared cycle for the registered lights and answers whether a light is red for a given
 * heading. Each light holds a slot, an index into two bit vectors: one marks slots in use, the
 * other holds the phase. The running tick counts the cycle down, inverts the phases and passes the
 * new ones to the lights.
 */
#include "modules/trafficcontrol/traffic_light_manager.h"

#include <cmath>

#include "platform/debug/debug_channel.h"
#include "foundation/bit_vector.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/trafficcontrol/road_log.h"
#include "modules/trafficcontrol/traffic_light.h"

namespace TULM::Modules {

KZ::Core::Debug::Channel& TrafficLightManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Traffic");
  return channel;
}

TrafficLightManager::TrafficLightManager() {
  m_ArrLights.mArr.Reserve(kMaxLights);
  LinkMsg(PXD::iMsgRunningTick);
}

TrafficLightManager::~TrafficLightManager() {
  // Lights that outlive the manager must not reach it.
  while (m_ArrLights.Size() != 0) m_ArrLights.mArr.Delete(m_ArrLights.Size() - 1);
  UnLinkMsg(PXD::iMsgRunningTick);
}

void TrafficLightManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) UpdateCycle(Time::g_simFrameTimeInSec);
}

void TrafficLightManager::UpdateCycle(float frameTime) {
  m_TimeRemainingInCycle -= frameTime;
  m_CycleRunningTime += frameTime;
  if (m_TimeRemainingInCycle > 0.0f) return;
  // The timer restarts from the full cycle, so a long frame causes one flip at most and its
  // overrun isn't carried over.
  m_TimeRemainingInCycle = kCycleTime;
  if (RoadLog::IsEnabled())
    RoadLog::ReportChannel().Print("Roads: the lights' cycle ends after %.1f s of running time\n", m_CycleRunningTime);
  m_CycleRunningTime = 0.0;
  // Free slots flip too, so a light that registers later joins the current phase of its slot.
  BitVector_Invert(m_TrafficLightStates, kMaxLights);
  if (m_ArrLights.Size() != 0)
    ReportChannel().Print("Traffic: %u lights flip to phase %u\n", m_ArrLights.Size(),
                          BitVector_Test(m_TrafficLightStates, 0) != 0 ? 1u : 0u);
  for (std::uint32_t i = 0; i < m_ArrLights.Size(); ++i) SynchVisualState(m_ArrLights.mArr.m_arr[i].mData);
}

std::int32_t TrafficLightManager::GetFreeBitVectorIndex() const {
  const std::uint32_t n = m_ArrLights.Size();
  // The slot equal to the count is free as long as slots were filled in order. After removals it
  // may be taken: with slots 0, 1 and 2 filled and 1 released, the count is 2, slot 2 is in use,
  // and the scan finds 1.
  if (n < static_cast<std::uint32_t>(kMaxLights) && BitVector_Test(m_TrafficLightsInUse, n) == 0)
    return static_cast<std::int32_t>(n);
  for (unsigned int i = 0; i < static_cast<unsigned int>(kMaxLights); ++i) {
    if (BitVector_Test(m_TrafficLightsInUse, i) == 0) return static_cast<std::int32_t>(i);
  }
  return -1;
}

bool TrafficLightManager::RegisterTrafficLight(TrafficLight& light) {
  const std::int32_t slot = GetFreeBitVectorIndex();
  if (slot < 0) {
    ReportChannel().Print("Traffic: no slot is free for light %08X; it stays out\n", light.GetKey().m_data);
    return false;
  }
  TrafficLightEntry* entry = m_ArrLights.Insert(light.GetKey());
  if (entry == nullptr) {
    ReportChannel().Print("Traffic: light key %08X is taken; the light stays out\n", light.GetKey().m_data);
    return false;
  }
  // The slot is marked only after the key went in, so a refused key uses up no slot.
  BitVector_Set(m_TrafficLightsInUse, static_cast<unsigned int>(slot));
  entry->m_Index = slot;
  entry->m_pTrafficLight = &light;
  entry->m_Heading = light.GetHeading();
  ReportChannel().Print("Traffic: light %08X registered in slot %d, heading (%.2f, %.2f)\n", light.GetKey().m_data,
                        slot, static_cast<double>(entry->m_Heading.x), static_cast<double>(entry->m_Heading.z));
  // Shows the current phase at once instead of waiting for the next flip.
  SynchVisualState(*entry);
  return true;
}

void TrafficLightManager::UnregisterTrafficLight(TrafficLight& light) {
  const int i = m_ArrLights.FindIndex(light.GetKey());
  if (i < 0) return;
  TrafficLightEntry& entry = m_ArrLights.mArr.m_arr[i].mData;
  // A light whose key another light holds leaves that one alone.
  if (entry.m_pTrafficLight != &light) return;
  // The slot must be released before the delete, as the entry holds its index.
  if (entry.m_Index >= 0) BitVector_Clear(m_TrafficLightsInUse, static_cast<unsigned int>(entry.m_Index));
  m_ArrLights.mArr.Delete(static_cast<std::uint32_t>(i));
}

// An unknown key answers not red; known lets the caller tell that from a real green.
bool TrafficLightManager::IsRed(guid32_t key, const ZwV3d& heading, bool* known) const {
  const int i = m_ArrLights.FindIndex(key);
  if (i < 0) {
    if (known != nullptr) *known = false;
    return false;
  }
  const TrafficLightEntry& entry = m_ArrLights.mArr.m_arr[i].mData;
  ZwV3d h{heading.x, 0.0f, heading.z};
  const float len = std::sqrt(h.x * h.x + h.z * h.z);
  if (len > 0.0f) {
    h.x /= len;
    h.z /= len;
  }
  // The absolute value makes opposite directions equal. For a light heading (0, 1), a car heading
  // (0, -1) has a dot of -1 and counts as aligned: red in phase 0, free to go in phase 1. A car
  // heading (1, 0) has a dot of 0 and gets the reverse.
  const bool aligned = std::fabs(entry.m_Heading.x * h.x + entry.m_Heading.z * h.z) >= kAlignedDot;
  const bool phase = BitVector_Test(m_TrafficLightStates, static_cast<unsigned int>(entry.m_Index)) != 0;
  if (known != nullptr) *known = true;
  return phase ? !aligned : aligned;
}

TrafficLight* TrafficLightManager::GetTrafficLight(guid32_t key) const {
  const int i = m_ArrLights.FindIndex(key);
  return i < 0 ? nullptr : m_ArrLights.mArr.m_arr[i].mData.m_pTrafficLight;
}

void TrafficLightManager::SynchVisualState(TrafficLightEntry& entry) {
  if (entry.m_pTrafficLight == nullptr || entry.m_Index < 0) return;
  entry.m_pTrafficLight->SetVisualState(
      BitVector_Test(m_TrafficLightStates, static_cast<unsigned int>(entry.m_Index)) != 0 ? 1u : 0u);
}

}  // namespace TULM::Modules

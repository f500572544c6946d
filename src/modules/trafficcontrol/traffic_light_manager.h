#pragma once
// Registers the level's traffic lights and flips them all together: every
// 15.0 s of running time each light swaps its phase. A light's phase bit 0
// means red along its own heading and green across it; 1 the reverse. The
// cycle counts only on running ticks, so it stands still while paused.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/reg_arr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

class TrafficLight;
using Common::guid32_t;

// The phase handed to a light's model: 0 or 1.
using SignalStatus = std::uint32_t;

struct TrafficLightEntry {
  std::int32_t m_Index = -1;  // slot in the bit vectors
  ZwV3d m_Heading{1.0f, 0.0f, 0.0f};
  TrafficLight* m_pTrafficLight = nullptr;
};

class TrafficLightManager : public Singleton<TrafficLightManager>, public PXD::CEventHandler {
 public:
  static constexpr int kMaxLights = 256;
  static constexpr float kCycleTime = 15.0f;
  // |dot| at or above this: the heading runs along the light.
  static constexpr float kAlignedDot = 0.707f;

  // Where registrations and flips are reported (a channel named "Traffic").
  static KZ::Core::Debug::Channel& ReportChannel();

  TrafficLightManager();
  ~TrafficLightManager() override;
  TrafficLightManager(const TrafficLightManager&) = delete;
  TrafficLightManager& operator=(const TrafficLightManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // False when no slot is free or the light's key is taken.
  bool RegisterTrafficLight(TrafficLight& light);
  void UnregisterTrafficLight(TrafficLight& light);
  // Whether the light is red for traffic along `heading` (its height
  // ignored); false with *known false for a key not registered.
  bool IsRed(guid32_t key, const ZwV3d& heading, bool* known) const;
  TrafficLight* GetTrafficLight(guid32_t key) const;
  std::int32_t GetFreeBitVectorIndex() const;
  void SynchVisualState(TrafficLightEntry& entry);
  std::uint32_t GetRegisteredCount() const { return m_ArrLights.Size(); }
  // One running tick of `frameTime` seconds.
  void UpdateCycle(float frameTime);

  float m_TimeRemainingInCycle = kCycleTime;
  RegArr<TrafficLightEntry, guid32_t> m_ArrLights;
  std::uint32_t m_TrafficLightStates[kMaxLights / 32] = {};
  std::uint32_t m_TrafficLightsInUse[kMaxLights / 32] = {};
  // Running time summed since the last flip, for the roads' log only.
  double m_CycleRunningTime = 0.0;
};

}  // namespace TULM::Modules

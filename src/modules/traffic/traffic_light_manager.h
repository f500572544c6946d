#pragma once
// Registers the level's traffic lights and flips them on a fixed cycle. No
// traffic light is placed yet: the manager exists and holds none.
#include "foundation/singleton.h"

namespace TULM::Modules {

class TrafficLightManager : public Singleton<TrafficLightManager> {
 public:
  TrafficLightManager() = default;
  ~TrafficLightManager() override = default;
  TrafficLightManager(const TrafficLightManager&) = delete;
  TrafficLightManager& operator=(const TrafficLightManager&) = delete;
};

}  // namespace TULM::Modules

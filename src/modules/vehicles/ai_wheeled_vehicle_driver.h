#pragma once
// The car's AI-driver component: the five control requests of a vehicle
// brain become the car's pedals and steering with the AI cars; until then it
// holds the car's reverse wish only.
#include <cstdint>

#include "physics/base_vehicle.h"

namespace TULM::Vehicles {

class AIWheeledVehicleDriver : public WheeledVehicleDriver {
 public:
  static constexpr std::uint32_t kInterfaceId = 0xFB67A6E2;
  explicit AIWheeledVehicleDriver(WheeledVehicle& vehicle) : WheeledVehicleDriver(vehicle) {}
  ~AIWheeledVehicleDriver() override = default;
  bool IsTryingToReverse() const { return m_tryingToReverse; }
  bool m_tryingToReverse = false;
};

}  // namespace TULM::Vehicles

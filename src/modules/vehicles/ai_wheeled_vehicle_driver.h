#pragma once
// The car's AI-driver component: neutral inputs when it starts (all zero,
// hand brake off) and parked inputs when it stops (all zero, hand brake on).
// AI driving writes the pedals itself, through the vehicle brains.
#include <cstdint>

#include "physics/base_vehicle.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/wheeled_vehicle.h"

namespace TULM::Vehicles {

class AIWheeledVehicleDriver : public WheeledVehicleDriver {
 public:
  static constexpr std::uint32_t kInterfaceId = 0xFB67A6E2;
  explicit AIWheeledVehicleDriver(WheeledVehicle& vehicle) : WheeledVehicleDriver(vehicle) {}
  ~AIWheeledVehicleDriver() override = default;
  void StartVehicle() override { Set(false); }
  void StopVehicle() override { Set(true); }
  bool IsTryingToReverse() const {
    const DefaultWheeledDriverInput* input = m_vehicle.GetInput();
    return input != nullptr && input->getTryingToReverse();
  }

 private:
  void Set(bool handbrake) {
    DefaultWheeledDriverInput* input = m_vehicle.GetInput();
    if (input == nullptr) return;
    input->setAcceleratorPedalInput(0.0f);
    input->setBrakePedalInput(0.0f);
    input->setSteeringWheelInput(0.0f);
    input->setTryingToReverse(false);
    input->setHandbrakeOn(handbrake);
  }
};

}  // namespace TULM::Vehicles

#pragma once
// The car's player-driver component: player control of the car, started
// and stopped by the player's vehicle machine and updated by his movement
// model. The stick and buttons become pedals and steering with the player's
// driving controls; until then starting and stopping are recorded.
#include <cstdint>

#include "physics/base_vehicle.h"

namespace TULM::Vehicles {

class PlayerWheeledVehicleDriver : public WheeledVehicleDriver {
 public:
  static constexpr std::uint32_t kInterfaceId = 0x7C32D73B;
  explicit PlayerWheeledVehicleDriver(WheeledVehicle& vehicle) : WheeledVehicleDriver(vehicle) {}
  ~PlayerWheeledVehicleDriver() override = default;
  void StartVehicle() override { m_started = true; }
  void StopVehicle() override { m_started = false; }
  void Update(float) override {}
  // Whether a player drives through this driver now.
  bool HasPlayer() const { return m_started; }
  float GetExtraTimeToGetOutOfExplodingCar() const { return m_ExtraTimeToGetOutOfExplodingCar; }
  bool m_started = false;
  float m_ExtraTimeToGetOutOfExplodingCar = 3.0f;
};

}  // namespace TULM::Vehicles

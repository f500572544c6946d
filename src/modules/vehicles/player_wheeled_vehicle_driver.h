#pragma once
// The car's player-driver component: player control of the car, started
// and stopped by the player's vehicle machine and updated by his movement
// model. Cars get one with the vehicle subsystem's drivers; none has one yet.
#include <cstdint>

namespace TULM::Vehicles {

class PlayerWheeledVehicleDriver {
 public:
  static constexpr std::uint32_t kInterfaceId = 0x7C32D73B;
  virtual ~PlayerWheeledVehicleDriver() = default;
  virtual void StartVehicle() { m_started = true; }
  virtual void StopVehicle() { m_started = false; }
  virtual void Update(float) {}
  bool m_started = false;
};

}  // namespace TULM::Vehicles

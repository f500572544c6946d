// The driving movement model: the car's player driver turns the controls
// into the car's inputs each frame.
#include "modules/player/vehicle/player_vehicle_sm.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"

namespace TULM::Modules {

void PlayerVehicleMovement::Update(const Input& input, Output&) {
  if (m_pVehicle == nullptr) return;
  void* driver = nullptr;
  if (m_pVehicle->QueryInterface(Vehicles::PlayerWheeledVehicleDriver::kInterfaceId, driver) && driver != nullptr)
    static_cast<Vehicles::PlayerWheeledVehicleDriver*>(driver)->Update(input.m_frameTime);
}

}  // namespace TULM::Modules

/*
 * Keeps a reference to a found car and gets it back by asking the stored object for the
 * WhiteboxCar interface.
 */
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

void Player::SetFoundVehicle(Vehicles::WhiteboxCar* car) { m_pFoundVehicle = car; }

Vehicles::WhiteboxCar* Player::GetFoundVehicle() const {
  return Framework::_QueryInterface<Vehicles::WhiteboxCar>(m_pFoundVehicle.Get(), Vehicles::WhiteboxCar::kClassId);
}

}  // namespace TULM::Modules

#pragma once
// The car entry's choice of door for a character. Until the entry machine
// and the seat preferences arrive, the door is the car's entry locator
// nearest the character (none for a car without locators).
#include "physics/wheeled_vehicle.h"

namespace TULM::Modules {

class Sentient;

class VehicleEntrySM {
 public:
  // Fills the character's m_vehicleDoorLocator.
  static void DetermineEntryLocator(Sentient* who, Vehicles::WheeledVehicle* car);
};

}  // namespace TULM::Modules

/*
 * Walks the car's entry locators and copies the ID and bone of the nearest one into the
 * character's door locator, which is cleared first so that no earlier choice survives an empty
 * walk.
 */
#include "modules/vehicles/vehicle_entry_sm.h"

#include "framework/core/math_helpers.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

void VehicleEntrySM::DetermineEntryLocator(Sentient* who, Vehicles::WheeledVehicle* car) {
  if (who == nullptr || car == nullptr) return;
  who->m_vehicleDoorLocator = VehicleLocator{};
  Vehicles::BaseVehicle::VehicleLocator locator;
  float best = 0.0f;
  bool found = false;
  for (bool more = car->GetFirstEntryLocator(locator); more; more = car->GetNextEntryLocator(locator)) {
    ZwV3d door = car->GetPosition();
    car->GetWorldBonePos(door, locator.m_BoneInfo);
    const float d = ZwV3dDistanceBetweenSq(who->GetPosition(), door);
    // Squared distances compare in the same order; on a tie the earlier locator stays.
    if (found && d >= best) continue;
    found = true;
    best = d;
    who->m_vehicleDoorLocator.m_LocatorID = locator.m_LocatorID;
    who->m_vehicleDoorLocator.m_BoneInfo = locator.m_BoneInfo;
  }
}

}  // namespace TULM::Modules

#pragma once
// A vehicle that stands still and is only somewhere to sit: enough to be the
// player's vehicle, or another, in tests of what happens around cars.
#include "physics/base_vehicle.h"

namespace vehicletest {

class ParkedCar : public TULM::Vehicles::BaseVehicle {
 public:
  explicit ParkedCar(const PXD::CAttributePacket& packet) : BaseVehicle(packet, 0) {}
  bool IsPhysicsSimEnabled() const override { return false; }
  void UsePhysics(bool) override {}
  float GetSpeedMPH() const override { return 0.0f; }
  float GetSpeedKPH() const override { return 0.0f; }
  float GetSpeedGUPS() const override { return 0.0f; }
  void GetVelocityGUPS(ZwV3d& out) const override { out = ZwV3d{0.0f, 0.0f, 0.0f}; }
  float GetStoppingDistanceGU() const override { return 0.0f; }
  void GatherVehicleClumps(StaticArray<ZpClump*, 32>&) const override {}
  bool GetFirstEntryLocator(VehicleLocator&) const override { return false; }
  bool GetNextEntryLocator(VehicleLocator&) const override { return false; }
  bool GetFirstSeatLocator(VehicleLocator&) const override { return false; }
  bool GetNextSeatLocator(VehicleLocator&) const override { return false; }
  bool ConvertSeatLocatorToSeatIndex(const VehicleLocator&, unsigned int&) const override { return false; }
  bool ConvertSeatIndexToSeatLocator(unsigned int, VehicleLocator&) const override { return false; }
};

}  // namespace vehicletest

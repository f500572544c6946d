#pragma once
// The wheeled vehicle's own kit components: the wheel ray collide that
// tests the world's triangle meshes only against the triangles it gathered
// near the wheels once per step, and the driver input the player and AI
// drivers write into, passed to the vehicle unfiltered.
#include <vector>

#include "physkit/inplace_array.h"
#include "physkit/vehicle.h"

namespace TULM::Vehicles {

// One triangle (or child) of a mesh overlapping the wheels' phantom.
struct CachedShapeCollectionKey {
  const hkCollidable* m_collidable;
  const hkShapeCollection* m_shapeCollection;
  hkShapeKey m_shapeKey;
};

class DefaultRaycastWheelCollide : public hkVehicleRaycastWheelCollide {
 public:
  void collideWheels(hkReal dt, const hkVehicleInstance* vehicle, CollisionDetectionWheelOutput* out) override;
  hkVehicleWheelCollide* clone(hkPhantom* const* phantoms, int numPhantoms) const override;
  void castSingleWheel(const hkVehicleWheelInfo& wheel, const hkVehicleInstance* vehicle,
                       hkWorldRayCastOutput& out) const override;
  // The kit's box update, then the key cache of every mesh in the box.
  void updatePhantom(const hkVehicleInstance* vehicle) override;

  std::vector<CachedShapeCollectionKey> m_shapeCollectionKeyCache;
};

class DefaultWheeledDriverInputStatus : public hkVehicleDriverInputAnalogStatus {
 public:
  hkVehicleDriverInputStatus* clone() const override;
  float m_accelerator = 0.0f;
  float m_brake = 0.0f;
};

class DefaultWheeledDriverInput : public hkVehicleDefaultAnalogDriverInput {
 public:
  DefaultWheeledDriverInput();
  ~DefaultWheeledDriverInput() override;

  // The status record as the filtered output: no dead zone, no slope, no
  // automatic reverse.
  void calcDriverInput(hkReal dt, const hkVehicleInstance* vehicle, const hkVehicleDriverInputStatus* status,
                       FilteredDriverInputOutput& out) override;

  void setAcceleratorPedalInput(float v) { m_deviceStatus->m_accelerator = v; }
  void setBrakePedalInput(float v) { m_deviceStatus->m_brake = v; }
  void setSteeringWheelInput(float v) { m_deviceStatus->m_positionX = v; }
  void setHandbrakeOn(hkBool on) { m_deviceStatus->m_handbrakeButtonPressed = on; }
  void setTryingToReverse(hkBool on) { m_deviceStatus->m_reverseButtonPressed = on; }
  float getAcceleratorPedalInput() const { return m_deviceStatus->m_accelerator; }
  float getBrakePedalInput() const { return m_deviceStatus->m_brake; }
  float getSteeringWheelInput() const { return m_deviceStatus->m_positionX; }
  hkBool getHandbrakeOn() const { return m_deviceStatus->m_handbrakeButtonPressed; }
  hkBool getTryingToReverse() const { return m_deviceStatus->m_reverseButtonPressed; }

  DefaultWheeledDriverInputStatus* m_deviceStatus;
};

}  // namespace TULM::Vehicles

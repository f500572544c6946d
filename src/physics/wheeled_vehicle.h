#pragma once
// The seat-holding vehicle that drives as a vehicle of the physics kit: it
// owns the chassis body, a shape phantom that follows the chassis and
// reports what the car runs into, the kit vehicle data and components, and
// the HavokWheeledVehicle action that simulates it each physics step. Every
// tuning value comes from the attribute packet, one section per component.
#include <cstdint>

#include "physics/base_vehicle.h"
#include "physics/collidable_info.h"
#include "physics/dynamic_object_behavior.h"
#include "physics/havok_wheeled_vehicle.h"

namespace TULM::Vehicles {

class DefaultWheeledDriverInput;
class DefaultRaycastWheelCollide;

// The default chassis: a convex box hull and the body made of it.
class HavokWheeledVehicleBuilder {
 public:
  static hkShape* CreateDefaultChassisShape();
  static hkRigidBody* BuildDefaultRigidBody();
  static void MakeIntoVehicleRigidBody(hkRigidBody* body);
};

// The components a car's packet tunes, with the chassis mass of the
// "DefaultChassis" section (1.0, the default body's, without one).
struct VehicleComponents {
  hkVehicleDefaultEngine* engine = nullptr;
  hkVehicleDefaultAerodynamics* aerodynamics = nullptr;
  hkVehicleDefaultBrake* brake = nullptr;
  hkVehicleData* data = nullptr;
  hkVehicleDefaultTransmission* transmission = nullptr;
  hkVehicleDefaultSteering* steering = nullptr;
  hkVehicleDefaultVelocityDamper* damper = nullptr;
  float chassisMass = 1.0f;
};
// New components for n wheels, `front` of them on the front axle, with
// the wheeled vehicle's defaults (one reference each, the caller's).
void CreateVehicleComponents(int n, int front, VehicleComponents& out);
// The component sections of the packet, in the vehicle's order: engine,
// aerodynamics, chassis, brake, wheels, transmission, steering, damper.
void ApplyVehicleSections(const PXD::CAttributePacket& packet, int n, int front, VehicleComponents& c);
void ReleaseVehicleComponents(VehicleComponents& c);

// The "WheeledVehicle" section: chassis and vehicle-data tuning (commands
// 0 to 10, the data's fields written into `data` when given) and the
// simple mode's limits (11, 12).
struct WheeledVehicleSection {
  bool overrideCenterOfMass = false;
  hkVector4 centerOfMass{0.0f, 0.0f, 0.0f, 1.0f};
  bool hasFriction = false;
  float friction = 0.0f;
  bool hasRestitution = false;
  float restitution = 0.0f;
  float maxAcceleration = 10.0f;
  float maxDeceleration = 20.0f;
};
void ReadWheeledVehicleSection(const PXD::CAttributePacket& packet, hkVehicleData* data, WheeledVehicleSection& out);

// Tuning values that are refused keep the field's value (reported): any
// non-finite value, and radii and masses of 0 or less.
bool ReadTuning(const PXD::CAttributeCommand& command, const char* what, float& field);
bool ReadPositiveTuning(const PXD::CAttributeCommand& command, const char* what, float& field);

class WheeledVehicle : public BaseVehicle, public hkCollisionListener, public hkEntityListener {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("WheeledVehicle");
  // Chassis bodies of one physics resource that are collected.
  static constexpr int kMaxChassisShapes = 16;

  WheeledVehicle(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~WheeledVehicle() override;

  // Introduced here.
  virtual float GetEngineRPM() const;
  void contactPointAddedCallback(hkContactPointAddedEvent&) override {}
  virtual void contactProcessCallback() {}
  void entityDeletedCallback(hkEntity* entity) override;
  void entityRemovedCallback(hkEntity*) override {}
  virtual unsigned int GetNumWheels() const = 0;
  virtual unsigned int GetNumAxles() const = 0;
  virtual unsigned int GetNumWheelsOnAxle(unsigned int axle) const = 0;
  virtual unsigned int GetMaterialCollisionFlagId() const = 0;
  virtual hkVehicleDefaultSuspension* GetSuspension() = 0;
  virtual const hkVehicleDefaultSuspension* GetSuspension() const = 0;
  virtual void ComponentsHandleAttributes(const PXD::CAttributePacket& packet);
  virtual void RemoveFromPhysicsSim();
  virtual void AddToPhysicsSim();
  virtual void BuildHavokVehicle();
  virtual void DestroyHavokVehicle();
  virtual bool IsPartOfChassis(const hkRigidBody*) const { return true; }
  virtual void CalcCurrentWheelPositionAndRotation(unsigned int wheel, ZwMatrixTag& out) const;
  virtual void CalcCurrentWheelPositionAndRotationLocal(unsigned int wheel, hkTransform& out) const;
  virtual void UpdateWheelPositions() = 0;

  // Overrides.
  void ResetMotion() override;
  bool IsInitialized() const override;
  bool IsPhysicsSimEnabled() const override;
  void UsePhysics(bool use) override;
  float GetSpeedMPH() const override { return GetSpeedGUPS() * 2.2363636f; }
  float GetSpeedKPH() const override { return GetSpeedGUPS() * 3.6f; }
  float GetSpeedGUPS() const override;
  void GetVelocityGUPS(ZwV3d& out) const override { GetVelocity(out); }
  float GetStoppingDistanceGU() const override;
  void SetPosition(const ZwV3d& pos) override;
  void SetRotation(const ZwV3d& axis, float angle) override;
  void SetRotation(const ZwMatrix& matrix) override;
  void SetMatrix(const ZwMatrix& matrix) override;
  void Rotate(const ZwV3d& axis, float angle) override;
  void GetAABBMinsMaxs(ZwV3d& mins, ZwV3d& maxs) const override;
  void GetAABBMinsMaxsRelative(ZwV3d& mins, ZwV3d& maxs) const override;
  void GetCentroid(ZwV3d& out) const override;
  void GetVelocity(ZwV3d& out) const override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  hkRigidBody* GetChassis() { return m_pChassis; }
  const hkRigidBody* GetChassis() const { return m_pChassis; }
  const hkShape* GetShape() const { return m_pChassis->getCollidable()->getShape(); }
  void SetLinearVelocity(const ZwV3d& v);
  void GetLinearVelocity(ZwV3d& out) const;
  void SetHavokVehicleMode(HavokWheeledVehicleMode mode);
  HavokWheeledVehicleMode GetHavokVehicleMode() const;
  void SetAutoCalculateSimpleHavokVehicleParameters(bool) {}
  void OverrideCenterOfMass(const hkVector4* com);
  void UpdateVehicleInertia(const hkMatrix3& inertia);
  void HandleHavokAttributes(const PXD::CAttributePacket& packet);
  void WheeledVehicleUpdate();
  static void WheeledVehicleUpdate(TULM::Framework::Base& object);
  static void WheeledVehicleUpdateWheels(TULM::Framework::Base& object);

  HavokWheeledVehicle* GetHavokWheeledVehicle() const { return m_pHavokWheeledVehicle; }
  DefaultWheeledDriverInput* GetInput() const { return m_pInputComponent; }

  hkRigidBody* m_pChassis = nullptr;
  Havok::CollidableInfo m_collidableInfo;
  HavokWheeledVehicle* m_pHavokWheeledVehicle = nullptr;
  hkCachingShapePhantom* m_pChassisShapePhantom = nullptr;
  hkVehicleData* m_pVehicleData = nullptr;
  DefaultRaycastWheelCollide* m_pVehicleWheelCollide = nullptr;
  // No "DefaultChassis" section leaves the default chassis body's mass.
  float m_ChassisMass = 1.0f;
  hkVehicleDefaultEngine* m_pEngineComponent = nullptr;
  DefaultWheeledDriverInput* m_pInputComponent = nullptr;
  hkVehicleDefaultTransmission* m_pTransmissionComponent = nullptr;
  hkVehicleDefaultSteering* m_pSteeringComponent = nullptr;
  hkVehicleDefaultBrake* m_pBrakeComponent = nullptr;
  hkVehicleDefaultAerodynamics* m_pAerodynamicsComponent = nullptr;
  hkVehicleDefaultVelocityDamper* m_pAngularVelocityDamper = nullptr;
  Havok::CollisionTuner m_CollisionTuner;
  int m_UsePhysics = 1;
  int m_isDriveable = 1;

 private:
  void BuildChassis(const PXD::CAttributePacket& packet);
  // The simple mode's limits of the packet being handled (commands 11, 12).
  float m_simpleLimits[2] = {10.0f, 20.0f};
};

}  // namespace TULM::Vehicles

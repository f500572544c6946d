// The vehicle kit: a vehicle instance (an action on its chassis) with its
// components - driver input, steering, engine, transmission, brake,
// suspension, aerodynamics, velocity damper and ray-cast wheels - and the
// axle friction solver the simulation stage runs. Every component is
// reference counted; the instance holds one reference on each from init.
#pragma once

#include <vector>

#include "physkit/action.h"

class hkVehicleInstance;
struct hkVehicleWheelInfo;

// ---------------------------------------------------------------------------
// Friction solver

// What init derives for the solver from the wheels: the axles' distances
// from the chassis' centre along the forward axis.
struct hkVehicleFrictionDescription {
  static constexpr int kMaxAxles = 2;
  hkReal m_axleDistance[kMaxAxles] = {0.0f, 0.0f};
  hkReal m_frictionEqualizer = 0.5f;
};

// A body's velocities as the solver changes them: linear and angular
// velocity (world space), the inverse inertia about the body's axes (x, y,
// z) and the inverse mass (w), the body's rotation and centre of mass.
struct hkVelocityAccumulator {
  enum Type { HK_RIGID_BODY = 0, HK_KEYFRAMED_RIGID_BODY = 1, HK_NO_GRAVITY_RIGID_BODY = 2 };
  Type m_type = HK_KEYFRAMED_RIGID_BODY;
  hkVector4 m_linearVel;
  hkVector4 m_angularVel;
  hkVector4 m_invMasses;
  hkRotation m_rotation;
  hkVector4 m_centerOfMass;

  // Immovable: zero velocities and inverse masses.
  void setFixed();
  // The velocity of the point p (world space).
  void getPointVelocity(const hkVector4& p, hkVector4& out) const;
  // The inverse mass the body shows to an impulse along d at p.
  hkReal getInvMassAlong(const hkVector4& p, const hkVector4& d) const;
  void applyPointImpulse(const hkVector4& impulse, const hkVector4& p);
};

// The kit's rigid-motion utility: a body's accumulator with the forces of
// the step applied (gravity for dt on a dynamic body).
void hkRigidMotionUtilBuildAccumulator(const hkRigidBody& body, hkReal dt, hkVelocityAccumulator& out);

struct hkVehicleFrictionSolverAxleParams {
  hkVector4 m_contactPoint;
  hkVector4 m_constraintNormalWs;
  hkVector4 m_forwardDirWs;
  hkReal m_frictionCoefficient;
  hkReal m_viscosityFrictionCoefficient;
  hkReal m_maxFrictionCoefficient;
  hkReal m_wheelDownForce;
  hkReal m_forwardForce;
  hkBool m_wheelFixed;
  hkReal m_slipVelocityFactor;
  hkVelocityAccumulator* m_groundObject;
  hkVelocityAccumulator* m_groundObjectAtLastIntegration;

  void initialize();
};

struct hkVehicleFrictionSolverParams {
  hkVehicleFrictionSolverAxleParams m_axleParams[hkVehicleFrictionDescription::kMaxAxles];
  hkReal m_maxVelocityForPositionalFriction = 0.0f;
  hkVelocityAccumulator m_chassis;
  hkVelocityAccumulator m_chassisAtLastIntegration;
};

struct hkVehicleFrictionStatus {
  struct AxisStatus {
    hkReal m_forward_slip_velocity = 0.0f;
    hkReal m_side_slip_velocity = 0.0f;
    hkReal m_skid_energy_density = 0.0f;
    hkReal m_side_force = 0.0f;
  };
  AxisStatus m_axis[hkVehicleFrictionDescription::kMaxAxles];
};

// The solver's step: {dt, 1 / dt}.
struct hkVehicleStepInfo {
  hkReal m_deltaTime;
  hkReal m_invDeltaTime;
};

// Solves the two axles' tyre friction against the chassis and the ground
// bodies: side impulses that cancel sliding beyond the axle's slip velocity
// factor, forward impulses of the drive and brakes, both limited by
// friction x down force (the friction circle).
// Changes the accumulators; writes the slip and skid figures per axle.
void hkVehicleFrictionApplyVehicleFriction(const hkVehicleStepInfo& step, const hkVehicleFrictionDescription& descr,
                                           hkVehicleFrictionSolverParams& params, hkVehicleFrictionStatus& status);

// ---------------------------------------------------------------------------
// Data

class hkVehicleData : public hkReferencedObject {
 public:
  struct WheelComponentParams {
    hkReal m_radius = 0.4f;
    hkReal m_mass = 10.0f;
    hkReal m_width = 0.2f;
    hkReal m_friction = 1.5f;
    hkReal m_viscosityFriction = 0.25f;
    hkReal m_maxFriction = 2.0f;
    hkReal m_slipAngle = 0.0f;
    hkReal m_forceFeedbackMultiplier = 0.1f;
    hkReal m_maxContactBodyAcceleration = 3.40282e38f;
    hkInt8 m_axle = 0;
  };

  // Counts the wheels per axle, the axles' distances and the solver's
  // chassis inertia from the unit inertias and torque factors.
  void init(const hkVehicleInstance& vehicle);

  hkVector4 m_gravity{0.0f, -9.8f, 0.0f};
  hkInt8 m_numWheels = 0;
  // Columns: up, forward, right (chassis space).
  hkRotation m_chassisOrientation;
  hkReal m_torqueRollFactor = 0.625f;
  hkReal m_torquePitchFactor = 0.5f;
  hkReal m_torqueYawFactor = 0.35f;
  hkReal m_extraTorqueFactor = 0.0f;
  hkReal m_maxVelocityForPositionalFriction = 0.0f;
  hkReal m_chassisUnitInertiaYaw = 1.0f;
  hkReal m_chassisUnitInertiaRoll = 1.0f;
  hkReal m_chassisUnitInertiaPitch = 1.0f;
  hkReal m_frictionEqualizer = 0.5f;
  hkReal m_normalClippingAngle = 0.1f;
  std::vector<WheelComponentParams> m_wheelParams;
  std::vector<hkInt8> m_numWheelsPerAxle;
  hkVehicleFrictionDescription m_frictionDescription;
  // Per unit of chassis mass, about the chassis axes x, y, z (w = 1).
  hkVector4 m_chassisFrictionInertiaInvDiag{1.0f, 1.0f, 1.0f, 1.0f};
};

// ---------------------------------------------------------------------------
// Driver input

class hkVehicleDriverInputStatus : public hkReferencedObject {
 public:
  virtual hkVehicleDriverInputStatus* clone() const = 0;
};

class hkVehicleDriverInputAnalogStatus : public hkVehicleDriverInputStatus {
 public:
  hkVehicleDriverInputStatus* clone() const override;
  // Steering -1 (left) to 1; y: -1 full brake to 1 full throttle.
  hkReal m_positionX = 0.0f;
  hkReal m_positionY = 0.0f;
  hkBool m_handbrakeButtonPressed = false;
  hkBool m_reverseButtonPressed = false;
};

struct hkVehicleDriverInputFilteredOutput {
  hkReal m_acceleratorPedalInput = 0.0f;
  hkReal m_brakePedalInput = 0.0f;
  hkReal m_steeringWheelInput = 0.0f;
  hkBool m_handbrakeOn = false;
  hkBool m_tryingToReverse = false;
};

class hkVehicleDriverInput : public hkReferencedObject {
 public:
  using FilteredDriverInputOutput = hkVehicleDriverInputFilteredOutput;
  virtual void calcDriverInput(hkReal dt, const hkVehicleInstance* vehicle, const hkVehicleDriverInputStatus* status,
                               FilteredDriverInputOutput& out) = 0;
};

// Reads an analog status: y above the dead zone accelerates, below it
// brakes; x through the dead zone and slope; reversing while stopped with
// the brake held, when auto-reverse is on.
class hkVehicleDefaultAnalogDriverInput : public hkVehicleDriverInput {
 public:
  void calcDriverInput(hkReal dt, const hkVehicleInstance* vehicle, const hkVehicleDriverInputStatus* status,
                       FilteredDriverInputOutput& out) override;
  hkReal m_slopeChangePointX = 0.8f;
  hkReal m_initialSlope = 0.7f;
  hkReal m_deadZone = 0.0f;
  hkBool m_autoReverse = false;
};

// ---------------------------------------------------------------------------
// Steering, engine, transmission, brake

class hkVehicleSteering : public hkReferencedObject {
 public:
  struct SteeringOutput {
    hkReal m_mainSteeringAngle = 0.0f;
    hkReal* m_wheelsSteeringAngle = nullptr;  // one per wheel
  };
  virtual void calcSteering(hkReal dt, const hkVehicleInstance* vehicle,
                            const hkVehicleDriverInputFilteredOutput& input, SteeringOutput& out) = 0;
};

// The main angle is input x maximum angle, scaled by (full-steering speed /
// speed) above the speed of full steering; wheels marked to steer take it.
class hkVehicleDefaultSteering : public hkVehicleSteering {
 public:
  void calcSteering(hkReal dt, const hkVehicleInstance* vehicle, const hkVehicleDriverInputFilteredOutput& input,
                    SteeringOutput& out) override;
  hkReal m_maxSteeringAngle = 0.0f;
  hkReal m_maxSpeedFullSteeringAngle = 0.0f;
  // One per wheel, non-zero: the wheel steers.
  std::vector<int> m_doesWheelSteer;
};

class hkVehicleTransmission : public hkReferencedObject {
 public:
  struct TransmissionOutput {
    hkReal m_transmissionRPM = 0.0f;
    hkReal m_mainTransmittedTorque = 0.0f;
    hkReal* m_wheelsTransmittedTorque = nullptr;  // one per wheel
    hkBool m_isReversing = false;
    hkInt8 m_currentGear = 0;
    hkBool m_delayed = false;
    hkReal m_clutchDelayCountdown = 0.0f;
  };
  // `out` carries the previous step's state in and this step's out.
  virtual void calcTransmission(hkReal dt, const hkVehicleInstance* vehicle, TransmissionOutput& out) = 0;
};

// An automatic gearbox: up above the upshift rpm, down below the downshift
// rpm, each change waits the clutch delay; reverse when the driver tries to
// reverse below 1 m/s forward.
class hkVehicleDefaultTransmission : public hkVehicleTransmission {
 public:
  void calcTransmission(hkReal dt, const hkVehicleInstance* vehicle, TransmissionOutput& out) override;
  // The ratio of the current gear (reverse when reversing) times the primary.
  hkReal getCurrentRatio(const hkVehicleInstance* vehicle) const;
  hkReal m_downshiftRPM = 3500.0f;
  hkReal m_upshiftRPM = 6500.0f;
  hkReal m_primaryTransmissionRatio = 1.0f;
  hkReal m_clutchDelayTime = 0.0f;
  hkReal m_reverseGearRatio = 1.0f;
  std::vector<hkReal> m_gearsRatio;
  std::vector<hkReal> m_wheelsTorqueRatio;
};

class hkVehicleEngine : public hkReferencedObject {
 public:
  struct EngineOutput {
    hkReal m_torque = 0.0f;
    hkReal m_rpm = 0.0f;
  };
  virtual void calcEngineInfo(hkReal dt, const hkVehicleInstance* vehicle,
                              const hkVehicleDriverInputFilteredOutput& input,
                              const hkVehicleTransmission::TransmissionOutput& transmission, EngineOutput& out) = 0;
};

// Torque = accelerator x maximum torque x a factor that rises from the
// minimum rpm to the optimum and falls to the maximum, less a resistance
// that grows with rpm.
class hkVehicleDefaultEngine : public hkVehicleEngine {
 public:
  void calcEngineInfo(hkReal dt, const hkVehicleInstance* vehicle, const hkVehicleDriverInputFilteredOutput& input,
                      const hkVehicleTransmission::TransmissionOutput& transmission, EngineOutput& out) override;
  hkReal m_minRPM = 1000.0f;
  hkReal m_optRPM = 5500.0f;
  hkReal m_maxRPM = 7500.0f;
  hkReal m_maxTorque = 500.0f;
  hkReal m_torqueFactorAtMinRPM = 0.8f;
  hkReal m_torqueFactorAtMaxRPM = 0.8f;
  hkReal m_resistanceFactorAtMinRPM = 0.05f;
  hkReal m_resistanceFactorAtOptRPM = 0.1f;
  hkReal m_resistanceFactorAtMaxRPM = 0.3f;
  hkReal m_clutchSlipRPM = 2000.0f;
};

class hkVehicleBrake : public hkReferencedObject {
 public:
  struct WheelBreakingOutput {
    int* m_isFixed = nullptr;             // one per wheel, non-zero: blocked
    hkReal* m_brakingTorque = nullptr;    // one per wheel
    hkReal m_wheelsTimeSinceMaxPedalInput = 0.0f;  // carried in and out
  };
  virtual void calcBreakingInfo(hkReal dt, const hkVehicleInstance* vehicle,
                                const hkVehicleDriverInputFilteredOutput& input, WheelBreakingOutput& out) = 0;
};

// Braking torque = pedal x maximum, against the wheel's spin; a wheel blocks
// once the pedal has stayed at or above its blocking input for the minimum
// time, or at once with the handbrake when it is connected to it.
class hkVehicleDefaultBrake : public hkVehicleBrake {
 public:
  struct WheelBrakingProperties {
    hkReal m_maxBreakingTorque = 0.0f;
    hkReal m_minPedalInputToBlock = 0.0f;
    int m_isConnectedToHandbrake = 0;
  };
  void calcBreakingInfo(hkReal dt, const hkVehicleInstance* vehicle, const hkVehicleDriverInputFilteredOutput& input,
                        WheelBreakingOutput& out) override;
  std::vector<WheelBrakingProperties> m_wheelBrakingProperties;
  hkReal m_wheelsMinTimeToBlock = 0.0f;
};

// ---------------------------------------------------------------------------
// Wheel collision

class hkVehicleWheelCollide : public hkReferencedObject {
 public:
  // What a wheel's ray found.
  struct CollisionDetectionWheelOutput {
    hkContactPoint m_contactPoint;
    hkReal m_contactFriction = 0.0f;
    hkRigidBody* m_contactBody = nullptr;
    hkShapeKey m_contactShapeKey = HK_INVALID_SHAPE_KEY;
    hkReal m_currentSuspensionLength = 0.0f;
    // Relative speed of the suspension along its direction (negative:
    // compressing).
    hkReal m_suspensionClosingSpeed = 0.0f;
    hkReal m_suspensionScalingFactor = 1.0f;
  };
  // Makes what the collide needs in a world (its phantom).
  virtual void init(const hkVehicleInstance* vehicle) = 0;
  virtual void collideWheels(hkReal dt, const hkVehicleInstance* vehicle, CollisionDetectionWheelOutput* out) = 0;
  // A collide like this one for another vehicle, on the given phantoms.
  virtual hkVehicleWheelCollide* clone(hkPhantom* const* phantoms, int numPhantoms) const = 0;
  // The phantoms to add to the world with the vehicle.
  virtual int getNumPhantoms() const = 0;
  virtual hkPhantom* getPhantom(int i) const = 0;
};

// Keeps the chassis out of the wheel phantom's overlaps.
class hkRejectRayChassisListener : public hkReferencedObject, public hkPhantomOverlapListener {
 public:
  void collidableAddedCallback(const hkCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkCollidableRemovedEvent&) override {}
  const hkCollidable* m_chassis = nullptr;
};

// Each wheel's suspension ray against what overlaps a box phantom around
// the wheels.
class hkVehicleRaycastWheelCollide : public hkVehicleWheelCollide {
 public:
  hkVehicleRaycastWheelCollide();
  ~hkVehicleRaycastWheelCollide() override;

  void init(const hkVehicleInstance* vehicle) override;
  void collideWheels(hkReal dt, const hkVehicleInstance* vehicle, CollisionDetectionWheelOutput* out) override;
  hkVehicleWheelCollide* clone(hkPhantom* const* phantoms, int numPhantoms) const override;
  int getNumPhantoms() const override { return m_phantom != nullptr ? 1 : 0; }
  hkPhantom* getPhantom(int) const override { return m_phantom; }

  // The ray of one wheel, from its hard point to its ray end.
  virtual void castSingleWheel(const hkVehicleWheelInfo& wheel, const hkVehicleInstance* vehicle,
                               hkWorldRayCastOutput& out) const;
  // Moves the phantom's box to enclose every wheel's ray.
  virtual void updatePhantom(const hkVehicleInstance* vehicle);
  // The wheel's friction on ground of the given material friction.
  hkReal calcSingleWheelGroundFriction(int wheel, const hkVehicleInstance* vehicle, hkReal groundFriction) const;
  // Fills wheel i's output from its ray's closest hit (or miss).
  void getCollisionOutputFromCastResult(const hkVehicleInstance* vehicle, int wheel, const hkWorldRayCastOutput& ray,
                                        CollisionDetectionWheelOutput& out) const;
  // Hands the chassis listener and the filter word to a clone on another
  // phantom (the listener leaves this collide's phantom).
  void moveChassisListener(hkVehicleRaycastWheelCollide& to) const;

  hkUint32 m_wheelCollisionFilterInfo = 0;
  hkAabbPhantom* m_phantom = nullptr;
  hkRejectRayChassisListener* m_rejectRayChassisListener = nullptr;
};

// ---------------------------------------------------------------------------
// Suspension, aerodynamics, damper

class hkVehicleSuspension : public hkReferencedObject {
 public:
  struct SuspensionWheelParameters {
    hkVector4 m_hardpointCs;
    hkVector4 m_directionCs{0.0f, -1.0f, 0.0f};
    hkReal m_length = 0.0f;
  };
  // One force per wheel (along the contact normal, newtons) from the wheel
  // outputs.
  virtual void calcSuspension(hkReal dt, const hkVehicleInstance* vehicle,
                              const hkVehicleWheelCollide::CollisionDetectionWheelOutput* collision,
                              hkReal* suspensionForceOut) = 0;
  std::vector<SuspensionWheelParameters> m_wheelParams;
};

// A spring of strength x compression x chassis mass and a damper of damping
// x the suspension's speed x chassis mass, compression and relaxation apart.
class hkVehicleDefaultSuspension : public hkVehicleSuspension {
 public:
  struct WheelSpringSuspensionParameters {
    hkReal m_strength = 0.0f;
    hkReal m_dampingCompression = 0.0f;
    hkReal m_dampingRelaxation = 0.0f;
  };
  void calcSuspension(hkReal dt, const hkVehicleInstance* vehicle,
                      const hkVehicleWheelCollide::CollisionDetectionWheelOutput* collision,
                      hkReal* suspensionForceOut) override;
  std::vector<WheelSpringSuspensionParameters> m_wheelSpringParams;
};

class hkVehicleAerodynamics : public hkReferencedObject {
 public:
  struct AerodynamicsDragOutput {
    hkVector4 m_aerodynamicsForce;
    hkVector4 m_aerodynamicsTorque;
  };
  virtual void calcAerodynamics(hkReal dt, const hkVehicleInstance* vehicle, AerodynamicsDragOutput& out) = 0;
};

// Drag against the velocity (0.5 rho A Cd v^2), lift along the chassis up
// (0.5 rho A Cl v^2) and an extra gravity on the chassis mass.
class hkVehicleDefaultAerodynamics : public hkVehicleAerodynamics {
 public:
  void calcAerodynamics(hkReal dt, const hkVehicleInstance* vehicle, AerodynamicsDragOutput& out) override;
  hkReal m_airDensity = 1.3f;
  hkReal m_frontalArea = 1.0f;
  hkReal m_dragCoefficient = 0.7f;
  hkReal m_liftCoefficient = 0.0f;
  hkVector4 m_extraGravityws{0.0f, 0.0f, 0.0f};
};

class hkVehicleVelocityDamper : public hkReferencedObject {
 public:
  virtual void applyVelocityDamping(hkReal dt, hkVehicleInstance& vehicle) = 0;
};

// Damps the chassis' spin: the normal damping below the collision
// threshold (rad/s), the collision damping above it.
class hkVehicleDefaultVelocityDamper : public hkVehicleVelocityDamper {
 public:
  void applyVelocityDamping(hkReal dt, hkVehicleInstance& vehicle) override;
  hkReal m_normalSpinDamping = 0.0f;
  hkReal m_collisionSpinDamping = 0.0f;
  hkReal m_collisionThreshold = 1.0f;
};

// ---------------------------------------------------------------------------
// The vehicle instance

struct hkVehicleWheelInfo {
  hkContactPoint m_contactPoint;
  hkReal m_contactFriction = 0.0f;
  hkRigidBody* m_contactBody = nullptr;
  hkShapeKey m_contactShapeKey = HK_INVALID_SHAPE_KEY;
  hkVector4 m_hardPointWs;
  hkVector4 m_rayEndPointWs;
  hkReal m_currentSuspensionLength = 0.0f;
  hkVector4 m_suspensionDirectionWs;
  hkVector4 m_spinAxisCs;
  hkVector4 m_spinAxisWs;
  hkQuaternion m_steeringOrientationCs;
  hkReal m_spinVelocity = 0.0f;
  hkReal m_spinAngle = 0.0f;
  hkReal m_skidEnergyDensity = 0.0f;
  hkReal m_sideForce = 0.0f;
  hkReal m_forwardSlipVelocity = 0.0f;
  hkReal m_sideSlipVelocity = 0.0f;
};

// Scratch of one step: the components' outputs per wheel.
struct hkVehicleStepScratch {
  hkVehicleWheelCollide::CollisionDetectionWheelOutput* m_collisionInfo = nullptr;
  hkReal* m_transmittedTorques = nullptr;
  hkReal* m_suspensionForces = nullptr;
  hkReal* m_brakingTorques = nullptr;
  hkVector4 m_aerodynamicsForce;
  hkVector4 m_aerodynamicsTorque;
};

class hkVehicleInstance : public hkAction {
 public:
  using WheelInfo = hkVehicleWheelInfo;

  // Holds a reference on the chassis.
  explicit hkVehicleInstance(hkRigidBody* chassis);
  // Drops the references init took.
  ~hkVehicleInstance() override;

  // Takes a reference on every component, sizes the wheel records, derives
  // the data and makes the wheel collide's phantom. Once.
  virtual void init();
  // The kit's own step: hard points, wheel rays, components, simulation.
  void applyAction(const hkStepInfo& stepInfo) override;

  hkRigidBody* getChassis() const { return m_chassis; }
  int getNumWheels() const { return m_data != nullptr ? m_data->m_numWheels : 0; }
  bool isInitialised() const { return m_initialised; }

  // Wheel hard points, ray ends and suspension directions from the
  // chassis transform.
  void updateBeforeCollisionDetection();
  // Each wheel's steering orientation (a first-order turn about its
  // suspension direction by its steering angle), its chassis-space spin axis
  // (the data's right axis) and its world spin axis.
  void updateWheelSpinAxes();
  // Copies each wheel's ray result into its record.
  void updateWheelsFromCollision(const hkVehicleWheelCollide::CollisionDetectionWheelOutput* collision);
  // The components in order, into the scratch (and the instance's state).
  void updateComponents(const hkStepInfo& stepInfo, hkVehicleStepScratch& scratch);
  // The simulation stage: aerodynamic and suspension impulses, the friction
  // solver, ground reactions and wheel spin.
  void simulateVehicle(const hkStepInfo& stepInfo, const hkVehicleStepScratch& scratch);
  // The engine's rpm of the last step.
  hkReal calcRPM() const { return m_rpm; }
  hkReal calcKMPH() const;
  // The chassis' forward axis in world space.
  void getWorldForward(hkVector4& out) const;

  // Components (set before init; init takes the references).
  hkVehicleData* m_data = nullptr;
  hkVehicleDriverInput* m_driverInput = nullptr;
  hkVehicleSteering* m_steering = nullptr;
  hkVehicleEngine* m_engine = nullptr;
  hkVehicleTransmission* m_transmission = nullptr;
  hkVehicleBrake* m_brake = nullptr;
  hkVehicleSuspension* m_suspension = nullptr;
  hkVehicleAerodynamics* m_aerodynamics = nullptr;
  hkVehicleVelocityDamper* m_velocityDamper = nullptr;
  hkVehicleWheelCollide* m_wheelCollide = nullptr;
  hkVehicleDriverInputStatus* m_deviceStatus = nullptr;

  std::vector<WheelInfo> m_wheelsInfo;
  hkVehicleFrictionStatus m_frictionStatus;
  hkVehicleDriverInputFilteredOutput m_filteredInput;
  hkReal m_mainSteeringAngle = 0.0f;
  std::vector<hkReal> m_wheelsSteeringAngle;
  hkBool m_isReversing = false;
  hkInt8 m_currentGear = 0;
  hkBool m_delayed = false;
  hkReal m_clutchDelayCountdown = 0.0f;
  hkReal m_transmissionRPM = 0.0f;
  hkReal m_torque = 0.0f;
  hkReal m_rpm = 0.0f;
  hkBool m_tryingToReverse = false;
  std::vector<int> m_isFixed;
  hkReal m_wheelsTimeSinceMaxPedalInput = 0.0f;

 protected:
  hkRigidBody* m_chassis;

 private:
  bool m_initialised = false;
};

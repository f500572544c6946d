/*
 * Simulates a wheeled vehicle on a rigid chassis, one action call per step. A step casts a ray per
 * wheel, copies the hits into the wheel records, runs the replaceable components in a fixed order
 * (driver input, steering, transmission, engine, brake, suspension, aerodynamics), then turns
 * their forces into impulses. Tyre friction is solved per axle on velocity accumulators, copies of
 * the bodies' motion that are written back afterwards. Gear, engine torque, wheel spin and
 * steering angles persist in the instance, so some components work from the previous step's
 * values. Initialise the instance first: that sizes the wheel arrays.
 */
#include "physkit/vehicle.h"

#include <cmath>

#include "physkit/memory.h"

namespace {

// Compared with a squared length, so a cross product shorter than about 0.00035 counts as having
// no direction.
constexpr hkReal kEpsilon = 1.1920929e-07f;
// The axles push the same chassis, so solving one disturbs the other; repeated passes let the
// impulses settle together.
constexpr int kFrictionIterations = 4;
// Skid energy density: friction power per tyre pair in units of 100 W.
constexpr hkReal kSkidEnergyScale = 0.01f;

hkReal Clamp(hkReal v, hkReal lo, hkReal hi) { return v < lo ? lo : (v > hi ? hi : v); }

hkVector4 Cross(const hkVector4& a, const hkVector4& b) {
  hkVector4 out;
  out.setCross(a, b);
  return out;
}
hkVector4 Sub(const hkVector4& a, const hkVector4& b) {
  hkVector4 out;
  out.setSub4(a, b);
  return out;
}
hkVector4 Mul(hkReal s, const hkVector4& v) {
  hkVector4 out;
  out.setMul4(s, v);
  return out;
}
hkVector4 Add(const hkVector4& a, const hkVector4& b) {
  hkVector4 out;
  out.setAdd4(a, b);
  return out;
}
// Rotation transposed times v.
hkVector4 MulT(const hkRotation& r, const hkVector4& v) {
  return hkVector4(r.getColumn(0).dot3(v), r.getColumn(1).dot3(v), r.getColumn(2).dot3(v), 0.0f);
}
hkVector4 MulR(const hkRotation& r, const hkVector4& v) {
  hkVector4 out;
  r.multiplyVector(v, out);
  return out;
}

// Piecewise linear through (x0, y0), (x1, y1), (x2, y2), clamped outside.
hkReal Curve(hkReal x, hkReal x0, hkReal y0, hkReal x1, hkReal y1, hkReal x2, hkReal y2) {
  // The x values must not decrease. Halfway between (1000, 0.5) and (2000, 1), x = 1500 gives
  // 0.75.
  if (x <= x0) return y0;
  if (x <= x1) return x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
  if (x <= x2) return x2 > x1 ? y1 + (y2 - y1) * (x - x1) / (x2 - x1) : y2;
  return y2;
}

void ChassisPointVelocity(const hkRigidBody& body, const hkVector4& p, hkVector4& out) {
  hkVector4 v, w, c;
  body.getLinearVelocity(v);
  body.getAngularVelocity(w);
  body.getCenterOfMassInWorld(c);
  out = Add(Cross(w, Sub(p, c)), v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Accumulators and the friction solver

void hkVelocityAccumulator::setFixed() {
  // Zero inverse masses make impulses on this accumulator change nothing, and with zero velocities
  // the centre of mass does not matter, so the origin will do.
  m_type = HK_KEYFRAMED_RIGID_BODY;
  m_linearVel.setZero4();
  m_angularVel.setZero4();
  m_invMasses.setZero4();
  m_rotation.setIdentity();
  m_centerOfMass.setZero4();
}

void hkVelocityAccumulator::getPointVelocity(const hkVector4& p, hkVector4& out) const {
  out = Add(m_linearVel, Cross(m_angularVel, Sub(p, m_centerOfMass)));
}

// Gives the speed gained along d at p per unit impulse along d, for a unit d. m_invMasses holds
// inverse inertias about the body's axes in x, y, z and the inverse mass in w. With inverse mass
// 0.001, a lever arm of 2 across d and inverse inertia 0.0005 about the turning axis, the result
// is 0.001 + 0.0005 * 4 = 0.003.
hkReal hkVelocityAccumulator::getInvMassAlong(const hkVector4& p, const hkVector4& d) const {
  const hkVector4 local = MulT(m_rotation, Cross(Sub(p, m_centerOfMass), d));
  return m_invMasses.m_w + m_invMasses.m_x * local.m_x * local.m_x + m_invMasses.m_y * local.m_y * local.m_y +
         m_invMasses.m_z * local.m_z * local.m_z;
}

// The angular part is scaled in the body's frame, where the inverse inertia is a plain vector,
// then turned back to world space. It must use the same masses as getInvMassAlong, or the solver's
// impulses would miss their target speeds.
void hkVelocityAccumulator::applyPointImpulse(const hkVector4& impulse, const hkVector4& p) {
  m_linearVel = Add(m_linearVel, Mul(m_invMasses.m_w, impulse));
  hkVector4 local = MulT(m_rotation, Cross(Sub(p, m_centerOfMass), impulse));
  local.set(local.m_x * m_invMasses.m_x, local.m_y * m_invMasses.m_y, local.m_z * m_invMasses.m_z);
  m_angularVel = Add(m_angularVel, MulR(m_rotation, local));
}

void hkRigidMotionUtilBuildAccumulator(const hkRigidBody& body, hkReal, hkVelocityAccumulator& out) {
  // Actions run after the world integrated the step, so the step's forces
  // are already in the velocities.
  const hkMotion::MotionType type = body.getMotionType();
  if (type == hkMotion::MOTION_FIXED) {
    out.setFixed();
    return;
  }
  out.m_type = type == hkMotion::MOTION_KEYFRAMED ? hkVelocityAccumulator::HK_KEYFRAMED_RIGID_BODY
                                                  : hkVelocityAccumulator::HK_RIGID_BODY;
  body.getLinearVelocity(out.m_linearVel);
  body.getAngularVelocity(out.m_angularVel);
  hkTransform t;
  body.getTransform(t);
  out.m_rotation = t.getRotation();
  body.getCenterOfMassInWorld(out.m_centerOfMass);
  hkMatrix3 inertia;
  body.getInertiaLocal(inertia);
  // An axis without inertia gets inverse 0, which means it cannot be turned, instead of a division
  // by zero.
  auto inv = [](hkReal i) { return i > 0.0f ? 1.0f / i : 0.0f; };
  const hkReal invMass = body.getMassInv();
  // A body without inverse mass keeps its velocity but takes no impulse, so moving ground still
  // carries the wheel along. Just the diagonal of the local inertia is used.
  if (invMass > 0.0f)
    out.m_invMasses.set(inv(inertia(0, 0)), inv(inertia(1, 1)), inv(inertia(2, 2)), invMass);
  else
    out.m_invMasses.setZero4();
}

void hkVehicleFrictionSolverAxleParams::initialize() {
  m_contactPoint.setZero4();
  m_constraintNormalWs.setZero4();
  m_forwardDirWs.setZero4();
  m_frictionCoefficient = 0.0f;
  m_viscosityFrictionCoefficient = 0.0f;
  m_maxFrictionCoefficient = 0.0f;
  m_wheelDownForce = 0.0f;
  m_forwardForce = 0.0f;
  m_wheelFixed = false;
  m_slipVelocityFactor = 0.0f;
  m_groundObject = nullptr;
  m_groundObjectAtLastIntegration = nullptr;
}

// Finds each axle's side and forward impulse in repeated passes: work out the impulse wanted from
// the current relative velocity, limit it to the friction circle, and apply the change to chassis
// and ground. The axles see each other's effect through the shared accumulators.
void hkVehicleFrictionApplyVehicleFriction(const hkVehicleStepInfo& step, const hkVehicleFrictionDescription&,
                                           hkVehicleFrictionSolverParams& params, hkVehicleFrictionStatus& status) {
  constexpr int kAxles = hkVehicleFrictionDescription::kMaxAxles;
  const hkReal dt = step.m_deltaTime;
  hkVelocityAccumulator& chassis = params.m_chassis;
  // ks and kf are the speeds gained per unit impulse sideways and forwards; side and forward hold
  // the totals applied so far.
  hkReal ks[kAxles], kf[kAxles], maxImpulse[kAxles], wantForward[kAxles], side[kAxles] = {}, forward[kAxles] = {};
  hkReal sideSpeed0[kAxles];

  auto relativeVelocity = [&](int a, hkVector4& out) {
    const hkVehicleFrictionSolverAxleParams& axle = params.m_axleParams[a];
    hkVector4 vc, vg;
    chassis.getPointVelocity(axle.m_contactPoint, vc);
    if (axle.m_groundObject != nullptr)
      axle.m_groundObject->getPointVelocity(axle.m_contactPoint, vg);
    else
      vg.setZero4();
    out = Sub(vc, vg);
  };

  for (int a = 0; a < kAxles; ++a) {
    const hkVehicleFrictionSolverAxleParams& axle = params.m_axleParams[a];
    const hkVelocityAccumulator* ground = axle.m_groundObject;
    ks[a] = chassis.getInvMassAlong(axle.m_contactPoint, axle.m_constraintNormalWs);
    kf[a] = chassis.getInvMassAlong(axle.m_contactPoint, axle.m_forwardDirWs);
    if (ground != nullptr) {
      ks[a] += ground->getInvMassAlong(axle.m_contactPoint, axle.m_constraintNormalWs);
      kf[a] += ground->getInvMassAlong(axle.m_contactPoint, axle.m_forwardDirWs);
    }
    hkVector4 v;
    relativeVelocity(a, v);
    sideSpeed0[a] = v.dot3(axle.m_constraintNormalWs);
    const hkReal forwardSpeed = v.dot3(axle.m_forwardDirWs);
    // Grip grows with the side slip found before solving and is capped: 1.0 + 0.05 * 4 = 1.2 with
    // a maximum of 1.1 gives 1.1. It stays fixed over the passes.
    hkReal mu = axle.m_frictionCoefficient + axle.m_viscosityFrictionCoefficient * std::fabs(sideSpeed0[a]);
    if (mu > axle.m_maxFrictionCoefficient) mu = axle.m_maxFrictionCoefficient;
    // The budget is an impulse: grip 1 under 6000 N for 1/60 s allows 100 N s. An unloaded axle
    // gets 0 and is skipped by the passes.
    maxImpulse[a] = axle.m_wheelDownForce > 0.0f && mu > 0.0f ? mu * axle.m_wheelDownForce * dt : 0.0f;
    if (axle.m_wheelFixed) {
      // A blocked axle slides: its friction works against the forward motion.
      wantForward[a] = kf[a] > 0.0f ? -forwardSpeed / kf[a] : 0.0f;
    } else {
      wantForward[a] = axle.m_forwardForce * dt;
      // Braking stops the wheel's travel but never drives it backwards.
      if (wantForward[a] * forwardSpeed < 0.0f && kf[a] > 0.0f) {
        // The impulse that just halts the contact: at 0.5 m/s with kf 0.001 it is 500, so a
        // braking impulse of -800 is trimmed to -500. Drive torque against the motion is limited
        // the same way.
        const hkReal stop = std::fabs(forwardSpeed) / kf[a];
        if (std::fabs(wantForward[a]) > stop) wantForward[a] = wantForward[a] > 0.0f ? stop : -stop;
      }
    }
  }

  // Takes changes of impulse, not totals, and gives the ground the opposite one so that momentum
  // passes between the two bodies.
  auto apply = [&](int a, hkReal ds, hkReal df) {
    const hkVehicleFrictionSolverAxleParams& axle = params.m_axleParams[a];
    const hkVector4 impulse = Add(Mul(ds, axle.m_constraintNormalWs), Mul(df, axle.m_forwardDirWs));
    chassis.applyPointImpulse(impulse, axle.m_contactPoint);
    if (axle.m_groundObject != nullptr) axle.m_groundObject->applyPointImpulse(Mul(-1.0f, impulse), axle.m_contactPoint);
  };

  for (int iteration = 0; iteration < kFrictionIterations; ++iteration) {
    for (int a = 0; a < kAxles; ++a) {
      if (!(maxImpulse[a] > 0.0f)) continue;
      const hkVehicleFrictionSolverAxleParams& axle = params.m_axleParams[a];
      hkVector4 v;
      relativeVelocity(a, v);
      // The tyres' slip angle lets the axle slide sideways up to its slip
      // velocity factor unopposed; only the slide beyond it is cancelled.
      const hkReal sideSpeed = v.dot3(axle.m_constraintNormalWs);
      const hkReal slip = std::fabs(axle.m_slipVelocityFactor);
      // With a side speed of 1.5 and slip 0.4, 1.1 is left to cancel; a side speed of 0.2 leaves
      // 0.
      const hkReal beyond = sideSpeed - Clamp(sideSpeed, -slip, slip);
      // The correction is added to the running total, because the velocity already contains the
      // earlier impulses. The total can shrink again in a later pass.
      hkReal s = side[a] + (ks[a] > 0.0f ? -beyond / ks[a] : 0.0f);
      hkReal f = axle.m_wheelFixed ? forward[a] + (kf[a] > 0.0f ? -v.dot3(axle.m_forwardDirWs) / kf[a] : 0.0f)
                                   : wantForward[a];
      // The friction circle.
      const hkReal total = std::sqrt(s * s + f * f);
      // Both parts shrink together, so the direction is kept: 300 sideways and 400 forwards make
      // 500, and a budget of 250 leaves 150 and 200. Hard driving or braking thus costs side grip.
      if (total > maxImpulse[a]) {
        const hkReal scale = maxImpulse[a] / total;
        s *= scale;
        f *= scale;
      }
      apply(a, s - side[a], f - forward[a]);
      side[a] = s;
      forward[a] = f;
    }
  }

  for (int a = 0; a < kAxles; ++a) {
    const hkVehicleFrictionSolverAxleParams& axle = params.m_axleParams[a];
    hkVehicleFrictionStatus::AxisStatus& out = status.m_axis[a];
    hkVector4 v;
    relativeVelocity(a, v);
    out.m_side_slip_velocity = v.dot3(axle.m_constraintNormalWs);
    // A blocked axle slips by its real forward speed. A rolling one slips by the drive that
    // friction could not pass on: 400 wanted, 200 applied and kf 0.001 give 0.2 m/s.
    if (axle.m_wheelFixed)
      out.m_forward_slip_velocity = v.dot3(axle.m_forwardDirWs);
    else
      out.m_forward_slip_velocity = (wantForward[a] - forward[a]) * kf[a];
    out.m_side_force = dt > 0.0f ? side[a] / dt : 0.0f;
    const hkReal slip = std::sqrt(out.m_side_slip_velocity * out.m_side_slip_velocity +
                                  out.m_forward_slip_velocity * out.m_forward_slip_velocity);
    const hkReal force = dt > 0.0f ? std::sqrt(side[a] * side[a] + forward[a] * forward[a]) / dt : 0.0f;
    out.m_skid_energy_density = force * slip * kSkidEnergyScale;
  }
}

// ---------------------------------------------------------------------------
// Data and input

void hkVehicleData::init(const hkVehicleInstance& vehicle) {
  // The table covers at least the solver's axles, so those have a count even without wheels; a
  // higher axle index enlarges it.
  int axles = hkVehicleFrictionDescription::kMaxAxles;
  for (const WheelComponentParams& w : m_wheelParams)
    if (w.m_axle + 1 > axles) axles = w.m_axle + 1;
  m_numWheelsPerAxle.assign(static_cast<std::size_t>(axles), 0);
  for (int i = 0; i < m_numWheels && i < static_cast<int>(m_wheelParams.size()); ++i)
    if (m_wheelParams[i].m_axle >= 0) ++m_numWheelsPerAxle[m_wheelParams[i].m_axle];

  // Column 1 of the chassis orientation is forward; elsewhere column 0 serves as up and column 2
  // as the wheels' spin axis.
  const hkVector4& forward = m_chassisOrientation.getColumn(1);
  const hkRigidBody* chassis = vehicle.getChassis();
  const hkReal centre = chassis != nullptr ? chassis->getCenterOfMassLocal().dot3(forward) : 0.0f;
  // An axle's distance is the mean of its hard points along forward, seen from the centre of mass:
  // hard points at 1.4 and 1.6 with the centre at 0.1 give 1.4. An axle without wheels gets 0.
  for (int a = 0; a < hkVehicleFrictionDescription::kMaxAxles; ++a) {
    hkReal sum = 0.0f;
    int n = 0;
    const hkVehicleSuspension* suspension = vehicle.m_suspension;
    for (int i = 0; i < m_numWheels && i < static_cast<int>(m_wheelParams.size()); ++i) {
      if (m_wheelParams[i].m_axle != a || suspension == nullptr ||
          i >= static_cast<int>(suspension->m_wheelParams.size()))
        continue;
      sum += suspension->m_wheelParams[i].m_hardpointCs.dot3(forward) - centre;
      ++n;
    }
    m_frictionDescription.m_axleDistance[a] = n > 0 ? sum / static_cast<hkReal>(n) : 0.0f;
  }
  m_frictionDescription.m_frictionEqualizer = m_frictionEqualizer;
  // These are inverses for a chassis of unit mass, which simulateVehicle multiplies by the real
  // inverse mass: a factor of 0.5 over a unit inertia of 2 gives 0.25. A unit inertia of 0 gives
  // 0, so friction cannot turn the chassis about that axis.
  auto inv = [](hkReal factor, hkReal unit) { return unit > 0.0f ? factor / unit : 0.0f; };
  m_chassisFrictionInertiaInvDiag.set(inv(m_torquePitchFactor, m_chassisUnitInertiaPitch),
                                      inv(m_torqueYawFactor, m_chassisUnitInertiaYaw),
                                      inv(m_torqueRollFactor, m_chassisUnitInertiaRoll), 1.0f);
}

hkVehicleDriverInputStatus* hkVehicleDriverInputAnalogStatus::clone() const {
  auto* copy = new hkVehicleDriverInputAnalogStatus();
  copy->m_positionX = m_positionX;
  copy->m_positionY = m_positionY;
  copy->m_handbrakeButtonPressed = m_handbrakeButtonPressed;
  copy->m_reverseButtonPressed = m_reverseButtonPressed;
  return copy;
}

void hkVehicleDefaultAnalogDriverInput::calcDriverInput(hkReal, const hkVehicleInstance* vehicle,
                                                        const hkVehicleDriverInputStatus* status,
                                                        FilteredDriverInputOutput& out) {
  const auto* analog = dynamic_cast<const hkVehicleDriverInputAnalogStatus*>(status);
  // A null status or one of another type resets the whole output, including a reverse request left
  // from the last step.
  if (analog == nullptr) {
    out = FilteredDriverInputOutput();
    return;
  }
  const hkReal y = analog->m_positionY;
  // One axis serves both pedals: positive is throttle, negative is brake. Leaving the dead zone is
  // a jump, not a ramp: with a zone of 0.1, y = 0.11 gives 0.11.
  out.m_acceleratorPedalInput = y > m_deadZone ? Clamp(y, 0.0f, 1.0f) : 0.0f;
  out.m_brakePedalInput = y < -m_deadZone ? Clamp(-y, 0.0f, 1.0f) : 0.0f;
  const hkReal x = Clamp(analog->m_positionX, -1.0f, 1.0f);
  const hkReal ax = std::fabs(x);
  hkReal steer;
  // Two straight pieces meet at the change point and end at 1. With a change point of 0.5 and
  // slope 0.4, x = 0.5 steers 0.2, x = 0.75 steers 0.2 + 0.8 * 0.5 = 0.6 and x = 1 steers 1.
  if (ax < m_slopeChangePointX) {
    steer = ax * m_initialSlope;
  } else {
    const hkReal at = m_slopeChangePointX * m_initialSlope;
    steer = m_slopeChangePointX < 1.0f ? at + (1.0f - at) * (ax - m_slopeChangePointX) / (1.0f - m_slopeChangePointX)
                                       : at;
  }
  out.m_steeringWheelInput = x < 0.0f ? -steer : steer;
  out.m_handbrakeOn = analog->m_handbrakeButtonPressed;
  out.m_tryingToReverse = analog->m_reverseButtonPressed;
  // Below 3.6 km/h, which is 1 m/s in whatever direction, the brake pedal becomes reverse
  // throttle: brake 0.6 turns into accelerator 0.6 with the brake released. This has to follow the
  // pedal values set above.
  if (m_autoReverse && vehicle != nullptr && vehicle->calcKMPH() < 3.6f && out.m_brakePedalInput > 0.0f) {
    out.m_tryingToReverse = true;
    out.m_acceleratorPedalInput = out.m_brakePedalInput;
    out.m_brakePedalInput = 0.0f;
  }
}

// ---------------------------------------------------------------------------
// Steering, transmission, engine, brake

void hkVehicleDefaultSteering::calcSteering(hkReal, const hkVehicleInstance* vehicle,
                                            const hkVehicleDriverInputFilteredOutput& input, SteeringOutput& out) {
  hkReal angle = input.m_steeringWheelInput * m_maxSteeringAngle;
  const hkReal speed = vehicle->calcKMPH() / 3.6f;
  // Above the speed limit the angle falls in inverse proportion to speed: with a limit of 20 m/s,
  // 0.6 rad at 40 m/s becomes 0.3.
  if (speed > m_maxSpeedFullSteeringAngle && speed > 0.0f) angle *= m_maxSpeedFullSteeringAngle / speed;
  out.m_mainSteeringAngle = angle;
  for (int i = 0; i < vehicle->getNumWheels(); ++i) {
    const bool steers = i < static_cast<int>(m_doesWheelSteer.size()) && m_doesWheelSteer[i] != 0;
    out.m_wheelsSteeringAngle[i] = steers ? angle : 0.0f;
  }
}

// Reads gear and direction from the vehicle, not from the output being computed, so a change made
// in calcTransmission alters the ratio from the next step on. The reverse ratio is negative, which
// turns the driving torque round; an invalid gear gives 0 and so no torque.
hkReal hkVehicleDefaultTransmission::getCurrentRatio(const hkVehicleInstance* vehicle) const {
  if (vehicle->m_isReversing) return -m_reverseGearRatio * m_primaryTransmissionRatio;
  const int gear = vehicle->m_currentGear;
  if (gear < 0 || gear >= static_cast<int>(m_gearsRatio.size())) return 0.0f;
  return m_gearsRatio[gear] * m_primaryTransmissionRatio;
}

void hkVehicleDefaultTransmission::calcTransmission(hkReal dt, const hkVehicleInstance* vehicle,
                                                    TransmissionOutput& out) {
  hkVector4 forward, v;
  vehicle->getWorldForward(forward);
  vehicle->getChassis()->getLinearVelocity(v);
  const hkReal forwardSpeed = v.dot3(forward);
  // The direction changes near standstill: reverse engages below 1 m/s forwards and is released
  // above -1 m/s. At 10 m/s forwards a request to reverse has to wait.
  if (vehicle->m_filteredInput.m_tryingToReverse && forwardSpeed < 1.0f) out.m_isReversing = true;
  if (!vehicle->m_filteredInput.m_tryingToReverse && forwardSpeed > -1.0f) out.m_isReversing = false;

  const int n = vehicle->getNumWheels();
  // The mean spin is weighted by torque ratio, so undriven wheels do not count. Spins of 40 and 44
  // rad/s with equal ratios give 42; at an overall ratio of 10 that is 42 * 10 * 60 / 6.283, about
  // 4011 rpm.
  hkReal spin = 0.0f, weight = 0.0f;
  for (int i = 0; i < n; ++i) {
    const hkReal r = i < static_cast<int>(m_wheelsTorqueRatio.size()) ? m_wheelsTorqueRatio[i] : 0.0f;
    spin += r * vehicle->m_wheelsInfo[i].m_spinVelocity;
    weight += r;
  }
  if (weight > 0.0f) spin /= weight;
  const hkReal ratio = getCurrentRatio(vehicle);
  out.m_transmissionRPM = std::fabs(spin * ratio) * 60.0f / 6.2831855f;

  const int gears = static_cast<int>(m_gearsRatio.size());
  // While the clutch delay runs no further shift is considered. The step that ends it passes
  // torque again, and the next shift can come one step later at the earliest.
  if (out.m_delayed) {
    out.m_clutchDelayCountdown -= dt;
    if (out.m_clutchDelayCountdown <= 0.0f) out.m_delayed = false;
  } else if (!out.m_isReversing) {
    int gear = out.m_currentGear;
    // Moves one gear per step at most. The downshift rpm needs to lie well below the upshift rpm,
    // or a shift would bring on its own reversal.
    if (out.m_transmissionRPM > m_upshiftRPM && gear + 1 < gears) ++gear;
    else if (out.m_transmissionRPM < m_downshiftRPM && gear > 0) --gear;
    if (gear != out.m_currentGear) {
      out.m_currentGear = static_cast<hkInt8>(gear);
      out.m_delayed = m_clutchDelayTime > 0.0f;
      out.m_clutchDelayCountdown = m_clutchDelayTime;
    }
  }
  // The engine runs after the transmission, so m_torque is still the torque of the previous step.
  out.m_mainTransmittedTorque = out.m_delayed ? 0.0f : vehicle->m_torque * ratio;
  for (int i = 0; i < n; ++i) {
    const hkReal r = i < static_cast<int>(m_wheelsTorqueRatio.size()) ? m_wheelsTorqueRatio[i] : 0.0f;
    out.m_wheelsTransmittedTorque[i] = out.m_mainTransmittedTorque * r;
  }
}

void hkVehicleDefaultEngine::calcEngineInfo(hkReal, const hkVehicleInstance*,
                                            const hkVehicleDriverInputFilteredOutput& input,
                                            const hkVehicleTransmission::TransmissionOutput& transmission,
                                            EngineOutput& out) {
  const hkReal accelerator = Clamp(input.m_acceleratorPedalInput, 0.0f, 1.0f);
  // The clutch slips below its rpm while the driver accelerates.
  hkReal rpm = transmission.m_transmissionRPM;
  if (accelerator > 0.0f && rpm < m_clutchSlipRPM * accelerator) rpm = m_clutchSlipRPM * accelerator;
  if (rpm < m_minRPM) rpm = m_minRPM;
  // Beyond the maximum rpm the engine stops pulling, so it cannot drive the wheels ever faster; at
  // exactly the maximum the curve's end value still holds.
  const hkReal torqueFactor = rpm > m_maxRPM ? 0.0f
                                             : Curve(rpm, m_minRPM, m_torqueFactorAtMinRPM, m_optRPM, 1.0f, m_maxRPM,
                                                     m_torqueFactorAtMaxRPM);
  const hkReal resistance = Curve(rpm, m_minRPM, m_resistanceFactorAtMinRPM, m_optRPM, m_resistanceFactorAtOptRPM,
                                  m_maxRPM, m_resistanceFactorAtMaxRPM);
  out.m_rpm = rpm;
  // The throttle blends between pull and engine braking: with a maximum of 400, throttle 0.25,
  // torque factor 0.8 and resistance 0.1 the torque is 400 * (0.2 - 0.075) = 50. With the throttle
  // released just the resistance is left.
  out.m_torque = m_maxTorque * (accelerator * torqueFactor - (1.0f - accelerator) * resistance);
}

void hkVehicleDefaultBrake::calcBreakingInfo(hkReal dt, const hkVehicleInstance* vehicle,
                                             const hkVehicleDriverInputFilteredOutput& input,
                                             WheelBreakingOutput& out) {
  const int n = vehicle->getNumWheels();
  // One clock serves the whole vehicle and runs while the pedal reaches the lowest blocking
  // threshold. With thresholds 0.8 and 0.95, a pedal at 0.9 starts it but can block just the first
  // wheel.
  hkReal blockAt = 1.0f;
  for (int i = 0; i < n && i < static_cast<int>(m_wheelBrakingProperties.size()); ++i)
    if (m_wheelBrakingProperties[i].m_minPedalInputToBlock < blockAt)
      blockAt = m_wheelBrakingProperties[i].m_minPedalInputToBlock;
  const hkReal pedal = Clamp(input.m_brakePedalInput, 0.0f, 1.0f);
  if (pedal > 0.0f && pedal >= blockAt)
    out.m_wheelsTimeSinceMaxPedalInput += dt;
  else
    out.m_wheelsTimeSinceMaxPedalInput = 0.0f;
  for (int i = 0; i < n; ++i) {
    const WheelBrakingProperties p =
        i < static_cast<int>(m_wheelBrakingProperties.size()) ? m_wheelBrakingProperties[i] : WheelBrakingProperties();
    // The pedal must reach the wheel's own threshold and the clock must have run long enough; a
    // connected handbrake blocks at once.
    const bool blocked = (pedal > 0.0f && pedal >= p.m_minPedalInputToBlock &&
                          out.m_wheelsTimeSinceMaxPedalInput >= m_wheelsMinTimeToBlock) ||
                         (input.m_handbrakeOn && p.m_isConnectedToHandbrake != 0);
    out.m_isFixed[i] = blocked ? 1 : 0;
    const hkReal spin = vehicle->m_wheelsInfo[i].m_spinVelocity;
    const hkReal torque = pedal * p.m_maxBreakingTorque;
    // The torque opposes the spin, and a standing wheel gets none, since either sign would set it
    // turning.
    out.m_brakingTorque[i] = spin > 0.0f ? -torque : (spin < 0.0f ? torque : 0.0f);
  }
}

// ---------------------------------------------------------------------------
// Wheel collision

void hkRejectRayChassisListener::collidableAddedCallback(const hkCollidableAddedEvent& event) {
  // Wheel rays start at hard points on the chassis and must not hit it; rejecting it as it enters
  // the phantom keeps it out of the casts.
  if (event.m_collidable == m_chassis) event.m_collidableAccept = HK_COLLIDABLE_REJECT;
}

hkVehicleRaycastWheelCollide::hkVehicleRaycastWheelCollide() : m_rejectRayChassisListener(new hkRejectRayChassisListener) {}

// The phantom can outlive this object through other references, so the listener is unhooked before
// either reference is dropped.
hkVehicleRaycastWheelCollide::~hkVehicleRaycastWheelCollide() {
  if (m_phantom != nullptr) {
    if (m_rejectRayChassisListener != nullptr) m_phantom->removePhantomOverlapListener(m_rejectRayChassisListener);
    m_phantom->removeReference();
  }
  if (m_rejectRayChassisListener != nullptr) m_rejectRayChassisListener->removeReference();
}

namespace {
// Encloses the ray of each wheel, from hard point to ray end, so that the phantom finds whatever a
// ray could hit. The first point starts the box, as a zero box would stretch to the world origin.
hkAabb WheelsBox(const hkVehicleInstance* vehicle) {
  hkAabb box;
  bool first = true;
  auto grow = [&](const hkVector4& p) {
    if (first) {
      box.m_min = box.m_max = p;
      first = false;
      return;
    }
    box.m_min.set(std::fmin(box.m_min.m_x, p.m_x), std::fmin(box.m_min.m_y, p.m_y), std::fmin(box.m_min.m_z, p.m_z));
    box.m_max.set(std::fmax(box.m_max.m_x, p.m_x), std::fmax(box.m_max.m_y, p.m_y), std::fmax(box.m_max.m_z, p.m_z));
  };
  for (const hkVehicleWheelInfo& w : vehicle->m_wheelsInfo) {
    grow(w.m_hardPointWs);
    grow(w.m_rayEndPointWs);
  }
  if (first) box.m_min = box.m_max = hkVector4();
  return box;
}
}  // namespace

// Does nothing when a phantom is already there, as after clone. The wheel points must be up to
// date, since they size the box, and the listener gets its chassis before it is hooked on.
void hkVehicleRaycastWheelCollide::init(const hkVehicleInstance* vehicle) {
  if (m_phantom != nullptr) return;
  m_phantom = new hkAabbPhantom(WheelsBox(vehicle), m_wheelCollisionFilterInfo);
  m_rejectRayChassisListener->m_chassis = vehicle->getChassis()->getCollidable();
  m_phantom->addPhantomOverlapListener(m_rejectRayChassisListener);
}

// Must run before the casts of a step: a ray that leaves the box could miss ground the phantom has
// not picked up.
void hkVehicleRaycastWheelCollide::updatePhantom(const hkVehicleInstance* vehicle) {
  if (m_phantom != nullptr) m_phantom->setAabb(WheelsBox(vehicle));
}

void hkVehicleRaycastWheelCollide::castSingleWheel(const hkVehicleWheelInfo& wheel, const hkVehicleInstance*,
                                                   hkWorldRayCastOutput& out) const {
  if (m_phantom == nullptr) return;
  hkWorldRayCastInput input;
  input.m_from = wheel.m_hardPointWs;
  input.m_to = wheel.m_rayEndPointWs;
  input.m_filterInfo = m_wheelCollisionFilterInfo;
  input.m_enableShapeCollectionFilter = true;
  m_phantom->castRay(input, out);
}

hkReal hkVehicleRaycastWheelCollide::calcSingleWheelGroundFriction(int, const hkVehicleInstance*,
                                                                   hkReal groundFriction) const {
  return groundFriction;
}

void hkVehicleRaycastWheelCollide::getCollisionOutputFromCastResult(const hkVehicleInstance* vehicle, int wheel,
                                                                    const hkWorldRayCastOutput& ray,
                                                                    CollisionDetectionWheelOutput& out) const {
  const hkVehicleWheelInfo& info = vehicle->m_wheelsInfo[wheel];
  const hkReal length = vehicle->m_suspension->m_wheelParams[wheel].m_length;
  const hkReal radius = vehicle->m_data->m_wheelParams[wheel].m_radius;
  out.m_suspensionScalingFactor = 1.0f;
  // Nothing hit: the suspension hangs at full length, so its compression is 0, and the null
  // contact body makes calcSuspension return no force. The ray's end still matters as contact
  // point, because simulateVehicle averages it into the axle.
  if (ray.m_rootCollidable == nullptr) {
    out.m_contactBody = nullptr;
    out.m_currentSuspensionLength = length;
    out.m_suspensionClosingSpeed = 0.0f;
    out.m_contactPoint.m_position = info.m_rayEndPointWs;
    out.m_contactPoint.m_separatingNormal = Mul(-1.0f, info.m_suspensionDirectionWs);
    out.m_contactPoint.m_distance = 0.0f;
    out.m_contactFriction = 0.0f;
    return;
  }
  out.m_contactPoint.m_separatingNormal = ray.m_normal;
  // The deepest key of the hit's key path.
  if (ray.m_shapeKeys[0] != HK_INVALID_SHAPE_KEY) {
    int last = 0;
    while (last + 1 < hkShapeRayCastOutput::MAX_HIERARCHY_DEPTH && ray.m_shapeKeys[last + 1] != HK_INVALID_SHAPE_KEY)
      ++last;
    out.m_contactShapeKey = ray.m_shapeKeys[last];
  }
  // An owner that is not a rigid body gives a null contact body: the geometry is still filled in,
  // but friction is based on 0 and the suspension gives no force.
  auto* body = dynamic_cast<hkRigidBody*>(ray.m_rootCollidable->getOwner());
  out.m_contactBody = body;
  const hkReal travel = length + radius;
  // The ray covers the suspension length plus the wheel's radius. With length 0.3, radius 0.35 and
  // a hit at 0.8, the distance is 0.52 and the suspension length 0.17; a hit closer than the
  // radius makes it negative.
  out.m_currentSuspensionLength = ray.m_hitFraction * travel - radius;
  out.m_contactPoint.m_position = Add(info.m_hardPointWs, Mul(ray.m_hitFraction * travel, info.m_suspensionDirectionWs));
  out.m_contactPoint.m_distance = 0.0f;
  out.m_contactFriction =
      calcSingleWheelGroundFriction(wheel, vehicle, body != nullptr ? body->getFriction() : 0.0f);
  // This is -1 for ground square to the suspension and nears 0 as the ground turns side on. The
  // clipping value is compared as a cosine; past it the closing speed is 0, as the division by dn
  // would blow it up.
  const hkReal dn = out.m_contactPoint.m_separatingNormal.dot3(info.m_suspensionDirectionWs);
  if (dn >= -vehicle->m_data->m_normalClippingAngle) {
    out.m_suspensionClosingSpeed = 0.0f;
    return;
  }
  hkVector4 vc, vg;
  ChassisPointVelocity(*vehicle->getChassis(), out.m_contactPoint.m_position, vc);
  if (body != nullptr)
    ChassisPointVelocity(*body, out.m_contactPoint.m_position, vg);
  else
    vg.setZero4();
  // Negative while the gap closes, which calcSuspension takes as compression. Dividing by -dn
  // converts speed along the normal to speed along the suspension: -2 m/s with dn -0.8 becomes
  // -2.5.
  out.m_suspensionClosingSpeed = out.m_contactPoint.m_separatingNormal.dot3(Sub(vc, vg)) * (-1.0f / dn);
}

void hkVehicleRaycastWheelCollide::collideWheels(hkReal, const hkVehicleInstance* vehicle,
                                                 CollisionDetectionWheelOutput* out) {
  updatePhantom(vehicle);
  for (int i = 0; i < vehicle->getNumWheels(); ++i) {
    hkWorldRayCastOutput ray;
    castSingleWheel(vehicle->m_wheelsInfo[i], vehicle, ray);
    // The reset comes first because getCollisionOutputFromCastResult leaves some fields alone on
    // some paths, such as the shape key on a miss.
    out[i] = CollisionDetectionWheelOutput();
    getCollisionOutputFromCastResult(vehicle, i, ray, out[i]);
  }
}

void hkVehicleRaycastWheelCollide::moveChassisListener(hkVehicleRaycastWheelCollide& to) const {
  to.m_wheelCollisionFilterInfo = m_wheelCollisionFilterInfo;
  if (m_rejectRayChassisListener == nullptr) return;
  if (m_phantom != nullptr) m_phantom->removePhantomOverlapListener(m_rejectRayChassisListener);
  // The reference is added before the other's old listener is released, so a listener the two
  // already share survives.
  m_rejectRayChassisListener->addReference();
  if (to.m_rejectRayChassisListener != nullptr) to.m_rejectRayChassisListener->removeReference();
  to.m_rejectRayChassisListener = m_rejectRayChassisListener;
  if (to.m_phantom != nullptr) to.m_phantom->addPhantomOverlapListener(m_rejectRayChassisListener);
}

hkVehicleWheelCollide* hkVehicleRaycastWheelCollide::clone(hkPhantom* const* phantoms, int numPhantoms) const {
  auto* copy = new hkVehicleRaycastWheelCollide();
  // The first phantom alone is used, and just if it is an AABB phantom; the copy takes its own
  // reference. With none, the copy casts no rays until init creates one.
  if (numPhantoms > 0) {
    copy->m_phantom = dynamic_cast<hkAabbPhantom*>(phantoms[0]);
    if (copy->m_phantom != nullptr) copy->m_phantom->addReference();
  }
  moveChassisListener(*copy);
  return copy;
}

// ---------------------------------------------------------------------------
// Suspension, aerodynamics, damper

void hkVehicleDefaultSuspension::calcSuspension(hkReal, const hkVehicleInstance* vehicle,
                                                const hkVehicleWheelCollide::CollisionDetectionWheelOutput* collision,
                                                hkReal* suspensionForceOut) {
  // Spring and damper values are per unit of chassis mass, hence the factor. Strength 50 at 0.1
  // compression with a closing speed of -0.5 and damping 3 gives (5 + 1.5) * 1000 = 6500 N for
  // 1000 kg.
  const hkReal mass = vehicle->getChassis()->getMass();
  for (int i = 0; i < vehicle->getNumWheels(); ++i) {
    if (collision[i].m_contactBody == nullptr || i >= static_cast<int>(m_wheelParams.size()) ||
        i >= static_cast<int>(m_wheelSpringParams.size())) {
      suspensionForceOut[i] = 0.0f;
      continue;
    }
    const WheelSpringSuspensionParameters& spring = m_wheelSpringParams[i];
    const hkReal compression = m_wheelParams[i].m_length - collision[i].m_currentSuspensionLength;
    const hkReal speed = collision[i].m_suspensionClosingSpeed;
    // Compression and rebound have their own damping. A fast rebound can make the force negative;
    // simulateVehicle pushes the chassis for positive forces alone.
    const hkReal damping = speed < 0.0f ? spring.m_dampingCompression : spring.m_dampingRelaxation;
    suspensionForceOut[i] = (spring.m_strength * compression - damping * speed) * mass *
                            collision[i].m_suspensionScalingFactor;
  }
}

void hkVehicleDefaultAerodynamics::calcAerodynamics(hkReal, const hkVehicleInstance* vehicle,
                                                    AerodynamicsDragOutput& out) {
  const hkRigidBody* chassis = vehicle->getChassis();
  hkVector4 v;
  chassis->getLinearVelocity(v);
  const hkReal speed = v.length3();
  const hkReal q = 0.5f * m_airDensity * m_frontalArea;
  hkTransform t;
  chassis->getTransform(t);
  const hkVector4 up = MulR(t.getRotation(), vehicle->m_data->m_chassisOrientation.getColumn(0));
  // Scaling v by its own length gives the speed squared along its direction, with no normalising
  // that would fail at rest. Air density 1.25, area 2, drag 0.3 and 20 m/s give 1.25 * 0.3 * 400 =
  // 150 N. Lift acts along the chassis' up axis, so a negative coefficient presses the car down.
  out.m_aerodynamicsForce = Add(Mul(-q * m_dragCoefficient * speed, v), Mul(q * m_liftCoefficient * speed * speed, up));
  out.m_aerodynamicsForce = Add(out.m_aerodynamicsForce, Mul(chassis->getMass(), m_extraGravityws));
  out.m_aerodynamicsForce.m_w = 0.0f;
  out.m_aerodynamicsTorque.setZero4();
}

void hkVehicleDefaultVelocityDamper::applyVelocityDamping(hkReal dt, hkVehicleInstance& vehicle) {
  hkRigidBody* chassis = vehicle.getChassis();
  hkVector4 w;
  chassis->getAngularVelocity(w);
  const hkReal damping = w.length3() <= m_collisionThreshold ? m_normalSpinDamping : m_collisionSpinDamping;
  // Damping 5 over 0.02 s keeps 0.9 of the spin. Without the floor at 0 a large step would reverse
  // it.
  const hkReal keep = 1.0f - damping * dt;
  chassis->setAngularVelocity(Mul(keep > 0.0f ? keep : 0.0f, w));
}

// ---------------------------------------------------------------------------
// The instance

hkVehicleInstance::hkVehicleInstance(hkRigidBody* chassis) : m_chassis(chassis) {
  if (m_chassis != nullptr) m_chassis->addReference();
}

hkVehicleInstance::~hkVehicleInstance() {
  // Part references are taken in init, so they are given back just if it ran; the chassis
  // reference dates from the constructor.
  if (m_initialised) {
    // Must name the same parts as the list in init, or a reference would leak or be dropped twice.
    hkReferencedObject* parts[] = {m_data,         m_driverInput, m_steering,       m_engine,
                                   m_transmission, m_brake,       m_suspension,     m_aerodynamics,
                                   m_velocityDamper, m_wheelCollide, m_deviceStatus};
    for (hkReferencedObject* part : parts)
      if (part != nullptr) part->removeReference();
  }
  if (m_chassis != nullptr) m_chassis->removeReference();
}

void hkVehicleInstance::init() {
  // Runs once and needs data and chassis; when one is missing it does nothing, and applyAction
  // stays idle until a later call succeeds.
  if (m_initialised || m_data == nullptr || m_chassis == nullptr) return;
  m_initialised = true;
  hkReferencedObject* parts[] = {m_data,         m_driverInput, m_steering,       m_engine,
                                 m_transmission, m_brake,       m_suspension,     m_aerodynamics,
                                 m_velocityDamper, m_wheelCollide, m_deviceStatus};
  for (hkReferencedObject* part : parts)
    if (part != nullptr) part->addReference();
  const int n = m_data->m_numWheels;
  m_wheelsInfo.assign(static_cast<std::size_t>(n), WheelInfo());
  m_wheelsSteeringAngle.assign(static_cast<std::size_t>(n), 0.0f);
  m_isFixed.assign(static_cast<std::size_t>(n), 0);
  for (WheelInfo& w : m_wheelsInfo) {
    w.m_spinAxisCs = m_data->m_chassisOrientation.getColumn(2);
    w.m_steeringOrientationCs.setIdentity();
  }
  // The order matters: the data reads the suspension's hard points, then the wheel points are
  // placed, and the wheel collider builds its phantom box from them.
  m_data->init(*this);
  updateBeforeCollisionDetection();
  if (m_wheelCollide != nullptr) m_wheelCollide->init(this);
}

void hkVehicleInstance::getWorldForward(hkVector4& out) const {
  hkTransform t;
  m_chassis->getTransform(t);
  out = MulR(t.getRotation(), m_data->m_chassisOrientation.getColumn(1));
}

hkReal hkVehicleInstance::calcKMPH() const {
  hkVector4 v;
  m_chassis->getLinearVelocity(v);
  return v.length3() * 3.6f;
}

void hkVehicleInstance::updateBeforeCollisionDetection() {
  hkTransform t;
  m_chassis->getTransform(t);
  for (int i = 0; i < getNumWheels(); ++i) {
    WheelInfo& w = m_wheelsInfo[i];
    if (m_suspension == nullptr || i >= static_cast<int>(m_suspension->m_wheelParams.size())) continue;
    const hkVehicleSuspension::SuspensionWheelParameters& s = m_suspension->m_wheelParams[i];
    t.transformPosition(s.m_hardpointCs, w.m_hardPointWs);
    w.m_suspensionDirectionWs = MulR(t.getRotation(), s.m_directionCs);
    const hkReal radius = m_data->m_wheelParams[i].m_radius;
    // The ray spans suspension length plus radius; getCollisionOutputFromCastResult turns hit
    // fractions back with the same sum, so the two must agree.
    w.m_rayEndPointWs = Add(w.m_hardPointWs, Mul(s.m_length + radius, w.m_suspensionDirectionWs));
  }
}

void hkVehicleInstance::updateWheelSpinAxes() {
  hkTransform t;
  m_chassis->getTransform(t);
  for (int i = 0; i < getNumWheels(); ++i) {
    WheelInfo& w = m_wheelsInfo[i];
    const hkReal half = 0.5f * (i < static_cast<int>(m_wheelsSteeringAngle.size()) ? m_wheelsSteeringAngle[i] : 0.0f);
    const hkVector4 d = m_suspension != nullptr && i < static_cast<int>(m_suspension->m_wheelParams.size())
                            ? m_suspension->m_wheelParams[i].m_directionCs
                            : hkVector4(0.0f, -1.0f, 0.0f);
    // Normalising (d * half, 1) approximates the steering rotation about the suspension direction
    // without a sine: the turn is 2 * atan(angle / 2), so 0.5 rad gives about 0.49. The direction
    // must have unit length.
    w.m_steeringOrientationCs = hkQuaternion(d.m_x * half, d.m_y * half, d.m_z * half, 1.0f);
    w.m_steeringOrientationCs.normalize();
    w.m_spinAxisCs = m_data->m_chassisOrientation.getColumn(2);
    hkRotation steer;
    steer.set(w.m_steeringOrientationCs);
    w.m_spinAxisWs = MulR(t.getRotation(), MulR(steer, w.m_spinAxisCs));
  }
}

void hkVehicleInstance::updateWheelsFromCollision(
    const hkVehicleWheelCollide::CollisionDetectionWheelOutput* collision) {
  for (int i = 0; i < getNumWheels(); ++i) {
    WheelInfo& w = m_wheelsInfo[i];
    // The collision results live in memory that is given back at the end of the step, so what must
    // last is copied into the wheel.
    w.m_contactPoint = collision[i].m_contactPoint;
    w.m_contactFriction = collision[i].m_contactFriction;
    w.m_contactBody = collision[i].m_contactBody;
    w.m_contactShapeKey = collision[i].m_contactShapeKey;
    w.m_currentSuspensionLength = collision[i].m_currentSuspensionLength;
  }
}

void hkVehicleInstance::updateComponents(const hkStepInfo& stepInfo, hkVehicleStepScratch& scratch) {
  const hkReal dt = stepInfo.m_deltaTime;
  if (m_driverInput != nullptr) {
    const hkBool reverse = m_tryingToReverse;
    m_filteredInput.m_tryingToReverse = reverse;
    m_driverInput->calcDriverInput(dt, this, m_deviceStatus, m_filteredInput);
    m_tryingToReverse = m_filteredInput.m_tryingToReverse;
  }
  if (m_steering != nullptr) {
    hkVehicleSteering::SteeringOutput steering;
    steering.m_wheelsSteeringAngle = m_wheelsSteeringAngle.data();
    m_steering->calcSteering(dt, this, m_filteredInput, steering);
    m_mainSteeringAngle = steering.m_mainSteeringAngle;
  }
  hkVehicleTransmission::TransmissionOutput transmission;
  transmission.m_wheelsTransmittedTorque = scratch.m_transmittedTorques;
  // The output also serves as input: direction, gear and clutch delay go in with the last step's
  // values and the transmission alters them in place. They are stored after the call, which is why
  // getCurrentRatio still sees the old ones.
  transmission.m_isReversing = m_isReversing;
  transmission.m_currentGear = m_currentGear;
  transmission.m_delayed = m_delayed;
  transmission.m_clutchDelayCountdown = m_clutchDelayCountdown;
  if (m_transmission != nullptr) {
    m_transmission->calcTransmission(dt, this, transmission);
  } else {
    // The scratch arrays come from raw stack memory, so a missing component must still leave zeros
    // in them.
    for (int i = 0; i < getNumWheels(); ++i) scratch.m_transmittedTorques[i] = 0.0f;
  }
  m_isReversing = transmission.m_isReversing;
  m_currentGear = transmission.m_currentGear;
  m_delayed = transmission.m_delayed;
  m_clutchDelayCountdown = transmission.m_clutchDelayCountdown;
  m_transmissionRPM = transmission.m_transmissionRPM;
  if (m_engine != nullptr) {
    hkVehicleEngine::EngineOutput engine;
    // Runs after the transmission because it needs its rpm; the torque found here reaches the
    // wheels in the next step.
    m_engine->calcEngineInfo(dt, this, m_filteredInput, transmission, engine);
    m_torque = engine.m_torque;
    m_rpm = engine.m_rpm;
  }
  hkVehicleBrake::WheelBreakingOutput braking;
  braking.m_isFixed = m_isFixed.data();
  braking.m_brakingTorque = scratch.m_brakingTorques;
  braking.m_wheelsTimeSinceMaxPedalInput = m_wheelsTimeSinceMaxPedalInput;
  if (m_brake != nullptr) {
    m_brake->calcBreakingInfo(dt, this, m_filteredInput, braking);
  } else {
    for (int i = 0; i < getNumWheels(); ++i) {
      scratch.m_brakingTorques[i] = 0.0f;
      m_isFixed[i] = 0;
    }
  }
  m_wheelsTimeSinceMaxPedalInput = braking.m_wheelsTimeSinceMaxPedalInput;
  if (m_suspension != nullptr) {
    m_suspension->calcSuspension(dt, this, scratch.m_collisionInfo, scratch.m_suspensionForces);
  } else {
    for (int i = 0; i < getNumWheels(); ++i) scratch.m_suspensionForces[i] = 0.0f;
  }
  if (m_aerodynamics != nullptr) {
    hkVehicleAerodynamics::AerodynamicsDragOutput aero;
    m_aerodynamics->calcAerodynamics(dt, this, aero);
    scratch.m_aerodynamicsForce = aero.m_aerodynamicsForce;
    scratch.m_aerodynamicsTorque = aero.m_aerodynamicsTorque;
  } else {
    scratch.m_aerodynamicsForce.setZero4();
    scratch.m_aerodynamicsTorque.setZero4();
  }
}

void hkVehicleInstance::simulateVehicle(const hkStepInfo& stepInfo, const hkVehicleStepScratch& scratch) {
  constexpr int kAxles = hkVehicleFrictionDescription::kMaxAxles;
  const hkReal dt = stepInfo.m_deltaTime;
  const int n = getNumWheels();
  hkRigidBody* chassis = m_chassis;

  // 1. Aerodynamics and damping.
  chassis->applyLinearImpulse(Mul(dt, scratch.m_aerodynamicsForce));
  chassis->applyAngularImpulse(Mul(dt, scratch.m_aerodynamicsTorque));
  if (m_velocityDamper != nullptr) m_velocityDamper->applyVelocityDamping(dt, *this);

  // 2. Suspension impulses and the axles' friction records.
  hkVehicleFrictionSolverParams params;
  for (hkVehicleFrictionSolverAxleParams& axle : params.m_axleParams) axle.initialize();
  hkRigidBody* groundBody[kAxles] = {nullptr, nullptr};
  // The movable ground's velocities before this step pushed it: its change
  // over the whole step is limited (step 7).
  constexpr int kMaxWheelBodies = 8;
  hkRigidBody* touched[kMaxWheelBodies];
  hkVector4 touchedLinear[kMaxWheelBodies], touchedAngular[kMaxWheelBodies];
  int numTouched = 0;
  hkVector4 v;
  chassis->getLinearVelocity(v);
  const hkReal speed = v.length3();
  for (int i = 0; i < n; ++i) {
    const hkVehicleData::WheelComponentParams& wp = m_data->m_wheelParams[i];
    const int a = wp.m_axle;
    if (a < 0 || a >= kAxles) continue;
    const WheelInfo& wheel = m_wheelsInfo[i];
    const hkReal f = scratch.m_suspensionForces[i];
    const hkVector4& normal = scratch.m_collisionInfo[i].m_contactPoint.m_separatingNormal;
    const int onAxle = a < static_cast<int>(m_data->m_numWheelsPerAxle.size()) ? m_data->m_numWheelsPerAxle[a] : 0;
    // Contact point, friction values and slip are averaged with this weight, while load and drive
    // force are summed over the axle. A wheel in the air still counts, with its ray end and a
    // contact friction of 0.
    const hkReal w = onAxle > 0 ? 1.0f / static_cast<hkReal>(onAxle) : 0.0f;
    const hkVector4 impulse = Mul(dt * f, normal);
    // The suspension can push the chassis away from the ground but not pull it back; the push also
    // wakes a sleeping chassis.
    if (f > 0.0f) {
      chassis->activate();
      chassis->applyPointImpulse(impulse, wheel.m_hardPointWs);
    }
    hkRigidBody* body = wheel.m_contactBody;
    if (body != nullptr) {
      bool known = false;
      for (int k = 0; k < numTouched && !known; ++k) known = touched[k] == body;
      // A body under several wheels is recorded once, before its first push; a later copy would
      // already contain part of this step's change.
      if (!known && numTouched < kMaxWheelBodies) {
        touched[numTouched] = body;
        body->getLinearVelocity(touchedLinear[numTouched]);
        body->getAngularVelocity(touchedAngular[numTouched]);
        ++numTouched;
      }
      hkVector4 reaction = Mul(-wp.m_forceFeedbackMultiplier, impulse);
      // Caps the reaction at mass times the given acceleration times dt: 20 kg, 10 m/s2 and 0.02 s
      // allow 4 N s, so a heavy car does not fling light objects away.
      const hkReal limit = dt * wp.m_maxContactBodyAcceleration * body->getMass();
      const hkReal length = reaction.length3();
      if (length > limit) reaction = Mul(length > 0.0f ? limit / length : 0.0f, reaction);
      body->applyPointImpulse(reaction, wheel.m_hardPointWs);
      // The solver takes one ground body per axle. The one with the greatest inverse mass, so the
      // lightest, wins, and the first on a tie.
      if (groundBody[a] == nullptr || body->getMassInv() > groundBody[a]->getMassInv()) groundBody[a] = body;
    }
    // Torque over radius is the force at the contact: 700 N m at 0.35 m is 2000 N.
    const hkReal forwardForce =
        wp.m_radius > 0.0f ? (scratch.m_brakingTorques[i] + scratch.m_transmittedTorques[i]) / wp.m_radius : 0.0f;
    // Forward lies in the ground plane, square to the spin axis: normal +y and spin axis +x give
    // -z, and side then comes out as +x.
    hkVector4 forward = Cross(normal, wheel.m_spinAxisWs);
    // A spin axis along the normal, as with a vehicle on its side, gives no direction, so forward
    // is taken from the suspension direction. That points away from the normal, hence the swapped
    // operands to keep the same sense.
    if (forward.dot3(forward) < kEpsilon) forward = Cross(wheel.m_spinAxisWs, wheel.m_suspensionDirectionWs);
    forward.normalize3();
    const hkVector4 side = Cross(forward, normal);
    hkVehicleFrictionSolverAxleParams& axle = params.m_axleParams[a];
    axle.m_contactPoint = Add(axle.m_contactPoint, Mul(w, scratch.m_collisionInfo[i].m_contactPoint.m_position));
    axle.m_constraintNormalWs = Add(axle.m_constraintNormalWs, side);
    axle.m_forwardDirWs = Add(axle.m_forwardDirWs, forward);
    axle.m_frictionCoefficient += w * scratch.m_collisionInfo[i].m_contactFriction * wp.m_friction;
    axle.m_viscosityFrictionCoefficient += w * wp.m_viscosityFriction;
    axle.m_maxFrictionCoefficient += w * wp.m_maxFriction;
    axle.m_wheelDownForce += f;
    axle.m_forwardForce += forwardForce;
    // One blocked wheel makes the solver treat the whole axle as blocked.
    if (m_isFixed[i] != 0) axle.m_wheelFixed = true;
    // The mean slip angle times speed: 0.05 at 20 m/s lets the axle drift sideways by 1 m/s.
    axle.m_slipVelocityFactor += speed * w * wp.m_slipAngle;
  }

  // 3. Ground accumulators.
  params.m_maxVelocityForPositionalFriction = m_data->m_maxVelocityForPositionalFriction;
  // The solver parameters point into this array, so it must live until step 8 has read the ground
  // speeds.
  hkVelocityAccumulator ground[kAxles];
  for (int a = 0; a < kAxles; ++a) {
    hkVehicleFrictionSolverAxleParams& axle = params.m_axleParams[a];
    axle.m_constraintNormalWs.normalize3();
    axle.m_forwardDirWs.normalize3();
    hkRigidBody* body = groundBody[a];
    if (body == nullptr) continue;
    // Axles on the same body share one accumulator; with two copies, each would miss the other's
    // impulses and step 7 could store just one of them.
    if (a > 0 && body == groundBody[0]) {
      axle.m_groundObject = params.m_axleParams[0].m_groundObject;
      axle.m_groundObjectAtLastIntegration = params.m_axleParams[0].m_groundObjectAtLastIntegration;
      continue;
    }
    if (body->getMotionType() == hkMotion::MOTION_FIXED)
      ground[a].setFixed();
    else
      hkRigidMotionUtilBuildAccumulator(*body, dt, ground[a]);
    axle.m_groundObject = &ground[a];
    axle.m_groundObjectAtLastIntegration = &ground[a];
  }

  // 4. The chassis, with the friction inertia of the data.
  hkRigidMotionUtilBuildAccumulator(*chassis, dt, params.m_chassis);
  const hkReal invMass = chassis->getMassInv();
  // Replaces the body's own inertia by the tuned one, so friction turns the chassis as the data
  // asks and not as its shape would.
  params.m_chassis.m_invMasses = Mul(invMass, m_data->m_chassisFrictionInertiaInvDiag);
  params.m_chassis.m_invMasses.m_w = invMass;
  // Adds spin about the up axis in proportion to the steering angle, directly as velocity and
  // scaled by the unit inverse inertia; the chassis mass has no part in it.
  if (m_data->m_extraTorqueFactor != 0.0f) {
    const hkVector4& up = m_data->m_chassisOrientation.getColumn(0);
    const hkVector4& d = m_data->m_chassisFrictionInertiaInvDiag;
    const hkVector4 local(up.m_x * d.m_x, up.m_y * d.m_y, up.m_z * d.m_z, 0.0f);
    params.m_chassis.m_angularVel =
        Add(params.m_chassis.m_angularVel,
            Mul(dt * m_mainSteeringAngle * m_data->m_extraTorqueFactor, MulR(params.m_chassis.m_rotation, local)));
  }
  params.m_chassisAtLastIntegration = params.m_chassis;

  // 5. The solver.
  const hkVehicleStepInfo step{dt, dt > 0.0f ? 1.0f / dt : 0.0f};
  hkVehicleFrictionApplyVehicleFriction(step, m_data->m_frictionDescription, params, m_frictionStatus);

  // 6. The chassis' new velocities.
  chassis->setLinearVelocity(params.m_chassis.m_linearVel);
  // The accumulator started from the velocities after steps 1 and 2 and includes them, so they are
  // replaced, not added to.
  chassis->setAngularVelocity(params.m_chassis.m_angularVel);

  // 7. Movable ground, each change limited.
  const hkReal limit = 10.0f * dt;
  for (int a = 0; a < kAxles; ++a) {
    hkRigidBody* body = groundBody[a];
    if (body == nullptr || body->getMotionType() == hkMotion::MOTION_FIXED) continue;
    if (a > 0 && body == groundBody[0]) continue;
    hkVector4 lin, ang;
    body->getLinearVelocity(lin);
    body->getAngularVelocity(ang);
    // The change is measured from before the wheels' reactions, so those fall under the limit as
    // well; a body that found no room in the list is measured from its present velocity.
    for (int k = 0; k < numTouched; ++k) {
      if (touched[k] != body) continue;
      lin = touchedLinear[k];
      ang = touchedAngular[k];
    }
    const hkVelocityAccumulator& acc = ground[a];
    auto limited = [&](const hkVector4& from, const hkVector4& to) {
      // Limits each component on its own: with dt 0.02 the limit is 0.2, so a target of 0.5 from
      // rest becomes 0.2.
      return hkVector4(from.m_x + Clamp(to.m_x - from.m_x, -limit, limit),
                       from.m_y + Clamp(to.m_y - from.m_y, -limit, limit),
                       from.m_z + Clamp(to.m_z - from.m_z, -limit, limit), 0.0f);
    };
    body->setLinearVelocity(limited(lin, acc.m_linearVel));
    body->setAngularVelocity(limited(ang, acc.m_angularVel));
  }

  // 8. Slip figures and wheel spin.
  hkVector4 forwardWs;
  getWorldForward(forwardWs);
  chassis->getLinearVelocity(v);
  for (int i = 0; i < n; ++i) {
    const hkVehicleData::WheelComponentParams& wp = m_data->m_wheelParams[i];
    const int a = wp.m_axle;
    if (a < 0 || a >= kAxles) continue;
    WheelInfo& wheel = m_wheelsInfo[i];
    const hkVehicleFrictionStatus::AxisStatus& status = m_frictionStatus.m_axis[a];
    const bool fixedGround = wheel.m_contactBody != nullptr && wheel.m_contactBody->getMotionType() == hkMotion::MOTION_FIXED;
    wheel.m_skidEnergyDensity = fixedGround ? status.m_skid_energy_density : 0.0f;
    wheel.m_sideForce = status.m_side_force;
    wheel.m_sideSlipVelocity = status.m_side_slip_velocity;
    wheel.m_forwardSlipVelocity = status.m_forward_slip_velocity;
    if (m_isFixed[i] != 0) {
      wheel.m_spinVelocity = 0.0f;
      continue;
    }
    // The rim speed is chassis speed plus drive slip less the ground's speed: 10 + 0.2 - 3 = 7.2
    // m/s, which at radius 0.36 is 20 rad/s.
    hkReal along = v.dot3(forwardWs) + wheel.m_forwardSlipVelocity;
    if (params.m_axleParams[a].m_groundObject != nullptr)
      along -= params.m_axleParams[a].m_groundObject->m_linearVel.dot3(forwardWs);
    // The next step's transmission rpm and brake direction are taken from this spin.
    wheel.m_spinVelocity = wp.m_radius > 0.0f ? along / wp.m_radius : 0.0f;
    wheel.m_spinAngle += wheel.m_spinVelocity * dt;
  }
}

void hkVehicleInstance::applyAction(const hkStepInfo& stepInfo) {
  if (!m_initialised) return;
  const int n = getNumWheels();
  hkThreadMemory& memory = hkThreadMemory::getInstance();
  hkVehicleStepScratch scratch;
  // This memory works as a stack, so the blocks must be given back in reverse order, as at the
  // end.
  scratch.m_collisionInfo = static_cast<hkVehicleWheelCollide::CollisionDetectionWheelOutput*>(
      memory.allocateStack(static_cast<int>(sizeof(hkVehicleWheelCollide::CollisionDetectionWheelOutput)) * n));
  scratch.m_transmittedTorques = static_cast<hkReal*>(memory.allocateStack(static_cast<int>(sizeof(hkReal)) * n));
  scratch.m_suspensionForces = static_cast<hkReal*>(memory.allocateStack(static_cast<int>(sizeof(hkReal)) * n));
  scratch.m_brakingTorques = static_cast<hkReal*>(memory.allocateStack(static_cast<int>(sizeof(hkReal)) * n));
  // The block is raw memory; without a wheel collider these defaults are what the later stages
  // read.
  for (int i = 0; i < n; ++i) new (&scratch.m_collisionInfo[i]) hkVehicleWheelCollide::CollisionDetectionWheelOutput();
  updateBeforeCollisionDetection();
  if (m_wheelCollide != nullptr) m_wheelCollide->collideWheels(stepInfo.m_deltaTime, this, scratch.m_collisionInfo);
  updateWheelsFromCollision(scratch.m_collisionInfo);
  // Runs before the components, so the axes carry the steering angles of the previous step.
  updateWheelSpinAxes();
  updateComponents(stepInfo, scratch);
  simulateVehicle(stepInfo, scratch);
  memory.deallocateStack(scratch.m_brakingTorques);
  memory.deallocateStack(scratch.m_suspensionForces);
  memory.deallocateStack(scratch.m_transmittedTorques);
  memory.deallocateStack(scratch.m_collisionInfo);
}

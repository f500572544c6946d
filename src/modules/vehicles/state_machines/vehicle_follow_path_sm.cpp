/*
 * Runs a car toward one point as a small state table: a start state passes at once to seeking,
 * which ends in the done state on arrival or goes to a reversing child machine when the brain
 * reports it is stuck. Once that child is gone, control returns through the start state and
 * seeking begins afresh with the same target. While seeking, each update picks one of two ways to
 * move the car: with ground under it, steering, throttle and brake go through the vehicle brain;
 * without ground, velocity and heading are set on the car directly. Target, stop flag and speed
 * rule are members that the seek, arrival and done steps share, so they need setting before the
 * first seek update.
 */
#include "modules/vehicles/state_machines/vehicle_follow_path_sm.h"

#include <algorithm>
#include <cmath>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/driving_attributes.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/vehicles/vehicle_proxy.h"

namespace TULM::Modules {

using StateMachineSys::StateMachine;
using StateMachineSys::StateMachineManager;

namespace {

// Only a WhiteboxCar can report missing ground. Other wheeled vehicles fail the interface query
// and count as supported, so they take the normal driving path.
bool SupportedByGeo(const Vehicles::WheeledVehicle& car) {
  const auto* wb = Framework::_QueryInterface<Vehicles::WhiteboxCar>(
      const_cast<Vehicles::WheeledVehicle*>(&car), Vehicles::WhiteboxCar::kClassId);
  return wb == nullptr || wb->IsSupportedByGeo();
}

}  // namespace

// Safe to call repeatedly, since a table already built returns true at once. The reverse machine's
// table is built first because the reverse state below names it as its child, and a failure there
// stops this build too.
bool VehicleFollowPathStateMachine::BuildStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (IsStateTableBuilt(kTableName)) return true;
  if (!VehicleReverseStateMachine::BuildStateTable()) return false;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* seek = builder.AddState("seekToTarget", -1);
  Framework::SMBuilderState* reverse = builder.AddState("reverse", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (init == nullptr || seek == nullptr || reverse == nullptr || done == nullptr) return false;
  init->AddTransition("seekToTarget", kTestAlways);
  seek->AddEnterMessage(kMsgEnterSeek);
  seek->AddUpdateMessage(kMsgSeekUpdate);
  seek->AddTransition("done", kTestArrived);
  seek->AddTransition("reverse", kTestStuck);
  reverse->AddChild(VehicleReverseStateMachine::kTableName, true);
  reverse->AddTransition("init", StateMachineSys::kTestNoChildren);
  done->AddEnterMessage(kMsgEnterDone);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_VehicleFollowPathStateMachine_FactoryFn, kTableName);
}

StateMachine* VehicleFollowPathStateMachine::S_VehicleFollowPathStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new VehicleFollowPathStateMachine(tableId, params);
}

// The ID check makes the downcast valid. The reversing child gets the same target, so it knows
// which point the car is trying to reach.
void VehicleFollowPathStateMachine::InitializeChild(StateMachine& child) {
  if (child.GetStateMachineID() == VehicleReverseStateMachine::kStateMachineID)
    static_cast<VehicleReverseStateMachine&>(child).m_DesiredTarget = m_FinalTargetPos;
}

bool VehicleFollowPathStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                       std::uint32_t actorFlags, std::uint32_t messageId,
                                                       const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgEnterSeek:
      LogStep("drives to its point");
      m_PathSMFlags |= kFlagSeeking;
      return true;
    case kMsgSeekUpdate:
      SeekToTargetUpdate(dt);
      return true;
    case kMsgEnterDone:
      LogStep("reaches its point");
      EnterDone();
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool VehicleFollowPathStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                                    std::uint32_t transitionId,
                                                    const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestAlways:
      return true;
    case kTestArrived:
      return HasArrived();
    case kTestStuck:
      return m_pVehicleBrain != nullptr && m_pVehicleBrain->IsStuck();
    default:
      return VehicleAiStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

// Measures from the front bumper and ignores height, so a car above or below the point still
// arrives. The threshold is a squared distance: the default 4.0 means closer than 2 units. Without
// a brain or proxy the car never counts as arrived.
bool VehicleFollowPathStateMachine::HasArrived() {
  VehicleProxy* proxy = m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetProxy() : nullptr;
  if (proxy == nullptr) return false;
  const ZwV3d bumper = proxy->GetFrontBumperPosition();
  const float dx = m_FinalTargetPos.x - bumper.x, dz = m_FinalTargetPos.z - bumper.z;
  return dx * dx + dz * dz < m_PositionReachedThresholdSq;
}

// Only VSRT_SPECIFIED_SPEED uses the stored speed. Other types scale kDefaultSpeed by the driver's
// speed limit fraction; a fraction of 0.5 gives about 10.06.
float VehicleFollowPathStateMachine::DesiredSpeed() const {
  if (m_SpeedRegulationType == VSRT_SPECIFIED_SPEED) return m_SpecifiedSpeed;
  const DrivingAttributes* attributes =
      m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetDrivingAttributes() : nullptr;
  return kDefaultSpeed * SpeedLimitFractionOf(attributes);
}

void VehicleFollowPathStateMachine::SeekToTargetUpdate(float dt) {
  VehicleBrain* brain = m_pVehicleBrain;
  Vehicles::WheeledVehicle* car = GetVehicle();
  if (brain == nullptr || car == nullptr) return;
  const float desired = DesiredSpeed();
  // This branch returns before any brain control is set, so the brain keeps its earlier steering,
  // throttle and brake values while the car is moved directly.
  if (!SupportedByGeo(*car)) {
    CalculateControlsWithoutGeo(*car, dt, desired);
    return;
  }
  const auto* wb = Framework::_QueryInterface<Vehicles::WhiteboxCar>(car, Vehicles::WhiteboxCar::kClassId);
  brain->SetSteering(wb != nullptr ? CalculateSteering(*wb) : 0.0f);
  brain->SetHandbrake(false);
  const ZwV3d p = car->GetPosition();
  const float dx = m_FinalTargetPos.x - p.x, dy = m_FinalTargetPos.y - p.y, dz = m_FinalTargetPos.z - p.z;
  const float stop = car->GetStoppingDistanceGU();
  // Compares squares to avoid a root, and includes height, unlike the arrival test. With a
  // stopping distance of 5 and offsets of 3, 0 and 4, 25 >= 25 holds and full braking starts.
  if ((m_PathSMFlags & kFlagStopAtTarget) != 0 && stop * stop >= dx * dx + dy * dy + dz * dz) {
    brain->SetAcceleration(0.0f);
    brain->SetBraking(1.0f);
    return;
  }
  const float speed = car->GetSpeedGUPS();
  float accel = 1.0f, brake = 0.0f;
  if (speed > desired) {
    // Braking grows with the excess speed, and throttle fades to zero over the last kEaseBelow
    // before the desired speed. At a desired 20.12, a speed of 19.0 gives about half throttle and
    // 31.3 gives half brake.
    brake = std::min((speed - desired) / kFullBrakeOver, 1.0f);
  } else if (speed > desired - kEaseBelow) {
    accel = (desired - speed) / kEaseBelow;
  }
  brain->SetAcceleration(accel);
  brain->SetBraking(brake);
}

float VehicleFollowPathStateMachine::CalculateSteering(const Vehicles::WhiteboxCar& car) const {
  float steering = 0.0f, angle = 0.0f;
  car.CalculateSteering(m_FinalTargetPos, steering, angle);
  const float mph = car.GetSpeedMPH();
  // Softens steering at speed by the squared ratio, which is 1 at 40 mph and so causes no jump
  // there. At 80 mph a quarter of the steering remains.
  if (mph > 40.0f) steering *= (40.0f / mph) * (40.0f / mph);
  return steering;
}

void VehicleFollowPathStateMachine::CalculateControlsWithoutGeo(Vehicles::WheeledVehicle& car, float dt,
                                                                float speed) const {
  const ZwV3d p = car.GetPosition();
  ZwV3d v{m_FinalTargetPos.x - p.x, m_FinalTargetPos.y - p.y, m_FinalTargetPos.z - p.z};
  const float d2 = v.x * v.x + v.y * v.y + v.z * v.z;
  const float len = std::sqrt(d2);
  // Scales the offset to the wanted speed. A car exactly on the point has zero length, so the
  // division is skipped and the velocity stays zero.
  if (len > 0.0f) v = ZwV3d{v.x / len * speed, v.y / len * speed, v.z / len * speed};
  if ((v.x * v.x + v.y * v.y + v.z * v.z) * dt * dt >= d2)
    v = ZwV3d{m_FinalTargetPos.x - p.x, m_FinalTargetPos.y - p.y, m_FinalTargetPos.z - p.z};
  car.SetHeadingToDirection(v);
  car.SetLinearVelocity(v);
}

void VehicleFollowPathStateMachine::EnterDone() {
  VehicleBrain* brain = m_pVehicleBrain;
  Vehicles::WheeledVehicle* car = GetVehicle();
  // Arrival ignored height, so a car without ground is set to the target's height here, keeping
  // its own x and z.
  if (car != nullptr && !SupportedByGeo(*car)) {
    const ZwV3d p = car->GetPosition();
    car->SetPosition(ZwV3d{p.x, m_FinalTargetPos.y, p.z});
    if (car->GetHavokVehicleMode() == Vehicles::LINEAR_HAVOK_VEHICLE_MODE)
      car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 0.0f});
  }
  if (brain == nullptr) return;
  brain->SetSteering(0.0f);
  brain->SetAcceleration(0.0f);
  // Without the stop flag the brake keeps the value from the last seek update, and the car may
  // roll on past the point.
  if ((m_PathSMFlags & kFlagStopAtTarget) != 0) brain->SetBraking(1.0f);
}

}  // namespace TULM::Modules

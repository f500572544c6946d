#include "modules/vehicles/state_machines/civilian_vehicle_sm.h"

#include <cmath>
#include <cstdio>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/trafficcontrol/road_log.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "physics/default_raycast_wheel_collide.h"

namespace TULM::Modules {

using StateMachineSys::StateMachine;
using StateMachineSys::StateMachineManager;

CivilianVehicleStateMachine::CivilianVehicleStateMachine(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params)
    : VehicleAiStateMachine(tableId, params) {
  Vehicles::WheeledVehicle* car = m_pVehicleProxy != nullptr ? m_pVehicleProxy->GetVehicle() : nullptr;
  m_pAICar = Framework::_QueryInterface<Vehicles::AICarBehavior>(car, Vehicles::AICarBehavior::kClassId);
}

bool CivilianVehicleStateMachine::BuildStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (IsStateTableBuilt(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* follow = builder.AddState("followGraph", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (follow == nullptr || done == nullptr) return false;
  follow->AddUpdateMessage(kMsgDrive);
  follow->AddTransition("done", kTestNotCivilian);
  done->AddEnterMessage(kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_CivilianVehicleStateMachine_FactoryFn, kTableName);
}

StateMachine* CivilianVehicleStateMachine::S_CivilianVehicleStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new CivilianVehicleStateMachine(tableId, params);
}

bool CivilianVehicleStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                     std::uint32_t actorFlags, std::uint32_t messageId,
                                                     const StateMachineSys::StateMessageData* data) {
  if (messageId == kMsgDrive) {
    Drive(dt);
    return true;
  }
  if (messageId == kMsgTerminate) {
    Terminate();
    return true;
  }
  return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
}

bool CivilianVehicleStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                                  std::uint32_t transitionId,
                                                  const StateMachineSys::TransitionData* data) {
  if (transitionId == kTestNotCivilian)
    return m_pVehicleBrain == nullptr || m_pVehicleBrain->GetBrainType() != CIVILIAN_BRAIN;
  return VehicleAiStateMachine::CheckTransition(context, dt, transitionId, data);
}

void CivilianVehicleStateMachine::Drive(float dt) {
  Vehicles::AICarBehavior* car = m_pAICar.Get();
  if (car == nullptr) return;
  car->UpdateDriving(dt);
  if (RoadLog::IsEnabled()) LogManoeuvres(*car);
  if (car->m_pAIDriver == nullptr || m_pVehicleBrain == nullptr) return;
  const Vehicles::DefaultWheeledDriverInput* input = car->m_pAIDriver->m_vehicle.GetInput();
  if (input == nullptr) return;
  m_pVehicleBrain->SetSteering(input->getSteeringWheelInput());
  m_pVehicleBrain->SetBraking(input->getBrakePedalInput());
  m_pVehicleBrain->SetAcceleration(input->getAcceleratorPedalInput());
  m_pVehicleBrain->SetHandbrake(input->getHandbrakeOn());
  m_pVehicleBrain->SetReversing(input->getTryingToReverse());
}

void CivilianVehicleStateMachine::LogManoeuvres(const Vehicles::AICarBehavior& car) {
  using Car = Vehicles::AICarBehavior;
  // A stop is a fall below 0.5 mph after the car has driven; it pulls away
  // again above 3 mph, so a car creeping up in a queue logs one stop.
  constexpr float kStoppedMph = 0.5f, kMovingMph = 3.0f;
  const std::uint32_t flags = car.m_Flags;
  const float mph = std::fabs(car.GetSpeedGUPS()) / Car::kMphToGups;
  // Going round and turning on the road both reverse first: going round
  // sets the avoidance clock too. A turn that needs another reversing
  // phase raises the three-point turn flag.
  const bool avoiding = car.m_AvoidObstacleTimer > 0.0f, reversing = car.m_ReverseTimer > 0.0f;
  if (reversing && !m_LoggedReversing) {
    m_LoggedAvoiding = avoiding;
    LogStep(avoiding ? "goes round an obstacle" : "starts a three-point turn");
  } else if (!reversing && m_LoggedReversing) {
    LogStep(m_LoggedAvoiding ? "is round the obstacle" : "ends its three-point turn");
  }
  // Going round ends when the car has passed (its avoidance clock stops) and
  // steers back to its own lane.
  if (!avoiding && m_LoggedAvoidanceRuns) LogStep("is back in its lane after going round");
  m_LoggedAvoidanceRuns = avoiding;
  if ((flags & Car::FLAG_THREE_POINT_TURN) != 0 && (m_LoggedFlags & Car::FLAG_THREE_POINT_TURN) == 0)
    LogStep("reverses again in its three-point turn");
  m_LoggedReversing = reversing;
  // A hailed taxi: the fare's pull-over is scheduled, then the car stands
  // at the kerb while its clock runs.
  if ((flags & Car::FLAG_PULLING_OVER_FOR_FARE) != 0 && (m_LoggedFlags & Car::FLAG_PULLING_OVER_FOR_FARE) == 0)
    LogStep("is hailed by a fare");
  const bool atKerb = car.m_PullOverTimer > 0.0f;
  if (atKerb && !m_LoggedAtKerb) LogStep("pulls over to the kerb");
  m_LoggedAtKerb = atKerb;
  // A moving car braking for a light still green that will not stay green
  // long enough to cross: once each time it comes to a light.
  if ((flags & Car::FLAG_APPROACHING_LIGHT) == 0) {
    m_LoggedShortGreen = false;
  } else if (!m_LoggedShortGreen && mph >= kStoppedMph) {
    float timeLeft = 0.0f, timeToCross = 0.0f;
    car.GetLightTimes(timeLeft, timeToCross);
    if (timeLeft > 0.0f && timeLeft < timeToCross) {
      char what[96];
      std::snprintf(what, sizeof what, "brakes for a green light with %.1f s left, %.1f s to cross", timeLeft,
                    timeToCross);
      LogStep(what);
      m_LoggedShortGreen = true;
    }
  }
  // Braking into a turn of more than 8 degrees above the turn speed of
  // 10 mph, with no control, kerb or obstacle to stop for: once a turn.
  constexpr float kTurnDegrees = 8.0f, kTurnMph = 10.0f;
  const float turnDegrees = std::fabs(car.m_TurnAngle) * 57.29578f;
  const bool turning = car.m_TurnStatus != Car::TURN_STATUS_Unknown && turnDegrees > kTurnDegrees;
  if (!turning) {
    m_LoggedTurnSlowing = false;
  } else if (!m_LoggedTurnSlowing && mph > kTurnMph && car.m_BlockedTimer < 0.0f && car.m_PullOverTimer == 0.0f &&
             (flags & (Car::FLAG_APPROACHING_LIGHT | Car::FLAG_APPROACHING_STOP_SIGN | Car::FLAG_OBSTACLE_AHEAD)) == 0 &&
             car.m_pAIDriver != nullptr) {
    const Vehicles::DefaultWheeledDriverInput* input = car.m_pAIDriver->m_vehicle.GetInput();
    if (input != nullptr && input->getBrakePedalInput() > 0.0f) {
      char what[96];
      std::snprintf(what, sizeof what, "slows for a turn of %.0f degrees", turnDegrees);
      LogStep(what);
      m_LoggedTurnSlowing = true;
    }
  }
  // Turns at a stop sign: past its wait, a car held by another whose turn
  // it is names him once; leaving, it tells how long it stood there.
  const float stopSignClock = car.m_StopSignTimer;
  if (stopSignClock >= 0.0f) {
    Car* waitFor = nullptr;
    if (!m_LoggedStopSignWait && stopSignClock > Car::kStopSignWait && !car.CheckStopSignStatus(&waitFor) &&
        waitFor != nullptr) {
      char what[64];
      std::snprintf(what, sizeof what, "waits at the stop sign for car %08x", waitFor->GetUID());
      LogStep(what);
      m_LoggedStopSignWait = true;
    }
  } else {
    // Pulling away (the clock between -4 and 0), not put back to idle: the
    // clock went on from the wait to minus this frame's time.
    if (m_LoggedStopSignClock >= 0.0f && stopSignClock > Car::kStopSignIdle) {
      char what[64];
      std::snprintf(what, sizeof what, "takes its turn at the stop sign after %.1f s",
                    m_LoggedStopSignClock - stopSignClock);
      LogStep(what);
    }
    m_LoggedStopSignWait = false;
  }
  m_LoggedStopSignClock = stopSignClock;
  const int lane = car.GetCurrentLane();
  if (m_LoggedLane >= 0 && lane != m_LoggedLane) {
    char what[64];
    std::snprintf(what, sizeof what, "changes from lane %d to lane %d", m_LoggedLane, lane);
    LogStep(what);
  }
  m_LoggedLane = lane;
  // Why the car stands: at the kerb (pulled over), for a car reversing
  // ahead, at a control, else behind whatever its look-ahead found.
  if (m_StoppedFor == nullptr && m_HasMoved && mph < kStoppedMph) {
    static constexpr StopReason kKerb{"stops at the kerb", "pulls away from the kerb"},
        kReversingCar{"stops short of a reversing car", "pulls away after stopping for a reversing car"},
        kStopSign{"stops at the stop sign", "pulls away after stopping for the stop sign"},
        kRedLight{"stops at the red light", "pulls away after stopping for the red light"},
        kObstacle{"stops behind an obstacle", "pulls away after stopping for an obstacle"};
    if (atKerb)
      m_StoppedFor = &kKerb;
    else if (car.m_ReverseMessageReceivedTimer > 0.0f)
      m_StoppedFor = &kReversingCar;
    else if ((flags & Car::FLAG_APPROACHING_STOP_SIGN) != 0)
      m_StoppedFor = &kStopSign;
    else if ((flags & Car::FLAG_APPROACHING_LIGHT) != 0)
      m_StoppedFor = &kRedLight;
    else
      m_StoppedFor = &kObstacle;
    LogStep(m_StoppedFor->stops);
  } else if (mph > kMovingMph) {
    if (m_StoppedFor != nullptr) LogStep(m_StoppedFor->pullsAway);
    m_StoppedFor = nullptr;
    m_HasMoved = true;
  }
  m_LoggedFlags = flags;
}

}  // namespace TULM::Modules

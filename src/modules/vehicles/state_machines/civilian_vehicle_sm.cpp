#include "modules/vehicles/state_machines/civilian_vehicle_sm.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/vehicle_brain.h"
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
  if (car->m_pAIDriver == nullptr || m_pVehicleBrain == nullptr) return;
  const Vehicles::DefaultWheeledDriverInput* input = car->m_pAIDriver->m_vehicle.GetInput();
  if (input == nullptr) return;
  m_pVehicleBrain->SetSteering(input->getSteeringWheelInput());
  m_pVehicleBrain->SetBraking(input->getBrakePedalInput());
  m_pVehicleBrain->SetAcceleration(input->getAcceleratorPedalInput());
  m_pVehicleBrain->SetHandbrake(input->getHandbrakeOn());
  m_pVehicleBrain->SetReversing(input->getTryingToReverse());
}

}  // namespace TULM::Modules

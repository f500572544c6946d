/*
 * Shared base for the vehicle AI state machines, plus the machine that backs a car up until it is
 * lined up with a target. The base constructor takes the brain from the spawn parameters and
 * fetches proxy, driving attributes and car through it; a child started by SpawnChild gets the
 * same brain. Machines act on the car by writing steering, pedals, hand brake and reverse wish to
 * that brain. The reversing machine rewrites these controls on each update, and its table leaves
 * the state when the manoeuvre reports itself finished or its time runs out.
 */
#include "modules/vehicles/state_machines/vehicle_ai_state_machine.h"

#include <cmath>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

void VehicleAiStateMachine::LogStep(const char* what) const {
  const Vehicles::WhiteboxCar* car = m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetAttachedCar() : nullptr;
  if (car == nullptr) return;
  const ZwV3d p = car->GetPosition();
  Vehicles::WhiteboxCar::ReportChannel().Print("Vehicles: car %08x: %s at (%.1f, %.1f), %.1f mph\n",
                                               const_cast<Vehicles::WhiteboxCar*>(car)->GetUID(), what, p.x, p.z,
                                               car->GetSpeedMPH());
}

using StateMachineSys::StateMachine;
using StateMachineSys::StateMachineManager;

// False as well when there is no manager. The BuildStateTable methods ask this first, so building
// a table a second time succeeds without registering it again.
bool IsStateTableBuilt(const char* name) {
  const StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  return manager != nullptr &&
         manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(name)) != nullptr;
}

VehicleAiStateMachine::VehicleAiStateMachine(std::uint32_t tableId,
                                             StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  // The tag is what makes the downcast below valid: parameters of another kind carry no brain, so
  // they are left alone and the methods here have to cope with a null brain.
  if (params == nullptr || params->m_classID != kParamsTag) return;
  m_pVehicleBrain = static_cast<VehicleAiStateMachineParams*>(params)->m_pVehicleBrain;
  if (m_pVehicleBrain == nullptr) return;
  m_pVehicleProxy = m_pVehicleBrain->GetProxy();
  m_pDrivingAttributes = m_pVehicleBrain->GetDrivingAttributes();
  m_pVehicle = m_pVehicleBrain->GetAttachedCar();
}

Vehicles::WheeledVehicle* VehicleAiStateMachine::GetVehicle() const {
  return m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetAttachedCar() : nullptr;
}

// Being stuck settles the test before the proxy is asked for obstacles. Of the obstacle results
// only touching counts; one that is merely near does not fire the transition.
bool VehicleAiStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                            std::uint32_t transitionId,
                                            const StateMachineSys::TransitionData* data) {
  if (transitionId == kTestStuckOrBlocked) {
    if (m_pVehicleBrain == nullptr) return false;
    if (m_pVehicleBrain->IsStuck()) return true;
    VehicleProxy* proxy = m_pVehicleBrain->GetProxy();
    return proxy != nullptr && proxy->CheckForObstacles() == VehicleProxy::kObstacleTouching;
  }
  return InterruptableStateMachine::CheckTransition(context, dt, transitionId, data);
}

StateMachine* VehicleAiStateMachine::SpawnChild(StateMachineSys::Context context, float dt,
                                                std::uint32_t tableId) {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  VehicleAiStateMachineParams params;
  // The constructor compares this tag, so without it the child would start with no brain.
  params.m_classID = kParamsTag;
  params.m_pAnimated = m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetAttachedCar() : nullptr;
  params.m_pVehicleBrain = m_pVehicleBrain;
  StateMachine* child =
      manager != nullptr ? manager->CreateStateMachineFromTableID(tableId, &params) : nullptr;
  if (child == nullptr) {
    StateMachineManager::ReportChannel().Print("VehicleAiStateMachine: no machine for table 0x%08X\n",
                                               tableId);
    return nullptr;
  }
  InitializeChild(*child);
  AddChild(context, dt, child);
  return child;
}

// --- reversing ---

VehicleReverseStateMachine::~VehicleReverseStateMachine() {
  // ReverseUpdate raises the reverse wish on each update, so it has to be dropped here however the
  // machine ends, or the car would go on trying to back up. Pedals and steering keep their last
  // values.
  if (m_pVehicleBrain != nullptr && m_pVehicleBrain->GetAttachedCar() != nullptr)
    m_pVehicleBrain->SetReversing(false);
}

bool VehicleReverseStateMachine::BuildStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (IsStateTableBuilt(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* reverse = builder.AddState("reverse", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (reverse == nullptr || done == nullptr) return false;
  reverse->AddUpdateMessage(kMsgReverseUpdate);
  reverse->AddTransition("done", kTestDone);
  // The way out for a car that never lines up or never comes to rest, since m_Done then stays 0.
  reverse->AddFloatTransition("done", StateMachineSys::kTestTimeInStateAbove, kMaxReverseTime, 4);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_VehicleReverseStateMachine_FactoryFn, kTableName);
}

StateMachine* VehicleReverseStateMachine::S_VehicleReverseStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new VehicleReverseStateMachine(tableId, params);
}

bool VehicleReverseStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                    std::uint32_t actorFlags, std::uint32_t messageId,
                                                    const StateMachineSys::StateMessageData* data) {
  if (messageId == kMsgReverseUpdate) {
    ReverseUpdate(GetTimeInCurrentState());
    return true;
  }
  return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
}

bool VehicleReverseStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                                 std::uint32_t transitionId,
                                                 const StateMachineSys::TransitionData* data) {
  if (transitionId == kTestDone) return m_Done != 0;
  // Goes straight to the root class, past the handling in the classes between.
  if (transitionId == StateMachineSys::kTestTimeInStateAbove)
    return StateMachine::CheckTransition(context, dt, transitionId, data);
  return VehicleAiStateMachine::CheckTransition(context, dt, transitionId, data);
}

void VehicleReverseStateMachine::ReverseUpdate(float t) {
  VehicleBrain* brain = m_pVehicleBrain;
  VehicleProxy* proxy = brain != nullptr ? brain->GetProxy() : nullptr;
  if (brain == nullptr || proxy == nullptr) return;
  const float s = proxy->CalculateSteeringControl(m_DesiredTarget);
  // Negated because the same wheel angle swings a car's heading the other way when it rolls
  // backwards.
  brain->SetSteering(-s);
  brain->SetHandbrake(false);
  brain->SetReversing(true);
  const float a = std::fabs(s);
  if (a < 0.1f && t > 0.82500005f) {
    brain->SetAcceleration(0.0f);
    brain->SetBraking(1.0f);
    const Vehicles::WheeledVehicle* car = GetVehicle();
    // Finished only once nearly at rest, in either direction; this full-braking branch is the only
    // one that can set m_Done.
    if (car != nullptr && std::fabs(car->GetSpeedGUPS()) < 0.3f) m_Done = 1;
  } else if (t > 1.6500001f || (t > 1.25f && a < 0.15f)) {
    brain->SetAcceleration(0.0f);
    brain->SetBraking(0.5f);
  } else {
    brain->SetAcceleration(1.0f);
    brain->SetBraking(0.0f);
  }
}

}  // namespace TULM::Modules

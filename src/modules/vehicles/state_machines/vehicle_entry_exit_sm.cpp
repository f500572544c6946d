#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/player/vehicle/player_vehicle_sm.h"

namespace TULM::Vehicles {

namespace {

constexpr int kBehaviorInVehicle = 3;

StateMachineSys::StateMachine* MakeEntry(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new VehicleEntrySM(tableId, params);
}
StateMachineSys::StateMachine* MakeExit(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new VehicleExitSM(tableId, params);
}

// One state that does its work on entry and ends the machine.
void BuildOneShot(const char* table, std::uint32_t id, std::uint32_t message, StateMachineSys::StateMachineFactoryFn fn,
                  const char* className) {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr ||
      manager->GetStateTableFromID(StateMachineSys::StateMachineManager::GetStateTableIDFromName(table)) != nullptr)
    return;
  Framework::SMBuilder b(table, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* s = b.AddState("run", -1);
  if (s == nullptr) return;
  s->AddEnterMessage(message);
  s->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(id, fn, className);
}

}  // namespace

void VehicleEntrySM::BuildStateMachine() { BuildOneShot(kTableName, kStateMachineID, kMsgSeat, &MakeEntry, "VehicleEntrySM"); }
void VehicleExitSM::BuildStateMachine() { BuildOneShot(kTableName, kStateMachineID, kMsgRelease, &MakeExit, "VehicleExitSM"); }

void VehicleEntrySM::SetEntryParameters(WhiteboxCar* car, Modules::Sentient* sentient, std::uint32_t flags) {
  m_pCar = car;
  m_pSentient = sentient;
  m_flags = flags;
}

bool VehicleEntrySM::DetermineEntryLocator(Modules::Sentient* sentient, WhiteboxCar* car) {
  if (sentient == nullptr || car == nullptr) return false;
  sentient->m_vehicleDoorLocator = Modules::VehicleLocator{};
  // The entry locator nearest the character.
  BaseVehicle::VehicleLocator locator;
  float best = 0.0f;
  bool found = false;
  for (bool more = car->GetFirstEntryLocator(locator); more; more = car->GetNextEntryLocator(locator)) {
    ZwV3d door = car->GetPosition();
    car->GetWorldBonePos(door, locator.m_BoneInfo);
    const float d = ZwV3dDistanceBetweenSq(sentient->GetPosition(), door);
    if (found && d >= best) continue;
    found = true;
    best = d;
    sentient->m_vehicleDoorLocator.m_LocatorID = locator.m_LocatorID;
    sentient->m_vehicleDoorLocator.m_BoneInfo = locator.m_BoneInfo;
  }
  return found;
}

bool VehicleEntrySM::IsEntryBlocked(const Modules::VehicleLocator&, Modules::Sentient* sentient, WhiteboxCar* car) {
  return sentient == nullptr || car == nullptr;
}

bool VehicleEntrySM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (messageId != kMsgSeat) return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  WhiteboxCar* car = m_pCar.Get();
  Modules::Sentient* s = m_pSentient.Get();
  if (car == nullptr || s == nullptr) return true;
  BaseVehicle::VehicleLocator door, seat;
  if (!car->GetFirstEntryLocator(door)) return true;
  const bool driver = (m_flags & FLAG_IS_PLAYER) != 0 || s->m_vehicleSeatPreference == Modules::SEAT_DRIVER;
  if (!car->EnterVehicle(*s, driver, door, seat)) return true;
  s->SetVehicle(car);
  s->SetBehaviorFlag(kBehaviorInVehicle, true);
  return true;
}

void VehicleExitSM::SetExitParameters(WhiteboxCar* car, Modules::Sentient* sentient, std::uint32_t flags) {
  m_pCar = car;
  m_pSentient = sentient;
  m_flags = flags;
}

bool VehicleExitSM::IsExitBlocked(const Modules::VehicleLocator&, Modules::Sentient* sentient, WhiteboxCar* car) {
  return sentient == nullptr || car == nullptr;
}

bool VehicleExitSM::AreBothExitsBlocked(Modules::Sentient* sentient, WhiteboxCar* car) {
  return sentient == nullptr || car == nullptr;
}

bool VehicleExitSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                       std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (messageId != kMsgRelease) return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (Modules::Sentient* s = m_pSentient.Get()) Modules::PlayerVehicleSM::InstantExitVehicle(s);
  return true;
}

}  // namespace TULM::Vehicles

/*
 * Runs the AI of one attached car: it picks a state machine by brain type, follows a target and
 * turns the wanted throttle, brake and steering into driver input. AttachToCar must come first,
 * since it makes the proxy and finds the driver that later steps rely on. Each frame then has
 * three passes in order: the proxy and target, the machine tree, and the final controls. A
 * scripted sequence replaces the tree's machine for its duration, and the flags and two sequence
 * pointers track it. Events about the first player set the target and pause the passes while the
 * player is in the brain's own car.
 */
#include "modules/vehicles/vehicle_brain.h"

#include <algorithm>
#include <cmath>

#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/rail_shooter_sm.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/vehicles/driving_attributes.h"
#include "modules/vehicles/state_machines/civilian_vehicle_sm.h"
#include "modules/chasemanager/vehicle_chase_offset_sm.h"
#include "modules/vehicles/state_machines/vehicle_scripted_sequence_sm.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "modules/vehicles/vehicle_scripted_sequence.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_wheeled_vehicle.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachine;
using StateMachineSys::StateMachineManager;
using Vehicles::WhiteboxCar;

constexpr float kDegToRad = 0.017453292f;

// An id that is already set is left alone, so a repeated call registers nothing new.
void RegisterId(PXD::CEventId& id, const char* name) {
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, name);
}

StateMachineSys::Context SimTimeContext() {
  return static_cast<StateMachineSys::Context>(Time::g_simTimeElapsedMSec);
}

bool IsPoliceCar(const WhiteboxCar& car) { return car.m_ControllingFamily == FAMILY_TYPE_LAW; }

bool IsChaseCar(const WhiteboxCar& car) {
  return (car.m_VehicleFlags & WhiteboxCar::kVehicleFlagChaseCar) != 0;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

VehicleBrain::VehicleBrain(const PXD::CAttributePacket& packet) : IVehicleBrain(packet) {
  RegisterId(m_iMsgPostSpawnInitialize, "iMsgPostSpawnInitialize");
  m_iMsgEnterVehicleEvent = Vehicles::WhiteboxCarMessages::iMsgEnterVehicleEvent;
  m_iMsgExitVehicleEvent = Vehicles::WhiteboxCarMessages::iMsgExitVehicleEvent;
  LinkMsg(m_iMsgPostSpawnInitialize);
  // The two occupancy ids are copied from the car's messages and may still be null here, so each
  // is linked only when set. The destructor repeats the same tests to match.
  if (!m_iMsgEnterVehicleEvent.IsNull()) LinkMsg(m_iMsgEnterVehicleEvent);
  if (!m_iMsgExitVehicleEvent.IsNull()) LinkMsg(m_iMsgExitVehicleEvent);
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr()) {
    services->AddBase(QuillmoorBaseServices::kVehicleBrains, *this);
    // Records that the brain really joined the service list, so the destructor removes it only in
    // that case.
    m_registered = true;
  }
}

VehicleBrain::~VehicleBrain() {
  if (m_registered)
    if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
      services->RemoveBase(QuillmoorBaseServices::kVehicleBrains, *this);
  if (!m_iMsgPostSpawnInitialize.IsNull()) UnLinkMsg(m_iMsgPostSpawnInitialize);
  if (!m_iMsgEnterVehicleEvent.IsNull()) UnLinkMsg(m_iMsgEnterVehicleEvent);
  if (!m_iMsgExitVehicleEvent.IsNull()) UnLinkMsg(m_iMsgExitVehicleEvent);
  // Leaving the chase type switches off the siren and clears the car's siren flag through
  // SetBrainSiren. It has to happen while the car is still attached, and false keeps a new machine
  // from starting during destruction.
  if (m_eBrainType == CHASEOFFSET_BRAIN) SetBrainType(CIVILIAN_BRAIN, false);
  // The chase manager may still count the player as sitting in a police chase car, so that state
  // is withdrawn before the car pointer is dropped.
  if (HasFlag(BRAIN_FLAG_PLAYER_IN_VEHICLE))
    if (const WhiteboxCar* car = GetAttachedCar())
      if (IsPoliceCar(*car))
        if (ChaseManager* chase = PlayersChaseManager()) chase->SetPlayerInPoliceChaseCar(false);
  UnInit();
  m_pTargetEntity = nullptr;
  m_pAttachedVehicle = nullptr;
}

PXD::CAttributeHandler* VehicleBrain::MakeNew(const PXD::CAttributePacket& packet) {
  return new VehicleBrain(packet);
}

void VehicleBrain::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_AttributesGUID = it->GetAs_PXDGUID();
        break;
      case 1:
        m_eBrainType = static_cast<BrainType>(it->GetAs_s32());
        break;
      case 2:
        m_TargetVehicle_GUID = it->GetAs_PXDGUID();
        break;
      case 3:
        SetFlag(BRAIN_FLAG_TELEPORT_ENABLED, it->GetAs_s32() != 0);
        break;
      case 4:
        // The attribute is given in degrees and kept in radians: 90 becomes about 1.571.
        m_firingArc = it->GetAs_f32() * kDegToRad;
        break;
      case 5:
        m_chaseOffsetMoveRate = it->GetAs_f32();
        break;
      case 6:
        m_chaseOffsetMoveMax = it->GetAs_f32();
        break;
      case 7:
        m_chaseOffsetTransitionTime = it->GetAs_f32();
        break;
      case 9:
        SetFlag(BRAIN_FLAG_ATTRIBUTE_9, it->GetAs_s32() != 0);
        break;
      case 10: {
        ZwMatrix m;
        it->GetCommandData(m);
        // The waypoint arrives as a whole matrix, of which only the position is kept.
        m_Waypoint = m.pos;
        break;
      }
      case 11:
        SetFlag(BRAIN_FLAG_FORCE_REAR_SHOOTER, it->GetAs_s32() != 0);
        break;
      case 12:
        SetFlag(BRAIN_FLAG_NO_REAR_SHOOTER, it->GetAs_s32() != 0);
        break;
      default:
        break;
    }
  }
}

// The result travels as a void pointer, so each case must first cast to the exact type its id
// stands for; base parts of one object can lie at different addresses. Ids for the proxy, driving
// attributes and car give false while there is none.
bool VehicleBrain::QueryInterface(std::uint32_t interfaceId, void*& out) {
  out = nullptr;
  switch (interfaceId) {
    case kClassId:
      out = this;
      return true;
    case kIVehicleBrainId:
      out = static_cast<Vehicles::IVehicleBrain*>(this);
      return true;
    case kScriptedSequenceTargetId:
      out = static_cast<IScriptedSequenceTarget*>(this);
      return true;
    case kVehicleProxyId:
      out = m_pVehicleProxy;
      return out != nullptr;
    case DrivingAttributes::kClassId:
      out = m_pDrivingAttributes;
      return out != nullptr;
    case kBaseVehicleId:
      out = GetAttachedCar() != nullptr ? static_cast<Vehicles::BaseVehicle*>(GetAttachedCar()) : nullptr;
      return out != nullptr;
    default:
      return false;
  }
}

void VehicleBrain::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  // Links by GUID are resolved here instead of in the constructor, since the other objects need to
  // be findable by then. The target also needs an attached car. The message is unlinked
  // afterwards, so this runs once.
  if (msg.IsMsg(m_iMsgPostSpawnInitialize)) {
    Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    if (m_pDrivingAttributes == nullptr && !m_AttributesGUID.IsClear() && sim != nullptr)
      m_pDrivingAttributes = Framework::_QueryInterface<DrivingAttributes>(sim->FindBase(m_AttributesGUID),
                                                                           DrivingAttributes::kClassId);
    if (m_pTargetEntity.Get() == nullptr && !m_TargetVehicle_GUID.IsClear() && sim != nullptr &&
        GetAttachedCar() != nullptr) {
      auto* target = Framework::_QueryInterface<Framework::Entity>(sim->FindBase(m_TargetVehicle_GUID),
                                                                   Framework::Entity::kClassId);
      if (target != nullptr) SetTargetEntity(target);
    }
    if (HasFlag(BRAIN_FLAG_FORCE_REAR_SHOOTER)) m_CheckShooterTimer = kShooterCheckInterval;
    UnLinkMsg(m_iMsgPostSpawnInitialize);
    return;
  }
  const bool enter = !m_iMsgEnterVehicleEvent.IsNull() && msg.IsMsg(m_iMsgEnterVehicleEvent);
  const bool exit = !m_iMsgExitVehicleEvent.IsNull() && msg.IsMsg(m_iMsgExitVehicleEvent);
  // A message without data, or with data of another type, is dropped before its fields are read.
  if ((!enter && !exit) || msg.pData == nullptr) return;
  const auto* data =
      dynamic_cast<const Vehicles::VehicleOccupancyEventData*>(static_cast<const PXD::IMsgData*>(msg.pData));
  if (data == nullptr) return;
  Player* player = GetFirstPlayer();
  // Only the first player's moves matter; other occupants entering or leaving change nothing.
  if (player == nullptr || data->m_Entity.Get() != static_cast<Framework::Entity*>(player)) return;
  WhiteboxCar* mine = GetAttachedCar();
  Framework::Entity* car = data->m_Vehicle.Get();
  if (enter) {
    if (car == nullptr) return;
    if (mine != nullptr && car == static_cast<Framework::Entity*>(mine)) {
      // While this flag is set PassesRun is false, so the AI passes leave the controls to the
      // player.
      SetFlag(BRAIN_FLAG_PLAYER_IN_VEHICLE, true);
      if (m_eBrainType == CHASEOFFSET_BRAIN && IsPoliceCar(*mine))
        if (ChaseManager* chase = PlayersChaseManager()) chase->SetPlayerInPoliceChaseCar(true);
      return;
    }
    Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    const bool placedTarget =
        sim != nullptr && !m_TargetVehicle_GUID.IsClear() && sim->FindBase(m_TargetVehicle_GUID) != nullptr;
    // A car the player enters becomes the target unless a target was placed by GUID and still
    // resolves.
    if (!placedTarget) SetTargetEntity(car);
    return;
  }
  if (mine == nullptr) return;
  if (car == static_cast<Framework::Entity*>(mine)) {
    SetFlag(BRAIN_FLAG_PLAYER_IN_VEHICLE, false);
    if (m_eBrainType == CHASEOFFSET_BRAIN && IsPoliceCar(*mine))
      if (ChaseManager* chase = PlayersChaseManager()) chase->SetPlayerInPoliceChaseCar(false);
  } else {
    // The player left some other car, so the brain now follows the player on foot.
    SetTargetEntity(player);
  }
}

// --- attaching ---

static_assert(VehicleBrain::kIVehicleBrainId == Vehicles::IVehicleBrain::kInterfaceId);

Vehicles::WhiteboxCar* VehicleBrain::GetAttachedCar() const { return m_pAttachedVehicle.Get(); }
Framework::Entity* VehicleBrain::GetTargetEntity() const { return m_pTargetEntity.Get(); }
Vehicles::BaseVehicle* VehicleBrain::GetAttachedVehicle() { return GetAttachedCar(); }
const Vehicles::BaseVehicle* VehicleBrain::GetAttachedVehicle() const { return GetAttachedCar(); }

// Passing null detaches. A changed car gets a new proxy, because the old one was built for the
// previous car; attaching the same car again keeps the proxy and restarts the machine.
bool VehicleBrain::AttachToCar(Vehicles::BaseVehicle* vehicle) {
  WhiteboxCar* car = Framework::_QueryInterface<WhiteboxCar>(vehicle, WhiteboxCar::kClassId);
  if (car != GetAttachedCar()) {
    delete m_pVehicleProxy;
    m_pVehicleProxy = nullptr;
    m_pAttachedVehicle = car;
  }
  if (car == nullptr) {
    m_pDrivingInterface = nullptr;
    return false;
  }
  m_pDrivingInterface = car->m_pAIDriver;
  car->SetAttachedBrain(this);
  if (m_pVehicleProxy == nullptr) m_pVehicleProxy = new VehicleProxy(car);
  // Sets the chase type before any machine exists, so InitStateMachine below starts the right one
  // straight away instead of starting one and replacing it.
  ReactToOppositionLevel(false);
  InitStateMachine();
  m_pVehicleProxy->ActivatePhantom();
  if (!m_TargetVehicle_GUID.IsClear())
    if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr())
      if (auto* target = Framework::_QueryInterface<Framework::Entity>(sim->FindBase(m_TargetVehicle_GUID),
                                                                       Framework::Entity::kClassId))
        SetTargetEntity(target);
  // The type is already set by now, so this starts no second machine; for a chase car it repeats
  // the light and rear shooter checks.
  ReactToOppositionLevel(true);
  return true;
}

// A missing proxy means there is nothing to undo, so a second call is harmless. The machines go
// first, while the car and proxy still exist. If the car has already vanished, the detach step is
// skipped and the proxy is deleted here.
void VehicleBrain::UnInit() {
  if (m_pVehicleProxy == nullptr) return;
  m_smTree.Clear();
  if (GetAttachedCar() != nullptr) AttachToCar(nullptr);
  delete m_pVehicleProxy;
  m_pVehicleProxy = nullptr;
}

// Null without a driver, so callers test the result before using it.
Vehicles::DefaultWheeledDriverInput* VehicleBrain::GetDriverInput() const {
  return m_pDrivingInterface != nullptr ? m_pDrivingInterface->m_vehicle.GetInput() : nullptr;
}

// --- machines ---

void VehicleBrain::InitStateMachine() {
  // A non-zero result from Clear stops the change here, and no new machine is put in. An empty
  // tree goes straight on.
  if (m_smTree.GetRoot() != nullptr && m_smTree.Clear() != 0) return;
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  WhiteboxCar* car = GetAttachedCar();
  if (manager != nullptr && car != nullptr) {
    VehicleAiStateMachineParams params;
    params.m_classID = VehicleAiStateMachine::kParamsTag;
    params.m_pAnimated = car;
    params.m_pVehicleBrain = this;
    std::uint32_t classId = 0;
    const char* table = nullptr;
    // The type and a built table are both required. An idle brain, or a table that fails to build,
    // leaves table null and the tree empty, and UpdatePass then brakes the car.
    if (m_eBrainType == CHASEOFFSET_BRAIN && VehicleChaseOffsetStateMachine::BuildStateTable()) {
      classId = VehicleChaseOffsetStateMachine::kStateMachineID;
      table = VehicleChaseOffsetStateMachine::kTableName;
    } else if (m_eBrainType == CIVILIAN_BRAIN && CivilianVehicleStateMachine::BuildStateTable()) {
      classId = CivilianVehicleStateMachine::kStateMachineID;
      table = CivilianVehicleStateMachine::kTableName;
    }
    if (table != nullptr) {
      StateMachine* sm =
          manager->CreateStateMachine(classId, StateMachineManager::GetStateTableIDFromName(table), &params);
      if (sm != nullptr) {
        m_smTree.Insert(SimTimeContext(), Time::g_simFrameTimeInSec, sm, nullptr, false);
        Vehicles::WhiteboxCar::ReportChannel().Print("VehicleBrain: \"%s\" started\n", table);
      }
    }
  }
  // Built for every brain type, idle included, so the table is ready when a sequence arrives.
  VehicleScriptedSequenceSM::BuildStateTable();
}

// Setting the current type again does nothing, not even restart its machine. The type is stored
// before SetBrainSiren and InitStateMachine because both read it. Going idle with startMachine
// true empties the tree and starts no machine.
void VehicleBrain::SetBrainType(BrainType type, bool startMachine) {
  if (type == m_eBrainType) return;
  m_eBrainType = type;
  SetBrainSiren();
  if (startMachine) InitStateMachine();
}

bool VehicleBrain::PassesRun() const {
  return m_pVehicleProxy != nullptr && GetAttachedCar() != nullptr && !HasFlag(BRAIN_FLAG_PLAYER_IN_VEHICLE);
}

// The static_cast checks nothing, so the object passed in must really be a VehicleBrain. Each of
// the three entry points asks PassesRun again, since an earlier pass may have lost the car or let
// the player in.
void VehicleBrain::VehicleBrainUpdateProxy(Framework::Base& object) {
  auto& brain = static_cast<VehicleBrain&>(static_cast<Vehicles::IVehicleBrain&>(object));
  if (brain.PassesRun()) brain.UpdateProxyPass();
}

void VehicleBrain::VehicleBrainUpdateStateMachine(Framework::Base& object) {
  auto& brain = static_cast<VehicleBrain&>(static_cast<Vehicles::IVehicleBrain&>(object));
  if (brain.PassesRun()) brain.UpdateStateMachinePass();
}

void VehicleBrain::VehicleBrainUpdate(Framework::Base& object) {
  auto& brain = static_cast<VehicleBrain&>(static_cast<Vehicles::IVehicleBrain&>(object));
  if (brain.PassesRun()) brain.UpdatePass();
}

void VehicleBrain::Update() {
  UpdateProxyPass();
  UpdateStateMachinePass();
  UpdatePass();
}

void VehicleBrain::UpdateProxyPass() {
  WhiteboxCar* car = GetAttachedCar();
  if (car == nullptr || m_pVehicleProxy == nullptr) return;
  // An idle brain asks every frame: it has no machine to start.
  if (m_smTree.GetRoot() == nullptr) InitStateMachine();
  // A chase brain without a target takes the placed one if it resolves, then the player's vehicle,
  // then the player on foot.
  if (m_eBrainType == CHASEOFFSET_BRAIN && m_pTargetEntity.Get() == nullptr) {
    Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    Framework::Entity* target = sim != nullptr && !m_TargetVehicle_GUID.IsClear()
                                    ? Framework::_QueryInterface<Framework::Entity>(
                                          sim->FindBase(m_TargetVehicle_GUID), Framework::Entity::kClassId)
                                    : nullptr;
    if (target == nullptr)
      if (Player* player = GetFirstPlayer())
        target = player->GetVehicle() != nullptr ? static_cast<Framework::Entity*>(player->GetVehicle())
                                                 : static_cast<Framework::Entity*>(player);
    if (target != nullptr) SetTargetEntity(target);
  }
  // A wrecked car goes idle, which empties the tree. A running sequence is ended as well, and the
  // second InitStateMachine removes its machine in case the brain was idle already.
  if (car->GetHealth() <= 0.0f) {
    if (m_eBrainType != IDLE_BRAIN) SetBrainType(IDLE_BRAIN, true);
    if ((m_ScriptedSequenceTargetFlags & SS_FLAG_RUNNING) != 0) {
      EndScriptedSequence(m_pScriptedSequence);
      InitStateMachine();
    }
  }
  // Cached values from the last frame are dropped before the phantom moves and before the machines
  // ask the proxy anything.
  m_pVehicleProxy->InvalidateCaches();
  m_pVehicleProxy->UpdatePhantom();
}

// The stored controls carry a valid mark, so ApplyFinalSteeringUpdates knows that they belong to
// this frame.
void VehicleBrain::UpdateStateMachinePass() {
  // The civilian machine lets the car's own drive step run, and that step
  // writes the car's driver input; keep last frame's controls first.
  if (const Vehicles::DefaultWheeledDriverInput* input = GetDriverInput())
    m_frameStart = {input->getAcceleratorPedalInput(), input->getBrakePedalInput(),
                    input->getSteeringWheelInput(), true};
  if (m_smTree.GetRoot() != nullptr) m_smTree.Update(SimTimeContext(), Time::g_simFrameTimeInSec, 0);
  // A push that was put off because the tree was busy happens here, once the tree's own update has
  // returned and its machine can be replaced.
  ProcessDelayedScriptedSequenceSMPush();
}

void VehicleBrain::UpdatePass() {
  WhiteboxCar* car = GetAttachedCar();
  if (car == nullptr) return;
  if (m_eBrainType == IDLE_BRAIN && HasFlag(BRAIN_FLAG_PLAYER_IN_VEHICLE)) return;
  const float dt = Time::g_simFrameTimeInSec;
  // With no machine to choose the controls, full brake and no throttle make the car come to a
  // halt.
  if (m_smTree.GetRoot() == nullptr) {
    m_Acceleration = 0.0f;
    m_Braking = 1.0f;
  }
  MonitorNeighborhood();
  ApplyFinalSteeringUpdates(dt);
  if (car->GetHavokVehicleMode() == Vehicles::FULL_HAVOK_VEHICLE_MODE)
    car->UpdateSimpleVehicleRestoreCounter();
  // A zero transition time fails this test, so the division below cannot be by zero. Going from 0
  // to 4 over 2 seconds, the offset after 0.5 seconds has t = 0.25 and stands at 1.
  if (m_chaseOffsetTransitionCurTime < m_chaseOffsetTransitionTime) {
    m_chaseOffsetTransitionCurTime =
        std::min(m_chaseOffsetTransitionCurTime + dt, m_chaseOffsetTransitionTime);
    const float t = m_chaseOffsetTransitionCurTime / m_chaseOffsetTransitionTime;
    m_chaseOffsetX = (1.0f - t) * m_chaseOffsetX0 + t * m_chaseOffsetX1;
    m_chaseOffsetZ = (1.0f - t) * m_chaseOffsetZ0 + t * m_chaseOffsetZ1;
  }
}

// --- final controls ---

void VehicleBrain::ApplyFinalSteeringUpdates(float dt) {
  Vehicles::DefaultWheeledDriverInput* input = GetDriverInput();
  if (input == nullptr || m_pDrivingInterface == nullptr) return;
  Vehicles::WheeledVehicle& vehicle = m_pDrivingInterface->m_vehicle;
  float accel = m_Acceleration;
  float brake = m_Braking;
  const bool kept = m_frameStart.valid;
  // The stored values serve for one call; without fresh ones the current driver input stands in as
  // the previous controls.
  m_frameStart.valid = false;
  const float prevAccel = kept ? m_frameStart.accel : input->getAcceleratorPedalInput();
  const float prevBrake = kept ? m_frameStart.brake : input->getBrakePedalInput();
  const float prevSteer = kept ? m_frameStart.steer : input->getSteeringWheelInput();
  const Vehicles::HavokWheeledVehicle* hk = vehicle.GetHavokWheeledVehicle();
  const hkVehicleData* data = vehicle.m_pVehicleData;
  // The slip tests treat wheels 0 and 1 as the front pair and 2 and 3 as the rear. The order of
  // the conditions matters: pointers and the empty list are checked before they are used, and four
  // wheels are needed for the indexes. Otherwise both slips stay 0 and no correction applies.
  const bool twoOnFirstAxle = hk != nullptr && data != nullptr && !data->m_numWheelsPerAxle.empty() &&
                              data->m_numWheelsPerAxle[0] > 1 && hk->m_wheelsInfo.size() >= 4;
  auto wheel = [&](unsigned int i) -> const hkVehicleWheelInfo& { return hk->m_wheelsInfo[i]; };
  float front = 0.0f, rear = 0.0f;
  if (twoOnFirstAxle) {
    front = 0.5f * (wheel(0).m_sideSlipVelocity + wheel(1).m_sideSlipVelocity);
    rear = 0.5f * (wheel(2).m_sideSlipVelocity + wheel(3).m_sideSlipVelocity);
  }
  // A product of zero counts as the same direction, so a car with one axle not slipping is not
  // taken for a spinning one.
  const bool sameSlipDirection = front * rear >= 0.0f;
  const float af = std::fabs(front), ar = std::fabs(rear);
  if (af > 1.0f || ar > 1.0f) {
    if (!sameSlipDirection) {
      // Front and rear slide opposite ways, so the car is rotating. A little more throttle and no
      // brake are used, with throttle held to 1.
      accel = std::min(1.1f * accel, 1.0f);
      brake = 0.0f;
    } else if (ar > af) {
      // The rear slides more than the front. Both pedals drop to 0.66 of the smaller of wanted and
      // previous: with 0.9 wanted and 0.5 before, throttle becomes 0.33.
      accel = std::min(0.66f * accel, 0.66f * prevAccel);
      brake = std::min(0.66f * brake, 0.66f * prevBrake);
    } else if (ar > 0.5f * af) {
      accel = std::min(accel, 0.66f * prevAccel);
      // Lets the brake build up over frames instead of jumping. From 0 the floor is 0.05, then
      // 0.11, then about 0.18, up to 0.3; a stronger wanted brake is kept.
      brake = std::max(brake, std::min(0.3f, 1.2f * prevBrake + 0.05f));
    } else if (af > 2.5f) {
      if (std::fabs(m_Steering) >= 0.5f) {
        SetFlag(BRAIN_FLAG_HANDBRAKE, true);
      } else {
        // Mostly the front slides while the wheel is nearly straight, so the brake grows with the
        // excess: a slip of 4 adds 0.2 * 1.5 = 0.3.
        brake = std::min(brake + 0.2f * (af - 2.5f), 1.0f);
        accel = std::min(0.66f * accel, 0.66f * prevAccel);
      }
    } else if (accel > 0.0f) {
      // Here the front slip lies between 1 and 2.5, so throttle fades with it: full at 1, half at
      // 1.75 and zero at 2.5.
      accel = accel * Clamp(2.5f - af, 0.0f, 1.5f) / 1.5f;
    }
  }
  if (accel > 0.0f && twoOnFirstAxle) {
    const float s =
        0.5f * (std::fabs(wheel(2).m_skidEnergyDensity) + std::fabs(wheel(3).m_skidEnergyDensity));
    if (s > 50.0f) {
      // Throttle is capped by how hard the rear wheels skid. An energy of 175 allows 125 / 250 =
      // 0.5, and from 287.5 upward the cap stays at 0.05, so a little drive remains.
      const float maxAccel =
          s > 300.0f ? 0.05f : Clamp(Clamp(300.0f - s, 0.0f, 250.0f) / 250.0f, 0.05f, 1.0f);
      accel = std::min(accel, maxAccel);
    }
  }
  if (brake > 0.0f && twoOnFirstAxle) {
    const float s =
        0.5f * (std::fabs(wheel(0).m_skidEnergyDensity) + std::fabs(wheel(1).m_skidEnergyDensity));
    if (s > 200.0f) {
      brake = 0.0f;
    } else if (s > 50.0f) {
      brake = std::min(brake, 1.0f - Clamp(200.0f - s, 0.0f, 150.0f) / 150.0f);
    }
  }
  // Only turning further out is slowed. If one step allows 0.05, going from 0.1 towards 0.5 gives
  // 0.15, while easing back to the middle takes effect at once. The limited value is stored in
  // m_Steering too.
  if (std::fabs(m_Steering) > std::fabs(prevSteer))
    m_Steering = Clamp(m_Steering, prevSteer - kSteeringRate * dt, prevSteer + kSteeringRate * dt);
  input->setBrakePedalInput(brake);
  input->setAcceleratorPedalInput(accel);
  input->setSteeringWheelInput(m_Steering);
  input->setTryingToReverse(HasFlag(BRAIN_FLAG_REVERSING));
  input->setHandbrakeOn(HasFlag(BRAIN_FLAG_HANDBRAKE));
}

// Adds up the time the car stands nearly still while the throttle is pressed. Vertical speed is
// left out, so a car bouncing on the spot still counts. Moving or releasing the throttle starts
// the time again from zero.
bool VehicleBrain::IsStuck() {
  const WhiteboxCar* car = GetAttachedCar();
  const Vehicles::DefaultWheeledDriverInput* input = GetDriverInput();
  if (car == nullptr) {
    m_StuckTime = 0.0f;
    return false;
  }
  ZwV3d v{0.0f, 0.0f, 0.0f};
  car->GetVelocityGUPS(v);
  const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
  if (horizontal <= kStuckSpeed && input != nullptr && input->getAcceleratorPedalInput() > 0.0f) {
    // Several calls within one simulation time stamp add the frame time once.
    if (m_LastStuckTimeUpdate != Time::g_simTimeElapsedMSec) {
      m_StuckTime += Time::g_simFrameTimeInSec;
      m_LastStuckTimeUpdate = Time::g_simTimeElapsedMSec;
    }
  } else {
    m_StuckTime = 0.0f;
  }
  return m_StuckTime > kStuckTime;
}

// --- targets ---

void VehicleBrain::SetTargetEntity(Framework::Entity* entity) {
  m_pTargetEntity = entity;
  if (entity == nullptr) return;
  if (Framework::_QueryInterface<WhiteboxCar>(entity, WhiteboxCar::kClassId) != nullptr)
    SetFlag(BRAIN_FLAG_TARGET_IS_VEHICLE, true);
  else if (Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId) != nullptr)
    SetFlag(BRAIN_FLAG_TARGET_IS_VEHICLE, false);
}

WhiteboxCar* VehicleBrain::GetTargetCar() const {
  if (!HasFlag(BRAIN_FLAG_TARGET_IS_VEHICLE)) return nullptr;
  return Framework::_QueryInterface<WhiteboxCar>(m_pTargetEntity.Get(), WhiteboxCar::kClassId);
}

const Vehicles::BaseVehicle* VehicleBrain::GetTargetVehicle() const { return GetTargetCar(); }

Sentient* VehicleBrain::GetTargetSentient() const {
  if (HasFlag(BRAIN_FLAG_TARGET_IS_VEHICLE)) return nullptr;
  return Framework::_QueryInterface<Sentient>(m_pTargetEntity.Get(), Sentient::kInterfaceId);
}

// A car reports its own speed; anything else gives the length of its velocity, vertical part
// included. No target gives 0.
float VehicleBrain::GetTargetSpeedGUPS() const {
  Framework::Entity* target = m_pTargetEntity.Get();
  if (target == nullptr) return 0.0f;
  if (HasFlag(BRAIN_FLAG_TARGET_IS_VEHICLE)) {
    const WhiteboxCar* car = GetTargetCar();
    return car != nullptr ? car->GetSpeedGUPS() : 0.0f;
  }
  ZwV3d v{0.0f, 0.0f, 0.0f};
  target->GetVelocity(v);
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Sentients and vehicles with a driver count as 1, while an empty vehicle or any other entity
// counts as 0. The const_cast is there because the interface query needs a non-const pointer.
float VehicleBrain::IsHostileValue(const Framework::Entity& entity) const {
  auto& e = const_cast<Framework::Entity&>(entity);
  if (Framework::_QueryInterface<Sentient>(&e, Sentient::kInterfaceId) != nullptr) return 1.0f;
  const auto* vehicle =
      Framework::_QueryInterface<Vehicles::BaseVehicle>(&e, Vehicles::BaseVehicle::kClassId);
  return vehicle != nullptr && vehicle->GetVehicleDriver() != nullptr ? 1.0f : 0.0f;
}

// --- chase offsets ---

void VehicleBrain::SetChaseOffsets(float x, float z, float time) {
  m_chaseOffsetX0 = m_chaseOffsetX;
  m_chaseOffsetZ0 = m_chaseOffsetZ;
  m_chaseOffsetX1 = x;
  m_chaseOffsetZ1 = z;
  m_chaseOffsetTransitionCurTime = 0.0f;
  m_chaseOffsetTransitionTime = time;
  // With no time to blend UpdatePass would skip the change, so the new offset is applied at once.
  if (time == 0.0f) {
    m_chaseOffsetX = x;
    m_chaseOffsetZ = z;
  }
}

// Without a chase manager the offset blends back to zero and offsetFlavor is left unset. Otherwise
// 2 goes in as the starting flavor, and the offset is applied even when the manager returns false,
// as 0, 0 unless it wrote other values.
bool VehicleBrain::AcquireBrainChaseOffset(int& offsetFlavor) {
  ChaseManager* chase = PlayersChaseManager();
  if (chase == nullptr) {
    SetChaseOffsets(0.0f, 0.0f, m_chaseOffsetTransitionTime);
    return false;
  }
  offsetFlavor = 2;
  float x = 0.0f, z = 0.0f;
  const bool result = chase->AcquireChaseOffset(GetAttachedCar(), x, z, offsetFlavor);
  SetChaseOffsets(x, z, m_chaseOffsetTransitionTime);
  return result;
}

void VehicleBrain::ReleaseBrainChaseOffset() {
  ChaseManager* chase = PlayersChaseManager();
  if (chase == nullptr) return;
  chase->ReleaseChaseOffset(GetAttachedCar());
  SetChaseOffsets(0.0f, 0.0f, m_chaseOffsetTransitionTime);
}

// --- siren, opposition, shooters ---

void VehicleBrain::SetBrainSiren() {
  WhiteboxCar* car = GetAttachedCar();
  if (car == nullptr) return;
  if (m_eBrainType == CHASEOFFSET_BRAIN) {
    car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagHasSiren;
    if (!HasFlag(BRAIN_FLAG_OCCUPANTS_EXITED) && IsPoliceCar(*car)) {
      car->EnablePoliceLight(true);
      car->EnableSiren(true);
    }
    return;
  }
  car->m_VehicleFlags &= ~WhiteboxCar::kVehicleFlagHasSiren;
  car->EnableSiren(false);
  if (IsPoliceCar(*car)) car->EnablePoliceLight(false);
}

// Cars without the chase flag are left alone. A police car gets its rear shooter according to the
// neighborhood's level, whereas another chase car asks for one regardless.
void VehicleBrain::ReactToOppositionLevel(bool startMachine) {
  WhiteboxCar* car = GetAttachedCar();
  if (car == nullptr || !IsChaseCar(*car)) return;
  SetBrainType(CHASEOFFSET_BRAIN, startMachine);
  if (IsPoliceCar(*car)) {
    car->EnablePoliceLight(true);
    CheckShooterInRear(false);
  } else {
    CheckShooterInRear(true);
  }
}

void VehicleBrain::SetShooterTimer() {
  m_CheckShooterTimer = m_eBrainType == CHASEOFFSET_BRAIN ? kShooterCheckInterval : 0.0f;
}

// The timer fires once when it runs out, and zero or less means it is off. CheckShooterInRear
// winds it up again only when a shooter is wanted, so a refused check ends the polling.
void VehicleBrain::MonitorNeighborhood() {
  if (m_eBrainType != CHASEOFFSET_BRAIN || m_CheckShooterTimer <= 0.0f) return;
  m_CheckShooterTimer -= Time::g_simFrameTimeInSec;
  if (m_CheckShooterTimer > 0.0f) return;
  if (const WhiteboxCar* car = GetAttachedCar()) CheckShooterInRear(!IsPoliceCar(*car));
}

void VehicleBrain::CheckShooterInRear(bool force) {
  // This flag wins over both the force flag and the force argument.
  if (HasFlag(BRAIN_FLAG_NO_REAR_SHOOTER)) return;
  WhiteboxCar* car = GetAttachedCar();
  if (car == nullptr) return;
  bool spawn = HasFlag(BRAIN_FLAG_FORCE_REAR_SHOOTER) || force;
  if (!spawn && IsPoliceCar(*car)) {
    int level = 0;
    if (const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr())
      level = hoods->GetCrimeWatchOppositionLevel(hoods->FindNeighborhood(car->GetPosition()));
    const ChaseManager* chase = PlayersChaseManager();
    const bool scripted = IsChaseCar(*car) && chase != nullptr && chase->IsScriptedChase();
    // The range test guards the five-entry table against a level outside it. A scripted chase
    // wants a shooter at any level.
    spawn = (level >= 0 && level <= 4 && cwPoliceShooters[level]) || scripted;
  }
  if (!spawn) return;
  // The timer is set even if no shooter is spawned below, so a car whose rear seats are taken now
  // is looked at again later.
  m_CheckShooterTimer = kShooterCheckInterval;
  Framework::Entity* seated[4] = {};
  car->FindContainedEntities(seated, 4);
  // Both rear seats, slots 2 and 3, must be empty and the car still alive.
  if (seated[2] == nullptr && seated[3] == nullptr && car->GetHealth() > 0.0f) SpawnShooterInRear();
}

bool VehicleBrain::SpawnShooterInRear() {
  if (HasFlag(BRAIN_FLAG_OCCUPANTS_EXITED) || HasFlag(BRAIN_FLAG_REAR_SHOOTER_SUPPRESSED)) return false;
  WhiteboxCar* car = GetAttachedCar();
  // The number of occupants must be accepted first, because the spawn call relies on that count.
  if (car == nullptr || !car->SetNumOccupants(1)) return false;
  return car->SpawnOccupants(true, 0);
}

// --- occupants ---

void VehicleBrain::SetRequestOccupantsExitVehicle() {
  if (!HasFlag(BRAIN_FLAG_OCCUPANTS_EXITED)) SetFlag(BRAIN_FLAG_EXIT_REQUESTED, true);
}

void VehicleBrain::SetOccupantsHaveExited() {
  SetFlag(BRAIN_FLAG_OCCUPANTS_EXITED, true);
  SetFlag(BRAIN_FLAG_EXIT_REQUESTED, false);
}

void VehicleBrain::SetOccupantsInVehicle(bool in) {
  if (!in) {
    SetOccupantsHaveExited();
    return;
  }
  SetFlag(BRAIN_FLAG_OCCUPANTS_EXITED, false);
  if (auto* ai = Framework::_QueryInterface<Vehicles::AICarBehavior>(GetAttachedCar(),
                                                                     Vehicles::AICarBehavior::kClassId))
    ai->SetStateToDriving();
}

// Sends the occupants of a chase or police car out, preparing those already seated and spawning
// one if the car is empty. Any other car gives false.
bool VehicleBrain::ChaseOccupantsExitVehicle() {
  WhiteboxCar* car = GetAttachedCar();
  if (car == nullptr || (!IsChaseCar(*car) && !IsPoliceCar(*car))) return false;
  auto* ai = Framework::_QueryInterface<Vehicles::AICarBehavior>(car, Vehicles::AICarBehavior::kClassId);
  const int contained = static_cast<int>(car->GetNumContainedEntities());
  // The count is made signed first, because 1 - 2 would wrap round in unsigned arithmetic. An
  // empty car gives 1, and one or more seated gives 0.
  const int numSpawnOccupants = std::max(1 - contained, 0);
  car->SetNumOccupants(static_cast<unsigned int>(numSpawnOccupants));
  Framework::Entity* occupants[4] = {};
  car->FindContainedEntities(occupants, 4);
  ChaseManager* chase = IsChaseCar(*car) ? PlayersChaseManager() : nullptr;
  bool railShooterLeaving = false;
  for (Framework::Entity* occupant : occupants) {
    if (occupant == nullptr) continue;
    if (auto* combat = Framework::_QueryInterface<CombatNPC>(occupant, CombatNPC::kInterfaceId))
      combat->SetWeaponPreference(false);
    // Clears the occupant's deletion policy before the exit.
    occupant->SetDeletionPolicy(nullptr);
    NPC* npc = Framework::_QueryInterface<NPC>(occupant, NPC::kInterfaceId);
    if (npc == nullptr) continue;
    StateMachineSys::StateMachine* rail = npc->m_smTree.FindStateMachine(NPCRailShooterSM::kStateMachineID);
    if (rail != nullptr) {
      static_cast<NPCRailShooterSM*>(rail)->SetExitVehicle();
      railShooterLeaving = true;
    }
    npc->m_flags |= NPC::kFlagRespondOnVehicleExit;
    // The chase's navigation graph is given only to occupants of a chase car, as chase stays null
    // for other police cars.
    if (const Framework::Navigation::Graph* graph = chase != nullptr ? chase->GetOccupantGraph() : nullptr)
      npc->m_GraphID = graph->GetGuid();
  }
  if (numSpawnOccupants > 0) {
    // A failed exit returns before the car is parked or marked as left, so the call can be tried
    // again.
    if (!car->OccupantsExitVehicle()) return false;
    if (ai != nullptr) ai->SetStateToParked();
    SetOccupantsHaveExited();
    return true;
  }
  // Only seated shooters leave: the car parks and, its occupants gone, is
  // given no further rear shooter.
  if (railShooterLeaving) {
    if (ai != nullptr) ai->SetStateToParked();
    SetOccupantsHaveExited();
  }
  return true;
}

// --- scripted sequences ---

void* VehicleBrain::FindScriptedSequenceMachine() const {
  return m_smTree.FindStateMachine(VehicleScriptedSequenceSM::kStateMachineID);
}

// Puts the sequence machine in place of whatever the tree holds. With start true the machine does
// not stay waiting in idle for a trigger.
void VehicleBrain::PushScriptedSequenceMachine(bool start) {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  WhiteboxCar* car = GetAttachedCar();
  auto* sequence = Framework::_QueryInterface<VehicleScriptedSequence>(m_pScriptedSequenceBase.Get(),
                                                                       VehicleScriptedSequence::kClassId);
  if (manager == nullptr || car == nullptr || !VehicleScriptedSequenceSM::BuildStateTable()) return;
  VehicleAiStateMachineParams params;
  params.m_classID = VehicleAiStateMachine::kParamsTag;
  params.m_pAnimated = car;
  params.m_pVehicleBrain = this;
  StateMachine* sm = manager->CreateStateMachine(
      VehicleScriptedSequenceSM::kStateMachineID,
      StateMachineManager::GetStateTableIDFromName(VehicleScriptedSequenceSM::kTableName), &params);
  // The tree is cleared only after this point, so a machine that cannot be created leaves the
  // current one running.
  if (sm == nullptr) return;
  auto* ssm = static_cast<VehicleScriptedSequenceSM*>(sm);
  // The sequence and start bit are set before the insert, since the idle state reads both once the
  // machine is in the tree.
  ssm->SetSequence(sequence);
  if (start) ssm->m_Flags |= VehicleScriptedSequenceSM::kFlagStart;
  m_smTree.Clear();
  m_smTree.Insert(SimTimeContext(), Time::g_simFrameTimeInSec, sm, nullptr, false);
  Vehicles::WhiteboxCar::ReportChannel().Print("VehicleBrain: \"%s\" started\n",
                                               VehicleScriptedSequenceSM::kTableName);
}

// A second call for the running sequence pushes no new machine and can only trigger it. A
// different live sequence must be interruptible, or the new one is refused.
bool VehicleBrain::StartScriptedSequence(ScriptedSequence* sequence, bool triggered) {
  // m_pScriptedSequence is a plain pointer that may outlive its object, so it counts as running
  // only while the safe pointer beside it is still set.
  ScriptedSequence* running =
      (m_ScriptedSequenceTargetFlags & SS_FLAG_RUNNING) != 0 && m_pScriptedSequenceBase.Get() != nullptr
          ? m_pScriptedSequence
          : nullptr;
  if (running != nullptr && running != sequence) {
    const auto* vs =
        Framework::_QueryInterface<VehicleScriptedSequence>(running, VehicleScriptedSequence::kClassId);
    const bool interruptible =
        vs != nullptr ? vs->IsInterruptible()
                      : (running->m_settingsFlags & ScriptedSequence::kSettingInterruptible) != 0;
    if (!interruptible) return false;
    InterruptScriptedSequence(running);
    running = nullptr;
  }
  if (running == nullptr) {
    m_ScriptedSequenceTargetFlags |= SS_FLAG_RUNNING;
    m_pScriptedSequence = sequence;
    m_pScriptedSequenceBase = sequence;
    if (m_smTree.IsBusy()) {
      // The tree cannot be replaced while busy, so the push waits for the end of the state machine
      // pass.
      m_ScriptedSequenceTargetFlags |= SS_FLAG_PUSH_DELAYED;
    } else {
      PushScriptedSequenceMachine(false);
    }
  }
  if (triggered) {
    if ((m_ScriptedSequenceTargetFlags & SS_FLAG_PUSH_DELAYED) != 0) {
      // No machine exists yet to take the start bit, so the trigger is kept and becomes the start
      // argument of the delayed push.
      m_ScriptedSequenceTargetFlags |= SS_FLAG_ACTION_PENDING;
    } else if (auto* ssm = static_cast<VehicleScriptedSequenceSM*>(FindScriptedSequenceMachine())) {
      ssm->m_Flags |= VehicleScriptedSequenceSM::kFlagStart;
    }
  }
  return false;
}

void VehicleBrain::ProcessDelayedScriptedSequenceSMPush() {
  if ((m_ScriptedSequenceTargetFlags & SS_FLAG_PUSH_DELAYED) == 0) return;
  const bool pending = (m_ScriptedSequenceTargetFlags & SS_FLAG_ACTION_PENDING) != 0;
  // Both bits are cleared before anything else, so one request gives at most one push, and a
  // sequence that has vanished in the meantime is dropped.
  m_ScriptedSequenceTargetFlags &= ~(SS_FLAG_PUSH_DELAYED | SS_FLAG_ACTION_PENDING);
  if (m_pScriptedSequenceBase.Get() == nullptr) return;
  PushScriptedSequenceMachine(pending);
}

// Only raises the action bit; the machine reacts to it in waitAtSS, where the test also loads the
// play count. Without a machine nothing happens.
bool VehicleBrain::StartScriptedSequenceAction(ScriptedSequence*) {
  if (auto* ssm = static_cast<VehicleScriptedSequenceSM*>(FindScriptedSequenceMachine()))
    ssm->m_Flags |= VehicleScriptedSequenceSM::kFlagAction;
  return false;
}

// Clears the brain's record of the sequence, whichever one is passed, and leaves the tree alone.
// The machine ends itself after its finish message, and UpdateProxyPass restarts the tree when a
// wrecked car ends one.
bool VehicleBrain::EndScriptedSequence(ScriptedSequence*) {
  m_pScriptedSequence = nullptr;
  m_pScriptedSequenceBase = nullptr;
  m_ScriptedSequenceTargetFlags &= ~SS_FLAG_RUNNING;
  return false;
}

bool VehicleBrain::IsScriptedSequenceRunning(const ScriptedSequence* sequence) {
  return (m_ScriptedSequenceTargetFlags & SS_FLAG_RUNNING) != 0 && sequence != nullptr &&
         sequence == m_pScriptedSequence && m_pScriptedSequenceBase.Get() != nullptr;
}

// The argument is compared but not read until the safe pointer has shown it alive. The brain
// forgets the sequence before calling Done, so anything Done calls back finds none running, and a
// nested interrupt returns at once.
void VehicleBrain::InterruptScriptedSequence(ScriptedSequence* sequence) {
  if (sequence == nullptr || sequence != m_pScriptedSequence) return;
  m_ScriptedSequenceTargetFlags &= ~SS_FLAG_RUNNING;
  m_pScriptedSequence = nullptr;
  const bool alive = m_pScriptedSequenceBase.Get() != nullptr;
  m_pScriptedSequenceBase = nullptr;
  if (alive) sequence->Done(false);
}

bool VehicleBrain::SetupAIState(const VehicleScriptedSequence& sequence) {
  // A target type outside the three is taken as idle.
  const BrainType type = sequence.m_TargetState >= IDLE_BRAIN && sequence.m_TargetState < BrainType_MAX_VALUE
                             ? sequence.m_TargetState
                             : IDLE_BRAIN;
  // No machine is started, so the one in the tree carries on. UpdateProxyPass starts the new
  // type's machine when it finds the tree empty.
  SetBrainType(type, false);
  return true;
}

bool VehicleBrain::IsWithinAttractorAngle(const ScriptedSequence* sequence) const {
  const WhiteboxCar* car = GetAttachedCar();
  const auto* vs = Framework::_QueryInterface<VehicleScriptedSequence>(
      const_cast<ScriptedSequence*>(sequence), VehicleScriptedSequence::kClassId);
  if (car == nullptr || vs == nullptr || car->GetMatrix() == nullptr) return false;
  const ZwV3d p = car->GetPosition();
  const ZwV3d d{vs->m_position.x - p.x, vs->m_position.y - p.y, vs->m_position.z - p.z};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A car exactly on the spot has no direction to it, so the answer is false and the division is
  // avoided.
  if (len == 0.0f) return false;
  const ZwV3d& at = car->GetMatrix()->at;
  // The limit is the cosine of 30 degrees, measured from the car's at axis. A spot 10 ahead and 5
  // aside gives about 0.894 and passes; 10 ahead and 6 aside gives about 0.857 and fails.
  return (d.x * at.x + d.y * at.y + d.z * at.z) / len > 0.8660254f;
}

}  // namespace TULM::Modules

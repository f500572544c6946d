/*
 * Turns the player's buttons and stick into the vehicle's pedals, steering, reverse gear and hand
 * brake, and changes wheel grip while the car brakes at speed. StartVehicle saves the wheel values
 * and builds a constraint that limits tilt; Update then works out the controls in a fixed order
 * and passes the result to the friction code; StopVehicle puts the saved values back. The tuning
 * is shared by the whole class, while the saved values, slide state and constraint belong to one
 * driver. With no player attached, Update just holds the car on its hand brake.
 */
#include "modules/vehicles/player_wheeled_vehicle_driver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/input_device_manager.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/hear_car_event.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/player/player_design_control.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/wheeled_vehicle.h"
#include "physkit/constraint.h"
#include "physkit/world.h"

namespace TULM::Vehicles {

namespace {

constexpr float kSlideSpeed = 8.9430895f;      // 20 mph in units per second
constexpr float kStopSpeed = 0.044715446f;     // 0.1 mph
// The fade in UpdateWheelFriction is measured over this span downwards from kSlideSpeed, so from
// 20 mph to 2.5 mph.
constexpr float kBlendSpan = 7.8252034f;       // 17.5 mph
constexpr float kRollStartSpeed = 6.7073169f;  // 15 mph
// Added to kRollStartSpeed, this puts the full torque roll change at 40 mph.
constexpr float kRollSpan = 11.178862f;        // 25 mph
constexpr float kTiltLimit = 1.3089969f;       // 75 degrees
constexpr float kCosTiltLimit = 0.25881904f;
constexpr float kPi = 3.14159265f;

float Dot3(const hkVector4& a, const hkVector4& b) { return a.m_x * b.m_x + a.m_y * b.m_y + a.m_z * b.m_z; }
hkVector4 Cross3(const hkVector4& a, const hkVector4& b) {
  return hkVector4(a.m_y * b.m_z - a.m_z * b.m_y, a.m_z * b.m_x - a.m_x * b.m_z, a.m_x * b.m_y - a.m_y * b.m_x);
}
hkVector4 Normalised3(const hkVector4& v) {
  const float len = std::sqrt(Dot3(v, v));
  // A vector too short to normalise comes back unchanged, which avoids a division by zero.
  return len > 1.1920929e-07f ? hkVector4(v.m_x / len, v.m_y / len, v.m_z / len) : v;
}

// The number of front wheels: those before the last axle's share.
int FrontWheels(const WheeledVehicle& v) {
  // Four wheels with 2 in the first axle entry give 2 front wheels. With an empty axle list every
  // wheel counts as front, and the clamp keeps odd data within 0 to n.
  const hkVehicleData* data = v.m_pVehicleData;
  if (data == nullptr) return 0;
  const int n = static_cast<int>(data->m_wheelParams.size());
  const int k = data->m_numWheelsPerAxle.empty() ? 0 : data->m_numWheelsPerAxle[0];
  return std::clamp(n - k, 0, n);
}

float RollMultiplier(float t, float factor) { return t < 1.0f ? 1.0f + t * (factor - 1.0f) : factor; }

}  // namespace

// One instance serves all drivers, so a packet read by HandleAttributes changes the tuning for
// each of them. The brake values are the exception in timing: SaveWheelValues copies them when a
// drive starts.
PlayerWheeledVehicleDriver::Tuning& PlayerWheeledVehicleDriver::ClassTuning() {
  static Tuning tuning;
  return tuning;
}

bool PlayerWheeledVehicleDriver::HandleAttributes(std::uint32_t classId, const Common::guid128_t&, std::uint32_t,
                                                  const PXD::CAttributePacket& packet, std::uint32_t operation) {
  if (classId != kClassId) return false;
  // Operations above 1 are reported as handled but change nothing. For 0 and 1, a setting without
  // a command in the packet keeps its earlier value.
  if (operation > 1) return true;
  Tuning& t = ClassTuning();
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: t.m_ControllerDeadZone = it->GetAs_f32(); break;
      case 1: t.m_InitialSteeringSlope = it->GetAs_f32(); break;
      case 2: t.m_SteeringSlopeChangePointX = it->GetAs_f32(); break;
      case 3: t.m_MaxSpeedWithFullSteering = it->GetAs_f32(); break;
      case 4: t.m_AutoRestSpeed = it->GetAs_f32(); break;
      case 5: t.m_AutoReverse = it->GetAs_s32() != 0 ? 1 : 0; break;
      case 6: t.m_ControllerConfigGuid = it->GetAs_PXDGUID(); break;
      case 7: t.m_ExtraTimeToGetOutOfExplodingCar = it->GetAs_f32(); break;
      // A rate at or below 0 would freeze or invert the wheel: kept.
      case 8:
        // Stored at ten times the packet's number, so 9 becomes 90. The finite test also turns
        // away infinity, which would remove the rate limit in CalcSteering.
        if (const float v = 10.0f * it->GetAs_f32(); v > 0.0f && std::isfinite(v)) t.m_SteeringOutwardRate = v;
        break;
      case 9:
        if (const float v = 10.0f * it->GetAs_f32(); v > 0.0f && std::isfinite(v)) t.m_SteeringInwardRate = v;
        break;
      case 10: t.m_BrakeFrontWheelViscosityFriction = it->GetAs_f32(); break;
      case 11: t.m_BrakeRearWheelViscosityFriction = it->GetAs_f32(); break;
      case 12: t.m_BrakeCollisionSpinDampening = it->GetAs_f32(); break;
      // Scaled by 1000 for a whole number, so 1.5 is stored as 1500.
      case 13: t.m_BrakeResetTime = Common::SaturatingFloatToU32(1000.0f * it->GetAs_f32()); break;
      default: break;
    }
  }
  return true;
}

// The downcast holds because StartVehicle stores nothing but a Player in this pointer. The result
// is null when no player drives, so the Calc methods, which dereference it, may run only after
// Update's null check.
Modules::Player* PlayerWheeledVehicleDriver::GetPlayer() const {
  return static_cast<Modules::Player*>(m_pPlayer.Get());
}

PlayerWheeledVehicleDriver::~PlayerWheeledVehicleDriver() {
  if (m_pPlayer.Get() != nullptr) StopVehicle();
  // StopVehicle has already done this when it ran; the repeat covers a driver without a player and
  // does nothing if the constraint is gone.
  RemoveAngularConstraint();
}

// Builds an upright frame that keeps the chassis's heading but drops its pitch and roll: up is the
// world's y axis, side and forward are horizontal. UpdateAngularConstraint measures tilt against
// it.
void PlayerWheeledVehicleDriver::ComputeGroundTransform(const hkVector4& chassisX, const hkVector4& chassisZ,
                                                        hkVector4& side, hkVector4& up, hkVector4& forward) {
  up = hkVector4(0.0f, 1.0f, 0.0f);
  forward = Normalised3(chassisZ);
  // Crossing two nearly parallel vectors gives an unreliable side. Once the nose points within
  // about 26 degrees of straight up (cosine 0.9), the heading is taken from the chassis's side
  // axis instead, and the last cross product makes that side horizontal again.
  if (Dot3(up, forward) < 0.9f) {
    side = Normalised3(Cross3(up, forward));
    forward = Normalised3(Cross3(side, up));
  } else {
    side = Normalised3(chassisX);
    forward = Normalised3(Cross3(side, up));
    side = Normalised3(Cross3(up, forward));
  }
}

// Ties the chassis to the world's fixed body by angle alone. Pitch and roll start with limits of
// plus and minus 180 degrees, so a car that is already tipped over is not wrenched upright;
// UpdateAngularConstraint narrows them later. Any earlier constraint is removed first, as its
// pointers would otherwise be overwritten and its references lost.
void PlayerWheeledVehicleDriver::CreateAngularConstraint() {
  RemoveAngularConstraint();
  hkRigidBody* chassis = m_vehicle.GetChassis();
  hkWorld* world = chassis != nullptr ? chassis->getWorld() : nullptr;
  if (world == nullptr) return;
  m_pAngularConstraintData = new hkGenericConstraintData();
  hkMatrix3 identity;
  identity.setIdentity();
  hkConstraintConstructionKit kit;
  kit.begin(m_pAngularConstraintData);
  // The indices returned by the kit are kept because they are the way to reach these parameters
  // after the constraint is built.
  m_basisAIndex = kit.setAngularBasisA(identity);
  kit.setAngularBasisB(identity);
  m_pitchLimitIndex = kit.setAngularLimit(0, -kPi, kPi);
  m_rollLimitIndex = kit.setAngularLimit(2, -kPi, kPi);
  kit.end();
  m_pAngularConstraintInstance = new hkConstraintInstance(world->getFixedRigidBody(), chassis, m_pAngularConstraintData,
                                                          hkConstraintInstance::PRIORITY_PSI);
  // The new instance is not in the world yet; this call adds it and sets the first real limits.
  UpdateAngularConstraint();
}

// Adds the constraint to the world when needed, tightens its tilt limits and turns its reference
// frame to the car's present heading, so that steering is not held back. It does nothing if the
// vehicle's chassis is no longer the body the constraint was built on.
void PlayerWheeledVehicleDriver::UpdateAngularConstraint() {
  if (m_pAngularConstraintInstance == nullptr) return;
  hkRigidBody* chassis = m_vehicle.GetChassis();
  if (chassis == nullptr || chassis != m_pAngularConstraintInstance->getEntityB()) return;
  hkWorld* world = chassis->getWorld();
  if (m_pAngularConstraintInstance->getWorld() == nullptr) {
    // A fixed chassis is left unconstrained for now; a later call tries again.
    if (world == nullptr || chassis->getMotionType() == hkMotion::MOTION_FIXED) return;
    if (world->addConstraint(m_pAngularConstraintInstance) == nullptr) return;
  }
  hkTransform t;
  chassis->getTransform(t);
  const hkVector4 x = t.getRotation().getColumn(0);
  const hkVector4 z = t.getRotation().getColumn(2);
  hkVector4 side, up, forward;
  ComputeGroundTransform(x, z, side, up, forward);
  // Both cosines are 1 on a level car and fall as it tilts. At 75 degrees they reach
  // kCosTiltLimit, about 0.26.
  const float rollCos = Dot3(x, side);
  const float pitchCos = Dot3(z, forward);
  hkGenericConstraintData& data = *m_pAngularConstraintData;
  // A limit still wider than 75 degrees closes to 75 once the chassis is
  // within it, else follows the chassis's own angle down.
  for (const auto& [index, cosine] : {std::pair{m_rollLimitIndex, rollCos}, std::pair{m_pitchLimitIndex, pitchCos}}) {
    const hkVector4* p = data.getParameters(index);
    // The y component is the upper limit. A limit only ever shrinks: a car rolled by 120 degrees
    // gets 120, then 75 once it is back at 60, and from then on this test skips it.
    if (p == nullptr || !(p->m_y > kTiltLimit)) continue;
    float limit = p->m_y;
    if (cosine >= kCosTiltLimit) {
      limit = kTiltLimit;
    } else {
      // The clamp keeps a cosine that rounding has pushed below -1 from giving NaN.
      const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
      if (angle < limit) limit = angle;
    }
    const hkVector4 value(-limit, limit, 0.0f);
    data.setParameters(index, 1, &value);
  }
  const hkVector4* basis = data.getParameters(m_basisAIndex);
  if (basis == nullptr) return;
  // The frame moves when the car is within 75 degrees on both axes, or when an axis beyond the
  // limit lies closer to the new frame than to the one in use. Otherwise the old frame stays,
  // since moving it would put the chassis further outside its limits.
  const bool valid = (rollCos > kCosTiltLimit && pitchCos > kCosTiltLimit) ||
                     (!(rollCos > kCosTiltLimit) && rollCos > Dot3(x, basis[0])) ||
                     (!(pitchCos > kCosTiltLimit) && pitchCos > Dot3(z, basis[2]));
  if (!valid) return;
  // The order must match the basis as read above, where entry 0 is compared with the chassis's
  // side axis and entry 2 with its forward axis.
  const hkVector4 axes[3] = {side, up, forward};
  data.setParameters(m_basisAIndex, 3, axes);
}

// May be called repeatedly, since each pointer is nulled once released. The instance leaves the
// world before its reference is dropped, and it goes before the data it was built from.
void PlayerWheeledVehicleDriver::RemoveAngularConstraint() {
  if (m_pAngularConstraintInstance != nullptr) {
    if (hkWorld* world = m_pAngularConstraintInstance->getWorld()) world->removeConstraint(m_pAngularConstraintInstance);
    m_pAngularConstraintInstance->removeReference();
    m_pAngularConstraintInstance = nullptr;
  }
  if (m_pAngularConstraintData != nullptr) {
    m_pAngularConstraintData->removeReference();
    m_pAngularConstraintData = nullptr;
  }
  m_basisAIndex = m_pitchLimitIndex = m_rollLimitIndex = -1;
}

// Null when the vehicle is not a WhiteboxCar. The horn then does nothing, and the hand brake
// brings in no modifiers of its own.
WhiteboxCar* PlayerWheeledVehicleDriver::Car() const {
  void* out = nullptr;
  return m_vehicle.QueryInterface(WhiteboxCar::kClassId, out) ? static_cast<WhiteboxCar*>(out) : nullptr;
}

// Records the car's own wheel values and prepares the foot brake's set. It has to run before
// ApplyWheelValues first changes the wheels, or modified values would be saved as the originals.
void PlayerWheeledVehicleDriver::SaveWheelValues() {
  const Tuning& t = ClassTuning();
  // The two zero frictions are filled in below from the car's own wheels, so the foot brake
  // changes viscosity and spin damping but not friction. The final 1 leaves the torque roll factor
  // as it is.
  m_BrakeModifier = WheelValues{t.m_BrakeFrontWheelViscosityFriction, t.m_BrakeRearWheelViscosityFriction,
                                t.m_BrakeCollisionSpinDampening,      t.m_BrakeResetTime, 0.0f, 0.0f, 1.0f};
  m_OriginalValues = WheelValues{};
  const hkVehicleData* data = m_vehicle.m_pVehicleData;
  if (data == nullptr) return;
  const int front = FrontWheels(m_vehicle);
  for (int i = 0; i < static_cast<int>(data->m_wheelParams.size()); ++i) {
    const hkVehicleData::WheelComponentParams& w = data->m_wheelParams[static_cast<std::size_t>(i)];
    // Each group keeps one value, that of its last wheel, which ApplyWheelValues later gives to
    // the whole group.
    if (i < front) {
      m_OriginalValues.frontViscosity = w.m_viscosityFriction;
      m_OriginalValues.frontFriction = m_BrakeModifier.frontFriction = w.m_friction;
    } else {
      m_OriginalValues.rearViscosity = w.m_viscosityFriction;
      m_OriginalValues.rearFriction = m_BrakeModifier.rearFriction = w.m_friction;
    }
  }
  if (m_vehicle.m_pAngularVelocityDamper != nullptr)
    m_OriginalValues.spinDamping = m_vehicle.m_pAngularVelocityDamper->m_collisionSpinDamping;
  // Zero doubles as the mark for no torque roll handling: StopVehicle and UpdateWheelFriction
  // leave the factor alone when they find it.
  m_OriginalValues.torqueRoll = m_vehicle.GetHavokWheeledVehicle() != nullptr ? data->m_torqueRollFactor : 0.0f;
}

// Leaves the torque roll factor untouched. That one follows its own timing in UpdateWheelFriction,
// and StopVehicle restores it separately.
void PlayerWheeledVehicleDriver::ApplyWheelValues(const WheelValues& v) {
  hkVehicleData* data = m_vehicle.m_pVehicleData;
  if (data == nullptr) return;
  const int front = FrontWheels(m_vehicle);
  for (int i = 0; i < static_cast<int>(data->m_wheelParams.size()); ++i) {
    hkVehicleData::WheelComponentParams& w = data->m_wheelParams[static_cast<std::size_t>(i)];
    w.m_viscosityFriction = i < front ? v.frontViscosity : v.rearViscosity;
    w.m_friction = i < front ? v.frontFriction : v.rearFriction;
  }
  if (m_vehicle.m_pAngularVelocityDamper != nullptr) m_vehicle.m_pAngularVelocityDamper->m_collisionSpinDamping = v.spinDamping;
}

// Sets the hand brake in either case; `halt` adds the full brake pedal, for a car that must stop
// while its player is still driving.
void PlayerWheeledVehicleDriver::Parked(bool halt) {
  DefaultWheeledDriverInput* input = m_vehicle.GetInput();
  if (input == nullptr) return;
  input->setAcceleratorPedalInput(0.0f);
  input->setBrakePedalInput(halt ? 1.0f : 0.0f);
  input->setHandbrakeOn(true);
  input->setTryingToReverse(false);
  input->setSteeringWheelInput(0.0f);
}

void PlayerWheeledVehicleDriver::StartVehicle() {
  Modules::Player* player = Modules::GetFirstPlayer();
  // The player is taken on only when this vehicle names them as its driver. Otherwise the pointer
  // is cleared, and Update keeps the car parked.
  if (player != nullptr && m_vehicle.GetVehicleDriver() == static_cast<Framework::Entity*>(player)) {
    m_pPlayer = static_cast<Framework::Entity*>(player);
    m_vehicle.SetHavokVehicleMode(FULL_HAVOK_VEHICLE_MODE);
    // The driving configuration, when its guid names a registered one.
    const Common::guid128_t& guid = ClassTuning().m_ControllerConfigGuid;
    Modules::ControllerManager* controllers = Modules::ControllerManager::GetSingletonPtr();
    const char* name = controllers != nullptr && !guid.IsClear() ? controllers->GetConfigNameFromPXDGUID(&guid) : nullptr;
    // The flag keeps a second start from pushing the configuration again, as StopVehicle pops it
    // just once.
    if (name != nullptr && !m_configPushed) {
      m_configPushed = controllers->PushConfiguration(player->GetControllerID(), name, false);
      if (m_configPushed) WhiteboxCar::ReportChannel().Print("Driver: configuration \"%s\" pushed\n", name);
    }
  } else {
    m_pPlayer = nullptr;
  }
  if (DefaultWheeledDriverInput* input = m_vehicle.GetInput()) {
    input->setAcceleratorPedalInput(0.0f);
    input->setBrakePedalInput(0.0f);
    input->setSteeringWheelInput(0.0f);
    input->setHandbrakeOn(false);
    input->setTryingToReverse(false);
  }
  // Runs after the mode change, because the torque roll factor is saved only if the vehicle has
  // its Havok wheeled vehicle at this point.
  SaveWheelValues();
  m_slideSet = m_slideBlending = false;
  m_rollEndTime = 0;
  CreateAngularConstraint();
}

void PlayerWheeledVehicleDriver::StopVehicle() {
  if (m_pPlayer.Get() != nullptr) {
    if (m_configPushed) {
      // The pop needs the player's controller id, so it must come before m_pPlayer is cleared
      // below.
      if (Modules::ControllerManager* controllers = Modules::ControllerManager::GetSingletonPtr())
        controllers->PopConfiguration(GetPlayer()->GetControllerID());
      m_configPushed = false;
      WhiteboxCar::ReportChannel().Print("Driver: configuration popped\n");
    }
    // ApplyWheelValues does not cover this factor, so a drive that ends in mid-slide would leave
    // it changed.
    if (m_OriginalValues.torqueRoll != 0.0f && m_vehicle.m_pVehicleData != nullptr)
      m_vehicle.m_pVehicleData->m_torqueRollFactor = m_OriginalValues.torqueRoll;
    m_slideSet = m_slideBlending = false;
    m_rollEndTime = 0;
    m_pPlayer = nullptr;
    if (m_vehicle.GetHavokWheeledVehicle() != nullptr) {
      m_vehicle.SetHavokVehicleMode(SIMPLE_HAVOK_VEHICLE_MODE);
      m_vehicle.SetAutoCalculateSimpleHavokVehicleParameters(true);
      m_vehicle.SetLinearVelocity(ZwV3d{0.0f, 0.0f, 0.0f});
    }
  }
  Parked(false);
  // Undoes a slide or a half-finished blend, whichever was in force.
  ApplyWheelValues(m_OriginalValues);
  RemoveAngularConstraint();
}

void PlayerWheeledVehicleDriver::Update(float) {
  // Refreshes the tilt constraint at most once per 100 ms. It comes before the player check, so
  // the limits go on closing while nobody drives.
  if (Time::g_simTimeElapsedMSec - m_lastConstraintUpdateTime > 99) {
    UpdateAngularConstraint();
    m_lastConstraintUpdateTime = Time::g_simTimeElapsedMSec;
  }
  Modules::Player* player = GetPlayer();
  DefaultWheeledDriverInput* input = m_vehicle.GetInput();
  if (player == nullptr || input == nullptr) {
    Parked(false);
    return;
  }
  DrivingState state;
  if (player->TestPlayerFlag(Modules::PlayerDesignControl::kPlayerFlagHaltVehicle)) {
    Parked(true);
  } else {
    // The state starts from the last update's controls, and the order of the calls below matters.
    // The pedals are chosen by the old gear, then the gear by the new buttons, then the hand brake
    // by both pedals. Braking at a standstill therefore presses the brake in one update, engages
    // reverse at its end, and drives the accelerator backwards from the next.
    state.m_Accel = input->getAcceleratorPedalInput();
    state.m_Brake = input->getBrakePedalInput();
    state.m_Steering = input->getSteeringWheelInput();
    state.m_Reversing = input->getTryingToReverse() ? 1.0f : 0.0f;
    state.m_HandBrake = input->getHandbrakeOn() ? 1 : 0;
    CalcAcceleratorAndBrakingInput(state);
    CalcSteeringInput(state);
    CalcTryingToReverse(state);
    CalcHandBrakeInput(state);
    if (Framework::MetaModelInstance* mm = m_vehicle.GetMetaModelInstance())
      mm->SetVariable(kBrakeLightVariable, state.m_Brake != 0.0f && state.m_Reversing == 0.0f ? 1.0f : 0.4f);
  }
  // Reads the controls back from the input instead of the state, so the full brake of a halted car
  // counts. In reverse the brake button works the accelerator, and so does not count as braking.
  UpdateWheelFriction(input->getHandbrakeOn(), input->getBrakePedalInput() > 0.0f);
  ReportControls();
}

void PlayerWheeledVehicleDriver::ReportControls() {
  const DefaultWheeledDriverInput* input = m_vehicle.GetInput();
  if (input == nullptr) return;
  // The steering in quarters of a full lock, so that a turn prints a few
  // lines as the rate limit lets the wheel over, not one every update.
  ReportedControls now;
  now.accelerator = input->getAcceleratorPedalInput();
  now.brake = input->getBrakePedalInput();
  // Rounds to the nearest quarter: 0.30 and 0.36 both give 1, while 0.40 gives 2.
  now.steeringQuarters = static_cast<int>(std::lround(4.0f * input->getSteeringWheelInput()));
  now.handBrake = input->getHandbrakeOn();
  now.reversing = input->getTryingToReverse();
  // Speed is printed but not compared, so a car that merely coasts reports nothing.
  if (now == m_reported) return;
  m_reported = now;
  WhiteboxCar::ReportChannel().Print(
      "Driver: accelerator %.2f, brake %.2f, steering %.2f, hand brake %s%s at %.1f mph\n",
      static_cast<double>(now.accelerator), static_cast<double>(now.brake),
      static_cast<double>(input->getSteeringWheelInput()), now.handBrake ? "on" : "off",
      now.reversing ? ", reversing" : "", static_cast<double>(m_vehicle.GetSpeedMPH()));
}

void PlayerWheeledVehicleDriver::CalcAcceleratorAndBrakingInput(DrivingState& state) {
  Modules::Player& p = *GetPlayer();
  DefaultWheeledDriverInput& input = *m_vehicle.GetInput();
  const Framework::InputDeviceManager* devices = Framework::InputDeviceManager::GetSingletonPtr();
  if (devices == nullptr || !devices->ControllerExists(p.GetControllerID())) {
    input.setAcceleratorPedalInput(0.0f);
    input.setBrakePedalInput(0.0f);
    state.m_Accel = state.m_Brake = 0.0f;
    return;
  }
  float accel = p.IsEventHappening(kInputEventHashes[2]) || p.IsEventHappening(kInputEventHashes[0]) ? 1.0f : 0.0f;
  float brakes = p.IsEventHappening(kInputEventHashes[3]) || p.IsEventHappening(kInputEventHashes[1]) ? 1.0f : 0.0f;
  // This event also sets the hand brake in CalcHandBrakeInput. It acts against the direction of
  // travel: going forward it counts as the brake, and in reverse as the gas, which makes
  // CalcTryingToReverse leave reverse.
  if (p.IsEventHappening(p.GetEventHash(67))) {
    if (state.m_Reversing != 0.0f)
      accel = 1.0f;
    else
      brakes = 1.0f;
  }
  // Reacts to the press alone, so holding the button does not honk, or flip the siren, on each
  // update.
  if (p.IsEventJustTriggered(kInputEventHashes[9])) HonkHorn();
  if (state.m_Reversing != 0.0f) {
    // In reverse the brake button supplies the power and the brake pedal stays up.
    input.setAcceleratorPedalInput(brakes);
    input.setBrakePedalInput(0.0f);
  } else {
    input.setAcceleratorPedalInput(accel);
    input.setBrakePedalInput(brakes);
  }
  // The state keeps what the buttons mean, not the swapped pedals, because CalcTryingToReverse
  // decides by gas and brake.
  state.m_Accel = accel;
  state.m_Brake = brakes;
}

void PlayerWheeledVehicleDriver::HonkHorn() {
  WhiteboxCar* car = Car();
  if (car == nullptr) return;
  car->SendAvoidStreetMessage();
  car->HonkHorn();
  // For this family the horn button switches siren and light together, and the NPCs' hear-car
  // message is not sent.
  if (car->m_ControllingFamily == 9) {
    // A stopped light keeps its effect's handle: ask whether it shows.
    const bool on = !car->IsPoliceLightRunning();
    car->EnableSiren(on);
    car->EnablePoliceLight(on);
    WhiteboxCar::ReportChannel().Print("Driver: horn, siren and light %s\n", on ? "on" : "off");
    return;
  }
  WhiteboxCar::ReportChannel().Print("Driver: horn\n");
  Modules::HearCarEventData hear;
  hear.pCar = car;
  hear.bLimitAngle = false;
  PXD::SendMsg(Modules::NPC::iMsgHearCarEvent, &hear);
}

// Moves the wheel from `old` towards the stick position `x`, no further than the steering rates
// allow in one frame. Motion towards the centre uses the inward rate and motion away from it the
// outward rate.
float PlayerWheeledVehicleDriver::CalcSteering(float old, float x, float speedMph, float frameTime,
                                               float maxSteeringAngle) {
  const Tuning& t = ClassTuning();
  float s = 1.0f;
  if (speedMph > t.m_MaxSpeedWithFullSteering) {
    const float r = t.m_MaxSpeedWithFullSteering / speedMph;
    // Above the full-steering speed both the reach and the rates shrink with the square of the
    // ratio: with a limit of 30 mph, a car at 60 has a quarter of each.
    s = r * r;
  }
  x *= s;
  const bool differ = (old >= 0.0f) != (x >= 0.0f);
  float inward = 0.0f, outward = 0.0f;
  if (differ) {
    inward = old;
    outward = x;
  } else if (std::fabs(old) > std::fabs(x)) {
    inward = old - x;
  } else {
    outward = x - old;
  }
  const float degrees = 45.0f * maxSteeringAngle;
  // Without a usable steering angle the wheel stays where it is, which also avoids dividing by
  // zero below.
  if (!(degrees > 0.0f)) return old;
  const float maxIn = s * t.m_SteeringInwardRate * frameTime / degrees;
  const float maxOut = s * t.m_SteeringOutwardRate * frameTime / degrees;
  float c = 0.0f;
  if (differ) {
    // When the wheel crosses the centre, the way in is paid for first and the way out gets what is
    // left. From 0.1 towards -0.5 with maxIn 0.3 and maxOut 0.15, c is 0.1 plus 0.15, and the
    // wheel ends at -0.15.
    c = std::min(std::fabs(inward), maxIn);
    if (c < maxIn) c += std::min(std::fabs(outward), std::min(maxOut, maxIn - c));
  } else if (inward != 0.0f) {
    c = std::min(std::fabs(x - old), maxIn);
  } else if (outward != 0.0f) {
    c = std::min(std::fabs(x - old), maxOut);
  }
  return x - old >= 0.0f ? old + c : old - c;
}

void PlayerWheeledVehicleDriver::CalcSteeringInput(DrivingState& state) {
  Modules::Player& p = *GetPlayer();
  DefaultWheeledDriverInput& input = *m_vehicle.GetInput();
  const Framework::InputDeviceManager* devices = Framework::InputDeviceManager::GetSingletonPtr();
  if (devices == nullptr || !devices->ControllerExists(p.GetControllerID())) {
    input.setSteeringWheelInput(0.0f);
    state.m_Steering = 0.0f;
    return;
  }
  float x = 0.0f, y = 0.0f;
  p.GetStickDir(Modules::ControllerManager::STICK_LEFT, x, y, false, false);
  x = Modules::ControllerManager::MapToSingleLiveZone(x, -1.0f);
  const hkVehicleDefaultSteering* steering = m_vehicle.m_pSteeringComponent;
  // When the first wheel does not steer, the stick is mirrored.
  if (steering != nullptr && !steering->m_doesWheelSteer.empty() && steering->m_doesWheelSteer[0] == 0) x = -x;
  const float steer = CalcSteering(input.getSteeringWheelInput(), x, m_vehicle.GetSpeedMPH(),
                                   Time::g_simFrameTimeInSec, steering != nullptr ? steering->m_maxSteeringAngle : 0.0f);
  input.setSteeringWheelInput(steer);
  state.m_Steering = steer;
}

// Reverse engages only below 3 mph, with the brake held, the gas released and auto reverse on.
// Once the car backs up faster than that, letting go of the brake keeps the gear; pressing the gas
// ends it. Back below 3 mph the brake must be held again.
bool PlayerWheeledVehicleDriver::CalcTryingToReverse(bool reversing, float speedMph, float accel, float brake) {
  const bool notMoving = speedMph < 3.0f;
  const bool brakePressed = brake > 0.1f, gasPressed = accel > 0.1f;
  const bool autoReverse = ClassTuning().m_AutoReverse != 0;
  if (reversing) return notMoving ? autoReverse && brakePressed && !gasPressed : !gasPressed;
  return notMoving && brakePressed && !gasPressed && autoReverse;
}

void PlayerWheeledVehicleDriver::CalcTryingToReverse(DrivingState& state) {
  const bool r = CalcTryingToReverse(state.m_Reversing != 0.0f, m_vehicle.GetSpeedMPH(), state.m_Accel, state.m_Brake);
  m_vehicle.GetInput()->setTryingToReverse(r);
  state.m_Reversing = r ? 1.0f : 0.0f;
}

void PlayerWheeledVehicleDriver::CalcHandBrakeInput(DrivingState& state) {
  Modules::Player& p = *GetPlayer();
  DefaultWheeledDriverInput& input = *m_vehicle.GetInput();
  const Framework::InputDeviceManager* devices = Framework::InputDeviceManager::GetSingletonPtr();
  bool on = false;
  if (devices != nullptr && devices->ControllerExists(p.GetControllerID())) {
    on = p.IsEventHappening(kInputEventHashes[4]) || p.IsEventHappening(kInputEventHashes[5]) ||
         p.IsEventHappening(p.GetEventHash(67));
    // The rest brake stays on while the car rests untouched.
    if (!on && m_vehicle.GetSpeedMPH() < ClassTuning().m_AutoRestSpeed && !(state.m_Accel > 0.0f) &&
        !(state.m_Brake > 0.0f))
      on = true;
  }
  // Written on each call, so a controller that disappears releases the hand brake.
  input.setHandbrakeOn(on);
  state.m_HandBrake = on ? 1 : 0;
}

// Handles two separate effects: the torque roll factor, which follows speed and time, and the
// wheel values, which switch at 20 mph and then blend back as the car slows. Braking that begins
// below 20 mph leaves the wheel values alone.
void PlayerWheeledVehicleDriver::UpdateWheelFriction(bool handbrakeOn, bool brakeOn) {
  const float v = m_vehicle.IsInitialized() ? m_vehicle.GetSpeedGUPS() : 0.0f;
  WhiteboxCar* car = Car();
  if (handbrakeOn && car != nullptr) {
    TuningModifiersForBraking b;
    car->FillInTuningModifiersForBraking(b);
    m_mod = WheelValues{b.frontWheelViscosityFriction, b.rearWheelViscosityFriction, b.collisionSpinDampening,
                        b.resetTime,                   b.frontWheelFriction,         b.rearWheelFriction,
                        b.torqueRollFactor};
  }
  // The foot brake wins when both are on. With neither on, m_mod keeps its last set, which the
  // torque roll fade below still needs.
  if (brakeOn) m_mod = m_BrakeModifier;
  hkVehicleData* data = m_vehicle.m_pVehicleData;
  if (m_OriginalValues.torqueRoll != 0.0f && data != nullptr && m_vehicle.GetHavokWheeledVehicle() != nullptr) {
    const float w = v - kRollStartSpeed;
    const std::uint32_t now = Time::g_simTimeElapsedMSec;
    const std::uint32_t resetTime = car != nullptr ? car->m_handBrakeResetTime : 0;
    if (handbrakeOn && w > 0.0f) {
      // At 27.5 mph w is half of kRollSpan, so a factor of 0.6 scales the saved value by 0.8. The
      // end time is pushed forward for as long as the hand brake is held.
      data->m_torqueRollFactor = m_OriginalValues.torqueRoll * RollMultiplier(w / kRollSpan, m_mod.torqueRoll);
      m_rollEndTime = now + resetTime;
    } else if (static_cast<std::int32_t>(m_rollEndTime - now) > 0 && resetTime != 0 && w > 0.0f) {
      const float t = (w / kRollSpan) * static_cast<float>(m_rollEndTime - now) / static_cast<float>(resetTime);
      data->m_torqueRollFactor = m_OriginalValues.torqueRoll * RollMultiplier(t, m_mod.torqueRoll);
    } else {
      data->m_torqueRollFactor = m_OriginalValues.torqueRoll;
    }
  }
  const bool fast = v >= kSlideSpeed;
  const bool braking = handbrakeOn || brakeOn;
  // Applied once on entering the slide; a change of m_mod during it does not reach the wheels
  // until the blend.
  if (braking && fast && !m_slideSet && !m_slideBlending) {
    ApplyWheelValues(m_mod);
    m_slideSet = true;
  } else if (m_slideSet && !m_slideBlending && !(braking && fast)) {
    m_slideBlending = true;
    m_slideSet = false;
  }
  if (m_slideBlending) {
    // Releasing the brakes restores the original values at once. The gradual return is for a car
    // that is still braking as it slows.
    if (!braking || v <= kStopSpeed) {
      m_slideBlending = false;
      ApplyWheelValues(m_OriginalValues);
      return;
    }
    // The share of the original values: near 0 at 20 mph, so there is no jump, and about 0.43 at
    // 10 mph. It reaches only about 0.86 near standstill, and the stop test above supplies the
    // rest. If the car speeds up past 20 mph while blending, the clamp gives the full modifiers
    // again.
    const float t = std::clamp(0.75f * (kSlideSpeed - v) / kBlendSpan, 0.0f, 1.0f);
    const WheelValues& a = m_OriginalValues;
    WheelValues mix;
    mix.frontViscosity = t * a.frontViscosity + (1.0f - t) * m_mod.frontViscosity;
    mix.rearViscosity = t * a.rearViscosity + (1.0f - t) * m_mod.rearViscosity;
    mix.frontFriction = t * a.frontFriction + (1.0f - t) * m_mod.frontFriction;
    mix.rearFriction = t * a.rearFriction + (1.0f - t) * m_mod.rearFriction;
    mix.spinDamping = t * a.spinDamping + (1.0f - t) * m_mod.spinDamping;
    ApplyWheelValues(mix);
  }
}

}  // namespace TULM::Vehicles

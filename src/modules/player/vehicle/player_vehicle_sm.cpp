/*
 * Runs the player's time in a car as a ten-state table whose tests and messages come back to one
 * object. Tests arrive in CheckTransition and actions in HandleStateMessage, and both look the car
 * up through the player. While he drives, an update runs the movement model, then the scores, then
 * moves a box ahead of the car, which supplies the pedestrians to warn. One stored answer about
 * the doors picks between the exit machine and a teleport along the road graphs. ExitVehicle and
 * the destructor undo what the constructor and the entry steps set up, also when the visit is cut
 * short.
 */
#include "modules/player/vehicle/player_vehicle_sm.h"

#include <cmath>

#include "foundation/default_allocator.h"
#include "framework/core/camera_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "gesture/tarvo_callbacks.h"
#include "gesture/tarvo_setup.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/hear_car_event.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/arrest_state_machine.h"
#include "modules/player/player.h"
#include "modules/player/player_camera_infos.h"
#include "modules/player/player_state_machines.h"
#include "modules/scoring/score_keeper.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"
#include "modules/weapons/collide_utils.h"
#include "physics/collision_filter.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

constexpr int kBehaviorInVehicle = 3;
constexpr int kBehaviorItemDrawn = 9;
constexpr int kPlayerFlagTeleportPending = 9;
constexpr int kPlayerFlagArrest = 12;
// Bit 27 of the character flags: seated in a vehicle.
constexpr std::uint32_t kCharacterFlagInVehicle = 0x08000000u;
// Controller event 67 "Deactivate".
constexpr int kEventDeactivate = 67;
// 1 mph in metres per second, as the exit test counts it.
constexpr float kMphToMetresPerSecond = 0.44715446f;
// In metres per second: 0.5 / 0.44715446 is about 1.12 mph, so the car must be nearly at rest.
constexpr float kExitSpeed = 0.5f;
// The cosine of about 15 degrees, the largest tilt either horizontal axis of the car may have.
constexpr float kAttitudeCos = 0.9659f;
// Vibrations of the player's table: entering, and the engine's three bands.
constexpr int kVibrationEntered = 32;
constexpr int kVibrationLowRpm = 36;
constexpr int kVibrationMediumRpm = 37;
constexpr int kVibrationHighRpm = 38;
// Cameras: the driving camera's blend, the engine shake's settings.
constexpr float kDrivingCameraBlend = 2.0f;
constexpr float kEngineShakeVelocity = 1.0f;
constexpr float kEngineShakeAmplitude = 0.015f;
// Minimap camera heights while driving and indoors; HUD flag of indoors.
constexpr std::int32_t kMinimapDriving = 180;
constexpr std::int32_t kMinimapIndoors = 50;
constexpr std::uint32_t kHudFlagIndoors = 0x800;
// Pedestrian warning and audible skids.
constexpr float kNPCCheckSpeed = 5.0f;
constexpr float kSkidSpeed = 30.0f;
constexpr float kHandBrakeMemory = 1.5f;
// Least time in seconds between two skid events, so a long skid does not send one per update.
constexpr float kSkidStimulusGap = 0.5f;
// Seconds of travel at the present speed that bound the pedestrian search. It exceeds kDodgeTime,
// so the distance test is a rough cut before the collision forecast.
constexpr float kDodgeDistanceScale = 1.6f;
constexpr float kDodgeTime = 1.5f;
constexpr float kCarRadius = 1.5f;
constexpr float kPedestrianRadius = 0.38f;
// The road-graph teleport.
constexpr float kTeleportRaise = 1.5f;
constexpr float kVisitorStartRaise = 3.0f;
constexpr float kHeightDeltaInside = 5.0f;
constexpr float kHeightDeltaOutside = 2.5f;
constexpr std::uint32_t kTeleportOptions = 0x480;
// The lookahead box's and the spot check's filter: obstacle detection.
const unsigned int kObstacleFilter = Havok::CalcFilterInfo(Havok::LAYER_OBSTACLE_DETECT, 0, 0);

Vehicles::WhiteboxCar* AsCar(Vehicles::BaseVehicle* vehicle) {
  return Framework::_QueryInterface<Vehicles::WhiteboxCar>(vehicle, Vehicles::WhiteboxCar::kClassId);
}

hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

ZwV3d Normalised(const ZwV3d& v) {
  ZwV3d out{0.0f, 0.0f, 0.0f};
  float length = 0.0f;
  ZwV3dProtectedNormalize(out, v, length);
  return out;
}

// The horizontal part of an axis, normalised, against the axis.
bool AxisLevel(const ZwV3d& axis) {
  // For a unit axis the dot product with its own flattened direction is the cosine of its tilt. An
  // axis of (0, 0.2, 0.98) gives 0.98 and passes; (0, 0.5, 0.866) gives 0.866 and fails.
  const ZwV3d flat = Normalised(ZwV3d{axis.x, 0.0f, axis.z});
  return std::fabs(ZwV3dDot(flat, axis)) >= kAttitudeCos;
}

void PlayVibration(Player& p, int index) {
  if (ShockManager* shocks = ShockManager::GetSingletonPtr()) shocks->PlayShockProfile(p.m_ControllerID, p.GetVibrationHash(index));
}

// Indexed by state number: BuildStateMachine fills s[0] to s[9] in this order and Update reports
// with the same array. Moving a name means renumbering the s[] lines, and the transitions find
// their targets by these spellings.
constexpr const char* kStateNames[] = {"start",         "init",
                                       "holsterWeapon", "enterVehicle",
                                       "updateVehicle", "exitVehicleButtonPressed",
                                       "teleportOutOfVehicle", "exitVehicle",
                                       "vehicleExploded", "Terminate"};

}  // namespace

StateMachineSys::StateMachine* S_PlayerVehicleSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerVehicleSM>(tableId, params);
}

StateMachineSys::StateMachine* PlayerVehicleSM::Update(StateMachineSys::Context context, float dt,
                                                       std::uint32_t actorFlags, std::uint32_t& changedDepth,
                                                       std::uint32_t depth) {
  return UpdateReportingStates(context, dt, actorFlags, changedDepth, depth, "vehicle", kStateNames, false);
}

void PlayerVehicleSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager(kTableName)) return;
  Framework::SMBuilder b(kTableName, Common::DefaultIAllocator::GetSingletonPtr());
  const auto& names = kStateNames;
  // The number of states stands here, in the loop below and in kStateNames; the three must agree.
  Framework::SMBuilderState* s[10] = {};
  for (int i = 0; i < 10; ++i)
    if ((s[i] = b.AddState(names[i], -1)) == nullptr) return;
  using StateMachineSys::kTestAlways;
  using StateMachineSys::kTestNoChildren;
  using StateMachineSys::kTestSpentAnUpdate;
  s[0]->AddTransition("init", kTestSpentAnUpdate);
  s[1]->AddTransition("holsterWeapon", kTestWeaponDrawn);
  // The fallback for a player without a drawn weapon, so it comes after the weapon test.
  s[1]->AddTransition("enterVehicle", kTestAlways);
  s[2]->AddChild("playerConcealItemStateTable", true);
  s[2]->AddTransition("enterVehicle", kTestNoChildren);
  s[3]->AddEnterMessage(kMsgEnterVehicle);
  // Sent on leaving enterVehicle whichever transition fires, which is why EnteredVehicle first
  // checks that the player really sits in the car.
  s[3]->AddExitMessage(kMsgEnteredVehicle);
  s[3]->AddChild(VehicleEntrySM::kTableName, true);
  // The explosion test needs a car and the next test needs none, so these two cannot both hold.
  s[3]->AddTransition("vehicleExploded", kTestExploded);
  s[3]->AddTransition("Terminate", kTestNoVehicle);
  s[3]->AddTransition("updateVehicle", kTestNoChildren);
  // Movement comes before the pedestrian check because it also moves the lookahead box that the
  // check reads.
  s[4]->AddUpdateMessage(kMsgUpdateVehicle);
  s[4]->AddUpdateMessage(kMsgCheckForNPCs);
  s[4]->AddTransition("Terminate", kTestNoVehicle);
  s[4]->AddTransition("exitVehicleButtonPressed", kTestExitRequested);
  // The doors are tested once, on entry. The two transitions below read the stored result and are
  // exact opposites, so one of them holds and the state cannot stall.
  s[5]->AddEnterMessage(kMsgTestExits);
  s[5]->AddTransition("exitVehicle", kTestExitsClear);
  s[5]->AddTransition("teleportOutOfVehicle", kTestExitsBlocked);
  // After the teleport nothing here asks about children or time: the state waits until the player
  // has no vehicle or the car explodes.
  s[6]->AddEnterMessage(kMsgTeleportOut);
  s[6]->AddTransition("vehicleExploded", kTestExploded);
  s[6]->AddTransition("Terminate", kTestNoVehicle);
  s[7]->AddEnterMessage(kMsgExitVehicle);
  s[7]->AddExitMessage(kMsgExitedVehicle);
  // Collision comes back on the way out of the state, once the exit child has finished or been cut
  // short, and not while he is still climbing out.
  s[7]->AddExitMessage(kMsgEnableCollision);
  s[7]->AddChild(VehicleExitSM::kTableName, true);
  s[7]->AddTransition("vehicleExploded", kTestExploded);
  s[7]->AddTransition("Terminate", kTestNoVehicle);
  s[7]->AddTransition("Terminate", kTestNoChildren);
  s[8]->AddEnterMessage(kMsgExploded);
  s[8]->AddTransition("Terminate", kTestAlways);
  s[9]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerVehicleSM_FactoryFn, "PlayerVehicleSM");
}

PlayerVehicleSM::PlayerVehicleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  // Set before the null check, so the movement model holds the same player pointer as the machine,
  // null included.
  m_VehicleMovement.m_Player = m_pPlayer;
  if (m_pPlayer == nullptr) return;
  // Both behaviour masks are saved before bits are cleared; the destructor needs the saved values
  // to put them back. Here the low eight bits go, and in the upper body the low five.
  m_storedLogicalInfoBehaviors = m_pLogicalInfo->m_EnabledBehaviors;
  m_pLogicalInfo->m_EnabledBehaviors &= ~0xFFu;
  m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
  m_pUpperBodyInfo->Disable(0x1F);
  ResetSecondaryAnimation(0);
  SetPlayerFlag(kPlayerFlagInVehicleSM);
  // The vehicle has to be on the player before the machine is made. One that is not a WhiteboxCar
  // leaves the driver and the model's car null.
  if (Vehicles::WhiteboxCar* car = AsCar(m_pPlayer->GetVehicle())) SetVehicle(car);
}

PlayerVehicleSM::~PlayerVehicleSM() {
  // Repeats the exit work because the machine may end without passing through exitVehicle, for
  // example after vehicleExploded. If it did pass through, the camera handles are already null and
  // the box is inactive, so those parts do nothing.
  ExitVehicle();
  ExitedVehicle();
  // ExitVehicle returns early without a player, so the box is taken out of the world here as well,
  // before the machine drops its own reference.
  if (m_pLookaheadPhantom != nullptr) {
    DeActivatePhantom();
    m_pLookaheadPhantom->removeReference();
    m_pLookaheadPhantom = nullptr;
  }
  if (m_pPlayer == nullptr) return;
  m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
  // Or-ing adds the saved bits back and keeps those that were enabled during the drive.
  m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalInfoBehaviors;
  m_pPlayer->EnableCollision();
  ClearPlayerFlag(kPlayerFlagInVehicleSM);
  // Covers a machine that ends while still entering, before EnteredVehicle could clear the flag.
  m_pPlayer->SetBehaviorFlag(kBehaviorEnteringVehicle, false);
  m_pVehicleCamera = nullptr;
  m_pVehicleCameraModifier = nullptr;
}

Vehicles::WhiteboxCar* PlayerVehicleSM::GetCar() const {
  // Asks the player on each call instead of caching, so a car taken from him meanwhile shows up as
  // null. It is also null for a vehicle of another class, whereas kTestNoVehicle looks at the
  // player's raw pointer.
  return m_pPlayer != nullptr ? AsCar(m_pPlayer->GetVehicle()) : nullptr;
}

void PlayerVehicleSM::SetVehicle(Vehicles::WhiteboxCar* car) {
  // The model, the player and the driver interface change together; a null car clears all three.
  m_VehicleMovement.m_pVehicle = car;
  if (m_pPlayer != nullptr) m_pPlayer->SetVehicle(car);
  void* driver = nullptr;
  m_pPlayerDriver = car != nullptr && car->QueryInterface(Vehicles::PlayerWheeledVehicleDriver::kInterfaceId, driver)
                        ? static_cast<Vehicles::PlayerWheeledVehicleDriver*>(driver)
                        : nullptr;
}

// --- the static tests ---

bool PlayerVehicleSM::IsVehicleAttitudeAcceptable(const Vehicles::WhiteboxCar* car) {
  if (car == nullptr) return false;
  const ZwMatrix* m = car->GetMatrix();
  // Both the forward and the sideways axis must be level, so a car on a steep slope fails as well
  // as one leaning on its side.
  return AxisLevel(Normalised(m->at)) && AxisLevel(Normalised(m->right));
}

bool PlayerVehicleSM::IsViableVehicle(Vehicles::WhiteboxCar* car, Player* player) {
  if (car == nullptr || player == nullptr) return false;
  if (!car->CanEnterVehicle(*player) || !IsVehicleAttitudeAcceptable(car)) return false;
  // The locator is determined first, because the player's door locator is what the blocking test
  // on the next line is given.
  if (!VehicleEntrySM::DetermineEntryLocator(player, car)) return false;
  return !VehicleEntrySM::IsEntryBlocked(player->m_vehicleDoorLocator, player, car);
}

bool PlayerVehicleSM::CanExitVehicle() const {
  Vehicles::WhiteboxCar* car = GetCar();
  // A missing or tilted car counts as having no usable door, which sends the machine to the
  // teleport state. Without a car that state then ends through kTestNoVehicle.
  if (car == nullptr || !IsVehicleAttitudeAcceptable(car)) return false;
  // With the driver's seat preferred, the first seat's exit alone decides; otherwise one free side
  // is enough.
  if (m_pPlayer->m_vehicleSeatPreference == SEAT_DRIVER) {
    Vehicles::BaseVehicle::VehicleLocator seat;
    if (!car->GetFirstSeatLocator(seat)) return false;
    // The vehicle and the exit machine use different locator types, so the id and the bone are
    // copied across.
    VehicleLocator locator;
    locator.m_LocatorID = seat.m_LocatorID;
    locator.m_BoneInfo = seat.m_BoneInfo;
    return !VehicleExitSM::IsExitBlocked(locator, m_pPlayer, car);
  }
  return !VehicleExitSM::AreBothExitsBlocked(m_pPlayer, car);
}

bool PlayerVehicleSM::InstantExitVehicle(Sentient* s) {
  if (s == nullptr) return false;
  bool exited = false;
  // The flag decides the result, not the car: a character flagged as seated is reset and reported
  // as taken out even if the car is gone or refuses. He is moved only when the car releases him
  // and can place the exit locator.
  if (s->GetBehaviorFlag(kBehaviorInVehicle)) {
    if (Vehicles::WhiteboxCar* car = AsCar(s->GetVehicle())) {
      Vehicles::BaseVehicle::VehicleLocator exit;
      if (car->ExitVehicle(*s, exit)) {
        ZwV3d at{0.0f, 0.0f, 0.0f};
        if (car->GetLocatorWorldPosition(exit, at)) s->SetPosition(at);
      }
    }
    s->SetBehaviorFlag(kBehaviorInVehicle, false);
    s->m_characterFlags.mFlags &= ~kCharacterFlagInVehicle;
    s->UnlockTorsoFromHeadTracking();
    s->UnlockHeadFromHeadTracking();
    // The seat may have tilted him with the car, so he is set back to the world's up axis.
    s->MakeUpright(ZwV3d{0.0f, 1.0f, 0.0f});
    if (s->m_characterProxy.m_pCharacterProxy != nullptr &&
        s->m_characterProxy.m_collisionState != Havok::CharacterProxy::CS_ENABLED)
      s->m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
    if (NPC* npc = Framework::_QueryInterface<NPC>(s, NPC::kInterfaceId)) npc->ActivateHudIndicator(npc->m_hudIndicatorType);
    exited = true;
  }
  // Also runs for a character who was not seated, so a car he was merely assigned to is forgotten
  // while the result stays false.
  s->SetVehicle(nullptr);
  return exited;
}

bool PlayerVehicleSM::InstantExitVehicle(Player* p) {
  // Unlike the general version, this leaves the vehicle pointer alone when the player is not
  // seated.
  if (p == nullptr || !p->GetBehaviorFlag(kBehaviorInVehicle)) return false;
  // The cast selects the Sentient overload; without it the call would choose this function again
  // and recurse without end.
  const bool exited = InstantExitVehicle(static_cast<Sentient*>(p));
  if (exited) p->EnableCollision();
  return exited;
}

// --- the machine ---

bool PlayerVehicleSM::ExitRequested() {
  // Needs a player; CheckTransition has ruled out null before calling.
  Player& p = *m_pPlayer;
  Vehicles::WhiteboxCar* car = GetCar();
  bool wants = false;
  const bool asked =
      p.IsEventHappening(p.GetEventHash(kEventDeactivate)) ||
      KZ::Tarvo::IsGestureTriggered(KZ::Tarvo::getTarvoGestureHash(KZ::Tarvo::GESTURE_IDX_VEHICLE_GET_OUT_OF_CAR));
  // A request by button or gesture needs a minimum stay and a car almost at rest: 1 mph counts as
  // 0.447 and passes, 2 mph as 0.894 and does not.
  if (asked && GetTimeInCurrentState() > Player::MinimumAmountOfTimeInCar && car != nullptr &&
      car->GetSpeedMPH() * kMphToMetresPerSecond < kExitSpeed) {
    wants = true;
  } else if (car != nullptr && (car->m_VehicleFlags & Vehicles::WhiteboxCar::kVehicleFlagExitRequested) != 0) {
    // A request left on the car is honoured at whatever speed and after whatever time. Reading it
    // uses it up, so this test has a side effect and must not be called just to look.
    car->m_VehicleFlags &= ~Vehicles::WhiteboxCar::kVehicleFlagExitRequested;
    wants = true;
  }
  // These vetoes come after the flag was cleared: a request on the car that meets one of them is
  // dropped, not kept for later.
  if (TestPlayerFlag(kPlayerFlagTeleportPending)) return false;
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  const CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  if (mission != nullptr && mission->IsFailPending()) return false;
  return wants;
}

bool PlayerVehicleSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                      const TransitionData* data) {
  // Relies on the ids running without a gap from 15 to 20. A new test must lie inside the range,
  // or the bounds must move, else it goes to the base class.
  if (transitionId < kTestExitRequested || transitionId > kTestExitsClear)
    return PlayerSM::CheckTransition(context, dt, transitionId, data);
  // Without a player the no-vehicle test alone holds, so the states that have that transition lead
  // to Terminate.
  if (m_pPlayer == nullptr) return transitionId == kTestNoVehicle;
  switch (transitionId) {
    case kTestExitRequested: return ExitRequested();
    case kTestWeaponDrawn: return GetPlayerActiveItem() != nullptr && m_pPlayer->GetBehaviorFlag(kBehaviorItemDrawn);
    case kTestNoVehicle: return m_pPlayer->GetVehicle() == nullptr;
    case kTestExploded: {
      const Vehicles::WhiteboxCar* car = GetCar();
      return car != nullptr && car->IsExplosionEffectLive();
    }
    case kTestExitsBlocked: return !m_VehicleExitsClear;
    case kTestExitsClear: return m_VehicleExitsClear;
    default: return false;
  }
}

bool PlayerVehicleSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                         const StateMessageData* data) {
  // The same kind of range check, for the message ids 39 to 48.
  if (messageId < kMsgUpdateVehicle || messageId > kMsgTeleportOut)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  // Reported as handled, so the calls below may dereference the player freely.
  if (m_pPlayer == nullptr) return true;
  switch (messageId) {
    case kMsgUpdateVehicle:
      ProcessVehicleMovement(dt);
      ProcessVehicleVibrations();
      break;
    case kMsgEnterVehicle: EnterVehicle(); break;
    case kMsgEnteredVehicle: EnteredVehicle(); break;
    case kMsgExitVehicle: ExitVehicle(); break;
    case kMsgExitedVehicle: ExitedVehicle(); break;
    case kMsgEnableCollision: m_pPlayer->EnableCollision(); break;
    case kMsgCheckForNPCs:
      if (const Vehicles::WhiteboxCar* car = GetCar(); car != nullptr && car->GetSpeedMPH() > kNPCCheckSpeed)
        CheckForNPCs();
      break;
    case kMsgExploded: m_pPlayer->ForceKill(WeaponUtils::DAMAGE_TYPE_AUTOMOBILE, GetCar()); break;
    // Stored because two transitions need the answer; asking again for each could give them
    // different ones.
    case kMsgTestExits: m_VehicleExitsClear = CanExitVehicle(); break;
    case kMsgTeleportOut: TeleportPlayerToVehicleGraph(m_pPlayer); break;
    default: break;
  }
  return true;
}

// Hands the car and the player to the entry or exit child. The id is compared first because it is
// what justifies the static_cast; the conceal-item child gets nothing here.
void PlayerVehicleSM::InitializeChild(StateMachineSys::StateMachine& child) {
  Vehicles::WhiteboxCar* car = GetCar();
  if (child.GetStateMachineID() == VehicleEntrySM::kStateMachineID)
    static_cast<VehicleEntrySM&>(child).SetEntryParameters(car, m_pPlayer, VehicleEntrySM::FLAG_IS_PLAYER);
  else if (child.GetStateMachineID() == VehicleExitSM::kStateMachineID)
    static_cast<VehicleExitSM&>(child).SetExitParameters(car, m_pPlayer, VehicleExitSM::FLAG_IS_PLAYER);
}

void PlayerVehicleSM::EnterVehicle() {
  Player& p = *m_pPlayer;
  m_VehicleMovement.m_pVehicle = GetCar();
  // Stays set until EnteredVehicle, or until the destructor if entering is cut short.
  p.SetBehaviorFlag(kBehaviorEnteringVehicle, true);
  ChaseCameraSettings settings;
  ChaseCameraInfo* camera =
      SpawnCameraInfoByReference<ChaseCameraInfo>(p.m_cameraInfoReferenceGUIDs[kCameraRefDriving], "driving");
  if (camera != nullptr) {
    settings = camera->m_chaseCameraSettings;
  } else {
    // Also when a named reference spawns nothing: the default driving camera.
    camera = new ChaseCameraInfo();
    // The pop is to free this camera; ExitVehicle reads the same field to learn whether deleting
    // is left to it.
    camera->m_freeOnPop = 1;
    settings.InitForDriving();
  }
  // A camera that names no target would stand where it was made: it follows the car.
  if (settings.m_targetEntity.Get() == nullptr) settings.m_targetEntity = m_VehicleMovement.m_pVehicle;
  // Written back for both sources, so a target filled in above reaches the spawned camera too.
  camera->m_chaseCameraSettings = settings;
  m_pVehicleCamera = camera;
  if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr()) {
    cameras->PushCameraInfo(p.m_PlayerID, camera, kDrivingCameraBlend, Framework::CAMERA_INTERP_COS_RADIAL, false);
    PlayerReportChannel().Print("PlayerCamera: push driving, blend %.2f s, interpolation %d\n", kDrivingCameraBlend,
                                static_cast<int>(Framework::CAMERA_INTERP_COS_RADIAL));
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->OnPlayerEnteredVehicle();
}

void PlayerVehicleSM::EnteredVehicle() {
  Player& p = *m_pPlayer;
  p.SetBehaviorFlag(kBehaviorEnteringVehicle, false);
  // Entering ended without the player in the seat. Leaving here skips the collision, shake, audio
  // and HUD changes below, so none of them is made for a failed entry.
  if (!p.GetBehaviorFlag(kBehaviorInVehicle)) {
    Terminate();
    DeActivatePhantom();
    return;
  }
  p.m_envCollisionCache.Disable();
  p.DisableCollisionBinding();
  auto* shake = new ShakeCameraInfo();
  // The pop does not free the shake, so ExitVehicle has to delete it.
  shake->m_freeOnPop = 0;
  shake->m_shakeCameraSettings.m_velocity = kEngineShakeVelocity;
  shake->m_shakeCameraSettings.m_amplitude = kEngineShakeAmplitude;
  shake->m_shakeCameraSettings.m_playerID = p.m_PlayerID;
  m_pVehicleCameraModifier = shake;
  if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
    cameras->PushCameraInfo(p.m_PlayerID, shake, 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
  PlayVibration(p, kVibrationEntered);
  if (m_pPlayerDriver != nullptr) m_pPlayerDriver->StartVehicle();
  if (Vehicles::WhiteboxCar* car = GetCar()) {
    // The engine runs and moves to the interactive module while he drives.
    if (car->m_CarAudio.m_carAudioParams.running == 0) car->m_CarAudio.SetRunning(true);
    car->m_CarAudio.SetOvrsCarActive(true);
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->m_minimapCamHeight = kMinimapDriving;
    hud->m_minimapCamFollowEntity = GetCar();
  }
  // Comes after the seat check, so the box enters the world only for a player who is really
  // driving.
  ActivatePhantom();
}

void PlayerVehicleSM::ExitVehicle() {
  // Runs from the exit state and again from the destructor, so each part must cope with being done
  // already or never having been set up.
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  p.EnableCollisionBinding();
  if (m_pPlayerDriver != nullptr && GetCar() != nullptr) m_pPlayerDriver->StopVehicle();
  if (Vehicles::WhiteboxCar* car = GetCar()) {
    car->m_CarAudio.SetOvrsCarActive(false);
    const ZwV3d at = car->GetPosition();
    PlayerReportChannel().Print("Player: leaves the car at (%.2f, %.2f, %.2f), %.2f mph\n", at.x, at.y, at.z,
                                car->GetSpeedMPH());
  }
  Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (ShakeCameraInfo* shake = m_pVehicleCameraModifier.Get()) {
    if (cameras != nullptr) cameras->PopCameraInfo(p.m_PlayerID, shake, 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
    // Not freed on pop: ours to delete (unless the pop freed it after all).
    if (m_pVehicleCameraModifier.Get() != nullptr) delete shake;
    m_pVehicleCameraModifier = nullptr;
  }
  if (ChaseCameraInfo* camera = m_pVehicleCamera.Get()) {
    // Read before the pop, since the pop may free the camera and the field with it.
    const bool deleteHere = camera->m_freeOnPop == 0;
    if (cameras != nullptr) {
      cameras->PopCameraInfo(p.m_PlayerID, camera, kDrivingCameraBlend, Framework::CAMERA_INTERP_COS_RADIAL, false);
      PlayerReportChannel().Print("PlayerCamera: pop driving, blend %.2f s, interpolation %d\n", kDrivingCameraBlend,
                                  static_cast<int>(Framework::CAMERA_INTERP_COS_RADIAL));
    }
    // The handle is asked again after the pop and is null if the camera has been destroyed, which
    // prevents a second delete. The fallback camera has m_freeOnPop at 1 and does not come this
    // way; the player's camera GUID decides how the others are deleted.
    if (deleteHere && m_pVehicleCamera.Get() != nullptr) {
      if (!p.m_cameraInfoReferenceGUIDs[kCameraRefDriving].IsClear()) PXD::CEventHandler::Delete(camera);
      else delete camera;
    }
    m_pVehicleCamera = nullptr;
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    // The height returns to the value for where the player is now, indoors or out, not to the one
    // it had before the drive.
    hud->m_minimapCamHeight = (hud->m_flags & kHudFlagIndoors) != 0 ? kMinimapIndoors : Qmhud::kMinimapCamHeightOutdoors;
    hud->m_minimapCamFollowEntity = nullptr;
  }
  // Takes the box out of the world but keeps the object, which the destructor releases.
  DeActivatePhantom();
}

void PlayerVehicleSM::ProcessVehicleMovement(float dt) {
  Vehicles::WhiteboxCar* car = GetCar();
  if (car == nullptr) return;
  PlayerMovement::Input input;
  input.m_frameTime = dt;
  PlayerMovement::Output output;
  m_VehicleMovement.Update(input, output);
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
    // Driving time grows by the simulation frame time even at a standstill, while the distance
    // below uses dt.
    scores->OffsetScoreValue(kScoreTimeDriven, Time::g_simFrameTimeInSec, false);
    const float s = car->GetSpeedMPH();
    // A car that barely creeps adds neither distance nor a top speed.
    if (s > 0.1f) {
      float top = 0.0f;
      // Writes when there is no score yet or the speed beats it, so the value only rises here.
      if (!scores->GetScoreValue(kScoreTopSpeed, top) || s > top) scores->SetScoreValue(kScoreTopSpeed, s, false);
      // Miles per hour over 3600 is miles per second: 60 mph for 0.05 s adds about 0.00083 miles.
      scores->OffsetScoreValue(kScoreMilesDriven, s / 3600.0f * dt, false);
    }
  }
  // Last, so that the box follows the car after the model's update.
  UpdatePhantom();
}

void PlayerVehicleSM::ProcessVehicleVibrations() {
  const Vehicles::WhiteboxCar* car = GetCar();
  if (car == nullptr) return;
  Player& p = *m_pPlayer;
  const float r = car->GetEngineRPM();
  // Tested from the highest band down, so at most one profile plays per update and none below the
  // low range. With ranges of 1000, 3000 and 5000, an engine at 3500 plays the medium one. The
  // player's ranges must rise in that order.
  if (r >= p.m_highRpmRumbleRange) PlayVibration(p, kVibrationHighRpm);
  else if (r >= p.m_mediumRpmRumbleRange) PlayVibration(p, kVibrationMediumRpm);
  else if (r >= p.m_lowRpmRumbleRange) PlayVibration(p, kVibrationLowRpm);
}

// --- the lookahead box ---

void PlayerVehicleSM::ActivatePhantom() {
  Vehicles::WhiteboxCar* car = GetCar();
  if (car == nullptr) return;
  // Measures the chassis in its own space, with an identity transform: y gives top and bottom, z
  // the front. Without a chassis or shape the three fields keep their earlier values, zero at
  // first.
  if (hkRigidBody* chassis = car->GetChassis()) {
    if (const hkShape* shape = chassis->getCollidable()->getShape()) {
      hkTransform identity;
      identity.setIdentity();
      hkAabb box;
      shape->getAabb(identity, 0.0f, box);
      m_Top = box.m_max(1);
      m_Bottom = box.m_min(1);
      m_FrontOffset = box.m_max(2);
    }
  }
  // Creates the box if there is none yet, so it must run before the box is added to the world.
  UpdatePhantom();
  hkWorld* world = PhysicsWorld();
  // The flag keeps the same phantom from being added twice.
  if (m_pLookaheadPhantom != nullptr && !m_phantomActive && world != nullptr) {
    world->addPhantom(m_pLookaheadPhantom);
    m_phantomActive = true;
  }
}

void PlayerVehicleSM::DeActivatePhantom() {
  if (m_pLookaheadPhantom == nullptr || !m_phantomActive) return;
  if (hkWorld* world = PhysicsWorld()) world->removePhantom(m_pLookaheadPhantom);
  // Cleared even when the world is gone, so a later activation can add the box to a new one.
  m_phantomActive = false;
}

void PlayerVehicleSM::UpdatePhantom() {
  Vehicles::WhiteboxCar* car = GetCar();
  if (car == nullptr) return;
  const ZwMatrix& m = *car->GetMatrix();
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
  car->GetVelocityGUPS(velocity);
  // When the velocity points against the car's forward axis the box moves behind it. With
  // m_FrontOffset at 2 it spans z from 2 to 9.62 going forward and from -2 to -9.62 in reverse. A
  // dot product of zero counts as forward.
  const float sign = ZwV3dDot(Normalised(velocity), Normalised(m.at)) < 0.0f ? -1.0f : 1.0f;
  const float zs[2] = {sign * m_FrontOffset, sign * (m_FrontOffset + kLookaheadReach)};
  const float ys[2] = {m_Bottom, m_Top};
  const float xs[2] = {-kLookaheadHalfWidth, kLookaheadHalfWidth};
  ZwV3d lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
  bool first = true;
  // The eight corners are turned into world space and enclosed in an axis-aligned box, which grows
  // when the car stands diagonally. On level ground at 45 degrees, about 9.15 by 7.62 becomes
  // roughly 11.9 by 11.9, so CheckForNPCs still has to filter what it finds.
  for (float x : xs)
    for (float y : ys)
      for (float z : zs) {
        const ZwV3d c{m.pos.x + m.right.x * x + m.up.x * y + m.at.x * z, m.pos.y + m.right.y * x + m.up.y * y + m.at.y * z,
                      m.pos.z + m.right.z * x + m.up.z * y + m.at.z * z};
        // Both bounds start at the first corner; starting from zero would stretch the box to the
        // world's origin.
        if (first) {
          lo = hi = c;
          first = false;
        }
        lo = ZwV3d{std::fmin(lo.x, c.x), std::fmin(lo.y, c.y), std::fmin(lo.z, c.z)};
        hi = ZwV3d{std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z)};
      }
  hkAabb box;
  box.m_min.set(lo.x, lo.y, lo.z);
  box.m_max.set(hi.x, hi.y, hi.z);
  // Only made here; ActivatePhantom puts it into the world. Later calls move the same object.
  if (m_pLookaheadPhantom == nullptr) {
    m_pLookaheadPhantom = new hkAabbPhantom(box, kObstacleFilter);
    // Characters stand in the world as their proxies' phantoms.
    m_pLookaheadPhantom->setListsPhantoms(true);
  } else {
    m_pLookaheadPhantom->setAabb(box);
  }
}

void PlayerVehicleSM::CheckForNPCs() {
  Vehicles::WhiteboxCar* car = GetCar();
  if (car == nullptr || m_pLookaheadPhantom == nullptr) return;
  const float now = Time::g_elapsedTimeMSec * 0.001f;
  const Vehicles::DefaultWheeledDriverInput* input = car->GetInput();
  const bool handBrake = input != nullptr && input->getHandbrakeOn();
  // A skid starts with the hand brake on above 30 mph and is remembered for 1.5 s. The remembered
  // time starts at -1.5, so the sum is 0 and nothing counts as a skid at the start.
  const bool skid = m_lastHandBrakeTime + kHandBrakeMemory > now || (handBrake && car->GetSpeedMPH() > kSkidSpeed);
  if (skid && m_lastSkidStimulusTime + kSkidStimulusGap < now) {
    // Renewed while the brake is held, even if the car has slowed below 30 mph. Pulled at 40 mph
    // at 10.0 s and let go at 10.6 s, it is last renewed just after 10.5 s, so events go on until
    // about 12.0 s while the car stays above 5 mph.
    if (handBrake) m_lastHandBrakeTime = now;
    m_lastSkidStimulusTime = now;
    HearCarEventData hear;
    hear.pCar = car;
    hear.bLimitAngle = true;
    PXD::SendMsg(Modules::NPC::iMsgHearCarEvent, &hear);
  }
  bool prepared = false;
  float checkSq = 0.0f;
  ZwV3d carVelocity{0.0f, 0.0f, 0.0f};
  ZwV3d carPos{0.0f, 0.0f, 0.0f};
  for (int i = 0; i < m_pLookaheadPhantom->getNumOverlappingCollidables(); ++i) {
    Framework::Entity* e = Havok::GetEntity(m_pLookaheadPhantom->getOverlappingCollidable(i));
    if (e == nullptr || e == car) continue;
    NPC* npc = Framework::_QueryInterface<NPC>(e, NPC::kInterfaceId);
    // Characters sitting in a vehicle cannot jump aside, so they are passed over.
    if (npc == nullptr || npc->GetBehaviorFlag(kBehaviorInVehicle)) continue;
    // The car's values are fetched once, at the first pedestrian found, and not at all when the
    // box holds none.
    if (!prepared) {
      // The distance covered in 1.6 s: at a speed of 10 the reach is 16, compared squared as 256.
      const float reach = kDodgeDistanceScale * car->GetSpeedGUPS();
      checkSq = reach * reach;
      car->GetVelocityGUPS(carVelocity);
      carPos = car->GetPosition();
      prepared = true;
    }
    const ZwV3d at = npc->GetPosition();
    if (ZwV3dDistanceBetweenSq(at, carPos) > checkSq) continue;
    ZwV3d npcVelocity{0.0f, 0.0f, 0.0f};
    npc->GetVelocity(npcVelocity);
    float t = 0.0f;
    // Both are treated as round and moving on at their present velocities; a meeting 1.5 s away or
    // later gives no warning yet.
    if (CollideUtils::willTheseCollide(carPos, at, carVelocity, npcVelocity, kCarRadius, kPedestrianRadius, t) &&
        t < kDodgeTime) {
      npc->SetVehicleDodgeInterrupt(car);
      // Counts warnings, not people: the same pedestrian adds one per update while he stays in
      // danger.
      ++m_numDodgeWarnings;
    }
  }
}

// --- the road-graph teleport ---

void PlayerVehicleSM::TeleportPlayerToVehicleGraph(Player* player) {
  if (player == nullptr) return;
  // A player under arrest gets the penalty and the arrest's own destination in place of a spot on
  // the road.
  if (player->TestPlayerFlag(kPlayerFlagArrest)) {
    ArrestStateMachine::ArrestPenalty(player);
    ArrestStateMachine::ArrestTeleportPlayer(player);
    return;
  }
  const ZwV3d from = player->GetPosition();
  TeleportNodeVisitor visitor(from, player->IsInside());
  const Vehicles::WhiteboxCar* car = AsCar(player->GetVehicle());
  // The graphs are searched around the car, but distances are judged from the player's position.
  // Without a car both are the same point.
  const ZwV3d around = car != nullptr ? car->GetPosition() : from;
  Framework::Navigation::Graph::VisitNearestNodesForAllGraphs(around, visitor, TeleportNodeVisitor::kSearchRadiusSq);
  ZwMatrix m = *player->GetMatrix();
  // Position changes, facing is kept. If no spot was found the visitor still holds its start
  // value, 3 above the player, so he ends up 4.5 above where he was.
  m.pos = visitor.m_ClosestPosOnConn;
  m.pos.y += kTeleportRaise;
  player->Teleport(m, kTeleportOptions, nullptr);
}

// The result starts as a point above the search position, so the caller has a usable value even if
// no node qualifies. The wider height limit applies to a player who is inside.
TeleportNodeVisitor::TeleportNodeVisitor(const ZwV3d& searchPos, bool inside)
    : m_SearchPos(searchPos),
      m_ClosestPosOnConn{searchPos.x, searchPos.y + kVisitorStartRaise, searchPos.z},
      m_maxHeightDelta(inside ? kHeightDeltaInside : kHeightDeltaOutside) {}

TeleportNodeVisitor::~TeleportNodeVisitor() {
  if (m_pPhantom == nullptr) return;
  // Taken out of the world before the last reference held here is dropped.
  if (hkWorld* world = PhysicsWorld()) world->removePhantom(m_pPhantom);
  m_pPhantom->removeReference();
  m_pPhantom = nullptr;
}

bool TeleportNodeVisitor::IsGraphAcceptable(const Framework::Navigation::Graph& graph) {
  return (graph.GetHeader().m_bmGraphFlags & kRoadGraphFlag) != 0;
}

bool TeleportNodeVisitor::CheckSpawnCollisions(const ZwV3d& pos) {
  hkWorld* world = PhysicsWorld();
  // Without a physics world nothing can be tested and the spot counts as free.
  if (world == nullptr) return false;
  hkAabb box;
  box.m_min.set(pos.x - kSpotHalfSize, pos.y - kSpotHalfSize, pos.z - kSpotHalfSize);
  box.m_max.set(pos.x + kSpotHalfSize, pos.y + kSpotHalfSize, pos.z + kSpotHalfSize);
  // One phantom serves all tests of a visit: added to the world at the first and moved for the
  // later ones.
  if (m_pPhantom == nullptr) {
    m_pPhantom = new hkAabbPhantom(box, kObstacleFilter);
    world->addPhantom(m_pPhantom);
  } else {
    m_pPhantom->setAabb(box);
  }
  return m_pPhantom->getNumOverlappingCollidables() > 0;
}

bool TeleportNodeVisitor::VisitNode(const Framework::Navigation::Graph& graph,
                                    const Framework::Navigation::Graph::Node& node, const ZwV3d& pos) {
  // True means there is nothing more to look for: this node is 175 or more away, or, further down,
  // a free spot within 8 was found. False asks for further nodes.
  if (ZwV3dDistanceBetweenSq(pos, m_SearchPos) >= kSearchRadiusSq) return true;
  // Skips nodes on another level, such as a road passing over or under the player.
  if (std::fabs(m_SearchPos.y - pos.y) >= m_maxHeightDelta) return false;
  for (unsigned c = 0; c < node.m_nConnection; ++c) {
    const Framework::Navigation::Graph::Connection& conn = graph.GetNodeConnection(node, c);
    const ZwV3d dest = graph.GetConnectionDestination(conn).GetPos();
    const ZwV3d seg = ZwV3dSub(dest, pos);
    const float lengthSq = ZwV3dLengthSquared(seg);
    // Projects the search point onto the connection and clamps to its ends. From (0,0,0) to
    // (40,0,0) with the player at (10,0,6), t is 400 / 1600 = 0.25 and the nearest point (10,0,0),
    // 36 squared. A zero-length connection uses the node itself.
    float t = lengthSq > 0.0f ? ZwV3dDot(ZwV3dSub(m_SearchPos, pos), seg) / lengthSq : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const ZwV3d nearest{pos.x + seg.x * t, pos.y + seg.y * t, pos.z + seg.z * t};
    const float e = ZwV3dDistanceBetweenSq(nearest, m_SearchPos);
    // The collision test moves a phantom, so points that cannot improve the result are dropped
    // before it.
    if (e > m_BestDistanceSq) continue;
    if (!CheckSpawnCollisions(nearest)) {
      m_BestDistanceSq = e;
      m_ClosestPosOnConn = nearest;
      if (e <= kGoodEnoughSq) return true;
      continue;
    }
    // Occupied: free spots along the connection every 10 m.
    const float length = std::sqrt(lengthSq);
    const float nearestAlong = length * t;
    const ZwV3d dir = length > 0.0f ? ZwV3dScaled(seg, 1.0f / length) : ZwV3d{0.0f, 0.0f, 0.0f};
    for (float along = 0.0f; along < length; along += TeleportNodeVisitor::kStep) {
      // Skips spots within 10 of the blocked point. On a 40 long connection blocked at 10, the
      // steps 0, 10 and 20 are passed over and 30 is the first to be tested.
      if (std::fabs(along - nearestAlong) <= TeleportNodeVisitor::kStep) continue;
      const ZwV3d spot{pos.x + dir.x * along, pos.y + dir.y * along, pos.z + dir.z * along};
      const float d = ZwV3dDistanceBetweenSq(spot, m_SearchPos);
      // The best distance starts at twice the squared search radius, so a spot here may lie up to
      // about 247 away while nothing better is known.
      if (d >= m_BestDistanceSq || CheckSpawnCollisions(spot)) continue;
      m_BestDistanceSq = d;
      m_ClosestPosOnConn = spot;
      if (d <= kGoodEnoughSq) return true;
      // One free spot per connection is enough; the walk starts at the node's end and stops at the
      // first that beats the best so far.
      break;
    }
  }
  return false;
}

}  // namespace TULM::Modules

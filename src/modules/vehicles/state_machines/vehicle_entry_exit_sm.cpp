/*
 * Moves a character into a car and out again with two state tables, each run by a machine holding
 * the car, the character and a set of flags. Entry picks a door, walks the character to it, plays
 * the enter animation while following the car, then seats him; a teleport skips straight to the
 * seat. Exit waits until leaving is allowed, picks a usable side, puts the character at the door
 * and restores his collision when the animation ends. The destructors undo or finish a run cut
 * short, and they judge by flags set and cleared on the way, so that order matters.
 */
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"

#include <cmath>
#include <cstring>
#include <new>

#include "animation/chr_cntl_character.h"
#include "animation/chr_cntl_view.h"
#include "foundation/default_allocator.h"
#include "framework/core/event_handler.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/player/vehicle/player_vehicle_sm.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_log.h"
#include "physics/character_proxy.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/shape_query_object.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/collector.h"
#include "physkit/shape.h"
#include "physkit/world.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using Locator = Vehicles::BaseVehicle::VehicleLocator;

constexpr int kBehaviorInVehicle = 3;
constexpr std::uint32_t kNPCFlagSeatedIdle = 0x8000000;
constexpr std::uint32_t kNPCFlagLeavingVehicle = 0x2000;
constexpr unsigned int kEntryCastMask = 0x42122;
constexpr unsigned int kExitCastMask = 0x42136;
constexpr unsigned int kGroundMask = 0x60102;
constexpr unsigned int kGroundMaterials = 0x10000;
constexpr unsigned int kCapsuleMask = 0x40932;
constexpr float kHalfPi = 1.5707964f;
constexpr float kFrameSeconds = 0.03f;

hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

bool IsPlayer(const Sentient* s) {
  return s != nullptr &&
         Framework::_QueryInterface<Player>(const_cast<Sentient*>(s), Player::kInterfaceId) != nullptr;
}

NPC* AsNPC(Sentient* s) {
  return s != nullptr ? Framework::_QueryInterface<NPC>(s, NPC::kInterfaceId) : nullptr;
}

// Without an exit animation nothing replaces the seat's idle: a character
// still playing it is put back in his own standing idle, or he would go on
// sitting outside the car.
void StandUpFromSeat(Sentient& s, std::uint32_t seatIdle) {
  if (!s.IsPlayingAnim(static_cast<int>(seatIdle))) return;
  const NPC* npc = AsNPC(&s);
  const std::uint32_t idle = npc != nullptr ? npc->GetIdleAnim() : VehicleEntrySM::kIdleAnim;
  s.SetAnimation(static_cast<int>(idle), false, true);
}

bool IsTruck(const Vehicles::WhiteboxCar& car) {
  return (car.m_GameplayFlags & Vehicles::VEHICLE_FLAG_IS_TRUCK) != 0;
}

ZwV3d WorldPos(const Vehicles::WhiteboxCar& car, const Locator& locator) {
  // The car's own position is the starting value, so a locator lookup that writes nothing still
  // yields a point at the car.
  ZwV3d at = car.GetPosition();
  car.GetLocatorWorldPosition(locator, at);
  return at;
}

Locator ToCarLocator(const VehicleLocator& l) {
  Locator out;
  out.m_LocatorID = l.m_LocatorID;
  out.m_BoneInfo = l.m_BoneInfo;
  return out;
}

// The proxy's sweep between two points, the character and the car left out.
bool SweepClear(const Sentient& s, const Vehicles::WhiteboxCar& car, const ZwV3d& from, const ZwV3d& to,
                unsigned int mask) {
  unsigned int excludes[2] = {const_cast<Sentient&>(s).GetUID(),
                              const_cast<Vehicles::WhiteboxCar&>(car).GetUID()};
  return s.m_characterProxy.ProxyCast(from, to, mask, excludes, 2);
}

// The point dropped onto the ground found within 0.5 above and below it.
void DropToGround(ZwV3d& pos) {
  hkWorld* world = PhysicsWorld();
  if (world == nullptr) return;
  const ZwV3d from{pos.x, pos.y + 0.5f, pos.z};
  const ZwV3d to{pos.x, pos.y - 0.5f, pos.z};
  Havok::FilteredWorldRayCastInput input(from, to, kGroundMask, kGroundMaterials, nullptr, 0);
  hkWorldRayCastOutput output;
  world->castRay(input, output);
  if (!output.hasHit()) return;
  float f = output.m_hitFraction;
  f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  // The ray is 1 unit long and starts 0.5 above the point, so the hit lies at pos.y + 0.5 - f. A
  // fraction of 0.7 lowers the point by 0.2, and 0.1 raises it by 0.4. Without a world, a hit, or
  // a fraction below 1, the point keeps its height.
  if (f < 1.0f) pos.y += 0.5f - f;
}

void DoorMatrix(const Vehicles::WhiteboxCar& car, const Locator& door, ZwMatrixTag& out) {
  car.GetWorldToBoneMatrix(door.m_BoneInfo, out);
  // A door still on the root bone stands beside the car.
  ZwV3d at = out.pos;
  if (car.GetLocatorWorldPosition(door, at)) out.pos = at;
}

void SetCollision(Sentient& s, Havok::CharacterProxy::CollisionState state) {
  if (s.m_characterProxy.m_pCharacterProxy != nullptr) s.m_characterProxy.SetCollisionState(state);
}

StateMachineSys::StateMachineManager* Manager() {
  return StateMachineSys::StateMachineManager::GetSingletonPtr();
}

bool TableExists(const char* name) {
  StateMachineSys::StateMachineManager* m = Manager();
  // A missing manager counts as an existing table. Both builders then return before they call
  // Manager()->GetStateMachineAllocator(), which would go through a null pointer.
  return m == nullptr || m->GetStateTableFromID(
                             StateMachineSys::StateMachineManager::GetStateTableIDFromName(name)) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Getting in

StateMachineSys::StateMachine* VehicleEntrySM::S_VehicleEntrySM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new VehicleEntrySM(tableId, params);
}

void VehicleEntrySM::BuildStateMachine() {
  if (TableExists(kTableName)) return;
  Framework::SMBuilder b(kTableName, Manager()->GetStateMachineAllocator());
  // The order of the names fixes the state indices. The s[n] lines below depend on it, and so does
  // InitializeChild, which recognises trackToVehicle by index 1. A name inserted in the middle
  // means changing both places.
  const char* names[] = {"stopAtVehicle",  "trackToVehicle", "enterVehicle",
                         "enteredVehicle", "teleportEntry",  "Terminate"};
  Framework::SMBuilderState* s[6] = {};
  for (int i = 0; i < 6; ++i)
    if ((s[i] = b.AddState(names[i], -1)) == nullptr) return;
  s[0]->AddEnterMessage(kMsgStartEntry);
  // Placed ahead of the idle test, so that a character flagged for teleport goes directly to his
  // seat, without the walk or the enter animation.
  s[0]->AddTransition("teleportEntry", kTestTeleportEntry);
  s[0]->AddTransition("trackToVehicle", kTestIdle);
  s[1]->AddEnterMessage(kMsgStartTracking);
  s[1]->AddChild(TrackToPositionAndDirectionSM::kTableName, false);
  s[1]->AddTransition("enterVehicle", StateMachineSys::kTestNoChildren);
  s[2]->AddEnterMessage(kMsgHideIndicator);
  s[2]->AddUpdateMessage(kMsgFollowCar);
  s[2]->AddChild(TrackToPositionAndDirectionSM::kTableName, true);
  s[2]->AddTransition("enteredVehicle", kTestAnimDone);
  // Seating happens on the way out of enteredVehicle, after the animation test has passed, not on
  // the way in. The wheel comes after the seat because kMsgTakeWheel swaps seats with another
  // occupant, which needs the player to hold a seat already.
  s[3]->AddExitMessage(kMsgSeat);
  s[3]->AddExitMessage(kMsgTakeWheel);
  s[3]->AddTransition("Terminate", kTestAnimDone);
  s[4]->AddEnterMessage(kMsgSeat);
  s[4]->AddTransition("Terminate", StateMachineSys::kTestAlways);
  s[5]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_VehicleEntrySM_FactoryFn, "VehicleEntrySM");
}

VehicleEntrySM::~VehicleEntrySM() {
  Sentient* s = m_pSentient.Get();
  // FLAG_ENTER_UNSUCCESSFUL is raised when tracking starts and dropped by EnteredVehicle once the
  // car has taken the character. If it is still up here, the entry broke off in between:
  // collision, which EnterVehicle had cut down to triggers, is switched back on, and the character
  // is detached from the car.
  if ((m_VehicleEntryFlags & FLAG_ENTER_UNSUCCESSFUL) != 0 && s != nullptr) {
    if (s->m_characterProxy.m_pCharacterProxy != nullptr) {
      s->m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
      s->m_characterFlags.mFlags |= kCharGroundSearchFar | kCharGroundAcceptLow;
    }
    s->SetVehicle(nullptr);
    if (NPC* npc = AsNPC(s)) npc->EnableHudIndicator();
  }
  // The matrix belongs to this machine. It is allocated at kMsgStartTracking, so it is still null
  // when the machine ends before that, and deleting null does nothing.
  delete m_pInvPrevVehicleMatrix;
  m_pInvPrevVehicleMatrix = nullptr;
}

void VehicleEntrySM::SetEntryParameters(Vehicles::WhiteboxCar* pVehicle, Sentient* pSentient,
                                        std::uint32_t flags) {
  m_pVehicle = pVehicle;
  m_pSentient = pSentient;
  if (pVehicle == nullptr || pSentient == nullptr) return;
  // DetermineEntryLocator leaves its choice in the character's own fields, which are then copied
  // into the machine. The result is not tested: when no door is found, the copy takes whatever
  // those fields held before. With a null car or character neither the copy nor the flags are
  // reached.
  DetermineEntryLocator(pSentient, pVehicle);
  m_SeatPreference = pSentient->m_vehicleBestAvailableSeat;
  m_DoorLocator = ToCarLocator(pSentient->m_vehicleDoorLocator);
  m_DoorLocatorHeadingAxis = static_cast<std::int32_t>(pSentient->m_vehicleDoorHeadingAxis);
  m_VehicleEntryFlags |= flags;
  VehicleEntryExitLog::Door(pSentient->GetUID(), m_DoorLocator.m_LocatorID, m_SeatPreference, pVehicle->GetUID());
}

// Turns a preference into a door index from 0 to 3. An exact seat is returned as it is, without
// looking at the distances. With distances 3, 2, 5 and 4, closest front gives door 1, closest rear
// gives door 3 and closest gives door 1. A tie goes to the lower index, since the comparisons are
// strict.
int VehicleEntrySM::ChooseDoor(std::int32_t preference, const float (&distance)[4]) {
  if (preference >= SEAT_DRIVER && preference <= SEAT_REAR_RIGHT) return preference;
  if (preference == SEAT_CLOSEST_FRONT) return distance[1] < distance[0] ? 1 : 0;
  if (preference == SEAT_CLOSEST_REAR) return distance[3] < distance[2] ? 3 : 2;
  // Closest, also for a preference outside the seven values.
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (distance[i] < distance[best]) best = i;
  return best;
}

bool VehicleEntrySM::DetermineEntryLocator(Sentient* pSentient, Vehicles::WhiteboxCar* pVehicle) {
  if (pSentient == nullptr || pVehicle == nullptr) return false;
  Locator doors[4];
  bool have[4] = {};
  have[0] = pVehicle->GetFirstEntryLocator(doors[0]);
  for (int i = 1; i < 4; ++i) {
    // GetNextEntryLocator advances the locator it is given, so each entry starts as a copy of the
    // one before. Once a step fails, have[i - 1] keeps all later doors marked missing.
    doors[i] = doors[i - 1];
    have[i] = have[i - 1] && pVehicle->GetNextEntryLocator(doors[i]);
  }
  if (!have[0]) return false;
  float distance[4];
  for (int i = 0; i < 4; ++i)
    distance[i] =
        have[i] ? ZwV3dDistanceBetween(pSentient->GetPosition(), WorldPos(*pVehicle, doors[i])) : 1.0e30f;
  int door = ChooseDoor(pSentient->m_vehicleSeatPreference, distance);
  if (!have[door]) door = 0;
  // A player is not sent to the first door while somebody is driving, provided the car has a
  // second one. This comes after the fallback, so it also covers a player who landed on door 0
  // that way.
  if (door == 0 && IsPlayer(pSentient) && pVehicle->GetVehicleDriver() != nullptr && have[1]) door = 1;
  pSentient->m_vehicleBestAvailableSeat = static_cast<VehicleSeatPreference>(door);
  pSentient->m_vehicleDoorLocator.m_LocatorID = doors[door].m_LocatorID;
  pSentient->m_vehicleDoorLocator.m_BoneInfo = doors[door].m_BoneInfo;
  // Doors 0 and 2 store axis 1 and doors 1 and 3 store axis 2. GetDoorLocatorHeading turns these
  // into the door's negated right vector and its right vector, so the two sides face opposite
  // ways.
  pSentient->m_vehicleDoorHeadingAxis = static_cast<HeadingAlignment>((door == 0 || door == 2) ? 1 : 2);
  return true;
}

// The way in has two legs, and both must be clear: from the character to the door, then from the
// door to its seat. A null argument, or a door without an associated seat, counts as blocked, so a
// caller never gets a way in that cannot be completed.
bool VehicleEntrySM::IsEntryBlocked(const VehicleLocator& entryLocator, const Sentient* pPlayer,
                                    const Vehicles::WhiteboxCar* pCar) {
  if (pPlayer == nullptr || pCar == nullptr) return true;
  const Locator door = ToCarLocator(entryLocator);
  Locator seat;
  if (!pCar->GetEntryLocatorAssociatedSeatLocator(door, seat)) return true;
  const ZwV3d doorPos = WorldPos(*pCar, door);
  if (!SweepClear(*pPlayer, *pCar, pPlayer->GetPosition(), doorPos, kEntryCastMask)) return true;
  return !SweepClear(*pPlayer, *pCar, doorPos, WorldPos(*pCar, seat), kEntryCastMask);
}

bool VehicleEntrySM::AreLocatorsEqual(const Locator& a, const Locator& b) {
  return a.m_LocatorID == b.m_LocatorID && VehicleExitSM::AreBoneInfosEqual(a.m_BoneInfo, b.m_BoneInfo);
}

Locator VehicleEntrySM::SeatOfDoor() const {
  Locator seat;
  // When the car is gone the default locator is returned, so callers that need a real seat must
  // check the car first.
  if (const Vehicles::WhiteboxCar* car = m_pVehicle.Get())
    car->GetEntryLocatorAssociatedSeatLocator(m_DoorLocator, seat);
  return seat;
}

// For an NPC this only reads the seat preference. For a player it also changes state: when nobody
// drives and the first seat is free, m_SeatPreference becomes SEAT_DRIVER whichever door was
// chosen. A player at door 1 of an empty car is therefore passed to the car as its driver in
// EnteredVehicle.
bool VehicleEntrySM::IsDriver(Vehicles::WhiteboxCar* pCar) {
  if ((m_VehicleEntryFlags & FLAG_IS_PLAYER) == 0) return m_SeatPreference == SEAT_DRIVER;
  if (pCar == nullptr || pCar->GetVehicleDriver() != nullptr) return false;
  Locator first;
  if (!pCar->GetFirstSeatLocator(first) || !pCar->IsSeatLocatorFree(first)) return false;
  m_SeatPreference = SEAT_DRIVER;
  return true;
}

// Runs twice in a normal entry: first with bEnterVehicleNow false, to bring the character to his
// idle, then with it true as tracking starts, to play the enter animation. Door and seat are
// checked again each time, because somebody else may have taken them in between, and a failed
// check ends the machine.
void VehicleEntrySM::EnterVehicle(bool bEnterVehicleNow, int teleport) {
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  Sentient* s = m_pSentient.Get();
  if (car == nullptr || s == nullptr || !car->CanUseEntryLocatorAndAssociateSeatLocator(*s, m_DoorLocator)) {
    Terminate();
    return;
  }
  if ((m_VehicleEntryFlags & FLAG_IS_PLAYER) != 0 && !bEnterVehicleNow && teleport == 0) {
    // A wall or pillar between door and seat.
    if (hkWorld* world = PhysicsWorld()) {
      ZwV3d from = WorldPos(*car, m_DoorLocator);
      ZwV3d to = WorldPos(*car, SeatOfDoor());
      from.y += 0.5f;
      to.y += 0.7f;
      Havok::WorldRayCastInput input(from, to, 2u);
      hkWorldRayCastOutput output;
      world->castRay(input, output);
      // Only a hit on a MOPP shape, the kind Havok uses for large collision meshes, cancels the
      // entry. A hit on any other shape is let through. The test is made once, on the first call,
      // and not for NPCs or teleports.
      if (output.hasHit() && output.m_rootCollidable->getShape() != nullptr &&
          output.m_rootCollidable->getShape()->getType() == HK_SHAPE_MOPP) {
        Terminate();
        return;
      }
    }
  }
  SetCollision(*s, Havok::CharacterProxy::CS_TRIGGERS_ONLY);
  // IsDriver must run before the teleport return below. It may set m_SeatPreference, which
  // EnteredVehicle reads later on the teleport path too.
  const bool driver = IsDriver(car);
  if (teleport != 0) return;
  int anim = static_cast<int>(kIdleAnim);
  if (bEnterVehicleNow) anim = car->PlayEnterAnim(m_DoorLocator, driver, 1.0f);
  PlayAnim(anim, true, true, false, 1.0f);
  // Animation 0 or a refused one will never report its end. The flag lets kTestIdle and
  // kTestAnimDone pass at once, where the machine would otherwise wait in that state.
  m_clipMissing = anim == 0 || AnimRefused();
}

void VehicleEntrySM::GetDoorLocatorHeading(ZwV3d& heading, ZwMatrixTag& doorMatrix) const {
  switch (m_DoorLocatorHeadingAxis) {
    case 1:
      heading = ZwV3d{-doorMatrix.right.x, -doorMatrix.right.y, -doorMatrix.right.z};
      break;
    case 2:
      heading = doorMatrix.right;
      break;
    default:
      heading = doorMatrix.at;
      break;
  }
}

void VehicleEntrySM::GetDoorStandSpotPos(ZwV3d& pos, ZwMatrixTag& doorMatrix) const {
  pos = doorMatrix.pos;
  DropToGround(pos);
}

void VehicleEntrySM::AdjustDoorStandSpotPos(ZwV3d& doorStandSpotPos, Vehicles::WhiteboxCar* pCar) const {
  if (pCar == nullptr) return;
  const Locator seat = SeatOfDoor();
  // Raises or lowers the stand spot to the height of the seat. With the spot at 0.4 and the seat
  // at 1.0, dy is 0.6 and the spot ends at 1.0. A truck's spot ends lower by kTruckStandSpotDrop.
  float dy = WorldPos(*pCar, seat).y - doorStandSpotPos.y;
  if (IsTruck(*pCar)) dy -= kTruckStandSpotDrop;
  Locator first, second;
  if (dy < 0.0f && pCar->GetFirstSeatLocator(first)) {
    second = first;
    // The drop is stretched only when the seat is the car's second one and lies below the spot. A
    // dy of -0.2 becomes -0.5, so a spot at 0.6 ends at 0.1.
    if (pCar->GetNextSeatLocator(second) && AreLocatorsEqual(second, seat)) dy *= 2.5f;
  }
  doorStandSpotPos.y += dy;
}

void VehicleEntrySM::InitializeChild(StateMachineSys::StateMachine& child) {
  // The ID check is what makes the static_cast below valid; children of another kind are left as
  // they are.
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID) return;
  auto& track = static_cast<TrackToPositionAndDirectionSM&>(child);
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  ZwMatrixTag door;
  ZwV3d spot{0.0f, 0.0f, 0.0f}, heading{0.0f, 0.0f, 1.0f};
  if (car != nullptr) {
    DoorMatrix(*car, m_DoorLocator, door);
    GetDoorStandSpotPos(spot, door);
    GetDoorLocatorHeading(heading, door);
  } else if (Sentient* s = m_pSentient.Get()) {
    spot = s->GetPosition();
  }
  // The same child type serves two states. In trackToVehicle it brings the character to the spot
  // on the ground; in enterVehicle the code goes on below and aims at the spot moved to seat
  // height, over a time taken from the car's animation.
  if (GetCurrentStateIndex() == 1) {
    track.SetupTrackToPositionAndDirection(spot, heading, 2, 0.3f, false, true);
    return;
  }
  AdjustDoorStandSpotPos(spot, car);
  // A car reporting 40 frames gives 40 * 1.25 * 0.03 = 1.5. Without a car the fixed 0.16 is used,
  // and the spot is then the character's own position.
  const float time = car != nullptr ? car->GetNumFrames() * 1.25f * kFrameSeconds : 0.16f;
  track.SetupTrackToPositionAndDirection(spot, heading, 2, time, true, false);
}

void VehicleEntrySM::EnteredVehicle() {
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  Sentient* s = m_pSentient.Get();
  if (car == nullptr || s == nullptr) {
    Terminate();
    return;
  }
  Locator seat;
  // The switch is raised for this one call and dropped before the result is examined, so the
  // failure return cannot leave it on.
  disableEnterVehicleControlCheck = true;
  const bool entered = car->EnterVehicle(*s, m_SeatPreference == SEAT_DRIVER, m_DoorLocator, seat);
  disableEnterVehicleControlCheck = false;
  if (!entered) {
    // FLAG_ENTER_UNSUCCESSFUL is not cleared on this path. After a tracked entry the destructor
    // therefore still restores collision and detaches the character.
    Terminate();
    return;
  }
  car->PlayIdleAnim();
  PlayAnim(static_cast<int>(car->GetIdleAnim(seat)), false, true, true, 1.0f);
  s->SetBehaviorFlag(kBehaviorInVehicle, true);
  s->m_characterFlags.mFlags |= kCharSeated;
  s->m_burnVFXHandle.Kill();
  s->m_FireLiteVFXHandle.Kill();
  s->LockTorsoFromHeadTracking();
  s->LockHeadFromHeadTracking();
  if (NPC* npc = AsNPC(s)) npc->DisableHudIndicator();
  s->SetVehicle(car);
  // The teleport request is used up here. Left set, it would send this character's next entry
  // through teleportEntry as well.
  s->m_characterFlags.mFlags &= ~kCharTeleportEntry;
  // From here on the destructor no longer undoes the entry. Clearing this before the car had
  // accepted the character would leave a failed entry with his collision still cut down.
  m_VehicleEntryFlags &= ~FLAG_ENTER_UNSUCCESSFUL;
  VehicleEntryExitLog::Seated(s->GetUID(), seat.m_LocatorID);
}

bool VehicleEntrySM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                     const TransitionData* data) {
  Sentient* s = m_pSentient.Get();
  switch (transitionId) {
    case kTestTeleportEntry:
      return s != nullptr && (s->m_characterFlags.mFlags & kCharTeleportEntry) != 0;
    case kTestIdle: {
      if (s == nullptr) return false;
      // Without a clip there is no idle state to wait for. Otherwise the machine stays in
      // stopAtVehicle until the animation view's state is named "idle"; a missing view or name
      // counts as not there yet.
      if (m_clipMissing) return true;
      const ChrCntl_AnimViewInfo_s* view = s->GetAnimViewInfo();
      const char* name =
          view != nullptr ? KZ::WQT::Character_GetStateName(s->GetCharacter(), view->stateId) : nullptr;
      return name != nullptr && std::strcmp(name, "idle") == 0;
    }
    case kTestAnimDone:
      if (m_clipMissing) return true;
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

bool VehicleEntrySM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t messageId, const StateMessageData* data) {
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  Sentient* s = m_pSentient.Get();
  const int teleport = s != nullptr && (s->m_characterFlags.mFlags & kCharTeleportEntry) != 0 ? 1 : 0;
  switch (messageId) {
    case kMsgStartEntry:
      if (s != nullptr) VehicleEntryExitLog::Step(s->GetUID(), "entry", teleport != 0 ? "teleportEntry" : "stopAtVehicle");
      // Only a player's entry raises the car's priority. VehicleExitSM::ExitedVehicle puts back
      // the car's m_createPriority when the player has got out.
      if ((m_VehicleEntryFlags & FLAG_IS_PLAYER) != 0 && car != nullptr)
        if (NPCManager* cars = NPCManager::GetManager(kCarManagerHash))
          cars->ChangePriority(car, kPriorityCritical);
      EnterVehicle(false, teleport);
      return true;
    case kMsgStartTracking:
      if (s != nullptr) VehicleEntryExitLog::Step(s->GetUID(), "entry", "trackToVehicle");
      m_VehicleEntryFlags |= FLAG_ENTER_UNSUCCESSFUL;
      EnterVehicle(true, teleport);
      if (car != nullptr && m_pInvPrevVehicleMatrix == nullptr)
        m_pInvPrevVehicleMatrix = new (std::nothrow) ZwMatrixTag();
      // Stores the inverse of the car's matrix as the starting point for kMsgFollowCar. That
      // message is sent only in enterVehicle, so its first update also carries whatever the car
      // moved during the walk.
      if (car != nullptr && m_pInvPrevVehicleMatrix != nullptr)
        ZwMatrixInvert(m_pInvPrevVehicleMatrix, car->GetMatrix());
      return true;
    case kMsgHideIndicator:
      if (s != nullptr) VehicleEntryExitLog::Step(s->GetUID(), "entry", "enterVehicle");
      if ((m_VehicleEntryFlags & FLAG_IS_NPC) != 0)
        if (NPC* npc = AsNPC(s)) npc->DisableHudIndicator();
      return true;
    case kMsgFollowCar:
      if (m_pInvPrevVehicleMatrix != nullptr && car != nullptr && s != nullptr) {
        // The car's movement since the last update carries the character.
        ZwMatrixTag delta, moved;
        // The inverse of the old car matrix times the new one is the car's own movement, turning
        // included. If the car went from x 10 to x 10.5 without turning, a character at x 12 is
        // put at 12.5.
        ZwMatrixMultiply(&delta, m_pInvPrevVehicleMatrix, car->GetMatrix());
        ZwMatrixMultiply(&moved, s->GetMatrix(), &delta);
        s->SetMatrixNoScale(moved);
        // The new position becomes the reference for the next update. Without this step the same
        // movement would be applied again each time.
        ZwMatrixInvert(m_pInvPrevVehicleMatrix, car->GetMatrix());
      }
      return true;
    case kMsgSeat:
      EnteredVehicle();
      return true;
    case kMsgTakeWheel:
      // Covers a player who got in while an NPC held the first seat of a car that has no driver.
      // The two swap seats, and the player is made driver only if the swap succeeds. An empty
      // first seat or another kind of occupant changes nothing.
      if ((m_VehicleEntryFlags & FLAG_IS_PLAYER) != 0 && car != nullptr && s != nullptr &&
          car->GetVehicleDriver() == nullptr) {
        Locator first;
        if (car->GetFirstSeatLocator(first)) {
          Framework::Entity* other = car->GetEntityUsingSeatLocator(first);
          Sentient* npc = other != nullptr
                              ? Framework::_QueryInterface<Sentient>(other, Sentient::kInterfaceId)
                              : nullptr;
          if (AsNPC(npc) != nullptr && car->SwapSeats(*s, *npc)) car->AssignDriver(s);
        }
      }
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// ---------------------------------------------------------------------------
// Getting out

StateMachineSys::StateMachine* VehicleExitSM::S_VehicleExitSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new VehicleExitSM(tableId, params);
}

void VehicleExitSM::BuildStateMachine() {
  if (TableExists(kTableName)) return;
  Framework::SMBuilder b(kTableName, Manager()->GetStateMachineAllocator());
  Framework::SMBuilderState* wait = b.AddState("waitForIdleVehicle", -1);
  Framework::SMBuilderState* exit = b.AddState("exitVehicle", -1);
  Framework::SMBuilderState* end = b.AddState("Terminate", -1);
  if (wait == nullptr || exit == nullptr || end == nullptr) return;
  // kTestGone is added ahead of kTestMayLeave because the latter says yes to a player even when
  // the car no longer exists. A vanished car or character should end the machine without entering
  // exitVehicle.
  wait->AddTransition("Terminate", kTestGone);
  wait->AddTransition("exitVehicle", kTestMayLeave);
  exit->AddEnterMessage(kMsgGetOut);
  exit->AddUpdateMessage(kMsgShowModel);
  // HandleStateMessage has no case for this message, so it falls through to AnimateStateMachine.
  exit->AddUpdateMessage(kMsgApplyGameMovement);
  exit->AddExitMessage(kMsgGotOut);
  exit->AddChild(TrackToPositionAndDirectionSM::kTableName, true);
  exit->AddTransition("Terminate", kTestGone);
  exit->AddTransition("Terminate", kTestAnimDone);
  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_VehicleExitSM_FactoryFn, "VehicleExitSM");
}

VehicleExitSM::~VehicleExitSM() {
  Sentient* s = m_pSentient.Get();
  if (s == nullptr) return;
  // This branch covers the exits that never reach the end of ExitedVehicle: the car or the
  // character vanished, the character was deleted, or he was put on top of the car. Collision
  // comes back on here, and a vehicle he is still attached to is let go.
  if ((m_VehicleExitFlags & FLAG_EXIT_UNSUCCESSFUL) != 0) {
    if (s->m_characterProxy.m_pCharacterProxy != nullptr) {
      s->m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
      s->m_characterFlags.mFlags |=
          VehicleEntrySM::kCharGroundSearchFar | VehicleEntrySM::kCharGroundAcceptLow;
    }
    if (s->GetVehicle() != nullptr) s->SetVehicle(nullptr);
    return;
  }
  // Interrupted: the character still ends up outside, shown and colliding.
  if (s->GetBehaviorFlag(kBehaviorInVehicle)) {
    ExitVehicle();
    s->SetVehicle(nullptr);
  }
  // FLAG_EXITED_VEHICLE_RAN keeps the closing steps from running twice, as they normally run on
  // leaving exitVehicle.
  if ((m_VehicleExitFlags & FLAG_EXITED_VEHICLE_RAN) == 0) ExitedVehicle();
  if ((m_VehicleExitFlags & FLAG_SHOW_MODEL) != 0) s->ShowModel();
}

void VehicleExitSM::SetExitParameters(Vehicles::WhiteboxCar* pVehicle, Sentient* pSentient,
                                      std::uint32_t flags) {
  m_pSentient = pSentient;
  // Without a car from the caller, the one the character is attached to is used, if it is a
  // WhiteboxCar.
  if (pVehicle == nullptr && pSentient != nullptr)
    pVehicle = Framework::_QueryInterface<Vehicles::WhiteboxCar>(pSentient->GetVehicle(),
                                                                 Vehicles::WhiteboxCar::kClassId);
  m_pVehicle = pVehicle;
  m_VehicleExitFlags |= flags;
}

bool VehicleExitSM::AreBoneInfosEqual(const Framework::BoneInfo& a, const Framework::BoneInfo& b) {
  // The one word holds the locator bit, the root bit and the bone index.
  return a.m_word == b.m_word;
}

bool VehicleExitSM::AreLocatorsEqual(const Locator& a, const Locator& b) {
  return a.m_LocatorID == b.m_LocatorID && AreBoneInfosEqual(a.m_BoneInfo, b.m_BoneInfo);
}

bool VehicleExitSM::IsExitBlocked(const VehicleLocator& seatLocator, const Sentient* pSentient,
                                  const Vehicles::WhiteboxCar* pCar) {
  if (pSentient == nullptr || pCar == nullptr) return true;
  const Locator seat = ToCarLocator(seatLocator);
  Locator exit;
  if (!pCar->GetSeatLocatorAssociatedExitLocator(seat, exit)) return true;
  // Unlike an entry, an exit is a single sweep from the seat to its exit point. Null arguments and
  // seats without an exit count as blocked.
  return !SweepClear(*pSentient, *pCar, WorldPos(*pCar, seat), WorldPos(*pCar, exit), kExitCastMask);
}

// Looks at the first two seats only. A car with no seat is blocked, and with one seat that seat
// alone decides.
bool VehicleExitSM::AreBothExitsBlocked(const Sentient* pSentient, const Vehicles::WhiteboxCar* pCar) {
  if (pSentient == nullptr || pCar == nullptr) return true;
  Locator driver, passenger;
  if (!pCar->GetFirstSeatLocator(driver)) return true;
  VehicleLocator l;
  l.m_LocatorID = driver.m_LocatorID;
  l.m_BoneInfo = driver.m_BoneInfo;
  if (!IsExitBlocked(l, pSentient, pCar)) return false;
  passenger = driver;
  if (!pCar->GetNextSeatLocator(passenger)) return true;
  l.m_LocatorID = passenger.m_LocatorID;
  l.m_BoneInfo = passenger.m_BoneInfo;
  return IsExitBlocked(l, pSentient, pCar);
}

// True means ExitVehicle may go on, by a side or by removing the character; false sends him out on
// top of the car. It may change his seat, so callers must read the current seat again afterwards.
// Only the exits of the first two seats are swept, and somebody in another seat keeps it unless
// both are blocked.
bool VehicleExitSM::DetermineExitLocator(Sentient* pSentient, Vehicles::WhiteboxCar* pCar) {
  if (pSentient == nullptr || pCar == nullptr) return false;
  Locator current, driver, passenger;
  pCar->GetEntitiesCurrentSeatLocator(*pSentient, current);
  if (!pCar->GetFirstSeatLocator(driver)) return false;
  passenger = driver;
  const bool havePassenger = pCar->GetNextSeatLocator(passenger);
  VehicleLocator l;
  l.m_LocatorID = driver.m_LocatorID;
  l.m_BoneInfo = driver.m_BoneInfo;
  const bool driverBlocked = IsExitBlocked(l, pSentient, pCar);
  l.m_LocatorID = passenger.m_LocatorID;
  l.m_BoneInfo = passenger.m_BoneInfo;
  const bool passengerBlocked = !havePassenger || IsExitBlocked(l, pSentient, pCar);
  if (driverBlocked && passengerBlocked) {
    // With both sides blocked, a character who must get out goes on top of the car. For anyone
    // else FLAG_NPC_DESPAWN is raised, and ExitVehicle then deletes the character.
    if ((pSentient->m_GameplayFlags & SENTIENT_FLAG_MUST_EXIT_VEHICLE) != 0) return false;
    m_VehicleExitFlags |= FLAG_NPC_DESPAWN;
    return true;
  }
  if (AreLocatorsEqual(current, driver) && driverBlocked) {
    // The driver's side is blocked but the other is open: he slides into the passenger seat if it
    // is free. If an NPC sits there, a player trades places with him, while another character gets
    // false and so goes out on top.
    if (pCar->IsSeatLocatorFree(passenger)) {
      pCar->SwitchCurrentSeatLocator(*pSentient, passenger);
      return true;
    }
    if (passengerBlocked) return false;
    Framework::Entity* other = pCar->GetEntityUsingSeatLocator(passenger);
    Sentient* npc =
        other != nullptr ? Framework::_QueryInterface<Sentient>(other, Sentient::kInterfaceId) : nullptr;
    if (IsPlayer(pSentient) && AsNPC(npc) != nullptr) return pCar->SwapSeats(*pSentient, *npc);
    return false;
  }
  if (AreLocatorsEqual(current, passenger) && passengerBlocked) {
    if (pCar->IsSeatLocatorFree(driver)) {
      pCar->SwitchCurrentSeatLocator(*pSentient, driver);
      return true;
    }
    return false;
  }
  return true;
}

void VehicleExitSM::ExitVehicle() {
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  Sentient* s = m_pSentient.Get();
  if (car == nullptr || s == nullptr) return;
  NPC* npc = AsNPC(s);
  // Taken before DetermineExitLocator can move the character. It tells the log whether he slid
  // over, and it names the seat whose idle he may still be playing.
  Locator seatBefore;
  car->GetEntitiesCurrentSeatLocator(*s, seatBefore);
  if (DetermineExitLocator(s, car)) {
    if ((m_VehicleExitFlags & FLAG_NPC_DESPAWN) != 0) {
      // Makes ExitedVehicle return at once, so none of the closing steps run on a character handed
      // over for deletion.
      m_VehicleExitFlags |= FLAG_EXIT_UNSUCCESSFUL;
      PXD::CEventHandler::Delete(s);
      return;
    }
    Locator current, first;
    car->GetEntitiesCurrentSeatLocator(*s, current);
    const bool driverSide = car->GetFirstSeatLocator(first) && AreLocatorsEqual(current, first);
    if (driverSide)
      m_VehicleExitFlags |= FLAG_EXIT_ON_DRIVER_SIDE;
    else
      m_VehicleExitFlags &= ~FLAG_EXIT_ON_DRIVER_SIDE;
    VehicleEntryExitLog::ExitSide(s->GetUID(), driverSide, !AreLocatorsEqual(seatBefore, current));
    // The car is handed m_DoorLocator here, and the placement, the exit animation and the tracking
    // child all use it afterwards, so this call has to come first.
    car->ExitVehicle(*s, m_DoorLocator);
    const ZwV3d at = WorldPos(*car, m_DoorLocator);
    const ZwV3d own = s->GetPosition();
    // Translate takes a movement, not a position, so the difference is passed: from x 1 to a door
    // at x 3 he moves by 2.
    s->Translate(ZwV3d{at.x - own.x, at.y - own.y, at.z - own.z});
    // A quarter turn to either side. The driver's side is negative here, just as
    // GetDoorLocatorHeading negates the door's right vector for it.
    s->Rotate(ZwV3d{0.0f, 1.0f, 0.0f}, driverSide ? -kHalfPi : kHalfPi);
    float speed = (m_VehicleExitFlags & FLAG_EXIT_QUICKLY) != 0 ? 2.0f : 1.0f;
    if ((m_VehicleExitFlags & FLAG_IS_PLAYER) != 0 &&
        (!car->m_burnVfxHandle.IsEmpty() || car->IsExplosionEffectLive()))
      speed = 2.0f;
    // Car and character get the same speed, so that the door and the body stay in step.
    const int anim = car->PlayExitAnim(m_DoorLocator, speed);
    car->AnimatedTick();
    PlayAnim(anim, false, true, false, speed);
    m_clipMissing = anim == 0 || AnimRefused();
    if (m_clipMissing) StandUpFromSeat(*s, car->GetIdleAnim(seatBefore));
    s->HideModel();
    // Records that the model is hidden and still has to be shown. InitializeChild does so for a
    // player, kMsgShowModel for the others, and the destructor if neither came to it.
    m_VehicleExitFlags |= FLAG_SHOW_MODEL;
    s->SetBehaviorFlag(kBehaviorInVehicle, false);
    s->m_characterFlags.mFlags &= ~VehicleEntrySM::kCharSeated;
    s->UnlockTorsoFromHeadTracking();
    s->UnlockHeadFromHeadTracking();
    if (npc != nullptr) npc->EnableHudIndicator();
    return;
  }
  // No side can be used and the character must get out: on top of the car.
  VehicleEntryExitLog::OnTop(s->GetUID());
  ZwV3d up = s->GetPosition();
  up.y += kOnTopRaise;
  s->SetPosition(up);
  s->MakeUpright(ZwV3d{0.0f, 1.0f, 0.0f});
  s->m_characterFlags.mFlags |= VehicleEntrySM::kCharGroundAcceptLow;
  car->ExitVehicle(*s, m_DoorLocator);
  s->SetBehaviorFlag(kBehaviorInVehicle, false);
  s->m_characterFlags.mFlags &= ~VehicleEntrySM::kCharSeated;
  s->UnlockTorsoFromHeadTracking();
  s->UnlockHeadFromHeadTracking();
  if (npc != nullptr) {
    npc->EnableHudIndicator();
    npc->SetAnimation(static_cast<int>(npc->GetIdleAnim()), false, true);
  } else {
    StandUpFromSeat(*s, car->GetIdleAnim(seatBefore));
  }
  s->ShowModel();
  // Collision stays off while he is on top of the car. In the normal run of states it returns when
  // the machine is destroyed, because FLAG_EXIT_UNSUCCESSFUL, set next, leads the destructor to
  // enable it.
  SetCollision(*s, Havok::CharacterProxy::CS_ALL_DISABLED);
  m_VehicleExitFlags |= FLAG_EXIT_UNSUCCESSFUL;
  // No exit animation plays on top of the car: none is waited for.
  m_clipMissing = true;
}

void VehicleExitSM::ExitedVehicle() {
  if ((m_VehicleExitFlags & FLAG_EXIT_UNSUCCESSFUL) != 0) return;
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  Sentient* s = m_pSentient.Get();
  if (s == nullptr) return;
  const bool player = IsPlayer(s);
  if (player && car != nullptr) {
    if (NPCManager* cars = NPCManager::GetManager(VehicleEntrySM::kCarManagerHash))
      cars->ChangePriority(car, static_cast<CreationPriority>(car->m_createPriority));
    // Standing inside something after getting out: onto the road graph.
    hkWorld* world = PhysicsWorld();
    const float h = s->GetProxyInfo(0, 0);
    const float r = s->GetProxyInfo(0, 1);
    // A capsule needs its height to exceed twice its radius. Sizes of zero, or a missing world,
    // skip the test.
    if (world != nullptr && r > 0.0f && h > 2.0f * r) {
      Havok::ShapeQueryObject query;
      hkCapsuleShape* capsule =
          new hkCapsuleShape(hkVector4(0.0f, r + 0.25f, 0.0f), hkVector4(0.0f, h - r, 0.0f), r);
      query.SetShape(capsule);
      // Gives up the reference that came with new. It must follow SetShape, or the capsule would
      // be freed before the query got it.
      capsule->removeReference();
      query.SetPosition(s->GetPosition());
      Havok::DetailedFilterInfo filter(kCapsuleMask, s->m_detailedFilterInfo.m_materialFlagMask, nullptr, 0);
      query.m_Collidable.setCollisionFilterInfo(Havok::AsFilterInfo(&filter));
      hkAllCdBodyPairCollector collector;
      query.GetInterpenetrations(collector, nullptr);
      if (collector.getNumHits() > 0) PlayerVehicleSM::TeleportPlayerToVehicleGraph(static_cast<Player*>(s));
    }
  }
  s->m_characterFlags.mFlags &= ~VehicleEntrySM::kCharSeated;
  s->MakeUpright(ZwV3d{0.0f, 1.0f, 0.0f});
  SetCollision(*s, Havok::CharacterProxy::CS_ENABLED);
  if (car != nullptr) car->ExitedVehicle(*s);
  // The doubled speed was set on both the character and the car, so both are put back to 1.
  if ((m_VehicleExitFlags & FLAG_EXIT_QUICKLY) != 0) {
    s->SetAnimSpeed(1.0f);
    if (car != nullptr) car->SetAnimSpeed(1.0f);
  }
  // When a character other than a player finishes getting out during a hijack, the hijack is
  // marked as failed on the car.
  if (!player && car != nullptr &&
      (car->m_VehicleFlags & Vehicles::WhiteboxCar::kVehicleFlagHijackUnderWay) != 0)
    car->m_VehicleFlags |= Vehicles::WhiteboxCar::kVehicleFlagHijackFailed;
  m_pVehicle = nullptr;
  s->SetVehicle(nullptr);
  // Set at the end of the closing steps, so the destructor can tell a finished exit from one cut
  // short.
  m_VehicleExitFlags |= FLAG_EXITED_VEHICLE_RAN;
  if (NPC* npc = AsNPC(s)) npc->m_flags &= ~kNPCFlagLeavingVehicle;
}

void VehicleExitSM::AdjustDoorStandSpotPos(ZwV3d& doorExitPos) const { DropToGround(doorExitPos); }

void VehicleExitSM::GetDoorLocatorHeading(ZwV3d& heading, ZwMatrixTag& doorMatrix) const {
  heading = doorMatrix.right;
  if ((m_VehicleExitFlags & FLAG_EXIT_ON_DRIVER_SIDE) != 0)
    heading = ZwV3d{-heading.x, -heading.y, -heading.z};
}

void VehicleExitSM::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID) return;
  auto& track = static_cast<TrackToPositionAndDirectionSM&>(child);
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  Sentient* s = m_pSentient.Get();
  ZwMatrixTag door;
  ZwV3d spot = s != nullptr ? s->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
  ZwV3d heading{0.0f, 0.0f, 1.0f};
  if (car != nullptr) {
    DoorMatrix(*car, m_DoorLocator, door);
    GetDoorLocatorHeading(heading, door);
  }
  // With no door to aim at, or after an exit on top, he is held at his present position for a
  // short 0.1.
  if ((m_VehicleExitFlags & FLAG_EXIT_UNSUCCESSFUL) != 0 || car == nullptr) {
    track.SetupTrackToPositionAndDirection(spot, heading, 2, 0.1f, true, false);
  } else {
    spot = door.pos;
    AdjustDoorStandSpotPos(spot);
    // Only part of the car's animation is used for the move: 40 frames give 40 * 0.45 * 0.03 =
    // 0.54.
    track.SetupTrackToPositionAndDirection(spot, heading, 2, car->GetNumFrames() * 0.45f * kFrameSeconds,
                                           true, false);
  }
  if ((m_VehicleExitFlags & FLAG_IS_PLAYER) != 0 && (m_VehicleExitFlags & FLAG_SHOW_MODEL) != 0 &&
      s != nullptr) {
    s->ShowModel();
    m_VehicleExitFlags &= ~FLAG_SHOW_MODEL;
  }
}

bool VehicleExitSM::MayLeaveVehicle() {
  Sentient* s = m_pSentient.Get();
  // Players never wait, and neither does anyone in a car that is not a truck. The rest of this
  // test holds an NPC back while the truck plays one of its cargo animations.
  if ((m_VehicleExitFlags & FLAG_IS_PLAYER) != 0) return true;
  Vehicles::BaseVehicle* vehicle = s != nullptr ? s->GetVehicle() : nullptr;
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  if (car == nullptr) {
    if (vehicle == nullptr) return true;
    car = Framework::_QueryInterface<Vehicles::WhiteboxCar>(vehicle, Vehicles::WhiteboxCar::kClassId);
  }
  if (car == nullptr || !IsTruck(*car)) return true;
  NPC* npc = AsNPC(s);
  if (npc != nullptr && (npc->m_flags & kNPCFlagSeatedIdle) != 0 &&
      npc->IsPlayingAnim(static_cast<int>(VehicleEntrySM::kIdleAnim))) {
    Locator first;
    // This test also acts: an NPC in the seated idle who is playing kIdleAnim is switched to the
    // idle of the truck's first seat while he waits.
    if (car->GetFirstSeatLocator(first))
      npc->SetAnimation(static_cast<int>(car->GetIdleAnim(first)), false, false);
  }
  if (car->IsPlayingAnim(static_cast<int>(kTruckCargoAnimA))) return false;
  // Animation A blocks for its whole length, B only until its last frames. With 60 frames, frame
  // 57 still blocks and anything past it lets him go.
  if (car->IsPlayingAnim(static_cast<int>(kTruckCargoAnimB)) &&
      car->GetFrameNumber() <= car->GetNumFrames() - 3.0f)
    return false;
  return true;
}

bool VehicleExitSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                    const TransitionData* data) {
  switch (transitionId) {
    case kTestMayLeave:
      return MayLeaveVehicle();
    case kTestGone:
      if (m_pVehicle.Get() != nullptr && m_pSentient.Get() != nullptr) return false;
      // Raised by the test itself, so that ExitedVehicle, sent on leaving exitVehicle, does
      // nothing, and the destructor takes the branch that only restores what is left.
      m_VehicleExitFlags |= FLAG_EXIT_UNSUCCESSFUL;
      return true;
    case kTestAnimDone:
      if (m_clipMissing) return true;
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

bool VehicleExitSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                       std::uint32_t messageId, const StateMessageData* data) {
  switch (messageId) {
    case kMsgGetOut:
      if (Sentient* s = m_pSentient.Get()) VehicleEntryExitLog::Step(s->GetUID(), "exit", "exitVehicle");
      ExitVehicle();
      return true;
    case kMsgGotOut:
      if (Sentient* s = m_pSentient.Get()) VehicleEntryExitLog::Step(s->GetUID(), "exit", "out");
      ExitedVehicle();
      return true;
    case kMsgShowModel:
      // Skips an update that comes with no time spent in the state, so the model stays hidden
      // until the state has run for a moment.
      if (GetTimeInCurrentState() > 0.0f) {
        if (Sentient* s = m_pSentient.Get()) {
          s->m_characterFlags.mFlags &= ~VehicleEntrySM::kCharSeated;
          if ((m_VehicleExitFlags & FLAG_SHOW_MODEL) != 0) {
            s->ShowModel();
            m_VehicleExitFlags &= ~FLAG_SHOW_MODEL;
          }
        }
      }
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

}  // namespace TULM::Modules

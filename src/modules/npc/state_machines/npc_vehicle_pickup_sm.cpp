/*
 * Builds and runs two state machines: one walks an NPC to a car door and seats it, the other walks
 * an NPC to an item and picks it up. Each builds its table once, with transitions that call back
 * into CheckTransition and messages that call back into HandleStateMessage. Both use ChaseSM as
 * the walking child, and InitializeChild must fill in its target before it runs. The target car or
 * item is fetched again on each test, so losing it steers most states to "done". "done" terminates
 * the machine.
 */
#include "modules/npc/state_machines/npc_vehicle_pickup_sm.h"

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"

namespace TULM::Modules {

namespace {

using Framework::InterruptableStateMachine;
using StateMachineSys::StateMachineManager;

// Shares no bit with the interrupt bits listed in NPCStateMachine, which leave 0x20 free.
constexpr std::uint32_t kInterruptPathFailed = 0x20;
constexpr std::uint32_t kChatterFlags = 0x94;
// Compared with a squared distance, so no square root is needed: an NPC 1.2 m from the door gives
// 1.44 and counts as there, one 1.6 m away gives 2.56 and does not.
constexpr float kDoorReachSq = 2.25f;  // 1.5 m
// The two speed limits leave a gap on purpose of stability: above 5 mph the NPC stops chasing, and
// it resumes only below 3 mph. A car at 4 mph triggers neither test, so the NPC stays in the state
// it is in instead of flipping between the two.
constexpr float kSlowEnoughMph = 3.0f;
constexpr float kTooFastMph = 5.0f;
constexpr float kDoorWaitSec = 3.0f;
constexpr float kYellSec = 2.0f;
constexpr float kGiveUpSec = 10.0f;
constexpr float kTryPickupSec = 1.0f;
constexpr float kDoorRaise = 0.4f;
constexpr float kTruckSideOffset = -0.5f;
// Masks the part of a bone word that is tested for being zero; a zero result is treated as no bone
// chosen.
constexpr std::uint32_t kBoneBits = 0x3FFFFFFFu;
// The band edges as fractions of the height above the NPC.
constexpr float kLowTop = 0.333f;
constexpr float kMediumTop = 0.666f;

// Lets a builder check its states in one go before it uses the pointers. One null makes the build
// return false before anything is registered.
bool AllMade(std::initializer_list<Framework::SMBuilderState*> states) {
  for (auto* s : states)
    if (s == nullptr) return false;
  return true;
}

// The class id is checked before the static_cast, since only params of that class carry
// m_pAnimated. Null params, another class, a missing Animated or one that is not an NPC all yield
// null, so code reading m_pNPC has to test it.
NPC* NPCOf(StateMachineSys::StateMachineParams* params) {
  if (params == nullptr || params->m_classID != Framework::AnimateStateMachine::kStateMachineID) return nullptr;
  Framework::Animated* animated = static_cast<Framework::AnimateStateMachineParams*>(params)->m_pAnimated;
  void* out = nullptr;
  if (animated == nullptr || !animated->QueryInterface(NPC::kInterfaceId, out)) return nullptr;
  return static_cast<NPC*>(out);
}

}  // namespace

// --- GetToAndIntoVehicleSM ---

bool GetToAndIntoVehicleSM::BuildGetToAndIntoVehicleTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  // Makes repeated calls harmless: a table already registered counts as success and is not built
  // again.
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* move = builder.AddState("moveToVehicleDoor", -1);
  Framework::SMBuilderState* wait = builder.AddState("waitAtDoor", -1);
  Framework::SMBuilderState* slowDown = builder.AddState("yellAtCarToSlowDown", -1);
  Framework::SMBuilderState* moveOver = builder.AddState("yellAtCarToMoveSoWeCanGetIn", -1);
  Framework::SMBuilderState* enter = builder.AddState("enterVehicle", -1);
  Framework::SMBuilderState* seated = builder.AddState("vehicleIdle", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (!AllMade({init, move, wait, slowDown, moveOver, enter, seated, done})) return false;
  // The specific test is added ahead of the unconditional one; in the reverse order the missing
  // car would not be noticed here.
  init->AddTransition("done", kTestBoardNoCar);
  init->AddTransition("moveToVehicleDoor", StateMachineSys::kTestAlways);

  // The interrupt is handled only while walking. Enter and exit must stay paired with the same
  // bit, or other states would go on accepting it.
  move->AddIntEnterMessage(InterruptableStateMachine::kMsgAddInterruptsHandled, kInterruptPathFailed, 0);
  move->AddIntExitMessage(InterruptableStateMachine::kMsgRemoveInterruptsHandled, kInterruptPathFailed, 0);
  move->AddChild(ChaseSM::kTableName, true);
  // A failed path leads to a two-second pause and then back to walking, so the NPC retries until
  // another exit from the walk applies.
  move->AddIntTransition("yellAtCarToMoveSoWeCanGetIn", InterruptableStateMachine::kTestInterruptConsumed,
                         kInterruptPathFailed, 0);
  move->AddTransition("done", kTestBoardNoCar);
  move->AddTransition("yellAtCarToSlowDown", kTestBoardCarTooFast);
  move->AddTransition("waitAtDoor", kTestBoardAtDoor);
  // A chase that ends by itself is treated like reaching the door, even if the distance test did
  // not pass.
  move->AddTransition("waitAtDoor", StateMachineSys::kTestNoChildren);

  wait->AddEnterMessage(kMsgBoardPlayIdle);
  wait->AddTransition("done", kTestBoardNoCar);
  wait->AddTransition("enterVehicle", kTestBoardPlayerDone);
  // Bounds the wait for the player: if the player is still getting in after 3 seconds, the NPC
  // gives up on boarding.
  wait->AddFloatTransition("done", StateMachineSys::kTestTimeInStateAbove, kDoorWaitSec, 0);

  slowDown->AddEnterMessage(kMsgBoardPlayIdle);
  slowDown->AddEnterMessage(kMsgBoardYell);
  slowDown->AddTransition("moveToVehicleDoor", kTestBoardDoorUsable);
  moveOver->AddEnterMessage(kMsgBoardPlayIdle);
  moveOver->AddEnterMessage(kMsgBoardYell);
  moveOver->AddTransition("moveToVehicleDoor", kTestBoardWaitedEnough);

  enter->AddChild(VehicleEntrySM::kTableName, true);
  // What follows the entry child depends on its result. A seated NPC goes on to the seat idle.
  // Otherwise GETIN_FLAG_DONE_WHEN_SEATED ends the machine once the child is gone, and without
  // that flag the NPC returns to init and makes a new attempt.
  enter->AddTransition("vehicleIdle", kTestBoardSeated);
  enter->AddTransition("done", kTestBoardDoneWhenSeated);
  enter->AddTransition("init", StateMachineSys::kTestNoChildren);

  seated->AddEnterMessage(kMsgBoardSeatIdle);
  // Leaves at once, so the state exists for its enter message, which starts the seat animation
  // before the machine terminates.
  seated->AddTransition("done", StateMachineSys::kTestAlways);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_GetToAndIntoVehicleSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* GetToAndIntoVehicleSM::S_GetToAndIntoVehicleSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new GetToAndIntoVehicleSM(tableId, params);
}

GetToAndIntoVehicleSM::GetToAndIntoVehicleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pNPC(NPCOf(params)) {}

GetToAndIntoVehicleSM::~GetToAndIntoVehicleSM() = default;

// With no player the answer is false, so an NPC at the door does not wait for anyone.
bool GetToAndIntoVehicleSM::PlayerIsStillEnteringVehicle() {
  const Player* player = GetFirstPlayer();
  return player != nullptr && player->GetBehaviorFlag(kBehaviorEnteringVehicle);
}

bool GetToAndIntoVehicleSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                               std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  NPC* npc = m_pNPC.Get();
  switch (messageId) {
    case kMsgBoardSeatIdle: {
      Vehicles::WhiteboxCar* car = m_pVehicleToEnter.Get();
      Vehicles::BaseVehicle::VehicleLocator seat;
      // The seat is looked up from where the NPC sits now, not from the door it walked to, so the
      // idle matches the seat actually taken.
      if (car != nullptr && npc != nullptr && car->GetEntitiesCurrentSeatLocator(*npc, seat))
        PlayAnim(static_cast<int>(car->GetIdleAnim(seat)), false, true, true, 1.0f);
      return true;
    }
    case kMsgBoardPlayIdle:
      if (npc != nullptr) PlayAnim(static_cast<int>(npc->GetIdleAnim()), true, true, false, 1.0f);
      return true;
    case kMsgBoardYell:
      // Only hired crew speak. Other NPCs pass through the same yelling states silently, with the
      // same waits.
      if (npc != nullptr && npc->IsHiredCrew())
        npc->PlayChatterEvent(eCHATTER_MESSAGE_CREW_CANT_NAV_TO_CAR, kChatterFlags, VoiceoverStatusCallbackFunctor());
      return true;
    case kMsgBoardQuiet1:
    // Reported as handled without any effect, which keeps these messages from reaching the base
    // class.
    case kMsgBoardQuiet2: return true;
    default: return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool GetToAndIntoVehicleSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                            const StateMachineSys::TransitionData* data) {
  Vehicles::WhiteboxCar* car = m_pVehicleToEnter.Get();
  NPC* npc = m_pNPC.Get();
  switch (transitionId) {
    case kTestBoardNoCar: return car == nullptr;
    case kTestBoardAtDoor: {
      // The locator is filled in by InitializeChild when the chase child is prepared. Without a
      // bone there is no door position to measure, so the NPC is not at the door.
      if (car == nullptr || npc == nullptr || (m_VehicleExitLocator.m_BoneInfo.m_word & kBoneBits) == 0) return false;
      ZwV3d door;
      if (!car->GetWorldBonePos(door, m_VehicleExitLocator.m_BoneInfo)) return false;
      return ZwV3dDistanceBetweenSq(npc->GetPosition(), door) < kDoorReachSq;
    }
    case kTestBoardCarTooFast:
      // Speed alone does not stop the walk: the door must also be unusable for this NPC. A car
      // doing 8 mph whose door can be used is still followed.
      return car != nullptr && npc != nullptr && !car->CanUseEntryLocatorAndAssociateSeatLocator(*npc, m_VehicleExitLocator) &&
             car->GetSpeedMPH() > kTooFastMph;
    case kTestBoardDoorUsable:
      return car != nullptr && npc != nullptr && car->CanUseEntryLocatorAndAssociateSeatLocator(*npc, m_VehicleExitLocator) &&
             car->GetSpeedMPH() < kSlowEnoughMph;
    case kTestBoardWaitedEnough: return GetTimeInCurrentState() > kYellSec;
    case kTestBoardSeated:
      // The child has to be gone first, and the NPC must be in this very car, so being seated in
      // some other vehicle does not count.
      return GetFirstChild() == nullptr && npc != nullptr && car != nullptr && npc->GetVehicle() == car &&
             npc->GetBehaviorFlag(Sentient::kBehaviorInVehicle);
    // GETIN_FLAG_NO_PLAYER_WAIT makes this true straight away, without looking at the player.
    case kTestBoardPlayerDone: return (m_flags & GETIN_FLAG_NO_PLAYER_WAIT) != 0 || !PlayerIsStillEnteringVehicle();
    case kTestBoardDoneWhenSeated: return GetFirstChild() == nullptr && (m_flags & GETIN_FLAG_DONE_WHEN_SEATED) != 0;
    default: return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

// Prepares each child by its class id, which also makes the static_casts valid. The chase gets its
// NPC even when the car is gone, but then no target.
void GetToAndIntoVehicleSM::InitializeChild(StateMachine& child) {
  Vehicles::WhiteboxCar* car = m_pVehicleToEnter.Get();
  NPC* npc = m_pNPC.Get();
  if (child.GetStateMachineID() == ChaseSM::kStateMachineID) {
    auto& chase = static_cast<ChaseSM&>(child);
    chase.m_pNPC = npc;
    if (car == nullptr) return;
    // The front passenger seat is the one after the first.
    Vehicles::BaseVehicle::VehicleLocator seat;
    // If the car lacks a second seat, the exit locator keeps its previous value and the chase is
    // given that bone.
    if (car->GetFirstSeatLocator(seat) && car->GetNextSeatLocator(seat))
      car->GetSeatLocatorAssociatedExitLocator(seat, m_VehicleExitLocator);
    chase.m_pChaseTarget = car;
    // Both flags are needed for the chase to use the bone and the offset set below; the car is the
    // target entity they relate to.
    chase.m_flags |= ChaseSM::CHASE_FLAG_TARGET_BONE | ChaseSM::CHASE_FLAG_TARGET_OFFSET;
    chase.m_ChaseTargetBoneInfo = m_VehicleExitLocator.m_BoneInfo;
    chase.m_ChaseTargetOffset = ZwV3d{0.0f, kDoorRaise, 0.0f};
    void* truck = nullptr;
    const ZwMatrix* frame = car->GetMatrix();
    if (frame != nullptr && car->QueryInterface(kRacketTruckInterfaceId, truck)) {
      // Replaces the plain raise with a sideways shift along the car's right axis, then adds the
      // raise again. With right = (1, 0, 0) the offset becomes (-0.5, 0.4, 0).
      chase.m_ChaseTargetOffset = ZwV3dScaled(frame->right, kTruckSideOffset);
      chase.m_ChaseTargetOffset.y += kDoorRaise;
    }
  } else if (child.GetStateMachineID() == VehicleEntrySM::kStateMachineID) {
    static_cast<VehicleEntrySM&>(child).SetEntryParameters(car, npc, VehicleEntrySM::FLAG_IS_NPC);
  }
}

// --- GetToAndPickupWeaponSM ---

const float GetToAndPickupWeaponSM::HORIZONTAL_PICKUP_DIST_LOW_SQ = 0.5f * 0.5f;
// Items above the low band may be taken from 1.5 m, three times the 0.5 m allowed for low ones,
// whose pickup plays a clip.
const float GetToAndPickupWeaponSM::HORIZONTAL_PICKUP_DIST_MEDIUM_SQ = 1.5f * 1.5f;
const float GetToAndPickupWeaponSM::HORIZONTAL_PICKUP_DIST_HIGH_SQ = 1.5f * 1.5f;

bool GetToAndPickupWeaponSM::BuildGetToAndPickupWeaponTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* move = builder.AddState("moveToWeapon", -1);
  Framework::SMBuilderState* low = builder.AddState("pickupWeaponLow", -1);
  Framework::SMBuilderState* medium = builder.AddState("pickupWeaponMedium", -1);
  Framework::SMBuilderState* high = builder.AddState("pickupWeaponHigh", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (!AllMade({init, move, low, medium, high, done})) return false;
  init->AddTransition("done", kTestPickupGone);
  init->AddTransition("moveToWeapon", StateMachineSys::kTestAlways);
  move->AddChild(ChaseSM::kTableName, true);
  move->AddTransition("done", kTestPickupGone);
  // The bands do not overlap, so at most one of these three tests passes for a given item height.
  // An item outside all of them leaves the NPC walking until the chase ends or 10 seconds pass.
  move->AddTransition("pickupWeaponLow", kTestPickupLowBand);
  move->AddTransition("pickupWeaponMedium", kTestPickupMediumBand);
  move->AddTransition("pickupWeaponHigh", kTestPickupHighBand);
  move->AddTransition("done", kTestPickupGiveUp);
  move->AddTransition("done", StateMachineSys::kTestNoChildren);
  low->AddEnterMessage(kMsgPickupLow);
  low->AddTransition("done", kTestPickupGone);
  // Ends with the clip, whether or not the item was taken during it.
  low->AddTransition("done", kTestAnimDone);
  // Tries again on each update for up to a second. A successful try clears m_pItem, so the "gone"
  // test then ends the state early.
  medium->AddUpdateMessage(kMsgPickupTry);
  medium->AddTransition("done", kTestPickupGone);
  medium->AddTransition("done", kTestPickupTried);
  high->AddUpdateMessage(kMsgPickupTry);
  high->AddTransition("done", kTestPickupGone);
  high->AddTransition("done", kTestPickupTried);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_GetToAndPickupWeaponSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* GetToAndPickupWeaponSM::S_GetToAndPickupWeaponSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new GetToAndPickupWeaponSM(tableId, params);
}

GetToAndPickupWeaponSM::GetToAndPickupWeaponSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pNPC(NPCOf(params)) {}

GetToAndPickupWeaponSM::~GetToAndPickupWeaponSM() {
  // Covers a machine destroyed in the middle of a low pickup, or one that ended by the clip
  // finishing, so the flag does not outlive it on the NPC.
  if (NPC* npc = m_pNPC.Get()) npc->m_flags2 &= ~NPC::kFlags2PickUpBeforeDraw;
}

// Checks the item's height relative to the NPC first, then the flat distance, ignoring height. The
// lower edge is excluded and the upper included, so an item exactly on a shared edge belongs to
// the lower band only.
bool GetToAndPickupWeaponSM::IsItemInRange(float low, float high, float reachSq) const {
  const Item* item = m_pItem.Get();
  const NPC* npc = m_pNPC.Get();
  if (item == nullptr || npc == nullptr) return false;
  const ZwV3d p = item->GetPosition();
  const ZwV3d me = npc->GetPosition();
  const float dy = p.y - me.y;
  if (!(low < dy && dy <= high)) return false;
  const float dx = p.x - me.x, dz = p.z - me.z;
  return dx * dx + dz * dz <= reachSq;
}

bool GetToAndPickupWeaponSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                                std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  NPC* npc = m_pNPC.Get();
  switch (messageId) {
    case kMsgPickupLow:
      // The item is taken when the clip reveals it (the NPC's reveal handling).
      if (npc != nullptr) npc->m_flags2 |= NPC::kFlags2PickUpBeforeDraw;
      PlayAnim(static_cast<int>(kPickupLowAnim), true, true, false, 1.0f);
      return true;
    case kMsgPickupTry: {
      Item* item = m_pItem.Get();
      if (item != nullptr && npc != nullptr && npc->PickupItem(item)) {
        // Dropped only after success, which stops later updates from picking up the same item
        // twice; a failed try keeps it for the next one.
        m_pItem = nullptr;
        npc->m_flags &= ~NPC::kFlagDisarmed;
      }
      return true;
    }
    default: return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool GetToAndPickupWeaponSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                             const StateMachineSys::TransitionData* data) {
  const float a = m_fPickupHeightAboveNPC;
  switch (transitionId) {
    case kTestPickupGone: {
      const Item* item = m_pItem.Get();
      // An item that has gained an owner counts as gone too, whether this NPC or somebody else
      // took it.
      if (item != nullptr && item->GetOwner() == nullptr) return false;
      // This test has a side effect: when it reports the item gone, it also clears the flag set on
      // entering the low pickup.
      if (NPC* npc = m_pNPC.Get()) npc->m_flags2 &= ~NPC::kFlags2PickUpBeforeDraw;
      return true;
    }
    // With a = 1.8 the bands end at about 0.6, 1.2 and 1.8 above the NPC. The low band alone
    // reaches below the NPC's position, by m_fPickupHeightBelowNPC, so an item 0.9 up falls in the
    // medium band.
    case kTestPickupLowBand: return IsItemInRange(-m_fPickupHeightBelowNPC, kLowTop * a, HORIZONTAL_PICKUP_DIST_LOW_SQ);
    case kTestPickupMediumBand: return IsItemInRange(kLowTop * a, kMediumTop * a, HORIZONTAL_PICKUP_DIST_MEDIUM_SQ);
    case kTestPickupHighBand: return IsItemInRange(kMediumTop * a, a, HORIZONTAL_PICKUP_DIST_HIGH_SQ);
    case kTestPickupGiveUp: return GetTimeInCurrentState() >= kGiveUpSec;
    case kTestPickupTried: return GetTimeInCurrentState() >= kTryPickupSec;
    // A pickup clip the model lacks counts as played.
    case kTestAnimDone: return AnimDone() || AnimRefused();
    default: return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

void GetToAndPickupWeaponSM::InitializeChild(StateMachine& child) {
  // The chase is the only child this table adds, and the check guards the cast below. It aims at
  // the item itself, with no bone or offset.
  if (child.GetStateMachineID() != ChaseSM::kStateMachineID) return;
  auto& chase = static_cast<ChaseSM&>(child);
  chase.m_pNPC = m_pNPC.Get();
  if (Item* item = m_pItem.Get()) chase.m_pChaseTarget = item;
}

}  // namespace TULM::Modules

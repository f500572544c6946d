/*
 * Runs a gunman who rides in a car seat, leans out of the window and shoots at his combat target.
 * BuildStateMachine lays out the states as a table. CheckTransition answers its tests, and
 * HandleStateMessage does the work on entry, update and exit. The seat, window, arc and exit flags
 * in m_flags, together with a few absolute times in seconds, link the two: AimGun sets the arc
 * flag that CheckFire reads, and CheckForCollision sets the one that decides leaning for anyone
 * but hired crew. Crew members follow the first player's buttons instead. EnteredVehicle must run
 * before the window, seat and aiming code, since it fills in the locators and the side flags.
 */
#include "modules/npc/state_machines/rail_shooter_sm.h"

#include <algorithm>
#include <cmath>

#include "framework/core/event_handler.h"
#include "framework/core/math_helpers.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "gesture/tarvo_callbacks.h"
#include "gesture/tarvo_setup.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/item/item.h"
#include "modules/npc/combat_control.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/vehicle_brain.h"
#include "physics/character_proxy.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using Locator = Vehicles::BaseVehicle::VehicleLocator;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr std::uint32_t kInterruptPain = 0x1;
constexpr int kBehaviorInVehicle = 3;
constexpr std::uint8_t kHandUseOne = 1;
constexpr const char* kWeaponRight = "JO_weapon_R";
constexpr const char* kWeaponLeft = "JO_weapon_L";
// Right window first, for the front and the rear row.
constexpr const char* kJoints[2][2] = {{"JO_window_FR", "JO_window_FL"}, {"JO_window_RR", "JO_window_RL"}};

bool LeftSeat(std::uint32_t id) {
  return id == Vehicles::WhiteboxCar_Locator_Seat_Front_Left || id == Vehicles::WhiteboxCar_Locator_Seat_Rear_Left;
}
bool FrontSeat(std::uint32_t id) {
  return id == Vehicles::WhiteboxCar_Locator_Seat_Front_Left || id == Vehicles::WhiteboxCar_Locator_Seat_Front_Right;
}
// Yaw is zero along +z and grows towards +x, so (1, 0, 0) gives pi/2. The angle code below relies
// on this convention for both the target direction and the body's facing.
float YawOf(const ZwV3d& v) { return std::atan2(v.x, v.z); }
// Without a matrix the entity counts as facing +z, which is yaw 0.
ZwV3d Forward(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}
const KZ::TagValuePair kRailShooterTags(2, 16);
// The simulation time in seconds, as the machines read it.
float MachineTime() { return static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f; }

}  // namespace

// The first index is the row given to SelectAnim; the second is 0 for the left side of the car and
// 1 for the right.
const std::uint32_t NPCRailShooterSM::c_RailshooterAnimTable[4][2] = {
    {0x3FECC8B8, 0x4BC8CBB8},  // firing a gun of hand use 1
    {0xE2FE7A77, 0xEEDA7D77},  // firing any other gun
    {0x4AEC8B91, 0x3B5A0E91},  // leaning in, and pain
    {0xB4C62333, 0xC1C7E033},  // death
};

// Wraps any angle into the range from -pi to pi. For 3pi/2 the floor is 0 and the value exceeds
// pi, so the result is -pi/2; for -3pi/2 the floor is -1, which gives pi/2.
float AnglePi(float angle) {
  float a = angle - kTwoPi * std::floor(angle / kTwoPi);
  if (a > kPi) a -= kTwoPi;
  return a;
}

// Allocation and release use the same tag pair, so the two operators must be changed together.
void* NPCRailShooterSM::operator new(std::size_t size) { return ::operator new(size, kRailShooterTags); }
void NPCRailShooterSM::operator delete(void* p) { ::operator delete(p, kRailShooterTags); }

NPCRailShooterSM::NPCRailShooterSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {
  for (BoneMod_Transform& m : m_windowBoneMod) m = BoneMod_Transform{};
}

// The window transforms are members whose addresses were handed to the car, so they are
// unregistered before this object goes away. CleanUpVehicle leaves m_pVehicle set, which
// MoveToFrontSeat still needs afterwards.
NPCRailShooterSM::~NPCRailShooterSM() {
  if (m_pVehicle.Get() != nullptr) CleanUpVehicle();
  if (m_pNPC == nullptr) return;
  m_pNPC->SetWeaponPreference(false);
  MoveToFrontSeat();
  // CheckLeanOut leaves a crew member deaf and blind while he leans out, so a machine that ends in
  // that phase has to restore his senses here.
  if (m_pNPC->IsHiredCrew()) {
    if (m_pCombatPerception != nullptr) {
      m_pCombatPerception->SetDeaf(false);
      m_pCombatPerception->SetBlind(false);
    }
    m_pNPC->m_combatNPCFlags &= ~kCombatFlagRailShooting;
  }
}

StateMachineSys::StateMachine* NPCRailShooterSM::S_NPCRailShooterSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new NPCRailShooterSM(tableId, params);
}

bool NPCRailShooterSM::BuildStateMachine() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A second call finds the registered table and reports success without building it again.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  // The position in this list is the index used for s[] below, while transitions name their target
  // by string. A renamed or moved state needs both kept in step.
  const char* names[17] = {"enterVehicle", "updateSitting", "windowRollDown", "leanOut", "updateLeanedOut",
                           "shoot",        "reload",        "leanIn",         "windowRollUp", "switchSidesLeanIn",
                           "switchSidesWindowRollup", "switchSidesFinish", "pain", "death", "goBackInCar",
                           "exitVehicle",  "terminate"};
  Framework::SMBuilderState* s[17];
  for (int i = 0; i < 17; ++i) {
    s[i] = b.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  constexpr std::uint32_t kNoChild = StateMachineSys::kTestNoChildren;
  constexpr std::uint32_t kAnimDone = Framework::AnimateStateMachine::kTestAnimDone;
  constexpr std::uint32_t kAddHandled = Framework::InterruptableStateMachine::kMsgAddInterruptsHandled;
  constexpr std::uint32_t kRemoveHandled = Framework::InterruptableStateMachine::kMsgRemoveInterruptsHandled;
  // The interrupt bit travels as the transition's integer data, and CheckTransition reads it back
  // for kTestPain.
  auto pain = [&](int i) { s[i]->AddIntTransition("pain", kTestPain, kInterruptPain, 0); };
  auto upd = [&](int i, std::initializer_list<std::uint32_t> ids) {
    for (std::uint32_t id : ids) s[i]->AddUpdateMessage(id);
  };

  s[0]->AddIntEnterMessage(kAddHandled, kInterruptPain, 0);
  // Boarding is handled on the way out of this state, once its child has finished, so the seat is
  // known before updateSitting begins.
  s[0]->AddExitMessage(kMsgEntered);
  s[0]->AddTransition("updateSitting", kNoChild);

  s[1]->AddEnterMessage(kMsgSitting);
  upd(1, {kMsgCollision, kMsgInputToggle});
  s[1]->AddTransition("terminate", kTestCrewDead);
  // This test has side effects: for crew it can change seats and switch hearing, sight and the
  // visible weapon.
  s[1]->AddTransition("windowRollDown", kTestLeanOut);
  s[1]->AddTransition("terminate", kTestDead);

  s[2]->AddEnterMessage(kMsgWindowDown);
  upd(2, {kMsgWindowDownUpdate, kMsgInputToggle});
  s[2]->AddTransition("leanOut", kTestWindowDown);
  pain(2);

  s[3]->AddEnterMessage(kMsgLeanOut);
  upd(3, {kMsgInputToggle});
  pain(3);
  s[3]->AddTransition("updateLeanedOut", kAnimDone);

  s[4]->AddEnterMessage(kMsgLeanedOut);
  upd(4, {kMsgLeanedOutUpdate, kMsgCollision, kMsgInputToggle});
  s[4]->AddTransition("leanIn", kTestLeanIn);
  s[4]->AddTransition("shoot", kTestFire);
  s[4]->AddTransition("reload", kTestReload);
  s[4]->AddTransition("switchSidesLeanIn", kTestSwitchSides);
  s[4]->AddTransition("goBackInCar", kTestExitRequested);
  // Crew members never take the pain transition, so they need this direct way to death. Others
  // reach death through the pain state.
  s[4]->AddTransition("death", kTestCrewDead);
  pain(4);

  s[5]->AddEnterMessage(kMsgShoot);
  upd(5, {kMsgShootUpdate, kMsgCollision, kMsgInputToggle});
  s[5]->AddTransition("updateLeanedOut", kTestShotDone);
  s[5]->AddTransition("goBackInCar", kTestExitRequested);
  pain(5);

  upd(6, {kMsgCollision, kMsgInputToggle});
  // Reloading happens on leaving the state, so the clip is filled after the half-second wait and
  // also when pain cuts that wait short.
  s[6]->AddExitMessage(kMsgReload);
  s[6]->AddTransition("updateLeanedOut", kTestReloaded);
  pain(6);

  s[7]->AddEnterMessage(kMsgLeanIn);
  upd(7, {kMsgCollision, kMsgInputToggle});
  s[7]->AddTransition("windowRollUp", kAnimDone);
  pain(7);

  s[8]->AddEnterMessage(kMsgWindowUp);
  upd(8, {kMsgWindowUpUpdate, kMsgInputToggle});
  s[8]->AddExitMessage(kMsgWindowUpExit);
  s[8]->AddTransition("updateSitting", kTestWindowUp);

  // Changing sides takes three states: lean in, close the current window, then swap seats. Only
  // after the swap does windowRollDown open the other window, because WindowTo picks the window
  // from the current seat.
  s[9]->AddEnterMessage(kMsgSwitchLeanIn);
  upd(9, {kMsgCollision, kMsgInputToggle});
  s[9]->AddTransition("switchSidesWindowRollup", kAnimDone);
  pain(9);

  s[10]->AddEnterMessage(kMsgSwitchWindowUp);
  upd(10, {kMsgSwitchWindowUpUpdate, kMsgInputToggle});
  s[10]->AddTransition("switchSidesFinish", kTestSwitchWindowUp);

  s[11]->AddEnterMessage(kMsgSwitchFinish);
  upd(11, {kMsgCollision, kMsgInputToggle});
  s[11]->AddTransition("windowRollDown", kTestSwitched);
  s[11]->AddTransition("terminate", kTestDead);

  s[12]->AddEnterMessage(kMsgPain);
  upd(12, {kMsgInputToggle});
  // A survivor comes back through leanOut rather than straight to updateLeanedOut, because the
  // pain animation is the same one used for leaning in.
  s[12]->AddTransition("leanOut", kTestPainOver);
  s[12]->AddTransition("death", kTestPainDeath);

  s[13]->AddEnterMessage(kMsgDeath);
  s[13]->AddEnterMessage(kMsgDeathTarget);
  upd(13, {kMsgInputToggle});
  s[13]->AddExitMessage(kMsgDeathExit);
  s[13]->AddTransition("terminate", kAnimDone);

  // Shares the lean-in message with state 7, but the window stays down because the next step is
  // leaving the car.
  s[14]->AddEnterMessage(kMsgLeanIn);
  upd(14, {kMsgInputToggle});
  s[14]->AddTransition("exitVehicle", kAnimDone);

  // The table gives this state no transition out; its entry messages ask for a front seat and for
  // the exit itself.
  s[15]->AddEnterMessage(kMsgFrontSeat);
  s[15]->AddEnterMessage(kMsgExitVehicle);
  upd(15, {kMsgInputToggle});

  s[16]->AddEnterMessage(kMsgTerminateSelf);
  s[16]->AddIntExitMessage(kRemoveHandled, kInterruptPain, 0);
  return b.CompileAndRegister(kStateMachineID, &S_NPCRailShooterSM_FactoryFn, kClassName);
}

// --- small helpers ---

bool NPCRailShooterSM::AnimFinished() const { return m_animRefused || AnimDone(); }
bool NPCRailShooterSM::IsCrew() const { return m_pNPC != nullptr && m_pNPC->IsHiredCrew(); }
bool NPCRailShooterSM::Dead() const { return m_pNPC == nullptr || m_pNPC->IsDead(); }
float NPCRailShooterSM::SpeedFactor() const { return IsCrew() ? kCrewSpeed : 1.0f; }
Gun* NPCRailShooterSM::ActiveGun() const { return m_pNPC != nullptr ? m_pNPC->GetActiveGun() : nullptr; }

// True only with a first player and a car both present, so callers may use the player pointer
// after it without another null test.
bool NPCRailShooterSM::PlayerInThisCar() const {
  const Player* p = GetFirstPlayer();
  const Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  return p != nullptr && car != nullptr && p->GetVehicle() == car;
}

bool NPCRailShooterSM::OppositeSeatFree() const {
  const Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  return car != nullptr && car->GetEntityUsingSeatLocator(m_SeatOppositeLocator) == nullptr;
}

// A gun already in hand is kept, even if GetBestGun would pick another.
void NPCRailShooterSM::MakeBestGunActive() {
  if (m_pNPC == nullptr || m_pNPC->GetActiveGun() != nullptr) return;
  if (Gun* best = m_pNPC->GetBestGun()) m_pNPC->SetActiveItem(best);
}

// Chooses the left or right variant and records whether it was refused, for AnimFinished. The
// speed goes back to 1 straight after the start, so later animations do not inherit the crew's
// factor.
void NPCRailShooterSM::SetSideAnimation(const std::uint32_t (&pair)[2], float speed) {
  if (m_pNPC == nullptr) return;
  m_pNPC->SetAnimSpeed(speed);
  m_animRefused = !m_pNPC->SetAnimation(static_cast<int>(pair[LeftSide() ? 0 : 1]), true, false);
  m_pNPC->SetAnimSpeed(1.0f);
}

void NPCRailShooterSM::SelectAnim(int row) {
  if (row < 0 || row > 3) return;
  SetSideAnimation(c_RailshooterAnimTable[row], row == 2 ? SpeedFactor() : 1.0f);
}

// Progress of the window roll, from 0 at its start to 1 at m_windowRollTime and after. With a roll
// lasting 1 second that ends at 10.0, a time of 9.75 gives 1 - 0.25 = 0.75. The duration must
// match the one used when the end time was set, including the crew's factor.
float NPCRailShooterSM::WindowT(float now) const {
  const float w = kWindowSeconds / SpeedFactor();
  return now < m_windowRollTime ? 1.0f - (m_windowRollTime - now) / w : 1.0f;
}

// Takes 0 for closed and 1 for fully down. The index follows kJoints, right window first, and
// comes from the current seat, so after SwitchSides the other window moves.
void NPCRailShooterSM::WindowTo(float down) {
  const int index = LeftSeat(m_SeatLocator.m_LocatorID) ? 1 : 0;
  m_windowBoneMod[index].translation[1] = -kWindowDrop * down;
}

// A one-handed gun goes to the right weapon bone on both sides; other guns use the left bone when
// leaning out on the left. The old binding is removed first, so this also serves to move a gun
// after a change of side.
void NPCRailShooterSM::BindGun(Gun& gun, bool withIdle) {
  gun.UnBind();
  const bool oneHand = gun.m_itemHandUse == kHandUseOne;
  const char* bone = oneHand || !LeftSide() ? kWeaponRight : kWeaponLeft;
  gun.Bind(m_pNPC, bone, nullptr, 0);
  if (withIdle) SetSideAnimation(oneHand ? kAnimLeanedOutOneHand : kAnimLeanedOutOther, 1.0f);
}

// --- the car ---

void NPCRailShooterSM::SetVehicle(Vehicles::WhiteboxCar* car) {
  m_pVehicle = car;
  // The default arc stands unless the car's brain is a VehicleBrain, which then supplies its own.
  m_firingArc = kDefaultArc;
  if (car == nullptr) return;
  if (const auto* brain = dynamic_cast<const VehicleBrain*>(car->GetAttachedBrain())) m_firingArc = brain->m_firingArc;
}

// Looks for the given entry but settles for the first one, still returning true, when the id is
// absent. False means there is no car or it has no entry at all, so a caller that needs the exact
// entry must compare the id itself.
bool NPCRailShooterSM::FindEntryLocator(Locator& out, std::uint32_t id) const {
  const Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  if (car == nullptr || !car->GetFirstEntryLocator(out)) return false;
  Locator walk = out;
  do {
    if (walk.m_LocatorID == id) {
      out = walk;
      return true;
    }
  } while (car->GetNextEntryLocator(walk));
  return true;
}

// Works like FindEntryLocator, with the same fallback to the first seat, so the opposite seat may
// turn out to be a different one in a car without that position.
bool NPCRailShooterSM::FindSeatLocator(Locator& out, std::uint32_t id) const {
  const Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  if (car == nullptr || !car->GetFirstSeatLocator(out)) return false;
  Locator walk = out;
  do {
    if (walk.m_LocatorID == id) {
      out = walk;
      return true;
    }
  } while (car->GetNextSeatLocator(walk));
  return true;
}

void NPCRailShooterSM::EnteredVehicle() {
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  if (car == nullptr || m_pNPC == nullptr) return;
  CombatNPC& npc = *m_pNPC;
  npc.AddBulletExclude(car->GetUID());
  npc.ShowModel();
  npc.m_WQTVariables.m_isAimCircumferenceEnabled = 1;
  npc.m_WQTVariables.m_AimCircumference = 0.0f;
  FindEntryLocator(m_DoorLocator, car->HasRearSeating() ? Vehicles::WhiteboxCar_Locator_Door_Rear_Right
                                                        : Vehicles::WhiteboxCar_Locator_Door_Front_Right);
  // Boarding comes before the switch below, which reads the id in m_SeatLocator to work out the
  // side, the row and the opposite seat.
  car->RailShooterEnterVehicle(npc, false, m_DoorLocator, m_SeatLocator);
  npc.SetBehaviorFlag(kBehaviorInVehicle, true);
  npc.m_characterFlags.mFlags |= kCharFlagInVehicle;
  npc.m_burnVFXHandle.Kill();
  npc.m_FireLiteVFXHandle.Kill();
  npc.LockTorsoFromHeadTracking();
  npc.LockHeadFromHeadTracking();
  npc.DisableHudIndicator();
  npc.SetWeaponPreference(true);
  MakeBestGunActive();
  npc.SetVehicle(car);
  npc.GetCharacterProxy().SetCollisionState(Havok::CharacterProxy::CS_TRIGGERS_ONLY);

  // Rear left is the answer for a rear right seat, which falls to the default case with both flags
  // clear.
  std::uint32_t opposite = Vehicles::WhiteboxCar_Locator_Seat_Rear_Left;
  m_flags &= ~(RAIL_FLAG_LEFT_SIDE | RAIL_FLAG_FRONT_SEAT);
  switch (m_SeatLocator.m_LocatorID) {
    case Vehicles::WhiteboxCar_Locator_Seat_Front_Left:
      opposite = Vehicles::WhiteboxCar_Locator_Seat_Front_Right;
      m_flags |= RAIL_FLAG_LEFT_SIDE | RAIL_FLAG_FRONT_SEAT;
      break;
    case Vehicles::WhiteboxCar_Locator_Seat_Rear_Left:
      opposite = Vehicles::WhiteboxCar_Locator_Seat_Rear_Right;
      m_flags |= RAIL_FLAG_LEFT_SIDE;
      break;
    case Vehicles::WhiteboxCar_Locator_Seat_Front_Right:
      opposite = Vehicles::WhiteboxCar_Locator_Seat_Front_Left;
      m_flags |= RAIL_FLAG_FRONT_SEAT;
      break;
    default:
      break;
  }
  FindSeatLocator(m_SeatOppositeLocator, opposite);

  // Both windows of the shooter's row are registered, since a change of side stays in that row. A
  // car without one of the joints is skipped for that window.
  const int row = (m_flags & RAIL_FLAG_FRONT_SEAT) != 0 ? 0 : 1;
  for (int i = 0; i < 2; ++i) {
    Framework::BoneInfo bone;
    if (!car->GetBoneInfo(kJoints[row][i], bone)) continue;
    m_windowBone[i] = static_cast<std::int32_t>(bone.m_word);
    BoneMod_Transform& m = m_windowBoneMod[i];
    m = BoneMod_Transform{};
    m.translation[3] = 1.0f;
    m.scale[0] = m.scale[1] = m.scale[2] = 1.0f;
    // The car receives the address of the member, so WindowTo only has to write the transform, and
    // the entry must be unregistered through the same address.
    car->BoneModRegister(&m, m_windowBone[i], 9);
  }
  // Pain is added to the interrupts already handled rather than replacing them.
  InitInterruptsHandled(GetInterruptsHandled() | kInterruptPain);
}

// Can be called again without harm to the window bones, because each index is set to -1 once dealt
// with. If the car has gone, there is nothing to unregister and only the indices are reset.
void NPCRailShooterSM::CleanUpVehicle() {
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  if (m_pNPC != nullptr) {
    if (car != nullptr) m_pNPC->RemoveBulletExclude(car->GetUID());
    m_pNPC->ShowModel();
    m_pNPC->m_WQTVariables.m_isAimCircumferenceEnabled = 0;
  }
  for (int i = 0; i < 2; ++i) {
    if (m_windowBone[i] < 0) continue;
    if (car != nullptr) car->BoneModUnregister(&m_windowBoneMod[i]);
    m_windowBone[i] = -1;
  }
}

void NPCRailShooterSM::MoveToFrontSeat() {
  Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  // Someone already in the front row stays where he is, on whichever side that is.
  if (car == nullptr || m_pNPC == nullptr || FrontSeat(m_SeatLocator.m_LocatorID)) return;
  Locator seat;
  if (!car->GetFirstSeatLocator(seat)) return;
  do {
    if (FrontSeat(seat.m_LocatorID) && car->GetEntityUsingSeatLocator(seat) == nullptr) break;
  } while (car->GetNextSeatLocator(seat));
  car->SwitchCurrentSeatLocator(*m_pNPC, seat);
  m_SeatLocator = seat;
}

// Flips the flag and swaps the two locators together, so a second call restores the first
// arrangement. It does not test the other seat; CheckLeanOut and CheckSwitchSides do so
// beforehand. The gun is bound again because the bone depends on the side.
void NPCRailShooterSM::SwitchSides() {
  m_flags ^= RAIL_FLAG_LEFT_SIDE;
  std::swap(m_SeatLocator, m_SeatOppositeLocator);
  if (Vehicles::WhiteboxCar* car = m_pVehicle.Get(); car != nullptr && m_pNPC != nullptr)
    car->SwitchCurrentSeatLocator(*m_pNPC, m_SeatLocator);
  if (Gun* gun = ActiveGun()) BindGun(*gun, false);
}

// Copies the NPC's collision mark into this machine's inverted flag and then clears the mark.
// States that do not send this message leave the mark standing, so a collision during a window
// roll, for example, is noticed in a later state.
void NPCRailShooterSM::CheckForCollision() {
  if (m_pNPC == nullptr) return;
  if ((m_pNPC->m_flags & kNPCFlagCollided) != 0)
    m_flags &= ~RAIL_FLAG_NO_COLLISION;
  else
    m_flags |= RAIL_FLAG_NO_COLLISION;
  m_pNPC->m_flags &= ~kNPCFlagCollided;
}

// Keeps at most one toggle set. With none set, a gesture turns on its side, right winning if both
// fire; with one set, either gesture only clears it. From right, a left gesture therefore leads to
// neither, and a second left gesture is needed to select left.
void NPCRailShooterSM::UpdateInputToggle() {
  if (!PlayerInThisCar()) return;
  const bool left = KZ::Tarvo::IsGestureTriggered(KZ::Tarvo::getTarvoGestureHash(KZ::Tarvo::GESTURE_IDX_VEHICLE_CREW_LEFT));
  const bool right =
      KZ::Tarvo::IsGestureTriggered(KZ::Tarvo::getTarvoGestureHash(KZ::Tarvo::GESTURE_IDX_VEHICLE_CREW_RIGHT));
  if ((m_flags & kToggleRight) != 0) {
    if (left || right) m_flags &= ~kToggleRight;
  } else if ((m_flags & kToggleLeft) != 0) {
    if (left || right) m_flags &= ~kToggleLeft;
  } else if (right) {
    m_flags |= kToggleRight;
  } else if (left) {
    m_flags |= kToggleLeft;
  }
}

// --- the crew's buttons and the tests ---

bool NPCRailShooterSM::CheckCrewLeftPressed() const {
  const Player* p = GetFirstPlayer();
  return PlayerInThisCar() && p->IsButtonPressed(ControllerManager::BUTTON_RIGHT_DPAD_LEFT) &&
         !p->IsButtonPressed(ControllerManager::BUTTON_RIGHT_SHOULDER_BOTTOM);
}

bool NPCRailShooterSM::CheckCrewRightPressed() const {
  const Player* p = GetFirstPlayer();
  return PlayerInThisCar() && p->IsButtonPressed(ControllerManager::BUTTON_RIGHT_SHOULDER_BOTTOM) &&
         !p->IsButtonPressed(ControllerManager::BUTTON_RIGHT_DPAD_LEFT);
}

// Anyone but crew leans out while no collision is flagged. A crew member needs a side button, and
// the button for the far side moves him there at once if that seat is free, or is refused if it is
// taken. From the left seat with the right button, he changes seats first and then opens the right
// window.
bool NPCRailShooterSM::CheckLeanOut() {
  if (!IsCrew()) return (m_flags & RAIL_FLAG_NO_COLLISION) != 0;
  const bool leftPressed = CheckCrewLeftPressed(), rightPressed = CheckCrewRightPressed();
  bool answer = leftPressed || rightPressed;
  const bool otherSide = LeftSide() ? rightPressed : leftPressed;
  if (otherSide) {
    if (!OppositeSeatFree())
      answer = false;
    else
      SwitchSides();
  }
  // Written on every crew test, not only on success, so a return to updateSitting restores the
  // senses and hides the weapon again until a button is accepted.
  if (m_pCombatPerception != nullptr) {
    m_pCombatPerception->SetDeaf(answer);
    m_pCombatPerception->SetBlind(answer);
  }
  if (answer)
    m_pNPC->RevealActiveItem();
  else
    m_pNPC->ConcealActiveItem();
  return answer;
}

// For crew the button of the side he is on ends the leaning, as does guarding nobody or guarding
// someone who has left his vehicle.
bool NPCRailShooterSM::CheckLeanIn() const {
  if (!IsCrew()) return (m_flags & RAIL_FLAG_NO_COLLISION) == 0;
  if (LeftSeat(m_SeatLocator.m_LocatorID) ? CheckCrewLeftPressed() : CheckCrewRightPressed()) return true;
  const Sentient* guarded = m_pNPC->GetCombatControl().GetSentGuardObject();
  return guarded == nullptr || guarded->GetVehicle() == nullptr;
}

// Needs a target in the arc, rounds in the clip, the shot delay passed and the target strictly
// within effective range. The target is tested separately because AimGun leaves the arc flag
// unchanged when there is none. Distances are compared squared, which spares a square root.
bool NPCRailShooterSM::CheckFire(float time) const {
  const Gun* gun = ActiveGun();
  if ((m_flags & RAIL_FLAG_TARGET_IN_ARC) == 0 || gun == nullptr || !gun->HasAmmo() || gun->m_AmmoInClip == 0 ||
      !(time > m_nextShootTime) || m_pCombatKnowledge == nullptr)
    return false;
  const Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity();
  if (target == nullptr) return false;
  const float range = gun->m_maxEffectiveRange;
  return ZwV3dDistanceBetweenSq(m_pNPC->GetPosition(), target->GetPosition()) < range * range;
}

// Spare ammunition must remain; without it an empty gun leads neither to reload nor to fire.
bool NPCRailShooterSM::CheckReload() const {
  const Gun* gun = ActiveGun();
  return gun != nullptr && gun->GetTotalAmmo() != 0 && !gun->HasAmmoInClip();
}

bool NPCRailShooterSM::CheckSwitchSides(float time) {
  if (IsCrew()) {
    const bool other = LeftSide() ? CheckCrewRightPressed() : CheckCrewLeftPressed();
    return other && m_pVehicle.Get() != nullptr && OppositeSeatFree();
  }
  const Framework::Entity* target = m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->GetTargetEntity() : nullptr;
  if (target == nullptr || m_pNPC == nullptr) return false;
  m_aimYaw = AnglePi(YawOf(ZwV3dSub(target->GetPosition(), m_pNPC->GetPosition())));
  const float yaw = YawOf(Forward(*m_pNPC));
  // Half a turn is added and the result brought into 0 to 2pi, so that pi means dead ahead. With
  // the body at yaw 0, a target at pi/2 gives 3pi/2, which makes the right seat want to change,
  // while one at -pi/2 gives pi/2 and makes the left seat want to.
  float rel = AnglePi(m_aimYaw - yaw + kPi);
  if (rel < 0.0f) rel += kTwoPi;
  const bool otherSide = LeftSeat(m_SeatLocator.m_LocatorID) ? rel < kPi : rel > kPi;
  // ProcessLeanedOut keeps pushing m_switchSidesTime forward while the target is in the arc, so
  // the change waits until the target has been out of it for a moment.
  return otherSide && time >= m_switchSidesTime && m_pVehicle.Get() != nullptr && OppositeSeatFree();
}

// Gives 1 at kSlowSpeed or below, or without a car, and 0 at kFastSpeed or above, with a straight
// line between.
float NPCRailShooterSM::GetFiringArcScalingFactor() const {
  const Vehicles::WhiteboxCar* car = m_pVehicle.Get();
  if (car == nullptr) return 1.0f;
  const float v = std::clamp(car->GetSpeedGUPS(), kSlowSpeed, kFastSpeed);
  return 1.0f - (v - kSlowSpeed) / (kFastSpeed - kSlowSpeed);
}

// The arc is a half-width around straight sideways, pi/2 or 3pi/2. It widens towards kWidestArc as
// the car slows but is never narrower than m_firingArc. With a half-width of 0.5, the band is
// about 1.07 to 2.07, so 1.2 passes and 0.9 does not.
bool NPCRailShooterSM::CheckRelativeYaw(float rel) const {
  const float arc = m_firingArc + std::max(kWidestArc - m_firingArc, 0.0f) * GetFiringArcScalingFactor();
  const float centre = rel < kPi ? 0.5f * kPi : 1.5f * kPi;
  return centre - arc <= rel && rel <= centre + arc;
}

void NPCRailShooterSM::AimGun(AimMode mode) {
  Framework::Entity* target = m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->GetTargetEntity() : nullptr;
  if (target == nullptr || m_pNPC == nullptr) return;
  m_aimYaw = AnglePi(YawOf(ZwV3dSub(target->GetPosition(), m_pNPC->GetPosition())));
  const ZwV3d fwd = Forward(*m_pNPC);
  const float yaw = YawOf(fwd);
  const bool driver = mode == AIM_DRIVER;
  // The sign is mirrored between the two sides, so a positive angle means the shooter's own side
  // of the car, from 0 ahead to pi behind.
  float rel = driver ? AnglePi(m_aimYaw - yaw) : AnglePi(yaw - m_aimYaw);
  if (rel < 0.0f) {
    // The target is across the car, so the aim rests at straight ahead or straight back, whichever
    // is nearer. For the driver side at yaw 0, a target at -pi/4 gives 0 and one at -3pi/4 gives
    // pi.
    const bool ahead = fwd.x * std::sin(m_aimYaw) + fwd.z * std::cos(m_aimYaw) >= 0.0f;
    const float a = ahead ? 0.0f : kPi;
    m_aimYaw = driver ? AnglePi(yaw + a) : AnglePi(yaw - a);
    m_flags &= ~RAIL_FLAG_TARGET_IN_ARC;
    rel = a;
  } else if (CheckRelativeYaw(rel)) {
    m_flags |= RAIL_FLAG_TARGET_IN_ARC;
    m_pNPC->GetTargetingPosition(m_pNPC->m_AimPos, target);
  } else {
    m_flags &= ~RAIL_FLAG_TARGET_IN_ARC;
  }
  float& circumference = m_pNPC->m_WQTVariables.m_AimCircumference;
  // Works in degrees and softens big swings: a gap above 45 closes by 35 percent per call, a
  // smaller one at once. From 0 to 120 the values are 42, 69.3, about 87 and then 120. The step is
  // per call and takes no account of frame time.
  const float d = rel * 57.29578f - circumference;
  if (std::fabs(d) > 45.0f)
    circumference += 0.35f * d;
  else
    circumference += d;
}

void NPCRailShooterSM::ProcessLeanedOut(float time, AimMode mode) {
  AimGun(mode);
  if ((m_flags & RAIL_FLAG_TARGET_IN_ARC) != 0) m_switchSidesTime = time + 0.25f + 0.25f * PXD::RealRand();
}

// Loads the clip with just the rounds of the coming burst, so the clip running empty is what ends
// the shoot state and then calls for a reload. An automatic gun with a limit of 8 and a draw of
// 0.6 gets 4 + floor(2.4) = 6; with a limit of 3 and a draw of 0.2 it gets 1, raised to 2. Other
// guns get one round.
std::uint32_t NPCRailShooterSM::SetAmmoInClip(Gun& gun) const {
  std::uint32_t n = 1;
  if (gun.IsAutomatic()) {
    const int c = std::min(static_cast<int>(gun.m_AmmoClipSize), kMaxBurst);
    const int half = c / 2;
    int burst = half + static_cast<int>(std::floor(static_cast<float>(c - half) * PXD::RealRand()));
    burst = std::min(burst, c);
    if (burst <= 1) burst = c >= 2 ? 2 : c;
    n = static_cast<std::uint32_t>(std::max(burst, 0));
  }
  gun.SetAmmoInClip(n);
  return n;
}

void NPCRailShooterSM::Fire(float time) {
  Gun* gun = ActiveGun();
  if (gun == nullptr) return;
  const std::uint32_t n = SetAmmoInClip(*gun);
  m_shootTime = time;
  // The next burst waits for this one's length and a pause. Six rounds at 0.1 seconds each with a
  // draw of 0.4 give 0.6 + 0.5 + 0.4 = 1.5 seconds.
  m_nextShootTime = time + static_cast<float>(n) * gun->GetFiringRate() + 0.5f + PXD::RealRand();
  // The aim flag is raised just for this use of the gun and dropped again right after.
  m_pNPC->m_flags |= CombatNPC::kFlagAim;
  m_pNPC->UseActiveItem();
  m_pNPC->m_flags &= ~CombatNPC::kFlagAim;
  SelectAnim(gun->m_itemHandUse == kHandUseOne ? 0 : 1);
  if (IsCrew())
    m_pNPC->PlayChatterEvent(eCHATTER_MESSAGE_CREW_SHOOTING_FROM_CAR, 5, VoiceoverStatusCallbackFunctor());
}

void NPCRailShooterSM::InitializeChild(StateMachineSys::StateMachine& child) {
  // No state starts a shoot child; one would be configured here.
  if (child.GetStateMachineID() != kShootSMId) return;
}

bool NPCRailShooterSM::CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data) {
  const float now = MachineTime();
  switch (transitionId) {
    case kTestLeanOut:
      return CheckLeanOut();
    case kTestLeanIn:
      return CheckLeanIn();
    case kTestWindowDown:
    case kTestWindowUp:
    case kTestSwitchWindowUp:
      return now > m_windowRollTime;
    case kTestFire:
      return CheckFire(now);
    case Framework::AnimateStateMachine::kTestAnimDone:
      return AnimFinished();
    case kTestShotDone: {
      // Losing the arc ends the burst at once, even with rounds left or the animation still
      // playing.
      if ((m_flags & RAIL_FLAG_TARGET_IN_ARC) == 0) return true;
      const Gun* gun = ActiveGun();
      return gun != nullptr && !gun->HasAmmoInClip() && AnimFinished();
    }
    case kTestReload:
      return CheckReload();
    case kTestReloaded:
      return GetTimeInCurrentState() > 0.5f;
    case kTestSwitchSides:
      return CheckSwitchSides(now);
    case kTestSwitched:
      // True from the first update after entry, since the seats were already swapped by the entry
      // message.
      return GetTimeInCurrentState() > 0.0f;
    case kTestPainOver:
      return !Dead() && AnimFinished();
    case kTestPainDeath:
      return Dead() && AnimFinished();
    case kTestDead:
      return Dead();
    case kTestExitRequested:
      return (m_flags & RAIL_FLAG_EXIT_VEHICLE) != 0;
    case kTestPain: {
      const std::uint32_t bits = data != nullptr ? static_cast<std::uint32_t>(data->GetIntData()) : 0;
      // Crew members shrug off pain: the interrupt is cleared so that it does not stay pending,
      // and no transition follows.
      if (IsCrew()) {
        TestAndClearInterruptFlag(bits);
        return false;
      }
      if ((GetInterruptFlags() & bits) == 0) return false;
      TestAndClearInterruptFlag(bits);
      return true;
    }
    case kTestCrewDead:
      return Dead() && IsCrew();
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool NPCRailShooterSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                          const StateMessageData* data) {
  // The message ids handled here form one unbroken range, and a new one must fall inside it to
  // reach the switch. Without an NPC everything goes to the base class, which is what allows the
  // reference below.
  if (messageId < kMsgWindowDown || messageId > kMsgDeathTarget || m_pNPC == nullptr)
    return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  const float now = MachineTime();
  CombatNPC& npc = *m_pNPC;
  const AimMode mode = LeftSide() ? AIM_DRIVER : AIM_PASSENGER;
  switch (messageId) {
    case kMsgWindowDown:
    case kMsgWindowUp:
    case kMsgSwitchWindowUp:
      // The flag is set when a window starts to move and cleared by kMsgWindowUpExit. The state
      // that closes the window for a change of side sends no such exit message, so the flag stays
      // set across the change.
      if (IsCrew()) npc.m_combatNPCFlags |= kCombatFlagRailShooting;
      SetSideAnimation(kAnimWindowRoll, SpeedFactor());
      m_windowRollTime = now + kWindowSeconds / SpeedFactor();
      break;
    case kMsgWindowDownUpdate:
      WindowTo(WindowT(now));
      break;
    case kMsgWindowUpUpdate:
    case kMsgSwitchWindowUpUpdate:
      WindowTo(1.0f - WindowT(now));
      break;
    case kMsgLeanOut:
      if (IsCrew()) npc.m_combatNPCFlags |= kCombatFlagRailShooting;
      SetSideAnimation(kAnimLeanOut, SpeedFactor());
      npc.PlayChatterEvent(eCHATTER_MESSAGE_SHOOT_FROM_CAR, 4, VoiceoverStatusCallbackFunctor());
      break;
    case kMsgLeanedOut:
      MakeBestGunActive();
      // Half a second must pass after leaning out before the shooter may want the other side.
      m_switchSidesTime = now + 0.5f;
      if (Gun* gun = ActiveGun()) BindGun(*gun, true);
      break;
    case kMsgLeanedOutUpdate:
      MakeBestGunActive();
      ProcessLeanedOut(now, mode);
      break;
    case kMsgShoot:
      Fire(now);
      break;
    case kMsgShootUpdate: {
      Gun* gun = ActiveGun();
      // Fire has already shot the first round; this adds at most one more per update once the
      // firing interval has passed. A long frame is not made up for with extra rounds.
      if (gun != nullptr && gun->IsAutomatic() && gun->HasAmmoInClip() && now > m_shootTime + gun->GetFiringRate()) {
        m_shootTime = now;
        npc.UseActiveItem();
      }
      ProcessLeanedOut(now, mode);
      break;
    }
    case kMsgReload:
      if (Gun* gun = ActiveGun()) gun->Reload();
      break;
    case kMsgPain:
    case kMsgLeanIn:
    case kMsgSwitchLeanIn:
      SelectAnim(2);
      break;
    case kMsgDeath:
      SelectAnim(3);
      break;
    case kMsgDeathExit: {
      PXD::CEventHandler::Delete(&npc);
      const Player* p = GetFirstPlayer();
      Vehicles::WhiteboxCar* car = m_pVehicle.Get();
      // The car's brain hears of the death only when there is no first player or he is not in any
      // vehicle.
      if (car != nullptr && (p == nullptr || p->GetVehicle() == nullptr))
        if (auto* brain = dynamic_cast<VehicleBrain*>(car->GetAttachedBrain())) brain->SetFlag(kBrainFlagShooterDied, true);
      break;
    }
    case kMsgSwitchFinish:
      SwitchSides();
      break;
    case kMsgEntered:
      EnteredVehicle();
      // The first shot waits for the standing delay, counted from boarding rather than from
      // leaning out.
      m_nextShootTime = now + npc.GetCombatControl().GetStandingShotDelay();
      break;
    case kMsgTerminateSelf:
      Terminate();
      break;
    case kMsgCollision:
      CheckForCollision();
      break;
    case kMsgFrontSeat:
      MoveToFrontSeat();
      break;
    case kMsgExitVehicle:
      npc.ExitVehicle();
      break;
    case kMsgSitting:
      SetSideAnimation(kAnimSitting, 1.0f);
      break;
    case kMsgInputToggle:
      UpdateInputToggle();
      break;
    case kMsgWindowUpExit:
      if (IsCrew()) npc.m_combatNPCFlags &= ~kCombatFlagRailShooting;
      break;
    case kMsgDeathTarget:
      npc.TriggerDeathTarget();
      break;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
  return true;
}

}  // namespace TULM::Modules

/*
 * Builds and drives the top-level behaviour of a combat NPC: one shared state table routes him
 * between idling, patrolling, guarding, melee and ranged combat, arrest, fleeing and vehicle
 * states. The table adds its own states and transitions to the common NPC ones, and an instance
 * then answers the numbered tests and messages that the table names. Most answers come from the
 * NPC's combat knowledge and its combat control, which the machine points to but does not own.
 * States that run a child machine have it filled in by InitializeChild first. Several tests also
 * change state (timers, flags, the chosen weapon), so evaluating them is not free of effect.
 */
#include "modules/npc/state_machines/combat_npc_main_sm.h"

#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building.h"
#include "modules/dialog/chatter_event.h"
#include "modules/item/item.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/combat_control.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/hostage_options.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/melee_state_machine.h"
#include "modules/npc/state_machines/must_follow_path_state_machine.h"
#include "modules/npc/state_machines/npc_vehicle_pickup_sm.h"
#include "modules/npc/state_machines/off_path_flee_state_machine.h"
#include "modules/npc/state_machines/rail_shooter_sm.h"
#include "modules/npc/state_machines/take_hostage_state_machine.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"
#include "physics/base_vehicle.h"
#include "physics/collision_filter.h"
#include "physics/shape_query_object.h"
#include "physkit/shape.h"

namespace TULM::Modules {

using namespace NPCDecisionMaking;
using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using SMM = StateMachineSys::StateMachineManager;

namespace {

// About the smallest step of a float at 1.0. Dead() compares with this, while other checks in this
// code compare health with 0.0f, so a health of 0.00000005 is dead to the first and still alive to
// the others.
constexpr float kDeadHealth = 1.19209e-07f;
constexpr std::uint32_t kCharacterFlagFalls = 0x40;
constexpr std::uint32_t kPlayerArrested = 0x1000;
constexpr std::uint32_t kSequenceCombatFlag = 0x20;
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorInVehicle = 3;
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorSupports = 11;
constexpr int kBehaviorStayOutOfGuardRange = 56;
constexpr int kBehaviorArrestReady = 58;
constexpr int kBehaviorEnteringVehicle = 64;
constexpr int kBehaviorKungFu = 66;
// Radians per second, two full turns (4 pi). IdleUpdate multiplies it by the frame time, so a
// frame of 1/30 s gives about 0.42 rad.
constexpr float kTurnRate = 12.5664f;
// The pick-up query: a box of the profile's radius, 2 m high, raised 0.75 m,
// meeting the pick-up layer; a gun with list flag 0x4 is not taken.
constexpr float kPickupBoxHalfHeight = 1.0f;
constexpr float kPickupBoxConvexRadius = 0.05f;
// With a half height of 1 m the raised box runs from 0.25 m below the NPC's position to 1.75 m
// above it. kPickupHeightBelow and kPickupHeightAbove repeat those two bounds for the child that
// fetches the gun, so the four values must change together.
constexpr float kPickupBoxRaise = 0.75f;
constexpr unsigned int kPickupLayerMask = 0x400;
constexpr unsigned int kPickupMaterialMask = 0x80000000u;
constexpr std::uint16_t kListFlagNoPickup = 0x4;
constexpr float kPickupHeightBelow = 0.25f;
constexpr float kPickupHeightAbove = 1.75f;
// Lifts both the start and the guard point before a point in range is looked for, so the two ends
// keep their height relative to each other.
constexpr float kFollowPathRaise = 0.25f;
constexpr float kFollowPathProximity = 0.5f;

// The tests the table adds (37 to 78); their names differ from the common
// tests' so that none is hidden by the base's.
enum : std::uint32_t {
  // CheckTransition claims the whole span from the first to the last of these, so a new test must
  // go between them or it is passed to the base class.
  kTestNoEngageActive = 37, kTestRangedPossible, kTestToPreMelee, kTestDisturbance, kTestSeeTargetAgain,
  kTestGiveUpSearch, kTestCrewHolstered, kTestSupporterMayAttack, kTestToSupporter, kTestPatroller,
  kTestRailshoot, kTest48, kTestGuard, kTestCrewIntoVehicle, kTestResponseCrewIntoVehicle, kTestIdleInGuardRange,
  kTestGuardCombat, kTestCrewOutOfGuardRange, kTestOutOfGuardRange, kTestPoliceStun, kTestMayArrest,
  kTestNoKnowledge, kTestDiedFalling, kTestUnreachable, kTestNotInVehicle, kTestSequenceCombat, kTestLeftHome,
  kTestAtGuardPosition, kTestCannotEngage, kTestNoActiveEnemy, kTestArrestBackOff, kTestKeepGunDrawn,
  kTestNoTargetOrEnemy, kTestFleeAgain, kTestTargetGone, kTestCrewGuardedOut, kTestCrewExitVehicle,
  kTestCrewRailshoot, kTestCrewRailshootEnded, kTestResponseCrewOut, kTestPickupWeapon, kTestCrewTeleport,
};
// Stops the build when a test is added or removed without a look at the numbering. It does not
// notice two tests changing places.
static_assert(kTestCrewTeleport == 78);

// Written as a negated "greater than" so that a health that is not a number also counts as dead.
bool Dead(const Framework::Entity* e) { return !(e->GetHealth() > kDeadHealth); }

// The guarded entity is missing or outside a vehicle.
bool GuardedOutside(const Sentient* guarded) { return guarded == nullptr || !guarded->IsInVehicle(); }

}  // namespace

// Handed to StartStateTable when the table is built and read again through GetConfigOptions; both
// must see the same order of options.
const float CombatNPCStateMachine::gCombatNPCConfigOptions[CONFIG_COUNT] = {80.0f, 60.0f};

// Indexed by state number less kNumCommonStates, so the order must match the state enumeration
// exactly. Too few names would leave null entries at the end, and a swapped pair would send
// transitions to the wrong state without any error.
const char* const CombatNPCStateMachine::kOwnStateNames[kNumStates - kNumCommonStates] = {
    "preMelee",       "melee",           "takehostage",         "combatAIInit",      "combatSearch",
    "kungFu",         "patrol",          "patrolSearch",        "railShooter",       "enterVehicle",
    "prepareForCombat", "policePreCombat", "arrest",            "guardObject",       "getIntoVehicle",
    "guardEnteredVehicle", "guardExitedVehicle", "closeCombat", "holsterAfterCombat", "vehicleIdle",
    "takeCover",      "returnToSpawnPoint", "combatFlee",       "pickupWeapon",      "crewTeleport",
};

// The patrol flag picks the default state once, here; setting it later does not change
// m_defaultState. The knowledge and perception pointers refer to objects held by the combat NPC
// and are set only when the owner is one, which is why later code checks them for null.
CombatNPCStateMachine::CombatNPCStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : NPCStateMachine(tableId, params) {
  NPC* npc = GetNPC();
  m_defaultState = npc != nullptr && (npc->m_flags & kNPCFlagPatrolGraph) != 0 ? std::uint32_t{STATE_PATROL}
                                                                                 : std::uint32_t{STATE_PEDESTRIAN};
  m_defaultAction = ACTION__PEDESTRIAN;
  if (CombatNPC* combat = GetCombatNPC()) {
    m_pCombatKnowledge = &combat->GetCombatKnowledge();
    m_pCombatPerception = &combat->GetCombatPerception();
  }
  // The same set goes to StartStateTable, so the instance and the table start out agreeing on
  // which interrupts are handled. The rail shooter state then changes the set for as long as it
  // runs.
  InitInterruptsHandled(kHandledInterrupts);
}

// The machine owns its hostage options, so they go with it; the handle may already be empty if the
// entity was deleted elsewhere.
CombatNPCStateMachine::~CombatNPCStateMachine() {
  if (Framework::Entity* options = m_pHostageOptions.Get()) PXD::CEventHandler::Delete(options);
  m_pHostageOptions = nullptr;
}

// An index outside the table gives 0 instead of reading past its end.
float CombatNPCStateMachine::GetConfigOptions(int index) const {
  return index >= 0 && index < CONFIG_COUNT ? gCombatNPCConfigOptions[index] : 0.0f;
}

// Asks the owner for the interface on each call and returns null both without an owner and when
// the owner is not a combat NPC, so callers have to check the result.
CombatNPC* CombatNPCStateMachine::GetCombatNPC() const {
  Framework::Animated* owner = GetAnimated();
  return owner != nullptr ? Framework::_QueryInterface<CombatNPC>(owner, CombatNPC::kInterfaceId) : nullptr;
}

StateMachineSys::StateMachine* CombatNPCStateMachine::S_CombatNPCStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new CombatNPCStateMachine(tableId, params);
}

// --- the table ---

bool CombatNPCStateMachine::BuildCombatMainStateTable() {
  SMM* manager = SMM::GetSingletonPtr();
  if (manager == nullptr) return false;
  // Building twice is harmless: a table already registered under this name counts as success and
  // is left untouched.
  if (manager->GetStateTableFromID(SMM::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* s[kNumStates] = {};
  StartStateTable(builder, s, kHandledInterrupts, gCombatNPCConfigOptions);
  // StartStateTable must have filled every common slot, since the code below dereferences them
  // without a check. A gap ends the build before anything is registered.
  for (int i = 0; i < kNumCommonStates; ++i)
    if (s[i] == nullptr) return false;
  for (int i = kNumCommonStates; i < kNumStates; ++i) {
    s[i] = builder.AddState(kOwnStateNames[i - kNumCommonStates], -1);
    if (s[i] == nullptr) return false;
  }
  auto name = [](std::uint32_t state) {
    return state < static_cast<std::uint32_t>(kNumCommonStates) ? kCommonStateNames[state]
                                                                 : kOwnStateNames[state - kNumCommonStates];
  };
  // Transitions are stored by state name, so the target is turned into its name while the source
  // is used directly through its builder state.
  auto T = [&](std::uint32_t from, std::uint32_t test, std::uint32_t to) { s[from]->AddTransition(name(to), test); };
  // As T, with a value for the test to compare against; this lets one test such as kTestNextState
  // serve many rows.
  auto TI = [&](std::uint32_t from, std::uint32_t test, std::uint32_t value, std::uint32_t to) {
    s[from]->AddIntTransition(name(to), test, value, 0);
  };
  auto Child = [&](std::uint32_t state, const char* table) { s[state]->AddChild(table, true); };
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways, kEnded = StateMachineSys::kTestNoChildren;
  constexpr std::uint32_t kDelivered = Framework::InterruptableStateMachine::kTestInterruptDelivered;
  constexpr std::uint32_t kConsumed = Framework::InterruptableStateMachine::kTestInterruptConsumed;

  // Added to the common states.
  T(STATE_INIT, kTestRailshoot, STATE_RAIL_SHOOTER);
  T(STATE_INIT, kTestPatroller, STATE_PATROL);
  T(STATE_INIT, kTestGuard, STATE_GUARD_OBJECT);
  T(STATE_INIT, kAlways, STATE_DECIDE);
  TI(STATE_INTERRUPT, kConsumed, kInterruptCombatFlee, STATE_COMBAT_FLEE);
  T(STATE_INTERRUPT, kAlways, STATE_FINISH_INTERRUPT);
  // Pairs of a value for kTestNextState and the state it leads to. Several values share a target:
  // 29, 30, 32, 40, 46, 47 and 51 all start STATE_COMBAT_AI_INIT. A value not listed falls to the
  // row after the loop and ends in STATE_PEDESTRIAN.
  const std::uint32_t decide[][2] = {
      {38, STATE_ENTER_VEHICLE}, {37, STATE_RAIL_SHOOTER}, {35, STATE_PATROL}, {36, STATE_PATROL},
      {31, STATE_TAKE_HOSTAGE},  {39, STATE_PREPARE_FOR_COMBAT}, {32, STATE_COMBAT_AI_INIT},
      {29, STATE_COMBAT_AI_INIT}, {30, STATE_COMBAT_AI_INIT}, {40, STATE_COMBAT_AI_INIT},
      {46, STATE_COMBAT_AI_INIT}, {47, STATE_COMBAT_AI_INIT}, {51, STATE_COMBAT_AI_INIT},
      {33, STATE_COMBAT_SEARCH}, {42, STATE_GUARD_OBJECT}, {34, STATE_KUNG_FU}, {49, STATE_TAKE_COVER},
      {52, STATE_PICKUP_WEAPON}};
  for (const auto& d : decide) TI(STATE_DECIDE, kTestNextState, d[0], d[1]);
  T(STATE_DECIDE, kTestAlwaysNPC, STATE_PEDESTRIAN);
  T(STATE_PEDESTRIAN, kTestPatroller, STATE_PATROL);
  T(STATE_PEDESTRIAN, kTestGuard, STATE_GUARD_OBJECT);
  T(STATE_PEDESTRIAN, kTestCrewIntoVehicle, STATE_GET_INTO_VEHICLE);
  T(STATE_PEDESTRIAN, kTestResponseCrewIntoVehicle, STATE_GUARD_ENTERED_VEHICLE);
  T(STATE_PEDESTRIAN, kTestResponseCrewOut, STATE_GUARD_EXITED_VEHICLE);
  s[STATE_IDLE]->AddEnterMessage(49);
  s[STATE_IDLE]->AddUpdateMessage(50);
  s[STATE_IDLE]->AddExitMessage(53);
  T(STATE_IDLE, kTestGuard, STATE_GUARD_OBJECT);
  // Sends an NPC marked to return home back on his way once he has idled for more than 10 s
  // outside his home region.
  T(STATE_IDLE, kTestLeftHome, STATE_RETURN_TO_SPAWN_POINT);
  T(STATE_IDLE, kTestCrewIntoVehicle, STATE_GET_INTO_VEHICLE);
  T(STATE_IDLE, kTestResponseCrewIntoVehicle, STATE_GUARD_ENTERED_VEHICLE);
  T(STATE_IDLE, kTestResponseCrewOut, STATE_GUARD_EXITED_VEHICLE);
  s[STATE_SPAWN_CORPSE]->AddEnterMessage(52);
  s[STATE_PAIRED]->AddEnterMessage(57);
  T(STATE_SCRIPTED_SEQUENCE, kTestSequenceCombat, STATE_FINISH_INTERRUPT);
  // Message 59 runs as the NPC leaves the exit state, when he is out of the car and can be turned
  // on the player.
  s[STATE_VEHICLE_EXIT]->AddExitMessage(59);

  // Own states.
  T(STATE_PRE_MELEE, kTestMayArrest, STATE_ARREST);
  T(STATE_PRE_MELEE, kTestHasCombatBehavior, STATE_MELEE);
  T(STATE_PRE_MELEE, kAlways, STATE_DECIDE);

  // Message 38 is below 47, so the base class handles it. It gets 0 on entry and 1 on exit, and
  // the two must stay paired.
  s[STATE_MELEE]->AddIntEnterMessage(38, 0, 0);
  s[STATE_MELEE]->AddUpdateMessage(Framework::AnimateStateMachine::kMsgApplyGameMovement);
  s[STATE_MELEE]->AddIntExitMessage(38, 1, 0);
  Child(STATE_MELEE, "meleeMainTable");
  // There are two ways on into a fight from here: back to STATE_COMBAT_AI_INIT when a ranged
  // attack is possible or the enemy cannot be reached, and to STATE_KUNG_FU when another holds the
  // right to attack. A fight that is simply over goes through STATE_CLOSE_COMBAT, which reports
  // the outcome and resets the target.
  for (const auto& t : std::initializer_list<std::uint32_t[2]>{
           {kTestDead, STATE_PAIN}, {kTestRangedPossible, STATE_COMBAT_AI_INIT}, {kTestToSupporter, STATE_KUNG_FU},
           {kTestInterruptPending, STATE_INTERRUPT}, {kTestMayArrest, STATE_ARREST},
           {kTestDecideOutOfCombat, STATE_CLOSE_COMBAT}, {kTestNoTargetOrEnemy, STATE_CLOSE_COMBAT},
           {kTestTargetGone, STATE_CLOSE_COMBAT}, {kTestF2FCombatBlocked, STATE_CLOSE_COMBAT},
           {kTestUnreachable, STATE_COMBAT_AI_INIT}, {kTestCrewIntoVehicle, STATE_GET_INTO_VEHICLE},
           {kTestResponseCrewIntoVehicle, STATE_GUARD_ENTERED_VEHICLE}, {kTestCrewTeleport, STATE_CREW_TELEPORT},
           {kEnded, STATE_CLOSE_COMBAT}})
    T(STATE_MELEE, t[0], t[1]);

  s[STATE_TAKE_HOSTAGE]->AddEnterMessage(17);
  // Runs on each way out, including an interrupt by pain, so a held hostage is let go even when
  // the child did not finish.
  s[STATE_TAKE_HOSTAGE]->AddExitMessage(47);
  Child(STATE_TAKE_HOSTAGE, "takeHostageStateTable");
  TI(STATE_TAKE_HOSTAGE, kDelivered, kInterruptPain, STATE_INTERRUPT);
  T(STATE_TAKE_HOSTAGE, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_TAKE_HOSTAGE, kEnded, STATE_COMBAT_AI_INIT);

  s[STATE_COMBAT_AI_INIT]->AddEnterMessage(62);
  Child(STATE_COMBAT_AI_INIT, "NPCCombatantST");
  // kTestDiedFalling does more than test: for a dead NPC without the falling flag it raises
  // kInterruptPain and answers false, which lets the interrupt row after it take him. This is also
  // the only state that evaluates kTestPickupWeapon, so the pick-up counter advances only here.
  for (const auto& t : std::initializer_list<std::uint32_t[2]>{
           {kTestDiedFalling, STATE_DEAD}, {kTestInterruptPending, STATE_INTERRUPT}, {kTestNoKnowledge, STATE_DECIDE},
           {kTestToPreMelee, STATE_PRE_MELEE}, {kTestOutOfGuardRange, STATE_GUARD_OBJECT},
           {kTestDecideOutOfCombat, STATE_CLOSE_COMBAT}, {kTestTargetGone, STATE_CLOSE_COMBAT},
           {kTestNoTargetOrEnemy, STATE_CLOSE_COMBAT}, {kTestMayArrest, STATE_ARREST}, {kEnded, STATE_CLOSE_COMBAT},
           {kTestF2FCombatBlocked, STATE_CLOSE_COMBAT}, {kTestCrewIntoVehicle, STATE_GET_INTO_VEHICLE},
           {kTestResponseCrewIntoVehicle, STATE_GUARD_ENTERED_VEHICLE}, {kTestPickupWeapon, STATE_PICKUP_WEAPON},
           {kTestCrewTeleport, STATE_CREW_TELEPORT}})
    T(STATE_COMBAT_AI_INIT, t[0], t[1]);

  Child(STATE_COMBAT_SEARCH, "SearchST");
  // Four rows need the search child to have ended. An NPC told to keep his gun decides anew, hired
  // crew with no need to draw goes idle, one who sees his target again prepares for combat, and
  // the general kEnded row holsters the gun. The special cases therefore have to stay ahead of
  // kEnded.
  for (const auto& t : std::initializer_list<std::uint32_t[2]>{
           {kTestDead, STATE_PAIN}, {kTestInterruptPending, STATE_INTERRUPT},
           {kTestSeeTargetAgain, STATE_PREPARE_FOR_COMBAT}, {kTestGiveUpSearch, STATE_DECIDE},
           {kTestCrewHolstered, STATE_IDLE}, {kTestCrewOutOfGuardRange, STATE_GUARD_OBJECT},
           {kTestCrewIntoVehicle, STATE_GET_INTO_VEHICLE}, {kTestResponseCrewIntoVehicle, STATE_GUARD_ENTERED_VEHICLE},
           {kTestResponseCrewOut, STATE_GUARD_EXITED_VEHICLE}, {kEnded, STATE_HOLSTER_AFTER_COMBAT}})
    T(STATE_COMBAT_SEARCH, t[0], t[1]);

  s[STATE_KUNG_FU]->AddEnterMessage(65);
  // The update message goes to the base class, while 65 and 66 around it set and clear the kung fu
  // behaviour flag here.
  s[STATE_KUNG_FU]->AddUpdateMessage(35);
  s[STATE_KUNG_FU]->AddExitMessage(66);
  Child(STATE_KUNG_FU, "NPCMeleeSupporterST");
  for (const auto& t : std::initializer_list<std::uint32_t[2]>{
           {kTestDead, STATE_PAIN}, {kTestRangedPossible, STATE_COMBAT_AI_INIT}, {kTestInterruptPending, STATE_INTERRUPT},
           {kTestSupporterMayAttack, STATE_COMBAT_AI_INIT}, {kTestDecideOutOfCombat, STATE_CLOSE_COMBAT},
           {kTestTargetGone, STATE_CLOSE_COMBAT}, {kTestNoTargetOrEnemy, STATE_CLOSE_COMBAT},
           {kTestMayArrest, STATE_ARREST}, {kTestCrewOutOfGuardRange, STATE_GUARD_OBJECT},
           {kTestCrewIntoVehicle, STATE_GET_INTO_VEHICLE}, {kTestResponseCrewIntoVehicle, STATE_GUARD_ENTERED_VEHICLE},
           {kTestResponseCrewOut, STATE_GUARD_EXITED_VEHICLE}, {kTestCrewTeleport, STATE_CREW_TELEPORT}})
    T(STATE_KUNG_FU, t[0], t[1]);

  Child(STATE_PATROL, "NPCPatrolST");
  T(STATE_PATROL, kTestDead, STATE_PAIN);
  T(STATE_PATROL, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_PATROL, kTestNoGraph, STATE_INTERRUPT);
  // A disturbance on patrol leads to STATE_PATROL_SEARCH, not STATE_COMBAT_SEARCH, so that a
  // search that finds nothing ends back on the patrol.
  T(STATE_PATROL, kTestDisturbance, STATE_PATROL_SEARCH);
  T(STATE_PATROL, kTestNoEngageActive, STATE_COMBAT_AI_INIT);
  T(STATE_PATROL, kEnded, STATE_INTERRUPT);

  Child(STATE_PATROL_SEARCH, "SearchST");
  T(STATE_PATROL_SEARCH, kTestDead, STATE_PAIN);
  T(STATE_PATROL_SEARCH, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_PATROL_SEARCH, kTestSeeTargetAgain, STATE_COMBAT_AI_INIT);
  T(STATE_PATROL_SEARCH, kEnded, STATE_PATROL);

  // Message 55 clears kNPCFlagRailShoot. Were it left set, kTestRailshoot would send the NPC back
  // here as soon as he passed through a state that uses it.
  s[STATE_RAIL_SHOOTER]->AddEnterMessage(55);
  // Pain is taken off the handled interrupts for the length of the stay and put back on exit.
  // Dropping either half would leave the NPC deaf to pain afterwards or let pain break off the
  // shooting.
  s[STATE_RAIL_SHOOTER]->AddIntEnterMessage(Framework::InterruptableStateMachine::kMsgRemoveInterruptsHandled,
                                            kInterruptPain, 0);
  s[STATE_RAIL_SHOOTER]->AddIntExitMessage(Framework::InterruptableStateMachine::kMsgAddInterruptsHandled,
                                           kInterruptPain, 0);
  Child(STATE_RAIL_SHOOTER, "NPCRailShooterStateTable");
  T(STATE_RAIL_SHOOTER, kTestNotInVehicle, STATE_DECIDE);
  T(STATE_RAIL_SHOOTER, kTestCrewExitVehicle, STATE_VEHICLE_EXIT);
  T(STATE_RAIL_SHOOTER, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_RAIL_SHOOTER, kTestLeaveVehicle, STATE_VEHICLE_EXIT);
  T(STATE_RAIL_SHOOTER, kEnded, STATE_DECIDE);

  s[STATE_ENTER_VEHICLE]->AddEnterMessage(56);
  Child(STATE_ENTER_VEHICLE, "vehicleEntryStateTable");
  T(STATE_ENTER_VEHICLE, kTestRailshoot, STATE_RAIL_SHOOTER);
  T(STATE_ENTER_VEHICLE, kEnded, STATE_VEHICLE_IDLE);

  // Message 33 belongs to the base class; 51 is handled here and may report the player's crime.
  s[STATE_PREPARE_FOR_COMBAT]->AddEnterMessage(33);
  s[STATE_PREPARE_FOR_COMBAT]->AddEnterMessage(51);
  // For an alerted NPC without an enemy to engage the search comes first; kTestNoActiveEnemy then
  // covers the one who is not even alerted. With both swapped, an alerted NPC who lost his enemy
  // would decide anew instead of searching.
  T(STATE_PREPARE_FOR_COMBAT, kTestCannotEngage, STATE_COMBAT_SEARCH);
  T(STATE_PREPARE_FOR_COMBAT, kTestNoActiveEnemy, STATE_DECIDE);
  T(STATE_PREPARE_FOR_COMBAT, kTestPoliceStun, STATE_POLICE_PRE_COMBAT);
  T(STATE_PREPARE_FOR_COMBAT, kAlways, STATE_COMBAT_AI_INIT);

  // The heading child turns the officer while the animation plays, and the end of the animation,
  // not of the child, moves him on to combat.
  s[STATE_POLICE_PRE_COMBAT]->AddEnterAnim(static_cast<int>(kAnimPoliceRaiseWeapon), true);
  Child(STATE_POLICE_PRE_COMBAT, kSetHeadingTable);
  T(STATE_POLICE_PRE_COMBAT, kTestDead, STATE_PAIN);
  T(STATE_POLICE_PRE_COMBAT, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_POLICE_PRE_COMBAT, Framework::AnimateStateMachine::kTestAnimDone, STATE_COMBAT_AI_INIT);

  Child(STATE_ARREST, "PoliceArrestST");
  TI(STATE_ARREST, kDelivered, kInterruptPain, STATE_INTERRUPT);
  // True while the officer's back-off time runs, for instance after both car exits were found
  // blocked. He fights in the meantime.
  T(STATE_ARREST, kTestArrestBackOff, STATE_COMBAT_AI_INIT);
  T(STATE_ARREST, kEnded, STATE_CLOSE_COMBAT);

  Child(STATE_GUARD_OBJECT, "GuardObjectST");
  T(STATE_GUARD_OBJECT, kTestPatroller, STATE_PATROL);
  T(STATE_GUARD_OBJECT, kTestDead, STATE_PAIN);
  T(STATE_GUARD_OBJECT, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_GUARD_OBJECT, kTestGuardCombat, STATE_COMBAT_AI_INIT);
  T(STATE_GUARD_OBJECT, kTestDisturbance, STATE_COMBAT_SEARCH);
  T(STATE_GUARD_OBJECT, kTestIdleInGuardRange, STATE_IDLE);
  T(STATE_GUARD_OBJECT, kTestCrewIntoVehicle, STATE_GET_INTO_VEHICLE);
  T(STATE_GUARD_OBJECT, kTestResponseCrewIntoVehicle, STATE_GUARD_ENTERED_VEHICLE);

  Child(STATE_GET_INTO_VEHICLE, "GetToAndIntoVehicleST");
  T(STATE_GET_INTO_VEHICLE, kTestDead, STATE_PAIN);
  T(STATE_GET_INTO_VEHICLE, kTestCrewExitVehicle, STATE_VEHICLE_EXIT);
  T(STATE_GET_INTO_VEHICLE, kTestCrewGuardedOut, STATE_GUARD_OBJECT);
  T(STATE_GET_INTO_VEHICLE, kTestCrewRailshoot, STATE_RAIL_SHOOTER);
  T(STATE_GET_INTO_VEHICLE, kTestCrewTeleport, STATE_CREW_TELEPORT);
  T(STATE_GET_INTO_VEHICLE, kTestCrewRailshootEnded, STATE_VEHICLE_EXIT);
  T(STATE_GET_INTO_VEHICLE, kEnded, STATE_GUARD_OBJECT);

  // Entry swaps the way of guarding: message 68 marks the guarded person as being in a vehicle and
  // switches normal guarding off, and message 69 in STATE_GUARD_EXITED_VEHICLE undoes both.
  // Without the pair kTestGuard would keep sending the crew to guard on foot.
  s[STATE_GUARD_ENTERED_VEHICLE]->AddEnterMessage(67);
  s[STATE_GUARD_ENTERED_VEHICLE]->AddEnterMessage(68);
  T(STATE_GUARD_ENTERED_VEHICLE, kTestDead, STATE_PAIN);
  T(STATE_GUARD_ENTERED_VEHICLE, kTestResponseCrewOut, STATE_GUARD_EXITED_VEHICLE);
  T(STATE_GUARD_ENTERED_VEHICLE, kTestCrewTeleport, STATE_CREW_TELEPORT);
  T(STATE_GUARD_ENTERED_VEHICLE, kAlways, STATE_DECIDE);

  s[STATE_GUARD_EXITED_VEHICLE]->AddEnterMessage(69);
  s[STATE_GUARD_EXITED_VEHICLE]->AddExitMessage(67);
  T(STATE_GUARD_EXITED_VEHICLE, kTestDead, STATE_PAIN);
  T(STATE_GUARD_EXITED_VEHICLE, kTestCrewTeleport, STATE_CREW_TELEPORT);
  T(STATE_GUARD_EXITED_VEHICLE, kAlways, STATE_GUARD_OBJECT);

  // The outcome is judged and the forced target dropped on entry, before a row can lead to
  // STATE_DECIDE, so the decision is made on the cleaned-up knowledge.
  s[STATE_CLOSE_COMBAT]->AddEnterMessage(58);
  T(STATE_CLOSE_COMBAT, kTestDead, STATE_PAIN);
  T(STATE_CLOSE_COMBAT, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_CLOSE_COMBAT, kTestKeepGunDrawn, STATE_HOLSTER_AFTER_COMBAT);
  T(STATE_CLOSE_COMBAT, kAlways, STATE_DECIDE);

  Child(STATE_HOLSTER_AFTER_COMBAT, "HolsterGunST");
  T(STATE_HOLSTER_AFTER_COMBAT, kTestDead, STATE_PAIN);
  T(STATE_HOLSTER_AFTER_COMBAT, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_HOLSTER_AFTER_COMBAT, kEnded, STATE_DECIDE);

  s[STATE_VEHICLE_IDLE]->AddExitMessage(24);
  // Killed in his seat (a blown-up car marks its dead occupants so): straight
  // to "dead", whose corpse step deletes him, instead of sitting on.
  T(STATE_VEHICLE_IDLE, kTestDeadFalls, STATE_DEAD);
  T(STATE_VEHICLE_IDLE, kTestNotInVehicle, STATE_IDLE);
  T(STATE_VEHICLE_IDLE, kTestLeaveVehicle, STATE_VEHICLE_EXIT);

  // STATE_COMBAT_FLEE runs the same child. InitializeChild tells the two apart by kFlagCombatFlee,
  // which only the combat flee state sets.
  Child(STATE_TAKE_COVER, "offPathFleeSM");
  T(STATE_TAKE_COVER, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_TAKE_COVER, kTestTimeLimitSpent, STATE_DECIDE);
  T(STATE_TAKE_COVER, kTestNewDecision, STATE_DECIDE);
  T(STATE_TAKE_COVER, kEnded, STATE_COWER);

  Child(STATE_RETURN_TO_SPAWN_POINT, "MustFollowPathST");
  T(STATE_RETURN_TO_SPAWN_POINT, kTestNewDecision, STATE_DECIDE);
  T(STATE_RETURN_TO_SPAWN_POINT, kTestAtGuardPosition, STATE_IDLE);
  T(STATE_RETURN_TO_SPAWN_POINT, kEnded, STATE_DECIDE);

  // Sets kFlagCombatFlee on entry; it has to be in place when the child is initialised. Message 61
  // clears it again so that a later STATE_TAKE_COVER does not inherit it.
  s[STATE_COMBAT_FLEE]->AddEnterMessage(60);
  s[STATE_COMBAT_FLEE]->AddExitMessage(61);
  Child(STATE_COMBAT_FLEE, "offPathFleeSM");
  T(STATE_COMBAT_FLEE, kTestFleeAgain, STATE_COMBAT_FLEE);
  T(STATE_COMBAT_FLEE, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_COMBAT_FLEE, kEnded, STATE_COMBAT_AI_INIT);

  // Forgets the chosen weapon and restarts the counter whether or not the gun was picked up, so a
  // failed attempt is not repeated at once.
  s[STATE_PICKUP_WEAPON]->AddExitMessage(63);
  Child(STATE_PICKUP_WEAPON, "GetToAndPickupWeaponST");
  T(STATE_PICKUP_WEAPON, kTestInterruptPending, STATE_INTERRUPT);
  T(STATE_PICKUP_WEAPON, kEnded, STATE_COMBAT_AI_INIT);

  s[STATE_CREW_TELEPORT]->AddEnterMessage(64);
  // The teleport is done entirely by the enter message, so the state is left without waiting for
  // anything.
  T(STATE_CREW_TELEPORT, kAlways, STATE_GUARD_OBJECT);

  // Ties the table to the machine's id, factory and class name; this is also the step that makes
  // the table findable by the check at the top.
  return builder.CompileAndRegister(kStateMachineID, &S_CombatNPCStateMachine_FactoryFn, kClassName);
}

// --- helpers ---

void CombatNPCStateMachine::SetHostageOptions(Framework::Entity* options) {
  // Takes ownership of the new options. Passing the entity already held keeps it, and passing null
  // deletes the old one and leaves none.
  Framework::Entity* held = m_pHostageOptions.Get();
  if (held != nullptr && held != options) PXD::CEventHandler::Delete(held);
  m_pHostageOptions = options;
}

// Returns 1 for inside and 0 for outside. It also returns 0 when there is no NPC, no building of
// the expected kind or no knowledge, and kTestLeftHome reads that as having left.
float CombatNPCStateMachine::InHomeRegion() const {
  CombatNPC* npc = GetCombatNPC();
  if (npc == nullptr) return 0.0f;
  // A house NPC is at home inside its building's sphere, measured level.
  if (npc->IsHouseNPC()) {
    const auto* building = Framework::_QueryInterface<Building>(npc->GetParentBuilding(), Building::kClassId);
    if (building == nullptr) return 0.0f;
    ZwV3d centre;
    building->GetCentroid(centre);
    // Taking the NPC's own height leaves only the level distance, so an upper floor or a cellar
    // does not count as away. With a radius of 10 m, a point 6 m off gives 36 <= 100 and so 1.
    centre.y = npc->GetPosition().y;
    const float radius = building->m_BoundingSphere.radius;
    return npc->DistanceToPositionSq(centre) <= radius * radius ? 1.0f : 0.0f;
  }
  if (m_pCombatKnowledge == nullptr) return 0.0f;
  CombatControl& control = m_pCombatKnowledge->GetCombatControl();
  ZwV3d guard{0.0f, 0.0f, 0.0f};
  // Without a guard point the stored guard offset is used as the position itself. InitializeChild
  // falls back the same way when it plans the walk home, and the two should stay alike.
  if (!control.GetGuardPoint(guard)) guard = control.m_guardOffset;
  const float d2 = npc->DistanceToPositionSq(guard);
  // A tethered guard has his own range; others must be within 2 m, since the limit is squared. At
  // 1.5 m the value is 2.25 and the NPC is home, at exactly 2 m it is 4 and he is not.
  return d2 < (control.IsTetheredGuard() ? control.m_guardRangeSq : 4.0f) ? 1.0f : 0.0f;
}

// Looks at the machine's own m_EOITarget, not at the target of the combat knowledge, which the
// arrest test below uses.
bool CombatNPCStateMachine::TargetIsPlayerAndNotArrested() const {
  const Player* player = AsPlayer(m_EOITarget.m_pentity.Get());
  return player != nullptr && (player->m_PlayerFlags[0] & kPlayerArrested) == 0;
}

// Accepts a car only with the player aboard and slower than kArrestSpeed. A null vehicle fails the
// cast and so the test.
bool CombatNPCStateMachine::TestVehicleForArrestCriteria(Vehicles::BaseVehicle* vehicle, std::uint32_t simTime) {
  auto* car = dynamic_cast<Vehicles::WhiteboxCar*>(vehicle);
  if (car == nullptr || (car->m_VehicleFlags & Vehicles::WhiteboxCar::kVehicleFlagPlayerAboard) == 0 ||
      !(vehicle->GetSpeedGUPS() < kArrestSpeed))
    return false;
  // With both doors blocked the player could not be taken out, so the officer's timer is pushed
  // kArrestBackOffMs ahead. That makes this a test with an effect: TargetIsPlayerAndShouldArrest
  // refuses until the time has passed.
  if (VehicleExitSM::AreBothExitsBlocked(GetFirstPlayer(), car)) {
    if (auto* officer = dynamic_cast<LawOfficer*>(GetCombatNPC())) officer->m_DontArrestTimer = simTime + kArrestBackOffMs;
    return false;
  }
  return true;
}

bool CombatNPCStateMachine::TargetIsPlayerAndShouldArrest(std::uint32_t simTime) {
  auto* officer = dynamic_cast<LawOfficer*>(GetCombatNPC());
  if (m_pCombatKnowledge == nullptr || officer == nullptr) return false;
  Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity();
  // The time is compared before the vehicle is looked at, which spares the exit check during the
  // back-off. At the very millisecond the timer names, arrest is allowed again.
  if (target == nullptr || officer->m_DontArrestTimer > simTime) return false;
  // The target may be the player or his car. A player on foot is refused here, as is one already
  // arrested.
  if (Player* player = AsPlayer(target)) {
    if ((player->m_PlayerFlags[0] & kPlayerArrested) != 0 || !player->IsInVehicle()) return false;
    return TestVehicleForArrestCriteria(player->GetVehicle(), simTime);
  }
  if (auto* car = dynamic_cast<Vehicles::WhiteboxCar*>(target)) return TestVehicleForArrestCriteria(car, simTime);
  return false;
}

bool CombatNPCStateMachine::CheckEnterRailshoot() const {
  const NPC* npc = GetNPC();
  return npc != nullptr && (npc->m_flags & kNPCFlagRailShoot) != 0 && npc->IsInVehicle();
}

// Counts only while evaluated; an NPC without a combat behaviour profile has
// no pick-up delay or radius and never looks for a gun.
bool CombatNPCStateMachine::CheckEnterPickupWeapon(float frameTime) {
  m_fWeaponPickupCounter += frameTime;
  CombatNPC* npc = GetCombatNPC();
  const CombatBehavior* profile = npc != nullptr ? npc->m_pCombatBehavior.Get() : nullptr;
  if (profile == nullptr) return false;
  const float delay = profile->m_weaponPickupDelaySec;
  // Two waits must both be over: the time in the state and the time since the last attempt. With a
  // delay of 5 s, an NPC 3 s into the state is refused even if the counter already stands at 9;
  // once both pass, the next attempt comes 5 s of evaluation later.
  if (GetTimeInCurrentState() < delay || m_fWeaponPickupCounter < delay) return false;
  // Reset before the search, so a failed one also costs a full delay and the physics query does
  // not run on every frame.
  m_fWeaponPickupCounter = 0.0f;
  // The search comes last because it queries the physics world and overwrites m_pWeaponToPickup;
  // the cheap conditions spare both when the enemy has no gun or the NPC has one.
  if (m_pCombatKnowledge == nullptr || !m_pCombatKnowledge->EnemyWeaponIsGun() || npc->HasPrimaryGun() ||
      !FindWeaponToPickup())
    return false;
  // Done only after a gun was found, so a fruitless search leaves the item in hand. A true result
  // is meant to be followed by the move to STATE_PICKUP_WEAPON.
  npc->ConcealActiveItem();
  return true;
}

// Guns lying on the pick-up layer inside a box around the NPC; the nearest
// one not barred by its list flag is kept.
bool CombatNPCStateMachine::FindWeaponToPickup() {
  CombatNPC* npc = GetCombatNPC();
  const CombatBehavior* profile = npc != nullptr ? npc->m_pCombatBehavior.Get() : nullptr;
  if (profile == nullptr) return false;
  const float r = profile->m_weaponPickupRadius;
  Havok::ShapeQueryObject query;
  // Havok takes half extents: a radius of 3 gives a box 6 m wide, 6 m deep and 2 m high. As it is
  // a box and not a cylinder, its corners reach about 4.2 m from the centre.
  auto* box = new hkBoxShape(hkVector4(r, kPickupBoxHalfHeight, r, 0.0f), kPickupBoxConvexRadius);
  query.SetShape(box);
  // Gives up the reference that came with new; the query keeps the shape alive from here on.
  box->removeReference();
  const ZwV3d at = npc->GetPosition();
  query.SetPosition(ZwV3d{at.x, at.y + kPickupBoxRaise, at.z});
  Havok::DetailedFilterInfo filter(kPickupLayerMask, kPickupMaterialMask, nullptr, 0);
  // The filter has to be on the collidable before the query runs, as it decides which bodies are
  // reported.
  query.m_Collidable.setCollisionFilterInfo(Havok::AsFilterInfo(&filter));
  Havok::AllEntityCdBodyPairCollector hits;
  query.GetInterpenetrations(hits, nullptr);
  Item* best = nullptr;
  float bestD2 = 0.0f;
  for (int i = 0; i < hits.GetNumEntityHits(); ++i) {
    // The layer can hold entities that are not items, and these come back null.
    auto* item = Framework::_QueryInterface<Item>(hits.GetEntityHit(i), Item::kClassId);
    if (item == nullptr || item->m_itemCategory != Item::kCategoryFirearm ||
        (item->m_ListItemFlags & kListFlagNoPickup) != 0)
      continue;
    const float d2 = npc->DistanceToPositionSq(item->GetPosition());
    // Squared distances are enough to rank them. On a tie the gun reported first stays.
    if (best == nullptr || d2 < bestD2) {
      best = item;
      bestD2 = d2;
    }
  }
  // Without a hit the previously chosen weapon is left as it was, so the result tells whether the
  // handle is fresh.
  if (best == nullptr) return false;
  m_pWeaponToPickup = best;
  return true;
}

void CombatNPCStateMachine::IdleUpdate(std::uint32_t, float frameTime) {
  NPC* npc = GetNPC();
  Framework::Entity* target = m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->GetTargetEntity() : nullptr;
  if (npc == nullptr || target == nullptr) return;
  // Set before the distance is asked for, because GetDistanceToTarget takes no argument and works
  // on the NPC's own target. The NPC turns only towards an enemy he can see within 2 m, but the
  // target is updated at any distance.
  npc->m_EOITarget = target;
  if (m_pCombatKnowledge->TestSituationFlag(SIT_CANSEEENEMY) && npc->GetDistanceToTarget() < 2.0f)
    npc->TurnToTarget(*target, frameTime * kTurnRate);
}

void CombatNPCStateMachine::CombatInit() {
  CombatNPC* npc = GetCombatNPC();
  if (npc != nullptr) {
    // Only the two combat actions start something here; with any other action the call merely
    // restarts the pick-up counter. Without knowledge the attack is started with a null target.
    if (npc->m_decisionMaking.m_action == ACTION__COMBAT)
      npc->AttackAppropriately(m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->GetTargetEntity() : nullptr);
    else if (npc->m_decisionMaking.m_action == ACTION__COMBAT_STUN)
      npc->CombatStun();
  }
  m_fWeaponPickupCounter = 0.0f;
}

// --- children ---

void CombatNPCStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  // Each case hands the child what it needs before it runs and returns, so the base class sees
  // only the children not named here. The static casts rest on the machine id alone, so an id must
  // belong to exactly one class.
  CombatNPC* npc = GetCombatNPC();
  CombatKnowledge* k = m_pCombatKnowledge;
  Sentient* guarded = k != nullptr ? k->GetCombatControl().m_pSentGuardObject.Get() : nullptr;
  switch (child.GetStateMachineID()) {
    case VehicleEntrySM::kStateMachineID:
      // A vehicle that is not a WhiteboxCar is passed as null, here and for the rail shooter.
      static_cast<VehicleEntrySM&>(child).SetEntryParameters(
          npc != nullptr ? dynamic_cast<Vehicles::WhiteboxCar*>(npc->GetVehicle()) : nullptr, npc,
          VehicleEntrySM::FLAG_IS_NPC);
      return;
    case MustFollowPathStateMachine::kStateMachineID: {
      if (npc == nullptr || k == nullptr) return;
      auto& follow = static_cast<MustFollowPathStateMachine&>(child);
      CombatControl& control = k->GetCombatControl();
      ZwV3d from = npc->GetPosition();
      ZwV3d guard{0.0f, 0.0f, 0.0f};
      if (!control.GetGuardPoint(guard)) guard = control.m_guardOffset;
      from.y += kFollowPathRaise;
      guard.y += kFollowPathRaise;
      // Starts as the guard point itself, so the goal is sensible even if FindPointInRange does
      // not write a result.
      ZwV3d goal = guard;
      k->FindPointInRange(from, guard, goal, control.m_guardRangeSq);
      follow.SetFinalTargetPos(goal, kFollowPathProximity);
      follow.m_idleAnim = npc->GetIdleAnim();
      follow.m_runAnim = npc->GetRunAnim();
      return;
    }
    case GetToAndIntoVehicleSM::kStateMachineID:
      // Without a guarded person the child keeps its own default vehicle; if he is in no car, the
      // cast yields null and that is what is set.
      if (guarded != nullptr)
        static_cast<GetToAndIntoVehicleSM&>(child).m_pVehicleToEnter =
            dynamic_cast<Vehicles::WhiteboxCar*>(guarded->GetVehicle());
      return;
    case OffPathFleeStateMachine::kStateMachineID:
      if ((m_flags & kFlagCombatFlee) != 0)
        static_cast<OffPathFleeStateMachine&>(child).m_flags |= OffPathFleeStateMachine::kFlagCombatFlee;
      return;
    case GetToAndPickupWeaponSM::kStateMachineID: {
      auto& pickup = static_cast<GetToAndPickupWeaponSM&>(child);
      pickup.SetWeaponPickupHeights(kPickupHeightBelow, kPickupHeightAbove);
      if (m_pWeaponToPickup.Get() != nullptr) pickup.m_pItem = m_pWeaponToPickup.Get();
      return;
    }
    case NPCRailShooterSM::kStateMachineID:
      static_cast<NPCRailShooterSM&>(child).SetVehicle(
          npc != nullptr ? dynamic_cast<Vehicles::WhiteboxCar*>(npc->GetVehicle()) : nullptr);
      return;
    case TakeHostageStateMachine::kStateMachineID: {
      auto& hostage = static_cast<TakeHostageStateMachine&>(child);
      // The hostage is the secondary target, not the one being fought. A target that is not a
      // Sentient, or no knowledge, gives null.
      hostage.HostageTarget(k != nullptr ? AsSentient(k->m_pSecondaryTarget.Get()) : nullptr);
      if (auto* options = Framework::_QueryInterface<HostageOptions>(m_pHostageOptions.Get(), HostageOptions::kClassId))
        hostage.m_hostageOptions = options;
      return;
    }
    case TurnSeekStateMachine::kStateMachineID: {
      auto& turn = static_cast<TurnSeekStateMachine&>(child);
      // With a known target the child turns towards the place it was last seen. Otherwise it gets
      // only the machine's own target and no position.
      if (Framework::Entity* target = k != nullptr ? k->GetTargetEntity() : nullptr) {
        turn.SetTargetPos(k->m_lastSeenTargetPos);
        turn.m_EOITarget.SetTarget(target);
      } else {
        turn.m_EOITarget.SetTarget(m_EOITarget);
      }
      return;
    }
    case MeleeStateMachine::kStateMachineID: {
      Framework::Entity* target = k != nullptr ? k->GetTargetEntity() : nullptr;
      // The child and the NPC get the same target, null included, so the two cannot disagree about
      // whom the melee is with.
      static_cast<MeleeStateMachine&>(child).SetTargetEntity(target);
      if (npc != nullptr) npc->m_EOITarget = target;
      return;
    }
    default: break;
  }
  NPCStateMachine::InitializeChild(child);
}

// --- messages ---

bool CombatNPCStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                               std::uint32_t id, const StateMessageData* data) {
  // This class takes 47 to 69 apart from 48 and 54; everything else belongs to the base. A new
  // message outside this span has to be let through here as well as given a case.
  if (id < 47 || id > 69 || id == 48 || id == 54)
    return NPCStateMachine::HandleStateMessage(context, dt, actorFlags, id, data);
  CombatNPC* npc = GetCombatNPC();
  CombatKnowledge* k = m_pCombatKnowledge;
  // Reports the message as handled, so without a combat NPC it is not offered to the base class
  // either.
  if (npc == nullptr) return true;
  switch (id) {
    case 47:
      // While someone is still held, a grab of type 1 is ended properly. If the held person has
      // vanished but a type remains, only the record is reset, as there is nobody left to release.
      if (npc->m_pGrabInfo.m_pGrabbedSentient.Get() != nullptr) {
        if (npc->m_pGrabInfo.m_grabType == 1) npc->GrabEnd(1);
      } else if (npc->m_pGrabInfo.m_grabType != 0) {
        npc->ResetGrabInfo();
      }
      if (k != nullptr) k->m_attackOn = false;
      break;
    case 49:
      // An idle NPC starts without an active enemy, so the tests for SIT_HASACTIVEENEMY stay false
      // until perception sets it anew.
      if (k != nullptr) k->ClearSituationFlag(SIT_HASACTIVEENEMY);
      break;
    case 50:
      IdleUpdate(Time::g_simTimeElapsedMSec, dt);
      break;
    case 51:
      // Only police at aggression level 3 or more with the player as target send it, and the event
      // is delayed by 5 s and addressed to the officer himself.
      if (npc->IsPolice() && npc->GetAggressionLevel() >= 3 && AsPlayer(m_EOITarget.m_pentity.Get()) != nullptr)
        if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr())
          if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
            scheduler->SendDelayedMsgToEventHandler(hoods->iMsgCrimeWitnessedEventSentByPolice, npc, 5.0f, nullptr, 0);
      break;
    case 52:
      if (k != nullptr) k->CloseCombat();
      break;
    case 55:
      npc->m_flags &= ~kNPCFlagRailShoot;
      break;
    case 57:
      if (k != nullptr) k->BroadcastCombatEvent(npc->m_pPairedInfo.m_pPairedAnimEntity.Get(), AISound::AISOUNDTYPE_MOVEMENT);
      break;
    case 58: {
      if (k == nullptr) break;
      Framework::Entity* target = k->GetTargetEntity();
      const bool active = k->TestSituationFlag(SIT_HASACTIVEENEMY);
      const Player* player = AsPlayer(m_EOITarget.m_pentity.Get());
      const bool arrested = npc->IsPolice() && player != nullptr && (player->m_PlayerFlags[0] & kPlayerArrested) != 0;
      // A win is a dead or vanished target with no active enemy left, or an arrested player. So
      // health 0 and no active enemy reports a win, health 40 and no active enemy a loss, and a
      // living active enemy reports nothing unless it is the arrested player.
      if (((target == nullptr || !(target->GetHealth() > 0.0f)) && !active) || arrested) {
        EntityOrInterestingObject eoi(target);
        if (auto* dm = DecisionMaking()) dm->ReportStimulus(npc, STIMULUS__EXIT_COMBAT_WIN, eoi);
      } else if (!active) {
        EntityOrInterestingObject eoi(target);
        if (auto* dm = DecisionMaking()) dm->ReportStimulus(npc, STIMULUS__EXIT_COMBAT_LOST, eoi);
      }
      // Comes after the reports, which still need the target that was fetched above.
      k->ClearForceTarget();
      k->ResetAlertness();
      break;
    }
    case 59:
      // The flag makes the NPC attack the first player as soon as he is out. The target is forced
      // before the stun action is handled, so that the action already finds him as the enemy.
      if ((npc->m_flags & kNPCFlagAttackPlayerAfterExit) != 0 && k != nullptr) {
        if (Player* player = GetFirstPlayer()) {
          k->ForceTarget(player);
          k->m_attackOn = true;
          if (m_pCombatPerception != nullptr) m_pCombatPerception->StartHearing();
          EntityOrInterestingObject eoi(player);
          npc->HandleAction(ACTION__COMBAT_STUN, eoi, 0.0f, STIMULUS__UNDEFINED, true, true);
        }
      }
      break;
    case 60:
      m_flags |= kFlagCombatFlee;
      break;
    case 61:
      m_flags &= ~kFlagCombatFlee;
      break;
    case 62:
      // An animation still running is left to finish, and the combat start animation is then
      // skipped.
      if (npc->IsAnimDone()) Play(kAnimCombatStart);
      break;
    case 63:
      m_fWeaponPickupCounter = 0.0f;
      m_pWeaponToPickup = nullptr;
      break;
    case 64:
      npc->HandleCrewTeleport();
      break;
    case 65:
      npc->SetBehaviorFlag(kBehaviorKungFu, true);
      break;
    case 66:
      npc->SetBehaviorFlag(kBehaviorKungFu, false);
      break;
    case 67:
      npc->ActivateHudIndicator(5);
      break;
    case 68:
      // This bit and kControlGuard are always changed together in 68 and 69, in opposite senses;
      // kTestGuard reads both.
      npc->m_combatNPCFlags |= kCombatFlagGuardInVehicle;
      if (k != nullptr) k->GetCombatControl().SetFlag(kControlGuard, false);
      break;
    case 69:
      npc->m_combatNPCFlags &= ~kCombatFlagGuardInVehicle;
      if (k != nullptr) k->GetCombatControl().SetFlag(kControlGuard, true);
      break;
    default:
      break;
  }
  return true;
}

// --- tests ---

bool CombatNPCStateMachine::CheckTransition(Context context, float dt, std::uint32_t id, const TransitionData* data) {
  // The tests claimed here are this class's own, and the base class answers the others.
  if (id < kTestNoEngageActive || id > kTestCrewTeleport) return NPCStateMachine::CheckTransition(context, dt, id, data);
  CombatNPC* npc = GetCombatNPC();
  CombatKnowledge* k = m_pCombatKnowledge;
  // Must come before the null check below: for this test no knowledge means true, for all the
  // others it means false.
  if (id == kTestNoKnowledge) return k == nullptr || k->TestSituationFlag(SIT_UNITIALIZED);
  if (npc == nullptr || k == nullptr) return false;
  CombatControl& control = k->GetCombatControl();
  auto sit = [k](int flag) { return k->TestSituationFlag(flag); };
  const bool noChild = GetFirstChild() == nullptr;
  const Sentient* guarded = control.GetSentGuardObject();
  // Strictly above zero, a slightly looser measure than Dead().
  const bool alive = npc->GetHealth() > 0.0f;
  const std::uint32_t simTime = Time::g_simTimeElapsedMSec;
  switch (id) {
    case kTestNoEngageActive:
      return !control.TestFlag(kControlNoEngage) && sit(SIT_HASACTIVEENEMY);
    case kTestRangedPossible:
      return sit(SIT_HASACTIVEENEMY) && npc->ValidRangedAttack();
    case kTestToPreMelee: {
      // An NPC with an effective gun is left alone until his combat child has ended; one without
      // is sent to melee at once. He also waits while the enemy has only just changed weapons,
      // since a new weapon may alter the choice.
      if (!(noChild || !npc->HasEffectiveGun())) return false;
      if (k->m_pSentTarget.Get() == nullptr || !sit(SIT_HASACTIVEENEMY) || !sit(SIT_SENTIENTENEMY)) return false;
      if (npc->ValidRangedAttack()) return false;
      const Enemy* enemy = k->m_pTargetEnemy;
      return enemy != nullptr && !enemy->HasWeaponChangedRecently();
    }
    case kTestDisturbance: {
      const AlertState alert = k->m_alertState;
      // It takes three things together: engaging is allowed, the disturbance outranks the enemy,
      // and the alert state is one of the searching kinds.
      return !control.TestFlag(kControlNoEngage) && k->DisturbanceMoreInterestingThanEnemy() &&
             (alert == ALERTSTATE_INVESTIGATE || alert == ALERTSTATE_SEARCH || alert == ALERTSTATE_COMBATSEARCH) &&
             !npc->PlayerCausedVantorreAlertness();
    }
    case kTestSeeTargetAgain:
      return noChild && sit(SIT_HASACTIVEENEMY) && k->CanStillSeeTarget() && !sit(SIT_ENEMYLOST);
    case kTestGiveUpSearch:
      return noChild && control.TestFlag(kControlKeepGun) && !npc->IsHiredCrew();
    case kTestCrewHolstered:
      return noChild && npc->IsHiredCrew() && !npc->ShouldDrawGun();
    case kTestSupporterMayAttack: {
      // An ended child or a lost target counts as true, so the NPC leaves the supporting state
      // instead of standing idle in it. Otherwise he needs a claim to attack or support and a
      // reachable enemy who is not burning.
      if (noChild || k->GetTargetEntity() == nullptr) return true;
      const Sentient* sent = k->m_pSentTarget.Get();
      return (npc->m_attackerClaim.CanAttack() || npc->m_attackerClaim.CanSupport()) && sit(SIT_ENEMYREACHABLE) &&
             !(sent != nullptr && !sent->m_burnVFXHandle.IsEmpty());
    }
    case kTestToSupporter: {
      const Sentient* sent = k->m_pSentTarget.Get();
      // Nearly the reverse of the test above, which keeps an NPC from bouncing between the two
      // states. The extra kBehaviorSupports flag holds him in melee even without a claim.
      return (sent != nullptr && !sent->m_burnVFXHandle.IsEmpty()) || !sit(SIT_ENEMYREACHABLE) ||
             (!npc->m_attackerClaim.CanAttack() && !npc->m_attackerClaim.CanSupport() &&
              !npc->GetBehaviorFlag(kBehaviorSupports));
    }
    case kTestPatroller:
      // An all-zero graph id means no patrol route was given; the flag alone is not enough.
      return !(npc->m_GraphID == Common::guid128_t(0, 0, 0, 0)) && (npc->m_flags & kNPCFlagPatrolGraph) != 0 &&
             !sit(SIT_HASACTIVEENEMY);
    case kTestRailshoot:
      return CheckEnterRailshoot();
    case kTestGuard:
      return control.TestFlag(kControlGuard) && (npc->m_combatNPCFlags & kCombatFlagGuardInVehicle) == 0;
    case kTestCrewIntoVehicle:
    case kTestResponseCrewIntoVehicle: {
      const bool response = id == kTestResponseCrewIntoVehicle;
      // Both tests share this code and differ in the kind of crew they accept, so one crew member
      // can pass only one of them: a response team member passes only with response true.
      if (!npc->IsHiredCrew() || npc->IsResponseTeamCrew() != response || !alive) return false;
      // Stops the response crew from entering STATE_GUARD_ENTERED_VEHICLE again while already in
      // that mode.
      if (response && (npc->m_combatNPCFlags & kCombatFlagGuardInVehicle) != 0) return false;
      return guarded != nullptr && guarded->IsInVehicle() &&
             (guarded->GetBehaviorFlag(kBehaviorInVehicle) || guarded->GetBehaviorFlag(kBehaviorEnteringVehicle));
    }
    case kTestIdleInGuardRange:
      return !control.TestFlag(kControlGuard) && sit(SIT_INGUARDRANGE);
    case kTestGuardCombat:
      return sit(SIT_HASACTIVEENEMY) && (control.IsInGuardRangeCombat(npc->GetPosition()) || sit(SIT_LOSTGUARDPOINT));
    case kTestCrewOutOfGuardRange:
      // For hired crew the test goes on as the general one below; for anyone else it is false.
      if (!npc->IsHiredCrew()) return false;
      [[fallthrough]];
    case kTestOutOfGuardRange:
      return (npc->m_combatNPCFlags & kCombatFlagGuardInVehicle) == 0 &&
             !control.IsInGuardRangeCombat(npc->GetPosition()) && !sit(SIT_LOSTGUARDPOINT) &&
             !npc->GetBehaviorFlag(kBehaviorStayOutOfGuardRange);
    case kTestPoliceStun:
      return npc->IsPolice() && (npc->m_flags & kNPCFlagCombatStun) != 0 && TargetIsPlayerAndNotArrested();
    case kTestMayArrest:
      // The arrest check stands last because it may start the officer's back-off; the 2 s, the
      // control flag and the animation must allow an arrest first.
      return npc->IsPolice() && GetTimeInCurrentState() >= 2.0f && control.TestFlag(kControlMayArrest) &&
             (npc->IsAnimDone() || npc->GetBehaviorFlag(kBehaviorArrestReady)) && TargetIsPlayerAndShouldArrest(simTime);
    case kTestDiedFalling:
      if (!Dead(npc)) return false;
      if ((npc->m_characterFlags.mFlags & kCharacterFlagFalls) != 0) return true;
      // A dead NPC who does not fall is not taken to STATE_DEAD from here: the pain interrupt is
      // raised and the answer is false, so he leaves through STATE_INTERRUPT.
      SetInterruptFlag(kInterruptPain);
      return false;
    case kTestUnreachable:
      return !sit(SIT_ENEMYREACHABLE);
    case kTestNotInVehicle:
      return !npc->IsInVehicle();
    case kTestSequenceCombat: {
      ScriptedSequence* seq = npc->m_pScriptedSequence.Get();
      return seq != nullptr && seq->Executing() && (seq->m_settingsFlags & kSequenceCombatFlag) != 0 &&
             control.TestFlag(kControlGuard) && (sit(SIT_HASACTIVEENEMY) || k->m_alertState > ALERTSTATE_NONE);
    }
    case kTestLeftHome:
      return (npc->m_combatNPCFlags & kCombatFlagReturnHome) != 0 && GetTimeInCurrentState() > 10.0f &&
             InHomeRegion() == 0.0f;
    case kTestAtGuardPosition:
      return npc->DistanceToPositionSq(control.m_guardOffset) < 4.0f;
    case kTestCannotEngage: {
      // Without any alert the answer is false, even without an enemy; kTestNoActiveEnemy deals
      // with that case.
      if (!(k->m_alertState > ALERTSTATE_NONE)) return false;
      if (!sit(SIT_HASACTIVEENEMY)) return true;
      Framework::Entity* enemy = k->m_pTargetEnemy != nullptr ? k->m_pTargetEnemy->GetEntity() : nullptr;
      // An active enemy leads to a search only if he cannot be shot, stands within guard range and
      // this NPC is marked as a searcher.
      return enemy != nullptr && !k->CanShootTargetEnemy() && control.IsInGuardRange(enemy->GetPosition()) &&
             sit(SIT_SEARCHER);
    }
    case kTestNoActiveEnemy:
      return !sit(SIT_HASACTIVEENEMY);
    case kTestArrestBackOff: {
      const auto* officer = dynamic_cast<const LawOfficer*>(npc);
      return officer != nullptr && officer->m_DontArrestTimer > simTime;
    }
    case kTestKeepGunDrawn:
      // True when kControlKeepGun is clear and an item is active and drawn. STATE_CLOSE_COMBAT
      // uses it to go and holster the gun, so read it as "has something to put away".
      return !control.TestFlag(kControlKeepGun) && npc->m_pActiveItem.Get() != nullptr &&
             npc->GetBehaviorFlag(kBehaviorItemDrawn);
    case kTestNoTargetOrEnemy:
      return k->GetTargetEntity() == nullptr || !sit(SIT_HASACTIVEENEMY);
    case kTestFleeAgain:
      // The flee interrupt is consumed either way. Only a crouched NPC starts fleeing again; for
      // others the request is dropped here so it does not linger.
      if (npc->GetBehaviorFlag(kBehaviorCrouched)) return TestAndClearInterruptFlag(kInterruptCombatFlee);
      TestAndClearInterruptFlag(kInterruptCombatFlee);
      return false;
    case kTestTargetGone: {
      Framework::Entity* target = m_EOITarget.m_pentity.Get();
      // Looks at the machine's own target and at SIT_HASENEMY, not at the active enemy, so an
      // enemy still known keeps this false even after the target died.
      return (target == nullptr || !(target->GetHealth() > 0.0f)) && !sit(SIT_HASENEMY);
    }
    case kTestCrewGuardedOut:
      return GuardedOutside(guarded) && npc->IsHiredCrew() && !npc->IsInVehicle();
    case kTestCrewExitVehicle: {
      if (!GuardedOutside(guarded) || !npc->IsHiredCrew() || !npc->IsInVehicle()) return false;
      if ((npc->m_combatNPCFlags & kCombatFlagStayInVehicle) != 0) return false;
      auto* car = dynamic_cast<Vehicles::WhiteboxCar*>(npc->GetVehicle());
      // A vehicle that is not a WhiteboxCar has no exits to check and counts as free to leave.
      // With both doors blocked the crew stays in and asks again the next time.
      return car == nullptr || !VehicleExitSM::AreBothExitsBlocked(npc, car);
    }
    case kTestCrewRailshoot:
      return npc->IsHiredCrew() && npc->IsInVehicle() && npc->GetBehaviorFlag(kBehaviorInVehicle);
    case kTestCrewRailshootEnded:
      return noChild && npc->IsHiredCrew() && npc->IsInVehicle() && npc->GetBehaviorFlag(kBehaviorInVehicle);
    case kTestResponseCrewOut:
      // Requires the vehicle-guard mark that message 68 sets, so it only fires for crew who had
      // switched to it; message 69 then clears the mark.
      return npc->IsHiredCrew() && npc->IsResponseTeamCrew() && alive &&
             (npc->m_combatNPCFlags & kCombatFlagGuardInVehicle) != 0 && GuardedOutside(guarded);
    case kTestPickupWeapon:
      return CheckEnterPickupWeapon(dt);
    case kTestCrewTeleport: {
      if (!npc->IsHiredCrew()) return false;
      // Reading the request also clears it, so it leads to one teleport only. The flag of an NPC
      // who is not hired crew is left alone by the check above.
      const bool set = (npc->m_combatNPCFlags & CombatNPC::kCombatFlagCrewTeleport) != 0;
      npc->m_combatNPCFlags &= ~CombatNPC::kCombatFlagCrewTeleport;
      return set;
    }
    default:
      return false;
  }
}

}  // namespace TULM::Modules

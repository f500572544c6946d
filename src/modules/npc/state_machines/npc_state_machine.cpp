/*
 * Runs the top layer of an NPC's behaviour as a state table whose states, tests and messages are
 * shared by NPC types. StartStateTable builds the states; at run time CheckTransition answers
 * their tests and HandleStateMessage does their enter, update and exit work. The decision maker
 * picks an action, and the decide state turns the front of the state queue into the current
 * target, time limit and action. An interrupt first saves the running state at the front of that
 * queue, so decide resumes it afterwards. Several tests change the queue, flags or decision maker
 * while answering, so asking one is not free of effects.
 */
#include "modules/npc/state_machines/npc_state_machine.h"

#include "framework/core/base.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/dialog/chatter_event.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/npc_vehicle_pickup_sm.h"
#include "modules/npc/state_machines/scripted_sequence_sm.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules {

using namespace NPCDecisionMaking;
using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

namespace {

// NPC flag words' bits the common states read and write.
constexpr std::uint32_t kFlagCollided = 0x4;
constexpr std::uint32_t kFlagAttackedOnce = 0x100;
constexpr std::uint32_t kFlagLeaveVehicle = 0x2000;
constexpr std::uint32_t kFlagGatherOnSequence = 0x4000;
constexpr std::uint32_t kFlagDespawnRequested = 0x80000;
constexpr std::uint32_t kFlags2PainFlag = 0x400;
constexpr std::uint32_t kFlags2NoDeathWait = 0x200000;
constexpr std::uint32_t kFlags2NoDeathAnim = 0x4000000;
constexpr std::uint32_t kPXDFemale = 0x1;
constexpr std::uint32_t kPXDCorpseLock = 0x8;
constexpr std::uint32_t kPXDRecoverPointSet = 0x40000000;
constexpr std::uint32_t kCharacterFlagFalls = 0x40;
constexpr std::uint32_t kCharacterFlagGrazedByCar = 0x2000;
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorPlayerHolding = 8;
constexpr std::uint8_t kItemCategoryDropOnPain = 3;
constexpr std::uint8_t kItemCategoryNonGun = 6;
// Seconds between two collision remarks by the same NPC, measured from the last attempt.
constexpr float kCollisionChatterInterval = 15.0f;

// Absent data reads as 0. As a bit mask that matches no interrupt, and for message 38 it passes
// false to UseRaycastCollision.
std::uint32_t IntData(const StateMessageData* data) { return data != nullptr ? data->m_data.u : 0; }
std::uint32_t IntData(const TransitionData* data) { return data != nullptr ? data->m_data.u : 0; }
float FloatData(const TransitionData* data) { return data != nullptr ? data->m_data.f : 0.0f; }

// This is a range check on the enumerator order, with both ends included. A family type added
// between the two counts as a gang at once, and one moved outside stops counting.
bool IsGangMember(const NPC& npc) {
  return npc.m_familyType >= FAMILY_TYPE_VANTORRE && npc.m_familyType <= FAMILY_TYPE_CRIMINAL;
}
bool IsPolice(const NPC& npc) { return npc.m_familyType == FAMILY_TYPE_LAW; }

// Indexed by corpse pose, 0 to 31. Several poses share a hash, so a pose cannot be recovered from
// the animation that is playing.
constexpr std::uint32_t kDeathAnims[32] = {
    0x4849B656, 0x4849B658, 0xD6BE85F1, 0xD2C80877, 0x88154830, 0x841ECAB6, 0x355140C5, 0x315AC34B,
    0xE442E85A, 0xE04C6AE0, 0xA2075923, 0x9E10DBA9, 0x9E4D4569, 0x9A56C7EF, 0x9BDDC5C3, 0x97E74849,
    0x5987F526, 0x559177AC, 0x94A620A6, 0x9E10DBA9, 0x61E5DDBC, 0x5DEF6042, 0x512D8F2C, 0x4D3711B2,
    0x019B482E, 0xA654E1A1, 0x019B482E, 0xA654E1A1, 0x9500755B, 0x9500755B, 0xE442E85A, 0xE04C6AE0,
};

}  // namespace

// The order must match the STATE_ constants: StartStateTable uses the same index for the name it
// adds, the state pointer it keeps and the destination it looks up. A name put in the wrong place
// sends transitions to the wrong state without any error.
const char* const NPCStateMachine::kCommonStateNames[kNumCommonStates] = {
    "init",      "interrupt",      "finishInterrupt",  "decide",          "pedestrian",      "idle",
    "flee",      "avoid",          "despawn",          "dead",            "spawnCorpse",     "gather",
    "pain",      "deathOrRecover", "paired",           "stumble",         "recover",         "scriptedSequence",
    "falling",   "vehicleDodge",   "vehicleExit",      "seek",            "surrender",       "show_reputation",
    "act_threatening", "turnTowardsTarget", "startle", "cower",           "drawNonGunItem",
};

// Indexed by Action. A 1 means that the same action with a different target counts as a new
// decision in CheckForNewDecision; with a 0, repeating the action is ignored whatever its target.
// A new action needs its entry here, since one left off the end would be zero.
const std::uint8_t NPCStateMachine::gActionRequiresTarget[ACTION_COUNT] = {1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1};

NPCStateMachine::NPCStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  if (Framework::Animated* owner = GetAnimated()) m_pNPC = Framework::_QueryInterface<NPC>(owner, NPC::kInterfaceId);
}

NPCStateMachine::~NPCStateMachine() {
  m_EOITarget.ClearTarget();
  ClearStateQueue();
}

float NPCStateMachine::GetConfigOptions(int) const { return 0.0f; }

// --- the common states ---

void NPCStateMachine::StartStateTable(Framework::SMBuilder& builder, Framework::SMBuilderState** states,
                                      std::uint32_t handled, const float* configOptions) {
  // Both distances are copied by value into the transitions below, so changing the options after
  // the table is built does not move them. With no options they are 0, and kTestTargetBeyond then
  // holds as soon as the target is anywhere but exactly at the NPC's position.
  const float flee = configOptions != nullptr ? configOptions[CONFIG__FLEE__SAFETY_DISTANCE] : 0.0f;
  const float surrender = configOptions != nullptr ? configOptions[CONFIG__SURRENDER__SAFETY_DISTANCE] : 0.0f;
  sSM_ConfigOptions_CONFIG__FLEE__SAFETY_DISTANCE = flee;
  sSM_ConfigOptions_CONFIG__SURRENDER__SAFETY_DISTANCE = surrender;
  sSM_handledInterrupts = handled;

  Framework::SMBuilderState* s[kNumCommonStates] = {};
  for (int i = 0; i < kNumCommonStates; ++i) {
    s[i] = builder.AddState(kCommonStateNames[i], -1);
    if (states != nullptr) states[i] = s[i];
    // A failed AddState ends the build here. The states added so far stay in the builder without
    // transitions, and the caller's array holds null at the failing index, with later entries left
    // as they were.
    if (s[i] == nullptr) return;
  }
  auto T = [](Framework::SMBuilderState* st, std::uint32_t test, std::uint32_t dest) {
    st->AddTransition(kCommonStateNames[dest], test);
  };
  auto TI = [](Framework::SMBuilderState* st, std::uint32_t test, std::uint32_t value, std::uint32_t dest) {
    st->AddIntTransition(kCommonStateNames[dest], test, value, 0);
  };
  auto TF = [](Framework::SMBuilderState* st, std::uint32_t test, float value, std::uint32_t dest) {
    st->AddFloatTransition(kCommonStateNames[dest], test, value, 0);
  };
  constexpr std::uint32_t kReplace = kMsgReplaceInterruptsHandled, kAdd = kMsgAddInterruptsHandled,
                          kRemove = kMsgRemoveInterruptsHandled, kConsumed = kTestInterruptConsumed;

  Framework::SMBuilderState* st = s[STATE_INIT];
  // The handled set gets its starting value on the way out of init. Later states take bits out on
  // enter and add the same bits back on exit, so each remove needs its matching add or that
  // interrupt stays off.
  st->AddIntExitMessage(kReplace, handled, 0);
  T(st, kTestLeaveVehicle, STATE_VEHICLE_EXIT);
  // False for a combat NPC, here and in the interrupt state. A table for combat NPCs has to add
  // its own way out of both, which it can do through the states array filled above.
  T(st, kTestNotCombatNPC, STATE_DECIDE);

  // Entering sets m_inInterruptState, and it stays set through pain, paired, recover and the like
  // until finishInterrupt is left. A fleeing NPC that is hit goes flee, interrupt, pain,
  // deathOrRecover, recover, finishInterrupt, decide, and then back to flee from the queue. A
  // second interrupt on that path does not save the half-done reaction as a state to resume.
  st = s[STATE_INTERRUPT];
  st->AddEnterMessage(20);
  st->AddExitMessage(13);
  T(st, kTestDespawnRequested, STATE_DESPAWN);
  TI(st, kConsumed, kInterruptScriptedSequence, STATE_SCRIPTED_SEQUENCE);
  TI(st, kConsumed, kInterruptGrabbed, STATE_PAIRED);
  TI(st, kConsumed, kInterruptFalling, STATE_FALLING);
  TI(st, kConsumed, kInterruptPain, STATE_PAIN);
  TI(st, kConsumed, kInterruptVehicleDodge, STATE_VEHICLE_DODGE);
  TI(st, kConsumed, kInterruptF2FStart, STATE_PAIRED);
  T(st, kTestNotCombatNPC, STATE_FINISH_INTERRUPT);

  st = s[STATE_FINISH_INTERRUPT];
  st->AddExitMessage(21);
  T(st, StateMachineSys::kTestAlways, STATE_DECIDE);

  st = s[STATE_DECIDE];
  st->AddEnterMessage(19);
  T(st, kTestDespawnRequested, STATE_DESPAWN);
  T(st, kTestDeadNoWait, STATE_PAIN);
  // Each destination gets the same test with its own index as the value, and only the one equal to
  // the front of the queue succeeds. A state that can be queued must therefore be in this list, or
  // be added by the table that uses it; otherwise decide has no transition that takes it.
  for (std::uint32_t next : {STATE_IDLE, STATE_FLEE, STATE_AVOID, STATE_PEDESTRIAN, STATE_SURRENDER, STATE_GATHER,
                             STATE_SEEK, STATE_SHOW_REPUTATION, STATE_ACT_THREATENING, STATE_TURN_TOWARDS_TARGET,
                             STATE_VEHICLE_EXIT, STATE_COWER, STATE_STARTLE})
    TI(st, kTestNextState, next, next);

  st = s[STATE_PEDESTRIAN];
  // Message 34 puts the animation speed back to 1.0, so a playback speed left by this state does
  // not carry into the next one. Flee and avoid, which run the same child table, do this too.
  st->AddExitMessage(34);
  st->AddChild(kPedestrianTable, true);
  T(st, kTestDead, STATE_PAIN);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, StateMachineSys::kTestNoChildren, STATE_DECIDE);
  T(st, kTestTimeLimitSpent, STATE_DECIDE);
  T(st, kTestNewDecision, STATE_DECIDE);

  st = s[STATE_IDLE];
  st->AddEnterMessage(12);
  // The face-to-face idle flag is cleared on enter and again on exit, so a request raised before
  // idle or left over from it does not count in a later visit.
  st->AddEnterMessage(31);
  st->AddUpdateMessage(29);
  st->AddUpdateMessage(30);
  st->AddExitMessage(31);
  T(st, kTestDead, STATE_PAIN);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, kTestTimeLimitSpent, STATE_DECIDE);
  T(st, kTestNewDecision, STATE_DECIDE);
  T(st, kTestDrawNonGunItem, STATE_DRAW_NON_GUN_ITEM);

  st = s[STATE_FLEE];
  // Messages 43 and 44 set and clear the flee behaviour flag. They are enter and exit messages, so
  // the flag is dropped whichever transition ends the state.
  st->AddEnterMessage(43);
  st->AddExitMessage(44);
  st->AddExitMessage(34);
  st->AddChild(kPedestrianTable, true);
  T(st, kTestDead, STATE_PAIN);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, StateMachineSys::kTestNoChildren, STATE_DECIDE);
  TF(st, kTestTargetBeyond, flee, STATE_DECIDE);
  T(st, kTestTargetNoPosition, STATE_DECIDE);
  T(st, kTestTimeLimitSpent, STATE_DECIDE);
  T(st, kTestNewDecision, STATE_DECIDE);

  st = s[STATE_AVOID];
  st->AddEnterMessage(39);
  st->AddExitMessage(34);
  st->AddChild(kPedestrianTable, true);
  T(st, kTestDead, STATE_PAIN);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, StateMachineSys::kTestNoChildren, STATE_DECIDE);
  // Avoid ends at the flee distance, not at one of its own, so changing the flee option changes
  // both states.
  TF(st, kTestTargetBeyond, flee, STATE_DECIDE);
  T(st, kTestTargetNoPosition, STATE_DECIDE);
  T(st, kTestTimeLimitSpent, STATE_DECIDE);
  T(st, kTestNoGraph, STATE_DECIDE);
  T(st, kTestNewDecision, STATE_DECIDE);

  // This state has no transition out in this table, and neither has spawnCorpse. Their enter
  // messages hand the NPC over for deletion or for corpse creation, so nothing is expected to
  // follow.
  s[STATE_DESPAWN]->AddEnterMessage(11);

  st = s[STATE_DEAD];
  st->AddEnterMessage(16);
  T(st, kTestMaySpawnCorpse, STATE_SPAWN_CORPSE);

  s[STATE_SPAWN_CORPSE]->AddEnterMessage(14);

  st = s[STATE_GATHER];
  st->AddEnterMessage(40);
  st->AddChild(kGatherTable, true);
  T(st, kTestDead, STATE_PAIN);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, kTestTimeLimitSpent, STATE_DECIDE);
  T(st, StateMachineSys::kTestNoChildren, STATE_DECIDE);
  T(st, kTestNewDecision, STATE_DECIDE);

  st = s[STATE_PAIN];
  // Pain is taken out of the handled set while the reaction plays, so a further hit does not count
  // as a handled interrupt until the exit message adds the bit back.
  st->AddIntEnterMessage(kRemove, kInterruptPain, 0);
  st->AddEnterMessage(17);
  st->AddExitMessage(22);
  st->AddIntExitMessage(kAdd, kInterruptPain, 0);
  st->AddChild(kPainTable, true);
  // The alive variant is used because a dead NPC also passes through pain to play its reaction. It
  // must go on to deathOrRecover and not be pulled into a grab or a scripted sequence.
  TI(st, kTestInterruptAliveConsumed, kInterruptScriptedSequence, STATE_SCRIPTED_SEQUENCE);
  TI(st, kTestInterruptAliveConsumed, kInterruptGrabbed, STATE_PAIRED);
  TI(st, kTestInterruptAliveConsumed, kInterruptF2FStart, STATE_PAIRED);
  T(st, StateMachineSys::kTestNoChildren, STATE_DEATH_OR_RECOVER);

  st = s[STATE_DEATH_OR_RECOVER];
  // This test has to come before the one below, which holds for a dead NPC as well. The state has
  // no messages or children; it exists to make this choice once the pain child has finished.
  T(st, kTestDead, STATE_DEAD);
  T(st, StateMachineSys::kTestAlways, STATE_RECOVER);

  // These are the interrupts switched off while two characters are locked together: pain, another
  // grab and another face-to-face start. One mask serves both the remove and the add, so the two
  // cannot drift apart.
  constexpr std::uint32_t kPairedBits = kInterruptPain | kInterruptGrabbed | kInterruptF2FStart;
  st = s[STATE_PAIRED];
  st->AddEnterMessage(17);
  st->AddEnterMessage(23);
  st->AddIntEnterMessage(kRemove, kPairedBits, 0);
  st->AddIntExitMessage(kAdd, kPairedBits, 0);
  st->AddChild(kGrappleTable, true);
  st->AddChild(kF2FTable, true);
  TI(st, kConsumed, kInterruptScriptedSequence, STATE_SCRIPTED_SEQUENCE);
  // The pain interrupt is not handled in this state, so a hit that should break the pairing comes
  // through this separate flag, which the test clears as it reads it.
  T(st, kTestPainFlag, STATE_PAIN);
  TI(st, kConsumed, kInterruptFalling, STATE_FALLING);
  TI(st, kConsumed, kInterruptStumble, STATE_STUMBLE);
  T(st, kTestDeadFalls, STATE_DEAD);
  T(st, StateMachineSys::kTestNoChildren, STATE_RECOVER);

  st = s[STATE_STUMBLE];
  st->AddUpdateMessage(kMsgApplyGameMovement);
  st->AddExitMessage(36);
  st->AddChild(kStumbleTable, true);
  TI(st, kConsumed, kInterruptGrabbed, STATE_PAIRED);
  TI(st, kConsumed, kInterruptPain, STATE_PAIN);
  TI(st, kConsumed, kInterruptFalling, STATE_FALLING);
  T(st, StateMachineSys::kTestNoChildren, STATE_RECOVER);

  st = s[STATE_RECOVER];
  st->AddChild(kRecoverTable, true);
  T(st, kTestDead, STATE_PAIN);
  TI(st, kConsumed, kInterruptPain, STATE_PAIN);
  TI(st, kConsumed, kInterruptGrabbed, STATE_PAIRED);
  TI(st, kConsumed, kInterruptScriptedSequence, STATE_SCRIPTED_SEQUENCE);
  TI(st, kConsumed, kInterruptF2FStart, STATE_PAIRED);
  T(st, StateMachineSys::kTestNoChildren, STATE_FINISH_INTERRUPT);

  st = s[STATE_SCRIPTED_SEQUENCE];
  st->AddEnterMessage(15);
  st->AddIntExitMessage(kAdd, handled, 0);
  st->AddChild(kScriptedSequenceTable, true);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  // The living ways out go through finishInterrupt and not straight to decide, because its exit
  // message clears m_inInterruptState. Skipping it would leave the flag set, and the next
  // interrupt would not save the state it cut short.
  T(st, StateMachineSys::kTestNoChildren, STATE_FINISH_INTERRUPT);
  T(st, kTestNewDecision, STATE_FINISH_INTERRUPT);
  T(st, kTestDead, STATE_PAIN);

  st = s[STATE_FALLING];
  st->AddIntEnterMessage(kRemove, kInterruptFalling, 0);
  st->AddIntExitMessage(kAdd, kInterruptFalling, 0);
  st->AddChild(kFallingTable, false);
  T(st, kTestDeadFalls, STATE_DEAD);
  T(st, StateMachineSys::kTestNoChildren, STATE_RECOVER);

  st = s[STATE_VEHICLE_DODGE];
  st->AddIntEnterMessage(kRemove, kInterruptVehicleDodge, 0);
  // Message 38 carries a switch: 0 turns raycast collision off for the length of the dodge, and
  // the 1 on exit turns it on again.
  st->AddIntEnterMessage(38, 0, 0);
  st->AddEnterMessage(41);
  st->AddIntExitMessage(38, 1, 0);
  st->AddIntExitMessage(kAdd, kInterruptVehicleDodge, 0);
  st->AddChild(kVehicleDodgeTable, true);
  TI(st, kConsumed, kInterruptPain, STATE_PAIN);
  T(st, kTestDead, STATE_PAIN);
  T(st, StateMachineSys::kTestNoChildren, STATE_RECOVER);

  st = s[STATE_VEHICLE_EXIT];
  st->AddEnterMessage(24);
  st->AddEnterMessage(25);
  st->AddExitMessage(26);
  st->AddChild(kVehicleExitTable, true);
  TI(st, kTestInterruptDelivered, kInterruptScriptedSequence, STATE_INTERRUPT);
  T(st, StateMachineSys::kTestNoChildren, STATE_DECIDE);

  st = s[STATE_SEEK];
  // Unlike most of its neighbours, seek has no time limit or new-decision test here. It lasts
  // until the NPC dies, an interrupt arrives or the target has no valid position.
  st->AddChild(kFollowTable, true);
  T(st, kTestDead, STATE_PAIN);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, kTestTargetNoPosition, STATE_DECIDE);

  st = s[STATE_SURRENDER];
  st->AddEnterMessage(32);
  st->AddEnterMessage(18);
  st->AddChild(kSetHeadingTable, true);
  T(st, kTestDead, STATE_PAIN);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  TF(st, kTestTargetBeyond, surrender, STATE_DECIDE);
  T(st, kTestTimeLimitSpent, STATE_DECIDE);
  T(st, kTestNewDecision, STATE_DECIDE);

  st = s[STATE_SHOW_REPUTATION];
  st->AddEnterMessage(27);
  st->AddUpdateMessage(kMsgApplyGameMovement);
  st->AddChild(kSetHeadingTable, true);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, kTestAnimDoneCompleted, STATE_DECIDE);
  T(st, kTestTimeLimitSpent, STATE_DECIDE);
  T(st, kTestNewDecision, STATE_DECIDE);

  st = s[STATE_ACT_THREATENING];
  st->AddEnterMessage(28);
  st->AddChild(kSetHeadingTable, true);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, kTestAnimDoneCompleted, STATE_DECIDE);
  T(st, kTestTimeLimitSpent, STATE_DECIDE);
  T(st, kTestNewDecision, STATE_DECIDE);

  st = s[STATE_TURN_TOWARDS_TARGET];
  st->AddChild(kTurnTerminateTable, true);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, kTestTargetNoPosition, STATE_DECIDE);
  T(st, StateMachineSys::kTestNoChildren, STATE_DECIDE);

  st = s[STATE_STARTLE];
  st->AddEnterMessage(37);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, kTestAnimDone, STATE_DECIDE);
  T(st, kTestTimeLimitSpent, STATE_DECIDE);

  st = s[STATE_COWER];
  st->AddEnterMessage(42);
  T(st, kTestInterruptPending, STATE_INTERRUPT);
  T(st, kTestNewDecision, STATE_DECIDE);
  T(st, kTestAnimDoneCompleted, STATE_DECIDE);

  st = s[STATE_DRAW_NON_GUN_ITEM];
  st->AddEnterMessage(45);
  st->AddUpdateMessage(46);
  T(st, kTestNonGunItemDone, STATE_IDLE);
}

// --- the queue ---

void NPCStateMachine::ClearStateQueue() {
  QueuedStateData drop;
  while (!m_stateQueue.IsEmpty()) m_stateQueue.Dequeue(drop);
}

void NPCStateMachine::AddToStateQueue(std::uint32_t state, Action action, EntityOrInterestingObject& target,
                                      Stimulus stimulus, float timeLimit, bool disableNewDecisions,
                                      bool insertAtFront) {
  // A full queue is emptied, not trimmed by one entry, so after an overflow the new entry is the
  // only one left. Any saved interrupted state is lost with the rest.
  if (m_stateQueue.IsFull()) ClearStateQueue();
  QueuedStateData entry;
  entry.m_stateID = state;
  entry.m_actionForState = action;
  entry.m_stimulusForState = stimulus;
  entry.m_stateTimeLimit = timeLimit;
  entry.m_EOITarget = target;
  entry.m_disableNewDecisions = disableNewDecisions;
  // Front insertion is for a state that must run before everything already planned, as when an
  // interrupted state is saved. Everything else joins at the back and runs in order.
  if (insertAtFront) {
    m_stateQueue.InsertAtFront(entry);
  } else {
    m_stateQueue.Enqueue(entry);
  }
}

void NPCStateMachine::AddToStateQueue(std::uint32_t state, Action action, Stimulus stimulus, float timeLimit,
                                      bool disableNewDecisions, bool insertAtFront) {
  EntityOrInterestingObject none;
  AddToStateQueue(state, action, none, stimulus, timeLimit, disableNewDecisions, insertAtFront);
}

void NPCStateMachine::QueueCurrentStateForInterrupt() {
  ::TULM::Modules::NPCDecisionMaking::NPCDecisionMaking* dm = DecisionMaking();
  float remaining = m_stateTimeLimit;
  // A negative limit means no limit and is saved unchanged. Otherwise the time already spent is
  // taken off: a limit of 10 with 4 seconds gone is saved as 6. A limit of 3 with 5 gone is saved
  // as 0 and not as -2, which would read as no limit.
  if (remaining >= 0.0f) {
    remaining -= m_timeInCurState;
    if (remaining < 0.0f) remaining = 0.0f;
  }
  // The action, stimulus and decision lock are read from the decision maker now, because entering
  // the interrupt state resets its action to undefined. The entry goes in front so that decide
  // takes it before older plans.
  AddToStateQueue(m_curStateIdx, dm != nullptr ? dm->m_action : ACTION__UNDEFINED, m_EOITarget,
                  dm != nullptr ? dm->m_stimulus : STIMULUS__UNDEFINED, remaining,
                  dm != nullptr && dm->m_newDecisionsDisabled != 0, true);
}

// The front entry (or the default state) becomes the current state's data.
void NPCStateMachine::TakeNextState() {
  QueuedStateData next;
  if (!m_stateQueue.IsEmpty()) {
    m_stateQueue.Dequeue(next);
  } else {
    // Only the state and action are filled in here, so the target, stimulus, time limit and
    // decision lock keep the defaults of a fresh QueuedStateData.
    next.m_stateID = m_defaultState;
    next.m_actionForState = m_defaultAction;
  }
  if (::TULM::Modules::NPCDecisionMaking::NPCDecisionMaking* dm = DecisionMaking()) {
    dm->SetAction(m_pNPC, next.m_actionForState, next.m_EOITarget, next.m_stimulusForState);
    dm->m_newDecisionsDisabled = next.m_disableNewDecisions ? 1 : 0;
  }
  m_stateTimeLimit = next.m_stateTimeLimit;
  m_EOITarget.SetTarget(next.m_EOITarget);
  // kTestInterruptPending also answers true for any value but INTERRUPT_NONE, so a value left here
  // would throw the machine out of the state it has just been given.
  m_interrupt = INTERRUPT_NONE;
}

Item* NPCStateMachine::GetItemToPickUp() const {
  for (const StateMachine* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    // The id check is what makes the cast below valid. The first matching child wins, and with no
    // pickup child the result is null.
    if (child->GetStateMachineID() == GetToAndPickupWeaponSM::kStateMachineID)
      return static_cast<const GetToAndPickupWeaponSM*>(child)->m_pItem.Get();
  }
  return nullptr;
}

// --- decisions ---

::TULM::Modules::NPCDecisionMaking::NPCDecisionMaking* NPCStateMachine::DecisionMaking() const {
  // Null exactly when m_pNPC is null. Callers rely on this: once they have a decision maker they
  // use the NPC without a second check.
  return m_pNPC != nullptr ? &m_pNPC->m_decisionMaking : nullptr;
}

bool NPCStateMachine::CheckForNewDecision(bool force) {
  ::TULM::Modules::NPCDecisionMaking::NPCDecisionMaking* dm = DecisionMaking();
  if (dm == nullptr) return false;
  EntityOrInterestingObject target;
  float timeLimit = -1.0f;
  Stimulus stimulus = STIMULUS__UNDEFINED;
  const Action action = dm->Decide(m_pNPC, target, timeLimit, stimulus, force);
  // Called before the result is looked at, so a pending collision is used up by this decision even
  // when the action is undefined or is rejected below.
  ChatterProcessNewAction(action);
  if (action == ACTION__UNDEFINED) return false;
  bool accepted = true;
  // An unforced repeat of the current action is accepted only if the action needs a target and
  // that target has changed. For an action marked 1, going from target A to target B restarts it,
  // while A again does not. The range check keeps an unexpected value from indexing outside the
  // table.
  if (!force && action == dm->m_action) {
    const bool needsTarget = action >= 0 && action < ACTION_COUNT && gActionRequiresTarget[action] != 0;
    accepted = needsTarget && target.GetBasePtr() != dm->m_EOITarget.GetBasePtr();
  }
  if (!accepted) return false;
  // The old plan goes first, so none of its entries can come out ahead of the new action.
  ClearStateQueue();
  m_pNPC->HandleAction(action, target, timeLimit, stimulus, false, false);
  return true;
}

void NPCStateMachine::ChatterProcessNewAction(Action action) {
  if (m_pNPC == nullptr || (m_pNPC->m_flags & kFlagCollided) == 0) return;
  const float now = static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f;
  // A remark is made only when the NPC goes back to plain pedestrian behaviour. A last time of 0
  // or less means no remark yet. With the last one at 100 s, a collision dealt with at 110 s is
  // silent and one at 115 s may speak.
  if (action == ACTION__PEDESTRIAN &&
      (m_pNPC->m_lastCollidedTime <= 0.0f || now - m_pNPC->m_lastCollidedTime >= kCollisionChatterInterval)) {
    // Stored before the line is tried, so an attempt that plays nothing also starts the wait.
    m_pNPC->m_lastCollidedTime = now;
    const bool said = m_pNPC->PlayChatterEvent(m_pNPC->IsInSubmissionZone() ? eCHATTER_MESSAGE_COLLIDED_PRESSURE_HIGH
                                                                           : eCHATTER_MESSAGE_COLLIDED_PRESSURE_LOW,
                                               0, VoiceoverStatusCallbackFunctor());
    if (said) {
      if (Player* player = GetFirstPlayer()) {
        InterestPoint glance(player, ZwV3d{0.0f, 0.0f, 0.0f}, 4.0f, 300.0f, false);
        glance.m_minTime = 1.0f;
        glance.m_maxTime = 3.0f;
        m_pNPC->LookAtTemporaryInterestPoint(glance, 3.0f, 1.5f, 2.2f);
      }
    }
  }
  // Cleared whether or not anything was said, so one collision is considered once and is not
  // brought up by a later decision.
  m_pNPC->m_flags &= ~kFlagCollided;
}

// --- helpers ---

bool NPCStateMachine::NPCIsDead() const { return m_pNPC != nullptr && m_pNPC->m_health <= Sentient::kDeadHealth; }

void NPCStateMachine::Play(std::uint32_t hash, bool forced) {
  // The animation pickers return 0 when there is no NPC, and 0 is treated as nothing to play.
  if (hash != 0) PlayAnim(static_cast<int>(hash), true, forced, false, 1.0f);
}

void NPCStateMachine::Chatter(std::uint32_t event) {
  if (m_pNPC != nullptr) m_pNPC->PlayChatterEvent(event, 0, VoiceoverStatusCallbackFunctor());
}

std::uint32_t NPCStateMachine::GetReputationAnimationID(float level) const {
  if (m_pNPC == nullptr) return 0;
  // Splits the level into three bands, used as the index into the tables below. Both edges fall to
  // the outer bands: -0.15 gives 0, 0.0 gives 1 and 0.15 gives 2.
  const int band = level <= -0.15f ? 0 : (level < 0.15f ? 1 : 2);
  static constexpr std::uint32_t kGang[3] = {0x7A8CE71D, 0xFB797B80, 0x84644301};
  static constexpr std::uint32_t kPolice[3] = {0x4D994027, 0xFBAE25F6, 0xDE036277};
  static constexpr std::uint32_t kFemale[3] = {0xFACFE30E, 0xB8B7E138, 0x4FEEF250};
  static constexpr std::uint32_t kOther[3] = {0xE2AEE1CD, 0x79F2F139, 0xC9344451};
  // Family is checked before the female flag, so a female gang member or police officer gets her
  // family's animation. The flag matters only for the remaining families.
  if (IsGangMember(*m_pNPC)) return kGang[band];
  if (IsPolice(*m_pNPC)) return kPolice[band];
  if ((m_pNPC->m_PXDflags.mFlags & kPXDFemale) != 0) return kFemale[band];
  return kOther[band];
}

std::uint32_t NPCStateMachine::GetSurrenderAnimationName(Framework::Entity* entity) const {
  if (m_pNPC == nullptr) return 0;
  // The entity's weapon matters only if being targeted is what the NPC is reacting to. For a
  // player the drawn flag is enough, while a combat NPC must also have an active gun. If neither
  // is aiming, the choice falls through to the family below.
  if (entity != nullptr && m_pNPC->m_decisionMaking.m_stimulus == STIMULUS__TARGETED_BY_WEAPON) {
    bool aiming = false;
    if (auto* player = Framework::_QueryInterface<Player>(entity, Player::kInterfaceId)) {
      aiming = player->GetBehaviorFlag(kBehaviorItemDrawn);
    } else if (auto* combat = Framework::_QueryInterface<CombatNPC>(entity, CombatNPC::kInterfaceId)) {
      aiming = combat->GetActiveGun() != nullptr && combat->GetBehaviorFlag(kBehaviorItemDrawn);
    }
    if (aiming) return 0xE17F8711;
  }
  if (m_pNPC->m_familyType == FAMILY_TYPE_INNOCENT || m_pNPC->m_familyType == FAMILY_TYPE_WORKER) return kAnimCower;
  return 0x82DA383E;
}

std::uint32_t NPCStateMachine::GetStartleAnimationName() const {
  if (m_pNPC == nullptr) return 0;
  if (IsPolice(*m_pNPC)) return 0x08AC051F;
  if (IsGangMember(*m_pNPC)) return 0x9483B187;
  // Reached only by NPCs that are neither police nor gang members; those react the same way
  // whatever startled them.
  switch (m_pNPC->m_decisionMaking.m_stimulus) {
    case STIMULUS__HEAR_GUNSHOT:
      return kAnimCower;
    case STIMULUS__SEE_FLEEING:
      return 0x1083145C;
    default:
      return 0xAEC6023B;
  }
}

std::uint32_t NPCStateMachine::GetCowerAnimationName() const {
  if (m_pNPC == nullptr) return 0;
  return IsPolice(*m_pNPC) || IsGangMember(*m_pNPC) ? 0x1083145Cu : static_cast<std::uint32_t>(kAnimCower);
}

std::uint32_t NPCStateMachine::GetDeathAnimationID(int corpsePose) {
  // A pose outside 0 to 31, such as -1 or 32, falls back to the first entry.
  return corpsePose >= 0 && corpsePose < 32 ? kDeathAnims[corpsePose] : kDeathAnims[0];
}

void NPCStateMachine::PlayReputationChatter(int type) {
  if (m_pNPC == nullptr || m_pNPC->CanF2FCategoryBroadcast()) return;
  // MAX_EVENTS stands for no particular reputation event. The submission zone then picks the line,
  // and the player's tracker is asked only for a real event type.
  if (type == PlayerReputationTracker::MAX_EVENTS) {
    Chatter(m_pNPC->IsInSubmissionZone() ? eCHATTER_MESSAGE_SHOW_PRESSURE_POSITIVE
                                         : eCHATTER_MESSAGE_SHOW_PRESSURE_NEGATIVE);
    return;
  }
  if (Player* player = GetFirstPlayer())
    player->m_reputationTracker.PlayReputationChatterEvent(static_cast<PlayerReputationTracker::ReputationType>(type),
                                                           m_pNPC);
}

void NPCStateMachine::TriggerDeathTarget() {
  if (m_pNPC == nullptr) return;
  // The flag suppresses the animation alone; the inventory is still discarded and the death target
  // still triggered.
  if ((m_pNPC->m_flags2 & kFlags2NoDeathAnim) == 0) Play(GetDeathAnimationID(m_pNPC->m_corpsePose), true);
  m_pNPC->DiscardInventoryForDeath();
  m_pNPC->TriggerDeathTarget();
}

void NPCStateMachine::BeginScriptedSequence() {
  // The handled set narrows by the current sequence's settings; an NPC
  // without a sequence keeps it whole.
}

void NPCStateMachine::ProcessPain() {
  if (m_pNPC == nullptr) return;
  Framework::Entity* inflictor = m_pNPC->m_lastDamageRecord.m_inflictor.Get();
  // Only damage from a Sentient is reported as a pain stimulus. When the inflictor is gone or is
  // some other kind of entity, the decision maker hears nothing.
  auto* character = inflictor != nullptr ? Framework::_QueryInterface<Sentient>(inflictor, Sentient::kInterfaceId)
                                         : nullptr;
  if (character != nullptr) m_pNPC->m_decisionMaking.ReportStimulus(m_pNPC, STIMULUS__PAIN, character);
}

// --- children ---

void NPCStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  // The state machine id decides which type the child is cast to, so an id and its class here must
  // stay paired. Most children need the current target, so m_EOITarget has to be set before they
  // are created; TakeNextState does that while decide is being left.
  switch (child.GetStateMachineID()) {
    case kFollowSMID: {
      auto& follow = static_cast<FollowSM&>(child);
      follow.m_pNPC = m_pNPC;
      follow.m_pFollowTarget = m_EOITarget.m_pentity.Get();
      break;
    }
    case kTurnSeekSMID:
      static_cast<TurnSeekStateMachine&>(child).m_EOITarget.SetTarget(m_EOITarget);
      break;
    case kPedestrianSMID:
      // Pedestrian, flee and avoid all run this child, so the current state index is what tells
      // them apart. Only flee passes on the interrupt and the target to run from.
      if (m_curStateIdx == STATE_FLEE) {
        auto& pedestrian = static_cast<PedestrianStateMachine&>(child);
        pedestrian.m_Interrupt = PedestrianStateMachine::INTERRUPT_FLEE;
        pedestrian.m_EOITarget.SetTarget(m_EOITarget);
      }
      break;
    case kGatherSMID:
      static_cast<GatherStateMachine&>(child).SetTarget(m_EOITarget);
      break;
    case kVehicleDodgeSMID:
      static_cast<VehicleDodgeStateMachine&>(child).m_pTargetEntity = m_EOITarget.m_pentity.Get();
      break;
    case kScriptedSequenceSMID:
      if (m_pNPC != nullptr) {
        auto& sequence = static_cast<ScriptedSequenceSM&>(child);
        sequence.SetScriptedSeq(m_pNPC->GetScriptedSequence());
        m_pNPC->m_scriptedSequenceTargetFlags.mFlags |= 0x1;
        // Bit 0x1 is the trigger NPC::SpawnScriptedSMChild left: a sequence
        // started by its event starts at once, idle animation or not.
        if ((m_flags & 0x1u) != 0) sequence.m_flags.mFlags |= ScriptedSequenceSM::kFlagKeepRunning;
      }
      break;
    case kVehicleExitSMID:
      static_cast<VehicleExitSM&>(child).SetExitParameters(nullptr, m_pNPC, VehicleExitSM::FLAG_EXIT_QUICKLY);
      break;
    default: break;
  }
}

// --- tests ---

bool NPCStateMachine::CheckTransition(Context context, float dt, std::uint32_t id, const TransitionData* data) {
  // Ids outside this range belong to the base class. An id inside it without a case returns false
  // and is not passed on, so a new test needs both a place in the range and a case below.
  if (id < kTestInterruptPending || id > kTestNonGunItemDone)
    return AnimateStateMachine::CheckTransition(context, dt, id, data);
  NPC* npc = m_pNPC;
  ::TULM::Modules::NPCDecisionMaking::NPCDecisionMaking* dm = DecisionMaking();
  switch (id) {
    case kTestInterruptPending:
      if ((GetInterruptFlags() & GetInterruptsHandled()) != 0) {
        // Saving the running state is part of this test. It is skipped when the machine is already
        // handling an interrupt, and when a forced state is waiting in the queue, since a state
        // saved in front would run before the forced one.
        if (!m_inInterruptState && !(m_interrupt == INTERRUPT_FLAG_FORCESTATE && !m_stateQueue.IsEmpty()))
          QueueCurrentStateForInterrupt();
        return true;
      }
      return m_interrupt != INTERRUPT_NONE;
    case kTestNextState: {
      // The test peeks, and takes the entry only on a match. With gather in front, the tests for
      // idle and flee fail and leave the queue alone, and the test for gather then removes it and
      // loads its data.
      const std::uint32_t next = m_stateQueue.IsEmpty() ? m_defaultState : m_stateQueue.Peek(0).m_stateID;
      if (next != IntData(data)) return false;
      TakeNextState();
      return true;
    }
    case kTestHasCombatBehavior:
      return npc != nullptr && npc->m_pCombatBehavior.Get() != nullptr;
    case kTestNoGraph: {
      if (npc == nullptr) return false;
      const Common::guid128_t& g = npc->m_GraphID;
      if (!(g == Common::guid128_t(0, 0, 0, 0))) return false;
      // The transition leads to decide, whose enter message makes a fresh decision only if the
      // queue is empty. Queuing idle here makes decide take idle instead of choosing an action
      // that may need a graph again.
      ClearStateQueue();
      AddToStateQueue(STATE_IDLE, ACTION__IDLE, STIMULUS__UNDEFINED, -1.0f, false, false);
      return true;
    }
    case kTestDead:
      return NPCIsDead();
    case kTestTimeLimitSpent:
      // A negative limit never runs out. The comparison is strict, so a limit of 5 still holds at
      // exactly 5.0 seconds. Running out counts as completing the action and is reported as such.
      if (m_stateTimeLimit < 0.0f || !(m_timeInCurState > m_stateTimeLimit)) return false;
      if (dm != nullptr) dm->ReportActionCompleted(npc);
      return true;
    case kTestTargetNoPosition:
      return !m_EOITarget.HasValidPosition();
    case kTestTargetBeyond: {
      // A target without a position counts as beyond any distance, so flee and surrender end
      // instead of running on with nothing to measure against.
      if (!m_EOITarget.HasValidPosition() || npc == nullptr) return true;
      const float d = FloatData(data);
      const ZwV3d a = npc->GetPosition();
      const ZwV3d b = m_EOITarget.GetPosition();
      const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      // Squared values are compared to avoid a square root: with d at 20, a target 21 away gives
      // 441 against 400 and is beyond, while one at exactly 20 is not.
      return dx * dx + dy * dy + dz * dz > d * d;
    }
    case kTestTargetKilled: {
      Framework::Entity* e = m_EOITarget.m_pentity.Get();
      if (e == nullptr || e->GetHealth() > 0.0f) return false;
      if (dm != nullptr) dm->ReportStimulus(npc, STIMULUS__EXIT_COMBAT_WIN, e);
      return true;
    }
    case kTestMaySpawnCorpse: {
      if (npc == nullptr || (npc->m_PXDflags.mFlags & kPXDCorpseLock) != 0) return false;
      // The corpse normally waits for the death animation to end, and the no-wait flag skips that
      // wait. Even then it is held back while the player is holding this very NPC.
      if (!AnimDone() && (npc->m_flags2 & kFlags2NoDeathWait) == 0) return false;
      Player* player = GetFirstPlayer();
      const bool held = player != nullptr && player->GetBehaviorFlag(kBehaviorPlayerHolding) &&
                        player->m_EOITarget == static_cast<Framework::Entity*>(npc);
      return !held;
    }
    case kTestNewDecision:
      // A state with a time limit is left alone until the limit has passed: with a limit of 5, no
      // decision is asked for at 3 seconds. Without a limit the decision maker is asked each time
      // the test runs.
      if (m_stateTimeLimit >= 0.0f && !(m_timeInCurState > m_stateTimeLimit)) return false;
      return CheckForNewDecision(false);
    case kTestAnimDoneCompleted:
      if (!AnimDone()) return false;
      if (dm != nullptr) dm->ReportActionCompleted(npc);
      return true;
    case kTestDecideOutOfCombat:
      return npc != nullptr && npc->DecideOutOfCombat(m_EOITarget.m_pentity.Get());
    case kTestAlwaysNPC:
      return true;
    case kTestLeaveVehicle:
      return npc != nullptr && npc->GetVehicle() != nullptr && (npc->m_flags & kFlagLeaveVehicle) != 0;
    case kTestNotCombatNPC:
      return npc != nullptr && !npc->IsCombatNPC();
    case kTestF2FCombatBlocked:
      return dm != nullptr && dm->m_newDecisionsDisabled == 0 && npc->F2FCombatBlocked(m_EOITarget.m_pentity.Get());
    case kTestInterruptAliveConsumed: {
      const std::uint32_t bits = IntData(data);
      // The bits are cleared only on success, so for a dead NPC they stay set.
      if ((GetInterruptFlags() & bits) == 0 || NPCIsDead()) return false;
      TestAndClearInterruptFlag(bits);
      return true;
    }
    case kTestDeadFalls:
      // NPCIsDead is false without an NPC, so the pointer is valid on the right-hand side.
      return NPCIsDead() && (npc->m_characterFlags.mFlags & kCharacterFlagFalls) != 0;
    case kTestDeadNoWait:
      return NPCIsDead() && (npc->m_flags2 & kFlags2NoDeathWait) != 0;
    case kTestDespawnRequested:
      return npc != nullptr && (npc->m_flags & kFlagDespawnRequested) != 0;
    case kTestPainFlag: {
      if (npc == nullptr) return false;
      // Reading clears the flag, so one hit can break a pairing once.
      const bool was = (npc->m_flags2 & kFlags2PainFlag) != 0;
      npc->m_flags2 &= ~kFlags2PainFlag;
      return was;
    }
    case kTestDrawNonGunItem: {
      if (npc == nullptr || npc->m_posture != 0 || GetFirstChild() != nullptr) return false;
      Item* item = npc->m_pActiveItem.Get();
      return item != nullptr && item->m_itemCategory == kItemCategoryNonGun && !npc->GetBehaviorFlag(kBehaviorItemDrawn);
    }
    case kTestNonGunItemDone: {
      // Besides the end of the animation, a switch to an item of another category ends the state.
      // With no active item, only the animation can end it.
      if (AnimDone()) return true;
      Item* item = npc != nullptr ? npc->m_pActiveItem.Get() : nullptr;
      return item != nullptr && item->m_itemCategory != kItemCategoryNonGun;
    }
    default:
      return false;
  }
}

// --- messages ---

bool NPCStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t id,
                                         const StateMessageData* data) {
  if (id < 11 || id > 46) return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, id, data);
  NPC* npc = m_pNPC;
  // Without an NPC, messages in this range are reported as handled and do nothing.
  if (npc == nullptr) return true;
  ::TULM::Modules::NPCDecisionMaking::NPCDecisionMaking& dm = npc->m_decisionMaking;
  switch (id) {
    case 11:
      PXD::CEventHandler::Delete(npc);
      break;
    case 12:
      npc->SetCrouching(false);
      Play(npc->GetIdleAnim(), true);
      break;
    case 13:
      m_interrupt = INTERRUPT_NONE;
      break;
    case 14:
      npc->SpawnCorpseAndInActive();
      break;
    case 15: {
      BeginScriptedSequence();
      if ((npc->m_flags & kFlagGatherOnSequence) != 0) {
        npc->m_flags &= ~kFlagGatherOnSequence;
        EntityOrInterestingObject own(npc->m_EOITarget);
        dm.SetAction(npc, ACTION__GATHER, own, STIMULUS__UNDEFINED);
      }
      break;
    }
    case 16:
      TriggerDeathTarget();
      break;
    case 17: {
      Item* item = npc->m_pActiveItem.Get();
      if (item != nullptr && item->m_itemCategory == kItemCategoryDropOnPain && npc->GetBehaviorFlag(kBehaviorItemDrawn))
        npc->DropActiveItem();
      break;
    }
    case 18:
      Play(GetSurrenderAnimationName(m_EOITarget.m_pentity.Get()), true);
      break;
    case 19:
      // A queued entry beats a fresh decision, which is how an interrupted state gets resumed.
      // With an empty queue the decision lock is lifted first, and the decision is forced so that
      // repeating the last action is accepted too.
      if ((npc->m_flags & kFlagDespawnRequested) != 0 || !m_stateQueue.IsEmpty()) break;
      dm.m_newDecisionsDisabled = 0;
      CheckForNewDecision(true);
      npc->UpdateLivingWorldHeadtrackingAttitude(false);
      break;
    case 20:
      m_inInterruptState = true;
      // The interrupted action has normally been saved by kTestInterruptPending by now, so
      // clearing it here does not lose it.
      dm.SetAction(npc, ACTION__UNDEFINED, STIMULUS__UNDEFINED);
      break;
    case 21:
      m_inInterruptState = false;
      break;
    case 22:
      ProcessPain();
      break;
    case 23:
      // The point is stored once and guarded by its flag, so a further grab while the flag is set
      // does not replace the place where the first one happened.
      if ((npc->m_PXDflags.mFlags & kPXDRecoverPointSet) == 0) {
        npc->m_PXDflags.mFlags |= kPXDRecoverPointSet;
        npc->m_recoverPoint = npc->GetPosition();
      }
      if (Sentient* partner = npc->GetGrabPartner()) m_EOITarget.SetTarget(partner);
      break;
    case 24:
      npc->ExitVehicle();
      break;
    case 25:
      if ((npc->m_flags & NPC::kFlagRespondOnVehicleExit) != 0) npc->ResponseToPlayerOnVehicleExit();
      break;
    case 26:
      npc->ResetPedestrianGraph(false);
      break;
    case 27:
      if (!npc->CanF2FCategoryBroadcast()) {
        PlayerReputationTracker::ReputationType type = PlayerReputationTracker::MAX_EVENTS;
        const float level = npc->GetReputationLevel(type);
        Play(GetReputationAnimationID(level), true);
        PlayReputationChatter(type);
      }
      break;
    case 28:
      Play(npc->GetRandomThreateningAnimationName(), false);
      Chatter(eCHATTER_MESSAGE_ACT_THREATENING);
      break;
    case 29:
      if (npc->CanF2FCategoryBroadcast()) {
        // The dialog manager's face-to-face animation plays once per flag.
        if (npc->GetBehaviorFlag(kBehaviorF2FIdleAnim)) npc->SetBehaviorFlag(kBehaviorF2FIdleAnim, false);
      }
      break;
    case 30:
      npc->UpdateAnimationForIdleState();
      break;
    case 31:
      npc->SetBehaviorFlag(kBehaviorF2FIdleAnim, false);
      break;
    case 32:
      npc->SendMsgWithSelfAsData(npc->m_surrenderTarget);
      Chatter(eCHATTER_MESSAGE_SURRENDER);
      Chatter(eCHATTER_MESSAGE_ENTER_COWER);
      break;
    case 33:
      // The common states do not send this message or message 35; they are there for tables built
      // on top of these states. The attack line is chosen once per NPC, with being bribed taking
      // priority over having a friend nearby.
      if (Player* player = GetFirstPlayer()) player->SetLastCombatTime();
      if ((npc->m_flags & kFlagAttackedOnce) == 0) {
        npc->m_flags |= kFlagAttackedOnce;
        Chatter(npc->IsBribed()                 ? eCHATTER_MESSAGE_ATTACK_FIRST_TIME_BRIBEDCOP
                : npc->HasChatterFriendNearby() ? eCHATTER_MESSAGE_ATTACK_FIRST_TIME_BUDDY
                                                : eCHATTER_MESSAGE_ATTACK_FIRST_TIME);
      }
      CombatInit();
      break;
    case 34:
      if (Framework::Animated* owner = GetAnimated()) owner->SetAnimSpeed(1.0f);
      break;
    case 35:
      Chatter(eCHATTER_MESSAGE_WATCHING_FIGHT);
      break;
    case 36:
      dm.ReportStimulus(npc, STIMULUS__GRABBED, GetFirstPlayer());
      Chatter(eCHATTER_MESSAGE_THROWN_TO_GROUND);
      break;
    case 37:
      Play(GetStartleAnimationName(), true);
      break;
    case 38:
      npc->UseRaycastCollision(IntData(data) != 0);
      break;
    case 39:
      Chatter(eCHATTER_MESSAGE_ENTER_AVOID);
      break;
    case 40:
      Chatter(eCHATTER_MESSAGE_GATHER);
      break;
    case 41:
      Chatter(eCHATTER_MESSAGE_GRAZED_BY_CAR);
      npc->m_characterFlags.mFlags |= kCharacterFlagGrazedByCar;
      break;
    case 42:
      // A burning NPC gets the burning animation whatever its family; the handle being non-empty
      // is what marks it as on fire.
      Play(!npc->m_burnVFXHandle.IsEmpty() ? kAnimBurningCower : GetCowerAnimationName(), true);
      Chatter(eCHATTER_MESSAGE_ENTER_COWER);
      break;
    case 43:
      npc->SetBehaviorFlag(kBehaviorFlee, true);
      break;
    case 44:
      npc->SetBehaviorFlag(kBehaviorFlee, false);
      break;
    case 45:
      Play(kAnimDrawNonGunItem, true);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules

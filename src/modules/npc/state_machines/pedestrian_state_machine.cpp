/*
 * Runs a pedestrian NPC as a table-driven state machine: walking the navigation graph, waiting at
 * crossings, dodging, hailing taxis, chatting in pairs, fleeing, cowering and despawning.
 * BuildPedestrianMainStateTable wires the states to message numbers, which HandleStateMessage
 * carries out, and to test numbers, which CheckTransition answers; InitializeChild hands targets
 * to the child machines that some states run. Outside events arrive through m_Interrupt, which the
 * "interrupt" state sorts into a next state and clears on its way out. The states share m_Flags,
 * several timers, the target in m_EOITarget and the NPC's GraphClient, so what one state sets on
 * entry is often undone by its exit message or by StartWalk. Two paired machines also point at
 * each other and at one conversation, and either may end the scene for both.
 */
#include "modules/npc/state_machines/pedestrian_state_machine.h"

#include <cmath>

#include "engine/core/random.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_box.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/dialog/conversation_pool.h"
#include "modules/dialog/conversation_pool_manager.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/gameplaytracking/group_tracking.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/npc_vehicle_pickup_sm.h"
#include "modules/npc/state_machines/off_path_flee_state_machine.h"
#include "modules/npc/state_machines/pedestrian_graph_walking.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "navigation/graph_manager.h"
#include "navigation/path_finder.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using Framework::Navigation::GraphClient;

// The NPC's flag bits this machine reads or writes.
constexpr std::uint32_t kNPCHardReset = 0x10;
constexpr std::uint32_t kNPCSoftReset = 0x20;
constexpr std::uint32_t kNPCBrisk = 0x40;
constexpr std::uint32_t kNPCDespawned = 0x00080000;
constexpr std::uint32_t kNPC2LookingForTaxi = 0x01000000;
// kTestRecoverWalk looks at the top bit alone, while kMsgBackOnGraph clears the top two together
// through kPXDRecoverBoth.
constexpr std::uint32_t kPXDRecoverWalk = 0x80000000;
constexpr std::uint32_t kPXDRecoverBoth = 0xC0000000;
constexpr std::uint32_t kBehavior1F2FPending = 0x10;
constexpr std::uint32_t kBehavior1NoAmbient = 0x400;
constexpr std::uint32_t kBehavior1OpenedDoor = 0x800;
constexpr std::uint32_t kBehavior0Passenger = 0x8;
constexpr std::uint32_t kPlayerBehavior0GunDrawn = 0x200;
constexpr std::uint32_t kPlayerBehavior1NoScenes = 0x20;
// Added to the y of the destinations that InitializeChild gives the path-following child.
constexpr float kRecoverLift = 0.33f;
constexpr float kPairedSceneSeconds = 8.0f;

// False when there is no player, so a scene is not cut short for lack of one.
bool PlayerForbidsScenes() {
  const Player* player = GetFirstPlayer();
  return player != nullptr && (player->m_behaviorFlags[1] & kPlayerBehavior1NoScenes) != 0;
}

// Accepts null and then returns null, which lets callers pass an expired target straight in.
Vehicles::WhiteboxCar* AsCar(Framework::Entity* e) {
  return e != nullptr ? Framework::_QueryInterface<Vehicles::WhiteboxCar>(e, Vehicles::WhiteboxCar::kClassId) : nullptr;
}

Vehicles::AICarBehavior* AsAICar(Framework::Entity* e) {
  return e != nullptr ? Framework::_QueryInterface<Vehicles::AICarBehavior>(e, Vehicles::AICarBehavior::kClassId)
                      : nullptr;
}

// The transition numbers this class answers.
enum : std::uint32_t {
  // Numbering starts at 9 because CheckTransition passes everything up to 8 to the base machine. A
  // number added here needs its own case there, or the default answers false and the transition
  // stays shut.
  kTestInterrupt = 9,
  kTestFlee = 10,
  kTestDespawn = 11,
  kTestPaired = 12,
  kTestGraphClientBlocked = 13,
  kTestWaitForLight = 14,
  kTestNoWaitForLight = 15,
  kTestBlocked = 16,
  kTestBlockedGiveUp = 17,
  kTestBlockTimeout = 18,
  kTestFacingRefPoint = 19,
  kTestPairedOver = 21,
  kTestPlayPass = 22,
  kTestOpenedDoor = 23,
  kTestNoGraph = 24,
  kTestNoGraphTarget = 25,
  kTestNoGraphFlee = 26,
  kTestFleeAgain = 28,
  kTestNoTarget = 29,
  kTestCower = 31,
  kTestTether = 32,
  kTestStuckReset = 33,
  kTestStuck = 34,
  kTestStandStill = 35,
  kTestOffPathBack = 36,
  kTestRecoverWalk = 37,
  kTestOffPathFlee = 38,
  kTestLookForTaxi = 39,
  kTestHasTarget = 40,
  kTestGoToTaxi = 41,
  kTestTaxiGone = 42,
  kTestInVehicle = 43,
};

// Short names for tests answered by the base classes. They work here as long as their values stay
// at 8 or below, the range CheckTransition forwards.
constexpr std::uint32_t kNoChild = StateMachineSys::kTestNoChildren;
constexpr std::uint32_t kTimeAbove = StateMachineSys::kTestTimeInStateAbove;
constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
constexpr std::uint32_t kAnimDone = Framework::AnimateStateMachine::kTestAnimDone;

float Now() { return static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f; }

// Picks a time from 1000 to 300999 ms ahead, so between one second and about five minutes. The
// cast to unsigned comes before the modulo, so a negative random value cannot produce a negative
// delay.
std::uint32_t NextTaxiLook() {
  return Time::g_simTimeElapsedMSec + static_cast<std::uint32_t>(ZpRandom()) % 300000u + 1000u;
}

}  // namespace

PedestrianStateMachine::PedestrianStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pNPC(AsNPC(GetAnimated())) {
  // Gives pedestrians differing offsets: a draw of 0 yields 0.25, 0.5 yields 0 and 1 yields -0.25.
  m_Offset = 0.25f - 0.5f * PXD::RealRand();
  if (m_pNPC != nullptr) {
    // The walking evaluator is the starting choice; InitFlee replaces it with FleeNodeEvalCallback
    // when there is a threat to run from.
    m_pNPC->m_GraphClient.m_NodeEvalCallback = &PedestrianNodeEvalCallback;
    m_pNPC->m_GraphClient.SetMaxTurnDistance(4.0f, 0.0f);
  }
}

// The machine can go away in the middle of a state, so this undoes what would outlive it: the
// blocker in the path finder, the partner's link and conversation, and the marker bits on the NPC.
PedestrianStateMachine::~PedestrianStateMachine() {
  IndoorBlockerOff();
  InformAmbientPartnerToFinish();
  if (m_pNPC != nullptr) {
    m_pNPC->m_flags2 &= ~kNPC2LookingForTaxi;
    m_pNPC->m_behaviorFlags[1] &= ~kBehavior1F2FPending;
  }
}

StateMachineSys::StateMachine* PedestrianStateMachine::S_PedestrianStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new PedestrianStateMachine(tableId, params);
}

bool PedestrianStateMachine::BuildPedestrianMainStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // The noGraphFlee state names this table as its child, so it is built first and a failure there
  // fails the whole build. The registration check that follows makes repeated calls harmless.
  if (!OffPathFleeStateMachine::BuildOffPathFleeStateTable()) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  // A name's position is its state index, and the pointers unpacked from s[] below rely on the
  // same order. Inserting a name means updating kStates and those indexes too.
  const char* names[] = {"init",          "interrupt",         "despawn",        "exit",
                         "walk",          "turnToLookForTaxi", "lookForTaxi",    "hailTaxi",
                         "goToAndEnterTaxi", "inTaxi",         "forgetTaxi",     "rotate",
                         "pairedAmbientStart", "pairedAmbient", "pairedAmbientEnd", "avoidAnimation",
                         "openDoor",      "wait",              "blocked",        "flee",
                         "cower",         "tetherIdle",        "offPathNoTarget", "noGraphWalk",
                         "noGraphFlee",   "justStandThere"};
  constexpr int kStates = 26;
  Framework::SMBuilderState* s[kStates];
  for (int i = 0; i < kStates; ++i) {
    s[i] = b.AddState(names[i], i);
    if (s[i] == nullptr) return false;
  }
  Framework::SMBuilderState *init = s[0], *interrupt = s[1], *despawn = s[2], *exit = s[3], *walk = s[4],
                            *turnForTaxi = s[5], *lookForTaxi = s[6], *hailTaxi = s[7], *goToTaxi = s[8],
                            *inTaxi = s[9], *forgetTaxi = s[10], *rotate = s[11], *pairedStart = s[12],
                            *paired = s[13], *pairedEnd = s[14], *avoidAnim = s[15], *openDoor = s[16],
                            *wait = s[17], *blocked = s[18], *flee = s[19], *cower = s[20], *tetherIdle = s[21],
                            *offPath = s[22], *noGraphWalk = s[23], *noGraphFlee = s[24], *stand = s[25];

  init->AddEnterMessage(kMsgFirstEntry);
  init->AddTransition("interrupt", kAlways);

  // Cleared on exit rather than on entry, because the tests below still have to read m_Interrupt.
  // Once it is cleared, walk does not bounce straight back here on the same interrupt.
  interrupt->AddExitMessage(kMsgClearInterrupt);
  interrupt->AddTransition("despawn", kTestDespawn);
  interrupt->AddTransition("pairedAmbientStart", kTestPaired);
  interrupt->AddTransition("offPathNoTarget", kTestRecoverWalk);
  // The three tests without a graph run from narrow to broad: fleeing with a target, then having a
  // target, then merely lacking a graph. Whenever the first holds the other two hold as well, so
  // putting "exit" earlier would hide the flee and the walk.
  interrupt->AddTransition("noGraphFlee", kTestNoGraphFlee);
  interrupt->AddTransition("noGraphWalk", kTestNoGraphTarget);
  interrupt->AddTransition("exit", kTestNoGraph);
  interrupt->AddTransition("flee", kTestFlee);
  interrupt->AddTransition("rotate", kTestGraphClientBlocked);
  // The fallback must stay last, since it holds whatever the interrupt was.
  interrupt->AddTransition("walk", kAlways);

  despawn->AddEnterMessage(kMsgDespawn);
  despawn->AddEnterMessage(StateMachineSys::kMsgTerminate);
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);

  walk->AddEnterMessage(kMsgWalkStart);
  walk->AddIntEnterMessage(kMsgSetMoveStatus, MOVE_STATUS_Walking, 4);
  walk->AddUpdateMessage(kMsgWalkUpdate);
  walk->AddExitMessage(kMsgWalkEnd);
  walk->AddTransition("interrupt", kTestInterrupt);
  walk->AddTransition("justStandThere", kTestStandStill);
  walk->AddTransition("offPathNoTarget", kTestRecoverWalk);
  walk->AddTransition("despawn", kTestDespawn);
  walk->AddTransition("wait", kTestWaitForLight);
  walk->AddTransition("blocked", kTestBlocked);
  walk->AddTransition("avoidAnimation", kTestPlayPass);
  walk->AddTransition("openDoor", kTestOpenedDoor);
  walk->AddTransition("tetherIdle", kTestTether);
  // Being stuck while walking leads to a turn on the spot; the flee state sends its own stuck test
  // to cower instead.
  walk->AddTransition("rotate", kTestStuckReset);
  walk->AddTransition("turnToLookForTaxi", kTestLookForTaxi);

  // Same turn as the rotate state, but facing the reference point leads on to the taxi search
  // rather than back to walking.
  turnForTaxi->AddEnterAnim(static_cast<int>(kAnimTurnOnSpot), true);
  turnForTaxi->AddIntEnterMessage(kMsgSetMoveStatus, MOVE_STATUS_Idle, 4);
  turnForTaxi->AddUpdateMessage(kMsgTurnUpdate);
  turnForTaxi->AddTransition("interrupt", kTestInterrupt);
  turnForTaxi->AddTransition("lookForTaxi", kTestFacingRefPoint);

  lookForTaxi->AddEnterMessage(kMsgIdleAnim);
  lookForTaxi->AddIntEnterMessage(kMsgSetMoveStatus, MOVE_STATUS_Idle, 4);
  lookForTaxi->AddEnterMessage(kMsgF2FReset);
  lookForTaxi->AddUpdateMessage(kMsgFaceCrossing);
  lookForTaxi->AddUpdateMessage(kMsgLookingForTaxi);
  lookForTaxi->AddUpdateMessage(kMsgF2FTurn);
  lookForTaxi->AddUpdateMessage(kMsgIdleAnimUpdate);
  lookForTaxi->AddExitMessage(kMsgStopLooking);
  lookForTaxi->AddTransition("despawn", kTestDespawn);
  lookForTaxi->AddTransition("interrupt", kTestInterrupt);
  lookForTaxi->AddTransition("hailTaxi", kTestHasTarget);
  // Without a target after three seconds the search is dropped. The exit message takes the
  // looking-for-taxi bit off the NPC by whichever transition the state is left.
  lookForTaxi->AddFloatTransition("forgetTaxi", kTimeAbove, 3.0f, 4);

  hailTaxi->AddEnterMessage(kMsgHail);
  hailTaxi->AddTransition("despawn", kTestDespawn);
  hailTaxi->AddTransition("interrupt", kTestInterrupt);
  hailTaxi->AddTransition("forgetTaxi", kTestTaxiGone);
  hailTaxi->AddTransition("goToAndEnterTaxi", kTestGoToTaxi);
  // An upper limit on the hail. kTestGoToTaxi may pass from two seconds on, so a car that has not
  // pulled over by seven is forgotten.
  hailTaxi->AddFloatTransition("forgetTaxi", kTimeAbove, 7.0f, 4);

  goToTaxi->AddChild("GetToAndIntoVehicleST", true);
  goToTaxi->AddTransition("forgetTaxi", kTestTaxiGone);
  // Tested ahead of kNoChild because the boarding child is told to finish once seated. With the
  // order swapped, a successful boarding would look like a child that had given up.
  goToTaxi->AddTransition("inTaxi", kTestInVehicle);
  goToTaxi->AddTransition("forgetTaxi", kNoChild);

  // Once the passenger is counted on the car, the NPC goes directly to despawn.
  inTaxi->AddEnterMessage(kMsgInTaxi);
  inTaxi->AddTransition("despawn", kAlways);

  forgetTaxi->AddEnterMessage(kMsgForgetTaxi);
  forgetTaxi->AddTransition("walk", kAlways);

  rotate->AddEnterAnim(static_cast<int>(kAnimTurnOnSpot), true);
  rotate->AddIntEnterMessage(kMsgSetMoveStatus, MOVE_STATUS_Idle, 4);
  rotate->AddUpdateMessage(kMsgTurnUpdate);
  rotate->AddTransition("interrupt", kTestInterrupt);
  rotate->AddTransition("walk", kTestFacingRefPoint);

  pairedStart->AddEnterMessage(kMsgBlockedAnim);
  pairedStart->AddTransition("pairedAmbient", kAlways);

  paired->AddEnterMessage(kMsgPairedStart);
  paired->AddChild("setHeadingToEntityTable", true);
  paired->AddTransition("pairedAmbientEnd", kTestPairedOver);
  // Re-enters the same state when the clip ends, which sends kMsgPairedStart again and gives a
  // conversation that could not start earlier another chance.
  paired->AddTransition("pairedAmbient", kAnimDone);

  // Both ways a scene ends by kTestPairedOver, by time or by the partner leaving, pass through
  // here, so the pairing is released in one place.
  pairedEnd->AddExitMessage(kMsgPairedEnd);
  pairedEnd->AddTransition("walk", kAlways);

  avoidAnim->AddEnterMessage(kMsgPassAnim);
  // The position update goes on under the passing clip, so the NPC does not stop to play it.
  avoidAnim->AddUpdateMessage(kMsgWalkUpdate);
  avoidAnim->AddTransition("interrupt", kTestInterrupt);
  avoidAnim->AddTransition("walk", kAnimDone);

  openDoor->AddEnterAnim(static_cast<int>(kAnimIdleName), true);
  openDoor->AddTransition("interrupt", kTestInterrupt);
  openDoor->AddFloatTransition("walk", kTimeAbove, 0.5f, 4);

  wait->AddEnterMessage(kMsgIdleAnim);
  wait->AddIntEnterMessage(kMsgSetMoveStatus, MOVE_STATUS_Idle, 4);
  wait->AddEnterMessage(kMsgF2FReset);
  wait->AddUpdateMessage(kMsgFaceCrossing);
  wait->AddUpdateMessage(kMsgF2FTurn);
  wait->AddUpdateMessage(kMsgIdleAnimUpdate);
  wait->AddTransition("despawn", kTestDespawn);
  wait->AddTransition("walk", kTestNoWaitForLight);
  wait->AddTransition("interrupt", kTestInterrupt);

  blocked->AddEnterMessage(kMsgAmbientAnim);
  // The pause is timed by m_BlockedTimer, which kMsgBlockedStart draws and kMsgBlockedEnd resets.
  // Leaving by kTestBlockedGiveUp resumes the walk, while kTestBlockTimeout turns the NPC first.
  blocked->AddIntEnterMessage(kMsgSetMoveStatus, MOVE_STATUS_Idle, 4);
  blocked->AddEnterMessage(kMsgBlockedStart);
  blocked->AddEnterMessage(kMsgF2FReset);
  blocked->AddUpdateMessage(kMsgF2FTurn);
  blocked->AddUpdateMessage(kMsgIdleAnimUpdate);
  blocked->AddExitMessage(kMsgBlockedEnd);
  blocked->AddTransition("despawn", kTestDespawn);
  blocked->AddTransition("walk", kTestBlockedGiveUp);
  blocked->AddTransition("rotate", kTestBlockTimeout);
  blocked->AddTransition("interrupt", kTestInterrupt);

  // No kTestInterrupt is listed for this state, so a new interrupt does not break off the run. It
  // ends by standing still, recovering, cowering or despawning.
  flee->AddIntEnterMessage(kMsgSetMoveStatus, MOVE_STATUS_Running, 4);
  flee->AddEnterMessage(kMsgFleeStart);
  flee->AddUpdateMessage(kMsgWalkUpdate);
  flee->AddUpdateMessage(kMsgFleeUpdate);
  flee->AddExitMessage(kMsgFleeEnd);
  flee->AddTransition("justStandThere", kTestStandStill);
  flee->AddTransition("offPathNoTarget", kTestRecoverWalk);
  flee->AddTransition("cower", kTestCower);
  flee->AddTransition("despawn", kTestDespawn);
  flee->AddTransition("cower", kTestStuck);

  cower->AddEnterMessage(kMsgCower);
  cower->AddEnterMessage(kMsgIndoorBlockerOn);
  cower->AddUpdateMessage(kMsgIndoorBlockerUpdate);
  cower->AddExitMessage(kMsgIndoorBlockerOff);
  cower->AddTransition("despawn", kTestDespawn);
  // The delay is passed to kTestFleeAgain as data, which combines it with its own conditions. Time
  // alone does not end the cowering.
  cower->AddFloatTransition("flee", kTestFleeAgain, 3.0f, 4);

  tetherIdle->AddEnterMessage(kMsgIdleAnim);
  tetherIdle->AddIntEnterMessage(kMsgSetMoveStatus, MOVE_STATUS_Idle, 4);
  tetherIdle->AddUpdateMessage(kMsgIdleAnimUpdate);
  // Sent on exit, so the NPC turns round and the tether test is held off however the idle ends,
  // including through an interrupt.
  tetherIdle->AddExitMessage(kMsgTetherIdleEnd);
  tetherIdle->AddTransition("despawn", kTestDespawn);
  tetherIdle->AddFloatTransition("rotate", kTimeAbove, 4.0f, 4);
  tetherIdle->AddTransition("interrupt", kTestInterrupt);

  offPath->AddEnterMessage(kMsgLeaveGraph);
  offPath->AddExitMessage(kMsgBackOnGraph);
  offPath->AddChild("FollowPathST", true);
  // Must come before the kNoChild transition to walk. Both need the child to have ended, and this
  // one catches the case where it got nowhere, so the NPC stands for two seconds instead of
  // walking on.
  offPath->AddTransition("justStandThere", kTestOffPathBack);
  offPath->AddTransition("flee", kTestOffPathFlee);
  offPath->AddTransition("walk", kNoChild);

  noGraphWalk->AddEnterMessage(kMsgOffGraphWalkAnim);
  noGraphWalk->AddIntEnterMessage(kMsgSetMoveStatus, MOVE_STATUS_Walking, 4);
  noGraphWalk->AddExitMessage(kMsgWalkEnd);
  noGraphWalk->AddChild("FollowPathST", true);
  noGraphWalk->AddTransition("despawn", kTestDespawn);
  noGraphWalk->AddTransition("interrupt", kTestInterrupt);
  noGraphWalk->AddTransition("exit", kTestNoTarget);
  noGraphWalk->AddTransition("exit", kNoChild);

  // Clears the flee interrupt that may have arrived while the child ran; kTestFlee reads it to
  // return to the graph flee once a graph exists.
  noGraphFlee->AddExitMessage(kMsgClearInterrupt);
  noGraphFlee->AddChild(OffPathFleeStateMachine::kTableName, true);
  noGraphFlee->AddTransition("flee", kTestFlee);
  noGraphFlee->AddTransition("despawn", kTestDespawn);
  noGraphFlee->AddTransition("justStandThere", kNoChild);

  stand->AddEnterMessage(kMsgStand);
  // A two-second pause, after which StartWalk clears the flags that made it a cower.
  stand->AddFloatTransition("walk", kTimeAbove, 2.0f, 4);

  return b.CompileAndRegister(kStateMachineID, &S_PedestrianStateMachine_FactoryFn, "PedestrianStateMachine");
}

// --- partners ---

void PedestrianStateMachine::SetPairedAmbientNPC(NPC* npc) { m_pPairedPedestrianNPC = npc; }
NPC* PedestrianStateMachine::GetPairedAmbientNPC() const { return m_pPairedPedestrianNPC.Get(); }
void PedestrianStateMachine::SetChatter(ChatterBoxBase* conversation) { m_pConversation = conversation; }

// Ends the pairing from either side. Clearing the partner's kFlagPaired makes its kTestPairedOver
// true, and when its own end message calls this again it finds no partner left. Calling it
// unpaired does no harm.
void PedestrianStateMachine::InformAmbientPartnerToFinish() {
  if (NPC* partner = m_pPairedPedestrianNPC.Get()) {
    if (auto* other = FindPedestrianMachine(*partner)) {
      other->m_Flags &= ~kFlagPaired;
      other->m_pPairedPedestrianNPC = nullptr;
      if (m_pConversation.Get() != nullptr) other->m_pConversation = nullptr;
    }
  }
  m_pPairedPedestrianNPC = nullptr;
  if (ChatterBoxBase* conversation = m_pConversation.Get()) {
    // The pointer is dropped before Stop, so if stopping leads back into this method there is no
    // conversation left to stop twice.
    m_pConversation = nullptr;
    conversation->Stop(ChatterBoxBase::kStopAfterLine);
  }
}

// Gives up quietly at whichever condition fails, and kMsgPairedStart tries again at the next
// re-entry. The check for an existing conversation keeps those repeats from starting a second one.
void PedestrianStateMachine::StartConversationChatter() {
  NPC* partner = m_pPairedPedestrianNPC.Get();
  Player* player = GetFirstPlayer();
  if (m_pConversation.Get() != nullptr || partner == nullptr || player == nullptr || m_pNPC == nullptr) return;
  if (!m_pNPC->AbleToChatterNow(player, false, false, false)) return;
  const ChatterPlaybackManager* chatter = ChatterPlaybackManager::GetSingletonPtr();
  if (chatter != nullptr && chatter->IsAIChatterDisabled()) return;
  if (VoiceoverStreamManager::ShouldSuppressChatterDueToF2F(0)) return;
  const ConversationPoolManager* pools = ConversationPoolManager::GetSingletonPtr();
  if (pools == nullptr) return;
  const bool weFemale = (m_pNPC->m_PXDflags.mFlags & NPC::kPXDFemale) != 0;
  const bool theyFemale = (partner->m_PXDflags.mFlags & NPC::kPXDFemale) != 0;
  // The order in the criterion is the speaking order, so it must agree with the pair filled in
  // below: this NPC first, the partner second. A woman whose partner is a man asks for
  // CONVGC_FEMALE_FIRST_MALE_SECOND.
  const std::uint32_t criterion = weFemale ? (theyFemale ? CONVGC_2FEMALE : CONVGC_FEMALE_FIRST_MALE_SECOND)
                                           : (theyFemale ? CONVGC_MALE_FIRST_FEMALE_SECOND : CONVGC_2MALE);
  ChatterBoxBase* conversation = pools->FindConversation(criterion, CONVCONTEXT_ANY);
  PedestrianStateMachine* other = FindPedestrianMachine(*partner);
  if (conversation == nullptr || other == nullptr) return;
  SentientParam pair;
  pair.pSentient1 = m_pNPC;
  pair.pSentient2 = partner;
  // Start may end with the conversation destroyed, so a SafePtr watches it. The plain pointer is
  // stored in the two machines only after that check.
  SafePtr<ChatterBoxBase> alive(conversation);
  conversation->Start(pair);
  if (alive.Get() == nullptr) return;
  m_pConversation = conversation;
  other->m_pConversation = conversation;
}

void PedestrianStateMachine::PlayChatter(std::uint32_t event) {
  if (m_pNPC != nullptr) m_pNPC->PlayChatterEvent(event, 0, VoiceoverStatusCallbackFunctor());
}

void PedestrianStateMachine::PlayFleeChatter() {
  const Player* player = GetFirstPlayer();
  // Needs both an active gun and the drawn bit; a holstered weapon gives the general fleeing line.
  const bool gunfire = player != nullptr && player->GetActiveGun() != nullptr &&
                       (player->m_behaviorFlags[0] & kPlayerBehavior0GunDrawn) != 0;
  PlayChatter(gunfire ? eCHATTER_MESSAGE_FLEEING_FROM_GUNFIRE : eCHATTER_MESSAGE_FLEEING);
}

// Reports this NPC to the group tracker on each flee update, sorted by what it runs from. It is
// left out if it was not animated last frame, or if it and the player are not both indoors or both
// outdoors.
void PedestrianStateMachine::UpdateFleeChatter() {
  const Player* player = GetFirstPlayer();
  GroupTracking* groups = GroupTracking::GetSingletonPtr();
  if (player == nullptr || m_pNPC == nullptr || groups == nullptr) return;
  if (player->IsInside() != m_pNPC->IsInside() || !m_pNPC->IsAnimatedLastFrame()) return;
  GroupTracking::GroupTrackingType type = GroupTracking::GROUPTYPE_FLEE_FIGHT;
  switch (m_pNPC->m_decisionMaking.m_stimulus) {
    case NPCDecisionMaking::STIMULUS__HEAR_DANGER:
      type = GroupTracking::GROUPTYPE_FLEE_BOMB;
      break;
    case NPCDecisionMaking::STIMULUS__HEAR_GUNSHOT:
    case NPCDecisionMaking::STIMULUS__SEE_WEAPON:
    case NPCDecisionMaking::STIMULUS__TARGETED_BY_WEAPON:
      type = GroupTracking::GROUPTYPE_FLEE_SHOT;
      break;
    case NPCDecisionMaking::STIMULUS__HEAR_DAMAGE:
      // Damage counts as a car flee when the threat is itself a WhiteboxCar. Otherwise the type
      // stays at the fight default, as it does for stimuli not listed here.
      if (AsCar(m_EOITarget.m_pentity.Get()) != nullptr) type = GroupTracking::GROUPTYPE_FLEE_CAR;
      break;
    default:
      break;
  }
  // The second argument is true for a male, hence the test that the female bit is clear.
  groups->RegisterGroupMember(type, (m_pNPC->m_PXDflags.mFlags & NPC::kPXDFemale) == 0, m_pNPC->GetPosition());
}

// Safe to call with no blocker, which the destructor and kMsgIndoorBlockerOn rely on. The member
// is cleared before the deletion. An existing path finder has the blocker on its list and must
// remove it itself; the plain delete covers the case where the finder is already gone.
void PedestrianStateMachine::IndoorBlockerOff() {
  Framework::Navigation::DynamicBlocker* blocker = m_pDynamicBlocker.Get();
  m_pDynamicBlocker = nullptr;
  if (blocker == nullptr) return;
  if (auto* finder = Framework::Navigation::PathFinder::GetSingletonPtr())
    finder->DeleteDynamicBlocker(blocker);
  else
    delete blocker;
}

bool PedestrianStateMachine::OkToAmbientPaired() const {
  if (m_pNPC == nullptr || (m_pNPC->m_behaviorFlags[1] & kBehavior1NoAmbient) != 0) return false;
  const int family = static_cast<int>(m_pNPC->m_familyType);
  // Families 1 to 7 and 9 are refused, which leaves 0, 8 and 10 upward able to take part.
  return !((family >= 1 && family <= 7) || family == 9);
}

// Compares squared distances in three dimensions, so callers pass a squared radius. An offset of
// (6, 0, 8) gives 100, which is not outside a radiusSq of 100 because the comparison is strict. An
// NPC without the tether bit is not outside at any distance.
bool PedestrianStateMachine::IsOutsideTetherRadius(float radiusSq) const {
  if (m_pNPC == nullptr || (m_pNPC->m_PXDflags.mFlags & NPC::kPXDTethered) == 0) return false;
  const ZwV3d t = m_pNPC->GetTetherPosition();
  const ZwV3d p = m_pNPC->GetPosition();
  const float dx = t.x - p.x, dy = t.y - p.y, dz = t.z - p.z;
  return dx * dx + dy * dy + dz * dz > radiusSq;
}

// Looks the graph up by the NPC's ID on each call instead of keeping a pointer, so a graph that
// disappears shows up as null at the next test.
const Framework::Navigation::Graph* PedestrianStateMachine::GetGraph() const {
  const auto* graphs = Framework::Navigation::GraphManager::GetSingletonPtr();
  if (m_pNPC == nullptr || graphs == nullptr) return nullptr;
  return graphs->FindGraphByID(m_pNPC->m_GraphID);
}

// --- walking, fleeing, animations ---

void PedestrianStateMachine::Play(std::uint32_t hash) { PlayAnim(static_cast<int>(hash), true, true, false, 1.0f); }

float PedestrianStateMachine::WalkAnimSpeed() const {
  if (m_pNPC != nullptr && (m_pNPC->m_flags & kNPCBrisk) != 0) return 1.2f;
  // Spreads the pace from 0.75 to 1.25 so that walkers do not move in step; a draw of 0.5 gives
  // exactly 1.0.
  return 1.0f + (0.5f * PXD::RealRand() - 0.25f);
}

// Sets up clip, speed and graph client on entering walk. Without a graph it just clears the
// leftovers of a flee or slow walk and returns, leaving the clip and the client as they were.
void PedestrianStateMachine::StartWalk() {
  m_Flags &= ~(kFlagCowerWhenStanding | kFlagFastTurn);
  m_SlowWalkTimer = 0.0f;
  if (m_pNPC == nullptr || GetGraph() == nullptr) return;
  PlayChatter(eCHATTER_MESSAGE_ENTER_WALK);
  if ((m_Flags & kFlagRun) != 0) {
    Play(m_pNPC->GetRunAnim());
  } else {
    Play(m_pNPC->GetWalkAnim());
    m_pNPC->SetAnimSpeed(WalkAnimSpeed());
  }
  const bool avoiding = m_pNPC->m_decisionMaking.m_action == NPCDecisionMaking::ACTION__AVOID;
  // InitAvoid runs after the walk clip has been given its speed, because it raises an innocent's
  // speed to 1.2 and would otherwise be overwritten.
  if (avoiding) {
    m_EOITarget.SetTarget(m_pNPC->m_decisionMaking.m_EOITarget);
    InitAvoid();
  } else {
    m_pNPC->AdjustPedestrianBehavior();
  }
  GraphClient& client = m_pNPC->m_GraphClient;
  // kMsgFirstEntry sets kFlagStopped, so the first walk gets a reset even when nothing is being
  // avoided. Clearing the flag lets later walks carry on from where the client is.
  if (avoiding || (client.m_Flags & GraphClient::kFlagStopped) != 0) {
    client.m_Flags &= ~GraphClient::kFlagStopped;
    PedestrianReset(*this);
  }
  client.m_Speed = 6.707317f;
}

// Makes a walk into an avoidance by pointing the graph client's flee mode at the target.
// kMsgWalkEnd removes the flag and the target again. With the target already gone, only the speed,
// the fast turn and the counters change.
void PedestrianStateMachine::InitAvoid() {
  if (m_pNPC == nullptr) return;
  if (m_pNPC->m_familyType == FAMILY_TYPE_INNOCENT) m_pNPC->SetAnimSpeed(1.2f);
  m_Flags |= kFlagFastTurn;
  m_numTimesFleeReversed = 0;
  m_fleeTurnTimer = 2.0f;
  if (Framework::Entity* target = m_EOITarget.m_pentity.Get()) {
    m_pNPC->m_GraphClient.m_Flags |= GraphClient::kFlagFlee;
    m_pNPC->m_GraphClient.SetTargetEntity(target);
    m_pNPC->m_EOITarget = m_EOITarget.m_pentity.Get();
  }
}

// Prepares the client to run from the threat in m_EOITarget. If that entity no longer exists, the
// client keeps its old evaluator and target, but the reset and the running clip still follow.
void PedestrianStateMachine::InitFlee() {
  if (m_pNPC == nullptr) return;
  m_pNPC->SetAnimSpeed(1.0f);
  m_Flags |= kFlagFastTurn;
  m_SlowWalkTimer = 0.0f;
  // kTestCower counts these reversals, so each flee has to begin from zero or an earlier one would
  // send the NPC cowering too soon.
  m_numTimesFleeReversed = 0;
  m_fleeTurnTimer = 2.0f;
  if (Framework::Entity* threat = m_EOITarget.m_pentity.Get()) {
    GraphClient& client = m_pNPC->m_GraphClient;
    client.m_Flags |= GraphClient::kFlagFlee;
    client.SetTargetEntity(threat);
    client.m_NodeEvalCallback = &FleeNodeEvalCallback;
    m_pNPC->m_EOITarget = m_EOITarget.m_pentity.Get();
  }
  // Comes after the flag, target and evaluator, so the reset works with the flee settings in
  // place.
  PedestrianReset(*this);
  // With kFlagStandStill set the flee is about to give way to justStandThere, so no running clip
  // is started. Otherwise one random bit splits the crowd evenly between the upright and the
  // cowering run.
  if ((m_Flags & kFlagStandStill) == 0)
    Play((static_cast<std::uint32_t>(ZpRandom()) & 0x100u) != 0 ? m_pNPC->GetRunAnim() : m_pNPC->GetRunCowerAnim());
}

void PedestrianStateMachine::PlayPassAnim() {
  Play((m_Flags & kFlagPassPositive) != 0 ? kAnimPassPositive : kAnimPassNegative);
}

// Five equal bands, upper bound included: 0.2 still gives the first clip, 0.5 gives 0x3A953207,
// and values above 0.8 give the last.
std::uint32_t PedestrianStateMachine::AmbientAnimFor(float r) {
  return r <= 0.2f ? 0x3A953205u : r <= 0.4f ? 0x3A953206u : r <= 0.6f ? 0x3A953207u
         : r <= 0.8f ? 0x3A953208u : 0x3A953209u;
}

void PedestrianStateMachine::PlayAmbientAnim() { Play(AmbientAnimFor(PXD::RealRand())); }

void PedestrianStateMachine::PlayAmbientAnimOnce() {
  PlayAnim(static_cast<int>(AmbientAnimFor(PXD::RealRand())), true, false, false, 1.0f);
}

// Shared by the cower state and by standing after a flee, so an NPC that is on fire shows the
// burning clip in both.
void PedestrianStateMachine::ChooseCowerAnim() {
  if (m_pNPC == nullptr) return;
  Play(!m_pNPC->m_burnVFXHandle.IsEmpty() ? kAnimCowerBurning : kAnimCower);
  m_pNPC->SetCrouching(false);
}

// --- messages ---

bool PedestrianStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                                std::uint32_t messageId, const StateMessageData* data) {
  // Sends low numbers, 45 and, without an NPC, everything to the base machine. The cases below
  // depend on this and use m_pNPC unchecked.
  if (messageId < 12 || messageId == 45 || m_pNPC == nullptr)
    return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  GraphClient& client = m_pNPC->m_GraphClient;
  switch (messageId) {
    case kMsgSetMoveStatus: {
      auto status = static_cast<MoveStatus>(data != nullptr ? data->GetIntData() : 0);
      // A brisk NPC reports running where the table asks for walking; idle and running pass
      // through unchanged. Missing data counts as status 0.
      if ((m_pNPC->m_flags & kNPCBrisk) != 0 && status == MOVE_STATUS_Walking) status = MOVE_STATUS_Running;
      m_MoveStatus = status;
      return true;
    }
    case kMsgOffGraphWalkAnim:
      Play(m_pNPC->GetWalkAnim());
      return true;
    case kMsgIdleAnim:
      Play(m_pNPC->GetIdleAnim());
      return true;
    case kMsgWalkStart:
      StartWalk();
      return true;
    case kMsgWalkUpdate:
      PedestrianUpdatePosition(*this, dt);
      UpdatePairedAnim();
      return true;
    case kMsgWalkEnd:
      m_pNPC->SetAnimSpeed(1.0f);
      // A timer still above zero means the walk ended during a slow spell, so the normal walk clip
      // is put back.
      if (m_SlowWalkTimer > 0.0f) {
        m_SlowWalkTimer = 0.0f;
        Play(m_pNPC->GetWalkAnim());
      }
      // Running lasts for one walk; it has to be requested again before the next.
      m_Flags &= ~kFlagRun;
      // Drops the target only if the walk was an avoidance. An ordinary destination, such as the
      // tether position set by kTestTether, stays with the client.
      if ((client.m_Flags & GraphClient::kFlagFlee) != 0) {
        client.m_Flags &= ~GraphClient::kFlagFlee;
        client.SetTargetEntity(nullptr);
      }
      return true;
    case kMsgFaceCrossing:
      UpdateRotateTowardsCrosswalk(*this, dt);
      return true;
    case kMsgBlockedStart:
      // Draws a pause of 2.5 to 5 seconds, but keeps one that is already positive. The -1 written
      // by kMsgBlockedEnd makes the next block draw afresh.
      if (m_BlockedTimer <= 0.0f) m_BlockedTimer = 2.5f * (1.0f + PXD::RealRand());
      return true;
    case kMsgBlockedEnd:
      m_BlockedTimer = -1.0f;
      m_ambientPairedTimer = Now() + 10.0f;
      return true;
    case kMsgTurnUpdate:
      UpdateRotate(*this, dt);
      return true;
    case kMsgFleeStart:
      InitFlee();
      PlayFleeChatter();
      return true;
    case kMsgFleeEnd:
      // Leaves a mark so that justStandThere, if it comes next, cowers instead of idling.
      // StartWalk wipes it.
      m_Flags = (m_Flags & ~kFlagFastTurn) | kFlagCowerWhenStanding;
      m_fleeTurnTimer = 0.0f;
      client.m_Flags &= ~GraphClient::kFlagFlee;
      client.SetTargetEntity(nullptr);
      return true;
    case kMsgClearInterrupt:
      m_Interrupt = INTERRUPT_None;
      return true;
    case kMsgPassAnim:
      PlayPassAnim();
      return true;
    case kMsgFirstEntry:
      if ((m_pNPC->m_flags & (kNPCHardReset | kNPCSoftReset)) != 0) m_pNPC->AdjustPedestrianBehavior();
      client.m_Flags |= GraphClient::kFlagStopped;
      return true;
    case kMsgPairedEnd:
      m_Flags &= ~kFlagPaired;
      // Zero lets the next scene set its own end. Left alone, a scene starting before the old end
      // had passed would inherit what remained of it.
      m_ambientPairedTimeInState = 0.0f;
      InformAmbientPartnerToFinish();
      return true;
    case kMsgPairedStart:
      // The state enters again each time its animation has finished; a
      // scene already running keeps its end, or a one-shot clip, finished
      // and never replaced, would push the end back every frame.
      if (!(Now() < m_ambientPairedTimeInState)) m_ambientPairedTimeInState = Now() + kPairedSceneSeconds;
      StartConversationChatter();
      return true;
    case kMsgAmbientAnim:
      PlayAmbientAnim();
      return true;
    case kMsgBlockedAnim:
      PlayBlockedAnim();
      return true;
    case kMsgIdleAnimUpdate:
      m_pNPC->UpdateAnimationForIdleState();
      return true;
    case kMsgF2FReset:
      // Discards a request left from before this state, so that kMsgF2FTurn does not answer it
      // late.
      m_pNPC->m_behaviorFlags[1] &= ~kBehavior1F2FPending;
      return true;
    case kMsgCower:
      ChooseCowerAnim();
      PlayChatter(eCHATTER_MESSAGE_ENTER_COWER);
      return true;
    case kMsgStand:
      if ((m_Flags & kFlagCowerWhenStanding) != 0)
        ChooseCowerAnim();
      else
        Play(m_pNPC->GetIdleAnim());
      return true;
    case kMsgTetherIdleEnd:
      // Gives the NPC six seconds to walk back before kTestTether may stop it again; without the
      // delay it would idle again while still outside the radius.
      m_tetherTimer = Now() + 6.0f;
      ReverseDirection(*this, dt);
      return true;
    case kMsgDespawn:
      m_pNPC->m_flags |= kNPCDespawned;
      return true;
    case kMsgLeaveGraph:
      // Remembered for kTestOffPathBack, which measures from here whether the child made progress.
      m_posBeforeOffPath = m_pNPC->GetPosition();
      return true;
    case kMsgBackOnGraph:
      // Without this kTestRecoverWalk would still hold, and walk would send the NPC off the graph
      // again at once.
      m_pNPC->m_PXDflags.mFlags &= ~kPXDRecoverBoth;
      return true;
    case kMsgLookingForTaxi:
      m_pNPC->m_flags2 |= kNPC2LookingForTaxi;
      return true;
    case kMsgHail:
      Play(kAnimHail);
      if (Vehicles::AICarBehavior* taxi = AsAICar(m_EOITarget.m_pentity.Get())) taxi->HailTaxi(*m_pNPC);
      return true;
    case kMsgStopLooking:
      m_pNPC->m_flags2 &= ~kNPC2LookingForTaxi;
      return true;
    case kMsgForgetTaxi:
      // kTestLookForTaxi refuses while a target is held, so the old taxi must be let go before
      // another search can begin.
      m_EOITarget.ClearTarget();
      return true;
    case kMsgFleeUpdate:
      UpdateFleeChatter();
      SwapDirectionsIfNecessary(*this);
      return true;
    // Turns the NPC to the player while a face-to-face clip plays. The pending bit is used up even
    // without a dialog manager, so one request plays at most one clip.
    case kMsgF2FTurn: {
      if (!m_pNPC->CanF2FCategoryBroadcast()) return true;
      NPCDialogManager* dialog = m_pNPC->m_pDialogManager;
      if ((m_pNPC->m_behaviorFlags[1] & kBehavior1F2FPending) != 0) {
        if (dialog != nullptr) dialog->PlayF2FAnim();
        m_pNPC->m_behaviorFlags[1] &= ~kBehavior1F2FPending;
      }
      const Player* player = GetFirstPlayer();
      if (dialog != nullptr && player != nullptr && dialog->IsPlayingF2FAnim())
        m_pNPC->TurnToTarget(*player, 12.566371f * dt);
      return true;
    }
    case kMsgIndoorBlockerOn: {
      if (!m_pNPC->IsInside()) return true;
      auto* finder = Framework::Navigation::PathFinder::GetSingletonPtr();
      if (finder == nullptr) return true;
      // Removes a blocker left from an earlier cower first; overwriting the member would leave the
      // old one in the path finder with no one to delete it.
      IndoorBlockerOff();
      Framework::Navigation::DynamicBlocker* blocker = finder->CreateDynamicBlocker();
      if (blocker == nullptr) return true;
      finder->AddDynamicBlocker(blocker);
      blocker->m_fRadius = 0.5f;
      m_pDynamicBlocker = blocker;
      return true;
    }
    case kMsgIndoorBlockerUpdate:
      if (Framework::Navigation::DynamicBlocker* blocker = m_pDynamicBlocker.Get()) {
        // The blocker follows the NPC on each update, with its velocity, since a cowering NPC can
        // still be moved.
        blocker->SetPosition(m_pNPC->GetPosition());
        ZwV3d v;
        m_pNPC->GetVelocity(v);
        blocker->SetVelocity(v);
      }
      return true;
    case kMsgIndoorBlockerOff:
      IndoorBlockerOff();
      return true;
    case kMsgInTaxi:
      if (auto* car = dynamic_cast<Vehicles::WhiteboxCar*>(m_pNPC->GetVehicle())) {
        // Counts the new passenger up to two: 0 becomes 1, 1 becomes 2, and 2 stays. Removing the
        // pickup flag makes kTestTaxiGone true for others who had their eye on this car.
        if (car->m_NumOccupants < 2) car->SetNumOccupants(car->m_NumOccupants + 1u);
        car->m_GameplayFlags &=
            ~(Vehicles::VEHICLE_FLAG_ALLOW_TAXI_PICKUP | Vehicles::VEHICLE_FLAG_ALLOW_TAXI_DROPOFF);
      }
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// --- transitions ---

bool PedestrianStateMachine::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                             const TransitionData* data) {
  if (transitionId <= 8) return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  const bool graph = GetGraph() != nullptr;
  switch (transitionId) {
    case kTestInterrupt:
      // Either source will do: this machine's own m_Interrupt or the interrupt flags the base
      // machine handles.
      return m_Interrupt != INTERRUPT_None || (GetInterruptFlags() & GetInterruptsHandled()) != 0;
    case kTestFlee:
      return m_Interrupt == INTERRUPT_FLEE && graph;
    case kTestDespawn:
      return (m_Flags & kFlagDespawn) != 0;
    case kTestPaired:
      return m_Interrupt == INTERRUPT_PAIRED_AMBIENT && (m_Flags & kFlagPaired) != 0;
    case kTestGraphClientBlocked:
      return m_Interrupt == INTERRUPT_GRAPHCLIENT_BLOCKED;
    case kTestWaitForLight:
      return WaitForTrafficControl(*this);
    case kTestNoWaitForLight:
      return !WaitForTrafficControl(*this);
    case kTestFacingRefPoint: {
      if (m_pNPC == nullptr) return false;
      ZwV3d ref;
      GetAdjustedRefPointPos(*this, ref);
      // The height difference is taken out, so a reference point on a slope or kerb can still be
      // faced squarely. A cosine of 0.9961 allows about 5 degrees of error.
      ref.y = m_pNPC->GetPosition().y;
      return m_pNPC->GetCosAngleToPosition(ref) > 0.9961f;
    }
    case kTestPairedOver:
      // The flag goes when the partner ends the scene, the time when it has run its course, and
      // the player check cuts it short from outside.
      return (m_Flags & kFlagPaired) == 0 || Now() > m_ambientPairedTimeInState || PlayerForbidsScenes();
    case kTestPlayPass: {
      const bool set = (m_Flags & kFlagPlayPass) != 0;
      m_Flags &= ~kFlagPlayPass;
      return set;
    }
    case kTestOpenedDoor: {
      if (m_pNPC == nullptr) return false;
      const std::uint32_t flags = m_pNPC->m_behaviorFlags[1];
      // Cleared before the result is worked out, so a door opened while kBehavior1NoAmbient is set
      // is dropped and not acted on later.
      m_pNPC->m_behaviorFlags[1] &= ~kBehavior1OpenedDoor;
      return (flags & kBehavior1OpenedDoor) != 0 && (flags & kBehavior1NoAmbient) == 0;
    }
    case kTestNoGraph:
      return !graph;
    case kTestNoGraphTarget:
      return !graph && m_EOITarget.HasValidPosition();
    case kTestNoGraphFlee:
      return !graph && m_EOITarget.HasValidPosition() && m_Interrupt == INTERRUPT_FLEE;
    // Leaves the cower when the delay has passed, the NPC is not stuck, a flee interrupt is
    // waiting and the threat is in front. Facing +x with the threat 4 units ahead, the dot product
    // is 4 and it runs; 4 units behind gives -4 and it stays down.
    case kTestFleeAgain: {
      if (m_pNPC == nullptr || data == nullptr || !(m_timeInCurState > data->GetFloatData()) || !graph) return false;
      if (_IsStuck(false)) return false;
      if (!m_EOITarget.HasValidPosition() || m_Interrupt != INTERRUPT_FLEE) return false;
      const ZwV3d t = m_EOITarget.GetPosition();
      const ZwV3d p = m_pNPC->GetPosition();
      const ZwV3d f = m_pNPC->GetMatrix()->at;
      return f.x * (t.x - p.x) + f.y * (t.y - p.y) + f.z * (t.z - p.z) > 0.0f;
    }
    case kTestNoTarget:
      return !m_EOITarget.HasValidPosition();
    case kTestCower:
      // The sixth reversal shows there is no good way out. A tethered NPC also cowers as soon as
      // its run takes it past its radius.
      return m_numTimesFleeReversed > 5 || (m_pNPC != nullptr && IsOutsideTetherRadius(m_pNPC->m_tetherDistanceSqred));
    case kTestTether: {
      if (m_pNPC == nullptr || !(Now() > m_tetherTimer)) return false;
      const float r2 = m_pNPC->m_tetherDistanceSqred;
      if (!IsOutsideTetherRadius(r2)) return false;
      // The 25 is added to the squared distance, not the radius. With a radius of 10, r2 is 100:
      // from 10 to about 11.18 units the NPC stops to idle, and beyond that it keeps walking with
      // the tether as its destination.
      if (IsOutsideTetherRadius(r2 + 25.0f)) {
        const ZwV3d tether = m_pNPC->GetTetherPosition();
        m_pNPC->m_GraphClient.SetTargetPosition(&tether);
        return false;
      }
      return true;
    }
    case kTestStandStill: {
      const bool set = (m_Flags & kFlagStandStill) != 0;
      m_Flags &= ~kFlagStandStill;
      return set;
    }
    case kTestOffPathBack: {
      if (m_pNPC == nullptr || ChildRunning()) return false;
      const ZwV3d p = m_pNPC->GetPosition();
      const float dx = p.x - m_posBeforeOffPath.x, dy = p.y - m_posBeforeOffPath.y, dz = p.z - m_posBeforeOffPath.z;
      // Less than one unit from where it left the graph, after the child has ended, counts as
      // having got nowhere.
      return dx * dx + dy * dy + dz * dz < 1.0f;
    }
    case kTestRecoverWalk:
      return m_pNPC != nullptr && (m_pNPC->m_PXDflags.mFlags & kPXDRecoverWalk) != 0;
    case kTestOffPathFlee:
      return m_pNPC != nullptr && (m_pNPC->m_behaviorFlags[1] & kBehavior1NoAmbient) != 0 && !ChildRunning();
    case kTestLookForTaxi: {
      // The first look is drawn on the first test: the engine's generator
      // may not be open when machines are made.
      if (m_timeToLookForTaxiMsecs == kTaxiLookNotDrawn) m_timeToLookForTaxiMsecs = NextTaxiLook();
      if (!(Time::g_simTimeElapsedMSec > m_timeToLookForTaxiMsecs)) return false;
      // Returns without drawing a new time, so a look that came due while a target was held
      // happens soon after the target is gone.
      if (m_EOITarget.m_pentity.Get() != nullptr || m_EOITarget.m_pintobj.Get() != nullptr || m_pNPC == nullptr)
        return false;
      const FamilyType family = m_pNPC->m_familyType;
      if (family == FAMILY_TYPE_CRIMINAL || family == FAMILY_TYPE_INNOCENT) {
        m_timeToLookForTaxiMsecs = NextTaxiLook();
        return true;
      }
      // No 32-bit time is greater than this value, so the comparison above holds the look off for
      // the other families.
      m_timeToLookForTaxiMsecs = 0xFFFFFFFFu;
      return false;
    }
    case kTestBlocked:
      return AreWeBlocked(false);
    case kTestBlockedGiveUp:
      // The drawn pause starts at 2.5 or more, so at first the timeout check decides. Below two
      // seconds the walk resumes as soon as the way is clear.
      if (m_BlockedTimer < 2.0f) return !AreWeBlocked(true);
      return CheckBlockTimeout(dt);
    case kTestBlockTimeout:
      return CheckBlockTimeout(dt);
    case kTestStuckReset:
      return _IsStuck(true);
    case kTestStuck:
      return _IsStuck(false);
    case kTestHasTarget:
      return m_EOITarget.m_pentity.Get() != nullptr || m_EOITarget.m_pintobj.Get() != nullptr;
    // Waits at least two seconds if the car is under 10 mph, else five: at 3 seconds a car doing 8
    // mph passes and one doing 12 does not. After that the taxi must also be pulling over. A
    // missing target answers true, but hailTaxi lists kTestTaxiGone first and that catches it.
    case kTestGoToTaxi: {
      Framework::Entity* target = m_EOITarget.m_pentity.Get();
      const Vehicles::WhiteboxCar* car = AsCar(target);
      const bool waited = m_timeInCurState >= 5.0f ||
                          (m_timeInCurState >= 2.0f && car != nullptr && car->GetSpeedMPH() < 10.0f);
      if (!waited) return false;
      if (target == nullptr) return true;
      const Vehicles::AICarBehavior* taxi = AsAICar(target);
      return taxi != nullptr && taxi->m_PullOverTimer > 0.0f;
    }
    case kTestTaxiGone: {
      const Vehicles::WhiteboxCar* car = AsCar(m_EOITarget.m_pentity.Get());
      // A target that has expired or is not a car counts as gone, just like a car that has stopped
      // taking passengers.
      return car == nullptr || (car->m_GameplayFlags & Vehicles::VEHICLE_FLAG_ALLOW_TAXI_PICKUP) == 0;
    }
    case kTestInVehicle:
      // Asks for the passenger bit as well as a vehicle, so having a vehicle without being its
      // passenger is not enough.
      return m_pNPC != nullptr && m_pNPC->GetVehicle() != nullptr && (m_pNPC->m_behaviorFlags[0] & kBehavior0Passenger) != 0;
    default:
      return false;
  }
}

// --- children ---

void PedestrianStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  if (m_pNPC == nullptr) return;
  switch (child.GetStateMachineID()) {
    case kTurnMachineID:
      static_cast<TurnSeekStateMachine&>(child).m_EOITarget.SetTarget(m_pPairedPedestrianNPC.Get());
      break;
    case kFollowPathID: {
      auto& follow = static_cast<FollowPathStateMachine&>(child);
      const bool run = (m_pNPC->m_behaviorFlags[1] & kBehavior1NoAmbient) != 0;
      follow.m_idleAnim = m_pNPC->GetIdleAnim();
      // The recovery point takes precedence over a target the NPC may also hold, as getting back
      // is the reason the child was started.
      if ((m_pNPC->m_PXDflags.mFlags & kPXDRecoverWalk) != 0) {
        const ZwV3d p = m_pNPC->m_recoverPoint;
        follow.SetFinalTargetPos(ZwV3d{p.x, p.y + kRecoverLift, p.z}, 0.5f);
        follow.m_runAnim = run ? m_pNPC->GetRunAnim() : m_pNPC->GetWalkAnim();
      } else if (m_EOITarget.HasValidPosition()) {
        const ZwV3d p = m_EOITarget.GetPosition();
        const NPCDecisionMaking::NPCDM_InterestingObject* object = m_EOITarget.m_pintobj.Get();
        // Aims to stop just inside the object's usable range: a squared radius of 4 gives 2, and
        // 95 percent of that is 1.9. Targets without an object use 0.5.
        const float arrival = object != nullptr ? 0.95f * std::sqrt(object->m_maxUsageRadiusSquared) : 0.5f;
        follow.SetFinalTargetPos(ZwV3d{p.x, p.y + kRecoverLift, p.z}, arrival);
        follow.m_runAnim = run || (m_Flags & kFlagRun) != 0 ? m_pNPC->GetRunAnim() : m_pNPC->GetWalkAnim();
      } else {
        follow.m_runAnim = run ? m_pNPC->GetRunAnim() : m_pNPC->GetWalkAnim();
      }
      break;
    }
    case kGetIntoVehicleID: {
      auto& board = static_cast<GetToAndIntoVehicleSM&>(child);
      if (Vehicles::WhiteboxCar* car = AsCar(m_EOITarget.m_pentity.Get())) board.m_pVehicleToEnter = car;
      // Ending once seated is what lets goToAndEnterTaxi move on to inTaxi. When the target is no
      // longer a car the child gets these flags but no vehicle from here.
      board.m_flags |= GetToAndIntoVehicleSM::GETIN_FLAG_NO_PLAYER_WAIT | GetToAndIntoVehicleSM::GETIN_FLAG_DONE_WHEN_SEATED;
      break;
    }
    default:
      break;
  }
}

}  // namespace TULM::Modules

// The player's lower body: one of the master's five children, owning what
// the body as a whole does. Its 27 states either play out in place or hand
// the work to a child machine (ground movement, combat, pain, recovery,
// death, cover, vehicles, context actions); its transition tests poll the
// controller events, the actionable search and the player's flags.
#include <cmath>

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "gesture/tarvo_callbacks.h"
#include "modules/door/door.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/player/player_use_item_sm.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "savedata/save_game.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using Framework::SMBuilderState;

// These ids are answered by the base classes. They have to stay outside 15 to 45 for tests and 39
// to 62 for messages, because this class keeps those ranges for itself and does not pass them on.
constexpr std::uint32_t kTestChildrenDone = StateMachineSys::kTestNoChildren;
constexpr std::uint32_t kTestAlways = StateMachineSys::kTestAlways;
constexpr std::uint32_t kTestInterrupt = Framework::InterruptableStateMachine::kTestInterruptConsumed;
constexpr std::uint32_t kTestCharFlags = PlayerSM::kTestCharacterFlagsAny;
constexpr std::uint32_t kMsgAddInterrupts = Framework::InterruptableStateMachine::kMsgAddInterruptsHandled;
constexpr std::uint32_t kMsgRemoveInterrupts = Framework::InterruptableStateMachine::kMsgRemoveInterruptsHandled;
constexpr std::uint32_t kMsgInitInterrupts = Framework::InterruptableStateMachine::kMsgReplaceInterruptsHandled;
constexpr std::uint32_t kMsgWeaponsOff = PlayerSM::kMsgDisableWeaponCollision;

// CheckTransition takes the whole span from the first to the last of these. A new test needs a
// case there, and one above 45 needs the upper bound moved too. Numbers in the span without a
// case, such as 25, 29 and 42, come out false.
enum : std::uint32_t {
  kTestEnterVehicle = 15,
  kTestH2H = 16,
  kTestBlock = 17,
  kTestGrapple = 18,
  kTestGrappleAttempt = 19,
  kTestTargetLocked = 20,
  kTestTargetLost = 21,
  kTestFreeAim = 22,
  kTestFreeAimEnd = 23,
  kTestWallCover = 24,
  kTestOpenDoor = 26,
  kTestSaveGame = 27,
  kTestPhone = 28,
  kTestAlive = 30,
  kTestVault = 31,
  kTestPlant = 32,
  kTestThrow = 33,
  kTestSaveDone = 34,
  kTestBuySafeHouse = 35,
  kTestArrestOver = 36,
  kTestArrest = 37,
  kTestFoundVehicleRequest = 38,
  kTestHijack = 39,
  kTestHijackDone = 40,
  kTestHijackLost = 41,
  kTestBombVehicle = 43,
  kTestSummonCrew = 44,
  kTestGenericCSA = 45,
};
// The state table also uses 49 to 53 as bare numbers. They lie inside this span, so
// HandleStateMessage accepts them in its default case and does nothing.
enum : std::uint32_t {
  kMsgForceStand = 39,
  kMsgSetFlag3 = 40,
  kMsgClearFlag3 = 41,
  kMsgSetCombat = 42,
  kMsgClearCombat = 43,
  kMsgDoorPress = 44,
  kMsgOpenDoor = 45,
  kMsgGrabAttemptClip = 46,
  kMsgGrabHeld = 47,
  kMsgStartSave = 48,
  kMsgPairedChatter = 54,
  kMsgDeathPose = 55,
  kMsgDropItem = 56,
  kMsgHijackStart = 57,
  kMsgHijackEnd = 58,
  kMsgTurnToTarget = 59,
  kMsgSummonClip = 60,
  kMsgSummonCrew = 61,
  kMsgGenericCSA = 62,
};

constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorInCombat = 11;
constexpr int kBehaviorInPain = 14;
constexpr int kBehaviorRecovering = 15;
constexpr int kBehaviorInF2F = 37;
constexpr int kBehaviorGrabHeld = 39;
constexpr int kBehaviorFreeAiming = 55;
// Raised on entering and dropped on leaving the freeAim, targetLockedOn and vehicleHijack states.
constexpr int kPlayerFlag3 = 3;
constexpr int kPlayerFlagHijacking = 29;
constexpr int kPlayerFlagEnterFoundVehicle = 32;
constexpr int kPlayerFlagNoPlant = 35;
constexpr std::uint32_t kLowerH2H = 0x08;
constexpr std::uint32_t kLowerGrapple = 0x10;
constexpr std::uint32_t kLowerBlock = 0x20;
// Same value as kLowerBlock but tested against a different word, the face-to-face info; a block
// needs both bits.
constexpr std::uint32_t kF2FBlock = 0x20;
constexpr std::uint32_t kF2FCombat = 0x02;
constexpr std::uint32_t kEventGrab = 24;
constexpr std::uint32_t kEventActivate = 66;
constexpr std::uint32_t kEventOpenDoor = 68;
constexpr std::uint32_t kEventUseItem = 69;
constexpr std::uint32_t kEventThrowControl = 87;
constexpr std::uint8_t kItemTypeThrown = 43;
constexpr std::uint8_t kItemTypeCarBomb = 44;
constexpr std::uint16_t kItemFlagPlantable = 0x4;
constexpr std::uint16_t kItemFlagHandsFree = 0x8;
constexpr float kTurnToTargetRate = 450.0f;
// A hijack gives up after this long, or sooner once the car reports that its
// occupants are out (or fight back).
constexpr float kHijackTime = 2.0f;
constexpr float kHijackTimeOnceFailed = 1.5f;
constexpr std::uint32_t kChatterHijack = 97;
constexpr float kRadToDeg = 57.2957763671875f;

// Clip ids are kept unsigned and cast to int where they are played. Those above 0x7FFFFFFF turn
// negative there with their bits unchanged.
constexpr std::uint32_t kClipArrested = 0xE17F8711;
constexpr std::uint32_t kClipGrabAttempt0 = 0xD42BC284, kClipGrabAttempt1 = 0xA3C283C1;
constexpr std::uint32_t kClipCorpse0 = 0x4849B656, kClipCorpse1 = 0x4849B658;
constexpr std::uint32_t kClipSummonCrew = 0x62E5EAFB;

// Transitions to add in order: destination and test.
struct Exit {
  const char* to;
  std::uint32_t test;
};
// The braces' order becomes the order in the table, so moving an entry can change which exit is
// taken when several tests pass in one update.
void AddExits(SMBuilderState* s, std::initializer_list<Exit> exits) {
  for (const Exit& e : exits) s->AddTransition(e.to, e.test);
}

// The transitions out of a state that every body action shares.
void PainAndRecover(SMBuilderState* s) {
  // The pair 1, 4 is the one that groundMovement installs and that pain removes and restores. The
  // three places have to agree, or hits would be tested against interrupts that are not there.
  s->AddIntTransition("pain", kTestInterrupt, 1, 4);
  s->AddIntTransition("recover", kTestCharFlags, 2, 4);
}

}  // namespace

PlayerLowerBodySM::PlayerLowerBodySM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {}

PlayerLowerBodySM::~PlayerLowerBodySM() {
  // Undoes what the h2h and vehicleHijack states raise, for a machine destroyed in the middle of
  // either. The car's flag has to be cleared before the found vehicle is dropped, since that
  // pointer is the only way to the car here.
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorInCombat, false);
  m_pPlayer->ClearPlayerFlag(kPlayerFlagHijacking);
  if (Vehicles::WhiteboxCar* car = m_pPlayer->GetFoundVehicle())
    car->m_VehicleFlags &= ~Vehicles::WhiteboxCar::kVehicleFlagPlayerHijackMove;
  m_pPlayer->SetFoundVehicle(nullptr);
}

StateMachineSys::StateMachine* S_PlayerLowerBodySM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerLowerBodySM>(tableId, params);
}

void PlayerLowerBodySM::BuildStateMachine() {
  using StateMachineSys::StateMachineManager;
  const StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  // Builds the table once; later calls find it by name and skip to the shopping table at the end.
  if (manager != nullptr &&
      manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName("playerLowerBodyStateTable")) ==
          nullptr) {
    Framework::SMBuilder b("playerLowerBodyStateTable", Common::DefaultIAllocator::GetSingletonPtr());
    // Each name is also the destination string in the transitions, so both spellings must match to
    // the letter, capitals included. The position matters as well: the pointers below are picked
    // out by index, so a state added in the middle shifts all that follow. Append new ones and
    // raise kStates with them.
    const char* names[] = {"groundMovement", "freeAim",        "wallCover",    "targetLockedOn", "vehicle",
                           "vehicleHijack",  "h2h",            "grapple",      "grappleAttempt", "pain",
                           "recoverOrDeath", "recover",        "deadOrArrested", "deadIdle",     "throwExplosive",
                           "block",          "openDoor",       "saveGame",     "phone",          "pickplant",
                           "carbomb",        "plant",          "buySafeHouse", "vault",          "arrested",
                           "summonCrew",     "GenericCSA"};
    constexpr int kStates = 27;
    SMBuilderState* s[kStates];
    for (int i = 0; i < kStates; ++i) {
      s[i] = b.AddState(names[i], -1);
      if (s[i] == nullptr) return;
    }
    SMBuilderState *ground = s[0], *freeAim = s[1], *cover = s[2], *locked = s[3], *vehicle = s[4],
                   *hijack = s[5], *h2h = s[6], *grapple = s[7], *attempt = s[8], *pain = s[9],
                   *recoverOrDeath = s[10], *recover = s[11], *dead = s[12], *deadIdle = s[13], *thrown = s[14],
                   *block = s[15], *door = s[16], *save = s[17], *phone = s[18], *pickplant = s[19],
                   *carbomb = s[20], *plant = s[21], *buy = s[22], *vault = s[23], *arrested = s[24],
                   *summon = s[25], *csa = s[26];

    // Replaces the whole interrupt set, so each return to the ground starts from the same pair
    // whatever the previous state did to it.
    ground->AddIntEnterMessage(kMsgInitInterrupts, 1, 4);
    ground->AddEnterMessage(kMsgWeaponsOff);
    ground->AddChild("playerGroundStateTable", true);
    // No other state polls this test. An arrest that comes during, say, a vault waits until the
    // body is back in groundMovement.
    ground->AddTransition("arrested", kTestArrest);
    ground->AddIntTransition("pain", kTestInterrupt, 1, 4);
    // Death on the ground goes through pain first. When the pain child is done, recoverOrDeath
    // finds the player dead and moves on to deadOrArrested, which most other states enter
    // directly.
    ground->AddTransition("pain", kTestDead);
    ground->AddIntTransition("recover", kTestCharFlags, 2, 4);
    // vehicle is listed twice because there are two ways in: the player's own press and a script's
    // request. Only groundMovement and freeAim poll the request, so it stays pending while the
    // body is in any other state.
    AddExits(ground, {{"targetLockedOn", kTestTargetLocked}, {"freeAim", kTestFreeAim},
                              {"openDoor", kTestOpenDoor},        {"wallCover", kTestWallCover},
                              {"block", kTestBlock},              {"grapple", kTestGrapple},
                              {"grappleAttempt", kTestGrappleAttempt}, {"vault", kTestVault},
                              {"vehicle", kTestEnterVehicle},     {"vehicle", kTestFoundVehicleRequest},
                              {"vehicleHijack", kTestHijack},     {"pickplant", kTestPlant},
                              {"throwExplosive", kTestThrow},     {"saveGame", kTestSaveGame},
                              {"phone", kTestPhone},              {"buySafeHouse", kTestBuySafeHouse},
                              {"summonCrew", kTestSummonCrew},    {"GenericCSA", kTestGenericCSA}});

    // There is no child machine here. The state is little more than flag 3 and a set of exits
    // close to those of groundMovement, without block and arrest.
    freeAim->AddEnterMessage(kMsgWeaponsOff);
    freeAim->AddEnterMessage(kMsgSetFlag3);
    freeAim->AddExitMessage(kMsgClearFlag3);
    PainAndRecover(freeAim);
    AddExits(freeAim, {{"targetLockedOn", kTestTargetLocked}, {"openDoor", kTestOpenDoor},
                              {"wallCover", kTestWallCover},     {"grapple", kTestGrapple},
                              {"grappleAttempt", kTestGrappleAttempt}, {"vault", kTestVault},
                              {"vehicle", kTestEnterVehicle},    {"vehicle", kTestFoundVehicleRequest},
                              {"vehicleHijack", kTestHijack},    {"groundMovement", kTestFreeAimEnd},
                              {"deadOrArrested", kTestDead},     {"pickplant", kTestPlant},
                              {"throwExplosive", kTestThrow},    {"saveGame", kTestSaveGame},
                              {"phone", kTestPhone},             {"buySafeHouse", kTestBuySafeHouse},
                              {"summonCrew", kTestSummonCrew},   {"GenericCSA", kTestGenericCSA}});

    // A door is opened by message instead of by a transition to openDoor, so the player can use
    // one without leaving cover.
    cover->AddUpdateMessage(kMsgDoorPress);
    cover->AddChild("playerWallCoverStateTable", true);
    cover->AddTransition("groundMovement", kTestChildrenDone);
    PainAndRecover(cover);
    cover->AddTransition("summonCrew", kTestSummonCrew);
    cover->AddTransition("deadOrArrested", kTestDead);

    locked->AddEnterMessage(kMsgWeaponsOff);
    locked->AddEnterMessage(kMsgSetFlag3);
    locked->AddExitMessage(kMsgClearFlag3);
    PainAndRecover(locked);
    // The lock ends on kTestTargetLost, which uses a different range from the test that began it;
    // see the two cases in CheckTransition.
    AddExits(locked, {{"grapple", kTestGrapple}, {"grappleAttempt", kTestGrappleAttempt},
                              {"h2h", kTestH2H},                 {"block", kTestBlock},
                              {"vault", kTestVault},             {"groundMovement", kTestTargetLost},
                              {"deadOrArrested", kTestDead},     {"throwExplosive", kTestThrow},
                              {"openDoor", kTestOpenDoor},       {"summonCrew", kTestSummonCrew}});

    vehicle->AddChild("playerVehicleStateTable", true);
    vehicle->AddIntTransition("pain", kTestInterrupt, 1, 4);
    vehicle->AddTransition("deadOrArrested", kTestDead);
    vehicle->AddTransition("groundMovement", kTestChildrenDone);

    // Flag 3 goes up before the hijack starts and comes down after it has ended, so it covers the
    // whole attempt.
    hijack->AddEnterMessage(kMsgSetFlag3);
    hijack->AddEnterMessage(kMsgHijackStart);
    hijack->AddExitMessage(kMsgHijackEnd);
    hijack->AddExitMessage(kMsgClearFlag3);
    hijack->AddIntTransition("pain", kTestInterrupt, 1, 4);
    hijack->AddTransition("deadOrArrested", kTestDead);
    // Two ways back to the ground: the attempt has run its time, or the car can no longer be
    // hijacked.
    hijack->AddTransition("groundMovement", kTestHijackDone);
    hijack->AddTransition("groundMovement", kTestHijackLost);
    hijack->AddTransition("summonCrew", kTestSummonCrew);

    // The combat behaviour flag lasts exactly as long as this state. Any new way out is covered as
    // well, because the exit message clears it.
    h2h->AddEnterMessage(kMsgSetCombat);
    h2h->AddUpdateMessage(kMsgApplyGameMovement);
    h2h->AddExitMessage(kMsgClearCombat);
    h2h->AddChild("playerH2HStateTable", true);
    h2h->AddTransition("block", kTestBlock);
    h2h->AddTransition("grapple", kTestGrapple);
    h2h->AddTransition("grappleAttempt", kTestGrappleAttempt);
    PainAndRecover(h2h);
    h2h->AddTransition("groundMovement", kTestChildrenDone);

    grapple->AddUpdateMessage(kMsgApplyGameMovement);
    grapple->AddUpdateMessage(kMsgGrabHeld);
    grapple->AddUpdateMessage(kMsgPairedChatter);
    grapple->AddChild("playerGrappleStateTable", true);
    grapple->AddIntTransition("pain", kTestInterrupt, 1, 4);
    grapple->AddTransition("groundMovement", kTestChildrenDone);

    // A grab that catches no one: only the clip plays. With no pain or death test here it runs to
    // its end, and groundMovement then deals with whatever happened meanwhile.
    attempt->AddEnterMessage(kMsgGrabAttemptClip);
    attempt->AddUpdateMessage(kMsgApplyGameMovement);
    attempt->AddTransition("groundMovement", kTestAnimDone);

    // Taking the interrupts off keeps a new hit from interrupting the pain in progress. The exit
    // message must put back the same pair, or the next state would not react to hits.
    pain->AddIntEnterMessage(kMsgRemoveInterrupts, 1, 4);
    pain->AddIntExitMessage(kMsgAddInterrupts, 1, 4);
    pain->AddChild("PlayerPainStateTable", true);
    pain->AddTransition("recoverOrDeath", kTestChildrenDone);

    // A fork with no work of its own. The body rests here until one of the two tests passes.
    recoverOrDeath->AddTransition("recover", kTestAlive);
    recoverOrDeath->AddTransition("deadOrArrested", kTestDead);

    recover->AddChild("PlayerRecoverStateTable", true);
    recover->AddIntTransition("pain", kTestInterrupt, 1, 4);
    recover->AddTransition("groundMovement", kTestChildrenDone);

    dead->AddEnterMessage(kMsgDeathPose);
    dead->AddEnterMessage(kMsgForceStand);
    dead->AddChild("playerDeathSM", false);
    dead->AddTransition("deadIdle", kTestChildrenDone);
    // No transition leads out of deadIdle, so the body keeps the corpse pose for as long as this
    // machine lives.
    deadIdle->AddEnterMessage(kMsgDeathPose);

    thrown->AddUpdateMessage(kMsgApplyGameMovement);
    // Keeps turning the player towards his target while the throw plays, so a target that moves is
    // still faced.
    thrown->AddUpdateMessage(kMsgTurnToTarget);
    thrown->AddChild("playerThrowItemStateTable", true);
    PainAndRecover(thrown);
    thrown->AddTransition("groundMovement", kTestChildrenDone);

    block->AddUpdateMessage(kMsgApplyGameMovement);
    block->AddChild("playerBlockSM", true);
    PainAndRecover(block);
    block->AddTransition("groundMovement", kTestChildrenDone);
    block->AddTransition("h2h", kTestH2H);

    // Does its work on entry and leaves by a test that is sure to pass, so the door opens once per
    // press. GenericCSA is built the same way.
    door->AddEnterMessage(kMsgOpenDoor);
    door->AddTransition("groundMovement", kTestAlways);
    save->AddEnterMessage(kMsgStartSave);
    save->AddExitMessage(49);
    save->AddTransition("groundMovement", kTestSaveDone);
    phone->AddEnterMessage(50);
    phone->AddExitMessage(51);
    phone->AddChild("playerPhoneStateTable", true);
    phone->AddTransition("groundMovement", kTestChildrenDone);
    // Chooses between the two kinds of planting. The unconditional exit is the fallback and has to
    // stay last, or the car bomb would not get its turn.
    pickplant->AddTransition("carbomb", kTestBombVehicle);
    pickplant->AddTransition("plant", kTestAlways);
    carbomb->AddChild("playerCarBombTable", true);
    carbomb->AddTransition("groundMovement", kTestChildrenDone);
    plant->AddChild("playerPlantStateTable", true);
    plant->AddTransition("groundMovement", kTestChildrenDone);
    buy->AddEnterMessage(52);
    buy->AddExitMessage(53);
    buy->AddChild("playerShoppingStateTable", true);
    buy->AddTransition("groundMovement", kTestChildrenDone);
    vault->AddChild("playerVaultStateTable", true);
    vault->AddTransition("groundMovement", kTestChildrenDone);
    arrested->AddEnterAnim(static_cast<int>(kClipArrested), true);
    arrested->AddEnterMessage(kMsgDropItem);
    arrested->AddTransition("groundMovement", kTestArrestOver);
    summon->AddEnterMessage(kMsgSummonClip);
    // The crew is called on the way out, so it is summoned when the clip has finished and not when
    // it starts.
    summon->AddExitMessage(kMsgSummonCrew);
    summon->AddTransition("groundMovement", kTestAnimDone);
    csa->AddEnterMessage(kMsgGenericCSA);
    csa->AddTransition("groundMovement", kTestAlways);
    b.CompileAndRegister(kStateMachineID, &S_PlayerLowerBodySM_FactoryFn, "PlayerLowerBodySM");
  }
  // Reached also when the lower body table already existed, so the shopping table gets its chance
  // on such calls too.
  PlayerShoppingSM::BuildStateMachine();
}

bool Player::ShouldBeStrafing(float range) const {
  // A drawn gun, an active throwable or a disposable attack item is enough at any distance; range
  // counts only without them. The gun must be drawn, the throwable need not be. The range is
  // squared to match CheckTargetRangeSq.
  const bool drawn = GetBehaviorFlag(kBehaviorItemDrawn);
  return (drawn && GetActiveGun() != nullptr) || GetActiveThrowableItem() != nullptr ||
         CheckTargetRangeSq(range * range) != 0 || m_pDisposableAttackItem.Get() != nullptr;
}

bool PlayerLowerBodySM::IsCSAPlantButtonPressed() {
  // Besides answering, this method records what to plant in m_plantType, which InitializeChild
  // hands to the plant machine: 1 for the drawn item, 2 for dynamite at a plant point, 3 for the
  // other kind of point.
  if (m_pPlayer == nullptr || !m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventUseItem))) return false;
  // At an offered plant point its own charge is planted, unless one is there already.
  if (const CSAPlant* point = m_pActionableInfo != nullptr ? m_pActionableInfo->GetActionableCSAPlant() : nullptr) {
    // A point that is already charged refuses the press outright; it does not fall through to
    // planting the drawn item.
    if ((point->m_flags & CSAPlant::kFlagPlanted) != 0) return false;
    m_plantType = point->m_PlantType == CSAPlant::TYPE_DYNAMITE ? 2 : 3;
    return true;
  }
  // Elsewhere a drawn plantable item plants.
  if (m_pPlayer->GetBehaviorFlag(kBehaviorFreeAiming)) return false;
  const Item* item = GetPlayerActiveDrawnItem();
  if (item == nullptr || (item->m_itemFlags & kItemFlagPlantable) == 0 || item->m_itemType == kItemTypeThrown)
    return false;
  m_plantType = 1;
  return true;
}

bool PlayerLowerBodySM::ThrowRequested() {
  // Expects a player, which CheckTransition has checked. A true result also sets
  // m_bAutomatedItemThrow, which InitializeChild copies into the throw machine; a false one leaves
  // it alone.
  Player& p = *m_pPlayer;
  const Item* throwable = p.GetActiveThrowableItem();
  const bool drawnThrowable = throwable != nullptr && p.GetBehaviorFlag(kBehaviorItemDrawn);
  const bool disposable = p.m_pDisposableAttackItem.Get() != nullptr;
  if (!drawnThrowable && !disposable) return false;
  const bool useItem = p.IsEventJustTriggered(p.GetEventHash(kEventUseItem));
  if (p.TestPlayerFlag(PlayerFlags::TargetLockedOn)) {
    // With a locked target, the throw control gives a throw that is not automated and is looked at
    // first, so it wins when the use-item button goes down in the same update.
    if (p.IsEventHappening(p.GetEventHash(kEventThrowControl))) {
      m_bAutomatedItemThrow = 0;
      return true;
    }
    if (!useItem) return false;
    m_bAutomatedItemThrow = 1;
    return true;
  }
  // Without a lock the player must be free aiming, unless the item is of the thrown type or a
  // disposable one, which can be thrown without aiming.
  const bool aiming = p.GetBehaviorFlag(kBehaviorFreeAiming) ||
                      (throwable != nullptr && throwable->m_itemType == kItemTypeThrown) || disposable;
  if (!aiming || !useItem) return false;
  m_bAutomatedItemThrow = 1;
  return true;
}

bool PlayerLowerBodySM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                        const TransitionData* data) {
  // Many of the tests below also act: they make the player stand, store the found car, record the
  // plant type or throw mode, or use up a script's request. They are meant to be asked by the
  // state table when the answer will be acted on, not for information.
  if (transitionId < kTestEnterVehicle || transitionId > kTestGenericCSA)
    return PlayerSM::CheckTransition(context, dt, transitionId, data);
  if (m_pPlayer == nullptr) return false;
  Player& p = *m_pPlayer;
  const std::uint32_t lower = p.m_LowerBodyInfo.m_enabledBehaviors;
  const std::uint32_t f2f = m_pF2FInfo->m_enabledBehaviors;
  switch (transitionId) {
    case kTestH2H: {
      // Both the lower body's own switch and the face-to-face combat switch must be on; grapple
      // and block begin in the same way.
      if ((lower & kLowerH2H) == 0 || (f2f & kF2FCombat) == 0) return false;
      Framework::Entity* target = p.m_EOITarget;
      // In a face-to-face encounter the partner replaces the ordinary target.
      if (p.GetBehaviorFlag(kBehaviorInF2F)) target = p.F2FTarget();
      // Standing up comes last, so a refused engagement leaves a crouching player as he was. If
      // PlayerSetCrouch returns false, the transition is refused too.
      return PlayerH2HSM::EngageH2HValid(p, target) && PlayerSetCrouch(false, false);
    }
    case kTestGrapple: {
      if ((lower & kLowerGrapple) == 0 || (f2f & kF2FCombat) == 0) return false;
      Framework::Entity* target = p.m_EOITarget;
      if (p.GetBehaviorFlag(kBehaviorInF2F)) target = p.F2FTarget();
      return PlayerGrappleSM::EngageGrappleValid(p, target) && PlayerSetCrouch(false, false);
    }
    case kTestBlock:
      return (lower & kLowerBlock) != 0 && (f2f & kF2FCombat) != 0 && (f2f & kF2FBlock) != 0 &&
             PlayerBlockSM::EngageBlockPressed(p) && PlayerSetCrouch(false, false) && m_timeInCurState > 0.0f;
    // Unlike kTestGrapple this asks for no valid target. The table lists it after grapple in each
    // state that has both, as the answer to a grab press with no one to seize.
    case kTestGrappleAttempt: {
      if ((lower & kLowerGrapple) == 0 || (f2f & kF2FCombat) == 0) return false;
      if (!p.IsEventJustTriggered(p.GetEventHash(kEventGrab))) return false;
      const Item* drawn = GetPlayerActiveDrawnItem();
      // Hands count as free with nothing drawn, or with an item flagged as leaving them free, and
      // in either case no disposable attack item.
      const bool handsFree = (drawn == nullptr || (drawn->m_itemFlags & kItemFlagHandsFree) != 0) &&
                             p.m_pDisposableAttackItem.Get() == nullptr;
      if (!handsFree) PlayerReportChannel().Print("Player: grab refused (hands full)\n");
      return handsFree;
    }
    // Locking on and losing the lock use separate ranges. With a start range of 4 and a stop range
    // of 6, a target at 5 neither begins nor ends the state, so the body does not flicker between
    // the two at the edge.
    case kTestTargetLocked:
      return p.m_EOITarget != nullptr && p.TestPlayerFlag(PlayerFlags::TargetLockedOn) &&
             p.ShouldBeStrafing(p.m_meleeTargetingStrafeRangeStart);
    case kTestTargetLost:
      return p.m_EOITarget == nullptr || !p.TestPlayerFlag(PlayerFlags::TargetLockedOn) ||
             !p.ShouldBeStrafing(p.m_meleeTargetingStrafeRangeStop);
    case kTestFreeAim:
      return p.GetBehaviorFlag(kBehaviorFreeAiming);
    case kTestFreeAimEnd:
      return !p.GetBehaviorFlag(kBehaviorFreeAiming);
    case kTestAlive:
      // Health is checked besides the flag, so a player at zero who is not yet marked dead does
      // not go on to recover.
      return !p.TestPlayerFlag(PlayerFlags::Dead) && p.GetHealth() > 0.0f;
    case kTestPlant: {
      // The button test stands last because it writes m_plantType; the cheap refusals come before
      // it.
      const bool plant =
          !p.TestPlayerFlag(kPlayerFlagNoPlant) && !p.GetBehaviorFlag(kBehaviorInF2F) && IsCSAPlantButtonPressed();
      // Only a plant spot's use is reported; a charge planted elsewhere is not.
      return m_pActionableInfo != nullptr && m_pActionableInfo->GetActionableCSAPlant() != nullptr
                 ? ReportSpotUse(plant, "the plant spot")
                 : plant;
    }
    case kTestThrow:
      return ThrowRequested();
    case kTestArrestOver:
      return !p.TestPlayerFlag(PlayerFlags::BeingArrested);
    case kTestArrest:
      // An arrest waits for pain and recovery to finish, so it does not cut their animations
      // short.
      return p.TestPlayerFlag(PlayerFlags::BeingArrested) && !p.GetBehaviorFlag(kBehaviorInPain) &&
             !p.GetBehaviorFlag(kBehaviorRecovering);
    case kTestFoundVehicleRequest: {
      // A script's request to enter the found car, consumed either way.
      if (!p.TestPlayerFlag(kPlayerFlagEnterFoundVehicle)) return false;
      p.ClearPlayerFlag(kPlayerFlagEnterFoundVehicle);
      return p.GetFoundVehicle() != nullptr;
    }
    case kTestHijack:
      return IsHijackVehicleButtonPressed() && p.GetFoundVehicle() != nullptr && PlayerSetCrouch(false, false);
    case kTestHijackDone: {
      const Vehicles::WhiteboxCar* car = p.GetFoundVehicle();
      // No car is left to kTestHijackLost, which ends the state for that reason.
      if (car == nullptr) return false;
      const float t = GetTimeInCurrentState();
      // With the failed flag up the state ends just past 1.5 seconds, otherwise at 2.0. At 1.7
      // seconds a failed hijack is over while one still under way goes on.
      return t >= kHijackTime ||
             (t > kHijackTimeOnceFailed && (car->m_VehicleFlags & Vehicles::WhiteboxCar::kVehicleFlagHijackFailed) != 0);
    }
    case kTestHijackLost: {
      Vehicles::WhiteboxCar* car = p.GetFoundVehicle();
      // Gone or burning, the car ends the attempt at once. Otherwise a driver who flees or
      // responds ends it, except in a chase car, where that behaviour is ignored.
      if (car == nullptr || !car->m_burnVfxHandle.IsEmpty()) return true;
      const auto* ai = Framework::_QueryInterface<Vehicles::AICarBehavior>(car, Vehicles::AICarBehavior::kClassId);
      return ai != nullptr && (ai->m_Flags & Vehicles::AICarBehavior::FLAG_FLEE_OR_RESPONSE) != 0 &&
             (car->m_VehicleFlags & Vehicles::WhiteboxCar::kVehicleFlagChaseCar) == 0;
    }
    case kTestSummonCrew:
      // The request alone is not enough; while the crew cannot be summoned, the test fails and the
      // flag is left as it is.
      return m_pPlayer->TestPlayerFlag(PlayerFlags::ResponseCrewSummonRequested) &&
             m_pPlayer->CanSummonResponseTeamCrew();
    case kTestSaveDone: {
      // Without the save spot there is nothing to wait for.
      return m_pActionableInfo->GetActionableSaveGame() == nullptr || SaveGame::SaveProcessCleanUp();
    }
    case kTestOpenDoor:
      return IsOpenDoorButtonPressed();
    case kTestSaveGame:
      return ReportSpotUse(IsSaveGameButtonPressed(), "the save spot");
    case kTestVault:
      return CheckVaultStart();
    case kTestWallCover:
      return CheckWallCoverStart();
    case kTestBombVehicle: {
      const Item* bomb = GetPlayerActiveDrawnItem();
      // Asked only from pickplant, after the plant press was accepted. It needs both the bomb
      // prompt for a vehicle and a car bomb in hand; anything else takes the plant route.
      return m_pActionableInfo->IsHUDEnabled(ACTION_BOMB_VEHICLE) && bomb != nullptr &&
             bomb->m_itemType == kItemTypeCarBomb;
    }
    case kTestPhone:
      return ReportSpotUse(IsCSAPhoneButtonPressed(), "the phone");
    case kTestBuySafeHouse:
      return ReportSpotUse(IsBuySafeHouseButtonPressed(), "the safehouse's sign");
    case kTestGenericCSA:
      return ReportSpotUse(IsGenericCSAButtonPressed() && m_timeInCurState > 0.0f, "the generic spot");
    case kTestEnterVehicle:
      return IsEnterVehicleButtonPressed() && p.GetFoundVehicle() != nullptr && PlayerSetCrouch(false, false);
    default:
      return false;
  }
}

bool PlayerLowerBodySM::ReportSpotUse(bool taken, const char* spot) const {
  // Hands the result straight back, so it can wrap a test in a return statement. Only a successful
  // use is printed.
  if (taken) PlayerReportChannel().Print("Player: uses %s\n", spot);
  return taken;
}

// Several uses share one button, so the prioritized action decides which of them a press belongs
// to. With the save spot prioritized, a press of kEventActivate passes for ACTION_SAVEGAME and
// fails for ACTION_CSAPHONE. The action must be enabled as well.
bool PlayerLowerBodySM::ButtonPressedFor(std::uint32_t event, std::initializer_list<PlayerActions> actions) const {
  if (m_pPlayer == nullptr || m_pActionableInfo == nullptr) return false;
  // Requires some time in the current state, so the press that led into a state cannot set off a
  // second use in its first update.
  if (!m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(event)) || !(GetTimeInCurrentState() > 0.0f))
    return false;
  const PlayerActions chosen = m_pActionableInfo->GetPrioritizedAction();
  for (PlayerActions a : actions)
    if (a == chosen && m_pActionableInfo->IsActionEnabled(a)) return true;
  return false;
}

bool PlayerLowerBodySM::IsEnterVehicleButtonPressed() const {
  // Does not go through ButtonPressedFor because a gesture may stand in for the button here; the
  // other checks are the same, plus one on the stick.
  if (m_pPlayer == nullptr || m_pActionableInfo == nullptr || !(GetTimeInCurrentState() > 0.0f)) return false;
  // Static, so the name is hashed on the first call only.
  static const int kGetIntoCar = static_cast<int>(Common::HashString_SDBM("Vehicle_Get_Into_Car"));
  if (!m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventActivate)) &&
      !KZ::Tarvo::IsGestureTriggered(kGetIntoCar))
    return false;
  if (m_pActionableInfo->GetPrioritizedAction() != ACTION_VEHICLE || !m_pActionableInfo->IsActionEnabled(ACTION_VEHICLE))
    return false;
  const ControllerManager* controls = ControllerManager::GetSingletonPtr();
  // Without a controller manager the dead zone comes from a default set of tuning values, so the
  // comparison still has a limit.
  const float deadZone = controls != nullptr ? controls->GetTuneVars().iPadDeadZoneRange
                                             : ControllerManager::ControllerTuneVars{}.iPadDeadZoneRange;
  // The left stick must be at rest: a player who is walking past a car does not get in.
  if (!(m_pPlayer->GetStickMag(ControllerManager::STICK_LEFT, true) < deadZone)) return false;
  // Stored only after all the checks, so a refused press does not change the found car. The caller
  // and the later states read the car from there.
  m_pPlayer->SetFoundVehicle(m_pActionableInfo->GetActionableVehicle());
  return m_pPlayer->GetFoundVehicle() != nullptr;
}

bool PlayerLowerBodySM::IsHijackVehicleButtonPressed() const {
  if (!ButtonPressedFor(kEventActivate, {ACTION_VEHICLE_HIJACK})) return false;
  // Kept on the player because the whole hijack, from its start message to the destructor, finds
  // the car through GetFoundVehicle.
  m_pPlayer->SetFoundVehicle(m_pActionableInfo->GetActionableVehicle());
  return m_pPlayer->GetFoundVehicle() != nullptr;
}

bool PlayerLowerBodySM::IsOpenDoorButtonPressed() const {
  // Locked doors and elevators pass here too; how they respond is left to OpenDoor.
  return ButtonPressedFor(kEventOpenDoor, {ACTION_DOOR, ACTION_DOOR_LOCKED, ACTION_ELEVATOR}) &&
         m_pActionableInfo->GetActionableDoor() != nullptr;
}

bool PlayerLowerBodySM::IsSaveGameButtonPressed() const {
  if (!ButtonPressedFor(kEventActivate, {ACTION_SAVEGAME}) || m_pActionableInfo->GetActionableSaveGame() == nullptr)
    return false;
  // Two things can forbid saving: a checkpoint mission that does not allow it, and any active
  // challenge. A manager that does not exist raises no objection.
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  const CheckpointMission* checkpoint = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  if (checkpoint != nullptr && !checkpoint->IsSafeHouseSaveAllowed()) return false;
  const ZidAvoChallengeManager* challenges = ZidAvoChallengeManager::GetSingletonPtr();
  return challenges == nullptr || challenges->GetActiveChallenge() == nullptr;
}

bool PlayerLowerBodySM::IsCSAPhoneButtonPressed() const {
  return ButtonPressedFor(kEventActivate, {ACTION_CSAPHONE}) && m_pActionableInfo->GetActionableCSAPhone() != nullptr;
}

bool PlayerLowerBodySM::IsGenericCSAButtonPressed() const {
  if (!ButtonPressedFor(kEventActivate, {ACTION_GENERIC_CSA})) return false;
  const GenericCSA* csa = m_pActionableInfo->GetActionableGenericCSA();
  // A spot that has been deactivated ignores the press, as does any spot during a face-to-face
  // encounter.
  return csa != nullptr && (csa->m_flags & GenericCSA::kFlagDeactivated) == 0 &&
         !m_pPlayer->GetBehaviorFlag(kBehaviorInF2F);
}

bool PlayerLowerBodySM::IsBuySafeHouseButtonPressed() const {
  if (!ButtonPressedFor(kEventActivate, {ACTION_BUYSAFEHOUSE}) || m_pActionableInfo->GetActionableSafeHouse() == nullptr)
    return false;
  const Qmhud* hud = Qmhud::GetSingletonPtr();
  // The HUD's purchase mark keeps a house just bought from being offered again; with no HUD there
  // is no such mark to wait for.
  return !m_pPlayer->GetBehaviorFlag(kBehaviorInF2F) && (hud == nullptr || hud->m_SafeHouseWasJustPurchased == 0);
}

void PlayerLowerBodySM::OpenActionableDoor() {
  // Looked up afresh, as this runs from a message after the press was tested, both in openDoor and
  // from cover. If the door is no longer on offer, nothing happens.
  Door* door = m_pActionableInfo != nullptr ? m_pActionableInfo->GetActionableDoor() : nullptr;
  if (door == nullptr || m_pPlayer == nullptr) return;
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
  m_pPlayer->GetVelocity(velocity);
  // The door receives the player's speed, not his direction; the vector starts at zero so that it
  // has a defined length.
  door->OpenDoor(*m_pPlayer, ZwV3dLength(&velocity));
  m_pPlayer->SendTutorialMsgCallback(TUTORIALMSGTYPE_OPEN_DOOR, 0);
}

bool PlayerLowerBodySM::CheckWallCoverStart() const {
  return m_pPlayer != nullptr && PlayerWallCoverSM::CheckWallCoverStart(*m_pPlayer, m_pActionableInfo);
}

bool PlayerLowerBodySM::CheckVaultStart() const {
  // The actionable info passed here also holds the cached start data that InitializeChild gives to
  // the vault machine; wall cover works in the same way.
  return m_pPlayer != nullptr && PlayerVaultSM::CheckVaultStart(*m_pPlayer, m_pActionableInfo);
}

void PlayerLowerBodySM::InitializeChild(StateMachineSys::StateMachine& child) {
  // Passes on to a new child what the tests and the actionable search have settled, since the
  // child is created without it. The casts are unchecked, so each must stay behind the comparison
  // with its own class's id.
  if (child.GetStateMachineID() == PlayerVaultSM::kStateMachineID && m_pActionableInfo != nullptr)
    static_cast<PlayerVaultSM&>(child).SetVaultStartData(m_pActionableInfo->m_cachedVaultStartData);
  if (child.GetStateMachineID() == PlayerWallCoverSM::kStateMachineID && m_pActionableInfo != nullptr)
    static_cast<PlayerWallCoverSM&>(child).SetWallCoverStartData(m_pActionableInfo->m_cachedWallCoverStartData);
  if (child.GetStateMachineID() == PlayerVehicleSM::kStateMachineID && m_pActionableInfo != nullptr)
    if (Vehicles::WhiteboxCar* car = m_pActionableInfo->GetActionableVehicle())
      static_cast<PlayerVehicleSM&>(child).SetVehicle(car);
  if (child.GetStateMachineID() == PlayerPlantSM::kStateMachineID)
    static_cast<PlayerPlantSM&>(child).SetPlantType(m_plantType);
  if (child.GetStateMachineID() == PlayerThrowItemSM::kStateMachineID)
    static_cast<PlayerThrowItemSM&>(child).m_automatedThrow = m_bAutomatedItemThrow;
  if (child.GetStateMachineID() == PlayerH2HSM::kStateMachineID) {
    auto& h2h = static_cast<PlayerH2HSM&>(child);
    // The target is acquired before the setup call, for the grapple as well as here, so that the
    // setup has someone to work with.
    h2h.AcquireTarget();
    h2h.InitializeH2H();
  }
  if (child.GetStateMachineID() == PlayerGrappleSM::kStateMachineID) {
    auto& grapple = static_cast<PlayerGrappleSM&>(child);
    grapple.AcquireTarget();
    grapple.InitializeGrapple();
  }
}

bool PlayerLowerBodySM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                           std::uint32_t messageId, const StateMessageData* data) {
  if (messageId < kMsgForceStand || messageId > kMsgGenericCSA)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  // Reports the message as handled, so nothing is attempted without a player.
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  switch (messageId) {
    case kMsgForceStand:
      // The second argument is true only here; the transition tests, which care about the result,
      // pass false.
      PlayerSetCrouch(false, true);
      break;
    case kMsgSetFlag3:
      p.SetPlayerFlag(kPlayerFlag3);
      break;
    case kMsgClearFlag3:
      p.ClearPlayerFlag(kPlayerFlag3);
      break;
    case kMsgSetCombat:
      p.SetBehaviorFlag(kBehaviorInCombat, true);
      break;
    case kMsgClearCombat:
      p.SetBehaviorFlag(kBehaviorInCombat, false);
      break;
    case kMsgGrabAttemptClip: {
      const std::uint32_t clip = p.GetActivePairedCombatType() == 1 ? kClipGrabAttempt1 : kClipGrabAttempt0;
      // Takes its last argument from the player's attack tuning, where the other clips pass a
      // fixed 1.0.
      PlayAnim(static_cast<int>(clip), true, true, false, p.m_playerSettings.m_attackAnimationTuner);
      PlayerReportChannel().Print("Player: grab attempt\n");
      break;
    }
    case kMsgGrabHeld:
      // While the grab button is down, the held flag is dropped on each update it is found raised.
      if (p.IsEventHappening(p.GetEventHash(kEventGrab)) && p.GetBehaviorFlag(kBehaviorGrabHeld))
        p.SetBehaviorFlag(kBehaviorGrabHeld, false);
      break;
    case kMsgDeathPose:
      // Sent on entering both deadOrArrested and deadIdle, so the pose is the same before and
      // after the death machine has run.
      PlayAnim(static_cast<int>(p.m_corpsePose == 1 ? kClipCorpse1 : kClipCorpse0), true, false, false, 1.0f);
      break;
    case kMsgDropItem:
      // An item that is put away stays with the player; only a drawn one is dropped.
      if (p.GetBehaviorFlag(kBehaviorItemDrawn)) p.DropActiveItem();
      break;
    case kMsgHijackStart:
      p.PlayChatterEvent(kChatterHijack, 0, VoiceoverStatusCallbackFunctor());
      if (Vehicles::WhiteboxCar* car = p.GetFoundVehicle()) {
        PlayerReportChannel().Print("Player: hijacks car %08x\n", car->GetUID());
        // The flags go up only after the attempt, and only if a car is still there. If not,
        // kTestHijackLost sees no car and returns the body to the ground.
        car->AttemptHijackVehicle();
        // The attempt may have taken the car with it.
        if ((car = p.GetFoundVehicle()) != nullptr) {
          p.SetPlayerFlag(kPlayerFlagHijacking);
          car->m_VehicleFlags |= Vehicles::WhiteboxCar::kVehicleFlagPlayerHijackMove;
        }
      }
      break;
    case kMsgHijackEnd:
      // The player's flag comes down even when the car is gone; only the car's own flag needs a
      // car.
      p.ClearPlayerFlag(kPlayerFlagHijacking);
      if (Vehicles::WhiteboxCar* car = p.GetFoundVehicle())
        car->m_VehicleFlags &= ~Vehicles::WhiteboxCar::kVehicleFlagPlayerHijackMove;
      break;
    case kMsgTurnToTarget:
      if (const Framework::Entity* target = p.m_EOITarget) {
        const ZwV3d from = p.GetPosition();
        const ZwV3d to = target->GetPosition();
        float actual = 0.0f;
        // The heading is measured from +z towards +x and passed in degrees: a target 3 metres
        // along both axes gives 45.
        p.TurnPlayer(std::atan2(to.x - from.x, to.z - from.z) * kRadToDeg, kTurnToTargetRate, dt, actual, 0);
      }
      break;
    case kMsgSummonClip:
      PlayAnim(static_cast<int>(kClipSummonCrew), true, false, false, 1.0f);
      break;
    case kMsgDoorPress:
      // Tests and opens in one step, since cover has no transition to the openDoor state.
      if (IsOpenDoorButtonPressed()) OpenActionableDoor();
      break;
    case kMsgOpenDoor:
      OpenActionableDoor();
      break;
    case kMsgStartSave:
      if (SaveGame* spot = m_pActionableInfo->GetActionableSaveGame()) spot->StartSaveProcess();
      break;
    case kMsgGenericCSA:
      if (GenericCSA* csa = m_pActionableInfo->GetActionableGenericCSA()) csa->Trigger();
      break;
    case kMsgPairedChatter:
    case kMsgSummonCrew:
      m_pPlayer->SummonResponseTeamCrew(true);
      break;
    default:
      // No paired partner is there yet: these messages are handled with
      // nothing to do.
      break;
  }
  return true;
}

}  // namespace TULM::Modules

// The targeting machine: lock-on, target switching and flicks, the aimed
// gun, the pressure-point pip, the free-aim ray and strafing.
#include "modules/player/combat/player_targeting_sm.h"

#include <algorithm>
#include <cmath>

#include "engine/core/matrix.h"
#include "foundation/default_allocator.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/core/render.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/camera/game_cameras.h"
#include "modules/dialog/chatter_event.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/player/player_aim_log.h"
#include "modules/player/player_state_machines.h"
#include "modules/scoring/score_keeper.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// CheckTransition claims the unbroken range from kTestLock to kTestNoFreeAim and passes other ids
// to PlayerSM. Its default branch answers kTestNoFreeAim, so a new test needs its own case there
// and, if it is added at the end, a new upper bound.
enum : std::uint32_t {
  kTestLock = 15,
  kTestReleased = 16,
  kTestNoTarget = 17,
  kTestNotAllowed = 18,
  kTestAllowed = 19,
  kTestFreeAim = 20,
  kTestNoFreeAim = 21,
};
// HandleStateMessage claims kMsgInitLock to kMsgAimFlagsFollow by the same kind of range check,
// and its default branch is kMsgAimFlagsFollow. A message added after the last one needs the bound
// raised and a case of its own, or PlayerSM gets it.
enum : std::uint32_t {
  kMsgInitLock = 39,
  kMsgUpdateLock = 40,
  kMsgUpdateNoTarget = 41,
  kMsgStrafe = 42,
  kMsgTargetTeleported = 43,
  kMsgExitLock = 44,
  kMsgDisabled = 45,
  kMsgAimGun = 46,
  kMsgHeadTracking = 47,
  kMsgFirearmCapsule = 48,
  kMsgFirearmCapsuleOff = 49,
  kMsgAimFlagsOn = 50,
  kMsgAimFlagsOff = 51,
  kMsgAimFlagsFollow = 52,
};

// Health has to be above this, not merely above zero, for targeting to be allowed and for the
// lock-on chatter to play.
constexpr float kDeadHealth = 1.1920928955078125e-07f;
constexpr float kEpsilon = 1.1920928955078125e-07f;

constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorInVehicle = 3;
constexpr int kBehaviorLocked = 8;
constexpr int kBehaviorDrawn = 9;
constexpr int kBehaviorInCombat = 11;
constexpr int kBehaviorWallCover = 16;
constexpr int kBehaviorCorner = 17;
constexpr int kBehaviorFacingLeft = 20;
constexpr int kBehaviorRevealing = 27;
constexpr int kBehaviorConcealing = 28;
constexpr int kBehaviorSwitching = 29;
constexpr int kBehaviorUsing = 30;
constexpr int kBehaviorReloading = 31;
constexpr int kBehaviorMuzzleBlocked = 54;
constexpr int kBehaviorFreeAim = 55;
constexpr int kBehaviorUseEndPose = 61;
constexpr int kBehaviorUseStartPose = 62;
constexpr int kBehaviorRevalidate = 71;

constexpr int kFlagHeadTracking = 3;
constexpr int kFlagTurnToTarget = 6;
constexpr int kFlagOutputCopy = 7;
constexpr int kFlagOneHandedAim = 16;
constexpr int kFlagTwoHandedAim = 17;
constexpr int kFlagLeaveCover = 25;
constexpr int kFlagSkipFreeAim = 27;
constexpr int kFlagSpreadBumped = 28;
constexpr int kFlagForcedLock = 29;
constexpr int kFlagNoStrafe = 36;
constexpr int kFlagQueuedLockPress = 44;

constexpr std::uint32_t kLogicalTargeting = 0x01;
constexpr std::uint32_t kLogicalLockAllowed = 0x40;
constexpr std::uint32_t kF2FTargeting = 0x08;
constexpr std::uint32_t kF2FSwitching = 0x40;
constexpr std::uint32_t kF2FFacing = 0x80;

constexpr std::uint32_t kOutputFlag7 = 0x2;
constexpr std::uint32_t kOutputNoPipInput = 0x4;
constexpr std::uint32_t kOutputImpossible = 0x8;

constexpr int kEventTargetLock = 74;
constexpr int kEventSwitchTarget = 75;
constexpr std::uint32_t kChatterFlags = 0x40;
constexpr std::uint32_t kWeakSpotProperties = 0x20218000;
constexpr std::uint32_t kNPCFlags2FamilyBuilding = 0x800;
constexpr float kMinDistanceToMove = 30.0f;

// Strafe clips: [table][row][direction], rows standing then crouched.
enum StrafeTable : int { kFirearm1H = 0, kFirearmTight1H, kFirearm2H, kEmptyHanded, kMelee1H, kMelee2H };
// The crouched row of kFirearm1H, repeated so that the empty-handed and melee tables can share it.
// A change here must be made in the kFirearm1H row as well to keep them equal.
constexpr std::uint32_t kCrouched1H[5] = {0x05485E39, 0x9A897912, 0xD2FE5571, 0x8BA272D2, 0x21E3CBB1};
constexpr std::uint32_t g_strafeAnimNames[6][2][5] = {
    {{0xC4405102, 0x663FB389, 0x2F4DB8BA, 0xE7F1D61B, 0x3CB63AA8},
     {0x05485E39, 0x9A897912, 0xD2FE5571, 0x8BA272D2, 0x21E3CBB1}},
    {{0x3F392923, 0x718966A8, 0xA98FCD5B, 0x6233EABC, 0x679A4E47},
     {0x3F392923, 0x718966A8, 0xA98FCD5B, 0x6233EABC, 0x679A4E47}},
    {{0xDEC19ABB, 0xD7A52310, 0x86CB2AF3, 0x3F6F4854, 0x36CE56AF},
     {0x90E62591, 0x649E8FBA, 0xA4D6E8C9, 0x5D7B062A, 0x59880E59}},
    {{0xCD15B392, 0xEA408B5A, 0x8353D529, 0x3BF7F28A, 0x06A639F9},
     {kCrouched1H[0], kCrouched1H[1], kCrouched1H[2], kCrouched1H[3], kCrouched1H[4]}},
    {{0x54141790, 0xEA408B5A, 0x8353D529, 0x3BF7F28A, 0x06A639F9},
     {kCrouched1H[0], kCrouched1H[1], kCrouched1H[2], kCrouched1H[3], kCrouched1H[4]}},
    {{0x63F48098, 0xDCB835C3, 0xD92FC500, 0x91D3E261, 0x179D3FE2},
     {kCrouched1H[0], kCrouched1H[1], kCrouched1H[2], kCrouched1H[3], kCrouched1H[4]}},
};
constexpr std::uint32_t kClipIdle2H = 0x6963FE0B;
constexpr std::uint32_t kClipIdle1H = 0x5A159C2C;
constexpr std::uint32_t kClipUseStart2H = 0x13765508;
constexpr std::uint32_t kClipUseStart1H = 0x224F1DA7;
constexpr std::uint32_t kClipUseEnd2H = 0x88B50D47;
constexpr std::uint32_t kClipUseEnd1H = 0x0EB7AAE8;
constexpr std::uint32_t kUseClips[3] = {0x77C66174, 0x07CE0253, 0x1652518C};
// The same six idle, use-start and use-end clips that are named above. UpdateStrafeAnim leaves the
// secondary animation running when it moves from one of these to another, so a changed clip id has
// to be changed in both places.
constexpr std::uint32_t kNoResetClips[6] = {0x224F1DA7, 0x0EB7AAE8, 0x5A159C2C, 0x13765508, 0x88B50D47, 0x6963FE0B};

bool InNoResetList(std::uint32_t clip) {
  return std::find(std::begin(kNoResetClips), std::end(kNoResetClips), clip) != std::end(kNoResetClips);
}

NPC* AsNPC(Framework::Base* base) { return Framework::_QueryInterface<NPC>(base, NPC::kInterfaceId); }

std::uint32_t Now() { return Time::g_simTimeElapsedMSec; }
float GameSeconds() { return Time::g_simTimeElapsedInSec; }

ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
ZwV3d Scale(const ZwV3d& a, float k) { return ZwV3d{a.x * k, a.y * k, a.z * k}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

StateMachineSys::StateMachine* S_PlayerTargetingSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerTargetingSM>(tableId, params);
}

PlayerTargetingSM::PlayerTargetingSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  m_TargetingInfo.m_mode = TARGETING_MODE_SHOOT_3RDPERSON;
}

// The flags cleared here live on the player and would outlast this machine, so one destroyed in
// the middle of a lock would otherwise leave the player marked as locked on with a target still
// set.
PlayerTargetingSM::~PlayerTargetingSM() {
  if (m_pPlayer == nullptr) return;
  ClearPlayerFlag(PlayerFlags::TargetLockedOn);
  ClearPlayerFlag(kFlagSpreadBumped);
  m_pPlayer->SetBehaviorFlag(kBehaviorLocked, false);
  m_pPlayer->m_EOITarget = nullptr;
  ClearPlayerFlag(kFlagOneHandedAim);
  ClearPlayerFlag(kFlagTwoHandedAim);
}

// The resting states are noTarget, noTargetFreeAim, targetLock and disabled. Between them,
// acquireTarget, dropTargetLock and disableTargetLock do their work in enter messages and then
// leave through kTestAlways. If a state can't be added, the function returns before anything is
// registered.
void PlayerTargetingSM::BuildStateMachine() {
  constexpr const char* kTable = "playerTargetingStateTable";
  if (StateTableBuiltOrNoManager(kTable)) return;
  using Framework::SMBuilderState;
  Framework::SMBuilder b(kTable, Common::DefaultIAllocator::GetSingletonPtr());
  SMBuilderState* none = b.AddState("noTarget", -1);
  SMBuilderState* freeAim = b.AddState("noTargetFreeAim", -1);
  SMBuilderState* acquire = b.AddState("acquireTarget", -1);
  SMBuilderState* lock = b.AddState("targetLock", -1);
  SMBuilderState* drop = b.AddState("dropTargetLock", -1);
  SMBuilderState* disable = b.AddState("disableTargetLock", -1);
  SMBuilderState* disabled = b.AddState("disabled", -1);
  for (SMBuilderState* s : {none, freeAim, acquire, lock, drop, disable, disabled})
    if (s == nullptr) return;
  none->AddIntEnterMessage(kMsgChaseCameraControl, 1, 4);
  none->AddUpdateMessage(kMsgUpdateNoTarget);
  none->AddTransition("disabled", kTestNotAllowed);
  none->AddTransition("acquireTarget", kTestLock);
  none->AddTransition("noTargetFreeAim", kTestFreeAim);
  freeAim->AddIntEnterMessage(kMsgChaseCameraControl, 1, 4);
  for (std::uint32_t m : {kMsgFirearmCapsule, kMsgUpdateNoTarget, kMsgAimGun, kMsgStrafe}) freeAim->AddUpdateMessage(m);
  freeAim->AddExitMessage(kMsgFirearmCapsuleOff);
  freeAim->AddTransition("disabled", kTestNotAllowed);
  freeAim->AddTransition("acquireTarget", kTestLock);
  freeAim->AddTransition("noTarget", kTestNoFreeAim);
  // While TargetLockedOn is still clear, this just discards a leftover teleport flag. Without it
  // the first update in targetLock would find that flag with the lock now set, and would drop the
  // target just acquired.
  acquire->AddEnterMessage(kMsgTargetTeleported);
  acquire->AddEnterMessage(kMsgInitLock);
  acquire->AddTransition("targetLock", StateMachineSys::kTestAlways);
  lock->AddEnterMessage(kMsgAimFlagsOn);
  // With messages handled in the order added, kMsgUpdateLock has to come before kMsgAimGun: AimGun
  // works from the m_AimPos that InformOwnerOfActiveTarget writes during the lock update, and
  // would otherwise trail by one update.
  for (std::uint32_t m : {kMsgTargetTeleported, kMsgFirearmCapsule, kMsgUpdateLock, kMsgAimGun, kMsgStrafe,
                          kMsgHeadTracking, kMsgAimFlagsFollow})
    lock->AddUpdateMessage(m);
  lock->AddExitMessage(kMsgFirearmCapsuleOff);
  lock->AddExitMessage(kMsgAimFlagsOff);
  // Both ways out run ExitTargetLockOn through kMsgExitLock. They differ in where they end: a lost
  // permission leads to disabled, which waits for kTestAllowed, while a release or a missing
  // target goes back to noTarget.
  lock->AddTransition("disableTargetLock", kTestNotAllowed);
  lock->AddTransition("dropTargetLock", kTestReleased);
  lock->AddTransition("dropTargetLock", kTestNoTarget);
  drop->AddEnterMessage(kMsgExitLock);
  drop->AddTransition("noTarget", StateMachineSys::kTestAlways);
  disable->AddEnterMessage(kMsgExitLock);
  disable->AddTransition("disabled", StateMachineSys::kTestAlways);
  disabled->AddEnterMessage(kMsgDisabled);
  disabled->AddTransition("noTarget", kTestAllowed);
  b.CompileAndRegister(kStateMachineID, &S_PlayerTargetingSM_FactoryFn, "PlayerTargetingSM");
}

// Both handles must resolve. Clearing m_pTarget alone is therefore enough to end a lock through
// kTestNoTarget, which is how the teleport message does it.
bool PlayerTargetingSM::HasTarget() const {
  return m_TargetingInfo.m_pTarget.Get() != nullptr && m_TargetingInfo.m_pTargetInfo.Get() != nullptr;
}

// Missing logical or F2F info counts as not allowed, as does health at or below kDeadHealth.
// kTestAllowed and kTestNotAllowed are exact opposites built from one value, so the machine can't
// find both true in the same check.
bool PlayerTargetingSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                        const TransitionData* data) {
  if (m_pPlayer == nullptr || transitionId < kTestLock || transitionId > kTestNoFreeAim)
    return PlayerSM::CheckTransition(context, dt, transitionId, data);
  const Player& p = *m_pPlayer;
  const bool allowed = m_pLogicalInfo != nullptr && (m_pLogicalInfo->m_EnabledBehaviors & kLogicalTargeting) != 0 &&
                       m_pF2FInfo != nullptr && (m_pF2FInfo->m_enabledBehaviors & kF2FTargeting) != 0 &&
                       p.GetHealth() > kDeadHealth;
  switch (transitionId) {
    case kTestLock:
      // kFlagForcedLock starts a lock without a button press, and in the next two cases it holds
      // the lock against release and against a missing target. It does not override
      // kTestNotAllowed. While it is set, CheckTargetLockPressed isn't called here, so a queued
      // press stays queued.
      return TestPlayerFlag(kFlagForcedLock) ||
             (CheckTargetLockPressed() && m_pLogicalInfo != nullptr &&
              (m_pLogicalInfo->m_EnabledBehaviors & kLogicalLockAllowed) != 0);
    case kTestReleased:
      return !TestPlayerFlag(kFlagForcedLock) && CheckTargetLockReleased();
    case kTestNoTarget:
      return !TestPlayerFlag(kFlagForcedLock) && CheckNoTarget();
    case kTestNotAllowed:
      return !allowed;
    case kTestAllowed:
      return allowed;
    case kTestFreeAim:
      return p.GetBehaviorFlag(kBehaviorFreeAim);
    default:
      return !p.GetBehaviorFlag(kBehaviorFreeAim);
  }
}

// Although const, this changes the player: a queued press is used up by asking. A press in the
// same millisecond as m_LastLockButtonTime is refused, so the press that InitTargetLockOn has just
// stamped can't start a second lock at that time.
bool PlayerTargetingSM::CheckTargetLockPressed() const {
  if (m_pPlayer == nullptr) return false;
  bool pressed = m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventTargetLock));
  if (!pressed && m_pPlayer->TestPlayerFlag(kFlagQueuedLockPress)) {
    // The queued press from wall cover is consumed here.
    m_pPlayer->ClearPlayerFlag(kFlagQueuedLockPress);
    pressed = true;
  }
  return pressed && Now() != m_LastLockButtonTime;
}

// HandleTargetSwitch renews m_LastLockButtonTime while the lock event is happening, so a release
// shows up as a stamp that has gone stale by more than kReleaseGrace milliseconds. The subtraction
// is unsigned and stays right when the millisecond counter wraps.
bool PlayerTargetingSM::CheckTargetLockReleased() const { return Now() - m_LastLockButtonTime > kReleaseGrace; }

bool PlayerTargetingSM::CheckNoTarget() const { return !HasTarget(); }

bool PlayerTargetingSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                           std::uint32_t messageId, const StateMessageData* data) {
  if (m_pPlayer == nullptr || messageId < kMsgInitLock || messageId > kMsgAimFlagsFollow)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  Player& p = *m_pPlayer;
  const Gun* drawn = GetPlayerActiveDrawnGun();
  switch (messageId) {
    case kMsgInitLock:
      InitTargetLockOn();
      break;
    case kMsgUpdateLock:
      UpdateTargetLockOn();
      break;
    case kMsgUpdateNoTarget:
      UpdateNoTarget();
      break;
    case kMsgStrafe:
      ProcessStrafeMovement(dt);
      break;
    case kMsgTargetTeleported:
      // The flag is used up whether or not a lock is on. Nulling m_pTarget makes HasTarget false,
      // and kTestNoTarget then drops the lock unless kFlagForcedLock is set.
      if (TestPlayerFlag(PlayerFlags::TargetTeleported)) {
        ClearPlayerFlag(PlayerFlags::TargetTeleported);
        if (TestPlayerFlag(PlayerFlags::TargetLockedOn)) m_TargetingInfo.m_pTarget = nullptr;
      }
      break;
    case kMsgExitLock:
      ExitTargetLockOn();
      break;
    case kMsgDisabled:
      p.m_pPassiveTarget = nullptr;
      break;
    case kMsgAimGun:
      AimGun();
      break;
    case kMsgHeadTracking:
      UpdatePlayerHeadTracking();
      break;
    case kMsgFirearmCapsule:
      // Turning one kind on is paired with turning the other off, so swapping between a one-handed
      // and a two-handed gun doesn't leave both set. With no gun drawn, or in a grab, both go off.
      if (drawn != nullptr && !p.IsInGrab()) {
        const bool oneHanded = drawn->m_itemHandUse == 1;
        p.SetFirearmCollCompFlag(true, oneHanded);
        p.SetFirearmCollCompFlag(false, !oneHanded);
      } else {
        p.SetFirearmCollCompFlag(false, true);
        p.SetFirearmCollCompFlag(false, false);
      }
      break;
    case kMsgFirearmCapsuleOff:
      p.SetFirearmCollCompFlag(false, true);
      p.SetFirearmCollCompFlag(false, false);
      break;
    case kMsgAimFlagsOn:
      if (drawn != nullptr) SetPlayerFlag(drawn->m_itemHandUse == 1 ? kFlagOneHandedAim : kFlagTwoHandedAim);
      break;
    case kMsgAimFlagsOff:
      ClearPlayerFlag(kFlagOneHandedAim);
      ClearPlayerFlag(kFlagTwoHandedAim);
      break;
    default:  // kMsgAimFlagsFollow
      // A gun can be drawn, put away or swapped during a lock, which the enter message
      // kMsgAimFlagsOn can't see. This keeps at most one of the two aim flags set and writes them
      // just when the hand use has changed.
      if (drawn == nullptr) {
        ClearPlayerFlag(kFlagOneHandedAim);
        ClearPlayerFlag(kFlagTwoHandedAim);
      } else if (drawn->m_itemHandUse == 1) {
        if (!TestPlayerFlag(kFlagOneHandedAim)) {
          SetPlayerFlag(kFlagOneHandedAim);
          ClearPlayerFlag(kFlagTwoHandedAim);
        }
      } else if (!TestPlayerFlag(kFlagTwoHandedAim)) {
        SetPlayerFlag(kFlagTwoHandedAim);
        ClearPlayerFlag(kFlagOneHandedAim);
      }
      break;
  }
  return true;
}

// Turns the candidate that UpdateNoTarget left in m_TargetingInfo into the locked target. With no
// candidate the player isn't marked as locked; the time stamps are still written, and
// kTestNoTarget then takes the machine out of targetLock unless the lock is forced.
void PlayerTargetingSM::InitTargetLockOn() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  if (HasTarget()) {
    // These two steer UpdatePip: the first lets the pip go to a pointer that hasn't moved yet, and
    // the second opens the period in which pip movement per frame is capped.
    mJustEnteredTargetingMode = true;
    mLastStateChange = GameSeconds();
    SetPlayerFlag(PlayerFlags::TargetLockedOn);
    p.SetBehaviorFlag(kBehaviorLocked, true);
    ClearPlayerFlag(kFlagSpreadBumped);
    m_delayedTargetSwitchPending = false;
    ClearPlayerFlag(PlayerFlags::ChaseCameraControl);
    // Has to run before the chatter check below, because it is what writes the new target to
    // m_EOITarget, through InformOwnerOfActiveTarget.
    TrackActiveTarget();
    m_StrafeMovement.m_Player = &p;
    NotifyUseItemSMOfDelayingEvent(USEITEM_DELAYING_EVENT_FIRSTTARGET);
    if (NPC* npc = AsNPC(p.m_EOITarget)) {
      auto* actionable = static_cast<PlayerActionableTargetSM*>(
          p.m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
      // The chatter plays if the locked NPC is the one the passive pressure meter was already
      // showing, a gun is drawn and the NPC is alive.
      if (actionable != nullptr && actionable->GetPassivePressureMeterNPC() == npc &&
          GetPlayerActiveDrawnGun() != nullptr && npc->GetHealth() > kDeadHealth) {
        p.PlayChatterEvent(eCHATTER_MESSAGE_BEGIN_TARGET_LOCKING, kChatterFlags, VoiceoverStatusCallbackFunctor());
        npc->PlayChatterEvent(eCHATTER_MESSAGE_BEGIN_BEING_TARGET_LOCKED, kChatterFlags,
                              VoiceoverStatusCallbackFunctor());
      }
    }
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ShowFreeAimReticule(false);
  }
  PlayerAimLog::Print("Aim: lock-on at %u ms, %s\n", Now(), HasTarget() ? "a target" : "no target");
  // Stamped even when nothing was locked. The stamp starts the release grace period, blocks a
  // second press at this time and makes UpdateTargetLockOn skip an update that falls in the same
  // millisecond.
  m_LastLockButtonTime = Now();
  m_pipLockTime = 0;
}

// One locked update: gather input, refresh positions and angles, let TargetingManager::Update act
// on them, then publish the result to the player and move the pip. HandleTargetSwitch must come
// before Update, since its input flags are how a switch or flick reaches the manager.
void PlayerTargetingSM::UpdateTargetLockOn() {
  if (m_pPlayer == nullptr || m_LastLockButtonTime == Now() || !HasTarget()) return;
  // HandleTargetSwitch adds bits and doesn't clear old ones, so without this reset a single flick
  // would be repeated on later updates.
  m_TargetingInfo.m_inputFlags = 0;
  HandleTargetSwitch();
  TargetingManager::FillPositionAndAngles(*m_pPlayer, m_TargetingInfo, true);
  // A one-shot request to check that the target is still registered. It is handled before
  // TargetingManager::Update so that Update doesn't work on an entity that has been unregistered.
  if (m_pPlayer->GetBehaviorFlag(kBehaviorRevalidate)) {
    m_pPlayer->SetBehaviorFlag(kBehaviorRevalidate, false);
    TargetingManager::ClearUnregisteredTarget(m_TargetingInfo);
  }
  // The id and last-seen time are read ahead of Update, which may clear the target. Afterwards the
  // old pointer is just compared with null and not followed, because the entity may be gone by
  // then.
  Framework::Entity* locked = m_TargetingInfo.m_pTarget.Get();
  const std::uint32_t lockedId = locked != nullptr ? locked->GetUID() : 0u;
  const std::uint32_t lastSeen = m_TargetingInfo.m_lastVisTime;
  TargetingManager::Update(m_TargetingInfo);
  if (locked != nullptr && m_TargetingInfo.m_pTarget.Get() == nullptr)
    PlayerAimLog::Print("Aim: lost %08x, last seen at %u ms, at %u ms\n", lockedId, lastSeen, Now());
  if (HasTarget()) TrackActiveTarget();
  UpdatePip();
}

// Turns button events into input flags for TargetingManager::Update. The stamp on the next line
// comes before the permission checks, so holding the lock button keeps the lock alive even while
// switching is disallowed.
void PlayerTargetingSM::HandleTargetSwitch() {
  Player& p = *m_pPlayer;
  if (p.IsEventHappening(p.GetEventHash(kEventTargetLock))) m_LastLockButtonTime = Now();
  const bool logical = m_pLogicalInfo != nullptr && (m_pLogicalInfo->m_EnabledBehaviors & kLogicalLockAllowed) != 0;
  const bool f2f = m_pF2FInfo != nullptr && (m_pF2FInfo->m_enabledBehaviors & kF2FSwitching) != 0;
  // Losing either permission also cancels a pending switch, so it can't fire later when the
  // permission returns.
  if (!logical || !f2f) {
    m_delayedTargetSwitchPending = false;
    return;
  }
  const bool armed = GetPlayerActiveDrawnGun() != nullptr;
  std::uint32_t& input = m_TargetingInfo.m_inputFlags;
  // Flicks need a drawn gun. An unarmed flick falls through to the switch branches below and does
  // nothing unless one of those events is also triggered.
  if (p.IsEventJustTriggered(kEventFlickLeft) && armed) {
    m_delayedTargetSwitchPending = false;
    input |= TargetingInfo::kInputFlickLeft;
  } else if (p.IsEventJustTriggered(kEventFlickRight) && armed) {
    m_delayedTargetSwitchPending = false;
    input |= TargetingInfo::kInputFlickRight;
  } else if (p.IsEventJustTriggered(p.GetEventHash(kEventTargetLock)) &&
             p.IsEventJustTriggered(p.GetEventHash(kEventSwitchTarget))) {
    const Framework::Entity* target = m_TargetingInfo.m_pTarget.Get();
    const bool inGrabRange = target != nullptr && p.CheckEntityRange(target, p.GetMaxGrabDistance() + 1.0f);
    const bool alive = target != nullptr && target->GetHealth() > 0.0f;
    // Unarmed and close to a living target, the first press just marks the switch as pending; a
    // second press or kEventConfirmSwitch carries it out. With a gun, out of range or with a dead
    // target it happens at once. With GetMaxGrabDistance() at 2.0, the range tested is 3.0.
    if (armed || !inGrabRange || !alive || m_delayedTargetSwitchPending) {
      m_delayedTargetSwitchPending = false;
      input |= TargetingInfo::kInputSwitch;
    } else {
      m_delayedTargetSwitchPending = true;
    }
  } else if (m_delayedTargetSwitchPending && p.IsEventJustTriggered(kEventConfirmSwitch)) {
    m_delayedTargetSwitchPending = false;
    input |= TargetingInfo::kInputSwitch;
  }
}

// Detects a change by comparing the new target with m_EOITarget, which still holds the previous
// one. InformOwnerOfActiveTarget overwrites m_EOITarget, so the comparison must stay ahead of that
// call.
void PlayerTargetingSM::TrackActiveTarget() {
  Player& p = *m_pPlayer;
  Framework::Entity* target = m_TargetingInfo.m_pTarget.Get();
  if (target != p.m_EOITarget) {
    if (PlayerAimLog::IsOn()) {
      const std::uint32_t input = m_TargetingInfo.m_inputFlags;
      const char* why = (input & TargetingInfo::kInputSwitch) != 0      ? "switch"
                        : (input & TargetingInfo::kInputFlickLeft) != 0  ? "flick left"
                        : (input & TargetingInfo::kInputFlickRight) != 0 ? "flick right"
                        : p.m_EOITarget == nullptr                       ? "lock"
                                                                         : "tracked";
      PlayerAimLog::Print("Aim: target %08x (%s) at %u ms\n", target != nullptr ? target->GetUID() : 0u, why, Now());
    }
    // AimGun measures its yaw delay from this time, so a new target makes the arm wait and then
    // swing over. Clearing kFlagSpreadBumped lets the first pip movement on the new target bump
    // the spread once more.
    m_ChangeTargetTime = Now();
    p.ResetReticuleElapsedShrinkTime();
    ClearPlayerFlag(kFlagSpreadBumped);
    m_delayedTargetSwitchPending = false;
    // With a previous target, the unlock message goes out before the lock message that
    // InformOwnerOfActiveTarget sends. On a first lock there is nothing to unlock.
    if (p.m_EOITarget != nullptr) p.SendTutorialMsgCallback(TUTORIALMSGTYPE_TARGET_UNLOCKED, 0);
  }
  HandleImpossibleTarget();
  InformOwnerOfActiveTarget();
}

// At a cover corner, works out where the line of sight to an impossible target crosses the wall,
// and asks the player to leave cover if that point lies on the side the player faces.
void PlayerTargetingSM::HandleImpossibleTarget() {
  Player& p = *m_pPlayer;
  if (!p.GetBehaviorFlag(kBehaviorCorner) || (m_TargetingInfo.m_outputFlags & kOutputImpossible) == 0 ||
      p.GetBehaviorFlag(kBehaviorUsing) || m_pActionableInfo == nullptr)
    return;
  const ZwV3d& n = m_pActionableInfo->m_cachedWallCoverStartData.m_contactNormal;
  const ZwV3d& e = m_TargetingInfo.m_eyePosition;
  const ZwV3d d = Sub(m_TargetingInfo.m_targetPosition, e);
  // The horizontal part of the sight line measured against the wall normal. A negative value means
  // the line runs into the wall; parallel or outward lines are dropped here, which also keeps the
  // division below away from zero.
  const float denominator = n.x * d.x + n.z * d.z;
  if (denominator >= -kEpsilon) return;
  const ZwV3d pos = p.GetPosition();
  // For a level unit normal, s is the signed distance from the player to the crossing point along
  // (-n.z, 0, n.x). With n = (0, 0, -1), the player at the origin, the eye at (1, 0, -2) and d =
  // (0, 0, 4), the denominator is -4 and s = (-1 * 4) / -4 = 1. Facing right, that sets
  // kFlagLeaveCover; facing left, it doesn't.
  const float s = ((pos.x - e.x) * d.z - (pos.z - e.z) * d.x) / denominator;
  const bool left = p.GetBehaviorFlag(kBehaviorFacingLeft);
  if ((left && s < 0.0f) || (!left && s > 0.0f)) SetPlayerFlag(kFlagLeaveCover);
}

// Publishes the locked target to the player. The aim positions are copied on each call because the
// target moves, while the tutorial messages, friend chatter and weak spot text are kept for a
// change of target.
void PlayerTargetingSM::InformOwnerOfActiveTarget() {
  Player& p = *m_pPlayer;
  Framework::Entity* target = m_TargetingInfo.m_pTarget.Get();
  // Must be read before m_EOITarget is overwritten on the next line, or no target would count as
  // new.
  const bool isNew = target != p.m_EOITarget;
  p.m_EOITarget = target;
  NPC* npc = AsNPC(target);
  if (npc != nullptr) npc->TargetedByPlayer(&p);
  if (isNew) {
    const std::uint32_t input = m_TargetingInfo.m_inputFlags;
    if ((input & TargetingInfo::kInputSwitch) != 0) {
      p.SendTutorialMsgCallback(TUTORIALMSGTYPE_TARGET_SWITCHED, 0);
    } else if ((input & TargetingInfo::kInputFlickLeft) != 0) {
      p.SendTutorialMsgCallback(TUTORIALMSGTYPE_TARGET_FLICKED_LEFT, 0);
    } else if ((input & TargetingInfo::kInputFlickRight) != 0) {
      p.SendTutorialMsgCallback(TUTORIALMSGTYPE_TARGET_FLICKED_RIGHT, 0);
    }
    // Sent in addition to a switch or flick message, so a switch produces two messages here:
    // switched, then locked.
    p.SendTutorialMsgCallback(TUTORIALMSGTYPE_TARGET_LOCKED, 0);
    if (npc != nullptr) {
      if (GetPlayerActiveDrawnGun() != nullptr && p.IsNPCFriendOfF2FTarget(npc))
        p.PlayChatterEvent(eCHATTER_MESSAGE_POINTING_GUN_AT_THEIR_FRIEND, kChatterFlags,
                           VoiceoverStatusCallbackFunctor());
      ShowWeakSpotTextForSkill(npc);
    }
  }
  p.m_AimPos = m_TargetingInfo.m_targetPosition;
  p.m_AimBracketPos = m_TargetingInfo.m_targetBracketPosition;
  p.m_pPassiveTarget = nullptr;
  SetPlayerFlag(kFlagOutputCopy, (m_TargetingInfo.m_outputFlags & kOutputFlag7) != 0);
}

// Returns 0 for types outside 1 to 10, which the caller takes as no event to issue. Slot 0 of the
// table is a filler so that the type can serve as the index directly.
std::uint32_t PlayerTargetingSM::WeakSpotScoreEvent(int type) {
  constexpr std::uint32_t kEvents[11] = {0,          0xB7E0E33F, 0x6246DB74, 0x9A2A993B, 0xC7AC3BCD, 0xB59A7449,
                                         0xDAE02FDD, 0xBBDD8F8F, 0x0F7033C1, 0x27131C16, 0xD644A9A1};
  return type >= 1 && type <= 10 ? kEvents[type] : 0;
}

// The tuner has to equal 1.0 exactly, so another value turns the text off. The NPC also needs one
// of the property bits and F2F pressure settings, and must pass both building checks, before a
// score event is issued.
void PlayerTargetingSM::ShowWeakSpotTextForSkill(NPC* npc) const {
  if (npc == nullptr || m_pPlayer == nullptr) return;
  if (m_pPlayer->m_playerSettings.m_weakSpotRevealerTuner != 1.0f) return;
  // The three property words are merged first, so a matching bit in one of them is enough.
  const bool property = ((npc->m_properties[0] | npc->m_properties[1] | npc->m_properties[2]) & kWeakSpotProperties) != 0;
  if (!property || npc->GetF2FPressureSettings() == nullptr || (npc->m_flags2 & kNPCFlags2FamilyBuilding) != 0) return;
  if (npc->m_pDialogManager != nullptr && npc->m_pDialogManager->IsNPCBuildingVantorreControlled()) return;
  const std::uint32_t event = WeakSpotScoreEvent(npc->GetWeakSpotType());
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (event != 0 && scores != nullptr) scores->IssueScoreEvent(event);
}

// Undoes what InitTargetLockOn and the locked updates left on the player. It also runs when a lock
// was tried without a target, because that path too leaves targetLock through dropTargetLock or
// disableTargetLock.
void PlayerTargetingSM::ExitTargetLockOn() {
  Player& p = *m_pPlayer;
  PlayerAimLog::Print("Aim: unlocked at %u ms\n", Now());
  ClearPlayerFlag(PlayerFlags::TargetLockedOn);
  ClearPlayerFlag(kFlagSpreadBumped);
  m_TargetingInfo.m_pTarget = nullptr;
  m_delayedTargetSwitchPending = false;
  p.SetBehaviorFlag(kBehaviorLocked, false);
  p.m_EOITarget = nullptr;
  // ConvertAimVariables has to follow the two assignments, since it works from the angles stored
  // there; called earlier, it would convert the old aim.
  p.m_WQTVariables.m_AimYawRadians = 0.0f;
  p.m_WQTVariables.m_AimPitchRadians = 0.0f;
  p.m_WQTVariables.ConvertAimVariables();
  p.SendTutorialMsgCallback(TUTORIALMSGTYPE_TARGET_UNLOCKED, 0);
  p.SetBehaviorFlag(kBehaviorUseEndPose, false);
  p.SetBehaviorFlag(kBehaviorUseStartPose, false);
}

// Keeps a passive candidate up to date while nothing is locked. This is the target a later press
// locks, since InitTargetLockOn takes over whatever m_TargetingInfo holds.
void PlayerTargetingSM::UpdateNoTarget() {
  Player& p = *m_pPlayer;
  m_TargetingInfo.m_inputFlags = TargetingInfo::kInputPassive;
  if (p.IsEventJustTriggered(p.GetEventHash(kEventTargetLock)))
    m_TargetingInfo.m_inputFlags |= TargetingInfo::kInputLockPressed;
  if (p.GetBehaviorFlag(kBehaviorRevalidate)) {
    p.SetBehaviorFlag(kBehaviorRevalidate, false);
    TargetingManager::ClearUnregisteredTarget(m_TargetingInfo);
  }
  TargetingManager::FillPositionAndAngles(p, m_TargetingInfo, true);
  TargetingManager::Update(m_TargetingInfo);
  InformOwnerOfPassiveTarget();
}

// Shares the passive candidate with the player and, where free aim applies, sets m_AimPos from a
// ray through the cursor. When the cast is skipped, m_AimPos isn't touched here.
void PlayerTargetingSM::InformOwnerOfPassiveTarget() {
  Player& p = *m_pPlayer;
  p.m_pPassiveTarget = m_TargetingInfo.m_pTarget.Get();
  p.m_PassiveAimPos = m_TargetingInfo.m_targetPosition;
  SetPlayerFlag(kFlagOutputCopy, (m_TargetingInfo.m_outputFlags & kOutputFlag7) != 0);
  // In a cover corner the ray is cast just while kBehaviorFreeAim is on.
  if (!p.GetBehaviorFlag(kBehaviorInVehicle) && !TestPlayerFlag(kFlagSkipFreeAim) &&
      (!p.GetBehaviorFlag(kBehaviorCorner) || p.GetBehaviorFlag(kBehaviorFreeAim))) {
    const TargetingManager* manager = TargetingManager::GetSingletonPtr();
    const ZwV3d cursor = manager != nullptr ? manager->mFreeAimCursorPosition : ZwV3d{0.0f, 0.0f, 0.0f};
    ZwV3d aim{0.0f, 0.0f, 0.0f};
    PerformFreeAimCast(cursor, m_TargetingInfo.m_eyePosition, m_TargetingInfo.m_eyeFwd, &p, aim);
    p.m_AimPos = aim;
  }
  // Cleared whether or not it had an effect, so setting the flag suppresses the cast for one
  // update and has to be set again to last longer.
  ClearPlayerFlag(kFlagSkipFreeAim);
}

// Points the arm from the right shoulder at m_AimPos as a pitch and a yaw relative to the body.
// Turning is enabled before the early return, so strafing can turn the player even with no gun
// drawn.
void PlayerTargetingSM::AimGun() {
  m_StrafeMovement.m_enableTurning = true;
  Player& p = *m_pPlayer;
  if (GetPlayerActiveDrawnGun() == nullptr || p.GetBehaviorFlag(kBehaviorInVehicle)) return;
  ZwV3d s = p.GetPosition();
  p.GetWorldBonePos(s, p.m_rightShoulderInfo);
  const ZwV3d h = Sub(p.m_AimPos, s);
  // Height against horizontal distance: for h = (3, 5, 4) the horizontal part is 5, so the pitch
  // is atan2(5, 5), or 45 degrees.
  const float pitch = std::atan2(h.y, std::sqrt(h.x * h.x + h.z * h.z));
  const ZwMatrix* frame = p.GetMatrix();
  const ZwV3d a = frame != nullptr ? frame->at : ZwV3d{0.0f, 0.0f, 1.0f};
  // Each atan2 lies within half a turn of zero, but their difference may not: a target at 170
  // degrees and a body at -170 give 340, hence LimitAngle.
  const float targetYaw = LimitAngle(std::atan2(h.x, h.z) - std::atan2(a.x, a.z));
  PlayerWQTVariables& aim = p.m_WQTVariables;
  aim.m_AimPitchRadians = pitch;
  // After a target change the yaw holds still for 150 ms, then closes a quarter of the remaining
  // gap per update, and is exact from 250 ms. From 0 towards 0.8 it goes 0.2, 0.35, 0.4625. The
  // share is per update, not per second, so the swing depends on the frame rate. Pitch isn't
  // delayed.
  const std::uint32_t t = Now() - m_ChangeTargetTime;
  if (t >= 250) {
    aim.m_AimYawRadians = targetYaw;
  } else if (t >= 150) {
    aim.m_AimYawRadians += 0.25f * (targetYaw - aim.m_AimYawRadians);
  }
  aim.ConvertAimVariables();
}

// The head follows the target while no gun is drawn. The current state is compared first, so
// tracking is switched just when it has to change. If a precondition fails, tracking is left as it
// was.
void PlayerTargetingSM::UpdatePlayerHeadTracking() {
  Player& p = *m_pPlayer;
  if (!TestPlayerFlag(kFlagHeadTracking) || m_pF2FInfo == nullptr || (m_pF2FInfo->m_enabledBehaviors & kF2FFacing) == 0 ||
      p.m_EOITarget == nullptr)
    return;
  const bool wanted = GetPlayerActiveDrawnGun() == nullptr;
  if (wanted == p.IsHeadTracking()) return;
  if (wanted) {
    p.ActivateHeadTracking();
  } else {
    p.DeactivateHeadTracking(false);
  }
}

// ---- Pip ----------------------------------------------------------------

void PlayerTargetingSM::ApplyPipDelta(float dx, float dy, Gun* gun, bool pointer, bool pointerInput) {
  TargetingInfo& info = m_TargetingInfo;
  const float dt = Time::g_simFrameTimeInSec;
  const bool noInput = (info.m_outputFlags & kOutputNoPipInput) != 0;
  if ((info.m_pipFlags & TargetingInfo::kPipSnapped) == 0) {
    m_pipLockTime = 0;
    if (dx != 0.0f || dy != 0.0f) {
      // kPipMoved records movement by the user. A pointer-mode placement without real input, such
      // as centring the pip while the pointer is off screen, clears it again.
      if (!noInput && pointerInput) info.m_pipFlags |= TargetingInfo::kPipMoved;
      if (pointer && !pointerInput) info.m_pipFlags &= ~TargetingInfo::kPipMoved;
      // The flag limits this to one bump per target: TrackActiveTarget clears it when the target
      // changes, and starting or ending a lock does too.
      if (!TestPlayerFlag(kFlagSpreadBumped)) {
        if (gun != nullptr) gun->BumpSpreadAtMaxRange(0.0f);
        SetPlayerFlag(kFlagSpreadBumped);
      }
      const float step = info.GetPipSpeed() * dt;
      // In positional mode the input names a place within the gravity well, not a speed, and the
      // pip approaches it by at most one step. With r = 10, an offset of 2 and dx = 1 the gap is
      // 8; a step of 2 gives k = 0.25, and the pip moves 2.
      if (info.IsPipMovementPositional()) {
        const float r = info.GetPipGravityWellRadius();
        float mx = dx * r - info.m_pipOffsetHorizontal;
        float my = -dy * r - info.m_pipOffsetVertical;
        const float len2 = mx * mx + my * my;
        if (len2 > step * step) {
          // A gap this small counts as arrived, which keeps the division below away from a length
          // near zero.
          if (len2 <= 9.99999905104687e-09f) {
            mx = my = 0.0f;
          } else {
            const float k = step / std::sqrt(len2);
            mx *= k;
            my *= k;
          }
        }
        info.MoveAndClipPip(mx, my);
      } else if (pointer) {
        info.MoveAndClipPip(dx, dy);
      } else {
        info.MoveAndClipPip(dx * step, -dy * step);
      }
    } else {
      const float g = info.GetPipGravity();
      // With no delta the pip drifts to its point, for buttons or for a pointer held still on
      // screen. An off-screen pointer passes pointerInput as false and so gets no pull.
      if (g > 0.0f && !noInput && (!pointer || pointerInput)) {
        const float r = info.GetPipGravityWellRadius();
        const float h = info.m_pipOffsetHorizontal, v = info.m_pipOffsetVertical;
        const float d2 = h * h + v * v;
        if (d2 < r * r) {
          info.m_pipFlags |= TargetingInfo::kPipPulled;
          // The offsets from before the pull are kept so that UpdatePip can tell arriving on the
          // point from resting on it.
          info.m_pipOffsetHorizontalPrev = h;
          info.m_pipOffsetVerticalPrev = v;
          if (d2 > 1.0000001111620804e-06f) {
            // The pull strengthens as the pip gets closer, and the clamp stops it from
            // overshooting. With g * dt = 1, an offset of 2 gives k = 0.75 and becomes 1.5, then
            // about 0.83, then k clamps to 0. The offset lands on exactly 0, which UpdatePip's
            // on-point test depends on.
            const float k = std::clamp(1.0f - g * dt / d2, 0.0f, 1.0f);
            info.m_pipOffsetHorizontal = h * k;
            info.m_pipOffsetVertical = v * k;
          } else {
            info.m_pipOffsetHorizontal = info.m_pipOffsetVertical = 0.0f;
          }
        }
      }
    }
  } else {
    const std::uint32_t now = Now();
    // Zero means that no snap is being timed. The pip stays put while snapped, until the timeout
    // passes or the input stops. Started at 1000 with a timeout of 200, the flag clears from 1199
    // on.
    if (m_pipLockTime == 0) m_pipLockTime = now;
    if (now + 1 >= m_pipLockTime + info.GetPipSnapTimeout() || (dx == 0.0f && dy == 0.0f))
      info.m_pipFlags &= ~TargetingInfo::kPipSnapped;
  }
}

void PlayerTargetingSM::MovePipBy(float x, float y, Gun* pGun) { ApplyPipDelta(x, y, pGun, false, true); }

// The pip's position as the pointer steers it: on an axis whose inversion
// option is off the delta is negated before it moves the pip, so there the
// position is taken reversed too; taken as it is, each step would carry the
// pip further from the pointer, to the edge of the box.
void PlayerTargetingSM::PipPositionAsSteered(float& x, float& y) const {
  m_TargetingInfo.GetPipPosition(x, y);
  if (!CollisionCamera::m_InvertYawStickInterpretation) x = -x;
  if (!CollisionCamera::m_InvertPitchStickInterpretation) y = -y;
}

// Turns D-pad or pointer input into a pip delta, then reports to the HUD and tutorial whether the
// pip rests on a pressure point. Without a gun and target, or in combat, the pip isn't moved and
// the HUD is told false. The static values are shared between instances and carry over from one
// lock to the next.
void PlayerTargetingSM::UpdatePip() {
  static float MIN_DISTANCE_TO_MOVE = kMinDistanceToMove;
  static float lastDpdX = 0.0f;
  static float lastDpdY = 0.0f;
  static bool lastDpdOnScreen = false;
  static std::uint32_t lastPipIndex = 0;

  TargetingInfo& info = m_TargetingInfo;
  Gun* gun = GetPlayerActiveDrawnGun();
  bool onPoint = false;
  Player* p = m_pPlayer;
  if (p != nullptr && gun != nullptr && !p->GetBehaviorFlag(kBehaviorInCombat) && p->m_EOITarget != nullptr) {
    // Worked out afresh on each update; ApplyPipDelta sets it again if gravity acts.
    info.m_pipFlags &= ~TargetingInfo::kPipPulled;
    if ((info.m_outputFlags & kOutputNoPipInput) != 0) info.m_pipFlags &= ~TargetingInfo::kPipMoved;
    if (!UseDpdTargeting) {
      using CM = ControllerManager;
      // Right wins over left, and up over down, when both are held. Up is -1 because ApplyPipDelta
      // negates dy for button input.
      const float x = p->IsButtonHeld(CM::BUTTON_LEFT_DPAD_RIGHT)  ? 1.0f
                      : p->IsButtonHeld(CM::BUTTON_LEFT_DPAD_LEFT) ? -1.0f
                                                                   : 0.0f;
      const float y = p->IsButtonHeld(CM::BUTTON_LEFT_DPAD_UP)     ? -1.0f
                      : p->IsButtonHeld(CM::BUTTON_LEFT_DPAD_DOWN) ? 1.0f
                                                                   : 0.0f;
      MovePipBy(x, y, gun);
    } else {
      bool pointerInput = true;
      bool use = false;
      float deltaX = 0.0f, deltaY = 0.0f;
      const Framework::InputDeviceManager* input = Framework::InputDeviceManager::GetSingletonPtr();
      const Framework::Controller_Info* controller =
          input != nullptr ? input->GetControllerInfo(p->GetControllerID()) : nullptr;
      // A missing controller counts as off screen, the same as too many lost pointer packets in a
      // row.
      const bool onScreen = controller != nullptr && controller->ConsecutiveLostDpdPackets < kLostPacketsOffScreen;
      Qmhud* hud = Qmhud::GetSingletonPtr();
      if (hud != nullptr) hud->ShowOnScreenReticule(onScreen);
      // The sound plays on a change of state, which also starts the movement cap, so the pip
      // glides to its new place and doesn't jump.
      if (onScreen != lastDpdOnScreen) {
        mLastStateChange = GameSeconds();
        p->PlaySound(onScreen ? "sx_wii_targeting_onscreen.emx" : "sx_wii_targeting_offscreen.emx");
        lastDpdOnScreen = onScreen;
      }
      float px = 0.0f, py = 0.0f;
      if (onScreen) {
        p->GetStickDir(ControllerManager::STICK_POINTER, px, py, true, false, -1.0f, -1.0f, -1.0f);
        // Filters out a shaking hand. The comparison is with the last position accepted, not with
        // the last frame, so slow drift still adds up: from 100, a reading of 125 is ignored and
        // 131 is accepted.
        const bool moved =
            std::fabs(px - lastDpdX) > MIN_DISTANCE_TO_MOVE || std::fabs(py - lastDpdY) > MIN_DISTANCE_TO_MOVE;
        if (moved) {
          mJustEnteredTargetingMode = false;
          // A moving pointer steers the pip and ends the just-entered phase. A still pointer in
          // that phase places the pip but isn't counted as user input. Otherwise the delta stays
          // zero and gravity can act.
          use = true;
        } else if (mJustEnteredTargetingMode) {
          use = true;
          pointerInput = false;
        }
      } else {
        pointerInput = false;
        if (NPC* npc = AsNPC(p->m_EOITarget)) {
          ZwV3d lumbar = npc->GetPosition(), neck = npc->GetPosition();
          npc->GetWorldBonePos(lumbar, npc->m_lumbarBoneInfo);
          npc->GetWorldBonePos(neck, npc->m_neckBoneInfo);
          // With the pointer off screen, the pip heads for the point halfway between the lumbar
          // and neck bones.
          ZwV3d middle = Scale(Add(lumbar, neck), 0.5f);
          ZwV2d o{0.0f, 0.0f};
          WorldToCameraOrientedOffsetRelativeToCurrentBone(middle, o);
          float cx = 0.0f, cy = 0.0f;
          PipPositionAsSteered(cx, cy);
          deltaX = -o.x - cx;
          deltaY = o.y - cy;
        }
      }
      if (use) {
        float tx = 0.0f, ty = 0.0f;
        info.ConvertNormalizedToPipPosition(px / 1000.0f, -py / 1000.0f, tx, ty);
        // During the just-entered phase the pointer hasn't passed the threshold yet, so the
        // reference position is left as it was until a real movement replaces it.
        if (!mJustEnteredTargetingMode) {
          lastDpdX = px;
          lastDpdY = py;
        }
        // The pip's offset is relative to its current bone. When the pip index changes, the old
        // and new offsets don't compare, so this update yields no movement and just records the
        // new index.
        if (lastPipIndex == info.m_pipIndex) {
          float cx = 0.0f, cy = 0.0f;
          PipPositionAsSteered(cx, cy);
          deltaX = tx - cx;
          deltaY = ty - cy;
        } else {
          deltaX = deltaY = 0.0f;
          lastPipIndex = info.m_pipIndex;
        }
      }
      // The counterpart of PipPositionAsSteered. With inversion off, a pip at 3 reads as -3; for a
      // pointer place of 5 the delta is 8, negated to -8, and the pip lands on -5, which reads as
      // 5.
      if (!CollisionCamera::m_InvertYawStickInterpretation) deltaX = -deltaX;
      if (!CollisionCamera::m_InvertPitchStickInterpretation) deltaY = -deltaY;
      // For a while after a lock starts or the pointer enters or leaves the screen, the pip moves
      // a limited distance per frame. Scaling both parts keeps the direction: with a limit of 5,
      // (6, 8) becomes (3, 4). A lock just entered with the pointer off screen is exempt, so the
      // pip can go straight to the body.
      if (GameSeconds() - mLastStateChange < TimeToImposeMaximumMovementAfterStateChange &&
          !(mJustEnteredTargetingMode && !onScreen)) {
        const float len2 = deltaX * deltaX + deltaY * deltaY;
        const float limit = MaximumMovementPerFrame;
        if (len2 > limit * limit) {
          const float k = limit / std::sqrt(len2);
          deltaX *= k;
          deltaY *= k;
        }
      }
      ApplyPipDelta(deltaX, deltaY, gun, true, pointerInput);
    }
    // Comparing with exactly zero works because the gravity step in ApplyPipDelta ends by writing
    // an exact zero.
    onPoint = info.m_pipIndex < TargetingInfo::kNoPip && info.m_pipOffsetHorizontal == 0.0f &&
              info.m_pipOffsetVertical == 0.0f;
    const std::uint32_t boneType = info.GetPipBoneType();
    if (onPoint && boneType != 0) {
      // True on the update in which the pip arrives. At rest, the gravity step stores equal old
      // and new offsets, so the message isn't repeated.
      if (info.m_pipOffsetHorizontal != info.m_pipOffsetHorizontalPrev ||
          info.m_pipOffsetVertical != info.m_pipOffsetVerticalPrev)
        p->SendTutorialMsgCallback(TUTORIALMSGTYPE_PRESSURE_POINT_TARGETED, boneType);
      const std::uint32_t start = GetPlayerItemUseStartTime();
      // The start time of an item use serves as its identity: one use reports a pressure point
      // shot once, however many updates it lasts. Zero means there is no use to report.
      if (p->GetBehaviorFlag(kBehaviorUsing) && start != 0 && start != m_pressureShotTutorialMessageTime) {
        m_pressureShotTutorialMessageTime = start;
        p->SendTutorialMsgCallback(TUTORIALMSGTYPE_PRESSURE_POINT_SHOT, boneType);
      }
    }
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->SetPressurePointState(onPoint);
  // Logged on a change of index, flags or on-point state, so a pip at rest doesn't fill the log.
  if (PlayerAimLog::IsOn() && (info.m_pipIndex != m_loggedPipIndex || info.m_pipFlags != m_loggedPipFlags ||
                               onPoint != m_loggedOnPoint)) {
    m_loggedPipIndex = info.m_pipIndex;
    m_loggedPipFlags = info.m_pipFlags;
    m_loggedOnPoint = onPoint;
    PlayerAimLog::Print("Aim: pip index %u flags 0x%X%s at %u ms\n", info.m_pipIndex, info.m_pipFlags,
                        onPoint ? " on the point" : "", Now());
  }
}

// Gives the offset of a world position from the pip's current bone, as seen from the camera and
// measured at the bone's depth.
void PlayerTargetingSM::WorldToCameraOrientedOffsetRelativeToCurrentBone(ZwV3d& worldPosition,
                                                                         ZwV2d& outRelativeCoordinates) {
  // Starting from the position itself means the result is (0, 0) if the bone lookup leaves b
  // untouched.
  ZwV3d b = worldPosition;
  m_TargetingInfo.GetCurrentBoneWorldPosition(b);
  ZwMatrix view;
  ZwMatrixInvert(&view, &PXD::MainLoop::Render::lastFrameScreenToWorld);
  ZwV3d pp{0.0f, 0.0f, 0.0f}, q{0.0f, 0.0f, 0.0f};
  ZwV3dTransformPoint(&pp, &worldPosition, &view);
  ZwV3dTransformPoint(&q, &b, &view);
  const float len = std::sqrt(Dot(pp, pp));
  if (len > 0.0f) pp = Scale(pp, 1.0f / len);
  // Slides the point along its line of sight to the bone's depth, so both lie in one plane facing
  // the camera. A point at (1, 0, 10) and a bone at (0, 0, 5) in camera space give (0.5, 0, 5), an
  // offset of 0.5. A depth near zero is left unscaled to avoid the division.
  if (std::fabs(pp.z) > kEpsilon) pp = Scale(pp, q.z / pp.z);
  outRelativeCoordinates.x = pp.x - q.x;
  outRelativeCoordinates.y = pp.y - q.y;
}

// ---- Free aim -------------------------------------------------------------

void PlayerTargetingSM::CalculateFreeAimStart(ZwV3d& freeAimStart, const ZwV3d& eyePosition, const ZwV3d& eyeFwd,
                                              const Player* player) {
  ZwV3d s = eyePosition;
  if (player != nullptr) player->GetWorldBonePos(s, player->m_rightShoulderInfo);
  // Projects the right shoulder onto the view line, assuming eyeFwd has unit length. A shoulder
  // 2.5 ahead of the eye and 0.4 to the side gives a start 2.5 ahead on the line; one behind the
  // eye is clamped to the eye itself.
  const float k = std::max(0.0f, Dot(eyeFwd, Sub(s, eyePosition)));
  freeAimStart = Add(eyePosition, Scale(eyeFwd, k));
}

void PlayerTargetingSM::CalculateFreeAimEnd(ZwV3d& freeAimEnd, const ZwV3d& freeAimStart, const ZwV3d& eyeFwd,
                                            const Player* player) {
  float length = kFreeAimLength;
  // The throw length applies with a throwable item drawn or with a disposable attack item in hand.
  if (player != nullptr &&
      ((player->GetActiveThrowableItem() != nullptr && player->GetBehaviorFlag(kBehaviorDrawn)) ||
       player->m_pDisposableAttackItem.Get() != nullptr))
    length = kFreeAimThrowLength;
  freeAimEnd = Add(freeAimStart, Scale(eyeFwd, length));
}

// Yields the first thing on the ray, or its far end when nothing is hit or there is no physics
// world. It also updates the player's m_pFreeAimTarget, despite the const pointer.
void PlayerTargetingSM::CalculateFreeAimHit(ZwV3d& freeAimHit, const ZwV3d& freeAimEnd, const ZwV3d& freeAimStart,
                                            const Player* player) {
  freeAimHit = freeAimEnd;
  Framework::Entity* hitEntity = nullptr;
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  if (physics != nullptr && physics->mp_World != nullptr) {
    // The player's own id is excluded, or the ray could stop at the player's body, which can stand
    // between the camera and the target.
    unsigned int exclude = player != nullptr ? const_cast<Player*>(player)->GetUID() : 0;
    Havok::FilteredWorldRayCastInput input(freeAimStart, freeAimEnd, kFreeAimLayerMask, kFreeAimMaterialMask,
                                           player != nullptr ? &exclude : nullptr, player != nullptr ? 1 : 0);
    hkWorldRayCastOutput output;
    physics->mp_World->castRay(input, output);
    if (output.hasHit()) {
      const float f = output.m_hitFraction;
      // The hit fraction runs from 0 at the start to 1 at the end, so 0.4 on a ray 50 long is a
      // hit at 20.
      freeAimHit = Add(freeAimStart, Scale(Sub(freeAimEnd, freeAimStart), f));
      hitEntity = Havok::GetEntity(output.m_rootCollidable);
    }
  }
  if (player == nullptr) return;
  auto* p = const_cast<Player*>(player);
  // Outside free aim the target is cleared, so one from an earlier cast doesn't linger.
  p->m_pFreeAimTarget = p->GetBehaviorFlag(kBehaviorFreeAim) ? hitEntity : nullptr;
}

// Casts from last frame's camera position. The start computed near the shoulder just sets where
// the aiming length is measured from. If the cursor coincides with the camera, the direction stays
// zero and the end equals that start.
void PlayerTargetingSM::PerformFreeAimCast(const ZwV3d& targetPosition, const ZwV3d& eyePosition,
                                           const ZwV3d& eyeFwd, const Player* player, ZwV3d& outTargetPosition) {
  ZwV3d start{0.0f, 0.0f, 0.0f};
  CalculateFreeAimStart(start, eyePosition, eyeFwd, player);
  const ZwV3d c = PXD::MainLoop::Render::lastFrameScreenToWorld.pos;
  ZwV3d dir = Sub(targetPosition, c);
  const float len = std::sqrt(Dot(dir, dir));
  if (len > 0.0f) dir = Scale(dir, 1.0f / len);
  ZwV3d end{0.0f, 0.0f, 0.0f};
  CalculateFreeAimEnd(end, start, dir, player);
  CalculateFreeAimHit(outTargetPosition, end, c, player);
}

// ---- Strafing -------------------------------------------------------------

float PlayerTargetingSM::GetRangedAnimSpeed(const Framework::Entity* target) const {
  if (target == nullptr || m_pPlayer == nullptr) return 1.0f;
  const Player& p = *m_pPlayer;
  const ZwV3d d = Sub(p.GetPosition(), target->GetPosition());
  const float dist = std::sqrt(Dot(d, d));
  const float min = p.m_strafeCloseRangeMin, max = p.m_strafeCloseRangeMax, rate = p.m_strafeCloseRangeRate;
  if (dist <= min) return rate;
  if (dist < max) return rate + (1.0f - rate) * (dist - min) / (max - min);
  return 1.0f;
}

// Either strafes, around the target when facing it or freely in free aim, or, when strafing is
// ruled out, just turns the player on the spot towards the target.
void PlayerTargetingSM::ProcessStrafeMovement(float frameTime) {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  const bool locked = HasTarget() && TestPlayerFlag(PlayerFlags::TargetLockedOn);
  const bool facing = locked && TestPlayerFlag(kFlagHeadTracking) && m_pF2FInfo != nullptr &&
                      (m_pF2FInfo->m_enabledBehaviors & kF2FFacing) != 0;
  Framework::Entity* target = m_TargetingInfo.m_pTarget.Get();
  if ((facing || p.GetBehaviorFlag(kBehaviorFreeAim)) && !p.GetBehaviorFlag(kBehaviorWallCover) &&
      !TestPlayerFlag(kFlagNoStrafe)) {
    m_StrafeMovement.m_pTarget = facing ? target : nullptr;
    m_StrafeMovement.m_Player = &p;
    PlayerStrafeMovement::Output out;
    m_StrafeMovement.Update(PlayerMovement::Input{frameTime}, out);
    m_StrafeMovement.m_enableTurning = true;
    const float rate = GetRangedAnimSpeed(facing ? target : nullptr) * p.m_playerSettings.m_strafeCrouchwalkAnimationTuner;
    UpdateStrafeAnim(out.m_direction, rate);
    p.m_strafeDir = out.m_direction;
    return;
  }
  p.m_strafeDir = PlayerStrafeMovement::DIR_NONE;
  if ((locked || p.GetBehaviorFlag(kBehaviorFreeAim)) && TestPlayerFlag(kFlagTurnToTarget)) {
    // Zero leaves the turn direction open. In a cover corner where the player faces along or away
    // from the wall, the turn is forced to the side the player faces, -1 for left and 1 for right.
    int forced = 0;
    if (p.GetBehaviorFlag(kBehaviorCorner) && m_pActionableInfo != nullptr) {
      const ZwMatrix* frame = p.GetMatrix();
      const ZwV3d fwd = frame != nullptr ? frame->at : ZwV3d{0.0f, 0.0f, 1.0f};
      if (Dot(m_pActionableInfo->m_cachedWallCoverStartData.m_contactNormal, fwd) >= 0.0f)
        forced = p.GetBehaviorFlag(kBehaviorFacingLeft) ? -1 : 1;
    }
    m_StrafeMovement.m_pTarget = locked ? target : nullptr;
    m_StrafeMovement.TurntableToTarget(frameTime, forced);
  }
}

// Out-of-range input is replaced, not rejected: an unknown table becomes kEmptyHanded and an
// unknown direction becomes 0, so the lookup stays within the array.
std::uint32_t PlayerTargetingSM::StrafeClip(int table, bool crouched, int dir) {
  if (table < 0 || table > kMelee2H) table = kEmptyHanded;
  if (dir < 0 || dir > 4) dir = 0;
  return g_strafeAnimNames[table][crouched ? 1 : 0][dir];
}

// Picks one clip from weapon, stance and direction, lets the use-start and use-end poses override
// it, and plays it. The pose flags carry the sequence from one update to the next.
void PlayerTargetingSM::UpdateStrafeAnim(PlayerStrafeMovement::Direction eDir, float rate) {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  const int dir = eDir >= 0 && eDir <= 4 ? eDir : 0;
  bool crouched = p.GetBehaviorFlag(kBehaviorCrouched);
  const bool none = dir == PlayerStrafeMovement::DIR_NONE;
  const bool useIdle = crouched && none && p.GetBehaviorFlag(kBehaviorUsing);
  // Moving while using or reloading takes the standing row even when crouched. useIdle is computed
  // above from the real stance, so it isn't affected.
  if (crouched && !none && (p.GetBehaviorFlag(kBehaviorUsing) || p.GetBehaviorFlag(kBehaviorReloading))) crouched = false;
  // The poses survive just while the player crouches still and isn't changing or reloading the
  // weapon.
  if (!crouched || !none || p.GetBehaviorFlag(kBehaviorRevealing) || p.GetBehaviorFlag(kBehaviorConcealing) ||
      p.GetBehaviorFlag(kBehaviorSwitching) || p.GetBehaviorFlag(kBehaviorReloading)) {
    p.SetBehaviorFlag(kBehaviorUseEndPose, false);
    p.SetBehaviorFlag(kBehaviorUseStartPose, false);
  }
  std::uint32_t clip = 0;
  if (const Gun* gun = GetPlayerActiveDrawnGun()) {
    const int type = gun->GetGunAnimType();
    const bool twoHanded = type == 2 || type == 3;
    if (twoHanded) {
      clip = useIdle ? kClipIdle2H : StrafeClip(kFirearm2H, crouched, dir);
    } else if (!crouched && p.GetBehaviorFlag(kBehaviorMuzzleBlocked)) {
      clip = useIdle ? kClipIdle1H : StrafeClip(kFirearmTight1H, false, dir);
    } else {
      clip = useIdle ? kClipIdle1H : StrafeClip(kFirearm1H, crouched, dir);
    }
    bool ended = false;
    if (p.GetBehaviorFlag(kBehaviorUseStartPose) && !p.GetBehaviorFlag(kBehaviorUseEndPose)) {
      // Checking that a start clip is the one playing matters, because IsAnimDone alone could be
      // reporting an earlier clip. Until it is done, the start clip replaces the one chosen above.
      const bool playing = p.IsPlayingAnim(static_cast<int>(kClipUseStart2H)) ||
                           p.IsPlayingAnim(static_cast<int>(kClipUseStart1H));
      if (playing && p.IsAnimDone()) {
        p.SetBehaviorFlag(kBehaviorUseStartPose, false);
      } else {
        clip = twoHanded ? kClipUseStart2H : kClipUseStart1H;
      }
    }
    // The end pose waits until the use itself is over, then plays its clip to the end before the
    // flag is cleared.
    if (p.GetBehaviorFlag(kBehaviorUseEndPose) && !p.GetBehaviorFlag(kBehaviorUsing)) {
      const bool playing =
          p.IsPlayingAnim(static_cast<int>(kClipUseEnd2H)) || p.IsPlayingAnim(static_cast<int>(kClipUseEnd1H));
      if (playing && p.IsAnimDone()) {
        p.SetBehaviorFlag(kBehaviorUseEndPose, false);
        ended = true;
      } else if (twoHanded) {
        clip = kClipUseEnd2H;
      } else if (type == 1) {
        clip = kClipUseEnd1H;
      }
    }
    bool usePlaying = false;
    for (std::uint32_t use : kUseClips) usePlaying = usePlaying || p.IsPlayingSecondaryAnim(static_cast<int>(use), 0);
    // Prepares the end pose while a use clip is still running, which also stops the start pose
    // block above from acting. When standing or moving, the next update clears the flag again, so
    // the end pose follows a use made crouched and still.
    if (usePlaying && !ended && p.GetBehaviorFlag(kBehaviorUsing)) p.SetBehaviorFlag(kBehaviorUseEndPose, true);
  } else {
    const int combat = GetPlayerActiveCombatAnimType();
    clip = StrafeClip(combat == 4 ? kMelee2H : combat == 3 ? kMelee1H : kEmptyHanded, crouched, dir);
  }
  const auto current = static_cast<std::uint32_t>(p.GetCurrentState());
  // A new main clip during a use restarts the secondary animation as well. Moves between two clips
  // of kNoResetClips are left out, so passing between the idle and use poses doesn't cut a running
  // use short.
  if (clip != current && !(InNoResetList(clip) && InNoResetList(current)) && p.GetBehaviorFlag(kBehaviorUsing) &&
      !p.IsPlayingAnim(static_cast<int>(clip)))
    ForceResetSecondaryAnimation(0);
  PlayAnim(static_cast<int>(clip), true, false, false, rate);
}

}  // namespace TULM::Modules

// The item use machines: the pacing of the active item's use, the throw
// and the disposable object taken up as a weapon.
#include "modules/player/player_use_item_sm.h"
#include "modules/player/player_aim_log.h"

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/destructible/destructible.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/weapons/throwable_attack.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// Runs three machines: firing the active item, throwing an item, and taking up a disposable object
// as a weapon. Their tables send numbered messages on entering certain states; HandleStateMessage
// does the work for these and CheckTransition decides when to move on. The numbers from 15 and
// from 39 are reused, with a different meaning in each machine. The machines share the player's
// flags and secondary animation layer 0, and their destructors take back flags they hold, since a
// parent may end them in any state. Several waits have a time limit or accept a missing clip, so
// that an absent animation does not stall them.
constexpr int kBehaviorUsePending = 0;
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorDrawn = 9;
constexpr int kBehaviorCorner = 17;
constexpr int kBehaviorConcealing = 28;
constexpr int kBehaviorSwitching = 29;
constexpr int kBehaviorUsing = 30;
constexpr int kBehaviorReloading = 31;
constexpr int kBehaviorMuzzleBlocked = 54;
constexpr int kBehaviorFreeAim = 55;
constexpr int kBehaviorUseEndPose = 61;
constexpr int kBehaviorUseStartPose = 62;

// These are player flags, numbered apart from the behaviour flags above. Flags 51 and 52 belong to
// the disposable machine; CheckUseDisposableItemInitiated refuses to start while 52 is set.
constexpr int kPlayerFlagAimState = 3;
constexpr int kPlayerFlagThrowing = 36;
constexpr int kPlayerFlagHoldingDisposable = 51;
constexpr int kPlayerFlagPickingUp = 52;
constexpr std::uint32_t kF2FItemUse = 0x04;
constexpr std::uint32_t kF2FAiming = 0x80;

constexpr int kEventUseItem = 69;
constexpr int kEventThrowMaintain = 88;
constexpr int kEventThrowFinish = 89;

// This delay is in milliseconds of simulation time, while the two extra intervals below are in
// seconds and are scaled by 1000 in UseRateSatisfied.
constexpr std::uint32_t kFirstUseDelay = 150;
constexpr std::uint8_t kOneHanded = 1;
constexpr std::uint8_t kTwoHanded = 2;
constexpr float kCornerExtraInterval = 0.5f;
constexpr float kCrouchedExtraInterval = 0.25f;

// Shooting clips by strafe direction.
constexpr std::uint32_t g_shootPistolStrafeAnimNames[5] = {0xFFB119F1, 0xFAB59E23, 0xA2EC74A0, 0x5B909201,
                                                           0x6CAC7842};
// Used in place of the ordinary pistol row when kBehaviorMuzzleBlocked is set. The rows need five
// entries because ChooseShootAnim indexes them with a strafe direction from 0 to 4.
constexpr std::uint32_t g_shootTightPistolStrafeAnimNames[5] = {0x1B0F4A10, 0x1A53CA42, 0x96F85041, 0x4F9C6DA2,
                                                                0x573884E1};
constexpr std::uint32_t g_shootTommyStrafeAnimNames[5] = {0x46764F03, 0xF4CDBA2A, 0x4AE25A59, 0x038677BA,
                                                          0xA7E900C9};
constexpr std::uint32_t g_shootShotgunStrafeAnimNames[5] = {0xFBC6D1DB, 0xC7EE3952, 0xBF09A531, 0x77ADC292,
                                                            0x886C6BF1};

bool EventHappening(const Player& p, int event) { return p.IsEventHappening(p.GetEventHash(event)); }
// True only when the event has just been triggered, while EventHappening stays true for as long as
// it goes on. Semi-automatic fire uses this one and automatic fire the other.
bool EventTriggered(const Player& p, int event) { return p.IsEventJustTriggered(p.GetEventHash(event)); }

}  // namespace

std::uint32_t CalculateCrouchDelay(const Gun* gun, const Player* player) {
  if (gun == nullptr) return 0;
  // A negative delay counts as zero; cast directly to unsigned it would become a huge wait. A
  // strafing player with a one-handed gun gets 100 ms more, so a delay of 200 gives 300 and a
  // delay of -5 gives 100.
  std::uint32_t delay = gun->m_crouchFireDelay > 0 ? static_cast<std::uint32_t>(gun->m_crouchFireDelay) : 0u;
  if (player != nullptr && player->m_strafeDir != PlayerStrafeMovement::DIR_NONE && gun->m_itemHandUse == kOneHanded)
    delay += 100;
  return delay;
}

// ---- Use item ---------------------------------------------------------

StateMachineSys::StateMachine* S_PlayerUseItemSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerUseItemSM>(tableId, params);
}

std::uint32_t PlayerUseItemSM::CalculateDelayFromEvent(const Player* player, UseItemDelayingEvent event) {
  if (player == nullptr) return 0;
  const Gun* gun = player->GetActiveGun();
  // Without a drawn gun there is nothing to hold back, so the delay is zero. Otherwise uncrouching
  // costs the gun's own crouch delay and any other event the fixed 150 ms.
  if (gun == nullptr || !player->GetBehaviorFlag(kBehaviorDrawn)) return 0;
  return event == USEITEM_DELAYING_EVENT_UNCROUCH ? CalculateCrouchDelay(gun, player) : kFirstUseDelay;
}

bool PlayerUseItemSM::IsAiming(const Player& p) {
  // A locked target counts as aiming only together with the aim-state flag and the aiming
  // behaviour. Free aim is enough alone.
  const bool locked = p.TestPlayerFlag(PlayerFlags::TargetLockedOn) && p.TestPlayerFlag(kPlayerFlagAimState) &&
                      (p.m_F2FInfo.m_enabledBehaviors & kF2FAiming) != 0;
  return locked || p.GetBehaviorFlag(kBehaviorFreeAim);
}

PlayerUseItemSM::PlayerUseItemSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  SetPlayerItemFirstUse(true);
  SetPlayerItemUseStartTime(0);
  // The earliest time of the first shot starts at now and only moves later. Crouched aiming adds
  // the crouch delay; the corner delay applies only if that case did not.
  m_timeToBeginFirstUse = Time::g_simTimeElapsedMSec;
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  const Gun* gun = GetPlayerActiveGun();
  if (gun != nullptr) {
    if (p.GetBehaviorFlag(kBehaviorCrouched) && IsAiming(p)) {
      m_timeToBeginFirstUse += CalculateCrouchDelay(gun, &p);
    } else if (p.GetBehaviorFlag(kBehaviorCorner)) {
      m_timeToBeginFirstUse += kCornerDelay;
    }
  }
  // A delay left by an earlier event is an absolute time, and the later of the two wins. With now
  // at 10000, a crouch delay of 300 and a stored time of 10400, firing waits until 10400. It is
  // then reset to zero so that the next use does not inherit it.
  if (GetPlayerItemUseDelayTime() > m_timeToBeginFirstUse) m_timeToBeginFirstUse = GetPlayerItemUseDelayTime();
  SetPlayerItemUseDelayTime(0);
  p.SetBehaviorFlag(kBehaviorUsing, true);
  p.SetBehaviorFlag(kBehaviorUseEndPose, false);
  p.SetBehaviorFlag(kBehaviorUseStartPose, true);
}

// Runs however the machine ends, including when the upper body drops it halfway through a use, so
// the using and pending flags cannot outlast it. The end-pose flag is left as it is.
PlayerUseItemSM::~PlayerUseItemSM() {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorUsing, false);
  m_pPlayer->SetBehaviorFlag(kBehaviorUsePending, false);
  m_pPlayer->SetBehaviorFlag(kBehaviorUseStartPose, false);
}

void PlayerUseItemSM::BuildStateMachine() {
  constexpr const char* kTable = "playerUseItemStateTable";
  if (StateTableBuiltOrNoManager(kTable)) return;
  Framework::SMBuilder b(kTable, Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* delay = b.AddState("useItemDelay", -1);
  Framework::SMBuilderState* use = b.AddState("useItem", -1);
  Framework::SMBuilderState* exit = b.AddState("exit", -1);
  if (delay == nullptr || use == nullptr || exit == nullptr) return;
  delay->AddTransition("useItem", 17);
  use->AddEnterMessage(39);
  use->AddTransition("exit", 15);
  // A transition from the state to itself: repeated fire enters "useItem" again, and its enter
  // message 39 calls Use for the next shot.
  use->AddTransition("useItem", 16);
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerUseItemSM_FactoryFn, "PlayerUseItemSM");
}

bool PlayerUseItemSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                         const StateMessageData* data) {
  if (messageId != 39) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  // Raised before Use, because Use may fire the item within the same call when the model lacks the
  // clip. Items that are not guns never raise it here.
  if (m_pPlayer != nullptr && GetPlayerActiveGun() != nullptr) m_pPlayer->SetBehaviorFlag(kBehaviorUsePending, true);
  Use(Time::g_simTimeElapsedMSec);
  return true;
}

bool PlayerUseItemSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                      const TransitionData* data) {
  switch (transitionId) {
    case 15:
      return DoneUsing(Time::g_simTimeElapsedMSec);
    case 16:
      return ShouldUseAgain(Time::g_simTimeElapsedMSec);
    case 17:
      return ReadyToBeginUse();
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

PlayerUseItemSM::ShootAnim PlayerUseItemSM::ChooseShootAnim(const Player& p, int t) {
  const bool aiming = IsAiming(p);
  // A direction outside 0 to 4 falls back to 0, which keeps the table lookups in range.
  const int dir = p.m_strafeDir >= 0 && p.m_strafeDir <= 4 ? p.m_strafeDir : 0;
  // The crouched, moving or not aiming row, also standing when neither
  // aiming nor at a corner.
  const ShootAnim moving = t == 2   ? ShootAnim{0x41C9DF40, -1, false}
                           : t == 3 ? ShootAnim{0xFEC88A18, -1, true}
                                    : ShootAnim{0x29BAFC2E, -1, true};
  if (p.GetBehaviorFlag(kBehaviorCrouched)) {
    // The still crouch clips need both aiming and no strafing. Crouched and strafing gives the
    // moving row even while aiming.
    if (aiming && dir == PlayerStrafeMovement::DIR_NONE) {
      return {t == 2 ? 0x07CE0253u : t == 3 ? 0x1652518Cu : 0x77C66174u, -1, false};
    }
    return moving;
  }
  if (!aiming && !p.GetBehaviorFlag(kBehaviorCorner)) return moving;
  const int lumbar = static_cast<int>(p.m_lumbarBoneInfo.m_word);
  if (t == 2) return {g_shootTommyStrafeAnimNames[dir], lumbar, false};
  // The shotgun plays on the lumbar bone only while strafing. Standing, aiming and with dir 2 it
  // gets 0xBF09A531 on that bone; with no strafe direction it gets the first entry and bone -1.
  if (t == 3) return {g_shootShotgunStrafeAnimNames[dir], dir == PlayerStrafeMovement::DIR_NONE ? -1 : lumbar, false};
  const bool tight = p.GetBehaviorFlag(kBehaviorMuzzleBlocked);
  return {tight ? g_shootTightPistolStrafeAnimNames[dir] : g_shootPistolStrafeAnimNames[dir], lumbar, false};
}

void PlayerUseItemSM::Use(unsigned int time) {
  // Stamped before the early return, so ShouldUseAgain sees the time of this message even when
  // there is no gun to animate.
  m_timeOfUseMessage = time;
  const Gun* gun = GetPlayerActiveGun();
  if (gun == nullptr || m_pPlayer == nullptr) return;
  const ShootAnim anim = ChooseShootAnim(*m_pPlayer, gun->GetGunAnimType());
  const int clip = static_cast<int>(anim.clip);
  PlaySecondaryAnim(clip, 0, anim.bone, true, false, true, anim.fourth, 1.0f);
  // The shot comes from the clip's "item use" event: a model without the
  // clip fires at once, and its layer is left free for the next use.
  Framework::Animated* animated = GetAnimated();
  // Checked after the play request, since only then does the layer show whether the model has the
  // clip. If it does, the shot is left to the clip's event; firing here as well would shoot twice.
  if (animated != nullptr && !animated->IsPlayingSecondaryAnim(clip, 0)) {
    ForceResetSecondaryAnimation(0);
    m_pPlayer->UseActiveItem();
  }
}

bool PlayerUseItemSM::UseRateSatisfied(unsigned int time, float rate) const {
  // Unsigned subtraction gives the right span even if the millisecond counter wraps between the
  // two times. A rate of 0.25 needs 250 ms. The constructor sets the start time to 0, so before a
  // use is recorded the span is the whole simulation time.
  const std::uint32_t elapsed = time - GetPlayerItemUseStartTime();
  return static_cast<float>(elapsed) >= 1000.0f * rate;
}

// Decides when the use state may end. Items other than firearms end at once; a gun must let its
// interval pass, and an automatic one must also have lost its trigger or its ammunition.
bool PlayerUseItemSM::DoneUsing(unsigned int time) const {
  if (m_pPlayer == nullptr) return true;
  const Player& p = *m_pPlayer;
  const Item* item = GetPlayerActiveItem();
  if (item != nullptr && item->m_itemCategory != Item::kCategoryFirearm) return true;
  const Gun* gun = GetPlayerActiveGun();
  const bool firstUse = GetPlayerItemFirstUse();
  if (gun != nullptr) {
    float interval = gun->GetFiringRate();
    if (gun->HasAmmoInClip()) {
      // The extra time applies only with rounds in the clip, and a player both crouched and at a
      // corner gets the corner value alone. A rate of 0.3 s becomes 0.8 s at a corner, or 0.55 s
      // crouched with a semi-automatic.
      if (p.GetBehaviorFlag(kBehaviorCorner) && !p.GetBehaviorFlag(kBehaviorConcealing) &&
          !p.GetBehaviorFlag(kBehaviorReloading)) {
        interval += kCornerExtraInterval;
      } else if (p.GetBehaviorFlag(kBehaviorCrouched) && !gun->IsAutomatic()) {
        interval += kCrouchedExtraInterval;
      }
    }
    // During the first use the shooting clip must finish too, however fast the gun is; later uses
    // depend on the interval alone.
    const bool waitForClip = firstUse && !SecondaryAnimDone(0);
    if (!waitForClip && UseRateSatisfied(time, interval)) {
      if (!gun->IsAutomatic()) return true;
      return !EventHappening(p, kEventUseItem) || !gun->HasAmmoInClip();
    }
  }
  // Time limit for a first use whose clip never reports its end. It does not apply to later uses.
  return firstUse && GetTimeInCurrentState() > kFallBackTime;
}

bool PlayerUseItemSM::ShouldUseAgain(unsigned int time) const {
  // Use stamped this time on entry, so the comparison stops a second use within the same
  // simulation step.
  if (m_pPlayer == nullptr || m_timeOfUseMessage == time) return false;
  const Player& p = *m_pPlayer;
  const bool firstUse = GetPlayerItemFirstUse();
  // The first use is still marked as such but its layer is idle, meaning no clip is running that
  // could deliver the shot, so the use is tried again.
  if (firstUse && !IsPlayingSecondaryAnim(0)) return true;
  const Item* item = GetPlayerActiveItem();
  if (item != nullptr && item->m_itemCategory != Item::kCategoryFirearm) return true;
  if (firstUse) return false;
  const Gun* gun = GetPlayerActiveGun();
  // Compares with the plain firing rate, without the extra time DoneUsing adds. At a corner with a
  // rate of 0.3 s, a new press is taken from 300 ms on while the state lasts until 800 ms, and
  // that gap is what lets the player fire again without leaving cover.
  if (gun == nullptr || !UseRateSatisfied(time, gun->GetFiringRate())) return false;
  if (gun->IsAutomatic()) return EventHappening(p, kEventUseItem);
  // Standing in the open, a semi-automatic never repeats here; it ends through DoneUsing and the
  // next press starts a new use from the upper body's idle state.
  return EventTriggered(p, kEventUseItem) &&
         (p.GetBehaviorFlag(kBehaviorCrouched) || p.GetBehaviorFlag(kBehaviorCorner));
}

// The first shot waits for its start time, for the player to face the target and for layer 0 to be
// free.
bool PlayerUseItemSM::ReadyToBeginUse() const {
  const bool facing =
      m_pLogicalInfo != nullptr && (m_pLogicalInfo->m_EnabledBehaviors & PlayerLogicalInfo::kBehaviorFacingTarget) != 0;
  const bool ready = Time::g_simTimeElapsedMSec >= m_timeToBeginFirstUse && facing;
  if (ready) {
    const Item* drawn = GetPlayerActiveDrawnItem();
    const bool twoHanded = drawn != nullptr && drawn->m_itemHandUse == kTwoHanded;
    // A finished clip still occupying the layer is accepted for two-handed items only; others wait
    // until the layer is empty.
    if (!IsPlayingSecondaryAnim(0) || (SecondaryAnimDone(0) && twoHanded)) return true;
  }
  // After kFallBackTime the use begins even if the player does not face the target or the layer is
  // still busy.
  return GetTimeInCurrentState() > kFallBackTime;
}

// ---- Throw ------------------------------------------------------------

StateMachineSys::StateMachine* S_PlayerThrowItemSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerThrowItemSM>(tableId, params);
}

PlayerThrowItemSM::PlayerThrowItemSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  SetPlayerFlag(kPlayerFlagThrowing);
  if (m_pUpperBodyInfo != nullptr) {
    // The masks are saved before anything is switched off, because the destructor restores from
    // these copies. Switching and revealing stay off during the throw, so the item in the hand is
    // not exchanged halfway.
    m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
    m_pUpperBodyInfo->Disable(PlayerUpperBodyInfo::kSwitchItem | PlayerUpperBodyInfo::kRevealItem);
  }
  if (m_pLogicalInfo != nullptr) {
    m_storedLogicalBehaviors = m_pLogicalInfo->m_EnabledBehaviors;
    m_pLogicalInfo->m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorCrouch;
  }
}

PlayerThrowItemSM::~PlayerThrowItemSM() {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->IgnoreMinorVariants(0);
  if (m_pUpperBodyInfo != nullptr) m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
  // Merges the saved bits in rather than assigning them, so behaviours that were enabled during
  // the throw stay enabled.
  if (m_pLogicalInfo != nullptr) m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalBehaviors;
  ClearPlayerFlag(kPlayerFlagThrowing);
}

void PlayerThrowItemSM::BuildStateMachine() {
  constexpr const char* kTable = "playerThrowItemStateTable";
  if (StateTableBuiltOrNoManager(kTable)) return;
  using Framework::SMBuilderState;
  Framework::SMBuilder b(kTable, Common::DefaultIAllocator::GetSingletonPtr());
  SMBuilderState* start = b.AddState("throwStart", -1);
  SMBuilderState* hold = b.AddState("throwHold", -1);
  SMBuilderState* delay = b.AddState("throwDelay", -1);
  SMBuilderState* finish = b.AddState("throwFinish", -1);
  SMBuilderState* terminate = b.AddState("terminate", -1);
  for (SMBuilderState* s : {start, hold, delay, finish, terminate})
    if (s == nullptr) return;
  // The wind-up leads to the hold when its clip ends, or straight to the delay if the throw is
  // released early. Both also terminate through test 17 when there is nothing left to throw.
  start->AddEnterAnim(static_cast<int>(kClipWindUp), true);
  start->AddIntEnterMessage(kMsgIgnoreMinorVariants, 1, 4);
  start->AddTransition("throwHold", kTestAnimDone);
  start->AddTransition("throwDelay", 16);
  start->AddTransition("terminate", 17);
  hold->AddEnterAnim(static_cast<int>(kClipHold), true);
  hold->AddTransition("throwDelay", 16);
  hold->AddTransition("terminate", 17);
  // Only the hold can be cancelled by letting go of the maintain event; during the wind-up test 15
  // is not asked.
  hold->AddTransition("terminate", 15);
  delay->AddTransition("throwFinish", 18);
  finish->AddEnterMessage(39);
  finish->AddIntExitMessage(kMsgIgnoreMinorVariants, 1, 4);
  finish->AddTransition("terminate", kTestAnimDone);
  terminate->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerThrowItemSM_FactoryFn, "PlayerThrowItemSM");
}

bool PlayerThrowItemSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                           std::uint32_t messageId, const StateMessageData* data) {
  if (messageId != 39) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  // The throw clip is started by the message, not as an enter animation like the other two,
  // because its speed comes from the player's settings and its presence has to be checked straight
  // afterwards.
  PlayAnim(static_cast<int>(kClipThrow), true, true, false, m_pPlayer->m_playerSettings.m_attackAnimationTuner);
  // The item leaves the hand on the clip's "item throw" event: a model
  // without the clip throws at once (it would never send the event, and the
  // item would stay in the hand).
  if (!m_pPlayer->IsPlayingAnim(static_cast<int>(kClipThrow))) m_pPlayer->ThrowActiveItem();
  return true;
}

bool PlayerThrowItemSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                        const TransitionData* data) {
  // Ids outside 15 to 18 go to the base class, which leaves 18 as the one case for the default
  // branch below. The null check also covers the dereference that follows.
  if (m_pPlayer == nullptr || transitionId < 15 || transitionId > 18)
    return PlayerSM::CheckTransition(context, dt, transitionId, data);
  const Player& p = *m_pPlayer;
  switch (transitionId) {
    case 15:
      return !EventHappening(p, kEventThrowMaintain) && m_automatedThrow == 0;
    case 16:
      // An automated throw needs no release event, but it must first leave state 0, the wind-up,
      // by finishing its clip.
      return EventHappening(p, kEventThrowFinish) || (m_automatedThrow != 0 && GetCurrentStateIndex() != 0);
    case 17: {
      const bool throwable = p.GetActiveThrowableItem() != nullptr && p.GetBehaviorFlag(kBehaviorDrawn);
      // A held disposable object counts as something to throw, even with no throwable item active
      // or drawn.
      return !throwable && p.m_pDisposableAttackItem.Get() == nullptr;
    }
    default: {
      const bool facing = m_pLogicalInfo != nullptr &&
                          (m_pLogicalInfo->m_EnabledBehaviors & PlayerLogicalInfo::kBehaviorFacingTarget) != 0;
      // Waits for the player to turn to the target, but no longer than kFaceTime; after that the
      // throw goes ahead in whatever direction the player faces.
      return facing || GetTimeInCurrentState() > kFaceTime;
    }
  }
}

// ---- Use disposable ---------------------------------------------------

StateMachineSys::StateMachine* S_PlayerUseDisposableItemSM_FactoryFn(std::uint32_t tableId,
                                                                     StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerUseDisposableItemSM>(tableId, params);
}

PlayerUseDisposableItemSM::~PlayerUseDisposableItemSM() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  if (Destructible* object = m_pDisposableItem.Get()) {
    if (!ItemUsed() && !p.TestPlayerFlag(kPlayerFlagHoldingDisposable)) {
      PlayerAimLog::Print("Aim: disposable %08x dropped\n", object->GetUID());
      object->Drop(object->GetPosition());
    }
    m_pDisposableItem = nullptr;
  }
  // Stays below the drop test, which reads this flag to tell whether the object was picked up.
  p.ClearPlayerFlag(kPlayerFlagHoldingDisposable);
  p.ClearPlayerFlag(kPlayerFlagPickingUp);
  p.m_pDisposableAttackItem = nullptr;
  // Zero means no pickup was recorded. The exclusions are reset only if the first slot still holds
  // this object's id, so that an exclusion set for something else is kept.
  if (m_excludedID != 0 && p.m_excludeEntityIds[0] == m_excludedID) {
    m_excludedID = 0;
    p.ResetPairedExclusions();
  }
}

void PlayerUseDisposableItemSM::BuildStateMachine() {
  constexpr const char* kTable = "playerUseDisposableItemStateTable";
  if (StateTableBuiltOrNoManager(kTable)) return;
  using Framework::SMBuilderState;
  Framework::SMBuilder b(kTable, Common::DefaultIAllocator::GetSingletonPtr());
  SMBuilderState* init = b.AddState("init", -1);
  SMBuilderState* conceal = b.AddState("conceal", -1);
  SMBuilderState* pickup = b.AddState("pickup", -1);
  SMBuilderState* idle = b.AddState("idle", -1);
  SMBuilderState* reveal = b.AddState("reveal", -1);
  SMBuilderState* terminate = b.AddState("terminate", -1);
  for (SMBuilderState* s : {init, conceal, pickup, idle, reveal, terminate})
    if (s == nullptr) return;
  init->AddEnterMessage(39);
  init->AddTransition("conceal", 15);
  // With an item drawn this test and test 15 both hold, and the route through "conceal" is listed
  // first. Empty hands go straight to the pickup.
  init->AddTransition("pickup", StateMachineSys::kTestAlways);
  conceal->AddEnterMessage(40);
  conceal->AddChild("playerConcealItemStateTable", true);
  conceal->AddTransition("pickup", 16);
  conceal->AddTransition("pickup", StateMachineSys::kTestNoChildren);
  pickup->AddEnterMessage(41);
  pickup->AddTransition("idle", 17);
  idle->AddEnterMessage(42);
  idle->AddTransition("reveal", 18);
  idle->AddTransition("terminate", 19);
  reveal->AddEnterMessage(43);
  reveal->AddChild("playerRevealItemStateTable", true);
  reveal->AddTransition("terminate", 20);
  reveal->AddTransition("terminate", StateMachineSys::kTestNoChildren);
  terminate->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerUseDisposableItemSM_FactoryFn, "PlayerUseDisposableItemSM");
}

bool PlayerUseDisposableItemSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                                   std::uint32_t messageId, const StateMessageData* data) {
  switch (messageId) {
    case 39:
      InitializeDisposableItem();
      return true;
    case 40:
      // Set only on the way through "conceal", so it records that a weapon was put away and has to
      // come back out. Tests 18 and 19 choose between reveal and terminate by it.
      m_revealWeaponOnTerminate = true;
      return true;
    case 41:
      PickupDisposableItem();
      return true;
    case 42:
      ClearPlayerFlag(kPlayerFlagPickingUp);
      return true;
    case 43:
      if (m_pPlayer != nullptr) m_pPlayer->m_pDisposableAttackItem = nullptr;
      if (Destructible* object = m_pDisposableItem.Get()) {
        if (!ItemUsed()) {
          PlayerAimLog::Print("Aim: disposable %08x dropped\n", object->GetUID());
          object->Drop(object->GetPosition());
        }
      }
      // Cleared after the drop, since ItemUsed reads this pointer and reports an empty one as
      // used.
      m_pDisposableItem = nullptr;
      return true;
    default:
      return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool PlayerUseDisposableItemSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                                const TransitionData* data) {
  if (m_pPlayer == nullptr || transitionId < 15 || transitionId > 20)
    return PlayerSM::CheckTransition(context, dt, transitionId, data);
  const Player& p = *m_pPlayer;
  const bool f2fItemUse = m_pF2FInfo != nullptr && (m_pF2FInfo->m_enabledBehaviors & kF2FItemUse) != 0;
  switch (transitionId) {
    case 15:
      return p.GetBehaviorFlag(kBehaviorDrawn);
    case 16: {
      const bool concealAllowed =
          m_pUpperBodyInfo != nullptr && m_pUpperBodyInfo->AreBehaviorsEnabled(PlayerUpperBodyInfo::kConcealItem);
      // The item is still drawn but concealing is no longer permitted, so the child cannot be
      // relied on to finish; the machine moves on to the pickup instead of waiting.
      return p.GetBehaviorFlag(kBehaviorDrawn) && (!concealAllowed || !f2fItemUse);
    }
    case 17:
      return IsDonePickingUp();
    case 18:
      // Tests 18 and 19 differ only in the reveal mark, so once the object is used up exactly one
      // of them holds.
      return ItemUsed() && m_revealWeaponOnTerminate;
    case 19:
      return ItemUsed() && !m_revealWeaponOnTerminate;
    default: {
      const bool revealAllowed =
          m_pUpperBodyInfo != nullptr && m_pUpperBodyInfo->AreBehaviorsEnabled(PlayerUpperBodyInfo::kRevealItem);
      return revealAllowed && !p.GetBehaviorFlag(kBehaviorSwitching) && f2fItemUse;
    }
  }
}

void PlayerUseDisposableItemSM::InitializeDisposableItem() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  Framework::Base* candidate = p.m_EOITarget;
  // The passive target is tried only when there is no m_EOITarget. If the chosen candidate is not
  // a disposable destructible, the other is not tried; the object comes from the actionable info.
  if (candidate == nullptr) candidate = p.m_pPassiveTarget.Get();
  void* found = nullptr;
  Destructible* object = nullptr;
  // The query has to succeed before the cast, because it is what fills in found. The order of
  // these conditions matters for that reason.
  if (candidate != nullptr && candidate->QueryInterface(Destructible::kClassId, found) &&
      (static_cast<Destructible*>(found)->m_destructibleFlags & Destructible::kFlagDisposable) != 0) {
    object = static_cast<Destructible*>(found);
  } else if (m_pActionableInfo != nullptr) {
    object = m_pActionableInfo->GetActionableDisposableItem();
  }
  m_pDisposableItem = object;
  // Finding nothing is not an error: the table still plays the pickup clip, and then ItemUsed
  // answers true for the empty pointer, so "idle" moves on to reveal or terminate.
  if (object == nullptr) return;
  object->RemoveDestructibleAsTarget();
  p.SetBehaviorFlag(kBehaviorObjectTaken, true);
}

void PlayerUseDisposableItemSM::PickupDisposableItem() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  // Played before the object is checked, so "pickup" takes the same course with or without one.
  // IsDonePickingUp watches this layer to end the state.
  PlaySecondaryAnim(static_cast<int>(kClipPickup), 0, static_cast<int>(p.m_lumbarBoneInfo.m_word), true, false, true,
                    false, p.m_playerSettings.m_shootingAnimationTuner);
  Destructible* object = m_pDisposableItem.Get();
  if (object == nullptr) return;
  SetPlayerFlag(kPlayerFlagHoldingDisposable);
  // From here the rest of the player code sees the object as the weapon in hand: ThrowItem takes
  // it from this pointer, and test 17 of the throw machine accepts it.
  p.m_pDisposableAttackItem = object;
  m_excludedID = object->GetUID();
  PlayerAimLog::Print("Aim: disposable %08x picked up\n", object->GetUID());
}

bool PlayerUseDisposableItemSM::IsDonePickingUp() const {
  // A finished clip, an idle layer or the time limit each suffice. A model without the pickup clip
  // therefore passes at once if nothing else is playing on the layer.
  return SecondaryAnimDone(0) || !IsPlayingSecondaryAnim(0) || GetTimeInCurrentState() > kPickupTime;
}

bool PlayerUseDisposableItemSM::ItemUsed() const {
  const Destructible* object = m_pDisposableItem.Get();
  // An object that has ceased to exist counts as used, which lets the machine finish instead of
  // holding an empty pointer.
  if (object == nullptr) return true;
  // The limit is the float epsilon, so a health of zero or a tiny rounding remainder counts as
  // destroyed, while 0.5 does not. The spent flag ends the object's use at any health.
  return object->GetHealth() <= 1.1920929e-07f || (object->m_destructibleFlags & Destructible::kFlagSpent) != 0;
}

void PlayerUseDisposableItemSM::ThrowItem() {
  // Works from the first player's attack item, not from m_pDisposableItem, so it has an effect
  // only between the pickup and the point where message 43 or the destructor clears that pointer.
  // A missing player, object or matrix makes it do nothing.
  Player* p = GetFirstPlayer();
  if (p == nullptr) return;
  Framework::Base* held = p->m_pDisposableAttackItem.Get();
  void* found = nullptr;
  if (held == nullptr || !held->QueryInterface(Destructible::kClassId, found)) return;
  auto* object = static_cast<Destructible*>(found);
  const ZwMatrix* frame = p->GetMatrix();
  if (frame == nullptr) return;
  // The attack reads the caller's vectors while it executes: they live here.
  const ZwV3d start = object->GetPosition();
  const WeaponUtils::ThrowableAttack attack(p, object, 1, 100.0f, 100.0f, start, frame->at, frame->right, frame->up,
                                            0.0f, 0.0f, 1);
  attack.Execute();
}

}  // namespace TULM::Modules

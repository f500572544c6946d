// The player's upper body: one of the master's five children, choosing what
// the arms do with items while the legs do something else. Its states only
// choose; the use, reload, switch, reveal, conceal and disposable-item
// children do the work and it returns to "idle" when they finish or their
// behaviour is withdrawn.
#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::TransitionData;

// Builds the table that links an idle state to one state for each kind of item action, and answers
// the numbered tests that move between them. CheckTransition maps these ids to the
// Check...Initiated methods, which start an action, and to the negated Is...Enabled methods, which
// end one. Both kinds read the player's behaviour flags, player flags, events and active item.
// Some tests also write: a request flag is cleared, a gun is marked as fired, or the player's
// desired item is replaced, which the switch test then reads. Ids not listed here fall through to
// PlayerSM::CheckTransition.
enum : std::uint32_t {
  kTestUse = 15,
  kTestAutoUse = 16,
  kTestReload = 17,
  kTestSwitch = 18,
  kTestReveal = 19,
  kTestConceal = 20,
  kTestDisposable = 21,
  kTestUseOff = 22,
  kTestSwitchOff = 23,
  kTestRevealOff = 24,
  kTestConcealOff = 25,
  kTestReloadOff = 26,
  kTestInGrab = 27,
  kTestFlag50 = 28,
  kTestUseRequested = 29,
  kTestReloadRequested = 30,
};

// Behaviour flags go to GetBehaviorFlag and player flags to TestPlayerFlag, so the two number
// ranges are separate. Values 9, 29, 55 and 52 are declared again in player_use_item_sm.cpp and
// have to change in both places.
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorUseGate = 16;
constexpr int kBehaviorUseGateOpen = 19;
constexpr int kBehaviorSwitching = 29;
constexpr int kBehaviorFreeAiming = 55;
constexpr int kPlayerFlagConcealRequested = 60;
constexpr int kPlayerFlagNoReveal = 61;
constexpr int kPlayerFlag50 = 50;
constexpr int kPlayerFlagPickupUnder = 52;
constexpr int kEventDisposable = 58;
constexpr int kPlayerFlagUseRequested = 65;
constexpr int kPlayerFlagReloadRequested = 66;
constexpr std::uint32_t kF2FItems = 0x04;
constexpr int kEventUseItem = 69;
constexpr int kEventRevealItem = 70;
constexpr int kEventConcealItem = 71;

}  // namespace

StateMachineSys::StateMachine* S_PlayerUpperBodySM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerUpperBodySM>(tableId, params);
}

void PlayerUpperBodySM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerUpperBodyStateTable")) return;
  Framework::SMBuilder b("playerUpperBodyStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* idle = b.AddState("idle", -1);
  Framework::SMBuilderState* use = b.AddState("useItem", -1);
  Framework::SMBuilderState* sw = b.AddState("switchItem", -1);
  Framework::SMBuilderState* reveal = b.AddState("revealItem", -1);
  Framework::SMBuilderState* conceal = b.AddState("concealItem", -1);
  Framework::SMBuilderState* reload = b.AddState("reloadItem", -1);
  Framework::SMBuilderState* disposable = b.AddState("useDisposableItem", -1);
  // Leaving before CompileAndRegister means a table with a state that could not be added is never
  // registered half linked.
  if (idle == nullptr || use == nullptr || sw == nullptr || reveal == nullptr || conceal == nullptr ||
      reload == nullptr || disposable == nullptr)
    return;
  const std::uint32_t done = StateMachineSys::kTestNoChildren;
  // A request flag starts the use without asking IsUseItemEnabled. If use is not allowed,
  // kTestUseOff already holds in "useItem" and leads back to idle.
  idle->AddTransition("useItem", kTestUseRequested);
  idle->AddTransition("useItem", kTestUse);
  idle->AddTransition("reloadItem", kTestReloadRequested);
  idle->AddTransition("reloadItem", kTestReload);
  idle->AddTransition("switchItem", kTestSwitch);
  idle->AddTransition("revealItem", kTestReveal);
  idle->AddTransition("concealItem", kTestConceal);
  idle->AddTransition("useDisposableItem", kTestDisposable);
  use->AddChild("playerUseItemStateTable", true);
  use->AddTransition("idle", kTestUseOff);
  use->AddTransition("idle", done);
  sw->AddChild("playerSwitchItemStateTable", true);
  sw->AddTransition("idle", kTestSwitchOff);
  sw->AddTransition("idle", done);
  reveal->AddChild("playerRevealItemStateTable", true);
  reveal->AddTransition("idle", kTestRevealOff);
  reveal->AddTransition("idle", done);
  conceal->AddChild("playerConcealItemStateTable", true);
  conceal->AddTransition("idle", kTestConcealOff);
  conceal->AddTransition("idle", done);
  reload->AddChild("playerReloadStateTable", true);
  reload->AddTransition("idle", kTestReloadOff);
  // Lets an automatic weapon resume firing after a reload while the use event is still held,
  // without passing through idle. Test kTestAutoUse and the no-children test can both hold once
  // the reload child has ended.
  reload->AddTransition("useItem", kTestAutoUse);
  reload->AddTransition("idle", done);
  disposable->AddChild("playerUseDisposableItemStateTable", true);
  disposable->AddTransition("revealItem", kTestReveal);
  // While a disposable object is the attack item, IsConcealItemEnabled accepts it in place of a
  // drawn item, so the conceal event also ends this state.
  disposable->AddTransition("idle", kTestConceal);
  disposable->AddTransition("idle", kTestInGrab);
  disposable->AddTransition("idle", kTestFlag50);
  disposable->AddTransition("idle", done);
  b.CompileAndRegister(kStateMachineID, &S_PlayerUpperBodySM_FactoryFn, "PlayerUpperBodySM");
}

// Carries the null check on m_pPlayer for the Is...Enabled methods. They call it first and
// dereference the player after it, so it must stay the first operand.
bool PlayerUpperBodySM::F2FAllows() const {
  return m_pPlayer != nullptr && (m_pF2FInfo->m_enabledBehaviors & kF2FItems) != 0;
}

bool PlayerUpperBodySM::IsUseItemEnabled() const {
  if (!F2FAllows() || GetPlayerActiveDrawnItem() == nullptr ||
      !m_pUpperBodyInfo->AreBehaviorsEnabled(PlayerUpperBodyInfo::kUseItem))
    return false;
  // With the gate flag clear, use is open. With it set, flag 19 is needed and also free aiming or
  // a locked target: 16 and 19 set with neither aim gives false.
  if (!m_pPlayer->GetBehaviorFlag(kBehaviorUseGate)) return true;
  return m_pPlayer->GetBehaviorFlag(kBehaviorUseGateOpen) &&
         (m_pPlayer->GetBehaviorFlag(kBehaviorFreeAiming) || TestPlayerFlag(PlayerFlags::TargetLockedOn));
}
bool PlayerUpperBodySM::IsReloadEnabled() const {
  return F2FAllows() && m_pUpperBodyInfo->AreBehaviorsEnabled(PlayerUpperBodyInfo::kReload);
}
bool PlayerUpperBodySM::IsSwitchItemEnabled() const {
  return F2FAllows() && m_pUpperBodyInfo->AreBehaviorsEnabled(PlayerUpperBodyInfo::kSwitchItem);
}
bool PlayerUpperBodySM::IsRevealItemEnabled() const {
  // Turns false as soon as the drawn flag is set, so kTestRevealOff ends "revealItem" at that
  // moment even if its child is still running.
  return F2FAllows() && !m_pPlayer->GetBehaviorFlag(kBehaviorItemDrawn) &&
         m_pUpperBodyInfo->AreBehaviorsEnabled(PlayerUpperBodyInfo::kRevealItem) &&
         !m_pPlayer->GetBehaviorFlag(kBehaviorSwitching);
}
bool PlayerUpperBodySM::IsConcealItemEnabled() const {
  return F2FAllows() &&
         (m_pPlayer->GetBehaviorFlag(kBehaviorItemDrawn) || m_pPlayer->m_pDisposableAttackItem.Get() != nullptr) &&
         m_pUpperBodyInfo->AreBehaviorsEnabled(PlayerUpperBodyInfo::kConcealItem);
}

bool PlayerUpperBodySM::CheckUseItemInitiated() {
  if (!IsUseItemEnabled() || !m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventUseItem)) ||
      GetPlayerActiveItem() == nullptr)
    return false;
  Gun* gun = GetPlayerActiveGun();
  if (gun == nullptr) return true;
  // Marked even when the clip is empty and the use is refused. Pulling the trigger on an empty gun
  // is thus enough for CheckReloadInitiated to look for another item, or for CheckConcealInitiated
  // to put the gun away.
  gun->SetFiredSinceEquipped(true);
  return gun->m_AmmoInClip != 0;
}

bool PlayerUpperBodySM::CheckAutoUseItemInitiated() {
  Gun* gun = GetPlayerActiveDrawnGun();
  // Asks whether the event is happening, not just triggered, so holding it down is enough.
  // CheckUseItemInitiated needs a fresh press.
  if (gun == nullptr || !gun->IsAutomatic() || !m_pPlayer->IsEventHappening(m_pPlayer->GetEventHash(kEventUseItem)) ||
      !IsUseItemEnabled())
    return false;
  gun->SetFiredSinceEquipped(true);
  return gun->m_AmmoInClip != 0;
}

bool PlayerUpperBodySM::CheckReloadInitiated() {
  Gun* gun = GetPlayerActiveDrawnGun();
  if (!IsReloadEnabled() || gun == nullptr) return false;
  if (gun->GetTotalAmmo() != 0) {
    // An empty clip reloads with no press. With 5 rounds in a clip of 12 and 20 in store, it takes
    // the reveal event, which serves as the reload press while a gun is drawn; with a full clip or
    // an empty store the press does nothing.
    if (gun->m_AmmoInClip == 0) return true;
    return !TestPlayerFlag(kPlayerFlagNoReveal) &&
           m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventRevealItem)) && !gun->IsClipFull() &&
           gun->GetAmmoStoreAmount() != 0;
  }
  // An empty gun once fired asks for the next usable combat item.
  if (gun->IsFiredSinceEquipped()) {
    // The test still answers false here: its effect is the new m_pDesiredItem, which
    // CheckSwitchInitiated picks up because it differs from the active item. When no usable item
    // is found, the old desired item stays.
    if (Item* next = m_pPlayer->m_inventory.GetNextUsableCombatItem(gun)) m_pPlayer->m_pDesiredItem = next;
  }
  return false;
}

bool PlayerUpperBodySM::CheckSwitchInitiated() const {
  const Framework::Base* desired = m_pPlayer != nullptr ? m_pPlayer->m_pDesiredItem.Get() : nullptr;
  return IsSwitchItemEnabled() && desired != nullptr && desired != GetPlayerActiveItem();
}

bool PlayerUpperBodySM::CheckRevealInitiated() const {
  if (TestPlayerFlag(kPlayerFlagNoReveal) || !IsRevealItemEnabled()) return false;
  if (!m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventRevealItem)) &&
      !TestPlayerFlag(PlayerFlags::RevealRequested))
    return false;
  const Item* item = GetPlayerActiveItem();
  return item != nullptr;
}

bool PlayerUpperBodySM::CheckConcealInitiated() const {
  if (TestPlayerFlag(kPlayerFlagNoReveal) || !IsConcealItemEnabled()) return false;
  if (m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(kEventConcealItem)) ||
      TestPlayerFlag(kPlayerFlagConcealRequested))
    return true;
  // Without a press, a gun that was fired and has no ammunition left is put away, but only if the
  // inventory has no other usable combat item. If it has one, CheckReloadInitiated asks for a
  // switch instead.
  const Gun* gun = GetPlayerActiveDrawnGun();
  return IsUseItemEnabled() && gun != nullptr && gun->IsFiredSinceEquipped() && gun->GetTotalAmmo() == 0 &&
         m_pPlayer->m_inventory.GetNextUsableCombatItem(gun) == nullptr;
}

// Event 58 (the action press) with a disposable object offered as the
// prompt's action; never while the stick moves with the right d-pad held
// down (that combination is another move's).
bool PlayerUpperBodySM::CheckUseDisposableItemInitiated() const {
  if (m_pPlayer == nullptr) return false;
  const Player& p = *m_pPlayer;
  const ControllerManager* controls = ControllerManager::GetSingletonPtr();
  // Without a controller manager the default tuning values supply the dead zone, so the stick test
  // below works either way.
  const float deadZone = controls != nullptr ? controls->GetTuneVars().iPadDeadZoneRange
                                             : ControllerManager::ControllerTuneVars{}.iPadDeadZoneRange;
  if (p.GetStickMag(ControllerManager::STICK_LEFT, false) >= deadZone &&
      p.IsButtonHeld(ControllerManager::BUTTON_RIGHT_DPAD_DOWN))
    return false;
  // Time in the state must be above zero, so a press seen at the very moment of entering idle does
  // not count.
  if (!p.IsEventJustTriggered(p.GetEventHash(kEventDisposable)) || !(GetTimeInCurrentState() > 0.0f)) return false;
  if (TestPlayerFlag(kPlayerFlag50) || TestPlayerFlag(kPlayerFlagPickupUnder) || p.IsInGrab()) return false;
  const PlayerActionableInfo* actionable = m_pActionableInfo;
  return actionable != nullptr && actionable->GetActionableDisposableItem() != nullptr &&
         actionable->IsHUDEnabled(ACTION_DISPOSABLE_ITEM) && actionable->GetPrioritizedHUD() == ACTION_DISPOSABLE_ITEM;
}

bool PlayerUpperBodySM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                        const TransitionData* data) {
  switch (transitionId) {
    case kTestUse: return CheckUseItemInitiated();
    // The child check holds firing back until the reload child has gone; otherwise a held trigger
    // could cut the reload short.
    case kTestAutoUse: return GetFirstChild() == nullptr && CheckAutoUseItemInitiated();
    case kTestReload: return CheckReloadInitiated();
    case kTestSwitch: return CheckSwitchInitiated();
    case kTestReveal: return CheckRevealInitiated();
    case kTestConceal: return CheckConcealInitiated();
    case kTestDisposable: return CheckUseDisposableItemInitiated();
    case kTestUseOff: return !IsUseItemEnabled();
    case kTestSwitchOff: return !IsSwitchItemEnabled();
    case kTestRevealOff: return !IsRevealItemEnabled();
    case kTestConcealOff: return !IsConcealItemEnabled();
    case kTestReloadOff: return !IsReloadEnabled();
    case kTestInGrab: return m_pPlayer != nullptr && m_pPlayer->m_pGrabInfo.m_pGrabbedSentient != nullptr;
    case kTestFlag50: return TestPlayerFlag(kPlayerFlag50);
    case kTestUseRequested:
    case kTestReloadRequested: {
      const int flag = transitionId == kTestUseRequested ? kPlayerFlagUseRequested : kPlayerFlagReloadRequested;
      if (!TestPlayerFlag(flag)) return false;
      // The request is used up by the test itself, so it starts one action only. Calling this test
      // just to look at the flag would lose the request.
      ClearPlayerFlag(flag);
      return true;
    }
    default: return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules

// The inventory browser: next and previous step through the weapons, the
// wheel picks one; a drawn item goes away while browsing and the chosen one
// is drawn when the wait after the last press is over.
#include "modules/player/player_inventory_browser_sm.h"
#include "modules/player/player_aim_log.h"

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// Ids that BuildStateMachine puts on the transitions and CheckTransition answers. A new one needs
// both places; an id CheckTransition does not know goes on to PlayerSM.
enum : std::uint32_t {
  kTestInitialNext = 17,
  kTestInitialPrevious = 18,
  kTestWheel = 19,
  kTestInitialOver = 20,
  kTestNext = 21,
  kTestPrevious = 22,
  kTestNextWhileDrawing = 23,
  kTestPreviousWhileDrawing = 24,
  kTestDrawOver = 25,
  kTestSwitchingDisallowed = 26,
  kTestSwitchingAllowed = 27,
  kTestReveal = 28,
  kTestRevealTookOver = 29,
};
// Ids of the enter, update and exit messages, answered in HandleStateMessage in the same way.
enum : std::uint32_t {
  kMsgNext = 40,
  kMsgPrevious = 41,
  kMsgWheel = 42,
  kMsgNextIfPressed = 43,
  kMsgPreviousIfPressed = 44,
  kMsgBrowseClip = 45,
  kMsgDelayExit = 46,
  kMsgSetDesired = 48,
  kMsgDraw = 49,
  kMsgDisabled = 50,
};

// Player event numbers; EventTriggered turns them into hashes before it asks whether the input was
// just pressed.
constexpr int kEventReveal = 70;
constexpr int kEventNext = 72;
constexpr int kEventPrevious = 73;

constexpr int kBehaviorDrawn = 9;
constexpr int kBehaviorRevealing = 27;
constexpr int kBehaviorSwitching = 29;
constexpr int kBehaviorReloading = 31;
constexpr int kBehaviorFaceToFace = 37;
constexpr int kPlayerFlagKeepEnabled = 35;
constexpr std::uint32_t kF2FItemHandling = 0x04;
constexpr std::uint8_t kTwoHanded = 2;
constexpr std::uint8_t kItemTypeStrangleFirst = 5;
constexpr std::uint8_t kItemTypeStrangleLast = 6;

// Hides both parts of the display that DisplayItemInHUD shows. The callers do this only when no
// weapon is drawn, as a drawn one keeps its display.
void HideWeaponDisplay() {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Hide("weaponDisplay", false);
    hud->Hide("weaponDisplayIcon", false);
  }
}

}  // namespace

StateMachineSys::StateMachine* S_PlayerInventoryBrowserSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerInventoryBrowserSM>(tableId, params);
}

// Browsing starts from the desired item, or from the active one when nothing is desired. Until a
// step is made, the destructor and the disabled state therefore hand back that same item.
PlayerInventoryBrowserSM::PlayerInventoryBrowserSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  Item* desired = GetPlayerDesiredItem();
  m_pCurrItem = desired != nullptr ? desired : GetPlayerActiveItem();
}

// The machine can end in the middle of a switch, so the flags and the clip are undone here
// whatever state it was in. Without a player the rest has nothing to work on.
PlayerInventoryBrowserSM::~PlayerInventoryBrowserSM() {
  ClearSwitchFlags();
  ResetSecondaryAnimation(0);
  if (m_pPlayer == nullptr) return;
  if (!m_pPlayer->GetBehaviorFlag(kBehaviorDrawn)) {
    m_pPlayer->RemoveRevealedWeaponAsInterestPoint();
    HideWeaponDisplay();
  }
  // An item the player no longer owns (dropped, taken) is not forced back
  // into his hands.
  Item* item = m_pCurrItem.Get();
  if (item != nullptr && item->GetOwner() == m_pPlayer) SetPlayerActiveItem(item);
  SetPlayerHUDItem(nullptr);
}

// The usual path is idle, one of the initial states, delay, setdesireditem, revealItem and idle
// again. A press in delay or revealItem leads through nextitem or previousitem back to delay. From
// each state but idle, disabled can be reached when switching is no longer allowed, and it returns
// to idle once it is.
void PlayerInventoryBrowserSM::BuildStateMachine() {
  constexpr const char* kTable = "playerInventoryBrowserStateTable";
  if (StateTableBuiltOrNoManager(kTable)) return;
  using Framework::SMBuilderState;
  Framework::SMBuilder b(kTable, Common::DefaultIAllocator::GetSingletonPtr());
  SMBuilderState* idle = b.AddState("idle", -1);
  SMBuilderState* initNext = b.AddState("initialnextitem", -1);
  SMBuilderState* initPrev = b.AddState("initialpreviousitem", -1);
  SMBuilderState* initWheel = b.AddState("initialweaponwheelitem", -1);
  SMBuilderState* next = b.AddState("nextitem", -1);
  SMBuilderState* prev = b.AddState("previousitem", -1);
  SMBuilderState* delay = b.AddState("delay", -1);
  SMBuilderState* setDesired = b.AddState("setdesireditem", -1);
  SMBuilderState* reveal = b.AddState("revealItem", -1);
  SMBuilderState* disabled = b.AddState("disabled", -1);
  // The transitions below use all ten states, so if one could not be added the table is left
  // unregistered.
  for (SMBuilderState* s : {idle, initNext, initPrev, initWheel, next, prev, delay, setDesired, reveal, disabled})
    if (s == nullptr) return;
  idle->AddTransition("initialnextitem", kTestInitialNext);
  idle->AddTransition("initialpreviousitem", kTestInitialPrevious);
  idle->AddTransition("initialweaponwheelitem", kTestWheel);

  // The step is made on entering. The update message catches further presses while the state waits
  // for the holster clip, so quick presses are not lost.
  initNext->AddEnterMessage(kMsgNext);
  initNext->AddUpdateMessage(kMsgNextIfPressed);
  initPrev->AddEnterMessage(kMsgPrevious);
  initPrev->AddUpdateMessage(kMsgPreviousIfPressed);
  initWheel->AddEnterMessage(kMsgWheel);
  for (SMBuilderState* s : {initNext, initPrev, initWheel}) {
    s->AddTransition("disabled", kTestSwitchingDisallowed);
    s->AddTransition("delay", kTestInitialOver);
  }
  // Unlike the initial states these have no update message: they make one step, last an update and
  // pass to delay.
  next->AddEnterMessage(kMsgNext);
  prev->AddEnterMessage(kMsgPrevious);
  for (SMBuilderState* s : {next, prev}) {
    s->AddTransition("disabled", kTestSwitchingDisallowed);
    s->AddTransition("setdesireditem", kTestReveal);
    s->AddTransition("delay", StateMachineSys::kTestSpentAnUpdate);
  }
  delay->AddEnterMessage(kMsgBrowseClip);
  delay->AddExitMessage(kMsgDelayExit);
  delay->AddTransition("disabled", kTestSwitchingDisallowed);
  delay->AddTransition("setdesireditem", kTestReveal);
  delay->AddTransition("nextitem", kTestNext);
  delay->AddTransition("previousitem", kTestPrevious);
  // Each press leaves delay and comes back to it, so the wait starts anew: with 0.3 s, a press
  // after 0.2 s means 0.3 s more from the return, not 0.1 s.
  delay->AddFloatTransition("setdesireditem", StateMachineSys::kTestTimeInStateAbove, g_ExitDelay, 4);
  setDesired->AddEnterMessage(kMsgSetDesired);
  setDesired->AddTransition("disabled", kTestSwitchingDisallowed);
  setDesired->AddTransition("revealItem", StateMachineSys::kTestSpentAnUpdate);
  reveal->AddEnterMessage(kMsgDraw);
  // When the reveal behavior has begun, the drawing is left to it and the browser goes back to
  // idle without waiting for its own clip.
  reveal->AddTransition("idle", kTestRevealTookOver);
  reveal->AddTransition("disabled", kTestSwitchingDisallowed);
  reveal->AddTransition("nextitem", kTestNextWhileDrawing);
  reveal->AddTransition("previousitem", kTestPreviousWhileDrawing);
  reveal->AddTransition("idle", kTestDrawOver);
  disabled->AddEnterMessage(kMsgDisabled);
  disabled->AddTransition("idle", kTestSwitchingAllowed);
  b.CompileAndRegister(kStateMachineID, &S_PlayerInventoryBrowserSM_FactoryFn, "PlayerInventoryBrowserSM");
}

bool PlayerInventoryBrowserSM::EventTriggered(int event) const {
  return m_pPlayer != nullptr && m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(event));
}

// Both infos must be there and agree; if either pointer is null, switching counts as not allowed.
bool PlayerInventoryBrowserSM::SwitchingAllowed() const {
  const bool upper = m_pUpperBodyInfo != nullptr && m_pUpperBodyInfo->AreBehaviorsEnabled(PlayerUpperBodyInfo::kSwitchItem);
  const bool f2f = m_pF2FInfo != nullptr && (m_pF2FInfo->m_enabledBehaviors & kF2FItemHandling) != 0;
  return upper && f2f;
}

// Some of these tests act as well as answer: the three that leave idle start the holster clip and
// set flags, the two presses while drawing hide the item again, and the end of the draw clears the
// flags. They must not be asked just to look.
bool PlayerInventoryBrowserSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                               const TransitionData* data) {
  switch (transitionId) {
    case kTestInitialNext:
    case kTestInitialPrevious: {
      // While the wheel is on screen, next and previous do not start a browse.
      if (TestPlayerFlag(PlayerFlags::WeaponWheelShowing)) return false;
      if (!EventTriggered(transitionId == kTestInitialNext ? kEventNext : kEventPrevious)) return false;
      return TryToInitiateSwitch();
    }
    case kTestWheel:
      // The wheel's choice is only looked at here and is cleared later by WeaponWheelItem. If the
      // switch is refused, during a reload for example, the choice stays and is tried again on a
      // later test.
      return m_pPlayer != nullptr && m_pPlayer->GetInventoryManager().m_pWeaponWheelItem.Get() != nullptr &&
             TryToInitiateSwitch();
    case kTestInitialOver:
      // The state lasts some time in any case, so its enter message has its effect. With a holster
      // clip it ends when the clip does, without one as soon as time has passed.
      return GetTimeInCurrentState() > 0.0f && (!m_HasSecondaryAnim || ItemClipOver());
    case kTestNext:
      return EventTriggered(kEventNext);
    case kTestPrevious:
      return EventTriggered(kEventPrevious);
    case kTestNextWhileDrawing:
    case kTestPreviousWhileDrawing: {
      if (!EventTriggered(transitionId == kTestNextWhileDrawing ? kEventNext : kEventPrevious)) return false;
      // The item being drawn is already the active one and may be in view, so its hold effect ends
      // and its model is hidden before the next item is browsed.
      if (m_bDrawNewActiveItem) {
        m_HasSecondaryAnim = PlayItemClip(kClipBrowse, ClipSpeed());
        if (Item* active = GetPlayerActiveItem()) {
          active->EndHoldItemEffect();
          active->HideItemModel();
        }
      }
      return true;
    }
    case kTestDrawOver:
      if (m_HasSecondaryAnim && !ItemClipOver()) return false;
      // Before the flags are cleared, so that item use and reload come back only with the item in
      // view.
      if (m_bDrawNewActiveItem) ShowDrawnItemIfStillHidden();
      ClearSwitchFlags();
      return true;
    case kTestSwitchingDisallowed:
      // Player flag 35 keeps a running browse from being disabled, but it does not let a new one
      // start, since TryToInitiateSwitch asks SwitchingAllowed without it.
      return !SwitchingAllowed() && !TestPlayerFlag(kPlayerFlagKeepEnabled);
    case kTestSwitchingAllowed:
      return SwitchingAllowed();
    case kTestReveal:
      return EventTriggered(kEventReveal);
    case kTestRevealTookOver:
      return m_pPlayer != nullptr && m_pPlayer->GetBehaviorFlag(kBehaviorRevealing);
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerInventoryBrowserSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                                  std::uint32_t messageId, const StateMessageData* data) {
  switch (messageId) {
    case kMsgNext:
      NextItem();
      return true;
    case kMsgPrevious:
      PreviousItem();
      return true;
    case kMsgWheel:
      WeaponWheelItem();
      return true;
    case kMsgNextIfPressed:
      if (EventTriggered(kEventNext)) NextItem();
      return true;
    case kMsgPreviousIfPressed:
      if (EventTriggered(kEventPrevious)) PreviousItem();
      return true;
    case kMsgBrowseClip:
      // With nothing drawn there is no clip to play, and m_HasSecondaryAnim stays false from
      // TryToInitiateSwitch.
      if (m_bDrawNewActiveItem) m_HasSecondaryAnim = PlayItemClip(kClipBrowse, ClipSpeed());
      return true;
    case kMsgDelayExit:
      return true;
    case kMsgSetDesired:
      UpdatePlayerActiveItem();
      return true;
    case kMsgDraw: {
      // When nothing was drawn at the start, the new item is active but stays put away. No clip is
      // running then, so kTestDrawOver passes at once and the machine goes back to idle.
      if (!m_bDrawNewActiveItem) return true;
      const Item* item = m_pCurrItem.Get();
      const bool twoHanded = item != nullptr && item->m_itemHandUse == kTwoHanded;
      m_HasSecondaryAnim = PlayItemClip(twoHanded ? kClipDrawTwoHanded : kClipDraw, ClipSpeed());
      ChatterGunPulledOut(item);
      return true;
    }
    case kMsgDisabled:
      ClearSwitchFlags();
      ResetSecondaryAnimation(0);
      if (m_pPlayer != nullptr && !m_pPlayer->GetBehaviorFlag(kBehaviorDrawn)) {
        m_pPlayer->RemoveRevealedWeaponAsInterestPoint();
        HideWeaponDisplay();
      }
      // The item browsed so far is kept as the active one, though the browse was cut short.
      SetPlayerActiveItem(m_pCurrItem.Get());
      SetPlayerHUDItem(nullptr);
      return true;
    default:
      return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// The player's tuning value scales the holster, browse and draw clips alike; 1.0 stands in when
// there is no player.
float PlayerInventoryBrowserSM::ClipSpeed() const {
  return m_pPlayer != nullptr ? m_pPlayer->m_playerSettings.m_shootingAnimationTuner : 1.0f;
}

// Called from the tests that leave idle. A refusal changes nothing, so the machine stays in idle
// and can be asked again.
bool PlayerInventoryBrowserSM::TryToInitiateSwitch() {
  if (m_pPlayer == nullptr) return false;
  if (m_pPlayer->GetBehaviorFlag(kBehaviorFaceToFace) || m_pPlayer->GetBehaviorFlag(kBehaviorReloading)) return false;
  if (!SwitchingAllowed()) return false;
  // Set here alone and kept for the whole browse: it tells the later states whether a weapon was
  // out at the start, and so whether to play clips, draw the new item and show the HUD without the
  // 2000 ms limit.
  m_bDrawNewActiveItem = m_pPlayer->GetBehaviorFlag(kBehaviorDrawn) || m_pPlayer->GetBehaviorFlag(kBehaviorRevealing);
  if (m_bDrawNewActiveItem) {
    m_HasSecondaryAnim = PlayItemClip(kClipHolster, ClipSpeed());
    SetSwitchFlags();
  } else {
    m_HasSecondaryAnim = false;
  }
  return true;
}

// Marks the switch for the other player code and turns off use and reload while the hands are
// busy. ClearSwitchFlags undoes the same four changes, so the two must be kept alike.
void PlayerInventoryBrowserSM::SetSwitchFlags() {
  if (m_pPlayer == nullptr) return;
  SetPlayerFlag(PlayerFlags::ConcealingItem);
  m_pPlayer->SetBehaviorFlag(kBehaviorSwitching, true);
  if (m_pUpperBodyInfo != nullptr) m_pUpperBodyInfo->Disable(PlayerUpperBodyInfo::kUseItem | PlayerUpperBodyInfo::kReload);
}

// Runs at the end of a draw, in the disabled state and in the destructor, also when no switch had
// set the flags.
void PlayerInventoryBrowserSM::ClearSwitchFlags() {
  if (m_pPlayer == nullptr) return;
  ClearPlayerFlag(PlayerFlags::ConcealingItem);
  m_pPlayer->SetBehaviorFlag(kBehaviorSwitching, false);
  if (m_pUpperBodyInfo != nullptr) m_pUpperBodyInfo->Enable(PlayerUpperBodyInfo::kUseItem | PlayerUpperBodyInfo::kReload);
}

void PlayerInventoryBrowserSM::NextItem() {
  if (m_pPlayer == nullptr) return;
  // No starting item is passed: the inventory manager knows where to step from, and m_pCurrItem
  // only takes the result.
  m_pCurrItem = m_pPlayer->GetInventoryManager().GetNextWeapon();
  DisplayItemInHUD();
}

void PlayerInventoryBrowserSM::PreviousItem() {
  if (m_pPlayer == nullptr) return;
  m_pCurrItem = m_pPlayer->GetInventoryManager().GetPreviousWeapon();
  DisplayItemInHUD();
}

void PlayerInventoryBrowserSM::WeaponWheelItem() {
  if (m_pPlayer == nullptr) return;
  InventoryManager& inventory = m_pPlayer->GetInventoryManager();
  m_pCurrItem = inventory.m_pWeaponWheelItem.Get();
  // Cleared once taken, or kTestWheel would find it again in idle and start another switch.
  inventory.m_pWeaponWheelItem = nullptr;
  DisplayItemInHUD();
}

void PlayerInventoryBrowserSM::DisplayItemInHUD() {
  Item* item = m_pCurrItem.Get();
  SetPlayerHUDItem(item);
  PlayerAimLog::Print("Aim: browsing %s%s\n", PlayerAimLog::NameOf(item), m_bDrawNewActiveItem ? ", holstered" : "");
  // With no item the HUD item has been set to null above, and the display elements are left as
  // they are.
  if (item == nullptr || m_pPlayer == nullptr) return;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud != nullptr) {
    if (m_bDrawNewActiveItem) {
      hud->Show("weaponDisplayIcon", 0, false);
      // Item types 5 and 6 and two-handed items that are not firearms show the icon alone; a
      // two-handed firearm gets both elements.
      const bool strangling = item->m_itemType >= kItemTypeStrangleFirst && item->m_itemType <= kItemTypeStrangleLast;
      const bool twoHandedMelee = item->m_itemHandUse == kTwoHanded && item->m_itemCategory != Item::kCategoryFirearm;
      if (strangling || twoHandedMelee) {
        hud->Hide("weaponDisplay", false);
      } else {
        hud->Show("weaponDisplay", 0, false);
      }
    } else {
      hud->Show("weaponDisplay", kDisplayTime, false);
      hud->Show("weaponDisplayIcon", kDisplayTime, false);
    }
  }
  m_pPlayer->UpdateItemHUD();
  if (hud != nullptr) {
    hud->UpdateItemInfo();
    hud->UpdateItemName();
  }
}

void PlayerInventoryBrowserSM::ShowDrawnItemIfStillHidden() {
  // The draw clip's attach event puts the committed item in the hand; a
  // figure without that clip, or whose clip has no such event, would leave
  // it drawn but unseen, hidden as it was committed.
  Item* item = GetPlayerActiveItem();
  // A hide count of 0 means the attach event has already shown the item; revealing it again would
  // repeat the work.
  if (item == nullptr || m_pPlayer == nullptr || item->GetHideCount() == 0) return;
  m_pPlayer->RevealActiveItem();
  PlayerAimLog::Print("Aim: %s drawn without the draw clip's attach\n", PlayerAimLog::NameOf(item));
}

// Commits the choice. With nothing browsed, the active and the desired item both stay as they
// were.
void PlayerInventoryBrowserSM::UpdatePlayerActiveItem() {
  Item* item = m_pCurrItem.Get();
  if (item == nullptr) return;
  SetPlayerActiveItem(item);
  PlayerAimLog::Print("Aim: active item %s\n", PlayerAimLog::NameOf(item));
  // The wish is met. Left set, it would be preferred to the active item the next time this machine
  // is constructed.
  SetPlayerDesiredItem(nullptr);
  // Kept out of sight until the draw clip attaches it, or until ShowDrawnItemIfStillHidden does so
  // at the clip's end.
  item->HideItemModel();
}

}  // namespace TULM::Modules

/*
 * Runs the player's conversations as one state table: Test decides when a state is left and
 * HandleStateMessage does the work on entry, update and exit. A talk finds a target, waits for the
 * character and its dialog tree, walks the player into place, then goes from node to node, playing
 * lines, offering choices or selling. The current node, the variation index and m_Face2FaceFlags
 * carry the state between these steps. Speech is asynchronous, with callbacks reporting through
 * m_audioStreamStatus. UninitializeF2F undoes the start, guided by flags that record what was
 * changed, and runs from F2FEnd and from the destructor.
 */
#include "modules/player/facetoface/player_f2f_sm.h"

#include <cassert>
#include <cmath>
#include <iterator>
#include <string_view>
#include <vector>

#include "audio/audio_system.h"
#include "audio/stream_manager.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "foundation/default_allocator.h"
#include "framework/modules/audio/sound_behaviours.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "framework/core/camera_manager.h"
#include "modules/camera/game_cameras.h"
#include "modules/dialog/dialog_event_queue.h"
#include "modules/dialog/dialog_tree.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/hud/popup_window.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/npc.h"
#include "modules/npc/designer_controls/sell_item.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/state_machines/npc_f2f_state_machine.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/mru_manager.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"
#include "platform/sarncore/thread.h"
#include "system/ui/subtitle_manager.h"

namespace TULM::Modules {

// The popup's answer: 0 while none has come, 1 for buy, 2 for don't buy. It is a global because
// the popup is given no data pointer that would lead back to the machine. It is zeroed at the
// start of a talk and before each popup, since an old answer would settle the new question at
// once.
std::uint32_t g_playerd2dConfirmationCallbackValue = 0;

namespace {

using StateMachineSys::kTestAlways;
using StateMachineSys::kTestNoChildren;
using StateMachineSys::kTestSpentAnUpdate;
using StateMachineSys::kTestTimeInStateAbove;

// The audio start messages, registered by every machine made.
PXD::CEventId g_initiatedMsgs[9];
// Entries run parallel to g_initiatedMsgs and to the enum below, so the three have to be reordered
// or extended together, along with the count of 9.
constexpr const char* kInitiatedNames[9] = {
    "iMsgAudioF2FInitiated",          "iMsgAudioF2FInitiatedBribeLite", "iMsgAudioF2FInitiatedPoliceOfficer",
    "iMsgAudioF2FInitiatedFBI",       "iMsgAudioF2FInitiatedMerchant",  "iMsgAudioF2FInitiatedRacket",
    "iMsgAudioF2FInitiatedInterrogation", "iMsgAudioF2FInitiatedProof", "iMsgAudioF2FInitiatedSpeciaCase",
};
enum : int { kInitiated, kBribeLite, kPolice, kFBI, kMerchant, kRacket, kInterrogation, kProof, kSpecialCase };

// Bits of a voice-over's flags.
constexpr std::uint32_t kFlags1Shop = 0x1;
// Masks for m_nFlags2. The low two bits are one number from 0 to 3 that PlayerLineFinished
// switches on, not two separate switches.
constexpr std::uint32_t kFlags2EndMode = 0x3, kFlags2Cancel = 0x40, kFlags2Reputation = 0x100;
constexpr std::uint32_t kFlags1Paired = 0x2;
// The text after an item whose weapon the player already holds.
constexpr std::uint32_t kTextAmmunitionOnly = 0x74194926;

NPC* AsNPC(Sentient* s) { return s == nullptr ? nullptr : Framework::_QueryInterface<NPC>(s, NPC::kInterfaceId); }

// A missing screen effects singleton counts as a finished fade, so talks still work without one.
bool FadeCompleted() {
  const ScreenFX* fx = ScreenFX::GetSingletonPtr();
  return fx == nullptr || fx->fade.GetCompletion() <= PlayerF2FSM::kEpsilon;
}

bool Dead(const Sentient& s) { return s.GetHealth() <= PlayerF2FSM::kEpsilon; }

// The states in the table's order.
constexpr const char* kStateNames[] = {
    "Inactive", "F2FEnd", "Valid", "F2FMoveToPosition", "F2FActivate", "F2FWaitingForLoad", "F2FWaitForSwing",
    "F2FConcealWeapon", "F2FDeactivate", "F2FIdleUserInput", "F2FIdleUserInputWithCountdownTimer", "F2FGetNextNode",
    "F2FEvaluateNextNode", "F2FVoiceover", "F2FShopping", "F2FChangeQuantity", "F2FShoppingConfirm",
    "F2FShoppingPurchase", "F2FShoppingDone",
};

std::uint32_t Uid(Sentient* s) { return s != nullptr ? s->GetUID() : 0u; }

Qmhud* Hud() { return Qmhud::GetSingletonPtr(); }

// The class hash of the pedestrians, whose talks count towards talking to people.
constexpr std::uint32_t kPedestrianClass = 0xBA1F9E7B;

}  // namespace

StateMachineSys::StateMachine* S_PlayerF2FSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerF2FSM>(tableId, params);
}

// Registers the nine start messages; the destructor unregisters the same nine, so the two loops
// have to cover the same ids.
PlayerF2FSM::PlayerF2FSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) : PlayerSM(tableId, params) {
  for (int i = 0; i < 9; ++i) PXD::CEventHandler::RegisterMsg(g_initiatedMsgs[i], kInitiatedNames[i]);
}

// The order matters. StopLine zeroes the stream, so UninitializeF2F skips its choice of playing on
// or fading, and with the node already null it does not step through the tree again. It also
// removes the callbacks that hold this object's address.
PlayerF2FSM::~PlayerF2FSM() {
  StopLine();
  m_pCurrentDialogNode = nullptr;
  for (PXD::CEventId& id : g_initiatedMsgs) PXD::CEventHandler::UnRegisterMsg(id);
  UninitializeF2F();
}

// Lays out the table as data and then feeds it to the builder. The rows have to keep the order of
// kStateNames, because Update uses the current state index to look up a name there.
void PlayerF2FSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager(kTableName)) return;
  Framework::SMBuilder builder(kTableName, Common::DefaultIAllocator::GetSingletonPtr());
  struct Trans {
    const char* to;
    std::uint32_t test;
    float seconds = -1.0f;  // a time-in-state test when not negative
  };
  // The initializer lists own nothing: their elements live as long as the local array of rows, so
  // a row must not be kept beyond this function.
  struct StateDesc {
    const char* name;
    std::initializer_list<std::uint32_t> enter, update, exit;
    std::initializer_list<Trans> transitions;
  };
  // The usual way in is Inactive, Valid, F2FWaitingForLoad, F2FWaitForSwing, F2FMoveToPosition,
  // F2FActivate. From there the talk circles between a line, choice or shop state and
  // F2FEvaluateNextNode until a terminal node leads to F2FDeactivate and F2FEnd. Transition order
  // is part of the logic: lost target and broken talk mostly come first, and an unconditional test
  // comes last in its list. The waiting states carry time limits (0.75, 4, 2 and 5 seconds), so a
  // character who never answers cannot hold the player.
  const StateDesc states[] = {
      {"Inactive", {kMsgEnterInactive}, {}, {kMsgExitInactive}, {{"Valid", kTestEngage}}},
      {"F2FEnd", {kMsgEnterEnd}, {}, {}, {{"Inactive", kTestAlways}}},
      {"Valid",
       {kMsgEnterValid},
       {},
       {kMsgExitValid},
       {{"F2FEnd", kTestTargetLost}, {"F2FWaitingForLoad", kTestNPCTookOver}, {"F2FEnd", kTestTimeInStateAbove, 0.75f}}},
      {"F2FMoveToPosition",
       {kMsgTrackToPosition},
       {kMsgTurnTarget},
       {},
       {{"F2FDeactivate", kTestTargetLost}, {"F2FActivate", kTestNoChildren}}},
      {"F2FActivate",
       {kMsgEnterActivate},
       {kMsgTurnTarget},
       {kMsgExitActivate},
       {{"F2FDeactivate", kTestTargetLost},
        {"F2FDeactivate", kTestBroken},
        {"F2FShopping", kTestShopNode},
        {"F2FVoiceover", kTestLineNode},
        {"F2FDeactivate", kTestTerminal},
        {"F2FIdleUserInput", kTestChoiceNoTimer},
        {"F2FIdleUserInputWithCountdownTimer", kTestChoiceTimer},
        {"F2FGetNextNode", kTestAlways}}},
      {"F2FWaitingForLoad",
       {kMsgEnterWaitingForLoad, kMsgTrackToPosition},
       {kMsgTurnTarget},
       {kMsgExitWaitingForLoad},
       {{"F2FEnd", kTestTargetLost},
        {"F2FWaitForSwing", kTestTreeLocked},
        {"F2FDeactivate", kTestLockLost},
        {"F2FDeactivate", kTestTimeInStateAbove, 4.0f}}},
      {"F2FWaitForSwing",
       {kMsgTrackToPosition},
       {kMsgTurnTarget},
       {},
       {{"F2FDeactivate", kTestTimeInStateAbove, 2.0f},
        {"F2FMoveToPosition", kTestNoItemDrawn},
        {"F2FConcealWeapon", kTestCanConceal},
        {"F2FEnd", kTestTargetLost}}},
      {"F2FConcealWeapon",
       {kMsgTrackToPosition},
       {kMsgTurnTarget},
       {},
       {{"F2FMoveToPosition", kTestNoChildren},
        {"F2FEnd", kTestTargetLost},
        {"F2FDeactivate", kTestTimeInStateAbove, 5.0f}}},
      {"F2FDeactivate", {kMsgEnterDeactivate}, {}, {}, {{"F2FEnd", kTestAlways}}},
      {"F2FIdleUserInput",
       {kMsgEnterUserInput, kMsgTrackToPosition},
       {kMsgTurnTarget, kMsgTalkUpdate},
       {kMsgExitChoice},
       {{"F2FDeactivate", kTestTargetLost},
        {"F2FDeactivate", kTestBroken},
        {"F2FEvaluateNextNode", kTestDecline},
        {"F2FEvaluateNextNode", kTestAccept},
        {"F2FEvaluateNextNode", kTestChoiceLeave}}},
      {"F2FIdleUserInputWithCountdownTimer",
       {kMsgEnterUserInputTimer, kMsgTrackToPosition},
       {kMsgTurnTarget, kMsgTalkUpdate, kMsgCountdown},
       {kMsgExitChoice},
       {{"F2FDeactivate", kTestTargetLost},
        {"F2FDeactivate", kTestBroken},
        {"F2FEvaluateNextNode", kTestDecline},
        {"F2FEvaluateNextNode", kTestAccept},
        {"F2FEvaluateNextNode", kTestCountdownOver},
        {"F2FEvaluateNextNode", kTestChoiceLeave}}},
      {"F2FGetNextNode",
       {kMsgEnterGetNextNode},
       {},
       {},
       {{"F2FDeactivate", kTestTargetLost}, {"F2FDeactivate", kTestBroken}, {"F2FEvaluateNextNode", kTestSpentAnUpdate}}},
      {"F2FEvaluateNextNode",
       {kMsgEnterEvaluateNextNode},
       {},
       {},
       {{"F2FDeactivate", kTestTargetLost},
        {"F2FDeactivate", kTestBroken},
        {"F2FShopping", kTestShopNode},
        {"F2FVoiceover", kTestLineNode},
        {"F2FIdleUserInput", kTestChoiceNoTimer},
        {"F2FIdleUserInputWithCountdownTimer", kTestChoiceTimer},
        {"F2FDeactivate", kTestTerminal}}},
      {"F2FVoiceover",
       {kMsgEnterVoiceover, kMsgTrackToPosition},
       {kMsgTurnTarget, kMsgTalkUpdate},
       {},
       {{"F2FDeactivate", kTestTargetLost},
        {"F2FDeactivate", kTestBroken},
        {"F2FGetNextNode", kTestPlayerLineDone},
        {"F2FGetNextNode", kTestAudioOverrun},
        {"F2FGetNextNode", kTestNPCLineDone},
        {"F2FDeactivate", kTestLineCancelled},
        {"F2FVoiceover", kTestAudioTimedOut},
        {"F2FEnd", kTestNPCMachineMissing}}},
      {"F2FShopping",
       {kMsgEnterShopping, kMsgTrackToPosition},
       {kMsgTurnTarget, kMsgShoppingUpdate, kMsgTalkUpdate},
       {},
       {{"F2FDeactivate", kTestTargetLost},
        {"F2FDeactivate", kTestBroken},
        {"F2FShoppingConfirm", kTestDecline},
        {"F2FShoppingDone", kTestAccept},
        {"F2FChangeQuantity", kTestQuantityDown},
        {"F2FChangeQuantity", kTestQuantityUp},
        {"F2FShopping", kTestTimeInStateAbove, 8.0f},
        {"F2FDeactivate", kTestLineCancelled}}},
      {"F2FChangeQuantity", {kMsgEnterChangeQuantity}, {}, {}, {{"F2FShopping", kTestSpentAnUpdate}}},
      {"F2FShoppingConfirm",
       {kMsgEnterConfirm},
       {},
       {},
       {{"F2FDeactivate", kTestTargetLost},
        {"F2FDeactivate", kTestBroken},
        {"F2FShoppingPurchase", kTestConfirmBuy},
        {"F2FShoppingDone", kTestConfirmDontBuy}}},
      {"F2FShoppingPurchase", {kMsgEnterPurchase}, {}, {}, {{"F2FShoppingDone", kTestSpentAnUpdate}}},
      {"F2FShoppingDone", {kMsgEnterShoppingDone}, {}, {}, {{"F2FGetNextNode", kTestAlways}}},
  };
  for (const StateDesc& d : states) {
    Framework::SMBuilderState* s = builder.AddState(d.name, -1);
    // Gives up before CompileAndRegister, so a half-built table is not registered.
    if (s == nullptr) return;
    for (std::uint32_t m : d.enter) s->AddEnterMessage(m);
    for (std::uint32_t m : d.update) s->AddUpdateMessage(m);
    for (std::uint32_t m : d.exit) s->AddExitMessage(m);
    // This state does its work through the child: the concealing runs there, and kTestNoChildren
    // moves on once it has ended.
    if (std::string_view(d.name) == "F2FConcealWeapon") s->AddChild("playerConcealItemStateTable", true);
    for (const Trans& t : d.transitions) {
      if (t.seconds >= 0.0f)
        s->AddFloatTransition(t.to, t.test, t.seconds, 0);
      else
        s->AddTransition(t.to, t.test);
    }
  }
  builder.CompileAndRegister(kStateMachineID, &S_PlayerF2FSM_FactoryFn, "PlayerF2FSM");
}

StateMachineSys::StateMachine* PlayerF2FSM::Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                                   std::uint32_t& changedDepth, std::uint32_t depth) {
  // The index is read before and after the base update, so a change is reported once, in the
  // update that made it. The name lookup is bounded and prints "?" for an index beyond the list.
  const std::uint32_t before = GetCurrentStateIndex();
  StateMachineSys::StateMachine* self = PlayerSM::Update(context, dt, actorFlags, changedDepth, depth);
  const std::uint32_t now = GetCurrentStateIndex();
  if (self != nullptr && now != before)
    PlayerReportChannel().Print("Player: face to face state %s\n",
                                now < std::size(kStateNames) ? kStateNames[now] : "?");
  return self;
}

bool PlayerF2FSM::EventJustTriggered(int index) const {
  return m_pPlayer != nullptr && m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(index));
}

NPC* PlayerF2FSM::GetTargetNPC() const { return AsNPC(m_pTargetSentient.Get()); }

// ---------------------------------------------------------------------------
// Permission

bool PlayerF2FSM::IsF2FAllowed(Player& player, Framework::Entity* pTarget, bool checkCollision, Flags32& f2fFlags) {
  // Only refuses a null entity here. One that is not a Sentient comes out of the query as null and
  // is refused by the other overload.
  if (pTarget == nullptr) return false;
  return IsF2FAllowed(player, Framework::_QueryInterface<Sentient>(pTarget, Sentient::kInterfaceId), checkCollision,
                      f2fFlags);
}

// One list of refusals serves both the start and the running talk: AcquireTarget uses it to pick
// someone, and kTestTargetLost asks it again in nearly every state. A condition added here
// therefore also ends talks already under way. The flags are passed in because a reputation line
// relaxes one of the rules.
bool PlayerF2FSM::IsF2FAllowed(Player& player, Sentient* target, bool checkCollision, Flags32& f2fFlags) {
  if (target == nullptr || Dead(*target)) return false;
  if (!player.CheckEntityRange(target, kReach) || player.CheckEntityAlignment(target, kFacing) == 0) return false;
  NPC* npc = AsNPC(target);
  if (npc == nullptr || !npc->HasDialogTree()) return false;
  if (player.GetBehaviorFlag(kBehaviorCrouched)) return false;
  if (!player.m_burnVFXHandle.IsEmpty() || !target->m_burnVFXHandle.IsEmpty()) return false;
  if (target->GetBehaviorFlag(kBehaviorTargetBusy)) return false;
  if (Dead(player)) return false;
  if (!FadeCompleted()) return false;
  // While a reputation line is being spoken, the target's chatter does not count against the talk.
  // EnterLine sets the flag and F2FEvaluateNextNode clears it.
  if ((f2fFlags.mFlags & F2F_FLAG_REPUTATION_LINE) == 0 && target->IsSayingChatterAtHigherPriorityThanF2F())
    return false;
  // Any member left in the bomb group refuses the talk, which is why SimulateF2FActivation empties
  // that group first.
  if (const Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr())
    if (groups->FindMemberCount(kBombGroup) != 0) return false;
  // For a target whose posture is not 0, both sides must face each other within their own grab
  // angles. Posture 4 is then accepted, and so is a target that allows grabs while invulnerable;
  // the rest are refused if invulnerable or thrown.
  if (target->m_posture != 0) {
    const ZwV3d pp = player.GetPosition(), tp = target->GetPosition();
    if (target->CheckAlignment(pp, tp, target->GetMatrix()->at, target->GetMaxGrabFacingAngle()) == 0 ||
        player.CheckAlignment(tp, pp, player.GetMatrix()->at, player.GetMaxGrabFacingAngle()) == 0)
      return false;
    if (target->m_posture != 4 && (target->m_GameplayFlags & SENTIENT_FLAG_ALLOW_INVULNERABLE_GRABS) == 0) {
      if ((target->m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) != 0) return false;
      if ((npc->m_PXDflags.mFlags & NPC::kPXDFlagThrown) != 0) return false;
    }
  }
  // Combat normally refuses a talk. Two cases get past it: a target of a pressured category inside
  // its submission zone, and a player who is holding someone in a grab.
  const bool submissionException = (npc->GetF2FCategory() & kCatPressured) != 0 && npc->IsInSubmissionZone();
  if (!submissionException && target->InCombat() && !player.IsInGrab()) return false;
  // The ray test is left out when the caller asks for that and during a grab, when the two bodies
  // are up against each other.
  if (checkCollision && !player.IsInGrab() && player.IsCollisionBlockingTarget(target, kReach, kFacing, 0x30000))
    return false;
  return !player.GetBehaviorFlag(kBehaviorSpecialMove);
}

bool PlayerF2FSM::EngageF2FPressed(const Player& player) const {
  // A simulated start needs no button and no prompt, only a finished fade. CheckTransition drops
  // the flag after a test made with the fade over, so it stands for a single start.
  if (HasFlag(F2F_FLAG_SIMULATED) && FadeCompleted()) return true;
  if (!EventJustTriggered(kEventActivate)) return false;
  // The button alone is not enough: one of the two character prompts must be enabled and must also
  // be the action with priority, otherwise the press belongs to another action.
  const PlayerActionableInfo& info = player.m_ActionableInfo;
  if (!info.IsHUDEnabled(ACTION_NPC) && !info.IsHUDEnabled(ACTION_NPC_NO_DISPLAY)) return false;
  const PlayerActions a = info.GetPrioritizedAction();
  return a == ACTION_NPC || a == ACTION_NPC_NO_DISPLAY;
}

// ---------------------------------------------------------------------------
// Start and end

void PlayerF2FSM::InitializeF2F() {
  // Runs as Inactive is left. Everything remembered from an earlier talk is cleared first, because
  // AcquireTarget at the end fills in the target, the tree and the wait flags anew.
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  p.SetBehaviorFlag(kBehaviorInF2F, true);
  SetPlayerFlag(kPlayerFlagInF2F);
  m_pF2FInfo->m_enabledBehaviors &= ~0x34u;
  ResetSecondaryAnimation(0);
  SetDisallowGrabBreakFlag();
  if (Framework::Base* disposable = p.m_pDisposableAttackItem.Get()) PXD::CEventHandler::Delete(disposable);
  m_CurrentVoiceoverVariation = 0;
  m_pDialogTree = nullptr;
  m_pCurrentDialogNode = nullptr;
  m_pTargetSentient = nullptr;
  // Any positive value keeps kTestCountdownOver from passing before a timed choice has set its own
  // time.
  m_countdownTimer = 1.0f;
  m_Face2FaceFlags.mFlags &= ~0x1953Eu;
  m_audioStream = 0;
  // 6 is none of the values that AudioEnded treats as over (0, 3 and 4), so it stands for a line
  // whose outcome is still open.
  m_audioStreamStatus = 6;
  // The largest value means the length is not known. kTestAudioOverrun then works out a limit of
  // over four million seconds, so it does not cut the line short.
  m_audioDurationMS = 0xFFFFFFFF;
  m_lastCamflags = 0;
  m_lastCamblend = 0.0f;
  m_purchaseQuantity = 1;
  g_playerd2dConfirmationCallbackValue = 0;
  AcquireTarget();
}

// Tries three sources in turn: the player's present or passive target, a fresh targeting pass, and
// last the actionable search. The first two must pass IsF2FAllowed to be chosen.
void PlayerF2FSM::AcquireTarget() {
  Player& p = *m_pPlayer;
  Framework::Entity* first = p.m_EOITarget;
  if (first == nullptr)
    first = dynamic_cast<Framework::Entity*>(p.m_pPassiveTarget.Get());
  Framework::Entity* chosen = IsF2FAllowed(p, first, true, m_Face2FaceFlags) ? first : nullptr;
  if (chosen == nullptr) {
    // The search starts from an empty result, so an earlier target cannot be mistaken for a new
    // hit.
    m_targetingInfo.m_pTarget = nullptr;
    m_targetingInfo.m_mode = 1;
    m_targetingInfo.m_inputFlags = 0;
    TargetingManager::FillPositionAndAngles(p, m_targetingInfo, false);
    TargetingManager::Update(m_targetingInfo);
    if (IsF2FAllowed(p, m_targetingInfo.m_pTarget.Get(), true, m_Face2FaceFlags)) chosen = m_targetingInfo.m_pTarget.Get();
  }
  // Last, the actionable search's choice, taken as it is.
  if (chosen == nullptr) {
    if (auto* actionable = static_cast<PlayerActionableTargetSM*>(
            p.m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID)))
      chosen = actionable->FindBestF2FNPC(first, m_targetingInfo.m_pTarget.Get());
  }
  if (chosen == nullptr) return;
  Sentient* target = Framework::_QueryInterface<Sentient>(chosen, Sentient::kInterfaceId);
  m_pTargetSentient = target;
  if (target == nullptr) return;
  target->m_EOITarget = &p;
  NPC* npc = AsNPC(target);
  m_pDialogTree = npc != nullptr ? npc->m_pDialogTree : nullptr;
  // This check matters most for the actionable search's choice, which has not been tested yet. On
  // refusal the target stays set but no tree is requested, and kTestTargetLost, the first test in
  // Valid, ends the attempt.
  if (npc == nullptr || !IsF2FAllowed(p, target, true, m_Face2FaceFlags)) return;
  npc->RequestDialogTreeLoad(true);
  p.SetLastF2FTarget(npc);
  if (auto* root = dynamic_cast<Framework::InterruptableStateMachine*>(target->GetRootStateMachine())) {
    // Set before the broadcast, so that a reply given during the call is not overwritten. Valid
    // moves on only when the wait flag has been cleared; otherwise it gives up after 0.75 seconds.
    SetFlag(F2F_FLAG_WAIT_FOR_NPC | F2F_FLAG_TARGET_INTERRUPTED, true);
    root->BroadcastInterruptFlag(8, false);
  }
}

// Opens the talk once the player stands in place: picks the first node, quiets the normal HUD,
// turns on head tracking and shields the participants. Each shield is recorded in a flag, so
// UninitializeF2F removes only what was added here.
void PlayerF2FSM::F2FActivated() {
  // Has to come first, because it refreshes the animation and grab flags that the lines below
  // read.
  SetAnimOverrideFlag(true);
  Sentient* target = m_pTargetSentient.Get();
  Player* p = m_pPlayer;
  if (target != nullptr && p != nullptr) {
    if (!HasFlag(F2F_FLAG_ANIMS_DISABLED)) PlayAnim(static_cast<int>(kClipIdle), true, false, true, 1.0f);
    NPC* npc = AsNPC(target);
    if (m_pDialogTree != nullptr && npc != nullptr) {
      if ((npc->GetF2FCategory() & NPC::kF2FCatAlwaysException) == 0)
        if (Qmhud* hud = Hud()) hud->Hide("normal_HUD", true);
      if ((npc->m_PXDflags.mFlags & 0x20000) != 0) PXD::SendMsg(g_initiatedMsgs[kSpecialCase]);
      if (npc->ShouldDisplayPressureMeter()) {
        SendF2FInitializationMessage(npc);
        if (npc->m_pDialogManager != nullptr) npc->m_pDialogManager->SetShouldPlayConclusionMusic(true);
      }
      if (target->m_posture != 0 && !HasFlag(F2F_FLAG_PLAYER_GRABBING)) {
        p->SetBehaviorFlag(kBehaviorTalkingDown, true);
        p->m_EOITarget = target;
      }
      // A category that broadcasts opens at node 5.
      const std::int32_t entry = npc->CanF2FCategoryBroadcast() ? 5 : 0;
      // A tree too short for its entry node gives null: with 3 nodes, entry 5 is out of range. The
      // tests in F2FActivate then treat the missing node as the end of the talk.
      m_pCurrentDialogNode = entry < m_pDialogTree->m_numNodes.get() ? m_pDialogTree->GetNode(entry) : nullptr;
      if (!IsNPCInMRUList(npc, MRULIST_RecentlyF2FByPlayer) && !npc->IsPressured() &&
          (npc->GetF2FCategory() & kCatPressured) != 0)
        SetFlag(F2F_FLAG_FIRST_PRESSURE, true);
      npc->SendMsgWithSelfAsData(npc->m_faceToFaceInitiatedTarget);
      // Without advancing, this only steps over predicate nodes, so the state's tests see a line,
      // a choice or an end.
      GetNextNode(false);
    }
    target->UpdateInterestPointSet();
    target->ActivateHeadTracking();
    target->SetInterestPointHeadtracking(true);
    target->m_pBoneMods.m_htInfo.m_flags |= 0x10;
    target->m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
    p->UpdateInterestPointSet();
    // A player who was already invulnerable is left alone and no flag is set; otherwise the end of
    // the talk would take away protection that came from elsewhere.
    if (p->IsDamageable()) {
      p->m_GameplayFlags |= SENTIENT_FLAG_ISINVULNERABLE;
      SetFlag(F2F_FLAG_PLAYER_MADE_INVULNERABLE, true);
    }
    PlayerReportChannel().Print("Player: face to face with %08x, player invulnerable (%s)\n", Uid(target),
                                HasFlag(F2F_FLAG_PLAYER_MADE_INVULNERABLE) ? "made so" : "already");
    // The target's two flags are handled the same way, each with its own record, since either may
    // have been set before the talk.
    if (npc != nullptr && (npc->m_flags2 & 0x2000000) != 0) {
      if ((target->m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) == 0) {
        target->m_GameplayFlags |= SENTIENT_FLAG_ISINVULNERABLE;
        SetFlag(F2F_FLAG_TARGET_MADE_INVULNERABLE, true);
      }
      if ((target->m_GameplayFlags & SENTIENT_FLAG_ALLOW_INVULNERABLE_GRABS) == 0) {
        target->m_GameplayFlags |= SENTIENT_FLAG_ALLOW_INVULNERABLE_GRABS;
        SetFlag(F2F_FLAG_TARGET_GRABBABLE, true);
      }
    }
    p->ActivateHeadTracking();
    p->LookInCameraDirection(false);
    p->m_boredTimer = 3.0f;
    p->SetInterestPointHeadtracking(true);
    p->m_pBoneMods.m_htInfo.m_flags |= 0x10;
    p->m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
    // Makes room for the talk's voice stream; ReprimeIGC at the end of UninitializeF2F puts the
    // displaced stream back.
    UnprimeIGC();
    if (auto* config = Framework::Modules::SetAudioConfig::GetSingletonPtr()) {
      config->EnableDuckingMix();
      PlayerReportChannel().Print("Player: face to face ducking mix on\n");
    }
    if (Framework::_QueryInterface<Sentient>(target, kPedestrianClass) != nullptr && p->m_reputationTracker.TestAndChangeTalkToPedsNumber())
      p->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::TALK_TO_PEDS);
  }
  if (m_pF2FInfo != nullptr) m_pF2FInfo->m_enabledBehaviors &= ~0x40u;
}

// Sends the general start message and then at most one typed message. The pressure message has an
// id registered only for the moment of sending.
void PlayerF2FSM::SendF2FInitializationMessage(NPC* npc) {
  if (npc == nullptr) return;
  if (!npc->IsPressured() && npc->IsInSubmissionZone() && npc->ShouldDisplayPressureMeter()) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, "iMsgPressureInSubmissionZone");
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  PXD::SendMsg(g_initiatedMsgs[kInitiated]);
  const std::uint32_t cat = npc->GetF2FCategory();
  const bool heldBuilding = npc->m_pDialogManager != nullptr && npc->m_pDialogManager->IsNPCBuildingVantorreControlled();
  int typed = -1;
  // A category can have several of these bits, and the first match wins: 0x600 has both 0x200 and
  // 0x400 and is sent as kBribeLite. Reordering the chain changes which message such a character
  // gets.
  if ((cat & 0x200) != 0)
    typed = kBribeLite;
  else if ((cat & 0x800) != 0)
    typed = kPolice;
  else if ((cat & 0x400) != 0)
    typed = kFBI;
  else if ((cat & 0x10000) != 0 || ((cat & 0x20000000) != 0 && !heldBuilding))
    typed = kMerchant;
  else if ((cat & 0x200000) != 0)
    typed = kRacket;
  else if ((cat & 0x8000) != 0)
    typed = kInterrogation;
  else if ((cat & 0x80100000) != 0)
    typed = kProof;
  if (typed >= 0) PXD::SendMsg(g_initiatedMsgs[typed]);
}

// May run after a talk that never got a target, and again from the destructor, so most steps
// depend on a flag, a pointer or a session number. The order within the target block matters,
// because later steps need the tree, the stream and the target before they are cleared.
void PlayerF2FSM::UninitializeF2F() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  if (auto* config = Framework::Modules::SetAudioConfig::GetSingletonPtr()) {
    config->DisableDuckingMix();
    PlayerReportChannel().Print("Player: face to face ducking mix off\n");
  }
  p.SetBehaviorFlag(kBehaviorInF2F, false);
  p.SetBehaviorFlag(kBehaviorTalkingDown, false);
  p.SetBehaviorFlag(kBehaviorNoGrabBreak, false);
  ClearPlayerFlag(kPlayerFlagInF2F);
  p.m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
  p.m_fInterestPointFear = 0.58f;
  p.LookInCameraDirection(true);
  p.RemoveTemporaryInterestPoint();
  p.SetAttitude(e_AttitudeType_Neutral);
  // Takes the protection away only if F2FActivated gave it, and drops the flag so that a second
  // run leaves the player alone.
  if (HasFlag(F2F_FLAG_PLAYER_MADE_INVULNERABLE)) {
    p.m_GameplayFlags &= ~static_cast<std::uint32_t>(SENTIENT_FLAG_ISINVULNERABLE);
    SetFlag(F2F_FLAG_PLAYER_MADE_INVULNERABLE, false);
    PlayerReportChannel().Print("Player: face to face over, player vulnerable again\n");
  } else {
    PlayerReportChannel().Print("Player: face to face over, player as he was\n");
  }
  m_pF2FInfo->m_enabledBehaviors |= 0xFF;
  ShutdownShoppingInterface();
  // A line still open ends by its end mode: played on, faded out or stopped.
  if (m_audioStream != 0 && m_pPlaybackInstance != nullptr) {
    const VoiceOver* line = m_pCurrentDialogNode != nullptr && m_pCurrentDialogNode->IsVoiceOver() ? Line() : nullptr;
    // The line has one pair of bits for a talk that went through F2FDeactivate (0x600) and another
    // for any other ending (0x3000). Both bits of the pair let the audio play on, the higher bit
    // alone fades it over three seconds, and anything else stops it. Without a line the mode is 0,
    // which also stops it.
    const std::uint32_t mode =
        line == nullptr ? 0 : line->m_nFlags2.get() & (HasFlag(F2F_FLAG_DEACTIVATED) ? 0x600u : 0x3000u);
    if (mode == 0x600 || mode == 0x3000) {
    } else if (mode == 0x400 || mode == 0x2000) {
      Audio::FadeOpts fade;
      fade.seconds = 3.0f;
      m_pPlaybackInstance->Fadeout(fade);
      // Letting go of the instance after the fade begins keeps later calls to StopLine from
      // cutting the fade off.
      m_pPlaybackInstance = nullptr;
    } else {
      StopLine();
    }
  }
  if (VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr())
    vo->RemoveAnyPendingRequests(&StaticVoPermissionCallback, this);
  // Requests and callbacks hold this object's address. They have to go before the machine does, or
  // a late answer would call into a destroyed object.
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
  m_pPendingVoiceover = nullptr;
  if (Sentient* target = m_pTargetSentient.Get()) {
    if (HasFlag(F2F_FLAG_TARGET_MADE_INVULNERABLE))
      target->m_GameplayFlags &= ~static_cast<std::uint32_t>(SENTIENT_FLAG_ISINVULNERABLE);
    if (HasFlag(F2F_FLAG_TARGET_GRABBABLE))
      target->m_GameplayFlags &= ~static_cast<std::uint32_t>(SENTIENT_FLAG_ALLOW_INVULNERABLE_GRABS);
    SetFlag(F2F_FLAG_TARGET_MADE_INVULNERABLE | F2F_FLAG_TARGET_GRABBABLE, false);
    // Tells the character's manager which instance and stream are still open, so it has to happen
    // before the two are cleared below.
    if (NPC* told = AsNPC(target); told != nullptr && told->m_pDialogManager != nullptr)
      told->m_pDialogManager->AudioDependencyNotification(m_pPlaybackInstance, m_audioStream);
    m_audioStream = 0;
    m_audioDurationMS = 0xFFFFFFFF;
    m_pPlaybackInstance = nullptr;
    if (m_pCurrentDialogNode != nullptr) GetNextNode(false);
    NPC* npc = AsNPC(target);
    if (npc != nullptr && IsNPCInMRUList(npc, MRULIST_WorkedWithPlayer)) {
      // Someone who worked with the player keeps the indicator only as a
      // held-building merchant or as crew.
      if ((npc->GetF2FCategory() & 0x20000000) != 0 || npc->IsCrew()) {
        npc->ActivateHudIndicator(npc->m_hudIndicatorType);
      } else if (npc->m_hudIndicatorType <= 1) {
        npc->m_myHudIndicator.Kill();
        npc->m_hudIndicatorActive = 0;
      }
    }
    if (npc != nullptr) {
      // Gives back the lock that kTestTreeLocked waited for; the machine's own pointer to the tree
      // is dropped right after.
      npc->UnlockDialogTree();
      if (npc->m_pDialogManager != nullptr) npc->m_pDialogManager->SetShouldPlayConclusionMusic(false);
    }
    m_pDialogTree = nullptr;
    SetAnimOverrideFlag(false);
    // Counterpart of the broadcast in AcquireTarget, which sent 8. The target is still needed
    // here, so its reference is cleared only afterwards.
    if (HasFlag(F2F_FLAG_WAIT_FOR_NPC | F2F_FLAG_TARGET_INTERRUPTED))
      if (auto* root = dynamic_cast<Framework::InterruptableStateMachine*>(target->GetRootStateMachine()))
        root->BroadcastInterruptFlag(16, false);
    m_pTargetSentient = nullptr;
    if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) fx->lbx.Stop(1.0f);
    if (npc != nullptr) npc->SendMsgWithSelfAsData(npc->m_faceToFaceCompleteTarget);
    if (npc != nullptr && npc->IsCrew())
      if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) queue->DisplayTutorialTextWithoutSuccess(npc);
    p.m_lastF2FTime = Time::g_simTimeElapsedMSec;
  } else {
    SetFlag(F2F_FLAG_ANIMS_DISABLED, true);
  }
  // A paired animation begun for a line is ended here, but one that belongs to a grab is left to
  // the grab.
  if (p.IsInPairedAnim() && !p.IsInGrab()) p.PairedEnd();
  if (Qmhud* hud = Hud()) {
    hud->ReplaceTopElement("normal_HUD");
    hud->Hide("f2f_HUD", true);
    hud->Hide("f2f_timer", true);
  }
  if (m_pF2FCameraInfo != nullptr) DestroyCamera(true);
  if (m_subtitleSessionNumber != 0)
    if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(m_subtitleSessionNumber);
  m_subtitleSessionNumber = 0;
  // A line may have restricted combat, and a talk broken off in the middle of it never reaches the
  // usual place where that is lifted.
  EnableHTH();
  m_pCurrentDialogNode = nullptr;
  m_Face2FaceFlags.mFlags &= ~0x621u;
  m_lastBodyVariationIndex = 0;
  // A new face or new clothes are deeds people remark on.
  if (const Pelvan::PelvanLifetimeManager* faces = Pelvan::PelvanLifetimeManager::GetSingletonPtr()) {
    if (faces->m_pelvanChanged) p.m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::CHANGE_IN_PELVAN);
    if (faces->m_apparelChanged)
      p.m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::CHANGE_IN_CLOTHING_POSITIVE);
  }
  ReprimeIGC();
}

// The emotion is set before the target; SetHeadTrackingTarget takes the emotion too but does not
// use it.
void PlayerF2FSM::SetHeadTrackingOptions(Sentient* s, unsigned int target, unsigned int emotion, bool flag) {
  if (s == nullptr) return;
  s->SetEmotionFromFlag(emotion, flag);
  SetHeadTrackingTarget(s, target, emotion);
}

// Turns tracking on if needed and clears the temporary point, then acts on the number. The values
// 2 and 3 look briefly at the player's or the target's hand, 5 and 6 do the same with 120 for both
// times, 1 switches tracking off and 7 hands over to LookAtMIPE. The rest, 0 and 4 among them,
// leave the tracking on without a temporary point.
void PlayerF2FSM::SetHeadTrackingTarget(Sentient* s, unsigned int target, unsigned int /*emotion*/) {
  if (s == nullptr) return;
  if (!s->IsHeadTracking()) s->ActivateHeadTracking();
  s->RemoveTemporaryInterestPoint();
  // Both points have a zero offset and are tied to the right wrist bone, so the gaze follows the
  // hand as it moves.
  const ZwV3d none{0.0f, 0.0f, 0.0f};
  InterestPoint playerHand(m_pPlayer, none, 4.0f, 300.0f, false);
  playerHand.SetBoneInfo("JO_wrist_R");
  InterestPoint targetHand(m_pTargetSentient.Get(), none, 4.0f, 300.0f, false);
  targetHand.SetBoneInfo("JO_wrist_R");
  const auto look = [s](InterestPoint& point, float minTime, float maxTime) {
    point.m_minTime = minTime;
    point.m_maxTime = maxTime;
    s->LookAtTemporaryInterestPoint(point, -1.0f, 1.0f, 1.0f);
  };
  switch (target) {
    case 1:
      s->DeactivateHeadTracking(true);
      break;
    case 2:
      look(playerHand, 1.0f, 3.0f);
      break;
    case 3:
      look(targetHand, 1.0f, 3.0f);
      break;
    case 5:
      look(playerHand, 120.0f, 120.0f);
      break;
    case 6:
      look(targetHand, 120.0f, 120.0f);
      break;
    case 7:
      s->LookAtMIPE();
      break;
    default:
      break;
  }
}

// Adds the camera to what NPCVoiceoverUpdate does when a grab ends. It has to look at the flag
// first, since that call refreshes F2F_FLAG_PLAYER_GRABBING and the change would no longer be
// visible.
void PlayerF2FSM::PlayerVoiceoverUpdate() {
  Sentient* target = m_pTargetSentient.Get();
  if (target == nullptr || m_pPlayer == nullptr) return;
  const bool grabbing = m_pPlayer->IsInGrab() || TestPlayerFlag(43);
  if (HasFlag(F2F_FLAG_PLAYER_GRABBING) && !grabbing) {
    NPC* npc = GetTargetNPC();
    m_pDialogTree = npc != nullptr ? npc->m_pDialogTree : nullptr;
    if (m_pDialogTree == nullptr) return;
    // Used when the line has no body cell. The value contains a bit of 0x60000, so SetupCamera
    // stores it instead of dropping the camera.
    std::uint32_t camflags = 0x40084;
    float camblend = 0.0f;
    const VoiceOver* line = Line();
    if (line != nullptr)
      if (const Bodyaction* cell = m_pDialogTree->GetBodyVariation(line->m_bodyActionAsset.get(), m_lastBodyVariationIndex)) {
        camflags = cell->m_cameraFlags.get();
        camblend = cell->m_cameraBlendTime.get();
      }
    SetupCamera(camflags, camblend);
  }
  NPCVoiceoverUpdate();
}

// Compares the stored grab flag with the present state, so each branch runs only on a change.
// SetAnimOverrideFlag updates the stored flag, which keeps the branch from repeating in the next
// update.
void PlayerF2FSM::NPCVoiceoverUpdate() {
  Sentient* target = m_pTargetSentient.Get();
  if (target == nullptr || m_pPlayer == nullptr) return;
  const bool grabbing = m_pPlayer->IsInGrab() || TestPlayerFlag(43);
  if (HasFlag(F2F_FLAG_PLAYER_GRABBING) && !grabbing) {
    // The grab ended: back to the line's poses.
    SetAnimOverrideFlag(true);
    // Has to follow the call above, which marks animations as suppressed for a target whose
    // posture is not 0; here those bits are cleared again for the line's poses.
    if (target->m_posture != 0) m_pF2FInfo->m_enabledBehaviors &= ~0x81u;
    const VoiceOver* line = Line();
    SetNodeCombatRestrictions(line != nullptr && (line->m_nFlags2.get() & 0x80) != 0);
    PlayAnim(static_cast<int>(0xCD15B392u), true, false, true, 1.0f);
  } else if (!HasFlag(F2F_FLAG_PLAYER_GRABBING) && grabbing) {
    if (m_pPlayer->IsInPairedAnim() && !m_pPlayer->IsInGrab()) m_pPlayer->PairedEnd();
    SetAnimOverrideFlag(true);
  }
}

// Only remembers the request. The camera is pushed from kMsgTalkUpdate once no child is running,
// so it does not cut in while the player is still walking. Flags without a bit of 0x60000 ask for
// no talk camera and pop the present one.
void PlayerF2FSM::SetupCamera(unsigned int camflags, float camblend) {
  if ((camflags & 0x60000) != 0) {
    Sentient* target = m_pTargetSentient.Get();
    const bool grabbing = m_pPlayer != nullptr && m_pPlayer->IsInGrab() && target != nullptr && target->m_posture == 0;
    // During a grab of a target in posture 0, bits 5 to 10 are replaced by the single bit 0x40:
    // 0x40084 becomes 0x40044. The other bits and the blend time are kept.
    m_lastCamflags = grabbing ? ((camflags & ~0x7E0u) | 0x40u) : camflags;
    m_lastCamblend = camblend;
  } else if (m_pF2FCameraInfo != nullptr) {
    DestroyCamera(false);
  }
}

// Asking for the flags already shown changes nothing, so lines that share a camera do not restart
// its blend. A different request pops the old camera before the new one is pushed, keeping at most
// one talk camera in use.
void PlayerF2FSM::SwitchCamera(unsigned int camflags, float camblend) {
  if (camflags == 0 || m_pPlayer == nullptr) return;
  if (m_pF2FCameraInfo != nullptr) {
    if (static_cast<F2FCameraInfo*>(m_pF2FCameraInfo)->m_f2fCameraSettings.m_camFlags == camflags) return;
    DestroyCamera(false);
  }
  F2FCameraSettings settings;
  settings.m_baseEntity = m_pPlayer;
  settings.m_targetEntity = m_pTargetSentient.Get();
  settings.m_camFlags = camflags;
  // Allocated here and handed to the camera stack; m_pF2FCameraInfo remains so that DestroyCamera
  // can name the info it wants popped.
  auto* info = new F2FCameraInfo();
  info->m_f2fCameraSettings = settings;
  m_pF2FCameraInfo = info;
  if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
    cameras->PushCameraInfo(m_pPlayer->m_PlayerID, info, camblend, Framework::CAMERA_INTERP_LINEAR, false);
  PlayerReportChannel().Print("Player: face to face camera 0x%X pushed, blend %.2f\n", camflags,
                              static_cast<double>(camblend));
}

void PlayerF2FSM::DestroyCamera(bool resetNext) {
  Framework::CameraInfo* info = m_pF2FCameraInfo;
  // Cleared before the pop, because the stack may free the info at once. The local copy is used
  // for the report, which therefore has to come before the pop.
  m_pF2FCameraInfo = nullptr;
  if (info == nullptr) return;
  PlayerReportChannel().Print("Player: face to face camera 0x%X popped\n",
                              static_cast<F2FCameraInfo*>(info)->m_f2fCameraSettings.m_camFlags);
  // The camera stack frees an info made by code when it pops it (at once or
  // after its update); one that never reached a stack is ours to free.
  if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
    cameras->PopCameraInfo(m_pPlayer != nullptr ? m_pPlayer->m_PlayerID : 0, info, 0.0f, Framework::CAMERA_INTERP_LINEAR,
                           resetNext);
  else
    delete info;
}

// Finds a held stream to stop so that the talk's voice can have a slot. The first claimed stream
// with a hold time of -1 is noted, but the scan goes on, since one free slot later in the list
// means nothing has to be stopped.
void PlayerF2FSM::UnprimeIGC() {
  // Emptied first, so that on either early return ReprimeIGC finds no name and does nothing.
  m_unprimedIGCStreamname = "";
  Audio::StreamInfo info;
  std::uint32_t held = 0;
  String heldName;
  bool found = false;
  for (std::uint32_t index = 0; Audio::StreamManager::GetStreamInfo(index, info); ++index) {
    if (!info.bStreamClaimed) return;  // a free slot: nothing need give way
    if (!found && info.iHoldTime == -1) {
      found = true;
      held = info.streamHandle;
      heldName = info.streamFilename;
    }
  }
  if (!found) return;
  // The name is kept because the handle is useless once the stream has been stopped; priming again
  // starts from the file name.
  m_unprimedIGCStreamname = heldName;
  Audio::StreamManager::Stop(held, Audio::FadeOpts());
}

void PlayerF2FSM::ReprimeIGC() {
  if (m_unprimedIGCStreamname.empty()) return;
  std::uint32_t handle = 0;
  Audio::StreamManager::Prime(handle, m_unprimedIGCStreamname.c_str(), Audio::StreamOpts());
  // Clearing the name limits this to one priming for each stopped stream, even though
  // UninitializeF2F can run twice.
  m_unprimedIGCStreamname = "";
}

// Gives null without a target as well as without a machine, so callers have a single case to
// handle.
StateMachineSys::StateMachine* PlayerF2FSM::FindNPCF2FMachine() const {
  Sentient* target = m_pTargetSentient.Get();
  return target != nullptr ? target->m_smTree.FindStateMachine(kNPCF2FMachineID) : nullptr;
}

void PlayerF2FSM::DoNPCDialogAction(VoiceOver* pVoiceover, bool bSpeaker) {
  // The character's face-to-face machine takes the line; without one the
  // conversation cannot go on.
  auto* npcF2F = static_cast<NPCF2FStateMachine*>(FindNPCF2FMachine());
  if (npcF2F == nullptr) {
    SetFlag(F2F_FLAG_NPC_SM_MISSING, true);
    return;
  }
  // Passes the column chosen by DoDialogAction, so that both bodies play clips that belong
  // together. That call therefore has to come first for the same line.
  npcF2F->DoDialogAction(pVoiceover, m_lastBodyVariationIndex, bSpeaker, HasFlag(F2F_FLAG_ANIMS_DISABLED));
}

void PlayerF2FSM::DoNPCReputationAction(VoiceOver* pVoiceover) {
  auto* npcF2F = static_cast<NPCF2FStateMachine*>(FindNPCF2FMachine());
  if (npcF2F == nullptr) {
    SetFlag(F2F_FLAG_NPC_SM_MISSING, true);
    return;
  }
  // Takes the place of DoNPCDialogAction for lines marked as reputation lines and relies on the
  // same column from DoDialogAction.
  npcF2F->DoReputationAction(pVoiceover, m_lastBodyVariationIndex, HasFlag(F2F_FLAG_ANIMS_DISABLED));
}

// Plays the player's side of a line. As speaker he gets the audio, the subtitle and the speaker's
// clip; as listener only the listener's clip. Either way a new column is drawn into
// m_lastBodyVariationIndex, which the character's machine uses afterwards, and the camera comes
// from the speaker's cell.
void PlayerF2FSM::DoDialogAction(VoiceOver* line, VoiceOverVariationTable* table, bool bSpeaker) {
  NPC* npc = GetTargetNPC();
  m_pDialogTree = npc != nullptr ? npc->m_pDialogTree : nullptr;
  if (m_pDialogTree == nullptr || line == nullptr || m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  const Common::guid128_t* audio = nullptr;
  const char* subtitle = nullptr;
  const char* clip = nullptr;
  std::uint32_t camflags = 0;
  float camblend = 0.0f;
  if (bSpeaker) {
    p.m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 0;
    subtitle = m_pDialogTree->GetSubtitleText(line->m_textString.get());
    if (const GuidStringPair* asset = m_pDialogTree->GetAudioAssetGuid(line->m_audioAsset.get())) {
      // Copied into a member so that the id passed on as a pointer does not refer to a temporary.
      m_lineAudio = asset->Guid();
      audio = &m_lineAudio;
    }
    if (const Bodyaction* cell = m_pDialogTree->GetShuffledBodyVariation(line->m_bodyActionAsset.get(), m_lastBodyVariationIndex)) {
      clip = m_pDialogTree->GetBodyAssetNameFromVariation(cell->m_bodyaction.get());
      camflags = cell->m_cameraFlags.get();
      camblend = cell->m_cameraBlendTime.get();
    } else {
      // The listener's row advances with the speaker's column.
      (void)m_pDialogTree->GetShuffledBodyVariation(line->m_bodyActionAssetNonSpeaker.get(), m_lastBodyVariationIndex);
    }
  } else {
    p.m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
    if (const Bodyaction* cell =
            m_pDialogTree->GetShuffledBodyVariation(line->m_bodyActionAssetNonSpeaker.get(), m_lastBodyVariationIndex)) {
      clip = m_pDialogTree->GetBodyAssetNameFromVariation(cell->m_bodyaction.get());
      // Reads the same column without shuffling again; a second draw would pair the listener's
      // clip with another variation's camera.
      if (const Bodyaction* speaker = m_pDialogTree->GetBodyVariation(line->m_bodyActionAsset.get(), m_lastBodyVariationIndex)) {
        camflags = speaker->m_cameraFlags.get();
        camblend = speaker->m_cameraBlendTime.get();
      }
    } else {
      (void)m_pDialogTree->GetShuffledBodyVariation(line->m_bodyActionAsset.get(), m_lastBodyVariationIndex);
    }
  }
  // For a listener the audio is null and this returns at once, so the player's stream is not
  // touched by a character's line.
  DoDialogActionVoiceover(line, audio);
  // Held back until the stream reports status 2, so the text appears with the voice and with a
  // known duration.
  if (subtitle != nullptr) m_pPendingSubtitle = subtitle;
  if (clip != nullptr && !HasFlag(F2F_FLAG_ANIMS_DISABLED))
    PlayAnim(static_cast<int>(Common::HashString_SDBM(clip)), true, false, true, 1.0f);
  SetupCamera(camflags, camblend);
  SetNodeCombatRestrictions((line->m_nFlags2.get() & 0x80) != 0);
  if (table != nullptr) {
    const std::uint32_t pf = table->m_PlayerTrackingFlags.get(), nf = table->m_NPCTrackingFlags.get();
    // The flags pack three things: bits 0 to 2 are the gaze target, bits 3 to 6 the emotion and
    // bit 7 a switch. With 0x92 the target is 2, the emotion 0x10 and the switch is on, which for
    // the player counts only while he speaks.
    SetHeadTrackingOptions(&p, pf & 0x7, pf & 0x78, bSpeaker && (pf & 0x80) != 0);
    SetHeadTrackingOptions(m_pTargetSentient.Get(), nf & 0x7, nf & 0x78, !bSpeaker && (pf & 0x80) != 0);
  }
}

// Sets the scene for a choice: clips for both sides from one column, the camera, combat limits,
// the two texts and the gaze. A node that is not a user input, or a character without a tree,
// leaves all of it as it was.
void PlayerF2FSM::DoUserInputAction(DialogNode* node) {
  NPC* npc = GetTargetNPC();
  m_pDialogTree = npc != nullptr ? npc->m_pDialogTree : nullptr;
  const UserInput* ui = node != nullptr ? node->Input() : nullptr;
  if (m_pDialogTree == nullptr || ui == nullptr) return;
  const char* clip = nullptr;
  // If the player's row has no cell, the draw is made on the character's row, so the column still
  // changes and the partner's clip below varies.
  if (const Bodyaction* cell = m_pDialogTree->GetShuffledBodyVariation(ui->m_bodyActionAssetPlayer.get(), m_lastBodyVariationIndex))
    clip = m_pDialogTree->GetBodyAssetNameFromVariation(cell->m_bodyaction.get());
  else
    (void)m_pDialogTree->GetShuffledBodyVariation(ui->m_bodyActionAssetNPC.get(), m_lastBodyVariationIndex);
  if (clip != nullptr && !HasFlag(F2F_FLAG_ANIMS_DISABLED))
    PlayAnim(static_cast<int>(Common::HashString_SDBM(clip)), true, false, true, 1.0f);
  SetupCamera(ui->m_cameraFlags.get(), ui->m_cameraBlendTime.get());
  SetNodeCombatRestrictions((ui->m_hudFlags2.get() & 0x80) != 0);
  // The partner's clip from the same column of its own row.
  const Bodyaction* its = m_pDialogTree->GetBodyVariation(ui->m_bodyActionAssetNPC.get(), m_lastBodyVariationIndex);
  if (auto* npcF2F = static_cast<NPCF2FStateMachine*>(FindNPCF2FMachine()))
    npcF2F->DoNPCBodyAnim(its != nullptr ? m_pDialogTree->GetBodyAssetNameFromVariation(its->m_bodyaction.get()) : nullptr,
                          HasFlag(F2F_FLAG_ANIMS_DISABLED));
  // The choice texts: the tree's own, else the category's.
  const std::uint32_t category = npc->GetF2FCategory();
  // A negative index means the tree has no text of its own. The fallback is then used, as it is
  // when the lookup finds nothing.
  const auto textHash = [this](std::int32_t index, std::uint32_t fallback) {
    const char* text = index >= 0 ? m_pDialogTree->GetHudText(index) : nullptr;
    return text != nullptr ? Common::HashString_SDBM(text) : fallback;
  };
  const std::uint32_t left = textHash(ui->m_hudText[0].get(), NPC::LookupF2FCategoryPersuasionText(category));
  const std::uint32_t right = textHash(ui->m_hudText[1].get(), NPC::LookupF2FCategoryIntimidationText(category));
  Qmhud::Localize(m_hudTextLeft, left);
  // For these categories the right-hand text carries the amount from GetBribeAmount. The 0x8000000
  // category shows it only while the character is not hired crew.
  if ((category & 0x90180400) != 0 || ((category & 0x8000000) != 0 && !npc->IsHiredCrew()))
    Qmhud::LocalizeMoneyAmount(m_hudTextRight, right, static_cast<std::int32_t>(npc->GetBribeAmount(true)));
  else
    Qmhud::Localize(m_hudTextRight, right);
  if (Qmhud* hud = Hud()) {
    hud->SetText("f2f_left_Text", m_hudTextLeft.c_str());
    hud->SetText("f2f_right_Text", m_hudTextRight.c_str());
  }
  PlayerReportChannel().Print("Player: face to face choice \"%s\" or \"%s\"\n", m_hudTextLeft.c_str(),
                              m_hudTextRight.c_str());
  const std::uint32_t pf = ui->m_PlayerTrackingFlags.get(), nf = ui->m_NPCTrackingFlags.get();
  SetHeadTrackingOptions(m_pPlayer, pf & 0x7, pf & 0x78, false);
  SetHeadTrackingOptions(npc, nf & 0x7, nf & 0x78, false);
}

// Starts or ends the paired animation as the line demands. Consecutive paired lines leave the
// running one alone, and an unpaired line ends it.
void PlayerF2FSM::SetPairedAnim() {
  const VoiceOver* line = Line();
  Sentient* target = m_pTargetSentient.Get();
  if (line == nullptr || HasFlag(F2F_FLAG_ANIMS_DISABLED) || m_pPlayer == nullptr || target == nullptr) return;
  Player& p = *m_pPlayer;
  if ((line->m_nFlags1.get() & kFlags1Paired) == 0) {
    if (p.IsInPairedAnim()) p.PairedEnd();
    return;
  }
  if (p.IsInPairedAnim()) return;
  // The walking child has to be gone first, or it would go on moving a player whom the paired
  // animation is now placing.
  TerminateChildren();
  Framework::BoneInfo grabber, grabPoint;
  p.GetBoneInfo("JO_grabber", grabber);
  target->GetBoneInfo("BP_grabPoint_F", grabPoint);
  const float reach = target->m_posture == 2 || target->m_posture == 3 ? 2.0f : 1.0f;
  const ZwV3d from = p.GetPosition(), at = target->GetPosition(), fwd = target->GetMatrix()->at;
  const ZwV3d start{from.x, from.y + 0.33f, from.z};
  // The far end of the ray lies in front of the target, 2 units for postures 2 and 3 and 1
  // otherwise. Both ends are raised by 0.33 so the ray does not run along the ground.
  const ZwV3d end{at.x + reach * fwd.x, at.y + 0.33f + reach * fwd.y, at.z + reach * fwd.z};
  signed char interp = -1;
  if (const Havok::HavokManager* havok = Havok::HavokManager::GetSingletonPtr(); havok != nullptr && havok->mp_World != nullptr) {
    Havok::FilteredWorldRayCastInput input(start, end, 0x40122u, 0x80000000u, nullptr, 0);
    hkClosestRayHitCollector closest;
    havok->mp_World->castRay(input, closest);
    if (closest.hasHit()) {
      const ZwV3d right = target->GetMatrix()->right;
      // Projects the way to the target onto the target's right axis, so the sign tells the side.
      // With an offset of (1, 0, 0) and a right axis of (1, 0, 0) the result is 1 and interp
      // becomes 2; from the other side it is 1. Without a hit interp stays -1.
      const float along = (at.x - from.x) * right.x + (at.y - from.y) * right.y + (at.z - from.z) * right.z;
      interp = along > 0.0f ? 2 : 1;
    }
  }
  p.PairedBegin(&p, target, grabber, grabPoint, 0, 0, 0.25f, interp, 3.1415927f);
}

// Runs on each entry to F2FShopping, which includes the return from a quantity change, so the
// amounts shown follow m_purchaseQuantity. Without an item or a seller only the two button texts
// are set.
void PlayerF2FSM::SetupShoppingInterface() {
  NPC* npc = GetTargetNPC();
  Qmhud* hud = Hud();
  if (hud != nullptr) hud->ReplaceTopElement("f2f_HUD");
  const SellItem* item = npc != nullptr ? npc->m_pSellableItem.Get() : nullptr;
  NPCDialogManager* seller = npc != nullptr ? npc->m_pDialogManager : nullptr;
  if (item != nullptr && seller != nullptr && m_pPlayer != nullptr) {
    const std::int32_t held = seller->GetCurrentlyHeld(m_pPlayer);
    // The HUD takes an unsigned count, so a negative number held is shown as 0 instead of wrapping
    // round to a huge one.
    const std::uint32_t owned = held > 0 ? static_cast<std::uint32_t>(held) : 0u;
    const std::uint32_t most = seller->GetMaxHoldable();
    float price = item->m_fPrice;
    Qmhud::Localize(m_itemText, item->GetItemText());
    // An owner of the weapon (or a better one) is offered its ammunition only.
    if (seller->IsNPCSellingWeapons() &&
        m_pPlayer->GetInventoryManager().PlayerHasEqualOrBetterWeapon(
            NPCDialogManager::GetAmmoTypeForSellItemType(item->m_itemType), item->m_upgradeLevel)) {
      String ammo;
      Qmhud::Localize(ammo, kTextAmmunitionOnly);
      m_itemText.append(" ");
      m_itemText.append(ammo);
      // The price changes along with the text, and the total below is worked out from whichever
      // price applies.
      price = item->m_fAmmoPrice;
    }
    if (hud != nullptr) {
      hud->ShowF2FBuyInterface(m_itemText.c_str(), item->m_itemType, item->m_upgradeLevel, owned, most, price,
                               item->m_spawnItemGUID, item->GetItemDescriptionText());
      if (seller->SellerOnlySellsOnce()) {
        // -1 marks a seller who sells once, and no total is set. Otherwise a quantity of 3 at a
        // price of 20 is shown with a total of 60.
        hud->SetF2FBuyInterfaceQuantity(-1);
      } else {
        hud->SetF2FBuyInterfaceQuantity(m_purchaseQuantity);
        hud->SetF2FBuyInterfacePrice(static_cast<float>(m_purchaseQuantity) * price);
      }
    }
    PlayerReportChannel().Print("Player: face to face buy \"%s\", %u of %u held, quantity %d at %.2f\n",
                                m_itemText.c_str(), owned, most,
                                seller->SellerOnlySellsOnce() ? -1 : static_cast<int>(m_purchaseQuantity),
                                static_cast<double>(price));
  }
  Qmhud::Localize(m_hudTextLeft, 0x8564F752);
  Qmhud::Localize(m_hudTextRight, 0x868A38C7);
  if (hud != nullptr) {
    hud->SetText("f2f_left_Text", m_hudTextLeft.c_str());
    hud->SetText("f2f_right_Text", m_hudTextRight.c_str());
  }
}

// Called when shopping is done and again at the end of any talk, since a talk can break off with
// the buy interface still open.
void PlayerF2FSM::ShutdownShoppingInterface() {
  if (Qmhud* hud = Hud()) {
    hud->Hide("f2f_HUD", true);
    hud->HideF2FBuyInterface();
  }
}

void PlayerF2FSM::ConfirmationCallback(std::uint32_t answer, void* /*data*/) {
  if (Qmhud* hud = Hud()) hud->PlaySoundFromElement(answer == 0 ? "buyinterface_accept" : "buyinterface_reject");
  // Shifted by one so that 0 can mean no answer yet: accepting gives 0 and is stored as 1,
  // rejecting gives 1 and is stored as 2.
  g_playerd2dConfirmationCallbackValue = answer + 1;
}

// Clears the instance, stream and duration together but leaves m_audioStreamStatus alone; callers
// set the status that suits them.
void PlayerF2FSM::StopLine() {
  if (m_pPlaybackInstance != nullptr) m_pPlaybackInstance->Stop(false);
  m_pPlaybackInstance = nullptr;
  m_audioStream = 0;
  m_audioDurationMS = 0xFFFFFFFF;
}

// Makes the line ready; playback begins later, when the status callback reports 1. Each failure
// sets status 0, which AudioEnded counts as over, so a line that cannot be heard does not block
// the talk.
void PlayerF2FSM::PrimeLine(const Common::guid128_t* audio) {
  StopLine();
  VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr();
  m_pPlaybackInstance = vo != nullptr ? vo->GetPlaybackInstance() : nullptr;
  if (m_pPlaybackInstance == nullptr) {
    m_audioStreamStatus = 0;
    return;
  }
  // The functor carries this object's address, which is why UninitializeF2F clears the callbacks
  // registered for it.
  const VoiceoverStatusCallbackFunctor functor(&StaticVoiceoverStatusCallback, this);
  if (m_pPlaybackInstance->Prime(audio, functor, m_pPlayer, 0x4000A, m_pPlayer->m_chatterPitch) == 0)
    m_audioStreamStatus = 0;
  m_audioStream = m_pPlaybackInstance->m_hAudioStream;
  std::uint32_t ms = 0;
  // The length may not be available yet. It is asked for again on playing and on status 2, and
  // until one succeeds the unknown value stays.
  if (m_audioStream != 0 && Audio::StreamManager::GetStreamDuration(m_audioStream, ms)) m_audioDurationMS = ms;
  if (m_audioStream == 0) m_audioStreamStatus = 0;
}

// Permission has three outcomes. Granted primes the line at once, queued keeps it in
// m_pPendingVoiceover until VoPermissionCallback answers, and anything else sets status 0 so that
// the talk goes on in silence.
void PlayerF2FSM::DoDialogActionVoiceover(VoiceOver* line, const Common::guid128_t* audio) {
  if (audio == nullptr || m_pPlayer == nullptr) return;
  VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr();
  const std::uint32_t answer =
      vo != nullptr ? vo->RequestPermissionToSpeak(m_pPlayer, 2400, 5.0f, &StaticVoPermissionCallback, this) : 0;
  PlayerReportChannel().Print("Player: face to face line permission %u\n", answer);
  // Set before the answer is acted on, because PrimeLine may replace it with 0; set afterwards, it
  // would hide that failure.
  m_audioStreamStatus = 6;
  if (answer == VoiceoverStreamManager::kGranted)
    PrimeLine(audio);
  else if (answer == VoiceoverStreamManager::kQueued)
    m_pPendingVoiceover = line;
  else
    m_audioStreamStatus = 0;
}

void PlayerF2FSM::StaticVoPermissionCallback(unsigned int result, void* data) {
  // The audio layer reports from its update on the main thread, never
  // from the sound driver's.
  assert(g_thMain == nullptr || THREAD_iscurrent(nullptr));
  // The pointer is the machine itself, given along with the request in DoDialogActionVoiceover.
  static_cast<PlayerF2FSM*>(data)->VoPermissionCallback(result);
}

// Answers a request that had been queued. The tree is fetched again from the character, because
// the answer can come well after the request.
void PlayerF2FSM::VoPermissionCallback(unsigned int result) {
  NPC* npc = GetTargetNPC();
  if (npc == nullptr || npc->m_pDialogTree == nullptr) return;
  m_pDialogTree = npc->m_pDialogTree;
  m_audioStreamStatus = 6;
  if (result == VoiceoverStreamManager::kGranted && m_pPendingVoiceover != nullptr) {
    const GuidStringPair* asset = m_pDialogTree->GetAudioAssetGuid(m_pPendingVoiceover->m_audioAsset.get());
    if (asset != nullptr) m_lineAudio = asset->Guid();
    PrimeLine(asset != nullptr ? &m_lineAudio : nullptr);
    // Cleared only after priming, since AudioEnded relies on either an instance or a pending line
    // to know that speech is still to come.
    m_pPendingVoiceover = nullptr;
  } else if (result == VoiceoverStreamManager::kRefused || result == VoiceoverStreamManager::kTimedOut) {
    m_pPendingVoiceover = nullptr;
    m_audioStreamStatus = 0;
  }
}

void PlayerF2FSM::StaticVoiceoverStatusCallback(std::uint32_t stream, std::int32_t status, void* data) {
  // The audio layer reports from its update on the main thread, never
  // from the sound driver's.
  assert(g_thMain == nullptr || THREAD_iscurrent(nullptr));
  static_cast<PlayerF2FSM*>(data)->VoiceoverStatusCallback(stream, static_cast<unsigned int>(status));
}

// Status 1 starts playback and 2 supplies the duration and the subtitle, while 0, 3 and 4 end the
// line. The last three zero the stream, which also makes a later status 2 for the old stream fail
// its comparison.
void PlayerF2FSM::VoiceoverStatusCallback(unsigned int stream, unsigned int status) {
  switch (status) {
    case 0:
    case 3:
    case 4:
      m_audioStream = 0;
      m_audioStreamStatus = status;
      m_audioDurationMS = 0xFFFFFFFF;
      break;
    case 1:
      PlayF2FVoiceover();
      break;
    case 2: {
      // A report about another stream must not set this line's duration or use up its subtitle.
      if (stream != m_audioStream) break;
      std::uint32_t ms = 0;
      if (Audio::StreamManager::GetStreamDuration(m_audioStream, ms)) m_audioDurationMS = ms;
      if (m_pPendingSubtitle != nullptr) {
        if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr())
          m_subtitleSessionNumber = subtitles->SetSubtitle(m_pPendingSubtitle, m_audioDurationMS);
        // Session 0: nothing shown (the subtitles are off in the options).
        if (m_subtitleSessionNumber != 0)
          PlayerReportChannel().Print("Player: face to face subtitle \"%s\" for %u ms\n", m_pPendingSubtitle,
                                      m_audioDurationMS);
        else
          PlayerReportChannel().Print("Player: face to face subtitle \"%s\" not shown, subtitles off\n",
                                      m_pPendingSubtitle);
        // Forgotten whether or not it was shown, so a repeated report does not start the same
        // subtitle again.
        m_pPendingSubtitle = nullptr;
      }
      break;
    }
    default:
      break;
  }
}

// Reached from status 1. The handle is read again after Play, and if there is none the line counts
// as over instead of being waited for.
void PlayerF2FSM::PlayF2FVoiceover() {
  if (m_pPlaybackInstance == nullptr) return;
  m_pPlaybackInstance->SetPriority(2400);
  m_audioStreamStatus = 6;
  m_pPlaybackInstance->Play();
  m_audioStream = m_pPlaybackInstance->m_hAudioStream;
  std::uint32_t ms = 0;
  if (m_audioStream != 0 && Audio::StreamManager::GetStreamDuration(m_audioStream, ms)) m_audioDurationMS = ms;
  if (m_audioStream == 0) m_audioStreamStatus = 0;
}

// Prepares a talk that starts without a button press. The flag is used up by EngageF2FPressed; the
// player stands up and the bomb group is emptied, since crouching and bombs both refuse a talk.
void PlayerF2FSM::SimulateF2FActivation() {
  SetFlag(F2F_FLAG_SIMULATED, true);
  PlayerSetCrouch(false, true);
  // The bombs in play would refuse the talk: they leave their group and go.
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr) return;
  // Collected into a list of its own first, because taking members out while walking through the
  // group would change what is being walked.
  std::vector<Framework::Entity*> bombs;
  for (Framework::Entity* member : groups->FindGroupMembers(kBombGroup)) bombs.push_back(member);
  for (Framework::Entity* bomb : bombs) {
    groups->RemoveFromReservedGroup(*bomb, kBombGroup);
    PXD::CEventHandler::Delete(bomb);
  }
}

// Gives the walking child its goal when it is spawned. Other children are left alone, and without
// a target the child gets no goal from here.
void PlayerF2FSM::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID || m_pPlayer == nullptr) return;
  Sentient* target = m_pTargetSentient.Get();
  if (target == nullptr) return;
  Player& p = *m_pPlayer;
  const ZwV3d from = p.GetPosition(), to = target->GetPosition();
  ZwV3d dir{to.x - from.x, to.y - from.y, to.z - from.z};
  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  // The length is checked to avoid dividing by zero when both stand on the same spot; the
  // direction then stays as it was, close to zero.
  if (len > kEpsilon) dir = {dir.x / len, dir.y / len, dir.z / len};
  // One unit short of the target. From (0, 0, 0) to (3, 0, 4) the length is 5, the direction (0.6,
  // 0, 0.8) and the goal (2.4, 0, 3.2).
  const ZwV3d dest{to.x - dir.x, to.y - dir.y, to.z - dir.z};
  auto& track = static_cast<TrackToPositionAndDirectionSM&>(child);
  // The walk only when the ground agrees and nothing stands in the way; else
  // the player turns on the spot.
  bool blocked = false;
  if (const Havok::HavokManager* havok = Havok::HavokManager::GetSingletonPtr(); havok != nullptr && havok->mp_World != nullptr) {
    Havok::FilteredWorldRayCastInput input(from, dest, 0x40122u, 0x80000000u, nullptr, 0);
    hkClosestRayHitCollector closest;
    havok->mp_World->castRay(input, closest);
    blocked = closest.hasHit();
  }
  if (p.CheckEntityGroundDiff(target, 0.1f) != 0 && !blocked)
    track.SetupTrackToPositionAndDirection(dest, dir, 2, 0.2f, false, true);
  else
    track.SetupTrackToPositionAndDirection(from, dir, 2, 0.1f, false, true);
}

// ---------------------------------------------------------------------------
// Gates

void PlayerF2FSM::EnableHTH() {
  // Acts only when SetNodeCombatRestrictions made the restriction, so combat that was switched off
  // for another reason is not switched on here.
  if (!HasFlag(F2F_FLAG_COMBAT_RESTRICTED) || m_pF2FInfo == nullptr) return;
  m_pF2FInfo->m_enabledBehaviors |= kInfoCombat;
  SetFlag(F2F_FLAG_COMBAT_RESTRICTED, false);
}

// Only ever adds the restriction; passing false does not lift it, which is the job of EnableHTH. A
// grab or a talk with someone who is down is exempt.
void PlayerF2FSM::SetNodeCombatRestrictions(bool restrict) {
  if (!restrict || HasFlag(F2F_FLAG_PLAYER_GRABBING) || m_pPlayer == nullptr ||
      m_pPlayer->GetBehaviorFlag(kBehaviorTalkingDown))
    return;
  m_pF2FInfo->m_enabledBehaviors &= ~kInfoCombat;
  SetFlag(F2F_FLAG_COMBAT_RESTRICTED, true);
}

void PlayerF2FSM::SetDisallowGrabBreakFlag() {
  Sentient* target = m_pTargetSentient.Get();
  if (target == nullptr || m_pPlayer == nullptr) return;
  // The player may break the grab only with a target of the Vantorre family; for any other family
  // the flag is set.
  m_pPlayer->SetBehaviorFlag(kBehaviorNoGrabBreak, target->m_familyType != FAMILY_TYPE_VANTORRE);
}

// Answers whether the talk's own animations must give way, which is so for a target whose posture
// is not 0 or during a grab. It also refreshes F2F_FLAG_PLAYER_GRABBING on each call, and the
// voiceover updates depend on that to notice a change. Without a target or player it answers true
// and changes nothing.
bool PlayerF2FSM::DisableF2FAnimsAndCameras(bool bUpdateInfo) {
  Sentient* target = m_pTargetSentient.Get();
  if (target == nullptr || m_pPlayer == nullptr) return true;
  SetFlag(F2F_FLAG_PLAYER_GRABBING, m_pPlayer->IsInGrab() || TestPlayerFlag(43));
  const bool r = target->m_posture != 0 || HasFlag(F2F_FLAG_PLAYER_GRABBING);
  if (bUpdateInfo) {
    if (r)
      m_pF2FInfo->m_enabledBehaviors |= kInfoAnimsSuppressed;
    else
      m_pF2FInfo->m_enabledBehaviors &= ~0x81u;
  }
  return r;
}

// The argument does not say what the flag becomes: it only says whether the player's behaviour
// bits are updated too. The flag takes the result of the check.
bool PlayerF2FSM::SetAnimOverrideFlag(bool b) {
  const bool r = DisableF2FAnimsAndCameras(b);
  SetFlag(F2F_FLAG_ANIMS_DISABLED, r);
  return r;
}

// ---------------------------------------------------------------------------
// The tree

void PlayerF2FSM::GetNextNode(bool bAdvance) {
  // Advances once if asked, then steps over predicates, which choose a branch by the player and
  // target in the pair. Afterwards the current node is either null or something other than a
  // predicate.
  if (m_pDialogTree == nullptr || m_pCurrentDialogNode == nullptr) return;
  Sentient* target = m_pTargetSentient.Get();
  SentientPair pair{m_pPlayer, target};
  if (bAdvance) m_pCurrentDialogNode = m_pDialogTree->GetNextNode(m_pCurrentDialogNode, &pair);
  // Each step is bounded by the node count, so a tree of predicates that
  // goes round cannot hold the frame.
  for (std::int32_t steps = 0; m_pCurrentDialogNode != nullptr && m_pCurrentDialogNode->IsPredicate(); ++steps) {
    // With 3 nodes, steps 0 to 3 are allowed, and a fourth step over predicates gives up. The null
    // node then counts as the end of the talk.
    if (steps > m_pDialogTree->m_numNodes.get()) {
      m_pCurrentDialogNode = nullptr;
      break;
    }
    m_pCurrentDialogNode = m_pDialogTree->GetNextNode(m_pCurrentDialogNode, &pair);
  }
}

VoiceOverVariationTable* PlayerF2FSM::Table() const {
  return m_pCurrentDialogNode != nullptr ? m_pCurrentDialogNode->Variations() : nullptr;
}

VoiceOver* PlayerF2FSM::Line() const {
  VoiceOverVariationTable* t = Table();
  // The index may stem from a node with more variations, so it is checked against the present
  // table before the pointer is formed.
  if (t == nullptr || m_CurrentVoiceoverVariation >= t->m_numVoiceOvers.get()) return nullptr;
  return t->m_pVoiceOvers.get() + m_CurrentVoiceoverVariation;
}

VoiceOver* PlayerF2FSM::FirstLine() const {
  VoiceOverVariationTable* t = Table();
  return t == nullptr || t->m_numVoiceOvers.get() == 0 ? nullptr : t->m_pVoiceOvers.get();
}

// Looks at the first variation and not the one chosen, so whether a node is a shop does not depend
// on the shuffle.
bool PlayerF2FSM::IsShopNode() const {
  const VoiceOver* first = FirstLine();
  return first != nullptr && (first->m_nFlags1.get() & kFlags1Shop) != 0;
}

bool PlayerF2FSM::IsTerminalOrMissing() const {
  return m_pCurrentDialogNode == nullptr || m_pCurrentDialogNode->IsTerminal();
}

// Without an instance the line is over only if nothing is pending; a queued line has no instance
// yet and must not be skipped. An instance whose stream has gone to 0 is over whatever the status
// says.
bool PlayerF2FSM::AudioEnded() const {
  return m_audioStreamStatus == 0 || m_audioStreamStatus == 3 || m_audioStreamStatus == 4 ||
         (m_pPlaybackInstance == nullptr && m_pPendingVoiceover == nullptr) ||
         (m_pPlaybackInstance != nullptr && m_pPlaybackInstance->m_hAudioStream == 0);
}

// Decides when the player's own line may give way to the next node. A missing node or line counts
// as finished so that the talk moves on, and a character's line never finishes here, since
// kTestNPCLineDone looks after it.
bool PlayerF2FSM::PlayerLineFinished(float t) const {
  const DialogNode* node = m_pCurrentDialogNode;
  if (node == nullptr || !node->IsVoiceOver()) return true;
  if (!node->IsPlayerVoiceOver()) return false;
  const VoiceOver* line = Line();
  if (line == nullptr) return true;
  Sentient* target = m_pTargetSentient.Get();
  const bool grab = m_pPlayer != nullptr && m_pPlayer->IsInGrab();
  // A nonzero transition ties the end to the audio alone. If no stream ever comes, the line ends
  // only after kTestAudioTimedOut has already tried it once more.
  if (line->m_nTransition.get() != 0.0f) {
    if (AudioEnded()) return true;
    return m_audioStream == 0 && t > kAudioWait && HasFlag(F2F_FLAG_AUDIO_TIMED_OUT);
  }
  const bool targetDone = target == nullptr || target->IsAnimDone();
  const bool targetLoops = target != nullptr && target->IsPlayingLoopingAnim();
  // Mode 1 waits for the player's clip, 2 for the target's, and 3 for the audio and then both
  // clips. A looping clip counts as done because it would never end, and so does a grab. Mode 0
  // ends the line at once.
  switch (line->m_nFlags2.get() & kFlags2EndMode) {
    case 1:
      return AnimDone() || IsLoopingAnim() || grab;
    case 2:
      return targetDone || targetLoops || grab;
    case 3:
      if (!AudioEnded() && !(m_audioStream == 0 && t > kAudioWait)) return false;
      return (targetDone && AnimDone()) || IsLoopingAnim() || targetLoops || grab;
    default:
      return true;
  }
}

// Inside the submission zone the family decides whether a grab may be broken; outside it the
// restriction is lifted.
void PlayerF2FSM::GrabBreakRule() {
  NPC* npc = GetTargetNPC();
  if (npc != nullptr && npc->IsInSubmissionZone())
    SetDisallowGrabBreakFlag();
  else if (m_pPlayer != nullptr)
    m_pPlayer->SetBehaviorFlag(kBehaviorNoGrabBreak, false);
}

// The decision is the index of the branch that kMsgExitChoice follows: 0 for accept and 1 for
// decline. Leaving and running out of time set 2 and 3 straight in Test, without a sound or a
// score event.
void PlayerF2FSM::Choose(std::uint16_t decision, const char* sound, std::uint32_t scoreEvent) {
  m_bLastDecision = decision;
  if (Qmhud* hud = Hud()) hud->PlaySoundFromElement(sound);
  NPC* npc = GetTargetNPC();
  if (npc != nullptr && (npc->GetF2FCategory() & 0x1000) != 0)
    if (ScoreKeeper* score = ScoreKeeper::GetSingletonPtr()) score->IssueScoreEvent(scoreEvent);
}

void PlayerF2FSM::EnterChoice(bool timed) {
  SetAnimOverrideFlag(true);
  DoUserInputAction(m_pCurrentDialogNode);
  // If the node has no valid timer the old countdown stays. The table sends only nodes with a
  // valid timer to the timed state.
  if (timed && m_pCurrentDialogNode != nullptr && m_pCurrentDialogNode->IsUserInput() &&
      m_pCurrentDialogNode->IsTimerValueValid())
    m_countdownTimer = m_pCurrentDialogNode->GetCountdownTimerValue();
  GrabBreakRule();
  if (Qmhud* hud = Hud()) hud->ReplaceTopElement("f2f_HUD");
}

// The order is what holds a line together: a variation is drawn first because Line reads it, the
// animation flag is refreshed before clips are chosen, and DoDialogAction draws the body column
// before the character's machine uses it.
void PlayerF2FSM::EnterLine() {
  if (Qmhud* hud = Hud()) hud->Hide("f2f_HUD", true);
  // Lifts the limits of the line before, so that this line starts without any and adds its own.
  EnableHTH();
  VoiceOverVariationTable* table = Table();
  m_CurrentVoiceoverVariation =
      table != nullptr && table->m_numVoiceOvers.get() != 0 ? static_cast<std::uint32_t>(table->GetNextShuffledVoiceover()) : 0;
  const VoiceOver* line = Line();
  const bool playerLine = m_pCurrentDialogNode != nullptr && m_pCurrentDialogNode->IsPlayerVoiceOver();
  if (line != nullptr) {
    const char* text = m_pDialogTree != nullptr ? m_pDialogTree->GetSubtitleText(line->m_textString.get()) : nullptr;
    PlayerReportChannel().Print("Player: face to face line of the %s \"%s\"\n",
                                playerLine ? "player" : "character", text != nullptr ? text : "");
    SetAnimOverrideFlag(true);
    SetPairedAnim();
    DoDialogAction(Line(), table, playerLine);
    if ((line->m_nFlags2.get() & kFlags2Reputation) != 0)
      DoNPCReputationAction(Line());
    else
      DoNPCDialogAction(Line(), !playerLine);
    SetFlag(F2F_FLAG_REPUTATION_LINE, (line->m_nFlags2.get() & kFlags2Reputation) != 0);
    // Raised after the line has been handed over. kTestNPCLineDone passes only once the flag is
    // down again, so the character's line lasts until then.
    if (!playerLine) SetFlag(F2F_FLAG_WAIT_FOR_NPC, true);
    if (m_pTargetSentient.Get() != nullptr) {
      if (playerLine)
        SetDisallowGrabBreakFlag();
      else
        GrabBreakRule();
    }
  }
  if (Qmhud* hud = Hud()) hud->Hide("f2f_HUD", true);
}

// ---------------------------------------------------------------------------
// Transitions and messages

bool PlayerF2FSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                  const StateMachineSys::TransitionData* data) {
  // The simulated flag is dropped after the test, not before, so that the test that relies on it
  // still sees it once the fade has finished.
  const bool result = Test(context, dt, transitionId, data);
  if (FadeCompleted()) SetFlag(F2F_FLAG_SIMULATED, false);
  return result;
}

// Some tests do more than answer: those for choices store the decision, those for quantity set a
// flag and kTestTreeLocked picks up the tree. They change state only when they are about to return
// true, so their place in a transition list matters.
bool PlayerF2FSM::Test(StateMachineSys::Context context, float dt, std::uint32_t id,
                       const StateMachineSys::TransitionData* data) {
  // The ids in the range that are singled out here are not handled by this machine and go to the
  // base along with those outside it.
  if (id < kTestTargetLost || id > kTestAudioOverrun || id == 28 || (id >= 39 && id <= 41))
    return PlayerSM::CheckTransition(context, dt, id, data);
  if (m_pPlayer == nullptr) return false;
  Player& p = *m_pPlayer;
  const float t = GetTimeInCurrentState();
  Sentient* target = m_pTargetSentient.Get();
  NPC* npc = AsNPC(target);
  const DialogNode* node = m_pCurrentDialogNode;
  const bool lineNode = node != nullptr && node->IsVoiceOver();
  const bool choiceNode = node != nullptr && node->IsUserInput();
  switch (id) {
    case kTestTargetLost:
      // The collision test is made only when no child is running, so a player still being walked
      // or putting an item away is not cut off by something in between.
      return target == nullptr || !IsF2FAllowed(p, target, GetFirstChild() == nullptr, m_Face2FaceFlags);
    case kTestNoItemDrawn:
      return !p.GetBehaviorFlag(kBehaviorItemDrawn);
    case kTestCanConceal:
      return !p.GetBehaviorFlag(kBehaviorConcealBlockA) && !p.GetBehaviorFlag(kBehaviorConcealBlockB);
    case kTestLineCancelled: {
      const VoiceOver* line = Line();
      // Time above zero keeps a press that led into this state from also cancelling it in the same
      // moment. The other button tests use the same guard.
      return lineNode && line != nullptr && (line->m_nFlags2.get() & kFlags2Cancel) != 0 &&
             (EventJustTriggered(kEventActivate) || EventJustTriggered(kEventDeactivate)) && t > 0.0f;
    }
    case kTestNPCTookOver:
      return !HasFlag(F2F_FLAG_WAIT_FOR_NPC) && t > 0.0f;
    case kTestNPCLineDone:
      // Shop nodes hold lines too but are left out, since the shopping state ends by the player's
      // buttons.
      return lineNode && !node->IsPlayerVoiceOver() && !IsShopNode() && !HasFlag(F2F_FLAG_WAIT_FOR_NPC);
    case kTestChoiceNoTimer:
      return choiceNode && !node->IsTimerValueValid();
    case kTestChoiceTimer:
      return choiceNode && node->IsTimerValueValid();
    case kTestCountdownOver:
      if (m_countdownTimer > 0.0f) return false;
      m_bLastDecision = 3;
      return true;
    case kTestChoiceLeave:
      if (!choiceNode || !(EventJustTriggered(kEventActivate) || EventJustTriggered(kEventDeactivate)) || t <= 0.0f)
        return false;
      m_bLastDecision = 2;
      return true;
    case kTestLineNode:
      return lineNode && !IsShopNode();
    case kTestDecline:
      if (!EventJustTriggered(kEventDecline) || t <= 0.0f) return false;
      Choose(1, "buyinterface_reject", 0x4F2EC11B);
      return true;
    case kTestAccept:
      if (!EventJustTriggered(kEventAccept) || t <= 0.0f) return false;
      Choose(0, "buyinterface_accept", 0x7D541A24);
      return true;
    case kTestPlayerLineDone:
      return PlayerLineFinished(t);
    case kTestTerminal:
      // A missing node ends the talk as a terminal node would.
      return IsTerminalOrMissing();
    case kTestNPCMachineMissing:
      return HasFlag(F2F_FLAG_NPC_SM_MISSING);
    case kTestTreeLocked: {
      const DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr();
      if (npc == nullptr || !npc->HasDialogTree() || trees == nullptr || !trees->DoesNPCHaveLock(npc)) return false;
      // Taken only now that the character holds the lock; the pointer from AcquireTarget dates
      // from before the load was asked for.
      m_pDialogTree = npc->m_pDialogTree;
      return true;
    }
    case kTestEngage:
      return EngageF2FPressed(p) && t > 0.0f && !p.m_ActionableInfo.IsHUDEnabled(ACTION_EXECUTION);
    case kTestShopNode:
      return lineNode && IsShopNode();
    case kTestConfirmBuy:
      return g_playerd2dConfirmationCallbackValue == 1;
    case kTestConfirmDontBuy:
      return g_playerd2dConfirmationCallbackValue == 2;
    case kTestQuantityDown:
    case kTestQuantityUp: {
      // Without a character or manager the seller is treated as one who sells once, so the
      // quantity stays fixed.
      const bool once = npc == nullptr || npc->m_pDialogManager == nullptr || npc->m_pDialogManager->SellerOnlySellsOnce();
      if (once || !EventJustTriggered(id == kTestQuantityDown ? kEventQuantityDown : kEventQuantityUp) || t <= 0.0f)
        return false;
      SetFlag(id == kTestQuantityDown ? F2F_FLAG_QUANTITY_DOWN : F2F_FLAG_QUANTITY_UP, true);
      return true;
    }
    case kTestBroken:
      // Both sides must keep their talk flag. If either loses it, something else has taken over
      // and the talk is wound up.
      return npc == nullptr || !npc->HasDialogTree() || !npc->GetBehaviorFlag(kBehaviorInF2F) ||
             !p.GetBehaviorFlag(kBehaviorInF2F);
    case kTestLockLost: {
      const DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr();
      return npc == nullptr || trees == nullptr || !trees->DoesNPCHaveLock(npc);
    }
    case kTestAudioTimedOut: {
      const VoiceOver* line = Line();
      // Leads F2FVoiceover back into itself so that the line is tried again when no stream has
      // appeared in time. The flag set below blocks a second retry, and PlayerLineFinished then
      // lets the line go.
      if (!lineNode || !node->IsPlayerVoiceOver() || line == nullptr || line->m_nTransition.get() == 0.0f ||
          HasFlag(F2F_FLAG_AUDIO_TIMED_OUT) || m_audioStream != 0 || t <= kAudioWait)
        return false;
      SetFlag(F2F_FLAG_AUDIO_TIMED_OUT, true);
      return true;
    }
    case kTestAudioOverrun:
      // The duration is in milliseconds and the state time in seconds: a stream of 4200 ms is
      // given 4.2 seconds plus the allowance before the talk moves on without an end report.
      return m_audioStream != 0 && t > kAudioOverrun + static_cast<float>(m_audioDurationMS) / 1000.0f;
    default:
      return false;
  }
}

// Does the work that BuildStateMachine attached to each state. Target and character are looked up
// once at the top, so a case that changes the target, such as kMsgExitInactive, must not go on to
// use these copies.
bool PlayerF2FSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                     std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (messageId < kMsgEnterInactive || messageId > kMsgEnterChangeQuantity || messageId == 48 ||
      (messageId >= 66 && messageId <= 70))
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  Sentient* target = m_pTargetSentient.Get();
  NPC* npc = AsNPC(target);
  switch (messageId) {
    case kMsgEnterInactive:
      // Dialog events that were queued up are let go once no talk is running, but not while the
      // player is grabbing someone.
      if (p.m_pGrabInfo.m_grabType == 0)
        if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) queue->FireAllQueuedEvents();
      break;
    case kMsgExitInactive:
      InitializeF2F();
      break;
    case kMsgEnterWaitingForLoad:
      if (npc != nullptr && npc->m_pDialogManager != nullptr) npc->m_pDialogManager->InitializeF2F();
      break;
    case kMsgEnterActivate:
      F2FActivated();
      break;
    case kMsgEnterDeactivate:
      // Makes UninitializeF2F, which follows in F2FEnd, use the 0x600 bits of the line for the
      // ending of its audio.
      SetFlag(F2F_FLAG_DEACTIVATED, true);
      // The idle clip is played only if neither a grab nor the target's posture rules it out. The
      // false leaves the behaviour bits alone, as they are restored at the end.
      if (!SetAnimOverrideFlag(false)) PlayAnim(static_cast<int>(kClipIdle), true, false, true, 1.0f);
      break;
    case kMsgEnterUserInput:
      EnterChoice(false);
      break;
    case kMsgEnterUserInputTimer:
      EnterChoice(true);
      break;
    case kMsgCountdown:
      // The last step may take it below zero, which kTestCountdownOver accepts; after that it no
      // longer changes.
      if (m_countdownTimer > 0.0f) m_countdownTimer -= dt;
      break;
    case kMsgTrackToPosition:
      // No walk while a grab or posture rules out the talk's animations, or while a paired
      // animation is placing the player. States that wait for no children then move on without
      // one.
      if (!HasFlag(F2F_FLAG_ANIMS_DISABLED) && !p.IsInPairedAnim()) {
        SpawnChild(context, dt,
                   StateMachineSys::StateMachineManager::GetStateTableIDFromName(TrackToPositionAndDirectionSM::kTableName));
        SetEvaluateTransitions(true);
      }
      break;
    case kMsgEnterVoiceover:
      EnterLine();
      break;
    case kMsgEnterGetNextNode:
      // The only call that advances. Lines and shopping come here for their next node, while a
      // choice finds its branch in kMsgExitChoice.
      GetNextNode(true);
      EnableHTH();
      if (m_subtitleSessionNumber != 0)
        if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(m_subtitleSessionNumber);
      m_subtitleSessionNumber = 0;
      break;
    case kMsgEnterEvaluateNextNode:
      SetFlag(F2F_FLAG_REPUTATION_LINE, false);
      break;
    case kMsgTalkUpdate:
      if (target != nullptr && m_pCurrentDialogNode != nullptr && m_pCurrentDialogNode->IsVoiceOver()) {
        if (m_pCurrentDialogNode->IsPlayerVoiceOver())
          PlayerVoiceoverUpdate();
        else
          NPCVoiceoverUpdate();
      }
      // Waits until the walk is over and then pushes the camera that SetupCamera remembered.
      // Clearing the flags makes this happen once for each request.
      if (target != nullptr && GetFirstChild() == nullptr && m_lastCamflags != 0) {
        SwitchCamera(m_lastCamflags, m_lastCamblend);
        m_lastCamflags = 0;
        m_lastCamblend = 0.0f;
      }
      break;
    case kMsgTurnTarget:
      // The target turns only while a child is running, by an amount scaled with the frame time,
      // and not during the clip that must not be turned.
      if (GetFirstChild() != nullptr && target != nullptr && !Dead(*target) &&
          !target->IsPlayingAnim(static_cast<int>(kClipNoTurn)))
        target->TurnToTarget(p, kTurnRate * dt);
      break;
    case kMsgEnterEnd:
      UninitializeF2F();
      break;
    case kMsgEnterShopping: {
      if (target != nullptr) SetupShoppingInterface();
      VoiceOverVariationTable* table = Table();
      m_CurrentVoiceoverVariation = table != nullptr && table->m_numVoiceOvers.get() != 0
                                        ? static_cast<std::uint32_t>(table->GetNextShuffledVoiceover())
                                        : 0;
      // The seller's line is skipped after a quantity change or a purchase, so going back to the
      // shop does not repeat it. The flag is cleared below, so the next ordinary entry speaks
      // again.
      if (Line() != nullptr && !HasFlag(F2F_FLAG_SKIP_SELLER_LINE)) {
        SetAnimOverrideFlag(true);
        SetPairedAnim();
        // The player takes part as listener and the character as speaker, in the same order as in
        // EnterLine, because the body column is drawn in the first call.
        DoDialogAction(Line(), table, false);
        DoNPCDialogAction(Line(), true);
      }
      SetFlag(F2F_FLAG_SKIP_SELLER_LINE, false);
      break;
    }
    case kMsgEnterPurchase: {
      const bool bought = npc != nullptr && npc->m_pDialogManager != nullptr && npc->m_pDialogManager->BuyItem(&p, m_purchaseQuantity);
      PlayerReportChannel().Print("Player: face to face purchase of %u %s\n",
                                  static_cast<unsigned>(m_purchaseQuantity), bought ? "made" : "refused");
      // A purchase that went through implies a character, so the pointer needs no check of its own
      // here.
      if (bought && (npc->GetF2FCategory() & 0x40000) != 0)
        if (ScoreKeeper* score = ScoreKeeper::GetSingletonPtr()) score->IssueScoreEvent(0x28A90BD8);
      SetFlag(F2F_FLAG_SKIP_SELLER_LINE, true);
      p.m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::USE_BLACK_MARKET);
      break;
    }
    case kMsgEnterShoppingDone:
      // Shopping can end in the middle of the seller's line, so the character's audio, the
      // subtitle and the player's own instance are all stopped before the next node.
      if (auto* npcF2F = static_cast<NPCF2FStateMachine*>(FindNPCF2FMachine())) npcF2F->StopAudio();
      if (m_subtitleSessionNumber != 0)
        if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(m_subtitleSessionNumber);
      m_subtitleSessionNumber = 0;
      if (m_pPlaybackInstance != nullptr) m_pPlaybackInstance->Stop(false);
      m_pPlaybackInstance = nullptr;
      ShutdownShoppingInterface();
      break;
    case kMsgExitChoice:
      PlayerReportChannel().Print("Player: face to face decision %u\n",
                                  static_cast<unsigned>(m_bLastDecision));
      // Follows the branch numbered by the decision. The step after it only passes over
      // predicates, so F2FEvaluateNextNode finds a node it can sort.
      if (m_pCurrentDialogNode != nullptr) m_pCurrentDialogNode = m_pCurrentDialogNode->GetNodeAtIndex(m_bLastDecision);
      GetNextNode(false);
      EnableHTH();
      break;
    case kMsgEnterConfirm:
      // Zeroed before the popup opens; an answer left over from an earlier purchase would pass one
      // of the two confirm tests straight away.
      g_playerd2dConfirmationCallbackValue = 0;
      if (PopupWindow* popup = PopupWindow::GetSingletonPtr())
        popup->SetPopup(&ConfirmationCallback, 0, 0x792CB01C, 0x7671B8DE, 0x7671B8DF, F2F_BUY_INTERFACE, nullptr, 0);
      break;
    case kMsgEnterChangeQuantity:
      if (npc != nullptr) {
        if (HasFlag(F2F_FLAG_QUANTITY_DOWN)) {
          // Never goes below 1. With 1 chosen, the press changes nothing but still returns to the
          // shop, without the seller's line.
          if (m_purchaseQuantity > 1) --m_purchaseQuantity;
          SetFlag(F2F_FLAG_SKIP_SELLER_LINE, true);
        }
        if (HasFlag(F2F_FLAG_QUANTITY_UP)) {
          // Asks about the quantity after the increase, so from 2 it asks whether 3 can be bought
          // and stays at 2 if not.
          if (npc->m_pDialogManager != nullptr && npc->m_pDialogManager->CanPlayerBuyItem(&p, m_purchaseQuantity + 1u))
            ++m_purchaseQuantity;
          SetFlag(F2F_FLAG_SKIP_SELLER_LINE, true);
        }
      }
      // Both are cleared together, even without a character, so an old press cannot change the
      // quantity on the next visit.
      SetFlag(F2F_FLAG_QUANTITY_UP | F2F_FLAG_QUANTITY_DOWN, false);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules

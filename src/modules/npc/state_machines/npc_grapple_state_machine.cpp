/*
 * Keeps an NPC's paired state in step with its partner's moves through a start, an inactive wait,
 * a plain hold, a conversation hold and an end. Entering a hold state, or re-entering it on an
 * interrupt, runs EnterHold, which picks a clip from posture, partner state and combat type;
 * HoldUpdate then runs on updates. EnterHold raises m_bWasInPaired and EndHold lowers it, so the
 * release work is done once per hold whichever way the hold is left. The destructor calls EndHold
 * as well, then clears what a machine that never reached a hold would leave set.
 */
#include "modules/npc/state_machines/npc_grapple_state_machine.h"

#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/dialog_event_queue.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/npc/npc_transition_log.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;
using G = NPCGrappleStateMachine;

// Behaviour flag numbers (word * 32 + bit).
constexpr int kBehaviorInPaired = 4;           // word 0 bit 0x10
constexpr int kBehaviorPairEnded = 36;         // word 1 bit 0x10
constexpr int kBehaviorGroupImmunity = 60;     // word 1 bit 0x10000000
// The next two flags work as a pair: HoldUpdate acts on the first, then clears it and sets the
// second, so one request gives one cry.
constexpr int kBehaviorBurningCryDue = 67;     // word 2 bit 0x8
constexpr int kBehaviorBurningCryGiven = 68;   // word 2 bit 0x10
constexpr std::uint32_t kCharacterBurnedToDeath = 0x40;
constexpr std::uint32_t kPXDGroupImmune = 0x20;
constexpr std::uint32_t kProxyFlagPaired = 0x1;
// Only standing and kneeling index the grab table. Crouched is treated as kneeling when a grab
// starts, and 2 and 3 count as crawling.
constexpr std::int8_t kPostureStanding = 0;
constexpr std::int8_t kPostureKneeling = 1;
constexpr std::int8_t kPostureCrouched = 4;

bool Crawling(std::int8_t posture) { return posture == 2 || posture == 3; }

// Partner states during which HoldUpdate applies the animation's movement to the NPC; in other
// states it makes no such call.
bool MovesWithTheAnimation(int partnerState) {
  switch (partnerState) {
    case 1: case 3: case 5: case 49: case 55: case 58: case 69: case 70: case 73:
      return true;
    default:
      return false;
  }
}

// The project's grab animations: the three opening rows as given, the rest
// named after posture, state and combat type. Standing covers states 0 to
// 89, kneeling 0 to 73.
constexpr int kStandingStates = 90;
constexpr int kKneelingStates = 74;

// Builds the name in place and hashes it, so the character offsets must match the literal: posture
// at 9, state at 12 and 13, type at 16. Posture 1, state 37, type 0 gives "npcGrab_p1_s37_t0". The
// state has two digits and so must stay below 100.
constexpr std::uint32_t GeneratedGrabAnim(int posture, int state, int type) {
  char name[] = "npcGrab_p0_s00_t0";
  name[9] = static_cast<char>('0' + posture);
  name[12] = static_cast<char>('0' + state / 10);
  name[13] = static_cast<char>('0' + state % 10);
  name[16] = static_cast<char>('0' + type);
  return Common::HashString_SDBM(name);
}

// Wraps the array because a function cannot return a bare one. The zero initialiser matters: cells
// the builder does not fill stay 0, which Play takes as no animation.
struct GrabTable {
  std::uint32_t v[G::kNumPostures][G::kNumPartnerStates][G::kNumCombatTypes] = {};
};

constexpr GrabTable MakeGrabTable() {
  GrabTable t;
  for (int p = 0; p < G::kNumPostures; ++p) {
    // Kneeling stops at state 73, so posture 1 with state 80 stays 0, while posture 0 with state
    // 80 gets a generated id.
    const int states = p == 0 ? kStandingStates : kKneelingStates;
    for (int s = 0; s < states; ++s)
      for (int c = 0; c < G::kNumCombatTypes; ++c) t.v[p][s][c] = GeneratedGrabAnim(p, s, c);
  }
  // These must follow the loop, which has already put generated ids in the same six cells.
  t.v[0][0][0] = 0xFC922916;
  t.v[0][0][1] = 0x8B863453;
  t.v[0][1][0] = 0x6E8FC816;
  t.v[0][1][1] = 0x2FFE27D3;
  t.v[0][2][0] = 0x06211765;
  t.v[0][2][1] = 0xCEC30BA2;
  return t;
}

// Being constexpr, the table is worked out at compile time, so the public array below is
// constant-initialised and does not depend on the order of static constructors.
constexpr GrabTable kGrabTable = MakeGrabTable();

}  // namespace

// An array member cannot be initialised from another array, so the macros spell out the cells.
// Nine blocks of ten plus rows 90 and 91 make 92, matching kNumPartnerStates. If that constant
// grows, the macros must grow too, or the new rows are silently zero; if it shrinks, the extra
// rows fail to compile.
const std::uint32_t NPCGrappleStateMachine::GrabStateArray[kNumPostures][kNumPartnerStates][kNumCombatTypes] = {
#define QM_GRAB_ROW(p, s) {kGrabTable.v[p][s][0], kGrabTable.v[p][s][1]}
#define QM_GRAB_10(p, s)                                                                                         \
  QM_GRAB_ROW(p, s), QM_GRAB_ROW(p, s + 1), QM_GRAB_ROW(p, s + 2), QM_GRAB_ROW(p, s + 3), QM_GRAB_ROW(p, s + 4), \
      QM_GRAB_ROW(p, s + 5), QM_GRAB_ROW(p, s + 6), QM_GRAB_ROW(p, s + 7), QM_GRAB_ROW(p, s + 8),                \
      QM_GRAB_ROW(p, s + 9)
#define QM_GRAB_POSTURE(p)                                                                                      \
  {QM_GRAB_10(p, 0),  QM_GRAB_10(p, 10), QM_GRAB_10(p, 20), QM_GRAB_10(p, 30), QM_GRAB_10(p, 40),              \
   QM_GRAB_10(p, 50), QM_GRAB_10(p, 60), QM_GRAB_10(p, 70), QM_GRAB_10(p, 80), QM_GRAB_ROW(p, 90), QM_GRAB_ROW(p, 91)}
    QM_GRAB_POSTURE(0), QM_GRAB_POSTURE(1)
#undef QM_GRAB_POSTURE
#undef QM_GRAB_10
#undef QM_GRAB_ROW
};

// The partner state comes from a live record, so it is checked before indexing. State 91 is the
// last valid one; 92 returns 0 and nothing plays.
std::uint32_t NPCGrappleStateMachine::GrabStateAnim(int posture, int partnerState, int combatType) {
  if (posture < 0 || posture >= kNumPostures) return 0;
  if (partnerState < 0 || partnerState >= kNumPartnerStates) return 0;
  if (combatType < 0 || combatType >= kNumCombatTypes) return 0;
  return GrabStateArray[posture][partnerState][combatType];
}

// Raycast collision goes off as soon as the machine exists, before any hold. UndoPair turns it
// back on, so a path that ends the machine must reach it.
NPCGrappleStateMachine::NPCGrappleStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pSentient(AsSentient(GetAnimated())) {
  if (NPC* npc = GetNPC()) npc->UseRaycastCollision(false);
}

NPCGrappleStateMachine::~NPCGrappleStateMachine() {
  // Must come first: it needs the grab record to find the partner, and the UndoPair below resets
  // that record.
  EndHold();
  if (m_pSentient == nullptr) return;
  // EndHold does nothing when no hold was entered, so the NPC's own pair is undone here
  // regardless. After a normal EndHold this just repeats the reset.
  UndoPair(*m_pSentient);
  m_pSentient->SetBehaviorFlag(kBehaviorPairEnded, false);
  if ((m_pSentient->m_characterFlags.mFlags &
       (Sentient::kCharBoxCompensation | Sentient::kCharBoxCompensationNPC)) != 0)
    m_pSentient->StopAllAABBCollComp();
  m_pSentient->GetCharacterProxy().m_flags &= ~kProxyFlagPaired;
  if (NPC* npc = GetNPC()) {
    npc->ResetPedestrianGraph(false);
    // The behaviour flag marks the immunity as one to be taken back here; without it the physics
    // flag is left as it is.
    if (npc->GetBehaviorFlag(kBehaviorGroupImmunity)) {
      npc->m_PXDflags.mFlags &= ~kPXDGroupImmune;
      npc->SetBehaviorFlag(kBehaviorGroupImmunity, false);
    }
  }
}

NPC* NPCGrappleStateMachine::GetNPC() const { return AsNPC(m_pSentient); }

StateMachineSys::StateMachine* NPCGrappleStateMachine::S_NPCGrappleStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new NPCGrappleStateMachine(tableId, params);
}

bool NPCGrappleStateMachine::BuildGrappleStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // An existing table counts as success, so repeated calls do not register it twice.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* start = b.AddState("pairedStart", -1);
  Framework::SMBuilderState* inactive = b.AddState("pairedInactive", -1);
  Framework::SMBuilderState* paired = b.AddState("paired", -1);
  Framework::SMBuilderState* f2f = b.AddState("pairedF2F", -1);
  Framework::SMBuilderState* terminate = b.AddState("terminate", -1);
  for (auto* s : {start, inactive, paired, f2f, terminate})
    if (s == nullptr) return false;
  constexpr std::uint32_t kInterrupt = Framework::InterruptableStateMachine::kTestInterruptConsumed;
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;

  start->AddEnterMessage(kMsgNothing);
  // The mask 0x4 | 0x8 | 0x10 covers the interrupts that the transitions below consume. A
  // transition on a new bit needs that bit added to kInterruptsHandled.
  start->AddIntEnterMessage(kMsgReplaceInterruptsHandled, kInterruptsHandled, 4);
  start->AddTransition("pairedInactive", kTestNotPaired);
  start->AddTransition("paired", kAlways);

  // The order matters: the emotional animation requires m_bWasInPaired, which kMsgEndHold clears,
  // so swapping the two would mean it never plays.
  inactive->AddEnterMessage(kMsgFireDialogEvents);
  inactive->AddEnterMessage(kMsgEmotionalAnim);
  inactive->AddEnterMessage(kMsgEndHold);
  inactive->AddEnterMessage(kMsgFireDialogEventsAgain);
  inactive->AddIntTransition("terminate", kInterrupt, 0x10, 4);
  inactive->AddIntTransition("pairedF2F", kInterrupt, 0x4, 4);
  inactive->AddTransition("terminate", kTestNoConversation);

  paired->AddEnterMessage(kMsgEnterHold);
  paired->AddUpdateMessage(kMsgHoldUpdate);
  // The transition back to the same state is deliberate: re-entry sends kMsgEnterHold again, and
  // that plays the clip for the partner's new state.
  paired->AddIntTransition("paired", kInterrupt, 0x4, 4);
  paired->AddIntTransition("pairedF2F", kInterrupt, 0x8, 4);
  paired->AddTransition("terminate", kTestNotPaired);

  f2f->AddEnterMessage(kMsgEnterF2FHold);
  f2f->AddUpdateMessage(kMsgHoldUpdate);
  f2f->AddIntTransition("pairedF2F", kInterrupt, 0x4, 4);
  f2f->AddIntTransition("paired", kInterrupt, 0x10, 4);
  f2f->AddTransition("pairedInactive", kTestNotPaired);
  f2f->AddTransition("paired", kTestNoConversation);

  // After pairedInactive the hold has already ended and kMsgEndHold does nothing; coming straight
  // from paired, this is where the release happens.
  terminate->AddEnterMessage(kMsgEndHold);
  terminate->AddEnterMessage(kMsgFireDialogEventsAgain);
  terminate->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_NPCGrappleStateMachine_FactoryFn, "NPCGrappleStateMachine");
}

// An id of 0 leaves the current clip running, so callers can pass table results and dialog choices
// unchecked.
void NPCGrappleStateMachine::Play(std::uint32_t anim) {
  if (anim == 0) return;
  if (NPCTransitionLog::IsEnabled() && m_pSentient != nullptr)
    NPCTransitionLog::ReportChannel().Print("NPC %08x: grab clip 0x%08X\n", m_pSentient->GetUID(), anim);
  PlayAnim(static_cast<int>(anim), true, true, false, 1.0f);
}

// Takes the previous hold's kind as an argument because EnterHold has already overwritten
// m_bInPairedF2F. A partner that is not a player counts as combat type 0.
void NPCGrappleStateMachine::ProcessEnterPaired(bool wasF2F) {
  if (m_pSentient == nullptr) return;
  m_pSentient->SetBehaviorFlag(kBehaviorInPaired, true);
  NPC* npc = GetNPC();
  if (npc != nullptr) npc->UseRaycastCollision(false);
  Sentient* partner = m_pSentient->m_pPairedInfo.m_pPairedAnimEntity.Get();
  const Player* player = AsPlayer(partner);
  const int type = player != nullptr ? player->GetActivePairedCombatType() : 0;
  const int state = m_pSentient->m_pPairedInfo.m_MasterState;
  const std::int8_t posture = m_pSentient->m_posture;
  const bool kneelOrCrouch = posture == kPostureKneeling || posture == kPostureCrouched;
  if (state == kPartnerStateGrab) {
    if (posture == kPostureStanding) {
      Play(GrabStateAnim(0, 0, type));
    } else if (kneelOrCrouch) {
      Play(type == 0 ? kAnimGrabbedKneelType0 : kAnimGrabbedKneelType1);
      // A crouched NPC is recorded as kneeling from here on, so later partner states find their
      // clips in the table's kneeling row.
      m_pSentient->SetPosture(kPostureKneeling);
    } else if (Crawling(posture)) {
      Play(kAnimGrabbedCrawling);
      m_pSentient->SetPosture(kPostureKneeling);
    }
    return;
  }
  // Handled apart from the table, with one clip per posture group whatever the combat type. Unlike
  // the grab, it leaves the posture unchanged.
  if (state == kPartnerState48) {
    if (posture == kPostureStanding)
      Play(kAnimState48Standing);
    else if (kneelOrCrouch)
      Play(kAnimGrabbedKneelType0);
    else if (Crawling(posture))
      Play(kAnimGrabbedCrawling);
    return;
  }
  // A switch between plain and conversation hold keeps the current clip. Going from paired to
  // pairedF2F gives true == false, so nothing plays; a repeat within paired gives false == false
  // and the table's clip starts.
  const bool sameKind = (m_bInPairedF2F != 0) == wasF2F;
  if (sameKind && (posture == kPostureStanding || posture == kPostureKneeling))
    Play(GrabStateAnim(posture, state, type));
}

void NPCGrappleStateMachine::ProcessPairedStimuli() {
  NPC* npc = GetNPC();
  if (npc == nullptr) return;
  npc->m_decisionMaking.ReportStimulus(npc, NPCDecisionMaking::STIMULUS__GRABBED, GetFirstPlayer());
}

void NPCGrappleStateMachine::UndoPair(Sentient& who) {
  who.ResetGrabInfo();
  who.ResetPairedInfo();
  who.SetBehaviorFlag(kBehaviorInPaired, false);
  if (NPC* npc = AsNPC(&who)) npc->UseRaycastCollision(true);
}

// The old kind must be read before the member is overwritten, since ProcessEnterPaired compares
// the two.
void NPCGrappleStateMachine::EnterHold(bool f2f) {
  const bool was = m_bInPairedF2F != 0;
  m_bInPairedF2F = f2f ? 1 : 0;
  m_bWasInPaired = 1;
  ProcessEnterPaired(was);
  if (m_pSentient != nullptr) m_pSentient->DetachProp();
}

void NPCGrappleStateMachine::HoldUpdate() {
  if (m_pSentient == nullptr) return;
  if (MovesWithTheAnimation(m_pSentient->m_pPairedInfo.m_MasterState)) m_pSentient->ApplyGameMovement();
  if (m_pSentient->m_pPairedInfo.m_SlaveState != kOwnStateBurning || m_pSentient->IsDead()) return;
  // A refused clip counts as finished; otherwise an NPC without the burning animation would never
  // reach its death.
  if (AnimDone() || AnimRefused()) {
    Sentient& victim = *m_pSentient;
    victim.SetBehaviorFlag(kBehaviorInPaired, false);
    victim.ResetGrabInfo();
    victim.ResetPairedInfo();
    victim.ResetPairedExclusions();
    victim.SetBehaviorFlag(kBehaviorGroupImmunity, false);
    victim.ForceKill(WeaponUtils::DAMAGE_TYPE_FIRE, GetFirstPlayer());
    victim.m_characterFlags.mFlags |= kCharacterBurnedToDeath;
    ApplyPlayerInViewPressureData pressure;
    // The message carries a pointer to a local, valid only during this call, so a receiver must
    // copy what it wants to keep.
    pressure.m_pVictim = &victim;
    pressure.m_Location = victim.GetPosition();
    pressure.m_pressureType = KILL_IN_VIEW;
    pressure.m_isInside = victim.IsInside() ? 1 : 0;
    PXD::CMsg msg;
    msg.Id = NPC::iMsgApplyPlayerInViewPressure.pEventId;
    msg.pData = &pressure;
    PXD::SendMsg(msg);
    return;
  }
  // While other chatter is playing the request stays set and is tried again on the next update.
  if (m_pSentient->GetBehaviorFlag(kBehaviorBurningCryDue) && !m_pSentient->IsSayingChatter()) {
    m_pSentient->PlayChatterEvent(eCHATTER_MESSAGE_IM_ON_FIRE, 0, VoiceoverStatusCallbackFunctor());
    m_pSentient->SetBehaviorFlag(kBehaviorBurningCryDue, false);
    m_pSentient->SetBehaviorFlag(kBehaviorBurningCryGiven, true);
  }
}

// The gate makes repeated calls harmless, and the grabbed stimulus goes out before anything is
// reset. The partner is undone first because its pointer lives in this NPC's grab record, which
// the second UndoPair resets.
void NPCGrappleStateMachine::EndHold() {
  if (m_bWasInPaired == 0) return;
  ProcessPairedStimuli();
  m_bWasInPaired = 0;
  if (m_pSentient == nullptr) return;
  if (Sentient* partner = m_pSentient->m_pGrabInfo.m_pGrabbedSentient.Get()) UndoPair(*partner);
  UndoPair(*m_pSentient);
  m_pSentient->ResetPairedExclusions();
  m_pSentient->SetBehaviorFlag(kBehaviorPairEnded, false);
}

void NPCGrappleStateMachine::EmotionalAnimAfterHold() {
  NPC* npc = GetNPC();
  if (m_bWasInPaired == 0 || npc == nullptr || npc->IsDead() || npc->m_posture != kPostureStanding) return;
  if (NPCDialogManager* dialog = npc->m_pDialogManager)
    Play(static_cast<std::uint32_t>(dialog->ChooseEmotionalAnim(true)));
}

void NPCGrappleStateMachine::FireDialogEvents() {
  NPC* npc = GetNPC();
  // Queued dialog events are held back while the NPC is in a conversation; the callers run this at
  // more than one point of the release.
  if (npc == nullptr || npc->GetBehaviorFlag(Sentient::kBehaviorInF2F)) return;
  if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) queue->FireEventsForNPC(npc, false);
}

bool NPCGrappleStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                                std::uint32_t messageId,
                                                const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgEnterHold:
      EnterHold(false);
      return true;
    case kMsgEnterF2FHold:
      EnterHold(true);
      return true;
    case kMsgHoldUpdate:
      HoldUpdate();
      return true;
    case kMsgNothing:
      return true;
    case kMsgFireDialogEvents:
    case kMsgFireDialogEventsAgain:
      FireDialogEvents();
      return true;
    case kMsgEndHold:
      EndHold();
      return true;
    case kMsgEmotionalAnim:
      EmotionalAnimAfterHold();
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool NPCGrappleStateMachine::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                             const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestNotPaired:
      // A missing character counts as unpaired, which lets such a machine run through to its end.
      return m_pSentient == nullptr || !m_pSentient->IsInPaired();
    case kTestNoConversation:
      // The time condition keeps a state from being left at the moment it is entered, when the
      // conversation flag may not be set yet.
      return (m_pSentient == nullptr || !m_pSentient->GetBehaviorFlag(Sentient::kBehaviorInF2F)) &&
             GetTimeInCurrentState() > 0.0f;
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules

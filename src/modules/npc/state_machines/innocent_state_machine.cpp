/*
 * Builds the civilians' state table and carries out the steps that are special to them. The table
 * starts from the common states and adds a loop for fist fights: "decide" leads to "preMelee",
 * which claims the target, then to "melee", which runs MeleeStateMachine as a child. When the
 * claim is refused the civilian waits in "kungFu", renewing the claim on each update until it is
 * accepted or the target is gone. The claim and the target are kept on the NPC, where both the
 * messages and the tests find them. Messages and tests not known here go on to NPCStateMachine.
 */
#include "modules/npc/state_machines/innocent_state_machine.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/melee_state_machine.h"

namespace TULM::Modules {

namespace {

// These three are sent by the table below but not handled in this class's switch, so they reach
// NPCStateMachine.
constexpr std::uint32_t kMsgEnterCombat = 33;
constexpr std::uint32_t kMsgWatchFight = 35;
constexpr std::uint32_t kMsgRaycastCollision = 38;
constexpr std::uint32_t kAnimIdle = 0x46F5C7B4;  // "idle"
// Equals 4 pi and is scaled by dt, so a frame of 0.05 s passes about 0.63 to TurnToTarget.
constexpr float kFaceRate = 12.566371f;

}  // namespace

// Read both by StartStateTable when the table is built and by GetConfigOptions at run time, which
// keeps the table and the live machine on the same distances.
const float InnocentStateMachine::sConfigOptions[CONFIG_COUNT] = {80.0f, 60.0f};

InnocentStateMachine::InnocentStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : NPCStateMachine(tableId, params) {
  m_defaultState = STATE_PEDESTRIAN;
  m_defaultAction = NPCDecisionMaking::ACTION__PEDESTRIAN;
  // Must be the same mask that StartStateTable gets, or the table would carry interrupt states the
  // machine does not answer to.
  InitInterruptsHandled(kHandledInterrupts);
}

float InnocentStateMachine::GetConfigOptions(int index) const {
  // An index outside the array gives 0 instead of reading past its end.
  return index >= 0 && index < CONFIG_COUNT ? sConfigOptions[index] : 0.0f;
}

StateMachineSys::StateMachine* InnocentStateMachine::S_InnocentStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new InnocentStateMachine(tableId, params);
}

bool InnocentStateMachine::BuildInnocentMainStateTable() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A second call finds the registered table and succeeds without building it again.
  if (manager->GetStateTableFromID(StateMachineSys::StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  // Zeroed first, so the loop below catches any common state that StartStateTable did not fill in.
  Framework::SMBuilderState* states[kNumCommonStates] = {};
  StartStateTable(builder, states, kHandledInterrupts, sConfigOptions);
  for (Framework::SMBuilderState* s : states)
    if (s == nullptr) return false;

  Framework::SMBuilderState* decide = states[STATE_DECIDE];
  decide->AddIntTransition("preMelee", kTestNextState, STATE_PRE_MELEE, 4);
  // A decision for "melee" itself also goes through "preMelee"; entering "melee" directly would
  // skip the claim that kTestClaimRefused looks at.
  decide->AddIntTransition("preMelee", kTestNextState, STATE_MELEE, 4);
  decide->AddIntTransition("help", kTestNextState, STATE_HELP, 4);
  decide->AddIntTransition("kungFu", kTestNextState, STATE_KUNG_FU, 4);
  // Holds for any decision not matched above, so it has to stay last.
  decide->AddTransition("pedestrian", kTestAlwaysNPC);

  Framework::SMBuilderState* help = builder.AddState("help", STATE_HELP);
  Framework::SMBuilderState* preMelee = builder.AddState("preMelee", STATE_PRE_MELEE);
  Framework::SMBuilderState* melee = builder.AddState("melee", STATE_MELEE);
  Framework::SMBuilderState* kungFu = builder.AddState("kungFu", -1);
  if (help == nullptr || preMelee == nullptr || melee == nullptr || kungFu == nullptr) return false;

  help->AddEnterAnim(static_cast<int>(kAnimHelp), true);
  help->AddTransition("interrupt", kTestInterruptPending);
  help->AddTransition("decide", kTestNewDecision);
  help->AddTransition("decide", kTestAnimDoneCompleted);

  preMelee->AddEnterMessage(kMsgEnterCombat);
  // The claim is made on entry, before the transitions are tested, so "melee" starts with an
  // answer to it.
  preMelee->AddEnterMessage(kMsgClaimTarget);
  preMelee->AddTransition("melee", kTestHasCombatBehavior);
  preMelee->AddTransition("decide", StateMachineSys::kTestAlways);

  // Sent with 0 on entry and 1 on exit, so the setting is turned back whichever transition leaves
  // the state.
  melee->AddIntEnterMessage(kMsgRaycastCollision, 0, 4);
  melee->AddUpdateMessage(kMsgApplyGameMovement);
  melee->AddIntExitMessage(kMsgRaycastCollision, 1, 4);
  // An exit message covers every way out, so a civilian who stops fighting for any reason gives up
  // the place by the target.
  melee->AddExitMessage(kMsgReleaseClaim);
  melee->AddChild(MeleeStateMachine::kTableName, true);
  melee->AddTransition("kungFu", kTestClaimRefused);
  melee->AddTransition("pain", kTestDead);
  melee->AddTransition("interrupt", kTestInterruptPending);
  melee->AddTransition("decide", kTestTargetNoPosition);
  melee->AddTransition("decide", kTestTargetKilled);
  melee->AddTransition("decide", kTestDecideOutOfCombat);
  melee->AddTransition("decide", kTestF2FCombatBlocked);
  // Reached when the melee child has terminated itself, for example because it found no living
  // target.
  melee->AddTransition("decide", StateMachineSys::kTestNoChildren);

  kungFu->AddEnterAnim(static_cast<int>(kAnimIdle), true);
  kungFu->AddUpdateMessage(kMsgWatchFight);
  // Claims again on each update, since places by the target open up as other attackers release
  // theirs.
  kungFu->AddUpdateMessage(kMsgClaimAndFace);
  kungFu->AddTransition("interrupt", kTestInterruptPending);
  kungFu->AddTransition("preMelee", kTestClaimAccepted);
  kungFu->AddTransition("decide", kTestNoOwnTarget);

  return builder.CompileAndRegister(kStateMachineID, &S_InnocentStateMachine_FactoryFn, "InnocentStateMachine");
}

bool InnocentStateMachine::ClaimTarget() {
  NPC* npc = m_pNPC;
  if (npc == nullptr) return false;
  Framework::Entity* entity = m_EOITarget.m_pentity.Get();
  // Stored even when null and before the character check, because kTestNoOwnTarget reads this
  // field to leave "kungFu" once the target is gone.
  npc->m_EOITarget = entity;
  Sentient* target = AsSentient(entity);
  if (target == nullptr) return false;
  npc->m_attackerClaim.MakeClaim(target, CombatKnowledge::CalculateAttackClaim(npc, target));
  return true;
}

bool InnocentStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                              std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgClaimTarget:
      ClaimTarget();
      return true;
    case kMsgReleaseClaim:
      if (m_pNPC != nullptr) m_pNPC->m_attackerClaim.ReleaseClaim();
      return true;
    case kMsgClaimAndFace:
      // ClaimTarget returns true only with an NPC and a target entity present, so both can be
      // dereferenced here without another test.
      if (ClaimTarget()) m_pNPC->TurnToTarget(*m_EOITarget.m_pentity.Get(), kFaceRate * dt);
      return true;
    default:
      return NPCStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool InnocentStateMachine::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                           const StateMachineSys::TransitionData* data) {
  NPC* npc = m_pNPC;
  switch (transitionId) {
    case kTestNoOwnTarget:
      return npc != nullptr && npc->m_EOITarget == nullptr;
    case kTestClaimRefused:
      // Being allowed to support is enough to stay in the fight; the claim counts as refused when
      // neither role is granted.
      return npc != nullptr && !npc->m_attackerClaim.CanAttack() && !npc->m_attackerClaim.CanSupport();
    case kTestClaimAccepted:
      return npc != nullptr && npc->m_EOITarget != nullptr &&
             (npc->m_attackerClaim.CanAttack() || npc->m_attackerClaim.CanSupport());
    default:
      return NPCStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

void InnocentStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  // The static_cast relies on this id belonging to MeleeStateMachine. Without the target set here,
  // the child's first state would find none and terminate.
  if (child.GetStateMachineID() == kMeleeSMID) {
    static_cast<MeleeStateMachine&>(child).SetTargetEntity(m_EOITarget.m_pentity.Get());
    return;
  }
  NPCStateMachine::InitializeChild(child);
}

void InnocentStateMachine::CombatInit() {
  if (m_pNPC == nullptr) return;
  const NPCDecisionMaking::Action action = m_pNPC->m_decisionMaking.m_action;
  // Stuns only an NPC whose current decision is already combat or combat stun; with any other
  // action the call does nothing.
  if (action == NPCDecisionMaking::ACTION__COMBAT || action == NPCDecisionMaking::ACTION__COMBAT_STUN)
    m_pNPC->CombatStun();
}

}  // namespace TULM::Modules

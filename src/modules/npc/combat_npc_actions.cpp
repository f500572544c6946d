// A combat NPC's root machine and how decided actions become its states.
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"

namespace TULM::Modules {

using namespace NPCDecisionMaking;
using Main = CombatNPCStateMachine;

// The table is checked before the present tree is touched, so on the fallback path
// NPC::InitStateMachine meets the tree as it was. If creating the machine fails after the clear,
// nothing is inserted, and HandleAction stops at its root test.
void CombatNPC::InitStateMachine() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  const std::uint32_t table = StateMachineSys::StateMachineManager::GetStateTableIDFromName(Main::kTableName);
  // Without the combat table (a level that has not built it) the NPC keeps
  // the common idle root.
  if (manager == nullptr || manager->GetStateTableFromID(table) == nullptr) {
    NPC::InitStateMachine();
    return;
  }
  if (m_smTree.GetRoot() != nullptr) m_smTree.Clear();
  Framework::AnimateStateMachineParams params;
  params.m_classID = Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = this;
  StateMachineSys::StateMachine* root = manager->CreateStateMachine(kStateMachineClassId, table, &params);
  if (root != nullptr)
    m_smTree.Insert(reinterpret_cast<StateMachineSys::Context>(this), GetFrameTime(), root, nullptr, true);
}

// Four states of the combat machine count as combat outright, and in its other states being in a
// grab counts too. Without that machine in the tree the answer is false, grabbed or not.
bool CombatNPC::InCombat() const {
  const StateMachineSys::StateMachine* machine = m_smTree.FindStateMachine(Main::kStateMachineID);
  if (machine == nullptr) return false;
  switch (machine->GetCurrentStateIndex()) {
    case Main::STATE_PRE_MELEE:
    case Main::STATE_MELEE:
    case Main::STATE_COMBAT_AI_INIT:
    case Main::STATE_KUNG_FU:
      return true;
    default:
      return IsInGrab();
  }
}

// Turns one decided action into one or two queued states. The look at the stimulus comes before
// the root test, so it happens even when the root is not the combat machine and nothing can be
// queued.
void CombatNPC::HandleAction(Action action, EntityOrInterestingObject& target, float timeLimit, Stimulus stimulus,
                             bool disableNewDecisions, bool forceAction) {
  LookAtStimulusSource(timeLimit, stimulus, target);
  auto* machine = dynamic_cast<Main*>(m_smTree.GetRoot());
  if (machine == nullptr) return;
  // A forced action drops what was queued earlier before its own states go in; clearing later
  // would lose them too.
  if (forceAction) {
    machine->ClearStateQueue();
    machine->m_interrupt = NPCStateMachine::INTERRUPT_FLAG_FORCESTATE;
  }
  const bool hasGraph = !(m_GraphID == Common::guid128_t(0, 0, 0, 0));
  std::uint32_t first = 0xFFFFFFFF;  // the first of a pair, if any
  std::uint32_t state = NPCStateMachine::STATE_IDLE;
  switch (action) {
    case ACTION__FLEE:
      state = NPCStateMachine::STATE_FLEE;
      break;
    case ACTION__SURRENDER:
      first = NPCStateMachine::STATE_TURN_TOWARDS_TARGET;
      state = NPCStateMachine::STATE_SURRENDER;
      break;
    case ACTION__PEDESTRIAN:
      state = hasGraph ? NPCStateMachine::STATE_PEDESTRIAN : NPCStateMachine::STATE_IDLE;
      break;
    case ACTION__COMBAT:
    case ACTION__COMBAT_STUN:
    case ACTION__COMBAT_KILL: {
      Framework::Entity* entity = target.m_pentity.Get();
      // Combat needs a behaviour, a target entity that still exists and knowledge past its
      // uninitialised stage. If one is missing, the action itself is rewritten to idle with a time
      // limit of 1, so the queue entry no longer carries the combat action.
      if (m_pCombatBehavior.Get() == nullptr || entity == nullptr ||
          m_pCombatKnowledge->TestSituationFlag(SIT_UNITIALIZED)) {
        action = ACTION__IDLE;
        timeLimit = 1.0f;
        state = NPCStateMachine::STATE_IDLE;
      } else if (PlayerCausedVantorreAlertness()) {
        first = NPCStateMachine::STATE_TURN_TOWARDS_TARGET;
        state = NPCStateMachine::STATE_ACT_THREATENING;
      } else {
        state = Main::STATE_PREPARE_FOR_COMBAT;
        // The target becomes the knowledge's current one only if hostility is above zero;
        // otherwise combat is still prepared, with the target passed through the queue alone.
        if (IsHostile(*entity) > 0.0f) m_pCombatKnowledge->SetCurrentTarget(entity);
        timeLimit = -1.0f;
      }
      break;
    }
    case ACTION__GATHER:
      state = NPCStateMachine::STATE_GATHER;
      break;
    case ACTION__IDLE:
      state = NPCStateMachine::STATE_IDLE;
      break;
    case ACTION__SHOW_REPUTATION:
      first = NPCStateMachine::STATE_TURN_TOWARDS_TARGET;
      state = NPCStateMachine::STATE_SHOW_REPUTATION;
      break;
    case ACTION__ACT_THREATENING:
      first = NPCStateMachine::STATE_TURN_TOWARDS_TARGET;
      state = NPCStateMachine::STATE_ACT_THREATENING;
      break;
    case ACTION__AVOID:
      if (target.HasValidPosition()) {
        // The startle goes in now and the avoid state after the switch, so the startle is queued
        // first. It is given the stimulus but no target.
        machine->AddToStateQueue(NPCStateMachine::STATE_STARTLE, ACTION__AVOID, stimulus, -1.0f, false, false);
        state = NPCStateMachine::STATE_AVOID;
      } else {
        state = NPCStateMachine::STATE_PEDESTRIAN;
      }
      break;
    case ACTION__TAKE_COVER:
      state = Main::STATE_TAKE_COVER;
      break;
    case ACTION__PATROL:
      state = Main::STATE_PATROL;
      break;
    default: {
      // Actions with no case of their own fall back on the machine's default pair. The early
      // return keeps the caller's stimulus, time limit and disableNewDecisions out of that entry.
      state = machine->m_defaultState;
      action = machine->m_defaultAction;
      if (action == ACTION__PEDESTRIAN && !hasGraph) {
        state = NPCStateMachine::STATE_IDLE;
        action = ACTION__IDLE;
      }
      machine->AddToStateQueue(state, action, target, STIMULUS__UNDEFINED, -1.0f, false, false);
      return;
    }
  }
  if (first != 0xFFFFFFFF)
    machine->AddToStateQueue(first, action, target, stimulus, timeLimit, disableNewDecisions, false);
  machine->AddToStateQueue(state, action, target, stimulus, timeLimit, disableNewDecisions, false);
}

}  // namespace TULM::Modules

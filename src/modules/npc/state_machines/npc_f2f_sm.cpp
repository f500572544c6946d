/*
 * Runs the character's half of a talk as a table with one state, using a wait flag on the player's
 * machine as the signal between the two sides. Entering the state clears that flag, and each line
 * handed over later is counted and marked pending. The next update drops the mark and clears the
 * flag again, which lets the player's side move on.
 */
#include "modules/npc/state_machines/npc_f2f_sm.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/npc.h"
#include "modules/player/facetoface/player_f2f_sm.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

StateMachineSys::StateMachine* MakeNPCF2F(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new NPCF2FSM(tableId, params);
}

}  // namespace

NPCF2FSM::NPCF2FSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : InterruptableStateMachine(tableId, params) {}

NPCF2FSM::~NPCF2FSM() {
  // The flag went on at take-over, so it has to come off here however the talk ended. If take-over
  // never found a character, the pointer is still null and nothing is touched.
  if (m_pNPC != nullptr) m_pNPC->SetBehaviorFlag(Sentient::kBehaviorInF2F, false);
}

bool NPCF2FSM::BuildStateMachine() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A table already registered under this name counts as success, so repeated calls build it once.
  if (manager->GetStateTableFromID(StateMachineSys::StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* talk = builder.AddState("talk", -1);
  if (talk == nullptr) return false;
  talk->AddEnterMessage(kMsgTakeOver);
  talk->AddUpdateMessage(kMsgReport);
  return builder.CompileAndRegister(kStateMachineID, &MakeNPCF2F, kTableName);
}

// Does nothing when there is no player or the player isn't running the matching machine.
void NPCF2FSM::TellPlayerDone() {
  Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  if (auto* f2f = static_cast<PlayerF2FSM*>(player->m_smTree.FindStateMachine(PlayerF2FSM::kStateMachineID)))
    f2f->m_Face2FaceFlags.mFlags &= ~PlayerF2FSM::F2F_FLAG_WAIT_FOR_NPC;
}

bool NPCF2FSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                  std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgTakeOver:
      m_pNPC = Framework::_QueryInterface<NPC>(reinterpret_cast<Framework::Base*>(context), NPC::kInterfaceId);
      if (m_pNPC != nullptr) m_pNPC->SetBehaviorFlag(Sentient::kBehaviorInF2F, true);
      TellPlayerDone();
      return true;
    case kMsgReport:
      if (m_linePending) {
        m_linePending = false;
        TellPlayerDone();
      }
      return true;
    default:
      return InterruptableStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// The mark is a single bool, so two lines handed over before one update raise the count by two but
// bring one report.
void NPCF2FSM::DoDialogAction(VoiceOver*, std::uint16_t, bool, bool) {
  ++m_linesHanded;
  m_linePending = true;
}

void NPCF2FSM::DoReputationAction(VoiceOver* line, std::uint16_t column, bool animsDisabled) {
  DoDialogAction(line, column, true, animsDisabled);
}

}  // namespace TULM::Modules

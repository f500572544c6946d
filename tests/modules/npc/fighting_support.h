#pragma once
// A combat NPC made to fight, or calm again, for a test: his combat machine
// runs and he holds a grab, which counts as fighting in any of its states.
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"

namespace npctest {

inline void SetFighting(TULM::Modules::CombatNPC& npc, bool fighting) {
  using Main = TULM::Modules::CombatNPCStateMachine;
  if (fighting && npc.m_smTree.FindStateMachine(Main::kStateMachineID) == nullptr) {
    Main::BuildCombatMainStateTable();
    npc.InitStateMachine();
  }
  npc.m_pGrabInfo.m_grabType = fighting ? 1 : 0;
}

}  // namespace npctest

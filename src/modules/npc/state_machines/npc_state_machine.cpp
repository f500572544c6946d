#include "modules/npc/state_machines/npc_state_machine.h"

namespace TULM::Modules {

bool NPCStateMachine::AddToStateQueue(std::uint32_t stateID, NPCDecisionMaking::Action action,
                                      NPCDecisionMaking::Stimulus stimulus, float stateTimeout,
                                      bool disableNewDecisions, bool insertAtFront) {
  if (m_numQueued >= kMaxQueuedStates) return false;
  const QueuedState entry{stateID, static_cast<int>(action), static_cast<int>(stimulus), stateTimeout,
                          disableNewDecisions};
  if (insertAtFront) {
    for (int i = m_numQueued; i > 0; --i) m_stateQueue[i] = m_stateQueue[i - 1];
    m_stateQueue[0] = entry;
  } else {
    m_stateQueue[m_numQueued] = entry;
  }
  ++m_numQueued;
  return true;
}

}  // namespace TULM::Modules

#pragma once
// The NPC's main machine as level scripting reaches it: a queue of states
// to run next and the interrupt that forces the first of them. Choosing and
// running those states comes with the NPC machines' own work; the combat
// machine is the main machine of fighting characters.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

namespace NPCDecisionMaking {
enum Action : int;
enum Stimulus : int;
}  // namespace NPCDecisionMaking

class NPCStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr int kMaxQueuedStates = 8;
  struct QueuedState {
    std::uint32_t stateID;
    int action;
    int stimulus;
    float stateTimeout;
    bool disableNewDecisions;
  };

  using AnimateStateMachine::AnimateStateMachine;
  // False (nothing queued) when the queue is full.
  bool AddToStateQueue(std::uint32_t stateID, NPCDecisionMaking::Action action, NPCDecisionMaking::Stimulus stimulus,
                       float stateTimeout, bool disableNewDecisions, bool insertAtFront);
  void ClearStateQueue() { m_numQueued = 0; }
  int GetNumQueuedStates() const { return m_numQueued; }
  const QueuedState& GetQueuedState(int i) const { return m_stateQueue[i]; }

  QueuedState m_stateQueue[kMaxQueuedStates] = {};
  int m_numQueued = 0;
  // 1: force the first queued state.
  std::uint32_t m_interrupt = 0;
};

class CombatNPCStateMachine : public NPCStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = Common::HashString_SDBM("CombatNPCStateMachine");
  static_assert(kStateMachineID == 0x0C61ECA3);
  // Queued states of level scripting.
  static constexpr std::uint32_t kStateRailShooter = 37;
  static constexpr std::uint32_t kStateEnterVehicle = 38;

  using NPCStateMachine::NPCStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
};

}  // namespace TULM::Modules

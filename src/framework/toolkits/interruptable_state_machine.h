#pragma once
// A state machine with 32 interrupt bits: each machine declares the bits it
// handles, and an interrupt sent anywhere in a tree reaches the deepest
// machine that handles it, where a transition test reacts on its next update.
#include <cstdint>

#include "framework/core/statemachine/state_machine.h"

namespace TULM::Framework {

class InterruptableStateMachine : public StateMachineSys::StateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x5795DD28;

  // Message and test numbers on top of the core's.
  enum : std::uint32_t {
    kMsgAddInterruptsHandled = 3,
    kMsgRemoveInterruptsHandled = 4,
    kMsgReplaceInterruptsHandled = 5,
    kMsgSendInterrupt = 6,
  };
  enum : std::uint32_t {
    kTestInterruptDelivered = 5,
    kTestInterruptConsumed = 6,
  };

  InterruptableStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  ~InterruptableStateMachine() override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                       std::uint32_t& changedDepth, std::uint32_t depth) override;
  void AddChild(StateMachineSys::Context context, float dt, StateMachine* child) override;

  void InitInterruptsHandled(std::uint32_t mask);
  void SetInterruptsHandled(std::uint32_t mask);
  void ClearInterruptsHandled(std::uint32_t mask);
  void SetInterruptDirtyFlag();
  void SetParentInterruptDirtyFlag();
  // handled | the OR of what the subtree below handles.
  std::uint32_t RecalculateInterruptsHandledBySM();
  InterruptableStateMachine* FindInterruptHandler(std::uint32_t flag);
  InterruptableStateMachine* SetInterruptFlag(std::uint32_t flag);
  InterruptableStateMachine* SendInterrupt(std::uint32_t flag);
  void BroadcastInterruptFlag(std::uint32_t flag, bool childrenOnly);
  bool TestAndClearInterruptFlag(std::uint32_t flag);

  std::uint32_t GetInterruptFlags() const { return m_interruptFlags; }
  std::uint32_t GetInterruptsHandled() const { return m_interruptsHandled; }

 private:
  // Children are interruptible or not; only those that are take part.
  static InterruptableStateMachine* AsInterruptable(StateMachine* sm);
  void Broadcast(std::uint32_t flag, bool skipSelf);

  std::uint32_t m_interruptFlags = 0;
  std::uint32_t m_interruptsHandled = 0;
  std::uint32_t m_interruptsChildrenHandleCache = 0;
  std::int32_t m_interruptsCacheDirty = 0;
};

}  // namespace TULM::Framework

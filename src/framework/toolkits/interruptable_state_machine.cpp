/*
 * Routes interrupt bits through a tree of state machines. Each machine caches the OR of the bits
 * handled below it, and changing the handled bits or adding a child marks the caches above as
 * dirty, to be rebuilt at the next send or broadcast. A send starts at the root and follows the
 * caches down to a single handler, while a broadcast starts at the machine it is called on and can
 * reach several. Transition tests read the pending bits, and Update drops those that are left.
 */
#include "framework/toolkits/interruptable_state_machine.h"

namespace TULM::Framework {
namespace {

// Missing data reads as mask 0: adding, removing and sending then do nothing, but replacing clears
// every handled bit.
std::uint32_t IntArg(const StateMachineSys::StateMessageData* data) { return data != nullptr ? data->m_data.u : 0; }
std::uint32_t IntArg(const StateMachineSys::TransitionData* data) { return data != nullptr ? data->m_data.u : 0; }

}  // namespace

InterruptableStateMachine::InterruptableStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams*)
    : StateMachine(tableId) {}

InterruptableStateMachine::~InterruptableStateMachine() {
  // The caches above may include this machine's bits, so they have to be rebuilt without it. A
  // dirty cache counts as well, because its stored mask may be out of date.
  if (m_interruptsHandled != 0 || m_interruptsChildrenHandleCache != 0 || m_interruptsCacheDirty != 0)
    SetParentInterruptDirtyFlag();
}

InterruptableStateMachine* InterruptableStateMachine::AsInterruptable(StateMachine* sm) {
  return dynamic_cast<InterruptableStateMachine*>(sm);
}

bool InterruptableStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                   std::uint32_t actorFlags, std::uint32_t messageId,
                                                   const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgAddInterruptsHandled:
      SetInterruptsHandled(IntArg(data));
      return true;
    case kMsgRemoveInterruptsHandled:
      ClearInterruptsHandled(IntArg(data));
      return true;
    case kMsgReplaceInterruptsHandled:
      InitInterruptsHandled(IntArg(data));
      return true;
    case kMsgSendInterrupt:
      // The result is dropped, so the message counts as handled even if no machine took the
      // interrupt.
      SendInterrupt(IntArg(data));
      return true;
    default:
      return StateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool InterruptableStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                                std::uint32_t transitionId,
                                                const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestInterruptDelivered:
      // Any one bit of the mask is enough, and the bits stay pending for further tests, unlike the
      // consuming test below.
      return (m_interruptFlags & IntArg(data)) != 0;
    case kTestInterruptConsumed:
      return TestAndClearInterruptFlag(IntArg(data));
    default:
      return StateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

StateMachineSys::StateMachine* InterruptableStateMachine::Update(StateMachineSys::Context context, float dt,
                                                                 std::uint32_t actorFlags,
                                                                 std::uint32_t& changedDepth, std::uint32_t depth) {
  StateMachine* self = StateMachine::Update(context, dt, actorFlags, changedDepth, depth);
  // A delivered interrupt lasts one update of the machine that received it.
  if (self != nullptr) m_interruptFlags = 0;
  return self;
}

void InterruptableStateMachine::AddChild(StateMachineSys::Context context, float dt, StateMachine* child) {
  // The walk starts at this machine, not its parent, because the new child changes this machine's
  // own cache.
  SetInterruptDirtyFlag();
  StateMachine::AddChild(context, dt, child);
}

void InterruptableStateMachine::InitInterruptsHandled(std::uint32_t mask) {
  m_interruptsHandled = mask;
  // Only ancestors are marked: a machine's own bits are not part of its own cache, but are added
  // when the result is returned.
  SetParentInterruptDirtyFlag();
}

void InterruptableStateMachine::SetInterruptsHandled(std::uint32_t mask) {
  m_interruptsHandled |= mask;
  SetParentInterruptDirtyFlag();
}

void InterruptableStateMachine::ClearInterruptsHandled(std::uint32_t mask) {
  m_interruptsHandled &= ~mask;
  SetParentInterruptDirtyFlag();
}

void InterruptableStateMachine::SetInterruptDirtyFlag() {
  for (StateMachine* sm = this; sm != nullptr; sm = sm->GetParent())
    if (InterruptableStateMachine* ism = AsInterruptable(sm)) ism->m_interruptsCacheDirty = 1;
}

void InterruptableStateMachine::SetParentInterruptDirtyFlag() {
  for (StateMachine* sm = GetParent(); sm != nullptr; sm = sm->GetParent()) {
    InterruptableStateMachine* ism = AsInterruptable(sm);
    if (ism == nullptr) continue;
    // A dirty machine implies that the interruptable machines above it are dirty too, as far as
    // they draw on its cache, so the walk can stop here.
    if (ism->m_interruptsCacheDirty != 0) break;
    ism->m_interruptsCacheDirty = 1;
  }
}

// Descends only into dirty machines; a clean one answers from its cache. If this machine handles
// 0x2 and its children return 0x1 and 0xC, the cache becomes 0xD and the result 0xF. A child that
// is not interruptable adds nothing, nor does anything below it.
std::uint32_t InterruptableStateMachine::RecalculateInterruptsHandledBySM() {
  if (m_interruptsCacheDirty != 0) {
    m_interruptsCacheDirty = 0;
    std::uint32_t cache = 0;
    for (StateMachine* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
      if (InterruptableStateMachine* ism = AsInterruptable(child)) cache |= ism->RecalculateInterruptsHandledBySM();
    m_interruptsChildrenHandleCache = cache;
  }
  return m_interruptsHandled | m_interruptsChildrenHandleCache;
}

// Needs fresh caches, which is why SetInterruptFlag recalculates first. Children are asked before
// the machine itself, so the deepest handler on a branch wins, and among siblings the first in the
// list.
InterruptableStateMachine* InterruptableStateMachine::FindInterruptHandler(std::uint32_t flag) {
  if ((flag & m_interruptsChildrenHandleCache) != 0) {
    for (StateMachine* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
      InterruptableStateMachine* ism = AsInterruptable(child);
      if (ism == nullptr) continue;
      if (InterruptableStateMachine* handler = ism->FindInterruptHandler(flag)) return handler;
    }
  }
  return (m_interruptsHandled & flag) != 0 ? this : nullptr;
}

InterruptableStateMachine* InterruptableStateMachine::SetInterruptFlag(std::uint32_t flag) {
  RecalculateInterruptsHandledBySM();
  InterruptableStateMachine* handler = FindInterruptHandler(flag);
  if (handler != nullptr) handler->m_interruptFlags |= flag;
  return handler;
}

InterruptableStateMachine* InterruptableStateMachine::SendInterrupt(std::uint32_t flag) {
  StateMachine* root = GetTree() != nullptr ? GetTree()->GetRoot() : nullptr;
  // Without a tree or a root in it, the topmost parent stands in. If the root found is not
  // interruptable, nobody gets the interrupt and the result is null.
  if (root == nullptr) {
    root = this;
    while (root->GetParent() != nullptr) root = root->GetParent();
  }
  InterruptableStateMachine* ism = AsInterruptable(root);
  return ism != nullptr ? ism->SetInterruptFlag(flag) : nullptr;
}

// Unlike a send, this does not stop at the first handler: parents and children that handle the bit
// both get it. skipSelf applies only to the starting machine, as the recursion passes false.
void InterruptableStateMachine::Broadcast(std::uint32_t flag, bool skipSelf) {
  if ((flag & m_interruptsChildrenHandleCache) != 0) {
    for (StateMachine* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
      if (InterruptableStateMachine* ism = AsInterruptable(child)) ism->Broadcast(flag, false);
  }
  if (!skipSelf && (m_interruptsHandled & flag) != 0) m_interruptFlags |= flag;
}

void InterruptableStateMachine::BroadcastInterruptFlag(std::uint32_t flag, bool childrenOnly) {
  RecalculateInterruptsHandledBySM();
  Broadcast(flag, childrenOnly);
}

// Clears every bit of the mask, not just one that was set. With 0x6 pending and mask 0x2 it
// returns true and leaves 0x4.
bool InterruptableStateMachine::TestAndClearInterruptFlag(std::uint32_t flag) {
  const bool set = (m_interruptFlags & flag) != 0;
  m_interruptFlags &= ~flag;
  return set;
}

}  // namespace TULM::Framework

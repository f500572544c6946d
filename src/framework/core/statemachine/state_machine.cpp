/*
 * Runs hierarchies of machines over state tables that the manager looks up by id.
 * StateMachineTree::Update walks down from a machine; a leaf, or a parent told to keep evaluating,
 * gets StateMachine::Update, which sends update messages, tests transitions, and sends exit and
 * enter messages around a change. Those messages can spawn children or end the machine. A machine
 * ended during its own Update is unlinked and marked, and Update deletes it as its last step and
 * lets the parent react. Links, flags and state time live in the machines; the tree holds the root
 * and a busy bit.
 */
#include "framework/core/statemachine/state_machine.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::StateMachineSys {

// An unknown table leaves m_pStateArr null; InitializeState and Update test for that, so such a
// machine sends no state messages.
StateMachine::StateMachine(std::uint32_t tableId) : m_stateTableID(tableId) {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  StateTable* table = manager != nullptr ? manager->GetStateTableFromID(tableId) : nullptr;
  if (table != nullptr) {
    m_pStateArr = table->m_pStateArr;
    ++table->m_refCount;
  }
}

StateMachine::~StateMachine() {
  // Only the table this machine took its states from is counted down: a table
  // registered again under the same id started its count afresh.
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  StateTable* table = manager != nullptr ? manager->GetStateTableFromID(m_stateTableID) : nullptr;
  if (table != nullptr && table->m_pStateArr == m_pStateArr && table->m_refCount > 0) --table->m_refCount;
}

// Because this is noexcept, a null return makes the new expression yield null without running the
// constructor. Derived machines inherit it, with size being that of the derived class.
void* StateMachine::operator new(std::size_t size) noexcept {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr || manager->GetStateMachineAllocator() == nullptr) return nullptr;
  static constexpr KZ::TagValuePair kNoTags{};
  return manager->GetStateMachineAllocator()->Alloc(size, kNoTags);
}

void StateMachine::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager != nullptr && manager->GetStateMachineAllocator() != nullptr)
    manager->GetStateMachineAllocator()->Free(p, 0);
}

bool StateMachine::HandleStateMessage(Context context, float dt, std::uint32_t, std::uint32_t messageId,
                                      const StateMessageData* data) {
  switch (messageId) {
    case kMsgAddChildren: {
      const auto* add = data != nullptr ? static_cast<const AddChildrenMessageData*>(data->m_data.p) : nullptr;
      if (add == nullptr) return true;
      // The flag is set or cleared afresh here, so the latest add message decides it.
      SetEvaluateTransitions((add->m_flags & 1) != 0);
      for (std::uint16_t i = 0; i < add->m_numSM && !IsTerminated(); ++i) SpawnChild(context, dt, add->m_addArr[i]);
      return true;
    }
    case kMsgTerminate:
      Terminate();
      return true;
    default:
      return false;
  }
}

bool StateMachine::CheckTransition(Context, float, std::uint32_t transitionId, const TransitionData* data) {
  switch (transitionId) {
    case kTestNoChildren:
      return m_pChildHead == nullptr;
    case kTestTimeInStateAbove:
      // Update adds dt after its tests, and the comparison is strict. With a limit of 0.5 and a dt
      // of 0.25, a freshly initialised machine fails at 0, 0.25 and 0.5 and passes in its fourth
      // update, at 0.75.
      return data != nullptr && m_timeInCurState > data->m_data.f;
    case kTestSpentAnUpdate:
      return m_timeInCurState > 0.0f;
    case kTestAlways:
      return true;
    default:
      return false;
  }
}

void StateMachine::SendMessages(Context context, float dt, std::uint32_t actorFlags,
                                const StateMessage* const* messages, bool stopWhenTerminated) {
  if (messages == nullptr) return;
  // The handler's result is dropped, so a message it does not know does not stop the list.
  for (; *messages != nullptr && !(stopWhenTerminated && IsTerminated()); ++messages)
    HandleStateMessage(context, dt, actorFlags, (*messages)->m_messageID, (*messages)->m_pStateMessageData);
}

namespace {
StateChangeHook g_stateChangeHook = nullptr;
}  // namespace

void SetStateChangeHook(StateChangeHook hook) { g_stateChangeHook = hook; }
StateChangeHook GetStateChangeHook() { return g_stateChangeHook; }

void StateMachine::InitializeState(Context context, float dt) {
  m_curStateIdx = 0;
  m_timeInCurState = 0.0f;
  if (m_pStateArr == nullptr || m_pStateArr[0] == nullptr) return;
  // The hook runs before the enter messages, so this machine is reported ahead of the children
  // those messages spawn.
  if (g_stateChangeHook != nullptr) g_stateChangeHook(context, *this, kNoState, 0);
  SendMessages(context, dt, 0, m_pStateArr[0]->m_pEnterMessage, true);
}

void StateMachine::SetTreeRecursive(StateMachineTree* tree) {
  m_pTree = tree;
  for (StateMachine* child = m_pChildHead; child != nullptr; child = child->m_pNext) child->SetTreeRecursive(tree);
}

// Appending at the tail keeps siblings in the order they were added, which is the order
// UpdateMachine visits them. Tree and links are set before InitializeState because the child's
// enter messages may already spawn grandchildren, which take their tree from it.
void StateMachine::AddChild(Context context, float dt, StateMachine* child) {
  if (child == nullptr) return;
  if (m_pTree != nullptr) child->SetTreeRecursive(m_pTree);
  child->m_pParent = this;
  child->m_pNext = nullptr;
  if (m_pChildTail != nullptr) {
    m_pChildTail->m_pNext = child;
  } else {
    m_pChildHead = child;
  }
  m_pChildTail = child;
  child->InitializeState(context, dt);
}

// Only unlinks; deleting or marking the child is left to the caller.
void StateMachine::RemoveChild(StateMachine* child) {
  StateMachine* prev = nullptr;
  for (StateMachine* cur = m_pChildHead; cur != nullptr; prev = cur, cur = cur->m_pNext) {
    if (cur != child) continue;
    if (prev != nullptr) {
      prev->m_pNext = cur->m_pNext;
    } else {
      m_pChildHead = cur->m_pNext;
    }
    // When the last child goes, the tail moves back to its predecessor, or to null if the list is
    // now empty, so that AddChild starts again at the head.
    if (m_pChildTail == cur) m_pChildTail = prev;
    break;
  }
  // The parent link stays: a child that ends inside its own update still lets
  // its parent react at once.
  child->m_pTree = nullptr;
  child->m_pNext = nullptr;
}

StateMachine* StateMachine::SpawnChild(Context context, float dt, std::uint32_t tableId) {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  StateMachine* child = manager != nullptr ? manager->CreateStateMachineFromTableID(tableId, nullptr) : nullptr;
  if (child == nullptr) {
    StateMachineManager::ReportChannel().Print("StateMachine: no machine for table 0x%08X\n", tableId);
    return nullptr;
  }
  // Must come before AddChild, which already sends the child's first enter messages.
  InitializeChild(*child);
  AddChild(context, dt, child);
  return child;
}

// Looks at direct children only. Several of them can share an id, in which case the earliest added
// one is returned.
StateMachine* StateMachine::FindChild(std::uint32_t smId) const {
  for (StateMachine* child = m_pChildHead; child != nullptr; child = child->m_pNext)
    if (child->GetStateMachineID() == smId) return child;
  return nullptr;
}

void StateMachine::SetEvaluateTransitions(bool evaluate) {
  if (evaluate) {
    m_evalFlags |= kEvalKeepEvaluating;
  } else {
    m_evalFlags &= ~static_cast<std::uint32_t>(kEvalKeepEvaluating);
  }
}

// The flag is stored inverted, and Update clears it at its end, so passing false holds back update
// messages for one update at most.
void StateMachine::SetEvaluateUpdateMessages(bool evaluate) {
  if (evaluate) {
    m_evalFlags &= ~static_cast<std::uint32_t>(kEvalSkipUpdateMessages);
  } else {
    m_evalFlags |= kEvalSkipUpdateMessages;
  }
}

void StateMachine::Terminate() {
  // A marked machine is already unlinked and waits for its own Update to delete it, so a second
  // call has nothing to do.
  if (IsTerminated()) return;
  if (m_pTree != nullptr) {
    m_pTree->Remove(this);
    return;
  }
  // Outside a tree: the same steps without the tree's root.
  while (m_pChildHead != nullptr) {
    StateMachine* child = m_pChildHead;
    RemoveChild(child);
    // A child inside its update outlives this call and reads m_pParent when it finishes, by which
    // time this machine may be deleted.
    if (child->IsUpdating()) child->m_pParent = nullptr;
    child->Terminate();
  }
  if (m_pParent != nullptr) m_pParent->RemoveChild(this);
  Destroy();
}

// Works from the bottom up: a child loses its own children before it is unlinked, since Destroy
// does not look after them.
void StateMachine::TerminateChildren() {
  while (m_pChildHead != nullptr) {
    StateMachine* child = m_pChildHead;
    child->TerminateChildren();
    RemoveChild(child);
    // A child deleted now still sees its parent from its destructor; one that
    // is inside its update ends later and must not wake this machine then.
    if (child->IsUpdating()) child->m_pParent = nullptr;
    child->Destroy();
  }
}

// Neither unlinks the machine nor ends its children. While its Update is on the stack, deleting
// would free an object still in use, so the flag hands the deletion to Update's last step.
void StateMachine::Destroy() {
  if (IsUpdating()) {
    m_evalFlags |= kEvalTerminated;
    return;
  }
  delete this;
}

bool StateMachine::IsBusy() const {
  if (IsUpdating()) return true;
  for (StateMachine* child = m_pChildHead; child != nullptr; child = child->m_pNext)
    if (child->IsBusy()) return true;
  return false;
}

// changedDepth is written only when a machine changes state or ends; depth is how many levels this
// machine lies above the one where the call began.
StateMachine* StateMachine::Update(Context context, float dt, std::uint32_t actorFlags, std::uint32_t& changedDepth,
                                   std::uint32_t depth) {
  m_evalFlags |= kEvalUpdating;
  if (m_pStateArr != nullptr) {
    const State* state = m_pStateArr[m_curStateIdx];
    if ((m_evalFlags & kEvalSkipUpdateMessages) == 0) {
      SendMessages(context, dt, actorFlags, state->m_pUpdateMessage, false);
    }

    int fired = 0;
    const Transition* const* trans = state->m_transArr;
    // The conditions are read again on each pass because messages change them: a child spawned on
    // entering a state stops further tests unless keep-evaluating is set, and a terminate message
    // ends the loop.
    while (trans != nullptr && *trans != nullptr && !IsTerminated() &&
           (IsLeaf() || (m_evalFlags & kEvalKeepEvaluating) != 0)) {
      const Transition& t = **trans;
      // In the flag form a mask of 0x5 holds for actor flags 0x7 but not for 0x4, and a mask of 0
      // holds for any flags.
      const bool holds = (t.m_flags & Transition::kFlagNumberedTest) != 0
                             ? CheckTransition(context, dt, t.m_transID, t.m_pTransitionData)
                             : (actorFlags & t.m_transID) == t.m_transID;
      if (!holds) {
        ++trans;
        continue;
      }
      // Exit messages go out while the old index and the old state's children are still in place;
      // the children end with the state.
      SendMessages(context, dt, actorFlags, state->m_pExitMessage, false);
      TerminateChildren();
      changedDepth = depth;
      if (g_stateChangeHook != nullptr) g_stateChangeHook(context, *this, m_curStateIdx, t.m_nextStateIdx);
      m_curStateIdx = t.m_nextStateIdx;
      m_timeInCurState = 0.0f;
      state = m_pStateArr[m_curStateIdx];
      SendMessages(context, dt, actorFlags, state->m_pEnterMessage, true);
      // States whose transitions hold at once could otherwise cycle forever here. After the 26th
      // change, testing resumes in a later update.
      if (++fired == kMaxTransitionsPerUpdate) break;
      // Testing starts over at the new state's first transition, so array order is priority order.
      trans = state->m_transArr;
    }
  }
  m_evalFlags &= ~static_cast<std::uint32_t>(kEvalSkipUpdateMessages);
  m_timeInCurState += dt;
  m_evalFlags &= ~static_cast<std::uint32_t>(kEvalUpdating);

  if (!IsTerminated()) return this;
  // Read before the delete below, as the member is gone afterwards.
  StateMachine* parent = m_pParent;
  if (parent != nullptr) parent->RemoveChild(this);
  delete this;
  if (parent != nullptr) {
    // This extra run lets the parent test its transitions, for instance kTestNoChildren once its
    // last child is gone, without sending its update messages.
    parent->m_evalFlags |= kEvalSkipUpdateMessages;
    changedDepth = depth;
    // If a leaf ends, its parent ends in response and the grandparent then changes state,
    // changedDepth becomes 0, then 1, then 2.
    parent->Update(context, dt, actorFlags, changedDepth, depth + 1);
  }
  return nullptr;
}

StateMachineTree::~StateMachineTree() { Clear(); }

// keepEvaluating applies to the given parent and has no effect when parent is null.
void StateMachineTree::Insert(Context context, float dt, StateMachine* sm, StateMachine* parent,
                              bool keepEvaluating) {
  if (sm == nullptr) return;
  if (parent != nullptr) {
    parent->AddChild(context, dt, sm);
    if (keepEvaluating) parent->SetEvaluateTransitions(true);
    return;
  }
  sm->SetTreeRecursive(this);
  if (m_pRoot != nullptr) {
    // The new root is not initialised; the old one is, as its child.
    StateMachine* old = m_pRoot;
    m_pRoot = sm;
    sm->AddChild(context, dt, old);
  } else {
    m_pRoot = sm;
    sm->InitializeState(context, dt);
  }
}

void StateMachineTree::Remove(StateMachine* sm) {
  if (sm == nullptr) return;
  while (sm->m_pChildHead != nullptr) {
    StateMachine* child = sm->m_pChildHead;
    Remove(child);
    // A child inside its update stays marked; unlink it here all the same.
    if (sm->m_pChildHead == child) {
      sm->RemoveChild(child);
      child->m_pParent = nullptr;
    }
  }
  if (m_pRoot == sm) {
    m_pRoot = nullptr;
    sm->m_pTree = nullptr;
  } else if (sm->m_pParent != nullptr) {
    sm->m_pParent->RemoveChild(sm);
  }
  sm->Destroy();
}

// A machine with children and no keep-evaluating flag is passed over, so this step adds nothing to
// its time in state; only its children are visited.
std::uint32_t StateMachineTree::UpdateMachine(Context context, float dt, std::uint32_t actorFlags,
                                              StateMachine* sm) {
  std::uint32_t result = 0;
  if (sm->IsLeaf() || (sm->m_evalFlags & StateMachine::kEvalKeepEvaluating) != 0) {
    // Null means sm was deleted, so its child list must not be read; result still tells how far up
    // the change reached.
    if (sm->Update(context, dt, actorFlags, result, 0) == nullptr) return result;
  }
  StateMachine* child = sm->m_pChildHead;
  while (child != nullptr) {
    // Fetched first, because the child may be deleted by its own update.
    StateMachine* next = child->m_pNext;
    const std::uint32_t r = UpdateMachine(context, dt, actorFlags, child);
    // Non-zero means sm itself changed state or ended, so its child list cannot be walked further.
    // One is taken off per level: a 2 from a leaf makes its parent's call return 1 and its
    // grandparent's call return 0.
    if (r != 0) {
      result = r - 1;
      break;
    }
    child = next;
  }
  return result;
}

std::uint32_t StateMachineTree::Update(Context context, float dt, std::uint32_t actorFlags, StateMachine* from) {
  StateMachine* sm = from != nullptr ? from : m_pRoot;
  if (sm == nullptr) return 0;
  const std::uint32_t wasBusy = m_evalFlags & 1;
  m_evalFlags |= 1;
  const std::uint32_t result = UpdateMachine(context, dt, actorFlags, sm);
  // The earlier bit is restored, not simply cleared, so a nested Update leaves the tree busy until
  // the outer one returns.
  m_evalFlags = (m_evalFlags & ~1u) | wasBusy;
  return result;
}

// Searches depth first: the starting machine, then one child's whole subtree before the next
// sibling.
StateMachine* StateMachineTree::FindStateMachine(std::uint32_t smId, StateMachine* from) const {
  StateMachine* sm = from != nullptr ? from : m_pRoot;
  if (sm == nullptr) return nullptr;
  if (sm->GetStateMachineID() == smId) return sm;
  for (StateMachine* child = sm->m_pChildHead; child != nullptr; child = child->m_pNext)
    if (StateMachine* found = FindStateMachine(smId, child)) return found;
  return nullptr;
}

// Asking the machines as well catches an Update called directly on one of them, which does not set
// the tree's bit.
bool StateMachineTree::IsBusy() const {
  return (m_evalFlags & 1) != 0 || (m_pRoot != nullptr && m_pRoot->IsBusy());
}

int StateMachineTree::Clear() {
  if (IsBusy()) {
    StateMachineManager::ReportChannel().Print("StateMachineTree: cannot clear a tree while it updates\n");
    return 1;
  }
  if (m_pRoot != nullptr) Remove(m_pRoot);
  return 0;
}

}  // namespace TULM::StateMachineSys

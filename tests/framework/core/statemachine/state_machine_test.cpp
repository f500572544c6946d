/*
 * Runs the state machine runtime on small hand-built state tables and checks which messages it
 * sends, in what order, and which state each machine ends in. A test describes its states,
 * registers them under a table id and puts a machine into a tree, which already enters state 0. It
 * then steps the tree with `Update` and compares the recorded lines such as "1:101" with the
 * expected ones. The recording machines reach the fixture's log and gate through static pointers,
 * so these are set before each test and cleared after it. Teardown checks that the allocator has
 * every block and reference back.
 */
#include "framework/core/statemachine/state_machine.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "foundation/hash.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/core/statemachine/state_machine_test_support.h"

namespace {

using namespace TULM::StateMachineSys;
using sm_test::CountingAllocator;
using sm_test::RecordingMachine;

// Hand-made run-time tables with stable storage.
class Tables {
 public:
  // Tests fill this by position: transitions, then enter, update and exit messages. `S{}` is a
  // state that does nothing and is never left by a transition of its own.
  struct StateDesc {
    std::vector<Transition> trans;
    std::vector<StateMessage> enter, update, exit;
  };

  // With the flag set, the third field is a test number passed to `CheckTransition`. `Flags` below
  // leaves it out, and the same field is then a mask of actor flags.
  static Transition Test(std::uint16_t next, std::uint32_t test, const TransitionData* data = nullptr) {
    return {next, Transition::kFlagNumberedTest, test, data};
  }
  static Transition Flags(std::uint16_t next, std::uint32_t flags) { return {next, 0, flags, nullptr}; }
  static StateMessage Msg(std::uint32_t id, const StateMessageData* data = nullptr) { return {id, data}; }

  // A state's index is its position in `descs`, and that is what a transition's `next` refers to.
  // Unlike the lists inside a state, the returned array has no null at its end. `data()` is taken
  // only after the last `push_back`, since growing the vector may move its buffer; after that the
  // array stays put as long as this object lives.
  const State* const* Build(const std::vector<StateDesc>& descs) {
    auto& stateArr = m_statePtrs.emplace_back();
    for (const StateDesc& desc : descs) {
      State& state = m_states.emplace_back();
      state.m_transArr = Terminated(desc.trans, m_trans, m_transPtrs);
      state.m_pEnterMessage = Terminated(desc.enter, m_msgs, m_msgPtrs);
      state.m_pUpdateMessage = Terminated(desc.update, m_msgs, m_msgPtrs);
      state.m_pExitMessage = Terminated(desc.exit, m_msgs, m_msgPtrs);
      stateArr.push_back(&state);
    }
    return stateArr.data();
  }

  // The ids are moved into a member first, because the message data keeps only a pointer to them
  // and would otherwise point into a parameter that is gone on return. The same id may appear
  // twice, which gives two children. The count is stored in 16 bits, so a list must stay below
  // 65536 entries.
  const StateMessageData* AddChildren(std::vector<std::uint32_t> ids, bool keepEvaluating) {
    auto& arr = m_idArrays.emplace_back(std::move(ids));
    AddChildrenMessageData& add = m_add.emplace_back();
    add.m_flags = keepEvaluating ? 1 : 0;
    add.m_numSM = static_cast<std::uint16_t>(arr.size());
    add.m_addArr = arr.data();
    StateMessageData& data = m_data.emplace_back();
    data.m_typeID = 0xCAD3C1D3;
    data.m_data.p = &add;
    return &data;
  }
  const TransitionData* Float(float value) {
    TransitionData& data = m_transData.emplace_back();
    data.m_typeID = 0x3E55DDF1;
    data.m_data.f = value;
    return &data;
  }

 private:
  // Copies the items into `store` and lists their addresses, closed by a null pointer. Two
  // messages give {&a, &b, nullptr}; an empty list gives {nullptr}, so the result can be read
  // without a check for a missing array.
  template <typename T>
  static const T* const* Terminated(const std::vector<T>& items, std::deque<T>& store,
                                    std::deque<std::vector<const T*>>& ptrs) {
    auto& arr = ptrs.emplace_back();
    for (const T& item : items) arr.push_back(&store.emplace_back(item));
    arr.push_back(nullptr);
    return arr.data();
  }

  // These are deques because adding at the end leaves references to existing elements valid. In a
  // plain vector, a second `Build` could move the states and messages that a registered table
  // already points to.
  std::deque<State> m_states;
  std::deque<std::vector<const State*>> m_statePtrs;
  std::deque<Transition> m_trans;
  std::deque<std::vector<const Transition*>> m_transPtrs;
  std::deque<StateMessage> m_msgs;
  std::deque<std::vector<const StateMessage*>> m_msgPtrs;
  std::deque<std::vector<std::uint32_t>> m_idArrays;
  std::deque<AddChildrenMessageData> m_add;
  std::deque<StateMessageData> m_data;
  std::deque<TransitionData> m_transData;
};

// The params are ignored. The table id becomes the machine's tag, which is the part before the
// colon in each recorded line.
StateMachine* MakeRecording(std::uint32_t tableId, StateMachineParams*) { return new RecordingMachine(tableId); }

class StateMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = new StateMachineManager(&alloc, 8, 8);
    manager->RegisterFactoryFn(RecordingMachine::kClassID, &MakeRecording);
    RecordingMachine::log = &log;
    RecordingMachine::gate = &gate;
  }
  // The tree goes before the manager, because destroying a machine lowers the reference count of a
  // table the manager holds. Either pointer to the log or gate may be null while that happens: the
  // machine then records nothing and test 10 is false. Tests that never make a tree delete a null
  // pointer here, which does nothing.
  void TearDown() override {
    RecordingMachine::log = nullptr;
    RecordingMachine::gate = nullptr;
    delete tree;
    delete manager;
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
    EXPECT_EQ(alloc.refs, 1);
  }
  // The arrays belong to `tables`, not to `alloc`, so the last argument is false; the replacement
  // test passes true for arrays it allocates from `alloc`.
  void Register(std::uint32_t id, const std::vector<Tables::StateDesc>& descs) {
    manager->RegisterStateTable(id, RecordingMachine::kClassID, tables.Build(descs), "t", false);
  }
  // Creates the fixture's tree on first use and inserts the machine without a parent. The enter
  // messages of state 0 are sent during the insert, so children they add exist when this returns.
  // A second call in one test would put the new machine above the old root instead of replacing
  // it.
  RecordingMachine* Root(std::uint32_t tableId) {
    auto* sm = static_cast<RecordingMachine*>(manager->CreateStateMachineFromTableID(tableId, nullptr));
    if (tree == nullptr) tree = new StateMachineTree;
    tree->Insert(0, 0.0f, sm, nullptr, false);
    return sm;
  }

  // Declared before the other members, so it is destroyed after them.
  CountingAllocator alloc;
  StateMachineManager* manager = nullptr;
  StateMachineTree* tree = nullptr;
  Tables tables;
  std::vector<std::string> log;
  // Decides numbered test 10 for all recording machines at once; setting it to true lets their
  // waiting transitions go on the next update.
  bool gate = false;
};

using S = Tables::StateDesc;

TEST_F(StateMachineTest, AlwaysTransitionsChainInOneUpdateAndACycleStopsAfter26) {
  Register(1, {S{{Tables::Test(1, kTestAlways)}, {}, {}, {}},
               S{{Tables::Test(2, kTestAlways)}, {Tables::Msg(101)}, {}, {}},
               S{{}, {Tables::Msg(102)}, {}, {}}});
  RecordingMachine* sm = Root(1);
  EXPECT_EQ(tree->Update(0, 0.1f, 0), 0u);
  EXPECT_EQ(sm->GetCurrentStateIndex(), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"1:101", "1:102"}));

  log.clear();
  Register(2, {S{{Tables::Test(1, kTestAlways)}, {Tables::Msg(100)}, {}, {}},
               S{{Tables::Test(0, kTestAlways)}, {Tables::Msg(101)}, {}, {}}});
  // The fixture's tree already has a root, so the cycle gets a tree of its own. As a local it is
  // destroyed before teardown deletes the manager.
  StateMachineTree cycleTree;
  StateMachine* cycle = manager->CreateStateMachineFromTableID(2, nullptr);
  cycleTree.Insert(0, 0.0f, cycle, nullptr, false);
  // Entering state 0 on insert has logged "2:100"; dropping it leaves one line per switch, so the
  // log size below counts switches.
  log.clear();
  cycleTree.Update(0, 0.1f, 0);
  EXPECT_EQ(log.size(), 26u);
  EXPECT_EQ(cycle->GetCurrentStateIndex(), 0u);  // 26 switches from state 0
}

// The state-change hook sees each machine's first state and every transition
// of a chain taken in one update, in order, with the owner's context and
// before the new state's enter messages; a child started by its parent is
// seen too, and with the hook taken back nothing more is told.
std::vector<std::string>* g_hookLog = nullptr;
// The hook is a plain function and cannot carry a log with it, hence the global pointer, which
// must be set before the hook is installed. A machine's first state comes with `kNoState` as
// `from` and is written as "start", as in "ctx7 t3 start->0".
void RecordStateChange(Context context, const StateMachine& sm, std::uint32_t from, std::uint32_t to) {
  g_hookLog->push_back("ctx" + std::to_string(context) + " t" + std::to_string(sm.GetStateTableID()) + " " +
                       (from == kNoState ? std::string("start") : std::to_string(from)) + "->" + std::to_string(to));
}

TEST_F(StateMachineTest, TheStateChangeHookSeesEveryStartAndTransitionInOrder) {
  Register(4, {S{{}, {Tables::Msg(400)}, {}, {}}});
  Register(3, {S{{Tables::Test(1, kTestAlways)}, {}, {}, {}},
               S{{Tables::Test(2, kTestAlways)}, {Tables::Msg(101)}, {}, {}},
               S{{}, {Tables::Msg(1, tables.AddChildren({4}, true))}, {}, {}}});
  // Hook lines and messages go into the same vector, so the comparison also proves their order
  // relative to each other.
  g_hookLog = &log;
  SetStateChangeHook(&RecordStateChange);
  auto* sm = static_cast<RecordingMachine*>(manager->CreateStateMachineFromTableID(3, nullptr));
  // `Root` always uses context 0; inserting by hand with 7 shows that the context reaches the
  // hook.
  tree = new StateMachineTree;
  tree->Insert(7, 0.0f, sm, nullptr, false);
  tree->Update(7, 0.1f, 0);
  // The hook is global, so it is taken back before the checks and cannot carry over into later
  // tests.
  SetStateChangeHook(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"ctx7 t3 start->0", "ctx7 t3 0->1", "3:101", "ctx7 t3 1->2",
                                           "ctx7 t4 start->0", "4:400"}));
  log.clear();
  tree->Update(7, 0.1f, 0);
  sm->Terminate();
  tree->Update(7, 0.1f, 0);
  // Searching backwards from position 0 can only match at the start, so this tests for the prefix
  // "ctx". Message lines are still allowed.
  for (const std::string& line : log) EXPECT_EQ(line.rfind("ctx", 0), std::string::npos) << line;
  EXPECT_EQ(GetStateChangeHook(), nullptr);
  g_hookLog = nullptr;
}

TEST_F(StateMachineTest, ActorFlagTransitionsNeedEveryBit) {
  // The mask 0x6 holds two bits. 0x2 has just one of them, so the machine stays; 0x7 has both, and
  // its extra bit 0x1 does no harm.
  Register(1, {S{{Tables::Flags(1, 0x6)}, {}, {}, {}}, S{}});
  RecordingMachine* sm = Root(1);
  tree->Update(0, 0.1f, 0x2);
  EXPECT_EQ(sm->GetCurrentStateIndex(), 0u);
  tree->Update(0, 0.1f, 0x7);
  EXPECT_EQ(sm->GetCurrentStateIndex(), 1u);
}

TEST_F(StateMachineTest, MessagesRunInOrderAroundATransition) {
  Register(1, {S{{Tables::Test(1, 10)}, {Tables::Msg(100)}, {Tables::Msg(110)}, {Tables::Msg(120)}},
               S{{}, {Tables::Msg(130)}, {Tables::Msg(140)}, {}}});
  Root(1);
  tree->Update(0, 0.1f, 0);
  // The second update still sends 110 before it looks at the transitions, then sends 120 and 130
  // as the state changes. The new state's own update message, 140, comes only with the third
  // update.
  gate = true;
  tree->Update(0, 0.1f, 0);
  tree->Update(0, 0.1f, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"1:100", "1:110", "1:110", "1:120", "1:130", "1:140"}));
}

TEST_F(StateMachineTest, TimedTestsCountTheTimeBeforeTheUpdate) {
  // Test 2 with 1.5: true on the first update after more than 1.5 s in the state.
  Register(1, {S{{Tables::Test(1, kTestTimeInStateAbove, tables.Float(1.5f))}, {}, {}, {}}, S{}});
  RecordingMachine* sm = Root(1);
  int updates = 0;
  // The limit of 10 ends the loop if the transition never comes. Steps of 0.5 add up exactly in a
  // float, so the fourth update compares exactly 1.5 with 1.5 and the fifth is the first to see
  // more, at 2.0.
  while (sm->GetCurrentStateIndex() == 0 && updates < 10) {
    tree->Update(0, 0.5f, 0);
    ++updates;
  }
  EXPECT_EQ(updates, 5);  // 0, 0.5, 1.0 and 1.5 are not above 1.5

  // Test 3: false during the first update in a state, true in the second.
  Register(2, {S{{Tables::Test(1, kTestSpentAnUpdate)}, {}, {}, {}}, S{}});
  StateMachineTree other;
  StateMachine* sm2 = manager->CreateStateMachineFromTableID(2, nullptr);
  other.Insert(0, 0.0f, sm2, nullptr, false);
  other.Update(0, 0.5f, 0);
  EXPECT_EQ(sm2->GetCurrentStateIndex(), 0u);
  other.Update(0, 0.5f, 0);
  EXPECT_EQ(sm2->GetCurrentStateIndex(), 1u);
}

TEST_F(StateMachineTest, ParentWithoutKeepEvaluatingWaitsForItsLastChild) {
  // Children end themselves (message 2) once the gate opens; the parent then
  // re-evaluates at once, with its update messages skipped, and test 1 holds.
  Register(2, {S{{Tables::Test(1, 10)}, {}, {}, {}}, S{{}, {Tables::Msg(200), Tables::Msg(kMsgTerminate)}, {}, {}}});
  Register(1, {S{{Tables::Test(1, kTestNoChildren)}, {Tables::Msg(kMsgAddChildren, tables.AddChildren({2, 2}, false))},
                 {Tables::Msg(150)}, {}},
               S{{}, {Tables::Msg(160)}, {}, {}}});
  RecordingMachine* root = Root(1);
  ASSERT_NE(root->GetFirstChild(), nullptr);
  // The id list {2, 2} names one table twice, and each entry must give its own machine.
  EXPECT_NE(root->GetFirstChild(), root->GetLastChild());
  EXPECT_FALSE(root->IsLeaf());
  tree->Update(0, 0.1f, 0);
  EXPECT_EQ(root->GetCurrentStateIndex(), 0u);
  log.clear();
  gate = true;
  EXPECT_EQ(tree->Update(0, 0.1f, 0), 0u);
  EXPECT_EQ(root->GetCurrentStateIndex(), 1u);
  EXPECT_EQ(root->GetFirstChild(), nullptr);
  // The first child's end does not yet move the parent; the second's does.
  // The parent is not updated itself while it has children: no 150.
  EXPECT_EQ(log, (std::vector<std::string>{"2:200", "2:200", "1:160"}));
}

TEST_F(StateMachineTest, TerminateInAnEnterMessageStopsTheRestAndWakesTheParent) {
  // Message 201 stands after the terminate message to show where the list stops; it would appear
  // in the log if the rest were still sent.
  Register(2, {S{{Tables::Test(1, 10)}, {}, {}, {}},
               S{{}, {Tables::Msg(kMsgTerminate), Tables::Msg(201)}, {}, {}}});
  Register(1, {S{{Tables::Test(1, kTestNoChildren)}, {Tables::Msg(kMsgAddChildren, tables.AddChildren({2}, false))},
                 {Tables::Msg(150)}, {}},
               S{}});
  RecordingMachine* root = Root(1);
  tree->Update(0, 0.1f, 0);
  log.clear();
  gate = true;
  tree->Update(0, 0.1f, 0);
  EXPECT_TRUE(log.empty());  // no 201, and the parent's update message 150 skipped
  EXPECT_EQ(root->GetCurrentStateIndex(), 1u);
}

TEST_F(StateMachineTest, TerminateInAnExitOrUpdateMessageLetsThatListRunToItsEnd) {
  // A child that ends itself (message 2) first in its exit list, and one that
  // does so first in its update list: the rest of that list is still sent; the
  // next state's enter messages are not.
  Register(2, {S{{Tables::Test(1, 10)}, {}, {}, {Tables::Msg(kMsgTerminate), Tables::Msg(201)}},
               S{{}, {Tables::Msg(202)}, {}, {}}});
  // This child has no transition: it ends in its first update whatever the gate says, while table
  // 2 needs the gate open to reach its exit list. The expected log also shows that children are
  // updated in the order of the id list.
  Register(3, {S{{}, {}, {Tables::Msg(kMsgTerminate), Tables::Msg(301)}, {}}});
  Register(1, {S{{Tables::Test(1, kTestNoChildren)}, {Tables::Msg(kMsgAddChildren, tables.AddChildren({2, 3}, false))},
                 {}, {}},
               S{}});
  RecordingMachine* root = Root(1);
  log.clear();
  gate = true;
  tree->Update(0, 0.1f, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"2:201", "3:301"}));
  EXPECT_EQ(root->GetFirstChild(), nullptr);
  EXPECT_EQ(root->GetCurrentStateIndex(), 1u);
}

TEST_F(StateMachineTest, UpdateFromAChildReportsTheLevelThatChanged) {
  // root(1) -> parent(2, keeps evaluating) -> child(3) and sibling(4). The
  // child ends; its parent moves on and ends too; the root, left without
  // children, changes state: the child's level reports 2.
  Register(3, {S{{Tables::Test(1, 10)}, {}, {}, {}}, S{{}, {Tables::Msg(kMsgTerminate)}, {}, {}}});
  Register(4, {S{{}, {}, {Tables::Msg(400)}, {}}});
  // The parent's transition depends on the gate, not on having no children, and it keeps
  // evaluating. So it can move on while sibling 4 is still attached, and the sibling leaves the
  // tree with it.
  Register(2, {S{{Tables::Test(1, 10)}, {Tables::Msg(kMsgAddChildren, tables.AddChildren({3, 4}, true))}, {}, {}},
               S{{}, {Tables::Msg(kMsgTerminate)}, {}, {}}});
  Register(1, {S{{Tables::Test(1, kTestNoChildren)}, {Tables::Msg(kMsgAddChildren, tables.AddChildren({2}, false))},
                 {}, {}},
               S{{}, {Tables::Msg(170)}, {}, {}}});
  RecordingMachine* root = Root(1);
  // Both pointers are only for starting the update. The two machines end during it, so the checks
  // afterwards go through `root`.
  StateMachine* parent = root->GetFirstChild();
  ASSERT_NE(parent, nullptr);
  StateMachine* child = parent->GetFirstChild();
  ASSERT_NE(child, nullptr);
  gate = true;
  log.clear();
  // Updating from the child: it ends, its parent moves and ends, the root moves.
  EXPECT_EQ(tree->Update(0, 0.1f, 0, child), 2u);
  EXPECT_EQ(root->GetCurrentStateIndex(), 1u);
  EXPECT_EQ(root->GetFirstChild(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"1:170"}));  // sibling 4 never updated
  EXPECT_EQ(tree->FindStateMachine(RecordingMachine::kStateMachineID), root);
}

TEST_F(StateMachineTest, ReplacingATableKeepsTheOldStatesForRunningMachines) {
  // Only this one-entry array comes from `alloc`, since registering with true hands it to the
  // manager to free. The state it points to stays in `tables`.
  auto* first = static_cast<const State**>(alloc.Alloc(sizeof(State*), {}));
  const State* const* built = tables.Build({S{{Tables::Test(0, 10)}, {}, {Tables::Msg(101)}, {}}});
  first[0] = built[0];
  manager->RegisterStateTable(1, RecordingMachine::kClassID, first, "t", true);
  RecordingMachine* sm = Root(1);
  EXPECT_EQ(manager->GetStateTableFromID(1)->m_refCount, 1);

  // `first` is still allocated here, so the two addresses differ and each can be looked up in
  // `live` on its own.
  auto* second = static_cast<const State**>(alloc.Alloc(sizeof(State*), {}));
  second[0] = tables.Build({S{{}, {}, {Tables::Msg(102)}, {}}})[0];
  manager->RegisterStateTable(1, RecordingMachine::kClassID, second, "t", true);
  EXPECT_EQ(manager->GetStateTableFromID(1)->m_refCount, 0);
  EXPECT_EQ(alloc.live.count(first), 1u);  // still there for the old machine
  tree->Update(0, 0.1f, 0);
  // 101 is the old state's message. Had the running machine picked up the new table, this would
  // read "1:102".
  EXPECT_EQ(log, (std::vector<std::string>{"1:101"}));
  ASSERT_EQ(tree->Clear(), 0);
  (void)sm;
  EXPECT_EQ(manager->GetStateTableFromID(1)->m_refCount, 0);  // the old machine does not count the new table
  manager->DeRegisterAllStateTables();
  EXPECT_EQ(alloc.live.count(first), 0u);
  EXPECT_EQ(alloc.live.count(second), 0u);
  EXPECT_EQ(manager->GetNumStateTables(), 0u);
}

TEST_F(StateMachineTest, UnknownTablesAndClassesGiveNoMachine) {
  Register(1, {S{}});
  EXPECT_EQ(manager->CreateStateMachineFromTableID(99, nullptr), nullptr);
  EXPECT_EQ(manager->CreateStateMachine(0x5555, 1, nullptr), nullptr);
  EXPECT_EQ(manager->CreateStateMachine(RecordingMachine::kClassID, 99, nullptr), nullptr);
  // These two are never put in a tree, so the test has to destroy them itself. Each one counts as
  // a user of the table from its creation, and `Destroy` takes that back.
  StateMachine* a = manager->CreateStateMachineFromTableID(1, nullptr);
  StateMachine* b = manager->CreateStateMachineFromTableID(1, nullptr);
  EXPECT_EQ(b->GetAllocNumber(), a->GetAllocNumber() + 1);
  EXPECT_EQ(manager->GetStateTableFromID(1)->m_refCount, 2);
  a->Destroy();
  b->Destroy();
  EXPECT_EQ(manager->GetStateTableFromID(1)->m_refCount, 0);
  EXPECT_EQ(StateMachineManager::GetStateTableIDFromName("Idle"), TULM::Common::HashString_SDBM("Idle"));
}

// A machine that clears its own tree from an update message: refused.
class ClearingMachine : public RecordingMachine {
 public:
  using RecordingMachine::RecordingMachine;
  // `Clear` is called while the tree is in the middle of an update and this very method is running
  // on one of its machines; clearing would destroy the object under it. The message is then passed
  // on, so 300 is recorded as usual.
  bool HandleStateMessage(Context context, float dt, std::uint32_t flags, std::uint32_t id,
                          const StateMessageData* data) override {
    if (id == 300) clearResult = GetTree()->Clear();
    return RecordingMachine::HandleStateMessage(context, dt, flags, id, data);
  }
  int clearResult = -1;
};

TEST_F(StateMachineTest, ClearOnABusyTreeRefuses) {
  // Registered under its own class id, so that table 5 makes a `ClearingMachine`; the cast of the
  // root below relies on that. The lambda captures nothing and can therefore be used as a plain
  // factory function.
  manager->RegisterFactoryFn(0x777, [](std::uint32_t id, StateMachineParams*) -> StateMachine* {
    return new ClearingMachine(id);
  });
  manager->RegisterStateTable(5, 0x777, tables.Build({S{{}, {}, {Tables::Msg(300)}, {}}}), "c", false);
  auto* sm = static_cast<ClearingMachine*>(Root(5));
  tree->Update(0, 0.1f, 0);
  EXPECT_NE(sm->clearResult, 0);
  EXPECT_EQ(tree->GetRoot(), sm);
  // The tree is busy only while it updates, so the same call that was refused inside the message
  // now succeeds and returns 0.
  EXPECT_FALSE(tree->IsBusy());
  EXPECT_EQ(tree->Clear(), 0);
  EXPECT_EQ(tree->GetRoot(), nullptr);
}

TEST_F(StateMachineTest, InsertingARootAboveTheOldOne) {
  Register(1, {S{{}, {Tables::Msg(100)}, {}, {}}});
  Register(2, {S{{}, {Tables::Msg(200)}, {}, {}}});
  RecordingMachine* first = Root(1);
  StateMachine* second = manager->CreateStateMachineFromTableID(2, nullptr);
  log.clear();
  // No parent is given while a root exists, so the new machine goes on top and the old root
  // becomes its child.
  tree->Insert(0, 0.0f, second, nullptr, false);
  // The new root is not initialised; the old one is, again, as its child.
  EXPECT_EQ(log, std::vector<std::string>{"1:100"});
  EXPECT_EQ(tree->GetRoot(), second);
  EXPECT_EQ(second->GetFirstChild(), first);
  EXPECT_EQ(first->GetParent(), second);
  EXPECT_EQ(first->GetTree(), tree);
  StateMachine* third = manager->CreateStateMachineFromTableID(1, nullptr);
  // Passing true sets the keep-evaluating flag on the parent, `first`, not on the inserted
  // machine.
  tree->Insert(0, 0.0f, third, first, true);
  EXPECT_EQ(first->GetFirstChild(), third);
  EXPECT_NE(first->GetEvalFlags() & StateMachine::kEvalKeepEvaluating, 0u);
  // Outside an update a terminated child is taken from its parent at once, with no further
  // `Update` needed.
  third->Terminate();
  EXPECT_EQ(first->GetFirstChild(), nullptr);
}

}  // namespace

/*
 * Checks how state machines in a tree pass interrupts to each other as bits in a flag word. A
 * machine declares the set of bits it handles; a sent bit is stored in the deepest machine that
 * handles it, and the transition tests of that machine's current state read it during a tree
 * update. The fixture registers a small three-state table, makes machines from it through the
 * manager and hangs them in a tree. Machines must be in the tree before they send, since routing
 * starts at the root, and the tree is deleted before the manager. The last test builds its own
 * tables, whose messages do the declaring and sending.
 */
#include "framework/toolkits/interruptable_state_machine.h"

#include <gtest/gtest.h>

#include "foundation/hash.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/core/statemachine/state_machine_test_support.h"
#include "framework/toolkits/sm_builder.h"

namespace {

using namespace TULM::StateMachineSys;
using TULM::Framework::InterruptableStateMachine;
using TULM::Framework::SMBuilder;
using TULM::Framework::SMBuilderState;

// The manager calls this to make a machine for each table registered with it, which is why the
// casts to InterruptableStateMachine in this file hold.
StateMachine* MakeInterruptable(std::uint32_t tableId, StateMachineParams* params) {
  return new InterruptableStateMachine(tableId, params);
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = new StateMachineManager(&alloc, 8, 8);
    // "Plain": one state that waits for interrupt 0x2 (test 5) and then for
    // the gate of 0x10 with consumption (test 6).
    SMBuilder plain("Plain", &alloc);
    SMBuilderState* s0 = plain.AddState("Wait", -1);
    SMBuilderState* s1 = plain.AddState("Second", -1);
    plain.AddState("Done", -1);
    s0->AddIntTransition("Second", InterruptableStateMachine::kTestInterruptDelivered, 0x2, 4);
    s1->AddIntTransition("Done", InterruptableStateMachine::kTestInterruptConsumed, 0x10, 4);
    ASSERT_TRUE(plain.CompileAndRegister(InterruptableStateMachine::kStateMachineID, &MakeInterruptable, "Plain"));
  }
  void TearDown() override {
    // The machines go with the tree, and only then the manager that made them. With both gone, a
    // block still live in the allocator is a leak.
    delete tree;
    delete manager;
    EXPECT_TRUE(alloc.live.empty());
  }
  InterruptableStateMachine* Make() {
    return static_cast<InterruptableStateMachine*>(
        manager->CreateStateMachineFromTableID(TULM::Common::HashString_SDBM("Plain"), nullptr));
  }
  // The tree is made on first use, and a null parent makes the machine its root. Deleting a null
  // tree in TearDown does no harm.
  InterruptableStateMachine* Insert(InterruptableStateMachine* parent) {
    InterruptableStateMachine* sm = Make();
    if (tree == nullptr) tree = new StateMachineTree;
    tree->Insert(0, 0.0f, sm, parent, false);
    return sm;
  }

  sm_test::CountingAllocator alloc;
  StateMachineManager* manager = nullptr;
  StateMachineTree* tree = nullptr;
};

TEST_F(InterruptTest, TheDeepestHandlerReceivesTheInterrupt) {
  InterruptableStateMachine* root = Insert(nullptr);
  InterruptableStateMachine* a = Insert(root);
  InterruptableStateMachine* b = Insert(root);
  InterruptableStateMachine* b1 = Insert(b);
  // The tree is root with children a and b, and b1 under b. Bit 0x4 is handled by root and b, 0x1
  // by b and b1, and 0x8 by a alone.
  root->InitInterruptsHandled(0x4);
  b->SetInterruptsHandled(0x4 | 0x1);
  b1->InitInterruptsHandled(0x1);
  a->InitInterruptsHandled(0x8);

  EXPECT_EQ(a->SendInterrupt(0x4), b);  // sent from anywhere, routed from the root
  EXPECT_EQ(b->GetInterruptFlags(), 0x4u);
  EXPECT_EQ(root->GetInterruptFlags(), 0u);
  // Both b and b1 handle 0x1; b1 is one level deeper and gets it.
  EXPECT_EQ(root->SendInterrupt(0x1), b1);
  EXPECT_EQ(root->SendInterrupt(0x8), a);
  EXPECT_EQ(root->SendInterrupt(0x40), nullptr);  // nobody handles it
  // Together the machines hold 0xD, so the unhandled 0x40 was stored nowhere.
  EXPECT_EQ(root->GetInterruptFlags() | a->GetInterruptFlags() | b1->GetInterruptFlags() | b->GetInterruptFlags(),
            0x4u | 0x1u | 0x8u);

  // Broadcast reaches every handler; children-only spares the machine itself.
  a->InitInterruptsHandled(0);
  root->BroadcastInterruptFlag(0x4 | 0x1, true);
  EXPECT_EQ(root->GetInterruptFlags(), 0u);
  EXPECT_EQ(a->GetInterruptFlags(), 0x8u);  // handles neither bit now
  EXPECT_NE(b->GetInterruptFlags() & 0x1, 0u);
  // b1 handles only 0x1, yet 0x4 arrives too: a machine that handles part of a broadcast mask
  // receives the whole mask.
  EXPECT_NE(b1->GetInterruptFlags() & 0x4, 0u);
  root->BroadcastInterruptFlag(0x4, false);
  EXPECT_EQ(root->GetInterruptFlags(), 0x4u);
}

TEST_F(InterruptTest, AnEndedChildNoLongerHandlesItsBits) {
  InterruptableStateMachine* root = Insert(nullptr);
  InterruptableStateMachine* child = Insert(root);
  child->InitInterruptsHandled(0x8);
  EXPECT_EQ(root->SendInterrupt(0x8), child);
  child->Terminate();
  // Terminate takes the child out of the tree at once, without waiting for an update.
  EXPECT_EQ(root->GetFirstChild(), nullptr);
  EXPECT_EQ(root->SendInterrupt(0x8), nullptr);
  // The recalculation covers the machine and those below it. Root declared nothing and the child
  // is gone, so nothing is left.
  EXPECT_EQ(root->RecalculateInterruptsHandledBySM(), 0u);
}

TEST_F(InterruptTest, DeliveredBitsFireTestsOnceAndVanishAfterTheUpdate) {
  InterruptableStateMachine* sm = Insert(nullptr);
  sm->InitInterruptsHandled(0x2 | 0x10 | 0x20);
  sm->SendInterrupt(0x20);  // not tested in state 0
  tree->Update(0, 0.1f, 0);
  EXPECT_EQ(sm->GetInterruptFlags(), 0u);
  EXPECT_EQ(sm->GetCurrentStateIndex(), 0u);

  sm->SendInterrupt(0x2);
  tree->Update(0, 0.1f, 0);
  EXPECT_EQ(sm->GetCurrentStateIndex(), 1u);
  // Test 6 consumes the bits, and an unconsumed interrupt does not survive
  // into a later update.
  sm->SendInterrupt(0x10);
  // The bit is taken by hand before the update, so the transition test finds nothing and the
  // machine stays in state 1.
  EXPECT_TRUE(sm->TestAndClearInterruptFlag(0x10));
  tree->Update(0, 0.1f, 0);
  EXPECT_EQ(sm->GetCurrentStateIndex(), 1u);
  sm->SendInterrupt(0x10);
  tree->Update(0, 0.1f, 0);
  EXPECT_EQ(sm->GetCurrentStateIndex(), 2u);
}

TEST_F(InterruptTest, TableMessagesChangeHandledSetsAndSendInterrupts) {
  // Root: its enter messages declare 0x3 handled, then 0x1 removed; its child
  // "Sender" replaces its set with 0x4 and, in its update, sends 0x2 | 0x4.
  SMBuilder sender("Sender", &alloc);
  SMBuilderState* s = sender.AddState("S", -1);
  s->AddIntEnterMessage(InterruptableStateMachine::kMsgReplaceInterruptsHandled, 0x4, 4);
  // The sender handles only 0x4, so the 0x2 it sends is routed to the root.
  s->AddIntUpdateMessage(InterruptableStateMachine::kMsgSendInterrupt, 0x2, 4);
  ASSERT_TRUE(sender.CompileAndRegister(InterruptableStateMachine::kStateMachineID, &MakeInterruptable, "Sender"));
  SMBuilder rootTable("RootT", &alloc);
  SMBuilderState* r = rootTable.AddState("R", -1);
  SMBuilderState* got = rootTable.AddState("Got", -1);
  (void)got;
  // Enter messages run in the order they were added: 0x3 is added, then 0x1 removed, leaving 0x2.
  r->AddIntEnterMessage(InterruptableStateMachine::kMsgAddInterruptsHandled, 0x3, 4);
  r->AddIntEnterMessage(InterruptableStateMachine::kMsgRemoveInterruptsHandled, 0x1, 4);
  // Entering this state creates the child from the table's name, so "Sender" is registered first.
  r->AddChild("Sender", true);
  r->AddIntTransition("Got", InterruptableStateMachine::kTestInterruptDelivered, 0x2, 4);
  ASSERT_TRUE(rootTable.CompileAndRegister(InterruptableStateMachine::kStateMachineID, &MakeInterruptable, "RootT"));

  tree = new StateMachineTree;
  auto* root = static_cast<InterruptableStateMachine*>(
      manager->CreateStateMachineFromTableID(TULM::Common::HashString_SDBM("RootT"), nullptr));
  // Inserting already enters the first state, so the handled sets and the child can be checked
  // before any update.
  tree->Insert(0, 0.0f, root, nullptr, false);
  auto* child = static_cast<InterruptableStateMachine*>(root->GetFirstChild());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(root->GetInterruptsHandled(), 0x2u);
  EXPECT_EQ(child->GetInterruptsHandled(), 0x4u);
  // Root's 0x2 together with the child's 0x4.
  EXPECT_EQ(root->RecalculateInterruptsHandledBySM(), 0x6u);

  tree->Update(0, 0.1f, 0);  // root first (nothing yet), then the child sends 0x2
  // Root has already had its turn when the bit arrives, so the bit outlasts this update and root
  // acts on it in the next one.
  EXPECT_EQ(root->GetInterruptFlags(), 0x2u);
  tree->Update(0, 0.1f, 0);
  EXPECT_EQ(root->GetCurrentStateIndex(), 1u);
  // Leaving state "R" ended the child that belonged to it.
  EXPECT_EQ(root->GetFirstChild(), nullptr);
}

}  // namespace

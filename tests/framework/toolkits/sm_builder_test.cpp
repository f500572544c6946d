/*
 * Builds state tables with SMBuilder, then checks both the compiled bytes and how the tables
 * behave when run. Most tests compile into a Compiled block, which is read back as an array of
 * State pointers, and List turns its null-terminated pointer arrays into vectors that can be
 * counted and indexed. The last test registers two tables with a StateMachineManager and runs them
 * in a tree, where RecordingMachine writes to a shared log. Builders and manager draw on a
 * CountingAllocator whose live list must be empty once they are gone, so they sit in inner scopes
 * wherever that is checked.
 */
#include "framework/toolkits/sm_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/statemachine/state_machine_test_support.h"

namespace {

using namespace TULM::StateMachineSys;
using TULM::Framework::AnimateSMAnimData;
using TULM::Framework::SMBuilder;
using TULM::Framework::SMBuilderState;
using sm_test::CountingAllocator;
using sm_test::RecordingMachine;

// Stops at the null entry that ends each compiled list and leaves it out of the result. An empty
// list is a lone null and gives an empty vector, but arr itself must not be null because it is
// read at once.
std::vector<const StateMessage*> List(const StateMessage* const* arr) {
  std::vector<const StateMessage*> out;
  while (*arr != nullptr) out.push_back(*arr++);
  return out;
}
std::vector<const Transition*> List(const Transition* const* arr) {
  std::vector<const Transition*> out;
  while (*arr != nullptr) out.push_back(*arr++);
  return out;
}

// Compiles into a buffer with a guard area and checks that exactly GetSize()
// bytes were used: every pointer stays inside, the guard is untouched.
class Compiled {
 public:
  // Compile() receives a pointer and no length, so a wrong GetSize() shows only through the
  // filler. For a size of 200 the vector holds 264 bytes, and the last 64 must still read 0xCD
  // afterwards.
  explicit Compiled(SMBuilder& builder) : size(builder.GetSize()), bytes(size + 64, 0xCD) {
    builder.Compile(bytes.data());
  }
  // The block begins with one State pointer per state, in the order of the AddState() calls.
  const State* const* States() const { return reinterpret_cast<const State* const*>(bytes.data()); }
  // Half-open range: the address one past the block is already outside. Only the address p is
  // tested, not the extent of the object behind it.
  bool Inside(const void* p) const {
    auto* at = static_cast<const unsigned char*>(p);
    return at >= bytes.data() && at < bytes.data() + size;
  }
  bool GuardIntact() const {
    for (std::size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != 0xCD) return false;
    return true;
  }

  // Must stay declared before bytes: members are initialised in declaration order, and the length
  // of bytes is computed from size.
  std::uint32_t size;
  std::vector<unsigned char> bytes;
};

TEST(SMBuilderTest, DestinationsResolveByExactNameAndUnknownNamesGiveStateZero) {
  CountingAllocator alloc;
  {
    SMBuilder builder("Walk", &alloc);
    SMBuilderState* a = builder.AddState("a", -1);
    SMBuilderState* b = builder.AddState("b", -1);
    a->AddTransition("b", 4);
    a->AddTransition("B", 4);
    b->AddTransition("a", 4);
    b->AddTransition("c", 4);
    EXPECT_EQ(builder.GetStateTableID(), TULM::Common::HashString_SDBM("Walk"));
    Compiled c(builder);
    auto ta = List(c.States()[0]->m_transArr);
    auto tb = List(c.States()[1]->m_transArr);
    ASSERT_EQ(ta.size(), 2u);
    ASSERT_EQ(tb.size(), 2u);
    EXPECT_EQ(ta[0]->m_nextStateIdx, 1);
    EXPECT_EQ(ta[1]->m_nextStateIdx, 0);  // comparison is case-sensitive
    // Index 0 is both the correct answer for "a" and the fallback for the unknown "c", so these
    // two lines alone prove little. The 1 expected in ta[0] shows that names are really looked up.
    EXPECT_EQ(tb[0]->m_nextStateIdx, 0);
    EXPECT_EQ(tb[1]->m_nextStateIdx, 0);
    // A transition added without a value stores its number in m_transID, sets the numbered-test
    // flag and has no data record.
    EXPECT_EQ(ta[0]->m_flags, Transition::kFlagNumberedTest);
    EXPECT_EQ(ta[0]->m_transID, 4u);
    EXPECT_EQ(ta[0]->m_pTransitionData, nullptr);
    EXPECT_TRUE(c.GuardIntact());
  }
  EXPECT_TRUE(alloc.live.empty());
  EXPECT_EQ(alloc.refs, 1);
}

TEST(SMBuilderTest, EnterListHoldsMessagesThenOneAnimationThenTheChildren) {
  CountingAllocator alloc;
  SMBuilder builder("Parent", &alloc);
  SMBuilderState* s = builder.AddState("s", -1);
  // Six calls give four entries: 12 and 13 keep their call order, the second animation is dropped,
  // and both AddChild() calls share one message at the end, wherever they stood between the
  // others.
  s->AddChild("ChildA", false);
  s->AddEnterAnim(0x1111, true);
  s->AddEnterAnim(0x2222, false);  // ignored
  s->AddIntEnterMessage(12, 5, 4);
  s->AddChild("ChildB", true);
  s->AddFloatEnterMessage(13, 2.5f, 4);
  Compiled c(builder);
  auto enter = List(c.States()[0]->m_pEnterMessage);
  ASSERT_EQ(enter.size(), 4u);

  EXPECT_EQ(enter[0]->m_messageID, 12u);
  // Fatal check, because the next lines read through this pointer.
  ASSERT_NE(enter[0]->m_pStateMessageData, nullptr);
  EXPECT_EQ(enter[0]->m_pStateMessageData->m_typeID, TULM::Framework::kSMDataTypeInt);
  EXPECT_EQ(enter[0]->m_pStateMessageData->m_data.u, 5u);
  EXPECT_EQ(enter[1]->m_messageID, 13u);
  EXPECT_EQ(enter[1]->m_pStateMessageData->m_typeID, TULM::Framework::kSMDataTypeFloat);
  EXPECT_EQ(enter[1]->m_pStateMessageData->m_data.f, 2.5f);

  EXPECT_EQ(enter[2]->m_messageID, 7u);  // forced: restart
  EXPECT_EQ(enter[2]->m_pStateMessageData->m_typeID, TULM::Framework::kSMDataTypeAnim);
  auto* anim = static_cast<const AnimateSMAnimData*>(enter[2]->m_pStateMessageData->m_data.p);
  // The hash of the first AddEnterAnim() call, so the first animation wins and not the last.
  EXPECT_EQ(anim->m_animNameHash, 0x1111);
  EXPECT_EQ(anim->m_forceAnim, 1);
  EXPECT_TRUE(c.Inside(anim));

  EXPECT_EQ(enter[3]->m_messageID, kMsgAddChildren);
  EXPECT_EQ(enter[3]->m_pStateMessageData->m_typeID, TULM::Framework::kSMDataTypeAddChildren);
  auto* add = static_cast<const AddChildrenMessageData*>(enter[3]->m_pStateMessageData->m_data.p);
  EXPECT_EQ(add->m_numSM, 2);
  // One m_flags serves both children; bit 0 is expected with ChildA added as false and ChildB as
  // true.
  EXPECT_EQ(add->m_flags & 1, 1);
  EXPECT_EQ(add->m_addArr[0], TULM::Common::HashString_SDBM("ChildA"));
  EXPECT_EQ(add->m_addArr[1], TULM::Common::HashString_SDBM("ChildB"));
  // Tests the last array entry, since a block sized for too few children would leave the end of
  // the array outside.
  EXPECT_TRUE(c.Inside(&add->m_addArr[1]));
  EXPECT_TRUE(c.GuardIntact());
}

// Every kind of record in every list, in several counts: the block is filled
// exactly, records are in the order of the layout and all inside the block.
TEST(SMBuilderTest, CompiledSizeEqualsGetSizeForEveryCombination) {
  // Shared by all 24 combinations (4 × 2 × 3), so the check after the loops covers every builder
  // made here.
  CountingAllocator alloc;
  for (int children = 0; children <= 3; ++children) {
    for (int anim = 0; anim <= 1; ++anim) {
      for (int messages = 0; messages <= 2; ++messages) {
        SMBuilder builder("Combo", &alloc);
        SMBuilderState* s0 = builder.AddState("s0", -1);
        SMBuilderState* s1 = builder.AddState("s1", -1);
        for (int i = 0; i < messages; ++i) {
          s0->AddEnterMessage(100 + i);
          s0->AddIntUpdateMessage(200 + i, i, 4);
          s0->AddIntExitMessage(300 + i, i, 4);
          s1->AddUpdateMessage(400 + i);
          s1->AddExitMessage(500 + i);
          s0->AddIntTransition("s1", 10 + i, i, 4);
          s1->AddFloatTransition("s0", 20 + i, 0.5f * i, 4);
          s1->AddTransition("s0", 4);
        }
        // With three children the names are Other, Two, Other: a repeated name needs its own space
        // as well. Only the third one passes true.
        for (int i = 0; i < children; ++i) s1->AddChild(i == 1 ? "Two" : "Other", i == 2);
        if (anim != 0) s1->AddEnterAnim(99, false);
        Compiled c(builder);
        SCOPED_TRACE(::testing::Message() << children << " children, " << anim << " anim, " << messages << " msgs");
        EXPECT_TRUE(c.GuardIntact());
        // A state can also be compiled on its own. The counter goes in as 0 and must come back
        // equal to the state's own GetSize().
        std::uint32_t s0Size = 0;
        std::vector<unsigned char> scratch(s0->GetSize() + 64);
        s0->Compile(scratch.data(), s0Size);
        EXPECT_EQ(s0Size, s0->GetSize());
        for (int st = 0; st < 2; ++st) {
          const State* state = c.States()[st];
          EXPECT_TRUE(c.Inside(state));
          for (auto* m : List(state->m_pEnterMessage)) EXPECT_TRUE(c.Inside(m));
          for (auto* m : List(state->m_pUpdateMessage)) EXPECT_TRUE(c.Inside(m));
          for (auto* m : List(state->m_pExitMessage)) EXPECT_TRUE(c.Inside(m));
          for (auto* t : List(state->m_transArr)) {
            EXPECT_TRUE(c.Inside(t));
            if (t->m_pTransitionData != nullptr) {
              EXPECT_TRUE(c.Inside(t->m_pTransitionData));
            }
          }
          // Layout order: update list before enter, exit and transitions.
          EXPECT_LT(static_cast<const void*>(state->m_pUpdateMessage), static_cast<const void*>(state->m_pEnterMessage));
          // Strictly below holds for empty lists too, since the terminating null still takes a
          // slot.
          EXPECT_LT(static_cast<const void*>(state->m_pEnterMessage), static_cast<const void*>(state->m_pExitMessage));
          EXPECT_LT(static_cast<const void*>(state->m_pExitMessage), static_cast<const void*>(state->m_transArr));
        }
        // State s1 gets no plain enter messages, so its list holds the animation and one message
        // for all children: three children with an animation give 2 entries, not 4.
        EXPECT_EQ(List(c.States()[1]->m_pEnterMessage).size(),
                  static_cast<std::size_t>(anim + (children > 0 ? 1 : 0)));
        // Each pass of the message loop adds a float transition and then a plain one to s1.
        // Entries 0 and 2 therefore carry values, 1 and 3 do not, and entry 2 comes from i = 1
        // with 0.5 × 1 = 0.5.
        if (messages == 2) {
          auto t = List(c.States()[1]->m_transArr);
          ASSERT_EQ(t.size(), 4u);
          EXPECT_EQ(t[1]->m_pTransitionData, nullptr);
          ASSERT_NE(t[2]->m_pTransitionData, nullptr);
          EXPECT_EQ(t[2]->m_pTransitionData->m_typeID, TULM::Framework::kSMDataTypeFloat);
          EXPECT_EQ(t[2]->m_pTransitionData->m_data.f, 0.5f);
          EXPECT_EQ(t[0]->m_nextStateIdx, 0);
          EXPECT_EQ(List(c.States()[0]->m_transArr)[1]->m_nextStateIdx, 1);
        }
      }
    }
  }
  EXPECT_TRUE(alloc.live.empty());
}

// Passes the table ID on to the machine, so that log entries of different tables can be told
// apart.
StateMachine* MakeRecording(std::uint32_t tableId, StateMachineParams*) { return new RecordingMachine(tableId); }

TEST(SMBuilderTest, CompiledTablesRegisterAndRunInATree) {
  CountingAllocator alloc;
  std::vector<std::string> log;
  bool gate = false;
  // These statics point at locals of this test and are set back to null at its end, or they would
  // dangle afterwards.
  RecordingMachine::log = &log;
  RecordingMachine::gate = &gate;
  {
    StateMachineManager manager(&alloc, 8, 8);
    {
      // The builders end with this scope, before their tables are looked up, so the registered
      // tables have to work without them.
      SMBuilder child("Child", &alloc);
      SMBuilderState* idle = child.AddState("Idle", -1);
      idle->AddUpdateMessage(150);
      EXPECT_TRUE(child.CompileAndRegister(RecordingMachine::kClassID, &MakeRecording, "Child"));

      SMBuilder root("Root", &alloc);
      SMBuilderState* wait = root.AddState("Wait", -1);
      SMBuilderState* run = root.AddState("Run", -1);
      SMBuilderState* done = root.AddState("Done", -1);
      wait->AddIntEnterMessage(100, 7, 4);
      wait->AddExitMessage(101);
      // With steps of 0.1 the time in the state is above 0.15 from 0.2 on, so the three updates
      // below are enough to leave Wait.
      wait->AddFloatTransition("Run", kTestTimeInStateAbove, 0.15f, 4);
      run->AddEnterAnim(0x55, false);
      run->AddChild("Child", true);
      run->AddUpdateMessage(110);
      run->AddTransition("Done", 10);
      run->AddExitMessage(111);
      done->AddEnterMessage(120);
      EXPECT_TRUE(root.CompileAndRegister(RecordingMachine::kClassID, &MakeRecording, "Root"));
    }
    const std::uint32_t rootId = TULM::Common::HashString_SDBM("Root");
    const StateTable* table = manager.GetStateTableFromID(rootId);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->m_smClassID, RecordingMachine::kClassID);
    EXPECT_EQ(table->m_flags, StateTable::kManagerOwnsStates);
    // Both builders registered this class ID with the same factory, and the second call also
    // returned true.
    EXPECT_EQ(manager.GetFactoryFromID(RecordingMachine::kClassID), &MakeRecording);

    {
      // Declared in a scope inside the manager's, so the tree is gone before the manager and its
      // tables are.
      StateMachineTree tree;
      StateMachine* sm = manager.CreateStateMachineFromTableID(rootId, nullptr);
      ASSERT_NE(sm, nullptr);
      tree.Insert(0, 0.0f, sm, nullptr, false);
      for (int i = 0; i < 3; ++i) tree.Update(0, 0.1f, 0);
      ASSERT_EQ(sm->GetCurrentStateIndex(), 1u);
      ASSERT_NE(sm->GetFirstChild(), nullptr);  // keeps evaluating with its child
      EXPECT_NE(sm->GetEvalFlags() & StateMachine::kEvalKeepEvaluating, 0u);
      tree.Update(0, 0.1f, 0);
      // Run is held while this is false; the next update moves on to Done and drops the child.
      gate = true;
      tree.Update(0, 0.1f, 0);
      EXPECT_EQ(sm->GetCurrentStateIndex(), 2u);
      EXPECT_EQ(sm->GetFirstChild(), nullptr);
      const std::string c = std::to_string(TULM::Common::HashString_SDBM("Child"));
      const std::string r = std::to_string(rootId);
      // The child's 150 comes before its parent's 110 in each update. On leaving Run, exit 111
      // precedes enter 120. The animation and add-children messages of Run leave no entry in the
      // log.
      EXPECT_EQ(log, (std::vector<std::string>{r + ":100", r + ":101", c + ":150", r + ":110", c + ":150",
                                               r + ":110", r + ":111", r + ":120"}));
    }
  }
  RecordingMachine::log = nullptr;
  RecordingMachine::gate = nullptr;
  EXPECT_TRUE(alloc.live.empty());
  EXPECT_EQ(alloc.refs, 1);
}

}  // namespace

// The NPC root machine's base on a test root over the 29 common states and a
// test kind whose HandleAction queues states: the way out of "init", the
// queue and its time limits, forced actions, the interrupts and their way
// back with the time left, death up to the corpse, the walk limit of an
// update, children whose tables are missing, and the built table itself
// against its reviewed text.
#include "modules/npc/state_machines/npc_state_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/toolkits/sm_builder.h"
#include "modules/item/item_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/innocent_state_machine.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/scripted_sequence_sm.h"
#include "../../player/player_test_support.h"
#include "../../../support/channel_reports.h"

namespace {

using namespace TULM::Modules;
using namespace TULM::Modules::NPCDecisionMaking;
using TULM::StateMachineSys::Context;
using TULM::StateMachineSys::StateMachineManager;
namespace SMS = TULM::StateMachineSys;
namespace W = quillmoor::writers;
using S = NPCStateMachine;

// The root every test runs: the common states only, with the innocent
// root's handled set and options; its default state is set per test.
class TestRoot : public NPCStateMachine {
 public:
  // Class and table ids are the test's own, so registering this root does not touch the real
  // roots' tables. The manager finds a machine by both, which is why Start passes the class id and
  // the id derived from the table name.
  static constexpr std::uint32_t kClassId = 0x7E57A001;
  static constexpr const char* kTableName = "testNPCRootTable";
  static constexpr std::uint32_t kHandled = 0x0F0D;
  static constexpr float kConfig[CONFIG_COUNT] = {80.0f, 60.0f};
  // The registered maker has a fixed signature, so the default state and action reach a new root
  // through these statics. Set them before Start; a root that already exists keeps the values its
  // constructor copied.
  static inline std::uint32_t s_defaultState = STATE_IDLE;
  static inline Action s_defaultAction = ACTION__IDLE;

  // The handled set is installed here as well as by the table, so the root accepts interrupts even
  // before its "init" state has run.
  TestRoot(std::uint32_t tableId, SMS::StateMachineParams* params) : NPCStateMachine(tableId, params) {
    m_defaultState = s_defaultState;
    m_defaultAction = s_defaultAction;
    InitInterruptsHandled(kHandled);
  }
  // An index outside 0 to CONFIG_COUNT - 1 reads as 0.0 rather than past the array.
  float GetConfigOptions(int index) const override {
    return index >= 0 && index < CONFIG_COUNT ? kConfig[index] : 0.0f;
  }
  static SMS::StateMachine* Make(std::uint32_t tableId, SMS::StateMachineParams* params) {
    return new TestRoot(tableId, params);
  }
  // Registers the table the root runs on. StartStateTable must fill all the common states; an
  // empty slot makes the build fail here instead of leaving a gap that a transition could later
  // point to.
  static bool Build() {
    auto* manager = StateMachineManager::GetSingletonPtr();
    TULM::Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
    TULM::Framework::SMBuilderState* states[kNumCommonStates] = {};
    StartStateTable(builder, states, kHandled, kConfig);
    for (auto* s : states)
      if (s == nullptr) return false;
    return builder.CompileAndRegister(kClassId, &Make, kTableName);
  }

  // Every state the machine stood in, in order (a state is seen when its
  // messages run or its transitions are tested).
  void See() {
    // Repeated sightings of one state collapse into one entry, because a single stay runs several
    // messages and tests. A state left and entered again directly would therefore also show once.
    if (visited.empty() || visited.back() != m_curStateIdx) visited.push_back(m_curStateIdx);
  }
  // Records before handing on, so the state is noted even when the message itself changes the
  // machine.
  bool HandleStateMessage(Context c, float dt, std::uint32_t f, std::uint32_t id,
                          const SMS::StateMessageData* d) override {
    See();
    return NPCStateMachine::HandleStateMessage(c, dt, f, id, d);
  }
  // Needed beside the message override: a state without messages is seen only when its transitions
  // are tested.
  bool CheckTransition(Context c, float dt, std::uint32_t id, const SMS::TransitionData* d) override {
    See();
    return NPCStateMachine::CheckTransition(c, dt, id, d);
  }
  float TimeInState() const { return m_timeInCurState; }
  std::vector<std::uint32_t> visited;
};

// An NPC kind that maps each action to one common state and queues it, as
// the kinds' HandleAction does; a forced action replaces the queue and asks
// the root for a forced change.
class QueuingNPC : public NPC {
 public:
  using NPC::NPC;
  // Actions without a case of their own, ACTION__IDLE among them, share the idle state. Tests use
  // this mapping to compare the state reached with the action sent.
  static std::uint32_t StateFor(Action a) {
    switch (a) {
      case ACTION__FLEE: return S::STATE_FLEE;
      case ACTION__SURRENDER: return S::STATE_SURRENDER;
      case ACTION__PEDESTRIAN: return S::STATE_PEDESTRIAN;
      case ACTION__GATHER: return S::STATE_GATHER;
      case ACTION__AVOID: return S::STATE_AVOID;
      default: return S::STATE_IDLE;
    }
  }
  // The action is logged before the root is looked up, so it counts in handled even when no root
  // machine stands in the tree and nothing is queued.
  void HandleAction(Action action, EntityOrInterestingObject& target, float timeLimit, Stimulus stimulus, bool force,
                    bool) override {
    handled.push_back({action, force});
    auto* root = dynamic_cast<NPCStateMachine*>(m_smTree.GetRoot());
    if (root == nullptr) return;
    // The queue is emptied before the new entry is added, so a forced action finds its own entry
    // alone in it. The flag does not change the state by itself; the root acts on it in its next
    // update, which is why tests call Step after a forced action.
    if (force) {
      root->ClearStateQueue();
      root->m_interrupt = NPCStateMachine::INTERRUPT_FLAG_FORCESTATE;
    }
    // The last two arguments stay false: new decisions are not disabled, and the entry goes to the
    // back of the queue, not the front.
    root->AddToStateQueue(StateFor(action), action, target, stimulus, timeLimit, false, false);
  }
  void TriggerDeathTarget() override { ++deathTargets; }
  struct Handled {
    Action action;
    bool force;
  };
  std::vector<Handled> handled;
  int deathTargets = 0;
};

// Each test gets a fresh world, a built test root table and one living NPC at the origin, but no
// machine: the test calls Start, StartInnocent or Surrendering itself, after it has set up
// decision rows, statics or further tables.
class NPCRoot : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal assertion in the base set-up returns from that function alone, so it has to be asked
    // for here before the world is used.
    if (HasFatalFailure()) return;
    // Statics outlive a test, and one test below makes pedestrian the default, so both are put
    // back before each test.
    TestRoot::s_defaultState = S::STATE_IDLE;
    TestRoot::s_defaultAction = ACTION__IDLE;
    ASSERT_TRUE(TestRoot::Build());
    data = std::make_unique<NPCDM_DataManager>();
    npc = MakeNpc({0.0f, 0.0f, 0.0f});
  }
  void TearDown() override {
    // The tree goes first, while the targets, sequences and NPC that its machines point to still
    // exist. The NPC then goes before the decision info, to which it holds a plain pointer.
    if (npc) npc->m_smTree.Clear();
    others.clear();
    sequences.clear();
    npc.reset();
    decisions.reset();
    data.reset();
    PlayerWorld::TearDown();
  }

  // The NPC is bound from a packet without attributes, so what a test needs is set by hand. Health
  // must be above zero: a root whose NPC has none turns to pain and then death on its next update,
  // as the death test shows.
  std::unique_ptr<QueuingNPC> MakeNpc(ZwV3d at) {
    auto n = std::make_unique<QueuingNPC>(Bind(W::ChunkedPacketWriter("NPC").Finish()));
    n->SetPosition(at);
    n->SetHealth(100.0f);
    return n;
  }
  // The NPC is owned by others, and the pointer stays good when the vector grows, since only the
  // owning pointers move. Tests rely on others.back() being the latest target.
  TULM::Framework::Entity* Other(ZwV3d at) {
    others.push_back(MakeNpc(at));
    return others.back().get();
  }
  // The root, created through the manager for the NPC and inserted as its
  // tree's root; "init" runs on the first update.
  TestRoot* Start() {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = npc.get();
    auto* sm = smManager->CreateStateMachine(
        TestRoot::kClassId, StateMachineManager::GetStateTableIDFromName(TestRoot::kTableName), &params);
    auto* root = static_cast<TestRoot*>(sm);
    if (root != nullptr) npc->m_smTree.Insert(Ctx(), 0.0f, root, nullptr, true);
    return root;
  }
  // The innocent root with the NPC child tables built, made for the NPC
  // and inserted as its tree's root (not yet updated).
  InnocentStateMachine* StartInnocent() {
    // The child tables are built before the root's. A null result means that a table could not be
    // built or the machine not created.
    if (!BuildNPCChildStateMachines() || !InnocentStateMachine::BuildInnocentMainStateTable()) return nullptr;
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = npc.get();
    auto* root = static_cast<InnocentStateMachine*>(smManager->CreateStateMachineFromTableID(
        StateMachineManager::GetStateTableIDFromName(InnocentStateMachine::kTableName), &params));
    if (root != nullptr) npc->m_smTree.Insert(Ctx(), 0.0f, root, nullptr, true);
    return root;
  }
  // The context the tree passes around is the NPC's own address in another type, so direct calls
  // to a machine's methods must use this one too.
  Context Ctx() const { return reinterpret_cast<Context>(npc.get()); }
  void Step(float dt = kStep) { npc->m_smTree.Update(Ctx(), dt, 0); }
  // One decision-table row needing no stimulus, better than the wellness.
  void OneRow(Action action, float timeLimit) {
    W::ChunkedPacketWriter w("NPCDM_DecisionInfo");
    w.Section("NPCDM_DecisionInfo");
    const int s = STIMULUS__NONE_REQUIRED;
    // The words of a row start at 19 + 21 * s, so a stimulus numbered 2 would use words 61, 62 and
    // 63. The action is stored one higher than its enum value.
    w.Word(static_cast<std::uint32_t>(19 + 21 * s), static_cast<std::uint32_t>(action + 1));
    w.Float(static_cast<std::uint32_t>(19 + 21 * s + 1), timeLimit);
    w.Float(static_cast<std::uint32_t>(19 + 21 * s + 2), 40.0f);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    decisions = std::make_unique<NPCDM_DecisionInfo>(packet);
    decisions->HandleAttributes(packet);
    // The NPC gets a plain pointer; the fixture's decisions member keeps the object alive until
    // after the NPC is gone.
    npc->m_decisionMaking.m_pDecisionInfo = decisions.get();
    for (float& m : npc->m_decisionMaking.m_motives) m = 50.0f;
  }
  // Surrendering to a target 5 m off with `limit` seconds, reached by a
  // forced action from the default state.
  TestRoot* Surrendering(float limit) {
    // Two updates are needed: the first takes the root out of "init" into its default state, the
    // second acts on the forced action. The target at 5 m lies well inside the 60 m surrender
    // distance, so the state is not left for distance.
    TestRoot* root = Start();
    if (root == nullptr) return nullptr;
    Step();
    EntityOrInterestingObject target(Other({5.0f, 0.0f, 0.0f}));
    npc->HandleAction(ACTION__SURRENDER, target, limit, STIMULUS__TARGETED_BY_WEAPON, true, false);
    Step();
    return root;
  }

  // A pedestrian child that keeps running (one state, no way out).
  bool RegisterRunningPedestrianTable() {
    TULM::Framework::SMBuilder builder(PedestrianStateMachine::kTableName, smManager->GetStateMachineAllocator());
    // The state gets no transitions, so the child stays until its parent's state ends it or the
    // test does. With no table at all, a state that needs this child is left at once.
    if (builder.AddState("walk", -1) == nullptr) return false;
    return builder.CompileAndRegister(
        PedestrianStateMachine::kStateMachineID,
        [](std::uint32_t id, SMS::StateMachineParams* p) -> SMS::StateMachine* {
          return new PedestrianStateMachine(id, p);
        },
        PedestrianStateMachine::kTableName);
  }

  // A quarter second is exact in binary, so four steps add up to exactly 1.0 and limits can be
  // compared without rounding.
  static constexpr float kStep = 0.25f;
  std::unique_ptr<NPCDM_DataManager> data;
  std::unique_ptr<NPCDM_DecisionInfo> decisions;
  std::unique_ptr<QueuingNPC> npc;
  std::vector<std::unique_ptr<QueuingNPC>> others;
  std::vector<std::unique_ptr<ScriptedSequence>> sequences;
};

TEST_F(NPCRoot, InitGoesToDecideWhichEntersTheDefaultStateAndInstallsTheHandledSet) {
  TestRoot* root = Start();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetNPC(), npc.get()) << "found through the owner's NPC interface";
  EXPECT_EQ(root->GetCurrentStateIndex(), S::STATE_INIT);
  // Empties the set the constructor installed, so that finding it full again after the update can
  // only be the table's doing.
  root->ClearInterruptsHandled(0xFFFFFFFF);
  Step();
  // All three states are passed in a single update: a transition that holds is followed at once,
  // not one per update.
  EXPECT_EQ(root->visited, (std::vector<std::uint32_t>{S::STATE_INIT, S::STATE_DECIDE, S::STATE_IDLE}));
  EXPECT_EQ(root->GetInterruptsHandled(), TestRoot::kHandled) << "the exit of init installs the set again";
  EXPECT_EQ(npc->m_decisionMaking.m_action, ACTION__IDLE) << "the default action is reported";
  // A negative limit stands for no limit; the default state is entered without one.
  EXPECT_LT(root->m_stateTimeLimit, 0.0f);
  // The statics hold what StartStateTable was given when the table was built, while
  // GetConfigOptions asks the object; both must agree with the constants of the test root.
  EXPECT_EQ(S::sSM_handledInterrupts, TestRoot::kHandled);
  EXPECT_EQ(S::sSM_ConfigOptions_CONFIG__FLEE__SAFETY_DISTANCE, 80.0f);
  EXPECT_EQ(S::sSM_ConfigOptions_CONFIG__SURRENDER__SAFETY_DISTANCE, 60.0f);
  EXPECT_EQ(root->GetConfigOptions(S::CONFIG__SURRENDER__SAFETY_DISTANCE), 60.0f);
}

TEST_F(NPCRoot, ADecisionIsQueuedByTheKindAndEnteredWithItsTimeLimitTheSameOneIsRefused) {
  // The row has to be in place before the first update, because "decide" already asks for a
  // decision on the way out of "init".
  OneRow(ACTION__IDLE, 4.0f);
  TestRoot* root = Start();
  ASSERT_NE(root, nullptr);
  Step();
  ASSERT_EQ(npc->handled.size(), 1u);
  EXPECT_EQ(npc->handled[0].action, ACTION__IDLE);
  EXPECT_FALSE(npc->handled[0].force) << "decide's enter message forces the decision, not the kind's action";
  EXPECT_EQ(root->GetCurrentStateIndex(), S::STATE_IDLE);
  // Idle is both the decided and the default state here, so the state index cannot tell the two
  // apart. The limit can: 4.0 comes from the row, while the default entry would leave a negative
  // one.
  EXPECT_EQ(root->m_stateTimeLimit, 4.0f) << "the queued entry's limit, not the default state's";
  EXPECT_TRUE(root->GetStateQueue().IsEmpty());

  // The same action again with no target is not new.
  npc->m_decisionMaking.m_timeUntilNextDecisionCheck = -1.0f;
  npc->handled.clear();
  EXPECT_FALSE(root->CheckForNewDecision(false));
  EXPECT_TRUE(npc->handled.empty());
  EXPECT_TRUE(root->CheckForNewDecision(true)) << "forced, the same action is taken";
  EXPECT_EQ(npc->handled.size(), 1u);
  // No update follows the call, so the entry is still waiting in the queue and can be counted.
  EXPECT_EQ(root->GetStateQueue().Size(), 1);
}

TEST_F(NPCRoot, AnUndefinedDecisionLeavesTheQueueAlone) {
  TestRoot* root = Start();
  ASSERT_NE(root, nullptr);
  Step();
  // Puts an entry in the queue that a careless clear would lose. No decision row was set up in
  // this test, so a check has nothing to choose from.
  root->AddToStateQueue(S::STATE_COWER, ACTION__FLEE, STIMULUS__UNDEFINED, 1.0f, false, false);
  npc->m_decisionMaking.m_action = ACTION__UNDEFINED;
  EXPECT_FALSE(root->CheckForNewDecision(true)) << "no decision table and no action: nothing decided";
  EXPECT_EQ(root->GetStateQueue().Size(), 1);
  EXPECT_TRUE(npc->handled.empty());
}

TEST_F(NPCRoot, AnIdleWithATimeLimitWaitsForItThenReportsTheActionCompleted) {
  struct Case {
    float limit;
    int stepsInIdle;  // further updates of 0.25 s before test 14 holds
  };
  // 0.0 holds after the first update in which time passes; a negative
  // limit never expires.
  for (const Case c : {Case{1.0f, 4}, Case{0.0f, 0}, Case{-1.0f, -1}}) {
    SCOPED_TRACE(c.limit);
    TestRoot* root = Start();
    ASSERT_NE(root, nullptr);
    // The first update brings the root out of "init"; the forced idle that follows then replaces
    // the unlimited default idle by one with the limit under test.
    Step();
    EntityOrInterestingObject none;
    npc->HandleAction(ACTION__IDLE, none, c.limit, STIMULUS__UNDEFINED, true, false);
    Step();
    ASSERT_EQ(root->GetCurrentStateIndex(), S::STATE_IDLE);
    EXPECT_EQ(root->m_stateTimeLimit, c.limit);
    // The forced change itself passes through "decide", so the record is emptied before the search
    // for the next visit to it begins.
    root->visited.clear();
    int steps = 0;
    // Eight updates make 2 s, twice the longest limit, which is enough to call the negative limit
    // endless.
    for (; steps < 8; ++steps) {
      Step();
      // The current state would tell nothing, since "decide" leads straight back to the default
      // idle. The break skips the increment, so steps counts the updates without a visit: for the
      // limit 1.0 it is 4, and the fifth update sees "decide".
      if (std::find(root->visited.begin(), root->visited.end(), S::STATE_DECIDE) != root->visited.end()) break;
    }
    if (c.stepsInIdle < 0) {
      EXPECT_EQ(steps, 8) << "never expires";
    } else {
      EXPECT_EQ(steps, c.stepsInIdle);
    }
    // Empties the tree so that the next pass can insert a new root whose clock and record start
    // from nothing.
    npc->m_smTree.Clear();
  }
}

TEST_F(NPCRoot, EachInterruptPassesItsReactionAndComesBackWithTheTimeLeft) {
  struct Case {
    std::uint32_t bit;
    std::uint32_t reaction;
  };
  // Grabbing and the face-to-face start share one reaction state, so the bit and not the state
  // tells these cases apart.
  const Case cases[] = {
      {S::kInterruptPain, S::STATE_PAIN},
      {S::kInterruptGrabbed, S::STATE_PAIRED},
      {S::kInterruptF2FStart, S::STATE_PAIRED},
      {S::kInterruptScriptedSequence, S::STATE_SCRIPTED_SEQUENCE},
      {S::kInterruptVehicleDodge, S::STATE_VEHICLE_DODGE},
      {S::kInterruptFalling, S::STATE_FALLING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    // Each pass adds another target, so the check on the returning target must look at
    // others.back().
    TestRoot* root = Surrendering(3.0f);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetCurrentStateIndex(), S::STATE_SURRENDER);
    Step();
    Step();
    // Taken before the interrupt, after time has passed in the state. With 0.5 s on its clock, 2.5
    // s would be left; an entry that came back with the full 3.0 would fail the check below.
    const float left = 3.0f - root->TimeInState();
    root->visited.clear();
    // The return value names the machine that took the interrupt, so this also proves that no
    // child got it first.
    ASSERT_EQ(root->SendInterrupt(c.bit), root) << "the root handles it";
    // An update of zero length lets the root walk its transitions without adding time, which keeps
    // the remaining time exact and the clock of the returned state at 0.
    Step(0.0f);
    // A reaction whose child machine is running (the talk's) ends with it.
    for (SMS::StateMachine* child = root->GetFirstChild(); child != nullptr; child = root->GetFirstChild()) {
      // Terminating marks the end of the child; the root moves on in the update after it. The loop
      // stops once the state the root stands in has no child.
      child->Terminate();
      Step(0.0f);
    }
    const std::vector<std::uint32_t>& v = root->visited;
    // Fatal on purpose, since the lines below index the first three entries.
    ASSERT_GE(v.size(), 4u);
    EXPECT_EQ(v[0], S::STATE_SURRENDER);
    EXPECT_EQ(v[1], S::STATE_INTERRUPT);
    EXPECT_EQ(v[2], c.reaction);
    // Searched for and not indexed, because the reactions differ in how many states lie between
    // them and the finish; pain, for one, passes two more.
    EXPECT_NE(std::find(v.begin(), v.end(), S::STATE_FINISH_INTERRUPT), v.end());
    EXPECT_EQ(v.back(), S::STATE_SURRENDER);
    EXPECT_NEAR(root->m_stateTimeLimit, left, 1e-5f) << "the time it had left";
    EXPECT_EQ(root->TimeInState(), 0.0f);
    // The action and the target were saved with the queue entry, so the state comes back as the
    // same surrender and not as a new one without a target.
    EXPECT_EQ(npc->m_decisionMaking.m_action, ACTION__SURRENDER);
    EXPECT_EQ(root->m_EOITarget.GetBasePtr(), others.back().get()) << "its target comes back";
    EXPECT_FALSE(root->m_inInterruptState);
    EXPECT_EQ(root->GetInterruptsHandled(), TestRoot::kHandled) << "each reaction gives back what it narrowed";
    EXPECT_EQ(root->GetInterruptFlags(), 0u);
    npc->m_smTree.Clear();
  }
}

TEST_F(NPCRoot, AForcedActionSkipsQueueingTheCurrentStateAndArrivesInOneUpdate) {
  // From a surrender, and from a flight whose pedestrian child is still
  // running: the queue holds only the forced state, the state left behind
  // is not queued again, and the forced one is reached in the same update.
  for (const bool fleeing : {false, true}) {
    SCOPED_TRACE(fleeing ? "fleeing" : "surrendering");
    TestRoot* root = nullptr;
    if (fleeing) {
      // Without a running child the flight would be left at once, and there would be no child for
      // the forced action to end.
      ASSERT_TRUE(RegisterRunningPedestrianTable());
      root = Start();
      ASSERT_NE(root, nullptr);
      Step();
      EntityOrInterestingObject threat(Other({3.0f, 0.0f, 0.0f}));
      npc->HandleAction(ACTION__FLEE, threat, -1.0f, STIMULUS__SEE_WEAPON, true, false);
      Step();
      ASSERT_EQ(root->GetCurrentStateIndex(), S::STATE_FLEE);
      ASSERT_NE(dynamic_cast<PedestrianStateMachine*>(root->GetFirstChild()), nullptr) << "the flight runs";
      ASSERT_TRUE(npc->GetBehaviorFlag(S::kBehaviorFlee));
    } else {
      root = Surrendering(-1.0f);
      ASSERT_NE(root, nullptr);
      ASSERT_EQ(root->GetCurrentStateIndex(), S::STATE_SURRENDER);
    }
    // Kept now because the next update changes it; both passes then share one expected path that
    // differs in its first state alone.
    const std::uint32_t from = root->GetCurrentStateIndex();
    EntityOrInterestingObject none;
    npc->HandleAction(ACTION__IDLE, none, 2.0f, STIMULUS__UNDEFINED, true, false);
    ASSERT_EQ(root->GetStateQueue().Size(), 1);
    EXPECT_EQ(root->GetStateQueue().Peek(0).m_stateID, static_cast<std::uint32_t>(S::STATE_IDLE));
    root->visited.clear();
    Step();
    // The exact path matters: had the state left been queued again, the root would have gone back
    // to it from the finish instead of arriving at idle.
    EXPECT_EQ(root->visited, (std::vector<std::uint32_t>{from, S::STATE_INTERRUPT, S::STATE_FINISH_INTERRUPT,
                                                         S::STATE_DECIDE, S::STATE_IDLE}));
    EXPECT_TRUE(root->GetStateQueue().IsEmpty()) << "the state left was not queued again";
    EXPECT_EQ(root->m_interrupt, S::INTERRUPT_NONE);
    EXPECT_EQ(root->m_stateTimeLimit, 2.0f);
    EXPECT_EQ(npc->m_decisionMaking.m_action, ACTION__IDLE);
    EXPECT_EQ(root->GetFirstChild(), nullptr) << "the flight's child ended with its state";
    // The flag was set on entering the flight, so it must be gone even though the state was cut
    // short from outside.
    EXPECT_FALSE(npc->GetBehaviorFlag(S::kBehaviorFlee));
    npc->m_smTree.Clear();
  }
}

// A pain child that runs until the test ends it and takes further pain.
SMS::StateMachine* MakePainChild(std::uint32_t tableId, SMS::StateMachineParams* params) {
  // The class has to be one that can take interrupts, since whether this child accepts further
  // pain is what the test varies.
  return new TULM::Framework::InterruptableStateMachine(tableId, params);
}

TEST_F(NPCRoot, PainWhilePainRunsGoesToThePainChildOrIsDropped) {
  for (bool childTakesPain : {true, false}) {
    SCOPED_TRACE(childTakesPain);
    // The pain table has the same name in both passes but other contents, so the first must go
    // before the second can be registered. That removes the root's table too, hence the rebuild.
    smManager->DeRegisterAllStateTables();
    ASSERT_TRUE(TestRoot::Build());
    TULM::Framework::SMBuilder builder(S::kPainTable, smManager->GetStateMachineAllocator());
    TULM::Framework::SMBuilderState* hurt = builder.AddState("hurt", -1);
    ASSERT_NE(hurt, nullptr);
    // Message 3 carries a mask of interrupts to handle. With the pain bit the child accepts pain;
    // without the message its set lacks the bit.
    if (childTakesPain) hurt->AddIntEnterMessage(3, S::kInterruptPain, 0);
    ASSERT_TRUE(builder.CompileAndRegister(0x7E57A002, &MakePainChild, S::kPainTable));

    TestRoot* root = Surrendering(-1.0f);
    ASSERT_NE(root, nullptr);
    root->SendInterrupt(S::kInterruptPain);
    Step();
    ASSERT_EQ(root->GetCurrentStateIndex(), S::STATE_PAIN);
    SMS::StateMachine* child = root->GetFirstChild();
    ASSERT_NE(child, nullptr);
    // While "pain" is the current state the root gives up the pain bit, which is what leaves a
    // second hit to the child.
    EXPECT_EQ(root->GetInterruptsHandled() & S::kInterruptPain, 0u);
    auto* taker = root->SendInterrupt(S::kInterruptPain);
    // With no taker in the whole tree the call returns null, and the hit has no effect later
    // either.
    EXPECT_EQ(taker, childTakesPain ? child : nullptr);
    Step();
    EXPECT_EQ(root->GetCurrentStateIndex(), S::STATE_PAIN) << "the root does not react to it";
    child->Terminate();
    root->visited.clear();
    Step();
    // One update carries the root the whole way back. Only the root and pain tables are registered
    // in this test, so "recover" has no child to wait for.
    EXPECT_EQ(root->visited, (std::vector<std::uint32_t>{S::STATE_PAIN, S::STATE_DEATH_OR_RECOVER, S::STATE_RECOVER,
                                                         S::STATE_FINISH_INTERRUPT, S::STATE_DECIDE,
                                                         S::STATE_SURRENDER}));
    EXPECT_EQ(root->GetInterruptsHandled(), TestRoot::kHandled);
    npc->m_smTree.Clear();
    // Cleared after the tree, because the root still held the target until then.
    others.clear();
  }
}

TEST_F(NPCRoot, DeathReachesSpawnCorpseOnceTheCorpseMaySpawn) {
  TestRoot* root = Surrendering(-1.0f);
  ASSERT_NE(root, nullptr);
  npc->m_PXDflags.mFlags |= 0x8;  // the corpse lock
  // Lies outside the pose table, so the death also runs through the fallback to the first
  // animation.
  npc->m_corpsePose = 40;
  // Its reward item is what the death drops.
  ItemManager items;
  npc->m_rewardItemGUID = TULM::Common::guid128_t(0xAB, 1, 2, 3);
  // No interrupt is sent. The root notices the lost health by itself, so the path goes from
  // "surrender" straight to "pain" without passing the interrupt state.
  npc->SetHealth(0.0f);
  root->visited.clear();
  Step();
  EXPECT_EQ(root->visited, (std::vector<std::uint32_t>{S::STATE_SURRENDER, S::STATE_PAIN, S::STATE_DEATH_OR_RECOVER,
                                                       S::STATE_DEAD}));
  EXPECT_EQ(npc->deathTargets, 1);
  // Counting requests shows that the drop belongs to entering "dead": the further updates spent
  // there must not raise it.
  EXPECT_EQ(items.m_spawnRequests, 1u) << "the inventory is discarded once";
  Step();
  EXPECT_EQ(root->GetCurrentStateIndex(), S::STATE_DEAD) << "locked";
  // Two conditions hold the body back, the lock and the unfinished animation. They are lifted one
  // at a time, with an update between, so each is shown to be enough to block on its own.
  npc->m_PXDflags.mFlags &= ~0x8u;
  Step();
  EXPECT_EQ(root->GetCurrentStateIndex(), S::STATE_DEAD) << "the death animation is not done";
  npc->m_flags2 |= 0x200000;  // no wait for it
  Step();
  EXPECT_EQ(root->GetCurrentStateIndex(), S::STATE_SPAWN_CORPSE);
  EXPECT_FALSE(npc->IsActive()) << "without a corpse manager no corpse is made: the NPC is deleted";
  // One more update on the inactive NPC; nothing may be dropped or reported a second time.
  Step();
  EXPECT_EQ(items.m_spawnRequests, 1u) << "no way back";
  EXPECT_EQ(npc->deathTargets, 1);
}

TEST_F(NPCRoot, DeathPosesOutsideTheTablePlayTheFirstAnimation) {
  EXPECT_EQ(S::GetDeathAnimationID(-1), 0x4849B656u);
  // The first two calls lie below and above the valid poses and must give the same id as pose 0,
  // while 31 is still inside the table.
  EXPECT_EQ(S::GetDeathAnimationID(40), 0x4849B656u);
  EXPECT_EQ(S::GetDeathAnimationID(0), 0x4849B656u);
  EXPECT_EQ(S::GetDeathAnimationID(1), 0x4849B658u);
  EXPECT_EQ(S::GetDeathAnimationID(31), 0xE04C6AE0u);
}

TEST_F(NPCRoot, AnUpdateWalksAtMost26StatesAndMissingChildTablesAreReported) {
  // Pedestrian without its child table: the state leaves at once, and
  // decide enters it again, for ever within one update but for the limit.
  TestRoot::s_defaultState = S::STATE_PEDESTRIAN;
  TestRoot::s_defaultAction = ACTION__PEDESTRIAN;
  // Must listen before the first update, since the reports arrive while the root walks.
  qmtest::ChannelReports reports(StateMachineManager::ReportChannel());
  TestRoot* root = Start();
  ASSERT_NE(root, nullptr);
  Step();
  // The start state and 26 transitions.
  int states = 0;
  // After "init", the 26 transitions enter "decide" and "pedestrian" in turn, 13 times each. The
  // sum is therefore 26, and "init" adds the one that makes 27. As the two alternate, the record
  // loses none of them to merging.
  for (std::uint32_t s : root->visited) states += s == S::STATE_PEDESTRIAN || s == S::STATE_DECIDE ? 1 : 0;
  EXPECT_EQ(states + 1, 27);
  EXPECT_EQ(reports.Count("no machine for table"), 13) << "each entry of pedestrian reported its missing child";
  root->visited.clear();
  Step();
  // The limit is counted anew in each update, so the root is not stuck after reaching it.
  EXPECT_FALSE(root->visited.empty()) << "the machine goes on";
}

TEST_F(NPCRoot, TheQueueDropsWhatItHeldWhenFullAndTheInterruptEntryKeepsItsTime) {
  TestRoot* root = Start();
  ASSERT_NE(root, nullptr);
  // Four entries fill the queue. The root has not been updated yet, so none of them has been taken
  // out.
  for (std::uint32_t s = 0; s < 4; ++s) root->AddToStateQueue(s, ACTION__IDLE, STIMULUS__UNDEFINED, 1.0f, false, false);
  EXPECT_EQ(root->GetStateQueue().Size(), 4);
  // The fifth entry finds the queue full. The first flag disables new decisions while it runs, the
  // second asks for the front.
  root->AddToStateQueue(S::STATE_COWER, ACTION__FLEE, STIMULUS__UNDEFINED, 1.0f, true, true);
  ASSERT_EQ(root->GetStateQueue().Size(), 1) << "emptied first, the new entry kept";
  EXPECT_EQ(root->GetStateQueue().Peek(0).m_stateID, S::STATE_COWER);
  EXPECT_TRUE(root->GetStateQueue().Peek(0).m_disableNewDecisions);
  root->AddToStateQueue(S::STATE_GATHER, ACTION__GATHER, STIMULUS__UNDEFINED, 1.0f, false, true);
  EXPECT_EQ(root->GetStateQueue().Peek(0).m_stateID, S::STATE_GATHER) << "at the front";

  // The interrupted state's entry: remaining time not below 0, a negative
  // limit copied as it is.
  root->ClearStateQueue();
  // With the queue emptied, "decide" falls back to the default, and the entries made below
  // describe idle.
  Step();  // 0.25 s in idle
  // The limit is already passed: 0.1 - 0.25 would be -0.15, and a negative limit means endless.
  // The entry must hold 0.0, or an expired state would come back for good.
  root->m_stateTimeLimit = 0.1f;
  root->QueueCurrentStateForInterrupt();
  EXPECT_EQ(root->GetStateQueue().Peek(0).m_stateTimeLimit, 0.0f);
  root->m_stateTimeLimit = -1.0f;
  root->QueueCurrentStateForInterrupt();
  // The newest entry stands at the front, so index 0 reads the one just made. No elapsed time is
  // taken off an endless limit.
  EXPECT_EQ(root->GetStateQueue().Peek(0).m_stateTimeLimit, -1.0f);
  EXPECT_EQ(root->GetStateQueue().Peek(0).m_stateID, S::STATE_IDLE);
}

TEST_F(NPCRoot, ATargetWithoutPositionOrFarOffEndsATargetedState) {
  TestRoot* root = Surrendering(-1.0f);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetCurrentStateIndex(), S::STATE_SURRENDER);
  // The two positions, 59 m and 61 m, bracket the surrender distance of 60 m; the root tests it
  // against the target's present position in each update.
  others.back()->SetPosition({59.0f, 0.0f, 0.0f});
  Step();
  EXPECT_EQ(root->GetCurrentStateIndex(), S::STATE_SURRENDER) << "within the surrender distance";
  others.back()->SetPosition({61.0f, 0.0f, 0.0f});
  root->visited.clear();
  Step();
  EXPECT_EQ(root->visited[1], S::STATE_DECIDE);

  // Without a target test 16 holds at once.
  EntityOrInterestingObject none;
  npc->HandleAction(ACTION__SURRENDER, none, -1.0f, STIMULUS__UNDEFINED, true, false);
  root->visited.clear();
  Step();
  // The search begins at the finish of the forced change, so a surrender visited before it cannot
  // be mistaken for the new one. If the finish is missing, both searches give the end and the
  // assertion stops the test.
  const auto back = std::find(root->visited.begin(), root->visited.end(), S::STATE_FINISH_INTERRUPT);
  const auto at = std::find(back, root->visited.end(), S::STATE_SURRENDER);
  ASSERT_NE(at, root->visited.end());
  ASSERT_NE(at + 1, root->visited.end());
  // Entered and left in the same update, since there is no target to measure a distance to.
  EXPECT_EQ(at[1], S::STATE_DECIDE);
}

TEST_F(NPCRoot, TheAnimationChoosersPickByKindLevelAndStimulus) {
  TestRoot* root = Start();
  ASSERT_NE(root, nullptr);
  struct Kind {
    FamilyType family;
    bool female;
    std::uint32_t low, mid, high, startle, cower;
  };
  // Each row gives a family and a sex, then the ids expected for low, middle and high reputation
  // and for the startle and the cower.
  const Kind kinds[] = {
      {FAMILY_TYPE_OSTARRO, false, 0x7A8CE71D, 0xFB797B80, 0x84644301, 0x9483B187, 0x1083145C},
      {FAMILY_TYPE_LAW, false, 0x4D994027, 0xFBAE25F6, 0xDE036277, 0x08AC051F, 0x1083145C},
      {FAMILY_TYPE_INNOCENT, true, 0xFACFE30E, 0xB8B7E138, 0x4FEEF250, 0xAEC6023B, S::kAnimCower},
      {FAMILY_TYPE_WORKER, false, 0xE2AEE1CD, 0x79F2F139, 0xC9344451, 0xAEC6023B, S::kAnimCower},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.family);
    npc->m_familyType = k.family;
    // Bit 0x1 marks a female NPC; assigning the whole word clears whatever the previous row set.
    npc->m_PXDflags.mFlags = k.female ? 0x1u : 0u;
    // Both limits belong to the outer ranges: -0.15 is still low and 0.15 already high, while
    // -0.1499 and 0.1499 fall in between.
    EXPECT_EQ(root->GetReputationAnimationID(-0.15f), k.low);
    EXPECT_EQ(root->GetReputationAnimationID(-0.1499f), k.mid);
    EXPECT_EQ(root->GetReputationAnimationID(0.1499f), k.mid);
    EXPECT_EQ(root->GetReputationAnimationID(0.15f), k.high);
    // One fixed stimulus for all rows, so differences in the startle come from the kind alone.
    npc->m_decisionMaking.m_stimulus = STIMULUS__SEE_WEAPON;
    EXPECT_EQ(root->GetStartleAnimationName(), k.startle);
    EXPECT_EQ(root->GetCowerAnimationName(), k.cower);
  }
  // A civilian startles by what it perceived.
  npc->m_decisionMaking.m_stimulus = STIMULUS__HEAR_GUNSHOT;
  EXPECT_EQ(root->GetStartleAnimationName(), S::kAnimCower);
  npc->m_decisionMaking.m_stimulus = STIMULUS__SEE_FLEEING;
  EXPECT_EQ(root->GetStartleAnimationName(), 0x1083145Cu);
  // Surrendering to nobody in particular: the cower for civilians and
  // workers, the other pose for the rest.
  EXPECT_EQ(root->GetSurrenderAnimationName(nullptr), S::kAnimCower);
  npc->m_familyType = FAMILY_TYPE_LAW;
  EXPECT_EQ(root->GetSurrenderAnimationName(nullptr), 0x82DA383Eu);
}

TEST_F(NPCRoot, CollisionChatterComesAtMostEvery15SecondsAndTheFlagAlwaysClears) {
  TestRoot* root = Start();
  ASSERT_NE(root, nullptr);
  // The clock is in milliseconds and the stored time in seconds, so 20000 must be stored as 20.0.
  // Starting this late also puts more than 15 s between now and the initial 0.0.
  TULM::Time::g_simTimeElapsedMSec = 20000;
  npc->m_flags |= 0x4;
  root->ChatterProcessNewAction(ACTION__IDLE);
  // The flag is used up by whatever action comes next, so an old collision cannot set off talk
  // later.
  EXPECT_EQ(npc->m_flags & 0x4, 0u);
  EXPECT_EQ(npc->m_lastCollidedTime, 0.0f) << "only a pedestrian action talks";
  npc->m_flags |= 0x4;
  root->ChatterProcessNewAction(ACTION__PEDESTRIAN);
  EXPECT_FLOAT_EQ(npc->m_lastCollidedTime, 20.0f);
  // 34 - 20 is 14 s, still too soon; at 35 the gap is exactly 15 s, which is enough. The refused
  // try must leave the stored time alone, or the wait would start over.
  TULM::Time::g_simTimeElapsedMSec = 34000;
  npc->m_flags |= 0x4;
  root->ChatterProcessNewAction(ACTION__PEDESTRIAN);
  EXPECT_FLOAT_EQ(npc->m_lastCollidedTime, 20.0f) << "within 15 s";
  EXPECT_EQ(npc->m_flags & 0x4, 0u);
  TULM::Time::g_simTimeElapsedMSec = 35000;
  npc->m_flags |= 0x4;
  root->ChatterProcessNewAction(ACTION__PEDESTRIAN);
  EXPECT_FLOAT_EQ(npc->m_lastCollidedTime, 35.0f);
}

// --- with the children's tables ---

TEST_F(NPCRoot, WithTheChildTablesPainPlaysOutAndTheSurrenderComesBackFacingItsTarget) {
  ASSERT_TRUE(BuildNPCChildStateMachines());
  TestRoot* root = Surrendering(-1.0f);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetCurrentStateIndex(), S::STATE_SURRENDER);
  // A copy, because the same target is moved further down.
  const ZwV3d target = others.back()->GetPosition();
  ASSERT_NE(root->GetFirstChild(), nullptr);
  EXPECT_EQ(root->GetFirstChild()->GetStateMachineID(), TurnSeekStateMachine::kStateMachineID);
  Step();
  // A cosine above 0.999 means less than about 2.6 degrees off.
  EXPECT_GT(npc->GetCosAngleToPosition(target), 0.999f) << "the set-heading child faces the target at once";
  EXPECT_NE(root->GetFirstChild(), nullptr) << "and keeps it faced";

  // A quarter turn away from the old place, so the last check cannot pass on the heading the NPC
  // already had.
  others.back()->SetPosition({0.0f, 0.0f, 5.0f});
  root->visited.clear();
  root->SendInterrupt(S::kInterruptPain);
  Step();
  // The NPC has no hit animation: the reaction counts as played out, and
  // standing unhurt it has nothing to recover from.
  const auto seen = [&](std::uint32_t state) {
    return std::find(root->visited.begin(), root->visited.end(), state) != root->visited.end();
  };
  EXPECT_TRUE(seen(S::STATE_PAIN));
  int steps = 0;
  // Some reactions now have running children and may take several updates. The bound of 6 keeps a
  // root that gets stuck from hanging the test; the expectation after it is the tighter 3.
  while (root->GetCurrentStateIndex() != S::STATE_SURRENDER && steps < 6) {
    Step();
    ++steps;
  }
  EXPECT_LE(steps, 3);
  EXPECT_EQ(root->GetCurrentStateIndex(), S::STATE_SURRENDER);
  Step();
  EXPECT_GT(npc->GetCosAngleToPosition(others.back()->GetPosition()), 0.999f);
}

TEST_F(NPCRoot, TheTurnTowardsTargetTurnsAtItsRateAndEndsFacingIt) {
  ASSERT_TRUE(BuildNPCChildStateMachines());
  TestRoot* root = Start();
  ASSERT_NE(root, nullptr);
  Step();
  const ZwV3d behind{-5.0f, 0.0f, -5.0f};  // 135 degrees off
  EntityOrInterestingObject target(Other(behind));
  // The kind's action mapping has no entry for this state, so the test queues it and raises the
  // force flag itself, the two things a forced action does.
  root->AddToStateQueue(S::STATE_TURN_TOWARDS_TARGET, ACTION__IDLE, target, STIMULUS__UNDEFINED, -1.0f, false, false);
  root->m_interrupt = S::INTERRUPT_FLAG_FORCESTATE;
  root->visited.clear();
  Step();
  // 4 pi per second turns the 135 degrees within the 0.25 s step: the
  // terminating child ends at once and the state moves on.
  EXPECT_NE(std::find(root->visited.begin(), root->visited.end(), S::STATE_TURN_TOWARDS_TARGET), root->visited.end());
  EXPECT_NE(root->GetCurrentStateIndex(), S::STATE_TURN_TOWARDS_TARGET);
  EXPECT_GT(npc->GetCosAngleToPosition(behind), 0.999f);
}

TEST_F(NPCRoot, AFleeingPedestrianChildIsToldToFleeFromTheTarget) {
  // The one-state pedestrian table must be registered first, as the test needs a child that keeps
  // running and counts on the later build leaving that table in place.
  ASSERT_TRUE(RegisterRunningPedestrianTable()) << "before the others";
  ASSERT_TRUE(BuildNPCChildStateMachines());
  TestRoot* root = Start();
  ASSERT_NE(root, nullptr);
  Step();
  EntityOrInterestingObject threat(Other({3.0f, 0.0f, 0.0f}));
  // Both actions run the same kind of child and are given the same threat. Flight comes first, so
  // the second pass also shows that the flee flag is taken back.
  for (Action action : {ACTION__FLEE, ACTION__PEDESTRIAN}) {
    npc->HandleAction(action, threat, -1.0f, STIMULUS__SEE_WEAPON, true, false);
    Step();
    ASSERT_EQ(root->GetCurrentStateIndex(), QueuingNPC::StateFor(action));
    auto* walk = dynamic_cast<PedestrianStateMachine*>(root->GetFirstChild());
    ASSERT_NE(walk, nullptr);
    const bool flee = action == ACTION__FLEE;
    EXPECT_EQ(walk->m_Interrupt, flee ? PedestrianStateMachine::INTERRUPT_FLEE : PedestrianStateMachine::INTERRUPT_Walk);
    // The threat is passed on for flight alone; the walking child gets no target although the
    // action carried one.
    EXPECT_EQ(walk->m_EOITarget.GetBasePtr(), flee ? others.back().get() : nullptr);
    EXPECT_EQ(npc->GetBehaviorFlag(S::kBehaviorFlee), flee);
  }
}

// A sequence started on an NPC with a root machine reaches the sequence
// machine through the root's child set-up: it gets the NPC's sequence and,
// when the start came triggered, the start bit, so a sequence with an idle
// animation does not stand idle waiting for a start that already came.
TEST_F(NPCRoot, ASequenceChildGetsTheSequenceAndTheTriggerOfItsStart) {
  ASSERT_TRUE(BuildNPCChildStateMachines());
  for (const bool triggered : {true, false}) {
    SCOPED_TRACE(triggered);
    // A state with a time limit, so that no new decision ends the
    // sequence's state while it runs.
    TestRoot* root = Surrendering(3.0f);
    ASSERT_NE(root, nullptr);
    W::ChunkedPacketWriter w("ScriptedSequence");
    // Each pass uses its own instance id, because the sequence of the first pass is still alive in
    // the fixture.
    w.InstanceId(TULM::Common::guid128_t(0x5E0, 0, 2, triggered ? 1u : 2u));
    sequences.push_back(std::make_unique<ScriptedSequence>(Bind(w.Finish())));
    // The fixture owns the sequence until TearDown, which frees it after the tree; the NPC and the
    // child work with plain pointers.
    ScriptedSequence* seq = sequences.back().get();
    // Wait in place, then act for ever once in position.
    seq->m_nMoveToType = ScriptedSequenceSM::kMoveWait;
    seq->m_idleAnim = 0x1D1E;
    seq->m_actionAnim = 0xAC71;
    seq->m_actionCount = 0;
    seq->m_settingsFlags |= ScriptedSequence::kSettingKeepAfterDone;
    seq->SetTargetInterfaceHandle(npc.get(), npc.get());
    npc->StartScriptedSequence(seq, triggered);
    // The start only reaches the root as an interrupt; this update enters the state and creates
    // the child, which is then given its sequence.
    Step();
    ASSERT_EQ(root->GetCurrentStateIndex(), S::STATE_SCRIPTED_SEQUENCE);
    auto* child = dynamic_cast<ScriptedSequenceSM*>(root->GetFirstChild());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetScriptedSeq(), seq);
    EXPECT_NE(npc->m_scriptedSequenceTargetFlags.mFlags & Sentient::kSequenceRunning, 0u);
    // The bit comes from the root's set-up of the child, before the child has taken a step that
    // could show the difference.
    EXPECT_EQ((child->m_flags.mFlags & ScriptedSequenceSM::kFlagKeepRunning) != 0, triggered);
    // Gives the child its own update, in which it either leaves "idle" or begins to wait there.
    Step();
    // Triggered, it has left "idle" (state 0) and told the sequence it is in
    // position; otherwise it plays the idle animation, waiting for the start.
    EXPECT_EQ(child->GetCurrentStateIndex() != 0u, triggered);
    EXPECT_EQ((seq->m_actionStateFlags & ScriptedSequence::kActionInPosition) != 0, triggered);
    npc->m_smTree.Clear();
    // Reset by hand so that the second pass does not begin with a sequence marked as running.
    npc->m_scriptedSequenceTargetFlags.mFlags = 0;
  }
}

TEST_F(NPCRoot, TheInnocentRootWalksByDefaultAndGoesToTheFightThroughPreMelee) {
  InnocentStateMachine* root = StartInnocent();
  ASSERT_NE(root, nullptr);
  // Must report success and not fail on a name that is already registered, since several callers
  // may build the same table.
  ASSERT_TRUE(InnocentStateMachine::BuildInnocentMainStateTable()) << "a second build keeps the first";
  EXPECT_EQ(root->GetStateMachineID(), InnocentStateMachine::kStateMachineID);
  EXPECT_EQ(root->m_defaultState, static_cast<std::uint32_t>(S::STATE_PEDESTRIAN));
  EXPECT_EQ(root->m_defaultAction, ACTION__PEDESTRIAN);
  Step();
  EXPECT_EQ(root->GetInterruptsHandled(), 0x0F0Du);
  EXPECT_EQ(root->GetConfigOptions(S::CONFIG__FLEE__SAFETY_DISTANCE), 80.0f);
  // An empty queue: "decide" falls back to "pedestrian", whose child ends
  // at once without a graph, so the root keeps coming back through it.
  bool walked = false;
  for (int i = 0; i < 6; ++i) {
    Step();
    // Idle is one of the common states and was the default of the test root, but the innocent root
    // must not fall back to it.
    EXPECT_NE(root->GetCurrentStateIndex(), S::STATE_IDLE);
    walked = walked || root->GetCurrentStateIndex() == S::STATE_PEDESTRIAN;
  }
  EXPECT_TRUE(walked);

  // Queued 31 ("melee") goes through "preMelee"; without a combat behaviour
  // it is back in "decide" at once and never reaches "melee".
  EXPECT_FALSE(root->CheckTransition(Ctx(), kStep, InnocentStateMachine::kTestClaimAccepted, nullptr))
      << "no target of its own";
  QueuedStateData fight;
  // Put into the root's queue directly, so the target and the state arrive together without the
  // kind's action mapping, which does not know "melee".
  fight.m_stateID = InnocentStateMachine::STATE_MELEE;
  fight.m_EOITarget.SetTarget(Other({2.0f, 0.0f, 0.0f}));
  root->m_stateQueue.Enqueue(fight);
  // Stops as soon as the entry has been taken, at most after six updates; the state is checked
  // after each of them, so a short stay at an update's end would be caught.
  for (int i = 0; i < 6 && !root->m_stateQueue.IsEmpty(); ++i) {
    Step();
    EXPECT_NE(root->GetCurrentStateIndex(), static_cast<std::uint32_t>(InnocentStateMachine::STATE_MELEE));
  }
  EXPECT_TRUE(root->m_stateQueue.IsEmpty());
  EXPECT_EQ(npc->m_EOITarget, others.back().get()) << "\"preMelee\" claimed the queued target";
  EXPECT_NE(root->GetCurrentStateIndex(), static_cast<std::uint32_t>(InnocentStateMachine::STATE_MELEE));
  // The same test gave false before the fight was queued, so the claim must have been made on the
  // way through "preMelee".
  EXPECT_TRUE(root->CheckTransition(Ctx(), kStep, InnocentStateMachine::kTestClaimAccepted, nullptr))
      << "the claim on the character was made";
  // Takes the NPC's own target away by hand, so the test for having none can be asked directly.
  npc->m_EOITarget = nullptr;
  EXPECT_TRUE(root->CheckTransition(Ctx(), kStep, InnocentStateMachine::kTestNoOwnTarget, nullptr));
}

// Watching a fight in "kungFu", the innocent claims and turns to a
// character it targets; an interesting object as its target is neither
// claimed nor turned to.
TEST_F(NPCRoot, TheInnocentClaimsAndFacesACharacterButNotAnInterestingObject) {
  InnocentStateMachine* root = StartInnocent();
  ASSERT_NE(root, nullptr);
  Step();
  // Lives on the stack, so it must outlast the root's use of it as a target; the last pass below
  // replaces it by the character.
  NPCDM_InterestingObject object(Bind(W::ChunkedPacketWriter("NPCDM_InterestingObject").Finish()));
  const ZwV3d at = npc->GetPosition();
  object.m_pos = ZwV3d{at.x, at.y, at.z - 5.0f};                               // behind
  TULM::Framework::Entity* character = Other(ZwV3d{at.x + 5.0f, at.y, at.z});  // beside
  struct Case {
    const char* name;
    EntityOrInterestingObject target;
    bool claimed;
  };
  // The object comes first: a claim left over from the character would otherwise hide whether the
  // object was wrongly claimed.
  const Case cases[] = {{"an interesting object", EntityOrInterestingObject(&object), false},
                        {"a character", EntityOrInterestingObject(character), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root->m_EOITarget = c.target;
    const ZwV3d before = npc->GetMatrix()->at;
    // Calls the message handler itself, without an update, so no transition can change the state
    // or the target between setting it and looking at the result.
    EXPECT_TRUE(root->HandleStateMessage(Ctx(), 0.1f, 0, InnocentStateMachine::kMsgClaimAndFace, nullptr));
    const ZwV3d after = npc->GetMatrix()->at;
    // Turning about the vertical axis shows in x and z of the matrix's forward vector. For either
    // target the NPC starts well off its direction, so a real turn far exceeds the tolerance.
    const bool turned = std::fabs(after.x - before.x) > 1e-4f || std::fabs(after.z - before.z) > 1e-4f;
    EXPECT_EQ(turned, c.claimed);
    EXPECT_EQ(npc->m_attackerClaim.m_pTarget.Get(), c.claimed ? character : nullptr);
    EXPECT_EQ(root->CheckTransition(Ctx(), kStep, InnocentStateMachine::kTestClaimAccepted, nullptr), c.claimed);
  }
  // Given back while the character still exists, since TearDown frees the others before this NPC.
  npc->m_attackerClaim.ReleaseClaim();
}

// --- the built table, printed in the form the state tables are told ---

std::string DataText(std::uint32_t id, const SMS::DataWord& w, std::uint32_t type, bool bits) {
  char buf[32];
  if (type == TULM::Framework::kSMDataTypeFloat) {
    std::snprintf(buf, sizeof buf, "%u:%.1f", id, static_cast<double>(w.f));
  } else if (bits) {
    std::snprintf(buf, sizeof buf, "%u:0x%X", id, w.u);
  } else {
    std::snprintf(buf, sizeof buf, "%u:%d", id, w.i);
  }
  return buf;
}

// Interrupt masks are written in hex, other numbers in decimal.
bool IsMaskMessage(std::uint32_t id) { return id >= 3 && id <= 6; }
// Tests and messages are numbered separately: 5 and 6 are masks in both, but 3 and 4 only as
// messages and 26 only as a test.
bool IsMaskTest(std::uint32_t id) { return id == 5 || id == 6 || id == 26; }

// A table id is derived from its name and cannot be turned back, so each known name is converted
// and compared. An id that matches none is printed as eight hex digits.
std::string TableName(std::uint32_t id) {
  for (const char* n : {S::kPedestrianTable, S::kGatherTable, S::kPainTable, S::kGrappleTable, S::kF2FTable,
                        S::kStumbleTable, S::kRecoverTable, S::kScriptedSequenceTable, S::kFallingTable,
                        S::kVehicleDodgeTable, S::kVehicleExitTable, S::kFollowTable, S::kSetHeadingTable,
                        S::kTurnTerminateTable})
    if (StateMachineManager::GetStateTableIDFromName(n) == id) return std::string("\"") + n + "\"";
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", id);
  return buf;
}

// Writes one row per state. The state count is the caller's and is not checked against the table,
// and transitions are named from the common states, so the table must hold at least that many
// states and its printed rows must lead to common ones.
std::string PrintTable(const SMS::StateTable& table, int numStates) {
  std::ostringstream out;
  out << "| # | state | messages | children | transitions |\n|---|---|---|---|---|\n";
  for (int i = 0; i < numStates; ++i) {
    const SMS::State* st = table.m_pStateArr[i];
    out << "| " << i << " | \"" << S::kCommonStateNames[i] << "\"" << (i == 0 ? " (start)" : "") << " | ";
    std::string messages, children = "none";
    // Works for all three message lists. They end with a null pointer, and a state without such a
    // list may have a null array; both give no text.
    auto list = [&](const char* what, const SMS::StateMessage* const* m) {
      std::string items;
      for (; m != nullptr && *m != nullptr; ++m) {
        const SMS::StateMessage& msg = **m;
        const SMS::StateMessageData* d = msg.m_pStateMessageData;
        // The children have a column of their own, so this message is taken out of the list.
        // Continuing here, ahead of the separator, avoids a stray comma.
        if (msg.m_messageID == SMS::kMsgAddChildren && d != nullptr &&
            d->m_typeID == TULM::Framework::kSMDataTypeAddChildren) {
          const auto* add = static_cast<const SMS::AddChildrenMessageData*>(d->m_data.p);
          children.clear();
          for (int c = 0; c < add->m_numSM; ++c) children += (c ? ", " : "") + TableName(add->m_addArr[c]);
          // Bit 0 of the flags tells whether the state's transitions go on being tested while the
          // children run.
          children += (add->m_flags & 1) != 0 ? ", kept testing" : ", not kept testing";
          continue;
        }
        if (!items.empty()) items += ", ";
        items += d != nullptr ? DataText(msg.m_messageID, d->m_data, d->m_typeID, IsMaskMessage(msg.m_messageID))
                              : std::to_string(msg.m_messageID);
      }
      // A list that held nothing but the children message adds no heading, so "enter" does not
      // appear without items.
      if (items.empty()) return;
      if (!messages.empty()) messages += "; ";
      messages += std::string(what) + " " + items;
    };
    list("enter", st->m_pEnterMessage);
    list("update", st->m_pUpdateMessage);
    list("exit", st->m_pExitMessage);
    out << (messages.empty() ? "none" : messages) << " | " << children << " | ";
    std::string trans;
    // Printed in the order of the array, so swapping two transitions changes the text and fails
    // the comparison.
    for (const SMS::Transition* const* t = st->m_transArr; t != nullptr && *t != nullptr; ++t) {
      if (!trans.empty()) trans += "; ";
      const SMS::TransitionData* d = (*t)->m_pTransitionData;
      trans += d != nullptr ? DataText((*t)->m_transID, d->m_data, d->m_typeID, IsMaskTest((*t)->m_transID))
                            : std::to_string((*t)->m_transID);
      trans += std::string(" -> \"") + S::kCommonStateNames[(*t)->m_nextStateIdx] + "\"";
    }
    out << (trans.empty() ? "none" : trans) << " |\n";
  }
  return out.str();
}

TEST_F(NPCRoot, TheBuiltCommonStatesMatchTheirReviewedTable) {
  const SMS::StateTable* table =
      smManager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(TestRoot::kTableName));
  ASSERT_NE(table, nullptr);
  const std::string printed = PrintTable(*table, S::kNumCommonStates);
  // Built from the source directory, so the working directory of the test run does not matter.
  const std::filesystem::path golden =
      std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "tests/modules/npc/state_machines/golden/common_states.md";
  // With this variable set, to whatever value, the file is rewritten from the current table and
  // then read back, so that run compares the text with itself. The new file has to be read by a
  // person before it counts as reviewed.
  if (std::getenv("UPDATE_GOLDENS") != nullptr) {
    std::filesystem::create_directories(golden.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the file is opened for reading below.
    std::ofstream(golden) << printed;
  }
  std::ifstream in(golden);
  // Prints the path when the file is missing, rather than comparing the table with empty text.
  ASSERT_TRUE(in.good()) << golden;
  std::stringstream reviewed;
  reviewed << in.rdbuf();
  EXPECT_EQ(printed, reviewed.str());
}

}  // namespace

// State-machine trees: 100 trees of 5 machines (a root with two children,
// each with one child) updated once per frame, with transition walks that
// keep changing state and children that end and are spawned again; the same
// trees of interruptible machines built with the state-table builder, with
// interrupts routed to their deepest handlers every frame; and controller
// matching of 128 events on 4 ports. A console frame is 33.37 ms; each
// per-frame figure is the time of one frame's work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/statemachine/state_machine.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/sm_builder.h"
#include "platform/allocator/allocator.h"
#include "writers/controller_event_writer.h"

namespace {

using namespace TULM::StateMachineSys;

class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    return std::aligned_alloc(16, (size + 15) & ~std::size_t{15});
  }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return ++m_refs; }
  int Release() override { return --m_refs; }

 private:
  int m_refs = 1;
};

// A machine whose test 10 holds every other update, so states keep changing.
class BenchMachine : public StateMachine {
 public:
  explicit BenchMachine(std::uint32_t tableId) : StateMachine(tableId) {}
  bool CheckTransition(Context context, float dt, std::uint32_t id, const TransitionData* data) override {
    if (id == 10) return (m_flip ^= 1) != 0;
    return StateMachine::CheckTransition(context, dt, id, data);
  }
  bool HandleStateMessage(Context context, float dt, std::uint32_t flags, std::uint32_t id,
                          const StateMessageData* data) override {
    if (id >= 100) {
      benchmark::DoNotOptimize(m_messages += id);
      return true;
    }
    return StateMachine::HandleStateMessage(context, dt, flags, id, data);
  }

 private:
  int m_flip = 0;
  std::uint32_t m_messages = 0;
};

StateMachine* MakeBench(std::uint32_t tableId, StateMachineParams*) { return new BenchMachine(tableId); }

// Run-time tables with stable storage: leaf (2 states switching on test 10,
// ending itself every fourth switch), middle (spawns a leaf, keeps
// evaluating) and root (spawns two middles).
struct Tables {
  std::deque<Transition> trans;
  std::deque<StateMessage> msgs;
  std::deque<StateMessageData> data;
  std::deque<AddChildrenMessageData> adds;
  std::deque<std::vector<std::uint32_t>> ids;
  std::deque<std::vector<const Transition*>> transLists;
  std::deque<std::vector<const StateMessage*>> msgLists;
  std::deque<State> states;
  std::deque<std::vector<const State*>> stateLists;

  const Transition* const* TransList(std::vector<Transition> items) {
    auto& list = transLists.emplace_back();
    for (const Transition& t : items) list.push_back(&trans.emplace_back(t));
    list.push_back(nullptr);
    return list.data();
  }
  const StateMessage* const* MsgList(std::vector<StateMessage> items) {
    auto& list = msgLists.emplace_back();
    for (const StateMessage& m : items) list.push_back(&msgs.emplace_back(m));
    list.push_back(nullptr);
    return list.data();
  }
  const StateMessageData* Children(std::vector<std::uint32_t> tables, bool keep) {
    auto& arr = ids.emplace_back(std::move(tables));
    AddChildrenMessageData& add = adds.emplace_back(AddChildrenMessageData{
        static_cast<std::uint16_t>(keep ? 1 : 0), static_cast<std::uint16_t>(arr.size()), arr.data()});
    StateMessageData& d = data.emplace_back();
    d.m_typeID = 0xCAD3C1D3;
    d.m_data.p = &add;
    return &d;
  }
  const State* const* Table(std::vector<State> list) {
    auto& arr = stateLists.emplace_back();
    for (const State& s : list) arr.push_back(&states.emplace_back(s));
    return arr.data();
  }
};

constexpr std::uint32_t kLeaf = 1, kMiddle = 2, kRoot = 3;

void Register(StateMachineManager& manager, Tables& t) {
  const Transition next1{1, 1, 10, nullptr}, next2{2, 1, 10, nullptr};
  const State leaf0{t.TransList({next1}), t.MsgList({{100, nullptr}}), t.MsgList({{101, nullptr}}), t.MsgList({})};
  const State leaf1{t.TransList({next2}), t.MsgList({{102, nullptr}}), t.MsgList({{103, nullptr}}), t.MsgList({})};
  const State leaf2{t.TransList({}), t.MsgList({{kMsgTerminate, nullptr}}), t.MsgList({}), t.MsgList({})};
  manager.RegisterStateTable(kLeaf, 7, t.Table({leaf0, leaf1, leaf2}), "leaf", false);
  const Transition respawn{0, 1, kTestNoChildren, nullptr};
  const State middle0{t.TransList({respawn}), t.MsgList({{kMsgAddChildren, t.Children({kLeaf}, true)}}),
                      t.MsgList({{110, nullptr}}), t.MsgList({{111, nullptr}})};
  manager.RegisterStateTable(kMiddle, 7, t.Table({middle0}), "middle", false);
  const State root0{t.TransList({}), t.MsgList({{kMsgAddChildren, t.Children({kMiddle, kMiddle}, false)}}),
                    t.MsgList({{120, nullptr}}), t.MsgList({})};
  manager.RegisterStateTable(kRoot, 7, t.Table({root0}), "root", false);
  manager.RegisterFactoryFn(7, &MakeBench);
}

void BM_TreesPerFrame(benchmark::State& state) {
  MallocAllocator alloc;
  StateMachineManager manager(&alloc, 8, 8);
  Tables tables;
  Register(manager, tables);
  std::vector<StateMachineTree> trees(100);
  for (StateMachineTree& tree : trees) tree.Insert(0, 0.0f, manager.CreateStateMachineFromTableID(kRoot, nullptr), nullptr, false);
  for (auto _ : state) {
    for (StateMachineTree& tree : trees) benchmark::DoNotOptimize(tree.Update(0, 1.0f / 30.0f, 0));
  }
  state.counters["machines"] = 500;
}
BENCHMARK(BM_TreesPerFrame);

// Interruptible trees of the same shape from builder tables: each leaf
// handles its own bit (0x1 or 0x2) while it waits, consumes it with test 6,
// spends an update in its hit state and waits again (re-declaring its bit,
// which dirties the caches above it); the root handles 0x4 itself. Every
// frame each tree gets 0x1, 0x2, 0x4 and an unhandled 0x80, then updates.
using TULM::Framework::InterruptableStateMachine;
using TULM::Framework::SMBuilder;
using TULM::Framework::SMBuilderState;

StateMachine* MakeInterruptable(std::uint32_t tableId, StateMachineParams* params) {
  return new InterruptableStateMachine(tableId, params);
}

void BuildInterruptTables(KZ::Allocator::IAllocator* alloc) {
  for (std::uint32_t bit : {1u, 2u}) {
    const std::string name = "BenchLeaf" + std::to_string(bit);
    SMBuilder leaf(name.c_str(), alloc);
    SMBuilderState* wait = leaf.AddState("Wait", -1);
    SMBuilderState* hit = leaf.AddState("Hit", -1);
    wait->AddIntEnterMessage(InterruptableStateMachine::kMsgAddInterruptsHandled, bit, 4);
    wait->AddIntTransition("Hit", InterruptableStateMachine::kTestInterruptConsumed, bit, 4);
    hit->AddIntEnterMessage(InterruptableStateMachine::kMsgRemoveInterruptsHandled, bit, 4);
    hit->AddTransition("Wait", kTestSpentAnUpdate);
    leaf.CompileAndRegister(InterruptableStateMachine::kStateMachineID, &MakeInterruptable, name.c_str());
  }
  for (std::uint32_t bit : {1u, 2u}) {
    const std::string name = "BenchMiddle" + std::to_string(bit);
    const std::string leafName = "BenchLeaf" + std::to_string(bit);
    SMBuilder middle(name.c_str(), alloc);
    middle.AddState("Run", -1)->AddChild(leafName.c_str(), false);
    middle.CompileAndRegister(InterruptableStateMachine::kStateMachineID, &MakeInterruptable, name.c_str());
  }
  SMBuilder root("BenchRoot", alloc);
  SMBuilderState* top = root.AddState("Top", -1);
  top->AddIntEnterMessage(InterruptableStateMachine::kMsgReplaceInterruptsHandled, 0x4, 4);
  top->AddChild("BenchMiddle1", false);
  top->AddChild("BenchMiddle2", false);
  root.CompileAndRegister(InterruptableStateMachine::kStateMachineID, &MakeInterruptable, "BenchRoot");
}

void BM_InterruptRoutingPerFrame(benchmark::State& state) {
  MallocAllocator alloc;
  StateMachineManager manager(&alloc, 16, 16);
  BuildInterruptTables(&alloc);
  const std::uint32_t rootId = TULM::Common::HashString_SDBM("BenchRoot");
  std::vector<StateMachineTree> trees(100);
  std::vector<InterruptableStateMachine*> roots;
  for (StateMachineTree& tree : trees) {
    auto* root = static_cast<InterruptableStateMachine*>(manager.CreateStateMachineFromTableID(rootId, nullptr));
    tree.Insert(0, 0.0f, root, nullptr, false);
    roots.push_back(root);
  }
  std::uint64_t delivered = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < trees.size(); ++i) {
      for (std::uint32_t bit : {0x1u, 0x2u, 0x4u, 0x80u}) delivered += roots[i]->SendInterrupt(bit) != nullptr;
      benchmark::DoNotOptimize(trees[i].Update(0, 1.0f / 30.0f, 0));
    }
  }
  benchmark::DoNotOptimize(delivered);
  state.counters["machines"] = 500;
  state.counters["delivered/frame"] =
      benchmark::Counter(static_cast<double>(delivered) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_InterruptRoutingPerFrame);

// Controller matching: one configuration of 128 events (single presses,
// held windows and stick-then-button sequences of up to 3 patterns) pushed on
// all 4 ports; each frame feeds each port a record from a cycling input.
void BM_ControllerMatching128EventsOn4Ports(benchmark::State& state) {
  using quillmoor::writers::CecContents;
  using quillmoor::writers::CecEvent;
  using quillmoor::writers::CecPattern;
  using TULM::Modules::ControllerEventConfig;
  using TULM::Modules::ControllerManager;

  PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
  PXD::MainLoop::Logic::Open();
  MallocAllocator alloc;
  {
    ControllerManager controllers(&alloc, ControllerManager::ControllerTuneVars{}, 128);
    CecContents contents;
    contents.name = "Bench";
    constexpr std::uint8_t kAny = 33;
    for (int i = 0; i < 128; ++i) {
      const auto button = static_cast<std::uint16_t>(1u << (i % 16));
      const auto other = static_cast<std::uint16_t>(1u << ((i + 5) % 16));
      const auto dir = static_cast<std::uint8_t>(1 + i % 16);
      CecEvent e;
      e.name = "BenchEvent" + std::to_string(i);
      switch (i % 4) {
        case 0:
          e.sequence = {CecPattern{kAny, kAny, kAny, kAny, 0, -1, button, 0}};
          break;
        case 1:
          e.sequence = {CecPattern{kAny, kAny, kAny, kAny, 100, 400, button, other}};
          break;
        case 2:
          e.sequence = {CecPattern{dir, dir, kAny, kAny, 0, -1, 0, 0xFFFF},
                        CecPattern{kAny, kAny, kAny, kAny, 0, 200, button, 0}};
          break;
        default:
          e.sequence = {CecPattern{kAny, kAny, kAny, kAny, 0, 100, button, 0},
                        CecPattern{kAny, kAny, kAny, kAny, 0, 100, 0, button},
                        CecPattern{kAny, kAny, kAny, kAny, 0, 100, static_cast<std::uint16_t>(button | other), 0}};
          break;
      }
      contents.events.push_back(e);
    }
    const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteControllerEventConfig(contents);
    std::vector<std::uint64_t> image((bytes.size() + 7) / 8 + 2);
    std::memcpy(image.data(), bytes.data(), bytes.size());
    ControllerEventConfig* config = ControllerEventConfig::Bind(image.data(), bytes.size(), nullptr);
    if (config == nullptr || !controllers.AddConfigResource(config)) {
      state.SkipWithError("configuration refused");
      PXD::MainLoop::Logic::Close();
      return;
    }
    for (std::uint32_t port = 0; port < ControllerManager::kNumPorts; ++port)
      controllers.PushConfiguration(port, "Bench", false);

    // 64 frames of input: buttons pressed and held in turn, the stick
    // sweeping round.
    std::vector<TULM::Framework::Controller_Info> frames(64);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      TULM::Framework::Controller_Info& r = frames[f];
      r = TULM::Framework::Controller_Info{};
      r.controllerEnabled = true;
      r.digitalButtons = static_cast<std::uint16_t>((1u << ((f / 3) % 16)) | ((f % 5) == 0 ? 1u << ((f + 7) % 16) : 0u));
      const float angle = static_cast<float>(f) * 0.3926991f;
      r.leftStick = {(f % 8) < 4 ? std::cos(angle) : 0.0f, (f % 8) < 4 ? std::sin(angle) : 0.0f};
    }
    std::size_t frame = 0;
    std::uint64_t triggered = 0;
    for (auto _ : state) {
      for (std::uint32_t port = 0; port < ControllerManager::kNumPorts; ++port)
        controllers.UpdatePort(port, &frames[(frame + port * 16) % frames.size()], 33);
      triggered += controllers.IsEventJustTriggered(0, TULM::Common::HashString_SDBM("BenchEvent0"));
      ++frame;
    }
    benchmark::DoNotOptimize(triggered);
    // Events matched on port 0 over one more cycle of the input, to show
    // that the matching finds them.
    int happening = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      controllers.UpdatePort(0, &frames[f], 33);
      for (int i = 0; i < 128; ++i)
        happening += controllers.IsEventHappening(0, TULM::Common::HashString_SDBM(("BenchEvent" + std::to_string(i)).c_str()));
    }
    state.counters["matches/cycle(port 0)"] = happening;
    state.counters["events"] = 128;
    state.counters["ports"] = 4;
    // The image goes before the manager: nothing may point into it then.
    for (std::uint32_t port = 0; port < ControllerManager::kNumPorts; ++port) controllers.PopConfiguration(port);
    controllers.RemoveConfigResource(config);
  }
  PXD::MainLoop::Logic::Close();
}
BENCHMARK(BM_ControllerMatching128EventsOn4Ports);

}  // namespace

BENCHMARK_MAIN();

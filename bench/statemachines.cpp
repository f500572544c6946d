// State-machine trees: 100 trees of 5 machines (a root with two children,
// each with one child) updated once per frame, with transition walks that
// keep changing state and children that end and are spawned again. A console
// frame is 33.37 ms; the per-frame figure is the time of one frame's updates.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "framework/core/statemachine/state_machine.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "platform/allocator/allocator.h"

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

}  // namespace

BENCHMARK_MAIN();

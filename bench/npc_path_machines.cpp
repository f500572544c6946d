// The NPCs' path machines in a frame: 40 NPCs with character proxies on a
// pedestrian block (a ring of 24 sidewalk nodes 30 m across, with a post
// between each pair of neighbours), each running "FollowPathST" under a
// parent to a node across the ring: the searches through the time-sliced
// path finder, the relaxing, the reference point, the blocker probes and
// PathFindingCast every frame. An NPC that arrives or gives up is sent on
// to the next target; the figure-less NPCs are moved along their heading
// at the run's speed in place of its root motion. Goal: within 10 % of the
// console's 33.37 ms frame. The world is the one the moving machines'
// tests build (a floor, the graph manager, the NPC child tables), with a
// path finder holding a path and a search for each walker.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/toolkits/sm_builder.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/moving_machines_support.h"

namespace {

using TULM::Modules::FollowPathStateMachine;
using TULM::Modules::NPC;
using F = FollowPathStateMachine;
namespace SMS = TULM::StateMachineSys;
using movetest::StateMachineManager;

constexpr int kWalkers = 40;
constexpr int kNodes = 24;
constexpr float kRing = 15.0f;  // the ring's radius, metres
constexpr double kConsoleFrameMs = 1001.0 / 29.97;
constexpr float kRunSpeed = 1.8f;
constexpr int kBehaviorFollowing = 56;

ZwV3d NodeAt(int i) {
  const float a = 6.2831853f * static_cast<float>(i % kNodes) / kNodes;
  return ZwV3d{kRing * std::cos(a), 0.0f, kRing * std::sin(a)};
}

// A parent that runs "FollowPathST" as its child towards its target.
class Walk : public TULM::Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x7E57F012;
  static constexpr const char* kTableName = "benchFollowParentTable";
  Walk(std::uint32_t id, SMS::StateMachineParams* p) : AnimateStateMachine(id, p) {
    InitInterruptsHandled(F::kInterruptNoPath | F::kInterruptTargetInBlocker);
  }
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  void InitializeChild(SMS::StateMachine& child) override {
    if (child.GetStateMachineID() == F::kStateMachineID)
      static_cast<F&>(child).SetFinalTargetPos(s_target, 0.5f);
  }
  static bool Build() {
    auto* manager = StateMachineManager::GetSingletonPtr();
    if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
      return true;
    TULM::Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
    auto* run = b.AddState("run", -1);
    auto* over = b.AddState("over", -1);
    if (run == nullptr || over == nullptr) return false;
    run->AddChild(F::kTableName, true);
    run->AddTransition("over", SMS::kTestNoChildren);
    over->AddEnterMessage(SMS::kMsgTerminate);
    return b.CompileAndRegister(
        kStateMachineID,
        [](std::uint32_t id, SMS::StateMachineParams* p) -> SMS::StateMachine* { return new Walk(id, p); },
        kTableName);
  }
  static inline ZwV3d s_target{0.0f, 0.0f, 0.0f};
};

class Block : public movetest::MovingMachines {
 public:
  void TestBody() override {}
  bool Open() {
    SetUp();
    if (HasFatalFailure() || !Walk::Build()) return false;
    // A path and a search for every walker (the tests' finder holds 16).
    finder.reset();
    finder = std::make_unique<TULM::Framework::Navigation::PathFinder>(nullptr, 64, 64, 16, 2000, 2000);
    quillmoor::writers::GraphDesc d;
    for (int i = 0; i < kNodes; ++i) {
      const ZwV3d p = NodeAt(i);
      d.nodes.push_back(navtest::At(p.x, p.y, p.z, 1.5f));
      navtest::Link(d, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>((i + 1) % kNodes));
      // A post inside the ring between each pair of nodes: the straight way
      // across is blocked, the way round is not.
      const ZwV3d q = NodeAt(i), r = NodeAt(i + 1);
      Box(hkVector4(0.3f, 1.0f, 0.3f), hkVector4(0.45f * (q.x + r.x), 1.0f, 0.45f * (q.z + r.z)));
    }
    Box(hkVector4(1.5f, 1.0f, 1.5f), hkVector4(0.0f, 1.0f, 0.0f));
    Load(d);
    for (int i = 0; i < kWalkers; ++i) {
      const ZwV3d p = NodeAt(i * kNodes / kWalkers);
      walkers.push_back(MakeNPC({p.x * 1.02f + 0.05f * static_cast<float>(i % 3), 0.0f, p.z * 1.02f}));
      next.push_back(i * kNodes / kWalkers);
    }
    for (int i = 0; i < 3; ++i)
      for (NPC* n : walkers) Step(n);
    return true;
  }
  void Close() { TearDown(); }
  // One frame: every walker's tree updated; a walker whose walk ended is
  // sent to the node a third of the ring on.
  void Frame() {
    for (int i = 0; i < kWalkers; ++i) {
      NPC* n = walkers[static_cast<std::size_t>(i)];
      if (!Running(n)) {
        const ZwV3d t = NodeAt(next[static_cast<std::size_t>(i)]);
        const ZwV3d p = n->GetPosition();
        if ((t.x - p.x) * (t.x - p.x) + (t.z - p.z) * (t.z - p.z) < 1.0f) ++arrived;
        next[static_cast<std::size_t>(i)] += kNodes / 3;
        Walk::s_target = NodeAt(next[static_cast<std::size_t>(i)]);
        Run<Walk>(n, Walk::kTableName);
        ++started;
      }
      Step(n);
      // The run's root motion, which the figure-less NPCs here lack: 1.8 m/s
      // along the heading the machine turned them to.
      if (n->GetBehaviorFlag(kBehaviorFollowing)) {
        const ZwMatrix* m = n->GetMatrix();
        ZwV3d p = n->GetPosition();
        p.x += m->at.x * kRunSpeed * kFrame;
        p.z += m->at.z * kRunSpeed * kFrame;
        n->SetPosition(p);
      }
    }
  }
  std::vector<NPC*> walkers;
  std::vector<int> next;
  long started = 0;
  long arrived = 0;
};

void BM_FortyFollowPathMachines(benchmark::State& state) {
  Block block;
  if (!block.Open()) {
    state.SkipWithError("the block could not be built");
    return;
  }
  for (int i = 0; i < 30; ++i) block.Frame();
  for (auto _ : state) block.Frame();
  state.counters["walks"] = static_cast<double>(block.started);
  state.counters["arrived"] = static_cast<double>(block.arrived);
  state.counters["frame_ms"] = kConsoleFrameMs;
  block.Close();
}
BENCHMARK(BM_FortyFollowPathMachines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

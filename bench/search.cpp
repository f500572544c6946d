// The searches behind an NPC's hunt over a 5,000-node graph (a 100 x 50
// grid 2 m apart, linked to its neighbours, with its R-tree): the 32 nodes
// inside a sphere (NodesWithinSphereVisitor) and the nearest node a character can reach
// among the five nearest within 15 m (CanReachNodeVisitor, through a
// character proxy on a floor), each beside a brute-force scan that measures
// the distance to every node and sorts the nearest with std::partial_sort
// in the same run (goal: each visitor query at most a quarter of the scan);
// and a frame of 20 combat NPCs searching on that graph beside the same 20
// idling in combat (goals: at most 1.5 times the idle frame and within 3 %
// of the console's 33.37 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bench_framework.h"
#include "foundation/default_allocator.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/animate_state_machine.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/can_reach_node_visitor.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/npc_combatant_sm.h"
#include "modules/npc/state_machines/search_sm.h"
#include "navigation/path_finder.h"
#include "writers/attribute_packet_writer.h"
#include "navigation/graph.h"
#include "navigation/graph_manager.h"
#include "physics/character_proxy.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "writers/graph_writer.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Framework::Navigation;
using namespace TULM::Havok;

constexpr int kColumns = 100;
constexpr int kRows = 50;
constexpr float kSpacing = 2.0f;
constexpr float kSphereSq = 100.0f;  // 10 m: more than 32 nodes inside
constexpr unsigned kQueries = 64;

struct SearchWorld {
  SearchWorld() {
    W::GraphDesc desc;
    desc.rtree = true;
    for (int x = 0; x < kColumns; ++x) {
      for (int z = 0; z < kRows; ++z) {
        W::GraphNodeDesc n;
        n.pos[0] = kSpacing * static_cast<float>(x);
        n.pos[2] = kSpacing * static_cast<float>(z);
        desc.nodes.push_back(n);
      }
    }
    // Each node linked both ways to its grid neighbours.
    const auto link = [&desc](int a, int b) {
      W::GraphConnectionDesc c;
      c.from = static_cast<std::uint16_t>(a);
      c.to = static_cast<std::uint16_t>(b);
      desc.connections.push_back(c);
      c.from = static_cast<std::uint16_t>(b);
      c.to = static_cast<std::uint16_t>(a);
      desc.connections.push_back(c);
    };
    for (int x = 0; x < kColumns; ++x) {
      for (int z = 0; z < kRows; ++z) {
        if (x + 1 < kColumns) link(x * kRows + z, (x + 1) * kRows + z);
        if (z + 1 < kRows) link(x * kRows + z, x * kRows + z + 1);
      }
    }
    image = W::BuildGraph(desc);
    graph.reset(Graph::CreateGraph(image.data(), image.size()));
    manager = std::make_unique<GraphManager>(nullptr, 100);
    if (graph) manager->AddGraph(graph.get());
    for (int i = 0; i < kColumns * kRows; ++i) positions.push_back(*Graph::NodeHandle(*graph, graph->GetNode(i)).GetPosition());
    // A floor under the whole graph and one character on it.
    KZPhysicsSystem::RegisterTypes();
    physics = HavokManager_Open(false);
    auto* box = new hkBoxShape(hkVector4(120.0f, 0.5f, 70.0f), 0.0f);
    hkRigidBodyCinfo info;
    info.m_shape = box;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_position.set(100.0f, -0.5f, 50.0f);
    floor = new hkRigidBody(info);
    box->removeReference();
    floor->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_WORLD, 0, 0));
    physics->mp_World->addEntity(floor);
    DetailedFilterInfo filter(LAYER_NPC, 0x55, 0x40B3E, 0x20001, nullptr, 0);
    ZwMatrixTag m;
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {101.0f, 0.02f, 49.0f};
    proxy = std::make_unique<CharacterProxy>();
    proxy->Init(nullptr, 1.88f, 1.3f, 0.38f, 0.38f, m, CalcFilterInfo(filter));
  }
  ~SearchWorld() {
    proxy.reset();
    physics->mp_World->removeEntity(floor);
    floor->removeReference();
    HavokManager_Close();
    manager->RemoveGraph(graph.get());
    manager.reset();
    graph.reset();
  }
  // Query point q: spread over the graph, off the nodes.
  static ZwV3d Point(unsigned q) {
    return ZwV3d{1.3f + 3.1f * static_cast<float>((q * 37) % 60), 0.0f, 0.7f + 1.9f * static_cast<float>((q * 11) % 48)};
  }

  std::vector<std::uint8_t> image;
  std::unique_ptr<Graph> graph;
  std::unique_ptr<GraphManager> manager;
  std::vector<ZwV3d> positions;
  HavokManager* physics = nullptr;
  hkRigidBody* floor = nullptr;
  std::unique_ptr<CharacterProxy> proxy;
};

SearchWorld& World() {
  static SearchWorld world;
  return world;
}

float DistSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// The scan: every node's distance, the nearest `keep` sorted.
unsigned Scan(const SearchWorld& w, const ZwV3d& p, float maxSq, unsigned keep,
              std::vector<std::pair<float, unsigned>>& out) {
  out.clear();
  for (unsigned i = 0; i < w.positions.size(); ++i) {
    const float d = DistSq(w.positions[i], p);
    if (d < maxSq) out.emplace_back(d, i);
  }
  const unsigned n = std::min<unsigned>(keep, static_cast<unsigned>(out.size()));
  std::partial_sort(out.begin(), out.begin() + n, out.end());
  return n;
}

void BM_NodesWithinSphereVisitor(benchmark::State& state) {
  World();
  unsigned q = 0, found = 0;
  for (auto _ : state) {
    NodesWithinSphereVisitor visitor(kSphereSq);
    Graph::VisitNearestNodesForAllGraphs(SearchWorld::Point(q++ % kQueries), visitor, kSphereSq);
    found += visitor.m_numNodes;
    benchmark::DoNotOptimize(visitor.m_nodes);
  }
  state.counters["nodes"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NodesWithinSphereVisitor);

void BM_SphereScan(benchmark::State& state) {
  SearchWorld& w = World();
  std::vector<std::pair<float, unsigned>> out;
  out.reserve(w.positions.size());
  unsigned q = 0, found = 0;
  for (auto _ : state) {
    found += Scan(w, SearchWorld::Point(q++ % kQueries), kSphereSq, NodesWithinSphereVisitor::kMaxNodes, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["nodes"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SphereScan);

void BM_CanReachNodeVisitor(benchmark::State& state) {
  SearchWorld& w = World();
  unsigned q = 0, found = 0;
  for (auto _ : state) {
    CanReachNodeVisitor visitor(w.proxy.get());
    Graph::VisitNearestNodesForAllGraphs(SearchWorld::Point(q++ % kQueries), visitor, CanReachNodeVisitor::c_maxNodeDisSq);
    found += visitor.GetNearestNode() ? 1 : 0;
  }
  state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CanReachNodeVisitor);

// The scan's counterpart: the five nearest within 15 m by brute force, then
// the same reach tests in order.
void BM_ReachScan(benchmark::State& state) {
  SearchWorld& w = World();
  std::vector<std::pair<float, unsigned>> out;
  out.reserve(w.positions.size());
  unsigned q = 0, found = 0;
  for (auto _ : state) {
    const ZwV3d p = SearchWorld::Point(q++ % kQueries);
    const unsigned n = Scan(w, p, CanReachNodeVisitor::c_maxNodeDisSq, 5, out);
    for (unsigned i = 0; i < n; ++i) {
      const ZwV3d& at = w.positions[out[i].second];
      if (w.proxy->ProxyCast(ZwV3d{p.x, p.y + 0.2f, p.z}, at)) {
        ++found;
        break;
      }
    }
  }
  state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReachScan);

// --- a frame of searchers ---

constexpr int kSearchers = 20;
constexpr float kDt = 1.0f / 30.0f;
constexpr double kConsoleFrameMs = 1001.0 / 29.97;

struct Squad {
  explicit Squad(const char* table) {
    SearchWorld& w = World();
    (void)w;
    TULM::Modules::RegisterCombatNPCEvents();
    TULM::Modules::CombatKnowledge::StartupModule();
    machines = std::make_unique<TULM::StateMachineSys::StateMachineManager>(
        TULM::Common::DefaultIAllocator::GetSingletonPtr());
    finder = std::make_unique<PathFinder>(nullptr, 32, 32, 16, 4000, 4000);
    TULM::Modules::BuildNPCChildStateMachines();
    TULM::Modules::BuildNPCCombatantStateTables();
    W::ChunkedPacketWriter writer("CombatNPC");
    writer.Section("NPC");
    bytes = writer.Finish();
    packet.Bind(bytes.data(), bytes.size());
    root = TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(table);
    for (int i = 0; i < kSearchers; ++i) {
      auto* npc = static_cast<TULM::Modules::CombatNPC*>(TULM::Modules::CombatNPC::MakeNew(packet));
      npc->HandleAttributes(packet);
      npc->SetPosition(ZwV3d{40.0f + 6.0f * static_cast<float>(i % 5), 0.02f, 20.0f + 6.0f * static_cast<float>(i / 5)});
      npc->SetHealth(100.0f);
      // Alerted by a sound it has not placed yet.
      npc->GetCombatKnowledge().m_alertState = TULM::Modules::ALERTSTATE_SEARCH;
      npc->GetCombatKnowledge().m_alertness = 1.0f;
      npcs.emplace_back(npc);
      Begin(*npc);
    }
  }
  void Begin(TULM::Modules::CombatNPC& npc) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &npc;
    if (TULM::StateMachineSys::StateMachine* sm = machines->CreateStateMachineFromTableID(root, &params))
      npc.m_smTree.Insert(Context(npc), 0.0f, sm, nullptr, true);
  }
  ~Squad() {
    for (auto& npc : npcs) npc->m_smTree.Clear();
    npcs.clear();
    machines->DeRegisterAllStateTables();
    machines.reset();
    finder.reset();
    TULM::Modules::CombatKnowledge::ShutdownModule();
  }
  static TULM::StateMachineSys::Context Context(TULM::Modules::NPC& npc) {
    return reinterpret_cast<TULM::StateMachineSys::Context>(&npc);
  }
  void Frame() {
    TULM::Time::g_simTimeElapsedMSec += 33;
    TULM::Time::g_simTimeElapsedInSec += kDt;
    // Keep them searching: nothing calms them in this frame.
    for (auto& npc : npcs) npc->GetCombatKnowledge().m_alertState = TULM::Modules::ALERTSTATE_SEARCH;
    for (auto& npc : npcs) npc->NPCPreTick();
    for (auto& npc : npcs) npc->NPCTick(kDt);
    for (auto& npc : npcs) npc->m_smTree.Update(Context(*npc), kDt, 0);
    for (auto& npc : npcs) npc->NPCPostTick();
    // A search that ended starts again, as the main machine would start it.
    for (auto& npc : npcs) {
      if (npc->m_smTree.GetRoot() != nullptr) continue;
      ++restarts;
      Begin(*npc);
    }
    ++frames;
  }
  int Running() const {
    int n = 0;
    for (const auto& npc : npcs) n += npc->m_smTree.GetRoot() != nullptr ? 1 : 0;
    return n;
  }

  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket packet;
  std::unique_ptr<TULM::StateMachineSys::StateMachineManager> machines;
  std::unique_ptr<PathFinder> finder;
  std::vector<std::unique_ptr<TULM::Modules::CombatNPC>> npcs;
  std::uint32_t root = 0;
  double restarts = 0.0, frames = 0.0;
};

void RunSquad(benchmark::State& state, const char* table) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Squad squad(table);
  for (auto _ : state) squad.Frame();
  state.counters["running"] = squad.Running();
  state.counters["restarts/frame"] = squad.frames > 0.0 ? squad.restarts / squad.frames : 0.0;
}

void BM_TwentySearchers(benchmark::State& state) { RunSquad(state, TULM::Modules::SearchSM::kTableName); }
BENCHMARK(BM_TwentySearchers)->Unit(benchmark::kMicrosecond);

void BM_TwentyIdle(benchmark::State& state) { RunSquad(state, TULM::Modules::CombatIdleSM::kTableName); }
BENCHMARK(BM_TwentyIdle)->Unit(benchmark::kMicrosecond);

void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs / 1000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The searches behind an NPC's hunt over a 5,000-node graph (a 100 x 50
// grid 2 m apart, linked to its neighbours, with its R-tree): the 32 nodes
// inside a sphere (NodesWithinSphereVisitor) and the nearest node a character can reach
// among the five nearest within 15 m (CanReachNodeVisitor, through a
// character proxy on a floor), each beside a brute-force scan that measures
// the distance to every node and sorts the nearest with std::partial_sort
// in the same run (goal: each visitor query at most a quarter of the scan);
// and a frame of 20 combat NPCs with their characters searching on that
// graph under their common root beside the same 20 idle (goals: at most 1.5
// times the idle frame and within 3 % of the console's 33.37 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bench_framework.h"
#include "foundation/default_allocator.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/can_reach_node_visitor.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/disturbance_manager.h"
#include "modules/npc/knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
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
    desc.guid[0] = 0x5EA4C000;
    desc.graphFlags = 0x2;  // a patrol graph: its NPCs walk and search it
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

// Twenty combat NPCs standing on the floor over the graph, each with its
// character proxy, under their common root ("CombatNPCMainTable"). The
// searchers patrol the graph and hear a gunshot whenever they have nothing
// left to search, so the root takes them through "patrolSearch" into
// "SearchST" over and over, as a street of gangsters would after a shot;
// the idle ones are the same NPCs without the patrol graph and without a
// sound, standing in the root's default state. No animation or physics
// step runs, so the searches' walks do not carry them anywhere: the frame
// is the knowledge and the machines, searching or idle.
struct Squad {
  explicit Squad(bool search) : searching(search) {
    SearchWorld& w = World();
    TULM::Modules::RegisterNPCEvents();
    TULM::Modules::RegisterCombatNPCEvents();
    TULM::Modules::CombatKnowledge::StartupModule();
    disturbances = std::make_unique<TULM::Modules::DisturbanceManager>();
    machines = std::make_unique<TULM::StateMachineSys::StateMachineManager>(
        TULM::Common::DefaultIAllocator::GetSingletonPtr());
    finder = std::make_unique<PathFinder>(nullptr, 32, 32, 16, 4000, 4000);
    TULM::Modules::BuildNPCChildStateMachines();
    TULM::Modules::BuildNPCCombatantStateTables();
    TULM::Modules::CombatNPCStateMachine::BuildCombatMainStateTable();
    TULM::Time::g_simTimeElapsedMSec = 100000;
    TULM::Time::g_simTimeElapsedInSec = 100.0f;
    for (int i = 0; i < kSearchers; ++i) {
      const float x = 40.0f + 6.0f * static_cast<float>(i % 5), z = 20.0f + 6.0f * static_cast<float>(i / 5);
      W::ChunkedPacketWriter writer("CombatNPC");
      writer.Section("CSystemCommands");
      writer.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0.02f, z, 1});
      writer.Section("NPC");
      packets.push_back(std::make_unique<Packet>(writer.Finish()));
      auto* npc = static_cast<TULM::Modules::CombatNPC*>(TULM::Modules::CombatNPC::MakeNew(packets.back()->view));
      npc->HandleAttributes(packets.back()->view);  // places the proxy on the floor
      npc->SetHealth(100.0f);
      // The combat tuning a street's gangsters take from their initializer.
      npc->GetCombatKnowledge().GetCombatControl().SetInitializer(&initializer);
      if (searching) {
        npc->m_GraphID = w.graph->GetGuid();
        npc->m_flags |= TULM::Modules::NPC::kFlagPatrolGraph;
      }
      npcs.emplace_back(npc);
      npc->InitStateMachine();
    }
  }
  ~Squad() {
    for (auto& npc : npcs) npc->m_smTree.Clear();
    npcs.clear();
    machines->DeRegisterAllStateTables();
    machines.reset();
    finder.reset();
    disturbances.reset();
    TULM::Modules::CombatKnowledge::ShutdownModule();
  }
  static TULM::StateMachineSys::Context Context(TULM::Modules::NPC& npc) {
    return reinterpret_cast<TULM::StateMachineSys::Context>(static_cast<TULM::Modules::Sentient*>(&npc));
  }
  void Frame() {
    TULM::Time::g_simTimeElapsedMSec += 33;
    TULM::Time::g_simTimeElapsedInSec = static_cast<float>(TULM::Time::g_simTimeElapsedMSec) * 0.001f;
    const float now = TULM::Time::g_simTimeElapsedInSec;
    for (auto& npc : npcs) {
      TULM::Modules::CombatKnowledge& k = npc->GetCombatKnowledge();
      // A shot 12 m off whenever the last one has been searched out.
      if (searching && k.m_pCurDisturbance == nullptr) {
        const ZwV3d at = npc->GetPosition();
        k.RecordDisturbance(TULM::Modules::Disturbance::GUNSHOT_SOUND, ZwV3d{at.x + 12.0f, at.y, at.z + 4.0f}, now, 0.9f);
      }
      npc->NPCPreTick();
      npc->NPCTick(kDt);
      if (TULM::Modules::Knowledge* knowledge = npc->m_pKnowledge) {
        knowledge->Observe(now);
        knowledge->ProcessSituation();
      }
      npc->m_smTree.Update(Context(*npc), kDt, 0);
      npc->NPCPostTick();
      if (npc->m_smTree.FindStateMachine(search) != nullptr) ++searchFrames;
    }
    ++frames;
  }

  struct Packet {
    explicit Packet(std::vector<std::uint8_t> b) : bytes(std::move(b)) { view.Bind(bytes.data(), bytes.size()); }
    std::vector<std::uint8_t> bytes;
    PXD::CAttributePacket view;
  };

  bool searching;
  TULM::Modules::NPCCombatInitializer initializer;
  std::vector<std::unique_ptr<Packet>> packets;
  std::unique_ptr<TULM::Modules::DisturbanceManager> disturbances;
  std::unique_ptr<TULM::StateMachineSys::StateMachineManager> machines;
  std::unique_ptr<PathFinder> finder;
  std::vector<std::unique_ptr<TULM::Modules::CombatNPC>> npcs;
  static constexpr std::uint32_t search = TULM::Modules::SearchSM::kStateMachineID;
  double searchFrames = 0.0, frames = 0.0;
};

void RunSquad(benchmark::State& state, bool search) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Squad squad(search);
  for (auto _ : state) squad.Frame();
  // How many of the 20 had a search running, on average over the frames.
  state.counters["searching"] = squad.frames > 0.0 ? squad.searchFrames / squad.frames : 0.0;
}

void BM_TwentySearchers(benchmark::State& state) { RunSquad(state, true); }
BENCHMARK(BM_TwentySearchers)->Unit(benchmark::kMicrosecond);

void BM_TwentyIdle(benchmark::State& state) { RunSquad(state, false); }
BENCHMARK(BM_TwentyIdle)->Unit(benchmark::kMicrosecond);

void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs / 1000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

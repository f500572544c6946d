// The searches behind an NPC's hunt over a 5,000-node graph (a 100 x 50 grid
// 2 m apart, with its R-tree): the 32 nodes inside a sphere
// (NodesWithinSphereVisitor) and the nearest node a character can reach
// among the five nearest within 15 m (CanReachNodeVisitor, through a
// character proxy on a floor), each beside a brute-force scan that measures
// the distance to every node and sorts the nearest with std::partial_sort
// in the same run (goal: each visitor query at most a quarter of the scan).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "modules/npc/can_reach_node_visitor.h"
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

}  // namespace

BENCHMARK_MAIN();

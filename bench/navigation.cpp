// Navigation over a 1,000-node graph (a 40 x 25 grid 4 m apart, jittered,
// with diagonals where a cell's seed allows): 200 random path queries run
// to their end by the path finder (A*, no next-hop table) beside Boost.Graph's
// astar_search over the same nodes and lengths; nearest-node queries at
// 1,000 random points through the graph's R-tree beside a Boost.Geometry
// R-tree and the slow scan; and the service's 1000 node expansions of one
// running tick against the console's 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "navigation/graph.h"
#include "navigation/graph_manager.h"
#include "navigation/path_finder.h"
#include "writers/graph_writer.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Framework::Navigation;

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr int kQueries = 200;
constexpr int kPoints = 1000;

// The generator has a fixed seed, so every benchmark that asks for the same size gets the same
// nodes and diagonals.
W::GraphDesc Network(int columns, int rows) {
  W::GraphDesc d;
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
  // Nodes are added row by row, so the node at column x and row z has index z * columns + x; in
  // the 40-column grid, column 3 of row 2 is node 83. The linking loop below relies on this order.
  for (int z = 0; z < rows; ++z)
    for (int x = 0; x < columns; ++x) {
      W::GraphNodeDesc n;
      // Jitter of at most 1 m either way on a 4 m spacing leaves neighbours in a row at least 2 m
      // apart along x, so they never swap places.
      n.pos[0] = 4.0f * static_cast<float>(x) + jitter(rng);
      n.pos[2] = 4.0f * static_cast<float>(z) + jitter(rng);
      d.nodes.push_back(n);
    }
  // One link is two one-way connections. The indices are narrowed to 16 bits, so a grid must stay
  // below 65,536 nodes; the largest here has 10,000.
  auto link = [&](int a, int b) {
    d.connections.push_back({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), {}, 0, 0xFFFF});
    d.connections.push_back({static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(a), {}, 0, 0xFFFF});
  };
  for (int z = 0; z < rows; ++z)
    for (int x = 0; x < columns; ++x) {
      const int i = z * columns + x;
      // Each node links only towards higher columns and rows, so no pair is linked twice, and the
      // bounds tests stop a row's end from joining the next row's start.
      if (x + 1 < columns) link(i, i + 1);
      if (z + 1 < rows) link(i, i + columns);
      // The random number is drawn only when the cell exists, and about one cell in three gets its
      // diagonal.
      if (x + 1 < columns && z + 1 < rows && (rng() % 3) == 0) link(i, i + columns + 1);
    }
  d.rtree = true;
  d.rtreeLeafSize = 8;
  return d;
}

// The graph over its image, listed with a graph manager, and a path finder.
struct Navigation {
  // The graph is created over a 16-byte aligned copy of the built bytes, since a vector of bytes
  // does not itself ask for that alignment. The image has to stay in place for as long as the
  // graph is used.
  explicit Navigation(int columns = kColumns, int rows = kRows) : bytes(W::BuildGraph(Network(columns, rows))) {
    image = static_cast<std::uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
    std::copy(bytes.begin(), bytes.end(), image);
    graph = Graph::CreateGraph(image, bytes.size());
    manager.AddGraph(graph);
  }
  // The graph leaves the manager before it is deleted, and its image is freed last. The delete
  // names the same alignment as the new, as the language requires.
  ~Navigation() {
    manager.RemoveGraph(graph);
    delete graph;
    ::operator delete(image, std::align_val_t{16});
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t* image = nullptr;
  Graph* graph = nullptr;
  GraphManager manager{nullptr, 100};
  PathFinder finder{nullptr, 10, 10, 10, 1000, 50};
};

// The fixed seed gives both path benchmarks the same 200 pairs for the same node count. A pair may
// name one node twice.
std::vector<std::pair<unsigned, unsigned>> Queries(unsigned n) {
  std::mt19937 rng(777);
  std::vector<std::pair<unsigned, unsigned>> q;
  for (int i = 0; i < kQueries; ++i) q.push_back({static_cast<unsigned>(rng() % n), static_cast<unsigned>(rng() % n)});
  return q;
}

std::vector<ZwV3d> Points() {
  std::mt19937 rng(99);
  // The ranges reach 10 m past the nominal grid area, x from -10 to 170 and z from -10 to 110, so
  // some points lie outside the network.
  std::uniform_real_distribution<float> x(-10.0f, 4.0f * kColumns + 10.0f), z(-10.0f, 4.0f * kRows + 10.0f);
  std::vector<ZwV3d> p;
  for (int i = 0; i < kPoints; ++i) p.push_back(ZwV3d{x(rng), 0.0f, z(rng)});
  return p;
}

void BM_PathFinder(benchmark::State& state) {
  Navigation nav;
  const auto queries = Queries(nav.graph->GetNodeCount());
  std::size_t nodes = 0;
  for (auto _ : state) {
    for (const auto& [from, to] : queries) {
      PathFinder::Search* s = nav.finder.BeginSearch(NodeHandle(*nav.graph, nav.graph->GetNode(from)),
                                                     NodeHandle(*nav.graph, nav.graph->GetNode(to)),
                                                     PathFinder::kSearchUnlimited);
      while (!s->IsComplete()) nav.finder.Update(1000);
      // The path is fetched from the finished search before either is released. A null path adds
      // nothing to the node count.
      PathFinder::Path* p = nav.finder.GetPath(s);
      nodes += p != nullptr ? p->GetNodeCount() : 0;
      nav.finder.ReleasePath(p);
      nav.finder.ReleaseSearch(s);
    }
  }
  benchmark::DoNotOptimize(nodes);
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_PathFinder)->Unit(benchmark::kMicrosecond);

struct Position {
  float x, y, z;
};
using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, Position,
                                         boost::property<boost::edge_weight_t, float>>;
using Vertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

// Thrown by GoalVisitor to leave astar_search early; without it the search would go on through
// every vertex it can reach.
struct FoundGoal {};

class GoalVisitor : public boost::default_astar_visitor {
 public:
  explicit GoalVisitor(Vertex goal) : m_goal(goal) {}
  // Boost calls this when a vertex is taken from the queue, not when it is first seen, so reaching
  // the goal here means its predecessor chain is already set.
  void examine_vertex(Vertex u, const BoostGraph&) {
    if (u == m_goal) throw FoundGoal();
  }

 private:
  Vertex m_goal;
};

// The straight-line distance to the goal. It never overestimates, and so keeps A* optimal, as long
// as no connection is shorter than the distance between its ends.
class Distance : public boost::astar_heuristic<BoostGraph, float> {
 public:
  Distance(const BoostGraph& g, Vertex goal) : m_g(g), m_goal(goal) {}
  float operator()(Vertex u) const {
    const Position& a = m_g[u];
    const Position& b = m_g[m_goal];
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
  }

 private:
  const BoostGraph& m_g;
  Vertex m_goal;
};

void BM_BoostAStar(benchmark::State& state) {
  Navigation nav;
  const Graph& g = *nav.graph;
  BoostGraph bg(g.GetNodeCount());
  // With vecS storage the vertices are numbered from zero, so graph node i is vertex i and the
  // same query pairs fit both searches.
  for (unsigned i = 0; i < g.GetNodeCount(); ++i) bg[i] = Position{g.GetNodePos(i).x, g.GetNodePos(i).y, g.GetNodePos(i).z};
  // Two-way links are already stored as two connections, so each one becomes a single directed
  // edge.
  for (unsigned i = 0; i < g.GetConnectionCount(); ++i) {
    const Graph::Connection& c = g.GetConnection(i);
    boost::add_edge(c.m_iSourceNode, c.m_iDestinationNode, c.m_fLength.get(), bg);
  }
  const auto queries = Queries(g.GetNodeCount());
  // The two arrays are reused by all queries. astar_search resets every vertex's entries when it
  // starts, so nothing carries over, and that reset is part of the measured time.
  std::vector<Vertex> predecessor(boost::num_vertices(bg));
  std::vector<float> distance(boost::num_vertices(bg));
  std::size_t nodes = 0;
  for (auto _ : state) {
    for (const auto& [from, to] : queries) {
      try {
        boost::astar_search(bg, from, Distance(bg, to),
                            boost::predecessor_map(&predecessor[0]).distance_map(&distance[0]).visitor(GoalVisitor(to)));
      } catch (const FoundGoal&) {
      }
      // Walks back from the goal to the start, counting both ends; a query from a node to itself
      // counts 1. This ends only if the goal was reached, which the grid guarantees because its
      // row and column links join all nodes.
      for (Vertex v = to; v != from; v = predecessor[v]) ++nodes;
      ++nodes;
    }
  }
  benchmark::DoNotOptimize(nodes);
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_BoostAStar)->Unit(benchmark::kMicrosecond);

void BM_NearestRTree(benchmark::State& state) {
  Navigation nav;
  const auto points = Points();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const ZwV3d& p : points) {
      // A fresh visitor for each point, so that the nearest node of the previous point cannot
      // carry over.
      Graph::DistanceNodeVisitor nearest;
      // The radius is far larger than the network, so it does not shut out any node.
      nav.graph->VisitNearestNodes(p, nearest, 1e30f);
      found += nearest.GetNearestNode().m_pNode != nullptr ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_NearestRTree)->Unit(benchmark::kMicrosecond);

void BM_NearestSlow(benchmark::State& state) {
  Navigation nav;
  const auto points = Points();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const ZwV3d& p : points) {
      Graph::DistanceNodeVisitor nearest;
      // Same points, visitor and radius as the R-tree benchmark, so the two rows differ only in
      // how the nodes are visited.
      nav.graph->VisitNearestNodesSlowButSmall(p, nearest, 1e30f);
      found += nearest.GetNearestNode().m_pNode != nullptr ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_NearestSlow)->Unit(benchmark::kMicrosecond);

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<float, 3, bg::cs::cartesian>;

void BM_BoostRTree(benchmark::State& state) {
  Navigation nav;
  std::vector<std::pair<BoostPoint, unsigned>> values;
  for (unsigned i = 0; i < nav.graph->GetNodeCount(); ++i) {
    const ZwV3d& p = nav.graph->GetNodePos(i);
    values.push_back({BoostPoint(p.x, p.y, p.z), i});
  }
  // The tree is built from the whole range at once, which lets Boost pack it, and before timing
  // starts. Each value carries its node index beside the point.
  bgi::rtree<std::pair<BoostPoint, unsigned>, bgi::quadratic<16>> tree(values.begin(), values.end());
  const auto points = Points();
  std::size_t found = 0;
  std::vector<std::pair<BoostPoint, unsigned>> out;
  for (auto _ : state) {
    for (const ZwV3d& p : points) {
      // Clearing keeps the vector's capacity, so later queries do not allocate for their result.
      out.clear();
      tree.query(bgi::nearest(BoostPoint(p.x, p.y, p.z), 1), std::back_inserter(out));
      found += out.size();
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_BoostRTree)->Unit(benchmark::kMicrosecond);

// One running tick's 1000 expansions of a search across a 100 x 100 grid
// (restarted whenever it ends).
void BM_TickExpansions(benchmark::State& state) {
  Navigation nav(100, 100);
  // Node 0 and the last node are opposite corners of the grid, which makes each search a long one.
  const unsigned last = nav.graph->GetNodeCount() - 1;
  PathFinder::Search* s = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    // The search is kept across iterations, so each Update continues where the last one stopped.
    // Releasing and restarting happen while the clock is paused, so only the expansions are timed.
    if (s == nullptr || s->IsComplete()) {
      nav.finder.ReleaseSearch(s);
      s = nav.finder.BeginSearch(NodeHandle(*nav.graph, nav.graph->GetNode(0)),
                                 NodeHandle(*nav.graph, nav.graph->GetNode(last)), 0);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(nav.finder.Update(1000));
  }
  nav.finder.ReleaseSearch(s);
}
BENCHMARK(BM_TickExpansions)->Unit(benchmark::kMillisecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  // No work is done here: the loop reports 1001/30000 s, about 33.37 ms, and UseManualTime makes
  // the library take that figure instead of measuring.
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

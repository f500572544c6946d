// Nearest-node searches: the R-tree, the slow scan and the search over all
// graphs hand nodes out in ascending distance within the bound, and stop
// when the visitor says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "graph_fixture.h"
#include "modules/vehicles/node_finder_visitor.h"
#include "navigation/nearest_node_queue.h"

namespace navtest {
namespace {

using TULM::Framework::Navigation::NearestNodeQueue;
using TULM::Framework::Navigation::NearestQueueEntry;

// Records every visit; stops after `stopAfter` visits (0: never).
class Recorder : public Graph::INodeVisitor {
 public:
  // With accept false the recorder turns down whole graphs, so no node of theirs should reach
  // VisitNode.
  explicit Recorder(unsigned stopAfter = 0, bool accept = true) : m_stopAfter(stopAfter), m_accept(accept) {}
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) override {
    visits.push_back({&graph, graph.GetNodeIndex(node)});
    // Returning true ends the search. The visit is recorded before the count is compared, so a
    // limit of 2 leaves exactly two visits.
    return m_stopAfter != 0 && visits.size() >= m_stopAfter;
  }
  bool IsGraphAcceptable(const Graph&) override { return m_accept; }

  struct Visit {
    const Graph* graph;
    unsigned node;
  };
  std::vector<Visit> visits;

 private:
  unsigned m_stopAfter;
  bool m_accept;
};

// Squared distance, the unit in which the searches take their bound and the queue orders its
// entries.
float DistSq(const ZwV3d& a, const ZwV3d& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

GraphDesc Scatter(unsigned n, unsigned seed, bool rtree) {
  // A fixed seed gives the same points on each run of one build. The tests work out what they
  // expect from the finished graph, so they do not depend on which points come up.
  std::srand(seed);
  GraphDesc d;
  for (unsigned i = 0; i < n; ++i)
    d.nodes.push_back(At(static_cast<float>(std::rand() % 1000) * 0.1f, static_cast<float>(std::rand() % 50) * 0.1f,
                         static_cast<float>(std::rand() % 1000) * 0.1f));
  d.rtree = rtree;
  // Small leaves spread the nodes over many tree nodes, so a search has to choose between branches
  // instead of scanning one big leaf.
  d.rtreeLeafSize = 3;
  return d;
}

using NearestNodes = GraphsFixture;

TEST_F(NearestNodes, AscendingWithinTheBoundInEveryVariant) {
  const GraphDesc d = Scatter(300, 7, true);
  LoadedGraph& tree = Load(d);
  GraphDesc flat = d;
  flat.rtree = false;
  // This copy stays off the manager's list, so the search over all graphs is answered by the tree
  // graph alone and its visits can be compared one to one.
  LoadedGraph bare(flat);
  const ZwV3d queries[] = {{50, 2, 50}, {0, 0, 0}, {-20, 0, 130}, {99.9f, 4.9f, 0.1f}};
  for (const ZwV3d& q : queries) {
    // The bounds are squared: 100 is a radius of 10, 900 a radius of 30, and 1e9 takes in the
    // whole graph from each query point.
    for (float bound : {100.0f, 900.0f, 1e9f}) {
      std::vector<float> expected;
      for (unsigned i = 0; i < tree->GetNodeCount(); ++i)
        if (DistSq(q, tree->GetNodePos(i)) <= bound) expected.push_back(DistSq(q, tree->GetNodePos(i)));
      std::sort(expected.begin(), expected.end());
      Recorder viaTree, viaScan, viaAll;
      // The tree search returns true only for a visitor that stopped it, so running into the bound
      // still gives false. The scan below differs and reports the bound as a stop.
      EXPECT_FALSE(tree->VisitNearestNodes(q, viaTree, bound));
      const bool scanStopped = bare->VisitNearestNodes(q, viaScan, bound);
      EXPECT_EQ(scanStopped, expected.size() < bare->GetNodeCount());  // passing the bound stops the scan
      EXPECT_FALSE(Graph::VisitNearestNodesForAllGraphs(q, viaAll, bound));
      for (const Recorder* r : {&viaTree, &viaScan, &viaAll}) {
        ASSERT_EQ(r->visits.size(), expected.size());
        // Distances are compared, not node indices, because nodes at the same distance may come
        // out in a different order from each search.
        for (std::size_t i = 0; i < expected.size(); ++i)
          EXPECT_EQ(DistSq(q, r->visits[i].graph->GetNodePos(r->visits[i].node)), expected[i]);
      }
    }
  }
  // A search cut short by its bound must also leave the shared queue empty, or its leftover
  // entries would turn up in the next search.
  EXPECT_EQ(manager_->GetNearestNodeQueue()->Size(), 0u);
}

TEST_F(NearestNodes, BoundOfZeroStopAndRejection) {
  GraphDesc d = Grid(4, 4);
  d.nodes.push_back(At(1, 0, 1));  // a twin of node 5
  d.rtree = true;
  LoadedGraph& g = Load(d);
  GraphDesc flat = d;
  flat.rtree = false;
  LoadedGraph bare(flat);
  for (Graph* graph : {g.Get(), bare.Get()}) {
    Recorder exact;
    // The bound is inclusive, so a bound of 0 still finds nodes exactly at the point: node 5 and
    // its twin, node 16. From x = 1.5 the nearest are 0.25 away in squared distance, and nothing
    // is visited.
    graph->VisitNearestNodes(ZwV3d{1, 0, 1}, exact, 0.0f);
    ASSERT_EQ(exact.visits.size(), 2u);
    Recorder none;
    graph->VisitNearestNodes(ZwV3d{1.5f, 0, 1}, none, 0.0f);
    EXPECT_TRUE(none.visits.empty());
    Recorder two(2);
    EXPECT_TRUE(graph->VisitNearestNodes(ZwV3d{0, 0, 0}, two, 1e9f));
    EXPECT_EQ(two.visits.size(), 2u);
    Recorder refuse(0, false);
    // A refused graph returns false, since the visitor never asked for a stop.
    EXPECT_FALSE(graph->VisitNearestNodes(ZwV3d{0, 0, 0}, refuse, 1e9f));
    EXPECT_TRUE(refuse.visits.empty());
  }
  // Equal distances come out of the scan once each, by index.
  Recorder ties;
  bare->VisitNearestNodesSlowButSmall(ZwV3d{1, 0, 1}, ties, 1.0f);
  std::vector<unsigned> order;
  for (const auto& v : ties.visits) order.push_back(v.node);
  // Nodes 5 and 16 are at distance 0 and come first. Nodes 1, 4, 6 and 9 are one step away,
  // exactly on the bound, and follow by index.
  EXPECT_EQ(order, (std::vector<unsigned>{5, 16, 1, 4, 6, 9}));
  Recorder refuse(0, false);
  EXPECT_FALSE(Graph::VisitNearestNodesForAllGraphs(ZwV3d{0, 0, 0}, refuse, 1e9f));
  EXPECT_TRUE(refuse.visits.empty());
}

TEST_F(NearestNodes, AllGraphsFindTheNearerGraphAndSkipGraphsWithoutATree) {
  GraphDesc left = Grid(3, 1, 1.0f, 0.0f), right = Grid(3, 1, 1.0f, 10.0f), flat = Grid(3, 1, 1.0f, 5.5f);
  left.rtree = right.rtree = true;
  LoadedGraph& l = Load(left);
  LoadedGraph& r = Load(right);
  LoadedGraph& f = Load(flat);
  Graph::DistanceNodeVisitor nearest;
  // From 7.5 the right graph is 2.5 away and the left one 5.5. The flat graph has a node at 7.5
  // itself, so the result also proves that it was passed over.
  Graph::VisitNearestNodesForAllGraphs(ZwV3d{7.5f, 0, 0}, nearest, 1e9f);
  ASSERT_TRUE(static_cast<bool>(nearest.GetNearestNode()));
  EXPECT_EQ(nearest.GetNearestNode().GetGraph(), r.Get());
  Graph::DistanceNodeVisitor onLeft;
  // Here the left graph's node at 2 is 1.2 away, while the right graph starts 6.8 away.
  Graph::VisitNearestNodesForAllGraphs(ZwV3d{3.2f, 0, 0}, onLeft, 1e9f);
  EXPECT_EQ(onLeft.GetNearestNode().GetGraph(), l.Get());
  // The graph without a tree lies nearest but only answers for itself.
  Graph::DistanceNodeVisitor own;
  f->VisitNearestNodes(ZwV3d{6.5f, 0, 0}, own, 1e9f);
  EXPECT_EQ(own.GetNearestNode().GetGraph(), f.Get());
}

// A visitor that searches again from inside a visit gets its own queue and
// leaves the outer search whole.
class Nested : public Graph::INodeVisitor {
 public:
  explicit Nested(const Graph& g) : m_graph(g) {}
  bool VisitNode(const Graph&, const Graph::Node&, const ZwV3d&) override {
    ++visits;
    Graph::DistanceNodeVisitor inner;
    // The outer search is still under way when this one starts, so both need queue space at the
    // same time.
    m_graph.VisitNearestNodes(ZwV3d{0, 0, 0}, inner, 1e9f);
    innerFound += static_cast<bool>(inner.GetNearestNode()) ? 1 : 0;
    // Returning false keeps the outer search going, so each of its nodes gets a turn to start an
    // inner one.
    return false;
  }
  bool IsGraphAcceptable(const Graph&) override { return true; }
  // Only a reference, so the graph must outlive the visitor.
  const Graph& m_graph;
  int visits = 0;
  int innerFound = 0;
};

TEST_F(NearestNodes, SearchFromInsideAVisit) {
  GraphDesc d = Grid(5, 5);
  d.rtree = true;
  LoadedGraph& g = Load(d);
  Nested nested(*g);
  g->VisitNearestNodes(ZwV3d{2, 0, 2}, nested, 1e9f);
  // An inner search that drained the outer queue would end the outer search early, with fewer than
  // the 25 nodes of the 5 x 5 grid.
  EXPECT_EQ(nested.visits, 25);
  EXPECT_EQ(nested.innerFound, 25);
}

TEST(NearestNodeQueue, HeapOrderAndGrowth) {
  // Nine entries go into a queue made for two, so it has to grow while keeping the entries it
  // already holds.
  NearestNodeQueue q(2);
  const float values[] = {5, 1, 4, 1, 9, 2, 6, 0, 3};
  for (float v : values) q.Enqueue(NearestQueueEntry{v, nullptr, nullptr, nullptr});
  EXPECT_GE(q.Capacity(), 9u);
  std::vector<float> out;
  NearestQueueEntry e;
  while (q.Dequeue(e)) out.push_back(e.m_fDistanceSq);
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
  EXPECT_EQ(out.size(), 9u);
  // The distance is measured to the nearest point of the box. The point is 1 short of it in x, 4
  // above it in y and within it in z, so 1 + 16 = 17. No node inside the box can be nearer, and a
  // point inside the box gives 0.
  EXPECT_EQ(NearestQueueEntry::ComputeOptimisticNearestDistanceSq(ZwV3d{0, 5, 0}, ZwV3d{1, 0, -1}, ZwV3d{2, 1, 1}),
            1.0f + 16.0f);
  EXPECT_EQ(NearestQueueEntry::ComputeOptimisticNearestDistanceSq(ZwV3d{1.5f, 0.5f, 0}, ZwV3d{1, 0, -1}, ZwV3d{2, 1, 1}),
            0.0f);
}

// Entries at one distance leave the queue in the order a plain binary heap
// gives them (sinking the last entry from the top until no child is
// nearer): which of two nodes at one distance a search offers first is part
// of every search's result. Long interleavings of pushes and pops over few
// distinct distances, against that heap written out here.
TEST(NearestNodeQueue, EntriesAtOneDistanceLeaveInThePlainHeapsOrder) {
  // A binary heap in an array, nearest at index 0, with the children of i at 2i + 1 and 2i + 2.
  struct Plain {
    std::vector<std::pair<float, std::uint32_t>> a;
    void Push(float d, std::uint32_t ref) {
      a.emplace_back(d, ref);
      std::size_t i = a.size() - 1;
      const auto item = a[i];
      // The strict comparison leaves a new entry below a parent at the same distance.
      while (i > 0 && item.first < a[(i - 1) / 2].first) {
        a[i] = a[(i - 1) / 2];
        i = (i - 1) / 2;
      }
      a[i] = item;
    }
    std::uint32_t Pop() {
      const std::uint32_t top = a[0].second;
      const auto last = a.back();
      a.pop_back();
      std::size_t i = 0;
      for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= a.size()) break;
        // The right child is taken only when strictly nearer, so a tie goes to the left one.
        if (child + 1 < a.size() && a[child + 1].first < a[child].first) ++child;
        // The last entry stops above a child at the same distance. Three equal entries pushed as
        // 0, 1, 2 therefore leave as 0, 2, 1: after 0 goes, 2 moves to the top and stays there.
        // The real queue has to give this same order, not the order of arrival.
        if (!(a[child].first < last.first)) break;
        a[i] = a[child];
        i = child;
      }
      // After the final entry is popped there is no slot left to write to.
      if (!a.empty()) a[i] = last;
      return top;
    }
  };
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::srand(seed);
    NearestNodeQueue q(4);
    Plain plain;
    std::uint32_t next = 0;
    // Seeds divisible by 5 give one distance for all entries, so the order there rests on tie
    // handling alone.
    const int distinct = 1 + static_cast<int>(seed % 5);  // down to every entry at one distance
    for (int step = 0; step < 2000; ++step) {
      // An empty heap forces a push. Otherwise about two steps in three push, so the heap keeps
      // growing and the loop after this one has plenty to drain.
      if (plain.a.empty() || std::rand() % 3 != 0) {
        const float d = static_cast<float>(std::rand() % distinct);
        // The running number tells entries at the same distance apart, which the distance alone
        // could not.
        q.Push(d, nullptr, next);
        plain.Push(d, next);
        ++next;
      } else {
        NearestNodeQueue::Slot got;
        ASSERT_TRUE(q.Pop(got));
        ASSERT_EQ(plain.Pop(), got.m_ref) << "seed " << seed << ", step " << step;
      }
    }
    NearestNodeQueue::Slot got;
    while (!plain.a.empty()) {
      ASSERT_TRUE(q.Pop(got));
      ASSERT_EQ(plain.Pop(), got.m_ref) << "seed " << seed << " draining";
    }
    EXPECT_FALSE(q.Pop(got));
  }
}

using NodeFinder = GraphsFixture;

TEST_F(NodeFinder, KeepsTheNearestNodeWithinItsRadius) {
  GraphDesc a = Grid(3, 3), b = Grid(2, 1, 1.0f, 2.6f);
  a.rtree = b.rtree = true;
  Load(a);
  LoadedGraph& gb = Load(b);
  TULM::Modules::NodeFinderVisitor finder(ZwV3d{2.5f, 0, 0}, 0.5f);
  // The bound of 1 lets through a's node at x = 2, 0.5 away, as well as b's node at 2.6, 0.1 away.
  // The finder has to settle on the nearer.
  Graph::VisitNearestNodesForAllGraphs(ZwV3d{2.5f, 0, 0}, finder, 1.0f);
  ASSERT_NE(finder.GetNode(), nullptr);
  EXPECT_EQ(finder.GetGraph(), gb.Get());
  EXPECT_EQ(finder.GetNode(), &gb->GetNode(0));
  // The search still offers the node 0.1 away, but the finder's own radius of 0.05 turns it down,
  // so both node and graph stay null.
  TULM::Modules::NodeFinderVisitor tight(ZwV3d{2.5f, 0, 0}, 0.05f);
  Graph::VisitNearestNodesForAllGraphs(ZwV3d{2.5f, 0, 0}, tight, 1.0f);
  EXPECT_EQ(tight.GetNode(), nullptr);
  EXPECT_EQ(tight.GetGraph(), nullptr);
}

}  // namespace
}  // namespace navtest

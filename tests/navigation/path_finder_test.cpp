// The path finder: searches from their pools, their result bits, slices of
// the expansion budget, cross-graph searches, the next-hop shortcut,
// blocked nodes, paths, graphs unloaded under a running search, dynamic
// blockers and the detour geometry.
#include "navigation/path_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "graph_fixture.h"
#include "framework/core/logic.h"
#include "navigation/path_finder_service.h"

namespace navtest {
namespace {

using TULM::Framework::Navigation::DynamicBlocker;
using TULM::Framework::Navigation::NodeHandle;
using TULM::Framework::Navigation::PathFinder;
using TULM::Framework::Navigation::PathfindingOptions;
namespace GF = TULM::Framework::Navigation::GraphFormat;
using quillmoor::writers::GraphCrossDesc;

// Each test gets a fresh finder on top of the base fixture's graphs. Many tests leave searches,
// paths or blockers unreleased and rely on the finder's destruction to clear them.
class PathFinderTest : public GraphsFixture {
 protected:
  void SetUp() override {
    GraphsFixture::SetUp();
    // The tests depend on these sizes: ten searches, ten paths, and an immediate slice of 50, the
    // last argument, which BeginSearch spends before it returns.
    finder_ = std::make_unique<PathFinder>(nullptr, 10, 10, 10, 1000, 50);
  }
  void TearDown() override {
    // The finder goes before the base class tears down, so whatever a test left unreleased is let
    // go while the base fixture is still set up.
    finder_.reset();
    GraphsFixture::TearDown();
  }
  // The index counts along a grid's first dimension before the second: in Grid(10, 10), node 44 is
  // the fourth step of the fourth row, counting both from 0.
  static NodeHandle H(LoadedGraph& g, unsigned i) { return NodeHandle(*g, g->GetNode(i)); }
  // Runs the search to its end; the result bits.
  unsigned Finish(PathFinder::Search* s) {
    // The loop is bounded, so a search that does not end fails the caller's check on the bits
    // instead of hanging the test. Update works on the finder as a whole, so other running
    // searches may advance here too.
    for (int i = 0; i < 1000 && !s->IsComplete(); ++i) finder_->Update(1000);
    return s->GetResult();
  }
  // Sums the straight distances between consecutive nodes; a path of fewer than two nodes gives 0.
  // The handles must not be empty, since their positions are dereferenced.
  static float PathLength(const PathFinder::Path& p) {
    float total = 0.0f;
    for (std::uint32_t i = 1; i < p.GetNodeCount(); ++i) {
      const ZwV3d& a = *p.GetNode(i - 1).GetPosition();
      const ZwV3d& b = *p.GetNode(i).GetPosition();
      total += std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
    return total;
  }
  // Graphs 0..n-1 in a row along x, each linked to the next by GUID.
  void Chain(int n) {
    // Graph i has its two nodes at x = 3i and 3i + 1. The gap to the next graph, from x = 1 to x =
    // 3 for the first pair, is the 2 given as the connection's length.
    for (int i = 0; i < n; ++i) {
      GraphDesc d = Grid(2, 1, 1.0f, static_cast<float>(i) * 3.0f);
      SetGuid(d, static_cast<std::uint32_t>(100 + i));
      // The links run one way, towards higher indices, and the last graph names no neighbour;
      // AcrossGraphsAndTheGraphLimit uses that for its search from the far end. Each graph is
      // loaded before the neighbour it names, so the link has to work with a graph that arrives
      // later.
      if (i + 1 < n) {
        // 101 + i is the number SetGuid receives for graph i + 1 on the next turn; change both
        // together or the chain falls apart.
        d.neighbourGuids = {{static_cast<std::uint32_t>(101 + i), 0x11, 0x22, 0x33}};
        d.internalSlots = {0};
        GraphCrossDesc c;
        c.from = 1;
        c.slot = 0;
        c.to = 0;
        c.length = 2.0f;
        d.crossConnections = {c};
      }
      Load(d);
    }
  }

  std::unique_ptr<PathFinder> finder_;
};

TEST_F(PathFinderTest, SameNodeGivesTwoNodePath) {
  LoadedGraph& g = Load(Grid(3, 3));
  PathFinder::Search* s = finder_->BeginSearch(H(g, 4), H(g, 4), 0);
  ASSERT_NE(s, nullptr);
  unsigned result = 0;
  EXPECT_TRUE(s->IsComplete(&result));
  // 0x1 is the bit of a solved search throughout these tests; the added 0x8 appears where start
  // and end are the same node.
  EXPECT_EQ(result, 0x9u);
  PathFinder::Path* p = finder_->GetPath(s);
  ASSERT_NE(p, nullptr);
  // Start and end are both listed even when they are equal, so a caller can count on a first and a
  // last node.
  ASSERT_EQ(p->GetNodeCount(), 2u);
  EXPECT_EQ(p->GetNode(0), H(g, 4));
  EXPECT_EQ(p->GetNode(1), H(g, 4));
  finder_->ReleasePath(p);
  finder_->ReleaseSearch(s);
  // Two empty handles count as the same node.
  PathFinder::Search* empty = finder_->BeginSearch(NodeHandle(), NodeHandle(), 0);
  EXPECT_EQ(empty->GetResult(), 0x9u);
  finder_->ReleaseSearch(empty);
}

TEST_F(PathFinderTest, ShortestPathAcrossAGridInSlices) {
  LoadedGraph& g = Load(Grid(20, 20));
  PathFinder::Search* s = finder_->BeginSearch(H(g, 0), H(g, 399), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->IsComplete());
  // Reaching the opposite corner of 400 nodes takes more than the 50 expansions BeginSearch may
  // spend, so the search is still open here.
  EXPECT_EQ(s->GetTicks(), 50u);  // the immediate slice
  EXPECT_LE(finder_->Update(30), 30u);
  EXPECT_EQ(Finish(s), 0x1u);
  PathFinder::Path* p = finder_->GetPath(s);
  ASSERT_NE(p, nullptr);
  // From corner to corner it is 19 steps along each axis: 38 steps of length 1, hence 39 nodes.
  EXPECT_EQ(p->GetNodeCount(), 39u);
  EXPECT_FLOAT_EQ(PathLength(*p), 38.0f);
  EXPECT_EQ(p->GetNode(0), H(g, 0));
  EXPECT_EQ(p->GetNode(38), H(g, 399));
  // Consecutive nodes are connected.
  for (std::uint32_t i = 1; i < p->GetNodeCount(); ++i)
    EXPECT_NE(g->GetNodeConnectionFromDestination(*p->GetNode(i - 1).m_pNode, *p->GetNode(i).m_pNode), nullptr);
  ZwV3d start{-1, 0, 0}, end{30, 0, 30};
  // Addresses are compared, not values: an index before the first node or past the last returns
  // the caller's own start or end. The returned pointer is therefore good only as long as those
  // arguments live.
  EXPECT_EQ(p->GetPositionOnPath(-1, start, end), &start);
  EXPECT_EQ(p->GetPositionOnPath(39, start, end), &end);
  finder_->ReleasePath(p);
  finder_->ReleaseSearch(s);
}

TEST_F(PathFinderTest, OlderSearchesAreServedFirstWithinTheBudget) {
  LoadedGraph& g = Load(Grid(30, 30));
  PathFinder::Search* a = finder_->BeginSearch(H(g, 0), H(g, 899), 0);
  PathFinder::Search* b = finder_->BeginSearch(H(g, 29), H(g, 870), 0);
  // Read after BeginSearch, because b has already had its own immediate slice by then, whatever
  // its place in the order.
  const unsigned bBefore = b->GetTicks();
  EXPECT_EQ(finder_->Update(100), 100u);
  // The 50 of its immediate slice plus the whole budget of 100; nothing is left over for b.
  EXPECT_EQ(a->GetTicks(), 150u);
  EXPECT_EQ(b->GetTicks(), bBefore);
  EXPECT_EQ(Finish(a), 0x1u);
  EXPECT_EQ(Finish(b), 0x1u);
  finder_->ReleaseSearch(b);
  finder_->ReleaseSearch(a);
}

TEST_F(PathFinderTest, PoolsOfTenSearchesAndTenPaths) {
  LoadedGraph& g = Load(Grid(3, 1));
  std::vector<PathFinder::Search*> searches;
  std::vector<PathFinder::Path*> paths;
  for (int i = 0; i < 10; ++i) {
    searches.push_back(finder_->BeginSearch(H(g, 0), H(g, 2), 0));
    ASSERT_NE(searches.back(), nullptr);
    // Three nodes in a row are solved within the immediate slice, so no Update is needed before
    // GetPath.
    ASSERT_EQ(searches.back()->GetResult(), 0x1u);
    paths.push_back(finder_->GetPath(searches.back()));
    ASSERT_NE(paths.back(), nullptr);
  }
  EXPECT_EQ(finder_->BeginSearch(H(g, 0), H(g, 2), 0), nullptr);
  // The search is solved, but all ten paths are taken: a null path can mean a full pool as well as
  // a search without a route.
  EXPECT_EQ(finder_->GetPath(searches[0]), nullptr);
  finder_->ReleasePath(paths[3]);
  PathFinder::Path* again = finder_->GetPath(searches[0]);
  // paths[0] is still held, so one search can hand out more than one path at a time, each using a
  // place in the pool.
  EXPECT_NE(again, nullptr);
  // Its path, paths[5], is still out: giving back the search is enough to make room for another.
  finder_->ReleaseSearch(searches[5]);
  EXPECT_NE(finder_->BeginSearch(H(g, 0), H(g, 1), 0), nullptr);
  finder_->ReleaseSearch(nullptr);
  finder_->ReleasePath(nullptr);
  // The rest goes with the path finder.
}

TEST_F(PathFinderTest, BlockedNodesAndTheCrossingFlag) {
  // 0 - 1 - 2 with a detour 0 - 3 - 4 - 2 below.
  GraphDesc d;
  // The straight way is 2 long and the detour 1 + 2 + 1 = 4, so the detour wins only when node 1
  // is closed.
  d.nodes = {At(0, 0, 0), At(1, 0, 0), At(2, 0, 0), At(0, 0, 1), At(2, 0, 1)};
  Link(d, 0, 1);
  Link(d, 1, 2);
  Link(d, 0, 3);
  Link(d, 3, 4);
  Link(d, 4, 2);
  LoadedGraph& g = Load(d);
  g->SetNodeFlags(g->GetNode(1), GF::kNodeBlocked);
  PathFinder::Search* around = finder_->BeginSearch(H(g, 0), H(g, 2), 0);
  EXPECT_EQ(Finish(around), 0x1u);
  PathFinder::Path* p = finder_->GetPath(around);
  ASSERT_EQ(p->GetNodeCount(), 4u);
  EXPECT_EQ(p->GetNode(1), H(g, 3));
  PathFinder::Search* through = finder_->BeginSearch(H(g, 0), H(g, 2), PathFinder::kSearchCrossBlocked);
  EXPECT_EQ(Finish(through), 0x1u);
  PathFinder::Path* q = finder_->GetPath(through);
  // With the flag, the shorter way through the blocked node is taken although the open detour
  // exists.
  ASSERT_EQ(q->GetNodeCount(), 3u);
  EXPECT_EQ(q->GetNode(1), H(g, 1));
  // Node 1 is still blocked, so closing node 4 cuts the second way as well and the search ends
  // with 0x2, no path.
  g->SetNodeFlags(g->GetNode(4), GF::kNodeBlocked);
  PathFinder::Search* none = finder_->BeginSearch(H(g, 0), H(g, 2), 0);
  EXPECT_EQ(Finish(none), 0x2u);
}

TEST_F(PathFinderTest, NextHopTableSolvesAtOnceWithoutNeighbours) {
  GraphDesc d = Grid(10, 10);
  d.nextHop = true;
  LoadedGraph& g = Load(d);
  PathFinder::Search* s = finder_->BeginSearch(H(g, 0), H(g, 99), 0);
  EXPECT_EQ(s->GetResult(), 0x1u);
  // No expansions at all: the route was read from the table, not searched for.
  EXPECT_EQ(s->GetTicks(), 0u);
  PathFinder::Path* p = finder_->GetPath(s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetNodeCount(), 19u);
  EXPECT_FLOAT_EQ(PathLength(*p), 18.0f);
  // A blocked table route: A* finds the way around, or flag 0x8 refuses.
  const Graph::Connection* firstHop = g->GetConnectionFromPrecomputedPath(g->GetNode(0), g->GetNode(99));
  // The hop is asked of the table, because nodes 1 and 10 both start a shortest route and blocking
  // the wrong one would leave the table's route open.
  g->SetNodeFlags(g->GetConnectionDestination(*firstHop), GF::kNodeBlocked);
  PathFinder::Search* astar = finder_->BeginSearch(H(g, 0), H(g, 99), 0);
  EXPECT_EQ(Finish(astar), 0x1u);
  EXPECT_GT(astar->GetTicks(), 0u);
  PathFinder::Search* tableOnly = finder_->BeginSearch(H(g, 0), H(g, 99), PathFinder::kSearchStartGraphOnly);
  // No Update is run: with this flag the blocked table route is the final answer, and there is no
  // fallback to expanding nodes.
  EXPECT_EQ(tableOnly->GetResult(), 0x2u);
  PathFinder::Search* ignoreTable = finder_->BeginSearch(H(g, 0), H(g, 99), PathFinder::kSearchNoPrecomputed);
  EXPECT_EQ(Finish(ignoreTable), 0x1u);
  // No table entry and no neighbour: no path, at once.
  GraphDesc split = Grid(2, 1);
  // This becomes node 2, with no connection to nodes 0 and 1.
  split.nodes.push_back(At(5, 0, 5));
  split.nextHop = true;
  LoadedGraph& island = Load(split);
  EXPECT_EQ(finder_->BeginSearch(H(island, 0), H(island, 2), 0)->GetResult(), 0x2u);
}

TEST_F(PathFinderTest, AcrossGraphsAndTheGraphLimit) {
  Chain(12);
  LoadedGraph& first = *graphs_[0];
  PathFinder::Search* near = finder_->BeginSearch(H(first, 0), H(*graphs_[3], 1), 0);
  EXPECT_EQ(Finish(near), 0x1u);
  PathFinder::Path* p = finder_->GetPath(near);
  ASSERT_NE(p, nullptr);
  // Both nodes of each of the graphs 0 to 3, since a crossing leaves from node 1 and arrives at
  // node 0.
  EXPECT_EQ(p->GetNodeCount(), 8u);
  EXPECT_EQ(p->GetNode(7).GetGraph(), graphs_[3]->Get());
  PathFinder::Search* far = finder_->BeginSearch(H(first, 0), H(*graphs_[11], 1), 0);
  // The way needs all 12 graphs, more than the finder allows by default. The result is 0x100
  // together with 0x4, a bit that a full queue sets too.
  EXPECT_EQ(Finish(far), 0x104u);
  // The last argument lowers the graph limit for this search alone: the same route that worked
  // above needs four graphs and now fails at two.
  PathFinder::Search* local = finder_->BeginSearch(H(first, 0), H(*graphs_[3], 1), 0, 2);
  EXPECT_EQ(Finish(local), 0x104u);
  PathFinder::Search* stay = finder_->BeginSearch(H(first, 0), H(*graphs_[1], 1), PathFinder::kSearchStayInGraph);
  EXPECT_EQ(stay->GetResult(), 0x2u);
  // Without a loaded neighbour a search between graphs fails at once.
  PathFinder::Search* lone = finder_->BeginSearch(H(*graphs_[11], 0), H(first, 0), 0);
  EXPECT_EQ(lone->GetResult(), 0x2u);
}

TEST_F(PathFinderTest, EndGraphUnloadedWhileRunning) {
  GraphDesc big = Grid(30, 30), end = Grid(2, 1, 1.0f, 40.0f);
  SetGuid(big, 1);
  SetGuid(end, 2);
  big.neighbourGuids = {{2, 0x11, 0x22, 0x33}};
  big.internalSlots = {0};
  GraphCrossDesc c;
  // The crossing leaves from the corner opposite the start, so the immediate slice cannot reach
  // the end graph and the search is still running when that graph goes.
  c.from = 899;
  c.slot = 0;
  c.to = 0;
  big.crossConnections = {c};
  LoadedGraph& g = Load(big);
  LoadedGraph& e = Load(end);
  PathFinder::Search* s = finder_->BeginSearch(H(g, 0), H(e, 1), 0);
  ASSERT_FALSE(s->IsComplete());
  Unload(e);
  finder_->Update(1000);
  // The search ends with a bit of its own, without 0x2: losing the end graph is told apart from
  // finding no path.
  EXPECT_EQ(s->GetResult(), 0x400u);
  PathFinder::Path* partial = finder_->GetPath(s);  // the chain up to the last record taken
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->GetNode(0), H(g, 0));
  // The start graph goes too: the path's handles empty, releasing is safe.
  Unload(g);
  EXPECT_FALSE(static_cast<bool>(partial->GetNode(0)));
  // Index 0 is within the path, but its handle is now empty, so the result is null; callers have
  // to check it even for valid indices.
  EXPECT_EQ(partial->GetPositionOnPath(0, ZwV3d{}, ZwV3d{}), nullptr);
  // A finished search gives no further path once its start graph is gone, though it must still be
  // released.
  EXPECT_EQ(finder_->GetPath(s), nullptr);
  finder_->ReleasePath(partial);
  finder_->ReleaseSearch(s);
}

TEST_F(PathFinderTest, QueueFullAndNoQueueLeft) {
  GraphDesc star;
  star.nodes.push_back(At(0, 0, 0));
  for (int i = 0; i < 8; ++i) {
    // The spokes stand one radian apart on a unit circle, so no two of the eight coincide.
    star.nodes.push_back(At(std::cos(static_cast<float>(i)), 0, std::sin(static_cast<float>(i))));
    Link(star, 0, static_cast<std::uint16_t>(i + 1));
  }
  star.nodes.push_back(At(9, 0, 9));
  // The goal hangs on the last spoke, so the hub has to be expanded first, and its eight
  // neighbours do not fit a queue of 4.
  Link(star, 8, 9);
  LoadedGraph& g = Load(star);
  PathFinder small(nullptr, 2, 2, 10, 4, 50);
  PathFinder::Search* s = small.BeginSearch(H(g, 0), H(g, 9), 0);
  // 0x20 for the full queue, together with the 0x4 also seen when the graph limit is hit.
  EXPECT_EQ(s->GetResult(), 0x24u);
  // Without an immediate slice a search waits for the first update.
  PathFinder lazy(nullptr, 4, 4, 10, 1000, 0);
  LoadedGraph& grid = Load(Grid(5, 5));
  PathFinder::Search* waiting = lazy.BeginSearch(H(grid, 0), H(grid, 24), 0);
  // No bits are set while a search is waiting, so a result of 0 means it has not ended.
  EXPECT_EQ(waiting->GetResult(), 0u);
  EXPECT_EQ(waiting->GetTicks(), 0u);
  EXPECT_GT(lazy.Update(1000), 0u);
  EXPECT_EQ(waiting->GetResult(), 0x1u);
}

TEST_F(PathFinderTest, ServiceRunsOnTheRunningTick) {
  PathFinder::Search* s = nullptr;
  LoadedGraph& g = Load(Grid(40, 40));
  // The grid must outlast 50 + 1000 expansions: with 1600 nodes the search is still open after the
  // tick, so the later check that the count stands still means something.
  s = finder_->BeginSearch(H(g, 0), H(g, 1599), 0);
  PXD::MainLoop::Logic::Open();
  {
    // The service is not handed a finder, yet its tick drives finder_. It lives in a block of its
    // own so that it is gone before the second tick and before Logic::Close.
    TULM::Framework::Navigation::PathFinderService service;
    const unsigned before = s->GetTicks();
    PXD::SendMsg(PXD::iMsgRunningTick);
    EXPECT_EQ(s->GetTicks(), before + 1000u);
  }
  // Gone with its service: the tick no longer reaches the path finder.
  const unsigned after = s->GetTicks();
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(s->GetTicks(), after);
  PXD::MainLoop::Logic::Close();
  finder_->ReleaseSearch(s);
}

TEST_F(PathFinderTest, BlockersMarkTheirNodesAndUnmarkThemWhenDeleted) {
  GraphDesc d = Grid(10, 10);
  d.rtree = true;
  LoadedGraph& g = Load(d);
  DynamicBlocker* b = finder_->CreateDynamicBlocker();
  ASSERT_TRUE(finder_->AddDynamicBlocker(b));
  b->m_fRadius = 1.2f;
  b->SetPosition(ZwV3d{4, 0, 4});
  b->ObstructNodes(1.0f);
  // Lists the blocked nodes in index order, read from the graph's flags and not from the blocker's
  // own records.
  auto blocked = [&] {
    std::vector<unsigned> out;
    for (unsigned i = 0; i < g->GetNodeCount(); ++i)
      if ((g->GetNodeFlags(g->GetNode(i)) & GF::kNodeBlocked) != 0) out.push_back(i);
    return out;
  };
  // A radius of 1.2 around node 44 takes in its four neighbours at distance 1 but not the diagonal
  // ones at about 1.41.
  EXPECT_EQ(blocked(), (std::vector<unsigned>{34, 43, 44, 45, 54}));
  b->SetPosition(ZwV3d{0, 0, 0});
  b->ObstructNodes(1.0f);
  // The marks around node 44 are gone: obstructing again after a move first clears the old nodes.
  // At the corner, only two neighbours exist.
  EXPECT_EQ(blocked(), (std::vector<unsigned>{0, 1, 10}));
  ASSERT_TRUE(finder_->DeleteDynamicBlocker(b));
  EXPECT_TRUE(blocked().empty());
  EXPECT_EQ(finder_->GetBlockerCount(), 0u);
  // A blocker that outlives its graph lets go quietly.
  DynamicBlocker* late = finder_->CreateDynamicBlocker();
  finder_->AddDynamicBlocker(late);
  late->m_fRadius = 1.0f;
  late->SetPosition(ZwV3d{5, 0, 5});
  late->ObstructNodes(1.0f);
  Unload(g);
  finder_->DeleteDynamicBlocker(late);
}

TEST_F(PathFinderTest, CheckBlockersCases) {
  DynamicBlocker* b = finder_->CreateDynamicBlocker();
  finder_->AddDynamicBlocker(b);
  b->m_fRadius = 1.0f;
  b->SetPosition(ZwV3d{0, 0, 0});
  const PathfindingOptions options;
  struct Case {
    // Plane coordinates: the second component is the world's z, and the height is passed
    // separately.
    ZwV2d a, b;
    float height;
    bool hits;
  };
  const Case cases[] = {
      {{-3, 0}, {3, 0}, 0.0f, true},      // straight through
      {{-3, 0.5f}, {3, 0.5f}, 0.0f, true},
      {{-3, 1.5f}, {3, 1.5f}, 0.0f, false},  // passes beside
      {{2, -3}, {2, 3}, 0.0f, false},     // both ends beyond x + r
      {{0.2f, 0.2f}, {5, 5}, 0.0f, true},  // starts inside
      {{-3, 0}, {3, 0}, 2.5f, false},     // another height
      {{-3, 0}, {3, 0}, 1.9f, true},
      {{-3, 0}, {-1.5f, 0}, 0.0f, false},  // stops short
  };
  for (const Case& c : cases)
    EXPECT_EQ(finder_->CheckBlockers(c.a, c.b, nullptr, &options, c.height) == b, c.hits)
        << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
  // The third argument names a blocker to leave out, so the line that hit b a moment ago is now
  // free.
  EXPECT_EQ(finder_->CheckBlockers(ZwV2d{-3, 0}, ZwV2d{3, 0}, b, &options, 0.0f), nullptr);
  PathfindingOptions near;
  // The centre is 3 away from the start, beyond this limit, so the blocker is not considered.
  near.max_dist = 2.0f;
  EXPECT_EQ(finder_->CheckBlockers(ZwV2d{-3, 0}, ZwV2d{3, 0}, nullptr, &near, 0.0f), nullptr);
  finder_->DeleteDynamicBlocker(b);
}

TEST_F(PathFinderTest, ModEndPointSidesAndDepth) {
  DynamicBlocker* b = finder_->CreateDynamicBlocker();
  finder_->AddDynamicBlocker(b);
  b->m_fRadius = 1.0f;
  b->SetPosition(ZwV3d{0, 0, 0});
  const PathfindingOptions options;
  // ModEndPoint may change the start it is given, so each call below gets a variable of its own.
  ZwV2d start{-5, 0}, end{5, 0};
  const ZwV2d one = finder_->ModEndPoint(start, end, *b, &options, 0, false, false);
  ZwV2d start2{-5, 0};
  // The first of the two flags chooses the side on which the blocker is passed.
  const ZwV2d other = finder_->ModEndPoint(start2, end, *b, &options, 0, true, false);
  // Both waypoints lie 1.3 r from the centre, on opposite sides of the line.
  EXPECT_NEAR(std::sqrt(one.x * one.x + one.y * one.y), 1.3f, 1e-3f);
  EXPECT_NEAR(std::sqrt(other.x * other.x + other.y * other.y), 1.3f, 1e-3f);
  EXPECT_LT(one.y * other.y, 0.0f);
  // A start inside the circle is moved out to 1.42 r, and the waypoint is a sidestep.
  ZwV2d inside{0.5f, 0};
  const ZwV2d side = finder_->ModEndPoint(inside, end, *b, &options, 0, false, false);
  // The start is pushed straight out from the centre: (0.5, 0) becomes (1.42, 0), written back
  // into the caller's variable.
  EXPECT_NEAR(inside.x, 1.42f, 1e-4f);
  EXPECT_NEAR(side.x, 1.42f, 1e-4f);
  EXPECT_NEAR(side.y, -1.42f, 1e-4f);
  // An end inside the blocker, on the near side, is kept when allowed.
  ZwV2d s3{-5, 0}, e3{-0.5f, 0};
  // The last flag allows this: the end is 0.5 from the centre, inside the radius of 1, but on the
  // side the start comes from.
  const ZwV2d kept = finder_->ModEndPoint(s3, e3, *b, &options, 0, false, true);
  EXPECT_EQ(kept.x, -0.5f);
  // A second blocker on the way to the waypoint moves it again, except at depth 5.
  DynamicBlocker* c = finder_->CreateDynamicBlocker();
  finder_->AddDynamicBlocker(c);
  c->m_fRadius = 0.5f;
  // Sets the second blocker four fifths of the way from the start (-5, 0) to the first waypoint:
  // 0.8 * one.x + 0.2 * -5, with the plane's y stored as the world's z.
  c->SetPosition(ZwV3d{one.x * 0.8f - 5.0f * 0.2f, 0, one.y * 0.8f});
  ZwV2d s4{-5, 0};
  const ZwV2d moved = finder_->ModEndPoint(s4, end, *b, &options, 0, false, false);
  ZwV2d s5{-5, 0};
  const ZwV2d deep = finder_->ModEndPoint(s5, end, *b, &options, 5, false, false);
  EXPECT_FALSE(moved.x == one.x && moved.y == one.y);
  // At depth 5 other blockers are no longer looked for, which bounds the recursion; the waypoint
  // is exactly the one found before the second blocker existed.
  EXPECT_EQ(deep.x, one.x);
  EXPECT_EQ(deep.y, one.y);
  finder_->DeleteDynamicBlocker(c);
  finder_->DeleteDynamicBlocker(b);
}

}  // namespace
}  // namespace navtest

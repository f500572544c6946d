// Graph clients: moving along segments with the overshoot carried, dead
// ends, seeking and fleeing, ties, corner turns from an initial facing,
// following a path, losing the graph, and detours around blockers in the
// lane and off the graph.
#include "navigation/graph_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "engine/core/engine_fixture.h"
#include "engine/core/random.h"
#include "graph_fixture.h"

namespace navtest {
namespace {

using TULM::Framework::Navigation::DynamicBlocker;
using TULM::Framework::Navigation::GraphClient;
using TULM::Framework::Navigation::NodeHandle;
using TULM::Framework::Navigation::PathFinder;
using TULM::Framework::Navigation::PathfindingOptions;

// Fixture for the graph client tests. It runs a live engine next to the base fixture's graphs, and
// a path finder that supplies the searches, paths and blockers. The ASSERTs in SetUp return early
// on failure. The test body is then skipped but TearDown still runs, so it has to cope with a null
// finder_.
class GraphClientTest : public GraphsFixture {
 protected:
  void SetUp() override {
    GraphsFixture::SetUp();
    // The engine is shut down before the counters are reset, so that no blocks of a running engine
    // are outstanding when counting starts again.
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    ASSERT_EQ(1, ZpRandomPluginAttach());
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    finder_ = std::make_unique<PathFinder>(nullptr, 10, 10, 10, 1000, 50);
    // The counter is static because Count is passed as a plain function without user data. It
    // would keep its value from one test to the next unless cleared here.
    transitions_ = 0;
  }
  void TearDown() override {
    // Teardown goes in reverse: the finder goes while the engine and the graphs still exist, then
    // the engine, then the device it runs on, and the graphs last.
    finder_.reset();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
    GraphsFixture::TearDown();
  }
  static NodeHandle H(LoadedGraph& g, unsigned i) { return NodeHandle(*g, g->GetNode(i)); }
  // Nodes 0..n-1 along x, `step` apart, linked both ways.
  static GraphDesc Line(unsigned n, float step = 1.0f, float radius = 1.0f) {
    GraphDesc d;
    for (unsigned i = 0; i < n; ++i) d.nodes.push_back(At(static_cast<float>(i) * step, 0, 0, radius));
    // Written as i + 1 < n because n - 1 would wrap for an unsigned n of 0. An empty or
    // single-node line gets no links.
    for (unsigned i = 0; i + 1 < n; ++i) Link(d, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1));
    return d;
  }
  // A centre node 0 with west 1, north 2, east 3 and south 4, 5 m away.
  static GraphDesc Star() {
    GraphDesc d;
    d.nodes = {At(0, 0, 0), At(-5, 0, 0), At(0, 0, 5), At(5, 0, 0), At(0, 0, -5)};
    // The outer nodes are linked to the centre and not to each other, so a client arriving at node
    // 0 from one of them has the other three to choose from.
    for (std::uint16_t i = 1; i <= 4; ++i) Link(d, 0, i);
    return d;
  }
  static void Count(GraphClient&, const NodeHandle&, const NodeHandle&, const NodeHandle&, const NodeHandle&) {
    ++transitions_;
  }
  // Scores each candidate the same, which leaves the choice entirely to the client's tie-breaking.
  static int Constant(const GraphClient&, const NodeHandle&, const NodeHandle&) { return 10; }
  // A trace result of false means that nothing is in the way; true means that the sight line is
  // blocked.
  static bool Clear(const GraphClient&, float (&)[4], float (&)[4]) { return false; }

  ZwMemoryFunctions memory_{};
  int displayId_ = 0;
  std::unique_ptr<PathFinder> finder_;
  static inline int transitions_ = 0;
};

TEST_F(GraphClientTest, SpeedZeroAndOvershootAcrossShortSegments) {
  LoadedGraph& g = Load(Line(6));
  GraphClient c;
  // Assigns the whole flag word, so flags set by the constructor are dropped as well. Without
  // smooth turns the client stays on the straight segments and x can be compared with the distance
  // travelled.
  c.m_Flags = GraphClient::kFlagNoSmoothTurn;
  c.m_NodeTransitionCallback = &Count;
  // Without a start position the client stands on node 0 itself and already heads for node 1. This
  // placement counts as the first transition.
  c.SetPositionToNode(H(g, 0), nullptr, nullptr, true, nullptr);
  EXPECT_EQ(c.GetNode(GraphClient::NEXT_NODE), H(g, 1));
  EXPECT_EQ(transitions_, 1);
  EXPECT_EQ(c.UpdatePosition(1.0f, nullptr, false, false, nullptr), GraphClient::STATUS__NOT_MOVED);
  ZwV3d p;
  c.GetPosition(p);
  EXPECT_EQ(p.x, 0.0f);
  c.m_Speed = 10.0f;
  // 10 m/s for 0.35 s is 3.5 m: three whole segments of 1 m and half of the fourth in a single
  // update. Passing nodes 1, 2 and 3 adds three transitions to the one from the placement, which
  // makes 4.
  EXPECT_EQ(c.UpdatePosition(0.35f, nullptr, false, false, nullptr), GraphClient::STATUS__MOVED);
  c.GetPosition(p);
  EXPECT_NEAR(p.x, 3.5f, 1e-5f);
  EXPECT_EQ(c.GetNode(GraphClient::PREVIOUS_NODE), H(g, 3));
  EXPECT_EQ(c.GetNode(GraphClient::NEXT_NODE), H(g, 4));
  EXPECT_EQ(transitions_, 4);
  // The dead end: reported once, stopped, speed 0.
  EXPECT_EQ(c.UpdatePosition(1.0f, nullptr, false, false, nullptr), GraphClient::STATUS__HIT_DEAD_END);
  // The step asked for 10 m with only 1.5 m left to node 5. The rest of the overshoot is dropped,
  // and a caller that wants to move on has to set the speed again.
  EXPECT_EQ(c.m_Speed, 0.0f);
  EXPECT_NE(c.m_Flags & GraphClient::kFlagStopped, 0u);
  EXPECT_EQ(c.UpdatePosition(1.0f, nullptr, false, false, nullptr), GraphClient::STATUS__NOT_MOVED);
}

TEST_F(GraphClientTest, SeeksTheBestAlignedAndFleesTheWorst) {
  LoadedGraph& g = Load(Star());
  const float east[4] = {50, 0, 0, 1};
  for (bool flee : {false, true}) {
    for (int trial = 0; trial < 6; ++trial) {
      GraphClient c;
      c.SetTargetPosition(east);
      if (flee) c.m_Flags |= GraphClient::kFlagFlee;
      const NodeHandle west = H(g, 1);
      ZwV3d start{-5, 0, 0};
      // The client starts on the west node and walks to the centre. Passing west as the node it
      // came from keeps that node out of the choice of the next one.
      c.SetPositionToNode(H(g, 0), &start, nullptr, false, &west);
      c.m_Speed = 1.0f;
      ASSERT_EQ(c.UpdatePosition(0.5f, nullptr, false, false, nullptr), GraphClient::STATUS__MOVED);
      // Seen from the centre, east points straight at the target, north and south are at right
      // angles to it, and west points away.
      const NodeHandle& future = c.GetNode(GraphClient::FUTURE_NODE);
      if (flee) {
        // West would be the worst aligned, but the client came from there. North and south then
        // tie for the worst, so either may come up; the repeated trials cover both outcomes.
        EXPECT_TRUE(future == H(g, 2) || future == H(g, 4));
      } else {
        EXPECT_EQ(future, H(g, 3));
      }
    }
  }
}

TEST_F(GraphClientTest, EqualScoresPickEitherCandidate) {
  LoadedGraph& g = Load(Star());
  std::set<unsigned> picked;
  for (int trial = 0; trial < 40; ++trial) {
    GraphClient c;
    c.m_NodeEvalCallback = &Constant;
    const NodeHandle west = H(g, 1);
    ZwV3d start{-5, 0, 0};
    c.SetPositionToNode(H(g, 0), &start, nullptr, false, &west);
    c.m_Speed = 1.0f;
    c.UpdatePosition(0.5f, nullptr, false, false, nullptr);
    picked.insert(g->GetNodeIndex(*c.GetNode(GraphClient::FUTURE_NODE).m_pNode));
  }
  // One trial can't show a random choice, so the picks of 40 are collected. Nodes 2, 3 and 4 are
  // the candidates; asking for two different ones is enough to rule out a fixed winner.
  EXPECT_GE(picked.size(), 2u);
  EXPECT_EQ(picked.count(1), 0u);  // never back to where it came from
}

TEST_F(GraphClientTest, InitialFacingTurnsWithinHalfTheSegment) {
  GraphDesc d;
  d.nodes = {At(0, 0, 0), At(0, 0, 10), At(0, 0, 20)};
  Link(d, 0, 1);
  Link(d, 1, 2);
  LoadedGraph& g = Load(d);
  GraphClient c;
  ZwV3d start{0, 0, 0};
  // 60 degrees off: the yaw starts at the facing and blends to the segment.
  ZwV3d facing{std::sin(1.0471976f), 0, std::cos(1.0471976f)};
  // With the fourth argument false the client walks from the start position to node 1 instead of
  // standing on it, so the segment is 10 m long. Yaw is measured from +z towards +x, hence the
  // sine in x and the cosine in z.
  c.SetPositionToNode(H(g, 1), &start, &facing, false, nullptr);
  EXPECT_EQ(c.m_TurnStatus, GraphClient::TURN_STATUS__FINISHING_TURN);
  EXPECT_NEAR(c.m_CurrentYaw, 1.0471976f, 1e-5f);
  EXPECT_NEAR(c.m_HalfTurnDistance, 5.0f, 1e-5f);
  c.m_Speed = 1.0f;
  // 2.5 m of the 5 m turn are done, so half of the 60 degrees is left: 30 degrees, or 0.5236 rad.
  c.UpdatePosition(2.5f, nullptr, false, false, nullptr);
  EXPECT_NEAR(c.m_CurrentYaw, 0.5235988f, 1e-4f);  // half way through the turn
  // Brings the total to 5.1 m, slightly past the 5 m where the turn ends, so rounding can't leave
  // a remainder of it.
  c.UpdatePosition(2.6f, nullptr, false, false, nullptr);
  EXPECT_NEAR(c.m_CurrentYaw, 0.0f, 1e-5f);  // facing along the segment
  EXPECT_EQ(c.m_TurnStatus, GraphClient::TURN_STATUS__NOT_TURNING);
  // Facing almost backwards: the turn is over by half the segment too.
  GraphClient back;
  // 3.1 rad is just short of pi, so the shorter way round is still well defined. At exactly pi
  // either direction would be equally short.
  ZwV3d behind{std::sin(3.1f), 0, std::cos(3.1f)};
  back.SetPositionToNode(H(g, 1), &start, &behind, false, nullptr);
  back.m_Speed = 1.0f;
  back.UpdatePosition(5.1f, nullptr, false, false, nullptr);
  EXPECT_NEAR(back.m_CurrentYaw, 0.0f, 1e-5f);
  EXPECT_EQ(back.m_TurnStatus, GraphClient::TURN_STATUS__NOT_TURNING);
}

TEST_F(GraphClientTest, FollowsAPathToItsEnd) {
  LoadedGraph& g = Load(Grid(4, 4));
  PathFinder::Search* s = finder_->BeginSearch(H(g, 0), H(g, 15), 0);
  while (!s->IsComplete()) finder_->Update(1000);
  PathFinder::Path* path = finder_->GetPath(s);
  ASSERT_NE(path, nullptr);
  GraphClient c;
  c.m_Flags = GraphClient::kFlagNoSmoothTurn;
  c.SetPositionToPath(path, 0, nullptr, nullptr, true);
  // The goal is taken from the last node of the path, the far corner of the grid at x = 3, z = 3.
  EXPECT_EQ(c.m_GoalLocation[0], 3.0f);
  EXPECT_EQ(c.m_GoalLocation[2], 3.0f);
  c.m_Speed = 1.0f;
  // Seeded with the first node, because the loop below appends a node only when the previous node
  // changes.
  std::vector<NodeHandle> visited{c.GetNode(GraphClient::PREVIOUS_NODE)};
  GraphClient::GraphClientMoveStatus status = GraphClient::STATUS__MOVED;
  // The limit of 20 steps keeps a client that never arrives from hanging the test; the status
  // check after the loop tells the two endings apart.
  for (int i = 0; i < 20 && status != GraphClient::STATUS__HIT_DEAD_END; ++i) {
    status = c.UpdatePosition(1.0f, nullptr, false, false, nullptr);
    if (visited.back() != c.GetNode(GraphClient::PREVIOUS_NODE)) visited.push_back(c.GetNode(GraphClient::PREVIOUS_NODE));
  }
  EXPECT_EQ(status, GraphClient::STATUS__HIT_DEAD_END);
  ASSERT_EQ(visited.size(), path->GetNodeCount());
  for (std::uint32_t i = 0; i < path->GetNodeCount(); ++i) EXPECT_EQ(visited[i], path->GetNode(i));
  // The path released under the client: it wanders instead.
  finder_->ReleasePath(path);
  // The client's reference clears itself when the finder releases the path, so the client neither
  // owns the path nor keeps it alive.
  EXPECT_EQ(c.m_pCurrentPath.Get(), nullptr);
  finder_->ReleaseSearch(s);
}

TEST_F(GraphClientTest, GraphUnloadedUnderTheClient) {
  LoadedGraph& g = Load(Line(4));
  GraphClient c;
  c.SetPositionToNode(H(g, 0), nullptr, nullptr, true, nullptr);
  c.m_Speed = 1.0f;
  Unload(g);
  // The client still holds handles into the unloaded graph. It has to notice that on its own,
  // stop, and report a half width of 0 instead of reading the node's radius.
  EXPECT_EQ(c.UpdatePosition(0.5f, nullptr, false, false, nullptr), GraphClient::STATUS__NOT_MOVED);
  EXPECT_NE(c.m_Flags & GraphClient::kFlagStopped, 0u);
  EXPECT_EQ(c.GetHalfWidth(), 0.0f);
}

TEST_F(GraphClientTest, LaneDetourAroundABlocker) {
  // A wide lane: the waypoint beside the blocker is accepted and the client
  // comes back to the lane after it.
  LoadedGraph& wide = Load(Line(3, 20.0f, 5.0f));
  DynamicBlocker* b = finder_->CreateDynamicBlocker();
  finder_->AddDynamicBlocker(b);
  b->m_fRadius = 1.0f;
  // The blocker sits half way along the first 20 m segment. Only 0.2 m off the centre line with a
  // radius of 1 m, it covers the line the client walks on.
  b->SetPosition(ZwV3d{10, 0, 0.2f});
  GraphClient c;
  c.m_Flags = GraphClient::kFlagNoSmoothTurn;
  c.SetPositionToNode(H(wide, 0), nullptr, nullptr, true, nullptr);
  c.m_Speed = 1.0f;
  ASSERT_EQ(c.UpdatePosition(0.5f, nullptr, true, false, nullptr), GraphClient::STATUS__MOVED);
  EXPECT_TRUE(c.m_bAvoidingBlocker);
  EXPECT_EQ(c.m_pBlocker.Get(), b);
  // The lane runs along z = 0, so any other z means that the next position is a waypoint beside
  // the blocker.
  EXPECT_NE(c.m_NextPos[2], 0.0f);
  // The blocker goes while the client avoids it: the detour runs to its
  // waypoint and the client returns to the lane.
  finder_->DeleteDynamicBlocker(b);
  EXPECT_EQ(c.m_pBlocker.Get(), nullptr);
  // 60 steps of 0.5 m allow 30 m, more than the whole segment, so the limit is reached only if the
  // detour doesn't end.
  for (int i = 0; i < 60 && c.m_bAvoidingBlocker; ++i) c.UpdatePosition(0.5f, nullptr, true, false, nullptr);
  EXPECT_FALSE(c.m_bAvoidingBlocker);
  for (int i = 0; i < 60 && c.GetNode(GraphClient::PREVIOUS_NODE) != H(wide, 1); ++i)
    c.UpdatePosition(0.5f, nullptr, true, false, nullptr);
  EXPECT_EQ(c.GetNode(GraphClient::PREVIOUS_NODE), H(wide, 1));
  c.UpdatePosition(0.5f, nullptr, true, false, nullptr);
  ZwV3d p;
  c.GetPosition(p);
  EXPECT_NEAR(p.z, 0.0f, 1e-4f);

  // A narrow lane: both sides leave it, so the client asks for a new path.
  LoadedGraph& narrow = Load(Line(3, 20.0f, 0.1f));
  DynamicBlocker* n = finder_->CreateDynamicBlocker();
  finder_->AddDynamicBlocker(n);
  // Getting past takes more than 1 m sideways, while this lane leaves 0.1 m on either side.
  n->m_fRadius = 1.0f;
  n->SetPosition(ZwV3d{10, 0, 0});
  GraphClient d;
  d.SetPositionToNode(H(narrow, 0), nullptr, nullptr, true, nullptr);
  d.m_Speed = 1.0f;
  // The side is saved and compared, not assumed. A failed detour flips it, so that the next
  // attempt begins on the other side.
  const std::uint32_t side = d.m_Flags & GraphClient::kFlagDetourSide;
  EXPECT_EQ(d.UpdatePosition(0.5f, nullptr, true, false, nullptr), GraphClient::STATUS__REPATH);
  EXPECT_NE(d.m_Flags & GraphClient::kFlagDetourSide, side);
  finder_->DeleteDynamicBlocker(n);
}

TEST_F(GraphClientTest, OffGraphDetourAroundABlocker) {
  LoadedGraph& g = Load(Line(3, 10.0f, 0.1f));
  DynamicBlocker* b = finder_->CreateDynamicBlocker();
  finder_->AddDynamicBlocker(b);
  b->m_fRadius = 1.0f;
  b->SetPosition(ZwV3d{5, 0, 0.2f});
  GraphClient c;
  c.m_PathingTraceCallback = &Clear;
  c.SetPositionToNode(H(g, 0), nullptr, nullptr, true, nullptr);
  c.m_Speed = 1.0f;
  // The lane is as narrow as the one that forced a new path in the lane test. The fourth argument
  // lets the client leave the graph, where the trace callback decides what is passable.
  ASSERT_EQ(c.UpdatePosition(0.5f, nullptr, true, true, nullptr), GraphClient::STATUS__MOVED);
  EXPECT_TRUE(c.m_bAvoidingBlocker);
  // Blockers are tested in the ground plane, so the second component of the 2D point is z, not y.
  const ZwV2d target{c.m_PathfindingTarget[0], c.m_PathfindingTarget[2]};
  EXPECT_FALSE(b->Contains(target));
  EXPECT_EQ(c.m_NextPos[0], c.m_PathfindingTarget[0]);
  // Nothing leads past a blocker whose sight lines are all blocked.
  GraphClient blind;
  blind.m_PathingTraceCallback = [](const GraphClient&, float (&)[4], float (&)[4]) { return true; };
  blind.SetPositionToNode(H(g, 0), nullptr, nullptr, true, nullptr);
  blind.m_Speed = 1.0f;
  EXPECT_EQ(blind.UpdatePosition(0.5f, nullptr, true, true, nullptr), GraphClient::STATUS__REPATH);
  finder_->DeleteDynamicBlocker(b);
}

TEST_F(GraphClientTest, StartingNodeAndHalfWidth) {
  GraphDesc d = Line(3, 4.0f);
  d.nodes[1].radius = 3.0f;
  d.nodes.push_back(At(0.5f, 0, 0));  // nearest to the origin, but leads nowhere
  LoadedGraph& g = Load(d);
  GraphClient c;
  NodeHandle h;
  // From x = 0.4 the unlinked node is 0.1 m away and node 0 is 0.4 m away. The nearer one is
  // passed over because a client could not go on from it.
  EXPECT_TRUE(c.FindNearestStartingNode(ZwV3d{0.4f, 0, 0}, g.Get(), h, nullptr));
  EXPECT_EQ(h, H(g, 0));
  auto notFirst = [](const GraphClient&, const NodeHandle& n, float&) { return n.GetGraph()->GetNodeIndex(*n.m_pNode) != 0; };
  // With node 0 filtered out, node 1 at 3.6 m wins over node 2 at 7.6 m; the unlinked node is
  // still not taken.
  EXPECT_TRUE(c.FindNearestStartingNode(ZwV3d{0.4f, 0, 0}, g.Get(), h, notFirst));
  EXPECT_EQ(h, H(g, 1));
  EXPECT_FALSE(c.FindNearestStartingNode(ZwV3d{0, 0, 0}, nullptr, h, nullptr));
  // The handle held node 1 from the search before, so a failed search clears its output and leaves
  // no stale node behind.
  EXPECT_FALSE(static_cast<bool>(h));
  TULM::Common::guid128_t none(1, 2, 3, 4);
  GraphClient lost;
  EXPECT_FALSE(lost.SetPosition(&none, nullptr, nullptr, true));
  EXPECT_NE(lost.m_Flags & GraphClient::kFlagStopped, 0u);

  c.SetPositionToNode(H(g, 0), nullptr, nullptr, true, nullptr);
  EXPECT_EQ(c.GetHalfWidth(), 1.0f);
  c.m_Speed = 1.0f;
  c.UpdatePosition(2.0f, nullptr, false, false, nullptr);  // half way to the node of radius 3
  // The half width is interpolated between the radii of the segment's two nodes: 2 m into 4 m
  // gives 1 + (3 - 1) * 0.5 = 2.
  EXPECT_NEAR(c.GetHalfWidth(), 2.0f, 1e-5f);
}

}  // namespace
}  // namespace navtest

// The nearest-node visitors over graphs built by the graph writer: the
// sphere's 32 nearest, the ring without flagged nodes, the reach budget of
// five, the node in front of an entity and the nearest node.
#include "modules/npc/can_reach_node_visitor.h"

#include <gtest/gtest.h>

#include "../../navigation/graph_fixture.h"
#include "npc_world_support.h"
#include "physics/character_proxy.h"

namespace {

using navtest::At;
using navtest::LoadedGraph;
using quillmoor::writers::GraphDesc;
using TULM::Framework::Navigation::CanReachNodeVisitor;
using TULM::Framework::Navigation::EuclideanForwardNodeVisitor;
using TULM::Framework::Navigation::EuclideanNodeVisitor;
using TULM::Framework::Navigation::Graph;
using TULM::Framework::Navigation::NodesBeyondSphereButWithinRangeVisitor;
using TULM::Framework::Navigation::NodesWithinSphereVisitor;

// Nodes along +x at the given places.
GraphDesc Line(const std::vector<float>& xs, const std::vector<std::uint16_t>& flags = {}) {
  GraphDesc d;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    d.nodes.push_back(At(xs[i], 0.0f, 0.0f));
    // Flags may be shorter than xs. Nodes past its end keep the flags that At gave them, so most
    // callers can leave the second argument out.
    if (i < flags.size()) d.nodes.back().flags = flags[i];
  }
  return d;
}

// A handle without a position answers -1, so an empty slot fails the comparison with the expected
// place instead of reading through null.
float X(const Graph::NodeHandle& h) { return h.GetPosition() != nullptr ? h.GetPosition()->x : -1.0f; }

TEST(NodeVisitors, TheSphereHoldsThe32NearestAndStops) {
  std::vector<float> xs;
  // The farthest node goes in first, from 19.5 m down to 0, so a nearest-first result cannot come
  // from the order of the nodes in the graph. The 32nd nearest is number 31, at 31 * 0.5 = 15.5 m.
  for (int i = 39; i >= 0; --i) xs.push_back(static_cast<float>(i) * 0.5f);
  LoadedGraph graph(Line(xs));
  // The radius is passed squared. All 40 nodes lie within 30 m, so only the full array can end
  // this search.
  NodesWithinSphereVisitor sphere(30.0f * 30.0f);
  EXPECT_TRUE(graph->VisitNearestNodes(ZwV3d{0, 0, 0}, sphere, 1000.0f)) << "the search stops at 32";
  ASSERT_EQ(sphere.m_numNodes, 32u);
  EXPECT_FLOAT_EQ(X(sphere.m_nodes[0]), 0.0f);
  EXPECT_FLOAT_EQ(X(sphere.m_nodes[31]), 15.5f) << "the 32 nearest";
  // The limit is 4 and the node at 2 m has a squared distance of exactly 4, so it is left out.
  NodesWithinSphereVisitor small(2.0f * 2.0f);
  graph->VisitNearestNodes(ZwV3d{0, 0, 0}, small, 1000.0f);
  EXPECT_EQ(small.m_numNodes, 4u) << "0, 0.5, 1 and 1.5 m: strictly inside";
}

TEST(NodeVisitors, TheRingNeverTakesAFlaggedNodeAndStopsNearTheStart) {
  LoadedGraph graph(Line({0.5f, 3.0f, 4.0f, 5.0f, 6.0f, 12.0f}, {0, 0x8000, 0, 0, 0, 0}));
  // Both limits are squared: 0.5 m gives 0.25, below 1, and 12 m gives 144, above 100. The node at
  // 3 m is in range but carries 0x8000. The last argument of -1 can never be reached by a
  // distance, so the search runs to its end and returns false.
  NodesBeyondSphereButWithinRangeVisitor ring(1.0f, 100.0f, ZwV3d{0, 0, 0}, -1.0f);
  EXPECT_FALSE(graph->VisitNearestNodes(ZwV3d{0, 0, 0}, ring, 1000.0f));
  ASSERT_EQ(ring.m_numNodes, 3u) << "inside, flagged and too far nodes are left";
  EXPECT_FLOAT_EQ(X(ring.m_nodes[0]), 4.0f);
  EXPECT_FLOAT_EQ(X(ring.m_nodes[2]), 6.0f);
  // With the start at x = 5, the node at 4 is a metre off and the search goes on. The node at 5 is
  // taken first and then ends it, so 6 is never added.
  NodesBeyondSphereButWithinRangeVisitor early(1.0f, 100.0f, ZwV3d{5, 0, 0}, 0.01f);
  EXPECT_TRUE(graph->VisitNearestNodes(ZwV3d{0, 0, 0}, early, 1000.0f));
  ASSERT_EQ(early.m_numNodes, 2u) << "stops right after the node at the start position";
  EXPECT_FLOAT_EQ(X(early.m_nodes[1]), 5.0f);
}

TEST(NodeVisitors, FiveUnreachableNodesEndTheReachSearchEmpty) {
  // Six nodes within 15 m: a proxy that reaches nothing tests five and stops.
  LoadedGraph graph(Line({1, 2, 3, 4, 5, 6, 20}));
  TULM::Havok::CharacterProxy proxy;
  CanReachNodeVisitor visitor(&proxy);
  EXPECT_TRUE(graph->VisitNearestNodes(ZwV3d{0, 0, 0}, visitor, 1000.0f));
  EXPECT_EQ(visitor.m_numTests, 5u);
  EXPECT_FALSE(visitor.GetNearestNode());
  // Nodes 15 m or farther are skipped without a test.
  LoadedGraph far(Line({15.0f, 16.0f}));
  CanReachNodeVisitor again(&proxy);
  EXPECT_FALSE(far->VisitNearestNodes(ZwV3d{0, 0, 0}, again, 1000.0f));
  EXPECT_EQ(again.m_numTests, 0u);
  // Without a proxy no node can be accepted, even though the graph has six within range.
  CanReachNodeVisitor none(nullptr);
  graph->VisitNearestNodes(ZwV3d{0, 0, 0}, none, 1000.0f);
  EXPECT_FALSE(none.GetNearestNode());
}

TEST(NodeVisitors, TheNearestNodeIsTheFirstOffered) {
  LoadedGraph graph(Line({7.0f, -3.0f, 2.0f}));
  EuclideanNodeVisitor nearest;
  EXPECT_TRUE(graph->VisitNearestNodes(ZwV3d{0, 0, 0}, nearest, 1000.0f));
  EXPECT_FLOAT_EQ(X(nearest.GetNearestNode()), 2.0f);
}

class ForwardVisitor : public npctest::NPCWorld {};

TEST_F(ForwardVisitor, OnlyANodeInFrontOfTheEntityIsTaken) {
  // The NPC stands at the origin facing +z (its at axis).
  TULM::Modules::NPC* npc = MakeNPC(ZwV3d{0, 0, 0});
  GraphDesc behind;
  behind.nodes = {At(0, 0, -1), At(1, 0, -2), At(-2, 0, -0.5f)};
  LoadedGraph away(behind);
  EuclideanForwardNodeVisitor facingAway(npc);
  EXPECT_FALSE(away->VisitNearestNodes(ZwV3d{0, 0, 0}, facingAway, 1000.0f));
  EXPECT_FALSE(facingAway.GetNearestNode()) << "every node is behind it";
  // This node is farther away than the three behind, so finding it proves that nearer ones were
  // passed over. The one at 9 m checks that the search then stops.
  behind.nodes.push_back(At(0, 0, 6));
  behind.nodes.push_back(At(0, 0, 9));
  LoadedGraph some(behind);
  EuclideanForwardNodeVisitor facing(npc);
  EXPECT_TRUE(some->VisitNearestNodes(ZwV3d{0, 0, 0}, facing, 1000.0f));
  ASSERT_TRUE(facing.GetNearestNode());
  EXPECT_FLOAT_EQ(facing.GetNearestNode().GetPosition()->z, 6.0f) << "the nearest in front";
  EuclideanForwardNodeVisitor nobody(nullptr);
  EXPECT_FALSE(some->VisitNearestNodes(ZwV3d{0, 0, 0}, nobody, 1000.0f));
}

}  // namespace

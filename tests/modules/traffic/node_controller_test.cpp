// Node controllers on a writer-made graph: the 1.5 m search (3D reach, flat
// test), closing a node, its spawn flags or its nearest connection by
// message, putting back what the first application found, and a reloaded
// graph that starts clean.
#include "traffic_test_support.h"

namespace traffictest {
namespace {

constexpr std::uint32_t kSpawnFlags = M::NodeController::kNodeSpawnFlagsProperty;
constexpr std::uint32_t kNoSpawn = M::NodeController::kConnectionNoSpawnProperty;

class NodeControllers : public TrafficWorld {
 protected:
  // Node 0 at the origin (spawn flags `spawn`, node flags `flags`), node 1 at
  // (10, 0, 0) and node 2 at (0, 0, 10); connections 0-1 and 0-2 both ways,
  // 0 to 1 carrying the no-spawn property.
  Graph* Crossing(std::uint32_t spawn = 0x2, std::uint16_t flags = 0) {
    W::GraphDesc d;
    d.propertyInstances.push_back({U32(kSpawnFlags, spawn)});
    d.propertyInstances.push_back({U32(kNoSpawn, 0)});
    d.nodes.push_back(NodeAt(0, 0, 0));
    d.nodes[0].flags = flags;
    d.nodes.push_back(NodeAt(10, 0));
    d.nodes.push_back(NodeAt(0, 10));
    d.connections.push_back({0, 1, {}, 0, 1});
    d.connections.push_back({0, 2, {}, 0, 0xFFFF});
    d.connections.push_back({1, 0, {}, 0, 0xFFFF});
    d.connections.push_back({2, 0, {}, 0, 0xFFFF});
    return Load(d);
  }
  std::uint32_t Word(const Graph* g, std::uint16_t instance, std::uint32_t id) {
    Graph::Property p;
    unsigned v = 0xFFFFFFFF;
    EXPECT_TRUE(g->GetPropertyByInstanceIndex(instance, id, p));
    EXPECT_TRUE(p.GetUInt32(v));
    return v;
  }
  std::uint32_t NodeSpawn(const Graph* g) { return Word(g, g->GetNode(0).m_iPropertyInstance, kSpawnFlags); }
  const Graph::Connection& Road(const Graph* g, unsigned to) {
    const Graph::Node& n = g->GetNode(0);
    for (unsigned i = 0; i < n.m_nConnection; ++i)
      if (g->GetNodeConnection(n, i).m_iDestinationNode == to) return g->GetNodeConnection(n, i);
    return g->GetNodeConnection(n, 0);
  }
};

TEST_F(NodeControllers, TheSearchReachesOnePointFiveMetresInThreeDimensionsAndTestsFlat) {
  Graph* g = Crossing();
  M::NodeController* beside = Controller(1.4f, 0.0f, 0.0f, M::NodeController::kFlagClosed);
  EXPECT_NE(beside->m_flags & M::NodeController::kFlagFound, 0u);
  EXPECT_EQ(g->GetNodeFlags(g->GetNode(0)), M::NodeController::kNodeClosed) << "closed for graph following";
  Destroy(beside);
  EXPECT_EQ(g->GetNodeFlags(g->GetNode(0)), 0) << "put back";

  // 1.0 beside and 1.2 above: 1.56 away, beyond the search's reach.
  M::NodeController* above = Controller(1.0f, 1.2f, 0.0f, M::NodeController::kFlagClosed);
  EXPECT_EQ(above->m_flags & M::NodeController::kFlagFound, 0u);
  EXPECT_EQ(g->GetNodeFlags(g->GetNode(0)), 0);
  above->SetNodeState(false);
  EXPECT_EQ(above->m_flags & M::NodeController::kFlagFound, 0u) << "every call searches again";
}

TEST_F(NodeControllers, MessagesSwitchTheFlagsAndDestructionRestoresWhatTheFirstApplicationFound) {
  Graph* g = Crossing(0x2, 0);
  // Spawn flags and the node's own flag, starting open: the first
  // application clears spawn bit 0x2, which was set.
  M::NodeController* c = Controller(0.5f, 0.0f, 0.5f, M::NodeController::kFlagSpawnAndNode | M::NodeController::kFlagNotCandidate);
  EXPECT_EQ(NodeSpawn(g), 0u);
  PXD::CEventId close, open;
  PXD::CEventHandler::RegisterMsg(close, "iMsgTrafficTestClose");
  PXD::CEventHandler::RegisterMsg(open, "iMsgTrafficTestOpen");
  PXD::SendMsg(close);
  EXPECT_EQ(NodeSpawn(g), 0xAu) << "no spawning, no candidate";
  EXPECT_EQ(g->GetNodeFlags(g->GetNode(0)), M::NodeController::kNodeClosed);
  PXD::SendMsg(open);
  EXPECT_EQ(NodeSpawn(g), 0u);
  EXPECT_EQ(g->GetNodeFlags(g->GetNode(0)), 0);
  PXD::SendMsg(close);
  Destroy(c);
  EXPECT_EQ(NodeSpawn(g), 0x2u) << "the values of the first application, not of the last message";
  EXPECT_EQ(g->GetNodeFlags(g->GetNode(0)), 0);
  PXD::SendMsg(close);
  EXPECT_EQ(NodeSpawn(g), 0x2u) << "its messages went with it";
  PXD::CEventHandler::UnRegisterMsg(close);
  PXD::CEventHandler::UnRegisterMsg(open);

  // Destroyed before its first application: nothing is put back.
  M::NodeController* early = Controller(0.5f, 0.0f, 0.5f, M::NodeController::kFlagSpawnProperty, false);
  Graph::Property p;
  ASSERT_TRUE(g->GetPropertyByInstanceIndex(g->GetNode(0).m_iPropertyInstance, kSpawnFlags, p));
  unsigned v = 0x8;
  p.SetUInt32(v);
  Destroy(early);
  EXPECT_EQ(NodeSpawn(g), 0x8u);

  // The state bits are the controller's own: a packet that sets "saved" and
  // "found" restores nothing when the controller goes.
  M::NodeController* forged = Controller(
      0.5f, 0.0f, 0.5f,
      M::NodeController::kFlagSpawnProperty | M::NodeController::kFlagSaved | M::NodeController::kFlagFound, false);
  EXPECT_EQ(forged->m_flags, M::NodeController::kFlagSpawnProperty);
  Destroy(forged);
  EXPECT_EQ(NodeSpawn(g), 0x8u);
}

TEST_F(NodeControllers, TheNearestConnectionIsClosedOrKeptFreeOfSpawnsAndAReloadedGraphStartsClean) {
  Graph* g = Crossing();
  // Beside the road to node 2 (x 0.5, z 5): its graph flag.
  M::NodeController* road = Controller(0.5f, 0.0f, 1.0f, M::NodeController::kFlagConnection | M::NodeController::kFlagClosed);
  EXPECT_EQ(g->GetConnectionFlags(Road(g, 2)), M::NodeController::kConnectionClosed);
  EXPECT_EQ(g->GetConnectionFlags(Road(g, 1)), 0);
  // Beside the road to node 1: its no-spawn property.
  M::NodeController* spawns = Controller(1.0f, 0.0f, 0.4f,
                                         M::NodeController::kFlagConnection | M::NodeController::kFlagSpawnProperty |
                                             M::NodeController::kFlagClosed);
  EXPECT_EQ(Word(g, Road(g, 1).m_iPropertyInstance, kNoSpawn), 1u);
  EXPECT_EQ(g->GetConnectionFlags(Road(g, 1)), 0) << "the property only";
  // The road to node 2 has no such property: nothing is written or saved.
  M::NodeController* bare = Controller(0.4f, 0.0f, 1.0f,
                                       M::NodeController::kFlagConnection | M::NodeController::kFlagSpawnProperty |
                                           M::NodeController::kFlagClosed);
  EXPECT_EQ(bare->m_flags & M::NodeController::kSavedSpawnBit, 0u);
  Destroy(spawns);
  EXPECT_EQ(Word(g, Road(g, 1).m_iPropertyInstance, kNoSpawn), 0u);

  // The file is what it was: a reload starts clean, and the controller of
  // the unloaded graph writes nothing more.
  g = Reload();
  EXPECT_EQ(g->GetConnectionFlags(Road(g, 2)), 0);
  road->SetNodeState(false);
  EXPECT_EQ(g->GetConnectionFlags(Road(g, 2)), 0);
  Destroy(road);
  Destroy(bare);
}

}  // namespace
}  // namespace traffictest

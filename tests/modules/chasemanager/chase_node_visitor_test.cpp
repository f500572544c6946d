// The chase's search for the road connection under its target: the nearest
// connection open to chase cars lined up with the heading, its ends ordered
// along the heading, connections closed to chases and nodes on another level
// passed over, road graphs only for a vehicular search.
#include "modules/chasemanager/chase_node_visitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "framework/core/camera_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "modules/chasemanager/chase_manager.h"
#include "writers/graph_writer.h"
#include "chase_graph_support.h"

namespace {

namespace W = quillmoor::writers;
namespace Nav = TULM::Framework::Navigation;
namespace RG = TULM::Vehicles::RoadGraph;
using TULM::Modules::ChaseNodeVisitor;

using chasetest::LoadGraph;

// A road north from the origin: nodes 0 (0,0,0), 1 (0,0,20), 2 (0,0,40),
// both ways; a branch east from node 1 to node 3 (20,0,20) closed to chases
// and a node 4 right above node 1 joined to node 2.
class ChaseNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    W::GraphDesc d;
    d.guid[0] = 0xC4A5E;
    // Node 4 shares x and z with node 1 and differs only in height, so a search that ignored y
    // could not tell them apart.
    const float pos[5][3] = {{0, 0, 0}, {0, 0, 20}, {0, 0, 40}, {20, 0, 20}, {0, 6, 20}};
    for (const auto& p : pos) {
      W::GraphNodeDesc n;
      std::copy(p, p + 3, n.pos);
      d.nodes.push_back(n);
    }
    W::GraphPropertyValueDesc closed;
    // This becomes property instance 0. A connection refers to it by index, so those carrying 0
    // are closed to chases, while 0xFFFF refers to no instance.
    closed.hashedName = RG::kNotForChase;
    closed.type = 2;
    closed.words[0] = 1;
    d.propertyInstances.push_back({closed});
    // Each triple holds two nodes and a property instance. The loop adds both directions, so four
    // links make eight connections and the branch to node 3 is closed both ways.
    const std::uint16_t links[][3] = {{0, 1, 0xFFFF}, {1, 2, 0xFFFF}, {1, 3, 0}, {4, 2, 0xFFFF}};
    for (const auto& l : links) {
      d.connections.push_back({l[0], l[1], {}, 0, l[2]});
      d.connections.push_back({l[1], l[0], {}, 0, l[2]});
    }
    const std::vector<std::uint8_t> bytes = W::BuildGraph(d);
    ASSERT_FALSE(bytes.empty());
    // The graph is mapped from this block, which therefore has to live as long as the graph and be
    // deleted with the same alignment of 16.
    image = static_cast<std::uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
    std::copy(bytes.begin(), bytes.end(), image);
    graph.reset(Nav::Graph::CreateGraph(image, bytes.size()));
    ASSERT_NE(graph, nullptr);
    SetRoadFlag(true);
  }
  // The graph flag of road graphs, set in the loaded image.
  void SetRoadFlag(bool on) {
    // The header is only handed out as const, but it lies in the writable block allocated by
    // SetUp. Masking first keeps the other graph flags, and the value goes through get and set
    // because the field is a wrapper.
    auto& flags = const_cast<Nav::Graph::Header&>(graph->GetHeader()).m_bmGraphFlags;
    const std::uint16_t rest = flags.get() & ~ChaseNodeVisitor::kRoadGraphFlag;
    flags.set(static_cast<std::uint16_t>(rest | (on ? ChaseNodeVisitor::kRoadGraphFlag : 0)));
  }
  // The graph goes before the bytes it is mapped from. The image is null if SetUp stopped before
  // allocating it.
  void TearDown() override {
    graph.reset();
    if (image != nullptr) ::operator delete(image, std::align_val_t{16});
  }
  const Nav::Graph::Node* N(unsigned i) const { return &graph->GetNode(i); }
  // Resets a fresh visitor for a vehicular search and lets the graph feed it the nodes around the
  // position, up to the squared search limit. The returned copy holds pointers into the fixture's
  // graph, so it must not be used after TearDown.
  ChaseNodeVisitor Search(const ZwV3d& pos, const ZwV3d& heading) {
    ChaseNodeVisitor v;
    v.Reset(pos, heading, true);
    graph->VisitNearestNodes(pos, v, ChaseNodeVisitor::kMaxSearchDistanceSq);
    return v;
  }
  std::uint8_t* image = nullptr;
  std::unique_ptr<Nav::Graph> graph;
};

TEST_F(ChaseNodes, TheConnectionUnderTheTargetHasItsEndsOrderedAlongTheHeading) {
  // closestZ is the target's position projected on the road: from (1, 0, 10) the nearest point is
  // (0, 0, 10). Turning the heading round swaps next and prev but leaves that point alone. In the
  // last case the closed branch is 1 away and the open road 8, yet the road wins, and the slight
  // northward part of the heading makes node 2 the next one.
  const struct {
    const char* what;
    ZwV3d pos;
    ZwV3d heading;
    unsigned next;
    unsigned prev;
    float closestZ;
  } cases[] = {
      {"driving north on the first stretch", {1, 0, 10}, {0, 0, 1}, 1, 0, 10.0f},
      {"driving south on the first stretch", {1, 0, 10}, {0, 0, -1}, 0, 1, 10.0f},
      {"driving north on the second stretch", {-2, 0, 31}, {0, 0, 1}, 2, 1, 31.0f},
      {"heading east beside the closed branch keeps to the open road", {8, 0, 21}, {1, 0, 0.2f}, 2, 1, 21.0f},
  };
  for (const auto& c : cases) {
    const ChaseNodeVisitor v = Search(c.pos, c.heading);
    ASSERT_EQ(v.m_pGraph.Get(), graph.get()) << c.what;
    EXPECT_EQ(v.m_pNextNode, N(c.next)) << c.what;
    EXPECT_EQ(v.m_pPrevNode, N(c.prev)) << c.what;
    EXPECT_FLOAT_EQ(v.m_closestPosOnConn.z, c.closestZ) << c.what;
    EXPECT_FLOAT_EQ(v.m_nextNodePos.z, N(c.next)->GetPos().z) << c.what;
    // A score below the starting one shows that a connection was really accepted.
    EXPECT_LT(v.m_bestDistanceSq, ChaseNodeVisitor::kStartScore) << c.what;
  }
}

TEST_F(ChaseNodes, NodesOnAnotherLevelAndTargetsFarFromTheRoadFindNothing) {
  ChaseNodeVisitor v;
  v.Reset({0, 6, 24}, {0, 0, 1}, true);
  // The nodes are handed over directly, without the graph's own search. A false return lets the
  // visit go on, so a node on another level is skipped without ending the search.
  for (unsigned n : {0u, 1u, 2u}) EXPECT_FALSE(v.VisitNode(*graph, *N(n), {0, 0, 0})) << n;
  EXPECT_EQ(v.m_pGraph.Get(), nullptr) << "nodes 6 below are passed over";
  // Node 1 is at z 20, so it is 220 away from here and past the limit of 200.
  v.Reset({0, 0, 240}, {0, 0, 1}, true);
  EXPECT_TRUE(v.VisitNode(*graph, *N(1), {0, 0, 0})) << "a node 200 or more away ends the visit";
  EXPECT_EQ(v.m_pGraph.Get(), nullptr);
  // Here the whole search runs, with every node more than 600 away. The visitor is fresh, so its
  // next node is still null.
  ChaseNodeVisitor far = Search({500, 0, 500}, {0, 0, 1});
  EXPECT_EQ(far.m_pGraph.Get(), nullptr);
  EXPECT_EQ(far.m_pNextNode, nullptr);
}

TEST_F(ChaseNodes, AResetKeepsTheNodesButForgetsTheGraphAndScore) {
  ChaseNodeVisitor v = Search({1, 0, 10}, {0, 0, 1});
  ASSERT_NE(v.m_pNextNode, nullptr);
  v.Reset({0, 0, 0}, {1, 0, 0}, false);
  EXPECT_EQ(v.m_pGraph.Get(), nullptr);
  EXPECT_EQ(v.m_bestDistanceSq, ChaseNodeVisitor::kStartScore);
  // Node 1 is left over from the search before the reset. The node pointers therefore say nothing
  // about the present search; only m_pGraph tells whether it found a connection.
  EXPECT_EQ(v.m_pNextNode, N(1));
  EXPECT_FALSE(v.m_bVehicular);
}

TEST_F(ChaseNodes, OnlyRoadGraphsServeAVehicularSearch) {
  ChaseNodeVisitor driving;
  driving.Reset({0, 0, 0}, {0, 0, 1}, true);
  ChaseNodeVisitor walking;
  walking.Reset({0, 0, 0}, {0, 0, 1}, false);
  EXPECT_TRUE(driving.IsGraphAcceptable(*graph));
  EXPECT_FALSE(walking.IsGraphAcceptable(*graph));
  // Only the flag changes on the same graph, and both answers turn round, so nothing else about
  // the graph decides them.
  SetRoadFlag(false);
  EXPECT_FALSE(driving.IsGraphAcceptable(*graph));
  EXPECT_TRUE(walking.IsGraphAcceptable(*graph));
  EXPECT_EQ(Search({1, 0, 10}, {0, 0, 1}).m_pGraph.Get(), nullptr) << "a pedestrian graph holds no road";
}

// ---- the route along the road ----

// Nodes 0 to 11 every 20 north from the origin, both ways; at node 2 a side
// street east to node 12 (20, 0, 40) and a connection closed to chases west
// to node 13 (-20, 0, 40); at node 5 a lane at 20 degrees to node 14.
class ChaseRoutes : public ::testing::Test {
 protected:
  // Builds the network and hands the graph straight to the chase manager, so the walks can be
  // tested without a search or a player.
  void SetUp() override {
    W::GraphDesc d;
    d.guid[0] = 0xC4A5F;
    for (int i = 0; i < 12; ++i) d.nodes.push_back(Node(0, 20.0f * i));
    d.nodes.push_back(Node(20, 40));
    d.nodes.push_back(Node(-20, 40));
    // The factors are the sine and cosine of 20 degrees, which puts node 14 exactly 20 from node 5
    // at (0, 0, 100), just off the straight line.
    d.nodes.push_back(Node(20.0f * 0.34202f, 100.0f + 20.0f * 0.93969f));
    W::GraphPropertyValueDesc closed;
    closed.hashedName = RG::kNotForChase;
    closed.type = 2;
    closed.words[0] = 1;
    d.propertyInstances.push_back({closed});
    // Adds both directions with the same property instance. The default 0xFFFF leaves the link
    // open; passing 0 picks the closed instance above.
    const auto link = [&](std::uint16_t a, std::uint16_t b, std::uint16_t inst = 0xFFFF) {
      d.connections.push_back({a, b, {}, 0, inst});
      d.connections.push_back({b, a, {}, 0, inst});
    };
    // Eleven links join the twelve nodes from 0 to 11, so both ends of the street are dead ends.
    for (std::uint16_t i = 0; i + 1 < 12; ++i) link(i, static_cast<std::uint16_t>(i + 1));
    link(2, 12);
    link(2, 13, 0);
    link(5, 14);
    graph = LoadGraph(d, image);
    ASSERT_NE(graph, nullptr);
    chases.m_pGraph = graph.get();
    // The lane at 20 degrees falls within this cutoff and counts as the road going on, while the
    // street at 90 degrees lies beyond it and counts as a side street.
    chases.m_ChaseManeuverTuning.m_frontalSpawnSidestreetDotCutoff = 0.5f;  // 30 degrees
  }
  void TearDown() override {
    // The manager is a member and outlives the graph, so its pointer is cleared before the graph
    // is destroyed.
    chases.m_pGraph = nullptr;
    graph.reset();
    if (image != nullptr) ::operator delete(image, std::align_val_t{16});
  }
  static W::GraphNodeDesc Node(float x, float z) {
    W::GraphNodeDesc n;
    n.pos[0] = x;
    n.pos[2] = z;
    return n;
  }
  const Nav::Graph::Node* N(unsigned i) const { return &graph->GetNode(i); }
  // A front route from node 0 to node 1, walked with side streets.
  std::uint32_t WalkFront(float limit) {
    // The reset empties the cached routes. The walk then needs two entries to begin with, since
    // the step from the first to the second gives its direction.
    chases.ResetCachedNodeInfo();
    chases.m_frontNodeList[0] = N(0);
    chases.m_frontNodeList[1] = N(1);
    // Entry i holds the length of the segment from entry i - 1 to entry i, so entry 0 has none.
    chases.m_frontNodeDistances[1] = 20.0f;
    // The count goes in as the number of seeded entries and comes back as the length of the whole
    // route.
    std::uint32_t count = 2;
    chases.WalkConnectionsAndFillList(count, chases.m_frontNodeList, chases.m_frontSideStreetNodeList,
                                      chases.m_frontNodeDistances, N(1), limit);
    return count;
  }
  std::uint8_t* image = nullptr;
  std::unique_ptr<Nav::Graph> graph;
  TULM::Modules::ChaseManager chases;
};

TEST_F(ChaseRoutes, TheWalkGoesStraightOnAndStopsAtTenEntriesHoweverFarTheLimit) {
  // The street has two more nodes, 10 and 11, so it is the list's size that ends this walk and not
  // the road.
  ASSERT_EQ(WalkFront(1.0e6f), 10u);
  for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(chases.m_frontNodeList[i], N(i)) << i;
  // Starts at 2 because entry 1 was seeded by WalkFront and would prove nothing about the walk.
  for (unsigned i = 2; i < 10; ++i) EXPECT_FLOAT_EQ(chases.m_frontNodeDistances[i], 20.0f) << i;
  // Node 13 also hangs on this junction, but its connection is closed to chases, so only node 12
  // can be taken.
  EXPECT_EQ(chases.m_frontSideStreetNodeList[2], N(12)) << "the open side street at the junction";
  EXPECT_EQ(chases.m_frontSideStreetNodeList[5], nullptr) << "a lane at 20 degrees is no side street";
  EXPECT_EQ(chases.m_frontSideStreetNodeList[1], nullptr) << "a node of two connections has none";
}

TEST_F(ChaseRoutes, ASegmentAsLongAsTheLimitEndsTheWalkAndAGraphlessManagerWalksNothing) {
  // A segment of 20 against a limit of 20 already stops the walk, so only the two seeded entries
  // remain.
  EXPECT_EQ(WalkFront(20.0f), 2u) << "the first segment already reaches the limit";
  // The nine segments add up to 180, far over 20.5, so the limit cannot apply to the sum.
  EXPECT_EQ(WalkFront(20.5f), 10u) << "each segment is measured alone";
  chases.m_pGraph = nullptr;
  // The count comes back as the seeded 2, so without a graph the list is left as it was given.
  EXPECT_EQ(WalkFront(1.0e6f), 2u);
}

TEST_F(ChaseRoutes, TheBackRouteTakesNoSideStreetsAndADeadEndStopsIt) {
  // Behind a player heading south at node 9: from node 10 toward 11, the end.
  chases.m_backNodeList[0] = N(9);
  chases.m_backNodeList[1] = N(10);
  chases.m_backNodeDistances[1] = 20.0f;
  std::uint32_t count = 2;
  // The null side street list marks this as a route that gathers none; the nodes and distances are
  // filled in as for the front route.
  chases.WalkConnectionsAndFillList(count, chases.m_backNodeList, nullptr, chases.m_backNodeDistances, N(10),
                                    1.0e6f);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(chases.m_backNodeList[2], N(11));
  // From node 3 south: through the junction at 2, never west (closed) or
  // back north, then on to 1 and 0.
  chases.ResetCachedNodeInfo();
  // The seeds 4 and 3 set the direction to the south. At node 2 the walk can choose between node 1
  // straight on, node 12 at a right angle, the closed node 13 and node 3 where it came from.
  chases.m_backNodeList[0] = N(4);
  chases.m_backNodeList[1] = N(3);
  count = 2;
  chases.WalkConnectionsAndFillList(count, chases.m_backNodeList, nullptr, chases.m_backNodeDistances, N(3), 1.0e6f);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(chases.m_backNodeList[2], N(2));
  EXPECT_EQ(chases.m_backNodeList[3], N(1));
  EXPECT_EQ(chases.m_backNodeList[4], N(0));
}

// Spawn places along the routes, seen by viewport 0's camera where the
// player stands, (0, 1, 30), looking north (+z) unless turned.
class ChaseSpawns : public ChaseRoutes {
 protected:
  void SetUp() override {
    ChaseRoutes::SetUp();
    if (HasFatalFailure()) return;
    // The off-camera results are cached outside this fixture, so they are dropped here, at each
    // change of view and in TearDown. Otherwise a test could read an answer belonging to an older
    // camera.
    TULM::Modules::ResetOffCameraCaches();
    cameras = std::make_unique<TULM::Framework::CameraManager>();
    // The camera info keeps pointers to the fixture's own eye, rotation and field of view, so
    // these must stay alive while it is pushed. TearDown destroys the camera manager first.
    info.m_pvPos = &eye;
    info.m_pvRot = &rot;
    info.m_pfFOV = &fov;
    cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
    Look(0.0f);
    // The player between nodes 1 and 2 heading north: behind him 1 then 0.
    chases.m_ChaseNodeVisitor.m_closestPosOnConn = ZwV3d{0.0f, 0.0f, 30.0f};
    FillBack();
    // With the player at z 30 these distances reach z 25, 15 and past the end of the route, which
    // is only 30 long behind him.
    chases.m_minSpawnDist = 5.0f;
    chases.m_maxVisibleSpawnDist = 15.0f;
    chases.m_maxSpawnDist = 100.0f;
  }
  // Entry 0 is the node ahead of the player and entry 1 the one behind him. The first distance is
  // measured from the player at z 30 to node 1 at z 20, so it is 10 and not the 20 between the
  // nodes.
  void FillBack() {
    chases.m_backNodeList[0] = N(2);
    chases.m_backNodeList[1] = N(1);
    chases.m_backNodeList[2] = N(0);
    chases.m_backNodeDistances[1] = 10.0f;
    chases.m_backNodeDistances[2] = 20.0f;
    chases.m_backNodeListSize = 3;
  }
  void TearDown() override {
    cameras.reset();
    TULM::Modules::ResetOffCameraCaches();
    ChaseRoutes::TearDown();
  }
  // Sets the blended camera directly instead of running a camera update. A yaw of 0 looks north,
  // away from the back route, and pi looks south along it. The caches have to be reset after the
  // change.
  void Look(float yaw) {
    auto& blender = cameras->GetBlender(0);
    blender.m_pos = ZwV3d{0.0f, 1.0f, 30.0f};
    blender.m_rot = ZwV3d{0.0f, yaw, 0.0f};
    blender.m_fov = 1.0f;
    blender.m_yawVel = 0.0f;
    TULM::Modules::ResetOffCameraCaches();
  }
  // The front route walked with its side streets, as the manager keeps it
  // (the walk's reset empties the back route: it is filled again).
  void FillFront(float limit) {
    // The walk runs first because its reset also empties the back list. In the other order the
    // back route would be lost.
    chases.m_frontNodeListSize = WalkFront(limit);
    FillBack();
  }

  std::unique_ptr<TULM::Framework::CameraManager> cameras;
  TULM::Modules::CustomCameraInfo info;
  ZwV3d eye{0.0f, 1.0f, 30.0f};
  ZwV3d rot{0.0f, 0.0f, 0.0f};
  float fov = 1.0f;
};

TEST_F(ChaseSpawns, BehindThePlayerTheFirstPlaceOutOfViewOrFarEnoughFacesHim) {
  struct Case {
    const char* what;
    float yaw;
    float visible;
    float z;  // 0: none
  };
  // On foot the walk starts at the visible distance along the route.
  const Case cases[] = {
      {"out of view at the near distance", 0.0f, 15.0f, 15.0f},
      {"in view just beyond the visible distance", 3.1415927f, 15.0f, 15.0f},
      {"in view, 5 on into the last segment", 3.1415927f, 25.0f, 5.0f},
      {"a near distance past the route's end", 3.1415927f, 200.0f, 0.0f},
  };
  // The place is measured from z 30 along the back route: 15 gives z 15, and 25 uses up the 10 to
  // node 1 and goes 15 into the next segment, to z 5. A distance of 200 runs past the 30 there
  // are, so nothing is found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Look(c.yaw);
    chases.m_maxVisibleSpawnDist = c.visible;
    ZwV3d pos{0.0f, 0.0f, 0.0f}, heading{0.0f, 0.0f, 0.0f};
    // Starts as true, so the check below proves that the search writes it even when it fails.
    bool frontal = true;
    const bool found = chases.FindValidChaseSpawnPosition(pos, heading, frontal, 0x2);
    EXPECT_FALSE(frontal);
    if (c.z == 0.0f) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_FLOAT_EQ(pos.x, 0.0f);
    EXPECT_NEAR(pos.z, c.z, 1e-4f);
    EXPECT_NEAR(heading.z, 1.0f, 1e-6f) << "back toward the player";
  }
}

TEST_F(ChaseSpawns, AheadASideStreetGivesABlockerAcrossTheRoadElseTheSearchGoesBehind) {
  TULM::Modules::ChaseManeuverTuning& t = chases.m_ChaseManeuverTuning;
  // A chance of 1 for both kinds of spawn takes the randomness out, so the front is tried whenever
  // it is allowed.
  t.m_frontalSpawnChanceIfRealSpawn = 1.0f;
  t.m_frontalSpawnChanceIfTeleport = 1.0f;
  t.m_frontalSpawnMaxDistance = 200.0f;
  t.m_frontalSpawnVisibleDistance = 0.0f;
  FillFront(1.0e6f);
  ZwV3d pos{0.0f, 0.0f, 0.0f}, heading{0.0f, 0.0f, 0.0f};
  bool frontal = false;
  ASSERT_TRUE(chases.FindValidChaseSpawnPosition(pos, heading, frontal, 0));
  EXPECT_TRUE(frontal);
  // The side street runs from node 2 at (0, 0, 40) to node 12 at (20, 0, 40). The first step of 10
  // is already over the minimum of 8, which gives x 10.
  EXPECT_NEAR(pos.x, 10.0f, 1e-4f) << "8 from the junction at least, in steps of 10";
  EXPECT_NEAR(pos.z, 40.0f, 1e-4f);
  EXPECT_NEAR(heading.z, 1.0f, 1e-6f) << "across the side street";
  EXPECT_NEAR(heading.x, 0.0f, 1e-6f);

  // A front route without side streets: a real spawn goes behind, a
  // teleport does not.
  FillFront(20.0f);
  frontal = true;
  ASSERT_TRUE(chases.FindValidChaseSpawnPosition(pos, heading, frontal, 0));
  EXPECT_FALSE(frontal);
  EXPECT_NEAR(pos.z, 15.0f, 1e-4f);
  // The same routes with 0x1, a teleport, find nothing, although the place behind used just above
  // is still there.
  EXPECT_FALSE(chases.FindValidChaseSpawnPosition(pos, heading, frontal, 0x1));
  // Front chasers suppressed: behind at once.
  FillFront(1.0e6f);
  // The front route has its side street again and the call is a teleport, which would be placed in
  // front; the flag alone sends it behind.
  chases.m_chaseConfigFlags = 0x4;
  ASSERT_TRUE(chases.FindValidChaseSpawnPosition(pos, heading, frontal, 0x1));
  EXPECT_FALSE(frontal);
}

TEST_F(ChaseSpawns, NoRoadNoRouteOrARoadblockSearchFindsNothing) {
  ZwV3d pos{0.0f, 0.0f, 0.0f}, heading{0.0f, 0.0f, 0.0f};
  bool frontal = false;
  EXPECT_FALSE(chases.FindValidChaseSpawnPosition(pos, heading, frontal, 0x4)) << "no roadblock is placed";
  chases.m_backNodeListSize = 0;
  EXPECT_FALSE(chases.FindValidChaseSpawnPosition(pos, heading, frontal, 0x2));
  // Restored so that the last failure can only come from the missing graph.
  chases.m_backNodeListSize = 3;
  chases.m_pGraph = nullptr;
  EXPECT_FALSE(chases.FindValidChaseSpawnPosition(pos, heading, frontal, 0x2));
}

TEST_F(ChaseSpawns, TheRoutesRunFromTheConnectionUnderThePlayer) {
  chases.ResetCachedNodeInfo();
  // A value unlike the expected one, so that 225, which is 15 squared, must have been written by
  // the update.
  chases.m_SeekDistanceSquared = 1.0f;
  chases.m_ChaseNodeVisitor.m_pGraph = graph.get();
  // These nodes stand for a finished search by a player at z 30 heading north, between node 1 and
  // node 2.
  chases.m_ChaseNodeVisitor.m_pNextNode = N(2);
  chases.m_ChaseNodeVisitor.m_pPrevNode = N(1);
  chases.m_maxSpawnDist = 30.0f;
  chases.UpdateChaseRoutes(ZwV3d{0.0f, 0.0f, 30.0f});
  EXPECT_EQ(chases.m_pGraph.Get(), graph.get());
  EXPECT_FLOAT_EQ(chases.m_SeekDistanceSquared, 225.0f) << "15 on a graph without its own distance";
  // Behind: the next node, the previous one 10 away, then on to the end.
  ASSERT_EQ(chases.m_backNodeListSize, 3u);
  // The two routes start from the same connection in opposite order: the back one with next then
  // previous, the front one with previous then next.
  EXPECT_EQ(chases.m_backNodeList[0], N(2));
  EXPECT_EQ(chases.m_backNodeList[1], N(1));
  EXPECT_EQ(chases.m_backNodeList[2], N(0));
  EXPECT_FLOAT_EQ(chases.m_backNodeDistances[1], 10.0f);
  // Ahead: at least 200 is walked, with the side street at node 2.
  ASSERT_EQ(chases.m_frontNodeListSize, 10u);
  EXPECT_EQ(chases.m_frontNodeList[0], N(1));
  EXPECT_EQ(chases.m_frontNodeList[1], N(2));
  EXPECT_FLOAT_EQ(chases.m_frontNodeDistances[1], 10.0f);
  // The junction is the second seeded entry here, so side streets are looked up for that entry too
  // and not only for nodes the walk adds.
  EXPECT_EQ(chases.m_frontSideStreetNodeList[1], N(12));
  // A search that found no connection leaves no graph.
  chases.m_ChaseNodeVisitor.m_pGraph = nullptr;
  // The visitor still holds nodes 1 and 2, but without its graph they are not used, and the
  // manager's own graph pointer is cleared as well.
  chases.UpdateChaseRoutes(ZwV3d{0.0f, 0.0f, 30.0f});
  EXPECT_EQ(chases.m_pGraph.Get(), nullptr);
  ZwV3d pos{0.0f, 0.0f, 0.0f}, heading{0.0f, 0.0f, 0.0f};
  bool frontal = false;
  EXPECT_FALSE(chases.FindValidChaseSpawnPosition(pos, heading, frontal, 0)) << "no road, no chasers";
}

}  // namespace

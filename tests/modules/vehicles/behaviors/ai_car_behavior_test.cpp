// The AI car on writer-made road graphs: its section (pedal times refused
// at 0 or below), parking without a road, the reported speed, the lanes and
// their offsets, the turn rules and the cars counted on each connection,
// stopping short of a point, lights and stop signs, hailing a taxi, the
// look-ahead, backing and turning on the road, going round and the clocks
// that notice a car making no progress.
#include "modules/vehicles/behaviors/ai_car_behavior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/logic.h"
#include "physics/collision_filter.h"
#include "physics/havok_resource.h"
#include "physics/kz_material.h"
#include "physics/kz_storage_mesh_shape.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/npc/npc_events.h"
#include "modules/trafficcontrol/traffic_light.h"
#include "modules/trafficcontrol/traffic_light_manager.h"
#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "navigation/graph_manager.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"
#include "writers/graph_writer.h"
#include "../../../physics/prop_test_support.h"
#include "../../../support/channel_reports.h"

namespace {

namespace W = quillmoor::writers;
namespace Nav = TULM::Framework::Navigation;
namespace RG = TULM::Vehicles::RoadGraph;
using TULM::Common::guid128_t;
using TULM::Vehicles::AICarBehavior;
using Bytes = std::vector<std::uint8_t>;

constexpr float kTick = 1.0f / 30.0f;
constexpr std::uint32_t kGraphWords[4] = {0x60AD, 1, 2, 3};

W::GraphPropertyValueDesc U32(std::uint32_t id, std::uint32_t v) {
  W::GraphPropertyValueDesc p;
  p.hashedName = id;
  p.type = 2;
  p.words[0] = v;
  return p;
}

class AICars : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    TULM::Time::g_simFrameTimeInSec = kTick;
    TULM::Time::g_frameTimeSec = kTick;
    Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                            proptest::Resource(W::TestCarChassisDescription())))}));
    graphs = std::make_unique<Nav::GraphManager>(nullptr, 100);
  }
  void TearDown() override {
    AICarBehavior::s_LaneRandom = nullptr;
    cars.clear();
    AICarBehavior::ClearEntityConnectionList();
    lights.clear();
    lightManager.reset();
    if (graph != nullptr) graphs->RemoveGraph(graph.get());
    graph.reset();
    graphs.reset();
    if (image != nullptr) ::operator delete(image, std::align_val_t{16});
    image = nullptr;
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    PropWorld::TearDown();
  }
  // A crossing at the origin: roads of `layout` lanes to the south (node
  // 1), north (2), east (3, at -x: the right of a car heading north) and
  // west (4, one lane); the centre is a light node when `lightId` is given.
  void MakeCrossing(std::uint32_t layout, std::uint32_t centreFlags = 0, std::uint32_t lightWord = 0) {
    W::GraphDesc d;
    for (int i = 0; i < 4; ++i) d.guid[i] = kGraphWords[i];
    const float pos[5][2] = {{0, 0}, {0, -60}, {0, 60}, {-60, 0}, {60, 0}};
    for (const auto& p : pos) {
      W::GraphNodeDesc n;
      n.pos[0] = p[0];
      n.pos[2] = p[1];
      d.nodes.push_back(n);
    }
    d.propertyInstances.push_back({U32(RG::kLaneLayout, layout)});  // 0: the layout roads
    d.propertyInstances.push_back({U32(RG::kLaneLayout, 0)});       // 1: one lane
    std::vector<W::GraphPropertyValueDesc> centre{U32(RG::kNodeFlags, centreFlags)};
    if (lightWord != 0) {
      W::GraphPropertyValueDesc light;
      light.hashedName = RG::kTrafficLight;
      light.type = 4;
      light.words[0] = lightWord;
      light.words[1] = 0;
      centre.push_back(light);
    }
    d.propertyInstances.push_back(centre);  // 2: the centre node
    d.nodes[0].propertyInstance = 2;
    for (std::uint16_t n = 1; n <= 4; ++n) {
      const std::uint16_t inst = n == 4 ? 1 : 0;
      d.connections.push_back({n, 0, {}, 0, inst});
      d.connections.push_back({0, n, {}, 0, inst});
    }
    d.rtree = true;
    const Bytes bytes = W::BuildGraph(d);
    ASSERT_FALSE(bytes.empty());
    image = static_cast<std::uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
    std::copy(bytes.begin(), bytes.end(), image);
    graph.reset(Nav::Graph::CreateGraph(image, bytes.size()));
    ASSERT_NE(graph, nullptr);
    graphs->AddGraph(graph.get());
  }
  // A straight two-way road north along x = 0, nodes at z = -60, -20, 20
  // and 60, one lane each way; `visible`: every node in sight of every other;
  // bit i of `lightNodes` flags node i as a light node.
  void MakeStraightRoad(bool visible, unsigned lightNodes = 0) {
    W::GraphDesc d;
    for (int i = 0; i < 4; ++i) d.guid[i] = kGraphWords[i];
    for (float z : {-60.0f, -20.0f, 20.0f, 60.0f}) {
      W::GraphNodeDesc n;
      n.pos[2] = z;
      if ((lightNodes & (1u << d.nodes.size())) != 0) n.propertyInstance = 1;
      d.nodes.push_back(n);
    }
    d.propertyInstances.push_back({U32(RG::kLaneLayout, 0)});
    d.propertyInstances.push_back({U32(RG::kNodeFlags, RG::kNodeFlagTrafficLight)});
    for (std::uint16_t n = 0; n + 1 < 4; ++n) {
      d.connections.push_back({n, static_cast<std::uint16_t>(n + 1), {}, 0, 0});
      d.connections.push_back({static_cast<std::uint16_t>(n + 1), n, {}, 0, 0});
    }
    d.visibility = true;
    d.visibleByDefault = visible;
    d.rtree = true;
    const Bytes bytes = W::BuildGraph(d);
    ASSERT_FALSE(bytes.empty());
    image = static_cast<std::uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
    std::copy(bytes.begin(), bytes.end(), image);
    graph.reset(Nav::Graph::CreateGraph(image, bytes.size()));
    ASSERT_NE(graph, nullptr);
    graphs->AddGraph(graph.get());
  }
  void DropGraph() {
    cars.clear();
    AICarBehavior::ClearEntityConnectionList();
    if (graph != nullptr) graphs->RemoveGraph(graph.get());
    graph.reset();
    if (image != nullptr) ::operator delete(image, std::align_val_t{16});
    image = nullptr;
  }
  Nav::Graph::NodeHandle Node(unsigned i) const { return Nav::Graph::NodeHandle(*graph, graph->GetNode(i)); }

  AICarBehavior* Make(std::vector<W::CarNamedValue> own = {}, float x = 0.0f, float z = -30.0f) {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    d.named.push_back({"AICarBehavior", std::move(own)});
    Bytes bytes = W::WriteCarPacket(d);
    EXPECT_FALSE(bytes.empty());
    const PXD::CAttributePacket& packet = Bind(bytes);
    cars.push_back(std::make_unique<AICarBehavior>(packet, 0x4000));
    AICarBehavior* car = cars.back().get();
    car->m_GraphID = graph != nullptr ? graph->GetGuid() : guid128_t(0, 0, 0, 0);
    car->HandleAttributes(packet);
    if (x != 0.0f || z != 0.0f) car->SetPosition(ZwV3d{x, 0.5f, z});
    return car;
  }

  std::unique_ptr<Nav::GraphManager> graphs;
  std::unique_ptr<Nav::Graph> graph;
  std::uint8_t* image = nullptr;
  std::vector<std::unique_ptr<AICarBehavior>> cars;
  std::unique_ptr<TULM::Modules::TrafficLightManager> lightManager;
  std::vector<std::unique_ptr<TULM::Modules::TrafficLight>> lights;
};

TEST_F(AICars, TheSectionSetsTheTuningAndRefusesPedalTimesOfZeroOrLess) {
  qmtest::ChannelReports reports(TULM::Vehicles::WhiteboxCar::ReportChannel());
  AICarBehavior* car = Make({W::CarFloats("aggressiveTurnFactor", {2.0f}), W::CarFloats("secondsToFullBrake", {0.5f}),
                             W::CarFloats("secondsToFullAccelerator", {0.0f}), W::CarFloats("sightingRadius", {40.0f}),
                             W::CarFloats("sightingAngle", {90.0f})});
  EXPECT_FLOAT_EQ(car->m_AggressiveTurnFactor, 2.0f);
  EXPECT_FLOAT_EQ(car->m_FullBrakePressureDelta, 2.0f);
  EXPECT_FLOAT_EQ(car->m_FullAcceleratorPressureDelta, 2.0f) << "the default rate stays";
  EXPECT_FLOAT_EQ(car->m_Radius, 40.0f);
  EXPECT_NEAR(car->m_Angle, 1.5707964f, 1e-6f);
  EXPECT_EQ(reports.Count("pedal time of 0 s is refused"), 1) << reports.text;
  AICarBehavior* negative = Make({W::CarFloats("secondsToFullBrake", {-1.0f})});
  EXPECT_FLOAT_EQ(negative->m_FullBrakePressureDelta, 5.0f);
}

TEST_F(AICars, ACarWithoutARoadOrPlacedParkedStandsParked) {
  AICarBehavior* lost = Make();
  EXPECT_EQ(lost->m_State, AICarBehavior::STATE__PARKED) << "no graph";
  EXPECT_NE(lost->m_GraphClient.m_Flags & Nav::GraphClient::kFlagStopped, 0u);
  EXPECT_TRUE(lost->IsInitialized());
  MakeCrossing(2);
  AICarBehavior* parked = Make({W::CarWord("initiallyParked", 0x01000000u)});
  EXPECT_EQ(parked->m_State, AICarBehavior::STATE__PARKED);
  EXPECT_NE(parked->m_VehicleFlags & AICarBehavior::kVehicleFlagPlacedParked, 0u);
  EXPECT_NE(parked->m_VehicleFlags & AICarBehavior::kVehicleFlagParked, 0u);
  EXPECT_FLOAT_EQ(parked->m_GraphClient.m_Speed, 0.0f);
  // Only the first byte of the bool counts.
  AICarBehavior* driving = Make({W::CarWord("initiallyParked", 0x00000001u)});
  EXPECT_EQ(driving->m_State, AICarBehavior::STATE__DRIVING);
  EXPECT_EQ(driving->m_VehicleFlags & AICarBehavior::kVehicleFlagParked, 0u);
  // A parked car's driving step does nothing.
  parked->UpdateDriving(kTick);
  EXPECT_EQ(parked->m_State, AICarBehavior::STATE__PARKED);
}

// A traffic manager makes its car before it names the car's graph: the car
// stands parked until it is placed, and placing it on its graph makes it
// drive there, in a lane drawn from its road (the lane it stood by in off
// the road is no choice); a car placed parked stays parked wherever it is put.
TEST_F(AICars, ACarMadeBeforeItsGraphDrivesOnceItIsPlacedOnIt) {
  MakeCrossing(2);
  AICarBehavior::s_LaneRandom = [] { return 0x7FFFFFFF; };  // the outermost lane
  struct Case {
    const char* name;
    std::vector<W::CarNamedValue> own;
    AICarBehavior::VehicleState placed;
  };
  const Case cases[] = {
      {"driving", {}, AICarBehavior::STATE__DRIVING},
      {"placed parked", {W::CarWord("initiallyParked", 0x01000000u)}, AICarBehavior::STATE__PARKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const guid128_t id = graph->GetGuid();
    // Made without a graph, as the manager's spawn makes it.
    std::unique_ptr<Nav::Graph> keep = std::move(graph);
    AICarBehavior* car = Make(c.own);
    graph = std::move(keep);
    ASSERT_EQ(car->m_State, AICarBehavior::STATE__PARKED);
    car->m_GraphID = id;
    car->SetPosition(ZwV3d{2.0f, 0.5f, -30.0f});
    EXPECT_EQ(car->m_State, c.placed);
    EXPECT_EQ((car->m_GraphClient.m_Flags & Nav::GraphClient::kFlagStopped) != 0,
              c.placed == AICarBehavior::STATE__PARKED);
    EXPECT_EQ(car->GetDrivingLaneCount(), 2);
    EXPECT_EQ(car->GetCurrentLane(), 1) << "drawn on the first road";
    if (c.placed == AICarBehavior::STATE__DRIVING) {
      EXPECT_NEAR(car->m_LaneOffset, 6.0f, 0.3f);
      // Once drawn, the lane is kept on a road of as many lanes.
      AICarBehavior::s_LaneRandom = [] { return 0; };
      car->SetPosition(ZwV3d{2.0f, 0.5f, -40.0f});
      EXPECT_EQ(car->GetCurrentLane(), 1);
      AICarBehavior::s_LaneRandom = [] { return 0x7FFFFFFF; };
    }
  }
}

// A spawner lifts the point it found on the road onto the street's mesh and
// puts the car there: the car turns onto its road and keeps that height and
// that spot (moved onto its lane when it drives), though its reference point
// runs ahead on the graph at the road's own height. The street is the
// world's: a static mesh whose triangles carry a solid road surface of the
// world material groups, as the city's asphalt.
TEST_F(AICars, ACarPutOnTheGroundStandsThereOnItsLane) {
  MakeStraightRoad(true);
  const hkVector4 v[4] = {{-20, 0, -80}, {20, 0, -80}, {20, 0, 80}, {-20, 0, 80}};
  const hkSimpleMeshShape::Triangle t[2] = {{0, 2, 1}, {0, 3, 2}};
  KZMaterial asphalt(2, 0x330001);
  const hkUint8 materialIndices[2] = {0, 0};
  const hkVector4 box[8] = {{-20, 0, -80}, {20, 0, -80}, {-20, 0, 80}, {20, 0, 80},
                            {-20, 0, -80}, {20, 0, -80}, {-20, 0, 80}, {20, 0, 80}};
  auto* mesh = new KZStorageMeshShape(v, 4, t, 2, materialIndices, 0.0f, box, {&asphalt, &asphalt});
  auto* tree = new hkMoppBvTreeShape(mesh);
  mesh->removeReference();
  hkRigidBodyCinfo info;
  info.m_shape = tree;
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 31, 0);
  hkRigidBody* street = new hkRigidBody(info);
  tree->removeReference();
  world->addEntity(street);
  struct Case {
    const char* name;
    std::vector<W::CarNamedValue> own;
    bool onLane;
  };
  const Case cases[] = {
      {"driving", {}, true},
      {"placed parked", {W::CarWord("initiallyParked", 0x01000000u)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = Make(c.own);
    ZwV3d spot{0.0f, 0.0f, -30.0f};
    car->InitializeVehicleHeight(spot);
    ASSERT_NEAR(spot.y, 0.24f, 1e-4f);
    car->SetPosition(spot);
    const ZwV3d& p = car->GetPosition();
    EXPECT_NEAR(p.y, 0.24f, 1e-4f) << "the lift is kept";
    EXPECT_NEAR(p.z, -30.0f, 1e-4f) << "the car stays where it was put";
    const ZwV3d at = car->GetMatrix()->at;
    ASSERT_GT(std::fabs(at.z), 0.99f) << "turned onto the road";
    // The lane lies on the car's right: -x heading north, +x heading south.
    EXPECT_NEAR(p.x, c.onLane ? -car->m_LaneOffset * at.z : 0.0f, 1e-3f);
    ZwV3d ref;
    car->m_GraphClient.GetPosition(ref);
    if (c.onLane) {
      EXPECT_GT((ref.z - p.z) * at.z, 7.0f) << "the reference point leads the car";
    }
    EXPECT_TRUE(car->CheckForSupportGeometry());
  }
  cars.clear();
  world->removeEntity(street);
  street->removeReference();
}

TEST_F(AICars, TheReportedSpeedIsZeroBelowItsThreshold) {
  AICarBehavior* car = Make();
  hkRigidBody* chassis = car->GetChassis();
  ASSERT_NE(chassis, nullptr);
  chassis->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0199f));
  EXPECT_EQ(car->GetSpeedGUPS(), 0.0f);
  chassis->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.5f));
  EXPECT_NEAR(car->GetSpeedGUPS(), 0.5f, 1e-4f);
}

TEST(AICarLanes, OffsetsFromTheCentreLineAndTheKerb) {
  struct Case {
    int lane, count;
    bool parking;
    float offset;
  };
  const Case cases[] = {
      {0, 1, false, 2.0f}, {0, 2, false, 2.0f}, {1, 2, false, 6.0f},  {1, 1, false, 3.25f},
      {2, 2, false, 7.25f}, {1, 1, true, 5.5f}, {2, 2, true, 9.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lane << " of " << c.count << (c.parking ? " with parking" : ""));
    EXPECT_FLOAT_EQ(AICarBehavior::GetOffsetForLane(c.lane, c.count, c.parking), c.offset);
  }
  // The reference point moves to the right of the heading (-x at yaw 0).
  ZwV3d out;
  AICarBehavior::adjustRefPoint(out, ZwV3d{1.0f, 2.0f, 3.0f}, 0.0f, 2.0f);
  EXPECT_FLOAT_EQ(out.x, -1.0f);
  EXPECT_FLOAT_EQ(out.y, 2.0f);
  EXPECT_FLOAT_EQ(out.z, 3.0f);
  AICarBehavior::adjustRefPoint(out, ZwV3d{1.0f, 2.0f, 3.0f}, 1.5707964f, 2.0f);
  EXPECT_NEAR(out.x, 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(out.z, 5.0f);
}

TEST_F(AICars, ACarOnARoadTakesALaneOfItAndTheRandomLaneNeverReachesTheCount) {
  MakeCrossing(2);
  AICarBehavior::s_LaneRandom = [] { return 0x7FFFFFFF; };
  AICarBehavior* car = Make({}, 2.0f, -40.0f);
  EXPECT_EQ(car->m_State, AICarBehavior::STATE__DRIVING);
  EXPECT_EQ(car->GetDrivingLaneCount(), 2);
  EXPECT_FALSE(car->GetParkingLaneExists());
  EXPECT_EQ(car->GetCurrentLane(), 1) << "the largest random value gives the last lane";
  EXPECT_NEAR(car->m_LaneOffset, 6.0f, 0.3f);
  EXPECT_FLOAT_EQ(car->m_SpeedLimit, 6.998149f);
  // The graph client heads north from node 1 to the crossing.
  EXPECT_TRUE(car->m_GraphClient.GetNode(Nav::GraphClient::NEXT_NODE) == Node(0));
  EXPECT_EQ(AICarBehavior::GetEntityCountForConnection(Node(1), Node(0)), 1);
}

TEST_F(AICars, TurnsFollowTheLaneRulesAndCrowdedRoadsScoreLess) {
  MakeCrossing(2);
  AICarBehavior* car = Make({}, 2.0f, -30.0f);
  // A client of its own, heading north into the crossing, scored toward a
  // far point so that the base score is not random.
  Nav::GraphClient client;
  client.m_pUserData = car;
  ZwV3d start{0.0f, 0.0f, -10.0f}, dir{0.0f, 0.0f, 1.0f};
  const Nav::Graph::NodeHandle centre = Node(0), southEnd = Node(1), northEnd = Node(2);
  client.SetPositionToNode(centre, &start, &dir, false, &southEnd);
  client.m_TargetType = Nav::GraphClient::TARGET_TYPE__POSITION;
  const float target[4] = {0.0f, 0.0f, 1000.0f, 1.0f};
  client.SetTargetPosition(target);
  auto base = [&](unsigned n) { return Nav::GraphClient::DefaultNodeEvalCallback(client, Node(0), Node(n)); };
  auto score = [&](unsigned n) { return AICarBehavior::VehicleNodeEvalCallback(client, Node(0), Node(n)); };
  struct Case {
    const char* name;
    int lane, laneInfo;
    unsigned node;
    int expected;  // -1: the base score itself
  };
  const int straight = base(2), right = base(3), left = base(4);
  const Case cases[] = {
      {"straight on", 0, 2, 2, straight},
      {"doubling back", 0, 2, 1, -127},
      {"left from lane 0", 0, 2, 4, left >> 3},
      {"left from lane 1", 1, 2, 4, -127},
      {"right from lane 0", 0, 2, 3, -127},
      {"right from the outermost lane", 1, 2, 3, right >> 2},
      {"right from a one-lane road", 0, 1, 3, right >> 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car->m_LaneNumber = c.lane;
    car->m_LaneInfo = c.laneInfo;
    EXPECT_EQ(score(c.node), std::min(std::max(c.expected, -127), 127));
  }
  // Onto the one-lane road west (node 4) a right turn needs as many lanes:
  // seen from the east road, heading west, node 4 is straight on and node
  // 1 (south) a left; from the north road heading south, node 4 (+x) is a
  // right onto fewer lanes.
  Nav::GraphClient south;
  south.m_pUserData = car;
  ZwV3d from{0.0f, 0.0f, 10.0f}, down{0.0f, 0.0f, -1.0f};
  south.SetPositionToNode(centre, &from, &down, false, &northEnd);
  south.m_TargetType = Nav::GraphClient::TARGET_TYPE__POSITION;
  south.SetTargetPosition(target);
  car->m_LaneNumber = 1;
  car->m_LaneInfo = 2;
  EXPECT_EQ(AICarBehavior::VehicleNodeEvalCallback(south, Node(0), Node(4)), -127) << "onto fewer lanes";
  // Cars already on the connection halve the score each: three divide it
  // by 8, seven or more leave 0.
  car->m_LaneNumber = 0;
  for (int n = 0; n < 3; ++n) AICarBehavior::IncrementCountForConnection(Node(0), Node(2));
  EXPECT_EQ(score(2), straight >> 3);
  for (int n = 0; n < 29; ++n) AICarBehavior::IncrementCountForConnection(Node(0), Node(2));
  EXPECT_EQ(AICarBehavior::GetEntityCountForConnection(Node(0), Node(2)), 32);
  EXPECT_EQ(score(2), 0) << "a count of 32 is no shift past the word";
}

TEST_F(AICars, RoadRestrictionsKeepCarsToTheirRoads) {
  W::GraphDesc d;
  for (int i = 0; i < 4; ++i) d.guid[i] = kGraphWords[i];
  for (float z : {0.0f, 50.0f, 100.0f}) {
    W::GraphNodeDesc n;
    n.pos[2] = z;
    d.nodes.push_back(n);
  }
  d.propertyInstances = {{U32(RG::kChaseOnly, 1)}, {U32(RG::kNotForChase, 1)}};
  d.connections = {{0, 1, {}, 0, 0}, {1, 2, {}, 0, 1}, {1, 0, {}, 0, 0xFFFF}, {2, 1, {}, 0, 0xFFFF}};
  const Bytes bytes = W::BuildGraph(d);
  image = static_cast<std::uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
  std::copy(bytes.begin(), bytes.end(), image);
  graph.reset(Nav::Graph::CreateGraph(image, bytes.size()));
  ASSERT_NE(graph, nullptr);
  graphs->AddGraph(graph.get());
  AICarBehavior* car = Make();
  Nav::GraphClient client;
  client.m_pUserData = car;
  ZwV3d p{0.0f, 0.0f, -5.0f}, dir{0.0f, 0.0f, 1.0f};
  const Nav::Graph::NodeHandle first = Node(0);
  client.SetPositionToNode(first, &p, &dir, false, nullptr);
  client.m_TargetType = Nav::GraphClient::TARGET_TYPE__POSITION;
  const float target[4] = {0.0f, 0.0f, 1000.0f, 1.0f};
  client.SetTargetPosition(target);
  EXPECT_EQ(AICarBehavior::VehicleNodeEvalCallback(client, Node(0), Node(1)), -127) << "chase cars only";
  car->m_VehicleFlags |= AICarBehavior::kVehicleFlagChaseCar;
  EXPECT_GE(AICarBehavior::VehicleNodeEvalCallback(client, Node(0), Node(1)), 0);
  EXPECT_EQ(AICarBehavior::VehicleNodeEvalCallback(client, Node(1), Node(2)), -127) << "not for chase cars";
  car->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_IS_PATROLLER;
  EXPECT_GE(AICarBehavior::VehicleNodeEvalCallback(client, Node(1), Node(2)), 0) << "a patrol car without a chase";
  // Missing properties: the defaults.
  EXPECT_EQ(AICarBehavior::GetNodeFlags(*graph, graph->GetNode(0)), 0u);
  TULM::Common::guid32_t key;
  EXPECT_FALSE(AICarBehavior::getTrafficControlGuid(*graph, graph->GetNode(0), key));
  EXPECT_EQ(AICarBehavior::GetConnectionDrivingLaneCount(*graph, graph->GetConnection(0)), 1);
}

TEST_F(AICars, TheCountOfCarsPerConnectionDropsEmptyAndVanishedEntries) {
  MakeCrossing(2);
  AICarBehavior::IncrementCountForConnection(Node(1), Node(0));
  AICarBehavior::IncrementCountForConnection(Node(1), Node(0));
  AICarBehavior::IncrementCountForConnection(Node(0), Node(2));
  EXPECT_EQ(AICarBehavior::GetEntityConnectionCount(), 2u);
  AICarBehavior::DecrementCountForConnection(Node(1), Node(0));
  EXPECT_EQ(AICarBehavior::GetEntityCountForConnection(Node(1), Node(0)), 1);
  AICarBehavior::DecrementCountForConnection(Node(1), Node(0));
  EXPECT_EQ(AICarBehavior::GetEntityConnectionCount(), 1u) << "removed at 0";
  AICarBehavior::DecrementCountForConnection(Node(3), Node(0));  // not counted: nothing happens
  AICarBehavior::DecrementCountForConnection(Nav::Graph::NodeHandle(), Node(0));
  EXPECT_EQ(AICarBehavior::GetEntityConnectionCount(), 1u);
  // The graph unloaded: its entries go at the next search.
  graphs->RemoveGraph(graph.get());
  graph.reset();
  EXPECT_EQ(AICarBehavior::GetEntityConnectionCount(), 0u);
  AICarBehavior::ClearEntityConnectionList();
  AICarBehavior::ClearEntityConnectionList();
  EXPECT_EQ(AICarBehavior::GetEntityConnectionCount(), 0u);
}

TEST_F(AICars, ACarStopsShortOfAPoint) {
  AICarBehavior* car = Make();
  const float stopping = car->GetStoppingDistanceGU();
  struct Case {
    const char* name;
    float distance, stopDistance;
    bool slows, hand;
    float accel, brake;
  };
  const Case cases[] = {
      {"inside the stop distance", 4.0f, 5.0f, true, true, 0.0f, 1.0f},
      {"within a quarter unit", 5.2f, 5.0f, true, true, 0.0f, 1.0f},
      {"within half a unit", 5.4f, 5.0f, true, false, 0.0f, 1.0f},
      {"far beyond", 5.0f + 50.0f + 2.0f * stopping, 5.0f, false, false, 0.7f, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float accel = 0.7f, brake = 0.1f;
    bool hand = false;
    EXPECT_EQ(car->PrepareToStop(accel, brake, hand, c.distance, c.stopDistance), c.slows);
    EXPECT_EQ(hand, c.hand);
    EXPECT_FLOAT_EQ(accel, c.accel);
    EXPECT_FLOAT_EQ(brake, c.brake);
  }
  float accel = 0.7f, brake = 0.1f;
  bool hand = false;
  EXPECT_FALSE(car->PrepareToStop(accel, brake, hand, 5.0f + 0.5f + stopping / 0.5f, 5.0f)) << "ratio 0.5";
}

class AICarsAtLights : public AICars {
 protected:
  // A light at the crossing facing north, and a car heading north toward
  // it from `z`.
  AICarBehavior* Approach(float z) {
    MakeCrossing(2, RG::kNodeFlagTrafficLight, 0x42);
    lightManager = std::make_unique<TULM::Modules::TrafficLightManager>();
    W::ChunkedPacketWriter w("TrafficLight");
    w.InstanceId(guid128_t(0x40, 0x02, 0, 0)).Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    lights.emplace_back(static_cast<TULM::Modules::TrafficLight*>(TULM::Modules::TrafficLight::MakeNew(packet)));
    lights.back()->HandleAttributes(packet);
    lights.back()->m_InstanceId = guid128_t(0x40, 0x02, 0, 0);
    lightManager->RegisterTrafficLight(*lights.back());
    AICarBehavior* car = Make({}, 2.0f, z);
    car->CheckForTrafficControls();
    return car;
  }
};

TEST_F(AICarsAtLights, ACarStopsForRedAndForGreenWithTooLittleTimeLeft) {
  AICarBehavior* car = Approach(-40.0f);
  ASSERT_NE(car->m_Flags & AICarBehavior::FLAG_APPROACHING_LIGHT, 0u);
  EXPECT_EQ(car->m_TrafficControlGuid, TULM::Common::guid32_t(0x42));
  EXPECT_FLOAT_EQ(car->m_TrafficControlStopDistance, 10.0f);
  // Red along the light for the first 15 s: standing within the stop
  // distance, the car holds.
  car->WhiteboxCar::SetPosition(ZwV3d{2.0f, 0.5f, -8.0f});  // moved, still heading north
  car->m_Flags |= AICarBehavior::FLAG_APPROACHING_LIGHT;
  car->m_StopLocation = ZwV3d{0.0f, 0.0f, 0.0f};
  float accel = 1.0f, brake = 0.0f;
  bool hand = false;
  car->UpdatePhysicsControls_AdjustSpeedForTrafficControls(accel, brake, hand);
  EXPECT_FLOAT_EQ(accel, 0.0f);
  EXPECT_FLOAT_EQ(brake, 1.0f);
  EXPECT_NE(car->m_Flags & AICarBehavior::FLAG_AT_STOP_SIGN, 0u);
  // Green with 15 s left: time enough at the lowest estimate of 10 mph; it
  // goes through and forgets the light once inside the stop distance.
  for (int i = 0; i < 451; ++i) lightManager->UpdateCycle(kTick);
  ASSERT_FALSE(lightManager->IsRed(TULM::Common::guid32_t(0x42), ZwV3d{0.0f, 0.0f, 1.0f}, nullptr));
  car->m_Flags = (car->m_Flags & ~AICarBehavior::FLAG_AT_STOP_SIGN) | AICarBehavior::FLAG_APPROACHING_LIGHT;
  accel = 1.0f;
  brake = 0.0f;
  car->UpdatePhysicsControls_AdjustSpeedForTrafficControls(accel, brake, hand);
  EXPECT_FLOAT_EQ(accel, 1.0f);
  EXPECT_EQ(car->m_Flags & AICarBehavior::FLAG_APPROACHING_LIGHT, 0u) << "passed";
  // Green with 1 s left is as good as red.
  lightManager->m_TimeRemainingInCycle = 1.0f;
  car->m_Flags |= AICarBehavior::FLAG_APPROACHING_LIGHT;
  accel = 1.0f;
  car->UpdatePhysicsControls_AdjustSpeedForTrafficControls(accel, brake, hand);
  EXPECT_FLOAT_EQ(accel, 0.0f);
  EXPECT_NE(car->m_Flags & AICarBehavior::FLAG_AT_STOP_SIGN, 0u);
}

TEST_F(AICarsAtLights, ALightBehindTheCarIsForgotten) {
  AICarBehavior* car = Approach(-40.0f);
  car->WhiteboxCar::SetPosition(ZwV3d{2.0f, 0.5f, 20.0f});
  car->m_Flags |= AICarBehavior::FLAG_APPROACHING_LIGHT;
  car->m_StopLocation = ZwV3d{0.0f, 0.0f, 0.0f};
  float accel = 1.0f, brake = 0.0f;
  bool hand = false;
  car->UpdatePhysicsControls_AdjustSpeedForTrafficControls(accel, brake, hand);
  EXPECT_EQ(car->m_Flags & (AICarBehavior::FLAG_APPROACHING_LIGHT | AICarBehavior::FLAG_AT_STOP_SIGN), 0u);
  EXPECT_FLOAT_EQ(accel, 1.0f);
}

TEST_F(AICarsAtLights, ALightTheManagerDoesNotKnowIsNoLight) {
  MakeCrossing(2, RG::kNodeFlagTrafficLight, 0x99);
  lightManager = std::make_unique<TULM::Modules::TrafficLightManager>();
  AICarBehavior* car = Make({}, 2.0f, -40.0f);
  car->CheckForTrafficControls();
  EXPECT_EQ(car->m_Flags & AICarBehavior::FLAG_APPROACHING_LIGHT, 0u);
  EXPECT_EQ(car->m_TrafficControlGuid, TULM::Common::guid32_t(0));
}

TEST_F(AICars, AtAStopSignTheCarWaitsThenPullsAwaySlowly) {
  MakeCrossing(2, RG::kNodeFlagStopSign);
  AICarBehavior* car = Make({}, 2.0f, -40.0f);
  car->CheckForTrafficControls();
  ASSERT_NE(car->m_Flags & AICarBehavior::FLAG_APPROACHING_STOP_SIGN, 0u);
  car->WhiteboxCar::SetPosition(ZwV3d{2.0f, 0.5f, -9.0f});  // moved, still heading north
  float accel = 1.0f, brake = 0.0f;
  bool hand = false;
  car->UpdatePhysicsControls_AdjustSpeedForTrafficControls(accel, brake, hand);
  EXPECT_FLOAT_EQ(car->m_StopSignTimer, 0.0f) << "the wait starts";
  EXPECT_NE(car->m_Flags & AICarBehavior::FLAG_AT_STOP_SIGN, 0u);
  for (int i = 0; i < 37; ++i) car->UpdateGraphPosition(kTick);
  EXPECT_NE(car->m_Flags & AICarBehavior::FLAG_APPROACHING_STOP_SIGN, 0u) << "1.23 s: still waiting";
  for (int i = 0; i < 2; ++i) car->UpdateGraphPosition(kTick);
  EXPECT_EQ(car->m_Flags & AICarBehavior::FLAG_APPROACHING_STOP_SIGN, 0u) << "past 1.25 s it may go";
  EXPECT_LT(car->m_StopSignTimer, 0.0f);
  accel = 1.0f;
  car->UpdatePhysicsControls_AdjustSpeedForTrafficControls(accel, brake, hand);
  EXPECT_FLOAT_EQ(accel, 0.4f) << "pulling away at most 0.4";
  for (int i = 0; i < 121; ++i) car->UpdateGraphPosition(kTick);
  EXPECT_EQ(car->m_Flags & AICarBehavior::FLAG_AT_STOP_SIGN, 0u) << "after 4 s";
}

// The car brakes to a stop just short of its stop distance (the last half
// metre, where it is held with the brake full on): that is its arrival, so
// it waits its turn there and goes instead of standing braked for ever.
TEST_F(AICars, ACarHeldJustShortOfTheStopSignStillWaitsAndGoes) {
  MakeCrossing(2, RG::kNodeFlagStopSign);
  // Heading north on x = 2 with its front (the ground position) d from the
  // sign at the origin; the stop distance is 10.
  auto approach = [&](float d) {
    AICarBehavior* car = Make({}, 2.0f, -40.0f);
    car->CheckForTrafficControls();
    const float front = car->GetHavokWheeledVehicle()->m_fFrontOffset;
    car->WhiteboxCar::SetPosition(ZwV3d{2.0f, 0.5f, -std::sqrt(d * d - 4.0f - 0.25f) - front});
    return car;
  };
  AICarBehavior* car = approach(10.3f);
  ASSERT_NE(car->m_Flags & AICarBehavior::FLAG_APPROACHING_STOP_SIGN, 0u);
  float accel = 1.0f, brake = 0.0f;
  bool hand = false;
  car->UpdatePhysicsControls_AdjustSpeedForTrafficControls(accel, brake, hand);
  EXPECT_FLOAT_EQ(brake, 1.0f) << "held with the brake";
  EXPECT_FLOAT_EQ(car->m_StopSignTimer, 0.0f) << "the wait starts";
  for (int i = 0; i < 39; ++i) car->UpdateGraphPosition(kTick);
  EXPECT_EQ(car->m_Flags & AICarBehavior::FLAG_APPROACHING_STOP_SIGN, 0u) << "past 1.25 s it may go";

  // Farther out the car is only slowing: no wait yet.
  AICarBehavior* later = approach(10.8f);
  accel = 1.0f;
  later->UpdatePhysicsControls_AdjustSpeedForTrafficControls(accel, brake, hand);
  EXPECT_FLOAT_EQ(later->m_StopSignTimer, AICarBehavior::kStopSignIdle);
}

TEST_F(AICars, ATaxiStopsForAHailAheadAndOnlyWithoutPassengers) {
  MakeCrossing(2);
  AICarBehavior* taxi = Make({}, 2.0f, -40.0f);
  W::ChunkedPacketWriter w("Entity");
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 6, 0, -20, 1});
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  std::unique_ptr<TULM::Framework::Entity> npc(
      static_cast<TULM::Framework::Entity*>(TULM::Framework::Entity::MakeNew(packet)));
  npc->HandleAttributes(packet);
  EXPECT_FALSE(taxi->HailTaxi(*npc)) << "not a taxi";
  taxi->m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_ALLOW_TAXI_PICKUP;
  taxi->m_NumOccupants = 2;
  EXPECT_FALSE(taxi->HailTaxi(*npc)) << "with a passenger";
  taxi->m_NumOccupants = 1;
  ASSERT_TRUE(taxi->HailTaxi(*npc));
  const float ahead = npc->GetPosition().z - taxi->GetPosition().z;
  EXPECT_NEAR(taxi->m_PullOverTimer, -60.0f + ahead / 13.414634f, 1e-3f);
  EXPECT_NE(taxi->m_Flags & AICarBehavior::FLAG_PULLING_OVER_FOR_FARE, 0u);
  EXPECT_FALSE(taxi->HailTaxi(*npc)) << "no later than the pending one";
  taxi->m_PullOverTimer = 3.0f;
  EXPECT_FALSE(taxi->HailTaxi(*npc)) << "standing at the kerb";
}

// A taxi standing at the kerb for a fare (PullOver leaves its blocked clock
// at 0) pulls out a second after the fare has got in, although getting in
// took the taxi flags away; without the fare it waits its time out.
TEST_F(AICars, ATaxiAtTheKerbPullsOutOnceItsFareHasGotIn) {
  MakeCrossing(2);
  struct Case {
    const char* name;
    std::uint32_t gameplayFlags;
    unsigned int occupants;
    float clock;
  };
  const Case cases[] = {
      {"the fare got in", 0, 2, 1.0f},
      {"waiting for the fare", TULM::Vehicles::VEHICLE_FLAG_ALLOW_TAXI_PICKUP, 1, 20.0f},
  };
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* taxi = Make({}, 2.0f, x -= 20.0f);
    taxi->m_GameplayFlags = c.gameplayFlags;
    taxi->m_NumOccupants = c.occupants;
    taxi->m_Flags |= AICarBehavior::FLAG_PULLING_OVER_FOR_FARE;
    taxi->m_PullOverTimer = 20.0f;
    taxi->m_BlockedTimer = 0.0f;
    taxi->GetGroundPosition(taxi->m_DesiredStopLocation, nullptr);
    taxi->UpdatePhysicsControls(kTick);
    EXPECT_NEAR(taxi->m_PullOverTimer, c.clock - kTick, 1e-4f);
  }
}

TEST_F(AICars, ACarStopsShortOfACarReversingAheadAndIgnoresOthers) {
  MakeCrossing(2);
  AICarBehavior* car = Make({}, 2.0f, -40.0f);
  const ZwV3d p = car->GetPosition();
  ZwV3d heading;
  car->GetHeadingVector(heading);
  auto at = [&](float ahead) { return ZwV3d{p.x + heading.x * ahead, p.y, p.z + heading.z * ahead}; };
  struct Case {
    const char* name;
    float ahead;
    bool reacts;
  };
  const Case cases[] = {
      {"behind", -10.0f, false},
      {"25 units ahead", 25.0f, false},
      {"its own position", 0.0f, false},
      {"10 units ahead", 10.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car->m_ReverseMessageReceivedTimer = 0.0f;
    car->OnVehicleIsReversing(at(c.ahead));
    EXPECT_EQ(car->m_ReverseMessageReceivedTimer, c.reacts ? 2.0f : 0.0f);
  }
  // The stop point lies 0.5 + the stopping distance ahead.
  const float stopAt = 0.5f + car->GetStoppingDistanceGU();
  EXPECT_NEAR(car->m_DesiredStopLocation.z, at(stopAt).z, 1e-3f);
  // While waiting, a second message refreshes the wait.
  car->m_ReverseMessageReceivedTimer = 0.5f;
  car->OnVehicleIsReversing(at(8.0f));
  EXPECT_FLOAT_EQ(car->m_ReverseMessageReceivedTimer, 2.0f);
  float accel = 1.0f, brake = 0.0f;
  bool hand = false;
  car->UpdatePhysicsControls_StopForReversingCar(kTick, accel, brake, hand);
  EXPECT_FLOAT_EQ(accel, 0.0f) << "the car moves at 15 mph: its stopping distance is the whole way";
  EXPECT_FLOAT_EQ(brake, 1.0f);
  // Past the stop point, within 2 units of it: standing hard.
  car->m_DesiredStopLocation = at(-1.0f);
  accel = 1.0f;
  car->UpdatePhysicsControls_StopForReversingCar(kTick, accel, brake, hand);
  EXPECT_TRUE(hand);
  car->m_ReverseMessageReceivedTimer = 2.0f - kTick;
  EXPECT_FLOAT_EQ(car->m_ReverseMessageReceivedTimer, 2.0f - kTick);
  // Pulling over or reversing, the car does not listen.
  car->m_ReverseMessageReceivedTimer = 0.0f;
  car->m_ReverseTimer = 5.0f;
  car->OnVehicleIsReversing(at(10.0f));
  EXPECT_FLOAT_EQ(car->m_ReverseMessageReceivedTimer, 0.0f);
}

TEST_F(AICars, ASirensRequestPullsTheCarToTheKerbFromTheOutermostLaneOnly) {
  MakeCrossing(2);
  AICarBehavior::s_LaneRandom = [] { return 0x7FFFFFFF; };  // lane 1, the outermost
  AICarBehavior* outer = Make({}, 6.0f, -40.0f);
  AICarBehavior::s_LaneRandom = [] { return 0; };  // lane 0
  AICarBehavior* inner = Make({}, 2.0f, -40.0f);
  ASSERT_EQ(outer->GetCurrentLane(), 1);
  ASSERT_EQ(inner->GetCurrentLane(), 0);
  for (AICarBehavior* car : {outer, inner}) car->OnAvoidStreetEvent(ZwV3d{0.0f, 0.5f, -60.0f});
  EXPECT_LT(outer->m_PullOverTimer, -59.0f);
  EXPECT_GE(outer->m_PullOverTimer, -60.0f);
  // Far away requests are not heard.
  AICarBehavior* far = Make({}, 2.0f, -40.0f);
  far->OnAvoidStreetEvent(ZwV3d{0.0f, 0.5f, 60.0f});
  EXPECT_FLOAT_EQ(far->m_PullOverTimer, 0.0f);
  // The controls of each frame; the graph step after them finds no obstacle.
  auto frame = [](AICarBehavior* car) {
    car->UpdatePhysicsControls(kTick);
    car->m_BlockedTimer = -2.0f;
  };
  for (int i = 0; i < 40 && outer->m_PullOverTimer <= 0.0f; ++i) frame(outer);
  EXPECT_FLOAT_EQ(outer->m_PullOverTimer, 4.0f - kTick) << "at the kerb for 4 s";
  EXPECT_FLOAT_EQ(outer->m_LaneOffset, 7.25f) << "the kerb of two lanes";
  for (int i = 0; i < 40; ++i) frame(inner);
  EXPECT_LE(inner->m_PullOverTimer, -60.0f) << "lane 0 tries again every frame";
  // Standing out its time, the car returns to a lane.
  for (int i = 0; i < 130 && outer->m_PullOverTimer > 0.0f; ++i) frame(outer);
  EXPECT_FLOAT_EQ(outer->m_PullOverTimer, 0.0f);
  EXPECT_NEAR(outer->m_LaneOffset, 6.0f, 0.3f);
}

// The request travels as the pedestrians' street-avoidance message, sent by
// the siren car to every listener: each other driver near it schedules its
// pull-over, the siren car itself does not, and a car destroyed before the
// next broadcast is no longer among the listeners.
TEST_F(AICars, ASirensBroadcastReachesTheOtherDriversAndNotACarAlreadyGone) {
  TULM::Modules::RegisterNPCEvents();
  MakeCrossing(2);
  AICarBehavior* siren = Make({}, -2.0f, -20.0f);
  AICarBehavior* ahead = Make({}, 2.0f, -40.0f);
  AICarBehavior* gone = Make({}, 2.0f, -50.0f);
  siren->m_VehicleFlags |= AICarBehavior::kVehicleFlagHasSiren;
  siren->EnableSiren(true);
  cars.erase(cars.begin() + 2);
  ASSERT_EQ(cars.back().get(), ahead);
  (void)gone;
  siren->SendAvoidStreetMessage();
  EXPECT_LT(ahead->m_PullOverTimer, -59.0f);
  EXPECT_GE(ahead->m_PullOverTimer, -60.0f);
  EXPECT_FLOAT_EQ(siren->m_PullOverTimer, 0.0f) << "its own broadcast";
}

// The lights measured are the nearest light nodes ahead of the car and behind
// it (none: 1000000). The farther of the two decides: a light ahead leaves
// its distance less four car lengths, one behind its distance and two more;
// 14 or less refuses.
TEST_F(AICars, APullOverIsMeasuredFromTheFartherOfTheLightsAheadAndBehind) {
  struct Case {
    const char* name;
    unsigned lightNodes;  // of the nodes at z = -60, -20, 20, 60
    float z;              // the car heads north on the lane at x = -2
    bool pullsOver;
  };
  const Case cases[] = {
      {"15 behind, 25 ahead: 25 - 4 CL", 0b0110, -5.0f, false},
      {"5 behind, 35 ahead: 35 - 4 CL", 0b0110, -15.0f, true},
      {"30 behind, 10 ahead: 30 + 2 CL", 0b0110, 10.0f, true},
      {"a light 10 ahead and none behind", 0b0100, 10.0f, true},
      {"no light", 0b0000, -5.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeStraightRoad(true, c.lightNodes);
    AICarBehavior* car = Make();
    const ZwV3d north{0.0f, 0.0f, 1.0f};
    car->WhiteboxCar::SetPosition(ZwV3d{-2.0f, 0.5f, c.z});
    car->Reset(true, true, &north);
    car->WhiteboxCar::SetPosition(ZwV3d{-2.0f, 0.5f, c.z});
    ASSERT_EQ(car->GetCurrentLane(), 0) << "the one lane is the outermost";
    ASSERT_NEAR(car->m_FrontOffset + car->m_BackOffset, 4.1f, 1e-4f) << "the car length CL";
    EXPECT_TRUE(car->m_GraphClient.GetNode(Nav::GraphClient::NEXT_NODE) == Node(2));
    EXPECT_EQ(car->PullOver(4.0f), c.pullsOver);
    EXPECT_FLOAT_EQ(car->m_PullOverTimer, c.pullsOver ? 4.0f : 0.0f);
    DropGraph();
  }
}

TEST_F(AICars, DamageByThePlayerNearAPoliceCarSchedulesItsReaction) {
  MakeCrossing(2);
  AICarBehavior* police = Make({}, 6.0f, -40.0f);
  police->m_ControllingFamily = 9;
  police->OnDamagedByPlayer(ZwV3d{6.0f, 0.5f, -30.0f}, true);
  const std::uint32_t pending = police->m_Flags & (AICarBehavior::FLAG_PENDING_FLEE | AICarBehavior::FLAG_PENDING_BAIL_OUT);
  EXPECT_TRUE(pending == AICarBehavior::FLAG_PENDING_FLEE || pending == AICarBehavior::FLAG_PENDING_BAIL_OUT);
  EXPECT_GE(police->m_ShootTimer, 0.5f);
  EXPECT_LE(police->m_ShootTimer, 0.75f);
  // From 60 units or more, or to a parked car, nothing.
  AICarBehavior* far = Make({}, 6.0f, -40.0f);
  far->OnDamagedByPlayer(ZwV3d{6.0f, 0.5f, 30.0f}, true);
  AICarBehavior* parked = Make({W::CarWord("initiallyParked", 0x01000000u)});
  parked->OnDamagedByPlayer(parked->GetPosition(), true);
  for (AICarBehavior* car : {far, parked}) {
    EXPECT_EQ(car->m_Flags & (AICarBehavior::FLAG_PENDING_FLEE | AICarBehavior::FLAG_PENDING_BAIL_OUT), 0u);
    EXPECT_FLOAT_EQ(car->m_ShootTimer, -1.0f);
  }
}

TEST_F(AICars, AFleeingCarDrivesTheCentreLineAtTheRuleBreakersSpeed) {
  MakeCrossing(2);
  AICarBehavior* car = Make({}, 6.0f, -40.0f);
  car->m_Flags |= AICarBehavior::FLAG_APPROACHING_LIGHT | AICarBehavior::FLAG_SLOW_AND_PARK;
  car->m_PullOverTimer = -59.5f;
  car->EnterFleeOrResponseTeamMode(nullptr);
  EXPECT_NE(car->m_Flags & AICarBehavior::FLAG_FLEE_OR_RESPONSE, 0u);
  EXPECT_EQ(car->m_Flags & (AICarBehavior::FLAG_APPROACHING_LIGHT | AICarBehavior::FLAG_SLOW_AND_PARK), 0u);
  EXPECT_FLOAT_EQ(car->m_SpeedLimit, 26.829268f);
  EXPECT_EQ(car->GetCurrentLane(), 0);
  EXPECT_FLOAT_EQ(car->m_LaneOffset, 0.0f) << "the centre line";
  EXPECT_FLOAT_EQ(car->m_PullOverTimer, 0.0f);
  EXPECT_NE(car->m_VehicleFlags & AICarBehavior::kVehicleFlagHasSiren, 0u);
  EXPECT_NE(car->m_GraphClient.m_Flags & Nav::GraphClient::kFlagFlee, 0u) << "away from the player";
  const float limit = car->m_SpeedLimit;
  car->m_SpeedLimit = 1.0f;
  car->EnterFleeOrResponseTeamMode(nullptr);
  EXPECT_FLOAT_EQ(car->m_SpeedLimit, 1.0f) << "once only";
  (void)limit;
  // A chase car drives about the centre line at 92 mph.
  AICarBehavior* chaser = Make({}, 6.0f, -40.0f);
  chaser->SetChaseBrain();
  chaser->ChooseNewLaneOffset();
  EXPECT_FLOAT_EQ(chaser->m_SpeedLimit, 41.13821f);
  EXPECT_LE(std::fabs(chaser->m_LaneOffset), 0.3f);
}

TEST_F(AICars, ACarThatFellOutOfTheWorldDeletesItself) {
  MakeCrossing(2);
  AICarBehavior* car = Make({}, 6.0f, -40.0f);
  car->AICarBehaviorUpdatePhantom();
  EXPECT_TRUE(car->IsActive());
  EXPECT_NE(car->m_Flags & AICarBehavior::FLAG_UPDATED_ONCE, 0u) << "a driving car's phantom pass ran";
  car->WhiteboxCar::SetPosition(ZwV3d{6.0f, -30.5f, -40.0f});
  car->AICarBehaviorUpdatePhantom();
  EXPECT_FALSE(car->IsActive()) << "queued for deletion";
}

// The car's own pass list lets go of a car that is destroyed while its sim
// is linked (the list would otherwise update a freed car on the next frame).
TEST_F(AICars, ADestroyedCarLeavesTheAICarPassList) {
  namespace M = TULM::Modules;
  auto services = std::make_unique<M::BaseServiceManager>(M::QuillmoorBaseServices::kCategoryCount);
  MakeCrossing(2);
  AICarBehavior* car = Make({}, 6.0f, -40.0f);
  car->DisableSim();
  car->EnableSim();
  M::BaseService* aiCars = services->GetService(M::QuillmoorBaseServices::kAICarBehaviors);
  ASSERT_NE(aiCars, nullptr);
  ASSERT_EQ(aiCars->GetSize(), 1u) << "linking the sim puts the car on its pass list";
  const TULM::Framework::Base* gone = car;
  cars.clear();
  // A removed member leaves a null cell until the next pass compacts.
  for (unsigned c : {M::QuillmoorBaseServices::kAICarBehaviors, M::QuillmoorBaseServices::kCars})
    for (std::uint32_t i = 0; i < services->GetService(c)->GetSize(); ++i)
      EXPECT_NE(services->GetService(c)->GetMember(i), gone) << "category " << c;
}

TEST_F(AICars, TheCarsShapeGivesItsBumpersAndItsCollisionSpheres) {
  AICarBehavior* car = Make();
  // The sample chassis: a box 2 wide, 1 high and 4 long about its origin.
  EXPECT_NEAR(car->m_FrontOffset, 2.0f, 0.1f);
  EXPECT_NEAR(car->m_BackOffset, 2.0f, 0.1f);
  EXPECT_NEAR(car->m_CollideRadius, 1.0f, 0.1f);
  EXPECT_NEAR(car->m_Top, 0.5f, 0.1f);
  EXPECT_NEAR(car->m_Bottom, -0.5f, 0.1f);
  ZwV3d front, back;
  float radius = 0.0f;
  car->GetCollisionData(&front, &back, &radius);
  const ZwV3d p = car->GetPosition();
  EXPECT_NEAR(front.z - p.z, car->m_FrontOffset - car->m_CollideRadius, 1e-4f);
  EXPECT_NEAR(back.z - p.z, car->m_CollideRadius - car->m_BackOffset, 1e-4f);
  EXPECT_FLOAT_EQ(radius, car->m_CollideRadius);
  EXPECT_NE(car->m_Flags & AICarBehavior::FLAG_COLLISION_SPHERES_VALID, 0u);
}

TEST_F(AICars, ACrawlingCarCountsResetsAndIsPlacedAgainAfterFour) {
  MakeCrossing(2);
  AICarBehavior* car = Make({}, 6.0f, -40.0f);
  // Crawling: faster than a stuck car, below the low-speed threshold for
  // more than 8 s: one reset.
  car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, 1.0f));
  for (int i = 0; i < 8; ++i) car->UpdateGraphPosition_ForPhysicsControl(1.0f);
  EXPECT_EQ(car->m_ResetCounter, 0);
  car->UpdateGraphPosition_ForPhysicsControl(1.0f);
  EXPECT_EQ(car->m_ResetCounter, 1);
  EXPECT_FLOAT_EQ(car->m_LowSpeedTimer, 0.0f);
  // Waiting for a car reversing ahead, the count holds at 3.
  car->m_ResetCounter = 4;
  car->m_ReverseMessageReceivedTimer = 1.0f;
  car->ResetReferencePoint();
  EXPECT_EQ(car->m_ResetCounter, 3);
  // The fourth reset of a car in sight places it on its road again.
  car->m_ReverseMessageReceivedTimer = 0.0f;
  car->m_ResetCounter = 4;
  car->m_LowSpeedTimer = 3.0f;
  car->UpdateGraphPosition_ForPhysicsControl(kTick);
  EXPECT_EQ(car->m_ResetCounter, 0);
  EXPECT_FLOAT_EQ(car->m_LowSpeedTimer, 0.0f) << "counted afresh";
  EXPECT_TRUE(car->IsActive());
  EXPECT_TRUE(car->m_GraphClient.GetNode(Nav::GraphClient::NEXT_NODE) == Node(0));
  // A car on a fixed body is deleted instead.
  car->GetChassis()->setMotionType(hkMotion::MOTION_FIXED);
  car->m_ResetCounter = 4;
  car->ResetReferencePoint();
  EXPECT_FALSE(car->IsActive());
  EXPECT_EQ(car->m_State, AICarBehavior::STATE__PARKED);
}

// The fourth reset of a car in sight looks for the nearest node it may
// start from. A node within 5 units ahead of the car, in sight of its road
// and not the one it drives to, takes the reference point (here its lane
// lies well off the car's heading, so the car also turns round toward it);
// one behind starts a three-point turn unless the car has left its roads.
// A node too far, out of sight or already the next changes nothing. Every
// outcome counts the resets and the low speed afresh.
TEST_F(AICars, TheFourthResetTakesTheNearestStartNodeWithinFiveUnitsInSightOfTheRoad) {
  struct Case {
    const char* name;
    bool visible;
    float z;
    bool offConnection;
    unsigned nextAfter;
    bool turns;
  };
  const Case cases[] = {
      {"a node 3 units ahead", true, 17.0f, false, 2, true},
      {"a node 3 units behind", true, 23.0f, false, 1, true},
      {"a node behind, the car off its roads", true, 23.0f, true, 1, false},
      {"the nearest node 10 units on", true, 10.0f, false, 1, false},
      {"a node ahead out of the road's sight", false, 17.0f, false, 1, false},
      {"the node it drives to", true, -23.0f, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeStraightRoad(c.visible);
    AICarBehavior* car = Make({}, 0.0f, -40.0f);
    ASSERT_EQ(car->m_State, AICarBehavior::STATE__DRIVING);
    ASSERT_TRUE(car->m_GraphClient.GetNode(Nav::GraphClient::NEXT_NODE) == Node(1));
    // The car has got away from its reference point, still heading north.
    car->WhiteboxCar::SetPosition(ZwV3d{-car->m_LaneOffset, 0.5f, c.z});
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    Step();
    if (c.offConnection) car->m_Flags |= AICarBehavior::FLAG_OFF_CONNECTION;
    car->m_ResetCounter = 4;
    car->m_LowSpeedTimer = 3.0f;
    car->ResetReferencePoint();
    EXPECT_EQ(car->m_ResetCounter, 0);
    EXPECT_FLOAT_EQ(car->m_LowSpeedTimer, 0.0f);
    EXPECT_TRUE(car->IsActive());
    EXPECT_TRUE(car->m_GraphClient.GetNode(Nav::GraphClient::NEXT_NODE) == Node(c.nextAfter));
    EXPECT_EQ(car->IsTryingToReverse(), c.turns);
    EXPECT_FLOAT_EQ(car->m_ReverseTimer, c.turns ? 30.0f : 0.0f);
    if (c.nextAfter == 2) {
      EXPECT_EQ(car->m_Flags & AICarBehavior::FLAG_OFF_CONNECTION, 0u);
      ZwV3d at;
      car->m_GraphClient.GetPosition(at);
      EXPECT_NEAR(at.z, car->GetPosition().z, 0.05f) << "the reference point starts beside the car";
    }
    DropGraph();
  }
}

// The start-node score: a node ahead with a road on the car's way scores its
// plain distance (height counted three times) by 0.5; crowded roads count
// as turns of 45 degrees a car; a node behind scores by its own angle.
TEST_F(AICars, TheStartNodeScoreWeighsTheTurnAndTheCrowd) {
  MakeStraightRoad(true);
  AICarBehavior* car = Make({}, 0.0f, -40.0f);
  car->WhiteboxCar::SetPosition(ZwV3d{0.0f, 0.5f, 16.0f});
  car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
  Step();
  ZwV3d ground;
  car->GetGroundPosition(ground, nullptr);
  const float dy = -ground.y;
  float score = 0.0f;
  ASSERT_TRUE(AICarBehavior::FindStartNodeEvalCallback(car->m_GraphClient, Node(2), score));
  const float plain = ground.x * ground.x + 9.0f * dy * dy + (20.0f - ground.z) * (20.0f - ground.z);
  EXPECT_NEAR(score, plain * 0.5f, 0.05f);
  // Two cars on the road north from that node: its best road turns 90 degrees.
  AICarBehavior::IncrementCountForConnection(Node(2), Node(3));
  AICarBehavior::IncrementCountForConnection(Node(2), Node(3));
  ASSERT_TRUE(AICarBehavior::FindStartNodeEvalCallback(car->m_GraphClient, Node(2), score));
  EXPECT_NEAR(score, plain * 1.0f, 0.05f);
  // Node 1 lies behind: scored by its angle of about 180 degrees.
  ASSERT_TRUE(AICarBehavior::FindStartNodeEvalCallback(car->m_GraphClient, Node(1), score));
  const float behind = ground.x * ground.x + 9.0f * dy * dy + (ground.z + 20.0f) * (ground.z + 20.0f);
  EXPECT_NEAR(score, behind * 1.5f, behind * 0.01f);
}

TEST_F(AICars, AFlightEndsWhenBlockedAndAChaseWhenThePlayerIsLeftBehind) {
  MakeCrossing(2);
  AICarBehavior* car = Make({}, 6.0f, -40.0f);
  car->EnterFleeOrResponseTeamMode(nullptr);
  float accel = 1.0f, brake = 0.0f, speed = 5.0f;
  bool hand = true;
  car->UpdateForRuleBreaker(accel, brake, hand, speed, 0.033f);
  EXPECT_FLOAT_EQ(accel, 1.0f) << "free to flee";
  car->m_BlockedTimer = 1.0f;
  car->UpdateForRuleBreaker(accel, brake, hand, speed, 0.033f);
  EXPECT_FLOAT_EQ(accel, 0.0f);
  EXPECT_FLOAT_EQ(brake, 1.0f);
  EXPECT_FLOAT_EQ(speed, 0.0f);
  EXPECT_FALSE(hand);
  EXPECT_EQ(car->m_Flags & AICarBehavior::FLAG_FLEE_OR_RESPONSE, 0u) << "the flight is over";
  EXPECT_NE(car->m_Flags & AICarBehavior::FLAG_OCCUPANTS_EXIT, 0u);
  // A chase car with the player on foot right behind it stops one frame
  // after it sees him there, and stays a chase car.
  AICarBehavior* chaser = Make({}, 6.0f, -40.0f);
  chaser->SetChaseBrain();
  chaser->EnterFleeOrResponseTeamMode(nullptr);
  ZwV3d heading;
  chaser->GetHeadingVector(heading);
  const ZwV3d p = chaser->GetPosition();
  W::ChunkedPacketWriter w("Entity");
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p.x - 10.0f * heading.x, p.y,
                                          p.z - 10.0f * heading.z, 1});
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  std::unique_ptr<TULM::Framework::Entity> player(
      static_cast<TULM::Framework::Entity*>(TULM::Framework::Entity::MakeNew(packet)));
  player->HandleAttributes(packet);
  accel = 1.0f;
  chaser->UpdateForRuleBreaker(accel, brake, hand, speed, 0.033f, player.get());
  EXPECT_FLOAT_EQ(accel, 1.0f) << "seen behind";
  EXPECT_FLOAT_EQ(chaser->m_BehindTimer, 1.0f);
  chaser->UpdateForRuleBreaker(accel, brake, hand, speed, 0.033f, player.get());
  EXPECT_FLOAT_EQ(accel, 0.0f) << "the next frame it stops";
  EXPECT_NE(chaser->m_Flags & AICarBehavior::FLAG_OCCUPANTS_EXIT, 0u);
  EXPECT_NE(chaser->m_Flags & AICarBehavior::FLAG_FLEE_OR_RESPONSE, 0u);
}

TEST_F(AICars, OnlyAStandingCarOrATaxiStoppingForItsFareMayBeEntered) {
  MakeCrossing(2);
  AICarBehavior* parked = Make({W::CarWord("initiallyParked", 0x01000000u)});
  AICarBehavior* driving = Make({}, 6.0f, -40.0f);
  W::ChunkedPacketWriter w("Entity");
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 8, 0, -40, 1});
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  std::unique_ptr<TULM::Framework::Entity> fare(
      static_cast<TULM::Framework::Entity*>(TULM::Framework::Entity::MakeNew(packet)));
  fare->HandleAttributes(packet);
  ASSERT_TRUE(parked->WhiteboxCar::CanEnterVehicle(*fare)) << "the game car's own rule lets him in";
  EXPECT_TRUE(parked->CanEnterVehicle(*fare));
  EXPECT_FALSE(parked->CanHijackVehicle(*fare)) << "no hijack of a standing car";
  EXPECT_FALSE(driving->CanEnterVehicle(*fare));
  EXPECT_TRUE(driving->CanHijackVehicle(*fare));
  // A taxi at the kerb for its fare, below 3 mph.
  driving->m_PullOverTimer = 5.0f;
  driving->m_Flags |= AICarBehavior::FLAG_PULLING_OVER_FOR_FARE;
  EXPECT_FALSE(driving->CanEnterVehicle(*fare)) << "still at 15 mph";
  driving->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.5f));
  EXPECT_TRUE(driving->CanEnterVehicle(*fare));
  driving->m_Flags &= ~AICarBehavior::FLAG_PULLING_OVER_FOR_FARE;
  EXPECT_FALSE(driving->CanEnterVehicle(*fare)) << "pulling over for a siren takes nobody";
}

}  // namespace

// The look-ahead: cars placed on the south road of the crossing, heading
// north, their boxes updated after placing.
class AICarsLookingAhead : public AICars {
 protected:
  // Placed exactly there (placing on the road would pick a lane).
  AICarBehavior* Place(float x, float z) {
    AICarBehavior* car = Make({}, x, z);
    car->WhiteboxCar::SetPosition(ZwV3d{x, 0.5f, z});
    car->m_Flags &= ~AICarBehavior::FLAG_COLLISION_SPHERES_VALID;
    return car;
  }
  void SetSpeed(AICarBehavior* car, float speed) {
    ZwV3d heading;
    car->GetHeadingVector(heading);
    if (hkRigidBody* chassis = car->GetChassis())
      chassis->setLinearVelocity(hkVector4(heading.x * speed, heading.y * speed, heading.z * speed));
  }
  void Refresh() {
    Step();
    for (auto& c : cars) {
      c->m_Flags &= ~AICarBehavior::FLAG_COLLISION_SPHERES_VALID;
      c->UpdatePhantom();
    }
  }
  bool Search(AICarBehavior* car, float& distance, TULM::Framework::Entity** hit = nullptr, float* time = nullptr) {
    ZwV3d heading, gc;
    car->GetHeadingVector(heading);
    car->m_GraphClient.GetPosition(gc);
    return car->CheckForObstacles(car->GetPosition(), std::atan2(heading.x, heading.z), gc,
                                  std::atan2(heading.x, heading.z), distance, hit, nullptr, time, true);
  }
};

TEST_F(AICarsLookingAhead, TheBoxAloneOrEmptyHoldsNoObstacleAndATouchingCarIsOneAtOnce) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -40.0f);
  Refresh();
  ASSERT_NE(car->GetLookaheadPhantom(), nullptr);
  float distance = -1.0f;
  TULM::Framework::Entity* hit = nullptr;
  EXPECT_FALSE(Search(car, distance, &hit)) << "only the car itself is in its box";
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(distance, -1.0f) << "no distance is written without an obstacle";
  // A car standing just ahead, its back sphere touching this car's front one.
  AICarBehavior* other = Place(2.0f, -35.5f);
  Refresh();
  float time = -1.0f;
  ASSERT_GE(car->GetLookaheadPhantom()->getNumOverlappingCollidables(), 2);
  ASSERT_TRUE(Search(car, distance, &hit, &time));
  EXPECT_EQ(hit, other);
  EXPECT_FLOAT_EQ(time, 0.0f) << "an immediate obstacle meets the car now, whatever its speed";
  // The racket truck's flight: nothing is an obstacle.
  car->m_Flags |= AICarBehavior::FLAG_IGNORE_OBSTACLES;
  EXPECT_FALSE(Search(car, distance, &hit));
  EXPECT_EQ(hit, nullptr);
}

TEST_F(AICarsLookingAhead, ACarAheadInTheSameDirectionCountsByItsSpeedAndDistance) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -50.0f);
  AICarBehavior* ahead = Place(2.0f, -30.0f);
  const float front = car->m_FrontOffset;
  struct Case {
    const char* name;
    float mySpeed, hisSpeed, distance;
    bool threat;
  };
  const Case cases[] = {
      {"95 % of the speed beyond 3 front offsets", 10.0f, 9.5f, 3.0f * front + 0.5f, false},
      {"95 % of the speed within 3 front offsets", 10.0f, 9.5f, 3.0f * front - 0.5f, true},
      {"as fast beyond", 10.0f, 10.0f, 3.0f * front - 0.5f, false},
      {"much slower, far away", 10.0f, 2.0f, 30.0f, true},
      {"stopped", 10.0f, 0.0f, 30.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSpeed(car, c.mySpeed);
    SetSpeed(ahead, c.hisSpeed);
    float angle = 0.0f;
    EXPECT_EQ(car->CheckForCollisionWithAnotherVehicle(*ahead, c.distance, angle), c.threat);
  }
}

TEST_F(AICarsLookingAhead, AChaseCarIgnoresTheSlowVehicleItsBrainIsAfter) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -50.0f);
  AICarBehavior* target = Place(2.0f, -40.0f);
  struct TargetBrain : TULM::Vehicles::IVehicleBrain {
    explicit TargetBrain(const PXD::CAttributePacket& p) : IVehicleBrain(p) {}
    const TULM::Vehicles::BaseVehicle* GetTargetVehicle() const override { return target; }
    const TULM::Vehicles::BaseVehicle* target = nullptr;
  };
  const Bytes bytes = W::WriteCarPacket(W::TestWhiteboxCarDescription());
  TargetBrain brain(Bind(bytes));
  brain.target = target;
  car->SetAttachedBrain(&brain);
  SetSpeed(car, 10.0f);
  SetSpeed(target, 1.0f);
  float angle = 0.0f;
  EXPECT_TRUE(car->CheckForCollisionWithAnotherVehicle(*target, 10.0f, angle)) << "not yet a chase car";
  car->m_VehicleFlags |= AICarBehavior::kVehicleFlagChaseCar;
  EXPECT_FALSE(car->CheckForCollisionWithAnotherVehicle(*target, 10.0f, angle));
  brain.target = nullptr;
  EXPECT_TRUE(car->CheckForCollisionWithAnotherVehicle(*target, 10.0f, angle)) << "any other slow car is in the way";
  car->SetAttachedBrain(nullptr);
}

TEST_F(AICars, ALongBoxGivesTwoSpheresAndASquareOrEmptyOneOne) {
  struct Boxed : TULM::Framework::Entity {
    explicit Boxed(const PXD::CAttributePacket& p) : Entity(p, 0x4000) {}
    void GetAABBMinsMaxs(ZwV3d& lo, ZwV3d& hi) const override {
      lo = mins;
      hi = maxs;
    }
    ZwV3d mins{0, 0, 0}, maxs{0, 0, 0};
  };
  struct Case {
    const char* name;
    ZwV3d mins, maxs;
    bool two;
    float radius;
    ZwV3d s1, s2;
  };
  // The entity stands at the origin.
  const Case cases[] = {
      {"empty box", {0, 0, 0}, {0, 0, 0}, false, 1.16f, {0, 0, 0}, {0, 0, 0}},
      {"square", {-1, 0, -1}, {1, 1, 1}, false, 1.15f, {0, 0, 0}, {0, 0, 0}},
      {"long in z", {-1, 0, -3}, {1, 1, 2}, true, 1.15f, {0, 0, 1}, {0, 0, -2}},
      {"long in x", {-2, 0, -0.5f}, {4, 1, 0.5f}, true, 0.575f, {3.5f, 0, 0}, {-1.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = W::WriteCarPacket(W::TestWhiteboxCarDescription());
    Boxed e(Bind(bytes));
    e.mins = c.mins;
    e.maxs = c.maxs;
    float radius = 0.0f;
    ZwV3d s1{9, 9, 9}, s2{9, 9, 9};
    EXPECT_EQ(AICarBehavior::GetEntityCollisionInfo(&e, nullptr, &radius, &s1, &s2), c.two);
    EXPECT_NEAR(radius, c.radius, 1e-5f);
    EXPECT_NEAR(s1.x, c.s1.x, 1e-5f);
    EXPECT_NEAR(s1.z, c.s1.z, 1e-5f);
    EXPECT_NEAR(s2.x, c.s2.x, 1e-5f);
    EXPECT_NEAR(s2.z, c.s2.z, 1e-5f);
  }
  EXPECT_FALSE(AICarBehavior::GetEntityCollisionInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(AICarsLookingAhead, ACarAlignedWithItsRoadNeverStartsAnAvoidanceAndASkewedOneTakesTheOtherLane) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -40.0f);
  Refresh();
  EXPECT_FALSE(car->PrepareToAvoidObstacle()) << "heading along the road";
  // Turned 45 degrees off the road, with nothing in the other lane.
  ZwMatrix m = *car->GetMatrix();
  const float c = std::cos(0.7853982f), s = std::sin(0.7853982f);
  m.at = ZwV3d{s, 0.0f, c};
  m.right = ZwV3d{-c, 0.0f, s};
  car->SetMatrix(m);
  Refresh();
  car->m_Flags |= AICarBehavior::FLAG_OBSTACLE_AHEAD;
  EXPECT_FALSE(car->PrepareToAvoidObstacle()) << "cross traffic at the corner";
  car->m_Flags &= ~AICarBehavior::FLAG_OBSTACLE_AHEAD;
  car->m_ReverseMessageReceivedTimer = 1.0f;
  EXPECT_FALSE(car->PrepareToAvoidObstacle()) << "waiting for a car reversing ahead";
  car->m_ReverseMessageReceivedTimer = 0.0f;
  const int lane = car->m_LaneNumber;
  ASSERT_TRUE(car->PrepareToAvoidObstacle());
  EXPECT_FLOAT_EQ(car->m_LaneOffset, AICarBehavior::GetOffsetForLane(lane == 0 ? 1 : 0, 2, false));
  EXPECT_EQ(car->m_LaneNumber, lane) << "the lane itself is kept for the way back";
  EXPECT_FLOAT_EQ(car->m_AvoidObstacleTimer, 30.0f);
  EXPECT_FLOAT_EQ(car->m_ReverseTimer, 30.0f);
  EXPECT_TRUE(car->IsTryingToReverse());
  EXPECT_FLOAT_EQ(car->m_SidewalkDistances[1], 8.0f) << "two lanes to the right kerb";
}

TEST_F(AICarsLookingAhead, AtAStopSignTheCarThatWaitedLongerOrDrivesThroughGoesFirst) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -40.0f);
  AICarBehavior* other = Place(-6.0f, -30.0f);
  Refresh();
  SetSpeed(car, 0.0f);
  SetSpeed(other, 0.0f);
  car->m_StopSignTimer = 1.3f;
  struct Case {
    const char* name;
    float hisClock, hisSpeed, hisBlocked;
    bool mayGo;
  };
  const Case cases[] = {
      {"he waited longer", 2.0f, 0.0f, -2.0f, false},
      {"he waited less", 0.5f, 0.0f, -2.0f, true},
      {"he drives through", -5.0f, 5.0f, -2.0f, false},
      {"he stands idle", -5.0f, 0.0f, -2.0f, true},
      {"he pulls away facing this car", -1.0f, 0.0f, -2.0f, false},
      {"he pulls away but is blocked", -1.0f, 0.0f, 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    other->m_StopSignTimer = c.hisClock;
    other->m_BlockedTimer = c.hisBlocked;
    // Turned toward this car.
    ZwMatrix m = *other->GetMatrix();
    m.at = ZwV3d{0.6f, 0.0f, -0.8f};
    m.right = ZwV3d{0.8f, 0.0f, 0.6f};
    other->WhiteboxCar::SetMatrix(m);
    SetSpeed(other, c.hisSpeed);
    EXPECT_EQ(car->CheckStopSignStatus(), c.mayGo);
    AICarBehavior* waitFor = car;
    EXPECT_EQ(car->CheckStopSignStatus(&waitFor), c.mayGo);
    EXPECT_EQ(waitFor, c.mayGo ? nullptr : other) << "the car whose turn it is";
  }
}

TEST_F(AICarsLookingAhead, ABlockedCarAlignedWithItsRoadFallsBackToAThreePointTurn) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -40.0f);
  Place(2.0f, -35.5f);
  Refresh();
  for (auto& c : cars) SetSpeed(c.get(), 0.0f);
  car->m_ResetCounter = 3;
  car->m_BlockedTimer = 15.0f - 0.5f * kTick;
  car->UpdateGraphPosition(kTick);
  EXPECT_EQ(car->m_ResetCounter, 0) << "passing 15 s counted the fourth reset, then the clock started over";
  EXPECT_FLOAT_EQ(car->m_BlockedTimer, -1.0f);
  EXPECT_FLOAT_EQ(car->m_AvoidObstacleTimer, -2.0f) << "no avoidance along the road";
  EXPECT_FLOAT_EQ(car->m_ReverseTimer, 30.0f);
  EXPECT_TRUE(car->IsTryingToReverse());
  // Facing back down the road from the next node.
  EXPECT_LT(car->m_DesiredHeading.z, -0.99f);
}

TEST_F(AICarsLookingAhead, ACarStandingInTheKerbLaneAheadRefusesAPullOver) {
  MakeCrossing(2);
  AICarBehavior::s_LaneRandom = [] { return 0x7FFFFFFF; };  // lane 1, the outermost
  AICarBehavior* car = Make({}, 6.0f, -40.0f);
  ASSERT_EQ(car->GetCurrentLane(), 1);
  ZwV3d kerb;
  ASSERT_TRUE(car->GetPositionForLane(2, kerb));
  AICarBehavior* parked = Place(kerb.x, kerb.z + 5.0f);
  Refresh();
  for (auto& c : cars) SetSpeed(c.get(), 0.0f);
  EXPECT_FALSE(car->PullOver(10.0f));
  EXPECT_FLOAT_EQ(car->m_PullOverTimer, 0.0f);
  parked->WhiteboxCar::SetPosition(ZwV3d{kerb.x, 0.5f, 55.0f});
  Refresh();
  EXPECT_TRUE(car->PullOver(10.0f));
}

// Backing and turning on the road: the car on the south road at x, its nose
// along `at` (horizontal), the kerbs 8 units from the centre line.
class AICarsTurning : public AICarsLookingAhead {
 protected:
  // The graph client's choice of the road beyond a node draws from the
  // engine's generator.
  void RegisterPlugins() override {
    AICarsLookingAhead::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  AICarBehavior* PlaceFacing(float x, float z, ZwV3d at) {
    AICarBehavior* car = Place(x, z);
    Face(car, at);
    car->m_SidewalkDistances[0] = 8.0f;
    car->m_SidewalkDistances[1] = 8.0f;
    return car;
  }
  static void Face(AICarBehavior* car, ZwV3d at) {
    ZwMatrix m = *car->GetMatrix();
    m.at = at;
    m.right = ZwV3d{-at.z, 0.0f, at.x};
    car->WhiteboxCar::SetMatrix(m);
  }
};

TEST_F(AICarsTurning, TheReversingStateTurnsAtFullLockAndChangesDirectionAtTheKerb) {
  MakeCrossing(2);
  const ZwV3d west{-1.0f, 0.0f, 0.0f}, east{1.0f, 0.0f, 0.0f}, south{0.0f, 0.0f, -1.0f};
  struct Case {
    const char* name;
    float x;
    ZwV3d at, desired;
    bool reversingAfter;
    float accel, brake, steering;
    bool hand;
  };
  // Room backing: 8 - the back offset (2); the kerb is near beyond 0.6 of it.
  const Case cases[] = {
      {"mid-road, backing", 1.0f, west, south, true, 0.4f, 0.0f, 1.0f, false},
      {"backing into the kerb: stops and goes forward", 5.0f, west, south, false, 0.0f, 1.0f, -1.0f, true},
      {"near the kerb but backing toward the centre line", 5.0f, east, south, true, 0.4f, 0.0f, 1.0f, false},
      {"facing the wanted heading: the turn is done", 1.0f, south, south, false, 0.0f, 1.0f, -1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = PlaceFacing(c.x, -40.0f, c.at);
    SetSpeed(car, 0.0f);
    car->m_DesiredHeading = c.desired;
    car->m_ReverseTimer = 20.0f;
    car->SetTryingToReverse(true);
    float accel = 0.9f, brake = 0.9f, steering = 0.0f;
    bool hand = !c.hand;
    car->UpdatePhysicsControls_ForReversingState(kTick, accel, brake, hand, steering);
    EXPECT_EQ(car->IsTryingToReverse(), c.reversingAfter);
    EXPECT_FLOAT_EQ(accel, c.accel);
    EXPECT_FLOAT_EQ(brake, c.brake);
    EXPECT_FLOAT_EQ(steering, c.steering);
    EXPECT_EQ(hand, c.hand);
  }
  EXPECT_FLOAT_EQ(cars.back()->m_ReverseTimer, 0.0f) << "the finished turn ends the phase";
}

TEST_F(AICarsTurning, TheCarsBehindAreToldAgainEveryHalfSecondOutsideAThreePointTurn) {
  MakeCrossing(2);
  AICarBehavior* car = PlaceFacing(1.0f, -40.0f, ZwV3d{-1.0f, 0.0f, 0.0f});
  car->m_DesiredHeading = ZwV3d{0.0f, 0.0f, -1.0f};
  car->SetTryingToReverse(true);
  float accel = 0.0f, brake = 0.0f, steering = 0.0f;
  bool hand = false;
  car->m_StopTimerMessageSentTimer = 0.45f;
  car->UpdatePhysicsControls_ForReversingState(kTick, accel, brake, hand, steering);
  EXPECT_FLOAT_EQ(car->m_StopTimerMessageSentTimer, 0.45f + kTick) << "not yet";
  car->UpdatePhysicsControls_ForReversingState(kTick, accel, brake, hand, steering);
  EXPECT_FLOAT_EQ(car->m_StopTimerMessageSentTimer, 0.0f) << "sent again";
  car->m_Flags |= AICarBehavior::FLAG_THREE_POINT_TURN;
  car->m_StopTimerMessageSentTimer = 0.49f;
  car->UpdatePhysicsControls_ForReversingState(kTick, accel, brake, hand, steering);
  EXPECT_FLOAT_EQ(car->m_StopTimerMessageSentTimer, 0.49f + kTick);
  // The driving step hands a running phase to the reversing state.
  car->m_Flags &= ~AICarBehavior::FLAG_THREE_POINT_TURN;
  car->m_ReverseTimer = 10.0f;
  car->m_LastAccelerator = 1.0f;
  car->m_StopTimerMessageSentTimer = 0.1f;
  car->UpdatePhysicsControls(kTick);
  EXPECT_FLOAT_EQ(car->m_Steering, 1.0f);
  EXPECT_FLOAT_EQ(car->m_Accelerator, 0.4f);
  EXPECT_FLOAT_EQ(car->m_StopTimerMessageSentTimer, 0.1f + kTick);
  // Waiting for a car reversing ahead comes first.
  car->m_ReverseMessageReceivedTimer = 1.0f;
  car->UpdatePhysicsControls(kTick);
  EXPECT_FLOAT_EQ(car->m_StopTimerMessageSentTimer, 0.1f + kTick) << "the reversing state did not run";
}

// Front wheels slipping sideways between 1.0 and 2.5 units a second take
// the throttle of a car pulling away down from all of it to none; below 1.0
// it is untouched.
TEST_F(AICarsTurning, FrontSlipBetweenOneAndTwoAndAHalfScalesTheThrottleToNothing) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -40.0f);
  auto* vehicle = car->GetHavokWheeledVehicle();
  ASSERT_NE(vehicle, nullptr);
  ASSERT_GE(vehicle->m_wheelsInfo.size(), 2u);
  const auto throttleAt = [&](float slip) {
    vehicle->m_wheelsInfo[0].m_sideSlipVelocity = slip;
    vehicle->m_wheelsInfo[1].m_sideSlipVelocity = -slip;  // the size counts, not the side
    car->m_LastAccelerator = 1.0f;
    car->m_LastBrake = 0.0f;
    car->m_BlockedTimer = -3.0f;
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    car->m_GraphClientMoveStatus = AICarBehavior::GraphClient::STATUS__MOVED;  // the road runs on ahead
    car->UpdatePhysicsControls(kTick);
    return car->m_Accelerator;
  };
  const float full = throttleAt(0.0f);
  ASSERT_GT(full, 0.5f) << "a car at rest on a clear road pulls away";
  struct Case {
    float slip;
    float share;
  };
  const Case cases[] = {{0.9f, 1.0f}, {1.0f, 1.0f}, {1.75f, 0.5f}, {2.2f, 0.2f}, {2.5f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slip);
    EXPECT_NEAR(throttleAt(c.slip), full * c.share, 1e-4f);
  }
}

// Slowing for turns at 30 mph (a stopping distance of 25.47 m): a right-angle
// turn ahead takes the throttle back from 80 m before the corner, lets the
// car roll from 49 m and brakes inside 40 m; a turn of 8 degrees or less
// changes nothing; with no turn known the car eases off a small angle to its
// goal and brakes for a large one; cross traffic at a sharp corner stops it.
TEST_F(AICarsTurning, ACarSlowsForASharpTurnByItsDistanceToTheCorner) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -40.0f);
  SetSpeed(car, 30.0f * 0.44704f);
  ASSERT_NEAR(car->GetStoppingDistanceGU(), 25.47f, 0.05f);
  ZwV3d ground, ref;
  car->GetGroundPosition(ground, nullptr);
  car->GetReferencePoint(ref);
  const float toRef = std::sqrt((ref.x - ground.x) * (ref.x - ground.x) + (ref.y - ground.y) * (ref.y - ground.y) +
                                (ref.z - ground.z) * (ref.z - ground.z));
  struct Case {
    const char* name;
    AICarBehavior::TurnStatus status;
    float turnDegrees, toCorner, angleToGoal;
    float accel, brake;
  };
  const float kRad = 3.14159265f / 180.0f;
  const Case cases[] = {
      {"right angle, far off", AICarBehavior::TURN_STATUS_LeftTurn, -90.0f, 100.0f, 0.0f, 1.0f, 0.0f},
      {"right angle, easing off", AICarBehavior::TURN_STATUS_LeftTurn, -90.0f, 60.0f, 0.0f,
       1.0f - (0.75f * 25.47f / 60.0f - 0.24f) / 0.15f, 0.0f},
      {"right angle, rolling", AICarBehavior::TURN_STATUS_RightTurn, 90.0f, 45.0f, 0.0f, 0.0f, 0.0f},
      {"right angle, braking", AICarBehavior::TURN_STATUS_LeftTurn, -90.0f, 20.0f, 0.0f, 0.0f,
       0.2f + 0.75f * 25.47f / 20.0f - 0.48f},
      {"beyond 120 degrees counts as 120", AICarBehavior::TURN_STATUS_LeftTurn, -170.0f, 40.0f, 0.0f, 0.0f,
       0.2f + 25.47f / 40.0f - 0.48f},
      {"8 degrees is no turn", AICarBehavior::TURN_STATUS_NotMakingSharpTurn, 8.0f, 20.0f, 0.0f, 1.0f, 0.0f},
      {"no turn known, 2 degrees off", AICarBehavior::TURN_STATUS_Unknown, 0.0f, 20.0f, 2.0f,
       1.0f - 7.1619725f * 2.0f * kRad, 0.0f},
      {"no turn known, 30 degrees off", AICarBehavior::TURN_STATUS_Unknown, 0.0f, 20.0f, 30.0f, 0.0f,
       0.63661975f * 30.0f * kRad},
      {"far off but 60 degrees from the goal", AICarBehavior::TURN_STATUS_LeftTurn, -90.0f, 100.0f, 60.0f,
       0.4f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car->m_Flags &= ~AICarBehavior::FLAG_OBSTACLE_AHEAD;
    car->m_TurnStatus = c.status;
    car->m_TurnAngle = c.turnDegrees * kRad;
    car->m_GraphClient.m_TurnStatus = TULM::Framework::Navigation::GraphClient::TURN_STATUS__NOT_TURNING;
    car->m_GraphClient.m_DistanceTravelled = 0.0f;
    car->m_GraphClient.m_CurSegmentLength = c.toCorner - toRef;
    float accel = 1.0f, brake = 0.0f;
    bool hand = false;
    car->UpdatePhysicsControls_AdjustSpeedForTurns(accel, brake, hand, c.angleToGoal * kRad);
    EXPECT_NEAR(accel, c.accel, 1e-3f);
    EXPECT_NEAR(brake, c.brake, 1e-3f);
  }
  // The sharp corner with cross traffic: the car stops short of it.
  car->m_Flags |= AICarBehavior::FLAG_OBSTACLE_AHEAD;
  car->m_TurnStatus = AICarBehavior::TURN_STATUS_RightTurn;
  car->m_GraphClient.m_CurSegmentLength = 10.0f;
  float accel = 1.0f, brake = 0.0f;
  bool hand = false;
  car->UpdatePhysicsControls_AdjustSpeedForTurns(accel, brake, hand, 0.0f);
  EXPECT_EQ(accel, 0.0f);
  EXPECT_GT(brake, 0.0f);
}

TEST_F(AICarsTurning, ACompletedTurnTurnsTheGraphClientRoundOnlyWhenItLiesBehind) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -40.0f);
  // The graph client 5 units ahead, heading north into the crossing.
  car->m_GraphClient.m_Speed = 5.0f;
  car->m_GraphClient.UpdatePosition(1.0f, nullptr, false, false, nullptr);
  ZwV3d before;
  car->m_GraphClient.GetPosition(before);
  ASSERT_GT(before.z, -40.0f);
  ASSERT_EQ(AICarBehavior::GetEntityCountForConnection(Node(1), Node(0)), 1);
  // Still facing it: only the reversing ends.
  car->SetTryingToReverse(true);
  car->m_ReverseTimer = 3.0f;
  car->m_Flags |= AICarBehavior::FLAG_THREE_POINT_TURN;
  car->CompleteThreePointTurn();
  EXPECT_FALSE(car->IsTryingToReverse());
  EXPECT_FLOAT_EQ(car->m_ReverseTimer, 0.0f);
  EXPECT_EQ(car->m_Flags & AICarBehavior::FLAG_THREE_POINT_TURN, 0u);
  EXPECT_TRUE(car->m_GraphClient.GetNode(Nav::GraphClient::NEXT_NODE) == Node(0));
  // Turned to face south: the client turns round, is counted on the other
  // connection and jumps ahead of the car.
  Face(car, ZwV3d{0.0f, 0.0f, -1.0f});
  car->m_Flags |= AICarBehavior::FLAG_THREE_POINT_TURN;
  car->CompleteThreePointTurn();
  EXPECT_TRUE(car->m_GraphClient.GetNode(Nav::GraphClient::NEXT_NODE) == Node(1));
  EXPECT_EQ(AICarBehavior::GetEntityCountForConnection(Node(1), Node(0)), 0);
  EXPECT_EQ(AICarBehavior::GetEntityCountForConnection(Node(0), Node(1)), 1);
  ZwV3d after;
  car->m_GraphClient.GetPosition(after);
  EXPECT_LT(after.z, before.z - 2.0f);
  EXPECT_EQ(car->m_Flags & AICarBehavior::FLAG_THREE_POINT_TURN, 0u);
}

TEST_F(AICarsTurning, AReversingPhaseEndsFacingTheRoadOrStartsAnotherTurn) {
  MakeCrossing(2);
  const ZwV3d north{0.0f, 0.0f, 1.0f}, east{1.0f, 0.0f, 0.0f}, south{0.0f, 0.0f, -1.0f};
  struct Case {
    const char* name;
    ZwV3d at, desired;
    bool anotherPhase;
  };
  const Case cases[] = {
    {"along the road", north, south, false},
    {"across the road, facing the wanted heading", east, east, false},
    {"across the road and the wanted heading", east, south, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = PlaceFacing(2.0f, -40.0f, c.at);
    SetSpeed(car, 5.0f);
    car->m_DesiredHeading = c.desired;
    car->SetTryingToReverse(true);
    car->m_ReverseTimer = 0.5f * kTick;
    EXPECT_FALSE(car->UpdateGraphPosition_ForPhysicsControl(kTick)) << "the client waits while the phase is handled";
    EXPECT_EQ(car->IsTryingToReverse(), c.anotherPhase);
    EXPECT_EQ((car->m_Flags & AICarBehavior::FLAG_THREE_POINT_TURN) != 0, c.anotherPhase);
    EXPECT_FLOAT_EQ(car->m_ReverseTimer, c.anotherPhase ? 30.0f : 0.0f);
    if (c.at.z > 0.5f) {
      EXPECT_FLOAT_EQ(car->m_DesiredHeading.z, 1.0f) << "the road's heading";
    }
    if (!c.anotherPhase) {
      car->UpdateGraphPosition_ForPhysicsControl(kTick);
      EXPECT_FLOAT_EQ(car->m_ReverseTimer, -kTick) << "cooling down";
    }
  }
}

TEST_F(AICarsTurning, TheManoeuvreClocksTurnAStuckCarCountResetsAndHoldWhileBlocked) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -40.0f);
  Refresh();
  SetSpeed(car, 0.0f);
  // Standing: the stuck clock runs from -2; past 1.5 s a car aligned with its
  // road cannot go round and turns on the road, counting a reset.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(car->UpdateGraphPosition_ForPhysicsControl(1.0f));
  EXPECT_FLOAT_EQ(car->m_StuckTimer, 1.0f);
  EXPECT_FLOAT_EQ(car->m_ReverseTimer, -3.0f) << "cooling from its start";
  car->UpdateGraphPosition_ForPhysicsControl(1.0f);
  EXPECT_FLOAT_EQ(car->m_ReverseTimer, 30.0f);
  EXPECT_TRUE(car->IsTryingToReverse());
  EXPECT_FLOAT_EQ(car->m_StuckTimer, 0.0f);
  EXPECT_EQ(car->m_ResetCounter, 1);
  // Stuck again while the phase runs: the clock is cleared, one reset more.
  car->m_StuckTimer = 1.6f;
  car->UpdateGraphPosition_ForPhysicsControl(kTick);
  EXPECT_FLOAT_EQ(car->m_StuckTimer, 0.0f);
  EXPECT_EQ(car->m_ResetCounter, 2);
  EXPECT_FLOAT_EQ(car->m_ReverseTimer, 30.0f - kTick);
  // Blocked, the clocks hold.
  car->m_BlockedTimer = -0.5f;
  car->UpdateGraphPosition_ForPhysicsControl(1.0f);
  EXPECT_FLOAT_EQ(car->m_ReverseTimer, 30.0f - kTick);
  EXPECT_FLOAT_EQ(car->m_StuckTimer, 0.0f);
  // Standing at the kerb or slowing to park, a car is not stuck.
  car->m_BlockedTimer = -2.0f;
  car->m_ReverseTimer = -10.0f;
  car->SetTryingToReverse(false);
  for (const bool kerb : {true, false}) {
    car->m_PullOverTimer = kerb ? 20.0f : 0.0f;
    if (!kerb) car->m_Flags |= AICarBehavior::FLAG_SLOW_AND_PARK;
    for (int i = 0; i < 5; ++i) car->UpdateGraphPosition_ForPhysicsControl(1.0f);
    EXPECT_FLOAT_EQ(car->m_StuckTimer, 0.0f);
    EXPECT_FLOAT_EQ(car->m_ReverseTimer, -10.0f) << "no turn started";
    EXPECT_EQ(car->m_ResetCounter, 2);
  }
  car->m_Flags &= ~AICarBehavior::FLAG_SLOW_AND_PARK;
  // An avoidance running out returns the car to its lane, then cools down.
  car->m_BlockedTimer = -2.0f;
  car->m_ReverseTimer = 0.0f;
  car->SetTryingToReverse(false);
  SetSpeed(car, 5.0f);
  car->m_AvoidObstacleTimer = 0.5f * kTick;
  car->m_LaneOffset = -2.0f;
  car->UpdateGraphPosition_ForPhysicsControl(kTick);
  EXPECT_FLOAT_EQ(car->m_AvoidObstacleTimer, 0.0f);
  EXPECT_FLOAT_EQ(car->m_LaneOffset, AICarBehavior::GetOffsetForLane(car->m_LaneNumber, 2, false));
  car->UpdateGraphPosition_ForPhysicsControl(kTick);
  EXPECT_FLOAT_EQ(car->m_AvoidObstacleTimer, -kTick);
}

TEST_F(AICarsTurning, GoingRoundEndsFourCarLengthsOnOrFromTwoWhenTheOwnLaneIsClear) {
  MakeCrossing(2);
  AICarBehavior* car = Place(2.0f, -40.0f);
  const float cl = car->m_FrontOffset + car->m_BackOffset;
  ZwV3d ground;
  car->GetGroundPosition(ground, nullptr);
  struct Case {
    const char* name;
    float fromStart;  // car lengths past the start
    bool blockerInLane;
    bool ends;
  };
  const Case cases[] = {
      {"just past the start", 1.5f, false, false},
      {"between 2 and 4, own lane clear", 3.0f, false, true},
      {"between 2 and 4, a car in the own lane", 3.0f, true, false},
      {"4 car lengths on, a car in the own lane", 4.5f, true, true},
  };
  // The blocker stands 1.5 car lengths on in the car's own lane.
  ZwV3d lane;
  ASSERT_TRUE(car->GetPositionForLane(car->m_LaneNumber, lane));
  AICarBehavior* blocker = Place(lane.x, lane.z + 1.5f * cl);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    blocker->WhiteboxCar::SetPosition(ZwV3d{lane.x, 0.5f, c.blockerInLane ? lane.z + 1.5f * cl : 40.0f});
    Face(blocker, ZwV3d{0.0f, 0.0f, 1.0f});
    Refresh();
    SetSpeed(car, 0.0f);
    SetSpeed(blocker, 0.0f);
    car->m_AvoidObstacleStartingPosition = ZwV3d{ground.x, ground.y, ground.z - c.fromStart * cl};
    car->m_AvoidObstacleTimer = 20.0f;
    car->m_LaneOffset = 6.0f;
    float accel = 0.0f, brake = 0.0f;
    bool hand = false;
    car->UpdatePhysicsControls_ForAvoidObstacle(accel, brake, hand);
    EXPECT_FLOAT_EQ(car->m_AvoidObstacleTimer, c.ends ? 0.0f : 20.0f);
    EXPECT_FLOAT_EQ(car->m_LaneOffset, c.ends ? AICarBehavior::GetOffsetForLane(car->m_LaneNumber, 2, false) : 6.0f);
  }
}

TEST_F(AICarsTurning, TheKerbLaneIsSearchedEightCarLengthsAheadBeforePullingOver) {
  MakeCrossing(2);
  AICarBehavior::s_LaneRandom = [] { return 0x7FFFFFFF; };  // lane 1, the outermost
  AICarBehavior* car = Make({}, 6.0f, -40.0f);
  ASSERT_EQ(car->GetCurrentLane(), 1);
  const float cl = car->m_FrontOffset + car->m_BackOffset;
  ZwV3d kerb;
  ASSERT_TRUE(car->GetPositionForLane(2, kerb));
  // Three car lengths on: beyond a standing car's own look-ahead range, yet
  // nearer than the 4.4 car lengths the stop needs.
  AICarBehavior* parked = Place(kerb.x, kerb.z + 3.0f * cl);
  Face(parked, ZwV3d{0.0f, 0.0f, 1.0f});
  Refresh();
  for (auto& c : cars) SetSpeed(c.get(), 0.0f);
  float distance = 0.0f;
  EXPECT_FALSE(car->CheckLaneObstacles(2, distance)) << "the range of a standing car";
  EXPECT_TRUE(car->CheckLaneObstacles(2, distance, 8.0f * cl));
  EXPECT_LT(distance, 4.4f * cl);
  EXPECT_FALSE(car->PullOver(10.0f));
  EXPECT_FLOAT_EQ(car->m_PullOverTimer, 0.0f);
}

TEST_F(AICarsTurning, OnlyAChaseCarSwervesRoundACarStandingInItsWay) {
  MakeCrossing(2);
  struct Case {
    const char* name;
    bool chaser, otherChaser;
    bool swerves;
  };
  const Case cases[] = {
      {"a chase car behind a standing car", true, false, true},
      {"a plain car behind a standing car", false, false, false},
      {"a chase car behind another chase car", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = PlaceFacing(2.0f, -40.0f, ZwV3d{0.0f, 0.0f, 1.0f});
    const float cl = car->m_FrontOffset + car->m_BackOffset;
    AICarBehavior* other = PlaceFacing(2.0f, -40.0f + 2.0f * cl, ZwV3d{0.0f, 0.0f, 1.0f});
    if (c.chaser) car->m_VehicleFlags |= AICarBehavior::kVehicleFlagChaseCar;
    if (c.otherChaser) other->m_VehicleFlags |= AICarBehavior::kVehicleFlagChaseCar;
    car->m_LaneOffset = 0.0f;
    Refresh();
    SetSpeed(car, 0.0f);
    SetSpeed(other, 0.0f);
    car->UpdateGraphPosition(kTick);
    if (c.swerves) {
      EXPECT_FLOAT_EQ(car->m_AvoidObstacleTimer, 30.0f);
      EXPECT_FLOAT_EQ(car->m_LaneOffset, -2.68f) << "to the left of a car straight ahead";
      EXPECT_LT(car->m_BlockedTimer, 0.0f) << "not blocked";
    } else {
      EXPECT_FLOAT_EQ(car->m_AvoidObstacleTimer, -2.0f);
      EXPECT_GE(car->m_BlockedTimer, 0.0f);
    }
    // Out of the way of the next case.
    car->WhiteboxCar::SetPosition(ZwV3d{40.0f, 0.5f, 40.0f});
    other->WhiteboxCar::SetPosition(ZwV3d{-40.0f, 0.5f, 40.0f});
  }
}

// Swinging out of the road, the car looks beside the path it makes. What
// it finds there turns the travel round only during the first attempt of
// a reversing phase; a car going round an obstacle forward counts it as
// blocking and keeps driving forward (nothing would turn it back again).
TEST_F(AICarsTurning, BesideThePathAnObstacleTurnsTheTravelRoundOnlyWhileBacking) {
  MakeCrossing(2);
  AICarBehavior::s_LaneRandom = [] { return 0x7FFFFFFF; };  // lane 1, the outermost
  const ZwV3d east{1.0f, 0.0f, 0.0f};
  struct Case {
    const char* name;
    float reverseTimer, avoidTimer;
    std::uint32_t attempts;
    bool reversingAfter;
    std::uint32_t attemptsAfter;
  };
  const Case cases[] = {
      {"the forward swing of a reversing phase, first attempt", 20.0f, -2.0f, 0, true, 1},
      {"the forward swing of a reversing phase, a later attempt", 20.0f, -2.0f, 1, false, 1},
      {"going round an obstacle, off the lane", 0.0f, 20.0f, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nose east across the road, 5 units from its lane point (which lies
    // west of it); a standing car 6 units ahead, within the kerb.
    AICarBehavior* car = PlaceFacing(-1.0f, -40.0f, east);
    AICarBehavior* other = PlaceFacing(5.0f, -40.0f, ZwV3d{0.0f, 0.0f, 1.0f});
    ZwV3d lane;
    ASSERT_TRUE(car->GetPositionForLane(car->m_LaneNumber, lane));
    ASSERT_LT(lane.x, -4.0f);
    Refresh();
    SetSpeed(car, 3.0f);
    SetSpeed(other, 0.0f);
    car->m_ReverseTimer = c.reverseTimer;
    car->m_AvoidObstacleTimer = c.avoidTimer;
    car->m_ReverseAttemptCount = c.attempts;
    car->SetTryingToReverse(false);
    car->UpdateGraphPosition(kTick);
    EXPECT_EQ(car->IsTryingToReverse(), c.reversingAfter);
    EXPECT_EQ(car->m_ReverseAttemptCount, c.attemptsAfter);
    EXPECT_GE(car->m_BlockedTimer, 0.0f) << "the obstacle counts";
    // Out of the way of the next case.
    car->WhiteboxCar::SetPosition(ZwV3d{40.0f, 0.5f, 40.0f});
    other->WhiteboxCar::SetPosition(ZwV3d{-40.0f, 0.5f, 40.0f});
  }
}

TEST_F(AICarsTurning, ACarBlockedForSixSecondsSchedulesItsHorn) {
  MakeCrossing(2);
  AICarBehavior* car = PlaceFacing(2.0f, -40.0f, ZwV3d{0.0f, 0.0f, 1.0f});
  const float cl = car->m_FrontOffset + car->m_BackOffset;
  PlaceFacing(2.0f, -40.0f + 2.0f * cl, ZwV3d{0.0f, 0.0f, 1.0f});
  Refresh();
  for (auto& c : cars) SetSpeed(c.get(), 0.0f);
  struct Case {
    const char* name;
    float blocked, honk;
    bool scheduled;
  };
  const Case cases[] = {
      {"blocked for 5 s", 5.0f, -5.0f, false},
      {"blocked for 6 s", 6.0f, -5.0f, true},
      {"the horn still cooling", 6.0f, -4.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car->m_BlockedTimer = c.blocked;
    car->m_HonkTimer = c.honk;
    car->UpdateGraphPosition(kTick);
    EXPECT_GE(car->m_BlockedTimer, c.blocked) << "still blocked";
    if (c.scheduled) {
      EXPECT_GE(car->m_HonkTimer, -kTick);
      EXPECT_LT(car->m_HonkTimer, 25.0f);
    } else {
      EXPECT_FLOAT_EQ(car->m_HonkTimer, c.honk > -5.0f ? c.honk - kTick : c.honk);
    }
  }
}

TEST_F(AICarsTurning, ACarStandingAtTheCornerOfASharpTurnIsCrossTraffic) {
  MakeCrossing(2);
  AICarBehavior::s_LaneRandom = [] { return 0; };
  AICarBehavior* car = Place(-2.0f, -40.0f);
  // The graph client and the car 12 units short of the crossing; the road
  // beyond it chosen.
  car->m_GraphClient.m_Speed = 28.0f;
  car->m_GraphClient.UpdatePosition(1.0f, nullptr, false, false, nullptr);
  car->WhiteboxCar::SetPosition(ZwV3d{-2.0f, 0.5f, -12.0f});
  car->m_GraphClient.SetMaxTurnDistance(7.5f, 0.5f);
  ASSERT_TRUE(car->m_GraphClient.GetNode(Nav::GraphClient::NEXT_NODE) == Node(0));
  const ZwV3d* future = nullptr;
  ASSERT_TRUE(car->m_GraphClient.GetNodePos(Nav::GraphClient::FUTURE_NODE, &future));
  ASSERT_NE(future, nullptr);
  ZwV3d corner;
  AICarBehavior::adjustRefPoint(corner, ZwV3d{0.0f, 0.0f, 0.0f}, car->m_GraphClient.m_WantedYaw, car->m_LaneOffset);
  struct Case {
    const char* name;
    AICarBehavior::TurnStatus turn;
    ZwV3d other;
    bool crossTraffic;
  };
  const Case cases[] = {
      {"a car at the corner of a right turn", AICarBehavior::TURN_STATUS_RightTurn, corner, true},
      {"a car at the corner of a left turn", AICarBehavior::TURN_STATUS_LeftTurn, corner, true},
      {"no sharp turn", AICarBehavior::TURN_STATUS_NotMakingSharpTurn, corner, false},
      {"a car off the corner", AICarBehavior::TURN_STATUS_RightTurn, ZwV3d{corner.x + 8.0f, 0.5f, corner.z}, false},
  };
  AICarBehavior* other = PlaceFacing(corner.x, corner.z, ZwV3d{1.0f, 0.0f, 0.0f});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    other->WhiteboxCar::SetPosition(ZwV3d{c.other.x, 0.5f, c.other.z});
    Refresh();
    SetSpeed(car, 8.0f);
    SetSpeed(other, 0.0f);
    car->m_TurnStatus = c.turn;
    car->m_Flags &= ~AICarBehavior::FLAG_OBSTACLE_AHEAD;
    float distance = 0.0f;
    Search(car, distance);
    EXPECT_EQ((car->m_Flags & AICarBehavior::FLAG_OBSTACLE_AHEAD) != 0, c.crossTraffic);
  }
}

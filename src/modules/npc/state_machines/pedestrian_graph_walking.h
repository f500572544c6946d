#pragma once
// The pedestrian machine's graph side: placing the pedestrian on a
// connection, the reference point it walks after, the node scores of walking
// and fleeing, traffic lights on crossings and the node flags they read.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "navigation/graph.h"
#include "navigation/graph_client.h"

namespace TULM::Modules {

class NPC;
class PedestrianStateMachine;

// Graph property ids (named with the road graph's in the graph tools).
inline constexpr std::uint32_t kPropPedNodeFlags = Vehicles::RoadGraph::kPedNodeFlags;
inline constexpr std::uint32_t kPropPedConnFlags = Vehicles::RoadGraph::kCrosswalk;
inline constexpr std::uint32_t kPropPedLightId = Vehicles::RoadGraph::kTrafficLight;
inline constexpr std::uint32_t kPropPedDensity = Vehicles::RoadGraph::kPedDensity;

// Node flag bits.
inline constexpr std::uint32_t kPedNodeFleeGoal = 0x1;
inline constexpr std::uint32_t kPedNodeNoDespawn = 0x2;
// Connection flag bit.
inline constexpr std::uint32_t kPedConnCrosswalk = 0x1;
// Bit of a node's own flag word that marks a one-way entry.
inline constexpr std::uint16_t kNodeOneWay = 0x4000;

// The flag words; 0 for a missing graph, node, connection or property.
std::uint32_t GetNodeFlags(const Framework::Navigation::Graph* graph, const Framework::Navigation::Graph::Node* node);
std::uint32_t GetConnFlags(const Framework::Navigation::Graph* graph,
                           const Framework::Navigation::Graph::Connection* connection);

int AdjustNodeScoreForTrafficDensity(const Framework::Navigation::Graph& graph,
                                     const Framework::Navigation::Graph::Connection& connection, int score);
int AdjustNodeScoreForVehicleHazards(const Framework::Navigation::GraphClient& client,
                                     const Framework::Navigation::Graph& graph,
                                     const Framework::Navigation::Graph::Connection* connection, int score);
// True when the crosswalk has a light the light manager knows; `out` gets
// its 32-bit id (0 for none).
bool getTrafficControlGuid(const Framework::Navigation::Graph& graph,
                           const Framework::Navigation::Graph::Connection* connection, std::uint32_t* out);

int PedestrianNodeEvalCallback(const Framework::Navigation::GraphClient& client,
                               const Framework::Navigation::Graph::NodeHandle& from,
                               const Framework::Navigation::Graph::NodeHandle& to);
int FleeNodeEvalCallback(const Framework::Navigation::GraphClient& client,
                         const Framework::Navigation::Graph::NodeHandle& from,
                         const Framework::Navigation::Graph::NodeHandle& to);

// Where the reference point runs relative to the pedestrian: the speed
// factor for the squared distance d2 (1.0 when `fast`).
float RefPointSpeedFactor(float d2, bool fast);
// out = pos (or out as it is), moved sideways by `offset` across the
// client's yaw.
void AdjustPosByOffset(const Framework::Navigation::GraphClient& client, const ZwV3d* pos, float offset, ZwV3d& out);
// The lateral offset in metres: m_Offset times the connection's half width;
// 0 for a half width outside [0.0254, 1609.8] or a NaN result.
float LaneOffsetMetres(float fraction, float halfWidth);

// The pedestrian machine's graph operations.
PedestrianStateMachine* FindPedestrianMachine(NPC& npc);
void GetAdjustedRefPointPos(const PedestrianStateMachine& sm, ZwV3d& out);
float DistanceToRefPointSq(const PedestrianStateMachine& sm);
void UpdateRefPoint(PedestrianStateMachine& sm, float dt, float speed, bool fast);
void RotateTowardsRefPoint(PedestrianStateMachine& sm, float dt, float rate);
void PedestrianUpdatePosition(PedestrianStateMachine& sm, float dt);
void UpdateRotate(PedestrianStateMachine& sm, float dt);
void UpdateRotateTowardsCrosswalk(PedestrianStateMachine& sm, float dt);
void PedestrianReset(PedestrianStateMachine& sm);
void SoftReset(PedestrianStateMachine& sm);
void ReverseDirection(PedestrianStateMachine& sm, float dt);
void SwapDirectionsIfNecessary(PedestrianStateMachine& sm);
bool CheckForTrafficSignalOnConnection(PedestrianStateMachine& sm, Framework::Navigation::GraphClient::NodeIndex a,
                                       Framework::Navigation::GraphClient::NodeIndex b);
void CheckForTrafficControls(PedestrianStateMachine& sm, Framework::Navigation::GraphClient::NodeIndex a,
                             Framework::Navigation::GraphClient::NodeIndex b);
bool WaitForTrafficControl(PedestrianStateMachine& sm);
bool IsInCrossWalk(const PedestrianStateMachine& sm);
// Offers the node's scripted sequence (if enabled, allowed now, drawn and
// the NPC may use it) to the NPC at the client's node `index`: on placement
// (`onPlacement` 1) or on arriving while walking (0).
void CheckForScriptedSequence(PedestrianStateMachine& sm, const Framework::Navigation::GraphClient& client,
                              Framework::Navigation::GraphClient::NodeIndex index, int onPlacement);
// A world ray with the pedestrian line-of-sight filter; true when clear.
bool LineOfSightTest(const ZwV3d& from, const ZwV3d& to);

// Finds the connection to place a pedestrian on: nearest first, crosswalks
// never, facing the desired heading, with at most four sight tests once one
// fails.
class ResetNodeVisitor : public Framework::Navigation::Graph::INodeVisitor {
 public:
  ResetNodeVisitor(const ZwV3d& desiredHeading, const Framework::Navigation::Graph* graph,
                   const Framework::Navigation::Graph* graph2, bool forHardReset)
      : m_pGraph(graph), m_pGraph2(graph2), m_desiredHeading(desiredHeading), m_forHardReset(forHardReset) {}
  bool VisitNode(const Framework::Navigation::Graph& graph, const Framework::Navigation::Graph::Node& node,
                 const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Framework::Navigation::Graph& graph) override {
    return &graph == m_pGraph || &graph == m_pGraph2;
  }

  const Framework::Navigation::Graph* m_pGraph;
  const Framework::Navigation::Graph* m_pGraph2;
  const ZwV3d& m_desiredHeading;
  bool m_forHardReset;
  const Framework::Navigation::Graph* m_pNextGraph = nullptr;
  const Framework::Navigation::Graph::Node* m_pNextNode = nullptr;
  const Framework::Navigation::Graph::Node* m_pPrevNode = nullptr;
  float m_bestDistanceSq = 11250.0f;
  std::uint32_t m_lineOfSightChecks = 0;
  ZwV3d m_closestPosOnConn{0.0f, 0.0f, 0.0f};
  // Test hook: the sight test used (LineOfSightTest by default).
  bool (*m_pLineOfSight)(const ZwV3d&, const ZwV3d&) = &LineOfSightTest;
};

}  // namespace TULM::Modules

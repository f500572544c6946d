/*
 * Scores navigation graph connections near a position to find the one that best fits it and a
 * heading, the lowest score winning. Reset has to run before each search; IsGraphAcceptable then
 * tells graphs apart by kind, and VisitNode weighs one node's connections against the best kept
 * from earlier calls.
 */
#include "modules/chasemanager/chase_node_visitor.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "modules/vehicles/behaviors/road_graph_properties.h"
#include "modules/weapons/collide_utils.h"

namespace TULM::Modules {

bool IsConnectionClosedToChases(const ChaseNodeVisitor::Graph& graph, const ChaseNodeVisitor::Graph::Connection& c) {
  // 0xFFFF marks a connection without properties, which counts as open, as does one whose property
  // is absent or zero.
  if (c.m_iPropertyInstance.get() == 0xFFFF) return false;
  ChaseNodeVisitor::Graph::Property p;
  unsigned v = 0;
  return graph.GetPropertyByInstanceIndex(c.m_iPropertyInstance.get(), Vehicles::RoadGraph::kNotForChase, p) &&
         p.GetUInt32(v) && v != 0;
}

void ChaseNodeVisitor::Reset(const ZwV3d& pos, const ZwV3d& heading, bool vehicular) {
  m_searchPos = pos;
  m_searchHeading = heading;
  m_bVehicular = vehicular;
  m_bestDistanceSq = kStartScore;
  // Stays null until a connection wins; the node pointers are not cleared, so they belong to this
  // search only once this is set.
  m_pGraph = nullptr;
}

bool ChaseNodeVisitor::IsGraphAcceptable(const Graph& graph) {
  const bool road = (graph.GetHeader().m_bmGraphFlags.get() & kRoadGraphFlag) != 0;
  return m_bVehicular ? road : !road;
}

bool ChaseNodeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) {
  const ZwV3d from = node.GetPos();
  const float dx = from.x - m_searchPos.x;
  const float dy = from.y - m_searchPos.y;
  const float dz = from.z - m_searchPos.z;
  if (dx * dx + dy * dy + dz * dz >= kMaxSearchDistanceSq) return true;
  // Skips nodes 3 or more above or below, such as those of a road on a bridge.
  if (std::fabs(dy) >= 3.0f) return false;
  // A connection pointing away from the heading counts as if travelled the
  // other way, at the cosine of the node's first such connection.
  bool reversedCosFixed = false;
  float reversedCos = 0.0f;
  for (unsigned i = 0; i < node.m_nConnection; ++i) {
    const Graph::Connection& c = graph.GetNodeConnection(node, i);
    if (IsConnectionClosedToChases(graph, c)) continue;
    const ZwV3d to = graph.GetConnectionDestination(c).GetPos();
    ZwV3d q{0.0f, 0.0f, 0.0f};
    const float dl = CollideUtils::MinDistPointToLineSq(m_searchPos, from, to, &q, true);
    // The heading penalty below is never negative, so a connection already farther than the best
    // score cannot win.
    if (!(dl <= m_bestDistanceSq)) continue;
    float cosine = ZwV3dGetCosAngleToPosition(m_searchPos, m_searchHeading, to);
    if (cosine < 0.0f) {
      if (!reversedCosFixed) {
        reversedCos = -cosine;
        reversedCosFixed = true;
      }
      cosine = reversedCos;
    }
    // Squared distance plus a heading penalty: 5 away and dead ahead gives 25 + 6.4 = 31.4, which
    // ends the visit below; at right angles the penalty alone is 70.4, which does not.
    const float score = dl + 64.0f * (1.1f - cosine);
    if (!(score < m_bestDistanceSq)) continue;
    m_pGraph = const_cast<Graph*>(&graph);
    m_bestDistanceSq = score;
    m_closestPosOnConn = q;
    // Only the sign matters: it orders the two ends so that the next node lies along the heading.
    const float along = m_searchHeading.x * (to.x - from.x) + m_searchHeading.y * (to.y - from.y) +
                        m_searchHeading.z * (to.z - from.z);
    const Graph::Node* dest = &graph.GetConnectionDestination(c);
    m_pNextNode = along >= 0.0f ? dest : &node;
    m_pPrevNode = along >= 0.0f ? &node : dest;
    m_nextNodePos = m_pNextNode->GetPos();
    m_prevNodePos = m_pPrevNode->GetPos();
    if (score <= 64.0f) return true;
  }
  return false;
}

}  // namespace TULM::Modules

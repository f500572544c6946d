/*
 * Picks graph nodes for NPC code. A visitor is offered nodes one at a time and answers true to end
 * the search or false to be offered the next; what it kept stays in its own fields for the caller
 * to read afterwards. Distances are compared as squares, so limits passed in must be squared too.
 * Counters and kept nodes are not reset here, so a visitor serves one search.
 */
#include "modules/npc/can_reach_node_visitor.h"

#include "framework/core/entity.h"
#include "physics/character_proxy.h"

namespace TULM::Framework::Navigation {

namespace {

float DistSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

bool CanReachNodeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) {
  // Once five near nodes have failed, the next one offered ends the search with m_hNode still
  // empty. Nodes out of range do not use up a test.
  if (m_numTests >= kMaxTests) return true;
  const ZwV3d* at = Graph::NodeHandle(graph, node).GetPosition();
  if (at == nullptr || DistSq(*at, pos) >= c_maxNodeDisSq) return false;
  ++m_numTests;
  if (m_pProxy == nullptr) return false;
  // A proxy that has no place yet counts as standing at the search position.
  ZwV3d own{0.0f, 0.0f, 0.0f};
  // The 0.1 is a squared distance: within about 0.32 m of the proxy the search counts as starting
  // from the character itself.
  const bool fromSelf = !m_pProxy->GetProxyPosition(own) || DistSq(own, pos) < 0.1f;
  bool accepted = false;
  if (fromSelf) {
    accepted = m_pProxy->CanReach(*at, kReachLayers);
  } else {
    const ZwV3d from{pos.x, pos.y + 0.2f, pos.z};
    accepted = m_pProxy->ProxyCast(from, *at);
  }
  if (!accepted) return false;
  m_hNode.Set(graph, node);
  return true;
}

bool NodesWithinSphereVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) {
  if (m_numNodes < kMaxNodes && DistSq(graph.GetNodePos(node), pos) < m_radiusSq) m_nodes[m_numNodes++].Set(graph, node);
  return m_numNodes >= kMaxNodes;
}

bool NodesBeyondSphereButWithinRangeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) {
  if (m_numNodes < kMaxNodes && (graph.GetNodeFlags(node) & kExcludedNodeFlag) == 0) {
    const ZwV3d* at = Graph::NodeHandle(graph, node).GetPosition();
    const float d = at != nullptr ? DistSq(*at, pos) : 0.0f;
    if (at != nullptr && m_radiusSq < d && d < m_maxRangeSq) {
      m_nodes[m_numNodes++].Set(graph, node);
      // The node is already stored, so on an early stop it is the last entry. A limit of -1 or
      // less turns the stop off.
      if (m_ProxDistSqToPosForEarlyOut > -1.0f && DistSq(*at, m_startPos) <= m_ProxDistSqToPosForEarlyOut) return true;
    }
  }
  return m_numNodes >= kMaxNodes;
}

bool EuclideanForwardNodeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) {
  if (m_pEntity == nullptr) return false;
  const ZwV3d* at = Graph::NodeHandle(graph, node).GetPosition();
  const ZwMatrix* frame = m_pEntity->GetMatrix();
  if (at == nullptr || frame == nullptr) return false;
  const ZwV3d me = m_pEntity->GetPosition();
  // Only the sign of this projection matters, so the axis need not have unit length; a node
  // exactly sideways gives 0 and is refused.
  const float dot = (at->x - me.x) * frame->at.x + (at->y - me.y) * frame->at.y + (at->z - me.z) * frame->at.z;
  if (dot <= 0.0f) return false;
  m_hNode.Set(graph, node);
  return true;
}

bool EuclideanNodeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) {
  m_hNode.Set(graph, node);
  return true;
}

}  // namespace TULM::Framework::Navigation

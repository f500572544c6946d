#include "modules/npc/can_reach_node_visitor.h"

#include "physics/character_proxy.h"

namespace TULM::Framework::Navigation {

bool CanReachNodeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) {
  // The reach test goes to the node; the search's own position is where the
  // search started.
  const ZwV3d* at = Graph::NodeHandle(graph, node).GetPosition();
  if (m_pProxy == nullptr || at == nullptr || !m_pProxy->CanReach(*at)) return false;
  m_hNode.Set(graph, node);
  return true;
}

}  // namespace TULM::Framework::Navigation

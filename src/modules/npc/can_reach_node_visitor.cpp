#include "modules/npc/can_reach_node_visitor.h"

#include "physics/character_proxy.h"

namespace TULM::Framework::Navigation {

bool CanReachNodeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) {
  if (m_pProxy == nullptr || !m_pProxy->CanReach(pos)) return false;
  m_hNode.Set(graph, node);
  return true;
}

}  // namespace TULM::Framework::Navigation

#include "modules/vehicles/node_finder_visitor.h"

namespace TULM::Modules {

bool NodeFinderVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) {
  const ZwV3d& p = graph.GetNodePos(node);
  const float dx = p.x - m_centre.x, dy = p.y - m_centre.y, dz = p.z - m_centre.z;
  const float d = dx * dx + dy * dy + dz * dz;
  if (d <= m_radiusSq && (m_pNode == nullptr || m_pGraph.Get() == nullptr || d < m_bestSq)) {
    m_pGraph = const_cast<Graph*>(&graph);
    m_pNode = &node;
    m_bestSq = d;
  }
  return false;
}

}  // namespace TULM::Modules

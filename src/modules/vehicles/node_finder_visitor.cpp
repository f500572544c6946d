/*
 * Tests visited nodes against an upright cylinder, comparing squared distances to avoid a root.
 */
#include "modules/vehicles/node_finder_visitor.h"

namespace TULM::Modules {

bool NodeFinderVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) {
  const ZwV3d& p = graph.GetNodePos(node);
  const float dx = p.x - m_position.x, dz = p.z - m_position.z;
  // A node exactly on the radius is refused.
  if (dx * dx + dz * dz >= m_radiusSq) return false;
  m_nodeHandle.Set(graph, node);
  return true;
}

}  // namespace TULM::Modules

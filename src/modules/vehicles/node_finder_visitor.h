#pragma once
// A nearest-node visitor that takes the first node visited whose horizontal
// distance (x and z) from its position is within its radius, and stops the
// search there. Searches visit nearest first, so the search's own bound
// limits the distance in three dimensions.
#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "navigation/graph.h"

namespace TULM::Modules {

class NodeFinderVisitor : public TULM::Framework::Navigation::Graph::INodeVisitor {
 public:
  using Graph = TULM::Framework::Navigation::Graph;

  // The position is copied, so a temporary may be given.
  NodeFinderVisitor(const ZwV3d& pos, float radius) : m_position(pos), m_radiusSq(radius * radius) {}

  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& searchPos) override;
  bool IsGraphAcceptable(const Graph&) override { return true; }

  // The graph of the node found (null when none was, or when it is gone).
  Graph* GetGraph() const { return m_nodeHandle.m_pGraph.Get(); }
  const Graph::Node* GetNode() const { return m_nodeHandle.GetNode(); }

  ZwV3d m_position;
  float m_radiusSq;
  Graph::NodeHandle m_nodeHandle;
};

}  // namespace TULM::Modules

#pragma once
// A nearest-node visitor that keeps the node nearest to its centre among
// those within its radius, over whatever graphs the search visits.
#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "navigation/graph.h"

namespace TULM::Modules {

class NodeFinderVisitor : public TULM::Framework::Navigation::Graph::INodeVisitor {
 public:
  using Graph = TULM::Framework::Navigation::Graph;

  NodeFinderVisitor(const ZwV3d& centre, float radius) : m_centre(centre), m_radiusSq(radius * radius) {}

  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Graph&) override { return true; }

  // The graph of the node found (null when none was, or when it is gone).
  Graph* GetGraph() const { return m_pGraph.Get(); }
  const Graph::Node* GetNode() const { return m_pGraph.Get() != nullptr ? m_pNode : nullptr; }

 private:
  ZwV3d m_centre;
  float m_radiusSq;
  float m_bestSq = 0.0f;
  SafePtr<Graph> m_pGraph;
  const Graph::Node* m_pNode = nullptr;
};

}  // namespace TULM::Modules

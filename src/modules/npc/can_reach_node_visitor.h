#pragma once
// The node visitor of the NPC machines' ground searches: offered the graph
// nodes near a point nearest first, it keeps the first one the character's
// proxy can reach and stops there. Searches ask within c_maxNodeDisSq.
#include "navigation/graph.h"

namespace TULM::Havok {
class CharacterProxy;
}

namespace TULM::Framework::Navigation {

class CanReachNodeVisitor : public Graph::INodeVisitor {
 public:
  static constexpr float c_maxNodeDisSq = 225.0f;

  // Without a proxy no node is reachable.
  explicit CanReachNodeVisitor(const Havok::CharacterProxy* proxy) : m_pProxy(proxy) {}
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Graph&) override { return true; }
  // The node kept, empty when none was reachable.
  const Graph::NodeHandle& GetNearestNode() const { return m_hNode; }

 private:
  const Havok::CharacterProxy* m_pProxy;
  Graph::NodeHandle m_hNode;
};

}  // namespace TULM::Framework::Navigation

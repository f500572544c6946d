#pragma once
// Finds the road connection under the chase's target: the nearest
// connection open to chase cars, scored by distance and by how well it lines
// up with the target's heading, with its ends ordered along that heading.
#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "navigation/graph.h"

namespace TULM::Modules {

// The connection's property closing it to chase cars is set.
bool IsConnectionClosedToChases(const TULM::Framework::Navigation::Graph& graph,
                                const TULM::Framework::Navigation::Graph::Connection& connection);

class ChaseNodeVisitor : public TULM::Framework::Navigation::Graph::INodeVisitor {
 public:
  using Graph = TULM::Framework::Navigation::Graph;
  // Nodes this far (squared) end the visit; the score a search starts from.
  static constexpr float kMaxSearchDistanceSq = 40000.0f;
  static constexpr float kStartScore = 80000.0f;
  // Graph flag of road graphs.
  static constexpr std::uint16_t kRoadGraphFlag = 0x4;

  ChaseNodeVisitor() = default;
  // A new search: the nodes found before stay until a better one is found.
  void Reset(const ZwV3d& pos, const ZwV3d& heading, bool vehicular);
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  // Road graphs for a vehicular search, the others for one on foot.
  bool IsGraphAcceptable(const Graph& graph) override;

  ZwV3d m_searchPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_searchHeading{0.0f, 0.0f, 0.0f};
  SafePtr<Graph> m_pGraph;
  const Graph::Node* m_pNextNode = nullptr;
  const Graph::Node* m_pPrevNode = nullptr;
  float m_bestDistanceSq = kStartScore;
  ZwV3d m_nextNodePos{0.0f, 0.0f, 0.0f};
  ZwV3d m_prevNodePos{0.0f, 0.0f, 0.0f};
  ZwV3d m_closestPosOnConn{0.0f, 0.0f, 0.0f};
  bool m_bVehicular = true;
};

}  // namespace TULM::Modules

#pragma once
// The node visitors NPC code hands to the nearest-node searches (offered the
// nodes of every acceptable graph nearest first): the nodes inside a sphere,
// the nodes of a ring, the nearest node the character can reach, the nearest
// node in front of an entity and the nearest node.
#include <cstdint>

#include "navigation/graph.h"

namespace TULM::Havok {
class CharacterProxy;
}
namespace TULM::Framework {
class Entity;
}

namespace TULM::Framework::Navigation {

// Graph flag 0x1 marks the graphs the character searches use. The graph
// writer and the disc's graphs carry no graph flags yet, so every graph is
// taken until they do.
inline bool IsCharacterGraph(const Graph&) { return true; }

// The nearest of the first five nodes within 15 m that the character can
// reach: from its own position by its reach test, from any other point by a
// proxy cast from just above that point.
class CanReachNodeVisitor : public Graph::INodeVisitor {
 public:
  static constexpr float c_maxNodeDisSq = 225.0f;
  static constexpr std::uint32_t kMaxTests = 5;
  static constexpr unsigned int kReachLayers = 0x42102;

  // Without a proxy no node is reachable.
  explicit CanReachNodeVisitor(const Havok::CharacterProxy* proxy) : m_pProxy(proxy) {}
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Graph& graph) override { return IsCharacterGraph(graph); }
  // The node kept, empty when none was reachable.
  const Graph::NodeHandle& GetNearestNode() const { return m_hNode; }

  Graph::NodeHandle m_hNode;
  const Havok::CharacterProxy* const m_pProxy;
  std::uint32_t m_numTests = 0;
  int m_filterGraphs = 0;
  std::uint32_t m_graphFilterFlags = 0;
};

// Up to 32 nodes closer to the search position than the radius.
class NodesWithinSphereVisitor : public Graph::INodeVisitor {
 public:
  static constexpr std::uint32_t kMaxNodes = 32;
  explicit NodesWithinSphereVisitor(float radiusSq) : m_radiusSq(radiusSq) {}
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Graph& graph) override { return IsCharacterGraph(graph); }

  float m_radiusSq;
  Graph::NodeHandle m_nodes[kMaxNodes];
  std::uint32_t m_numNodes = 0;
};

// Up to 32 nodes of the ring between the two radii around the search
// position, never one of node flag 0x8000; optionally stops at the first
// node that close to the start position.
class NodesBeyondSphereButWithinRangeVisitor : public Graph::INodeVisitor {
 public:
  static constexpr std::uint32_t kMaxNodes = 32;
  static constexpr std::uint16_t kExcludedNodeFlag = 0x8000;
  NodesBeyondSphereButWithinRangeVisitor(float radiusSq, float maxRangeSq, const ZwV3d& startPos,
                                         float proxDistSqToPosForEarlyOut)
      : m_radiusSq(radiusSq),
        m_maxRangeSq(maxRangeSq),
        m_ProxDistSqToPosForEarlyOut(proxDistSqToPosForEarlyOut),
        m_startPos(startPos) {}
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Graph&) override { return true; }

  float m_radiusSq;
  float m_maxRangeSq;
  float m_ProxDistSqToPosForEarlyOut;
  ZwV3d m_startPos;
  Graph::NodeHandle m_nodes[kMaxNodes];
  std::uint32_t m_numNodes = 0;
};

// The nearest node in front of the entity (along its frame's at axis).
class EuclideanForwardNodeVisitor : public Graph::INodeVisitor {
 public:
  explicit EuclideanForwardNodeVisitor(Framework::Entity* entity) : m_pEntity(entity) {}
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Graph&) override { return true; }
  const Graph::NodeHandle& GetNearestNode() const { return m_hNode; }

  Graph::NodeHandle m_hNode;
  Framework::Entity* m_pEntity;
};

// The nearest node.
class EuclideanNodeVisitor : public Graph::INodeVisitor {
 public:
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Graph&) override { return true; }
  const Graph::NodeHandle& GetNearestNode() const { return m_hNode; }

  Graph::NodeHandle m_hNode;
};

}  // namespace TULM::Framework::Navigation

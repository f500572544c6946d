#pragma once
// Navigation graphs ("GRAPH" resources): nodes with positions and radii,
// directed connections, links into other graphs, typed properties, packed
// node-to-node visibility, an optional next-hop table and an optional R-tree
// over the nodes. The resource is one big-endian image used in place; a Graph
// is the host object over it, built only after the whole image has been
// checked, holding typed views of its arrays, the node positions in native
// order and the cache of resolved neighbour graphs (the image's own pointer
// and weak-pointer slots are left as they are). Fields the game writes at run
// time (node flag 0x8000, connection flags 0x4 and 0x8, an external link's
// destination and length, property values) are written back big-endian.
//
// Shared by the reader (CreateGraph), the writer in
// tools/writers/graph_writer.h and `qmtool graph`.
#include <cstddef>
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/image.h"
#include "foundation/safe_ptr.h"

namespace TULM::Framework::Navigation {

using TULM::Common::guid128_t;

class NearestNodeQueue;
struct NearestQueueEntry;

namespace GraphFormat {

inline constexpr const char kResourceType[] = "GRAPH";
inline constexpr std::uint32_t kVersion = 15;
inline constexpr std::uint32_t kAlignment = 16;
inline constexpr std::uint32_t kHeaderSize = 148;
inline constexpr std::uint32_t kNodeSize = 36;
inline constexpr std::uint32_t kConnectionSize = 12;
inline constexpr std::uint32_t kNeighborConnectionSize = 16;
inline constexpr std::uint32_t kRTreeNodeSize = 36;
inline constexpr std::uint32_t kGuidSize = 16;
inline constexpr std::uint32_t kNeighborSlotSize = 8;
inline constexpr std::uint32_t kPropertySize = 8;
inline constexpr std::uint32_t kPropertySetSize = 8;
inline constexpr std::uint32_t kPropertyInstanceSize = 8;
inline constexpr std::uint32_t kLightSetSize = 4;

inline constexpr std::uint16_t kNone = 0xFFFF;

// Node flags.
inline constexpr std::uint16_t kNodeDisabled = 0x4000;
inline constexpr std::uint16_t kNodeBlocked = 0x8000;  // a dynamic blocker covers the node

// Connection flags.
inline constexpr std::uint16_t kConnectionUnresolved = 0x4;     // external destination still to be found
inline constexpr std::uint16_t kConnectionResolveFailed = 0x8;  // none was found
inline constexpr std::uint16_t kConnectionNotTraversable = 0x12;

// Property value types and their sizes.
inline constexpr std::uint8_t kTypeUInt32 = 2;
inline constexpr std::uint8_t kTypeReal = 3;
inline constexpr std::uint8_t kTypeGuid = 4;
// Bytes of a value of the type; 0 for an unknown type.
constexpr std::uint32_t TypeSize(std::uint8_t type) {
  return type == kTypeUInt32 || type == kTypeReal ? 4u : type == kTypeGuid ? 16u : 0u;
}

// Bytes of the next-hop table of n nodes (n x n four-bit entries).
constexpr std::uint64_t NextHopTableBytes(std::uint32_t n) { return (std::uint64_t{n} * n + 1) / 2; }

// Squared distance within which an external link's far node is looked for.
inline constexpr float kExternalResolveDistanceSq = 16.0f;

}  // namespace GraphFormat

class Graph : public SafeObj {
 public:
  // A 128-bit GUID as stored (four big-endian words).
  struct GuidRecord {
    guid128_t Get() const { return guid128_t(w[0], w[1], w[2], w[3]); }
    BE<std::uint32_t> w[4];
  };

  struct Node {
    ZwV3d GetPos() const { return ZwV3d{m_vPos[0].get(), m_vPos[1].get(), m_vPos[2].get()}; }

    BE<float> m_vPos[3];
    BE<float> m_fRadius;
    BE<std::uint16_t> m_iConnection;
    BE<std::uint16_t> m_iPropertyInstance;
    std::uint8_t m_nConnection;
    std::uint8_t m_nNeighborConnection;
    BE<std::uint16_t> m_iNeighborConnection;
    BE<std::uint16_t> m_bmNodeFlags;
    BE<std::int16_t> m_iLightSetID;
    std::uint8_t m_nExternalConnection;
    std::uint8_t m_pad0;
    BE<std::uint16_t> m_iUserData;
    std::uint8_t m_pad1[4];
  };

  struct Connection {
    BE<float> m_fLength;
    BE<std::uint16_t> m_iDestinationNode;
    BE<std::uint16_t> m_iSourceNode;
    BE<std::uint16_t> m_iPropertyInstance;
    BE<std::uint16_t> m_bmConnectionFlags;
  };

  struct NeighborConnection : Connection {
    BE<std::uint16_t> m_iNeighbor;
    BE<std::uint16_t> m_unused;
  };

  struct RTreeNode {
    BE<float> vMin[3];
    BE<float> vMax[3];
    BE<std::uint16_t> iParent;
    BE<std::uint16_t> iChild;
    BE<std::uint16_t> iSibling;
    BE<std::uint16_t> iThread;
    BE<std::uint16_t> iiGraphNode;
    BE<std::uint16_t> niGraphNode;
  };

  struct GraphProperty {
    BE<std::uint32_t> hashedName;
    BE<std::uint16_t> dataOffset;
    std::uint8_t dataType;
    std::uint8_t pad;
  };

  struct GraphPropertySet {
    BE<std::uint32_t> iProperty;
    BE<std::uint32_t> nProperty;
  };

  struct GraphPropertyInstance {
    BE<std::uint32_t> instanceOffset;
    BE<std::uint16_t> iPropertySet;
    BE<std::uint16_t> pad;
  };

  struct GraphLightSet {
    BE<std::uint16_t> iLight;
    std::uint8_t nLight;
    std::uint8_t pad;
  };

  // The header at the start of the image. Array fields hold byte offsets
  // from the image start (0 = absent).
  struct Header {
    BE<std::uint32_t> m_objectTable;
    BE<std::uint32_t> m_weakPtrList;
    BE<std::uint32_t> m_version;
    BE<std::uint16_t> m_nNode;
    BE<std::uint16_t> m_nConnection;
    GuidRecord m_graphGuid;
    BE<std::uint32_t> m_aNode;
    BE<std::uint32_t> m_aConnection;
    BE<std::uint32_t> m_aGuid;
    BE<std::uint16_t> m_nGuid;
    BE<std::uint16_t> m_nNeighborConnection;
    BE<std::uint32_t> m_aNeighborConnection;
    BE<std::uint32_t> m_aiNeighborGuid;
    BE<std::uint32_t> m_apNeighbor;
    BE<std::uint16_t> m_nNeighbor;
    BE<std::uint16_t> m_nRTreeNode;
    BE<std::uint32_t> m_aPrecomputedPathData;
    BE<std::uint32_t> m_aiGraphNode;
    BE<std::uint32_t> m_aRTreeNode;
    BE<std::uint16_t> m_iPropertyInstance;
    BE<std::uint16_t> m_bmGraphFlags;
    BE<std::uint32_t> m_aProperty;
    BE<std::uint32_t> m_nProperty;
    BE<std::uint32_t> m_aPropertySet;
    BE<std::uint32_t> m_nPropertySet;
    BE<std::uint32_t> m_aPropertyInstance;
    BE<std::uint32_t> m_nPropertyInstance;
    BE<std::uint32_t> m_pPropertyData;
    BE<std::uint32_t> m_nPropertyDataBytes;
    BE<std::uint32_t> m_aVisibilityList;
    BE<std::uint32_t> m_nVisibilityListBytes;
    BE<std::uint32_t> m_bVisibilityListRLEncoded;
    BE<std::uint32_t> m_aLights;
    BE<std::uint32_t> m_aLightSet;
    BE<std::uint16_t> m_nLights;
    BE<std::uint16_t> m_nLightSet;
    BE<std::uint32_t> m_hGraphIdentity;
    BE<std::uint32_t> m_aHashExternalIdentity;
    BE<std::uint16_t> m_nExternal;
    BE<std::uint16_t> m_padding;
  };

  // Run-time view of one property value.
  class Property {
   public:
    void Clear() {
      m_pGraphProperty = nullptr;
      m_pData = nullptr;
    }
    // Copy the value when it exists and is of the asked type.
    bool GetUInt32(unsigned& out) const;
    bool GetReal(float& out) const;
    bool GetGuid(guid128_t& out) const;
    // Writes the value (big-endian) under the same rule as GetUInt32.
    bool SetUInt32(unsigned& value);

    const GraphProperty* m_pGraphProperty = nullptr;
    std::uint8_t* m_pData = nullptr;
  };

  // Names a node: a weak pointer to its graph and the node. Empty once the
  // graph is unloaded.
  class NodeHandle {
   public:
    NodeHandle() = default;
    NodeHandle(const Graph& graph, const Node& node) : m_pGraph(const_cast<Graph*>(&graph)), m_pNode(&node) {}
    NodeHandle(const NodeHandle& other) = default;
    NodeHandle& operator=(const NodeHandle& other) {
      if (this != &other) {
        m_pGraph = other.m_pGraph;
        m_pNode = other.m_pNode;
      }
      return *this;
    }

    void Clear() {
      m_pGraph = nullptr;
      m_pNode = nullptr;
    }
    void Set(const Graph& graph, const Node& node) {
      m_pGraph = const_cast<Graph*>(&graph);
      m_pNode = &node;
    }
    // g = the graph; n = the node while the graph exists.
    bool Dereference(const Graph*& g, const Node*& n) const {
      g = m_pGraph.Get();
      n = g != nullptr ? m_pNode : nullptr;
      return g != nullptr;
    }
    const Graph* GetGraph() const { return m_pGraph.Get(); }
    const Node* GetNode() const { return m_pGraph.Get() != nullptr ? m_pNode : nullptr; }
    explicit operator bool() const { return m_pGraph.Get() != nullptr && m_pNode != nullptr; }
    bool operator==(const NodeHandle& other) const {
      const Graph* g = m_pGraph.Get();
      return g == other.m_pGraph.Get() && (g == nullptr || m_pNode == other.m_pNode);
    }
    bool operator!=(const NodeHandle& other) const { return !(*this == other); }
    // The node's position, or null for an empty handle.
    const ZwV3d* GetPosition() const;

    SafePtr<Graph> m_pGraph;
    const Node* m_pNode = nullptr;
  };

  // Callback of nearest-node searches.
  class INodeVisitor {
   public:
    // True stops the search.
    virtual bool VisitNode(const Graph& graph, const Node& node, const ZwV3d& pos) = 0;
    // False skips the whole graph.
    virtual bool IsGraphAcceptable(const Graph& graph) = 0;
    virtual ~INodeVisitor() = default;
  };

  // Keeps the first node visited: the nearest one.
  class DistanceNodeVisitor : public INodeVisitor {
   public:
    bool VisitNode(const Graph& graph, const Node& node, const ZwV3d& pos) override;
    bool IsGraphAcceptable(const Graph&) override { return true; }
    const NodeHandle& GetNearestNode() const { return m_hNode; }

    NodeHandle m_hNode;
  };

  // Checks the whole image of `size` bytes (alignment, version, every array,
  // count and index, property value sizes, light sets, the visibility list,
  // the next-hop table and the R-tree's links) and, when it fits, returns the
  // graph over it (the image stays owned by the caller and must outlive the
  // graph). Null with a message in `error` otherwise.
  static Graph* CreateGraph(void* blob, std::size_t size, char* error = nullptr, std::size_t errorSize = 0);
  // Only the check; the image is not changed.
  static bool Validate(const void* blob, std::size_t size, char* error = nullptr, std::size_t errorSize = 0);
  // Clears the neighbour cache; the weak pointers into this graph empty.
  ~Graph() override;
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  const Header& GetHeader() const { return *m_pHeader; }
  guid128_t GetGuid() const { return m_pHeader->m_graphGuid.Get(); }
  std::uint32_t GetIdentityHash() const { return m_pHeader->m_hGraphIdentity; }
  std::uint32_t GetNodeCount() const { return m_nNode; }
  std::uint32_t GetConnectionCount() const { return m_nConnection; }
  std::uint32_t GetNeighborConnectionCount() const { return m_nNeighborConnection; }
  std::uint32_t GetNeighborCount() const { return m_nNeighbor; }
  std::uint32_t GetExternalCount() const { return m_nExternal; }
  std::uint32_t GetRTreeNodeCount() const { return m_nRTreeNode; }

  // Nodes and connections.
  const Node& GetNode(unsigned i) const { return m_aNode[i]; }
  Node& GetNode(unsigned i) { return m_aNode[i]; }
  unsigned GetNodeIndex(const Node& node) const { return static_cast<unsigned>(&node - m_aNode); }
  const ZwV3d& GetNodePos(unsigned i) const { return m_aNodePos[i]; }
  const ZwV3d& GetNodePos(const Node& node) const { return m_aNodePos[GetNodeIndex(node)]; }
  const Connection& GetNodeConnection(const Node& node, unsigned i) const {
    return m_aConnection[static_cast<std::uint16_t>(node.m_iConnection + i)];
  }
  const Connection& GetConnection(unsigned i) const { return m_aConnection[i]; }
  const Node& GetConnectionDestination(const Connection& c) const { return m_aNode[c.m_iDestinationNode]; }
  const Connection* GetNodeConnectionFromDestination(const Node& from, const Node& to) const;
  NeighborConnection& GetNodeNeighborConnection(const Node& node, unsigned i) const {
    return m_aNeighborConnection[static_cast<std::uint16_t>(node.m_iNeighborConnection + i)];
  }
  const NeighborConnection& GetNeighborConnection(unsigned i) const { return m_aNeighborConnection[i]; }
  const NeighborConnection* GetNodeNeighborConnectionFromDestination(const Node& from, const NodeHandle& to) const;

  // The node's flags, written back big-endian.
  std::uint16_t GetNodeFlags(const Node& node) const { return node.m_bmNodeFlags; }
  void SetNodeFlags(const Node& node, std::uint16_t flags) const {
    m_aNode[GetNodeIndex(node)].m_bmNodeFlags = flags;
  }
  // A connection's flags and a node's user-data word (traffic keeps its
  // spawn-list memory there), written back big-endian.
  std::uint16_t GetConnectionFlags(const Connection& c) const { return c.m_bmConnectionFlags; }
  void SetConnectionFlags(const Connection& c, std::uint16_t flags) const {
    m_aConnection[static_cast<unsigned>(&c - m_aConnection)].m_bmConnectionFlags = flags;
  }
  std::uint16_t GetNodeUserData(const Node& node) const { return node.m_iUserData; }
  void SetNodeUserData(const Node& node, std::uint16_t value) const { m_aNode[GetNodeIndex(node)].m_iUserData = value; }

  // Next-hop table.
  bool HasPrecomputedPaths() const { return m_pPrecomputed != nullptr; }
  // The table's entry for (from, to): 0 = no path, k = from's connection k - 1.
  unsigned GetPrecomputedEntry(unsigned from, unsigned to) const;
  const Connection* GetConnectionFromPrecomputedPath(const Node& from, const Node& to) const;

  // Visibility.
  bool GetNodeVisibility(const Node& a, const Node& b) const;
  static std::uint64_t GetVisibilityBitListStart(std::uint64_t i, std::uint64_t nNode) {
    return (i * (2 * nNode - 1 - i)) / 2;
  }
  std::uint64_t GetVisibilityBitIndex(unsigned i, unsigned j) const;
  // The decoded visibility byte; 0 beyond the data.
  std::uint8_t GetVisibilityByteValue(std::uint64_t byteIndex) const;

  // Neighbour graphs, resolved through the graph manager and cached.
  Graph* GetNeighbor(unsigned slot) const;
  Graph* GetExternalNeighbor(unsigned slot) const;
  NodeHandle GetNeighborConnectionDestination(NeighborConnection& nc) const;

  // Properties.
  bool GetPropertyByInstanceIndex(unsigned short iInstance, unsigned int hashedName, Property& out) const;
  std::uint32_t GetPropertyCount() const { return m_nProperty; }
  const GraphProperty& GetProperty(unsigned i) const { return m_aProperty[i]; }
  std::uint32_t GetPropertySetCount() const { return m_nPropertySet; }
  const GraphPropertySet& GetPropertySet(unsigned i) const { return m_aPropertySet[i]; }
  std::uint32_t GetPropertyInstanceCount() const { return m_nPropertyInstance; }
  const GraphPropertyInstance& GetPropertyInstance(unsigned i) const { return m_aPropertyInstance[i]; }
  std::uint32_t GetPropertyDataBytes() const { return m_nPropertyDataBytes; }
  // Property p of instance iInstance's set (both in range), its value at
  // property data + instanceOffset + dataOffset.
  void GetInstanceProperty(unsigned iInstance, unsigned p, Property& out) const;

  // GUIDs, lights, R-tree.
  guid128_t GetNeighborGuid(unsigned i) const { return m_aGuid[i].Get(); }
  std::uint32_t GetNeighborGuidCount() const { return m_nGuid; }
  std::uint16_t GetNeighborGuidIndex(unsigned slot) const { return m_aiNeighborGuid[slot]; }
  std::uint32_t GetExternalIdentity(unsigned e) const { return m_aHashExternalIdentity[e]; }
  std::uint32_t GetLightCount() const { return m_nLights; }
  guid128_t GetLight(unsigned i) const { return m_aLights[i].Get(); }
  std::uint32_t GetLightSetCount() const { return m_nLightSet; }
  const GraphLightSet& GetLightSet(unsigned i) const { return m_aLightSet[i]; }
  const RTreeNode& GetRTreeNode(unsigned i) const { return m_aRTreeNode[i]; }
  std::uint16_t GetRTreeGraphNode(unsigned i) const { return m_aiGraphNode[i]; }
  std::uint32_t GetRTreeGraphNodeCount() const { return m_nRTreeGraphNode; }
  std::uint32_t GetVisibilityBytes() const { return m_nVisibilityBytes; }
  bool IsVisibilityRLEncoded() const { return m_bVisibilityRLE; }

  // Nearest-node search: nodes in ascending distance from vPos, within the
  // squared bound, until the visitor stops it. True when it stopped early.
  bool VisitNearestNodes(const ZwV3d& vPos, INodeVisitor& nodeVisitor, float fMaxDistanceSq) const;
  bool VisitNearestNodesRTree(const ZwV3d& vPos, INodeVisitor& nodeVisitor, float fMaxDistanceSq) const;
  bool VisitNearestNodesSlowButSmall(const ZwV3d& vPos, INodeVisitor& nodeVisitor, float fMaxDistanceSq) const;
  // Over every loaded graph with an R-tree, in the graph manager's order.
  static bool VisitNearestNodesForAllGraphs(const ZwV3d& vPos, INodeVisitor& nodeVisitor, float fMaxDistanceSq);

 private:
  Graph(std::uint8_t* blob, std::size_t size);
  // Pushes the root when the visitor takes the graph and the box is in reach.
  void EnqueueRoot(NearestNodeQueue& queue, const ZwV3d& vPos, INodeVisitor& visitor, float bound) const;
  static bool RunRTreeQueue(NearestNodeQueue& queue, const ZwV3d& vPos, INodeVisitor& visitor, float bound);

  std::uint8_t* m_pBlob;
  std::size_t m_size;
  Header* m_pHeader;
  std::uint32_t m_nNode;
  std::uint32_t m_nConnection;
  std::uint32_t m_nNeighborConnection;
  std::uint32_t m_nNeighbor;
  std::uint32_t m_nExternal;
  std::uint32_t m_nGuid;
  std::uint32_t m_nRTreeNode;
  std::uint32_t m_nRTreeGraphNode;
  std::uint32_t m_nProperty;
  std::uint32_t m_nPropertySet;
  std::uint32_t m_nPropertyInstance;
  std::uint32_t m_nPropertyDataBytes;
  std::uint32_t m_nVisibilityBytes;
  std::uint32_t m_nLights;
  std::uint32_t m_nLightSet;
  bool m_bVisibilityRLE;
  Node* m_aNode;
  Connection* m_aConnection;
  GuidRecord* m_aGuid;
  NeighborConnection* m_aNeighborConnection;
  const std::uint8_t* m_pPrecomputed;
  BE<std::uint16_t>* m_aiGraphNode;
  RTreeNode* m_aRTreeNode;
  BE<std::uint16_t>* m_aiNeighborGuid;
  GraphProperty* m_aProperty;
  GraphPropertySet* m_aPropertySet;
  GraphPropertyInstance* m_aPropertyInstance;
  std::uint8_t* m_pPropertyData;
  const std::uint8_t* m_aVisibilityList;
  GuidRecord* m_aLights;
  GraphLightSet* m_aLightSet;
  BE<std::uint32_t>* m_aHashExternalIdentity;
  // Host side: native node positions, and the resolved neighbour graphs.
  ZwV3d* m_aNodePos;
  mutable SafePtr<Graph>* m_apNeighbor;
};

static_assert(sizeof(Graph::Header) == GraphFormat::kHeaderSize);
static_assert(sizeof(Graph::Node) == GraphFormat::kNodeSize);
static_assert(sizeof(Graph::Connection) == GraphFormat::kConnectionSize);
static_assert(sizeof(Graph::NeighborConnection) == GraphFormat::kNeighborConnectionSize);
static_assert(sizeof(Graph::RTreeNode) == GraphFormat::kRTreeNodeSize);
static_assert(sizeof(Graph::GuidRecord) == GraphFormat::kGuidSize);
static_assert(sizeof(Graph::GraphProperty) == GraphFormat::kPropertySize);
static_assert(sizeof(Graph::GraphPropertySet) == GraphFormat::kPropertySetSize);
static_assert(sizeof(Graph::GraphPropertyInstance) == GraphFormat::kPropertyInstanceSize);
static_assert(sizeof(Graph::GraphLightSet) == GraphFormat::kLightSetSize);

}  // namespace TULM::Framework::Navigation

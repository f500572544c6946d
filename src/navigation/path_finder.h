#pragma once
// The time-sliced A* path finder over the loaded navigation graphs: searches
// between two node handles across graphs, shortcuts through a graph's
// next-hop table, respects nodes covered by dynamic blockers, turns a finished
// search into a path of node handles and straightens it against a character
// proxy. Searches, paths and priority queues come from fixed pools sized at
// construction; the path finder service gives it a budget of node expansions
// per running tick. Also the geometry that steers around dynamic blockers.
#include <cfloat>
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/array.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/memory/fast_pool.h"
#include "navigation/graph.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {
class Entity;
}
namespace TULM::Havok {
class CharacterProxy;
}

namespace TULM::Framework::Navigation {

using NodeHandle = Graph::NodeHandle;

struct PathfindingOptions {
  Entity** exclude_list = nullptr;  // carriers whose blockers are ignored
  std::uint32_t excludes = 0;
  float max_dist = 100000.0f;  // blockers farther than this from the start are ignored
};

// A circle that a mover drags along and that blocks the graph nodes under it.
class DynamicBlocker : public SafeObj {
 public:
  DynamicBlocker() = default;
  // Unblocks the nodes it blocked.
  ~DynamicBlocker() override;
  DynamicBlocker(const DynamicBlocker&) = delete;
  DynamicBlocker& operator=(const DynamicBlocker&) = delete;

  void SetPosition(const ZwV3d& p) {
    m_vCenter = ZwV2d{p.x, p.z};
    m_fHeight = p.y;
  }
  void SetVelocity(const ZwV3d& v) { m_vVelocity = ZwV2d{v.x, v.z}; }
  bool Contains(const ZwV2d& p) const {
    const float dx = p.x - m_vCenter.x, dz = p.y - m_vCenter.y;
    return dx * dx + dz * dz < m_fRadius * m_fRadius;
  }
  // Unblocks the nodes blocked so far and blocks those now under the circle
  // of radius x scale.
  void ObstructNodes(float fRadiusScaleFactor);

  float m_fHeight = 0.0f;
  ZwV2d m_vCenter{0.0f, 0.0f};  // world x and z
  float m_fRadius = 0.0f;
  ZwV2d m_vVelocity{0.0f, 0.0f};
  SafePtr<Entity> m_pMover;
  Array<NodeHandle*> m_listBlockedNodes;

 private:
  void ReleaseBlockedNodes();
};

class DynamicBlockerVisitor : public Graph::INodeVisitor {
 public:
  DynamicBlockerVisitor(DynamicBlocker* blocker, float scale) : m_pBlocker(blocker), m_fRadiusScaleFactor(scale) {}
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Graph&) override { return true; }

  DynamicBlocker* m_pBlocker;
  float m_fRadiusScaleFactor;
};

class PathFinder : public Singleton<PathFinder> {
 public:
  // Search flags.
  static constexpr std::uint32_t kSearchUnlimited = 0x1;
  static constexpr std::uint32_t kSearchNoPrecomputed = 0x2;
  static constexpr std::uint32_t kSearchStayInGraph = 0x4;
  static constexpr std::uint32_t kSearchStartGraphOnly = 0x8;
  static constexpr std::uint32_t kSearchCrossBlocked = 0x800;

  // Result bits.
  static constexpr std::uint32_t kResultFound = 0x1;
  static constexpr std::uint32_t kResultNoPath = 0x2;
  static constexpr std::uint32_t kResultNoResource = 0x4;
  static constexpr std::uint32_t kResultSameNode = 0x8;
  static constexpr std::uint32_t kResultNoNodeMemory = 0x10;
  static constexpr std::uint32_t kResultQueueFull = 0x20;
  static constexpr std::uint32_t kResultNoQueue = 0x40;
  static constexpr std::uint32_t kResultNoGraphSearch = 0x80;
  static constexpr std::uint32_t kResultTooManyGraphs = 0x100;
  static constexpr std::uint32_t kResultStartGone = 0x200;
  static constexpr std::uint32_t kResultEndGone = 0x400;

  // Node record flags.
  static constexpr std::uint8_t kRecordOpen = 0x1;
  static constexpr std::uint8_t kRecordExpanded = 0x2;

  struct GraphNodeSearchData {
    GraphNodeSearchData* m_pNext;  // predecessor on the best known path
    float m_fStartCost;
    std::uint16_t m_pad0;
    std::uint8_t m_bmNodeFlags;
    std::uint8_t m_iGraph;
  };

  struct GraphSearch {
    SafePtr<Graph> m_pGraph;
    GraphNodeSearchData* m_aGraphNodeSearchData = nullptr;
    std::uint32_t m_nNode = 0;  // records in the array
  };

  // A binary min-heap on mPriority in slots 1 to mSize.
  struct GraphNodePriorityQueue {
    struct PQNode {
      GraphNodeSearchData* mpSearchData;
      float mPriority;
    };
    bool Insert(GraphNodeSearchData* data, float priority);
    GraphNodeSearchData* Remove();
    void ChangePriority(GraphNodeSearchData* data, float priority);
    bool IsEmpty() const { return mSize <= 0; }

    std::int32_t mSize;
    std::int32_t mMaxSize;
    PQNode* mpHeap;

   private:
    void SiftUp(std::int32_t i);
    void SiftDown(std::int32_t i);
  };

  class Search : public SafeObj {
   public:
    ~Search() override;
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    bool IsComplete(unsigned* pResult = nullptr) const {
      if (m_bmResult != 0 && pResult != nullptr) *pResult = m_bmResult;
      return m_bmResult != 0;
    }
    bool FoundPath() const { return (m_bmResult & kResultFound) != 0; }
    unsigned GetResult() const { return m_bmResult; }
    unsigned GetTicks() const { return m_nTick; }

    NodeHandle m_hBegin;
    NodeHandle m_hEnd;
    std::uint32_t m_bmSearchFlags = 0;
    GraphSearch* m_aGraphSearch = nullptr;
    std::uint32_t m_nGraphSearch = 0;
    std::uint32_t m_nGraphSearchMax = 0;
    GraphNodePriorityQueue* m_pPriorityQueue = nullptr;
    GraphNodeSearchData* m_pSolutionData = nullptr;
    std::uint32_t m_bmResult = 0;
    float m_fPathCutoff = FLT_MAX;
    std::uint32_t m_nTick = 0;

   private:
    friend class PathFinder;
    explicit Search(PathFinder& owner) : m_pOwner(&owner) {}
    // One slice of at most nMaxNodeExpand expansions; returns those done.
    unsigned AStar(unsigned nMaxNodeExpand);
    void AStarSetup(const Graph& fromGraph, const Graph::Node& fromNode, const Graph::Node& toNode);
    bool GenerateStartNode(const Graph& graph, const Graph::Node& node);
    // Index of the graph's entry (registered on first use); 0xFF when none.
    unsigned GetGraphSearchIndex(const Graph* graph);
    bool ExpandNode(GraphNodeSearchData* from, GraphNodeSearchData* to, const ZwV3d& toPos, const ZwV3d& endPos,
                    float length);
    // 0 no table entry, 1 reached, 2 blocked on the way.
    unsigned WalkPrecomputedPath(const Graph& graph, const Graph::Node& from, const Graph::Node& to,
                                 float& fLength) const;
    void SolveWithPrecomputedPath(GraphSearch& graphSearch, GraphNodeSearchData* start, const Graph::Node& to);
    bool AnyNeighborLoaded(const Graph& graph) const;
    void ReturnQueue();
    // The node of a record, or null when its graph is gone.
    const Graph::Node* RecordNode(const GraphNodeSearchData* record, const Graph** graph) const;

    PathFinder* m_pOwner;
  };

  class Path : public SafeObj {
   public:
    ~Path() override;
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    // start for -1, end for m_nhNode, otherwise node i's position (null when
    // its graph is gone).
    const ZwV3d* GetPositionOnPath(int i, const ZwV3d& start, const ZwV3d& end) const;
    // Drops the corners the proxy can cut; nothing without a proxy.
    void Relax(const ZwV3d& start, const ZwV3d& end, TULM::Havok::CharacterProxy* proxy);
    std::uint32_t GetNodeCount() const { return m_nhNode; }
    const NodeHandle& GetNode(std::uint32_t i) const { return m_ahNode[i]; }

    NodeHandle* m_ahNode = nullptr;
    std::uint32_t m_nhNode = 0;
    float m_fTotalPathLength = -1.0f;

   private:
    friend class PathFinder;
    explicit Path(PathFinder& owner) : m_pOwner(&owner) {}
    bool Visible(int a, int b, const ZwV3d& start, const ZwV3d& end, TULM::Havok::CharacterProxy* proxy) const;
    float GetCCost(int i, const int* alive, int nAlive, const ZwV3d& start, const ZwV3d& end,
                   TULM::Havok::CharacterProxy* proxy) const;

    PathFinder* m_pOwner;
    std::uint32_t m_nCapacity = 0;
  };

  PathFinder(KZ::Allocator::IAllocator* pAllocator, unsigned maxPaths, unsigned maxSearches, unsigned maxGraphs,
             unsigned maxPriorityQueueNodes, unsigned nTickImmediate);
  ~PathFinder() override;
  PathFinder(const PathFinder&) = delete;
  PathFinder& operator=(const PathFinder&) = delete;

  // Null when the search pool is exhausted. A negative iLocalMaxGraphs keeps
  // the path finder's graph limit.
  Search* BeginSearch(const NodeHandle& hBegin, const NodeHandle& hEnd, unsigned bmSearchFlags,
                      int iLocalMaxGraphs = -1);
  // Runs the incomplete searches, oldest first, within the budget; returns
  // the expansions done.
  unsigned Update(unsigned nMaxNodeExpand);
  Path* GetPath(Search* search);
  void ReleaseSearch(Search* search);
  void ReleasePath(Path* path);

  // Blockers.
  DynamicBlocker* CreateDynamicBlocker();
  bool AddDynamicBlocker(DynamicBlocker* blocker);
  bool DeleteDynamicBlocker(DynamicBlocker* blocker);
  DynamicBlocker* CheckBlockers(const ZwV2d& a, const ZwV2d& b, DynamicBlocker* ignore,
                                const PathfindingOptions* options, float height) const;
  DynamicBlocker* CheckBlockers(const ZwV3d& a, const ZwV3d& b, DynamicBlocker* ignore,
                                const PathfindingOptions* options, float height) const {
    return CheckBlockers(ZwV2d{a.x, a.z}, ZwV2d{b.x, b.z}, ignore, options, height);
  }
  ZwV2d ModEndPoint(ZwV2d& start, ZwV2d& end, DynamicBlocker& blocker, const PathfindingOptions* options,
                    unsigned short depth, bool useotherwayaround, bool allowEndPointInBlocker) const;

  // Memory through the path finder's allocator.
  NodeHandle* GetNodeArrayMemory(unsigned n);
  void DeleteNodeArray(NodeHandle* array, unsigned n);
  GraphNodeSearchData* NewGraphNodeSearchDataArray(unsigned n);
  void DeleteGraphNodeSearchDataArray(GraphNodeSearchData* array, unsigned n);
  GraphSearch* NewGraphSearchArray();
  void DeleteGraphSearchArray(GraphSearch* array);
  GraphNodePriorityQueue* NewGraphNodePriorityQueue();
  void DeleteGraphNodePriorityQueue(GraphNodePriorityQueue* queue);

  std::uint32_t GetSearchCount() const { return m_searchList.m_Size; }
  std::uint32_t GetPathCount() const { return m_pathList.m_Size; }
  std::uint32_t GetBlockerCount() const { return m_listDynamicBlockers.m_Size; }
  DynamicBlocker* GetBlocker(std::uint32_t i) const { return m_listDynamicBlockers.m_arr[i]; }

 private:
  FastPool* AllocateFastPool(std::uint32_t entrySize, std::uint32_t count);
  void FreeFastPool(FastPool* pool);

  Array<DynamicBlocker*> m_listDynamicBlockers;
  KZ::Allocator::IAllocator* m_pAllocator;
  std::uint32_t m_maxPaths;
  std::uint32_t m_maxSearches;
  std::uint32_t m_maxPQNodePerSearch;
  std::uint32_t m_maxGraphs;
  std::uint32_t m_nTickImmediate;
  FastPool* m_pPathPool = nullptr;
  FastPool* m_pSearchPool = nullptr;
  FastPool* m_pGraphNodePriorityQueuePool = nullptr;
  Array<Search*> m_searchList;
  Array<Path*> m_pathList;
};

}  // namespace TULM::Framework::Navigation

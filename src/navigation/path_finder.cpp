// Searches, paths, their pools, dynamic blockers and the detour geometry.
#include "navigation/path_finder.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "framework/core/entity.h"
#include "physics/character_proxy.h"

namespace TULM::Framework::Navigation {

namespace {

using namespace GraphFormat;

// Returned by GetGraphSearchIndex in place of a slot number. The constructor caps m_maxGraphs at
// 255, so real slots run from 0 to 254, never equal this value and fit the one-byte m_iGraph of a
// record.
constexpr std::uint32_t kNoGraph = 0xFF;
// Record indices are bytes; 0xFF means none.
constexpr std::uint32_t kMaxGraphIndex = 0xFF;
// Used both as the alignment asked of the allocator and to round the pool header, so the entries
// behind the header start on the same boundary as the block.
constexpr std::size_t kPoolAlignment = 16;

float Distance(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool Blocked(const Graph& g, const Graph::Node& node) { return (g.GetNodeFlags(node) & kNodeBlocked) != 0; }

// Returns null when memory runs out, also without an allocator, because the fallback is the
// nothrow form of new. Callers test for null instead of catching an exception.
void* AllocAligned(KZ::Allocator::IAllocator* allocator, std::size_t size) {
  const KZ::TagValuePair align(KZ::kTagAlignment, kPoolAlignment);
  return allocator != nullptr ? allocator->Alloc(size, align) : ::operator new(size, std::nothrow);
}

// The allocator and the size must be those of the matching AllocAligned call, since the
// allocator's Free is told the size.
void FreeAligned(KZ::Allocator::IAllocator* allocator, void* p, std::size_t size) {
  if (p == nullptr) return;
  if (allocator != nullptr) {
    allocator->Free(p, size);
  } else {
    ::operator delete(p);
  }
}

// Rounds the header up to a multiple of 16: a FastPool of 40 bytes would take 48, as 40 + 15 = 55
// and clearing the low four bits gives 48.
std::size_t PoolHeaderBytes() { return (sizeof(FastPool) + kPoolAlignment - 1) & ~(kPoolAlignment - 1); }

}  // namespace

// --- the priority queue of a search ---

void PathFinder::GraphNodePriorityQueue::SiftUp(std::int32_t i) {
  // The heap is 1-based: entry i has its parent at i / 2 and its children at 2 * i and 2 * i + 1,
  // and slot 0 stays unused. The moving entry is held aside and written once, when its place is
  // known.
  const PQNode moved = mpHeap[i];
  while (i > 1 && mpHeap[i / 2].mPriority > moved.mPriority) {
    mpHeap[i] = mpHeap[i / 2];
    i /= 2;
  }
  mpHeap[i] = moved;
}

void PathFinder::GraphNodePriorityQueue::SiftDown(std::int32_t i) {
  const PQNode moved = mpHeap[i];
  for (;;) {
    std::int32_t child = 2 * i;
    if (child > mSize) break;
    // Picks the cheaper child, so that the one moved up is not dearer than its new sibling. The
    // bound test comes first because the last parent may have a left child only.
    if (child + 1 <= mSize && mpHeap[child + 1].mPriority < mpHeap[child].mPriority) ++child;
    if (!(moved.mPriority > mpHeap[child].mPriority)) break;
    mpHeap[i] = mpHeap[child];
    i = child;
  }
  mpHeap[i] = moved;
}

bool PathFinder::GraphNodePriorityQueue::Insert(GraphNodeSearchData* data, float priority) {
  // Slot 0 is unused, so a queue of mMaxSize slots holds one entry fewer: with 64 slots the 64th
  // insert fails. The record's flags are then left as they were.
  if (mSize >= mMaxSize - 1) return false;
  ++mSize;
  mpHeap[mSize] = PQNode{data, priority};
  SiftUp(mSize);
  // ExpandNode reads this flag to choose between Insert and ChangePriority, so it must be set
  // exactly while the record is in the heap.
  data->m_bmNodeFlags |= kRecordOpen;
  return true;
}

PathFinder::GraphNodeSearchData* PathFinder::GraphNodePriorityQueue::Remove() {
  if (mSize <= 0) return nullptr;
  GraphNodeSearchData* top = mpHeap[1].mpSearchData;
  top->m_bmNodeFlags &= static_cast<std::uint8_t>(~kRecordOpen);
  // The last entry fills the hole at the root and sinks to its place. When the removed entry was
  // the only one, nothing is left to sink.
  mpHeap[1] = mpHeap[mSize];
  --mSize;
  if (mSize > 0) SiftDown(1);
  return top;
}

// Records do not store their heap position, so the entry is found by a linear scan. A lower
// priority can only need to rise and a higher one only to sink. A record that is not queued
// changes nothing.
void PathFinder::GraphNodePriorityQueue::ChangePriority(GraphNodeSearchData* data, float priority) {
  for (std::int32_t i = 1; i <= mSize; ++i) {
    if (mpHeap[i].mpSearchData != data) continue;
    const float old = mpHeap[i].mPriority;
    mpHeap[i].mPriority = priority;
    if (priority < old) {
      SiftUp(i);
    } else {
      SiftDown(i);
    }
    return;
  }
}

// --- construction and pools ---

PathFinder::PathFinder(KZ::Allocator::IAllocator* pAllocator, unsigned maxPaths, unsigned maxSearches,
                       unsigned maxGraphs, unsigned maxPriorityQueueNodes, unsigned nTickImmediate)
    : m_pAllocator(pAllocator), m_maxPaths(maxPaths), m_maxSearches(maxSearches),
      m_maxPQNodePerSearch(maxPriorityQueueNodes), m_maxGraphs(maxGraphs < kMaxGraphIndex ? maxGraphs : kMaxGraphIndex),
      m_nTickImmediate(nTickImmediate) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  // A pool that could not be allocated stays null; the functions that draw from it test for that
  // and then return null.
  m_pPathPool = AllocateFastPool(sizeof(Path), m_maxPaths);
  m_pSearchPool = AllocateFastPool(sizeof(Search), m_maxSearches);
  // Each entry holds a queue header and its heap array in one piece. There are as many entries as
  // searches, because a search holds at most one queue.
  m_pGraphNodePriorityQueuePool = AllocateFastPool(
      static_cast<std::uint32_t>(sizeof(GraphNodePriorityQueue) +
                                 m_maxPQNodePerSearch * sizeof(GraphNodePriorityQueue::PQNode)),
      m_maxSearches);
}

// Searches and paths must go before the pools, since releasing them hands their memory back to
// those pools and to the allocator. Each release takes the first element off its list, which is
// what ends the two loops.
PathFinder::~PathFinder() {
  while (m_searchList.m_Size > 0) ReleaseSearch(m_searchList.m_arr[0]);
  while (m_pathList.m_Size > 0) ReleasePath(m_pathList.m_arr[0]);
  FreeFastPool(m_pPathPool);
  FreeFastPool(m_pSearchPool);
  FreeFastPool(m_pGraphNodePriorityQueuePool);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// One block carries the FastPool object and, behind the rounded header, the memory it hands out.
// FreeFastPool therefore frees both with one call.
FastPool* PathFinder::AllocateFastPool(std::uint32_t entrySize, std::uint32_t count) {
  const std::uint32_t bytes = FastPool::GetRequiredMemorySize(entrySize, kPoolAlignment, count);
  void* block = AllocAligned(m_pAllocator, PoolHeaderBytes() + bytes);
  if (block == nullptr) return nullptr;
  return new (block) FastPool(static_cast<std::uint8_t*>(block) + PoolHeaderBytes(), bytes, entrySize, kPoolAlignment);
}

void PathFinder::FreeFastPool(FastPool* pool) {
  if (pool == nullptr) return;
  // The size has to be read before the destructor runs, because it comes from the pool object
  // itself.
  const std::size_t size = PoolHeaderBytes() + pool->GetMemSize();
  pool->~FastPool();
  FreeAligned(m_pAllocator, pool, size);
}

// Asking for 0 handles still allocates room for one, so null means out of memory and nothing else.
// DeleteNodeArray must get the same n, as it derives the freed size and the number of destructor
// calls from it.
NodeHandle* PathFinder::GetNodeArrayMemory(unsigned n) {
  void* p = AllocAligned(m_pAllocator, sizeof(NodeHandle) * (n > 0 ? n : 1));
  if (p == nullptr) return nullptr;
  auto* array = static_cast<NodeHandle*>(p);
  for (unsigned i = 0; i < n; ++i) new (&array[i]) NodeHandle();
  return array;
}

void PathFinder::DeleteNodeArray(NodeHandle* array, unsigned n) {
  if (array == nullptr) return;
  for (unsigned i = 0; i < n; ++i) array[i].~NodeHandle();
  FreeAligned(m_pAllocator, array, sizeof(NodeHandle) * (n > 0 ? n : 1));
}

PathFinder::GraphNodeSearchData* PathFinder::NewGraphNodeSearchDataArray(unsigned n) {
  const std::size_t size = sizeof(GraphNodeSearchData) * (n > 0 ? n : 1);
  void* p = AllocAligned(m_pAllocator, size);
  // Zeroed records count as unreached: neither open nor expanded, with no predecessor. Their
  // m_iGraph is 0 as well, which names the first graph, so it has to be set before a record is
  // used with RecordNode.
  if (p != nullptr) std::memset(p, 0, size);
  return static_cast<GraphNodeSearchData*>(p);
}

void PathFinder::DeleteGraphNodeSearchDataArray(GraphNodeSearchData* array, unsigned n) {
  FreeAligned(m_pAllocator, array, sizeof(GraphNodeSearchData) * (n > 0 ? n : 1));
}

// The array has room for the finder's limit even if the search has a lower one of its own.
// DeleteGraphSearchArray can thus work out the size without being told it. The array never grows,
// so references to its elements stay valid while graphs are added.
PathFinder::GraphSearch* PathFinder::NewGraphSearchArray() {
  void* p = AllocAligned(m_pAllocator, sizeof(GraphSearch) * (m_maxGraphs > 0 ? m_maxGraphs : 1));
  if (p == nullptr) return nullptr;
  auto* array = static_cast<GraphSearch*>(p);
  for (unsigned i = 0; i < m_maxGraphs; ++i) new (&array[i]) GraphSearch();
  return array;
}

void PathFinder::DeleteGraphSearchArray(GraphSearch* array) {
  if (array == nullptr) return;
  for (unsigned i = 0; i < m_maxGraphs; ++i) array[i].~GraphSearch();
  FreeAligned(m_pAllocator, array, sizeof(GraphSearch) * (m_maxGraphs > 0 ? m_maxGraphs : 1));
}

PathFinder::GraphNodePriorityQueue* PathFinder::NewGraphNodePriorityQueue() {
  void* p = m_pGraphNodePriorityQueuePool != nullptr ? m_pGraphNodePriorityQueuePool->Alloc() : nullptr;
  if (p == nullptr) return nullptr;
  auto* queue = static_cast<GraphNodePriorityQueue*>(p);
  queue->mSize = 0;
  queue->mMaxSize = static_cast<std::int32_t>(m_maxPQNodePerSearch);
  // The heap array starts right behind the header, in the room the constructor added to each pool
  // entry.
  queue->mpHeap = reinterpret_cast<GraphNodePriorityQueue::PQNode*>(queue + 1);
  return queue;
}

void PathFinder::DeleteGraphNodePriorityQueue(GraphNodePriorityQueue* queue) {
  if (queue != nullptr && m_pGraphNodePriorityQueuePool != nullptr) m_pGraphNodePriorityQueuePool->Free(queue);
}

// --- searches ---

PathFinder::Search* PathFinder::BeginSearch(const NodeHandle& hBegin, const NodeHandle& hEnd, unsigned bmSearchFlags,
                                            int iLocalMaxGraphs) {
  void* p = m_pSearchPool != nullptr ? m_pSearchPool->Alloc() : nullptr;
  if (p == nullptr) return nullptr;
  auto* search = new (p) Search(*this);
  search->m_hBegin = hBegin;
  search->m_hEnd = hEnd;
  search->m_bmSearchFlags = bmSearchFlags;
  // A negative iLocalMaxGraphs means no limit beyond the finder's own. GetGraphSearchIndex checks
  // both limits, so a larger value here does not raise the finder's.
  search->m_nGraphSearchMax = iLocalMaxGraphs >= 0 ? static_cast<std::uint32_t>(iLocalMaxGraphs) : m_maxGraphs;
  search->m_aGraphSearch = NewGraphSearchArray();
  m_searchList.Add(search);
  // Equal handles complete the search at once without being dereferenced; GetPath then builds a
  // path of just these two handles.
  if (hBegin == hEnd) {
    search->m_bmResult = kResultFound | kResultSameNode;
  } else {
    // Up to m_nTickImmediate nodes are expanded right here, so a short search may be complete on
    // return. With 0 the setup still runs and can already settle the result from the precomputed
    // table; Update does the remaining work.
    search->AStar(m_nTickImmediate);
  }
  return search;
}

PathFinder::Search::~Search() {
  ReturnQueue();
  if (m_aGraphSearch != nullptr) {
    for (std::uint32_t i = 0; i < m_nGraphSearch; ++i) {
      GraphSearch& gs = m_aGraphSearch[i];
      // The node count comes from the slot and not from the graph, which may have been unloaded
      // since the records were allocated.
      m_pOwner->DeleteGraphNodeSearchDataArray(gs.m_aGraphNodeSearchData, gs.m_nNode);
      gs.m_aGraphNodeSearchData = nullptr;
    }
    m_pOwner->DeleteGraphSearchArray(m_aGraphSearch);
    m_aGraphSearch = nullptr;
  }
}

void PathFinder::Search::ReturnQueue() {
  if (m_pPriorityQueue == nullptr) return;
  m_pOwner->DeleteGraphNodePriorityQueue(m_pPriorityQueue);
  m_pPriorityQueue = nullptr;
}

// A record's offset in its graph's array is the node's index, so no node pointer is stored. The
// result is null once the graph has been unloaded, and *graph is then null too.
const Graph::Node* PathFinder::Search::RecordNode(const GraphNodeSearchData* record, const Graph** graph) const {
  if (record == nullptr || record->m_iGraph >= m_nGraphSearch) return nullptr;
  const GraphSearch& gs = m_aGraphSearch[record->m_iGraph];
  const Graph* g = gs.m_pGraph.Get();
  if (graph != nullptr) *graph = g;
  if (g == nullptr) return nullptr;
  return &g->GetNode(static_cast<unsigned>(record - gs.m_aGraphNodeSearchData));
}

// Finds the graph's slot or opens the next one with fresh records. For a graph that is not null,
// each failure also sets bits in m_bmResult, which completes the search.
unsigned PathFinder::Search::GetGraphSearchIndex(const Graph* graph) {
  if (graph == nullptr) return kNoGraph;
  if (m_aGraphSearch == nullptr) {
    m_bmResult |= kResultNoResource | kResultNoGraphSearch;
    return kNoGraph;
  }
  for (std::uint32_t i = 0; i < m_nGraphSearch; ++i)
    if (m_aGraphSearch[i].m_pGraph.Get() == graph) return i;
  if (m_nGraphSearch >= m_pOwner->m_maxGraphs || m_nGraphSearch >= m_nGraphSearchMax) {
    m_bmResult |= kResultNoResource | kResultTooManyGraphs;
    return kNoGraph;
  }
  GraphNodeSearchData* records = m_pOwner->NewGraphNodeSearchDataArray(graph->GetNodeCount());
  if (records == nullptr) {
    m_bmResult |= kResultNoResource | kResultNoNodeMemory;
    return kNoGraph;
  }
  GraphSearch& gs = m_aGraphSearch[m_nGraphSearch];
  gs.m_pGraph = const_cast<Graph*>(graph);
  gs.m_aGraphNodeSearchData = records;
  gs.m_nNode = graph->GetNodeCount();
  // The slot is counted only after it is filled, so a failed allocation above leaves
  // m_nGraphSearch unchanged.
  return m_nGraphSearch++;
}

// Only prepares the record. It becomes open when AStar inserts it into the queue; the precomputed
// route uses it without a queue.
bool PathFinder::Search::GenerateStartNode(const Graph& graph, const Graph::Node& node) {
  const unsigned gi = GetGraphSearchIndex(&graph);
  if (gi == kNoGraph) return false;
  GraphNodeSearchData* record = &m_aGraphSearch[gi].m_aGraphNodeSearchData[graph.GetNodeIndex(node)];
  record->m_fStartCost = 0.0f;
  record->m_pNext = nullptr;
  record->m_iGraph = static_cast<std::uint8_t>(gi);
  return true;
}

bool PathFinder::Search::AnyNeighborLoaded(const Graph& graph) const {
  // Neighbor slots list the internal ones first and the external ones after them: with 5 neighbors
  // of which 2 are external, slots 0 to 2 are internal.
  const unsigned internal = graph.GetNeighborCount() - graph.GetExternalCount();
  for (unsigned slot = 0; slot < graph.GetNeighborCount(); ++slot) {
    if ((slot < internal ? graph.GetNeighbor(slot) : graph.GetExternalNeighbor(slot)) != nullptr) return true;
  }
  return false;
}

// Follows the precomputed table and adds up the connection lengths. Returns 0 for no route, 1 for
// a usable one and 2 for one that is blocked; fLength is FLT_MAX for 0 and 2. Connections of 2, 3
// and 4 give 1 with a length of 9.
unsigned PathFinder::Search::WalkPrecomputedPath(const Graph& graph, const Graph::Node& from, const Graph::Node& to,
                                                 float& fLength) const {
  if (graph.GetConnectionFromPrecomputedPath(from, to) == nullptr) {
    fLength = FLT_MAX;
    return 0;
  }
  fLength = 0.0f;
  const Graph::Node* at = &from;
  for (std::uint32_t steps = 0; at != &to; ++steps) {
    const Graph::Connection* c = graph.GetConnectionFromPrecomputedPath(*at, to);
    if (c == nullptr || steps >= graph.GetNodeCount()) {
      // A hole or a loop in the table: no path.
      fLength = FLT_MAX;
      return 0;
    }
    const Graph::Node& next = graph.GetConnectionDestination(*c);
    // Only the nodes stepped onto are tested, not the starting one. A blocked route is told apart
    // from a missing one because a detour may still exist.
    if (((c->m_bmConnectionFlags & kConnectionNotTraversable) != 0 || Blocked(graph, next)) &&
        (m_bmSearchFlags & kSearchCrossBlocked) == 0) {
      fLength = FLT_MAX;
      return 2;
    }
    fLength += c->m_fLength;
    at = &next;
  }
  return 1;
}

// Writes the table's route into the search records, linked backwards through m_pNext, so GetPath
// can read it like the outcome of a normal search. Connections of 2 and 3 leave start costs of 2
// and 5. It is called after WalkPrecomputedPath returned 1, which has ruled out holes and loops.
void PathFinder::Search::SolveWithPrecomputedPath(GraphSearch& graphSearch, GraphNodeSearchData* start,
                                                  const Graph::Node& to) {
  const Graph& graph = *graphSearch.m_pGraph.Get();
  const Graph::Node* at = &graph.GetNode(static_cast<unsigned>(start - graphSearch.m_aGraphNodeSearchData));
  GraphNodeSearchData* previous = start;
  for (std::uint32_t steps = 0; at != &to && steps < graph.GetNodeCount(); ++steps) {
    const Graph::Connection* c = graph.GetConnectionFromPrecomputedPath(*at, to);
    if (c == nullptr) break;
    GraphNodeSearchData* record = &graphSearch.m_aGraphNodeSearchData[c->m_iDestinationNode];
    record->m_iGraph = start->m_iGraph;
    const float cost = previous->m_fStartCost + c->m_fLength;
    if (record->m_fStartCost == 0.0f || !(record->m_fStartCost > cost)) {
      record->m_pNext = previous;
      record->m_fStartCost = cost;
    }
    previous = record;
    at = &graph.GetConnectionDestination(*c);
  }
}

// Settles the search without a queue where possible and otherwise takes one from the pool. A set
// m_bmResult on return means the search is over; a queue with no result means AStar goes on to
// expand nodes.
void PathFinder::Search::AStarSetup(const Graph& fromGraph, const Graph::Node& fromNode, const Graph::Node& toNode) {
  const Graph* toGraph = m_hEnd.GetGraph();
  const bool startGraphOnly = (m_bmSearchFlags & (kSearchStayInGraph | kSearchStartGraphOnly)) != 0;
  if (&fromGraph == toGraph) {
    if (fromGraph.HasPrecomputedPaths() && (m_bmSearchFlags & kSearchNoPrecomputed) == 0) {
      float length = 0.0f;
      const unsigned walk = WalkPrecomputedPath(fromGraph, fromNode, toNode, length);
      const bool neighbor = walk != 2 && !startGraphOnly && AnyNeighborLoaded(fromGraph);
      if (walk == 1 && neighbor) {
        // A route through a loaded neighbor graph may be shorter than the table's, so the search
        // still runs. The known length becomes the cutoff: nodes that already cost more are not
        // expanded.
        m_fPathCutoff = length;
      } else if (walk == 1) {
        if (!GenerateStartNode(fromGraph, fromNode)) {
          m_bmResult |= kResultNoResource | kResultNoGraphSearch;
          return;
        }
        // Slot 0 is right because setup runs before any graph has been entered, so
        // GenerateStartNode has just opened the first slot.
        GraphSearch& gs = m_aGraphSearch[0];
        SolveWithPrecomputedPath(gs, &gs.m_aGraphNodeSearchData[fromGraph.GetNodeIndex(fromNode)], toNode);
        m_pSolutionData = &gs.m_aGraphNodeSearchData[fromGraph.GetNodeIndex(toNode)];
        m_bmResult = kResultFound;
        return;
      } else if (walk == 0 && !neighbor) {
        // The table has no route and no loaded neighbor offers a way around, so expanding nodes is
        // pointless.
        m_bmResult = kResultNoPath;
        return;
      } else if (walk == 2 && (m_bmSearchFlags & kSearchStartGraphOnly) != 0) {
        m_bmResult = kResultNoPath;
        return;
      }
    }
  } else if (startGraphOnly || !AnyNeighborLoaded(fromGraph)) {
    // With the end in another graph, the search must be allowed to leave this one and must have a
    // loaded neighbor to leave through.
    m_bmResult = kResultNoPath;
    return;
  }
  m_pPriorityQueue = m_pOwner->NewGraphNodePriorityQueue();
  if (m_pPriorityQueue == nullptr) m_bmResult |= kResultNoResource | kResultNoQueue;
}

// Offers a route to a record over one more connection. False means only that the queue is full; a
// route that is no improvement returns true. With a cost of 4 and a length of 3, a record reached
// at 6 stays as it is, and one at 9 drops to 7.
bool PathFinder::Search::ExpandNode(GraphNodeSearchData* from, GraphNodeSearchData* to, const ZwV3d& toPos,
                                    const ZwV3d& endPos, float length) {
  const float cost = from->m_fStartCost + length;
  // The flags are tested first because the zero cost of an unreached record is not a real cost and
  // would otherwise beat each offer.
  if ((to->m_bmNodeFlags & (kRecordOpen | kRecordExpanded)) != 0 && !(cost < to->m_fStartCost)) return true;
  to->m_fStartCost = cost;
  to->m_pNext = from;
  // The straight distance to the end estimates what remains. As long as connections are no shorter
  // than the straight line between their nodes, it does not overestimate.
  const float priority = cost + Distance(toPos, endPos);
  // An expanded record that gets cheaper goes back into the queue, so that its neighbors receive
  // the lower cost as well.
  to->m_bmNodeFlags &= static_cast<std::uint8_t>(~kRecordExpanded);
  if ((to->m_bmNodeFlags & kRecordOpen) != 0) {
    m_pPriorityQueue->ChangePriority(to, priority);
    return true;
  }
  return m_pPriorityQueue->Insert(to, priority);
}

unsigned PathFinder::Search::AStar(unsigned nMaxNodeExpand) {
  if (m_bmResult != 0) return 0;
  const Graph *beginGraph = nullptr, *endGraph = nullptr;
  const Graph::Node *beginNode = nullptr, *endNode = nullptr;
  // Both handles are resolved anew on each call, since a search can span many updates and either
  // graph may be unloaded in between. Losing one of them ends the search.
  if (!m_hBegin.Dereference(beginGraph, beginNode) || beginNode == nullptr) m_bmResult |= kResultStartGone;
  if (!m_hEnd.Dereference(endGraph, endNode) || endNode == nullptr) m_bmResult |= kResultEndGone;
  if (m_bmResult == 0 && m_pPriorityQueue == nullptr) AStarSetup(*beginGraph, *beginNode, *endNode);
  // No graph entered yet means the start has not been queued, so this step runs once however many
  // calls the search takes.
  if (m_bmResult == 0 && m_pPriorityQueue != nullptr && m_nGraphSearch == 0) {
    if (!GenerateStartNode(*beginGraph, *beginNode)) {
      m_bmResult |= kResultNoResource | kResultNoGraphSearch;
    } else {
      GraphNodeSearchData* start = &m_aGraphSearch[0].m_aGraphNodeSearchData[beginGraph->GetNodeIndex(*beginNode)];
      if (!m_pPriorityQueue->Insert(start, Distance(beginGraph->GetNodePos(*beginNode), endGraph->GetNodePos(*endNode))))
        m_bmResult |= kResultNoResource | kResultQueueFull;
    }
  }

  // kSearchUnlimited overrides the caller's budget, so the returned count can exceed
  // nMaxNodeExpand.
  const unsigned limit = (m_bmSearchFlags & kSearchUnlimited) != 0 ? UINT_MAX : nMaxNodeExpand;
  const bool crossBlocked = (m_bmSearchFlags & kSearchCrossBlocked) != 0;
  unsigned expanded = 0;
  while (m_bmResult == 0 && m_pPriorityQueue != nullptr && !m_pPriorityQueue->IsEmpty() && expanded < limit) {
    GraphNodeSearchData* record = m_pPriorityQueue->Remove();
    ++expanded;
    // Set for each removed record, so GetPath on a search that has not reached the end leads to
    // the node removed last.
    m_pSolutionData = record;
    const Graph* graph = nullptr;
    const Graph::Node* node = RecordNode(record, &graph);
    // The record's graph was unloaded during the search. The record is dropped, yet it still
    // counts against the budget.
    if (node == nullptr) {
      record->m_bmNodeFlags |= kRecordExpanded;
      continue;
    }
    // The end is tested when it leaves the queue, not when it is first reached, because a cheaper
    // route may still turn up while it waits.
    if (graph == endGraph && node == endNode) {
      m_bmResult |= kResultFound;
      break;
    }
    const GraphSearch& gs = m_aGraphSearch[record->m_iGraph];
    const ZwV3d& endPos = endGraph->GetNodePos(*endNode);
    // A cost equal to the cutoff still passes, so the precomputed route itself can be completed.
    // Records beyond it are removed without expanding their neighbors.
    if (!(record->m_fStartCost > m_fPathCutoff)) {
      for (unsigned i = 0; i < node->m_nConnection && m_bmResult == 0; ++i) {
        const Graph::Connection& c = graph->GetNodeConnection(*node, i);
        if ((c.m_bmConnectionFlags & kConnectionNotTraversable) != 0) continue;
        const unsigned di = c.m_iDestinationNode;
        const Graph::Node& dest = graph->GetNode(di);
        if (Blocked(*graph, dest) && !crossBlocked) continue;
        GraphNodeSearchData* to = &gs.m_aGraphNodeSearchData[di];
        // Must be set for each record reached, because fresh records name slot 0 whichever graph
        // they belong to.
        to->m_iGraph = record->m_iGraph;
        if (!ExpandNode(record, to, graph->GetNodePos(di), endPos, c.m_fLength))
          m_bmResult |= kResultNoResource | kResultQueueFull;
      }
      if ((m_bmSearchFlags & kSearchStayInGraph) == 0) {
        const unsigned n = unsigned{node->m_nNeighborConnection} + node->m_nExternalConnection;
        for (unsigned i = 0; i < n && m_bmResult == 0; ++i) {
          Graph::NeighborConnection& nc = graph->GetNodeNeighborConnection(*node, i);
          if ((nc.m_bmConnectionFlags & kConnectionNotTraversable) != 0) continue;
          const NodeHandle h = graph->GetNeighborConnectionDestination(nc);
          const Graph* g2 = h.GetGraph();
          // A connection into a graph that is not loaded resolves to no graph and is passed over.
          if (g2 == nullptr || h.m_pNode == nullptr) continue;
          if (Blocked(*g2, *h.m_pNode) && !crossBlocked) continue;
          const unsigned gi = GetGraphSearchIndex(g2);
          // The graph is not null here, so a refused slot has also set m_bmResult, and the loop
          // conditions end the search.
          if (gi == kNoGraph) continue;
          GraphNodeSearchData* to = &m_aGraphSearch[gi].m_aGraphNodeSearchData[g2->GetNodeIndex(*h.m_pNode)];
          to->m_iGraph = static_cast<std::uint8_t>(gi);
          if (!ExpandNode(record, to, g2->GetNodePos(*h.m_pNode), endPos, nc.m_fLength))
            m_bmResult |= kResultNoResource | kResultQueueFull;
        }
      }
    }
    record->m_bmNodeFlags |= kRecordExpanded;
  }
  // The queue ran dry without reaching the end, so nothing reachable is left. A search that merely
  // used up its budget still has queued records and stays incomplete.
  if (m_bmResult == 0 && m_pPriorityQueue != nullptr && m_pPriorityQueue->IsEmpty()) m_bmResult = kResultNoPath;
  // The queue goes back to the pool on completion, not when the search is released. The records
  // stay, because GetPath still needs them.
  if (m_bmResult != 0) ReturnQueue();
  m_nTick += expanded;
  return expanded;
}

// The budget is shared in list order: with 100 nodes and a first search that uses 70, the next one
// gets 30. Later searches wait for another call. An unlimited search may overshoot the budget,
// which ends the loop before the subtraction could wrap.
unsigned PathFinder::Update(unsigned nMaxNodeExpand) {
  unsigned used = 0;
  for (std::uint32_t i = 0; i < m_searchList.m_Size && used < nMaxNodeExpand; ++i) {
    Search* search = m_searchList.m_arr[i];
    if (!search->IsComplete()) used += search->AStar(nMaxNodeExpand - used);
  }
  return used;
}

// A search that is not in the list is ignored. Paths made from the search stay valid, since they
// hold their own handles. The destructor must run before Free, as the object sits in pool memory.
void PathFinder::ReleaseSearch(Search* search) {
  if (search == nullptr) return;
  for (std::uint32_t i = 0; i < m_searchList.m_Size; ++i) {
    if (m_searchList.m_arr[i] != search) continue;
    m_searchList.Delete(i);
    search->~Search();
    m_pSearchPool->Free(search);
    return;
  }
}

// --- paths ---

PathFinder::Path* PathFinder::GetPath(Search* search) {
  if (search == nullptr) return nullptr;
  std::uint32_t n = 0;
  std::uint32_t records = 0;
  for (std::uint32_t i = 0; i < search->m_nGraphSearch; ++i) records += search->m_aGraphSearch[i].m_nNode;
  if ((search->m_bmResult & kResultSameNode) != 0) {
    n = 2;
  } else {
    if (search->m_pSolutionData == nullptr) return nullptr;
    for (const GraphNodeSearchData* r = search->m_pSolutionData; r != nullptr; r = r->m_pNext) {
      // A chain longer than the records is a loop.
      if (search->RecordNode(r, nullptr) == nullptr || n >= records) return nullptr;
      ++n;
    }
  }
  NodeHandle* handles = GetNodeArrayMemory(n);
  if (handles == nullptr) return nullptr;
  void* p = m_pPathPool != nullptr ? m_pPathPool->Alloc() : nullptr;
  if (p == nullptr) {
    DeleteNodeArray(handles, n);
    return nullptr;
  }
  auto* path = new (p) Path(*this);
  path->m_ahNode = handles;
  path->m_nhNode = n;
  // Kept apart from m_nhNode because Relax lowers that count, while the array must be freed with
  // the size it was allocated with.
  path->m_nCapacity = n;
  if ((search->m_bmResult & kResultSameNode) != 0) {
    handles[0] = search->m_hBegin;
    handles[1] = search->m_hEnd;
  } else {
    // The chain runs from the end back to the start, so the array is filled from the back: with
    // three nodes the solution goes to index 2 and the start to index 0.
    std::uint32_t i = n;
    for (const GraphNodeSearchData* r = search->m_pSolutionData; r != nullptr; r = r->m_pNext) {
      const Graph* g = nullptr;
      const Graph::Node* node = search->RecordNode(r, &g);
      handles[--i].Set(*g, *node);
    }
  }
  m_pathList.Add(path);
  return path;
}

void PathFinder::ReleasePath(Path* path) {
  if (path == nullptr) return;
  for (std::uint32_t i = 0; i < m_pathList.m_Size; ++i) {
    if (m_pathList.m_arr[i] != path) continue;
    m_pathList.Delete(i);
    path->~Path();
    m_pPathPool->Free(path);
    return;
  }
}

PathFinder::Path::~Path() {
  m_pOwner->DeleteNodeArray(m_ahNode, m_nCapacity);
  m_ahNode = nullptr;
  m_nhNode = 0;
}

// Index -1 stands for start and m_nhNode for end, which lets callers treat the path and both end
// points as one sequence. The result for those two points at the caller's argument, so it lasts
// only as long as that does.
const ZwV3d* PathFinder::Path::GetPositionOnPath(int i, const ZwV3d& start, const ZwV3d& end) const {
  if (i == -1) return &start;
  if (i == static_cast<int>(m_nhNode)) return &end;
  if (i < -1 || i > static_cast<int>(m_nhNode)) return nullptr;
  return m_ahNode[i].GetPosition();
}

bool PathFinder::Path::Visible(int a, int b, const ZwV3d& start, const ZwV3d& end,
                               TULM::Havok::CharacterProxy* proxy) const {
  const ZwV3d* pa = GetPositionOnPath(a, start, end);
  const ZwV3d* pb = GetPositionOnPath(b, start, end);
  if (pa == nullptr || pb == nullptr) return false;
  const int n = static_cast<int>(m_nhNode);
  // Two path nodes must share a graph and pass its visibility table before the proxy cast is
  // tried. If either point is the start or the end, the cast alone decides.
  if (a >= 0 && a < n && b >= 0 && b < n) {
    const Graph* ga = m_ahNode[a].GetGraph();
    if (ga == nullptr || ga != m_ahNode[b].GetGraph()) return false;
    if (!ga->GetNodeVisibility(*m_ahNode[a].m_pNode, *m_ahNode[b].m_pNode)) return false;
  }
  return proxy->ProxyCast(*pa, *pb);
}

// Rates how much dropping entry p of alive would gain; -1 means it must stay because the points
// beside it do not see each other. Otherwise it is 1.0001 plus the cosine between the directions
// to both: about 0.0001 on a straight line, 1.0001 at a right angle and 2.0001 where the path
// doubles back.
float PathFinder::Path::GetCCost(int p, const int* alive, int nAlive, const ZwV3d& start, const ZwV3d& end,
                                 TULM::Havok::CharacterProxy* proxy) const {
  const int before = p > 0 ? alive[p - 1] : -1;
  const int after = p + 1 < nAlive ? alive[p + 1] : static_cast<int>(m_nhNode);
  if (!Visible(before, after, start, end, proxy)) return -1.0f;
  const ZwV3d* c = GetPositionOnPath(alive[p], start, end);
  const ZwV3d* b = GetPositionOnPath(before, start, end);
  const ZwV3d* a = GetPositionOnPath(after, start, end);
  if (c == nullptr) return -1.0f;
  auto unit = [](const ZwV3d& from, const ZwV3d& to) {
    ZwV3d d{to.x - from.x, to.y - from.y, to.z - from.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Coinciding points keep a zero vector, which avoids a division by zero and gives a cost of
    // 1.0001.
    if (len > 0.0f) d = ZwV3d{d.x / len, d.y / len, d.z / len};
    return d;
  };
  const ZwV3d u = unit(*c, *b), v = unit(*c, *a);
  return 1.0001f + (u.x * v.x + u.y * v.y + u.z * v.z);
}

// Drops path nodes one at a time, sharpest turn first, until no remaining node can be skipped.
// Each pass removes one node, so the loop ends. All nodes may go, which leaves only the straight
// way from start to end.
void PathFinder::Path::Relax(const ZwV3d& start, const ZwV3d& end, TULM::Havok::CharacterProxy* proxy) {
  if (proxy == nullptr || m_nhNode == 0) return;
  const int n = static_cast<int>(m_nhNode);
  int* alive = new int[n];
  float* cost = new float[n];
  for (int i = 0; i < n; ++i) alive[i] = i;
  int nAlive = n;
  for (int p = 0; p < nAlive; ++p) cost[p] = GetCCost(p, alive, nAlive, start, end, proxy);
  for (;;) {
    int best = -1;
    for (int p = 0; p < nAlive; ++p)
      if (cost[p] > 0.0f && (best < 0 || cost[p] > cost[best])) best = p;
    if (best < 0) break;
    for (int p = best; p + 1 < nAlive; ++p) {
      alive[p] = alive[p + 1];
      cost[p] = cost[p + 1];
    }
    --nAlive;
    // A cost depends only on the entries directly beside it, so two need renewing. Dropping
    // position 1 from 0, 1, 2, 3 leaves 0, 2, 3, and positions 0 and 1 are rated again.
    if (best < nAlive) cost[best] = GetCCost(best, alive, nAlive, start, end, proxy);
    if (best > 0) cost[best - 1] = GetCCost(best - 1, alive, nAlive, start, end, proxy);
  }
  // alive stays in rising order, so alive[p] is at least p and copying forwards does not overwrite
  // a handle that is still needed.
  for (int p = 0; p < nAlive; ++p)
    if (alive[p] != p) m_ahNode[p] = m_ahNode[alive[p]];
  // The unused handles are emptied but not destroyed; the destructor still covers the full
  // capacity.
  for (int i = nAlive; i < n; ++i) m_ahNode[i].Clear();
  m_nhNode = static_cast<std::uint32_t>(nAlive);
  delete[] alive;
  delete[] cost;
}

// --- dynamic blockers ---

DynamicBlocker::~DynamicBlocker() { ReleaseBlockedNodes(); }

void DynamicBlocker::ReleaseBlockedNodes() {
  for (std::uint32_t i = 0; i < m_listBlockedNodes.m_Size; ++i) {
    NodeHandle* h = m_listBlockedNodes.m_arr[i];
    // An unloaded graph has no flag left to clear, but the handle was allocated in VisitNode and
    // must be deleted either way.
    if (const Graph* g = h->GetGraph())
      g->SetNodeFlags(*h->m_pNode, static_cast<std::uint16_t>(g->GetNodeFlags(*h->m_pNode) & ~kNodeBlocked));
    delete h;
  }
  m_listBlockedNodes.Clear();
}

bool DynamicBlockerVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) {
  const ZwV3d& p = graph.GetNodePos(node);
  const float r = m_pBlocker->m_fRadius * m_fRadiusScaleFactor;
  // m_vCenter is a point on the ground plane: its y is the world z. Height plays no part in this
  // test.
  const float dx = p.x - m_pBlocker->m_vCenter.x, dz = p.z - m_pBlocker->m_vCenter.y;
  if (!(dx * dx + dz * dz < r * r)) return true;
  graph.SetNodeFlags(node, static_cast<std::uint16_t>(graph.GetNodeFlags(node) | kNodeBlocked));
  m_pBlocker->m_listBlockedNodes.Add(new NodeHandle(graph, node));
  return false;
}

void DynamicBlocker::ObstructNodes(float fRadiusScaleFactor) {
  // Nodes blocked from an earlier position are freed first, so calling this again after the
  // blocker has moved does not leave the old ones marked.
  ReleaseBlockedNodes();
  DynamicBlockerVisitor visitor(this, fRadiusScaleFactor);
  const ZwV3d at{m_vCenter.x, 0.0f, m_vCenter.y};
  Graph::VisitNearestNodesForAllGraphs(at, visitor, m_fRadius * fRadiusScaleFactor * fRadiusScaleFactor);
}

DynamicBlocker* PathFinder::CreateDynamicBlocker() { return new DynamicBlocker(); }

bool PathFinder::AddDynamicBlocker(DynamicBlocker* blocker) {
  m_listDynamicBlockers.Add(blocker);
  return true;
}

// Deletes the blocker even if it was never added to the list, so the pointer must not be used
// afterwards.
bool PathFinder::DeleteDynamicBlocker(DynamicBlocker* blocker) {
  for (std::uint32_t i = 0; i < m_listDynamicBlockers.m_Size; ++i) {
    if (m_listDynamicBlockers.m_arr[i] == blocker) {
      m_listDynamicBlockers.Delete(i);
      break;
    }
  }
  delete blocker;
  return true;
}

// Returns the first listed blocker, not the nearest, that the segment from a to b meets. The cheap
// tests on distance, sides and height come before the geometric ones.
DynamicBlocker* PathFinder::CheckBlockers(const ZwV2d& a, const ZwV2d& b, DynamicBlocker* ignore,
                                          const PathfindingOptions* options, float height) const {
  const PathfindingOptions defaults;
  if (options == nullptr) options = &defaults;
  for (std::uint32_t i = 0; i < m_listDynamicBlockers.m_Size; ++i) {
    DynamicBlocker* blocker = m_listDynamicBlockers.m_arr[i];
    if (blocker == ignore) continue;
    bool excluded = false;
    const Entity* mover = blocker->m_pMover.Get();
    // A blocker without a mover cannot be excluded by the list, since there is no entity to
    // compare.
    for (std::uint32_t e = 0; mover != nullptr && e < options->excludes && !excluded; ++e)
      excluded = options->exclude_list != nullptr && options->exclude_list[e] == mover;
    if (excluded) continue;
    const ZwV2d c = blocker->m_vCenter;
    const float r = blocker->m_fRadius;
    const float sx = a.x - c.x, sz = a.y - c.y;
    if (sx * sx + sz * sz > options->max_dist * options->max_dist) continue;
    // Both ends beyond the same side of the square around the blocker mean that the segment cannot
    // touch it.
    if ((a.x > c.x + r && b.x > c.x + r) || (a.x < c.x - r && b.x < c.x - r) || (a.y > c.y + r && b.y > c.y + r) ||
        (a.y < c.y - r && b.y < c.y - r))
      continue;
    if (std::fabs(blocker->m_fHeight - height) > 2.0f) continue;
    if (blocker->Contains(a) || blocker->Contains(b)) return blocker;
    const bool straddles = (a.x - c.x) * (b.x - c.x) < 0.0f || (a.y - c.y) * (b.y - c.y) < 0.0f;
    if (!straddles) continue;
    const float dx = b.x - a.x, dz = b.y - a.y;
    const float len2 = dx * dx + dz * dz;
    if (len2 <= 0.0f) continue;
    // Places the foot of the perpendicular from the center onto the line, its closest point. For a
    // at (0, 0), b at (10, 0) and c at (4, 1), t is 40 / 100 = 0.4 and the tested point is (4, 0).
    const float t = ((c.x - a.x) * dx + (c.y - a.y) * dz) / len2;
    if (blocker->Contains(ZwV2d{a.x + t * dx, a.y + t * dz})) return blocker;
  }
  return nullptr;
}

// Returns a replacement end that leads around the blocker; s picks the side. The end argument is
// not changed, but start is moved when it lies inside the blocker, so callers must read it back.
ZwV2d PathFinder::ModEndPoint(ZwV2d& start, ZwV2d& end, DynamicBlocker& blocker, const PathfindingOptions* options,
                              unsigned short depth, bool useotherwayaround, bool allowEndPointInBlocker) const {
  const float r = blocker.m_fRadius;
  const float s = useotherwayaround ? -1.0f : 1.0f;
  const ZwV2d c = blocker.m_vCenter;
  ZwV2d ds{start.x - c.x, start.y - c.y};
  const ZwV2d de{end.x - c.x, end.y - c.y};
  const float lengthBefore = std::sqrt(ds.x * ds.x + ds.y * ds.y);
  ZwV2d result = end;
  bool decided = false;
  if (r > std::sqrt(de.x * de.x + de.y * de.y) && allowEndPointInBlocker) {
    // A dot product of 0 or less means the center does not lie on the start's side of the end. The
    // way to the end then does not cross the center, and the end is kept.
    const float dot = (start.x - end.x) * (c.x - end.x) + (start.y - end.y) * (c.y - end.y);
    if (dot <= 0.0f) decided = true;
  }
  if (!decided) {
    if (blocker.Contains(start)) {
      const float len = lengthBefore < 0.05f ? 1.0f : lengthBefore;
      // Pushes the start out to 1.42 radii from the center: with r = 2 and a distance of 1, k is
      // 2.84. Lengths below 0.05 are replaced by 1 to keep the divisor away from zero.
      const float k = 1.42f * r / len;
      ds = ZwV2d{ds.x * k, ds.y * k};
      start = ZwV2d{c.x + ds.x, c.y + ds.y};
    }
    if (lengthBefore < 1.42f * r) {
      // Too close for a tangent, so the step goes at a right angle to the line from the center.
      // With the center at (0, 0), start at (0, 2.6) and r = 2, the result is (2.6, 2.6), or
      // (-2.6, 2.6) the other way around.
      result = ZwV2d{start.x + s * ds.y, start.y - s * ds.x};
    } else {
      // The angle at the center between the start and the point where a tangent from the start
      // touches the circle. The branch above guarantees a length of at least 1.42 radii, which
      // keeps the ratio within the range of acos.
      const float a = std::acos(r / lengthBefore);
      const float b = std::asin(std::fabs(ds.x) / lengthBefore);
      float bearing = b;
      if (ds.x > 0.0f && ds.y < 0.0f) {
        // Bearings are measured from the positive y axis towards positive x. For ds of (3, -4), b
        // is about 0.64 and the bearing about 2.50, whose sine and cosine of 0.6 and -0.8 point
        // back along ds.
        bearing = 1.57f + (1.57f - b);
      } else if (ds.x < 0.0f && ds.y < 0.0f) {
        bearing = 3.14f + b;
      } else if (ds.x < 0.0f && ds.y > 0.0f) {
        bearing = 4.71f + (1.57f - b);
      }
      // The target lies 1.3 radii from the center in the tangent direction, which leaves a margin.
      // With r = 1 and the start at (0, 2) from the center, a is about 1.047 and the result about
      // (1.13, 0.65).
      result = ZwV2d{c.x + 1.3f * r * std::sin(bearing + s * a), c.y + 1.3f * r * std::cos(bearing + s * a)};
    }
  }
  // The new leg may run into another blocker, which is then rounded in turn. The current one is
  // ignored in that check, and the depth limit stops blockers from sending the point back and
  // forth without end.
  if (depth < 5) {
    if (DynamicBlocker* other = CheckBlockers(start, result, &blocker, options, blocker.m_fHeight))
      return ModEndPoint(start, result, *other, options, depth + 1, useotherwayaround, false);
  }
  return result;
}

}  // namespace TULM::Framework::Navigation

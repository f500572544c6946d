#pragma once
// The resource handler of navigation graphs ("GRAPH"): builds a graph over
// each loaded image, keeps the loaded graphs in load order, finds them by
// GUID and by identity hash, and owns the queue shared by every nearest-node
// search.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "navigation/graph.h"
#include "navigation/nearest_node_queue.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework::Navigation {

class GraphManager : public PXD::CResourceHandler, public Singleton<GraphManager> {
 public:
  // No queue when nearestNodeQueueSize is 0 (nearest-node searches then use
  // one of their own).
  GraphManager(KZ::Allocator::IAllocator* pAllocator, unsigned nearestNodeQueueSize);
  // Destroys the queue and every graph still listed.
  ~GraphManager() override;
  GraphManager(const GraphManager&) = delete;
  GraphManager& operator=(const GraphManager&) = delete;

  void* LoadResource(CResourceLoadInfo& info) override;
  // The graph leaves the list; every weak pointer into it empties.
  void UnloadResource(CResourceUnloadInfo& info) override;

  // Null for a clear GUID; else the first listed graph carrying it.
  Graph* FindGraphByID(const guid128_t& guid) const;
  Graph* FindGraphByHashIdentity(unsigned hash) const;
  NearestNodeQueue* GetNearestNodeQueue() const { return m_pNearestNodeQueue; }

  // Adds or removes a graph built elsewhere (the resource path uses these).
  void AddGraph(Graph* graph) { m_graphList.Add(graph); }
  bool RemoveGraph(const Graph* graph);
  std::uint32_t GetGraphCount() const { return m_graphList.m_Size; }
  Graph* GetGraph(std::uint32_t i) const { return m_graphList.m_arr[i]; }

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
  Array<Graph*> m_graphList;
  NearestNodeQueue* m_pNearestNodeQueue = nullptr;
};

}  // namespace TULM::Framework::Navigation

// Loading, listing and finding navigation graphs.
#include "navigation/graph_manager.h"

#include "platform/debug/debug_channel.h"

namespace TULM::Framework::Navigation {

// A null allocator is accepted: AddRef here and Release in the destructor stand behind the same
// test. A queue size of 0 leaves the queue pointer at its null initializer.
GraphManager::GraphManager(KZ::Allocator::IAllocator* pAllocator, unsigned nearestNodeQueueSize)
    : m_pAllocator(pAllocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  AddHandledResourceType(GraphFormat::kResourceType, 0, 2);
  if (nearestNodeQueueSize != 0) m_pNearestNodeQueue = new NearestNodeQueue(nearestNodeQueueSize);
}

// Every graph still listed is deleted here, including one handed in through AddGraph, so a caller
// that wants to keep such a graph must call RemoveGraph first. The allocator reference is given up
// last.
GraphManager::~GraphManager() {
  delete m_pNearestNodeQueue;
  m_pNearestNodeQueue = nullptr;
  for (std::uint32_t i = 0; i < m_graphList.m_Size; ++i) delete m_graphList.m_arr[i];
  m_graphList.Clear();
  RemoveHandledResourceType(GraphFormat::kResourceType);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* GraphManager::LoadResource(CResourceLoadInfo& info) {
  // The alignment tag matters because CreateGraph works on this very block.
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{KZ::kTagAlignment, GraphFormat::kAlignment}, 0);
  if (data == nullptr) {
    ReportChannel().Print("GraphManager: no memory for a graph of %u bytes\n", info.m_dataSize);
    return nullptr;
  }
  char error[160] = "";
  // A refused image gives null and leaves its reason in error; nothing is listed in that case.
  Graph* graph = Graph::CreateGraph(data, info.m_dataSize, error, sizeof error);
  if (graph == nullptr) {
    ReportChannel().Print("GraphManager: \"GRAPH\" resource %s refused: %s\n",
                          info.m_pGUID != nullptr ? info.m_pGUID->guid_str().c_str() : "", error);
    return nullptr;
  }
  AddGraph(graph);
  ReportChannel().Print("GraphManager: graph %s registered: %u nodes, %u connections, identity 0x%08X\n",
                        graph->GetGuid().guid_str().c_str(), graph->GetNodeCount(), graph->GetConnectionCount(),
                        graph->GetIdentityHash());
  return graph;
}

void GraphManager::UnloadResource(CResourceUnloadInfo& info) {
  // The cast holds because LoadResource returned a Graph pointer as its void pointer. A graph
  // already taken off the list is not deleted here.
  auto* graph = static_cast<Graph*>(info.m_pData);
  if (RemoveGraph(graph)) delete graph;
}

bool GraphManager::RemoveGraph(const Graph* graph) {
  for (std::uint32_t i = 0; i < m_graphList.m_Size; ++i) {
    if (m_graphList.m_arr[i] == graph) {
      m_graphList.Delete(i);
      return true;
    }
  }
  return false;
}

Graph* GraphManager::FindGraphByID(const guid128_t& guid) const {
  if (guid.IsClear()) return nullptr;
  for (std::uint32_t i = 0; i < m_graphList.m_Size; ++i)
    if (m_graphList.m_arr[i]->GetGuid() == guid) return m_graphList.m_arr[i];
  return nullptr;
}

// Two graphs may share a hash; the one listed first wins. Unlike the GUID search, no value is
// turned away beforehand.
Graph* GraphManager::FindGraphByHashIdentity(unsigned hash) const {
  for (std::uint32_t i = 0; i < m_graphList.m_Size; ++i)
    if (m_graphList.m_arr[i]->GetIdentityHash() == hash) return m_graphList.m_arr[i];
  return nullptr;
}

}  // namespace TULM::Framework::Navigation

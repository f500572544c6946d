#pragma once
// Navigation graphs ("GRAPH" resources) by guid, the shared nearest-node
// queue and the path finder's service wrapper. No graph loads yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework::Navigation {

class GraphManager : public Singleton<GraphManager> {
 public:
  GraphManager(KZ::Allocator::IAllocator* allocator, unsigned int maxGraphs)
      : m_pAllocator(allocator), m_maxGraphs(maxGraphs) {}
  ~GraphManager() override = default;

  KZ::Allocator::IAllocator* m_pAllocator;
  unsigned int m_maxGraphs;
};

// Ticks the path finder from the running tick.
class PathFinderService : public Singleton<PathFinderService> {
 public:
  PathFinderService() = default;
  ~PathFinderService() override = default;
};

}  // namespace TULM::Framework::Navigation

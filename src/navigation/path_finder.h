#pragma once
// The time-sliced A* path finder with its pools of searches, paths and
// queue nodes. No search runs until graphs load.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework::Navigation {

class PathFinder : public Singleton<PathFinder> {
 public:
  PathFinder(KZ::Allocator::IAllocator* allocator, unsigned int maxSearches, unsigned int maxPaths,
             unsigned int maxQueueNodes)
      : m_pAllocator(allocator), m_maxSearches(maxSearches), m_maxPaths(maxPaths), m_maxQueueNodes(maxQueueNodes) {}
  ~PathFinder() override = default;

  KZ::Allocator::IAllocator* m_pAllocator;
  unsigned int m_maxSearches;
  unsigned int m_maxPaths;
  unsigned int m_maxQueueNodes;
};

}  // namespace TULM::Framework::Navigation

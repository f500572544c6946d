#pragma once
// Starts chatter lines for characters; no line plays yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class ChatterPlaybackManager : public Singleton<ChatterPlaybackManager> {
 public:
  explicit ChatterPlaybackManager(KZ::Allocator::IAllocator* allocator) {
    (void)allocator;
  }
  ~ChatterPlaybackManager() override = default;
  ChatterPlaybackManager(const ChatterPlaybackManager&) = delete;
  ChatterPlaybackManager& operator=(const ChatterPlaybackManager&) = delete;
};

}  // namespace TULM::Modules

#pragma once
// Updates the managed navigation blockers; none exists yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class BlockerManager : public Singleton<BlockerManager> {
 public:
  explicit BlockerManager(KZ::Allocator::IAllocator*) {}
  ~BlockerManager() override = default;
};

}  // namespace TULM::Modules

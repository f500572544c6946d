#pragma once
// The resource handler of chatter category and line tables; none loads yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class ChatterResourceHandler : public Singleton<ChatterResourceHandler> {
 public:
  explicit ChatterResourceHandler(KZ::Allocator::IAllocator* allocator) {
    (void)allocator;
  }
  ~ChatterResourceHandler() override = default;
  ChatterResourceHandler(const ChatterResourceHandler&) = delete;
  ChatterResourceHandler& operator=(const ChatterResourceHandler&) = delete;
};

}  // namespace TULM::Modules

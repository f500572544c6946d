#pragma once
// The resource handler of characters' dialog trees; none loads yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class DialogTreeResourceHandler : public Singleton<DialogTreeResourceHandler> {
 public:
  explicit DialogTreeResourceHandler(KZ::Allocator::IAllocator* allocator) {
    (void)allocator;
  }
  ~DialogTreeResourceHandler() override = default;
  DialogTreeResourceHandler(const DialogTreeResourceHandler&) = delete;
  DialogTreeResourceHandler& operator=(const DialogTreeResourceHandler&) = delete;
};

}  // namespace TULM::Modules

#pragma once
// Keeps loaded UI table files, found by name; none loads yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class UICSVResourceManager : public Singleton<UICSVResourceManager> {
 public:
  explicit UICSVResourceManager(KZ::Allocator::IAllocator* allocator) {
    (void)allocator;
  }
  ~UICSVResourceManager() override = default;
  UICSVResourceManager(const UICSVResourceManager&) = delete;
  UICSVResourceManager& operator=(const UICSVResourceManager&) = delete;
};

}  // namespace TULM::Modules

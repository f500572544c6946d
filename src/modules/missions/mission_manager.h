#pragma once
// Registry of missions and the active checkpoint mission; none is placed yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class MissionManager : public Singleton<MissionManager> {
 public:
  MissionManager(unsigned int, KZ::Allocator::IAllocator*, unsigned int) {}
  ~MissionManager() override = default;
};

}  // namespace TULM::Modules

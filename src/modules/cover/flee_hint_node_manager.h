#pragma once
// The list of flee nodes; none is placed yet.
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class FleeHintNodeManager : public Singleton<FleeHintNodeManager> {
 public:
  FleeHintNodeManager(unsigned int, KZ::Allocator::IAllocator*) {}
  ~FleeHintNodeManager() override = default;
};

}  // namespace TULM::Modules

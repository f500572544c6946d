#pragma once
// Registry of placed police roadblocks; none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class RoadblockManager : public Singleton<RoadblockManager> {
 public:
  explicit RoadblockManager(unsigned int) {}
  ~RoadblockManager() override = default;
};

}  // namespace TULM::Modules

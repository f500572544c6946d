#pragma once
// The registry of interest points; none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class InterestPointManager : public Singleton<InterestPointManager> {
 public:
  InterestPointManager() = default;
  ~InterestPointManager() override = default;
  InterestPointManager(const InterestPointManager&) = delete;
  InterestPointManager& operator=(const InterestPointManager&) = delete;
};

}  // namespace TULM::Modules

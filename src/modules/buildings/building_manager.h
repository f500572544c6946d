#pragma once
// Registry of buildings and businesses (ownership, takeovers, fires, bombing,
// venues); none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class BuildingManager : public Singleton<BuildingManager> {
 public:
  explicit BuildingManager(unsigned int) {}
  ~BuildingManager() override = default;
};

}  // namespace TULM::Modules

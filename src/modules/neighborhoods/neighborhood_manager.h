#pragma once
// The eleven neighbourhoods (volumes, controlling family, crime watch,
// bribes); none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class NeighborhoodManager : public Singleton<NeighborhoodManager> {
 public:
  explicit NeighborhoodManager(unsigned int) {}
  ~NeighborhoodManager() override = default;
};

}  // namespace TULM::Modules

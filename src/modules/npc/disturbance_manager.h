#pragma once
// Pool of at most 10 shared, reference-counted disturbances; none exists yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class DisturbanceManager : public Singleton<DisturbanceManager> {
 public:
  DisturbanceManager() = default;
  ~DisturbanceManager() override = default;
};

}  // namespace TULM::Modules

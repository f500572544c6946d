#pragma once
// The list of buddy spawners; none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class BuddySpawnerManager : public Singleton<BuddySpawnerManager> {
 public:
  BuddySpawnerManager() = default;
  ~BuddySpawnerManager() override = default;
};

}  // namespace TULM::Modules

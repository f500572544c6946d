#pragma once
// Registry of safehouses (at most 25); none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class SafeHouseManager : public Singleton<SafeHouseManager> {
 public:
  explicit SafeHouseManager(unsigned int) {}
  ~SafeHouseManager() override = default;
};

}  // namespace TULM::Modules

#pragma once
// Registry of safehouses (at most 25); none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class SafeHouseManager : public Singleton<SafeHouseManager> {
 public:
  explicit SafeHouseManager(unsigned int) {}
  ~SafeHouseManager() override = default;

  // Told when a safehouse door has closed; no safehouse acts on it yet.
  static void SafeHouseDoorClosedEvent() {}
};

}  // namespace TULM::Modules

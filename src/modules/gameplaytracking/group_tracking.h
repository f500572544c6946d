#pragma once
// Statistics of NPC groups around the player; nothing is tracked yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class GroupTracking : public Singleton<GroupTracking> {
 public:
  GroupTracking() = default;
  ~GroupTracking() override = default;
};

}  // namespace TULM::Modules

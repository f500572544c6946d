#pragma once
// Statistics of how much the player targets NPCs, by group; nothing is
// tracked yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class PlayerTargetingTracking : public Singleton<PlayerTargetingTracking> {
 public:
  PlayerTargetingTracking() = default;
  ~PlayerTargetingTracking() override = default;
};

}  // namespace TULM::Modules

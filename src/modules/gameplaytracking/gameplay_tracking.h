#pragma once
// Filtered statistics of the player's speed, health, vehicle health and
// collisions; nothing is tracked yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class GameplayTracking : public Singleton<GameplayTracking> {
 public:
  GameplayTracking() = default;
  ~GameplayTracking() override = default;
};

}  // namespace TULM::Modules

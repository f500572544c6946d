#pragma once
// Despawns the thugs racket trucks spawned once their time slot runs out;
// no truck spawns any yet.
#include "foundation/singleton.h"

namespace TULM::Vehicles {

class AIRacketTruckThugManager : public Singleton<AIRacketTruckThugManager> {
 public:
  AIRacketTruckThugManager() = default;
  ~AIRacketTruckThugManager() override = default;
  AIRacketTruckThugManager(const AIRacketTruckThugManager&) = delete;
  AIRacketTruckThugManager& operator=(const AIRacketTruckThugManager&) = delete;
};

}  // namespace TULM::Vehicles

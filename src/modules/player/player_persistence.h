#pragma once
// Saves the player's spawn matrix, health and hired-crew state. The player
// and the persistence registry arrive later; until then nothing is saved.
#include "foundation/singleton.h"

namespace TULM::Modules {

class PlayerPersistence : public Singleton<PlayerPersistence> {
 public:
  explicit PlayerPersistence(unsigned int) {}
  ~PlayerPersistence() override = default;
};

}  // namespace TULM::Modules

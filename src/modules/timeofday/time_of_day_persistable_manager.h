#pragma once
// Saves and restores the game clock. The clock and the persistence
// registry arrive later; until then nothing is saved.
#include "foundation/singleton.h"

namespace TULM::Modules {

class TimeOfDayPersistableManager : public Singleton<TimeOfDayPersistableManager> {
 public:
  explicit TimeOfDayPersistableManager(unsigned int key) : m_key(key) {}
  ~TimeOfDayPersistableManager() override = default;

  unsigned int m_key;
};

}  // namespace TULM::Modules

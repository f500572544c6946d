#pragma once
// Queue of messages due at a game time; the game clock arrives later, so
// nothing is queued.
#include "foundation/singleton.h"

namespace TULM::Modules {

class GameTimeEventScheduler : public Singleton<GameTimeEventScheduler> {
 public:
  explicit GameTimeEventScheduler(unsigned int) {}
  ~GameTimeEventScheduler() override = default;

  // Clears the schedule cursor when the game time is forced; with nothing
  // queued there is no cursor to move.
  void Reset() {}
};

}  // namespace TULM::Modules

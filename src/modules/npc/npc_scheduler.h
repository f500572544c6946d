#pragma once
// Spreads NPC knowledge updates over 10 round-robin frame slots; no NPC
// exists yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class NPCScheduler : public Singleton<NPCScheduler> {
 public:
  explicit NPCScheduler(unsigned int) {}
  ~NPCScheduler() override = default;
};

}  // namespace TULM::Modules

#pragma once
// Resource handler of the world index file; owns the world graph, the
// manual load sets and purging. No world index loads yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class WorldGraphManager : public Singleton<WorldGraphManager> {
 public:
  WorldGraphManager() = default;
  ~WorldGraphManager() override = default;

  // Flushes every zone and shared stream of the world graph (`wait`: until
  // they are gone). Nothing is streamed yet.
  static void Purge(bool wait) { (void)wait; }
};

}  // namespace TULM::Modules

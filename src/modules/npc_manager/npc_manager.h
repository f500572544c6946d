#pragma once
// The NPC manager: the budgets that cap how many streamed characters and
// cars exist. No NPC exists yet, so opening, closing and purging have
// nothing to do.
namespace TULM::Modules {

class NPCManager {
 public:
  static void Open() {}
  static void Close() {}
  // Removes every NPC of the level.
  static void PurgeAll() {}
};

}  // namespace TULM::Modules

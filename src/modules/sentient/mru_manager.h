#pragma once
// The lists of characters the player met most recently, by kind. Nobody
// fills them yet, so no character is in any list.
#include "foundation/singleton.h"

namespace TULM::Modules {

class NPC;

enum MRUListType : int {
  MRULIST_RecentlyF2FByPlayer = 1,
  MRULIST_WorkedWithPlayer = 2,
};

class MRUManager : public Singleton<MRUManager> {
 public:
  MRUManager() = default;
  ~MRUManager() override = default;
  bool IsNPCInList(const NPC* npc, MRUListType list) const {
    (void)npc;
    (void)list;
    return false;
  }
};

// Whether the NPC is in the list (false without the manager).
inline bool IsNPCInMRUList(const NPC* npc, MRUListType list) {
  const MRUManager* mru = MRUManager::GetSingletonPtr();
  return mru != nullptr && npc != nullptr && mru->IsNPCInList(npc, list);
}

}  // namespace TULM::Modules

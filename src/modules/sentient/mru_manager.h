#pragma once
// The lists of characters the player met most recently, by kind. Until the
// lists' own rules arrive (four entries each, most recent first, kept with
// the save), a list holds every character added to it and not removed,
// without duplicates; a character that is deleted leaves every list.
#include <vector>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"

namespace TULM::Modules {

class NPC;
class Sentient;

enum MRUListType : int {
  MRULIST_DefeatedByPlayer = 0,
  MRULIST_DefeatedPlayer = 1,
  MRULIST_WorkedWithPlayer = 2,
  MRULIST_BrokenByPlayer = 3,
  MRULIST_RecentlyDissedByPlayer = 4,
  MRULIST_RecentlyF2FByPlayer = 5,
  MRULIST_AcceptedFavorFromPlayer = 6,
  MRULIST_Count = 7,
};
inline constexpr int kNumMRULists = MRULIST_Count;

class MRUManager : public Singleton<MRUManager> {
 public:
  MRUManager() = default;
  ~MRUManager() override = default;
  MRUManager(const MRUManager&) = delete;
  MRUManager& operator=(const MRUManager&) = delete;

  // Lists outside 0 to 6 hold nobody and take nobody.
  bool IsNPCInList(const NPC* npc, MRUListType list) const;
  void AddNPCToList(NPC* npc, MRUListType list);
  void RemoveNPCFromList(NPC* npc, MRUListType list);
  void RemoveNPCFromAllLists(NPC* npc);

 private:
  std::vector<SafePtr<Sentient>> m_lists[kNumMRULists];
};

// Whether the NPC is in the list (false without the manager).
inline bool IsNPCInMRUList(const NPC* npc, MRUListType list) {
  const MRUManager* mru = MRUManager::GetSingletonPtr();
  return mru != nullptr && npc != nullptr && mru->IsNPCInList(npc, list);
}

}  // namespace TULM::Modules

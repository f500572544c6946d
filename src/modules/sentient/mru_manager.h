#pragma once
// The lists of characters the player met most recently, by kind: seven
// lists of four, most recent first. A character flagged as kept by pointer
// is held by a safe pointer, any other by its instance id. A per-level
// service, main thread only.
#include <cstdint>

#include "foundation/guid.h"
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

class MRUList {
 public:
  static constexpr unsigned kNumSlots = 4;
  // A character with this bit of its PXD flags is kept by pointer.
  static constexpr std::uint32_t kPXDFlagKeptByPointer = 0x2;

  struct SentientEntry {
    Common::guid128_t sentientGUID;
    SafePtr<Sentient> sentientPTR;
  };

  MRUList() { ClearEntries(); }
  void ClearEntries();
  void Add(NPC* npc);
  void Remove(NPC* npc);
  bool IsInList(const NPC* npc) const;
  bool HasValidGUID(unsigned slot) const;
  const Common::guid128_t* GetGUID(unsigned slot) const;
  void SetGUID(unsigned slot, const Common::guid128_t* guid);
  const SentientEntry& Entry(unsigned slot) const { return m_SentientList[slot]; }

 private:
  bool Matches(const SentientEntry& entry, const NPC& npc) const;

  SentientEntry m_SentientList[kNumSlots];
};

class MRUManager : public Singleton<MRUManager> {
 public:
  MRUManager() = default;
  ~MRUManager() override = default;
  MRUManager(const MRUManager&) = delete;
  MRUManager& operator=(const MRUManager&) = delete;

  void AddNPCToList(NPC* npc, MRUListType list);
  void RemoveNPCFromList(NPC* npc, MRUListType list);
  bool IsNPCInList(const NPC* npc, MRUListType list) const;
  void RemoveNPCFromAllLists(NPC* npc);
  void ClearAllLists();
  // The list of that type; null outside 0 to 6.
  const MRUList* GetList(MRUListType list) const;

 private:
  MRUList* List(MRUListType list);

  MRUList m_listArray[MRULIST_Count];
};

// Whether the NPC is in the list (false without the manager).
inline bool IsNPCInMRUList(const NPC* npc, MRUListType list) {
  const MRUManager* mru = MRUManager::GetSingletonPtr();
  return mru != nullptr && npc != nullptr && mru->IsNPCInList(npc, list);
}

}  // namespace TULM::Modules

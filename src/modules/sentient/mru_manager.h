#pragma once
// The lists of characters the player met most recently, by kind: seven
// lists of four, most recent first. A character flagged as kept by pointer
// is held by a safe pointer, any other by its instance id. A per-level
// service, main thread only. It also keeps, per face-to-face category, the
// characters already talked to; lists and histories are saved under the
// persistable id 0x73A2895D.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/persistable_registry.h"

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

// A character's identity in the histories: the sum of words 2 to 4 of its
// instance id (0 is none). Two characters may share one.
struct NpcId {
  std::uint32_t m_ID = 0;
  bool operator==(const NpcId& o) const { return m_ID == o.m_ID; }
  static NpcId Of(const Common::guid128_t& id) { return {id.m_data[1] + id.m_data[2] + id.m_data[3]}; }
};

class MRUManager : public Singleton<MRUManager>, public Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistableId = 0x73A2895D;
  // The face-to-face histories, in record order.
  enum F2FHistory : int { F2F_Payable = 0, F2F_FBI, F2F_PoliceChief, F2F_Quack, F2F_Count };
  // Category bits of the character's property word 0, first match wins.
  static constexpr std::uint32_t kF2FCategoryBits[F2F_Count] = {0x40000, 0x400, 0x80000, 0x400000};
  static constexpr unsigned kNumSlotBits = MRULIST_Count * MRUList::kNumSlots;

  // Registers under kPersistableId with `mask`.
  explicit MRUManager(unsigned mask);
  ~MRUManager() override;
  MRUManager(const MRUManager&) = delete;
  MRUManager& operator=(const MRUManager&) = delete;

  void AddNPCToList(NPC* npc, MRUListType list);
  void RemoveNPCFromList(NPC* npc, MRUListType list);
  bool IsNPCInList(const NPC* npc, MRUListType list) const;
  void RemoveNPCFromAllLists(NPC* npc);
  void ClearAllLists();
  // The list of that type; null outside 0 to 6.
  const MRUList* GetList(MRUListType list) const;

  // The character's face-to-face category's history holds it (false without
  // a category).
  bool HasNPCBeenF2Fed(const NPC* npc) const;
  // Records the character in its category's history.
  void SetNPCF2Fed(NPC* npc);
  // The history index of a character's category bits, or -1.
  static int F2FHistoryOf(const NPC& npc);
  const Array<NpcId>& GetF2FHistory(F2FHistory which) const { return *m_histories[which]; }

  std::uint32_t PersistableGetSize(std::uint32_t id) override;
  // Histories, then the slot mask and the GUIDs of the slots kept by id;
  // a buffer too small for the slot part receives the histories only, one
  // too small for those nothing.
  void PersistableStore(std::uint32_t id, void* buffer, std::uint32_t size) override;
  // A record whose counts or GUIDs run past its size, or whose mask names
  // slots past the seven lists, is refused whole: nothing changes.
  bool PersistableRestore(std::uint32_t id, const void* data, std::uint32_t size, PXD::CEventId& done) override;

 private:
  MRUList* List(MRUListType list);
  std::uint32_t HistoryBytes() const;
  std::uint32_t SlotMask() const;

  MRUList m_listArray[MRULIST_Count];
  Array<NpcId> m_Payable_F2FHistory;
  Array<NpcId> m_FBI_F2FHistory;
  Array<NpcId> m_PoliceChief_F2FHistory;
  Array<NpcId> m_Quack_F2FHistory;
  Array<NpcId>* const m_histories[F2F_Count] = {&m_Payable_F2FHistory, &m_FBI_F2FHistory, &m_PoliceChief_F2FHistory,
                                                &m_Quack_F2FHistory};
};

// Whether the NPC is in the list (false without the manager).
inline bool IsNPCInMRUList(const NPC* npc, MRUListType list) {
  const MRUManager* mru = MRUManager::GetSingletonPtr();
  return mru != nullptr && npc != nullptr && mru->IsNPCInList(npc, list);
}

}  // namespace TULM::Modules

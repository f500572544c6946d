#include "modules/sentient/mru_manager.h"

#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

bool KeptByPointer(const NPC& npc) { return (npc.m_PXDflags.mFlags & MRUList::kPXDFlagKeptByPointer) != 0; }

// An empty slot holds a clear id: a character without an id of its own is
// neither kept nor found by id.
bool HasOwnId(const NPC& npc) { return npc.GetInstanceId().IsValid() && !npc.GetInstanceId().IsClear(); }

}  // namespace

void MRUList::ClearEntries() {
  for (SentientEntry& e : m_SentientList) {
    e.sentientGUID = Common::guid128_t(Common::kClear);
    e.sentientPTR = nullptr;
  }
}

bool MRUList::Matches(const SentientEntry& entry, const NPC& npc) const {
  if (KeptByPointer(npc)) return entry.sentientPTR.Get() == &npc;
  return HasOwnId(npc) && entry.sentientPTR.Get() == nullptr && entry.sentientGUID == npc.GetInstanceId();
}

void MRUList::Add(NPC* npc) {
  if (npc == nullptr || (!KeptByPointer(*npc) && !HasOwnId(*npc))) return;
  Remove(npc);
  for (unsigned k = kNumSlots - 1; k > 0; --k) m_SentientList[k] = m_SentientList[k - 1];
  SentientEntry& first = m_SentientList[0];
  if (KeptByPointer(*npc)) {
    first.sentientPTR = npc;
    first.sentientGUID = Common::guid128_t(Common::kClear);
  } else {
    first.sentientPTR = nullptr;
    first.sentientGUID = npc->GetInstanceId();
  }
}

void MRUList::Remove(NPC* npc) {
  if (npc == nullptr) return;
  for (unsigned k = 0; k < kNumSlots; ++k) {
    if (!Matches(m_SentientList[k], *npc)) continue;
    for (unsigned j = k; j + 1 < kNumSlots; ++j) m_SentientList[j] = m_SentientList[j + 1];
    m_SentientList[kNumSlots - 1].sentientPTR = nullptr;
    m_SentientList[kNumSlots - 1].sentientGUID = Common::guid128_t(Common::kClear);
    return;
  }
}

bool MRUList::IsInList(const NPC* npc) const {
  if (npc == nullptr) return false;
  for (const SentientEntry& e : m_SentientList)
    if (Matches(e, *npc)) return true;
  return false;
}

bool MRUList::HasValidGUID(unsigned slot) const {
  if (slot >= kNumSlots) return false;
  const Common::guid128_t& g = m_SentientList[slot].sentientGUID;
  return g.IsValid() && !g.IsClear();
}

const Common::guid128_t* MRUList::GetGUID(unsigned slot) const {
  return slot < kNumSlots ? &m_SentientList[slot].sentientGUID : nullptr;
}

void MRUList::SetGUID(unsigned slot, const Common::guid128_t* guid) {
  if (slot < kNumSlots && guid != nullptr) m_SentientList[slot].sentientGUID = *guid;
}

MRUList* MRUManager::List(MRUListType list) {
  return list >= 0 && list < MRULIST_Count ? &m_listArray[list] : nullptr;
}

const MRUList* MRUManager::GetList(MRUListType list) const {
  return list >= 0 && list < MRULIST_Count ? &m_listArray[list] : nullptr;
}

void MRUManager::AddNPCToList(NPC* npc, MRUListType list) {
  MRUList* l = List(list);
  if (npc == nullptr || l == nullptr) return;
  if (list == MRULIST_DefeatedByPlayer || list == MRULIST_DefeatedPlayer) l->Remove(npc);
  l->Add(npc);
}

void MRUManager::RemoveNPCFromList(NPC* npc, MRUListType list) {
  MRUList* l = List(list);
  if (npc == nullptr || l == nullptr) return;
  for (unsigned i = 0; i < MRUList::kNumSlots && l->IsInList(npc); ++i) l->Remove(npc);
}

bool MRUManager::IsNPCInList(const NPC* npc, MRUListType list) const {
  const MRUList* l = GetList(list);
  return npc != nullptr && l != nullptr && l->IsInList(npc);
}

void MRUManager::RemoveNPCFromAllLists(NPC* npc) {
  for (int t = 0; t < MRULIST_Count; ++t) RemoveNPCFromList(npc, static_cast<MRUListType>(t));
}

void MRUManager::ClearAllLists() {
  for (MRUList& l : m_listArray) l.ClearEntries();
}

}  // namespace TULM::Modules
